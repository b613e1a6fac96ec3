/*
 * Turns a feed kind and a region into an address, fetches it and hands back the JSON. public_feed
 * ties the steps together: feed_url picks the address, fetch_json does the request, and patch
 * notes alone pass through reshape_patch_notes before they are returned. Nothing is kept between
 * calls.
 */
#include "feed/feeds.hpp"

#include <utility>

#include "api/backend_request.hpp"
#include "config/app_config.hpp"
#include "feed/public_fetch.hpp"

namespace korvi::feed {

std::string feed_url(FeedKind kind, base::Region region) {
    namespace o = config::origins;
    const std::string portal = api::region_base_url(region);
    switch (kind) {
        case FeedKind::server_status: return portal + "/api/public/server-status";
        // Ignores the region passed in, so callers in different regions get the same network
        // status.
        case FeedKind::network_status: return api::region_base_url(base::Region::en) + "/api/public/network-status";
        case FeedKind::events: return portal + "/api/events/upcoming?limit=30";
        case FeedKind::blog: return portal + "/api/blog/published";
        case FeedKind::news: return portal + "/api/news";
        case FeedKind::patch_notes: return std::string(o::wiki) + "/api/pages/reference/changelog";
        case FeedKind::legal_versions: return std::string(o::community_site) + "/legal-versions.json";
        // Region vc has a rules document of its own; every other region shares the community
        // site's.
        case FeedKind::rules:
            if (region == base::Region::vc) return std::string(o::korvirp_site) + "/voice/rules.json";
            return std::string(o::community_site) + "/rules.json";
        case FeedKind::vehicle_media: return std::string(o::community_site) + "/cdn/vehicles/manifest.json";
        case FeedKind::minecraft_online: return std::string(o::korvi_site) + "/data/online.json";
        case FeedKind::minecraft_events: return std::string(o::korvi_site) + "/data/events.json";
    }
    // Reached only by a value that matches no case; the caller then gets an empty address.
    return {};
}

base::Json reshape_patch_notes(const base::Json& answer) {
    // Stays null when the answer is not an object or its "page" is missing or not an object;
    // member() then yields JSON null for the three page fields.
    const base::Json* page = nullptr;
    if (answer.is_object()) {
        auto it = answer.find("page");
        if (it != answer.end() && it->is_object()) page = &*it;
    }
    auto member = [](const base::Json* from, const char* key) -> base::Json {
        if (!from || !from->is_object()) return nullptr;
        auto it = from->find(key);
        return it == from->end() ? base::Json(nullptr) : *it;
    };
    // For example {"html": "x", "page": {"title": "T"}} gives html "x", title "T", and null for
    // updatedAt and url, so the four keys are present whatever came in.
    base::Json out = base::Json::object();
    out["html"] = member(&answer, "html");
    out["title"] = member(page, "title");
    out["updatedAt"] = member(page, "updatedAt");
    out["url"] = member(page, "url");
    return out;
}

base::Task<base::Result<base::Json>> public_feed(base::Runtime& runtime, FeedKind kind, base::Region region) {
    auto answer = co_await fetch_json(runtime, feed_url(kind, region));
    if (!answer) co_return std::move(answer).error();
    if (kind == FeedKind::patch_notes) co_return reshape_patch_notes(*answer);
    co_return std::move(*answer);
}

}  // namespace korvi::feed
