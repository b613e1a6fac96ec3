/*
 * Answers requests for clip videos and thumbnails with a status, headers and an open file plus
 * offset and length, not with the bytes themselves. clip_media_request limits how many requests
 * are worked on at once and runs each on its own detached thread. There serve_clip_media turns the
 * URL path into a clip id, lets the clip library resolve it, and chooses between a partial answer,
 * a whole file and an error. The result goes to the responder, which may therefore be called from
 * another thread than the caller's.
 */
#include "clips/clip_media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/utf8.hpp"
#include "clips/clip_library.hpp"
#include "config/app_config.hpp"

namespace korvi::clips {

namespace {

// -1 marks a character that is no hex digit; callers must test for it before combining two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty value passes. serve_clip_media treats a header that fails as if it had not been sent.
bool is_printable_ascii(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    return true;
}

std::string_view trim_ascii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Unsigned 64-bit decimal: digits only, an optional leading "+"; none for anything else or an overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. At v = 1844674407370955161 a further 5 still
        // fits, giving the 64-bit maximum, while a 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

MediaFile::~MediaFile() {
    // The descriptor lives as long as the last shared handle to it, so a response can be passed on
    // while its file stays open.
    if (fd_ >= 0) ::close(fd_);
}

MediaResponse media_error_response(std::uint16_t status) {
    MediaResponse r;
    r.status = status;
    // Keeps an error from being cached and shown again after the clip has become available.
    r.headers = {{"cache-control", "no-store"}};
    return r;
}

std::optional<std::string> allowed_media_origin(std::string_view origin) {
    if (origin == config::app_origin) return std::string(origin);
#if defined(KORVI_DEVELOPMENT_BUILD)
    if (origin == "http://localhost:1420") return std::string(origin);
#endif
    return std::nullopt;
}

// Both ends of the result are inclusive. For a size of 1000, "bytes=200-499" gives 200 to 499,
// "bytes=900-" gives 900 to 999, "bytes=-100" gives the last hundred, 900 to 999, and
// "bytes=1000-" gives none. Several ranges in one header are refused.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_byte_range(std::string_view value, std::uint64_t size) {
    value = trim_ascii(value);
    if (!value.starts_with("bytes=")) return std::nullopt;
    std::string_view rest = value.substr(6);
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    // Must come before size - 1 below, which would wrap for an empty file.
    if (size == 0) return std::nullopt;
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view start_text = trim_ascii(rest.substr(0, dash));
    const std::string_view end_text = trim_ascii(rest.substr(dash + 1));
    std::uint64_t first = 0, last = size - 1;
    if (!start_text.empty()) {
        auto f = parse_u64(start_text);
        if (!f) return std::nullopt;
        first = *f;
        if (!end_text.empty()) {
            auto l = parse_u64(end_text);
            if (!l) return std::nullopt;
            last = std::min(*l, size - 1);
        }
    } else {
        auto n = parse_u64(end_text);
        if (!n || *n == 0) return std::nullopt;
        // A suffix longer than the file means the whole file; subtracting would wrap.
        first = *n > size ? 0 : size - *n;
    }
    if (first >= size || last < first) return std::nullopt;
    return std::pair{first, last};
}

MediaResponse serve_clip_media(const MediaRequest& request, const std::optional<std::filesystem::path>& folder) {
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) return media_error_response(405);
    if (!folder) return media_error_response(404);
    std::string_view path = request.path;
    // The query is cut before decoding, so an encoded "%3F" remains part of the name.
    if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
    if (path.empty()) path = "/";
    if (path.size() < 3) return media_error_response(404);
    const bool video = path.starts_with("/v/");
    if (!video && !path.starts_with("/t/")) return media_error_response(404);
    const std::string_view content_type = video ? "video/mp4" : "image/jpeg";
    const std::string_view ending = video ? ".mp4" : ".jpg";

