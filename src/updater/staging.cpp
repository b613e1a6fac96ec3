/*
 * Checks the update endpoints and turns a newer release into an installer held in memory, ready to
 * be installed. The held update lives in one process-wide cell behind its own mutex, while the
 * phase and progress for the interface are changed and then emitted separately. A release is
 * looked for in that cell, then in the updates folder, and is downloaded if neither has it. A
 * download is also written to the folder so that a later start can skip the transfer. Stored files
 * are used after the endpoints have named the same release and the signature has been verified
 * again.
 */
#include "updater/staging.hpp"

#include <mutex>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "context/signing_keys.hpp"
#include "device/install_id.hpp"
#include "mods/minisign.hpp"
#include "updater/install.hpp"
#include "updater/update_facility.hpp"
#include "updater/update_state.hpp"

namespace korvi::updater {

namespace {

constexpr std::string_view updates_folder = "updates";
constexpr std::string_view installer_file = "installer.bin";
constexpr std::string_view meta_file = "staged.json";
constexpr std::size_t notes_limit = 6000;
constexpr std::chrono::seconds request_timeout{60};
constexpr int download_attempts = 3;
constexpr std::chrono::seconds retry_step{20};

// The mutex guards the optional; the functions here hold it while reading, replacing or clearing
// the update.
struct StagedCell {
    std::mutex mutex;
    std::optional<StagedUpdate> staged;
};

StagedCell& staged_cell() {
    static StagedCell c;
    return c;
}

// Clears the copy in memory; the files in the updates folder are the business of
// clear_staged_update.
void empty_staged() {
    std::lock_guard lock(staged_cell().mutex);
    staged_cell().staged.reset();
}

// The cell is filled before the phase becomes ready, so whoever reacts to that phase finds the
// update there. The cell's lock is released before the state is changed.
void set_ready_with_full_progress(context::AppContext& app, StagedUpdate update) {
    {
        std::lock_guard lock(staged_cell().mutex);
        staged_cell().staged = std::move(update);
    }
    change_update_state([](UpdateState& s) {
        s.phase = UpdatePhase::ready;
        s.progress = 100;
    });
    emit_update_state(app);
}

// Per-attempt progress, fed from the transfer's thread.
struct Progress {
    // Must be set before the first chunk arrives, because chunk dereferences it.
    context::AppContext* app = nullptr;
    std::uint64_t received = 0;
    // Starts at 0 to match the progress that the download step has just published, so a chunk
    // still below one percent sends nothing.
    std::uint8_t last = 0;

