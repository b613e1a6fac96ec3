#pragma once
// The signed mods catalogue from the file host: fetched fresh on every refresh (signature first),
// verified, kept as the last verified pair in the launcher data folder for offline starts, and held in
// memory for the work that must not wait for the network (the launch check, turning a mod on).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/result.hpp"
#include "mods/catalog.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::mods {

struct ModsLedger;

inline constexpr std::string_view catalog_cache_file = "korvi-mods-catalog.json";
inline constexpr std::string_view catalog_sig_cache_file = "korvi-mods-catalog.json.sig";

/// The catalogue's address and its signature's, under the file host's mods folder.
std::string catalog_url();
std::string catalog_sig_url();

/// The newest verified catalogue of this process, behind its lock. Empty until the first successful
/// refresh; replaced by each later one; never emptied.
struct CatalogCache {
    std::mutex mutex;
    std::optional<Catalog> catalog;
};
CatalogCache& catalog_cache();
/// A copy of the cached catalogue, or none. Any thread.
std::optional<Catalog> cached_catalog();

/// One GET of `url` with "Cache-Control: no-cache" on the shared client: the body (at most 4 MiB).
/// Fails with the URL policy's refusal, the transport's sentences (kind offline or server), "The server
/// sent too much data", or kind server "The mods catalogue is not available right now" for an answer
/// outside 2xx. Runs on: any runtime task.
base::Task<base::Result<std::string>> fetch_catalog_file(context::AppContext& app, std::string url);

/// Reads the cached pair from `data_dir` and verifies it with a minimum serial of 0; none when a file
/// is missing or unreadable, the signature is not UTF-8, or the pair does not verify. Blocks on the
/// disk.
std::optional<Catalog> read_cached_catalog(context::AppContext& app, const std::filesystem::path& data_dir);

/// Fetches and verifies a fresh catalogue (its serial at least the ledger's serial_seen) and writes the
/// pair to the data folder; when that fails, falls back to the cached pair, and when that fails too,
/// answers the fresh error. With a catalogue: raises `ledger.serial_seen` to its serial and puts a
/// copy in the cache. The data folder's error ends it at once, before any request. A failed refresh
/// changes neither the cache, nor the ledger record, nor the files. `ledger` must outlive the await.
/// Runs on: any runtime task.
base::Task<base::Result<Catalog>> refresh_catalog(context::AppContext& app, ModsLedger& ledger);

/// Empties the in-memory catalogue (tests that build several applications in one process).
void clear_catalog_cache_for_tests();

}  // namespace korvi::mods
