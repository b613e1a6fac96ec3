#pragma once
// Semantic versions of launcher releases and their order: precedence as semantic versioning 2.0 defines
// it, then the build metadata as a tie-breaker, so "0.21.2+1" is newer than "0.21.2" and
// "0.21.2-rc.1" is older.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers after "-"
    std::vector<std::string> build;  // dot-separated identifiers after "+"
};

/// Reads a version text strictly: three numbers without leading zeros, optional pre-release and build
/// identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros. None otherwise.
std::optional<SemVer> parse_semver(std::string_view text);

/// Negative when a is older than b, 0 when equal, positive when newer.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace korvi::updater
