/*
 * Judges single members of a JSON object, answering either nothing or a fixed sentence from
 * field_texts. A check looks its member up with find_member, settles the absent and null cases,
 * and then hands the value to shared helpers for type and content. The checks differ mainly in how
 * they treat null: some let it pass as if absent, while others let it fail the type test. No state
 * passes between calls except the compiled time pattern.
 */
#include "base/field_checks.hpp"

#include <set>
#include <string>

#include <re2/re2.h>

#include "base/text_helpers.hpp"
#include "base/utf8.hpp"

namespace korvi::base {

// Test is_string() first: get_ref throws on a value of another type, and leaving a noexcept
// function that way ends the process.
const std::string& string_of(const Json& v) noexcept { return v.get_ref<const std::string&>(); }

bool full_match(const Json& v, const RE2& re) { return v.is_string() && RE2::FullMatch(string_of(v), re); }

namespace {

const RE2& time_re() {
    // Compiled once, on first use, and then shared by later calls. It tests shape only, so
    // "2024-99-99T00:00:00Z" matches.
    static const RE2 re(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?(Z|[+-]\d{2}:\d{2})$)");
    return re;
}

bool text_passes(const Json& v, std::size_t max_chars, bool required, bool newlines) noexcept {
    if (!v.is_string()) return false;
    const std::string& s = string_of(v);
    if (char_count(s) > max_chars) return false;
    if (!is_clean_text(s, newlines)) return false;
    // An optional text may be blank: "" passes here unless `required` is set.
    return !(required && is_blank(s));
}

// Takes no `required` flag: a name that is present must hold something, so "" is refused even
// where the name may be absent.
bool name_passes(const Json& v, std::size_t max_chars) noexcept {
    if (!v.is_string()) return false;
    const std::string& s = string_of(v);
    return !is_blank(s) && char_count(s) <= max_chars && is_clean_text(s, false);
}

}  // namespace

bool is_clean_text(std::string_view text, bool newlines) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        // next_code_point moves `i` past the character it reads; nothing else advances the loop.
        const char32_t cp = next_code_point(text, i);
        if (!is_control(cp)) continue;
        if (newlines && (cp == U'\t' || cp == U'\n' || cp == U'\r')) continue;
        return false;
    }
    return true;
}

bool is_blank(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size())
        if (!is_white_space(next_code_point(text, i))) return false;
    return true;
}

// `out` is written only when the answer is true.
bool json_int64(const Json& v, std::int64_t& out) noexcept {
    // The unsigned case must come first, because is_number_integer() is also true for unsigned
    // values. Without it, 2^63 would reach the signed read below and turn negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    return false;
}

bool is_id_text(const Json& v) noexcept { return v.is_string() && parse_snowflake(string_of(v)).has_value(); }

const Json* find_member(const Json& obj, std::string_view key) noexcept {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    // The pointer leads into `obj` itself, so it is good only while the object lives and keeps
    // that member.
    return it == obj.end() ? nullptr : &*it;
}

CheckResult check_text(const Json& obj, std::string_view key, std::size_t max_chars, bool required,
                       bool newlines) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || v->is_null()) return required ? CheckResult(field_texts::text) : std::nullopt;
    if (!text_passes(*v, max_chars, required, newlines)) return field_texts::text;
    return std::nullopt;
}

CheckResult check_text_no_null(const Json& obj, std::string_view key, std::size_t max_chars, bool required,
                               bool newlines) noexcept {
    const Json* v = find_member(obj, key);
    // Null is caught before check_text, which would accept it for an optional field and answer the
    // general sentence for a required one.
    if (v && v->is_null()) return field_texts::text_null;
    return check_text(obj, key, max_chars, required, newlines);
}

CheckResult check_name(const Json& obj, std::string_view key, std::size_t max_chars, bool required) noexcept {
    const Json* v = find_member(obj, key);
    // Only absence is settled here. Null goes on to name_passes, which refuses it because it is
    // not a string.
    if (!v) return required ? CheckResult(field_texts::name) : std::nullopt;
    if (!name_passes(*v, max_chars)) return field_texts::name;
    return std::nullopt;
}

CheckResult check_nullable_name(const Json& obj, std::string_view key, std::size_t max_chars) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!name_passes(*v, max_chars)) return field_texts::name;
    return std::nullopt;
}

