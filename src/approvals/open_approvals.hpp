#pragma once
// The process-wide list of open sign-in requests (at most eight, never two of one region and id), the
// events that tell the interface about them, what the notification stream hands over, the fetch of a
// region's pending list with its reconciliation, and the sweeper that closes requests whose time ran
// out or whose region lost its session. Events and toasts always follow the release of the lock.

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "approvals/approval_request.hpp"
#include "base/async.hpp"
#include "base/region.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::approvals {

inline constexpr std::size_t max_open_approvals = 8;
inline constexpr std::string_view pending_path = "/api/launcher/approvals/pending";
inline constexpr std::chrono::seconds sweep_interval{2};

inline constexpr std::string_view approval_open_event = "approval:open";
inline constexpr std::string_view approval_closed_event = "approval:closed";

/// OPEN_APPROVALS: the list in arrival order behind its one mutex.
struct OpenApprovals {
    std::mutex mutex;
    std::vector<ApprovalRequest> list;
};
OpenApprovals& open_approvals();

/// What adding a request did: whether it went in, and the oldest request it pushed out of a full list.
struct Added {
    bool added = false;
    std::optional<ApprovalRequest> evicted;
};
/// The caller holds the lock. A request already open is not added; into a full list it goes after
/// the oldest is taken out.
Added add_open_approval(std::vector<ApprovalRequest>& list, ApprovalRequest request);

/// A copy of the open request of that region and id, or none. Any thread.
std::optional<ApprovalRequest> find_open_approval(base::Region region, std::string_view id);

/// "approval:open" with the request's JSON form, to every window.
void emit_approval_open(context::AppContext& app, const ApprovalRequest& request);
/// "approval:closed" {"id", "region", "status"}, to every window.
void emit_approval_closed(context::AppContext& app, base::Region region, std::string_view id, std::string_view status);

/// Takes every request of that region and id out of the list, then emits "approval:closed" with the
/// status whether or not one was there. Any thread.
void close_approval(context::AppContext& app, base::Region region, std::string_view id, std::string_view status);

/// An "approval" event of the region's stream, received at `now_ms`: read, dropped when its deadline
/// is not after now, added, and when added announced ("approval:open" and the toast); a request it
/// pushed out of a full list is announced closed first. Runs on: the region's stream task.
void receive_approval(context::AppContext& app, base::Region region, const nlohmann::json& data, std::int64_t now_ms);

/// An "approval_closed" event of the region's stream: closes the request with the close status of
/// `status` when it is open; an unknown request is ignored. Runs on: the region's stream task.
void receive_approval_closed(context::AppContext& app, base::Region region, std::string_view id,
                             const nlohmann::json& status);

/// What the reconciliation of one fetch changed, for the events that follow it.
struct Reconciled {
    std::vector<std::string> removed;  // ids closed "closed"
    std::vector<ApprovalRequest> evicted;
    std::vector<ApprovalRequest> added;
};
/// Under the lock: the region's requests received before `start` and not in `pending` go; those
/// received since stay, as do other regions'; then each pending request is added.
Reconciled reconcile_open_approvals(std::vector<ApprovalRequest>& list, base::Region region,
                                    std::chrono::steady_clock::time_point start,
                                    std::vector<ApprovalRequest> pending);

/// The first eight of a pending list's "approvals", read for the region at `now_ms`, with those whose
/// deadline is not after now left out. A body that is not an object with an "approvals" array is empty.
std::vector<ApprovalRequest> parse_pending_approvals(const nlohmann::json& body, base::Region region,
                                                     std::int64_t now_ms);

/// Fetches the region's pending requests once and brings the list in line with them. Every failure ends
/// it silently; a 401 expires the region's session. Runs on: a runtime task.
base::Task<void> refresh_pending_approvals(context::AppContext& app, base::Region region);
/// Starts refresh_pending_approvals as a task of its own; nobody waits for it. Any thread.
void spawn_approvals_refresh(context::AppContext& app, base::Region region);

/// One pass of the sweeper under the lock, given which regions have a session: a request of a region
/// without one goes "closed", one at or past deadline + 3 s goes "expired". Answers what went, in list
/// order, with its status.
std::vector<std::pair<ApprovalRequest, std::string>> sweep_open_approvals(std::vector<ApprovalRequest>& list,
                                                                          const std::array<bool, 3>& signed_in,
                                                                          std::uint64_t now);
/// Every 2 s on the core's clock, forever: which regions have a session (asked before the lock is
/// taken), the sweep, then "approval:closed" for each request it took out. Runs on: a runtime task.
base::Task<void> approval_sweeper(context::AppContext& app);
/// Starts the sweeper; the setup hook calls it once.
void spawn_approval_sweeper(context::AppContext& app);

/// Empties the list (tests).
void reset_open_approvals_for_tests();

}  // namespace korvi::approvals
