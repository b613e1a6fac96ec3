/*
 * Holds the process-wide update record behind one mutex and turns it into JSON for the windows.
 * Writers change it through change_update_state and then call emit_update_state, which takes its
 * own snapshot and so locks the same mutex. That mutex is not recursive, so emitting or taking a
 * snapshot inside the change function would deadlock.
 */
#include "updater/update_state.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/json_strict.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "base/game_running.hpp"

namespace korvi::updater {

namespace {

struct StateCell {
    std::mutex mutex;
    UpdateState state = fresh();

    static UpdateState fresh() {
        UpdateState s;
        s.current = std::string(config::app_version);
        return s;
    }
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
StateCell& cell() {
    static StateCell c;
    return c;
}

// Only absence becomes null; an optional holding an empty string is written as "".
template <class T>
base::OJson or_null(const std::optional<T>& v) {
    return v ? base::OJson(*v) : base::OJson(nullptr);
}

}  // namespace

std::string_view update_phase_name(UpdatePhase phase) noexcept {
    switch (phase) {
        case UpdatePhase::idle: return "idle";
        case UpdatePhase::checking: return "checking";
        case UpdatePhase::up_to_date: return "up_to_date";
        case UpdatePhase::downloading: return "downloading";
        case UpdatePhase::ready: return "ready";
        case UpdatePhase::installing: return "installing";
        case UpdatePhase::error: return "error";
    }
    // Reached only by a value outside the enumerators.
    return "idle";
}

std::string serialize_update_state(const UpdateState& s) {
    base::OJson j = base::OJson::object();
    j["current"] = s.current;
    j["phase"] = update_phase_name(s.phase);
    j["latest"] = or_null(s.latest);
    j["notes"] = or_null(s.notes);
    j["pubDate"] = or_null(s.pub_date);
    j["mandatory"] = s.mandatory;
    // Tests presence, not value, so a progress of 0 is written as 0 and not as null.
    j["progress"] = s.progress ? base::OJson(static_cast<unsigned>(*s.progress)) : base::OJson(nullptr);
    j["error"] = or_null(s.error);
    j["lastCheckMs"] = s.last_check_ms;
    j["nextCheckMs"] = s.next_check_ms;
    j["waitingForGame"] = s.waiting_for_game;
    return base::json_dump(j);
}

UpdateState update_state_snapshot() {
    UpdateState copy;
    {
        std::lock_guard lock(cell().mutex);
        copy = cell().state;
    }
    // Computed on the copy after the lock is released, so the game check does not hold up other
    // threads and the stored record stays unchanged.
    copy.waiting_for_game = copy.phase == UpdatePhase::ready && base::game_running();
    return copy;
}

void change_update_state(const std::function<void(UpdateState&)>& fn) {
    std::lock_guard lock(cell().mutex);
    fn(cell().state);
}

void emit_update_state(context::AppContext& app) {
    // Straight to the event bus: the record keeps its declared member order.
    app.platform().web.emit("", "update:state", serialize_update_state(update_state_snapshot()));
}

base::WakeSignal& update_wake() {
    static base::WakeSignal wake;
    return wake;
}

void reset_update_state_for_tests() {
    std::lock_guard lock(cell().mutex);
    cell().state = StateCell::fresh();
    // Drains a stored wake-up, which would otherwise end the next loop's wait early.
    while (update_wake().try_take()) {
    }
}

}  // namespace korvi::updater
