/*
 * Runs tables of JSON bodies through the vehicle, insurance, payment and workshop validators and
 * compares each answer with the expected message. Rows go through the shared run helper, where an
 * empty expectation means the body is accepted. Small text builders assemble the nested bodies
 * from JSON fragments, so a row spells out only the part it tests. Bodies with more than one fault
 * pin which check answers first, and that order decides the message a caller sees.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_texts.hpp"
#include "api/vehicle_validators.hpp"
#include "unit/api/validator_rows.hpp"

using namespace korvi::api;
using korvi::testing::repeat;
using korvi::testing::Row;
using korvi::testing::run;

namespace {

// Stops right after the colon, so a row appends the total as raw JSON and then closes the object.
// The key has 10 characters, within the accepted 8 to 64, so it never causes a refusal itself.
const std::string key_total = R"("requestKey":"order-0001","confirmTotal":)";

// All arguments are raw JSON text and are not quoted here. A non-empty extra must start with its
// own comma, since it lands directly behind the items value.
std::string build(const std::string& venue, const std::string& items, const std::string& extra = "") {
    return "{\"venue\":" + venue + ",\"items\":" + items + extra + "}";
}

// Puts quotes around the type but inserts the value as it stands, so the value must already be
// JSON, such as {} or {"level":50}.
std::string change(const std::string& type, const std::string& value) {
    return "{\"modType\":\"" + type + "\",\"modValue\":" + value + "}";
}

// A venue that passes, so rows about items fail for their items alone.
const std::string workshop = R"({"kind":"workshop","siteKey":4})";

}  // namespace

// A purchase is judged in the order model, colours, delivery, then key and total. Rows use this by
// leaving out later members: colour 16 comes without a delivery and still answers number.
TEST(VehicleValidators, PurchaseAndKeys) {
    // Ends with a comma, so each row using it must add another member.
    const std::string choice = R"("model":"sultan_rs","colours":{"primary":0,"secondary":15},)";
    // The delivery kind decides the other members: a garage needs garageId, while a dealership
    // refuses it as an unknown field, so the set of allowed names depends on kind. Colours are
    // accepted up to 15 and refused at 16. An order with a bad key and no model answers
    // pick_vehicle, because the choice comes before the key. Keys of 8 and 64 characters pass, 7
    // and 65 fail, and a dot is refused.
    run({
        {"quote to garage", validate_vehicle_quote, "{" + choice + R"("delivery":{"kind":"garage","garageId":3}})", {}},
        {"quote to dealership", validate_vehicle_quote, "{" + choice + R"("delivery":{"kind":"dealership"}})", {}},
        {"no body", validate_vehicle_quote, "", texts::body_not_object},
        {"model upper case", validate_vehicle_quote,
         R"({"model":"Sultan","colours":{"primary":0,"secondary":1},"delivery":{"kind":"dealership"}})",
         texts::pick_vehicle},
        {"no model", validate_vehicle_quote, R"({"delivery":{"kind":"dealership"}})", texts::pick_vehicle},
        {"colours array", validate_vehicle_quote, R"({"model":"a","colours":[0,1]})", texts::pick_colours},
        {"no secondary", validate_vehicle_quote,
         R"({"model":"a","colours":{"primary":0},"delivery":{"kind":"dealership"}})", texts::number},
        {"colour 16", validate_vehicle_quote, R"({"model":"a","colours":{"primary":16,"secondary":0}})",
         texts::number},
        {"colours extra", validate_vehicle_quote, R"({"model":"a","colours":{"primary":0,"secondary":0,"x":1}})",
         texts::unknown_field},
        {"garage without id", validate_vehicle_quote, "{" + choice + R"("delivery":{"kind":"garage"}})",
         texts::number},
        {"dealership with id", validate_vehicle_quote,
         "{" + choice + R"("delivery":{"kind":"dealership","garageId":3}})", texts::unknown_field},
        {"other delivery", validate_vehicle_quote, "{" + choice + R"("delivery":{"kind":"home"}})",
         texts::pick_delivery},
        {"kind not text", validate_vehicle_quote, "{" + choice + R"("delivery":{"kind":1}})", texts::pick_delivery},
        {"no delivery", validate_vehicle_quote, R"({"model":"a","colours":{"primary":0,"secondary":0}})",
         texts::pick_delivery},
        {"order", validate_vehicle_order, "{" + choice + R"("delivery":{"kind":"dealership"},)" + key_total + "12.5}",
         {}},
        {"order without key", validate_vehicle_order,
         "{" + choice + R"("delivery":{"kind":"dealership"},"confirmTotal":5})", texts::request_key},
        {"order choice first", validate_vehicle_order, R"({"requestKey":"x","confirmTotal":5})",
         texts::pick_vehicle},
        {"cancel", validate_request_key, R"({"requestKey":"abcdefgh"})", {}},
        {"key of 7", validate_request_key, R"({"requestKey":"abcdefg"})", texts::request_key},
        {"key of 64", validate_request_key, "{\"requestKey\":\"" + repeat("a", 64) + "\"}", {}},
        {"key of 65", validate_request_key, "{\"requestKey\":\"" + repeat("a", 65) + "\"}", texts::request_key},
        {"key with dot", validate_request_key, R"({"requestKey":"abcd.efgh"})", texts::request_key},
        {"key null", validate_request_key, R"({"requestKey":null})", texts::request_key},
        {"key share", validate_key_share, R"({"targetCharacterId":9})", {}},
        {"key share zero", validate_key_share, R"({"targetCharacterId":0})", texts::number},
        {"autorenew", validate_insurance_autorenew, R"({"on":true})", {}},
        {"autorenew null", validate_insurance_autorenew, R"({"on":null})", texts::yes_no},
    });
}

// Money follows other rules than ids and counts: 12.5 and 1e3 are valid totals, so the
// integer-only check must not be reused for amounts.
TEST(VehicleValidators, TotalsAndPayments) {
    // Totals run from 0 to 100000000 inclusive; 100000000.5 fails, so the bound is compared before
    // any rounding. The huge row is 2^64-1, which would turn negative if forced into a signed
    // 64-bit integer. An overpayment needs an amount of at least 100, so 99.99 fails. For settle,
    // a null amount counts as absent, but 0 counts as given and answers overpay_only; testing the
    // amount for zero instead of presence would miss that.
    run({
        {"total 0", validate_insurance_renewal, "{" + key_total + "0}", {}},
        {"total top", validate_insurance_renewal, "{" + key_total + "100000000}", {}},
        {"total fraction", validate_insurance_renewal, "{" + key_total + "12.5}", {}},
        {"total exponent", validate_insurance_renewal, "{" + key_total + "1e3}", {}},
        {"total negative", validate_insurance_renewal, "{" + key_total + "-0.01}", texts::amount},
        {"total over", validate_insurance_renewal, "{" + key_total + "100000000.5}", texts::amount},
        {"total huge", validate_insurance_renewal, "{" + key_total + "18446744073709551615}", texts::amount},
        {"total text", validate_insurance_renewal, "{" + key_total + "\"5\"}", texts::amount},
        {"total null", validate_insurance_renewal, "{" + key_total + "null}", texts::amount},
        {"no total", validate_insurance_renewal, R"({"requestKey":"order-0001"})", texts::amount},
        {"tow", validate_tow, "{\"garageId\":2," + key_total + "250}", {}},
        {"tow without garage", validate_tow, "{" + key_total + "250}", texts::number},
        {"insurance", validate_insurance_purchase,
         "{\"companyId\":1,\"addons\":[\"glass\",\"road_help\"]," + key_total + "900}", {}},
        {"insurance no add-ons", validate_insurance_purchase, "{\"companyId\":1,\"addons\":null," + key_total + "9}",
         {}},
        {"insurance 11 add-ons", validate_insurance_purchase,
         "{\"companyId\":1,\"addons\":[" + repeat("\"a\",", 10) + "\"a\"]," + key_total + "9}", texts::addons},
        {"insurance add-on digit", validate_insurance_purchase,
         "{\"companyId\":1,\"addons\":[\"glass2\"]," + key_total + "9}", texts::addons},
        {"overpay 100", validate_finance_payment, "{\"kind\":\"overpay\",\"amount\":100," + key_total + "100}", {}},
        {"overpay 99.99", validate_finance_payment, "{\"kind\":\"overpay\",\"amount\":99.99," + key_total + "100}",
         texts::amount},
        {"overpay no amount", validate_finance_payment, "{\"kind\":\"overpay\"," + key_total + "100}", texts::amount},
        {"settle null amount", validate_finance_payment, "{\"kind\":\"settle\",\"amount\":null," + key_total + "5}",
         {}},
        {"settle zero amount", validate_finance_payment, "{\"kind\":\"settle\",\"amount\":0," + key_total + "5}",
         texts::overpay_only},
        {"arrears", validate_finance_payment, "{\"kind\":\"arrears\"," + key_total + "5}", {}},
        {"no kind", validate_finance_payment, "{" + key_total + "5}", texts::pick_payment},
        {"other kind", validate_finance_payment, "{\"kind\":\"all\"," + key_total + "5}", texts::pick_payment},
        {"settle without key", validate_finance_payment, R"({"kind":"settle","confirmTotal":5})", texts::request_key},
    });
}

// A build is checked venue first, then the items, then the booking's own members: the body with no
// venue and an empty list answers pick_venue, and the empty booking answers build_count although
// its key is missing too.
TEST(VehicleValidators, Builds) {
    // The smallest change that passes, used wherever the change itself is not under test.
    const std::string turbo = change("turbo", R"({"enabled":true})");
    // Makes 39 changes with trailing commas and a last one without, 40 in all, because JSON allows
    // no comma before the closing bracket.
    const std::string forty = "[" + repeat(turbo + ",", 39) + turbo + "]";
    const std::string forty_one = "[" + repeat(turbo + ",", 40) + turbo + "]";
    // siteKey may be negative but not zero: -7 passes and 0 answers pick_workshop, while
    // -2147483648 is out of range and answers number. A list that is missing or not an array gets
    // pick_change, but an empty array gets build_count, like 41 changes. enabled takes one boolean
    // or an array of four; three fail. Some indexes reach below zero: colorId passes at -2 and
    // fails at -3, and wheelIndex passes at -1. Part names may hold digits, tyre names may not.
    run({
        {"quote", validate_build_quote, build(workshop, "[" + turbo + "]"), {}},
        {"npc bay", validate_build_quote, build(R"({"kind":"npc_bay"})", "[" + turbo + "]"), {}},
        {"npc bay with site", validate_build_quote, build(R"({"kind":"npc_bay","siteKey":4})", "[" + turbo + "]"),
         texts::unknown_field},
        {"site 0", validate_build_quote, build(R"({"kind":"workshop","siteKey":0})", "[" + turbo + "]"),
         texts::pick_workshop},
        {"site -7", validate_build_quote, build(R"({"kind":"workshop","siteKey":-7})", "[" + turbo + "]"), {}},
        {"site lowest", validate_build_quote,
         build(R"({"kind":"workshop","siteKey":-2147483648})", "[" + turbo + "]"), texts::number},
        {"site missing", validate_build_quote, build(R"({"kind":"workshop"})", "[" + turbo + "]"), texts::number},
        {"venue other", validate_build_quote, build(R"({"kind":"garage"})", "[" + turbo + "]"), texts::pick_venue},
        {"no venue", validate_build_quote, R"({"items":[]})", texts::pick_venue},
        {"40 changes", validate_build_quote, build(workshop, forty), {}},
        {"41 changes", validate_build_quote, build(workshop, forty_one), texts::build_count},
        {"no changes", validate_build_quote, build(workshop, "[]"), texts::build_count},
        {"items object", validate_build_quote, build(workshop, "{}"), texts::pick_change},
        {"no items", validate_build_quote, "{\"venue\":" + workshop + "}", texts::pick_change},
        {"change not object", validate_build_quote, build(workshop, "[1]"), texts::change_format},
        {"change extra", validate_build_quote, build(workshop, R"([{"modType":"turbo","modValue":{},"x":1}])"),
         texts::unknown_field},
        {"unknown type", validate_build_quote, build(workshop, "[" + change("nitro", "{}") + "]"),
         texts::change_not_bookable},
        {"type case", validate_build_quote, build(workshop, "[" + change("Turbo", "{}") + "]"),
         texts::change_not_bookable},
        {"no value", validate_build_quote, build(workshop, R"([{"modType":"turbo"}])"), texts::change_format},
        {"value extra", validate_build_quote, build(workshop, "[" + change("body", R"({"colour":1})") + "]"),
         texts::unknown_field},
        {"part name", validate_build_quote, build(workshop, "[" + change("body", R"({"modName":"Spoiler2"})") + "]"),
         {}},
        {"part name dash", validate_build_quote,
         build(workshop, "[" + change("body", R"({"modName":"spoiler-2"})") + "]"), texts::part_name},
        {"part name null", validate_build_quote, build(workshop, "[" + change("body", R"({"modName":null})") + "]"),
         texts::part_name},
        {"tyre", validate_build_quote, build(workshop, "[" + change("tyres", R"({"tyreId":"off_road"})") + "]"), {}},
        {"tyre digit", validate_build_quote, build(workshop, "[" + change("tyres", R"({"tyreId":"r17"})") + "]"),
         texts::tyre_name},
        {"neon four", validate_build_quote,
         build(workshop, "[" + change("neon", R"({"enabled":[true,false,true,true],"r":255,"g":0,"b":9})") + "]"), {}},
        {"neon three", validate_build_quote,
         build(workshop, "[" + change("neon", R"({"enabled":[true,false,true]})") + "]"), texts::switch_yes_no},
        {"enabled null", validate_build_quote, build(workshop, "[" + change("xenon", R"({"enabled":null})") + "]"),
         texts::switch_yes_no},
        {"colour -2", validate_build_quote, build(workshop, "[" + change("xenon", R"({"colorId":-2})") + "]"), {}},
        {"colour -3", validate_build_quote, build(workshop, "[" + change("xenon", R"({"colorId":-3})") + "]"),
         texts::number},
        {"wheel -1", validate_build_quote, build(workshop, "[" + change("wheels", R"({"wheelIndex":-1})") + "]"), {}},
        {"level 50", validate_build_quote, build(workshop, "[" + change("performance", R"({"level":50})") + "]"),
         texts::number},
        {"level 4.0", validate_build_quote, build(workshop, "[" + change("performance", R"({"level":4.0})") + "]"),
         texts::number},
        {"booking", validate_build_booking, build(workshop, "[" + turbo + "]", ",\"note\":\"Soon\"," + key_total + "5"),
         {}},
        {"booking note newline", validate_build_booking,
         build(workshop, "[" + turbo + "]", ",\"note\":\"a\\nb\"," + key_total + "5"), texts::text_field},
        {"booking without total", validate_build_booking,
         build(workshop, "[" + turbo + "]", ",\"requestKey\":\"order-0001\""), texts::amount},
        {"booking build before key", validate_build_booking, build(workshop, "[]", ""), texts::build_count},
    });
}
