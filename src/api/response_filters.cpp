/*
 * Cuts backend answers down by editing the parsed JSON in place. The character and event filters
 * share one template that keeps a listed set of member names and erases the rest, while the event
 * list filter works the other way round and erases two named members from each entry. An answer of
 * another shape passes through unchanged.
 */
#include "api/response_filters.hpp"

#include <array>
#include <string_view>

namespace korvi::api {

namespace {

// The size is written out, so it must change with the list: a surplus name does not compile, while
// a dropped one leaves an empty name at the end that would match an empty key.
constexpr std::array<std::string_view, 29> character_members{
    "id",          "first_name",      "last_name",         "age",         "gender",          "date_of_birth",
    "dob",         "nationality",     "last_played",       "playtime_minutes", "money_cash", "money_bank",
    "wealth_tier", "phone_number",    "id_number",         "character_story", "character_description", "traits",
    "standing_xp", "standing_tier_max", "drovanel_points", "languages",   "created_at",      "setup_complete",
    "ck",          "is_ck",           "job",               "height",      "weight",
};

constexpr std::array<std::string_view, 26> event_members{
    "id",          "slug",           "title",            "summary",      "description",   "body",
    "category",    "location",       "banner_url",       "starts_at",    "ends_at",       "capacity",
    "going_count", "interested_count", "status",         "host_username", "rsvp_open",    "created_at",
    "rating_average", "rating_count", "avg_stars",       "review_count", "reward_kp",     "is_official",
    "is_staff_supported", "is_featured",
};

template <std::size_t N>
void keep_members(base::Json& answer, std::string_view member, const std::array<std::string_view, N>& kept) {
    if (!answer.is_object()) return;
    const auto found = answer.find(member);
    if (found == answer.end() || !found->is_object()) return;
    base::Json& record = *found;
    // Erasing returns the iterator after the removed member, so the loop steps forward itself only
    // past a kept one.
    for (auto it = record.begin(); it != record.end();) {
        bool keep = false;
        for (std::string_view k : kept)
            if (it.key() == k) keep = true;
        if (keep)
            ++it;
        else
            it = record.erase(it);
    }
}

}  // namespace

void filter_character(base::Json& answer, const QueryMap&) { keep_members(answer, "character", character_members); }

void filter_event(base::Json& answer, const QueryMap&) { keep_members(answer, "event", event_members); }

void filter_event_list(base::Json& answer, const QueryMap& query) {
    // The comparison is exact, so "Mine" or an absent scope goes on to the removal.
    if (const auto scope = query.find("scope"); scope != query.end() && scope->second == "mine") return;
    if (!answer.is_object()) return;
    const auto events = answer.find("events");
    if (events == answer.end() || !events->is_array()) return;
    for (base::Json& e : *events) {
        if (!e.is_object()) continue;
        e.erase("reviewer_note");
        e.erase("submitted_by");
    }
}

}  // namespace korvi::api
