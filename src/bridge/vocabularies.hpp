#pragma once
// The closed vocabularies that commands accept by name. The order of each name list is the order of
// its enumeration (member 0 first), which is also the order in which a failure text lists them.

#include <array>
#include <cstdint>
#include <string_view>

namespace korvi::bridge {

/// "feed" of "public_feed": which public feed to fetch.
enum class FeedKind : std::uint8_t {
    server_status, network_status, events, blog, news, patch_notes, legal_versions, rules, vehicle_media,
    minecraft_online, minecraft_events,
};
inline constexpr std::array<std::string_view, 11> feed_kind_names{
    "server_status", "network_status", "events", "blog", "news", "patch_notes", "legal_versions", "rules",
    "vehicle_media", "minecraft_online", "minecraft_events"};

/// "page" of "media_privacy_settings".
enum class PrivacyPage : std::uint8_t { microphone, camera };
inline constexpr std::array<std::string_view, 2> privacy_page_names{"microphone", "camera"};

/// "page" of "open_ucp": a page of the region's account portal.
enum class UcpPage : std::uint8_t {
    home, settings, profile, subscription, support_new, appeals, developer, verify_age, invite, faction, banking,
    credit, medical, dmv, insurance, dealership, stocks, chat_logs, admin, discord_link,
};
inline constexpr std::array<std::string_view, 20> ucp_page_names{
    "home",    "settings", "profile", "subscription", "support_new", "appeals",  "developer",
    "verify_age", "invite", "faction", "banking",     "credit",      "medical",  "dmv",
    "insurance", "dealership", "stocks", "chat_logs", "admin",       "discord_link"};

/// "target" of "api_upload".
enum class UploadTarget : std::uint8_t { support_attach, appeal_attach, bug_screenshot, bug_chat_picture, profile_image };
inline constexpr std::array<std::string_view, 5> upload_target_names{
    "support_attach", "appeal_attach", "bug_screenshot", "bug_chat_picture", "profile_image"};

/// "purpose" of "korvichat_upload".
enum class ChatUploadPurpose : std::uint8_t { attachment, avatar, space_icon, group_icon };
inline constexpr std::array<std::string_view, 4> chat_upload_purpose_names{"attachment", "avatar", "space_icon",
                                                                           "group_icon"};

// "method" of "api_request" is api::HttpMethod (api/http_method.hpp), read by its wire names.

/// "kind" of "wiki_get".
enum class WikiQuery : std::uint8_t { tree, search, page };
inline constexpr std::array<std::string_view, 3> wiki_query_names{"tree", "search", "page"};

/// The members of "kinds" of "media_window".
enum class MediaKind : std::uint8_t { mic, camera };
inline constexpr std::array<std::string_view, 2> media_kind_names{"mic", "camera"};

/// "screen" of "presence_screen": the part of the interface the player is looking at. The gravlox
/// member carries the arcade round and is written {"gravlox": {"round": 4}}.
struct PresenceScreen {
    enum class Kind : std::uint8_t {
        home, patch_notes, events, wiki, market, leaderboards, characters, account, support, community, settings,
        other, gravlox,
    };
    Kind kind = Kind::other;
    std::uint32_t round = 0;  // only for gravlox
    bool operator==(const PresenceScreen&) const = default;
};
inline constexpr std::array<std::string_view, 13> presence_screen_names{
    "home",    "patch_notes", "events",    "wiki",     "market", "leaderboards", "characters",
    "account", "support",     "community", "settings", "other",  "gravlox"};

}  // namespace korvi::bridge
