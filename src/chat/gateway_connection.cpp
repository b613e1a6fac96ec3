/*
 * Carries one chat gateway connection from the name lookup to the close and reports how it ended.
 * Each attempt runs on a strand of its own: TCP, TLS and the WebSocket upgrade, then a reader that
 * fills the link's queue, then HELLO, then IDENTIFY or RESUME, and last a loop over session
 * changes, queued commands, heartbeats and received frames. The order matters, because HELLO
 * supplies the resume window and the heartbeat interval used afterwards. The shared record and the
 * resume state are held by reference, so they have to outlive the attempt; the resume state
 * carries over to the next one.
 */
#include "chat/gateway_connection.hpp"

#include <openssl/ssl.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/log.hpp"
#include "base/secret.hpp"
#include "chat/gateway_commands.hpp"
#include "chat/gateway_frames.hpp"
#include "chat/gateway_presence.hpp"
#include "chat/gateway_session_frames.hpp"
#include "chat/ws_link.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "links/link_policy.hpp"
#include "netcheck/name_lookup.hpp"
#include "platform/platform.hpp"

namespace korvi::chat {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using std::chrono::milliseconds;

GatewayEndpoint chat_gateway_endpoint() { return {std::string(config::hosts::chat), 443}; }

// The version in the query is the same constant that korvichat_status reports, so the two cannot
// drift apart.
std::string gateway_target() { return "/v1/gateway?v=" + std::to_string(gateway_protocol_version); }

std::string gateway_user_agent() {
    return "Korvi-Launcher/" + std::string(config::app_version) + " (" + platform::os_token() + ")";
}

// The engine and its mutex sit behind a shared pointer, so copies of the returned function draw
// from one sequence and may be called from several threads. The same seed gives the same sequence.
RandomFraction seeded_random_fraction(std::uint64_t seed) {
    struct Source {
        std::mutex mutex;
        std::mt19937_64 engine;
    };
    auto source = std::make_shared<Source>();
    source->engine.seed(seed);
    return [source] {
        std::lock_guard guard(source->mutex);
        return std::uniform_real_distribution<double>(0.0, 1.0)(source->engine);
    };
}

RandomFraction system_random_fraction() {
    std::random_device device;
    // One 32-bit draw is shifted into the upper half of the seed and another fills the lower half;
    // without the cast the shift by 32 would not fit the type.
    return seeded_random_fraction((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

/// The TLS settings every gateway connection shares: system roots (and a test CA), peer checks, TLS 1.2
/// or later, ALPN "http/1.1". Built once; none when it cannot be built.
std::shared_ptr<ssl::context> shared_tls_config(const std::string& extra_ca_file) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<ssl::context>> built;
    // Held for the whole build, so two first callers with the same CA file cannot both build a
    // context. A failed build is not stored, so the next call tries again.
    std::lock_guard guard(mutex);
    if (auto it = built.find(extra_ca_file); it != built.end()) return it->second;
    try {
        auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
        ctx->set_default_verify_paths();
        if (!extra_ca_file.empty()) ctx->load_verify_file(extra_ca_file);
        ctx->set_verify_mode(ssl::verify_peer);
        SSL_CTX* native = ctx->native_handle();
        if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return nullptr;
        // ALPN wants each name preceded by its length in one byte: 8 for the eight characters of
        // "http/1.1".
        static constexpr unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        // This call returns 0 on success, the reverse of the version call above, which returns 1.
        if (SSL_CTX_set_alpn_protos(native, alpn, sizeof alpn) != 0) return nullptr;
        built.emplace(extra_ca_file, ctx);
        return ctx;
    } catch (const std::exception&) {
        base::log_warn("chat", "the shared TLS client settings cannot be built");
        return nullptr;
    }
}

/// The addresses to connect to: the test build's redirection, or the resolver's answer.
base::Task<netcheck::Endpoints> gateway_addresses(GatewayNetwork network, GatewayEndpoint endpoint) {
    const auto key = endpoint.host + ":" + std::to_string(endpoint.port);
    if (auto it = network.connect.find(key); it != network.connect.end()) {
        const auto colon = it->second.rfind(':');
        beast::error_code ec;
        const auto address = net::ip::make_address(it->second.substr(0, colon), ec);
        if (colon == std::string::npos || ec) co_return netcheck::Endpoints{};
        const auto port = static_cast<std::uint16_t>(std::stoul(it->second.substr(colon + 1)));
        co_return netcheck::Endpoints{tcp::endpoint(address, port)};
    }
    // A host without a redirection gets no addresses in this mode, and the resolver is not asked.
    if (network.loopback_only) co_return netcheck::Endpoints{};
    co_return co_await netcheck::lookup_host(network.resolve, endpoint.host, endpoint.port);
}

namespace {

using Link = WsLink;
using Incoming = WsIncoming;

/// The limited write: a text over 16,384 bytes is dropped without writing and counts as sent.
base::Task<bool> timed_send(std::shared_ptr<Link> link, const std::string& text) {
    // True keeps the caller from taking the dropped text for a broken link, which would end the
    // connection.
    if (text.size() > max_sent_text) co_return true;
    auto writing = ws_write_text(link, text);
    co_return co_await ws_within(link, gateway_step_limit, std::move(writing));
}

/// Sends a close frame with `code` within 2 s; the result does not matter.
base::Task<void> timed_close(std::shared_ptr<Link> link, std::uint16_t code) {
    co_await ws_timed_close(std::move(link), websocket::close_reason(code), gateway_close_limit);
}

ConnectionOutcome handshake_failed(std::optional<std::uint16_t> status = std::nullopt) {
    return {OutcomeKind::handshake_failed, status};
}
ConnectionOutcome closed(std::optional<std::uint16_t> code = std::nullopt) { return {OutcomeKind::closed, code}; }

// The response is filled in even when the server declines the upgrade, which is how open_link
// learns the status. It is held by shared pointer, so it lives as long as this coroutine or its
// caller needs it.
base::Task<bool> upgrade(std::shared_ptr<Link> link, std::string host, std::shared_ptr<websocket::response_type> response) {
    auto [ec] = co_await link->ws.async_handshake(*response, host, gateway_target(), base::use_nothrow);
    co_return !ec;
}

/// TCP, TLS and the upgrade, 10 s each. None when the link is open; else the HandshakeFailed.
base::Task<std::optional<ConnectionOutcome>> open_link(std::shared_ptr<Link> link, const GatewayEndpoint& endpoint,
                                                       const GatewayNetwork& network) {
    auto securing = ws_connect_secure(link, endpoint, network, gateway_step_limit);
    if (!co_await std::move(securing)) co_return handshake_failed();

    link->ws.read_message_max(max_received_message);
    // The decorator edits the upgrade request, so it has to be set before the handshake starts.
    link->ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, gateway_user_agent());
        req.set("X-Korvi-Client", "launcher/" + std::string(config::app_version));
    }));
    // Pings and pongs enter the queue as `other`, so that they too show the heartbeat check a peer
    // that is still sending. A close frame is left out here. The pointer is weak because the link
    // owns the stream and the stream owns this callback: a strong one would keep the link alive
    // for good.
    link->ws.control_callback([weak = std::weak_ptr<Link>(link)](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) return;
        if (auto l = weak.lock()) l->push({Incoming::Kind::other, {}, {}});
    });
    std::string host = endpoint.host;
    // The default HTTPS port is left out of the Host value: port 443 gives "name", port 8443 gives
    // "name:8443".
    if (endpoint.port != 443) host += ":" + std::to_string(endpoint.port);
    auto response = std::make_shared<websocket::response_type>();
    auto upgrading = upgrade(link, host, response);
    const bool upgraded = co_await ws_within(link, gateway_step_limit, std::move(upgrading));
    if (!upgraded) {
        const auto status = response->result_int();
        // 101 is the status of an accepted upgrade, so it does not explain a failure; a handshake
        // that fails in spite of it is reported without a status.
        if (status != 0 && status != 101) co_return handshake_failed(static_cast<std::uint16_t>(status));
        co_return handshake_failed();
    }
    co_return std::nullopt;
}

