/*
 * Keeps the shared list of open sign-in requests in step with the backend and the interface.
 * Requests enter from the notification stream or from a fetch of the pending list, both through
 * add_open_approval; they leave when closed, evicted, missing from a fetch, or swept. Each path
 * changes the list under its mutex, collects what changed, releases the mutex and then emits the
 * events. That order matters because the mutex is not recursive: code reached from an event or a
 * toast may need the list again.
 */
#include "approvals/open_approvals.hpp"

#include <algorithm>
#include <utility>

#include "api/backend_request.hpp"
#include "approvals/approval_toast.hpp"
#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/log.hpp"
#include "context/app_context.hpp"
#include "session/session_secrets.hpp"

namespace korvi::approvals {

namespace {

using nlohmann::json;

// A clock before 1970 gives 0 instead of wrapping to a huge unsigned number, which would make the
// sweep expire the whole list.
std::uint64_t unix_now() {
    const std::int64_t now = base::now_unix_ms();
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

void announce_evicted(context::AppContext& app, const std::optional<ApprovalRequest>& evicted) {
    // The interface must not keep showing a request the list no longer holds.
    if (evicted) emit_approval_closed(app, evicted->region, evicted->id, close_closed);
}

void announce_new(context::AppContext& app, const ApprovalRequest& request) {
    emit_approval_open(app, request);
    show_approval_toast(app, request);
}

}  // namespace

OpenApprovals& open_approvals() {
    // Created on first use and alive until the program ends, so references to it stay valid across
    // a coroutine's suspensions.
    static OpenApprovals open;
    return open;
}

// The duplicate test comes before the eviction, so a repeated request can't push another one out
// of a full list. With eight open, a ninth different request takes out the front one, which
// arrived first, and goes in at the back.
Added add_open_approval(std::vector<ApprovalRequest>& list, ApprovalRequest request) {
    Added out;
    if (std::any_of(list.begin(), list.end(), [&](const ApprovalRequest& r) { return r.same(request); })) return out;
    if (list.size() >= max_open_approvals) {
        out.evicted = std::move(list.front());
        list.erase(list.begin());
    }
    list.push_back(std::move(request));
    out.added = true;
    return out;
}

// Returns a copy because a pointer into the vector could dangle as soon as the lock is released
// and another thread changes the list.
std::optional<ApprovalRequest> find_open_approval(base::Region region, std::string_view id) {
    auto& open = open_approvals();
    std::lock_guard lock(open.mutex);
    for (const auto& r : open.list)
        if (r.region == region && r.id == id) return r;
    return std::nullopt;
}

void emit_approval_open(context::AppContext& app, const ApprovalRequest& request) {
    app.emit_ordered(approval_open_event, approval_request_json(request));
}

void emit_approval_closed(context::AppContext& app, base::Region region, std::string_view id, std::string_view status) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["id"] = id;
    payload["region"] = base::region_code(region);
    payload["status"] = status;
    app.emit_ordered(approval_closed_event, payload);
}

void close_approval(context::AppContext& app, base::Region region, std::string_view id, std::string_view status) {
    {
        auto& open = open_approvals();
        std::lock_guard lock(open.mutex);
        std::erase_if(open.list, [&](const ApprovalRequest& r) { return r.region == region && r.id == id; });
    }
    emit_approval_closed(app, region, id, status);
}

void receive_approval(context::AppContext& app, base::Region region, const json& data, std::int64_t now_ms) {
    auto request = parse_approval_request(data, region, now_ms);
    // A request whose deadline equals now is already too late to open; the grace period applies to
    // requests that are in the list. A negative time is raised to 0 before the cast.
    if (!request || request->deadline <= static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0))) return;
    // The list takes the original by move, and the announcement happens after the lock is gone, so
    // it needs a copy of its own.
    const ApprovalRequest copy = *request;
    Added added;
    {
        auto& open = open_approvals();
        std::lock_guard lock(open.mutex);
        added = add_open_approval(open.list, std::move(*request));
    }
    // The same request delivered twice stops here, so it causes no second event or toast.
    if (!added.added) return;
    announce_evicted(app, added.evicted);
    announce_new(app, copy);
}

void receive_approval_closed(context::AppContext& app, base::Region region, std::string_view id, const json& status) {
    // close_approval emits its event even when nothing was removed, so this test is what keeps
    // unknown ids quiet.
    if (!find_open_approval(region, id)) return;
    close_approval(app, region, id, approval_close_status(&status));
}

// Suppose the fetch started at second 10. A request received at second 4 and missing from the
// answer is removed; one received at second 12 stays, because the backend may have built its
// answer before that request existed. One that is both open and pending is left as it is, with its
// first received time and deadline.
Reconciled reconcile_open_approvals(std::vector<ApprovalRequest>& list, base::Region region,
                                    std::chrono::steady_clock::time_point start, std::vector<ApprovalRequest> pending) {
    Reconciled out;
    auto listed = [&](const std::string& id) {
        return std::any_of(pending.begin(), pending.end(), [&](const ApprovalRequest& p) { return p.id == id; });
    };
    std::erase_if(list, [&](const ApprovalRequest& r) {
        if (r.region != region || r.received >= start || listed(r.id)) return false;
        out.removed.push_back(r.id);
        return true;
    });
    for (auto& p : pending) {
        // Copied before the move so that a request which really went in can be reported to the
        // caller, who announces it.
        ApprovalRequest copy = p;
        Added added = add_open_approval(list, std::move(p));
        if (!added.added) continue;
        if (added.evicted) out.evicted.push_back(std::move(*added.evicted));
        out.added.push_back(std::move(copy));
    }
    return out;
}

