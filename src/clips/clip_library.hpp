#pragma once
// The clip library: where the clips folder is, how a clip is named and identified, which three files
// make up a clip, how its sidecar is read and written and how a clip is described to the interface.
// It keeps no state: the folder is resolved afresh at every call and the folder's files are the only
// record. Every function may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

namespace fs = std::filesystem;

/// The subfolder of the clips folder that holds sidecars and thumbnails.
inline constexpr std::string_view meta_folder_name = ".korvi";
/// Sidecars longer than this are not parsed.
inline constexpr std::size_t max_sidecar_bytes = 16'384;
/// clips_list answers at most this many clips, newest first.
inline constexpr std::size_t max_listed_clips = 500;

/// The three files of one clip.
struct ClipPaths {
    fs::path video;  // <folder>/<id>.mp4
    fs::path meta;   // <folder>/.korvi/<id>.json
    fs::path thumb;  // <folder>/.korvi/<id>.jpg
};

/// A clip's sidecar record.
struct Meta {
    std::optional<std::string> title;
    std::optional<base::Region> region;
    std::uint64_t created_ms = 0;
    std::uint64_t duration_ms = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool favourite = false;
    std::optional<std::string> from;
    std::optional<std::string> highlight;

    bool operator==(const Meta&) const = default;
};

/// One clip as the interface sees it.
struct ClipItem {
    std::string id;
    std::optional<std::string> title;
    std::optional<base::Region> region;
    std::uint64_t created_ms = 0;
    std::uint64_t duration_ms = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t size = 0;
    bool favourite = false;
    bool has_thumb = false;
    std::optional<std::string> highlight;
};

/// 1 to 120 characters of ASCII letters, digits, blank, "_", ".", "(", ")", "-", starting with a letter
/// or digit, without "..", not ending in a point or a blank.
bool is_valid_clip_id(std::string_view id);

/// "Korvi Clips" in the user's Videos folder: XDG_VIDEOS_DIR of the user-dirs file, else $HOME/Videos.
/// None when no home folder is known.
std::optional<fs::path> default_clips_folder();
/// The preferred folder when it is not blank (trimmed), else the default.
std::optional<fs::path> clips_folder(const std::optional<std::string>& preferred);
/// The same, from the application's current preferences.
std::optional<fs::path> clips_folder(context::AppContext& app);

/// The three paths of a clip; none for an id that breaks the id rules. Touches no file.
std::optional<ClipPaths> clip_paths(const fs::path& folder, std::string_view id);
/// Whether the sidecar and the video are regular files (links followed).
bool clip_exists(const ClipPaths& paths);

struct FoundClip {
    fs::path folder;
    ClipPaths paths;
};
/// Fails with local "There is no clips folder on this PC", invalid "That is not a clip" or not_found
/// "That clip is no longer in your clips folder".
base::Result<FoundClip> find_clip(const std::optional<fs::path>& folder, std::string_view id);

/// Parses a sidecar's text; none when it is too long, malformed, has a key twice, a value of the wrong
/// type or range, or anything but white space after the object.
std::optional<Meta> parse_clip_meta(std::string_view text);
/// Reads and parses a sidecar; none when it cannot be read or parsed.
std::optional<Meta> read_clip_meta(const fs::path& meta_path);
/// The sidecar's compact JSON: nine keys in their fixed order, absent values as null.
std::string clip_meta_json(const Meta& meta);
/// Writes the sidecar through "<id>.json.part" (removed when the move fails). Fails with local "Could
/// not write to the clips folder" (the folder cannot be made) or "Could not save the clip details".
base::Status write_clip_meta(const fs::path& meta_path, const Meta& meta);

/// A new, free clip id made from a title (see the implementation for the steps).
std::string name_clip(const fs::path& folder, std::string_view title);

/// The clip's list item; none when the video's file information cannot be read.
std::optional<ClipItem> clip_info(std::string_view id, const ClipPaths& paths);
/// The list item of one entry of the clips folder, or none when it is not a clip.
std::optional<ClipItem> list_clip_entry(const fs::path& folder, const fs::directory_entry& entry);
/// The clips of `folder`, newest first (stable), at most the 500 newest; empty when there is none.
std::vector<ClipItem> list_clips(const std::optional<fs::path>& folder);

/// The item's JSON object: eleven keys in their fixed order.
nlohmann::ordered_json clip_item_json(const ClipItem& item);

/// Removes what interrupted writes leave behind in `folder`: "<id>.mp4.part", "<id>.trimming.mp4",
/// ".korvi/<id>.json.part" and ".korvi/<id>.jpg.part" (valid ids, regular files only). Nothing else is
/// touched. Called once at start-up, before anything writes clips.
void remove_leftover_clip_files(const fs::path& folder);

}  // namespace korvi::clips
