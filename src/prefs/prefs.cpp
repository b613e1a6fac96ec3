/*
 * Turns a preferences record into JSON: first an ordered object, and from it the compact text sent
 * to windows and the key-sorted value kept on disk. Members come out in the order they are
 * assigned, so that sequence has to match the struct's declaration and the field tables of
 * read_prefs. Enumerations are written by name and absent optionals as null; the reader takes both
 * back, so a written record can be read again.
 */
#include "prefs/prefs.hpp"

#include "base/json_strict.hpp"

namespace korvi::prefs {

using base::OJson;

namespace {

// Null is written instead of leaving the member out, so the object has the same members for every
// record; the reader turns null back into an absent value.
template <class T>
OJson opt_value(const std::optional<T>& v) {
    return v ? OJson(*v) : OJson(nullptr);
}

// Arcade profiles are written with their members in ascending order, as every map the core builds.
OJson profile_value(const std::optional<nlohmann::json>& v) {
    if (!v) return nullptr;
    return OJson(*v);
}

}  // namespace

// The enumerator's value is the index into the name array, so both must list their entries in the
// same order: NotifyMode::always is 1 and gives "always". These four functions need a declared
// enumerator, since the index is not range-checked.
std::string_view language_name(Language l) { return language_names[static_cast<std::size_t>(l)]; }
std::string_view launch_mode_name(LaunchMode m) { return launch_mode_names[static_cast<std::size_t>(m)]; }
std::string_view notify_mode_name(NotifyMode m) { return notify_mode_names[static_cast<std::size_t>(m)]; }
std::string_view clip_quality_name(ClipQuality q) { return clip_quality_names[static_cast<std::size_t>(q)]; }

OJson prefs_json(const Prefs& p) {
    OJson chat = OJson::object();
    chat["dm"] = p.chatNotify.dm;
    chat["group"] = p.chatNotify.group;
    chat["mention"] = p.chatNotify.mention;
    chat["reply"] = p.chatNotify.reply;
    chat["friend"] = p.chatNotify.friend_;
    chat["callMissed"] = p.chatNotify.callMissed;
    chat["sound"] = p.chatNotify.sound;
    chat["whilePlaying"] = p.chatNotify.whilePlaying;

    OJson hotkey = OJson::object();
    hotkey["ctrl"] = p.clips.hotkey.ctrl;
    hotkey["alt"] = p.clips.hotkey.alt;
    hotkey["shift"] = p.clips.hotkey.shift;
    hotkey["key"] = p.clips.hotkey.key;

    OJson clips = OJson::object();
    clips["enabled"] = p.clips.enabled;
    clips["seconds"] = p.clips.seconds;
    clips["quality"] = clip_quality_name(p.clips.quality);
    clips["sound"] = p.clips.sound;
    clips["chime"] = p.clips.chime;
    clips["hotkey"] = std::move(hotkey);
    clips["folder"] = opt_value(p.clips.folder);
    clips["highlights"] = p.clips.highlights;
    clips["highlightsKeep"] = p.clips.highlightsKeep;

    // An ordered object appends each new key, so moving an assignment moves the member in the
    // output.
    OJson o = OJson::object();
    o["language"] = language_name(p.language);
    o["region"] = base::region_code(p.region);
    o["launchMode"] = launch_mode_name(p.launchMode);
    o["fivemPath"] = opt_value(p.fivemPath);
    o["startWithWindows"] = p.startWithWindows;
    o["startMinimised"] = p.startMinimised;
    o["closeToTray"] = p.closeToTray;
    o["minimiseOnPlay"] = p.minimiseOnPlay;
    o["discordPresence"] = p.discordPresence;
    o["discordShowCharacter"] = p.discordShowCharacter;
    o["updateOnStart"] = p.updateOnStart;
    o["crashReports"] = p.crashReports;
    o["onboarded"] = p.onboarded;
    o["notifyEnabled"] = p.notifyEnabled;
    o["notifyMode"] = notify_mode_name(p.notifyMode);
    o["notifySound"] = p.notifySound;
    o["notifyDnd"] = p.notifyDnd;
    o["notifyQuietFrom"] = opt_value(p.notifyQuietFrom);
    o["notifyQuietTo"] = opt_value(p.notifyQuietTo);
    o["gravlox"] = profile_value(p.gravlox);
    o["approvalsHello"] = p.approvalsHello;
    o["phoneOn"] = p.phoneOn;
    o["phoneCharacterEn"] = opt_value(p.phoneCharacterEn);
    o["phoneCharacterBs"] = opt_value(p.phoneCharacterBs);
    o["phoneCharacterVc"] = opt_value(p.phoneCharacterVc);
    o["phoneToasts"] = p.phoneToasts;
    o["chatNotify"] = std::move(chat);
    o["clips"] = std::move(clips);
    return o;
}

std::string prefs_json_text(const Prefs& p) { return base::json_dump(prefs_json(p)); }

// Converting to the map-based JSON type sorts the keys at every level, so "alt" comes before
// "ctrl" in the hot key. Losing the declared order does no harm, because objects are read back by
// name.
nlohmann::json prefs_store_json(const Prefs& p) { return nlohmann::json(prefs_json(p)); }

}  // namespace korvi::prefs
