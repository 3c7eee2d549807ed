#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// Named manual-reset events shared by the threads of this process ("StartEvent123",
// "AbortEvent123"). An event lives while a handle to it exists; every handle of one name
// refers to the same event. Names are case-sensitive. On Windows (win/NamedEvent.cpp) they are
// the system's events (CreateEventW), under names that carry the process id.
class NamedEvent {
public:
    // Opens the event of that name with its current state, or creates it not signalled.
    static NamedEvent Create(const std::string& name);
    // Opens the event of that name; nothing when no handle to it exists.
    static std::optional<NamedEvent> Open(const std::string& name);

    // Signalled until Reset; every waiter wakes.
    void Set();
    void Reset();
    // True when the event is signalled or becomes signalled within the timeout.
    // The state is left as it is (manual reset).
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    struct State;
    struct Registry;
    static Registry& TheRegistry();
    explicit NamedEvent(std::shared_ptr<State> state);

    std::shared_ptr<State> FState;
};
