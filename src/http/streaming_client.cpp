#include "http/streaming_client.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "base/async_sync.hpp"
#include "base/clock.hpp"
#include "base/library_memory.hpp"
#include "base/log.hpp"
#include "http/http_texts.hpp"
#include "http/curl_setup.hpp"
#include "http/loopback_routes.hpp"

namespace korvi::http {

namespace {

using namespace detail;

// libcurl's receive buffer, and how much body may wait for a slow reader before the transfer pauses.
constexpr long receive_buffer = 256 * 1024;
constexpr std::size_t queue_limit = 8u << 20;

}  // namespace

namespace detail {

/// What the transfer thread and the reading task share. Everything but `ready` is guarded by `mutex`.
struct StreamState {
    std::mutex mutex;
    std::condition_variable room;  // the transfer waits here while the queue is full
    base::detail::Permits ready{0, 1};  // "something changed" for the reading task

    std::deque<std::string> chunks;
    std::size_t queued = 0;
    bool head = false;       // the final answer's head is complete
    std::uint16_t status = 0;
    Headers headers;
    bool finished = false;   // the transfer is over; `error` says how
    std::optional<base::Error> error;
    bool stop = false;       // the reader is gone

    // Only the transfer thread touches these.
    std::chrono::steady_clock::time_point last_read;
    std::chrono::milliseconds read_timeout{stream_read_timeout};
    bool read_timed_out = false;
    bool head_seen = false;
    std::uint16_t pending_status = 0;
    Headers pending_headers;

    void touch() { last_read = base::clock().monotonic_now(); }
    void wake() { ready.release(); }
};

}  // namespace detail

namespace {

using detail::StreamState;

std::size_t stream_on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* s = static_cast<StreamState*>(user);
    const std::size_t n = size * count;
    try {
        s->touch();
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim (1xx) answer's headers are dropped.
            s->pending_headers.clear();
            auto sp = line.find(' ');
            unsigned code = 0;
            if (sp != std::string_view::npos)
                for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                    code = code * 10 + static_cast<unsigned>(line[i] - '0');
            s->pending_status = static_cast<std::uint16_t>(std::min(code, 999u));
            return n;
        }
        line = trim_ws(line);
        if (line.empty()) {
            if (s->pending_status >= 200) {
                std::lock_guard lock(s->mutex);
                s->head = true;
                s->status = s->pending_status;
                s->headers = std::move(s->pending_headers);
                s->head_seen = true;
                s->wake();
            }
            return n;
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            s->pending_headers.push_back(
                {std::string(trim_ws(line.substr(0, colon))), std::string(trim_ws(line.substr(colon + 1)))});
        return n;
    } catch (...) {
        return 0;
    }
}

std::size_t stream_on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* s = static_cast<StreamState*>(user);
    const std::size_t n = size * count;
    // The silence is counted from the moment these bytes arrived, noted before the reader can see them.
    s->touch();
    bool waited = false;
    try {
        std::unique_lock lock(s->mutex);
        if (s->stop) return 0;
        s->chunks.emplace_back(data, n);
        s->queued += n;
        s->wake();
        waited = s->queued > queue_limit;
        s->room.wait(lock, [s] { return s->stop || s->queued <= queue_limit; });
        if (s->stop) return 0;
    } catch (...) {
        return 0;
    }
    // Time spent waiting for a slow reader is not the server's silence.
    if (waited) s->touch();
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* s = static_cast<StreamState*>(user);
    {
        std::lock_guard lock(s->mutex);
        if (s->stop) return 1;
    }
    // libcurl's own speed limits judge an average over a window; this is the silence since the last
    // byte, on the process clock.
    if (base::clock().monotonic_now() - s->last_read > s->read_timeout) {
        s->read_timed_out = true;
        return 1;
    }
    return 0;
}

void finish(StreamState& s, std::optional<base::Error> error) {
    std::lock_guard lock(s.mutex);
    s.finished = true;
    s.error = std::move(error);
    s.wake();
}

void stop_transfer(StreamState& s) {
    {
        std::lock_guard lock(s.mutex);
        s.stop = true;
    }
    s.room.notify_all();
}

/// The transfers whose threads still run. At process exit they are stopped and waited for (each notices
/// within about a second), so none is inside TLS while the libraries clean up behind it.
struct LiveTransfers {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<StreamState>> states;
    bool exiting = false;
};

LiveTransfers& live_transfers() {
    static LiveTransfers* live = new LiveTransfers();
    return *live;
}

void stop_all_at_exit() {
    auto& live = live_transfers();
    std::unique_lock lock(live.mutex);
    live.exiting = true;
    for (auto& s : live.states) stop_transfer(*s);
    live.ended.wait_for(lock, std::chrono::seconds(3), [&] { return live.states.empty(); });
}

}  // namespace

struct StreamingClient::Seams : LoopbackRoutes {
    std::chrono::milliseconds read_timeout = stream_read_timeout;
};

