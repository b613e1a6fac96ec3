/*
 * Turns an endpoint's answer into a Release, and converts its publication date between the RFC
 * 3339 form and the form shown to the interface. The body passes the strict JSON parser first,
 * then the member types, the version and the date are checked in turn. One unacceptable part
 * rejects the whole document, so a caller does not receive a half-filled release.
 */
#include "updater/release_document.hpp"

#include <cstdio>

#include "base/json_strict.hpp"

namespace korvi::updater {

namespace {

// Reads exactly n decimal digits starting at position at; out is left untouched on failure.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Needs a month from 1 to 12, since it indexes the table; parse_rfc3339 tests the month earlier in
// the same condition.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// An optional text member: absent or null is none; any other type fails the read.
bool optional_text(const base::Json& doc, const char* key, std::optional<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool required_text(const base::Json& doc, const char* key, std::string& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::optional<PubDate> parse_rfc3339(std::string_view s) {
    PubDate d;
    // The shortest form is 19 characters of date and time plus "Z", which also keeps the fixed
    // positions read below in range.
    if (s.size() < 20) return std::nullopt;
    if (!digits(s, 0, 4, d.year) || s[4] != '-' || !digits(s, 5, 2, d.month) || s[7] != '-' ||
        !digits(s, 8, 2, d.day))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    if (!digits(s, 11, 2, d.hour) || s[13] != ':' || !digits(s, 14, 2, d.minute) || s[16] != ':' ||
        !digits(s, 17, 2, d.second))
        return std::nullopt;
    // A leap second written as 60 is refused.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) || d.hour > 23 ||
        d.minute > 59 || d.second > 59)
        return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        // The first digit counts hundreds of millions of nanoseconds, so ".25" gives 200,000,000 +
        // 50,000,000. After nine digits scale is 0 and further digits add nothing.
        std::uint32_t scale = 100'000'000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            d.nanos += static_cast<std::uint32_t>(s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= s.size()) return std::nullopt;
    if (s[i] == 'Z' || s[i] == 'z') {
        if (i + 1 != s.size()) return std::nullopt;
        return d;
    }
    if (s[i] != '+' && s[i] != '-') return std::nullopt;
    int oh = 0, om = 0;
    // The offset must be the last six characters, such as "+02:00"; trailing text fails the length
    // test.
    if (i + 6 != s.size() || !digits(s, i + 1, 2, oh) || s[i + 3] != ':' || !digits(s, i + 4, 2, om) || oh > 23 ||
        om > 59)
        return std::nullopt;
    // "-05:30" becomes -(5 * 3600 + 30 * 60) = -19800 seconds.
    d.offset_seconds = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    return d;
}

std::string format_pub_date(const PubDate& d) {
    char fraction[16];
    // Padding to nine digits keeps the place value: 50,000,000 ns becomes "050000000" and is then
    // trimmed to "05".
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(d.nanos));
    std::string frac(fraction);
    while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
    // The sign is printed separately, so the divisions work on the magnitude: 19800 gives
    // 05:30:00.
    int off = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second, frac.c_str(), d.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60,
                  off % 60);
    return out;
}

std::optional<Release> read_release_document(std::string_view body) {
    auto parsed = base::parse_json_strict(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const base::Json& doc = *parsed;
    Release r;
    if (!required_text(doc, "version", r.version) || !required_text(doc, "url", r.url) ||
        !required_text(doc, "signature", r.signature) || !optional_text(doc, "notes", r.notes))
        return std::nullopt;
    auto semver = parse_semver(r.version);
    if (!semver) return std::nullopt;
    r.semver = std::move(*semver);
    std::optional<std::string> date;
    if (!optional_text(doc, "pub_date", date)) return std::nullopt;
    if (date) {
        r.pub_date = parse_rfc3339(*date);
        // A date that is present but unreadable rejects the release, while an absent or null one
        // is accepted.
        if (!r.pub_date) return std::nullopt;
    }
    return r;
}

}  // namespace korvi::updater
