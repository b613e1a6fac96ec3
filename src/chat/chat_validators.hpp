#pragma once
// The body validators of the chat routes, one per validated route (routes that share one name it once):
// each takes the request body (JSON null when none was given) and answers no error or one fixed
// sentence, which the request gate turns into an error of kind invalid. For an object body the frame
// runs first: the body must be an object ("Request body must be an object"), hold no member outside the
// route's list ("That request has a field the launcher does not send") and, for update routes, hold at
// least one member ("Nothing to change"); then the member checks in their fixed order. The two position
// routes take a list instead. Pure; any thread.

#include "base/field_checks.hpp"

namespace korvi::chat {

base::CheckResult validate_me_onboarding(const base::Json& body);
base::CheckResult validate_users_me_update(const base::Json& body);
base::CheckResult validate_users_me_settings_update(const base::Json& body);
base::CheckResult validate_push_register(const base::Json& body);
base::CheckResult validate_push_unregister(const base::Json& body);
base::CheckResult validate_interviews_book(const base::Json& body);
base::CheckResult validate_cosmetics_purchase(const base::Json& body);
base::CheckResult validate_cosmetics_equip(const base::Json& body);
base::CheckResult validate_links_confirm(const base::Json& body);
base::CheckResult validate_me_delete(const base::Json& body);
base::CheckResult validate_relationships_create(const base::Json& body);
base::CheckResult validate_relationships_put(const base::Json& body);
base::CheckResult validate_relationships_update(const base::Json& body);
base::CheckResult validate_dms_open(const base::Json& body);
base::CheckResult validate_dms_update(const base::Json& body);
base::CheckResult validate_groups_create(const base::Json& body);
base::CheckResult validate_groups_update(const base::Json& body);
base::CheckResult validate_messages_create(const base::Json& body);
base::CheckResult validate_messages_update(const base::Json& body);
base::CheckResult validate_channels_read(const base::Json& body);
base::CheckResult validate_spaces_create(const base::Json& body);
base::CheckResult validate_spaces_update(const base::Json& body);
base::CheckResult validate_members_update(const base::Json& body);
base::CheckResult validate_bans_put(const base::Json& body);
base::CheckResult validate_bans_delete(const base::Json& body);
base::CheckResult validate_channels_create(const base::Json& body);
base::CheckResult validate_channels_positions(const base::Json& body);
base::CheckResult validate_channels_update(const base::Json& body);
base::CheckResult validate_overwrites_put(const base::Json& body);
base::CheckResult validate_roles_create(const base::Json& body);
base::CheckResult validate_roles_positions(const base::Json& body);
base::CheckResult validate_roles_update(const base::Json& body);
base::CheckResult validate_invites_create(const base::Json& body);
base::CheckResult validate_voice_join(const base::Json& body);
base::CheckResult validate_calls_start(const base::Json& body);
base::CheckResult validate_calls_ring(const base::Json& body);
base::CheckResult validate_rtc_publish(const base::Json& body);
base::CheckResult validate_rtc_unpublish(const base::Json& body);
base::CheckResult validate_rtc_subscribe(const base::Json& body);
base::CheckResult validate_rtc_answer(const base::Json& body);
base::CheckResult validate_rtc_unsubscribe(const base::Json& body);
base::CheckResult validate_rtc_layer(const base::Json& body);
base::CheckResult validate_rtc_state(const base::Json& body);
base::CheckResult validate_voice_moderate(const base::Json& body);
base::CheckResult validate_reports_create(const base::Json& body);
base::CheckResult validate_sanctions_appeal(const base::Json& body);
base::CheckResult validate_mod_reports_resolve(const base::Json& body);
base::CheckResult validate_mod_sanctions_create(const base::Json& body);
base::CheckResult validate_mod_appeals_decide(const base::Json& body);
base::CheckResult validate_mod_breakglass_open(const base::Json& body);
base::CheckResult validate_mod_words_add(const base::Json& body);
base::CheckResult validate_mod_words_remove(const base::Json& body);
base::CheckResult validate_live_create(const base::Json& body);
base::CheckResult validate_live_update(const base::Json& body);
base::CheckResult validate_live_chat_send(const base::Json& body);
base::CheckResult validate_live_ban(const base::Json& body);
base::CheckResult validate_live_donate(const base::Json& body);
base::CheckResult validate_live_hand(const base::Json& body);
base::CheckResult validate_live_speaker(const base::Json& body);
base::CheckResult validate_announcements_post(const base::Json& body);
base::CheckResult validate_session_create(const base::Json& body);
base::CheckResult validate_session_attest(const base::Json& body);
base::CheckResult validate_links_challenge(const base::Json& body);
base::CheckResult validate_links_complete(const base::Json& body);
base::CheckResult validate_relationships_import(const base::Json& body);
base::CheckResult validate_crashes_report(const base::Json& body);

}  // namespace korvi::chat
