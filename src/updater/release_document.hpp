#pragma once
// The release document the update endpoints answer with, one JSON object:
//   {"version": semantic version, "notes": text or null, "pub_date": RFC 3339 date-time or null,
//    "url": "https://" address of the installer, "signature": base64 text of a minisign signature file}
// read strictly: a duplicate member, a wrong type, a version that is not semantic or anything after the
// object makes it unreadable. Unknown members are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/semver.hpp"

namespace korvi::updater {

/// A date and time with its UTC offset, as the endpoint wrote it.
struct PubDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;  // fraction of the second
    int offset_seconds = 0;   // east of UTC
};

/// Reads an RFC 3339 date-time ("2025-06-01T23:59:59.5+02:00", "2025-03-14T09:05:00Z"); none when it is
/// not one (a day past the month's end included). Digits beyond nanoseconds are dropped.
std::optional<PubDate> parse_rfc3339(std::string_view text);

/// The text form shown to the interface: "2025-06-01 23:59:59.5 +02:00:00" (hour without a leading
/// zero, the fraction without trailing zeros but at least one digit, the offset with seconds).
std::string format_pub_date(const PubDate& date);

struct Release {
    std::string version;
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<PubDate> pub_date;
    std::string url;
    std::string signature;
};

/// The release in `body`, or none when the document cannot be read.
std::optional<Release> read_release_document(std::string_view body);

}  // namespace korvi::updater
