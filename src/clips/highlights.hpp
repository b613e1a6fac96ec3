#pragma once
// Highlight markers: game scripts write "[KorviClip] {json}" lines into the game client's newest
// CitizenFX log; while the recorder records, the control thread follows that log every 250 ms, merges
// markers that belong to one moment into one pending highlight and hands it to a save once the moment
// is over (1.2 s after its end). Everything here runs on the control thread; the save runs on a
// detached "clips-highlight" thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::context {
class AppContext;
}

namespace korvi::clips {

namespace fs = std::filesystem;

inline constexpr std::string_view marker_tag = "[KorviClip] ";
inline constexpr std::size_t marker_text_limit = 512;
inline constexpr std::uint64_t log_read_limit = 524'288;  // per poll, and the look-back into a new log
inline constexpr std::size_t log_fragment_limit = 65'536;

/// One accepted marker line.
struct Marker {
    std::string kind;
    std::uint64_t t = 0;  // Unix ms
    double pre = 0;
    double post = 0;
};

/// The pending highlight: the stretch of game time to save.
struct Highlight {
    std::string name;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::uint64_t last_ms = 0;
    bool operator==(const Highlight&) const = default;
};

struct LogTail {
    std::optional<fs::path> path;
    std::uint64_t offset = 0;
    std::string buffer;
    std::optional<std::chrono::steady_clock::time_point> last_scan;
};

/// 90 for "gx_boss", 85 "race_win", 80 "gx_extract", 70 "gx_streak", 60 "gx_rampage", else 10.
std::uint32_t highlight_priority(std::string_view kind);
/// A file name that starts with "CitizenFX" and ends with ".log" (case-sensitive).
bool is_citizenfx_log(std::string_view name);
/// The CitizenFX log with the latest last-write time in `dir` (later in the listing wins a tie), with
/// its size; none when there is none or the folder cannot be listed.
std::optional<std::pair<fs::path, std::uint64_t>> newest_citizenfx_log(const fs::path& dir);

/// The marker of one log line, or none when the line has no tag or its marker is rejected (oversized,
/// malformed, wrong version, a kind outside [a-z0-9_]{1,24}, a time more than 90 s old or more than
/// 10 s ahead of `now_ms`, a pre or post that is not finite).
std::optional<Marker> read_marker(std::string_view line, std::uint64_t now_ms);

/// The pending highlight and the log tail of the control thread.
class HighlightTracker {
public:
    using Handoff = std::function<void(const Highlight&)>;
    using LogsDir = std::function<std::optional<fs::path>()>;

    HighlightTracker(Handoff handoff, LogsDir logs_dir, std::chrono::steady_clock::time_point started)
        : handoff_(std::move(handoff)), logs_dir_(std::move(logs_dir)), last_poll_(started) {}

    /// One control-thread cycle: polls (at most every 250 ms) and hands a finished highlight over
    /// while `polling` (recording on, highlights on, a video thread running); otherwise hands any
    /// pending highlight over at once, and forgets the log unless `keep_tail` (recording and
    /// highlights on, only the game away).
    void cycle(bool polling, bool keep_tail, std::chrono::steady_clock::time_point now, std::uint64_t now_ms);

    /// One poll: chooses the log, reads what is new and handles its marker lines.
    void poll(std::chrono::steady_clock::time_point now, std::uint64_t now_ms);
    /// Merges one marker into the pending highlight, or starts a new one.
    void add_marker(const Marker& m);

    const std::optional<Highlight>& pending() const { return pending_; }
    const LogTail& tail() const { return tail_; }

private:
    void hand_over();
    void handle_lines(std::uint64_t now_ms);

    Handoff handoff_;
    LogsDir logs_dir_;
    std::chrono::steady_clock::time_point last_poll_;
    LogTail tail_;
    std::optional<Highlight> pending_;
};

/// Starts a detached "clips-highlight" thread saving the highlight; dropped when no thread starts.
void spawn_highlight_save(context::AppContext& app, const Highlight& h, std::uint16_t keep);

}  // namespace korvi::clips
