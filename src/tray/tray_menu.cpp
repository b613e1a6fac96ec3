/*
 * Assembles the tray menu as a flat list of items in display order, taking labels from one of two
 * text tables. The ids are the same in both languages, so handling a chosen item does not depend
 * on the label shown. The menu is rebuilt from its arguments on each call and no state is kept
 * here.
 */
#include "tray/tray_menu.hpp"

#include "base/utf8.hpp"
#include "prefs/prefs_store.hpp"
#include "tray/tray_texts.hpp"

namespace korvi::tray {

namespace {

platform::TrayItem item(std::string_view id, std::string_view label, bool enabled = true) {
    platform::TrayItem it;
    it.id = std::string(id);
    it.label = std::string(label);
    it.enabled = enabled;
    return it;
}

platform::TrayItem separator() { return platform::TrayItem{}; }

}  // namespace

bool tray_in_bosnian(context::AppContext& app) { return prefs::prefs_snapshot(app).language == prefs::Language::bs; }

std::vector<platform::TrayItem> build_tray_menu(bool bosnian, const std::optional<CallMenu>& call) {
    const auto& t = bosnian ? texts::bosnian : texts::english;
    std::vector<platform::TrayItem> menu;
    if (call) {
        std::string title(t.in_call);
        // The limit applies to the name alone: a 75-character name adds its first 60 characters
        // after the prefix.
        title += base::first_chars(call->name, call_title_chars);
        menu.push_back(item(ids::call_title, title, false));
        // The label names what choosing the item would do, so a muted call offers "Unmute".
        menu.push_back(item(ids::call_mute, call->muted ? t.unmute : t.mute));
        menu.push_back(item(ids::call_deafen, call->deafened ? t.undeafen : t.deafen));
        menu.push_back(item(ids::call_leave, t.leave_call));
        menu.push_back(separator());
    }
    menu.push_back(item(ids::open, t.open));
    menu.push_back(separator());
    menu.push_back(item(ids::play_en, t.play_en));
    menu.push_back(item(ids::play_vc, t.play_vc));
    menu.push_back(separator());
    menu.push_back(item(ids::quit, t.quit));
    return menu;
}

}  // namespace korvi::tray
