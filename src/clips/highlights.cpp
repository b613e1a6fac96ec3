/*
 * Turns marker lines in a growing log into stretches of time to save. While polling, cycle calls
 * poll, which appends new log bytes to the tail's buffer; handle_lines takes whole lines out of
 * it, read_marker checks them and add_marker merges them into the single pending highlight. That
 * highlight leaves through hand_over when its time has passed, when a marker does not fit it, or
 * when polling stops. The tracker has no lock of its own, so its calls must stay on one thread.
 */
#include "clips/highlights.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "clips/clip_save.hpp"
#include "context/app_context.hpp"

namespace korvi::clips {

namespace {

// Measured from the latest marker merged so far, so a chain of close markers can run on until
// longest_ms stops it.
constexpr std::uint64_t merge_gap_ms = 6'000;
constexpr std::uint64_t longest_ms = 60'000;
constexpr std::uint64_t handoff_after_ms = 1'200;
constexpr auto poll_interval = std::chrono::milliseconds(250);
constexpr auto scan_interval = std::chrono::seconds(4);

bool valid_kind(std::string_view k) {
    if (k.empty() || k.size() > 24) return false;
    return std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Decides only which name a merged highlight gets; it does not affect whether markers merge.
std::uint32_t highlight_priority(std::string_view kind) {
    if (kind == "gx_boss") return 90;
    if (kind == "race_win") return 85;
    if (kind == "gx_extract") return 80;
    if (kind == "gx_streak") return 70;
    if (kind == "gx_rampage") return 60;
    return 10;
}

bool is_citizenfx_log(std::string_view name) {
    // 13 is 9 + 4, the shortest name that holds both parts: "CitizenFX.log".
    return name.size() >= 13 && name.starts_with("CitizenFX") && name.ends_with(".log");
}

std::optional<std::pair<fs::path, std::uint64_t>> newest_citizenfx_log(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::optional<std::pair<fs::path, std::uint64_t>> best;
    fs::file_time_type best_time{};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        if (!is_citizenfx_log(base::to_valid_utf8(e.path().filename().string()))) continue;
        std::error_code e1, e2;
        const auto when = e.last_write_time(e1);
        const auto size = e.file_size(e2);
        // A file whose time or size cannot be read, such as one deleted during the listing, is
        // passed over without ending the search.
        if (e1 || e2) continue;
        if (!best || when >= best_time) {
            best = std::make_pair(e.path(), static_cast<std::uint64_t>(size));
            best_time = when;
        }
    }
    return best;
}

std::optional<Marker> read_marker(std::string_view line, std::uint64_t now_ms) {
    // The tag may stand anywhere in the line, so whatever the log writes before it does not
    // matter.
    const auto at = line.find(marker_tag);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view text = base::trim_white_space(line.substr(at + marker_tag.size()));
    if (text.size() > marker_text_limit) return std::nullopt;
    auto parsed = base::parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const base::Json& o = *parsed;
    const auto k = o.find("k");
    const auto t = o.find("t");
    const auto pre = o.find("pre");
    const auto post = o.find("post");
    const auto v = o.find("v");
    if (k == o.end() || t == o.end() || pre == o.end() || post == o.end() || v == o.end()) return std::nullopt;
    if (!k->is_string() || !t->is_number_unsigned() || !pre->is_number() || !post->is_number() ||
        !v->is_number_unsigned())
        return std::nullopt;
    if (v->get<std::uint64_t>() != 1) return std::nullopt;
    Marker m;
    m.kind = k->get<std::string>();
    m.t = t->get<std::uint64_t>();
    m.pre = pre->get<double>();
    m.post = post->get<double>();
    // The finite check protects add_marker: NaN passes through std::clamp, and converting it to an
    // integer is undefined.
    if (!valid_kind(m.kind) || !std::isfinite(m.pre) || !std::isfinite(m.post)) return std::nullopt;
    // In the forms that cannot wrap: t + 90 s >= now and t <= now + 10 s.
    if (m.t > UINT64_MAX - 90'000 || m.t + 90'000 < now_ms || m.t > now_ms + 10'000) return std::nullopt;
    return m;
}

void HighlightTracker::hand_over() {
    if (!pending_) return;
    // Moved out and cleared before the callback runs, so the same highlight cannot be handed over
    // twice.
    Highlight h = std::move(*pending_);
    pending_.reset();
    if (handoff_) handoff_(h);
}

void HighlightTracker::add_marker(const Marker& m) {
    // With t = 100,000, pre = 20 and post = 5 the stretch is 80,000 .. 105,000. Values out of
    // range are clamped, not refused.
    const auto pre_ms = static_cast<std::uint64_t>(std::clamp(m.pre, 1.0, 45.0) * 1000.0);
    const auto post_ms = static_cast<std::uint64_t>(std::clamp(m.post, 0.0, 10.0) * 1000.0);
    const std::uint64_t start = m.t > pre_ms ? m.t - pre_ms : 0;
    const std::uint64_t end = m.t + post_ms;
    if (pending_) {
        const Highlight& p = *pending_;
        // A new moment begins when the marker is more than 6 s after the last one, lies before the
        // pending start (1 ms is tolerated), or would stretch the clip past 60 s.
        const bool fresh = m.t > p.last_ms + merge_gap_ms || m.t + 1 < p.start_ms || end > p.start_ms + longest_ms;
        if (fresh) {
            // This empties pending_, so p must not be used afterwards; the marker then starts a
            // new highlight below.
            hand_over();
        } else {
            Highlight& q = *pending_;
            q.end_ms = std::max(q.end_ms, end);
            // An early marker can pull the start back too far, so the beginning is cut to keep 60
            // s. Pending 80,000 .. 130,000 with a marker reaching back to 45,000 gives 70,000 ..
            // 130,000.
            const std::uint64_t floor = q.end_ms > longest_ms ? q.end_ms - longest_ms : 0;
            q.start_ms = std::max(std::min(q.start_ms, start), floor);
            q.last_ms = std::max(q.last_ms, m.t);
            // Strictly greater, so on a tie the earlier name stays.
            if (highlight_priority(m.kind) > highlight_priority(q.name)) q.name = m.kind;
            return;
        }
    }
    pending_ = Highlight{m.kind, start, end, m.t};
}

void HighlightTracker::handle_lines(std::uint64_t now_ms) {
    std::size_t from = 0;
    for (;;) {
        const auto lf = tail_.buffer.find('\n', from);
        if (lf == std::string::npos) break;
        const std::string line =
            base::to_valid_utf8(trim_end(std::string_view(tail_.buffer).substr(from, lf - from)));
        from = lf + 1;
        if (auto m = read_marker(line, now_ms)) add_marker(*m);
    }
    // An unfinished last line stays for the next poll to complete; one that grows past the limit
    // without a line end is dropped, which bounds the buffer.
    tail_.buffer.erase(0, from);
    if (tail_.buffer.size() > log_fragment_limit) tail_.buffer.clear();
}

void HighlightTracker::poll(std::chrono::steady_clock::time_point now, std::uint64_t now_ms) {
    const auto dir = logs_dir_ ? logs_dir_() : std::nullopt;
    if (!dir) return;
    // Once a log is followed the folder is listed at most every 4 s; until then, at each poll.
    if (!tail_.last_scan || now - *tail_.last_scan >= scan_interval || !tail_.path) {
        tail_.last_scan = now;
        if (auto found = newest_citizenfx_log(*dir)) {
            const auto& [path, size] = *found;
            if (!tail_.path) {
                tail_.path = path;
                // The first log is followed from its end, so lines already in it are not replayed.
                // A log that replaces it is read from up to 512 KiB back, since its lines may be
                // new.
                tail_.offset = size;
            } else if (*tail_.path != path) {
                tail_.path = path;
                tail_.offset = size > log_read_limit ? size - log_read_limit : 0;
                tail_.buffer.clear();
            }
        }
    }
    if (!tail_.path) return;
    std::ifstream in(*tail_.path, std::ios::binary);
    if (!in) return;
    std::error_code ec;
    const std::uint64_t length = fs::file_size(*tail_.path, ec);
    const std::uint64_t len = ec ? 0 : length;
    // A file shorter than the offset was truncated or rewritten, so reading starts over and the
    // old fragment is discarded.
    if (len < tail_.offset) {
        tail_.offset = 0;
        tail_.buffer.clear();
    }
    if (len == tail_.offset) return;
    in.seekg(static_cast<std::streamoff>(tail_.offset));
    if (!in) return;
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(len - tail_.offset, log_read_limit)), '\0');
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Only the bytes really read count, so the offset never skips any; what exceeds the limit
    // waits for the next poll.
    chunk.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    tail_.offset += chunk.size();
    tail_.buffer += chunk;
    handle_lines(now_ms);
}

void HighlightTracker::cycle(bool polling, bool keep_tail, std::chrono::steady_clock::time_point now,
                             std::uint64_t now_ms) {
    if (polling) {
        if (now - last_poll_ >= poll_interval) {
            last_poll_ = now;
            poll(now, now_ms);
        }
        // Checked after the poll, so a marker just read can still move the end. An end of 105,000
        // is handed over from 106,200 on.
        if (pending_ && now_ms >= pending_->end_ms + handoff_after_ms) hand_over();
        return;
    }
    hand_over();
    // With the tail reset, the next log counts as the first again and is followed from its end; a
    // kept tail picks up what was written meanwhile.
    if (!keep_tail) tail_ = LogTail{};
}

void spawn_highlight_save(context::AppContext& app, const Highlight& h, std::uint16_t keep) {
    try {
        // The highlight is copied because the thread outlives this call; app is held by reference
        // and must outlive the thread.
        std::thread([&app, h, keep] {
            pthread_setname_np(pthread_self(), "clips-highlight");
            save_clip_worker(app, h.name, h.start_ms, h.end_ms, keep);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the highlight is dropped.
    }
}

}  // namespace korvi::clips
