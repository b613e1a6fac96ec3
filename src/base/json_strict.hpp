#pragma once
// The strict JSON reader and its failure texts. Records take defaults for missing members and ignore
// unknown ones; a wrong type, an unknown enumeration name, a number outside its width or a duplicated
// member fails the read with one of the texts below.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvi::base {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

/// Parses `text`; refuses anything that is not one JSON value and any object with a repeated member
/// ("duplicate field `name`"). Fails with kind invalid and the reader's text as the message.
Result<Json> parse_json_strict(std::string_view text);

/// One step from the root to an object: a member name, or an index into an array.
struct JsonPathStep {
    std::optional<std::size_t> index;  // set for an array element
    std::string key;                   // the member name otherwise
};
/// Decides whether member `key`, repeated in the object reached by `path`, is allowed; an allowed
/// repeat replaces the earlier value (the later one counts). Records use it to refuse repeats of their
/// own members only and to let maps keep their last entry.
using DuplicatePolicy = std::function<bool(std::span<const JsonPathStep> path, std::string_view key)>;

/// parse_json_strict with repeated members allowed where `duplicates` says so (an empty policy allows
/// none).
Result<Json> parse_json_strict(std::string_view text, const DuplicatePolicy& duplicates);

/// A member name repeated inside an object below the root object's own members: `outer` is the root's
/// member it lies in, `inner` that member's own member holding it (the repeated name itself when it
/// stands directly in `outer`), `name` the repeated name.
struct RepeatedMember {
    std::string outer;
    std::string inner;
    std::string name;
};

/// Like parse_json_strict, except that a member repeated below the root object's own members is noted
/// in `repeats` (in the order met) instead of failing the parse; a repeat among the root's own members
/// still fails. For messages whose parts are judged apart (a command's arguments).
Result<Json> parse_json_noting_repeats(std::string_view text, std::vector<RepeatedMember>& repeats);

/// Overwrites every string value inside `v` with zeros (member names are left), for parsed texts that
/// may carry a password.
void wipe_json_strings(Json& v) noexcept;

/// How a found value is named in the texts: string "x", integer `5`, floating point `1.5`,
/// boolean `true`, null, a sequence, a map.
std::string json_unexpected(const Json& v);
/// "invalid type: <found>, expected <expected>"
std::string invalid_type_text(const Json& v, std::string_view expected);
/// "invalid value: <found>, expected <expected>"
std::string invalid_value_text(const Json& v, std::string_view expected);
/// "unknown variant `x`, expected `a`", "... expected `a` or `b`", "... expected one of `a`, `b`, `c`"
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names);
std::string missing_field_text(std::string_view field);
std::string duplicate_field_text(std::string_view field);

/// Reads an unsigned integer of `bits` width (8, 16, 32, 64); the failure text otherwise.
std::optional<std::string> read_unsigned(const Json& v, unsigned bits, std::uint64_t& out);
/// Reads any JSON number (integer or fraction) as a double.
std::optional<std::string> read_double(const Json& v, double& out);
std::optional<std::string> read_bool(const Json& v, bool& out);
std::optional<std::string> read_string(const Json& v, std::string& out);

/// Reads a vocabulary member by its exact name. Accepts a string, or an object with exactly one key
/// whose value is null (a unit member). Returns the member index or the failure text.
std::optional<std::string> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                             std::size_t& index);

/// Writes JSON compactly with object keys in the order the value holds them (nlohmann's object is
/// ordered by key bytes, which is ascending order).
std::string json_dump(const Json& v);
std::string json_dump(const OJson& v);

}  // namespace korvi::base
