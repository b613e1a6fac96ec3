/*
 * Turns a crash dump and a game log written around the same time into a report body and a ledger
 * record, and sends such a body with the chat session's token. build_crash_report() reads the dump
 * first and gives up without usable facts, while a missing log only leaves the log-based members
 * empty. The log is split once, and the same lines feed the region, the hints and the excerpt.
 * Hints and excerpt are redacted before they are shortened, because a cut could leave part of a
 * name that redaction no longer recognises.
 */
#include "crashes/crash_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <ctime>
#include <system_error>

#include <re2/re2.h>

#include "base/clock.hpp"
#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "config/app_config.hpp"
#include "crashes/minidump.hpp"
#include "fivem/fivem_paths.hpp"
#include "logs/log_redaction.hpp"

namespace korvi::crashes {

namespace {

namespace fs = std::filesystem;

// A file opened for reading that is closed when it goes. Opening never blocks: a FIFO or a device
// carrying a dump's or a log's name is refused by the regular-file check that follows.
class ReadFile {
public:
    // A failed open leaves a negative descriptor, which regular_stat() answers with none; callers
    // therefore ask for it before they read.
    explicit ReadFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~ReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Two copies would close the same descriptor twice.
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    /// The metadata of a regular file; none for anything else or on failure.
    std::optional<struct ::stat> regular_stat() const {
        struct ::stat st {};
        // Asking the open descriptor instead of the path makes the size and type describe the very
        // file that is read, even if the name is replaced meanwhile.
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return st;
    }
    /// Reads exactly `length` bytes from `offset` (fewer when the file shrank meanwhile); none on failure.
    std::optional<std::string> read_at(std::uint64_t offset, std::size_t length) const {
        std::string out(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            // pread may return less than asked for, so the loop continues behind what has arrived.
            // An interrupted call is repeated, and 0 means the end of the file.
            const ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Drops the unused zero bytes, so the caller has to go by the string's size and not by the
        // length it asked for.
        out.resize(got);
        return out;
    }

private:
    int fd_;
};

}  // namespace

std::int64_t file_time_ns(const struct ::timespec& t) {
    // Times beyond the years 1678 to 2262 are clamped rather than wrapped.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    // The limit is 9223372036 - 1 seconds; the spare second leaves room for the nanoseconds that
    // are added after the multiplication.
    if (t.tv_sec > limit) return std::numeric_limits<std::int64_t>::max();
    if (t.tv_sec < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

namespace {

std::int64_t mtime_ns(const struct ::stat& st) { return file_time_ns(st.st_mtim); }

// Whole milliseconds, rounded down; none before 1970.
std::optional<std::uint64_t> unix_ms_of(std::int64_t ns) {
    // Integer division rounds towards zero, so -1 ns would become 0 ms without this test;
    // 1'999'999 ns becomes 1 ms.
    if (ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ns / 1'000'000);
}

// A host name without its top-level domain ("play.example.net" -> "play.example").
std::string without_tld(std::string_view host) {
    const auto dot = host.rfind('.');
    return std::string(dot == std::string_view::npos ? host : host.substr(0, dot));
}

// One row of the region table; a single marker found in a line is enough for the row to match.
struct RegionMarker {
    std::vector<std::string> markers;  // lower case
    const char* region;
};

// The community's web domain with its ".com" ending and the product family's domain word: deployment
// constants, like the game servers' host names.
constexpr std::string_view web_domain_com = "korvirp.com";
constexpr std::string_view family_domain_word = "drovanel";

// Tried in this order; the host names and domains are deployment constants.
const std::vector<RegionMarker>& region_markers() {
    // The row order decides when a line fits several rows: the server rows come before the general
    // domain words, which count only if no server matched.
    static const std::vector<RegionMarker> table = {
        {{":" + std::to_string(config::game_servers::port_bs), without_tld(config::game_servers::host_bs)}, "bs"},
        {{":" + std::to_string(config::game_servers::port_vc), without_tld(config::game_servers::host_vc)}, "vo"},
        {{":" + std::to_string(config::game_servers::port_en), without_tld(config::game_servers::host_en)}, "en"},
        {{std::string(web_domain_com), std::string(family_domain_word)}, "en"},
    };
    return table;
}

// The alert words but the bare "error", whose word boundaries are checked in code (RE2's own boundary
// knows only ASCII words).
const RE2& alert_re() {
    // These match inside longer words too, so "crashed" is an alert. Like the other patterns here,
    // it is compiled once, on first use.
    static const RE2 re(R"((?i)(script error|exception at address|failed|couldn't|could not|crash|out of memory|corrupt))");
    return re;
}
const RE2& error_word_re() {
    static const RE2 re(R"((?i)error)");
    return re;
}
const RE2& word_char_re() {
    // Letters, combining marks, decimal digits and connecting punctuation such as "_" of any
    // script; the pattern covers exactly one character.
    static const RE2 re(R"([\p{L}\p{M}\p{Nd}\p{Pc}])");
    return re;
}
// FiveM's line prefix: a bracketed number, a bracketed tag and a channel name ending in a slash. Digits
// and white space of any script count.
const RE2& prefix_re() {
    // Spelled out because RE2's \s knows only ASCII white space. The text has no brackets of its
    // own, so it fits into plain and negated classes alike. With the whole pattern, "[ 12] [a] b/
    // text" leaves "text".
    static const std::string ws = R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
    static const RE2 re("^\\[[" + ws + "]*\\p{Nd}+\\][" + ws + "]*\\[[^\\]]*\\][" + ws + "]*[^/" + ws + "]*/[" + ws + "]*");
    return re;
}

// The range must hold one whole UTF-8 character, since the full match accepts neither a part of
// one nor two.
bool is_word_char_at(std::string_view text, std::size_t start, std::size_t end) {
    if (start >= end) return false;
    return RE2::FullMatch(text.substr(start, end - start), word_char_re());
}
bool boundary_before(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    // Steps back over continuation bytes to the first byte of the preceding character: behind a
    // two-byte "é" at 0, `at` is 2 and `start` goes from 1 to 0.
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return !is_word_char_at(text, start, at);
}
bool boundary_after(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    // The same walk forwards, to the end of the character that begins at `at`.
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return !is_word_char_at(text, at, end);
}

// Tries one occurrence after another until one stands alone. In "errors: error" the first is
// refused for the "s" behind it, the search resumes at 1, and the second, at 8, reaches the end of
// the line and counts.
bool has_error_word(std::string_view line) {
    const re2::StringPiece text(line.data(), line.size());
    re2::StringPiece m;
    std::size_t pos = 0;
    while (pos < line.size() && error_word_re().Match(text, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
        // The search moves by position within the same text, so the match pointer can be turned
        // into an offset in `line`.
        const std::size_t start = static_cast<std::size_t>(m.data() - line.data());
        const std::size_t end = start + m.size();
        if (boundary_before(line, start) && boundary_after(line, end)) return true;
        pos = start + 1;
        while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) ++pos;
    }
    return false;
}

bool is_alert_line(std::string_view line) {
    return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), alert_re()) || has_error_word(line);
}

}  // namespace

std::string crash_time_text(std::uint64_t unix_ms) {
    // Split into whole seconds for the calendar and a remainder for the fraction, in UTC: 1500
    // gives "1970-01-01T00:00:01.500Z".
    const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>(unix_ms % 1000));
    return out;
}

std::string crash_log_text(const fs::path& logs_dir, std::int64_t dump_ns) {
    std::error_code ec;
    fs::directory_iterator it(logs_dir, ec);
    // A missing or unreadable folder is treated like one without a matching log.
    if (ec) return {};
    std::optional<fs::path> best;
    std::int64_t best_ns = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() < 9 || !name.starts_with("CitizenFX") || !name.ends_with(".log")) continue;
        struct ::stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::int64_t ns = mtime_ns(st);
        std::int64_t apart = 0;
        // Clamped file times can lie so far apart that the difference overflows, which counts as
        // outside the window. Both ends are exclusive: a log exactly log_window_ms away is left
        // out.
        if (__builtin_sub_overflow(ns, dump_ns, &apart) || apart <= -log_window_ms * 1'000'000 ||
            apart >= log_window_ms * 1'000'000)
            continue;
        // Within the window the latest write wins, not the one nearest to the dump; with equal
        // times the first one met stays.
        if (!best || ns > best_ns) {
            best = it->path();
            best_ns = ns;
        }
    }
    if (!best) return {};
    ReadFile file(*best);
    // The file can have grown or been replaced since the scan, so type and size are taken again
    // from the opened file.
    const auto st = file.regular_stat();
    if (!st) return {};
    const auto size = static_cast<std::uint64_t>(st->st_size);
    // Only the end of a long log is read. The start can then fall inside a line or a UTF-8
    // character, which is why the bytes pass through to_valid_utf8().
    const std::uint64_t from = size > log_read_bytes ? size - log_read_bytes : 0;
    auto bytes = file.read_at(from, static_cast<std::size_t>(size - from));
    if (!bytes) return {};
    return base::to_valid_utf8(*bytes);
}

