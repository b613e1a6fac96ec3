/*
 * Turns new dump files into ledger records, reports and interface events. Each scan lists the
 * folder, loads the ledger under its lock, handles dumps it does not know yet, then goes through
 * the ledger for failed sends that are due, and saves only if something changed. Dump sizes and
 * handled ids live in the watcher between scans, while the ledger carries records across restarts.
 * Building runs off the task because it blocks on disk, and outside effects go through the hooks,
 * except the event and the ledger's own load and save.
 */
#include "crashes/crash_watcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "context/app_context.hpp"
#include "launch/game_launch.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::crashes {

namespace {

namespace fs = std::filesystem;

struct DumpEntry {
    std::string guid;
    fs::path path;
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
};

// The dumps of the folder in listing order: names ending in ".dmp" whose id is a crash id. Entries that
// cannot be read are skipped; none when the folder cannot be listed.
std::optional<std::vector<DumpEntry>> list_dumps(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<DumpEntry> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = base::to_valid_utf8(it->path().filename().string());
        if (!name.ends_with(".dmp")) continue;
        name.resize(name.size() - 4);
        if (!is_crash_id(name)) continue;
        struct ::stat st {};
        // A file can vanish between the listing and this call; it is then left out of this scan.
        if (::stat(it->path().c_str(), &st) != 0) continue;
        out.push_back({std::move(name), it->path(), file_time_ns(st.st_mtim), static_cast<std::uint64_t>(st.st_size)});
    }
    return out;
}

// The region is written as an explicit null when unknown, so the key is present in every event.
nlohmann::ordered_json found_payload(const Seen& s, bool reporting) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["guid"] = s.guid;
    o["signature"] = s.signature;
    o["region"] = s.region ? nlohmann::ordered_json(*s.region) : nlohmann::ordered_json(nullptr);
    o["sent"] = s.sent;
    o["atMs"] = s.at_ms;
    o["reporting"] = reporting;
    return o;
}

}  // namespace

// The lambdas keep a reference to `app`, so it must outlive the hooks. Folder and preference are
// looked up on each call, which lets a changed setting take effect at the next scan.
CrashWatchHooks app_crash_watch_hooks(context::AppContext& app) {
    CrashWatchHooks h;
    h.crash_dir = [&app] { return launch::fivem_crash_dir(app); };
    h.build = [](const fs::path& dump, const std::string& guid) { return build_crash_report(dump, guid); };
    h.send = [&app](nlohmann::json body) { return send_crash_report(app, std::move(body)); };
    h.reporting = [&app] { return prefs::prefs_snapshot(app).crashReports; };
    return h;
}

bool is_fresh_dump(std::int64_t mtime_ns, std::int64_t now_ms) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Milliseconds above about 9.2 trillion would overflow when turned into nanoseconds, so they
    // are clamped to the maximum.
    const std::int64_t now_ns = now_ms > max / 1'000'000 ? max : now_ms * 1'000'000;
    if (mtime_ns > now_ns) return true;
    std::int64_t age = 0;
    // The difference overflows only for a time extremely far in the past, which counts as old.
    if (__builtin_sub_overflow(now_ns, mtime_ns, &age)) return false;
    return age <= fresh_dump_ms * 1'000'000;
}

bool retry_due(const Seen& s, std::uint64_t now_ms) {
    if (s.sent || s.attempts >= max_send_attempts) return false;
    // A stored time later than now gives 0 instead of wrapping to a huge unsigned value. After a
    // clock set back, the retry therefore waits rather than firing at once.
    const std::uint64_t since_try = now_ms > s.last_try_ms ? now_ms - s.last_try_ms : 0;
    const std::uint64_t since_crash = now_ms > s.at_ms ? now_ms - s.at_ms : 0;
    // A send that failed at 12:00 is due again from 12:05, as long as the crash is at most 24
    // hours old.
    return since_try >= retry_gap_ms && since_crash <= retry_window_ms;
}

// Every new record goes through here, so a dump leaves the waiting sizes and enters the handled
// set together. The id is used twice before the record is moved away.
void CrashWatcher::append(CrashLedger& ledger, Seen record) {
    pending_sizes_.erase(record.guid);
    handled_.insert(record.guid);
    ledger.seen.push_back(std::move(record));
}

