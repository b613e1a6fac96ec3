#pragma once
// The compiled-in configuration of the launcher: identity, the main window, the content security
// policy and the community's hosts. Nothing here is read from a file: changing a value means building
// a new program.

#include <array>
#include <string>
#include <string_view>

#include "platform/web_host.hpp"

namespace korvi::config {

inline constexpr std::string_view app_identifier = "net.drovanel.launcher";
inline constexpr std::string_view product_name = "DVN Launcher";
inline constexpr std::string_view app_version = "0.21.2";
inline constexpr std::string_view package_name = "dvn-launcher";
inline constexpr std::string_view package_description = "Drovanel Launcher";
inline constexpr std::string_view autostart_arg = "--autostart";

/// The embedded interface's own scheme and origin on this platform ("korvi://localhost"), and the
/// host name of its http form.
inline constexpr std::string_view app_scheme = "korvi";
inline constexpr std::string_view app_origin = "korvi://localhost";
inline constexpr std::string_view app_local_host = "korvi.localhost";
/// The web view's scheme for clip pictures ("korviclip://localhost/t/<id>.jpg").
inline constexpr std::string_view clip_scheme = "korviclip";

/// The origin of the loopback clip media server of this run ("http://127.0.0.1:<port>"), set once at
/// start-up before any window is built; the policy's img-src and media-src name it exactly. Empty
/// until then. Any thread.
void set_clip_media_origin(std::string origin);
std::string clip_media_origin();

/// Deployment hosts of the community's services. Placeholder names under the community's own domain.
namespace hosts {
inline constexpr std::string_view portal_en_old = "ucp.korvirp.drovanel.net";
inline constexpr std::string_view portal_bs_old = "ucp-bs.korvirp.drovanel.net";
inline constexpr std::string_view site_old = "korvirp.drovanel.net";
inline constexpr std::string_view wiki_old = "wiki.korvirp.drovanel.net";
inline constexpr std::string_view portal_en = "ucp.korvi.drovanel.net";
inline constexpr std::string_view portal_bs = "ucp-bs.korvi.drovanel.net";
inline constexpr std::string_view site = "korvi.drovanel.net";
inline constexpr std::string_view wiki = "wiki.korvi.drovanel.net";
inline constexpr std::string_view chat = "chat.korvi.drovanel.net";
inline constexpr std::string_view portal_vc = "ucp-vc.korvi.drovanel.net";
inline constexpr std::string_view files = "files.korvi.drovanel.net";
inline constexpr std::string_view product = "drovanel.net";
inline constexpr std::string_view product_account = "account.drovanel.net";
inline constexpr std::string_view product_apps = "apps.drovanel.net";
inline constexpr std::string_view product_roadmap = "roadmap.drovanel.net";
inline constexpr std::string_view www_old = "www.korvirp.drovanel.net";
inline constexpr std::string_view forum_old = "forum.korvirp.drovanel.net";
inline constexpr std::string_view bugs_old = "bugs.korvirp.drovanel.net";
inline constexpr std::string_view www = "www.korvi.drovanel.net";
inline constexpr std::string_view forum = "forum.korvi.drovanel.net";
inline constexpr std::string_view bugs = "bugs.korvi.drovanel.net";
inline constexpr std::string_view maker = "studio.drovanel.net";
inline constexpr std::string_view updates = "updates.korvi.drovanel.net";     // update endpoint, first
inline constexpr std::string_view updates_alt = "updates.drovanel.net";       // update endpoint, second
inline constexpr std::string_view coop = "play.gravlox.korvi.drovanel.net";  // the arcade's co-op server
// Third-party sites the launcher links to.
inline constexpr std::string_view discord_invite = "discord.gg";
inline constexpr std::string_view discord = "discord.com";
inline constexpr std::string_view fivem_site = "fivem.net";
inline constexpr std::string_view mta_site = "multitheftauto.com";
}  // namespace hosts

/// The web domains of two known cheat tools, matched as substrings of process names by the game
/// watcher. Deployment constants: lower case.
inline constexpr std::string_view cheat_tool_domain_1 = "cheatmenu-store.example";
inline constexpr std::string_view cheat_tool_domain_2 = "modmenu-shop.example";

/// The file host's mods folder: the signed catalogue, its signature and the pack objects live under it.
inline constexpr std::string_view mods_base_url = "https://files.korvi.drovanel.net/mods/";

/// Minisign public keys (the standard base64 encoding of a minisign public key file, 152 characters).
/// The catalogue key matches the file host's signing key; the update key the release signing key.
/// Each serves its own documents only.
inline constexpr std::string_view catalog_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTIzRjBENzUxRDE2OUQ3QQpSV1I2blJZZGRRMC9vcm1JcHRoZmFYOXA4"
    "Ynp2LzlheFBTU3hicTN1eEljSnd2am4xZHF1VkV0Qwo=";
inline constexpr std::string_view update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzNFRTQwOTEwNEU4QjM0NwpSV1JIcytnRWtVRHVjNGpLc2ZwVVh3cVVI"
    "eDh5NWg3N1ZpSE1takZzRXdPNWd5cUw1d2NMMnZkYgo=";

/// The IPv4 address of the community's main game server: the one public address that log redaction
/// leaves in the text.
inline constexpr std::string_view main_server_ipv4 = "203.0.113.40";

/// Public web origins: "https://" and a host of the fetch allow-list, with no path.
namespace origins {
/// The community wiki (its pages, tree and search; the patch notes).
inline constexpr std::string_view wiki = "https://wiki.korvirp.drovanel.net";
/// The community's website on the product family's main domain (legal versions, rules, vehicle media).
inline constexpr std::string_view community_site = "https://drovanel.net";
/// The KorviRP website, the main game server's own domain (voice rules, the connection check).
inline constexpr std::string_view korvirp_site = "https://korvirp.drovanel.net";
/// The Korvi website, the product's main domain (the Minecraft server's data).
inline constexpr std::string_view korvi_site = "https://korvi.drovanel.net";
/// The main game server's account portal under the KorviRP website's domain.
inline constexpr std::string_view main_portal = "https://ucp.korvirp.drovanel.net";
}  // namespace origins

/// Host names of the game servers (Play connects to them; the connection check probes en and vc), their
/// game ports, and the community's Multi Theft Auto: San Andreas server.
namespace game_servers {
inline constexpr std::string_view host_en = "play.korvirp.drovanel.net";
inline constexpr std::string_view host_bs = "vardel.korvirp.drovanel.net";
inline constexpr std::string_view host_vc = "voice.korvirp.drovanel.net";
inline constexpr unsigned short port_en = 30120;
inline constexpr unsigned short port_bs = 30140;
inline constexpr unsigned short port_vc = 30150;
inline constexpr std::string_view mta_host = "mta.korvirp.drovanel.net";
}  // namespace game_servers

/// What the player's Discord profile shows of the launcher: the Discord application of the launcher (its
/// id, sent as text), the website's domain in the large picture's text, the download page of the first
/// button and the invite links of the second (one for the voice server, one for the two text servers).
namespace discord {
inline constexpr std::string_view application_id = "118709462031147012";
inline constexpr std::string_view site_domain = hosts::site;
inline constexpr std::string_view download_url = "https://korvi.drovanel.net/download";
inline constexpr std::string_view invite_text_servers = "https://discord.gg/korvirp";
inline constexpr std::string_view invite_voice = "https://discord.gg/korvivoice";
}  // namespace discord

/// The 11 image origins of the policy, in order.
inline constexpr std::array<std::string_view, 11> image_hosts{
    hosts::portal_en_old, hosts::portal_bs_old, hosts::site_old, hosts::wiki_old, hosts::portal_en, hosts::portal_bs,
    hosts::site,          hosts::wiki,          hosts::chat,     hosts::portal_vc, hosts::files,
};

/// The launcher's self-update: the two endpoints, asked in this order, and the largest installer the
/// launcher accepts.
inline constexpr std::array<std::string_view, 2> update_endpoints{
    "https://updates.korvi.drovanel.net/client/update.json",
    "https://updates.drovanel.net/client/update.json",
};
inline constexpr std::size_t update_installer_cap = 512ull * 1024 * 1024;

/// The "main" window as the configuration describes it (created hidden, by the start-up hook).
platform::WindowSpec main_window_spec();

/// The production content security policy with the script hashes of `page` added to script-src,
/// written as the "Content-Security-Policy" header value.
std::string content_security_policy(std::string_view page);

}  // namespace korvi::config
