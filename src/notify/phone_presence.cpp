/*
 * Keeps one region's attached phone character in step with the preferences and the session. A task
 * per region repeats a pass that takes one preferences snapshot, detaches what is no longer
 * wanted, attaches what is, and returns the wait before the next pass. The attachment record is
 * one map shared by the regions and guarded by a mutex, which is released before a pass awaits the
 * network.
 */
#include "notify/phone_presence.hpp"

#include <map>
#include <mutex>
#include <string>

#include "api/api_gateway.hpp"
#include "api/backend_request.hpp"
#include "base/clock_wait.hpp"
#include "context/app_context.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::notify {
namespace {

struct Attached {
    std::mutex lock;
    std::map<base::Region, std::int32_t> by_region;
};

// The function-local static is built on first use, and C++ makes that construction thread-safe.
Attached& attached() {
    static Attached a;
    return a;
}

void set_attached(base::Region region, std::optional<std::int32_t> character) {
    std::lock_guard<std::mutex> g(attached().lock);
    if (character)
        attached().by_region[region] = *character;
    else
        attached().by_region.erase(region);
}

}  // namespace

std::optional<std::int32_t> phone_attached(base::Region region) {
    std::lock_guard<std::mutex> g(attached().lock);
    auto it = attached().by_region.find(region);
    if (it == attached().by_region.end())
        return std::nullopt;
    return it->second;
}

void reset_phone_attached_for_tests() {
    std::lock_guard<std::mutex> g(attached().lock);
    attached().by_region.clear();
}

std::optional<std::int32_t> chosen_phone_character(const prefs::Prefs& prefs, base::Region region) {
    std::optional<std::uint32_t> id;
    switch (region) {
        case base::Region::en:
            id = prefs.phoneCharacterEn;
            break;
        case base::Region::bs:
            id = prefs.phoneCharacterBs;
            break;
        case base::Region::vc:
            id = prefs.phoneCharacterVc;
            break;
    }
    // The range check comes before the cast, so the signed result is positive: 2147483647 passes,
    // while 0 and 2147483648 count as not chosen.
    if (!id || *id == 0 || *id > 2'147'483'647u)
        return std::nullopt;
    return static_cast<std::int32_t>(*id);
}

// An empty result means success here, so callers test for the absence of a value to learn that the
// backend accepted.
base::Task<std::optional<std::uint16_t>> send_phone_heartbeat(context::AppContext& app,
                                                              base::Region region,
                                                              std::int32_t character_id,
                                                              bool attach) {
    std::string path = "/api/launcher/phone/" + std::to_string(character_id) + "/heartbeat";
    base::Json body = base::Json::object();
    body["attach"] = attach;
    auto result = co_await api::api_post_internal(app, region, std::move(path), std::move(body));
    if (result)
        co_return std::nullopt;
    co_return result.error().status;
}

base::Task<std::chrono::seconds> phone_pass(context::AppContext& app, base::Region region) {
    const prefs::Prefs prefs = prefs::prefs_snapshot(app);
    const bool has_session = session::session_token(region).has_value();  // the copy is wiped at once
    const std::optional<std::int32_t> current = phone_attached(region);
    const std::optional<std::int32_t> chosen = chosen_phone_character(prefs, region);
    const bool want = has_session && prefs.phoneOn && chosen.has_value();

    // Going from character 7 to 9 detaches 7, clears the record and attaches 9 further down in the
    // same pass.
    if (current && (!has_session || !prefs.phoneOn || !chosen || *chosen != *current)) {
        // Without a session token no detach is posted and just the local record is cleared.
        if (has_session)
            (void)co_await send_phone_heartbeat(app, region, *current, false);
        // Clearing does not depend on the detach's outcome, so a failed detach is not repeated by
        // the next pass.
        set_attached(region, std::nullopt);
    }
    std::chrono::seconds interval = phone_heartbeat_interval;
    if (want) {
        // This is sent even when the character is already attached, since the repetition is the
        // heartbeat.
        auto refused = co_await send_phone_heartbeat(app, region, *chosen, true);
        // A refusal leaves the record as it is. A 404 stretches the wait to 1800 s, while other
        // failures are tried again after the usual 60 s.
        if (!refused)
            set_attached(region, *chosen);
        else if (*refused == 404)
            interval = phone_unavailable_interval;
    }
    co_return interval;
}

base::Task<void> phone_task(context::AppContext& app, base::Region region) {
    base::WakeSignal& wake = api::phone_wakeup(region);
    for (;;) {
        // The pass precedes the wait, so a new task acts on the current choice at once.
        const std::chrono::seconds interval = co_await phone_pass(app, region);
        co_await base::wait_on_clock(interval, &wake);
    }
}

// The coroutine keeps `app` by reference, so the context has to outlive the task.
void spawn_phone_task(context::AppContext& app, base::Region region) {
    app.runtime().spawn_stoppable(std::string("phone ") + std::string(base::region_code(region)),
                                  phone_task(app, region));
}

}  // namespace korvi::notify
