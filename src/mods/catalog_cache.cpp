/*
 * Gets the mods catalogue from the file host, or from the pair on disk when that fails.
 * refresh_catalog downloads the signature, then the catalogue, and hands both to accept_fresh on
 * the blocking pool, which verifies them before it writes anything. If a download or check fails,
 * read_cached_catalog verifies the disk pair from scratch. Whichever catalogue is used raises the
 * serial in the caller's ledger and is copied into a process-wide cache behind a mutex. The raised
 * serial lives only in that ledger object; saving it is the caller's job.
 */
#include "mods/catalog_cache.hpp"

#include <fstream>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "context/signing_keys.hpp"
#include "http/http_client.hpp"
#include "mods/mods_ledger.hpp"
#include "mods/mods_texts.hpp"

namespace korvi::mods {

namespace {

namespace fs = std::filesystem;

/// Writes `bytes` over `path` in place. The pair is always verified whole when it is read back, so a
/// torn write only makes it unusable, never trusted.
bool write_in_place(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffered bytes out before the stream state is read, so a full disk turns up in
    // the result. A failed open also lands there, since it leaves the stream in a failed state.
    out.flush();
    return static_cast<bool>(out);
}

/// The catalogue verified against the serial seen, and the pair written to the data folder.
base::Result<Catalog> accept_fresh(context::AppContext& app, const fs::path& dir, const std::string& text,
                                   const std::string& signature, std::uint64_t serial_seen) {
    // The serial seen is itself accepted: with 7 seen, a catalogue of serial 7 passes and one of 6
    // does not. Returning before the writes keeps a refused download away from the stored pair.
    auto catalog = verify_catalog(text, signature, serial_seen, context::catalog_public_key(app));
    if (!catalog) return catalog;
    // Catalogue first: a pair cut short after it holds the new catalogue with the old signature, which
    // does not verify.
    if (!write_in_place(dir / catalog_cache_file, text) || !write_in_place(dir / catalog_sig_cache_file, signature))
        base::log_warn("mods", "could not write the catalogue cache files");
    // A failed write costs only the offline copy, so the verified catalogue is still the answer.
    return catalog;
}

}  // namespace

std::string catalog_url() { return std::string(config::mods_base_url) + "catalog.json"; }
std::string catalog_sig_url() { return std::string(config::mods_base_url) + "catalog.json.sig"; }

CatalogCache& catalog_cache() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static CatalogCache cache;
    return cache;
}

std::optional<Catalog> cached_catalog() {
    auto& c = catalog_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The copy is made before the lock is released, so a refresh on another thread cannot replace
    // the catalogue halfway through.
    return c.catalog;
}

void clear_catalog_cache_for_tests() {
    auto& c = catalog_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.catalog.reset();
}

base::Task<base::Result<std::string>> fetch_catalog_file(context::AppContext& app, std::string url) {
    // The URL is checked before a request exists, and the request is built from the checked value,
    // not from the argument.
    auto checked = http::check_fetch_url(url);
    if (!checked) co_return checked.error();
    http::Request request("GET", std::move(*checked));
    request.headers.push_back({"Cache-Control", "no-cache"});
    auto answer = co_await http::http_client().send(app.runtime(), std::move(request));
    if (!answer) co_return answer.error();
    // The file host's error bodies are never read.
    if (answer->status < 200 || answer->status > 299)
        co_return base::Error::server(texts::catalog_unavailable, "file host answered " + std::to_string(answer->status));
    co_return std::move(answer->body);
}

std::optional<Catalog> read_cached_catalog(context::AppContext& app, const fs::path& data_dir) {
    // With an error code, exists answers false on a file system error instead of throwing.
    std::error_code ec;
    const auto text_path = data_dir / catalog_cache_file;
    const auto sig_path = data_dir / catalog_sig_cache_file;
    if (!fs::exists(text_path, ec) || !fs::exists(sig_path, ec)) return std::nullopt;
    // One byte over the cap is enough for the verification to refuse an oversized copy.
    auto text = base::read_file_limited(text_path, catalog_max_bytes + 1, "");
    if (!text) return std::nullopt;
    auto sig = base::read_file_limited(sig_path, catalog_max_bytes, "");
    if (!sig || !base::is_valid_utf8(*sig)) return std::nullopt;
    auto catalog = verify_catalog(*text, *sig, 0, context::catalog_public_key(app));
    if (!catalog) return std::nullopt;
    return std::move(*catalog);
}

base::Task<base::Result<Catalog>> refresh_catalog(context::AppContext& app, ModsLedger& ledger) {
    auto dir = app.data_dir();
    if (!dir) co_return dir.error();

    // Each path below assigns this before it is read, so the starting error never reaches the
    // caller.
    base::Result<Catalog> fresh = base::Error::local("");
    // When the signature cannot be had or is not UTF-8, the catalogue itself is not requested at
    // all.
    auto signature = co_await fetch_catalog_file(app, catalog_sig_url());
    if (!signature) {
        fresh = signature.error();
    } else if (!base::is_valid_utf8(*signature)) {
        fresh = base::Error::local(texts::bad_signature_file);
    } else {
        auto text = co_await fetch_catalog_file(app, catalog_url());
        if (!text) {
            fresh = text.error();
        } else {
            const std::uint64_t serial_seen = ledger.serial_seen;
            const fs::path folder = *dir;
            const std::string& bytes = *text;
            const std::string& sig = *signature;
            // The references point into this coroutine's frame, which stays alive while the await
            // below is suspended. The serial is captured by value.
            auto check = [&app, &folder, &bytes, &sig, serial_seen] {
                return accept_fresh(app, folder, bytes, sig, serial_seen);
            };
            auto checked = co_await app.runtime().offload(check);
            fresh = std::move(checked);
        }
    }

    std::optional<Catalog> catalog;
    if (fresh) {
        catalog = std::move(*fresh);
    } else {
        const fs::path folder = *dir;
        auto read = [&app, &folder] { return read_cached_catalog(app, folder); };
        auto cached = co_await app.runtime().offload(read);
        catalog = std::move(cached);
        if (!catalog) co_return fresh.error();
        base::log_info("mods", "using the cached catalogue: " + fresh.error().message);
    }

    // Only ever raises: with 7 seen, a cached catalogue of serial 5 leaves 7, and a fresh one of 9
    // makes it 9.
    if (catalog->serial > ledger.serial_seen) ledger.serial_seen = catalog->serial;
    {
        auto& c = catalog_cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        // Copied, not moved, because the caller still gets the original below. The block ends the
        // lock before that, and nothing is awaited while it is held.
        c.catalog = *catalog;
    }
    co_return std::move(*catalog);
}

}  // namespace korvi::mods
