#include "device/legal_accept.hpp"

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "device/device_id.hpp"
#include "device/device_texts.hpp"

namespace korvi::device {

base::Status check_legal_versions(const LegalVersions& versions) {
    for (std::uint32_t v : {versions.tos, versions.privacy, versions.software}) {
        if (v < 1 || v > max_document_version) return base::Error::invalid(texts::bad_document_version);
    }
    return {};
}

nlohmann::json legal_accept_body(const LegalVersions& versions, std::string_view hwid) {
    nlohmann::json body = nlohmann::json::object();  // members in ascending key order
    body["client_version"] = app::app_version;
    body["hwid"] = hwid;
    body["privacy_version"] = versions.privacy;
    body["software_version"] = versions.software;
    body["tos_version"] = versions.tos;
    return body;
}

std::string portal_base_url(base::Region region) {
    switch (region) {
        case base::Region::en: return "https://" + std::string(app::hosts::portal_en);
        case base::Region::bs: return "https://" + std::string(app::hosts::portal_bs);
        case base::Region::vc: return "https://" + std::string(app::hosts::portal_vc);
    }
    return {};
}

base::Result<http::Request> legal_accept_request(base::Region region, const LegalVersions& versions,
                                                 std::string_view hwid) {
    if (auto ok = check_legal_versions(versions); !ok) return ok.error();
    auto url = http::check_fetch_url(portal_base_url(region) + std::string(legal_accept_path));
    if (!url) return url.error();
    http::Request request("POST", std::move(*url));
    request.headers.push_back({"Accept", "application/json"});
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = base::json_dump(legal_accept_body(versions, hwid));
    return request;
}

base::Error backend_status_error(std::uint16_t status, std::string_view body) {
    base::ErrorKind kind = base::ErrorKind::server;
    if (status == 401) kind = base::ErrorKind::session_expired;
    else if (status == 403) kind = base::ErrorKind::forbidden;
    else if (status == 404) kind = base::ErrorKind::not_found;
    else if (status == 428) kind = base::ErrorKind::needs_two_factor;
    else if (status == 429) kind = base::ErrorKind::rate_limited;
    else if (status >= 400 && status <= 499) kind = base::ErrorKind::invalid;

    std::optional<std::string> message;
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        auto pick = [&](const char* key) -> bool {
            auto it = parsed.find(key);
            if (it == parsed.end() || !it->is_string()) return false;
            message = std::string(base::first_chars(it->get_ref<const std::string&>(), 300));
            return true;
        };
        if (!pick("error")) pick("message");
    }
    if (!message) {
        if (kind == base::ErrorKind::not_found) message = std::string(texts::not_found);
        else if (kind == base::ErrorKind::rate_limited) message = std::string(texts::too_many_requests);
        else message = std::string(texts::server_answered) + std::to_string(status);
    }
    return base::Error(kind, *message, status);
}

base::Task<base::Status> legal_accept(app::App& app, base::Region region, LegalVersions versions) {
    auto request = legal_accept_request(region, versions, device_id());
    if (!request) co_return request.error();
    auto response = co_await http::http_client().send(app.runtime(), std::move(*request));
    if (!response) co_return response.error();
    if (response->status >= 200 && response->status <= 299) co_return base::Status{};
    co_return backend_status_error(response->status, response->body);
}

void register_device_commands(app::App& app) {
    app.dispatcher().add_async("legal_accept", [](app::App& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        base::Region region{};
        LegalVersions v;
        if (!args.region("region", region) || !args.u32("tos", v.tos) || !args.u32("privacy", v.privacy) ||
            !args.u32("software", v.software)) {
            co_return args.failure();
        }
        auto done = co_await legal_accept(a, region, v);
        if (!done) co_return bridge::Outcome::error(done.error());
        co_return bridge::Outcome::success();
    });
}

}  // namespace korvi::device
