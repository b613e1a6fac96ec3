#pragma once
// "approval_decide": the player's answer to an open sign-in request, checked step by step, confirmed
// locally when the player asked for that, and sent to the region's backend.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::approvals {

struct DecideInput {
    base::Region region = base::Region::en;
    std::string id;
    std::string decision;                 // "approve" or "deny"
    std::optional<std::uint32_t> number;  // needed to approve
    std::optional<bool> not_me;           // a denial's "this wasn't me"
};

/// What the command answers: {"ok", "status", "localCheck"} in that order.
struct ApprovalAnswer {
    bool ok = false;
    std::string status;
    std::string local_check;
};
nlohmann::ordered_json approval_answer_json(const ApprovalAnswer& a);

/// "/api/launcher/approvals/<id>/decide".
std::string decide_path(std::string_view id);

/// In order, the first failure ending it (the request stays open unless said):
/// invalid "Unknown sign-in request" (id), "Approve or deny" (decision), "An approval cannot also be
/// marked as not you", "Pick the number shown on the sign-in screen" (no number of 10 to 99);
/// not_found "That sign-in request is no longer open"; invalid "Pick one of the three numbers"; past
/// deadline + 3 s the request closes "expired" and the answer is {false, "expired", "none"}; the local
/// check (a refused prompt is its forbidden error); session_expired "Not signed in"; the transport's
/// sentences. Then 2xx closes with the backend's status (ok only for a JSON true "ok"); 401 expires the
/// session (session_expired "Your launcher sign-in has ended. Sign in again"); 404, 409 and 410 close
/// with the backend's status and answer ok false; any other status is error_from_status's error.
/// The token copy is wiped with the request. Runs on: a runtime task.
base::Task<base::Result<ApprovalAnswer>> approval_decide(context::AppContext& app, DecideInput input);

}  // namespace korvi::approvals
