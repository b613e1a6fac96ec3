/*
 * Keeps the chat session alive in a loop: attest_task runs keeper_pass, then sleeps for the delay
 * it returned or until chat_refresh_signal wakes it. A pass signs out when no region is signed in,
 * attests when the saved token is usable, and otherwise creates a new session. It holds the
 * sign-in lock while doing so, and sign_out and attest rely on that. Passes communicate through
 * ChatState, where attempts drives the retry delay and session_rejected forces a new session.
 */
#include "chat/chat_keeper.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/log.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "context/app_context.hpp"

namespace korvi::chat {

namespace {

using namespace std::chrono_literals;

// Sign-out: no backend region is signed in any more.
base::Task<void> sign_out(context::AppContext& app) {
    ChatSessionHandle saved = load_chat_token(app);
    if (!saved) {
        publish_chat_session(nullptr, ChatSessionStatus::signed_out);
        co_return;
    }
    // The service is told first, while the token still exists. Its answer is ignored, so the
    // player is signed out locally even when the service cannot be reached.
    auto done = co_await call_route(app, "session.logout", {}, base::Json(nullptr), base::SecretBuffer(saved->token()));
    (void)done;
    saved.reset();
    forget_chat_session(app);
    // Resets every field, so attempts, links and marks of the old session do not carry over to the
    // next sign-in.
    with_chat_state([](ChatState& s) { s = ChatState{}; });
    publish_chat_session(nullptr, ChatSessionStatus::signed_out);
    emit_chat_session(app);
}

// Tells the chat service which regions still vouch for the player; answers the next delay.
base::Task<std::chrono::milliseconds> attest(context::AppContext& app, const std::vector<base::Region>& regions) {
    ChatSessionHandle token = load_chat_token(app);
    if (!token) {
        // Without a stored token there is nothing to attest with; the mark sends the next pass to
        // create_chat_session.
        with_chat_state([](ChatState& s) { s.session_rejected = true; });
        co_return rejected_wait;
    }
    const auto [attempt, previously] =
        with_chat_state([](const ChatState& s) { return std::pair{s.attempts, s.asserted_regions}; });

    Assertions got = co_await fetch_assertions(app, regions);
    // A region signed out while its assertion was being asked for has lost its session: it is refused
    // as unauthorized, whatever the failed request said, so the chat service hears of the sign-out.
    const std::vector<base::Region> still = signed_in_regions(app);
    for (Refusal& f : got.refusals)
        if (std::find(still.begin(), still.end(), f.region) == still.end()) f.reason = AssertionError::unauthorized;
    std::vector<base::Region> asserted;
    for (base::Region r : regions)
        if (std::none_of(got.refusals.begin(), got.refusals.end(), [&](const Refusal& f) { return f.region == r; }))
            asserted.push_back(r);
    // A region vouched for last time but no longer signed in is reported as unauthorized. If A and
    // B were asserted before and only A is left, B is added here.
    for (base::Region r : previously)
        if (std::find(regions.begin(), regions.end(), r) == regions.end())
            got.refusals.push_back({r, AssertionError::unauthorized});

    base::Json entries = base::Json::array();
    for (const Refusal& f : got.refusals) {
        // At most three entries are sent. Refusals for which refusal_entry gives none are skipped
        // and do not count towards the three.
        if (entries.size() == 3) break;
        if (auto e = refusal_entry(f.region, f.reason)) entries.push_back(std::move(*e));
    }
    // With no assertion and no refusal worth reporting, no request is made. The delay is worked
    // out as for one more attempt, but the stored count stays unchanged.
    if (got.texts.empty() && entries.empty()) {
        const auto delay = retry_after_refusals(got.refusals, attempt + 1).delay;
        co_return delay;
    }

    base::Json body = base::Json::object();
    body["assertions"] = base::Json::array();
    for (const auto& text : got.texts) body["assertions"].push_back(std::string(text.view()));
    // The assertions are dropped before the request is awaited; the copies in body are wiped by
    // call_route.
    got.texts.clear();
    if (!entries.empty()) body["refused"] = std::move(entries);

    auto answer = co_await call_route(app, "session.attest", {}, std::move(body), base::SecretBuffer(token->token()));
    token.reset();
    if (answer) {
        const base::Json* links = nullptr;
        // Stays false unless the answer holds a boolean, so a successful answer without
        // "read_only" clears an earlier read-only state.
        bool read_only = false;
        if (answer->is_object()) {
            if (auto it = answer->find("links"); it != answer->end()) links = &*it;
            if (auto it = answer->find("read_only"); it != answer->end() && it->is_boolean()) read_only = it->get<bool>();
        }
        base::Json parsed = parse_chat_links(links);
        const auto now = base::clock().monotonic_now();
        // Success restarts the retry count, and asserted_regions becomes the list the next
        // attestation compares with to find regions that have signed out.
        with_chat_state([&](ChatState& s) {
            s.links = std::move(parsed);
            s.read_only = read_only;
            s.last_refresh = now;
            s.attempts = 0;
            s.asserted_regions = asserted;
        });
        emit_chat_session(app);
        co_return attest_interval;
    }
    // A refused token is not counted as an attempt: retrying with it is pointless, so the next
    // pass replaces the session.
    if (answer.error().status == 401) {
        with_chat_state([](ChatState& s) { s.session_rejected = true; });
        co_return rejected_wait;
    }
    // Incremented before it is returned, so the first failure asks for the delay of attempt 1.
    const std::uint32_t attempts = with_chat_state([](ChatState& s) { return ++s.attempts; });
    const auto delay = retry_after_error(answer.error(), attempts).delay;
    co_return delay;
}

}  // namespace

base::WakeSignal& chat_refresh_signal() {
    static base::WakeSignal signal;
    return signal;
}

void request_chat_refresh() {
    // The flag is set before the signal, so a keeper woken by it finds the request. Without the
    // flag, the pass could decide that the last attestation is recent enough and do nothing.
    with_chat_state([](ChatState& s) { s.refresh_requested = true; });
    chat_refresh_signal().notify();
}

// Only lasting refusals get an entry; a banned region, for example, carries the state "banned" and
// the status 403. Any other reason gives none, so a passing failure is not reported as a sign-out.
std::optional<base::Json> refusal_entry(base::Region region, AssertionError reason) {
    base::Json e = base::Json::object();
    e["region"] = std::string(base::chat_region_code(region));
    switch (reason) {
        case AssertionError::unauthorized: e["status"] = 401; return e;
        case AssertionError::forbidden: e["status"] = 403; return e;
        case AssertionError::banned:
            e["state"] = "banned";
            e["status"] = 403;
            return e;
        case AssertionError::locked:
            e["state"] = "locked";
            e["status"] = 403;
            return e;
        default: return std::nullopt;
    }
}

base::Task<std::chrono::milliseconds> keeper_pass(context::AppContext& app) {
    // A refresh request is taken before the regions are read: one that arrives later (a sign-out while
    // this pass attests) stays set for the next pass, so it is never lost.
    const bool requested = with_chat_state([](ChatState& s) { return std::exchange(s.refresh_requested, false); });
    const std::vector<base::Region> regions = signed_in_regions(app);
    // Signing out takes the sign-in lock too, so it never races a sign-in in progress.
    auto guard = co_await chat_sign_in_lock().lock();
    if (regions.empty()) {
        co_await sign_out(app);
        co_return signed_out_wait;
    }

    ChatSessionHandle saved = load_chat_token(app);
    const bool rejected = with_chat_state([](const ChatState& s) { return s.session_rejected; });
    const std::uint64_t expires = chat_token_expires_at_ms();
    // A clock before 1970 is raised to 0; a negative value cast to unsigned would become huge and
    // make every token look expired.
    const auto now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(base::now_unix_ms(), 0));
    // The margin replaces a token before it runs out, while the old one can still serve as a
    // fallback. An expiry of 0 does not force a replacement.
    if (saved && !rejected && (expires == 0 || expires > now_ms + replace_within_ms)) {
        publish_chat_session(saved, session_status_from_state());
        saved.reset();
        const auto now = base::clock().monotonic_now();
        const auto last = with_chat_state([](const ChatState& s) { return s.last_refresh; });
        // Without a request, a recent attestation is left alone and only the rest of the interval
        // is waited. If the last one was ten seconds ago, the delay is attest_interval less ten
        // seconds, but at least shortest_wait.
        if (!requested && last && now - *last < attest_interval) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(attest_interval - (now - *last));
            co_return std::max<std::chrono::milliseconds>(left, shortest_wait);
        }
        co_return co_await attest(app, regions);
    }

    auto failed = co_await create_chat_session(app, regions);
    if (!failed) co_return attest_interval;
    with_chat_state([](ChatState& s) { ++s.attempts; });
    // Read again because the mark may have changed while the creation was awaited.
    const bool still_rejected = with_chat_state([](const ChatState& s) { return s.session_rejected; });
    // A failed replacement does not end a session that still works: the saved token is published
    // again unless it was rejected or the failure says banned or outdated.
    if (saved && !still_rejected && failed->status != ChatSessionStatus::banned &&
        failed->status != ChatSessionStatus::outdated) {
        publish_chat_session(std::move(saved), session_status_from_state());
    } else {
        publish_chat_session(nullptr, failed->status);
    }
    co_return failed->delay;
}

base::Task<void> attest_task(context::AppContext& app) {
    using namespace boost::asio::experimental::awaitable_operators;
    base::WakeSignal& signal = chat_refresh_signal();
    for (;;) {
        // The delay used when the pass throws before returning its own.
        std::chrono::milliseconds delay = table_delay(0);
        try {
            delay = co_await keeper_pass(app);
        } catch (const std::exception&) {
            // A pass that failed in an unforeseen way is retried after the shortest table delay: the
            // keeper never ends by itself.
            base::log_warn("chat", "a session keeper pass failed");
        }
        // A signal that arrived during the pass is consumed here and starts the next pass at once,
        // without sleeping.
        if (signal.try_take()) continue;
        // Whichever finishes first ends the wait and cancels the other.
        co_await (base::sleep_for(delay) || signal.wait());
    }
}

void spawn_attest_task(context::AppContext& app) {
    app.runtime().spawn_stoppable("chat session keeper", attest_task(app));
}

}  // namespace korvi::chat
