#pragma once
// Name lookups of the connection check. The system resolver can block for a long time, so each lookup
// runs on a thread of its own (a few at most at once) rather than on the runtime's blocking pool, and
// the waiting task can give up on it at any moment without holding a thread. A test build can answer
// lookups from a table instead (korvi-drive --resolve).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "base/async.hpp"
#include "base/result.hpp"

namespace korvi::netcheck {

using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

/// A scripted answer for one host name (test builds only).
struct ResolveRule {
    enum class Kind : std::uint8_t { address, not_found, hang };
    Kind kind = Kind::not_found;
    boost::asio::ip::address address;  // for Kind::address
    std::uint32_t delay_ms = 0;        // the answer comes after this long on the core's clock
};

/// Reads "ADDR", "none" or "hang", each optionally followed by "@MS" (a delay in milliseconds).
/// Fails with kind invalid and a short reason.
base::Result<ResolveRule> parse_resolve_rule(std::string_view text);

/// Host name -> its scripted rule; hosts without a rule use the system resolver.
using ResolveTable = std::map<std::string, std::string>;

/// The addresses of `host` with `port`; empty when the name is not found or the resolver fails.
/// A rule of `table` answers instead of the system resolver (an unreadable rule counts as not found).
/// Ends at once, empty, when the wait is cancelled; a system lookup still running then finishes on its
/// own thread. Runs on: any runtime task.
base::Task<Endpoints> lookup_host(ResolveTable table, std::string host, std::uint16_t port);

}  // namespace korvi::netcheck
