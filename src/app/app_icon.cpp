/*
 * Serves the icon table included at compile time, as a whole, by exact name or by standard size.
 */
#include "app/app_icon.hpp"

namespace korvi::app {

namespace {
#include "app/icon_table.inc"

// default_window_icon falls back to front(), which is undefined on an empty table, so an empty one
// must fail the build.
static_assert(!icon_table.empty());
}  // namespace

std::span<const EmbeddedIcon> embedded_icons() { return icon_table; }

const EmbeddedIcon* find_embedded_icon(std::string_view name) {
    for (const auto& icon : icon_table)
        if (icon.name == name) return &icon;
    return nullptr;
}

// Without a 32 by 32 entry the first one is returned, so callers get a valid reference either way.
const EmbeddedIcon& default_window_icon() {
    for (const auto& icon : icon_table)
        if (icon.width == standard_icon_size && icon.height == standard_icon_size) return icon;
    return icon_table.front();
}

}  // namespace korvi::app
