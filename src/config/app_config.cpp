/*
 * Builds the main window's description and the content security policy header, and holds the one
 * value here that is set at run time, the clip media origin. That origin sits behind a mutex and
 * is read each time a policy is built, so a policy built before it is set lacks it.
 */
#include "config/app_config.hpp"

#include <map>
#include <mutex>

#include "config/assets.hpp"

namespace korvi::config {

namespace {

std::mutex& media_origin_mutex() {
    static std::mutex m;
    return m;
}

// Returns the shared string itself, so callers must hold media_origin_mutex() while they use the
// reference.
std::string& media_origin() {
    static std::string o;
    return o;
}

}  // namespace

void set_clip_media_origin(std::string origin) {
    std::lock_guard lock(media_origin_mutex());
    media_origin() = std::move(origin);
}

// The copy is made under the lock, so the caller's string is unaffected by a later set.
std::string clip_media_origin() {
    std::lock_guard lock(media_origin_mutex());
    return media_origin();
}

platform::WindowSpec main_window_spec() {
    platform::WindowSpec w;
    w.label = "main";
    w.url = "index.html";
    w.title = "Korvi";
    w.width = 1180;
    w.height = 760;
    w.min_width = 960;
    w.min_height = 620;
    w.center = true;
    w.visible = false;
    w.decorations = false;
    w.resizable = true;
    w.background_rgba = 0x17181AFF;
    return w;
}

std::string content_security_policy(std::string_view page) {
    std::string img = "'self' data: http://korviclip.localhost korviclip:";
    for (auto h : image_hosts) img += " https://" + std::string(h);
    std::string media = "'self' http://korviclip.localhost korviclip: https://" + std::string(hosts::chat);
    // An empty origin adds nothing; otherwise the same origin goes into both the picture and the
    // media sources.
    if (const std::string clip_media = clip_media_origin(); !clip_media.empty()) {
        img += " " + clip_media;
        media += " " + clip_media;
    }
    std::string script = "'self'";
    for (auto h : config::script_hashes(page)) script += " " + std::string(h);
    // Directive order carries no meaning; they are written in name order.
    const std::map<std::string_view, std::string> policy{
        {"base-uri", "'none'"},
        {"connect-src", "ipc: http://ipc.localhost"},
        {"default-src", "'self'"},
        {"font-src", "'self' data:"},
        {"form-action", "'none'"},
        {"frame-ancestors", "'none'"},
        {"frame-src", "'none'"},
        {"img-src", img},
        {"media-src", media},
        {"object-src", "'none'"},
        {"script-src", script},
        {"style-src", "'self'"},
        {"worker-src", "'none'"},
    };
    std::string out;
    for (const auto& [name, sources] : policy) {
        // The separator goes between directives only, giving "base-uri 'none'; connect-src ipc:
        // ..." with none at the end.
        if (!out.empty()) out += "; ";
        out += std::string(name) + " " + sources;
    }
    return out;
}

}  // namespace korvi::config
