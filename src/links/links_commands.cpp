/*
 * Connects the interface's commands for links, media and windows to the code that decides on them.
 * Each handler that takes arguments reads them first and returns the argument failure before
 * anything else happens. The link commands validate the text and open only the normalised result,
 * while the media commands change the process-wide grants that later permission requests are
 * answered from. The interface must therefore call them before it asks for a device.
 */
#include "links/links_commands.hpp"

#include "context/app_context.hpp"
#include "channels/presence_msg.hpp"
#include "channels/presence_channel.hpp"
#include "base/json_strict.hpp"
#include "bridge/vocabularies.hpp"
#include "gravlox/gravlox_window.hpp"
#include "links/game_window.hpp"
#include "links/link_policy.hpp"
#include "links/links_texts.hpp"

namespace korvi::links {

namespace {

using bridge::Args;
using bridge::Outcome;

// Takes a parsed URL rather than text, so callers validate first; unlike open_external_link, it
// reports an opener failure to the caller.
Outcome open_in_browser(context::AppContext& app, const boost::urls::url& link) {
    if (auto opened = app.platform().opener.open_uri(link.buffer()); !opened)
        return Outcome::error(base::Error::local(texts::browser_failed, opened.error().detail));
    return Outcome::success();
}

// Reads "kinds" of media_window: a list of MediaKind names.
bool read_media_kinds(Args& args, std::vector<bridge::MediaKind>& out) {
    const base::Json* v = args.require("kinds");
    if (!v) return false;
    if (!v->is_array()) return args.fail("kinds", base::invalid_type_text(*v, "a sequence"));
    for (const auto& item : *v) {
        std::size_t index = 0;
        if (auto e = base::read_unit_variant(item, bridge::media_kind_names, index)) return args.fail("kinds", *e);
        // The index found in media_kind_names becomes the enum value directly, so the names and
        // MediaKind must keep the same order.
        out.push_back(static_cast<bridge::MediaKind>(index));
    }
    return true;
}


}  // namespace

void register_links_commands(context::AppContext& app) {
    auto& d = app.dispatcher();

    d.add_sync("open_external", [](context::AppContext& a, Args& args) {
        std::string url;
        if (!args.text("url", url)) return args.failure();
        auto link = validate_external_link(url);
        if (!link) return Outcome::error(link.error());
        return open_in_browser(a, *link);
    });

    d.add_sync("chat_open_link", [](context::AppContext& a, Args& args) {
        std::string url;
        if (!args.text("url", url)) return args.failure();
        auto link = validate_chat_link(url);
        if (!link) return Outcome::error(link.error());
        return open_in_browser(a, *link);
    });

    d.add_sync("media_window", [](context::AppContext&, Args& args) {
        std::vector<bridge::MediaKind> kinds;
        if (!read_media_kinds(args, kinds)) return args.failure();
        // Entries are counted, not distinct kinds: "mic", "mic" passes and opens the microphone
        // alone, but adding "camera" makes three and is refused. An empty list passes and closes
        // both windows.
        if (kinds.size() >= 3) return Outcome::error(base::Error::invalid(texts::media_kinds));
        bool mic = std::find(kinds.begin(), kinds.end(), bridge::MediaKind::mic) != kinds.end();
        bool camera = std::find(kinds.begin(), kinds.end(), bridge::MediaKind::camera) != kinds.end();
        media_grants().open_media(mic, camera);
        return Outcome::success();
    });

    d.add_sync("media_share", [](context::AppContext&, Args& args) {
        bool on = false;
        if (!args.boolean("on", on)) return args.failure();
        // The grant is changed before the answer is built. "supported" is reported apart from
        // "open", so switching off on a capable desktop answers true and false.
        bool open = media_grants().set_screen_share(on);
        base::OJson answer = base::OJson::object();
        answer["supported"] = media_grants().screen_share_supported();
        answer["open"] = open;
        return Outcome::success(std::move(answer));
    });

    d.add_sync("media_privacy_settings", [](context::AppContext&, Args& args) {
        std::size_t page = 0;
        // The page is still checked, so an unknown name gets the argument failure and not the
        // settings one.
        if (!args.vocab("page", bridge::media_kind_names, page)) return args.failure();
        // The privacy pages are Windows settings pages; this desktop has no counterpart the launcher
        // could open, so the player gets the failure sentence instead of a silent no-op.
        return Outcome::error(base::Error::local(texts::settings_failed, "no privacy settings page on this desktop"));
    });

    d.add_sync("presence_screen", [](context::AppContext&, Args& args) {
        bridge::PresenceScreen screen;
        if (!args.presence_screen("screen", screen)) return args.failure();
        gravlox::note_presence_screen(args.caller_label(), screen);
        channels::send_presence_message(channels::PresenceMsg{channels::PresenceMsg::Screen{screen}});
        return Outcome::success();
    });

    d.add_sync("focus_game", [](context::AppContext&, Args&) {
        // Not finding or not activating the game is a successful answer of false, not an error.
        return Outcome::success(nlohmann::ordered_json(bring_game_window_to_front(platform::window_finder())));
    });
}

}  // namespace korvi::links
