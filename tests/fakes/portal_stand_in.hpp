#pragma once
// A stand-in for the account portals of the three regions on the loopback HTTPS server: answers are
// scripted per route (method and exact path, optionally per region), every request is logged with the
// region whose host it was sent to, and unscripted requests get 404. Tests assert both the answer the
// launcher gives and whether a request ever reached the portal.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "fakes/https_server.hpp"

namespace korvi::testing {

class PortalStandIn {
public:
    /// Serves the three portal hosts of the launcher's configuration.
    PortalStandIn();
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    HttpsServer& server() { return server_; }

    /// Scripts `method` `path` for every region.
    void answer(std::string method, std::string path, ScriptedAnswer answer);
    /// Scripts `method` `path` for one region only; it wins over the every-region script.
    void answer(base::Region region, std::string method, std::string path, ScriptedAnswer answer);

    /// A JSON answer with `status`.
    void answer_json(std::string method, std::string path, const nlohmann::json& body, unsigned status = 200);
    /// A 401 with the portal's own sentence, as it answers a token it does not accept.
    void reject_token(std::string method, std::string path);
    /// A 2xx answer with no body.
    void answer_empty(std::string method, std::string path, unsigned status = 204);

    /// Every request that reached a portal, in arrival order.
    std::vector<LoggedRequest> requests() const { return server_.requests(); }
    std::vector<LoggedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }
    void clear_log() { server_.clear_log(); }

    /// The region whose portal host `request` was sent to; none for another host.
    static std::optional<base::Region> region_of(const LoggedRequest& request);
    /// The bearer token of `request`; none without an Authorization header of the Bearer scheme.
    static std::optional<std::string> bearer_of(const LoggedRequest& request);

    /// The 401 sentence of reject_token.
    static constexpr std::string_view rejected_token_text = "Your session has ended";

private:
    struct Script {
        std::optional<ScriptedAnswer> any;
        std::map<base::Region, ScriptedAnswer> by_region;
    };
    void install(const std::string& method, const std::string& path);

    HttpsServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Script>> scripts_;  // "METHOD path"
};

}  // namespace korvi::testing
