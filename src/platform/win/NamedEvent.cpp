#include "platform/NamedEvent.h"

#include "platform/win/WinText.h"

#include <system_error>
#include <windows.h>

// The system's named events. Their names are the session's, not the process's: each name gets
// the process id in front, so that two running copies of the tool never share an event, and
// "\" (which the system reserves for its namespaces) and "%" written as %5C and %25.
struct NamedEvent::State {
    HANDLE Event = nullptr;
    ~State() {
        if (Event)
            CloseHandle(Event);
    }
};

namespace {

std::wstring SystemName(const std::string& name) {
    std::string escaped;
    for (char c : name) {
        if (c == '\\')
            escaped += "%5C";
        else if (c == '%')
            escaped += "%25";
        else
            escaped += c;
    }
    return L"qxsupporttool-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           WinText::FromUtf8(escaped);
}

} // namespace

NamedEvent::NamedEvent(std::shared_ptr<State> state) : FState(std::move(state)) {}

NamedEvent NamedEvent::Create(const std::string& name) {
    auto state = std::make_shared<State>();
    state->Event = CreateEventW(nullptr, TRUE, FALSE, SystemName(name).c_str());
    if (state->Event == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateEventW " + name);
    return NamedEvent(std::move(state));
}

std::optional<NamedEvent> NamedEvent::Open(const std::string& name) {
    HANDLE event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, SystemName(name).c_str());
    if (event == nullptr)
        return std::nullopt;
    auto state = std::make_shared<State>();
    state->Event = event;
    return NamedEvent(std::move(state));
}

void NamedEvent::Set() {
    SetEvent(FState->Event);
}

void NamedEvent::Reset() {
    ResetEvent(FState->Event);
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) const {
    const auto count = timeout.count();
    const DWORD wait = count <= 0          ? 0
                       : count >= INFINITE ? INFINITE - 1
                                           : static_cast<DWORD>(count);
    return WaitForSingleObject(FState->Event, wait) == WAIT_OBJECT_0;
}
