#pragma once
// Our updater: asks the update endpoints for a release document, downloads a release's installer with
// per-chunk progress, verifies it with minisign against the update key, and installs it by starting the
// installer passively and ending the launcher. Failures are texts; the ones that a retry cannot mend
// (a signature that does not verify, an oversized installer, an address the policy refuses) are typed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "updater/release_document.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::updater {

enum class FailureKind : std::uint8_t { other, signature, too_large, refused_url };

struct UpdateFailure {
    FailureKind kind = FailureKind::other;
    std::string text;
    /// Whether retrying the same download can only fail again.
    bool final() const { return kind != FailureKind::other; }
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // asked in this order
    std::string pubkey;                  // the update key text; empty verifies nothing
};

/// Per received chunk: its length and the answer's Content-Length when it gave one.
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)>;

struct CheckOutcome {
    std::optional<Release> release;  // a release newer than the running launcher
    std::optional<UpdateFailure> failure;
};

struct DownloadOutcome {
    std::shared_ptr<const std::string> bytes;  // verified installer
    std::optional<UpdateFailure> failure;
};

class Updater {
public:
    /// Builds the updater; fails with "Updater does not have any endpoints set." without endpoints.
    /// `install_id` goes out as "X-DVN-Install" with every request; `timeout` limits each request;
    /// `before_exit` runs once right before the installer starts.
    static std::optional<UpdateFailure> build(context::AppContext& app, UpdaterSettings settings,
                                              std::string install_id, std::chrono::milliseconds timeout,
                                              std::function<void()> before_exit, std::unique_ptr<Updater>& out);

    /// Asks the endpoints in order ("Accept: application/json"): 204 means no update, another 2xx is the
    /// release document, anything else moves on. A release is offered only when its version is newer
    /// than the running one. With no document from any endpoint: "Could not fetch a valid release JSON
    /// from the remote". Runs on: a runtime task.
    base::Task<CheckOutcome> check();

    /// Downloads the release's installer ("Accept: application/octet-stream") and verifies it against
    /// the update key. Failures: the URL policy's sentence (refused_url), "Download request failed
    /// with status: N", the HTTP client's texts, "The update is larger than the launcher accepts"
    /// (too_large, also for a Content-Length above the cap), "The signature verification failed"
    /// (signature). Runs on: a runtime task; `on_chunk` runs on the transfer's thread.
    base::Task<DownloadOutcome> download(Release release, ChunkCallback on_chunk);

    /// Writes the installer to a fresh private folder, runs the before-exit hook, starts the installer
    /// passively and ends the launcher with exit code 0: it does not return then. Returns "The installer
    /// could not be started" when that fails. Runs on: a runtime task.
    base::Task<std::optional<std::string>> install(Release release, std::shared_ptr<const std::string> bytes);

private:
    Updater(context::AppContext& app, UpdaterSettings settings, std::string install_id,
            std::chrono::milliseconds timeout, std::function<void()> before_exit);

    context::AppContext& app_;
    UpdaterSettings settings_;
    std::string install_id_;
    std::chrono::milliseconds timeout_;
    std::function<void()> before_exit_;
};

}  // namespace korvi::updater
