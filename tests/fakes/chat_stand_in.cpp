/*
 * Scripts the chat host for tests and renders the logged requests as text. printable_log walks the
 * log kept by the HTTPS server and passes each body through masked_body, which picks a form by
 * content type and content.
 */
#include "fakes/chat_stand_in.hpp"

#include "config/app_config.hpp"

namespace korvi::testing {

namespace {

HttpsServer::Options chat_options() {
    HttpsServer::Options o;
    o.hosts = {std::string(config::hosts::chat)};
    return o;
}

// Masks every text under a secret-bearing member of a JSON value.
void mask(nlohmann::json& v, bool secret) {
    if (v.is_string()) {
        if (secret) v = "***";
    } else if (v.is_object()) {
        // The flag is inherited downwards, so strings nested below a secret member are masked too,
        // while numbers and booleans stay: {"token":{"a":"x","n":5}} becomes
        // {"token":{"a":"***","n":5}}.
        for (auto& [k, m] : v.items())
            mask(m, secret || k == "assertion" || k == "assertions" || k == "token" || k == "install_hash" || k == "ticket");
    } else if (v.is_array()) {
        for (auto& m : v) mask(m, secret);
    }
}

}  // namespace

std::string ChatStandIn::masked_body(const LoggedRequest& r) {
    auto type = r.headers.find("content-type");
    if (type != r.headers.end() && type->second.starts_with("multipart/")) {
        auto parts = multipart_parts(r);
        if (!parts) return "[a broken form of " + std::to_string(r.body.size()) + " bytes]";
        std::string out;
        for (const auto& p : *parts)
            out += "[part " + p.name + (p.file_name ? " file " + *p.file_name : std::string()) + " " +
                   std::to_string(p.data.size()) + " bytes]";
        return out;
    }
    // Parsing without exceptions gives a discarded value for text that is not JSON. Such a body is
    // shown by its size, and an empty one as nothing.
    auto parsed = nlohmann::json::parse(r.body, nullptr, false);
    if (parsed.is_discarded()) return r.body.empty() ? std::string() : "[" + std::to_string(r.body.size()) + " bytes]";
    mask(parsed, false);
    return parsed.dump();
}

std::optional<std::vector<ReceivedPart>> ChatStandIn::multipart_parts(const LoggedRequest& r) {
    auto type = r.headers.find("content-type");
    if (type == r.headers.end()) return std::nullopt;
    return parse_multipart(type->second, r.body);
}

ChatStandIn::ChatStandIn() : server_(chat_options()) {}

std::optional<std::string> ChatStandIn::bearer_of(const LoggedRequest& request) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end()) return std::nullopt;
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is compared with exact case and one space. "Bearer abc" gives "abc", and "Bearer
    // " alone gives an empty text rather than none.
    if (!std::string_view(it->second).starts_with(scheme)) return std::nullopt;
    return it->second.substr(scheme.size());
}

std::string ChatStandIn::printable_log() const {
    std::string out;
    for (const LoggedRequest& r : server_.requests()) {
        out += r.method + " " + r.target + "\n";
        // The whole Authorization value is replaced, whatever its scheme. The comparison expects
        // header names in lower case.
        for (const auto& [name, value] : r.headers)
            out += name + ": " + (name == "authorization" ? std::string("Bearer ***") : value) + "\n";
        out += masked_body(r) + "\n\n";
    }
    return out;
}

}  // namespace korvi::testing
