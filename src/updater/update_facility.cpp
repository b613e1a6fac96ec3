/*
 * Fetches release documents and installers over HTTP, verifies the installer and starts it. Data
 * runs from build through check and download to install: the release that check offers names the
 * address and signature download uses, and the bytes download returns are what install writes to
 * disk. The calls share the settings, install id and timeout fixed at construction. Failures
 * travel back as values in the outcomes, and the signature check and the file write go through the
 * runtime's offload.
 */
#include "updater/update_facility.hpp"

#include <boost/asio/steady_timer.hpp>

#include "base/log.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "http/http_client.hpp"
#include "http/http_texts.hpp"
#include "mods/minisign.hpp"
#include "updater/installer_runner.hpp"
#include "updater/updater_texts.hpp"

namespace korvi::updater {

namespace {

// Both the check and the download build their request here, so neither can go out without the
// install id or the time limit.
http::Request updater_request(const http::FetchUrl& url, const std::string& install_id, std::string_view accept,
                              std::chrono::milliseconds timeout) {
    http::Request req("GET", url);
    req.headers.push_back({"Accept", std::string(accept)});
    req.headers.push_back({"X-DVN-Install", install_id});
    req.total_timeout = timeout;
    return req;
}

}  // namespace

Updater::Updater(context::AppContext& app, UpdaterSettings settings, std::string install_id,
                 std::chrono::milliseconds timeout, std::function<void()> before_exit)
    : app_(app),
      settings_(std::move(settings)),
      install_id_(std::move(install_id)),
      timeout_(timeout),
      before_exit_(std::move(before_exit)) {}

// `out` is assigned only on success; with an empty endpoint list it keeps whatever it held before.
std::optional<UpdateFailure> Updater::build(context::AppContext& app, UpdaterSettings settings, std::string install_id,
                                            std::chrono::milliseconds timeout, std::function<void()> before_exit,
                                            std::unique_ptr<Updater>& out) {
    if (settings.endpoints.empty()) return UpdateFailure{FailureKind::other, std::string(texts::no_endpoints)};
    // The constructor is private, so std::make_unique could not call it.
    out.reset(new Updater(app, std::move(settings), std::move(install_id), timeout, std::move(before_exit)));
    return std::nullopt;
}

// The first endpoint with a usable answer decides for all. With three endpoints, where the first
// answers 500 and the second 204, the result is "no update" and the third is not asked.
base::Task<CheckOutcome> Updater::check() {
    auto running = parse_semver(config::app_version);
    for (const auto& endpoint : settings_.endpoints) {
        auto url = http::check_fetch_url(endpoint);
        if (!url) {
            base::log_warn("updater", "endpoint refused by the URL policy: " + url.error().message);
            continue;
        }
        auto answer = co_await http::http_client().send(app_.runtime(),
                                                        updater_request(*url, install_id_, "application/json", timeout_));
        if (!answer) {
            base::log_info("updater", "endpoint failed: " + answer.error().message + " " + answer.error().detail);
            continue;
        }
        if (answer->status == 204) co_return CheckOutcome{};
        if (answer->status < 200 || answer->status > 299) {
            base::log_info("updater", "endpoint answered " + std::to_string(answer->status));
            continue;
        }
        auto release = read_release_document(answer->body);
        if (!release) {
            base::log_info("updater", "endpoint sent a release document that cannot be read");
            continue;
        }
        CheckOutcome out;
        // An equal or older version leaves both members empty, just like a 204, and still ends the
        // search: running 1.4.0 against an offered 1.4.0 compares as 0, so nothing is offered.
        // When the running version cannot be parsed there is nothing to compare with, and the
        // release is offered.
        if (!running || compare_semver(release->semver, *running) > 0) out.release = std::move(*release);
        co_return out;
    }
    co_return CheckOutcome{std::nullopt, UpdateFailure{FailureKind::other, std::string(texts::no_release_document)}};
}

base::Task<DownloadOutcome> Updater::download(Release release, ChunkCallback on_chunk) {
    auto url = http::check_fetch_url(release.url);
    if (!url) co_return DownloadOutcome{nullptr, UpdateFailure{FailureKind::refused_url, url.error().message}};
    auto req = updater_request(*url, install_id_, "application/octet-stream", timeout_);
    req.body_limit = config::update_installer_cap;
    req.on_chunk = std::move(on_chunk);
    auto answer = co_await http::http_client().send(app_.runtime(), std::move(req));
    if (!answer) {
        // The client tells this case apart only by its message, so the shared constant must match
        // exactly. It decides between a final failure and one worth retrying.
        if (answer.error().message == http::texts::too_much_data)
            co_return DownloadOutcome{nullptr, UpdateFailure{FailureKind::too_large, std::string(texts::too_large)}};
        co_return DownloadOutcome{nullptr, UpdateFailure{FailureKind::other, answer.error().message}};
    }
    if (answer->status < 200 || answer->status > 299)
        co_return DownloadOutcome{
            nullptr, UpdateFailure{FailureKind::other, std::string(texts::download_status) + std::to_string(answer->status)}};
    // The body moves into shared, constant storage, so the verification and the caller use one
    // buffer instead of copying a whole installer.
    auto bytes = std::make_shared<const std::string>(std::move(answer->body));
    // The captures own the bytes, signature and key, so the offloaded work refers to nothing in
    // this coroutine's frame.
    auto verify = [bytes, signature = release.signature, key = settings_.pubkey] {
        return mods::minisign_verify(*bytes, signature, key);
    };
    bool verified = co_await app_.runtime().offload(verify);
    if (!verified)
        co_return DownloadOutcome{nullptr, UpdateFailure{FailureKind::signature, std::string(texts::signature_failed)}};
    // The only exit that hands out bytes; every failure above returns a null pointer.
    co_return DownloadOutcome{std::move(bytes), std::nullopt};
}

base::Task<std::optional<std::string>> Updater::install(Release release, std::shared_ptr<const std::string> bytes) {
    (void)release;
    auto write = [bytes] { return write_private_installer(*bytes); };
    auto written = co_await app_.runtime().offload(write);
    if (!written) {
        base::log_warn("updater", "installer not written: " + written.error().detail);
        co_return std::string(texts::installer_not_started);
    }
    // Runs after the write has succeeded, so a failed write returns without the hook having been
    // called.
    if (before_exit_) before_exit_();
    if (auto started = start_detached({written->string(), "--passive"}); !started) {
        base::log_warn("updater", "installer not started: " + started.error().detail);
        co_return std::string(texts::installer_not_started);
    }
    base::log_info("updater", "installer started; the launcher ends");
    app_.quit(0);
    // The process ends through the shell; this task never answers.
    auto ex = co_await boost::asio::this_coro::executor;
    // Any return from here would give the caller a result after a successful start, so the task
    // sleeps in 24-hour steps until the process ends.
    for (;;) {
        boost::asio::steady_timer timer(ex, std::chrono::hours(24));
        co_await timer.async_wait(base::use_nothrow);
    }
}

}  // namespace korvi::updater
