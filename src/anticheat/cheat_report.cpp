/*
 * Builds and posts a detection report in a task of its own, so the scanning thread does not wait
 * for the network. spawn_cheat_report starts send_cheat_report, which builds the body, then the
 * address, then sends.
 */
#include "anticheat/cheat_report.hpp"

#include "anticheat/detection_log.hpp"
#include "api/backend_request.hpp"
#include "base/clock.hpp"
#include "base/utf8.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "device/device_id.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::anticheat {

nlohmann::json cheat_report_body(std::string_view kind, std::string_view subject, std::string_view matched,
                                 std::string_view hwid, std::uint64_t at_ms) {
    nlohmann::json body = nlohmann::json::object();  // members in ascending key order
    body["at_ms"] = at_ms;
    body["client_version"] = config::app_version;
    body["hwid"] = hwid;
    body["kind"] = kind;
    // Only the sent text is cut. The watcher tells matches apart by the full text, so two names
    // that differ only after character 255 can give two reports with equal subjects.
    body["matched"] = base::first_chars(matched, report_text_limit);
    body["subject"] = base::first_chars(subject, report_text_limit);
    return body;
}

base::Task<void> send_cheat_report(context::AppContext& app, std::string kind, std::string subject, std::string matched) {
    base::Region region = prefs::prefs_snapshot(app).region;
    // The time is taken when the task runs, so it can be later than the stamp of the matching log
    // entry.
    auto body = cheat_report_body(kind, subject, matched, device::device_id(),
                                  static_cast<std::uint64_t>(base::now_unix_ms()));
    auto url = api::backend_url(region, cheat_report_path, nullptr);
    if (!url) co_return;  // refused by the URL policy: dropped without a trace
    auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::POST, std::move(*url),
                                                     std::nullopt, std::move(body));
    // A failed report is not tried again: the watcher has already stored the match as reported.
    if (!answer || !answer->ok()) {
        record_detection("report.failed", "could not send a report");
        co_return;
    }
    reports_sent.fetch_add(1);
}

void spawn_cheat_report(context::AppContext& app, std::string_view kind, std::string_view subject,
                        std::string_view matched) {
    // The views may point into strings that last only for the caller's scan, so the task gets its
    // own copies.
    app.runtime().spawn("cheat-report",
                        send_cheat_report(app, std::string(kind), std::string(subject), std::string(matched)));
}

}  // namespace korvi::anticheat
