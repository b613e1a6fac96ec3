/*
 * Answers "ac_status" by gathering the watcher's shared counters, pattern tables and log into one
 * JSON object. The values are read one after another while the watcher and report tasks may be
 * running, so an answer can mix moments: a match may already be counted while its log entry is
 * still to come.
 */
#include "anticheat/anticheat_commands.hpp"

#include "anticheat/cheat_patterns.hpp"
#include "anticheat/detection_log.hpp"
#include "anticheat/game_watcher.hpp"
#include "base/game_running.hpp"
#include "context/app_context.hpp"

namespace korvi::anticheat {

nlohmann::ordered_json cheat_watch_status() {
    // ordered_json keeps insertion order, so moving an assignment here moves that member in the
    // answer.
    nlohmann::ordered_json s = nlohmann::ordered_json::object();
    s["active"] = true;
    s["fivemRunning"] = base::game_running();
    s["lastScanMs"] = last_scan_ms.load();
    s["detections"] = detection_count.load();
    s["reportsSent"] = reports_sent.load();
    s["processList"] = nlohmann::ordered_json::array();
    for (auto p : process_patterns) s["processList"].push_back(p);
    s["windowList"] = nlohmann::ordered_json::array();
    for (auto p : window_patterns) s["windowList"].push_back(p);
    s["windowScanSupported"] = window_scan_supported();
    s["recent"] = nlohmann::ordered_json::array();
    for (const auto& e : newest_detections(20))
        s["recent"].push_back(nlohmann::ordered_json{{"kind", e.kind}, {"detail", e.detail}, {"atMs", e.at_ms}});
    return s;
}

void register_anticheat_commands(context::AppContext& app) {
    app.dispatcher().add_sync("ac_status", [](context::AppContext&, bridge::Args&) {
        return bridge::Outcome::success(cheat_watch_status());
    });
}

}  // namespace korvi::anticheat
