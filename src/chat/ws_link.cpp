/*
 * Takes a link from address lookup through TCP and TLS, then reads, writes, closes and releases
 * it. The reader is a separate task that pushes messages into the link's queue while the
 * connection takes them out, each side waking the other through the link's signals. Time limits
 * act on the socket: when one runs out the socket is shut and the pending operation fails. Once a
 * reader was started, ws_release has to be awaited before the link is considered finished, as it
 * waits for that task to leave.
 */
#include "chat/ws_link.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"

namespace korvi::chat {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using std::chrono::milliseconds;

void WsLink::push(WsIncoming in) {
    incoming.push_back(std::move(in));
    ++pushed;
    arrived->notify();
}

// Wakes the reader, which may be holding back because the queue was full.
std::optional<WsIncoming> WsLink::take() {
    if (incoming.empty()) return std::nullopt;
    auto in = std::move(incoming.front());
    incoming.pop_front();
    room.notify();
    return in;
}

// Zero is Beast's value for no code: either no close frame has come or it carried none. The reader
// tells these apart by the error of its read.
std::optional<std::uint16_t> WsLink::server_close_code() const {
    const auto code = static_cast<std::uint16_t>(ws.reason().code);
    if (code != 0) return code;
    return std::nullopt;
}

// Can run twice, from a time limit and again from ws_release; the errors of an already closed
// socket are therefore ignored.
void WsLink::shut() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
}

namespace {

// With eight messages queued the reader stops reading; taking one leaves seven and lets it read
// the next.
constexpr std::size_t read_ahead = 8;

base::Task<void> read_messages(std::shared_ptr<WsLink> link, WsReadOptions options) {
    for (;;) {
        while (link->incoming.size() >= read_ahead && !link->stopping) co_await link->room.wait();
        // Looked at again after the wait, since ws_release also wakes the reader through `room`.
        if (link->stopping) break;
        beast::flat_buffer buffer;
        if (options.reserve > 0) buffer.reserve(options.reserve);
        // Has no time limit of its own: a silent server keeps it pending until shut makes it fail.
        auto [ec, n] = co_await link->ws.async_read(buffer, base::use_nothrow);
        (void)n;
        WsIncoming in;
        // A close frame from the server decides how the connection ended, whatever the teardown after
        // it does: a server that drops TCP without the TLS close_notify, or before our echo is written,
        // fails the read although its close frame (and code) arrived.
        const auto server_code = ec ? link->server_close_code() : std::nullopt;
        if (ec == websocket::error::closed || server_code) {
            in.kind = WsIncoming::Kind::closed;
            in.code = server_code;
            // Reached when the close frame had no code; the result stays empty if the options name
            // none either.
            if (!in.code) in.code = options.code_when_none;
        } else if (ec) {
            in.kind = WsIncoming::Kind::failed;
        } else if (link->ws.got_text()) {
            in.kind = WsIncoming::Kind::text;
            in.text = beast::buffers_to_string(buffer.data());
        } else {
            // The content of a binary message is not kept; the receiver learns only that one came.
            in.kind = WsIncoming::Kind::other;
        }
        // A closed or failed entry is the last one pushed. A reader stopped while waiting for room
        // leaves without pushing one.
        const bool over = in.kind == WsIncoming::Kind::closed || in.kind == WsIncoming::Kind::failed;
        link->push(std::move(in));
        if (over) break;
    }
    // Set before the signal, because ws_release checks the flag again when it wakes.
    link->reader_running = false;
    link->reader_done.notify();
}

base::Task<bool> close_frame(std::shared_ptr<WsLink> link, websocket::close_reason reason) {
    auto [ec] = co_await link->ws.async_close(reason, base::use_nothrow);
    co_return !ec;
}

// Tries the addresses in turn until one connects; the caller's limit covers the whole series, not
// each address.
base::Task<bool> tcp_connect(std::shared_ptr<WsLink> link, netcheck::Endpoints addresses) {
    auto [ec, ep] = co_await net::async_connect(beast::get_lowest_layer(link->ws).socket(), addresses, base::use_nothrow);
    (void)ep;
    co_return !ec;
}

base::Task<bool> tls_handshake(std::shared_ptr<WsLink> link) {
    auto [ec] = co_await link->ws.next_layer().async_handshake(ssl::stream_base::client, base::use_nothrow);
    co_return !ec;
}

}  // namespace

