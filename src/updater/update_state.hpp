#pragma once
// Where the launcher's own update stands: one process-wide record, changed only by the check and
// staging, the install and the check loop, and pushed to every window as "update:state" after each
// change. Readers take a snapshot; `waitingForGame` is computed on every read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/async_sync.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

enum class UpdatePhase : std::uint8_t { idle, checking, up_to_date, downloading, ready, installing, error };

/// The wire name of a phase ("up_to_date").
std::string_view update_phase_name(UpdatePhase phase) noexcept;

struct UpdateState {
    std::string current;                  // the running version
    UpdatePhase phase = UpdatePhase::idle;
    std::optional<std::string> latest;    // version of the release the last check found
    std::optional<std::string> notes;     // its notes, at most 6000 characters
    std::optional<std::string> pub_date;  // its publication date in the text form of format_pub_date
    bool mandatory = false;               // true whenever the last check found a release
    std::optional<std::uint8_t> progress; // percent of the running or last download
    std::optional<std::string> error;     // the last failure of the check loop or its automatic install
    std::uint64_t last_check_ms = 0;      // when the endpoints last answered
    std::uint64_t next_check_ms = 0;      // when the loop checks next
    bool waiting_for_game = false;        // not stored: phase ready while the game runs
};

/// The compact JSON form: every member in declared order, absent ones as null.
std::string serialize_update_state(const UpdateState& state);

/// A copy of the record with `waitingForGame` computed from the copied phase and the game-running flag.
/// Runs on: any thread; the lock is held only for the copy.
UpdateState update_state_snapshot();

/// Changes members under the state's lock. `fn` must not wait, do I/O or take another lock. Callers
/// send the change with emit_update_state after this returns. Runs on: any thread.
void change_update_state(const std::function<void(UpdateState&)>& fn);

/// Sends "update:state" with a fresh snapshot to every window. Never blocks; a failed send is ignored.
void emit_update_state(context::AppContext& app);

/// The check loop's wake-up: at most one stored wake-up; only "check_for_update" gives them.
base::WakeSignal& update_wake();

/// Puts the record back to its start-up values (tests that run several applications in one process).
void reset_update_state_for_tests();

}  // namespace korvi::updater
