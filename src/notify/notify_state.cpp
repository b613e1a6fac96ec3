/*
 * Keeps the process-wide notification state and hands it out together with its lock, which is held
 * until the returned value is destroyed. The mutex is not recursive: calling stream_state or
 * another locking function while holding that value would deadlock. remember_recent takes no lock
 * itself for this reason.
 */
#include "notify/notify_state.hpp"

#include "base/json_strict.hpp"
#include "context/app_context.hpp"

namespace korvi::notify {

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
std::mutex& state_mutex() {
    static std::mutex m;
    return m;
}

NotifyState& state_record() {
    static NotifyState s;
    return s;
}

}  // namespace

LockedNotifyState notify_state() {
    return LockedNotifyState{std::unique_lock(state_mutex()), state_record()};
}

StreamState stream_state(Region region) {
    auto s = notify_state();
    auto it = s.state.streams.find(region);
    return it == s.state.streams.end() ? StreamState::signed_out : it->second;
}

void set_stream_state(context::AppContext& app, Region region, StreamState state) {
    bool changed = false;
    {
        auto s = notify_state();
        // A region's first state is always announced, signed_out too: until then the interface has
        // heard nothing about the region.
        auto [it, inserted] = s.state.streams.try_emplace(region, state);
        // try_emplace leaves an existing entry alone, so it->second is still the old state here
        // and must be compared before the next line overwrites it.
        changed = inserted || it->second != state;
        it->second = state;
    }
    if (!changed)
        return;
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["region"] = std::string(base::region_code(region));
    payload["state"] = std::string(stream_state_name(state));
    app.platform().web.emit("", "notify:state", base::json_dump(payload));
}

void remember_recent(NotifyState& state, NotifyEvent event) {
    while (state.recent.size() >= recent_capacity)
        state.recent.pop_front();
    state.recent.push_back(std::move(event));
}

std::vector<NotifyEvent> recent_newest_first() {
    auto s = notify_state();
    // Returns copies, so the caller can go on without the lock.
    return std::vector<NotifyEvent>(s.state.recent.rbegin(), s.state.recent.rend());
}

void discard_parked_toasts() {
    auto s = notify_state();
    s.state.toasts.parked.clear();
    s.state.chat_toasts.parked.clear();
}

void reset_notify_state_for_tests() {
    auto s = notify_state();
    s.state = NotifyState{};
}

}  // namespace korvi::notify