base::Task<void> CrashWatcher::scan() {
    const auto dir = hooks_.crash_dir();
    if (!dir) co_return;
    auto dumps = list_dumps(*dir);
    // Leaving before the ledger is marked as started means an unreadable folder does not use up
    // the first run; an empty but readable folder does.
    if (!dumps) co_return;

    auto guard = co_await crash_ledger_lock().lock();
    if (!guard) co_return;
    CrashLedger ledger = load_crash_ledger(app_);
    const bool first_run = !ledger.started;
    ledger.started = true;
    // The first run is saved even without dumps, or the next start would count as a first run
    // again.
    bool changed = first_run;

    for (auto& dump : *dumps) {
        const bool known = std::any_of(ledger.seen.begin(), ledger.seen.end(),
                                       [&](const Seen& s) { return s.guid == dump.guid; });
        if (known || handled_.contains(dump.guid)) continue;
        // Dumps already present on the first run, and old ones later, are recorded without a
        // report or an event.
        if (first_run || !is_fresh_dump(dump.mtime_ns, base::now_unix_ms())) {
            append(ledger, only_recorded(dump.guid));
            changed = true;
            continue;
        }
        // A dump counts as complete once two scans in a row saw the same size.
        auto [it, inserted] = pending_sizes_.try_emplace(dump.guid, dump.size);
        if (inserted) continue;
        // A dump seen at 0, 4096 and 4096 bytes is built on the third scan, since a changed size
        // restarts the wait.
        if (it->second != dump.size) {
            it->second = dump.size;
            continue;
        }
        auto build = [&] { return hooks_.build(dump.path, dump.guid); };
        auto built = co_await app_.runtime().offload(build);
        if (!built) {
            append(ledger, only_recorded(dump.guid));
            changed = true;
            continue;
        }
        Seen record = std::move(built->seen);
        const bool reporting = hooks_.reporting();
        if (reporting) {
            // The first send counts as an attempt, which leaves three of the four for the retry
            // pass.
            record.attempts = 1;
            record.last_try_ms = static_cast<std::uint64_t>(base::now_unix_ms());
            record.sent = co_await hooks_.send(std::move(built->body));
        }
        // The event goes out after the send so that it carries the result, and before the append,
        // which moves the record away. It is emitted with reporting off too.
        app_.platform().web.emit("", crash_found_event, base::json_dump(found_payload(record, reporting)));
        append(ledger, std::move(record));
        changed = true;
    }

    if (hooks_.reporting()) {
        const auto now = static_cast<std::uint64_t>(base::now_unix_ms());
        for (auto& s : ledger.seen) {
            // The id comes from the stored ledger and becomes a file name below, so it has to pass
            // the same check as listed names.
            if (!retry_due(s, now) || !is_crash_id(s.guid)) continue;
            const fs::path path = *dir / (s.guid + ".dmp");
            auto build = [&] { return hooks_.build(path, s.guid); };
            auto built = co_await app_.runtime().offload(build);
            // A report that cannot be built uses up no attempt.
            if (!built) continue;
            const bool sent = co_await hooks_.send(std::move(built->body));
            s.attempts = static_cast<std::uint8_t>(s.attempts + 1);
            s.last_try_ms = now;
            s.sent = sent;
            changed = true;
        }
    }

    // New records are added at the end, so trimming the front drops the earliest ones.
    if (ledger.seen.size() > crash_ledger_cap)
        ledger.seen.erase(ledger.seen.begin(), ledger.seen.end() - static_cast<std::ptrdiff_t>(crash_ledger_cap));
    if (changed) save_crash_ledger(app_, ledger);
}

base::Task<void> crash_watch_task(context::AppContext& app) {
    CrashWatcher watcher(app, app_crash_watch_hooks(app));
    for (;;) {
        // The wait comes first and starts again only after a scan has ended, so scans never
        // overlap, however long a send takes.
        co_await base::sleep_for(crash_scan_wait);
        co_await watcher.scan();
    }
}

void spawn_crash_watch(context::AppContext& app) { app.runtime().spawn("crash watch", crash_watch_task(app)); }

}  // namespace korvi::crashes
