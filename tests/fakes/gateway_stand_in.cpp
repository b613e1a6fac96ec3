/*
 * Plays the chat gateway over TLS on loopback, with one server thread running each connection as a
 * coroutine. A connection ends as a plain REST answer, a refused upgrade, or a WebSocket session
 * that follows a script: greeting first, then replies to heartbeat, identify and resume frames.
 * What arrives is logged under one mutex, and its condition variable wakes a test in wait_until.
 * Test threads reach a live connection only through on_server, which runs their work on the server
 * thread, so peers need no lock.
 */
#include "fakes/gateway_stand_in.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "config/app_config.hpp"
#include "fakes/https_server.hpp"
#include "fakes/tls_serving.hpp"
#include "fakes/test_support.hpp"

namespace korvi::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

namespace {

using serving::tok;
using Out = serving::WsOut;

struct GatewayPeer : serving::WsPeer {
    using WsPeer::WsPeer;
    // The connection's number, counted from 1, as in its upgrade and received entries.
    int index = 0;
};

}  // namespace

// `mu` guards the scripts, the REST handler, the logs and the count, which test threads share with
// the server thread. Peers and their outboxes belong to the server thread alone.
struct GatewayStandIn::Impl : std::enable_shared_from_this<GatewayStandIn::Impl> {
    TmpDir dir;
    std::filesystem::path ca_path;
    net::io_context io;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mu;
    mutable std::condition_variable changed;
    // Never empty: choosing a script indexes up to size() - 1.
    std::vector<Script> scripts{Script{}};
    std::vector<Upgrade> upgrades;
    std::vector<Received> log;
    std::function<ScriptedAnswer(const LoggedRequest&)> rest;
    std::vector<LoggedRequest> rest_log;
    int count = 0;                 // connections accepted
    std::shared_ptr<GatewayPeer> newest;  // server thread only

    void note(Received r) {
        std::lock_guard lock(mu);
        log.push_back(std::move(r));
        changed.notify_all();
    }

    // ---- server thread ----

    void enqueue(const std::shared_ptr<GatewayPeer>& peer, Out out) { serving::ws_enqueue(io, peer, std::move(out)); }

    // Queues the frames in order and then, if a code is given, the close behind them. It returns
    // before anything need have been sent.
    void send_frames(const std::shared_ptr<GatewayPeer>& peer, const std::vector<json>& frames,
                     std::optional<std::uint16_t> close_code, bool drop_after_close = false) {
        for (const auto& f : frames) enqueue(peer, {Out::Kind::text, f.dump(), {}});
        if (!close_code) return;
        // Runs as its own coroutine because it has to wait for the queue, while the caller must
        // get back to reading: the client's close frame is noticed only during a read.
        if (drop_after_close) net::co_spawn(io, close_and_drop(peer, *close_code), net::detached);
        else enqueue(peer, {Out::Kind::close, {}, close_code});
    }

    /// Once the frames queued before it are out, writes a close frame with `code` straight onto TLS and
    /// drops TCP, without the TLS close_notify, when the client's close frame answers it.
    net::awaitable<void> close_and_drop(std::shared_ptr<GatewayPeer> peer, std::uint16_t code) {
        net::steady_timer tick(io);
        // Both conditions matter: the raw bytes below must not land inside a frame still being
        // written, nor overtake one still queued.
        while (peer->open && (peer->writing || !peer->outbox.empty())) {
            tick.expires_after(std::chrono::milliseconds(1));
            co_await tick.async_wait(tok);
        }
        if (!peer->open) co_return;
        // From here on send() and close() return false, so nothing is queued behind the close
        // frame.
        peer->open = false;
        // The callback is stored in the peer's own stream; a shared pointer in it would keep the
        // peer alive through itself.
        std::weak_ptr<GatewayPeer> weak = peer;
        peer->ws.control_callback([weak](websocket::frame_type kind, beast::string_view) {
            auto p = weak.lock();
            if (!p || kind != websocket::frame_type::close) return;
            beast::error_code ignored;
            beast::get_lowest_layer(p->ws).socket().close(ignored);
        });
        // 0x88 marks a final close frame and 0x02 its two-byte payload, unmasked as server frames
        // are. The code goes high byte first: 4004 is 0x0fa4, sent as 0x0f, 0xa4.
        const std::array<unsigned char, 4> frame{0x88, 0x02, static_cast<unsigned char>(code >> 8),
                                                 static_cast<unsigned char>(code & 0xff)};
        // Writing to the TLS layer goes round the WebSocket stream, which therefore does not start
        // its own closing handshake.
        co_await net::async_write(peer->ws.next_layer(), net::buffer(frame), tok);
    }

    net::awaitable<void> accept_loop() {
        return serving::accept_loop(acceptor, [this](tcp::socket sock) { return serve_connection(std::move(sock)); });
    }

