#pragma once
// The link, navigation, new-window and permission policy of the launcher's windows. The windows show
// the embedded interface and nothing else: a page that tries to leave its origin or open a window has
// the link handed to the player's browser (when it passes the external-link check) and stays where it
// is; microphone and camera are allowed only for a short time after the interface announced that it
// is about to ask, and one screen capture only after it announced one.
//
// The desktop shell calls on_navigation, on_new_window and decide_permission / decide_user_media from
// its web view hooks. Grant windows use monotonic deadlines from the process-wide clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/url/url.hpp>

#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::links {

inline constexpr std::size_t max_link_bytes = 2048;
inline constexpr std::chrono::milliseconds media_window_length{15'000};
inline constexpr std::chrono::milliseconds screen_share_window_length{30'000};

/// Checks a link for the player's browser, first failure wins (kind invalid): "Link is too long"
/// (over 2,048 bytes), "Malformed link", "Only plain HTTPS links can be opened" (another scheme, user
/// info, or a port other than 443), "That link is not on the launcher's allow-list". Answers the
/// normalised URL (scheme and host lower case, no explicit port). Any thread.
base::Result<boost::urls::url> validate_external_link(std::string_view text);

/// The looser check of links found in chat messages: at most 2,048 bytes, absolute, http or https, a
/// host name with a dot that does not end in a dot and is shorter than 254 characters, no port other
/// than 80 or 443, no user info. Fails with kind invalid "That link cannot be opened".
base::Result<boost::urls::url> validate_chat_link(std::string_view text);

/// Whether `url` belongs to the embedded interface's own origin (path, query and port ignored).
bool is_app_url(const context::AppContext& app, std::string_view url);

/// Validates `text` and hands it to the system opener; a refused link or an opener failure is
/// dropped (and logged without the link). Runs on: ui thread.
void open_external_link(context::AppContext& app, std::string_view text);

/// Navigation of a window's page: true for the app's own origin; anything else is offered to
/// open_external_link and refused. Runs on: ui thread.
bool on_navigation(context::AppContext& app, std::string_view label, std::string_view url);

/// A page's request for a new window: never granted; the URL is offered to open_external_link.
/// Runs on: ui thread.
void on_new_window(context::AppContext& app, std::string_view label, std::string_view url);

enum class PermissionKind : std::uint8_t { microphone, camera, display_capture, autoplay, other };
enum class PermissionDecision : std::uint8_t { allow, deny, default_ };

/// The decision for one permission request of the window `label`. In "main": microphone and camera
/// while their grant window is open (several requests in one window are all allowed); a display
/// capture once per arming of the screen-share window (the grant is used up); autoplay left to the web
/// view; everything else denied. Every other window is denied everything. Runs on: ui thread.
PermissionDecision decide_permission(std::string_view label, PermissionKind kind);

/// One user-media request that may ask for several devices at once: allowed only when every device it
/// asks for is allowed (a display capture uses up the screen-share grant). Runs on: ui thread.
bool decide_user_media(std::string_view label, bool audio, bool video, bool display);

/// The grant windows. Process-wide; deadlines are monotonic milliseconds, 0 meaning closed.
class MediaGrants {
public:
    /// Opens the microphone and/or camera window for media_window_length from now; both false closes both.
    void open_media(bool mic, bool camera);
    void close_media();
    bool mic_open() const;
    bool camera_open() const;

    /// Arms the one-use screen-share window (when screen sharing is supported) or closes it; answers
    /// whether it is now armed.
    bool set_screen_share(bool on);
    /// The shell announces captures to the policy and can really capture the screen now.
    bool screen_share_supported() const;
    /// Uses up the screen-share grant when it is open.
    bool take_screen_share();

    /// Set by the shell once it can announce screen captures to the policy.
    void set_screen_capture_hooked(bool hooked) { screen_capture_hooked_ = hooked; }
    bool screen_capture_hooked() const { return screen_capture_hooked_; }

private:
    static std::int64_t now_ms();
    std::atomic<std::int64_t> mic_until_{0};
    std::atomic<std::int64_t> camera_until_{0};
    std::atomic<std::int64_t> screen_until_{0};
    std::atomic<bool> screen_capture_hooked_{false};
};

MediaGrants& media_grants();

}  // namespace korvi::links