/// The first message, within 10 s: a HELLO, else how the connection ends.
base::Task<std::variant<GatewayHello, ConnectionOutcome>> await_hello(std::shared_ptr<Link> link) {
    // The reader is started before this runs, so the first frame may already be queued; waiting
    // first could miss it. If the queue is still empty after the wait, the connection counts as
    // closed.
    auto in = link->take();
    if (!in) {
        co_await base::wait_on_clock(gateway_step_limit, link->arrived.get());
        in = link->take();
    }
    if (!in) co_return closed();
    // Only a text can be the HELLO. Everything else ends the wait, and only a close from the
    // server carries its code into the outcome.
    switch (in->kind) {
        case Incoming::Kind::closed: co_return closed(in->code);
        case Incoming::Kind::other:
        case Incoming::Kind::failed: co_return closed();
        case Incoming::Kind::text: break;
    }
    auto message = parse_frame(in->text);
    if (auto* hello = std::get_if<GatewayHello>(&message)) co_return *hello;
    co_await timed_close(link, 4002);
    co_return closed();
}

// The state of one open link after HELLO. The progress and heartbeat members start afresh with
// each connection, while `resume` belongs to the caller and survives it. The referenced objects
// have to outlive run().
struct Conversation {
    GatewayShared& shared;
    std::shared_ptr<Link> link;
    ChatSessionHandle session;
    // The version of the session channel examined last; a different version makes the session
    // source ready.
    std::uint64_t seen;
    ResumeState& resume;
    base::Watch<ChatSessionValue>& sessions;
    RandomFraction random;
    ConnectionProgress progress;
    milliseconds heartbeat_interval{default_heartbeat_ms};
    MonoTime next_heartbeat{};
    std::uint64_t pushed_at_heartbeat = 0;  // the link's frame count as the last heartbeat began to go out

