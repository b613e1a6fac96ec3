/*
 * Runs the name, HTTPS and game server probes side by side and condenses their results into one
 * verdict. connection_check starts them together, waits for them all, stores the results in a
 * fixed order and passes them to netcheck_verdict; net_check_json then shapes the whole for the
 * caller. A probe reports trouble as a CheckResult with outcome failed, so one bad probe does not
 * cut the others short. Durations use the core's monotonic clock, while `atMs` is wall-clock time.
 */
#include "netcheck/netcheck.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "config/app_config.hpp"
#include "feed/public_fetch.hpp"
#include "netcheck/game_probe.hpp"

namespace korvi::netcheck {

namespace {

// Removes only the scheme; a port or path after the host would stay in the text.
std::string host_of(std::string_view origin) {
    constexpr std::string_view scheme = "https://";
    if (origin.starts_with(scheme)) origin.remove_prefix(scheme.size());
    return std::string(origin);
}

// The threshold itself still counts as ok: with a limit of 1500, 1500 ms is ok and 1501 ms is
// slow.
CheckResult timed(std::string id, std::string target, std::uint64_t ms, std::uint64_t slow_above) {
    auto outcome = ms > slow_above ? CheckOutcome::slow : CheckOutcome::ok;
    return CheckResult{std::move(id), std::move(target), outcome, ms, {}};
}

}  // namespace

bool check_failed(const std::vector<CheckResult>& results, std::string_view id) {
    auto it = std::find_if(results.begin(), results.end(), [&](const CheckResult& r) { return r.id == id; });
    // Counting a missing id as failed keeps an incomplete list from passing as healthy: an empty
    // list gives the verdict "offline".
    return it == results.end() || it->outcome == CheckOutcome::failed;
}

// The order of the tests is part of the result, since the first match wins. If the web probes and
// dns_en all fail, the answer is "offline", not "dns".
std::string netcheck_verdict(const std::vector<CheckResult>& results) {
    auto failed = [&](std::string_view id) { return check_failed(results, id); };
    if (failed("web") && failed("ucp") && failed("vucp")) return "offline";
    if (failed("dns_en")) return "dns";
    // Has to come before the plain game_en test, which would otherwise catch these cases too.
    if (failed("game_en") && (failed("game_vc") || failed("dns_vc"))) return "game_blocked";
    if (failed("game_en")) return "game_en_down";
    if (failed("dns_vc") || failed("game_vc")) return "game_vc_down";
    if (failed("web") || failed("ucp") || failed("vucp")) return "web_only_down";
    // Reached only when all seven ids are present and none of them failed.
    if (std::any_of(results.begin(), results.end(), [](const CheckResult& r) { return r.outcome == CheckOutcome::slow; }))
        return "slow";
    return "all_ok";
}

nlohmann::ordered_json net_check_json(const NetCheck& check) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& r : check.checks) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        row["id"] = r.id;
        row["target"] = r.target;
        // The enum value is the index into the name table, so both must keep the same order.
        row["outcome"] = check_outcome_names[static_cast<std::size_t>(r.outcome)];
        // A missing time is written as null, so every row has the same keys.
        row["ms"] = r.ms ? nlohmann::ordered_json(*r.ms) : nlohmann::ordered_json(nullptr);
        row["detail"] = r.detail;
        checks.push_back(std::move(row));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["checks"] = std::move(checks);
    out["verdict"] = check.verdict;
    out["atMs"] = check.atMs;
    return out;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(base::clock().monotonic_now() - start).count();
    // A negative difference becomes 0; the cast alone would turn it into a huge number.
    return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

base::Task<CheckResult> check_dns(ResolveTable resolve, std::string id, std::string host) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto start = base::clock().monotonic_now();
    // The `||` operator takes whichever side finishes first and cancels the other. Index 0 is the
    // lookup, index 1 the timer. The host is passed as a copy because the result still needs it.
    auto which = co_await (lookup_host(std::move(resolve), host, 443) || base::sleep_for(lookup_limit));
    if (which.index() == 1)
        co_return CheckResult{std::move(id), std::move(host), CheckOutcome::failed, std::nullopt, std::string(detail_timed_out)};
    if (std::get<0>(which).empty()) {
        co_return CheckResult{std::move(id), std::move(host), CheckOutcome::failed, std::nullopt,
                              std::string(detail_name_not_found)};
    }
    const std::uint64_t ms = elapsed_ms(start);
    co_return timed(std::move(id), std::move(host), ms, slow_lookup_ms);
}

base::Task<CheckResult> check_https(base::Runtime& runtime, std::string id, std::string target, std::string url) {
    const auto start = base::clock().monotonic_now();
    // No timer is raced here, unlike in check_dns; how long this can take is up to fetch_json.
    auto answer = co_await feed::fetch_json(runtime, std::move(url));
    if (!answer) co_return CheckResult{std::move(id), std::move(target), CheckOutcome::failed, std::nullopt, answer.error().message};
    const std::uint64_t ms = elapsed_ms(start);
    co_return timed(std::move(id), std::move(target), ms, slow_https_ms);
}

base::Task<NetCheck> connection_check(base::Runtime& runtime, ProbeSeams seams) {
    using namespace boost::asio::experimental::awaitable_operators;
    namespace g = config::game_servers;
    namespace o = config::origins;
    const std::string host_en(g::host_en);
    const std::string host_vc(g::host_vc);
    const std::string vucp_origin = api::region_base_url(base::Region::vc);
    // The `&&` operators run the probes concurrently and return their results in operand order, so
    // the names on the left must follow the order of the calls. The wait lasts about as long as
    // the slowest probe, not the sum of them.
    auto [dns_en, dns_vc, web, ucp, vucp, game_en, game_vc] = co_await (
        check_dns(seams.resolve, "dns_en", host_en) && check_dns(seams.resolve, "dns_vc", host_vc) &&
        check_https(runtime, "web", host_of(o::korvirp_site), std::string(o::korvirp_site) + "/legal-versions.json") &&
        check_https(runtime, "ucp", host_of(o::main_portal), std::string(o::main_portal) + "/api/public/server-status") &&
        check_https(runtime, "vucp", host_of(vucp_origin), vucp_origin + "/api/public/server-status") &&
        probe_game_server(seams, "game_en", host_en, g::port_en, host_en + ":" + std::to_string(g::port_en)) &&
        probe_game_server(seams, "game_vc", host_vc, g::port_vc, host_vc + ":" + std::to_string(g::port_vc)));
    NetCheck out;
    out.checks = {std::move(dns_en), std::move(dns_vc), std::move(web),    std::move(ucp),
                  std::move(vucp),   std::move(game_en), std::move(game_vc)};
    out.verdict = netcheck_verdict(out.checks);
    // Taken after the probes end, so it marks when the check finished.
    out.atMs = static_cast<std::uint64_t>(base::now_unix_ms());
    co_return out;
}

}  // namespace korvi::netcheck
