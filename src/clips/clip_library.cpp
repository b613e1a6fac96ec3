/*
 * Maps clip ids to files and reads, writes, lists and sweeps those files. The id is the link:
 * clip_paths refuses one that breaks the rules, so find_clip, name_clip and the listing cannot
 * build a path from it. A listing goes from each folder entry through list_clip_entry, which
 * checks that sidecar and video exist, to clip_info, which merges the sidecar with facts taken
 * from the files, and clip_item_json then shapes the result. A new clip gets its id from name_clip
 * and appears in listings once both its video and the sidecar from write_clip_meta are in place.
 */
#include "clips/clip_library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/clock.hpp"
#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "clips/clip_texts.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "context/app_context.hpp"
#include "prefs/prefs_store.hpp"

namespace korvi::clips {

namespace {

using base::Error;

// Plain ASCII comparisons, so the locale has no say and every byte of a multi-byte UTF-8 character
// fails.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '.' || c == '(' || c == ')' || c == '-';
}

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// stat() following links; none when it fails.
std::optional<struct stat> stat_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool is_plain_file(const fs::path& p) {
    auto st = stat_of(p);
    return st && S_ISREG(st->st_mode);
}

std::uint64_t mtime_unix_ms(const struct stat& st) {
    // A time before 1970 would wrap to a huge unsigned number and sort as the newest clip, so it
    // becomes 0. Otherwise 12 s and 345,678,901 ns give 12,345 ms.
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// The value of XDG_VIDEOS_DIR in the user-dirs file: "$HOME/..." or an absolute path in double quotes.
std::optional<fs::path> xdg_videos_dir(const fs::path& home) {
    fs::path config;
    // A relative XDG_CONFIG_HOME is ignored, since it would depend on the working directory.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') config = c;
    else config = home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    if (!in) return std::nullopt;
    std::optional<fs::path> found;
    // The loop does not stop at a match: the last usable entry wins, and an unusable one leaves an
    // earlier result in place.
    for (std::string line; std::getline(in, line);) {
        std::string_view l = base::trim_white_space(line);
        constexpr std::string_view key = "XDG_VIDEOS_DIR=";
        if (!l.starts_with(key)) continue;
        l.remove_prefix(key.size());
        if (l.size() < 2 || l.front() != '"' || l.back() != '"') continue;
        l = l.substr(1, l.size() - 2);
        if (l.starts_with("$HOME")) {
            std::string_view rest = l.substr(5);
            // Something like "$HOMEWORK/x" is a different variable, not a path below the home
            // folder.
            if (!rest.empty() && rest.front() != '/') continue;
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            // The leading slashes had to go first, because joining a path with an absolute one
            // discards the left side. "$HOME/Media" leaves "Media" and gives <home>/Media;
            // "$HOME/" leaves nothing and gives the home folder itself.
            found = rest.empty() ? home : home / std::string(rest);
        } else if (l.starts_with("/")) {
            found = fs::path(std::string(l));
        }
    }
    // A Videos entry that is just the home folder means the user switched the folder off.
    if (found && *found == home) return std::nullopt;
    return found;
}

// False means a wrong type and makes the caller reject the sidecar. Null counts as success and
// leaves `out` as it was, which is empty for a fresh Meta.
bool read_optional_text(const base::Json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

}  // namespace

bool is_valid_clip_id(std::string_view id) {
    if (id.empty() || id.size() > 120) return false;
    // A letter or digit in front also rules out dot files such as the metadata folder's own name.
    if (!is_alnum(id.front())) return false;
    if (!std::all_of(id.begin(), id.end(), is_id_char)) return false;
    if (id.find("..") != std::string_view::npos) return false;
    return id.back() != '.' && id.back() != ' ';
}

std::optional<fs::path> default_clips_folder() {
    const char* home_env = std::getenv("HOME");
    // Without an absolute home there is nothing to anchor the folder to, so callers must handle
    // none.
    if (!home_env || *home_env != '/') return std::nullopt;
    const fs::path home(home_env);
    // A missing user-dirs file, a missing entry and a switched-off Videos folder all end up at
    // <home>/Videos. The folder is only named here, not created.
    fs::path videos = xdg_videos_dir(home).value_or(home / "Videos");
    return videos / "Korvi Clips";
}

std::optional<fs::path> clips_folder(const std::optional<std::string>& preferred) {
    if (preferred) {
        std::string_view trimmed = base::trim_white_space(*preferred);
        // A preferred folder is taken without a look at the disk; whether it exists shows when it
        // is used.
        if (!trimmed.empty()) return fs::path(std::string(trimmed));
    }
    return default_clips_folder();
}

std::optional<fs::path> clips_folder(context::AppContext& app) {
    return clips_folder(prefs::prefs_snapshot(app).clips.folder);
}

std::optional<ClipPaths> clip_paths(const fs::path& folder, std::string_view id) {
    // The gate for every path built from an id. The id rules admit no slash, so the joined names
    // stay directly inside the two folders.
    if (!is_valid_clip_id(id)) return std::nullopt;
    const std::string name(id);
    const fs::path meta_dir = folder / std::string(meta_folder_name);
    return ClipPaths{folder / (name + ".mp4"), meta_dir / (name + ".json"), meta_dir / (name + ".jpg")};
}

bool clip_exists(const ClipPaths& paths) { return is_plain_file(paths.meta) && is_plain_file(paths.video); }

// The order of the checks decides which error the user sees: no folder, then a malformed id, then
// missing files. The thumbnail is not required.
base::Result<FoundClip> find_clip(const std::optional<fs::path>& folder, std::string_view id) {
    if (!folder) return Error::local(texts::no_clips_folder);
    auto paths = clip_paths(*folder, id);
    if (!paths) return Error::invalid(texts::not_a_clip);
    if (!clip_exists(*paths)) return Error::not_found(texts::clip_gone);
    return FoundClip{*folder, std::move(*paths)};
}

std::optional<Meta> parse_clip_meta(std::string_view text) {
    if (text.size() > max_sidecar_bytes) return std::nullopt;
    // Refuses a repeated key anywhere and anything after the value but white space.
    auto parsed = base::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Meta m;
    // Unknown keys are passed over and missing keys keep the defaults of Meta, so "{}" parses to
    // an empty record. One bad value under a known key rejects the whole sidecar.
    for (const auto& [key, v] : parsed->items()) {
        std::uint64_t n = 0;
        if (key == "title") {
            if (!read_optional_text(v, m.title)) return std::nullopt;
        } else if (key == "from") {
            if (!read_optional_text(v, m.from)) return std::nullopt;
        } else if (key == "highlight") {
            if (!read_optional_text(v, m.highlight)) return std::nullopt;
        } else if (key == "region") {
            if (v.is_null()) continue;
            if (!v.is_string()) return std::nullopt;
            auto r = base::region_from_code(v.get<std::string>());
            if (!r) return std::nullopt;
            m.region = *r;
        } else if (key == "createdMs" || key == "durationMs") {
            // A true result from read_unsigned means the value was refused; otherwise n holds it.
            if (base::read_unsigned(v, 64, n)) return std::nullopt;
            (key == "createdMs" ? m.created_ms : m.duration_ms) = n;
        } else if (key == "width" || key == "height") {
            // The 16-bit limit makes the narrowing cast below lossless.
            if (base::read_unsigned(v, 16, n)) return std::nullopt;
            (key == "width" ? m.width : m.height) = static_cast<std::uint16_t>(n);
        } else if (key == "favourite") {
            if (!v.is_boolean()) return std::nullopt;
            m.favourite = v.get<bool>();
        }
    }
    return m;
}

std::optional<Meta> read_clip_meta(const fs::path& meta_path) {
    auto st = stat_of(meta_path);
    // Type and size are checked before opening, as opening a named pipe could block. The limit is
    // passed on to the reader too, because the file may grow in between.
    if (!st || !S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > max_sidecar_bytes) return std::nullopt;
    auto text = base::read_file_limited(meta_path, max_sidecar_bytes, "");
    if (!text) return std::nullopt;
    return parse_clip_meta(*text);
}

std::string clip_meta_json(const Meta& m) {
    auto opt = [](const std::optional<std::string>& s) { return s ? base::OJson(*s) : base::OJson(nullptr); };
    // An ordered object keeps insertion order, so the order of these assignments is the order of
    // the keys in the file. A new field needs a line here and a branch in parse_clip_meta, or it
    // is lost at the next rewrite.
    base::OJson j = base::OJson::object();
    j["title"] = opt(m.title);
    j["region"] = m.region ? base::OJson(std::string(base::region_code(*m.region))) : base::OJson(nullptr);
    j["createdMs"] = m.created_ms;
    j["durationMs"] = m.duration_ms;
    j["width"] = m.width;
    j["height"] = m.height;
    j["favourite"] = m.favourite;
    j["from"] = opt(m.from);
    j["highlight"] = opt(m.highlight);
    return base::json_dump(j);
}

base::Status write_clip_meta(const fs::path& meta_path, const Meta& meta) {
    std::error_code ec;
    // Creates the clips folder as well when it is missing; folders that already exist are no
    // error.
    fs::create_directories(meta_path.parent_path(), ec);
    if (ec || !fs::is_directory(meta_path.parent_path(), ec)) return Error::local(texts::cannot_write_folder, ec.message());
    // ".korvi" is a dot folder: it is hidden already.
    return base::write_file_atomic(meta_path, clip_meta_json(meta), texts::cannot_save_details);
}

// Characters outside the id alphabet are dropped, not replaced: "Ace: round 3..." becomes "Ace
// round 3", and if that video exists, "Ace round 3 (2)". A title with nothing usable gives "Clip".
// The id is not reserved; it stays free until the caller creates the video.
std::string name_clip(const fs::path& folder, std::string_view title) {
    std::string base;
    for (char c : title) {
        // With at most 100 characters, the longest suffix " (999)" brings the id to 106, within
        // the 120 that is_valid_clip_id allows.
        if (base.size() >= 100) break;
        if (is_id_char(c)) base.push_back(c);
    }
    // White space at both ends (only blanks are left), then every point at the end.
    std::string_view b = base;
    while (!b.empty() && b.front() == ' ') b.remove_prefix(1);
    while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
    while (!b.empty() && b.back() == '.') b.remove_suffix(1);
    std::string stem = b.empty() ? std::string("Clip") : std::string(b);
    for (int n = 1; n <= 999; ++n) {
        std::string candidate = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        auto paths = clip_paths(folder, candidate);
        // The trimmed stem can still break the id rules, for example by starting with "(" or
        // containing "..". No number cures that, so the loop runs out and the time-based name
        // below is used.
        if (!paths) continue;
        struct stat st {};
        // lstat does not follow links, so a dangling link still counts as a taken name.
        if (::lstat(paths->video.c_str(), &st) != 0) return candidate;
    }
    return "Clip " + std::to_string(base::now_unix_ms());
}

std::optional<ClipItem> clip_info(std::string_view id, const ClipPaths& paths) {
    auto st = stat_of(paths.video);
    if (!st) return std::nullopt;
    ClipItem item;
    item.id = std::string(id);
    item.size = static_cast<std::uint64_t>(st->st_size);
    // A readable sidecar is trusted for everything it records; its `from` is not passed on to the
    // item.
    if (auto meta = read_clip_meta(paths.meta)) {
        item.title = meta->title;
        item.region = meta->region;
        item.created_ms = meta->created_ms;
        item.duration_ms = meta->duration_ms;
        item.width = meta->width;
        item.height = meta->height;
        item.favourite = meta->favourite;
        item.highlight = meta->highlight;
    } else {
        // The sidecar may exist and still not parse. The clip then stays listed without title or
        // region, dated by the video's modification time and measured from the video itself.
        item.created_ms = mtime_unix_ms(*st);
        if (auto probe = read_mp4(paths.video, false)) {
            item.duration_ms = probe->duration_ms;
            for (const auto& t : probe->tracks) {
                // The first track that is not audio supplies the picture size.
                if (t.audio) continue;
                item.width = t.width;
                item.height = t.height;
                break;
            }
        }
    }
    item.has_thumb = is_plain_file(paths.thumb);
    return item;
}

std::optional<ClipItem> list_clip_entry(const fs::path& folder, const fs::directory_entry& entry) {
    const std::string name = base::to_valid_utf8(entry.path().filename().string());
    if (!name.ends_with(".mp4") && !name.ends_with(".MP4")) return std::nullopt;
    const std::string id = name.substr(0, name.size() - 4);
    auto paths = clip_paths(folder, id);
    // The paths are rebuilt from the id, not taken from the entry, so a video without a sidecar is
    // not listed.
    if (!paths || !clip_exists(*paths)) return std::nullopt;
    return clip_info(id, *paths);
}

std::vector<ClipItem> list_clips(const std::optional<fs::path>& folder) {
    std::vector<ClipItem> items;
    if (!folder) return items;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec), end;
    // The error-code forms do not throw: an unreadable folder gives an empty list, and an error
    // midway keeps what was gathered.
    for (; !ec && it != end; it.increment(ec)) {
        if (auto item = list_clip_entry(*folder, *it)) items.push_back(std::move(*item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ClipItem& a, const ClipItem& b) { return a.created_ms > b.created_ms; });
    // Cutting must follow the sort, or directory order would decide which clips are dropped.
    if (items.size() > max_listed_clips) items.resize(max_listed_clips);
    return items;
}

nlohmann::ordered_json clip_item_json(const ClipItem& c) {
    auto opt = [](const std::optional<std::string>& s) { return s ? base::OJson(*s) : base::OJson(nullptr); };
    base::OJson j = base::OJson::object();
    j["id"] = c.id;
    j["title"] = opt(c.title);
    j["region"] = c.region ? base::OJson(std::string(base::region_code(*c.region))) : base::OJson(nullptr);
    j["createdMs"] = c.created_ms;
    j["durationMs"] = c.duration_ms;
    j["width"] = c.width;
    j["height"] = c.height;
    j["size"] = c.size;
    j["favourite"] = c.favourite;
    j["hasThumb"] = c.has_thumb;
    j["highlight"] = opt(c.highlight);
    return j;
}

void remove_leftover_clip_files(const fs::path& folder) {
    auto sweep = [](const fs::path& dir, std::initializer_list<std::string_view> endings) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        // Paths are collected first and removed after the walk, since it is unspecified whether a
        // running directory iterator notices deletions.
        std::vector<fs::path> doomed;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (std::string_view ending : endings) {
                // The name must be longer than the ending, so that an id remains in front of it.
                if (name.size() <= ending.size() || !name.ends_with(ending)) continue;
                const std::string id = name.substr(0, name.size() - ending.size());
                if (!is_valid_clip_id(id)) continue;
                // A clip may itself be called "<x>.trimming": its video stays while its sidecar exists.
                if (ending == ".trimming.mp4" && is_plain_file(dir / std::string(meta_folder_name) / (name.substr(0, name.size() - 4) + ".json")))
                    continue;
                // lstat again: a link with a matching name is left alone.
                struct stat st {};
                if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) doomed.push_back(it->path());
                break;
            }
        }
        // A failed removal is ignored and the remaining files are still tried.
        for (const auto& p : doomed) fs::remove(p, ec);
    };
    sweep(folder, {".mp4.part", ".trimming.mp4"});
    sweep(folder / std::string(meta_folder_name), {".json.part", ".jpg.part"});
}

}  // namespace korvi::clips