    // Without a random function the answer is 0.5, which makes run() begin each pass at source 2,
    // the heartbeat (0.5 * 4 = 2).
    double fraction() { return random ? random() : 0.5; }
    // Counted from now and not from the previous due time, so a heartbeat that went out late is
    // not followed by a burst of others to catch up.
    void plan_heartbeat() {
        next_heartbeat = base::clock().monotonic_now() + heartbeat_spacing(heartbeat_interval, fraction());
    }

    /// IDENTIFY or RESUME, by whether the session can be resumed.
    base::Task<bool> introduce() {
        const auto now = base::clock().monotonic_now();
        std::string frame;
        if (can_resume(resume, now)) {
            set_connection_state(shared, ChatConnectionState::resuming);
            frame = encode_frame(static_cast<std::uint8_t>(GatewayOp::resume), resume_payload(resume, session->token()));
        } else {
            // The stored events belong to the session being given up, so they are cleared before
            // the new one can add its own; otherwise a replay would mix the two. The identify time
            // is set before the write, so a write that fails counts as an attempt too.
            resume.forget();
            clear_event_queue(shared);
            set_connection_state(shared, ChatConnectionState::connecting);
            resume.last_identify_at = now;
            const bool screen = links::media_grants().screen_capture_hooked();
            frame = encode_frame(static_cast<std::uint8_t>(GatewayOp::identify),
                                 identify_payload(session->token(), presence_for_identify(shared), screen));
        }
        // The one frame that carries the token: no size cap, but the same 10 s as every other write.
        auto writing = ws_write_text(link, frame);
        const bool sent = co_await ws_within(link, gateway_step_limit, std::move(writing));
        // The encoded frame holds the token as plain text, so it is wiped after the write whether
        // or not that succeeded.
        base::wipe_string(frame);
        co_return sent;
    }

    /// The session this connection was started for is still the signed-in one.
    bool session_still_current() {
        auto [value, version] = sessions.snapshot();
        // Moved on even when the session turns out unchanged. Otherwise the session source would
        // stay ready and the loop would handle it over and over without waiting.
        seen = version;
        // The generation decides: a new value with the same generation keeps the connection, while
        // a sign-in with another generation ends it although the status is signed_in again.
        return value.session && value.status == ChatSessionStatus::signed_in &&
               value.generation == resume.session_identity;
    }

    // The outcome carries no code, because `close_code` is the one sent from this side and the
    // field is for codes received from the server.
    base::Task<ConnectionOutcome> end(std::uint16_t close_code, OutcomeKind kind) {
        co_await timed_close(link, close_code);
        co_return ConnectionOutcome{kind, std::nullopt};
    }

    // The order gives the values 0 to 3 that run() computes modulo 4, so a new source also needs
    // the 4s there raised.
    enum class Source : std::uint8_t { session, command, heartbeat, message };

