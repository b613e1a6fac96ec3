#pragma once
// The launcher's own icon, compiled into the program (the PNGs of config/icons/, drawn by
// tools/gen_icons.py). Nothing of it is read from disk at run time.

#include <array>
#include <span>
#include <string_view>

namespace korvi::app {

/// One embedded PNG with the size its header states.
struct EmbeddedIcon {
    std::string_view name;  // its bundle name, e.g. "icons/32x32.png"
    int width = 0;
    int height = 0;
    std::span<const unsigned char> png;
};

/// The bundle icons of the configuration, in order. The PNGs are embedded; "icon.icns" and
/// "icon.ico" are the bundle formats of macOS and Windows and have no use on this platform.
inline constexpr std::array<std::string_view, 5> bundle_icons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

/// The standard icon size of a window, in pixels.
inline constexpr int standard_icon_size = 32;

/// Every embedded icon, smallest first.
std::span<const EmbeddedIcon> embedded_icons();

/// The embedded icon of that bundle name; null for a name that is not embedded.
const EmbeddedIcon* find_embedded_icon(std::string_view name);

/// The default window icon: the embedded image of the standard icon size. The tray shows it too.
const EmbeddedIcon& default_window_icon();

}  // namespace korvi::app
