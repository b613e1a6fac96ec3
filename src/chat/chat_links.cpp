/*
 * Links a further region's account to the chat account in two calls tied together by a challenge
 * id. The start picks an already linked region as anchor, trades its assertion for a challenge,
 * then sends the new region's assertion with that challenge and hands back a preview. The confirm
 * posts the id and puts the returned links into the chat state. Both stop at the first failure,
 * and the state is copied out or replaced in short locked sections that do not span a co_await.
 */
#include "chat/chat_links.hpp"

#include <variant>

#include "base/secret.hpp"
#include "base/sensitive.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_keeper.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_texts.hpp"
#include "context/app_context.hpp"
#include "session/session_secrets.hpp"

namespace korvi::chat {

namespace {

// Only the first "{name}" is replaced, 6 being its length; a sentence without it comes back
// unchanged.
std::string with_name(std::string_view sentence, base::Region region) {
    std::string out(sentence);
    const std::size_t at = out.find("{name}");
    if (at != std::string::npos) out.replace(at, 6, link_region_name(region));
    return out;
}

ChatError odd_answer() { return ChatError::make(base::ErrorKind::server, texts::odd_link_answer); }

// Tells that a token is held, not that the backend still accepts it: a refusal shows up later in
// the assertion fetch and is reported through link_error.
bool has_backend_session(base::Region region) { return session::session_token(region).has_value(); }

}  // namespace

std::string_view link_region_name(base::Region region) noexcept {
    switch (region) {
        case base::Region::en: return "KorviRP";
        case base::Region::bs: return "KorviRP Vardel";
        case base::Region::vc: return "KorviRP Vardel Voice";
    }
    // Covers a value that matches no case, since the switch has no default.
    return "KorviRP";
}

bool is_challenge_id(std::string_view id) noexcept {
    if (id.size() < 16 || id.size() > 64) return false;
    for (char c : id) {
        // Explicit ranges keep the test to ASCII whatever the locale, and a byte above 127 fails
        // each of them whether char is signed or not.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

ChatError link_error(AssertionError reason, base::Region region) {
    switch (reason) {
        case AssertionError::banned:
        case AssertionError::locked:
        case AssertionError::forbidden:
            return ChatError::make(base::ErrorKind::forbidden, with_name(texts::link_account_refused, region));
        case AssertionError::unauthorized:
            return ChatError::make(base::ErrorKind::session_expired, with_name(texts::link_sign_in_again, region));
        case AssertionError::rate_limited: return ChatError::make(base::ErrorKind::rate_limited, texts::link_too_many);
        case AssertionError::offline: return ChatError::make(base::ErrorKind::offline, texts::link_offline);
        // These two leave the switch for the general server error below, as would a value that
        // matches no case.
        case AssertionError::unavailable:
        case AssertionError::other: break;
    }
    return ChatError::make(base::ErrorKind::server, with_name(texts::link_cannot_confirm, region));
}

base::Task<ChatResult<base::Json>> korvichat_link_start(context::AppContext& app, base::Region region) {
    // The handle is held to the end, so both requests carry the same token even if another session
    // is published in between.
    auto current = current_chat_session();
    if (!current) co_return ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);
    if (!has_backend_session(region))
        co_return ChatError::invalid(with_name(texts::link_sign_in_first, region));

    const base::Json links = with_chat_state([](const ChatState& s) { return s.links; });
    std::optional<base::Region> anchor;
    for (base::Region r : linked_regions(links)) {
        // The region being added cannot serve as its own anchor. With en and vc linked and signed
        // in, adding bs picks en; if en has no backend session, it picks vc.
        if (r == region || !has_backend_session(r)) continue;
        anchor = r;
        break;
    }
    if (!anchor) co_return ChatError::invalid(texts::link_anchor_missing);

    auto anchor_proof = co_await fetch_chat_assertion(app, *anchor);
    // The error names the anchor, because that account's proof failed and not the new region's.
    if (auto* reason = std::get_if<AssertionError>(&anchor_proof)) co_return link_error(*reason, *anchor);
    base::Json challenge_body = base::Json::object();
    challenge_body["assertion"] = std::string(std::get<base::SecretBuffer>(anchor_proof).view());
    anchor_proof = AssertionError::other;  // the proof's buffer wipes itself
    auto challenge = co_await call_route(app, "links.challenge", {}, std::move(challenge_body),
                                         base::SecretBuffer(current->session->token()));
    if (!challenge) co_return std::move(challenge).error();
    std::string challenge_id;
    if (challenge->is_object()) {
        auto it = challenge->find("challenge_id");
        if (it != challenge->end() && it->is_string() && is_challenge_id(it->get_ref<const std::string&>()))
            challenge_id = it->get<std::string>();
    }
    // Empty stands for a missing, non-text or malformed id alike, as is_challenge_id accepts
    // nothing shorter than 16 characters.
    if (challenge_id.empty()) co_return odd_answer();

    // Asked for only once a challenge is held, so a refused anchor ends the flow before the new
    // region is contacted for a proof.
    auto proof = co_await fetch_chat_assertion(app, region);
    if (auto* reason = std::get_if<AssertionError>(&proof)) co_return link_error(*reason, region);
    base::Json complete_body = base::Json::object();
    complete_body["assertion"] = std::string(std::get<base::SecretBuffer>(proof).view());
    // Copied rather than moved, because the result below needs the id again.
    complete_body["challenge_id"] = challenge_id;
    proof = AssertionError::other;
    auto complete = co_await call_route(app, "links.complete", {}, std::move(complete_body),
                                        base::SecretBuffer(current->session->token()));
    if (!complete) co_return std::move(complete).error();
    if (!complete->is_object()) co_return odd_answer();
    auto preview = complete->find("preview");
    if (preview == complete->end() || !preview->is_object()) co_return odd_answer();

    base::Json kept = std::move(*preview);
    base::strip_sensitive_fields(kept);
    // "challenge_id" sorts before "preview": the members come out in that order.
    base::Json result = base::Json::object();
    result["challenge_id"] = std::move(challenge_id);
    result["preview"] = std::move(kept);
    co_return result;
}

base::Task<ChatResult<base::Json>> korvichat_link_confirm(context::AppContext& app, std::string challenge_id) {
    // Checked before the session, so malformed text is reported as such even when signed out, and
    // no request is sent.
    if (!is_challenge_id(challenge_id)) co_return ChatError::invalid(texts::bad_link_request);
    auto current = current_chat_session();
    if (!current) co_return ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);

    base::Json body = base::Json::object();
    body["challenge_id"] = std::move(challenge_id);
    auto answer = co_await call_route(app, "links.confirm", {}, std::move(body),
                                      base::SecretBuffer(current->session->token()));
    // Gives up this call's share of the token once the request is over, so it no longer delays the
    // wipe.
    current.reset();
    if (!answer) co_return answer;

    // Points into the answer, so it must be parsed before strip_sensitive_fields works on that
    // object. Null stands for a missing member and parses to an empty list.
    const base::Json* links = nullptr;
    if (answer->is_object())
        if (auto it = answer->find("links"); it != answer->end()) links = &*it;
    base::Json parsed = parse_chat_links(links);
    with_chat_state([&](ChatState& s) { s.links = std::move(parsed); });
    // Must follow the store above, because the event's payload is read from the record.
    emit_chat_session(app);
    request_chat_refresh();
    base::strip_sensitive_fields(*answer);
    co_return answer;
}

}  // namespace korvi::chat