// An empty result is not neutral for the caller: the reconciliation then removes every request of
// the region that was received before the fetch.
std::vector<ApprovalRequest> parse_pending_approvals(const json& body, base::Region region, std::int64_t now_ms) {
    std::vector<ApprovalRequest> out;
    if (!body.is_object()) return out;
    auto it = body.find("approvals");
    if (it == body.end() || !it->is_array()) return out;
    const std::uint64_t now = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
    // The limit counts entries looked at, not entries accepted: if two of the first eight can't be
    // read, at most six come back, even when the array is longer.
    const std::size_t n = std::min(it->size(), max_open_approvals);
    for (std::size_t i = 0; i < n; ++i) {
        auto r = parse_approval_request((*it)[i], region, now_ms);
        if (r && r->deadline > now) out.push_back(std::move(*r));
    }
    return out;
}

base::Task<void> refresh_pending_approvals(context::AppContext& app, base::Region region) {
    // Taken before anything is sent, so that whatever the stream delivers during the fetch counts
    // as newer than the answer.
    const auto start = base::clock().monotonic_now();
    auto token = session::session_token(region);
    if (!token) co_return;
    auto url = api::backend_url(region, pending_path, nullptr);
    if (!url) co_return;
    auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::GET, std::move(*url),
                                                     std::move(token), std::nullopt);
    if (!answer) co_return;
    if (answer->status == 401) {
        api::expire_session(app, region);
        co_return;
    }
    if (!answer->ok()) co_return;
    std::vector<ApprovalRequest> pending =
        parse_pending_approvals(api::answer_json(answer->body), region, base::now_unix_ms());
    Reconciled changed;
    {
        auto& open = open_approvals();
        std::lock_guard lock(open.mutex);
        changed = reconcile_open_approvals(open.list, region, start, std::move(pending));
    }
    // Closings go out before openings. In a full list, a pending request that was already open can
    // be evicted by an earlier entry of the same batch and then added again; this order leaves it
    // open in the interface.
    for (const auto& id : changed.removed) emit_approval_closed(app, region, id, close_closed);
    for (const auto& r : changed.evicted) emit_approval_closed(app, r.region, r.id, close_closed);
    for (const auto& r : changed.added) announce_new(app, r);
}

void spawn_approvals_refresh(context::AppContext& app, base::Region region) {
    app.runtime().spawn(std::string("approvals refresh ") + std::string(base::region_code(region)),
                        refresh_pending_approvals(app, region));
}

std::vector<std::pair<ApprovalRequest, std::string>> sweep_open_approvals(std::vector<ApprovalRequest>& list,
                                                                          const std::array<bool, 3>& signed_in,
                                                                          std::uint64_t now) {
    std::vector<std::pair<ApprovalRequest, std::string>> gone;
    std::erase_if(list, [&](ApprovalRequest& r) {
        // The session test comes first, so a request that has also run out is reported as closed,
        // not expired, when its region has no session.
        if (!signed_in[static_cast<std::size_t>(r.region)]) {
            gone.emplace_back(std::move(r), std::string(close_closed));
            return true;
        }
        if (now >= r.deadline + deadline_grace_ms) {
            gone.emplace_back(std::move(r), std::string(close_expired));
            return true;
        }
        return false;
    });
    return gone;
}

base::Task<void> approval_sweeper(context::AppContext& app) {
    auto& open = open_approvals();
    for (;;) {
        co_await base::wait_on_clock(sweep_interval);
        std::array<bool, 3> present{};
        {
            std::lock_guard lock(open.mutex);
            for (const auto& r : open.list) present[static_cast<std::size_t>(r.region)] = true;
        }
        // With no open requests, the pass ends before it asks for any session token.
        if (present == std::array<bool, 3>{}) continue;
        // Asked before the lock is taken: the first read of a region's token may wait on the keyring.
        std::array<bool, 3> signed_in{};
        for (base::Region region : base::all_regions) {
            const auto i = static_cast<std::size_t>(region);
            // A region without requests counts as signed in and its token is not read. If a
            // request for it arrives before the lock is taken again, this pass does not close it
            // for a missing session; the next pass asks for the token.
            signed_in[i] = !present[i] || session::session_token(region).has_value();
        }
        std::vector<std::pair<ApprovalRequest, std::string>> gone;
        {
            std::lock_guard lock(open.mutex);
            gone = sweep_open_approvals(open.list, signed_in, unix_now());
        }
        for (const auto& [r, status] : gone) emit_approval_closed(app, r.region, r.id, status);
    }
}

void spawn_approval_sweeper(context::AppContext& app) {
    // The sweeper's loop has no exit of its own, so it is started as a stoppable task.
    app.runtime().spawn_stoppable("approval sweeper", approval_sweeper(app));
}

void reset_open_approvals_for_tests() {
    auto& open = open_approvals();
    std::lock_guard lock(open.mutex);
    // Clears the list without emitting any closing events.
    open.list.clear();
}

}  // namespace korvi::approvals
