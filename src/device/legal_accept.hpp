#pragma once
// "legal_accept": records with a region's backend which versions of the terms of service, the privacy
// policy and the software licence the player accepted. The request carries the device id and never a
// session token.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "http/http_client.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::device {

inline constexpr std::string_view legal_accept_path = "/api/launcher/legal-accept";
inline constexpr std::uint32_t max_document_version = 10'000;

struct LegalVersions {
    std::uint32_t tos = 0;
    std::uint32_t privacy = 0;
    std::uint32_t software = 0;
};

/// Each version must lie in 1..10,000, checked tos, privacy, software; the first that does not fails with
/// kind invalid "Bad document version".
base::Status check_legal_versions(const LegalVersions& versions);

/// {"client_version", "hwid", "privacy_version", "software_version", "tos_version"} in that order.
nlohmann::json legal_accept_body(const LegalVersions& versions, std::string_view hwid);

/// The command body. Runs on: a runtime task; the transfer runs on the blocking pool.
base::Task<base::Status> legal_accept(context::AppContext& app, base::Region region, LegalVersions versions);

/// Registers "legal_accept".
void register_device_commands(context::AppContext& app);

}  // namespace korvi::device
