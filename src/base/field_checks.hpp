#pragma once
// Field checkers shared by every request-body validator (backend routes and chat routes). A checker
// looks at one member of a JSON object and answers no error or one fixed sentence; a validator runs
// its checks in a fixed order and stops at the first sentence, which its caller turns into an error of
// kind invalid. Checkers never change the body and, apart from `check_id_list`, never allocate.
//
// "Absent" means the object does not hold the key; "null" means the key holds JSON null. An object is
// walked in ascending byte order of its keys (the parsed JSON keeps them sorted). Characters are
// Unicode scalar values; byte caps count UTF-8 bytes. Patterns are anchored RE2 patterns whose classes,
// `\d` included, are ASCII.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"

namespace re2 {
class RE2;
}

namespace korvi::base {

/// No error, or one fixed sentence that lives as long as the program.
using CheckResult = std::optional<std::string_view>;

/// A route's body check: the request body (JSON null when the caller gave none) to no error or one
/// sentence. Pure; may run on any thread.
using BodyValidator = CheckResult (*)(const Json& body);

/// A fixed list of allowed texts (choices, member names).
using TextList = std::initializer_list<std::string_view>;

namespace field_texts {
inline constexpr std::string_view text = "A text field is missing, too long or has odd characters";
inline constexpr std::string_view text_null = "A text field cannot be empty here";
inline constexpr std::string_view name = "A name is missing, too long or has odd characters";
inline constexpr std::string_view id = "An id is missing or not an id";
inline constexpr std::string_view optional_id = "An id is not an id";
inline constexpr std::string_view choice = "A choice is missing or not one the launcher offers";
inline constexpr std::string_view number = "A number is missing or out of range";
inline constexpr std::string_view time = "A time is not in the expected format";
inline constexpr std::string_view pattern = "A field is missing or not in the expected format";
inline constexpr std::string_view bitfield = "Permissions are missing or not a bitfield";
inline constexpr std::string_view id_list_missing = "A list of ids is missing";
inline constexpr std::string_view id_list_not_list = "A list of ids is not a list";
inline constexpr std::string_view id_list_count = "A list of ids has too few or too many entries";
inline constexpr std::string_view id_list_not_id = "A list of ids holds something that is not an id";
inline constexpr std::string_view id_list_repeat = "A list of ids repeats an id";
inline constexpr std::string_view yes_no = "A yes/no field is missing or not yes/no";
inline constexpr std::string_view confirm = "That needs to be confirmed";
}  // namespace field_texts

/// The largest id the backend takes (a signed 32-bit number).
inline constexpr std::int64_t max_id = 2'147'483'647;

/// The text of a JSON string; the caller has checked that `v` is one.
const std::string& string_of(const Json& v) noexcept;
/// Whether `v` is a string that the anchored pattern `re` matches whole.
bool full_match(const Json& v, const re2::RE2& re);

/// Whether `text` holds no control character (U+0000..U+001F, U+007F..U+009F); tab, LF and CR pass
/// when `newlines` is set. Format, private-use and non-characters pass. The empty text is clean.
bool is_clean_text(std::string_view text, bool newlines) noexcept;
/// Whether `text` holds nothing but Unicode White_Space (the empty text is blank).
bool is_blank(std::string_view text) noexcept;
/// Whether `v` is an integer in the signed 64-bit range written without fraction or exponent. An
/// unsigned value above 2^63-1 is not one.
bool json_int64(const Json& v, std::int64_t& out) noexcept;
/// Whether `v` is a string that `parse_snowflake` accepts (1 to 20 ASCII digits that fit 64 bits).
bool is_id_text(const Json& v) noexcept;

/// The member `key` of `obj`, or nullptr when `obj` is not an object or lacks it.
const Json* find_member(const Json& obj, std::string_view key) noexcept;

/// A text of at most `max_chars` characters that is clean; not blank when required. Absent or null:
/// refused only when required.
CheckResult check_text(const Json& obj, std::string_view key, std::size_t max_chars, bool required,
                       bool newlines) noexcept;
/// As `check_text`, but null is refused with its own sentence.
CheckResult check_text_no_null(const Json& obj, std::string_view key, std::size_t max_chars, bool required,
                               bool newlines) noexcept;
/// A text that is not blank, has at most `max_chars` characters and is clean without newlines. Null is
/// refused; absent only when required.
CheckResult check_name(const Json& obj, std::string_view key, std::size_t max_chars, bool required) noexcept;
/// As `check_name`, but absent and null are accepted (null clears the name).
CheckResult check_nullable_name(const Json& obj, std::string_view key, std::size_t max_chars) noexcept;
/// An id text (never a JSON number). Null is refused; absent only when required.
CheckResult check_id(const Json& obj, std::string_view key, bool required) noexcept;
/// An id text, or absent, or null.
CheckResult check_optional_id(const Json& obj, std::string_view key) noexcept;
/// A text equal byte for byte to one of `choices`. Null is refused; absent only when required.
CheckResult check_choice(const Json& obj, std::string_view key, TextList choices, bool required) noexcept;
/// An integer with min <= value <= max. Absent and null are refused only when required.
CheckResult check_number(const Json& obj, std::string_view key, std::int64_t min, std::int64_t max,
                         bool required) noexcept;
/// A time text of at most 35 bytes such as "2024-01-01T00:00:00.5+02:00" (zone required, no calendar
/// check). Absent passes; null passes only when `null_allowed`.
CheckResult check_time(const Json& obj, std::string_view key, bool null_allowed) noexcept;
/// An optional duration in seconds: 1 to 315,360,000 (ten 365-day years); null passes.
CheckResult check_duration(const Json& obj, std::string_view key) noexcept;
/// A text of at most `max_bytes` bytes that `pattern` matches whole. Null is refused; absent only when
/// required. The byte cap is tested before the pattern.
CheckResult check_pattern(const Json& obj, std::string_view key, const re2::RE2& pattern, std::size_t max_bytes,
                          bool required) noexcept;
/// A permission bit set written as an id text. Null is refused; absent only when required.
CheckResult check_bitfield(const Json& obj, std::string_view key, bool required) noexcept;
/// An array of `min_count` to `max_count` distinct id texts ("7" and "07" are distinct).
CheckResult check_id_list(const Json& obj, std::string_view key, std::size_t min_count, std::size_t max_count,
                          bool required);
/// A yes/no member: when present it must be true or false (null refused); absent passes unless required.
CheckResult check_yes_no(const Json& obj, std::string_view key, bool required) noexcept;
/// A confirmation: the member must be present and true.
CheckResult check_confirmed(const Json& obj, std::string_view key) noexcept;

}  // namespace korvi::base
