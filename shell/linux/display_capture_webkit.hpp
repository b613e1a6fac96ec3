#pragma once
// Display capture (getDisplayMedia) in WebKitGTK: a feature of the engine, present in builds that
// support it, used together with media streams.

#include <webkit2/webkit2.h>

namespace korvi::shell {

/// Turns display capture on in `settings` (media streams included) when this WebKitGTK build has the
/// feature; true when the settings now offer it.
bool enable_display_capture(WebKitSettings* settings);

/// Whether web views built with the shell's settings can capture the screen.
bool webkit_offers_display_capture();

}  // namespace korvi::shell
