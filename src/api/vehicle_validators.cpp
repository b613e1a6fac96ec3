/*
 * Checks the request bodies of the vehicle routes: buying, towing, insurance, finance, key sharing
 * and workshop builds. Each validator runs check_frame first, which settles that the body is an
 * object with known members, and then chains smaller checks, passing on the first sentence that
 * comes back. A quote and its matching order or booking share the same choice checks, so both
 * accept the same selection. Bodies that confirm a total end with check_key_and_total. The only
 * state kept between calls is the compiled patterns.
 */
#include "api/vehicle_validators.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <re2/re2.h>

#include "api/api_texts.hpp"

namespace korvi::api {

namespace {

using base::check_number;
using base::check_text;
using base::check_yes_no;
using base::find_member;
using base::full_match;
using base::max_id;
using base::string_of;

// Upper limit for every amount that goes through check_amount, the confirmed total included; the
// limit itself is accepted.
constexpr double max_amount = 100'000'000.0;

// This and the pattern functions below hold a function-local static, which C++ initialises once
// even when several threads make the first call together.
const RE2& vehicle_request_key_re() {
    static const RE2 re("^[A-Za-z0-9_-]{8,64}$");
    return re;
}
// Lower case only: "sultan2" matches, "Sultan2" does not.
const RE2& vehicle_model_re() {
    static const RE2 re("^[a-z0-9_]{1,40}$");
    return re;
}
const RE2& part_name_re() {
    static const RE2 re("^[A-Za-z0-9]{1,24}$");
    return re;
}
const RE2& tyre_name_re() {
    static const RE2 re("^[a-z_]{1,16}$");
    return re;
}
const RE2& addon_name_re() {
    static const RE2 re("^[a-z_]{1,24}$");
    return re;
}

// Compared exactly, including case. Two of these names, pearlescentColor and wheelColor, are also
// number members of modValue, which are listed separately in mod_numbers.
constexpr std::array<std::string_view, 16> mod_types{
    "performance",  "turbo",     "body",  "windowTint",       "wheels", "tyres",     "primaryColor", "secondaryColor",
    "pearlescentColor", "wheelColor", "xenon", "neon", "tyresmoke", "livery", "alarm", "subwoofer",
};

// One number member of modValue with the bounds handed to check_number. A new entry must also be
// added to the allowed names in check_change, which would otherwise refuse it as unknown before
// its range is looked at.
struct ModNumber {
    std::string_view name;
    std::int64_t min;
    std::int64_t max;
};

// In the order they are checked.
constexpr std::array<ModNumber, 10> mod_numbers{{
    {"level", -1, 49},
    {"r", 0, 255},
    {"g", 0, 255},
    {"b", 0, 255},
    {"wheelType", 0, 12},
    {"wheelIndex", -1, 249},
    {"pearlescentColor", 0, 160},
    {"wheelColor", 0, 160},
    {"colorId", -2, 160},
    {"index", -1, 99},
}};

// The kind of a tagged object member ("delivery", "venue"), or nullptr when the member is not an object
// whose "kind" is a text.
const std::string* kind_of(const Json& body, std::string_view key) {
    const Json* v = find_member(body, key);
    if (!v || !v->is_object()) return nullptr;
    const Json* kind = find_member(*v, "kind");
    if (!kind || !kind->is_string()) return nullptr;
    // The pointer refers to the text inside the body, so it is valid only while the body lives
    // unchanged. A non-null result also tells the caller that the member exists and is an object.
    return &string_of(*kind);
}

// Accepts one boolean or an array of exactly four: true and [true, false, true, true] pass, [true,
// false] does not.
bool is_switch(const Json& v) {
    if (v.is_boolean()) return true;
    if (!v.is_array() || v.size() != 4) return false;
    for (const Json& e : v)
        if (!e.is_boolean()) return false;
    return true;
}

// Judges one entry of "items". The type is settled before the value is opened, and the members of
// the value are then checked by their own rules, whatever the type is.
CheckResult check_change(const Json& change) {
    if (!change.is_object()) return texts::change_format;
    if (auto r = reject_unknown_keys(change, {"modType", "modValue"})) return r;
    const Json* type = find_member(change, "modType");
    bool known = false;
    if (type && type->is_string())
        for (std::string_view t : mod_types)
            if (string_of(*type) == t) known = true;
    if (!known) return texts::change_not_bookable;
    const Json* value = find_member(change, "modValue");
    if (!value || !value->is_object()) return texts::change_format;
    const Json& v = *value;
    if (auto r = reject_unknown_keys(v, {"modName", "tyreId", "enabled", "level", "r", "g", "b", "wheelType",
                                         "wheelIndex", "pearlescentColor", "wheelColor", "colorId", "index"}))
        return r;
    if (const Json* name = find_member(v, "modName"); name && !full_match(*name, part_name_re()))
        return texts::part_name;
    if (const Json* tyre = find_member(v, "tyreId"); tyre && !full_match(*tyre, tyre_name_re()))
        return texts::tyre_name;
    if (const Json* enabled = find_member(v, "enabled"); enabled && !is_switch(*enabled)) return texts::switch_yes_no;
    for (const ModNumber& n : mod_numbers)
        if (auto r = check_number(v, n.name, n.min, n.max, false)) return r;
    return std::nullopt;
}

}  // namespace

CheckResult check_request_key(const Json& body) {
    const Json* key = find_member(body, "requestKey");
    if (!key || !full_match(*key, vehicle_request_key_re())) return texts::request_key;
    return std::nullopt;
}

CheckResult check_amount(const Json& body, std::string_view key, double minimum) {
    const Json* v = find_member(body, key);
    if (!v || !v->is_number()) return texts::amount;
    const double d = v->get<double>();
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // as well. Fractions are allowed: with a minimum of 100, 100.5 passes and 99.5 fails.
    if (!(d >= minimum && d <= max_amount)) return texts::amount;
    return std::nullopt;
}

// The key is checked before the total, so a body with both wrong gets the key's sentence. A total
// of 0 is accepted.
CheckResult check_key_and_total(const Json& body) {
    if (auto r = check_request_key(body)) return r;
    return check_amount(body, "confirmTotal", 0.0);
}

CheckResult check_vehicle_choice(const Json& body) {
    const Json* model = find_member(body, "model");
    if (!model || !full_match(*model, vehicle_model_re())) return texts::pick_vehicle;

    const Json* colours = find_member(body, "colours");
    if (!colours || !colours->is_object()) return texts::pick_colours;
    if (auto r = reject_unknown_keys(*colours, {"primary", "secondary"})) return r;
    if (auto r = check_number(*colours, "primary", 0, 15, true)) return r;
    if (auto r = check_number(*colours, "secondary", 0, 15, true)) return r;

    const std::string* kind = kind_of(body, "delivery");
    const Json* delivery = find_member(body, "delivery");
    // The delivery pointer is dereferenced only behind a non-null kind, which guarantees an
    // object. The allowed members depend on the kind, so a garageId sent with "dealership" is
    // refused.
    if (kind && *kind == "garage") {
        if (auto r = reject_unknown_keys(*delivery, {"kind", "garageId"})) return r;
        return check_number(*delivery, "garageId", 1, max_id, true);
    }
    if (kind && *kind == "dealership") return reject_unknown_keys(*delivery, {"kind"});
    return texts::pick_delivery;
}

CheckResult check_venue(const Json& body) {
    const std::string* kind = kind_of(body, "venue");
    const Json* venue = find_member(body, "venue");
    if (kind && *kind == "workshop") {
        if (auto r = reject_unknown_keys(*venue, {"kind", "siteKey"})) return r;
        // Site keys may be negative, so the range runs both ways and zero has to be excluded
        // separately below: -7 passes, 0 gets the pick_workshop sentence.
        if (auto r = check_number(*venue, "siteKey", -max_id, max_id, true)) return r;
        std::int64_t site = 0;
        // Dereferencing the lookup relies on the required check_number just above having passed.
        // Since site starts at 0, a value that was never written would be refused too.
        base::json_int64(*find_member(*venue, "siteKey"), site);
        if (site == 0) return texts::pick_workshop;
        return std::nullopt;
    }
    if (kind && *kind == "npc_bay") return reject_unknown_keys(*venue, {"kind"});
    return texts::pick_venue;
}

CheckResult check_build_items(const Json& body) {
    const Json* items = find_member(body, "items");
    if (!items || !items->is_array()) return texts::pick_change;
    // One to 40 changes are accepted. An empty array gets the count sentence, while a missing or
    // non-array member gets pick_change.
    if (items->empty() || items->size() > 40) return texts::build_count;
    for (const Json& change : *items)
        if (auto r = check_change(change)) return r;
    return std::nullopt;
}

CheckResult validate_vehicle_quote(const Json& body) {
    if (auto r = check_frame(body, {"model", "colours", "delivery"})) return r;
    return check_vehicle_choice(body);
}

CheckResult validate_vehicle_order(const Json& body) {
    if (auto r = check_frame(body, {"model", "colours", "delivery", "requestKey", "confirmTotal"})) return r;
    if (auto r = check_vehicle_choice(body)) return r;
    return check_key_and_total(body);
}

CheckResult validate_request_key(const Json& body) {
    if (auto r = check_frame(body, {"requestKey"})) return r;
    return check_request_key(body);
}

CheckResult validate_tow(const Json& body) {
    if (auto r = check_frame(body, {"garageId", "requestKey", "confirmTotal"})) return r;
    if (auto r = check_number(body, "garageId", 1, max_id, true)) return r;
    return check_key_and_total(body);
}

CheckResult validate_insurance_purchase(const Json& body) {
    if (auto r = check_frame(body, {"companyId", "addons", "requestKey", "confirmTotal"})) return r;
    if (auto r = check_number(body, "companyId", 1, max_id, true)) return r;
    // Add-ons are optional: an absent member, null and an empty array all pass. Otherwise at most
    // 10 entries are allowed, and one bad name refuses the whole list.
    if (const Json* addons = find_member(body, "addons"); addons && !addons->is_null()) {
        if (!addons->is_array() || addons->size() > 10) return texts::addons;
        for (const Json& a : *addons)
            if (!full_match(a, addon_name_re())) return texts::addons;
    }
    return check_key_and_total(body);
}

CheckResult validate_insurance_renewal(const Json& body) {
    if (auto r = check_frame(body, {"requestKey", "confirmTotal"})) return r;
    return check_key_and_total(body);
}

CheckResult validate_insurance_autorenew(const Json& body) {
    if (auto r = check_frame(body, {"on"})) return r;
    return check_yes_no(body, "on", true);
}

CheckResult validate_finance_payment(const Json& body) {
    if (auto r = check_frame(body, {"kind", "amount", "requestKey", "confirmTotal"})) return r;
    const Json* kind = find_member(body, "kind");
    // Stays null when the kind is missing or not a text, which leads to the same pick_payment
    // answer as an unknown kind.
    const std::string* k = kind && kind->is_string() ? &string_of(*kind) : nullptr;
    if (k && (*k == "settle" || *k == "arrears")) {
        // Only an overpayment names its own amount. "settle" with an amount of 500 is refused,
        // with null or none it passes; "overpay" needs at least 100.
        const Json* amount = find_member(body, "amount");
        if (amount && !amount->is_null()) return texts::overpay_only;
    } else if (k && *k == "overpay") {
        if (auto r = check_amount(body, "amount", 100.0)) return r;
    } else {
        return texts::pick_payment;
    }
    return check_key_and_total(body);
}

CheckResult validate_key_share(const Json& body) {
    if (auto r = check_frame(body, {"targetCharacterId"})) return r;
    return check_number(body, "targetCharacterId", 1, max_id, true);
}

CheckResult validate_build_quote(const Json& body) {
    if (auto r = check_frame(body, {"venue", "items"})) return r;
    if (auto r = check_venue(body)) return r;
    return check_build_items(body);
}

// Takes what a build quote takes plus the note, key and total. The note is checked after the items
// and before the key, which decides the sentence when several members are wrong.
CheckResult validate_build_booking(const Json& body) {
    if (auto r = check_frame(body, {"venue", "items", "requestKey", "confirmTotal", "note"})) return r;
    if (auto r = check_venue(body)) return r;
    if (auto r = check_build_items(body)) return r;
    if (auto r = check_text(body, "note", 200, false, false)) return r;
    return check_key_and_total(body);
}

}  // namespace korvi::api
