/*
 * Answers the support dialog from the file system: which logs exist, how many crash dumps there
 * are, and how the chosen logs end. list_logs walks two folders through for_each_entry and uses
 * only names and file attributes, whereas preview_logs resolves and reads each chosen file. No
 * state is kept between calls, so a log that was listed can be gone by the time it is previewed,
 * and that preview then fails.
 */
#include "logs/logs_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "logs/log_files.hpp"
#include "logs/log_redaction.hpp"
#include "logs/logs_texts.hpp"
#include "base/utf8.hpp"

namespace korvi::logs {

namespace fs = std::filesystem;

namespace {

// One candidate for the listing, held until sorting and trimming are done; modified is in
// milliseconds.
struct Listed {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
};

// Calls `each(name, fd of the folder)` for every entry of `folder` but "." and ".."; nothing when the
// folder cannot be opened. Entries are read relative to the open folder, so a renamed folder cannot
// redirect them.
template <class Each>
void for_each_entry(const fs::path& folder, Each each) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    // The descriptor belongs to dir and ends with closedir, so a callback may use it but must not
    // keep or close it.
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        each(name, fd);
    }
    ::closedir(dir);
}

// Needs something before the last dot: "a.dmp" counts, ".dmp" and "a.dmp.txt" do not. Setting bit
// 0x20 lowers an ASCII capital, so 'D' (0x44) becomes 'd' (0x64).
bool is_dump_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    return ext.size() == 3 && (ext[0] | 0x20) == 'd' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'p';
}

// The last `n` characters of valid UTF-8 `s`.
std::string_view last_chars(std::string_view s, std::size_t n) {
    // Walks back from the end, one character a round, skipping continuation bytes (10xxxxxx) so
    // the cut never splits a character. For "aé" (3 bytes) and n = 1, it steps from 3 to 2, finds
    // a continuation byte, moves to 1 and returns "é". A text shorter than n comes back whole.
    std::size_t at = s.size();
    for (std::size_t seen = 0; at > 0 && seen < n; ++seen) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    }
    return s.substr(at);
}

}  // namespace

base::Status check_log_count(std::size_t count) {
    if (count == 0) return base::Error::invalid(texts::choose_one);
    if (count > max_chosen_logs) return base::Error::invalid(texts::choose_at_most);
    return {};
}

base::OJson list_logs(const std::optional<fs::path>& logs_dir, const std::optional<fs::path>& fivem_dir) {
    std::error_code ec;
    // Without a known folder the second test is not reached; an error while looking also gives
    // false.
    const bool found = logs_dir && fs::is_directory(*logs_dir, ec);
    std::vector<Listed> files;
    if (found) {
        for_each_entry(*logs_dir, [&](std::string_view raw, int fd) {
            const std::string name = base::to_valid_utf8(raw);
            if (!is_log_name(name)) return;
            struct stat st {};
            // A link is never offered: a preview or attachment would refuse it.
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
            // The size is clamped at 0 before the cast, since a negative value would become a huge
            // unsigned one.
            files.push_back({name, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0, modified_ms(st.st_mtim)});
        });
        std::stable_sort(files.begin(), files.end(),
                         [](const Listed& a, const Listed& b) { return a.modified > b.modified; });
        // Trimming must come after the sort; before it, the folder's own order would decide which
        // logs survive.
        if (files.size() > max_listed_logs) files.resize(max_listed_logs);
    }

    std::uint64_t dumps = 0;
    // Stays empty when there are no dumps, which the answer shows as null; 0 means that dumps
    // exist but no time could be read.
    std::optional<std::uint64_t> newest;
    if (fivem_dir) {
        for_each_entry(*fivem_dir / "FiveM.app" / "crashes", [&](std::string_view name, int fd) {
            if (!is_dump_name(name)) return;
            ++dumps;
            struct stat st {};
            // A dump whose attributes cannot be read is still counted, with time 0, which cannot
            // displace a later time. Unlike for logs, links are followed here.
            const std::uint64_t ms = ::fstatat(fd, std::string(name).c_str(), &st, 0) == 0 ? modified_ms(st.st_mtim) : 0;
            newest = std::max(newest.value_or(0), ms);
        });
    }

    base::OJson out = base::OJson::object();
    out["supported"] = true;
    out["found"] = found;
    out["files"] = base::OJson::array();
    for (const Listed& f : files) {
        base::OJson entry = base::OJson::object();
        entry["name"] = f.name;
        entry["size"] = f.size;
        entry["modifiedMs"] = f.modified;
        out["files"].push_back(std::move(entry));
    }
    out["crashDumps"] = dumps;
    out["newestCrashMs"] = newest ? base::OJson(*newest) : base::OJson(nullptr);
    return out;
}

base::Result<base::OJson> preview_logs(const std::vector<std::string>& names, const std::optional<fs::path>& logs_dir) {
    if (auto counted = check_log_count(names.size()); !counted) return counted.error();
    // Only the previews are kept: at most 4,000 characters of each log stay in memory.
    base::OJson out = base::OJson::array();
    for (const std::string& name : names) {
        auto path = resolve_log_file(name, logs_dir);
        if (!path) return std::move(path).error();
        auto tail = read_log_tail(*path);
        if (!tail) return std::move(tail).error();
        base::OJson preview = base::OJson::object();
        preview["name"] = name;
        // Counts bytes of the whole redacted tail, while the preview is cut by characters, so the
        // two differ even for short texts with accents.
        preview["bytes"] = tail->text.size();
        preview["truncated"] = tail->truncated;
        preview["preview"] = std::string(last_chars(tail->text, preview_chars));
        out.push_back(std::move(preview));
    }
    return out;
}

}  // namespace korvi::logs
