#pragma once
// The three game servers and their backends. The chat service and the mods catalogue call the third
// one "vo"; everything else "vc".

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvi::base {

enum class Region : std::uint8_t { en = 0, bs = 1, vc = 2 };

inline constexpr std::array<Region, 3> all_regions{Region::en, Region::bs, Region::vc};
inline constexpr std::array<std::string_view, 3> region_names{"en", "bs", "vc"};

constexpr std::string_view region_code(Region r) { return region_names[static_cast<std::size_t>(r)]; }
/// The chat service's and the mods catalogue's code: "en", "bs", "vo".
constexpr std::string_view chat_region_code(Region r) {
    constexpr std::array<std::string_view, 3> codes{"en", "bs", "vo"};
    return codes[static_cast<std::size_t>(r)];
}
constexpr std::optional<Region> region_from_code(std::string_view s) {
    for (std::size_t i = 0; i < region_names.size(); ++i)
        if (region_names[i] == s) return static_cast<Region>(i);
    return std::nullopt;
}
constexpr std::optional<Region> region_from_chat_code(std::string_view s) {
    if (s == "en") return Region::en;
    if (s == "bs") return Region::bs;
    if (s == "vo") return Region::vc;
    return std::nullopt;
}

}  // namespace korvi::base
