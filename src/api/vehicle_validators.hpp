#pragma once
// Body validators of the vehicle routes: buying, building, towing, insuring, financing and sharing keys.
// Same frame and field rules as body_validators.hpp. Every request that books, buys, tows, insures or
// pays carries a request key (made fresh for each confirmation, reused on retry) and the total the
// player confirmed ("confirmTotal").

#include <string_view>

#include "api/body_validators.hpp"

namespace korvi::api {

/// "requestKey" must be a text of 8 to 64 of A-Z, a-z, 0-9, "_" and "-", else "A request key is missing".
CheckResult check_request_key(const Json& body);
/// The member must be a JSON number (integer or fraction) from `minimum` to 100,000,000, else "An amount
/// is missing or out of range" (absent and null included).
CheckResult check_amount(const Json& body, std::string_view key, double minimum);
/// `check_request_key`, then `check_amount` ("confirmTotal", 0).
CheckResult check_key_and_total(const Json& body);
/// Model, colours and delivery of a vehicle purchase.
CheckResult check_vehicle_choice(const Json& body);
/// The venue of build work: a workshop with a non-zero site key, or an NPC bay.
CheckResult check_venue(const Json& body);
/// The build: 1 to 40 changes of the 16 modification types with bounded values.
CheckResult check_build_items(const Json& body);

CheckResult validate_vehicle_quote(const Json& body);
CheckResult validate_vehicle_order(const Json& body);
CheckResult validate_request_key(const Json& body);
CheckResult validate_tow(const Json& body);
CheckResult validate_insurance_purchase(const Json& body);
CheckResult validate_insurance_renewal(const Json& body);
CheckResult validate_insurance_autorenew(const Json& body);
CheckResult validate_finance_payment(const Json& body);
CheckResult validate_key_share(const Json& body);
CheckResult validate_build_quote(const Json& body);
CheckResult validate_build_booking(const Json& body);

}  // namespace korvi::api