    // Adds a received chunk and publishes the percentage when its whole number changes. With 1,500
    // of 4,000 bytes received, 150,000 / 4,000 gives 37.
    void chunk(std::size_t n, std::optional<std::uint64_t> total) {
        std::uint64_t add = n;
        // The sum stops at the largest value instead of wrapping, which would make the progress
        // jump back.
        received = received > UINT64_MAX - add ? UINT64_MAX : received + add;
        // Without a total there is no percentage to work out; the bytes are still counted.
        if (!total || *total == 0) return;
        std::uint64_t scaled = received > UINT64_MAX / 100 ? UINT64_MAX : received * 100;
        // The cap keeps the value at 100 if more bytes arrive than were announced, and within the
        // range of the 8-bit field.
        auto percent = static_cast<std::uint8_t>(std::min<std::uint64_t>(100, scaled / *total));
        // Many chunks fall within one percent, so this keeps the interface from getting an event
        // per chunk.
        if (percent == last) return;
        last = percent;
        change_update_state([percent](UpdateState& s) { s.progress = percent; });
        emit_update_state(*app);
    }
};

// What the updates folder holds, read whole.
struct StoredPair {
    StagedMeta meta;
    std::string installer;
};
// too_large is kept apart from unreadable because the caller deletes the folder for the former and
// goes straight on to the download for the latter.
enum class StoredRead { ok, unreadable, too_large };

// Reads the small metadata file first, so a missing or malformed one avoids loading the installer.
// out is filled on ok and left as it was otherwise. No signature is checked here; the caller does
// that.
StoredRead read_stored_pair(const std::filesystem::path& dir, StoredPair& out) {
    auto meta_text = base::read_file_limited(dir / meta_file, 65536, "");
    if (!meta_text) return StoredRead::unreadable;
    auto meta = read_staged_meta(*meta_text);
    if (!meta) return StoredRead::unreadable;
    std::error_code ec;
    auto size = std::filesystem::file_size(dir / installer_file, ec);
    // If the size cannot be determined, the limited read below decides the outcome.
    if (!ec && size > config::update_installer_cap) return StoredRead::too_large;
    auto installer = base::read_file_limited(dir / installer_file, config::update_installer_cap, "");
    if (!installer) return StoredRead::unreadable;
    out.meta = std::move(*meta);
    out.installer = std::move(*installer);
    return StoredRead::ok;
}

// Stores the verified pair for the next start; any failure leaves no folder and is not reported.
void store_pair(const std::filesystem::path& dir, const Release& release, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    // create_directories sets ec anew, so this judges the creation and not the removal before it.
    if (ec) return;
    auto write_whole = [](const std::filesystem::path& p, std::string_view data) {
        // Written directly under the name: the pair is only used again after a full signature check.
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose comes first in the expression so that the file is closed even after a short
        // write. Its result counts because buffered data may fail to reach the disk at that point.
        ok = std::fclose(f) == 0 && ok;
        return ok;
    };
    // The metadata is written last: if the process ends before that, the new folder has no
    // staged.json and reads as unreadable.
    if (!write_whole(dir / installer_file, bytes) ||
        !write_whole(dir / meta_file, write_staged_meta({release.version, release.signature}))) {
        base::log_warn("updater", "the downloaded installer could not be kept for the next start");
        std::filesystem::remove_all(dir, ec);
    }
}

}  // namespace

// Returns a copy made under the lock, so the caller's update stays usable if the cell is emptied
// or replaced later.
std::optional<StagedUpdate> staged_update() {
    std::lock_guard lock(staged_cell().mutex);
    return staged_cell().staged;
}

// Answers without copying the update. The answer can be outdated once the lock is released, so
// install_staged_update checks its own copy again.
bool has_staged_update() {
    std::lock_guard lock(staged_cell().mutex);
    return staged_cell().staged.has_value();
}

// One flag for the process. apply_update claims it with exchange(true), gives up if it was already
// set, and clears it after the check.
std::atomic<bool>& update_busy() {
    static std::atomic<bool> busy{false};
    return busy;
}

// None when the app has no data folder; staging then works from memory and download alone.
std::optional<std::filesystem::path> updates_dir(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return std::nullopt;
    return *dir / updates_folder;
}

// Removes the folder with its contents and ignores errors. The update held in memory stays.
void clear_staged_update(context::AppContext& app) {
    auto dir = updates_dir(app);
    if (!dir) return;
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
}

std::optional<std::string> updater_pubkey(context::AppContext& app) {
    auto key = context::update_public_key(app);
    if (key.empty()) return std::nullopt;
    return std::string(key);
}

// Both members must be present and be text; other members are ignored.
std::optional<StagedMeta> read_staged_meta(std::string_view text) {
    auto parsed = base::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto v = parsed->find("version");
    auto s = parsed->find("signature");
    if (v == parsed->end() || s == parsed->end() || !v->is_string() || !s->is_string()) return std::nullopt;
    return StagedMeta{v->get<std::string>(), s->get<std::string>()};
}

std::string write_staged_meta(const StagedMeta& meta) {
    base::OJson j = base::OJson::object();
    j["version"] = meta.version;
    j["signature"] = meta.signature;
    return base::json_dump(j);
}

// Answers true when an installer is staged, false when there is nothing newer, and a text when the
// attempt failed. A failure leaves the phase at checking or downloading; apply_update puts it back
// afterwards.
base::Task<StageResult> check_and_stage_update(context::AppContext& app) {
    // 1. The check starts.
    change_update_state([](UpdateState& s) {
        s.phase = UpdatePhase::checking;
        s.error.reset();
    });
    emit_update_state(app);

    // 2. The updater, with this installation's id and the per-request limit.
    UpdaterSettings settings;
    for (auto e : config::update_endpoints) settings.endpoints.emplace_back(e);
    // Kept as a local copy because the settings are moved into the updater, while the stored
    // installer is verified with the key later.
    const std::string key = updater_pubkey(app).value_or("");
    settings.pubkey = key;
    // A faster clock (test builds) shortens the limit, never below a few real seconds.
    auto timeout = std::max<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(base::clock().real_duration(request_timeout)),
        std::min<std::chrono::milliseconds>(request_timeout, std::chrono::seconds(5)));
    std::unique_ptr<Updater> updater;
    if (auto failed = Updater::build(app, std::move(settings), device::install_id(app), timeout,
                                     before_exit_hook(app), updater))
        co_return failed->text;

    // 3. Ask the endpoints.
    CheckOutcome checked = co_await updater->check();
    // A failed check returns before the cell or the folder is touched, so an update staged earlier
    // can still be installed.
    if (checked.failure) co_return checked.failure->text;

    // 4. They answered.
    change_update_state([](UpdateState& s) { s.last_check_ms = static_cast<std::uint64_t>(base::now_unix_ms()); });
    emit_update_state(app);

