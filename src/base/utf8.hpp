#pragma once
// Text conventions of the core: a character is a Unicode scalar value; white space is the Unicode
// White_Space property; control characters are U+0000..U+001F and U+007F..U+009F. Cuts never split a
// character. Invalid UTF-8 is never produced by these functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvi::base {

/// Whether `s` is valid UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;
/// Number of Unicode scalar values in valid UTF-8 `s`.
std::size_t char_count(std::string_view s) noexcept;
/// The first `n` characters of `s` (the whole text when it has n or fewer).
std::string_view first_chars(std::string_view s, std::size_t n) noexcept;
/// Whether code point `cp` has the White_Space property.
bool is_white_space(char32_t cp) noexcept;
/// Whether code point `cp` is a control character (U+0000..U+001F, U+007F..U+009F).
bool is_control(char32_t cp) noexcept;
/// Whether `s` holds a control character.
bool has_control_char(std::string_view s) noexcept;
/// `s` without White_Space at both ends.
std::string_view trim_white_space(std::string_view s) noexcept;
/// The words of `s` (maximal runs of non-White_Space) joined by single spaces.
std::string join_words(std::string_view s);

/// `s` with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

/// `s` with every character replaced by its Unicode simple lower-case mapping; invalid UTF-8 becomes
/// U+FFFD first.
std::string lower_case(std::string_view s);

/// Decodes the code point at `i` and advances `i`; U+FFFD and one byte for invalid input.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept;
/// Appends the UTF-8 encoding of `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvi::base
