/*
 * Checks the state the chat client reports and derives the tooltip text and badge pixels from such
 * values. Reading first maps the array or object form to an array of three pointers, then reads
 * the fields from it, so both forms share the same type checks and the first failure is returned
 * as text. The functions keep no changing state; whether a call name is acceptable is a separate
 * check that reading does not make.
 */
#include "tray/desktop_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "tray/tray_texts.hpp"

namespace korvi::tray {

namespace {

using nlohmann::json;

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

/// The members of an object form, in declared order; failure text when one is missing.
std::optional<std::string> object_members(const json& v, std::initializer_list<const char*> names,
                                          std::initializer_list<bool> required, std::array<const json*, 3>& out) {
    // Static because out keeps a pointer to it after this function returns. An absent optional
    // member thus reads exactly like an explicit null.
    static const json null_value;
    std::size_t i = 0;
    auto req = required.begin();
    for (const char* name : names) {
        auto it = v.find(name);
        if (it == v.end()) {
            // names and required advance together, so both lists need the same length, and at most
            // three entries because out has three slots.
            if (*req) return base::missing_field_text(name);
            out[i] = &null_value;
        } else {
            out[i] = &*it;
        }
        ++i;
        ++req;
    }
    return std::nullopt;
}

// Null means no call and is a success, which is how an absent "call" member passes. An empty
// object is not the same: it fails for its missing name.
std::optional<std::string> read_call(const json& v, std::optional<CallMenu>& out) {
    out.reset();
    if (v.is_null()) return std::nullopt;
    std::array<const json*, 3> m{};
    if (v.is_array()) {
        if (v.size() != 3) return invalid_length(v.size(), "struct CallMenu with 3 elements");
        m = {&v[0], &v[1], &v[2]};
    } else if (v.is_object()) {
        if (auto e = object_members(v, {"name", "muted", "deafened"}, {true, true, true}, m)) return e;
    } else {
        return base::invalid_type_text(v, "struct CallMenu");
    }
    // Filled locally and moved out only once the three fields have been read, so a failure leaves
    // out empty.
    CallMenu call;
    if (auto e = base::read_string(*m[0], call.name)) return e;
    if (auto e = base::read_bool(*m[1], call.muted)) return e;
    if (auto e = base::read_bool(*m[2], call.deafened)) return e;
    out = std::move(call);
    return std::nullopt;
}

}  // namespace

base::Result<DesktopState> read_desktop_state(const json& value) {
    std::array<const json*, 3> m{};
    if (value.is_array()) {
        if (value.size() != 3) return base::Error::invalid(invalid_length(value.size(), "struct DesktopState with 3 elements"));
        m = {&value[0], &value[1], &value[2]};
    } else if (value.is_object()) {
        if (auto e = object_members(value, {"mentions", "unread", "call"}, {true, true, false}, m)) {
            return base::Error::invalid(*e);
        }
    } else {
        return base::Error::invalid(base::invalid_type_text(value, "struct DesktopState"));
    }
    DesktopState state;
    std::uint64_t n = 0;
    if (auto e = base::read_unsigned(*m[0], 32, n)) return base::Error::invalid(*e);
    state.mentions = static_cast<std::uint32_t>(n);
    if (auto e = base::read_unsigned(*m[1], 32, n)) return base::Error::invalid(*e);
    state.unread = static_cast<std::uint32_t>(n);
    if (auto e = read_call(*m[2], state.call)) return base::Error::invalid(*e);
    return state;
}

bool is_valid_call_name(std::string_view name) {
    if (base::trim_white_space(name).empty()) return false;
    // Counts the name as given, so surrounding spaces use up the limit: 79 letters with a space on
    // both sides make 81 and are refused.
    if (base::char_count(name) > 80) return false;
    return !base::has_control_char(name);
}

std::string desktop_tooltip(std::uint32_t mentions, std::uint32_t unread, bool bosnian) {
    // Widened before adding: 4294967295 + 1 would wrap to 0 in 32 bits and look like nothing
    // unread. Here it becomes 4294967296 and is then capped at 4294967295.
    std::uint64_t total = std::uint64_t{mentions} + unread;
    total = std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max());
    if (total == 0) return std::string(texts::tooltip);
    // 1200 mentions and 34 unread give 1234, shown as 999.
    std::uint64_t n = std::min<std::uint64_t>(total, 999);
    const auto& labels = bosnian ? texts::bosnian : texts::english;
    return std::string(texts::tooltip) + ": " + std::to_string(n) + " " + std::string(labels.unread);
}

std::array<std::uint8_t, 16 * 16 * 4> mention_badge_rgba() {
    std::array<std::uint8_t, 16 * 16 * 4> px{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The centre lies between pixels 7 and 8, which keeps the badge symmetric. In row 7, x
            // = 13 is about 5.52 away and red, x = 14 about 6.52 and white, x = 15 about 7.52 and
            // left transparent.
            double d = std::hypot(x - 7.5, y - 7.5);
            // Rows follow one another with four bytes per pixel: x = 1, y = 2 starts at (2 * 16 +
            // 1) * 4 = 132.
            std::uint8_t* p = &px[static_cast<std::size_t>((y * 16 + x) * 4)];
            if (d <= 6.0) {
                p[0] = 0xE5, p[1] = 0x39, p[2] = 0x35, p[3] = 0xFF;
            } else if (d <= 7.5) {
                p[0] = 0xFF, p[1] = 0xFF, p[2] = 0xFF, p[3] = 0xFF;
            }
        }
    }
    return px;
}

}  // namespace korvi::tray
