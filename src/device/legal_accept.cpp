/*
 * Sends the player's accepted document versions to a region's backend. The command handler parses
 * the arguments into a region and a LegalVersions, then awaits legal_accept, which checks the
 * range, builds the address, posts the body and turns the answer into a Status. Each step that
 * fails ends the call with its own error, so nothing is sent for a version out of range.
 */
#include "device/legal_accept.hpp"

#include "context/app_context.hpp"
#include "api/backend_request.hpp"
#include "config/app_config.hpp"
#include "base/json_strict.hpp"
#include "device/device_id.hpp"
#include "device/device_texts.hpp"

namespace korvi::device {

base::Status check_legal_versions(const LegalVersions& versions) {
    // The list order decides which version is tested first, but each failure gives the same error.
    // Zero, the default of an unset field, is refused, while 10,000 still passes.
    for (std::uint32_t v : {versions.tos, versions.privacy, versions.software}) {
        if (v < 1 || v > max_document_version) return base::Error::invalid(texts::bad_document_version);
    }
    return {};
}

nlohmann::json legal_accept_body(const LegalVersions& versions, std::string_view hwid) {
    nlohmann::json body = nlohmann::json::object();  // members in ascending key order
    body["client_version"] = config::app_version;
    body["hwid"] = hwid;
    body["privacy_version"] = versions.privacy;
    body["software_version"] = versions.software;
    body["tos_version"] = versions.tos;
    return body;
}

base::Task<base::Status> legal_accept(context::AppContext& app, base::Region region, LegalVersions versions) {
    // Comes first so that bad input costs neither a device id derivation nor a request.
    if (auto ok = check_legal_versions(versions); !ok) co_return ok.error();
    auto url = api::backend_url(region, legal_accept_path, nullptr);
    if (!url) co_return url.error();
    // Public endpoint: no session token, whether or not the region is signed in.
    auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::POST, std::move(*url),
                                                     std::nullopt, legal_accept_body(versions, device_id()));
    if (!answer) co_return answer.error();
    // A transport failure was handled above; here the backend did answer, but with a status that
    // does not count as success, so the error is built from that status and its body.
    if (!answer->ok()) co_return api::error_from_status(answer->status, answer->body);
    co_return base::Status{};
}

void register_device_commands(context::AppContext& app) {
    app.dispatcher().add_async("legal_accept", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        base::Region region{};
        LegalVersions v;
        // The || chain stops at the first argument refused, so the later ones stay at their
        // defaults; they are not used, because the handler returns at once.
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
