/*
 * Carries the player's answer to a sign-in request from input checks to the backend and back.
 * approval_decide first rejects what can be judged locally, then, for an approval only, may ask
 * for a confirmation on the device, and finally posts the decision with the region's session
 * token. The request is closed here when it has expired or when the backend gave a final answer.
 * Errors of input, confirmation or transport leave it open, so the player can try again.
 */
#include "approvals/approval_decide.hpp"

#include "api/backend_request.hpp"
#include "approvals/approval_request.hpp"
#include "approvals/approvals_texts.hpp"
#include "approvals/local_check.hpp"
#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "context/app_context.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::approvals {

namespace {

using nlohmann::json;

/// The local check of an approval: "none" with the switch off; otherwise "hello" after a confirmed
/// prompt, "unavailable" where no prompt can be shown, or the refused prompt's error.
base::Task<base::Result<std::string_view>> local_check_for_approval(context::AppContext& app) {
    // One snapshot serves both the switch and the prompt's language, so a change made while the
    // prompt is awaited cannot mix the two.
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    if (!prefs.approvalsHello) co_return check_none;
    const platform::HelloAvailability available = co_await check_hello_availability(app);
    // Where no prompt can be shown the approval still goes ahead, and the backend is told so
    // through localCheck; only a prompt that was shown and refused stops it.
    if (available != platform::HelloAvailability::available) co_return check_unavailable;
    const platform::HelloOutcome outcome = co_await verify_with_hello(app, std::string(approve_prompt(prefs.language)));
    co_return hello_outcome_check(outcome);
}

/// The backend's close status of an answer body (an object's "status"; "closed" otherwise).
std::string status_of(const json& body) {
    if (!body.is_object()) return std::string(close_closed);
    // A missing member is passed as null, which approval_close_status treats like an unknown word.
    auto it = body.find("status");
    return approval_close_status(it == body.end() ? nullptr : &*it);
}

}  // namespace

nlohmann::ordered_json approval_answer_json(const ApprovalAnswer& a) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["ok"] = a.ok;
    j["status"] = a.status;
    j["localCheck"] = a.local_check;
    return j;
}

std::string decide_path(std::string_view id) { return "/api/launcher/approvals/" + std::string(id) + "/decide"; }

base::Task<base::Result<ApprovalAnswer>> approval_decide(context::AppContext& app, DecideInput input) {
    if (!is_approval_id(input.id)) co_return base::Error::invalid(texts::unknown_request);
    // Anything but the exact word "approve" counts as not approving, and the next line then
    // accepts only "deny", so "Approve" is refused as invalid.
    const bool approve = input.decision == "approve";
    if (!approve && input.decision != "deny") co_return base::Error::invalid(texts::approve_or_deny);
    if (approve) {
        if (input.not_me.value_or(false)) co_return base::Error::invalid(texts::approve_not_me);
        // A cheap range test before the lookup. A number such as 50 passes here but is still
        // refused further down unless it is one of the request's three options.
        if (!input.number || *input.number < 10 || *input.number > 99)
            co_return base::Error::invalid(texts::pick_shown_number);
    }
    auto request = find_open_approval(input.region, input.id);
    if (!request) co_return base::Error::not_found(texts::request_not_open);
    if (approve) {
        const auto& o = request->options;
        if (*input.number != o[0] && *input.number != o[1] && *input.number != o[2])
            co_return base::Error::invalid(texts::pick_one_of_three);
    }
    const std::int64_t now = base::now_unix_ms();
    // The sign test comes first because a negative clock value cast to unsigned would be huge and
    // expire every request. With a deadline of 1,000,000 and the 3 s grace, an answer at 1,002,999
    // still goes out and one at 1,003,000 closes the request.
    if (now >= 0 && static_cast<std::uint64_t>(now) >= request->deadline + deadline_grace_ms) {
        close_approval(app, input.region, input.id, close_expired);
        co_return ApprovalAnswer{false, std::string(close_expired), std::string(check_none)};
    }

    std::string_view local = check_none;
    // Denials skip the prompt, so they are sent with "none" whatever the preference says.
    if (approve) {
        auto checked = co_await local_check_for_approval(app);
        if (!checked) co_return checked.error();
        local = *checked;
    }

    // Read only after the prompt, which can stay open for a while, so a sign-out during that time
    // is noticed here and no earlier token is sent.
    auto token = session::session_token(input.region);
    if (!token) co_return base::Error::session_expired(texts::not_signed_in);
    auto url = api::backend_url(input.region, decide_path(input.id), nullptr);
    if (!url) co_return url.error();
    // Written with its keys in ascending order.
    base::Json body = base::Json::object();
    body["decision"] = approve ? "approve" : "deny";
    body["localCheck"] = local;
    // The two kinds of answer differ in one member: an approval carries the picked number, a
    // denial carries notMe, written as false when the input left it out.
    if (approve) body["number"] = *input.number;
    else body["notMe"] = input.not_me.value_or(false);
    auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::POST, std::move(*url),
                                                     std::move(token), std::move(body));
    if (!answer) co_return answer.error();

    const std::uint16_t status = answer->status;
    if (answer->ok()) {
        const json value = api::answer_json(answer->body);
        const std::string closed = status_of(value);
        close_approval(app, input.region, input.id, closed);
        // Each test protects the next: a const lookup of a missing key is undefined, and get<bool>
        // throws on another type. A body of {"ok": 1, "status": "used"} therefore gives ok false
        // with status "used".
        const bool ok = value.is_object() && value.contains("ok") && value["ok"].is_boolean() && value["ok"].get<bool>();
        co_return ApprovalAnswer{ok, closed, std::string(local)};
    }
    // The session is expired but the approval is not closed, since the backend has not decided on
    // it.
    if (status == 401) {
        api::expire_session(app, input.region);
        co_return base::Error::session_expired(texts::sign_in_ended);
    }
    // These statuses are final for the request, so they are answered as a result with ok false and
    // not as an error, and the caller gets the reason in the status.
    if (status == 404 || status == 409 || status == 410) {
        const std::string closed = status_of(api::answer_json(answer->body));
        close_approval(app, input.region, input.id, closed);
        co_return ApprovalAnswer{false, closed, std::string(local)};
    }
    co_return api::error_from_status(status, answer->body);
}

}  // namespace korvi::approvals
