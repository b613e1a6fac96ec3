/*
 * Reads, checks and writes the record of seen crash dumps as one JSON file. Loading goes from the
 * path to the bytes to parse_crash_ledger, and a failure on the way ends in an empty ledger.
 * Saving goes back through seen_json and an atomic write. Since an empty result can also stand for
 * a damaged file, saving reads the present file again and sets a damaged one aside before
 * replacing it.
 */
#include "crashes/crash_ledger.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "context/app_context.hpp"

namespace korvi::crashes {

namespace {

namespace fs = std::filesystem;
using base::Json;

/// A ledger of 50 records is a few kilobytes; anything much larger is not one.
constexpr std::size_t ledger_max_bytes = 1024 * 1024;
constexpr std::string_view save_failed = "Could not save the crash record";

// Fills `out` member by member, so after false it may be half filled and has to be thrown away.
bool read_seen(const Json& v, Seen& out) {
    if (!v.is_object()) return false;
    auto guid = v.find("guid");
    auto at = v.find("atMs");
    auto signature = v.find("signature");
    auto sent = v.find("sent");
    if (guid == v.end() || at == v.end() || signature == v.end() || sent == v.end()) return false;
    // The base readers return something that tests true when they fail, so the first failure in
    // this chain refuses the record.
    if (base::read_string(*guid, out.guid) || base::read_unsigned(*at, 64, out.at_ms) ||
        base::read_string(*signature, out.signature) || base::read_bool(*sent, out.sent))
        return false;
    if (auto region = v.find("region"); region != v.end() && !region->is_null()) {
        if (!region->is_string()) return false;
        out.region = region->get<std::string>();
    }
    if (auto attempts = v.find("attempts"); attempts != v.end()) {
        std::uint64_t n = 0;
        // The value is checked against 8 bits before it is narrowed: 255 passes, while 256 refuses
        // the record instead of wrapping to 0.
        if (base::read_unsigned(*attempts, 8, n)) return false;
        out.attempts = static_cast<std::uint8_t>(n);
    }
    if (auto last = v.find("lastTryMs"); last != v.end())
        if (base::read_unsigned(*last, 64, out.last_try_ms)) return false;
    return true;
}

}  // namespace

bool is_crash_id(std::string_view id) noexcept {
    if (id.size() < 8 || id.size() > 64) return false;
    for (char c : id) {
        // Plain ranges are used so that the process's locale has no say in what counts as a
        // letter.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

Seen only_recorded(std::string guid) {
    Seen s;
    s.guid = std::move(guid);
    // Nothing was sent; the flag says that no report is due. The empty signature keeps the record
    // out of recent_crashes().
    s.sent = true;
    return s;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order in the
// file and in the interface's list.
nlohmann::ordered_json seen_json(const Seen& s) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["guid"] = s.guid;
    o["atMs"] = s.at_ms;
    o["signature"] = s.signature;
    o["region"] = s.region ? nlohmann::ordered_json(*s.region) : nlohmann::ordered_json(nullptr);
    o["sent"] = s.sent;
    o["attempts"] = s.attempts;
    o["lastTryMs"] = s.last_try_ms;
    return o;
}

std::string serialize_crash_ledger(const CrashLedger& ledger) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["started"] = ledger.started;
    o["seen"] = nlohmann::ordered_json::array();
    for (const auto& s : ledger.seen) o["seen"].push_back(seen_json(s));
    return base::json_dump(o);
}

// One bad record refuses the whole text instead of being dropped, which lets save_crash_ledger()
// keep the file rather than lose that record silently. An empty object is a valid ledger: not
// started, no records.
std::optional<CrashLedger> parse_crash_ledger(std::string_view text) {
    auto parsed = base::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    CrashLedger ledger;
    if (auto started = parsed->find("started"); started != parsed->end())
        if (base::read_bool(*started, ledger.started)) return std::nullopt;
    if (auto seen = parsed->find("seen"); seen != parsed->end()) {
        if (!seen->is_array()) return std::nullopt;
        for (const auto& v : *seen) {
            Seen s;
            if (!read_seen(v, s)) return std::nullopt;
            ledger.seen.push_back(std::move(s));
        }
    }
    return ledger;
}

std::optional<fs::path> crash_ledger_path(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return std::nullopt;
    return *dir / crash_ledger_file;
}

CrashLedger load_crash_ledger(context::AppContext& app) {
    auto path = crash_ledger_path(app);
    if (!path) return {};
    std::error_code ec;
    // A failed check also answers false here, so a path that cannot be examined counts as a
    // missing file.
    if (!fs::exists(*path, ec)) return {};
    auto bytes = base::read_file_limited(*path, ledger_max_bytes, save_failed);
    if (!bytes) return {};
    return parse_crash_ledger(*bytes).value_or(CrashLedger{});
}

void save_crash_ledger(context::AppContext& app, const CrashLedger& ledger) {
    auto path = crash_ledger_path(app);
    if (!path) return;
    std::error_code ec;
    if (fs::exists(*path, ec)) {
        // An unreadable ledger is kept once before it is replaced, so it can still be looked at by hand.
        auto bytes = base::read_file_limited(*path, ledger_max_bytes, save_failed);
        if (!bytes || !parse_crash_ledger(*bytes)) {
            // The copy is made under a ".part" name and then renamed, so the kept name never shows
            // a half-written copy. The rename replaces a copy kept earlier, and the ledger file
            // itself stays in place until the write below.
            const auto kept = path->parent_path() / crash_ledger_damaged_file;
            auto part = kept;
            part += ".part";
            fs::copy_file(*path, part, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(part, kept, ec);
            // The damaged file is still the only copy at this point, so the save is given up and
            // the new records are not written; a later save tries again.
            if (ec) {
                fs::remove(part, ec);
                base::log_warn("crashes", "could not keep the unreadable crash record; it is left as it is");
                return;
            }
            base::log_warn("crashes", "kept the unreadable crash record as korvi-crashes.json.damaged");
        }
    }
    if (auto st = base::write_file_atomic(*path, serialize_crash_ledger(ledger), save_failed); !st)
        base::log_warn("crashes", "could not save the crash record: " + st.error().detail);
}

base::AsyncMutex& crash_ledger_lock() {
    // Created on first use and shared by the whole process; a separate lock per caller would
    // protect nothing.
    static base::AsyncMutex lock;
    return lock;
}

}  // namespace korvi::crashes
