/*
 * Keeps a long-lived event response open for a region and routes what arrives on it. The stream
 * task reads the session token, opens the request, judges the status and then reads chunks, which
 * the parser turns into events for handle_stream_events. That dispatcher parses the data an event
 * carries and passes it to delivery, approvals or the phone handling. Handled notifications and
 * phone events leave their id in StreamProgress, and the task sends it with its next request. The
 * region's wake signal cuts into opening and reading, after which the loop looks at the token
 * again.
 */
#include "notify/notification_stream.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/backend_request.hpp"
#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "context/app_context.hpp"
#include "http/streaming_client.hpp"
#include "http/url_policy.hpp"
#include "notify/desktop_toasts.hpp"
#include "notify/notify_delivery.hpp"
#include "notify/notify_state.hpp"
#include "notify/phone_events.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

/// The data as one JSON object, or none (too deep to read safely, not JSON, not an object).
std::optional<json> object_data(const std::string& data) {
    // The depth is checked on the raw text, before the parser builds nested values from it.
    if (api::nests_deeper_than(data, api::max_answer_depth))
        return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value instead of a throw that
    // would end the stream task.
    json value = json::parse(data, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// Accepts exactly 24 ASCII letters or digits. The type test must come first, because get_ref
// throws on a value that is not a string.
bool is_approval_id(const json& v) {
    if (!v.is_string())
        return false;
    const auto& s = v.get_ref<const std::string&>();
    return s.size() == 24 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

void ring(context::AppContext& app, const PhoneEvent& event) {
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    if (delivery_decision(prefs, NotifySource::phone, delivery_context()) != Delivery::show)
        return;
    // Being busy only silences the ring; whether the toast appears was settled by the delivery
    // decision above.
    const bool sound = prefs.notifySound && !user_is_busy();
    // The callback can run long after this function returns, on the notifier's thread, so it
    // copies the character and region out of the event. The app is held by pointer and must
    // outlive the toast.
    context::AppContext* handle = &app;
    const std::uint32_t character = event.character_id;
    const Region region = event.region;
    show_call_toast(phone_ring_toast(event, prefs.language, sound),
                    [handle, character, region](const std::string& argument) {
                        on_phone_toast_activated(*handle, character, region, argument);
                    });
}

// Data that is too large, malformed or not a phone event returns early and leaves the progress
// untouched. An accepted event is emitted first, whatever its type, and only then changes toasts.
void handle_phone(context::AppContext& app, Region region, const std::string& data, StreamProgress& progress) {
    if (data.size() > phone_data_limit)
        return;
    auto value = object_data(data);
    if (!value)
        return;
    auto event = read_phone_event(*value, region);
    if (!event)
        return;
    emit_phone_event(app, *event);
    const std::string& type = event->type;
    if (type == "ring") {
        // A ring without the toast flag has still been emitted above, and its id is still recorded
        // below.
        if (event->toast)
            ring(app, *event);
    } else if (type == "ring_end" || type == "out_end" || type == "connected" || type == "ended" || type == "state") {
        remove_call_toast(phone_ring_tag);
    } else if (auto n = phone_event_notification(*event)) {
        deliver_notification(app, std::move(*n));
    }
    // An id of 0 means there is none to resume from, so the previous one stays.
    if (event->id != 0)
        progress.last_event_id = event->id;
}

}  // namespace

// Failure counts start at 1 while the array starts at 0: 1 failure waits 2 s, 3 wait 10 s, and 6
// or more stay at 120 s. A count of 0 is treated like 1, which keeps the subtraction from
// wrapping.
std::chrono::seconds stream_backoff_wait(std::uint32_t failures) {
    const std::size_t i = std::min<std::size_t>(failures == 0 ? 0 : failures - 1, stream_backoff.size() - 1);
    return stream_backoff[i];
}

bool handle_stream_events(context::AppContext& app,
                          Region region,
                          const std::vector<SseEvent>& events,
                          StreamProgress& progress) {
    // A malformed or oversized event is skipped with continue, so it does not cost the later
    // events of the same chunk.
    for (const SseEvent& e : events) {
        if (e.event == "bye")
            return false;
        if (e.event == "ready") {
            // Nothing is awaited here, so the remaining events of the chunk are handled without
            // waiting for the refresh.
            approvals::spawn_approvals_refresh(app, region);
        } else if (e.event == "notify") {
            if (e.data.size() > notify_data_limit)
                continue;
            auto value = object_data(e.data);
            if (!value)
                continue;
            auto n = read_notify_event(*value, region);
            if (!n)
                continue;
            // The id is recorded before the notification is moved into delivery.
            if (n->id != 0)
                progress.last_event_id = n->id;
            deliver_notification(app, std::move(*n));
        } else if (e.event == "approval") {
            if (e.data.size() > approval_data_limit)
                continue;
            const std::int64_t now = base::now_unix_ms();
            auto value = object_data(e.data);
            if (!value)
                continue;
            approvals::receive_approval(app, region, *value, now);
        } else if (e.event == "approval_closed") {
            auto value = object_data(e.data);
            if (!value)
                continue;
            auto id = value->find("id");
            if (id == value->end() || !is_approval_id(*id))
                continue;
            // A missing status is passed on as JSON null, so the closing is still reported.
            auto status = value->find("status");
            approvals::receive_approval_closed(app, region, id->get_ref<const std::string&>(),
                                               status == value->end() ? json(nullptr) : *status);
        } else if (e.event == "phone") {
            handle_phone(app, region, e.data, progress);
        }
    }
    return true;
}

base::Task<void> notification_stream(context::AppContext& app, Region region) {
    using namespace boost::asio::experimental::awaitable_operators;
    base::WakeSignal& wake = api::stream_wakeup(region);
    std::uint32_t failures = 0;
    // Lives outside the loop, so a reopened stream can resume after the last recorded event.
    StreamProgress progress;
    for (;;) {
        // The head: who is signed in decides everything that follows.
        auto token = session::session_token(region);
        if (!token) {
            // Forgetting the id when signed out keeps the next session from resuming at an event
            // of an earlier one.
            progress.last_event_id.reset();
            set_stream_state(app, region, StreamState::signed_out);
            co_await base::wait_on_clock(stream_signed_out_wait, &wake);
            continue;
        }
        // The first attempt, or one after a working stream, shows as connecting; after counted
        // failures it shows as retrying.
        set_stream_state(app, region, failures == 0 ? StreamState::connecting : StreamState::retrying);
        auto url = http::check_fetch_url(api::region_base_url(region) + std::string(notification_stream_path));
        if (!url)
            co_return;  // the token copy is wiped as it goes
        http::Request request("GET", std::move(*url));
        request.bearer = std::move(*token);
        // Moving the string out leaves the optional engaged, so it is emptied explicitly rather
        // than lingering while the stream is open.
        token.reset();
        request.headers.push_back({"Accept", "text/event-stream"});
        request.headers.push_back({"Cache-Control", "no-cache"});
        if (progress.last_event_id)
            request.headers.push_back({"Last-Event-ID", std::to_string(*progress.last_event_id)});

        // Whichever finishes first cancels the other: index 0 is the answer to the request, index
        // 1 the wake signal.
        auto opened = co_await (http::streaming_http_client().open(std::move(request)) || wake.wait());
        if (opened.index() == 1)
            continue;  // woken: the session changed
        auto& answer = std::get<0>(opened);
        if (!answer) {
            ++failures;
            // Set before the wait, because a first attempt was published as connecting and the
            // wait may last up to two minutes.
            set_stream_state(app, region, StreamState::retrying);
            co_await base::wait_on_clock(stream_backoff_wait(failures), &wake);
            continue;
        }
        std::unique_ptr<http::BodyStream> body = std::move(*answer);
        const std::uint16_t status = body->status();
        if (status != 200) {
            body.reset();  // the body of a refusal is not read
            if (status == 401) {
                api::expire_session(app, region);
                set_stream_state(app, region, StreamState::signed_out);
                continue;
            }
            // These answers get a fixed half-hour wait and do not raise the failure count, so they
            // never lengthen a later backoff.
            if (status == 403 || status == 404 || status == 410 || status == 501) {
                set_stream_state(app, region, StreamState::unavailable);
                co_await base::wait_on_clock(stream_unavailable_wait, &wake);
            } else if (status == 429) {
                // Rate limiting also has its own fixed wait and leaves the failure count as it
                // was.
                set_stream_state(app, region, StreamState::retrying);
                co_await base::wait_on_clock(stream_rate_limited_wait, &wake);
            } else {
                ++failures;
                set_stream_state(app, region, StreamState::retrying);
                co_await base::wait_on_clock(stream_backoff_wait(failures), &wake);
            }
            continue;
        }

        // A 200 alone clears the count, before any event arrives. A stream that later breaks is
        // therefore reopened after the short reopen wait, and the next failed attempt starts again
        // at 2 s.
        failures = 0;
        set_stream_state(app, region, StreamState::live);
        // A new parser for each connection, so an event cut off by the end of one response cannot
        // run into the start of the next.
        SseParser parser;
        std::vector<SseEvent> events;
        for (;;) {
            // The read limit also runs on the core's clock, so a scaled clock reaches a stalled stream.
            auto next = co_await (body->next_chunk() || wake.wait() || base::sleep_for(http::stream_read_timeout));
            // Index 0 is a chunk; 1 is the wake signal and 2 the read limit.
            if (next.index() != 0)
                break;  // woken, or nothing arrived in time
            auto& chunk = std::get<0>(next);
            // The first test catches a read error, the second a body that ended normally; both
            // lead to a reopen.
            if (!chunk || !*chunk)
                break;  // a read error or the end of the body
            events.clear();
            parser.feed(**chunk, events);
            if (!handle_stream_events(app, region, events, progress))
                break;
            // Checked after each chunk, so a session that ended while events were being handled
            // closes the stream without waiting for another read.
            if (!session::session_token(region))
                break;
        }
        // The connection is released before the pause, not held through it. Each way out of the
        // read loop passes here, including a "bye".
        body.reset();
        co_await base::wait_on_clock(stream_reopen_wait, &wake);
    }
}

// The task keeps the app by reference, so the app must outlive it. The region code in the name
// tells the regions' tasks apart.
void spawn_notification_stream(context::AppContext& app, Region region) {
    app.runtime().spawn_stoppable(std::string("notification stream ") + std::string(base::region_code(region)),
                                  notification_stream(app, region));
}

}  // namespace korvi::notify
