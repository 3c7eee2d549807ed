/*
 * Lets threads of one process share an event by name: Create joins the live event or makes one,
 * Open only joins. Handles share one State, which the registry holds weakly, so the event ends
 * with its last handle. The registry's lock guards the map, each State's own lock its flag.
 */
#include "platform/NamedEvent.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

struct NamedEvent::State {
    std::string Name;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Signalled = false;
};

struct NamedEvent::Registry {
    std::mutex Lock;
    std::unordered_map<std::string, std::weak_ptr<State>> Events;
};

// Never destroyed: handles may be released by threads that outlive static destruction.
NamedEvent::Registry& NamedEvent::TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

NamedEvent::NamedEvent(std::shared_ptr<State> state) : FState(std::move(state)) {}

NamedEvent NamedEvent::Create(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Lock);
    // A new name gets an empty slot, a dying event's name an expired one; lock() yields null for
    // both.
    std::weak_ptr<State>& slot = registry.Events[name];
    if (std::shared_ptr<State> existing = slot.lock())
        return NamedEvent(std::move(existing));

    // The last handle's release removes the name, unless a newer event took it meanwhile.
    auto state = std::shared_ptr<State>(new State{name, {}, {}, false}, [](State* dying) {
        Registry& registry = TheRegistry();
        {
            // Not recursive: releasing a last handle while holding this lock would deadlock here.
            std::lock_guard guard(registry.Lock);
            auto it = registry.Events.find(dying->Name);
            if (it != registry.Events.end() && it->second.expired())
                registry.Events.erase(it);
        }
        delete dying;
    });
    slot = state;
    return NamedEvent(std::move(state));
}

std::optional<NamedEvent> NamedEvent::Open(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Lock);
    auto it = registry.Events.find(name);
    if (it == registry.Events.end())
        return std::nullopt;
    std::shared_ptr<State> state = it->second.lock();
    if (!state)
        return std::nullopt;
    return NamedEvent(std::move(state));
}

void NamedEvent::Set() {
    {
        std::lock_guard guard(FState->Lock);
        FState->Signalled = true;
    }
    FState->Changed.notify_all();
}

void NamedEvent::Reset() {
    std::lock_guard guard(FState->Lock);
    FState->Signalled = false;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(FState->Lock);
    // The flag is tested before sleeping too, so an earlier Set counts; a Set undone by Reset
    // before this thread retakes the lock is missed. Waiting leaves the flag set.
    return FState->Changed.wait_for(guard, timeout, [this] { return FState->Signalled; });
}
