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
        for (auto& [k, m] : v.items())
            mask(m, secret || k == "assertion" || k == "assertions" || k == "token" || k == "install_hash");
    } else if (v.is_array()) {
        for (auto& m : v) mask(m, secret);
    }
}

}  // namespace

std::string ChatStandIn::masked_body(const LoggedRequest& r) {
    auto type = r.headers.find("content-type");
    if (type != r.headers.end() && type->second.starts_with("multipart/")) {
        std::string out;
        for (const auto& p : multipart_parts(r))
            out += "[part " + p.name + (p.file_name.empty() ? "" : " file " + p.file_name) + " " +
                   std::to_string(p.data.size()) + " bytes]";
        return out;
    }
    auto parsed = nlohmann::json::parse(r.body, nullptr, false);
    if (parsed.is_discarded()) return r.body.empty() ? std::string() : "[" + std::to_string(r.body.size()) + " bytes]";
    mask(parsed, false);
    return parsed.dump();
}

std::vector<ChatStandIn::FormPart> ChatStandIn::multipart_parts(const LoggedRequest& r) {
    std::vector<FormPart> parts;
    auto type = r.headers.find("content-type");
    if (type == r.headers.end()) return parts;
    const std::string key = "boundary=";
    const auto at = type->second.find(key);
    if (at == std::string::npos) return parts;
    const std::string delimiter = "--" + type->second.substr(at + key.size());
    std::size_t pos = r.body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (r.body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
        if (r.body.compare(pos, 2, "\r\n") != 0) break;
        pos += 2;
        const auto head_end = r.body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos) break;
        const std::string head = r.body.substr(pos, head_end - pos);
        const auto next = r.body.find("\r\n" + delimiter, head_end + 4);
        if (next == std::string::npos) break;
        FormPart part;
        part.data = r.body.substr(head_end + 4, next - head_end - 4);
        auto quoted = [&](const std::string& name) -> std::string {
            const auto p = head.find(name + "=\"");
            if (p == std::string::npos) return {};
            const auto start = p + name.size() + 2;
            return head.substr(start, head.find('"', start) - start);
        };
        part.name = quoted("name");
        part.file_name = quoted("filename");
        const auto ct = head.find("Content-Type: ");
        if (ct != std::string::npos) part.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
        parts.push_back(std::move(part));
        pos = next + 2;
    }
    return parts;
}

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
        out += masked_body(r) + "\n\n";
    }
    return out;
}

}  // namespace korvi::testing
