/*
 * Answers requests to the three portal hosts from scripts a test can change while the server runs.
 * The answer functions find or create the script for a method and path, then set its reply for one
 * region or for all. The handler registered with the server looks into that same script on each
 * request and picks by the Host header. One mutex guards the scripts between the test and the
 * handler.
 */
#include "fakes/portal_stand_in.hpp"

#include "config/app_config.hpp"

namespace korvi::testing {

namespace {

HttpsServer::Options portal_options() {
    HttpsServer::Options o;
    o.hosts = {std::string(config::hosts::portal_en), std::string(config::hosts::portal_bs),
               std::string(config::hosts::portal_vc)};
    return o;
}

}  // namespace

PortalStandIn::PortalStandIn() : server_(portal_options()) {}

void PortalStandIn::install(const std::string& method, const std::string& path) {
    // Called with mutex_ held; the route is registered once per method and path and reads the script
    // under the lock on every request.
    auto key = method + " " + path;
    // Later calls for the same key keep the Script the handler already captured and only change
    // its contents; putting a new one in the map would leave the handler answering from the old.
    if (scripts_.count(key)) return;
    auto script = std::make_shared<Script>();
    scripts_[key] = script;
    server_.route(method, path, [this, script](const LoggedRequest& request) {
        std::lock_guard lock(mutex_);
        // The region's own answer comes first, then the one for every region, then 404. With only
        // an "en" answer scripted, the same path on the "bs" host gets 404.
        if (auto region = region_of(request)) {
            auto it = script->by_region.find(*region);
            if (it != script->by_region.end()) return it->second;
        }
        if (script->any) return *script->any;
        ScriptedAnswer missing;
        missing.status = 404;
        return missing;
    });
}

void PortalStandIn::answer(std::string method, std::string path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    install(method, path);
    scripts_[method + " " + path]->any = std::move(answer);
}

void PortalStandIn::answer(base::Region region, std::string method, std::string path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    install(method, path);
    scripts_[method + " " + path]->by_region[region] = std::move(answer);
}

// Must be called without mutex_ held, since answer() locks it and a std::mutex cannot be locked
// twice by one thread.
void PortalStandIn::answer_json(std::string method, std::string path, const nlohmann::json& body, unsigned status) {
    answer(std::move(method), std::move(path), ScriptedAnswer::json(body.dump(), status));
}

void PortalStandIn::reject_token(std::string method, std::string path) {
    answer_json(std::move(method), std::move(path), {{"error", std::string(rejected_token_text)}}, 401);
}

void PortalStandIn::answer_empty(std::string method, std::string path, unsigned status) {
    ScriptedAnswer a;
    a.status = status;
    answer(std::move(method), std::move(path), std::move(a));
}

std::optional<base::Region> PortalStandIn::region_of(const LoggedRequest& request) {
    std::string_view host = request.host;
    // Drops a port, so "host:443" compares as "host"; a Host header without a colon is used whole.
    if (auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    if (host == config::hosts::portal_en) return base::Region::en;
    if (host == config::hosts::portal_bs) return base::Region::bs;
    if (host == config::hosts::portal_vc) return base::Region::vc;
    return std::nullopt;
}

std::optional<std::string> PortalStandIn::bearer_of(const LoggedRequest& request) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end()) return std::nullopt;
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is matched with exact case and one space: "Bearer abc" gives "abc", "bearer abc"
    // gives none.
    if (!std::string_view(it->second).starts_with(scheme)) return std::nullopt;
    return it->second.substr(scheme.size());
}

}  // namespace korvi::testing
