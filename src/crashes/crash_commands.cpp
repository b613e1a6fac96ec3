/*
 * Connects the interface's crash commands to the ledger and the report builder. Listing loads the
 * ledger and filters it, while sending builds the report from the dump, delivers it and then marks
 * the record. The ledger lock is taken after delivery, so the ledger is loaded at that point and
 * not earlier.
 */
#include "crashes/crash_commands.hpp"

#include "context/app_context.hpp"
#include "crashes/crash_ledger.hpp"
#include "crashes/crash_report.hpp"
#include "crashes/crash_texts.hpp"
#include "launch/game_launch.hpp"

namespace korvi::crashes {

namespace {

constexpr std::size_t recent_count = 10;

bridge::Outcome recent_command(context::AppContext& app, bridge::Args&) {
    return bridge::Outcome::success(recent_crashes(app));
}

bridge::Outcome open_folder_command(context::AppContext& app, bridge::Args&) {
    const auto folder = launch::fivem_crash_dir(app);
    if (!folder) return bridge::Outcome::error(base::Error::not_found(texts::no_crash_folder));
    if (auto opened = app.platform().opener.open_path(folder->string()); !opened)
        return bridge::Outcome::error(base::Error::local(texts::open_failed, opened.error().detail));
    return bridge::Outcome::success();
}

base::Task<bridge::Outcome> send_command(context::AppContext& app, bridge::Args args) {
    std::string guid;
    if (!args.text("guid", guid)) co_return args.failure();
    auto sent = co_await send_crash(app, std::move(guid));
    if (!sent) co_return bridge::Outcome::error(sent.error());
    co_return bridge::Outcome::success(nlohmann::ordered_json(true));
}

}  // namespace

nlohmann::ordered_json recent_crashes(context::AppContext& app) {
    const CrashLedger ledger = load_crash_ledger(app);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // The ledger is oldest first, hence the walk from the back. Records without a signature are
    // passed over and do not use up one of the ten places.
    for (auto it = ledger.seen.rbegin(); it != ledger.seen.rend() && out.size() < recent_count; ++it)
        if (!it->signature.empty()) out.push_back(seen_json(*it));
    return out;
}

base::Task<base::Result<bool>> send_crash(context::AppContext& app, std::string guid) {
    // The id becomes part of a file name below; its allowed characters include neither "/" nor
    // ".", so it cannot name another folder.
    if (!is_crash_id(guid)) co_return base::Error::invalid(texts::not_a_crash);
    const auto dir = launch::fivem_crash_dir(app);
    if (!dir) co_return base::Error::not_found(texts::no_crash_folder);
    const auto path = *dir / (guid + ".dmp");
    // The lambda refers to `path` and `guid` in this coroutine's frame, which keeps them alive
    // until the awaited offload is done.
    auto build = [&] { return build_crash_report(path, guid); };
    auto built = co_await app.runtime().offload(build);
    if (!built) co_return base::Error::not_found(texts::report_gone);
    if (!co_await send_crash_report(app, std::move(built->body))) co_return base::Error::offline(texts::not_sent);

    // Loading before the lock is held would let this save overwrite a change made by another task
    // in between.
    auto guard = co_await crash_ledger_lock().lock();
    CrashLedger ledger = load_crash_ledger(app);
    // A guid without a record changes nothing, and the call still succeeds because the report has
    // already been accepted.
    for (auto& s : ledger.seen) {
        if (s.guid != guid) continue;
        s.sent = true;
        break;
    }
    save_crash_ledger(app, ledger);
    co_return true;
}

void register_crash_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_serial("crashes_recent", recent_command);
    d.add_serial("crashes_open_folder", open_folder_command);
    d.add_async("crashes_send", send_command);
}

}  // namespace korvi::crashes
