/*
 * Turns an untrusted JSON message into a checked ApprovalRequest and writes such a request out
 * again for the interface. parse_approval_request reads the members one by one: a fault in the id,
 * source, server, options or expiry rejects the whole message, while a faulty descriptive member
 * is only left empty or given a default. The deadline is worked out last, as it needs both times
 * from the message and the local clock. approval_close_status limits the closing words to a known
 * set in the same spirit.
 */
#include "approvals/approval_request.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/text_helpers.hpp"

namespace korvi::approvals {

namespace {

using nlohmann::json;

constexpr std::size_t browser_limit = 64;
constexpr std::size_t location_limit = 96;

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// A non-negative whole JSON number (never a fraction, even 10.0).
std::optional<std::uint64_t> whole_number(const json& v) {
    // The JSON library stores parsed non-negative integers as unsigned, while values built in code
    // may be signed, so both forms are accepted. Only the signed one needs the test against zero.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// The result points into the object, so it is valid only as long as that object lives unchanged.
const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool is_approval_id(std::string_view id) noexcept {
    // The cast to unsigned char keeps bytes above 127 from turning negative; they fail the
    // alphanumeric test either way, so only ASCII ids pass.
    return id.size() == 24 && std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); });
}

std::optional<std::array<std::uint8_t, 3>> parse_approval_options(const json& value) {
    if (!value.is_array() || value.size() != 3) return std::nullopt;
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto n = whole_number(value[i]);
        // The range test comes before the narrowing to eight bits, so a value like 266 is refused
        // and not wrapped to 10.
        if (!n || *n < 10 || *n > 99) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(*n);
    }
    // The options must differ, or a pick would not point to a single one: [12, 40, 87] passes and
    // [12, 40, 12] does not.
    if (out[0] == out[1] || out[0] == out[2] || out[1] == out[2]) return std::nullopt;
    return out;
}

// Checks length, characters and the presence of a separator, not the structure of an address.
// "::1" passes at the minimum length, and "abc" fails for want of a dot or colon.
std::optional<std::string> parse_approval_ip(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() < 3 || s.size() > 45) return std::nullopt;
    bool separator = false;
    for (unsigned char c : s) {
        if (c == '.' || c == ':') {
            separator = true;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    if (!separator) return std::nullopt;
    return s;
}

// Gives the expiry in terms of the local clock. If both clocks roughly agree, expires_at is used,
// capped at max_request_ms from now. Otherwise only the span between the sender's two times
// counts: with now 1,000,000, at 8,940,000 and expires_at 9,000,000, a gap beyond the agreement
// limit, the span is 60,000 and the deadline 1,060,000, unless max_request_ms is shorter.
std::uint64_t approval_deadline(std::uint64_t expires_at, std::uint64_t at, std::uint64_t now) noexcept {
    // Subtracts the smaller from the larger, since unsigned values would wrap around below zero.
    const std::uint64_t distance = expires_at > now ? expires_at - now : now - expires_at;
    if (distance <= clock_agreement_ms) return std::min(expires_at, now + max_request_ms);
    // An expiry at or before the start gives a span of zero, so the deadline is now itself.
    const std::uint64_t span = expires_at > at ? expires_at - at : 0;
    return now + std::min(span, max_request_ms);
}

std::optional<ApprovalRequest> parse_approval_request(const json& value, base::Region region, std::int64_t now_ms) {
    if (!value.is_object()) return std::nullopt;
    const std::uint64_t now = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
    ApprovalRequest r;
    r.region = region;

    const json* id = member(value, "id");
    if (!id || !id->is_string() || !is_approval_id(id->get_ref<const std::string&>())) return std::nullopt;
    r.id = id->get<std::string>();

    const json* source = member(value, "source");
    if (!source || !source->is_string()) return std::nullopt;
    if (*source == "game") r.in_game = true;
    else if (*source != "ucp") return std::nullopt;

    // The message must name the region it was received for, so a request of one region cannot be
    // listed or answered under another.
    const json* server = member(value, "server");
    if (!server || !server->is_string() || server->get_ref<const std::string&>() != base::region_code(region))
        return std::nullopt;

    const json* options = member(value, "options");
    if (!options) return std::nullopt;
    auto picked = parse_approval_options(*options);
    if (!picked) return std::nullopt;
    r.options = *picked;

    const json* expires = member(value, "expiresAt");
    if (!expires) return std::nullopt;
    auto expires_at = whole_number(*expires);
    if (!expires_at) return std::nullopt;

    const json* at = member(value, "at");
    std::optional<std::uint64_t> started = at ? whole_number(*at) : std::nullopt;
    // Without a usable start time the moment of receipt stands in, and approval_deadline then
    // measures the span from there.
    r.at = started ? *started : now;

    r.browser = base::clean_text(member(value, "browser"), browser_limit);
    r.location = base::clean_text(member(value, "location"), location_limit);
    // A malformed address only leaves the field empty, which approval_request_json writes as null;
    // the request itself is kept.
    if (const json* ip = member(value, "ip")) r.ip = parse_approval_ip(*ip);
    const json* fresh = member(value, "newDevice");
    // Only a JSON true counts; a missing member, a text or a number gives false.
    r.new_device = fresh && fresh->is_boolean() && fresh->get<bool>();

    r.deadline = approval_deadline(*expires_at, r.at, now);
    // A monotonic reading kept beside the wall-clock times, unaffected when the system clock is
    // set.
    r.received = base::clock().monotonic_now();
    return r;
}

nlohmann::ordered_json approval_request_json(const ApprovalRequest& r) {
    auto text_or_null = [](const std::optional<std::string>& t) {
        return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
    };
    // An ordered object, so the members appear in the order they are assigned below.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = r.id;
    j["region"] = base::region_code(r.region);
    j["source"] = r.in_game ? "game" : "ucp";
    j["browser"] = text_or_null(r.browser);
    j["ip"] = text_or_null(r.ip);
    j["location"] = text_or_null(r.location);
    j["newDevice"] = r.new_device;
    j["at"] = r.at;
    j["deadline"] = r.deadline;
    j["options"] = nlohmann::ordered_json::array({r.options[0], r.options[1], r.options[2]});
    return j;
}

// Returns one of six known words or the general closing word, so free text from the backend does
// not get through. The match is exact: "denied" is kept, while "Denied", a number or null becomes
// close_closed.
std::string approval_close_status(const json* value) {
    static constexpr std::array<std::string_view, 6> known{"approved", "denied", "expired", "cancelled", "wrong_number", "used"};
    if (value && value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        for (auto k : known)
            if (s == k) return s;
    }
    return std::string(close_closed);
}

}  // namespace korvi::approvals
