/*
 * Answers the interface's questions about its sessions by joining two sources: the token cache,
 * which decides whether a region counts as signed in, and the session records, which supply the
 * name and times. Neither lookup depends on the other, so an entry may be signed in and still
 * carry default details. The touch path validates its input first and then edits an existing
 * record; no token text enters an answer.
 */
#include "session/session_commands.hpp"

#include "context/app_context.hpp"
#include "base/utf8.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"
#include "session/session_texts.hpp"

namespace korvi::session {

nlohmann::ordered_json session_info(context::AppContext& app) {
    auto answer = nlohmann::ordered_json::array();
    for (base::Region region : base::all_regions) {
        auto meta = read_session_meta(app, region);
        // Only whether a token exists matters here; the copy is wiped as it goes out of scope.
        bool signed_in = session_token(region).has_value();
        nlohmann::ordered_json info;
        info["region"] = base::region_code(region);
        info["signedIn"] = signed_in;
        // Without a record the defaults go out, so every region's object has the same members.
        info["username"] = meta ? meta->username : std::string();
        info["issuedAtMs"] = meta ? meta->issued_at_ms : 0;
        info["persisted"] = meta ? meta->persisted : false;
        info["idleDays"] = session_idle_days;
        info["maxDays"] = session_max_days;
        answer.push_back(std::move(info));
    }
    return answer;
}

base::Status session_touch(context::AppContext& app, base::Region region, std::string_view username, std::uint64_t player_id) {
    if (base::char_count(username) > 64 || base::has_control_char(username)) {
        return base::Error::invalid(texts::bad_username);
    }
    // The callback gets the current record and returns its replacement; starting from a copy keeps
    // the fields not set here, such as issued_at_ms and persisted. A region without a record still
    // yields success.
    update_session_meta(app, region, [&](const std::optional<SessionMeta>& current) -> std::optional<SessionMeta> {
        if (!current) return std::nullopt;  // no session record: nothing is created
        SessionMeta next = *current;
        next.username = std::string(username);
        next.player_id = player_id;
        return next;
    });
    return {};
}

void register_session_commands(context::AppContext& app) {
    // Without this step, session_info would work on a cache that has no credential store behind
    // it.
    install_session_secrets(app.platform().credentials);
    auto& d = app.dispatcher();
    d.add_sync("session_info", [](context::AppContext& a, bridge::Args&) { return bridge::Outcome::success(session_info(a)); });
    d.add_sync("session_touch", [](context::AppContext& a, bridge::Args& args) {
        base::Region region{};
        std::string username;
        std::uint64_t player_id = 0;
        if (!args.region("region", region) || !args.text("username", username) || !args.u64("playerId", player_id)) {
            return args.failure();
        }
        auto touched = session_touch(a, region, username, player_id);
        if (!touched) return bridge::Outcome::error(touched.error());
        return bridge::Outcome::success();
    });
}

}  // namespace korvi::session
