/*
 * Finds the capture feature by its identifier in the list the running engine reports, so support
 * is decided at run time; the probe runs the same code on throwaway settings.
 */
#include "linux/display_capture_webkit.hpp"

#include <cstring>

namespace korvi::shell {

namespace {
constexpr const char* display_capture_feature = "ScreenCapture";
}

bool enable_display_capture(WebKitSettings* settings) {
    webkit_settings_set_enable_media_stream(settings, TRUE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool on = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(f), display_capture_feature) != 0) continue;
        webkit_settings_set_feature_enabled(settings, f, TRUE);
        // Read back instead of assumed, since capture needs both switches on.
        on = webkit_settings_get_feature_enabled(settings, f) && webkit_settings_get_enable_media_stream(settings);
        break;
    }
    // Released only after the loop, because f belongs to the list.
    webkit_feature_list_unref(features);
    return on;
}

bool webkit_offers_display_capture() {
    WebKitSettings* settings = webkit_settings_new();
    const bool on = enable_display_capture(settings);
    g_object_unref(settings);
    return on;
}

}  // namespace korvi::shell
