/*
 * Checks whether a game server can be reached and answers its info request. probe_game_server
 * notes the start time and races probe_steps against the overall limit. probe_steps finds the
 * addresses, connects to the first that accepts, sends the request from game_probe_request and
 * collects the answer, which judge_game_answer turns into a result. A failure before judging goes
 * through failed, which carries no time, while a judged answer has its connect time even when it
 * fails. No state is shared between probes.
 */
#include "netcheck/game_probe.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/utf8.hpp"
#include "config/app_config.hpp"

namespace korvi::netcheck {

namespace {

using boost::asio::ip::tcp;

/// `bytes` as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // next_code_point moves i past what it has read, which is what ends the loop.
    for (std::size_t i = 0; i < bytes.size();) base::append_utf8(out, base::next_code_point(bytes, i));
    return out;
}

/// The connect map's loopback target for "host:port", if any.
std::optional<tcp::endpoint> mapped_endpoint(const ProbeSeams& seams, std::string_view host, std::uint16_t port) {
    // The key is the exact text "host:port". Any entry that cannot be parsed gives none, and
    // probe_steps then looks the host up as if it were not mapped.
    auto it = seams.connect.find(std::string(host) + ":" + std::to_string(port));
    if (it == seams.connect.end()) return std::nullopt;
    std::string_view to = it->second;
    // The last colon is the one before the port, so "[::1]:8080" splits into "[::1]" and "8080";
    // the brackets are removed below.
    auto colon = to.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view addr = to.substr(0, colon);
    std::string_view port_text = to.substr(colon + 1);
    // make_address reads only numeric addresses, so this one name is replaced by hand.
    if (addr == "localhost") addr = "127.0.0.1";
    if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
    std::uint16_t to_port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), to_port);
    // The whole text must be a port: "80x" stops early and "70000" does not fit 16 bits, so both
    // are refused.
    if (ec != std::errc() || end != port_text.data() + port_text.size()) return std::nullopt;
    boost::system::error_code bad;
    auto address = boost::asio::ip::make_address(std::string(addr), bad);
    if (bad) return std::nullopt;
    return tcp::endpoint(address, to_port);
}

CheckResult failed(std::string id, std::string target, std::string detail) {
    return CheckResult{std::move(id), std::move(target), CheckOutcome::failed, std::nullopt, std::move(detail)};
}

/// Everything of the probe but its overall limit.
base::Task<CheckResult> probe_steps(ProbeSeams seams, std::string id, std::string host, std::uint16_t port,
                                    std::string target, std::chrono::steady_clock::time_point start) {
    Endpoints endpoints;
    if (auto mapped = mapped_endpoint(seams, host, port)) {
        endpoints.push_back(*mapped);
    } else {
        endpoints = co_await lookup_host(seams.resolve, host, port);
    }
    if (endpoints.empty()) co_return failed(id, target, "connect: " + std::string(detail_name_not_found));

    tcp::socket socket(co_await boost::asio::this_coro::executor);
    boost::system::error_code last;
    bool connected = false;
    for (const auto& ep : endpoints) {
        boost::system::error_code ignored;
        // A failed attempt leaves the socket open for that address's family. Closing it lets
        // async_connect open it afresh, so an IPv6 address can follow an IPv4 one.
        socket.close(ignored);
        auto [ec] = co_await socket.async_connect(ep, base::use_nothrow);
        if (!ec) {
            connected = true;
            break;
        }
        // Only the last error is kept: if the first address refuses and the second is unreachable,
        // the detail names the second.
        last = ec;
    }
    if (!connected) co_return failed(id, target, "connect: " + std::string(io_error_text(last)));
    // Counted from the start of the probe, so the name lookup and any failed addresses are part of
    // it.
    const std::uint64_t connect_ms = elapsed_ms(start);

    // Kept in a named local because the buffer only points at its bytes, which must live until the
    // write completes.
    const std::string request = game_probe_request(host, port);
    auto [write_ec, written] = co_await boost::asio::async_write(socket, boost::asio::buffer(request), base::use_nothrow);
    (void)written;
    if (write_ec) co_return failed(id, target, "send: " + std::string(io_error_text(write_ec)));

    std::string answer;
    std::array<char, probe_chunk> chunk;
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(boost::asio::buffer(chunk), base::use_nothrow);
        // The request asks the server to close the connection, so end of file is the normal end of
        // an answer, not a failure.
        if (ec == boost::asio::error::eof) break;
        if (ec) co_return failed(id, target, "read: " + std::string(io_error_text(ec)));
        // Tested before appending: with exactly 262144 bytes held, one more chunk of up to 8192 is
        // still taken, so at most 270336 are kept.
        if (answer.size() > probe_buffer_cap) break;  // this chunk is not kept
        answer.append(chunk.data(), n);
    }
    co_return judge_game_answer(std::move(id), std::move(target), connect_ms, answer);
}

}  // namespace

