/*
 * Parses version texts and puts them in order, so that two releases can be compared. Parsing peels
 * the text from the right, first build metadata, then pre-release, then the three numbers, and
 * yields nothing if one part is malformed. Comparison goes from the numbers to the pre-release and
 * finally to the build identifiers, stopping at the first difference.
 */
#include "updater/semver.hpp"

#include <limits>

namespace korvi::updater {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Refuses an empty text, a leading zero as in "01", and a value that does not fit 64 bits; "0"
// itself is accepted.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With v =
        // 1844674407370955161 a next digit of 5 still fits, and 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// An empty identifier, as in "rc..1" or after a trailing dot, fails. Identifiers found before a
// failure stay in out. The leading-zero rule applies just when pre is set, so build metadata may
// contain "007".
bool split_identifiers(std::string_view s, std::vector<std::string>& out, bool pre) {
    for (;;) {
        auto dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (!identifier_chars(id)) return false;
        if (pre && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones; alphanumeric ones compare
// by ASCII; a shorter list sorts first when all else is equal.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = all_digits(a[i]);
        bool bn = all_digits(b[i]);
        if (an && bn) {
            // Without leading zeros, a longer digit string is the larger number.
            std::string_view x = a[i], y = b[i];
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            // Comparing lengths first puts "9" before "10", which a plain text comparison would
            // reverse. Working on text also avoids a size limit on numeric identifiers.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (an != bn) {
            return an ? -1 : 1;
        } else if (int c = a[i].compare(b[i])) {
            return c < 0 ? -1 : 1;
        }
    }
    // The shared identifiers are equal here, so "rc" sorts before "rc.1".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part is cut off first because it may contain "-" itself: "1.0.0+a-b" has no
    // pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!split_identifiers(text.substr(plus + 1), v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        if (!split_identifiers(text.substr(dash + 1), v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version with a pre-release sorts before the same version without one.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_identifiers(a.pre, b.pre)) return c;
    // An empty build list is the shorter one, so "1.0.0" sorts before "1.0.0+1".
    return compare_identifiers(a.build, b.build);
}

}  // namespace korvi::updater
