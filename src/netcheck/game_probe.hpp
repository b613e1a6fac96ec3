#pragma once
// The game probe: the request for a game server's info document that FiveM's client makes when it
// connects, over a raw TCP connection, all of it within one limit of 6 seconds.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "base/async.hpp"
#include "netcheck/netcheck.hpp"

namespace korvi::netcheck {

/// Reading stops when a chunk arrives while more than this many bytes are held; that chunk is dropped.
inline constexpr std::size_t probe_buffer_cap = 262'144;
inline constexpr std::size_t probe_chunk = 8'192;

/// The request bytes: "GET /info.json HTTP/1.0", "Host: {host}:{port}", "User-Agent: DVN-Launcher/{version}",
/// "Connection: close" and an empty line, each line ending in CR LF.
std::string game_probe_request(std::string_view host, std::uint16_t port);

/// The short description of an I/O error's kind ("connection refused", "host unreachable", ...;
/// "other error" for kinds outside the fixed table).
std::string_view io_error_text(const boost::system::error_code& ec);

/// Judges what a reached server answered: ok (slow above 400 ms of connecting) with ms = the connect
/// time when its first 12 bytes are "HTTP/1.1 200" or "HTTP/1.0 200" and it holds "\"vars\"";
/// otherwise failed with ms = the connect time and the first line of its first 64 bytes, cut to 40
/// characters, as the detail ("no answer" for nothing at all). Pure.
CheckResult judge_game_answer(std::string id, std::string target, std::uint64_t connect_ms, std::string_view answer);

/// Connects to (`host`, `port`), each address in turn (the seams' connect map or scripted lookups
/// first), sends the request and reads the answer until the server closes it, keeping at most
/// probe_buffer_cap bytes plus one chunk. Details: "connect: …", "send: …", "read: …" with
/// io_error_text, "connect: name not found", and "timed out" when 6 s pass from the start.
/// Runs on: any runtime task.
base::Task<CheckResult> probe_game_server(ProbeSeams seams, std::string id, std::string host, std::uint16_t port,
                                          std::string target);

}  // namespace korvi::netcheck