namespace {

/// One transfer, start to end, on its own thread. Owns the request; shares only the state.
void run_transfer(std::shared_ptr<StreamState> state, std::unique_ptr<Request> request, std::string user_agent,
                  void* share, std::shared_ptr<const StreamingClient::Seams> seams) {
    struct Unregister {
        std::shared_ptr<StreamState> state;
        ~Unregister() {
            // The thread's own TLS library state (error queue, random generators) goes first, while the
            // library is surely up: once unregistered, the process may end and clean the library up
            // before this thread has finished, and the state would then never be freed.
            OPENSSL_thread_stop();
            auto& live = live_transfers();
            std::lock_guard lock(live.mutex);
            std::erase(live.states, state);
            live.ended.notify_all();
        }
    } unregister{state};
    StreamState& s = *state;
    CURL* c = curl_easy_init();
    if (!c) return finish(s, base::Error::server(texts::connection_failed, "curl_easy_init failed"));
    struct Cleanup {
        CURL* c;
        ~Cleanup() { curl_easy_cleanup(c); }
    } cleanup{c};

    const std::string url = request->url.text();
    if (auto refused = loopback_refusal(seams.get(), request->url)) return finish(s, std::move(*refused));
    Slist headers;
    Slist connect_to;
    bool ok = set_fixed_options(c, url, user_agent, share);
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(c, opt, value) == CURLE_OK; };
    set(CURLOPT_BUFFERSIZE, receive_buffer);
    set(CURLOPT_CONNECTTIMEOUT_MS, real_timeout_ms(stream_connect_timeout, seams.get()));
    set(CURLOPT_TIMEOUT_MS, 0L);  // no overall limit: only the connect and read time-outs
    set(CURLOPT_HEADERFUNCTION, stream_on_header);
    set(CURLOPT_HEADERDATA, &s);
    set(CURLOPT_WRITEFUNCTION, stream_on_body);
    set(CURLOPT_WRITEDATA, &s);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, on_progress);
    set(CURLOPT_XFERINFODATA, &s);
    s.read_timeout = seams ? seams->read_timeout : stream_read_timeout;

    SendOnce once;
    ok = ok && set_send_once(c, once, request->method);
    ok = ok && set_loopback_routes(c, seams.get(), connect_to);
    ok = ok && add_request_headers(headers, *request);
    set(CURLOPT_HTTPHEADER, headers.get());
    if (request->method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, request->method.c_str());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body.size()));
        set(CURLOPT_POSTFIELDS, request->body.data());
    }
    if (!ok) return finish(s, base::Error::server(texts::connection_failed, "curl option refused"));

    s.touch();
    const CURLcode rc = curl_easy_perform(c);
    for (curl_slist* l = headers.get(); l; l = l->next)
        if (std::string_view(l->data).starts_with("Authorization:"))
            std::fill(l->data, l->data + std::char_traits<char>::length(l->data), '\0');
    if (rc == CURLE_OK) return finish(s, std::nullopt);
    if (once.refused) return finish(s, resend_refused_error());
    if (s.read_timed_out) return finish(s, base::Error::offline(texts::timed_out, "no data within the read time-out"));
    finish(s, transport_error(rc, s.head_seen));
}

}  // namespace

BodyStream::BodyStream(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    status_ = state_->status;
    headers_ = state_->headers;
}

BodyStream::~BodyStream() { stop_transfer(*state_); }

base::Task<base::Result<std::optional<std::string>>> BodyStream::next_chunk() {
    auto state = state_;
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->chunks.empty()) {
                std::string chunk = std::move(state->chunks.front());
                state->chunks.pop_front();
                state->queued -= chunk.size();
                state->room.notify_one();
                co_return std::optional<std::string>(std::move(chunk));
            }
            if (state->finished) {
                if (state->error) co_return *state->error;
                co_return std::optional<std::string>();
            }
        }
        auto [ec] = co_await state->ready.async_acquire(base::use_nothrow);
        if (ec) co_return base::Error::local(texts::connection_failed, "the read was cancelled");
    }
}

StreamingClient::StreamingClient() : user_agent_(user_agent_text()) {
    share_locks_ = std::make_unique<std::mutex[]>(CURL_LOCK_DATA_LAST);
    share_ = make_share(share_locks_.get());
    // Registered after the TLS library's own exit handler, so it runs before that one.
    std::atexit(stop_all_at_exit);
}

void StreamingClient::set_test_seams(std::optional<StreamTestSeams> seams) {
    std::shared_ptr<const Seams> built;
    if (seams) {
        auto s = std::make_shared<Seams>();
        static_cast<LoopbackRoutes&>(*s) = make_loopback_routes(seams->connect, seams->extra_ca_file, seams->loopback_only);
        s->read_timeout = seams->read_timeout;
        built = std::move(s);
    }
    std::lock_guard lock(seams_mutex_);
    seams_ = std::move(built);
}

std::shared_ptr<const StreamingClient::Seams> StreamingClient::seams() const {
    std::lock_guard lock(seams_mutex_);
    return seams_;
}

base::Task<base::Result<std::unique_ptr<BodyStream>>> StreamingClient::open(Request request) const {
    if (!request.url.still_checked())
        co_return base::Error::invalid(texts::malformed_url, "the address changed after its check");
    auto state = std::make_shared<StreamState>();
    {
        // The thread owns the request; only the state is shared with this task.
        auto owned = std::make_unique<Request>(std::move(request));
        auto& live = live_transfers();
        std::lock_guard lock(live.mutex);
        if (live.exiting) co_return base::Error::local(texts::connection_failed, "the process is ending");
        live.states.push_back(state);
        std::thread(run_transfer, state, std::move(owned), user_agent_, share_, seams()).detach();
    }
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (state->head) break;
            if (state->finished) {
                if (state->error) co_return *state->error;
                co_return base::Error::server(texts::connection_failed, "the answer had no head");
            }
        }
        auto [ec] = co_await state->ready.async_acquire(base::use_nothrow);
        if (ec) {
            stop_transfer(*state);
            co_return base::Error::local(texts::connection_failed, "the request was cancelled");
        }
    }
    co_return std::make_unique<BodyStream>(state);
}

StreamingClient& streaming_http_client() {
    // Never destroyed: transfer threads may still be finishing when the process ends.
    static StreamingClient* client = new StreamingClient();
    return *client;
}

}  // namespace korvi::http
