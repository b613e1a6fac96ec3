/*
 * Turns loosely typed JSON and text into checked values: display strings, numeric ids and region
 * matches. Input of the wrong shape is skipped or gives none or false instead of throwing, because
 * each JSON type is tested before its value is taken. Id collection relies on the same digit
 * parser that callers can use directly.
 */
#include "base/text_helpers.hpp"

#include "base/utf8.hpp"

namespace korvi::base {

bool is_invisible_or_control(char32_t cp) noexcept {
    return is_control(cp) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

std::optional<std::string> clean_text(const nlohmann::json* value, std::size_t limit) {
    if (!value || !value->is_string()) return std::nullopt;
    const auto& s = value->get_ref<const std::string&>();
    std::string spaced;
    spaced.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = next_code_point(s, i);
        // A space instead of deletion keeps the parts apart: "a", U+200B, "b" becomes "a b". The
        // joining below then collapses runs of these spaces.
        append_utf8(spaced, is_invisible_or_control(cp) ? U' ' : cp);
    }
    std::string joined = join_words(spaced);
    if (joined.empty()) return std::nullopt;
    // The prefix is measured in characters but its size is in bytes, so the resize only shrinks
    // and never splits a character.
    joined.resize(first_chars(joined, limit).size());
    return joined;
}

std::optional<std::string> clean_text(const std::optional<nlohmann::json>& value, std::size_t limit) {
    return clean_text(value ? &*value : nullptr, limit);
}

std::optional<std::uint64_t> parse_snowflake(std::string_view text) noexcept {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (i < 16) {
            v = v * 10 + d;  // 16 digits always fit
        } else {
            std::uint64_t next;
            // From the 17th digit on the value may overflow: 18446744073709551615 passes, while a
            // final 6 fails in the addition and 20000000000000000000 already in the
            // multiplication.
            if (__builtin_mul_overflow(v, std::uint64_t{10}, &next) || __builtin_add_overflow(next, d, &next))
                return std::nullopt;
            v = next;
        }
    }
    return v;
}

void collect_id_strings(const nlohmann::json& entries, std::set<std::string>& ids) {
    if (!entries.is_array()) return;
    for (const auto& e : entries) {
        if (!e.is_object()) continue;
        auto it = e.find("id");
        if (it == e.end() || !it->is_string()) continue;
        const auto& id = it->get_ref<const std::string&>();
        // The parsed number is only a test. The set compares text, so "7" and "007" stay two
        // entries.
        if (parse_snowflake(id)) ids.insert(id);
    }
}

bool has_region_entry(const nlohmann::json& entries, Region region) noexcept {
    if (!entries.is_array()) return false;
    const std::string_view code = chat_region_code(region);
    for (const auto& e : entries) {
        if (!e.is_object()) continue;
        auto it = e.find("region");
        if (it == e.end() || !it->is_string()) continue;
        if (it->get_ref<const std::string&>() == code) return true;
    }
    return false;
}

}  // namespace korvi::base
