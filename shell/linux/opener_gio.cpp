/*
 * Hands links and folders to the desktop's default programs through GIO. Both open methods check
 * their text first, open_path turns its path into a URI, and launch does the rest and reports
 * failures.
 */
#include "linux/opener_gio.hpp"

#include <gio/gio.h>

#include <string>

#include "linux/shell_texts.hpp"

namespace korvi::shell {

namespace {
// The cast to unsigned matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
// and count as control characters. A space (0x20) passes.
bool has_control(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

base::Status launch(const std::string& uri) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
        std::string detail = err ? err->message : "no handler";
        if (err) g_error_free(err);
        return base::Error::local(texts::open_failed, detail);
    }
    return {};
}
}  // namespace

base::Status GioOpener::open_uri(std::string_view uri) {
    std::string u(uri);
    if (u.empty() || has_control(u) || u.find('\0') != std::string::npos)
        return base::Error::local(texts::open_failed, "not a link");
    // Parsed only to learn whether a scheme is there; the result is a new string that must be
    // freed.
    char* scheme = g_uri_parse_scheme(u.c_str());
    if (!scheme) return base::Error::local(texts::open_failed, "a link without a scheme");
    g_free(scheme);
    return launch(u);
}

base::Status GioOpener::open_path(std::string_view path) {
    std::string p(path);
    if (p.empty() || p.front() != '/' || has_control(p) || p.find('\0') != std::string::npos)
        return base::Error::local(texts::open_failed, "not a full path");
    GFile* file = g_file_new_for_path(p.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    std::string u = uri ? uri : "";
    g_free(uri);
    if (u.empty()) return base::Error::local(texts::open_failed, "no address for the path");
    return launch(u);
}

bool GioOpener::has_scheme_handler(std::string_view scheme) {
    std::string s(scheme);
    if (s.empty() || has_control(s)) return false;
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(s.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

}  // namespace korvi::shell