    std::string name;
    const std::string_view raw = path.substr(3);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            name.push_back(raw[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" passes, a trailing "%4" answers 400.
        if (i + 2 >= raw.size()) return media_error_response(400);
        const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
        if (hi < 0 || lo < 0) return media_error_response(400);
        name.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (!base::is_valid_utf8(name)) return media_error_response(400);
    if (name.size() < 4 || !name.ends_with(ending)) return media_error_response(404);
    // The id is checked after decoding, so an encoded slash is seen as a slash and refused.
    // Decoding happens once: "%2520" becomes "%20", whose percent sign no id may contain.
    auto paths = clip_paths(*folder, std::string_view(name).substr(0, name.size() - 4));
    if (!paths || !clip_exists(*paths)) return media_error_response(404);
    const std::filesystem::path& file = video ? paths->video : paths->thumb;
    struct stat st {};
    // clip_exists looks at video and sidecar, so this is where a missing thumbnail is noticed.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return media_error_response(404);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);

    MediaResponse r;
    r.headers = {{"content-type", std::string(content_type)}, {"accept-ranges", "bytes"}, {"cache-control", "no-cache"}};
    if (request.origin && is_printable_ascii(*request.origin)) {
        if (auto allowed = allowed_media_origin(*request.origin)) {
            r.headers.emplace_back("access-control-allow-origin", *allowed);
            // Tells caches that the answer depends on the Origin sent.
            r.headers.emplace_back("vary", "Origin");
        }
    }

    // The file is opened (and its length checked) before the answer is chosen, so a file that cannot
    // be read answers 500 rather than a promise of bytes that never come.
    auto open_body = [&](std::uint64_t offset, std::uint64_t length) -> bool {
        // HEAD gets the same status and headers as GET, but no file handle.
        if (head) return true;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // The handle takes over the descriptor at once, so the early return below closes it too.
        auto handle = std::make_shared<MediaFile>(fd);
        struct stat now {};
        // The file may have shrunk since the first stat, which would make the announced length
        // wrong.
        if (::fstat(fd, &now) != 0 || static_cast<std::uint64_t>(now.st_size) < offset + length) return false;
        r.file = std::move(handle);
        r.offset = offset;
        r.length = length;
        return true;
    };

    if (request.range && is_printable_ascii(*request.range)) {
        auto range = parse_byte_range(*request.range, size);
        // Malformed and out-of-bounds ranges are both answered with 416 and the current size.
        if (!range) {
            MediaResponse unsatisfiable;
            unsatisfiable.status = 416;
            unsatisfiable.headers = {{"content-range", "bytes */" + std::to_string(size)}};
            return unsatisfiable;
        }
        const std::uint64_t first = range->first;
        // A long range is shortened to max_range_bytes, and the headers state the shortened end,
        // so the client can ask for the rest from there.
        const std::uint64_t last = std::min(range->second, first + (max_range_bytes - 1));
        const std::uint64_t count = last - first + 1;
        if (!open_body(first, count)) return media_error_response(500);
        r.status = 206;
        r.headers.emplace_back("content-range",
                               "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        r.headers.emplace_back("content-length", std::to_string(count));
        return r;
    }
    // Without a usable range header a large file is refused, for HEAD as well; clients have to ask
    // for ranges.
    if (size > max_whole_file_bytes) return media_error_response(413);
    if (!open_body(0, size)) return media_error_response(500);
    r.status = 200;
    r.headers.emplace_back("content-length", std::to_string(size));
    return r;
}

void clip_media_request(MediaRequest request, std::optional<std::filesystem::path> folder, MediaResponder responder) {
    static std::atomic<int> active{0};
    // fetch_add returns the count before this request, so exactly max_scheme_requests can hold a
    // slot. A refused request must give its increment back, or that slot would be lost for good.
    if (active.fetch_add(1) >= max_scheme_requests) {
        active.fetch_sub(1);
        responder(media_error_response(500));
        return;
    }
    // The request, the folder and the responder move into the thread; if it cannot start they are
    // still ours, so the answer comes from here.
    auto job = std::make_shared<std::tuple<MediaRequest, std::optional<std::filesystem::path>, MediaResponder>>(
        std::move(request), std::move(folder), std::move(responder));
    try {
        std::thread([job] {
            auto& [req, dir, respond] = *job;
            MediaResponse response;
            // An exception leaving the thread function would end the process, so it becomes a 500.
            try {
                response = serve_clip_media(req, dir);
            } catch (...) {
                response = media_error_response(500);
            }
            // The slot is freed before responding: the limit covers preparing answers, not
            // delivering them.
            active.fetch_sub(1);
            respond(std::move(response));
        }).detach();
    } catch (const std::system_error&) {
        // The thread never ran, so its own decrement will not happen and the slot is released
        // here.
        active.fetch_sub(1);
        std::get<2>(*job)(media_error_response(500));
    }
}

// Covers the statuses this code produces; a new one needs a case here. The views point to literals
// and stay valid.
std::string_view media_reason(std::uint16_t status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Unknown";
    }
}

}  // namespace korvi::clips