// The lines are views into `text`, which must outlive them. There is at least one: empty text
// gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string_view> split_log_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

std::optional<std::string> region_from_log(const std::vector<std::string_view>& lines) {
    // Searched from the end so that the latest connection decides. A "connect" line without a
    // known marker does not stop the search.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string lower = base::lower_case(*it);
        if (lower.find("connect") == std::string::npos) continue;
        for (const auto& row : region_markers())
            for (const auto& marker : row.markers)
                if (lower.find(marker) != std::string::npos) return std::string(row.region);
    }
    return std::nullopt;
}

std::vector<std::string> crash_hints(const std::vector<std::string_view>& lines) {
    const auto names = logs::redaction_names();
    std::vector<std::string> hints;
    // Subtracting only when there are enough lines keeps the unsigned value from wrapping on a
    // short log.
    const std::size_t from = lines.size() > hint_lines_searched ? lines.size() - hint_lines_searched : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!is_alert_line(line)) continue;
        // Such lines contain "crash" and would otherwise pass as alerts.
        if (base::lower_case(line).find("crashometry") != std::string::npos) continue;
        re2::StringPiece rest(line.data(), line.size());
        std::string_view text = line;
        // Without the prefix, messages that differ only in their bracketed numbers count as the
        // same hint. If the pattern does not match, the whole line is used.
        if (RE2::Consume(&rest, prefix_re())) text = std::string_view(rest.data(), rest.size());
        std::string hint = logs::redact_log_text(base::trim_white_space(text), names);
        hint = std::string(base::first_chars(hint, hint_chars));
        // Compared after redaction and shortening, so lines that become equal only then are still
        // listed once. A repeat keeps the place of its first appearance.
        if (hint.empty() || std::find(hints.begin(), hints.end(), hint) != hints.end()) continue;
        hints.push_back(std::move(hint));
    }
    // Removes from the front, so the hints that first appeared latest remain, in log order.
    if (hints.size() > hints_kept) hints.erase(hints.begin(), hints.end() - hints_kept);
    return hints;
}

