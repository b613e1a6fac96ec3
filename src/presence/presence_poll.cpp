/*
 * Asks the backend about the player and the launched server from one endless coroutine, and passes
 * what it learns to the presence thread as messages. Each turn takes a fresh copy of the
 * preferences, decides whether to make requests at all, and then either idles or runs one cycle
 * and sleeps. Names and jobs from the backend are cleaned before they enter a message. The state
 * kept here between turns is the atomic flag for the presence route: a not_found answer clears it,
 * and later cycles then end after the server status.
 */
#include "presence/presence_poll.hpp"

#include <atomic>

#include "api/api_gateway.hpp"
#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/game_running.hpp"
#include "base/last_launch.hpp"
#include "base/utf8.hpp"
#include "channels/presence_channel.hpp"
#include "context/app_context.hpp"
#include "feed/public_fetch.hpp"
#include "feed/server_status.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::presence {

namespace {

constexpr std::string_view status_path = "/api/public/server-status";
constexpr std::string_view presence_path = "/api/launcher/presence";

std::atomic<bool> api_available{true};

}  // namespace

bool presence_api_available() { return api_available.load(); }
void reset_presence_api_available() { api_available.store(true); }

std::optional<std::string> clean_presence_text(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    // The cap counts the code points kept, so dropped control characters cost nothing and a
    // multi-byte character is not split: "A\nB" gives "AB" with kept at 2, and 48 two-byte letters
    // give 96 bytes.
    for (std::size_t i = 0; i < text.size() && kept < presence_text_cap;) {
        const std::size_t from = i;
        const char32_t cp = base::next_code_point(text, i);
        if (base::is_control(cp)) continue;
        out.append(text.substr(from, i - from));
        ++kept;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

channels::PresenceCharacter read_presence_answer(const base::Json& answer, bool show) {
    channels::PresenceCharacter c;
    if (!answer.is_object()) return c;
    if (auto it = answer.find("inGame"); it != answer.end() && it->is_boolean()) c.in_game = it->get<bool>();
    if (!show) return c;
    auto ch = answer.find("character");
    if (ch == answer.end() || !ch->is_object()) return c;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto v = ch->find(key);
        if (v == ch->end() || !v->is_string()) return std::nullopt;
        return clean_presence_text(v->get_ref<const std::string&>());
    };
    c.name = text("name");
    c.job = text("job");
    return c;
}

bool presence_poll_active() {
    if (base::game_running()) return true;
    auto launch = base::last_launch();
    if (!launch) return false;
    const auto since = base::clock().monotonic_now() - launch->at;
    // The cast drops the fraction: 179.9 s counts as 179 and still polls, while 180.0 s does not.
    return std::chrono::duration_cast<std::chrono::seconds>(since) < poll_after_launch;
}

base::Task<void> presence_poll_cycle(context::AppContext& app, base::Region region) {
    // The server's status; a failure keeps what the presence thread had.
    auto status = co_await feed::fetch_json(app.runtime(), api::region_base_url(region) + std::string(status_path));
    if (status)
        channels::send_presence_message({channels::PresenceMsg::ServerStatus{region, feed::parse_server_status(*status)}});

    if (!api_available.load()) co_return;
    // Only whether the region has a session; the request adds the token itself.
    if (!session::session_token(region)) co_return;
    // Read once, so that the request and the reading of its answer agree even if the preference
    // changes while the request is under way.
    const bool show = prefs::prefs_snapshot(app).discordShowCharacter;
    std::optional<api::QueryMap> query;
    if (show) query = api::QueryMap{{"character", "1"}};
    auto answer = co_await api::api_get_internal(app, region, std::string(presence_path), std::move(query));
    if (!answer) {
        // Other failures leave the route available, and the next cycle asks again.
        if (answer.error().kind == base::ErrorKind::not_found) api_available.store(false);
        co_return;
    }
    channels::send_presence_message({channels::PresenceMsg::Character{read_presence_answer(*answer, show)}});
}

base::Task<void> presence_poll_task(context::AppContext& app) {
    for (;;) {
        const prefs::Prefs p = prefs::prefs_snapshot(app);
        if (!presence_poll_active() || !p.discordPresence) {
            co_await base::sleep_for(poll_idle_wait);
            continue;
        }
        co_await presence_poll_cycle(app, base::last_launched_region(p.region));
        co_await base::sleep_for(poll_active_wait);
    }
}

void spawn_presence_poll(context::AppContext& app) { app.runtime().spawn("presence poll", presence_poll_task(app)); }

}  // namespace korvi::presence
