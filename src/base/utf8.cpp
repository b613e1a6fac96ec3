/*
 * Decodes, encodes and edits UTF-8 text one code point at a time. One strict decoder decides what
 * is valid; the stepping function built on it turns each undecodable byte into U+FFFD and still
 * moves forward, so loops over damaged text end. The editing functions feed its results to the
 * encoder, while counting and cutting only look at which bytes start a character and so expect
 * valid text.
 */
#include "base/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace korvi::base {

namespace {
constexpr char32_t replacement = 0xFFFD;

// Decodes one scalar value at `i`; returns its length in bytes, 0 for an invalid sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) noexcept {
    // The unsigned cast matters where char is signed: bytes from 0x80 up would otherwise be
    // negative and pass the ASCII test. The caller must keep i below the size.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        // The smallest value that needs this length; anything lower is an overlong form. C0 80
        // decodes to 0, which is below 0x80, and is refused at the end.
        min = 0x80;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a character.
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // This also refuses lead bytes F5 to F7, whose values lie beyond U+10FFFF. On failure cp may
    // hold a partial value, so callers must test the length first.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t n = decode(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t char_count(std::string_view s) noexcept {
    std::size_t n = 0;
    for (char c : s)
        if (!is_continuation(c)) ++n;
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_continuation(s[i])) continue;
        // The cut falls where character n + 1 starts, so all bytes of character n are kept. For C3
        // A9 31 78 and n = 2 it is at offset 3.
        if (count == n) return s.substr(0, i);
        ++count;
    }
    return s;
}

bool is_white_space(char32_t cp) noexcept {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool has_control_char(std::string_view s) noexcept {
    std::size_t i = 0;
    // Testing decoded characters, not bytes, matters: 0x80 to 0x9F are also ordinary continuation
    // bytes, while the control character U+0085 is stored as C2 85.
    while (i < s.size())
        if (is_control(next_code_point(s, i))) return true;
    return false;
}

std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t start = 0;
    while (start < s.size()) {
        // A copy of the position is advanced, so start stays before the first character that is
        // not white space.
        std::size_t j = start;
        if (!is_white_space(next_code_point(s, j))) break;
        start = j;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t k = end - 1;
        while (k > start && is_continuation(s[k])) --k;
        std::size_t j = k;
        char32_t cp = next_code_point(s, j);
        // Decoding from k must end exactly at end; otherwise the tail is not one whole character
        // and trimming stops there. With "a" followed by E3 80 80, k steps back to E3, U+3000 is
        // read, and end moves to 1.
        if (j != end || !is_white_space(cp)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

std::string join_words(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = next_code_point(s, i);
        if (is_white_space(cp)) {
            // White space is only noted here and written before the next word, so leading and
            // trailing runs leave nothing: "  a   b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
        }
        // Re-encoding keeps valid text as it was and turns stray bytes into U+FFFD.
        append_utf8(out, cp);
    }
    return out;
}

char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
    if (i >= s.size()) return replacement;
    char32_t cp;
    std::size_t n = decode(s, i, cp);
    if (n == 0) {
        // Skipping a single byte lets decoding resume at the next possible start. A cut-off E2 82
        // therefore gives two replacement characters.
        ++i;
        return replacement;
    }
    i += n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values beyond U+10FFFF have no valid encoding, so replacing them first keeps
    // the output valid for any argument.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // Only a starting size: a bad byte grows from one byte to three, and the string grows further
    // if needed.
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) append_utf8(out, next_code_point(s, i));
    return out;
}

std::string lower_case(std::string_view s) {
    // The C.UTF-8 locale carries the Unicode case tables; it is made once and never freed.
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = next_code_point(s, i);
        if (cp < 0x80) {
            if (cp >= U'A' && cp <= U'Z') cp += 32;
        } else if (utf8_locale) {
            // The locale is passed explicitly, so the process's own locale has no influence. If it
            // could not be made, characters outside ASCII stay as they are.
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale));
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace korvi::base
