/*
 * Matches names and titles against the fixed pattern tables by plain substring search, except for
 * three process patterns that must stand as separate words. For those, contains_alone decodes the
 * code points on both sides of each occurrence. Neither matcher lowers its input, so text passed
 * in mixed case can miss a match.
 */
#include "anticheat/cheat_patterns.hpp"

#include <locale.h>
#include <wctype.h>

#include "base/utf8.hpp"

namespace korvi::anticheat {

namespace {

bool is_letter_or_digit(char32_t cp) {
    if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
    // Created on first use and kept for the run; if that fails, every non-ASCII code point counts
    // as a separator.
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8_locale && iswalnum_l(static_cast<wint_t>(cp), utf8_locale);
}

// The code point that ends just before byte `end`, or none at the start.
std::optional<char32_t> code_point_before(std::string_view s, std::size_t end) {
    if (end == 0) return std::nullopt;
    // Walks back over continuation bytes (10xxxxxx) to the lead byte, at most four bytes in all,
    // the longest UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t i = start;
    return base::next_code_point(s, i);
}

std::optional<char32_t> code_point_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return std::nullopt;
    return base::next_code_point(s, i);
}

bool needs_word_edges(std::string_view pattern) {
    return pattern == "stand" || pattern == "absolute" || pattern == "tornado";
}

bool contains_alone(std::string_view name, std::string_view pattern) {
    // A failed occurrence does not end the search: in "standalone stand" the first is followed by
    // "a", but the second has a space before it and nothing after it, so the name matches.
    for (std::size_t at = name.find(pattern); at != std::string_view::npos; at = name.find(pattern, at + 1)) {
        auto before = code_point_before(name, at);
        auto after = code_point_at(name, at + pattern.size());
        if ((!before || !is_letter_or_digit(*before)) && (!after || !is_letter_or_digit(*after))) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> match_process_pattern(std::string_view lower_name) {
    for (std::string_view p : process_patterns) {
        if (needs_word_edges(p) ? contains_alone(lower_name, p) : lower_name.find(p) != std::string_view::npos) return p;
    }
    return std::nullopt;
}

std::optional<std::string_view> match_window_pattern(std::string_view lower_title) {
    for (std::string_view p : window_patterns)
        if (lower_title.find(p) != std::string_view::npos) return p;
    return std::nullopt;
}

}  // namespace korvi::anticheat
