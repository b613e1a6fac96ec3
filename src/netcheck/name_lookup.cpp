/*
 * Turns a host name and port into TCP endpoints, from a scripted rule when the table has one for
 * that host and from getaddrinfo otherwise. A system lookup takes one of a fixed number of slots,
 * runs on a detached thread, and passes its result back through a shared PendingLookup whose
 * permit wakes the waiting task. The thread gives the slot back, not the waiter, so a cancelled
 * wait does not free a slot that is still in use. Failures come out as an empty list, which makes
 * them look the same as a name that was not found.
 */
#include "netcheck/name_lookup.hpp"

#include <charconv>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

#include "base/async_sync.hpp"
#include "base/clock_wait.hpp"
#include "base/log.hpp"

namespace korvi::netcheck {

namespace {

/// How many system lookups may run at once. A resolver that hangs holds these threads until it gives
/// up by itself; further lookups then wait for a slot, and their callers' time limits end the wait.
constexpr std::size_t max_lookup_threads = 8;

// Built on first use with all its permits free, and shared by every system lookup in the process.
base::detail::Permits& lookup_slots() {
    static base::detail::Permits slots(max_lookup_threads, max_lookup_threads);
    return slots;
}

Endpoints resolve_blocking(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type, which would
    // give duplicate endpoints.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    Endpoints out;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
        boost::asio::ip::tcp::endpoint ep;
        // The length check keeps the copy inside the endpoint's storage. Entries of other families
        // are skipped, and the resolver's order is kept.
        if (a->ai_family == AF_INET && a->ai_addrlen <= ep.capacity()) {
            std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
            ep.resize(a->ai_addrlen);
            out.push_back(ep);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen <= ep.capacity()) {
            std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
            ep.resize(a->ai_addrlen);
            out.push_back(ep);
        }
    }
    ::freeaddrinfo(found);
    return out;
}

// Owned jointly by the waiting task and the lookup thread, so it lives until the later of the two
// lets go. `done` starts with no permit, which makes the waiter sleep until the thread releases
// one.
struct PendingLookup {
    std::mutex mutex;
    Endpoints result;
    base::detail::Permits done{0, 1};
};

base::Task<Endpoints> system_lookup(std::string host, std::uint16_t port) {
    auto [slot_ec] = co_await lookup_slots().async_acquire(base::use_nothrow);
    if (slot_ec) co_return Endpoints{};
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The thread captures copies, because a cancelled wait can destroy the coroutine's own
        // variables while getaddrinfo still runs.
        std::thread([pending, host, port] {
            Endpoints found = resolve_blocking(host, port);
            {
                std::lock_guard lock(pending->mutex);
                pending->result = std::move(found);
            }
            lookup_slots().release();
            pending->done.release();
        }).detach();
    } catch (const std::exception& e) {
        // When std::thread throws, its body never runs, so the slot has to be given back here or
        // it would be lost for good.
        lookup_slots().release();
        base::log_warn("netcheck", std::string("could not start a name lookup: ") + e.what());
        co_return Endpoints{};
    }
    auto [ec] = co_await pending->done.async_acquire(base::use_nothrow);
    if (ec) co_return Endpoints{};
    std::lock_guard lock(pending->mutex);
    co_return pending->result;
}

base::Task<Endpoints> scripted_lookup(ResolveRule rule, std::uint16_t port) {
    // A hang ignores the rule's delay; the other two kinds wait it out before they answer.
    if (rule.kind == ResolveRule::Kind::hang) {
        // Never answers; only the caller's time limit ends the wait.
        base::detail::Permits never(0, 1);
        auto [ec] = co_await never.async_acquire(base::use_nothrow);
        (void)ec;
        co_return Endpoints{};
    }
    if (rule.delay_ms > 0) co_await base::sleep_for(std::chrono::milliseconds(rule.delay_ms));
    if (rule.kind == ResolveRule::Kind::not_found) co_return Endpoints{};
    co_return Endpoints{boost::asio::ip::tcp::endpoint(rule.address, port)};
}

}  // namespace

base::Result<ResolveRule> parse_resolve_rule(std::string_view text) {
    ResolveRule rule;
    std::string_view what = text;
    if (auto at = text.find('@'); at != std::string_view::npos) {
        what = text.substr(0, at);
        std::string_view ms = text.substr(at + 1);
        // The delay is unsigned, so "-5" is refused, as is a number too large for 32 bits.
        // Comparing `end` with the end of the text refuses trailing characters: "none@250" gives
        // 250, "none@250ms" fails.
        auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), rule.delay_ms);
        if (ms.empty() || ec != std::errc() || end != ms.data() + ms.size())
            return base::Error::invalid("the delay after @ must be a number of milliseconds");
    }
    if (what == "none") {
        rule.kind = ResolveRule::Kind::not_found;
    } else if (what == "hang") {
        rule.kind = ResolveRule::Kind::hang;
    } else {
        boost::system::error_code ec;
        rule.address = boost::asio::ip::make_address(std::string(what), ec);
        if (ec) return base::Error::invalid("expected an IP address, none or hang");
        rule.kind = ResolveRule::Kind::address;
    }
    return rule;
}

base::Task<Endpoints> lookup_host(ResolveTable table, std::string host, std::uint16_t port) {
    if (auto it = table.find(host); it != table.end()) {
        auto rule = parse_resolve_rule(it->second);
        // A rule that cannot be read ends the lookup here; it does not fall through to the system
        // resolver.
        if (!rule) co_return Endpoints{};
        co_return co_await scripted_lookup(*rule, port);
    }
    co_return co_await system_lookup(std::move(host), port);
}

}  // namespace korvi::netcheck
