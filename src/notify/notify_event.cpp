/*
 * Turns backend JSON into notification events and into cleaned JSON for the interface.
 * read_notify_event refuses an event over its kind, while a bad id, ref or time costs only that
 * member. sanitize_json walks a whole tree, counting depth as it recurses, and sends each string
 * value through sanitize_text. No state is shared, and only a missing time makes the code read the
 * clock.
 */
#include "notify/notify_event.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/text_helpers.hpp"
#include "base/utf8.hpp"

namespace korvi::notify {

namespace {

constexpr std::size_t from_chars = 48;
constexpr std::size_t preview_chars = 160;
constexpr std::size_t ref_max = 32;
constexpr std::size_t json_text_chars = 600;
constexpr std::size_t json_max_depth = 4;
constexpr std::size_t json_max_items = 60;
constexpr std::size_t json_key_max = 32;

nlohmann::ordered_json optional_text(const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
}

// A JSON number that is a whole number from 0 up: its value.
std::optional<std::uint64_t> whole_number(const nlohmann::json* v) {
    if (!v)
        return std::nullopt;
    // Parsed numbers from 0 up are stored unsigned, but JSON built in code from a signed integer
    // is not, so both forms are read. 7.0 is a float and gives none.
    if (v->is_number_unsigned())
        return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n >= 0)
            return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The pointer borrows from `obj` and is valid only while that stays alive and unchanged.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool ref_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '-' ||
           c == '.' || c == ':' || c == '_';
}

std::optional<std::string> read_ref(const nlohmann::json* v) {
    if (!v)
        return std::nullopt;
    std::string ref;
    if (v->is_string()) {
        ref = std::string(base::trim_white_space(v->get_ref<const std::string&>()));
    } else if (auto n = whole_number(v)) {
        ref = std::to_string(*n);
    } else {
        return std::nullopt;
    }
    // A ref that is too long or has another character is refused whole, since a shortened id could
    // point to something else.
    if (ref.empty() || ref.size() > ref_max || !std::all_of(ref.begin(), ref.end(), ref_char))
        return std::nullopt;
    return ref;
}

// "a_1" is kept; "_a", "1a" and "a-b" are not.
bool kept_key(const std::string& key) {
    if (key.empty() || key.size() > json_key_max)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(key[0]))
        return false;
    return std::all_of(key.begin(), key.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// Covers control characters, carriage return among them, zero-width and direction marks, the line
// and paragraph separators and the byte order mark. Direction marks left in could change the order
// in which the surrounding text is displayed.
bool blanked(char32_t cp) {
    if (cp == U'\t' || cp == U'\n')
        return false;
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output.
nlohmann::ordered_json notify_event_json(const NotifyEvent& e) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = e.id;
    o["region"] = std::string(base::region_code(e.region));
    o["kind"] = e.kind;
    o["source"] = std::string(source_name(e.source));
    o["from"] = optional_text(e.from);
    o["ref"] = optional_text(e.ref);
    o["preview"] = optional_text(e.preview);
    o["at"] = e.at;
    return o;
}

std::optional<NotifyEvent> read_notify_event(const nlohmann::json& value, Region region) {
    if (!value.is_object())
        return std::nullopt;
    const auto* kind = member(value, "kind");
    if (!kind || !kind->is_string())
        return std::nullopt;
    const std::string& name = kind->get_ref<const std::string&>();
    if (std::find(notify_kind_names.begin(), notify_kind_names.end(), name) == notify_kind_names.end())
        return std::nullopt;
    // These kinds are in the table but are not taken from this stream. "sms" and "call" lack the
    // prefix, so they pass and become game events.
    if (name.starts_with("phone_") || name.starts_with("chat_"))
        return std::nullopt;

    NotifyEvent e;
    e.kind = name;
    e.source = name.starts_with("ucp_") ? NotifySource::ucp : NotifySource::game;
    e.id = whole_number(member(value, "id")).value_or(0);
    e.from = base::clean_text(member(value, "from"), from_chars);
    e.ref = read_ref(member(value, "ref"));
    // A call never gets a preview, even when the backend sends one.
    if (name != "call")
        e.preview = base::clean_text(member(value, "preview"), preview_chars);
    auto at = whole_number(member(value, "at"));
    // An explicit 0 is kept; only a missing or unreadable time becomes the current one.
    e.at = at ? *at : static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::now_unix_ms()));
    e.region = region;
    return e;
}

std::string sanitize_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    // A UTF-8 character takes at most four bytes, so a limit of 600 reserves no more than 2400.
    out.reserve(std::min(text.size(), max_chars * 4));
    std::size_t i = 0;
    // Counts code points, not bytes; next_code_point moves `i`. A blanked character becomes one
    // space and still counts towards the limit.
    for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) {
        char32_t cp = base::next_code_point(text, i);
        base::append_utf8(out, blanked(cp) ? U' ' : cp);
    }
    return out;
}

// `depth` is the level of `value` itself, 0 for the outermost. A container at level 4 becomes
// null, while a string or number there is kept.
nlohmann::json sanitize_json(const nlohmann::json& value, std::size_t depth) {
    if (value.is_string())
        return sanitize_text(value.get_ref<const std::string&>(), json_text_chars);
    if (value.is_array()) {
        if (depth >= json_max_depth)
            return nullptr;
        nlohmann::json out = nlohmann::json::array();
        std::size_t n = 0;
        for (const auto& item : value) {
            // Compares before counting up, so items 0 to 59 are kept and the 61st ends the loop.
            if (n++ == json_max_items)
                break;
            out.push_back(sanitize_json(item, depth + 1));
        }
        return out;
    }
    if (value.is_object()) {
        if (depth >= json_max_depth)
            return nullptr;
        nlohmann::json out = nlohmann::json::object();
        // A refused key takes its value with it, whereas a container nested too deep keeps its key
        // and becomes null.
        for (const auto& [key, item] : value.items())
            if (kept_key(key))
                out[key] = sanitize_json(item, depth + 1);
        return out;
    }
    return value;  // null, booleans, numbers
}

}  // namespace korvi::notify
