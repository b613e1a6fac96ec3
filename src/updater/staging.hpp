#pragma once
// Checking for a newer launcher and bringing its installer in: taken back from the "updates" folder
// when an earlier run left a verifying copy, otherwise downloaded (up to three attempts), verified,
// kept in memory for the install and stored for the next start.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/async.hpp"
#include "updater/release_document.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

/// A verified installer with its release.
struct StagedUpdate {
    Release release;
    std::shared_ptr<const std::string> bytes;
};

/// The installer the install uses; filled only by check_and_stage_update. Any thread.
std::optional<StagedUpdate> staged_update();
/// Whether an installer is staged. Any thread.
bool has_staged_update();

/// Set while a check or download runs; its callers set it by exchange and clear it afterwards.
std::atomic<bool>& update_busy();

/// What a check ended with: true when a newer release's installer is staged, false when there is no
/// newer release, or the failure's text.
using StageResult = std::variant<bool, std::string>;

/// The check and staging, reporting every step in the update state. Runs on: a runtime task; never
/// twice at once (callers hold update_busy).
base::Task<StageResult> check_and_stage_update(context::AppContext& app);

/// The data folder's "updates" folder, or none when there is no data folder.
std::optional<std::filesystem::path> updates_dir(context::AppContext& app);
/// Removes the updates folder with everything in it; failures are ignored.
void clear_staged_update(context::AppContext& app);
/// The update key text, or none when the configuration has none.
std::optional<std::string> updater_pubkey(context::AppContext& app);

/// "staged.json": {"version", "signature"}.
struct StagedMeta {
    std::string version;
    std::string signature;
};
/// Reads "staged.json": a JSON object with both members as strings, unknown members skipped, nothing
/// but white space after it. None otherwise.
std::optional<StagedMeta> read_staged_meta(std::string_view text);
std::string write_staged_meta(const StagedMeta& meta);

/// Empties the staged installer and the busy flag (tests that run several applications in one process).
void reset_staging_for_tests();

}  // namespace korvi::updater
