#pragma once
// The clip commands of the interface: status, list, update, delete, thumbnail, open folder (synchronous,
// the file-heavy ones on the serial worker), save and trim (asynchronous, on the blocking pool).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "clips/clip_library.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

/// Longest title text accepted before cleaning, in bytes.
inline constexpr std::size_t max_title_bytes = 320;
/// Longest cleaned title, in characters.
inline constexpr std::size_t max_title_chars = 80;
/// Longest Base64 thumbnail text, and the bounds of the decoded JPEG.
inline constexpr std::size_t max_thumb_text = 614'400;
inline constexpr std::size_t min_thumb_bytes = 100;
inline constexpr std::size_t max_thumb_bytes = 409'600;

/// Control characters dropped, words joined by single blanks, the first 80 characters; none when
/// nothing is left.
std::optional<std::string> clean_clip_title(std::string_view title);

struct ClipUpdate {
    std::optional<std::string> title;
    std::optional<bool> favourite;
};

/// The bodies, callable without the dispatcher (the highlight pruning and tests use them).
base::Result<ClipItem> update_clip(const std::optional<fs::path>& folder, std::string_view id, const ClipUpdate& update);
base::Status delete_clip(const std::optional<fs::path>& folder, std::string_view id);
base::Status store_clip_thumb(const std::optional<fs::path>& folder, std::string_view id, std::string_view jpeg_base64);
base::Result<ClipItem> trim_clip_job(const std::optional<fs::path>& folder, std::string_view id, double start, double end,
                                     bool replace);

void register_clip_commands(context::AppContext& app);

}  // namespace korvi::clips
