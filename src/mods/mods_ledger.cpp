/*
 * Stores the mods ledger as JSON and reads it back. Reading is all or nothing: parse_mods_ledger
 * gives up at the first bad value, and load_mods_ledger then answers an empty ledger. Saving that
 * empty ledger would wipe the player's record, so save_mods_ledger first parses the file on disk
 * by the same rules and sets a damaged one aside. The layout is written by hand, and only strings
 * pass through the JSON library. The load and the save do not take ledger_lock() themselves.
 */
#include "mods/mods_ledger.hpp"

#include <filesystem>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "context/app_context.hpp"
#include "mods/mods_texts.hpp"

namespace korvi::mods {

namespace {

using base::Json;
namespace fs = std::filesystem;

/// Larger files are not read; they count as damaged.
constexpr std::size_t ledger_max_bytes = 16 * 1024 * 1024;

/// Members of the ledger, of an installed entry and of a file entry may not repeat; ids in
/// "installed" may (the later entry counts), and so may anything inside an ignored member.
bool ledger_duplicate_allowed(std::span<const base::JsonPathStep> path, std::string_view key) {
    // An array position never matches a key, even if the step also carries text.
    auto is_key = [&](std::size_t i, std::string_view k) { return !path[i].index && path[i].key == k; };
    // `path` leads to the object that holds the repeated `key`. A second "kept" at the top is
    // refused with an empty path; a second "size" in a file entry is refused with the path
    // installed, id, files, position, which is the four-step case below.
    if (path.empty()) return key != "serial_seen" && key != "enabled" && key != "kept" && key != "installed";
    if (path.size() == 1 && is_key(0, "installed")) return true;
    if (path.size() == 2 && is_key(0, "installed")) return key != "version" && key != "files";
    if (path.size() == 4 && is_key(0, "installed") && is_key(2, "files") && path[3].index)
        return key != "name" && key != "sha256" && key != "size";
    return true;
}

// Repeated ids collapse in the set. On false, `out` may already hold some ids, so the caller has
// to drop the whole ledger, as parse_mods_ledger does.
bool read_id_set(const Json& v, std::set<std::string>& out) {
    if (!v.is_array()) return false;
    for (const auto& e : v) {
        if (!e.is_string()) return false;
        out.insert(e.get<std::string>());
    }
    return true;
}

// Checks that each member is there and has the right type before it is read. As with read_id_set,
// `out` may be half filled on false.
bool read_installed(const Json& v, Installed& out) {
    if (!v.is_object()) return false;
    auto version = v.find("version");
    auto files = v.find("files");
    if (version == v.end() || !version->is_string() || files == v.end() || !files->is_array()) return false;
    out.version = version->get<std::string>();
    for (const auto& f : *files) {
        if (!f.is_object()) return false;
        auto name = f.find("name");
        auto sha = f.find("sha256");
        auto size = f.find("size");
        if (name == f.end() || !name->is_string() || sha == f.end() || !sha->is_string() || size == f.end())
            return false;
        InstalledFile file{name->get<std::string>(), sha->get<std::string>(), 0};
        // read_unsigned answers something true on failure, the reverse of the bool readers here,
        // so there is no negation.
        if (base::read_unsigned(*size, 64, file.size)) return false;
        out.files.push_back(std::move(file));
    }
    return true;
}

// Dumping through the library adds the quotes and escapes, so an id or name with a quote or
// backslash in it still gives valid JSON.
void write_string(std::string& out, const std::string& s) { out += base::json_dump(Json(s)); }

// `indent` is the indentation of the line that holds the member: the ids go two spaces deeper and
// the closing bracket lines up with it. An empty set stays on one line as [].
void write_id_array(std::string& out, const std::set<std::string>& ids, const char* indent) {
    if (ids.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& id : ids) {
        if (!first) out += ",\n";
        first = false;
        out += indent;
        out += "  ";
        write_string(out, id);
    }
    out += "\n";
    out += indent;
    out += "]";
}

// Tells files with nothing worth keeping from damaged ones. An empty or whitespace-only file is
// not valid JSON, so it fails the parse and is caught by the character test; a lone null parses
// and is caught before it.
bool is_blank_or_null(std::string_view bytes) {
    auto p = base::parse_json_strict(bytes);
    if (p) return p->is_null();
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<ModsLedger> parse_mods_ledger(std::string_view bytes) {
    auto parsed = base::parse_json_strict(bytes, ledger_duplicate_allowed);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& doc = *parsed;
    ModsLedger l;
    // A missing member skips the read and leaves the default of 0; one that is present but
    // unreadable rejects the whole ledger. The three members below follow the same pattern.
    if (auto it = doc.find("serial_seen"); it != doc.end() && base::read_unsigned(*it, 64, l.serial_seen))
        return std::nullopt;
    if (auto it = doc.find("enabled"); it != doc.end() && !read_id_set(*it, l.enabled)) return std::nullopt;
    if (auto it = doc.find("kept"); it != doc.end() && !read_id_set(*it, l.kept)) return std::nullopt;
    if (auto it = doc.find("installed"); it != doc.end()) {
        if (!it->is_object()) return std::nullopt;
        for (const auto& [id, entry] : it->items()) {
            Installed inst;
            if (!read_installed(entry, inst)) return std::nullopt;
            l.installed[id] = std::move(inst);
        }
    }
    return l;
}

// The same bytes come out each time because the sets and the map iterate in sorted order and files
// keep their vector order. Any member added here must also be read in parse_mods_ledger, or it is
// lost at the next load and save.
std::string serialize_mods_ledger(const ModsLedger& l) {
    std::string out = "{\n  \"serial_seen\": ";
    out += std::to_string(l.serial_seen);
    out += ",\n  \"enabled\": ";
    write_id_array(out, l.enabled, "  ");
    out += ",\n  \"kept\": ";
    write_id_array(out, l.kept, "  ");
    out += ",\n  \"installed\": ";
    if (l.installed.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        // The comma goes before each entry except the first, so none trails after the last one,
        // which strict parsing would refuse.
        bool first_mod = true;
        for (const auto& [id, inst] : l.installed) {
            if (!first_mod) out += ",\n";
            first_mod = false;
            out += "    ";
            write_string(out, id);
            out += ": {\n      \"version\": ";
            write_string(out, inst.version);
            out += ",\n      \"files\": ";
            if (inst.files.empty()) {
                out += "[]";
            } else {
                out += "[\n";
                bool first_file = true;
                for (const auto& f : inst.files) {
                    if (!first_file) out += ",\n";
                    first_file = false;
                    out += "        {\n          \"name\": ";
                    write_string(out, f.name);
                    out += ",\n          \"sha256\": ";
                    write_string(out, f.sha256);
                    out += ",\n          \"size\": ";
                    out += std::to_string(f.size);
                    out += "\n        }";
                }
                out += "\n      ]";
            }
            out += "\n    }";
        }
        out += "\n  }";
    }
    out += "\n}";
    return out;
}

ModsLedger load_mods_ledger(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return {};
    std::error_code ec;
    const auto path = *dir / ledger_file;
    // A failed check, such as a folder that may not be read, counts as no file because the error
    // code is dropped.
    if (!fs::exists(path, ec)) return {};
    // The text is only for the error, which this function discards; the player does not see it on
    // a load.
    auto bytes = base::read_file_limited(path, ledger_max_bytes, texts::ledger_save_failed);
    if (!bytes) return {};
    return parse_mods_ledger(*bytes).value_or(ModsLedger{});
}

base::Status save_mods_ledger(context::AppContext& app, const ModsLedger& ledger) {
    auto dir = app.data_dir();
    if (!dir) return dir.error();
    const auto path = *dir / ledger_file;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // A record that could not be read is kept before it is replaced, so the player's choices and the
        // list of installed packs can still be recovered by hand.
        auto bytes = base::read_file_limited(path, ledger_max_bytes, texts::ledger_save_failed);
        // The read must be tested first, as `*bytes` exists only when it succeeded. A file over
        // ledger_max_bytes fails the read and so counts as damaged, even if its JSON is sound.
        const bool damaged = !bytes || (!parse_mods_ledger(*bytes) && !is_blank_or_null(*bytes));
        if (damaged) {
            const auto kept = *dir / ledger_damaged_file;
            // Copied under a temporary name and then renamed, so the kept file is never a
            // half-written copy. The rename replaces a damaged record kept earlier, so only the
            // latest one remains.
            auto part = kept;
            part += ".part";
            fs::copy_file(path, part, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(part, kept, ec);
            // Covers a failed copy and a failed rename alike. Returning here leaves the unreadable
            // file where it was, since overwriting it without a copy would lose it for good.
            if (ec) {
                // Reuses `ec`, so the first error is gone after this line and the answer carries a
                // fixed detail instead.
                fs::remove(part, ec);
                return base::Error::local(texts::ledger_save_failed, "could not keep the damaged mods record");
            }
            base::log_warn("mods", "kept the unreadable mods record as korvi-mods.json.damaged");
        }
    }
    return base::write_file_atomic(path, serialize_mods_ledger(ledger), texts::ledger_save_failed);
}

base::AsyncMutex& ledger_lock() {
    // A function-local static is created once, on first use and safely across threads, so all
    // callers share the same lock.
    static base::AsyncMutex lock;
    return lock;
}

}  // namespace korvi::mods