std::string crash_excerpt(const std::vector<std::string_view>& lines) {
    const std::size_t from = lines.size() > excerpt_lines ? lines.size() - excerpt_lines : 0;
    std::string joined;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) joined += '\n';
        joined += lines[i];
    }
    std::string text = logs::redact_log_text(joined);
    // The limit is in bytes and is applied to the redacted text, whose length can differ from the
    // original. The cut moves forward past continuation bytes, so the excerpt starts with a whole
    // character and may be slightly shorter than the limit.
    if (text.size() > excerpt_bytes) {
        std::size_t cut = text.size() - excerpt_bytes;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text.erase(0, cut);
    }
    return text;
}

std::optional<BuiltReport> build_crash_report(const fs::path& dump, const std::string& guid,
                                              const std::optional<fs::path>& logs_dir) {
    ReadFile file(dump);
    const auto st = file.regular_stat();
    // Checked before reading, so the size of the dump bounds the memory used; a dump of exactly
    // max_dump_bytes is still accepted.
    if (!st || st->st_size <= 0 || static_cast<std::uint64_t>(st->st_size) > max_dump_bytes) return std::nullopt;
    auto bytes = file.read_at(0, static_cast<std::size_t>(st->st_size));
    if (!bytes) return std::nullopt;
    const auto facts = read_minidump(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!facts) return std::nullopt;
    // Gives back the dump's memory before the log is loaded; from here on `facts` is enough.
    bytes.reset();

    const DumpModule* module = module_at(*facts, facts->exception_address);
    const std::string module_name = module ? module->name : std::string("unknown");
    // Relative to the module's base, the offset is the same wherever the module was loaded:
    // address 0x140001234 with base 0x140000000 gives 0x1234. Outside every known module the
    // address itself is used.
    const std::uint64_t offset = module ? facts->exception_address - module->base : facts->exception_address;

    const std::int64_t dump_ns = mtime_ns(*st);
    // The dump's last write serves as the time of the crash; the current time steps in only when
    // that lies before 1970.
    const std::uint64_t at_ms = unix_ms_of(dump_ns).value_or(static_cast<std::uint64_t>(base::now_unix_ms()));

    // Without a log the text is empty and splits into one empty line, which yields no region and
    // no hints.
    const std::string log = logs_dir ? crash_log_text(*logs_dir, dump_ns) : std::string();
    const auto lines = split_log_lines(log);

    // The record's `sent`, `attempts` and `last_try_ms` keep their defaults, since building a
    // report says nothing about its delivery.
    BuiltReport out;
    out.seen.guid = guid;
    out.seen.at_ms = at_ms;
    out.seen.signature = crash_signature(module_name, offset);
    out.seen.region = region_from_log(lines);

    const auto build = game_build(module_name);
    const std::string excerpt = crash_excerpt(lines);
    base::Json body = base::Json::object();
    body["crashed_at"] = crash_time_text(at_ms);
    body["game_build"] = build ? base::Json(*build) : base::Json(nullptr);
    body["guid"] = guid;
    body["hints"] = crash_hints(lines);
    body["launcher_version"] = std::string(config::app_version);
    body["log_excerpt"] = excerpt.empty() ? base::Json(nullptr) : base::Json(excerpt);
    body["region"] = out.seen.region ? base::Json(*out.seen.region) : base::Json(nullptr);
    body["signature"] = out.seen.signature;
    out.body = std::move(body);
    return out;
}

std::optional<BuiltReport> build_crash_report(const fs::path& dump, const std::string& guid) {
    return build_crash_report(dump, guid, fivem::fivem_logs_dir());
}

base::Task<bool> send_crash_report(context::AppContext& app, nlohmann::json body) {
    auto current = chat::current_chat_session();
    if (!current) co_return false;
    // The token is read through `current`, so it has to be taken before the reset. The reset then
    // lets go of the session before the wait for the answer.
    base::SecretBuffer token(current->session->token());
    current.reset();
    auto answer = co_await chat::call_route(app, "crashes.report", {}, std::move(body), std::move(token));
    // The reason for a failure is dropped, so callers cannot tell a missing session from a refused
    // or failed request.
    co_return answer.has_value();
}

}  // namespace korvi::crashes