void start_ws_reader(const net::any_io_executor& ex, std::shared_ptr<WsLink> link, WsReadOptions options) {
    // Set here and not in the task, so a release that comes before the reader's first step still
    // waits for it.
    link->reader_running = true;
    net::co_spawn(ex, read_messages(std::move(link), options), net::detached);
}

// A watchdog waits on the clock beside the operation. If the limit passes first it shuts the
// socket, which makes the operation fail; if the operation ends first, `done` sends the watchdog
// home. `done` and `late` are shared because the watchdog may finish after this call has returned.
base::Task<bool> ws_within(std::shared_ptr<WsLink> link, milliseconds limit, base::Task<bool> op) {
    auto done = std::make_shared<base::WakeSignal>();
    auto late = std::make_shared<bool>(false);
    const auto ex = co_await net::this_coro::executor;
    net::co_spawn(
        ex,
        [link, done, late, limit]() -> base::Task<void> {
            if (!co_await base::wait_on_clock(limit, done.get())) {
                *late = true;
                link->shut();
            }
        },
        net::detached);
    const bool ok = co_await std::move(op);
    done->notify();
    // `late` matters when the operation succeeded just as the limit shut its socket: the link is
    // unusable then.
    co_return ok && !*late;
}

base::Task<bool> ws_write_text(std::shared_ptr<WsLink> link, const std::string& text) {
    link->ws.text(true);
    auto [ec, n] = co_await link->ws.async_write(net::buffer(text), base::use_nothrow);
    (void)n;
    co_return !ec;
}

base::Task<void> ws_timed_close(std::shared_ptr<WsLink> link, websocket::close_reason reason, milliseconds limit) {
    // Closing also waits for the server's answer, so a server that stays silent is cut off at the
    // limit.
    auto closing = close_frame(link, reason);
    co_await ws_within(link, limit, std::move(closing));
}

base::Task<bool> ws_connect_secure(std::shared_ptr<WsLink> link, GatewayEndpoint endpoint, GatewayNetwork network,
                                   milliseconds step_limit) {
    using namespace net::experimental::awaitable_operators;
    const auto started = base::clock().monotonic_now();
    // Raced against a sleep instead of using ws_within, as there is no socket operation yet that
    // shutting could end.
    auto found = co_await (gateway_addresses(network, endpoint) || base::sleep_for(step_limit));
    if (found.index() != 0 || std::get<0>(found).empty()) co_return false;
    const auto addresses = std::get<0>(found);
    const auto spent = std::chrono::duration_cast<milliseconds>(base::clock().monotonic_now() - started);
    // With a limit of 10 s and a lookup of 4 s, the connect gets 6 s. The floor of 1 ms covers a
    // lookup that used up the limit.
    const auto left = std::max(milliseconds(1), step_limit - spent);
    auto connecting = tcp_connect(link, addresses);
    if (!co_await ws_within(link, left, std::move(connecting))) co_return false;
    beast::error_code ignored;
    beast::get_lowest_layer(link->ws).socket().set_option(tcp::no_delay(true), ignored);

    auto& tls = link->ws.next_layer();
    // The name and the callback must be in place before the handshake, whose first message carries
    // the name and which calls the callback for the certificates.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str())) co_return false;
    tls.set_verify_callback(ssl::host_name_verification(endpoint.host));
    auto securing = tls_handshake(link);
    // The handshake gets a full limit of its own, so both steps together may take twice
    // `step_limit`.
    co_return co_await ws_within(link, step_limit, std::move(securing));
}

base::Task<void> ws_release(std::shared_ptr<WsLink> link) {
    // Set before the wake, so a reader waiting for room sees it and leaves; a reader inside a read
    // is ended by shut.
    link->stopping = true;
    link->shut();
    link->room.notify();
    while (link->reader_running) co_await link->reader_done.wait();
}

}  // namespace korvi::chat
