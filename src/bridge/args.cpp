/*
 * Reads named, typed arguments out of a JSON payload and words the failure when one does not fit.
 * Typed readers fetch the value through require or optional, hand it to a base reader that returns
 * an error text on failure, and pass that text to fail. A non-empty failure text is the only
 * failure flag, shared by all reads on the object. Callers should stop at the first false result
 * and answer with failure().
 */
#include "bridge/args.hpp"

#include "base/json_strict.hpp"

namespace korvi::bridge {

using base::Json;

Args::Args(std::string_view command, Json payload, ArgFaults faults)
    : command_(command), payload_(std::move(payload)), faults_(std::move(faults)) {}

// A moved-from object is destroyed too; the JSON library leaves its payload null, so there is
// nothing left in it to wipe.
Args::~Args() { base::wipe_json_strings(payload_); }

// The pointer refers into the stored payload and is valid only while this object keeps that
// payload. An explicit null counts as present here, so the typed reader decides whether it fits.
const Json* Args::require(std::string_view key) {
    // Faults are checked before the payload, so a key marked unreadable fails even if the payload
    // holds a value for it.
    if (auto f = faults_.find(key); f != faults_.end()) {
        fail(key, f->second);
        return nullptr;
    }
    if (payload_.is_object()) {
        auto it = payload_.find(key);
        if (it != payload_.end()) return &*it;
    }
    failure_ = "command " + command_ + " missing required key " + std::string(key);
    return nullptr;
}

// Null has two meanings, absent or unreadable, and only the second records a failure. Callers tell
// them apart with failed().
const Json* Args::optional(std::string_view key) {
    if (auto f = faults_.find(key); f != faults_.end()) {
        fail(key, f->second);
        return nullptr;
    }
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    if (it == payload_.end() || it->is_null()) return nullptr;
    return &*it;
}

// Always returning false lets a reader record the reason and leave in one statement.
bool Args::fail(std::string_view key, std::string_view reason) {
    failure_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
    return false;
}

bool Args::text(std::string_view key, std::string& out) {
    const Json* v = require(key);
    if (!v) return false;
    if (auto e = base::read_string(*v, out)) return fail(key, *e);
    return true;
}

bool Args::opt_text(std::string_view key, std::optional<std::string>& out) {
    out.reset();
    const Json* v = optional(key);
    // An absent value succeeds with an empty out. Because failed() covers the whole object, this
    // also gives false when an earlier read had failed.
    if (!v) return !failed();
    // Reading into a local first means out stays empty if the value has the wrong type.
    std::string s;
    if (auto e = base::read_string(*v, s)) return fail(key, *e);
    out = std::move(s);
    return true;
}

bool Args::boolean(std::string_view key, bool& out) {
    const Json* v = require(key);
    if (!v) return false;
    if (auto e = base::read_bool(*v, out)) return fail(key, *e);
    return true;
}

bool Args::opt_boolean(std::string_view key, std::optional<bool>& out) {
    out.reset();
    const Json* v = optional(key);
    if (!v) return !failed();
    bool b = false;
    if (auto e = base::read_bool(*v, b)) return fail(key, *e);
    out = b;
    return true;
}

namespace {
// Shared by the required unsigned readers. The value is read as 64 bits with the width as limit;
// bits must match the width of T, since the cast would silently drop higher bits.
template <class T>
bool read_uint_arg(Args& a, std::string_view key, unsigned bits, T& out) {
    const Json* v = a.require(key);
    if (!v) return false;
    std::uint64_t x = 0;
    if (auto e = base::read_unsigned(*v, bits, x)) return a.fail(key, *e);
    out = static_cast<T>(x);
    return true;
}
}  // namespace

bool Args::u8(std::string_view key, std::uint8_t& out) { return read_uint_arg(*this, key, 8, out); }
bool Args::u32(std::string_view key, std::uint32_t& out) { return read_uint_arg(*this, key, 32, out); }
bool Args::u64(std::string_view key, std::uint64_t& out) { return read_uint_arg(*this, key, 64, out); }

bool Args::opt_u32(std::string_view key, std::optional<std::uint32_t>& out) {
    out.reset();
    const Json* v = optional(key);
    if (!v) return !failed();
    std::uint64_t x = 0;
    if (auto e = base::read_unsigned(*v, 32, x)) return fail(key, *e);
    out = static_cast<std::uint32_t>(x);
    return true;
}

bool Args::f64(std::string_view key, double& out) {
    const Json* v = require(key);
    if (!v) return false;
    if (auto e = base::read_double(*v, out)) return fail(key, *e);
    return true;
}

bool Args::region(std::string_view key, base::Region& out) {
    std::size_t i = 0;
    if (!vocab(key, base::region_names, i)) return false;
    // The cast is right only while region_names lists the names in the order of the Region
    // enumeration.
    out = static_cast<base::Region>(i);
    return true;
}

bool Args::vocab(std::string_view key, std::span<const std::string_view> names, std::size_t& index) {
    const Json* v = require(key);
    if (!v) return false;
    if (auto e = base::read_unit_variant(*v, names, index)) return fail(key, *e);
    return true;
}

// Accepts a plain name, or an object whose single key is the name. {"gravlox": {"round": 3}} gives
// the gravlox kind with round 3, while another listed name may stand alone or carry null. Both
// forms are first reduced to a name and an optional payload pointer, then checked together. As
// with region, the order of presence_screen_names must match the enumeration.
bool Args::presence_screen(std::string_view key, PresenceScreen& out) {
    const Json* v = require(key);
    if (!v) return false;
    constexpr std::size_t gravlox = static_cast<std::size_t>(PresenceScreen::Kind::gravlox);
    std::string name;
    const Json* payload = nullptr;
    if (v->is_string()) {
        name = v->get<std::string>();
    } else if (v->is_object()) {
        // The count is tested before begin() is used, so an empty object is refused here and never
        // dereferenced.
        if (v->size() != 1) return fail(key, base::invalid_value_text(*v, "map with a single key"));
        name = v->begin().key();
        payload = &v->begin().value();
    } else {
        return fail(key, base::invalid_type_text(*v, "string or map"));
    }
    // The list size stands for "not found", as no valid index can reach it.
    std::size_t index = presence_screen_names.size();
    for (std::size_t i = 0; i < presence_screen_names.size(); ++i)
        if (presence_screen_names[i] == name) index = i;
    if (index == presence_screen_names.size()) return fail(key, base::unknown_variant_text(name, presence_screen_names));
    if (index != gravlox) {
        // A member without data tolerates an explicit null but no other payload.
        if (payload && !payload->is_null()) return fail(key, base::invalid_type_text(*payload, "unit variant"));
        out = PresenceScreen{static_cast<PresenceScreen::Kind>(index), 0};
        return true;
    }
    // The gravlox member is a record; written as a plain name it has no round.
    if (!payload) return fail(key, base::invalid_type_text(*v, "struct variant"));
    if (!payload->is_object()) return fail(key, base::invalid_type_text(*payload, "struct variant"));
    // Only round is looked up; other members of the record are ignored.
    auto r = payload->find("round");
    if (r == payload->end()) return fail(key, base::missing_field_text("round"));
    std::uint64_t round = 0;
    if (auto e = base::read_unsigned(*r, 32, round)) return fail(key, *e);
    out = PresenceScreen{PresenceScreen::Kind::gravlox, static_cast<std::uint32_t>(round)};
    return true;
}

bool Args::text_list(std::string_view key, std::vector<std::string>& out) {
    const Json* v = require(key);
    if (!v) return false;
    if (!v->is_array()) return fail(key, base::invalid_type_text(*v, "a sequence"));
    // Earlier contents are dropped only once the value is known to be an array. If an item then
    // fails, out holds the items before it.
    out.clear();
    out.reserve(v->size());
    for (const auto& item : *v) {
        std::string s;
        if (auto e = base::read_string(item, s)) return fail(key, *e);
        out.push_back(std::move(s));
    }
    return true;
}

bool Args::opt_text_map(std::string_view key, std::optional<std::map<std::string, std::string>>& out) {
    out.reset();
    const Json* v = optional(key);
    if (!v) return !failed();
    if (!v->is_object()) return fail(key, base::invalid_type_text(*v, "a map"));
    // The map is filled locally and moved out at the end, so one bad value leaves out empty
    // instead of half filled.
    std::map<std::string, std::string> m;
    for (auto it = v->begin(); it != v->end(); ++it) {
        std::string s;
        if (auto e = base::read_string(it.value(), s)) return fail(key, *e);
        m.emplace(it.key(), std::move(s));
    }
    out = std::move(m);
    return true;
}

bool Args::json(std::string_view key, Json& out) {
    const Json* v = require(key);
    if (!v) return false;
    // A copy is handed out, so the caller's value does not depend on the payload, which is wiped
    // on destruction.
    out = *v;
    return true;
}

bool Args::opt_json(std::string_view key, Json& out) {
    const Json* v = optional(key);
    // An unreadable key also gives null, but the return value is then false.
    out = v ? *v : Json(nullptr);
    return !failed();
}

}  // namespace korvi::bridge