    net::awaitable<void> serve_connection(tcp::socket sock) {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(sock)), ctx);
        auto [hs] = co_await stream.async_handshake(ssl::stream_base::server, tok);
        // Errors arrive as values, so a client that rejects the certificate ends this connection
        // only.
        if (hs) co_return;
        beast::flat_buffer buffer;
        bhttp::request<bhttp::string_body> req;
        auto [re, rn] = co_await bhttp::async_read(stream, buffer, req, tok);
        if (re) co_return;

        std::function<ScriptedAnswer(const LoggedRequest&)> rest_handler;
        {
            std::lock_guard lock(mu);
            // Copied so that the handler runs without the mutex and may call rest_requests(). It
            // runs on the server thread, so it must not call send() or close(), which would wait
            // for that same thread.
            rest_handler = rest;
        }
        // Without a handler, a plain request goes on below, counts as a connection and is answered
        // with 400 unless the script names another status.
        if (rest_handler && !websocket::is_upgrade(req)) {
            LoggedRequest entry;
            entry.method = std::string(req.method_string());
            entry.target = std::string(req.target());
            // "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is kept.
            entry.path = entry.target.substr(0, entry.target.find('?'));
            entry.host = std::string(req[bhttp::field::host]);
            entry.headers = serving::lower_headers(req);
            entry.body = req.body();
            {
                std::lock_guard lock(mu);
                // Logged before the answer goes out, so a client that has its answer can rely on
                // the entry being there.
                rest_log.push_back(entry);
                changed.notify_all();
            }
            ScriptedAnswer answer = rest_handler(entry);
            bhttp::response<bhttp::string_body> res;
            res.version(11);
            res.result(answer.status);
            for (const auto& [k, v] : answer.headers) res.set(k, v);
            res.body() = std::move(answer.body);
            res.keep_alive(false);
            res.prepare_payload();
            co_await bhttp::async_write(stream, res, tok);
            co_await stream.async_shutdown(tok);
            co_return;
        }

        Script script;
        int index = 0;
        {
            std::lock_guard lock(mu);
            index = ++count;
            // The last script repeats: with two scripts, connection 1 gets the first, and
            // connections 2, 3 and later get the second.
            script = scripts[std::min<std::size_t>(static_cast<std::size_t>(index - 1), scripts.size() - 1)];
            Upgrade up;
            up.connection = index;
            up.target = std::string(req.target());
            up.headers = serving::lower_headers(req);
            // Recorded before the refusal below, so upgrades() also holds refused attempts.
            upgrades.push_back(std::move(up));
            changed.notify_all();
        }
        if (script.refuse_status != 0 || !websocket::is_upgrade(req)) {
            bhttp::response<bhttp::string_body> res;
            res.version(11);
            res.result(script.refuse_status != 0 ? script.refuse_status : 400);
            res.set(bhttp::field::content_type, "application/json");
            res.body() = R"({"error":"refused"})";
            res.keep_alive(false);
            res.prepare_payload();
            co_await bhttp::async_write(stream, res, tok);
            co_await stream.async_shutdown(tok);
            co_return;
        }

        // The TLS stream moves into the peer; from here on it is reached only through peer->ws.
        auto peer = std::make_shared<GatewayPeer>(std::move(stream));
        peer->index = index;
        auto [ae] = co_await peer->ws.async_accept(req, tok);
        if (ae) co_return;
        // Set only after a completed upgrade, so a refused connection does not take over as the
        // target of send() and close().
        newest = peer;
        // Written directly, not queued, which works because nothing has been queued for this peer
        // yet.
        if (script.ping_first) co_await peer->ws.async_ping({}, tok);
        // A custom greeting takes the place of the hello, and close_after_hello then has no
        // effect.
        if (!script.greeting.empty()) {
            send_frames(peer, script.greeting, std::nullopt);
        } else if (script.hello) {
            json hello = {{"op", 10},
                          {"d", {{"heartbeat_interval", script.heartbeat_interval_ms},
                                 {"resume_window", script.resume_window_ms}}}};
            send_frames(peer, {hello}, script.close_after_hello, script.drop_after_close);
        }
        std::size_t heartbeats = 0;
        for (;;) {
            beast::flat_buffer in;
            auto [ec, n] = co_await peer->ws.async_read(in, tok);
            if (ec) {
                Received r{index, Clock::now(), nullptr, std::nullopt, true};
                // A code is kept only when the client's close frame carried one; a dropped
                // connection leaves it empty.
                if (ec == websocket::error::closed && peer->ws.reason().code != websocket::close_code::none)
                    r.close_code = static_cast<std::uint16_t>(peer->ws.reason().code);
                note(std::move(r));
                peer->open = false;
                co_return;
            }
            const auto text = beast::buffers_to_string(in.data());
            json frame = json::parse(text, nullptr, false);
            // Text that is not JSON is logged with a null frame, and the connection goes on.
            if (frame.is_discarded()) frame = nullptr;
            note({index, Clock::now(), frame, std::nullopt, false});
            // A missing or non-integer "op" becomes -1, which matches no reply below.
            const int op = frame.is_object() && frame.contains("op") && frame["op"].is_number_integer()
                               ? frame["op"].get<int>()
                               : -1;
            if (op == 1) {
                // The acknowledgement goes first, then the scripted answer of the same position.
                // With two answers, the third heartbeat gets at most the acknowledgement.
                if (script.ack_heartbeats) send_frames(peer, {json{{"op", 11}}}, std::nullopt);
                if (heartbeats < script.heartbeat_answers.size())
                    send_frames(peer, {script.heartbeat_answers[heartbeats]}, std::nullopt);
                ++heartbeats;
            }
            // Not limited to the first time: a repeated identify or resume gets its frames again.
            if (op == 2) send_frames(peer, script.after_identify, script.close_after_identify, script.drop_after_close);
            if (op == 6) send_frames(peer, script.after_resume, script.close_after_resume, script.drop_after_close);
        }
    }

    // Runs `fn` on the server thread and blocks until its result is there, which is why the posted
    // lambda may refer to locals. Calling it from the server thread would wait for itself.
    template <class Fn>
    auto on_server(Fn fn) {
        std::promise<decltype(fn())> done;
        auto result = done.get_future();
        net::post(io, [&] { done.set_value(fn()); });
        return result.get();
    }
};

