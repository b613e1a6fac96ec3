#include "logs/log_redaction.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include <re2/re2.h>

#include "base/utf8.hpp"
#include "config/app_config.hpp"

namespace korvi::logs {

namespace {

constexpr std::string_view user_placeholder = "<user>";
constexpr std::string_view pc_placeholder = "<pc>";
constexpr std::string_view replacement_char = "\xEF\xBF\xBD";

const RE2& ansi_re() {
    static const RE2 re(R"(\x1b\[[0-9;?]*[ -/]*[@-~])");
    return re;
}
const RE2& user_path_re() {
    static const RE2 re(R"re((?i)([a-z]:[\\/]+users[\\/]+)[^\\/\r\n"':*?<>|]+)re");
    return re;
}
const RE2& email_re() {
    static const RE2 re(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
    return re;
}
// The identifier pattern in two halves, so that the word boundary before the kind can be checked in
// code (RE2's own boundary knows only ASCII words) without ever rescanning a long identifier.
const RE2& account_kind_re() {
    static const RE2 re(R"((?i)(license2?|discord|steam|xbl|live|fivem|ip):)");
    return re;
}
const RE2& account_rest_re() {
    static const RE2 re(R"((?i)[A-Za-z0-9.:\-]+)");
    return re;
}
// Digits of any script; the word boundaries at both ends are checked in code.
const RE2& ipv4_re() {
    static const RE2 re(R"((?:\p{Nd}{1,3}\.){3}\p{Nd}{1,3})");
    return re;
}
const RE2& word_char_re() {
    static const RE2 re(R"([\p{L}\p{M}\p{Nd}\p{Pc}])");
    return re;
}

// A word character in the Unicode sense: letters, marks, decimal digits and connector punctuation.
bool is_word_char(std::string_view encoded) {
    if (encoded.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(encoded[0]);
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    return RE2::FullMatch(encoded, word_char_re());
}

// The character of valid UTF-8 `text` that ends right before `at`, or starts at `at`; empty at the ends.
std::string_view char_before(std::string_view text, std::size_t at) {
    if (at == 0) return {};
    std::size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return text.substr(start, at - start);
}
std::string_view char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return text.substr(at, end - at);
}
std::size_t next_char(std::string_view text, std::size_t at) { return at + std::max<std::size_t>(1, char_at(text, at).size()); }

bool word_boundary_before(std::string_view text, std::size_t at) {
    auto before = char_before(text, at);
    return before.empty() || !is_word_char(before);
}
bool word_boundary_after(std::string_view text, std::size_t at) {
    auto after = char_at(text, at);
    return after.empty() || !is_word_char(after);
}

// Scans `text` left to right for matches of `re`. For each match, `rewrite(groups, replacement)` writes
// its replacement into an empty buffer and answers true, or answers false to refuse it; a refused match
// is looked for again one character further on. Text between matches is copied.
template <std::size_t N, class Rewrite>
std::string replace_matches(std::string_view text, const RE2& re, Rewrite rewrite) {
    std::string out;
    out.reserve(text.size());
    std::array<re2::StringPiece, N> groups;
    std::string replacement;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (from < text.size() &&
           re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, groups.data(),
                    static_cast<int>(N))) {
        const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        replacement.clear();
        if (!rewrite(groups, replacement)) {
            from = next_char(text, start);
            continue;
        }
        out.append(text.substr(copied, start - copied));
        out.append(replacement);
        copied = from = start + groups[0].size();
    }
    out.append(text.substr(copied));
    return out;
}

std::string_view piece(const re2::StringPiece& p) { return {p.data(), p.size()}; }

std::string strip_ansi(std::string_view text) {
    return replace_matches<1>(text, ansi_re(), [](auto&, std::string&) { return true; });
}

// Control characters but tab, line feed and carriage return go; invalid UTF-8 becomes U+FFFD.
std::string strip_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r') out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = base::next_code_point(text, i);
        if (cp >= 0x80 && cp <= 0x9F) continue;
        if (cp == 0xFFFD && i - start == 1) {
            out.append(replacement_char);
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

std::string redact_user_paths(std::string_view text) {
    return replace_matches<2>(text, user_path_re(), [](auto& g, std::string& out) {
        out.append(piece(g[1]));
        out.append(user_placeholder);
        return true;
    });
}

// Every occurrence of `name` becomes `placeholder`, but for occurrences that overlap a placeholder
// already in the text: a user called "user" must not turn "<user>" into "<<user>>".
std::string replace_name(std::string_view text, std::string_view name, std::string_view placeholder) {
    if (name.empty()) return std::string(text);
    std::vector<std::pair<std::size_t, std::size_t>> kept;  // placeholder spans, ascending
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        for (std::string_view p : {user_placeholder, pc_placeholder}) {
            if (text.substr(at, p.size()) == p) kept.emplace_back(at, at + p.size());
        }
    }
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t span = 0;
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at)) {
        const std::size_t end = at + name.size();
        while (span < kept.size() && kept[span].second <= at) ++span;
        if (span < kept.size() && kept[span].first < end) {
            at = next_char(text, at);
            continue;
        }
        out.append(text.substr(copied, at - copied));
        out.append(placeholder);
        copied = at = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string redact_emails(std::string_view text) {
    return replace_matches<1>(text, email_re(), [](auto&, std::string& out) {
        out.append("<email>");
        return true;
    });
}

std::string redact_account_ids(std::string_view text) {
    const re2::StringPiece whole(text.data(), text.size());
    std::string out;
    out.reserve(text.size());
    std::array<re2::StringPiece, 2> kind;
    re2::StringPiece rest;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (from < text.size() &&
           account_kind_re().Match(whole, from, text.size(), RE2::UNANCHORED, kind.data(), 2)) {
        const std::size_t start = static_cast<std::size_t>(kind[0].data() - text.data());
        const std::size_t after_colon = start + kind[0].size();
        if (!word_boundary_before(text, start) ||
            !account_rest_re().Match(whole, after_colon, text.size(), RE2::ANCHOR_START, &rest, 1)) {
            from = next_char(text, start);
            continue;
        }
        // The kind's own colon belongs to the rest's class too: the identifier is everything after it.
        out.append(text.substr(copied, start - copied));
        out.append(piece(kind[1]));
        out.append(":<id>");
        copied = from = after_colon + rest.size();
    }
    out.append(text.substr(copied));
    return out;
}

std::string redact_ipv4(std::string_view text) {
    return replace_matches<1>(text, ipv4_re(), [text](auto& g, std::string& out) {
        const std::size_t start = static_cast<std::size_t>(g[0].data() - text.data());
        if (!word_boundary_before(text, start) || !word_boundary_after(text, start + g[0].size())) return false;
        const std::string_view address = piece(g[0]);
        if (address.starts_with("127.") || address.starts_with("0.") || address == config::main_server_ipv4) {
            out.append(address);
        } else {
            out.append("<ip>");
        }
        return true;
    });
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? base::to_valid_utf8(v) : std::string();
}

std::string last_component(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return base::to_valid_utf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

RedactionNames redaction_names() {
    RedactionNames names;
    names.user = env_text("USERNAME");
    if (names.user.empty()) names.user = env_text("USER");

    std::string home = env_text("HOME");
    if (home.empty()) {
        std::array<char, 4096> buf{};
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    names.profile = last_component(home);

    names.computer = env_text("COMPUTERNAME");
    if (names.computer.empty()) {
        std::array<char, 256> host{};
        if (::gethostname(host.data(), host.size() - 1) == 0) names.computer = base::to_valid_utf8(host.data());
    }
    return names;
}

std::string redact_log_text(std::string_view text, const RedactionNames& names) {
    std::string s = strip_ansi(text);
    s = strip_controls(s);
    s = redact_user_paths(s);
    s = replace_name(s, names.user, user_placeholder);
    s = replace_name(s, names.profile, user_placeholder);
    s = replace_name(s, names.computer, pc_placeholder);
    s = redact_emails(s);
    s = redact_account_ids(s);
    return redact_ipv4(s);
}

std::string redact_log_text(std::string_view text) { return redact_log_text(text, redaction_names()); }

}  // namespace korvi::logs
