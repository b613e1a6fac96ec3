#include "base/json_strict.hpp"

#include <cmath>
#include <vector>
#include <set>

namespace korvi::base {

namespace {
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string format_double(double d) {
    Json j = d;
    return j.dump();
}
}  // namespace

std::string json_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return "string " + quote(v.get_ref<const std::string&>());
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_double(v.get<double>()) + "`";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::null: return "null";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type_text(const Json& v, std::string_view expected) {
    return "invalid type: " + json_unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const Json& v, std::string_view expected) {
    return "invalid value: " + json_unexpected(v) + ", expected " + std::string(expected);
}

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant `" + std::string(name) + "`, expected ";
    if (names.empty()) return out + "nothing";
    if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

std::string missing_field_text(std::string_view field) { return "missing field `" + std::string(field) + "`"; }
std::string duplicate_field_text(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

std::optional<std::string> read_unsigned(const Json& v, unsigned bits, std::uint64_t& out) {
    const char* name = bits == 8 ? "u8" : bits == 16 ? "u16" : bits == 32 ? "u32" : "u64";
    std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((std::uint64_t{1} << bits) - 1);
    if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        if (x > max) return invalid_value_text(v, name);
        out = x;
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        auto x = v.get<std::int64_t>();
        if (x < 0 || static_cast<std::uint64_t>(x) > max) return invalid_value_text(v, name);
        out = static_cast<std::uint64_t>(x);
        return std::nullopt;
    }
    return invalid_type_text(v, name);
}

std::optional<std::string> read_double(const Json& v, double& out) {
    if (!v.is_number()) return invalid_type_text(v, "f64");
    out = v.get<double>();
    return std::nullopt;
}

std::optional<std::string> read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type_text(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

std::optional<std::string> read_string(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type_text(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                             std::size_t& index) {
    const Json* payload = nullptr;
    std::string name;
    if (v.is_string()) {
        name = v.get<std::string>();
    } else if (v.is_object()) {
        if (v.size() != 1) return invalid_value_text(v, "map with a single key");
        name = v.begin().key();
        payload = &v.begin().value();
    } else {
        return invalid_type_text(v, "string or map");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            if (payload && !payload->is_null()) return invalid_type_text(*payload, "unit variant");
            index = i;
            return std::nullopt;
        }
    }
    return unknown_variant_text(name, names);
}

Result<Json> parse_json_strict(std::string_view text) {
    // Track the member names of every open object; a repeated name fails the parse.
    std::vector<std::set<std::string>> open;
    std::string duplicate;
    Json::parser_callback_t cb = [&](int, Json::parse_event_t ev, Json& parsed) {
        switch (ev) {
            case Json::parse_event_t::object_start: open.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key:
                if (!open.empty() && duplicate.empty()) {
                    const auto& k = parsed.get_ref<const std::string&>();
                    if (!open.back().insert(k).second) duplicate = k;
                }
                break;
            default: break;
        }
        return true;
    };
    Json out = Json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
    if (out.is_discarded()) return Error::invalid("expected a JSON value", "unreadable JSON");
    if (!duplicate.empty()) return Error::invalid(duplicate_field_text(duplicate));
    return out;
}

std::string json_dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string json_dump(const OJson& v) { return v.dump(-1, ' ', false, OJson::error_handler_t::replace); }

}  // namespace korvi::base