GatewayStandIn::GatewayStandIn() : impl_(std::make_shared<Impl>()) {
    Impl& s = *impl_;
    // The leaf certificate names the chat host, so a client that is redirected to loopback and
    // trusts this CA file can still check the host name.
    TestCertificates certs = make_test_certificates({std::string(config::hosts::chat)});
    s.ca_path = s.dir / "gateway-ca.pem";
    std::ofstream(s.ca_path, std::ios::binary) << certs.ca_pem;
    s.ctx.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                      ssl::context::no_tlsv1_1);
    s.ctx.use_certificate_chain(net::buffer(certs.leaf_pem));
    s.ctx.use_private_key(net::buffer(certs.leaf_key_pem), ssl::context::pem);
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(ep.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(ep);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    // Spawned before run(), which would return at once if it had no work. The port already
    // listens, so clients may connect as soon as the constructor returns.
    net::co_spawn(s.io, s.accept_loop(), net::detached);
    s.thread = std::thread([&s] { s.io.run(); });
}

GatewayStandIn::~GatewayStandIn() {
    // Makes run() return without finishing open connections; the join then ensures that the thread
    // no longer uses the Impl.
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void GatewayStandIn::script(std::vector<Script> scripts) {
    std::lock_guard lock(impl_->mu);
    if (scripts.empty()) scripts.emplace_back();
    // Connections already open keep the script they copied. The count goes on, so after two
    // connections a new list is entered at its third script, or at its last if it is shorter.
    impl_->scripts = std::move(scripts);
}

json GatewayStandIn::dispatch(std::string name, std::uint64_t seq, json data) {
    return {{"op", 0}, {"t", std::move(name)}, {"s", seq}, {"d", std::move(data)}};
}

void GatewayStandIn::serve_rest(std::function<ScriptedAnswer(const LoggedRequest&)> handler) {
    std::lock_guard lock(impl_->mu);
    impl_->rest = std::move(handler);
}

std::vector<LoggedRequest> GatewayStandIn::rest_requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->rest_log;
}

std::uint16_t GatewayStandIn::port() const { return impl_->port; }
const std::filesystem::path& GatewayStandIn::ca_file() const { return impl_->ca_path; }

std::map<std::string, std::string> GatewayStandIn::connect_map() const {
    return {{std::string(config::hosts::chat) + ":443", "127.0.0.1:" + std::to_string(impl_->port)}};
}

bool GatewayStandIn::send(const json& frame) {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        // False before the first upgrade and after the newest connection has ended; true means
        // queued, not received.
        if (!peer || !peer->open) return false;
        impl_->enqueue(peer, {Out::Kind::text, frame.dump(), {}});
        return true;
    });
}

bool GatewayStandIn::close(std::optional<std::uint16_t> code) {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        if (!peer || !peer->open) return false;
        // With a code the client gets a close frame; without one the connection is dropped.
        impl_->enqueue(peer, {code ? Out::Kind::close : Out::Kind::drop, {}, code});
        return true;
    });
}

std::vector<GatewayStandIn::Upgrade> GatewayStandIn::upgrades() const {
    std::lock_guard lock(impl_->mu);
    return impl_->upgrades;
}

std::vector<GatewayStandIn::Received> GatewayStandIn::received() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

std::vector<GatewayStandIn::Received> GatewayStandIn::frames_with_op(int op) const {
    std::vector<Received> out;
    // Entries for ended connections and for text that was not JSON hold a null frame and are
    // passed over here.
    for (auto& r : received())
        if (r.frame.is_object() && r.frame.value("op", -1) == op) out.push_back(r);
    return out;
}

int GatewayStandIn::connections() const {
    std::lock_guard lock(impl_->mu);
    return impl_->count;
}

bool GatewayStandIn::wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                                std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mu);
    // `done` runs with the mutex held, so it must judge by the log it is given; calling received()
    // or connections() from it would deadlock. It is checked once before waiting, so entries
    // already logged count, and again at the time limit.
    return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->log); });
}

}  // namespace korvi::testing
