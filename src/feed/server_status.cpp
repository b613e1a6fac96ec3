/*
 * Fetches the status of three regions at once and merges the results into one JSON object keyed by
 * region code. A region that failed gets the offline placeholder; one that succeeded is also
 * parsed and sent to the presence channel before its document is moved into the answer. Parsing is
 * lenient: a missing or unsuitable field becomes false or zero instead of an error.
 */
#include "feed/server_status.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/region.hpp"
#include "channels/presence_channel.hpp"
#include "feed/feeds.hpp"
#include "feed/public_fetch.hpp"

namespace korvi::feed {

namespace {

std::uint32_t count_of(const base::Json& status, const char* key) {
    auto it = status.find(key);
    if (it == status.end()) return 0;
    std::uint64_t n = 0;
    // The parser stores non-negative integers as unsigned and negative ones as signed; the signed
    // branch also covers non-negative values that code built from signed integers.
    if (it->is_number_unsigned()) {
        n = it->get<std::uint64_t>();
    } else if (it->is_number_integer()) {
        auto signed_n = it->get<std::int64_t>();
        if (signed_n < 0) return 0;
        n = static_cast<std::uint64_t>(signed_n);
    } else {
        return 0;  // a fraction, an exponent, text or anything else
    }
    // Clamps instead of letting the cast wrap: 4,294,967,296 would otherwise turn into 0.
    constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(n > cap ? cap : n);
}

}  // namespace

ServerStatus parse_server_status(const base::Json& status) {
    ServerStatus s;
    if (!status.is_object()) return s;
    auto online = status.find("online");
    s.online = online != status.end() && online->is_boolean() && online->get<bool>();
    s.players = count_of(status, "players");
    s.maxPlayers = count_of(status, "maxPlayers");
    s.queue = count_of(status, "queue");
    return s;
}

base::Json offline_server_status() {
    return base::Json{{"hostname", ""}, {"maxPlayers", 0}, {"online", false}, {"players", 0}, {"queue", 0}};
}

base::Task<base::Result<base::Json>> server_status_all(base::Runtime& runtime) {
    using namespace boost::asio::experimental::awaitable_operators;
    using base::Region;
    // The && operator waits for all three. A failed fetch comes back as a Result value, not an
    // exception, so it does not cancel the other two.
    auto [en, bs, vc] = co_await (fetch_json(runtime, feed_url(FeedKind::server_status, Region::en)) &&
                                  fetch_json(runtime, feed_url(FeedKind::server_status, Region::bs)) &&
                                  fetch_json(runtime, feed_url(FeedKind::server_status, Region::vc)));
    if (!en && !bs && !vc) co_return std::move(en).error();

    // Holds pointers, so the loop works on the three results in place and can move the documents
    // out without copying. The array order is also the order in which presence messages are sent.
    const std::array<std::pair<Region, base::Result<base::Json>*>, 3> fetched{
        {{Region::en, &en}, {Region::bs, &bs}, {Region::vc, &vc}}};
    base::Json answer = base::Json::object();
    for (const auto& [region, result] : fetched) {
        if (!*result) {
            answer[std::string(base::region_code(region))] = offline_server_status();
            continue;
        }
        // Must run before the move below, which leaves the fetched document empty.
        channels::send_presence_message(
            channels::PresenceMsg{channels::PresenceMsg::ServerStatus{region, parse_server_status(**result)}});
        answer[std::string(base::region_code(region))] = std::move(**result);
    }
    co_return answer;
}

}  // namespace korvi::feed
