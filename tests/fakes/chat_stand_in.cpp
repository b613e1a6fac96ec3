#include "fakes/chat_stand_in.hpp"

#include "config/app_config.hpp"

namespace korvi::testing {

namespace {

HttpsServer::Options chat_options() {
    HttpsServer::Options o;
    o.hosts = {std::string(config::hosts::chat)};
    return o;
}

}  // namespace

ChatStandIn::ChatStandIn() : server_(chat_options()) {}

std::optional<std::string> ChatStandIn::bearer_of(const LoggedRequest& request) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end()) return std::nullopt;
    constexpr std::string_view scheme = "Bearer ";
    if (!std::string_view(it->second).starts_with(scheme)) return std::nullopt;
    return it->second.substr(scheme.size());
}

std::string ChatStandIn::printable_log() const {
    std::string out;
    for (const LoggedRequest& r : server_.requests()) {
        out += r.method + " " + r.target + "\n";
        for (const auto& [name, value] : r.headers)
            out += name + ": " + (name == "authorization" ? std::string("Bearer ***") : value) + "\n";
        out += r.body + "\n\n";
    }
    return out;
}

}  // namespace korvi::testing
