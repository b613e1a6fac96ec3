/*
 * Reads JSON into a preferences record by way of tables: each record has an array of fields, and
 * each field pairs a JSON name with a function that writes into one member. read_record walks such
 * a table for an object or an array, and nested records are fields whose function walks a table of
 * their own. Reading starts from a record of defaults, so whatever the input leaves out keeps its
 * default. The first failure ends the walk and travels up, gaining a member name at each level.
 */
#include "prefs/prefs_reader.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json_strict.hpp"

namespace korvi::prefs {

using base::Json;

namespace {

using Failure = std::optional<std::string>;

/// One member of a record: its JSON name and how its value is read into the record being built.
struct Field {
    // A view, not a copy: the text behind it must outlive the field. The tables here pass string
    // literals.
    std::string_view name;
    std::function<Failure(const Json&)> read;
};

// Puts the member's name before the reason. Each nesting level adds its own, so a bad key code in
// the clip settings reads "clips: hotkey: key: " followed by the reason.
Failure at(std::string_view member, Failure f) {
    if (!f) return f;
    return std::string(member) + ": " + *f;
}

/// Reads a record from an object (by name) or from an array (by position).
Failure read_record(const Json& v, std::span<const Field> fields, std::string_view record_name) {
    if (v.is_object()) {
        // The loop runs over the table, not over the input, so unknown members are never looked at
        // and the failure reported is the first in declared order. Fields read before it have
        // already been written, which leaves the record half filled.
        for (const auto& f : fields) {
            auto it = v.find(f.name);
            if (it == v.end()) continue;
            if (auto e = f.read(*it)) return at(f.name, std::move(e));
        }
        return std::nullopt;
    }
    if (v.is_array()) {
        // Checked before anything is read: 29 values for the 28 members of Prefs fail as a whole,
        // while a shorter array is accepted.
        if (v.size() > fields.size())
            return "invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(record_name) +
                   " with " + std::to_string(fields.size()) + " elements";
        // Position decides the member, so the table's order is part of the accepted format. For
        // Hotkey, [true, false] sets ctrl and alt, while shift stays false and key stays 119.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto e = fields[i].read(v[i])) return at(fields[i].name, std::move(e));
        return std::nullopt;
    }
    return base::invalid_type_text(v, "struct " + std::string(record_name));
}

// The function holds a reference to the member, as in the helpers below, so a field must not be
// used after its record is gone. Each table is a local of the function that walks it.
Field boolean(std::string_view name, bool& out) {
    return {name, [&out](const Json& j) { return base::read_bool(j, out); }};
}

// The number is read into 64 bits first, so a failure leaves the member as it was. `bits` must not
// exceed the width of T, or the cast would drop the upper bits.
template <class T>
Field unsigned_int(std::string_view name, unsigned bits, T& out) {
    return {name, [&out, bits](const Json& j) -> Failure {
                std::uint64_t x = 0;
                if (auto e = base::read_unsigned(j, bits, x)) return e;
                out = static_cast<T>(x);
                return std::nullopt;
            }};
}

// An explicit null clears the member, whereas a missing one leaves it untouched. With the current
// defaults both end up absent; a non-empty default would make them differ.
template <class T>
Field opt_unsigned_int(std::string_view name, unsigned bits, std::optional<T>& out) {
    return {name, [&out, bits](const Json& j) -> Failure {
                if (j.is_null()) {
                    out.reset();
                    return std::nullopt;
                }
                std::uint64_t x = 0;
                if (auto e = base::read_unsigned(j, bits, x)) return e;
                out = static_cast<T>(x);
                return std::nullopt;
            }};
}

Field opt_text(std::string_view name, std::optional<std::string>& out) {
    return {name, [&out](const Json& j) -> Failure {
                if (j.is_null()) {
                    out.reset();
                    return std::nullopt;
                }
                std::string s;
                if (auto e = base::read_string(j, s)) return e;
                out = std::move(s);
                return std::nullopt;
            }};
}

// The position of the matching name becomes the enumerator, so "smooth" at index 2 gives
// ClipQuality::smooth. `names` is kept by reference and must outlive the field, which the
// namespace-level arrays do.
template <class E, std::size_t N>
Field enumeration(std::string_view name, const std::array<std::string_view, N>& names, E& out) {
    return {name, [&out, &names](const Json& j) -> Failure {
                std::size_t i = 0;
                if (auto e = base::read_unit_variant(j, names, i)) return e;
                out = static_cast<E>(i);
                return std::nullopt;
            }};
}

Failure read_hotkey(const Json& v, Hotkey& h) {
    const Field fields[] = {
        boolean("ctrl", h.ctrl),
        boolean("alt", h.alt),
        boolean("shift", h.shift),
        unsigned_int("key", 16, h.key),
    };
    return read_record(v, fields, "Hotkey");
}

// The rows follow the declaration of ClipsPrefs, as the array form requires. The hot key is a
// record inside this one and may itself be an object or an array, whichever form its parent has.
Failure read_clips(const Json& v, ClipsPrefs& c) {
    const Field fields[] = {
        boolean("enabled", c.enabled),
        unsigned_int("seconds", 16, c.seconds),
        enumeration("quality", clip_quality_names, c.quality),
        boolean("sound", c.sound),
        boolean("chime", c.chime),
        {"hotkey", [&c](const Json& j) { return read_hotkey(j, c.hotkey); }},
        opt_text("folder", c.folder),
        boolean("highlights", c.highlights),
        unsigned_int("highlightsKeep", 16, c.highlightsKeep),
    };
    return read_record(v, fields, "ClipsPrefs");
}

Failure read_chat_notify(const Json& v, ChatNotify& c) {
    const Field fields[] = {
        boolean("dm", c.dm),
        boolean("group", c.group),
        boolean("mention", c.mention),
        boolean("reply", c.reply),
        boolean("friend", c.friend_),
        boolean("callMissed", c.callMissed),
        boolean("sound", c.sound),
        boolean("whilePlaying", c.whilePlaying),
    };
    return read_record(v, fields, "ChatNotify");
}

}  // namespace

base::Result<Prefs> read_prefs(const Json& v) {
    // Work happens on a local record, so a failed read hands back only the error and no partly
    // filled settings.
    Prefs p = default_prefs();
    const Field fields[] = {
        enumeration("language", language_names, p.language),
        enumeration("region", base::region_names, p.region),
        enumeration("launchMode", launch_mode_names, p.launchMode),
        opt_text("fivemPath", p.fivemPath),
        boolean("startWithWindows", p.startWithWindows),
        boolean("startMinimised", p.startMinimised),
        boolean("closeToTray", p.closeToTray),
        boolean("minimiseOnPlay", p.minimiseOnPlay),
        boolean("discordPresence", p.discordPresence),
        boolean("discordShowCharacter", p.discordShowCharacter),
        boolean("updateOnStart", p.updateOnStart),
        boolean("crashReports", p.crashReports),
        boolean("onboarded", p.onboarded),
        boolean("notifyEnabled", p.notifyEnabled),
        enumeration("notifyMode", notify_mode_names, p.notifyMode),
        boolean("notifySound", p.notifySound),
        boolean("notifyDnd", p.notifyDnd),
        opt_unsigned_int("notifyQuietFrom", 16, p.notifyQuietFrom),
        opt_unsigned_int("notifyQuietTo", 16, p.notifyQuietTo),
        {"gravlox",
         [&p](const Json& j) -> Failure {
             // An optional holding JSON null would count as a present profile that is not an
             // object, and load_prefs would then mark the stored settings as damaged. prefs_json
             // writes null for an absent profile, so this case is an ordinary one.
             if (j.is_null())
                 p.gravlox.reset();
             else
                 p.gravlox = j;
             return std::nullopt;
         }},
        boolean("approvalsHello", p.approvalsHello),
        boolean("phoneOn", p.phoneOn),
        opt_unsigned_int("phoneCharacterEn", 32, p.phoneCharacterEn),
        opt_unsigned_int("phoneCharacterBs", 32, p.phoneCharacterBs),
        opt_unsigned_int("phoneCharacterVc", 32, p.phoneCharacterVc),
        boolean("phoneToasts", p.phoneToasts),
        {"chatNotify", [&p](const Json& j) { return read_chat_notify(j, p.chatNotify); }},
        {"clips", [&p](const Json& j) { return read_clips(j, p.clips); }},
    };
    if (auto e = read_record(v, fields, "Prefs")) return base::Error::invalid(*e);
    return p;
}

}  // namespace korvi::prefs
