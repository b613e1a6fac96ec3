#pragma once
// Clip media for the interface: the clip videos ("/v/<id>.mp4") and thumbnails ("/t/<id>.jpg") served
// from the clips folder with byte ranges. One request handler (serve_clip_media) sits behind both
// doors: the "korviclip" scheme of the web view and the guarded loopback server (clip_media_server.hpp).
// Bodies are never read into memory here: a response names an open file and the bytes to send from it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvi::clips {

/// Most bytes one range answer carries.
inline constexpr std::uint64_t max_range_bytes = 2'097'152;
/// Largest file answered whole; larger files only by ranges.
inline constexpr std::uint64_t max_whole_file_bytes = 536'870'912;

struct MediaRequest {
    std::string method;
    std::string path;  // the URI's path, query or not (a query is ignored)
    std::optional<std::string> origin;
    std::optional<std::string> range;
};

/// An open file, closed when the last owner lets go.
class MediaFile {
public:
    explicit MediaFile(int fd) : fd_(fd) {}
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct MediaResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names in lower case
    /// The body: `length` bytes of `file` from `offset`; no file for an empty body (HEAD, errors).
    std::shared_ptr<MediaFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

/// The status with "cache-control: no-store" alone and no body.
MediaResponse media_error_response(std::uint16_t status);

/// The origins allowed to read clip media across origins: the embedded interface's own, and the
/// development server's in development builds only.
std::optional<std::string> allowed_media_origin(std::string_view origin);

/// One satisfiable "bytes=first-last" range of a file of `size` bytes; none for anything else (several
/// ranges, other units, malformed numbers, an empty file).
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view value, std::uint64_t size);

/// Builds the one response to `request` from the clips in `folder` (none: 404). Any thread; blocking
/// (file information and opening the file).
MediaResponse serve_clip_media(const MediaRequest& request, const std::optional<std::filesystem::path>& folder);

/// Hands the one response of a request to whoever asked; called exactly once, from any thread.
using MediaResponder = std::function<void(MediaResponse)>;

/// Most scheme requests served at once; over it, 500 from the calling thread.
inline constexpr int max_scheme_requests = 16;

/// The web view's door: serves `request` from `folder` (resolved by the caller) on a thread of its own
/// and hands the response to `responder` there. Returns at once. When the cap of requests at once is
/// reached, or no thread can be started, `responder` gets 500 before this returns.
void clip_media_request(MediaRequest request, std::optional<std::filesystem::path> folder, MediaResponder responder);

/// The reason phrase of a status ("Partial Content").
std::string_view media_reason(std::uint16_t status);

}  // namespace korvi::clips
