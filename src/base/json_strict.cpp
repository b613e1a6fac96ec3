/*
 * Parses JSON text into a nlohmann value through Boost.JSON's event parser, and reads single
 * fields out of such values with exact type checks. parse_json_strict drives JsonBuilder, which
 * places every value straight into a growing tree and asks a policy about a repeated member name;
 * parse_json_noting_repeats is the same parse with a policy that records repeats. The read
 * functions return a failure text, or none on success, and write their output only on success, so
 * a caller's default survives a failed read.
 */
#include "base/json_strict.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <string.h>

#include <charconv>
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

// nlohmann's writer gives digits that read back to the same double and keeps the fraction of whole
// numbers: 2.0 prints as 2.0, not 2, so the text still shows why an integer was refused.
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
    // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart. For 8 bits
    // the shift gives 256 - 1 = 255, and 256 fails with "invalid value: integer `256`, expected
    // u8".
    std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max() : ((std::uint64_t{1} << bits) - 1);
    if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        if (x > max) return invalid_value_text(v, name);
        out = x;
        return std::nullopt;
    }
    // nlohmann counts unsigned numbers as integers too, so the unsigned branch must come first: a
    // value above the int64 range would turn negative in the get below. The sign is tested before
    // the cast, so -1 is refused instead of wrapping to a huge number.
    if (v.is_number_integer()) {
        auto x = v.get<std::int64_t>();
        if (x < 0 || static_cast<std::uint64_t>(x) > max) return invalid_value_text(v, name);
        out = static_cast<std::uint64_t>(x);
        return std::nullopt;
    }
    // A fraction type lands here even when its value is whole: 5.0 is a wrong type, not a 5.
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
            // The name is matched before the payload is judged: {"x":1} reports an unknown variant
            // if x is not in `names`, and otherwise "invalid type: integer `1`, expected unit
            // variant".
            if (payload && !payload->is_null()) return invalid_type_text(*payload, "unit variant");
            index = i;
            return std::nullopt;
        }
    }
    return unknown_variant_text(name, names);
}

namespace {

// Builds a Json value from Boost.JSON's event parser, which reads strings and numbers several times
// faster than nlohmann's own lexer (large file arguments travel through here as base64 text). A member
// name repeated within one object fails the parse.
class JsonBuilder {
public:
    // Keeps the pointer, not a copy, so the policy must outlive the parse. A null pointer and an
    // empty function both refuse every repeat.
    explicit JsonBuilder(const DuplicatePolicy* policy = nullptr) : policy_(policy) {}

    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    Json root;
    std::string duplicate;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code&) { return open(Json::array()); }
    bool on_array_end(std::size_t, boost::system::error_code&) { return close(); }
    bool on_object_begin(boost::system::error_code&) { return open(Json::object()); }
    bool on_object_end(std::size_t, boost::system::error_code&) { return close(); }
    // Boost may deliver one string in several pieces, so they gather in text_ until on_string
    // brings the last one. Keys and numbers are gathered the same way.
    bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
        text_.append(s.data(), s.size());
        Json v(std::move(text_));
        text_.clear();
        return put(std::move(v), ec);
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::system::error_code& ec) {
        number_.clear();
        // Like nlohmann's own reader: a number without a sign is unsigned.
        return i >= 0 ? put(Json(static_cast<std::uint64_t>(i)), ec) : put(Json(i), ec);
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::system::error_code& ec) {
        number_.clear();
        return put(Json(u), ec);
    }
    bool on_double(double d, boost::json::string_view s, boost::system::error_code& ec) {
        // Boost's own conversion may miss the nearest double by one unit; read the text again, correctly
        // rounded and independent of the locale, so a value survives being written and read back.
        number_.append(s.data(), s.size());
        double exact = d;
        const auto [end, err] = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        // A text outside the range of double, or not read to its end, keeps Boost's value.
        if (err != std::errc() || end != number_.data() + number_.size()) exact = d;
        number_.clear();
        return put(Json(exact), ec);
    }
    bool on_bool(bool b, boost::system::error_code& ec) { return put(Json(b), ec); }
    bool on_null(boost::system::error_code& ec) { return put(Json(nullptr), ec); }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