CheckResult check_id(const Json& obj, std::string_view key, bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::id) : std::nullopt;
    if (!is_id_text(*v)) return field_texts::id;
    return std::nullopt;
}

CheckResult check_optional_id(const Json& obj, std::string_view key) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!is_id_text(*v)) return field_texts::optional_id;
    return std::nullopt;
}

CheckResult check_choice(const Json& obj, std::string_view key, TextList choices, bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::choice) : std::nullopt;
    // Null, numbers and other non-strings skip the comparison and end at the same sentence as an
    // unknown choice.
    if (v->is_string()) {
        const std::string& s = string_of(*v);
        for (std::string_view c : choices)
            if (s == c) return std::nullopt;
    }
    return field_texts::choice;
}

CheckResult check_number(const Json& obj, std::string_view key, std::int64_t min, std::int64_t max,
                         bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v || v->is_null()) return required ? CheckResult(field_texts::number) : std::nullopt;
    std::int64_t n = 0;
    // The conversion runs first, so the bounds only ever see a value that was really read. With
    // bounds 1 to 10, both 11 and 5.0 are refused, the latter because it is not stored as an
    // integer.
    if (!json_int64(*v, n) || n < min || n > max) return field_texts::number;
    return std::nullopt;
}

CheckResult check_time(const Json& obj, std::string_view key, bool null_allowed) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return std::nullopt;
    if (v->is_null()) return null_allowed ? std::nullopt : CheckResult(field_texts::time);
    if (!v->is_string()) return field_texts::time;
    const std::string& s = string_of(*v);
    // The longest text the pattern takes has 29 bytes: 19 for date and time, 4 for the fraction
    // and 6 for the offset. The cap therefore only keeps long input away from the matcher.
    if (s.size() > 35 || !RE2::FullMatch(s, time_re())) return field_texts::time;
    return std::nullopt;
}

CheckResult check_duration(const Json& obj, std::string_view key) noexcept {
    // Passing false for `required` is what lets both absent and null through.
    return check_number(obj, key, 1, 315'360'000, false);
}

CheckResult check_pattern(const Json& obj, std::string_view key, const re2::RE2& pattern, std::size_t max_bytes,
                          bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::pattern) : std::nullopt;
    if (!v->is_string()) return field_texts::pattern;
    const std::string& s = string_of(*v);
    if (s.size() > max_bytes || !RE2::FullMatch(s, pattern)) return field_texts::pattern;
    return std::nullopt;
}

CheckResult check_bitfield(const Json& obj, std::string_view key, bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::bitfield) : std::nullopt;
    // The bits travel as decimal text: "8" passes, while the JSON number 8 is refused.
    if (!is_id_text(*v)) return field_texts::bitfield;
    return std::nullopt;
}

CheckResult check_id_list(const Json& obj, std::string_view key, std::size_t min_count, std::size_t max_count,
                          bool required) {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::id_list_missing) : std::nullopt;
    if (!v->is_array()) return field_texts::id_list_not_list;
    // Counting before the loop keeps the set below from growing past `max_count` entries.
    if (v->size() < min_count || v->size() > max_count) return field_texts::id_list_count;
    // Holds views into the strings of `obj`, which stays unchanged during the call. Inserting
    // allocates and may throw, so this check is not noexcept.
    std::set<std::string_view> seen;
    for (const Json& e : *v) {
        if (!is_id_text(e)) return field_texts::id_list_not_id;
        // insert() reports false when an equal text is already present, so ["7", "8", "7"] fails
        // at its third entry.
        if (!seen.insert(string_of(e)).second) return field_texts::id_list_repeat;
    }
    return std::nullopt;
}

CheckResult check_yes_no(const Json& obj, std::string_view key, bool required) noexcept {
    const Json* v = find_member(obj, key);
    if (!v) return required ? CheckResult(field_texts::yes_no) : std::nullopt;
    if (!v->is_boolean()) return field_texts::yes_no;
    return std::nullopt;
}

CheckResult check_confirmed(const Json& obj, std::string_view key) noexcept {
    const Json* v = find_member(obj, key);
    // The type test guards get<bool>(), which throws on other types. The text "true" and the
    // number 1 do not count as confirmation.
    if (!v || !v->is_boolean() || !v->get<bool>()) return field_texts::confirm;
    return std::nullopt;
}

}  // namespace korvi::base
