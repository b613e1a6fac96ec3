#pragma once
// Small helpers for untrusted text from servers and the interface: display texts for toasts and
// prompts, chat ids ("snowflakes") and per-region entry lists of the chat service.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/region.hpp"

namespace korvi::base {

/// A short single-line display text from an untrusted JSON value: none unless `value` is a string;
/// control characters and invisible formatting marks (U+200B..U+200F, U+2028..U+202E,
/// U+2060..U+206F, U+FEFF) become spaces; words are joined by single spaces; an empty result is none;
/// otherwise the first `limit` characters (cut after joining, so a trailing space may remain).
std::optional<std::string> clean_text(const nlohmann::json* value, std::size_t limit);
std::optional<std::string> clean_text(const std::optional<nlohmann::json>& value, std::size_t limit);

/// Whether a character is replaced by a space in `clean_text`.
bool is_invisible_or_control(char32_t cp) noexcept;

/// A chat id: 1 to 20 ASCII digits (leading zeros allowed) whose value fits 64 bits unsigned.
std::optional<std::uint64_t> parse_snowflake(std::string_view text) noexcept;

/// Adds to `ids` the "id" text of every object entry of `entries` that `parse_snowflake` accepts,
/// unchanged and once. Anything else is skipped.
void collect_id_strings(const nlohmann::json& entries, std::set<std::string>& ids);

/// Whether some object entry of `entries` has a "region" text equal to the chat region code of
/// `region` ("en", "bs", "vo").
bool has_region_entry(const nlohmann::json& entries, Region region) noexcept;

}  // namespace korvi::base