    /// Handles one ready source; an outcome ends the connection.
    base::Task<std::optional<ConnectionOutcome>> handle(Source source) {
        switch (source) {
            case Source::session:
                if (!session_still_current()) co_return co_await end(1000, OutcomeKind::session_changed);
                co_return std::nullopt;
            case Source::command: {
                auto command = shared.outbound->try_receive();
                if (!command) co_return closed();  // the channel is closed
                switch (command->kind) {
                    case OutboundCommand::Kind::restart: co_return co_await end(1000, OutcomeKind::restart_requested);
                    case OutboundCommand::Kind::reconnect: co_return co_await end(4900, OutcomeKind::reconnect_requested);
                    case OutboundCommand::Kind::send: {
                        // A send command taken before the connection is ready is dropped, not put
                        // back in the queue.
                        if (!progress.ready) co_return std::nullopt;
                        const auto frame = encode_frame(command->op, command->d);
                        // A failed write is often the first sign that the server has closed, so
                        // the outcome takes the close code the link has noted, if there is one.
                        if (!co_await timed_send(link, frame)) co_return closed(link->server_close_code());
                        co_return std::nullopt;
                    }
                }
                co_return std::nullopt;
            }
            case Source::heartbeat: {
                // Unacknowledged heartbeats end only a connection that has also sent nothing since the
                // last one: on a busy machine the acknowledgement can wait behind frames not read yet
                // (the reader stays a few frames ahead), and a connection still delivering is alive.
                if (progress.missed_heartbeats >= heartbeats_before_timeout && link->pushed == pushed_at_heartbeat)
                    co_return co_await end(4900, OutcomeKind::heartbeat_timeout);
                // Counted before the send: an answer can arrive while the write is still finishing.
                const auto pushed_before = link->pushed;
                const auto frame = encode_frame(static_cast<std::uint8_t>(GatewayOp::heartbeat), heartbeat_payload(resume));
                if (!co_await timed_send(link, frame)) co_return closed(link->server_close_code());
                // Raised only after a write that succeeded; a failed one has already ended the
                // connection above.
                ++progress.missed_heartbeats;
                // The count from before the write is kept: with 10 frames then and one more
                // arriving during the write, the next check compares 11 with 10 and sees a live
                // connection.
                pushed_at_heartbeat = pushed_before;
                plan_heartbeat();
                co_return std::nullopt;
            }
            case Source::message: {
                auto in = link->take();
                // Nothing to take is no error here; the loop simply looks at its sources again.
                if (!in) co_return std::nullopt;
                switch (in->kind) {
                    case Incoming::Kind::closed: co_return closed(in->code);
                    case Incoming::Kind::failed: co_return closed();
                    case Incoming::Kind::other: co_return std::nullopt;
                    case Incoming::Kind::text: break;
                }
                const auto action = handle_received_text(shared, resume, progress, session->token(), in->text,
                                                         base::clock().monotonic_now());
                if (action.kind == ReceivedAction::Kind::server_reconnect)
                    co_return co_await end(4900, OutcomeKind::server_reconnect);
                if (action.kind == ReceivedAction::Kind::invalid_session)
                    co_return co_await end(1000, OutcomeKind::invalid_session);
                // Reached only when the text did not end the connection. The result of the write
                // is ignored, so a failed subscribe does not end the connection by itself.
                if (action.subscribe) {
                    const auto frame = encode_frame(static_cast<std::uint8_t>(GatewayOp::subscribe), *action.subscribe);
                    (void)co_await timed_send(link, frame);
                }
                co_return std::nullopt;
            }
        }
        co_return std::nullopt;
    }

    // Only looks and takes nothing, so a source that is ready but not chosen is still ready on the
    // next pass.
    bool is_ready(Source source) {
        switch (source) {
            case Source::session: return sessions.version() != seen;
            // A closed channel counts as ready, so that handle() finds nothing to receive and ends
            // the connection.
            case Source::command: return shared.outbound->size() > 0 || shared.outbound->closed();
            case Source::heartbeat: return base::clock().monotonic_now() >= next_heartbeat;
            case Source::message: return !link->incoming.empty();
        }
        return false;
    }

    /// The four sources, each pass starting at a random one so that none starves the others.
    base::Task<ConnectionOutcome> run() {
        using namespace net::experimental::awaitable_operators;
        for (;;) {
            // A fraction of 0.6 gives 2.4, cut to 2, and the sources are tried in the order 2, 3,
            // 0, 1. The last % 4 keeps the index valid even for a fraction of 1.0.
            const auto first = static_cast<unsigned>(fraction() * 4) % 4;
            std::optional<Source> ready;
            for (unsigned i = 0; i < 4 && !ready; ++i) {
                const auto source = static_cast<Source>((first + i) % 4);
                if (is_ready(source)) ready = source;
            }
            if (ready) {
                // One source is served per pass. The loop then starts over from a new random
                // source, so a steady stream of frames cannot hold up the heartbeat for long.
                if (auto outcome = co_await handle(*ready)) co_return *outcome;
                continue;
            }
            const auto now = base::clock().monotonic_now();
            // Rounded up, so the sleep does not end before the heartbeat is due: 0.4 ms becomes 1
            // ms, where rounding down would give 0 and spin until the time came.
            const auto until_heartbeat = std::chrono::ceil<milliseconds>(next_heartbeat - now);
            // The first wait to finish cancels the others. Which one it was is not recorded,
            // because the next pass asks the sources themselves.
            co_await (sessions.changed(seen) || shared.outbound->wait_for_command() ||
                      base::sleep_for(until_heartbeat) || link->arrived->wait());
        }
    }
};