private:
    bool open(Json container) {
        boost::system::error_code ec;
        return put(std::move(container), ec);
    }
    // The finished container already sits in its parent, so closing only drops its pointer and its
    // path step, as a pair to keep both stacks parallel.
    bool close() {
        stack_.pop_back();
        path_.pop_back();
        return true;
    }
    // Places `v` in the open container (or as the root); containers become the new open one.
    bool put(Json v, boost::system::error_code& ec) {
        const bool container = v.is_array() || v.is_object();
        Json* slot = nullptr;
        JsonPathStep step;
        if (stack_.empty()) {
            root = std::move(v);
            slot = &root;
        } else if (Json& parent = *stack_.back(); parent.is_array()) {
            step.index = parent.size();
            parent.push_back(std::move(v));
            slot = &parent.back();
        } else {
            // Copied before try_emplace moves the key away. Only containers open a level, so a
            // scalar needs no step.
            if (container) step.key = key_;
            auto [it, inserted] = parent.get_ref<Json::object_t&>().try_emplace(std::move(key_), std::move(v));
            if (!inserted) {
                // try_emplace left the key and the value untouched.
                const std::span<const JsonPathStep> at(path_.data() + 1, path_.size() - 1);
                // The path leaves out the root's placeholder, so a repeat among the root's own
                // members arrives with an empty path.
                if (!policy_ || !*policy_ || !(*policy_)(at, key_)) {
                    duplicate = it->first;
                    ec = boost::json::error::syntax;
                    return false;
                }
                // No pointer on the stack leads into the replaced value: it was closed before its
                // repeated sibling began.
                it->second = std::move(v);
            }
            // on_key appends, so the name must be gone before the next one arrives, which may be
            // the first member of the container just placed.
            key_.clear();
            slot = &it->second;
        }
        if (container) {
            stack_.push_back(slot);
            path_.push_back(std::move(step));
        }
        return true;
    }

    const DuplicatePolicy* policy_ = nullptr;
    // The open containers from the root to the innermost, as pointers into `root`. They stay valid
    // because only the innermost one grows: an array may then move its elements, but none of those
    // is open at that moment, and the nodes of an object's map do not move.
    std::vector<Json*> stack_;
    std::vector<JsonPathStep> path_;  // parallel to stack_; the root's step is a placeholder
    std::string text_;
    std::string key_;
    std::string number_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) { return parse_json_strict(text, DuplicatePolicy{}); }

Result<Json> parse_json_strict(std::string_view text, const DuplicatePolicy& duplicates) {
    boost::json::parse_options options;
    // Deeper nesting fails the parse, which also bounds the recursion of later work on the value,
    // such as dump.
    options.max_depth = 512;
    boost::json::basic_parser<JsonBuilder> parser(options, &duplicates);
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Checked first, because a refused repeat stops the parse as well and would otherwise get the
    // general text below.
    if (!parser.handler().duplicate.empty()) return Error::invalid(duplicate_field_text(parser.handler().duplicate));
    // Text after the value leaves `used` short of the size; cut-off input gives an error or a
    // parser that is not done.
    if (ec || used != text.size() || !parser.done()) return Error::invalid("expected a JSON value", "unreadable JSON");
    return std::move(parser.handler().root);
}

Result<Json> parse_json_noting_repeats(std::string_view text, std::vector<RepeatedMember>& repeats) {
    repeats.clear();
    const DuplicatePolicy note = [&repeats](std::span<const JsonPathStep> path, std::string_view key) {
        if (path.empty()) return false;  // a repeat among the root's own members
        // In {"a":{"b":{"c":1,"c":2}}} the path is a, b, which gives outer a, inner b, name c. In
        // {"a":{"c":1,"c":2}} it is just a, so inner is c itself. If the second step is an array
        // element, it has no name and inner stays empty.
        const std::string inner = path.size() > 1 ? (path[1].index ? std::string() : path[1].key) : std::string(key);
        repeats.push_back({path[0].key, inner, std::string(key)});
        return true;
    };
    return parse_json_strict(text, note);
}

void wipe_json_strings(Json& v) noexcept {
    // Iterative, so deeply nested input cannot exhaust the stack.
    std::vector<Json*> todo{&v};
    while (!todo.empty()) {
        Json* j = todo.back();
        todo.pop_back();
        if (j->is_string()) {
            auto& s = j->get_ref<std::string&>();
            // Unlike a plain memset, explicit_bzero is not optimised away. The length stays, so
            // the value remains a string, now of zero bytes.
            if (!s.empty()) explicit_bzero(s.data(), s.size());
        } else if (j->is_structured()) {
            for (auto& child : *j) todo.push_back(&child);
        }
    }
}

// The replace handler turns invalid UTF-8 into U+FFFD, where nlohmann's default would throw.
std::string json_dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string json_dump(const OJson& v) { return v.dump(-1, ' ', false, OJson::error_handler_t::replace); }

}  // namespace korvi::base