// HTTP/1.0 keeps the body free of chunked framing, so the answer can be searched as plain text.
std::string game_probe_request(std::string_view host, std::uint16_t port) {
    std::string r = "GET /info.json HTTP/1.0\r\n";
    r += "Host: " + std::string(host) + ":" + std::to_string(port) + "\r\n";
    r += "User-Agent: DVN-Launcher/" + std::string(config::app_version) + "\r\n";
    r += "Connection: close\r\n\r\n";
    return r;
}

std::string_view io_error_text(const boost::system::error_code& ec) {
    // Error numbers have the meanings below only in these two categories; asio's own errors, such
    // as end of file, are numbered separately.
    if (ec.category() != boost::system::system_category() && ec.category() != boost::system::generic_category())
        return "other error";
    switch (ec.value()) {
        case ECONNREFUSED: return "connection refused";
        case ECONNRESET: return "connection reset";
        case ECONNABORTED: return "connection aborted";
        case ENOTCONN: return "not connected";
        case EADDRINUSE: return "address in use";
        case EADDRNOTAVAIL: return "address not available";
        case ENETUNREACH: return "network unreachable";
        case EHOSTUNREACH: return "host unreachable";
        case ENETDOWN: return "network down";
        case EPIPE: return "broken pipe";
        case ETIMEDOUT: return "timed out";
        default: return "other error";
    }
}

CheckResult judge_game_answer(std::string id, std::string target, std::uint64_t connect_ms, std::string_view answer) {
    // substr shortens itself for a short answer, so an empty or partial one simply fails the
    // comparison.
    const std::string_view first12 = answer.substr(0, 12);
    const bool status_ok = first12 == "HTTP/1.1 200" || first12 == "HTTP/1.0 200";
    const bool body_ok = answer.find("\"vars\"") != std::string_view::npos;
    if (status_ok && body_ok) {
        // The limit itself still counts as ok: 400 ms is ok and 401 ms is slow.
        auto outcome = connect_ms > slow_connect_ms ? CheckOutcome::slow : CheckOutcome::ok;
        return CheckResult{std::move(id), std::move(target), outcome, connect_ms, {}};
    }
    std::string detail;
    if (answer.empty()) {
        detail = detail_no_answer;
    } else {
        // Cutting at 64 bytes can split a character, hence the repair to valid UTF-8. "HTTP/1.1
        // 404 Not Found" followed by CR LF and headers ends up as just that first line.
        std::string head = lossy_text(answer.substr(0, 64));
        std::string_view line = head;
        if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        detail = std::string(base::first_chars(line, 40));
    }
    return CheckResult{std::move(id), std::move(target), CheckOutcome::failed, connect_ms, std::move(detail)};
}

base::Task<CheckResult> probe_game_server(ProbeSeams seams, std::string id, std::string host, std::uint16_t port,
                                          std::string target) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto start = base::clock().monotonic_now();
    // id and target are passed as copies because the time-out result below still needs them. When
    // the sleep wins, the unfinished steps are cancelled and their socket closes with them.
    auto which = co_await (probe_steps(seams, id, host, port, target, start) || base::sleep_for(game_probe_limit));
    if (which.index() == 1) co_return failed(std::move(id), std::move(target), std::string(detail_timed_out));
    co_return std::get<0>(std::move(which));
}

}  // namespace korvi::netcheck
