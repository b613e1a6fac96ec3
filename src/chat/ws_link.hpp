#pragma once
// The client side of one TLS websocket, as the chat gateway and the arcade's co-op relay use it: the
// socket with a read-ahead queue filled by its own reader, so a connection can wait for messages beside
// its other sources without ever cancelling a websocket read; time limits on the core's clock that shut
// the socket when an operation outlives them; and the TCP and TLS steps before the upgrade. Every user
// of one link runs on that link's strand.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "chat/gateway_connection.hpp"

namespace korvi::chat {

using WsStream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

/// What the reader hands to the connection.
struct WsIncoming {
    enum class Kind : std::uint8_t { text, other, closed, failed };
    Kind kind = Kind::failed;
    std::string text;
    std::optional<std::uint16_t> code;  // closed: the server's close code
};

/// The socket and what its reader found, shared by the connection, its reader and its watchdogs.
struct WsLink {
    WsLink(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& tls) : ws(ex, tls) {}

    WsStream ws;
    std::deque<WsIncoming> incoming;
    std::shared_ptr<base::WakeSignal> arrived = std::make_shared<base::WakeSignal>();  // added to `incoming`
    base::WakeSignal room;                                                               // taken from `incoming`
    base::WakeSignal reader_done;
    bool reader_running = false;
    bool stopping = false;  // the connection is over: the reader stops
    std::uint64_t pushed = 0;  // frames handed to `incoming` so far

    void push(WsIncoming in);
    std::optional<WsIncoming> take();
    /// The server's close code when a close frame from it has arrived (a write that failed because the
    /// server closed reports the server's code).
    std::optional<std::uint16_t> server_close_code() const;
    /// Ends every operation on the socket at once.
    void shut();
};

/// How the reader treats messages.
struct WsReadOptions {
    std::size_t reserve = 0;                     // bytes each message's buffer starts with
    std::optional<std::uint16_t> code_when_none;  // the code of a close frame that carries none
};

/// Starts the link's reader on `ex`: messages are read ahead, a few at a time, until the server closes,
/// a read fails or the link is stopping. A server that sends faster than they are taken is held back by
/// TCP.
void start_ws_reader(const boost::asio::any_io_executor& ex, std::shared_ptr<WsLink> link, WsReadOptions options);

/// Runs `op` and shuts the link when it outlives `limit` on the core's clock; false when the operation
/// failed or took too long.
base::Task<bool> ws_within(std::shared_ptr<WsLink> link, std::chrono::milliseconds limit, base::Task<bool> op);

/// Writes `text` as one text message; `text` must outlive the call.
base::Task<bool> ws_write_text(std::shared_ptr<WsLink> link, const std::string& text);

/// Sends a close frame with `reason` within `limit`; the result does not matter.
base::Task<void> ws_timed_close(std::shared_ptr<WsLink> link, boost::beast::websocket::close_reason reason,
                                std::chrono::milliseconds limit);

/// The addresses of `endpoint`, a TCP connection (no-delay on) and TLS with the server name and the host
/// check, each within `step_limit` (the lookup and the connect share one); false on any failure.
base::Task<bool> ws_connect_secure(std::shared_ptr<WsLink> link, GatewayEndpoint endpoint, GatewayNetwork network,
                                   std::chrono::milliseconds step_limit);

/// Ends the link: the reader stops and the socket goes without any further frame.
base::Task<void> ws_release(std::shared_ptr<WsLink> link);

}  // namespace korvi::chat
