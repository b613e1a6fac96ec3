// What the loopback TLS test servers share: the accept loop that serves every connection in a task of
// its own (a failing connection never takes the server down), header names in lower case, and a
// websocket peer whose queued frames, closes and drops one writer task sends in order.
#pragma once

#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace korvi::testing::serving {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

inline constexpr auto tok = net::as_tuple(net::use_awaitable);

inline std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/// A request's headers, names in lower case and values as sent.
template <class Fields>
std::map<std::string, std::string> lower_headers(const Fields& fields) {
    std::map<std::string, std::string> out;
    for (const auto& f : fields) out[lower(std::string(f.name_string()))] = std::string(f.value());
    return out;
}

using ConnectionHandler = std::function<net::awaitable<void>(tcp::socket)>;

inline net::awaitable<void> serve_guarded(ConnectionHandler serve, tcp::socket sock) {
    try {
        co_await serve(std::move(sock));
    } catch (...) {
        // A test server never takes the test down with it.
    }
}

/// Accepts until the acceptor is closed. `admit` may set socket options, or close the socket and
/// answer false to turn the connection away.
inline net::awaitable<void> accept_loop(tcp::acceptor& acceptor, ConnectionHandler serve,
                                        std::function<bool(tcp::socket&)> admit = {}) {
    for (;;) {
        auto [ec, sock] = co_await acceptor.async_accept(tok);
        if (ec) co_return;
        if (admit && !admit(sock)) continue;
        net::co_spawn(acceptor.get_executor(), serve_guarded(serve, std::move(sock)), net::detached);
    }
}

struct WsOut {
    enum class Kind : std::uint8_t { text, close, drop };
    Kind kind = Kind::text;
    std::string text;
    std::optional<std::uint16_t> code;  // a close's code
};

/// One websocket connection of a test server, written only from the server's thread.
struct WsPeer {
    explicit WsPeer(beast::ssl_stream<beast::tcp_stream> stream) : ws(std::move(stream)) {}
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    std::deque<WsOut> outbox;
    bool writing = false;
    bool open = true;
};

inline net::awaitable<void> ws_pump(std::shared_ptr<WsPeer> peer) {
    peer->writing = true;
    while (!peer->outbox.empty() && peer->open) {
        WsOut out = std::move(peer->outbox.front());
        peer->outbox.pop_front();
        if (out.kind == WsOut::Kind::drop) {
            peer->open = false;
            beast::error_code ignored;
            beast::get_lowest_layer(peer->ws).socket().close(ignored);
            break;
        }
        if (out.kind == WsOut::Kind::close) {
            peer->open = false;
            websocket::close_reason reason;
            if (out.code) reason = websocket::close_reason(*out.code);
            co_await peer->ws.async_close(reason, tok);
            break;
        }
        peer->ws.text(true);
        auto [ec, n] = co_await peer->ws.async_write(net::buffer(out.text), tok);
        (void)n;
        if (ec) peer->open = false;
    }
    peer->writing = false;
}

/// Queues `out` behind what the peer has still to send; nothing is queued once the peer is closed.
inline void ws_enqueue(net::io_context& io, const std::shared_ptr<WsPeer>& peer, WsOut out) {
    if (!peer || !peer->open) return;
    peer->outbox.push_back(std::move(out));
    if (!peer->writing) net::co_spawn(io, ws_pump(peer), net::detached);
}

}  // namespace korvi::testing::serving