base::Task<ConnectionOutcome> converse(GatewayShared& shared, std::shared_ptr<Link> link, ChatSessionHandle session,
                                       std::uint64_t seen, ResumeState& resume, base::Watch<ChatSessionValue>& sessions,
                                       RandomFraction random) {
    auto first = co_await await_hello(link);
    if (auto* outcome = std::get_if<ConnectionOutcome>(&first)) co_return *outcome;
    const auto hello = std::get<GatewayHello>(first);
    // Stored before introduce(), which passes this same state to can_resume to choose between
    // RESUME and IDENTIFY.
    resume.resume_window = milliseconds(hello.resume_window_ms);
    Conversation talk{shared, link, std::move(session), seen, resume, sessions, std::move(random), {},
                      milliseconds(hello.heartbeat_interval_ms), {}};
    if (!co_await talk.introduce()) co_return closed(link->server_close_code());
    // Needed before run(): next_heartbeat starts as a default time point, which the loop would
    // normally take for a heartbeat already due.
    talk.plan_heartbeat();
    co_return co_await talk.run();
}

/// The whole connection, on its own strand.
base::Task<ConnectionOutcome> connection_on_strand(GatewayShared& shared, GatewayEndpoint endpoint,
                                                   GatewayNetwork network, ChatSessionHandle session,
                                                   std::uint64_t seen, ResumeState& resume,
                                                   base::Watch<ChatSessionValue>& sessions, RandomFraction random) {
    auto tls = shared_tls_config(network.extra_ca_file);
    if (!tls) co_return handshake_failed();
    // co_await stays out of argument lists: GCC 12 may destroy temporaries of such a call twice.
    const auto ex = co_await net::this_coro::executor;
    auto link = std::make_shared<Link>(ex, *tls);
    ConnectionOutcome outcome;
    if (auto refused = co_await open_link(link, endpoint, network)) {
        outcome = *refused;
    } else {
        // Started only after the upgrade, because the handshake reads from the same stream and a
        // stream allows one read at a time.
        start_ws_reader(ex, link, {});
        outcome = co_await converse(shared, link, std::move(session), seen, resume, sessions, std::move(random));
    }
    // Both paths come through here, so a link whose opening failed halfway is released as well,
    // and before the outcome reaches the caller.
    co_await ws_release(link);
    co_return outcome;
}

}  // namespace

base::Task<ConnectionOutcome> run_chat_gateway(GatewayShared& shared, GatewayEndpoint endpoint,
                                               GatewayNetwork network, ChatSessionHandle session,
                                               std::uint64_t seen, ResumeState& resume,
                                               base::Watch<ChatSessionValue>& sessions, RandomFraction random) {
    const auto ex = co_await net::this_coro::executor;
    // The connection's coroutines and the link's callbacks run on this one strand, so they can
    // share the link's queue and counters without a lock, even on a runtime with several threads.
    auto strand = net::make_strand(ex);
    auto body = connection_on_strand(shared, std::move(endpoint), std::move(network), std::move(session), seen, resume,
                                     sessions, std::move(random));
    co_return co_await base::run_on(strand, std::move(body));
}

GatewayConnectFn make_gateway_connector(GatewayEndpoint endpoint, GatewayNetwork network,
                                        base::Watch<ChatSessionValue>& sessions, RandomFraction random) {
    // Can be called once per attempt, since the endpoint and the network settings are copied each
    // time. The lambda is no coroutine itself: it hands those copies to run_chat_gateway, so the
    // task does not refer back to the captures. `sessions` is captured by reference and has to
    // outlive the connector.
    return [endpoint = std::move(endpoint), network = std::move(network), &sessions, random = std::move(random)](
               GatewayShared& shared, ChatSessionHandle session, std::uint64_t seen,
               ResumeState& resume) -> base::Task<ConnectionOutcome> {
        return run_chat_gateway(shared, endpoint, network, std::move(session), seen, resume, sessions, random);
    };
}

void spawn_gateway(context::AppContext& app) {
    auto shared = gateway_record();
    // Without an installed record nothing is started, so install_chat_gateway has to come first.
    if (!shared) return;
    const auto& test = app.options().test;
    GatewayNetwork network{test.connect, test.extra_ca_file, test.resolve, test.loopback_only};
    // The connector and the supervisor get copies of this function, which still draw from one
    // shared generator.
    auto random = system_random_fraction();
    auto& sessions = chat_session_channel();
    app.runtime().spawn_stoppable("chat gateway",
                        gateway_supervisor(shared, sessions,
                                           make_gateway_connector(chat_gateway_endpoint(), std::move(network), sessions, random),
                                           random));
}

}  // namespace korvi::chat
