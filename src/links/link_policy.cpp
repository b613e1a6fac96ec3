/*
 * Decides which links may go to the player's browser and which device requests of a page are
 * granted. Link text is parsed, normalised and filtered, and the result goes through the same
 * check again before the opener receives it. Navigation lets the app's own origin through and
 * sends the rest down that path, as new-window requests do directly. Device requests are answered
 * from one shared set of deadlines, which must be opened before the page asks. Reading a
 * microphone or camera deadline leaves it in place, while taking a screen share clears its own.
 */
#include "links/link_policy.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

#include "context/app_context.hpp"
#include "config/app_config.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "links/links_texts.hpp"
#include "platform/screen_capture.hpp"

namespace korvi::links {

namespace {

namespace h = config::hosts;

// Compared as whole names with the normalised host, so a subdomain passes only if listed itself,
// and entries must be lower case. The array size must follow the list, since a larger one would
// leave empty entries.
constexpr std::array<std::string_view, 24> external_hosts{
    // former community domain
    h::site_old, h::www_old, h::portal_en_old, h::portal_bs_old, h::wiki_old, h::forum_old, h::bugs_old,
    // current product domain
    h::site, h::www, h::portal_en, h::portal_bs, h::portal_vc, h::wiki, h::forum, h::bugs,
    // the maker
    h::maker,
    // umbrella product domain
    h::product, h::product_account, h::product_apps, h::product_roadmap,
    // Discord, FiveM, Multi Theft Auto
    h::discord_invite, h::discord, h::fivem_site, h::mta_site,
};

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// After an authority the path is empty or starts with "/". The URL parser also takes
// "host:443:8443/x" and "host:443.evil/x" as host and port followed by a path ":8443/x" or ".evil/x";
// once the default port is dropped, such a path would join the host.
bool path_follows_authority(const boost::urls::url_view& u) {
    // Without an authority there is no host for the path to run into; callers test for a missing
    // authority themselves.
    if (!u.has_authority()) return true;
    std::string_view path = u.encoded_path();
    return path.empty() || path.front() == '/';
}

// The port's number, or -1 when it is not a plain number; an empty port ("host:") counts as none.
long port_number(std::string_view port) {
    if (port.empty() || !all_digits(port)) return -1;
    // Leading zeros go first so that the limit below counts significant digits: "00443" becomes
    // "443" and gives 443, while "000" has no other digit, becomes empty and gives 0.
    auto digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    // At most five digits reach std::stol, so a huge port cannot make it throw.
    if (digits.size() > 5) return -1;
    return digits.empty() ? 0 : std::stol(std::string(digits));
}

base::Result<boost::urls::url> check_external_link(std::string_view text) {
    if (text.size() > max_link_bytes) return base::Error::invalid(texts::link_too_long);
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return base::Error::invalid(texts::malformed_link);
    boost::urls::url u(*parsed);
    // Lower-cases the scheme before it is compared, so "HTTPS" is accepted too.
    u.normalize_scheme();
    if (u.scheme() != "https" || u.has_userinfo() || !path_follows_authority(u))
        return base::Error::invalid(texts::plain_https_only);
    if (u.has_port()) {
        // An empty port passes here and is then removed like an explicit 443, so all three
        // spellings end as the same text.
        if (!u.port().empty() && port_number(u.port()) != 443) return base::Error::invalid(texts::plain_https_only);
        u.remove_port();
    }
    // Text such as "https:/path" gets this far, because the path test passes whatever has no
    // authority.
    if (!u.has_authority()) return base::Error::invalid(texts::link_not_allowed);
    u.normalize();
    // The host type rules out IP addresses before the list is searched; the search relies on the
    // normalisation just above for lower case.
    if (u.host_type() != boost::urls::host_type::name ||
        std::find(external_hosts.begin(), external_hosts.end(), u.encoded_host()) == external_hosts.end())
        return base::Error::invalid(texts::link_not_allowed);
    return u;
}

base::Result<boost::urls::url> check_chat_link(std::string_view text) {
    const auto refused = base::Error::invalid(texts::chat_link_refused);
    if (text.size() > max_link_bytes) return refused;
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return refused;
    boost::urls::url u(*parsed);
    u.normalize_scheme();
    if (u.scheme() != "https" && u.scheme() != "http") return refused;
    if (!u.has_authority() || !path_follows_authority(u)) return refused;
    u.normalize_authority();
    std::string_view host = u.encoded_host();
    if (host.find('.') == std::string_view::npos || host.ends_with('.') || host.size() >= 254) return refused;
    // Unlike in the external check, the port stays in the result, and either number goes with
    // either scheme, so http on 443 passes.
    if (u.has_port() && !u.port().empty()) {
        long port = port_number(u.port());
        if (port != 80 && port != 443) return refused;
    }
    if (u.has_userinfo()) return refused;
    return u;
}

// What leaves is exactly what was checked: the text handed on must pass the same check again and
// come back unchanged, so no step of the normalisation can turn it into another address.
base::Result<boost::urls::url> recheck(base::Result<boost::urls::url> (*check)(std::string_view),
                                       std::string_view text, std::string_view refused) {
    auto first = check(text);
    if (!first) return first;
    // The second pass reads the first one's output as fresh text. A failure in the first pass
    // keeps its own error, while a rejection or difference here answers with the caller's
    // sentence.
    auto again = check(first->buffer());
    if (!again || again->buffer() != first->buffer()) return base::Error::invalid(refused);
    return first;
}

}  // namespace

base::Result<boost::urls::url> validate_external_link(std::string_view text) {
    return recheck(check_external_link, text, texts::plain_https_only);
}

base::Result<boost::urls::url> validate_chat_link(std::string_view text) {
    return recheck(check_chat_link, text, texts::chat_link_refused);
}

bool is_app_url(const context::AppContext& app, std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    // User info has to be refused here, because the origin built below holds only scheme and host
    // and would no longer show it.
    if (!parsed || !parsed->has_authority() || parsed->has_userinfo()) return false;
    boost::urls::url u(*parsed);
    u.normalize_scheme();
    u.normalize_authority();
    std::string origin = std::string(u.scheme()) + "://" + std::string(u.encoded_host());
    return app.is_app_origin(origin);
}

void open_external_link(context::AppContext& app, std::string_view text) {
    auto link = validate_external_link(text);
    if (!link) {
        base::log_info("links", "a link was not opened: " + link.error().message);
        return;
    }
    if (auto opened = app.platform().opener.open_uri(link->buffer()); !opened)
        base::log_warn("links", "the browser could not be started: " + opened.error().detail);
}

bool on_navigation(context::AppContext& app, std::string_view /*label*/, std::string_view url) {
    // App pages return before the external check, so moving about inside the interface never
    // starts a browser.
    if (is_app_url(app, url)) return true;
    open_external_link(app, url);
    return false;
}

void on_new_window(context::AppContext& app, std::string_view /*label*/, std::string_view url) { open_external_link(app, url); }

PermissionDecision decide_permission(std::string_view label, PermissionKind kind) {
    // Tested before the switch, so a request from another window cannot use up the screen-share
    // grant.
    if (label != "main") return PermissionDecision::deny;
    MediaGrants& g = media_grants();
    switch (kind) {
        case PermissionKind::microphone:
            return g.mic_open() ? PermissionDecision::allow : PermissionDecision::deny;
        case PermissionKind::camera:
            return g.camera_open() ? PermissionDecision::allow : PermissionDecision::deny;
        case PermissionKind::display_capture:
            // Asking spends the grant: a second call without new arming is denied, so decide each
            // capture request once.
            return g.take_screen_share() ? PermissionDecision::allow : PermissionDecision::deny;
        case PermissionKind::autoplay:
            return PermissionDecision::default_;
        case PermissionKind::other:
            break;
    }
    return PermissionDecision::deny;
}

bool decide_user_media(std::string_view label, bool audio, bool video, bool display) {
    // A display request is decided by the screen-share grant alone; the audio and video flags are
    // not consulted.
    if (display) return decide_permission(label, PermissionKind::display_capture) == PermissionDecision::allow;
    if (!audio && !video) return false;
    bool ok = true;
    if (audio) ok = ok && decide_permission(label, PermissionKind::microphone) == PermissionDecision::allow;
    if (video) ok = ok && decide_permission(label, PermissionKind::camera) == PermissionDecision::allow;
    return ok;
}

std::int64_t MediaGrants::now_ms() {
    auto since = base::clock().monotonic_now().time_since_epoch();
    // Never 0, which means closed.
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void MediaGrants::open_media(bool mic, bool camera) {
    if (!mic && !camera) {
        close_media();
        return;
    }
    // With the clock at 100,000 ms the deadline is 115,000: a request at 114,999 is allowed, one
    // at 115,000 is not. A device not named in the call keeps the deadline it had.
    std::int64_t until = now_ms() + media_window_length.count();
    if (mic) mic_until_ = until;
    if (camera) camera_until_ = until;
}

void MediaGrants::close_media() {
    mic_until_ = 0;
    camera_until_ = 0;
}

// A closed window needs no separate test: now_ms() is at least 1, so it is never below 0.
bool MediaGrants::mic_open() const { return now_ms() < mic_until_.load(); }
bool MediaGrants::camera_open() const { return now_ms() < camera_until_.load(); }

bool MediaGrants::screen_share_supported() const {
    return screen_capture_hooked_ && platform::screen_capture_available();
}

bool MediaGrants::set_screen_share(bool on) {
    // Arming without support falls through to the closing branch, so an earlier grant does not
    // outlive the failed attempt.
    if (on && screen_share_supported()) {
        screen_until_ = now_ms() + screen_share_window_length.count();
        return true;
    }
    screen_until_ = 0;
    return false;
}

bool MediaGrants::take_screen_share() {
    // The atomic exchange reads and clears in one step, so of two simultaneous callers only one
    // can see the deadline. An expired grant is cleared as well.
    std::int64_t until = screen_until_.exchange(0);
    if (until != 0 && now_ms() < until) return true;
    return false;
}

MediaGrants& media_grants() {
    static MediaGrants grants;
    return grants;
}

}  // namespace korvi::links