    // 5. Nothing newer.
    if (!checked.release) {
        // Both copies go, so has_staged_update answers false and a later check finds no old files.
        empty_staged();
        clear_staged_update(app);
        change_update_state([](UpdateState& s) {
            s.phase = UpdatePhase::up_to_date;
            s.latest.reset();
            s.notes.reset();
            s.pub_date.reset();
            s.progress.reset();
            s.mandatory = false;
        });
        emit_update_state(app);
        co_return false;
    }
    Release release = std::move(*checked.release);

    // 6. A newer release.
    change_update_state([&release](UpdateState& s) {
        s.latest = release.version;
        if (release.notes)
            s.notes = std::string(base::first_chars(*release.notes, notes_limit));
        else
            s.notes.reset();
        if (release.pub_date)
            s.pub_date = format_pub_date(*release.pub_date);
        else
            s.pub_date.reset();
        s.mandatory = true;
    });
    emit_update_state(app);

    // 7. Already staged in memory: the staged update's lock is taken before the state's.
    {
        std::lock_guard lock(staged_cell().mutex);
        auto& staged = staged_cell().staged;
        // The signature is compared as well as the version, so an installer signed anew under the
        // same version is fetched again.
        if (staged && staged->release.version == release.version && staged->release.signature == release.signature) {
            change_update_state([](UpdateState& s) { s.phase = UpdatePhase::ready; });
            emit_update_state(app);
            co_return true;
        }
        // The outdated update is dropped before its replacement is there; if the download fails,
        // nothing is staged.
        staged.reset();
    }

    // 8. Taken back from the updates folder.
    if (auto dir = updates_dir(app)) {
        const std::filesystem::path folder = *dir;
        StoredPair pair;
        auto take_back = [&folder, &pair] { return read_stored_pair(folder, pair); };
        // Reading and verifying a whole installer is slow, so both are offloaded. The lambdas may
        // refer to locals because this coroutine waits for them to finish.
        StoredRead read = co_await app.runtime().offload(take_back);
        if (read == StoredRead::too_large) {
            clear_staged_update(app);
        } else if (read == StoredRead::ok) {
            // The cheap text comparison comes first, and the signature is checked just for a pair
            // that matches the release.
            bool usable = pair.meta.version == release.version && pair.meta.signature == release.signature;
            if (usable) {
                auto verify = [&pair, &release, &key] { return mods::minisign_verify(pair.installer, release.signature, key); };
                usable = co_await app.runtime().offload(verify);
            }
            if (usable) {
                auto bytes = std::make_shared<const std::string>(std::move(pair.installer));
                set_ready_with_full_progress(app, StagedUpdate{release, std::move(bytes)});
                co_return true;
            }
            clear_staged_update(app);
        }
    }

    // 9. Download: attempts at once, after 20 s and after a further 40 s.
    std::string last_failure;
    std::shared_ptr<const std::string> bytes;
    for (int attempt = 0; attempt < download_attempts; ++attempt) {
        if (attempt > 0) co_await base::wait_on_clock(std::chrono::duration_cast<std::chrono::milliseconds>(retry_step * attempt));
        change_update_state([](UpdateState& s) {
            s.phase = UpdatePhase::downloading;
            s.progress = 0;
        });
        emit_update_state(app);
        // A fresh counter per attempt, since a retry starts again at zero bytes. The callback
        // shares ownership of it.
        auto progress = std::make_shared<Progress>();
        progress->app = &app;
        ChunkCallback on_chunk = [progress](std::size_t n, std::optional<std::uint64_t> total) { progress->chunk(n, total); };
        DownloadOutcome got = co_await updater->download(release, on_chunk);
        if (!got.failure) {
            bytes = std::move(got.bytes);
            break;
        }
        last_failure = got.failure->text;
        base::log_info("updater", "download attempt " + std::to_string(attempt) + " failed: " + last_failure);
        // A final failure ends the loop early, without the waits and attempts that remain.
        if (got.failure->final()) break;
    }
    // Here last_failure holds the text of the last attempt made.
    if (!bytes) co_return last_failure;

    // 10. Kept for the next start, as far as the disk allows.
    if (auto dir = updates_dir(app)) {
        // The lambda shares ownership of the bytes, so they need not be copied for writing. If
        // storing fails, the update is still staged in memory below.
        auto keep = [folder = *dir, &release, bytes] { store_pair(folder, release, *bytes); };
        co_await app.runtime().offload(keep);
    }

    // 11. Staged.
    set_ready_with_full_progress(app, StagedUpdate{release, std::move(bytes)});
    co_return true;
}

// Resets the cell and the busy flag; the updates folder and the published update state keep their
// contents.
void reset_staging_for_tests() {
    empty_staged();
    update_busy() = false;
}

}  // namespace korvi::updater
