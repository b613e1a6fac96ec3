/*
 * Drops messages by switch and level, then builds the whole line before taking the mutex and
 * writes it in one call, so lines from different threads do not mix. The first message that needs
 * the level reads it from the environment, unless set_log_level has stored one by then.
 */
#include "base/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace korvi::base {

namespace {
// -1 means not chosen yet.
std::atomic<int> min_level{-1};
std::atomic<bool> enabled{true};
std::mutex out_mutex;

int level_from_env() {
    const char* v = std::getenv("KORVI_LOG");
    if (!v) return static_cast<int>(LogLevel::info);
    std::string s(v);
    if (s == "debug") return 0;
    if (s == "warn") return 2;
    if (s == "error") return 3;
    // Above every level, so nothing passes; an unknown word falls through to info.
    if (s == "off") return 99;
    return 1;
}

const char* level_name(LogLevel l) {
    switch (l) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    return "info";
}
}  // namespace

void set_log_level(LogLevel level) { min_level = static_cast<int>(level); }
void set_log_enabled(bool on) { enabled = on; }

void log(LogLevel level, std::string_view area, std::string_view text) {
    if (!enabled) return;
    int min = min_level.load();
    if (min < 0) {
        min = level_from_env();
        min_level = min;
    }
    if (static_cast<int>(level) < min) return;
    std::string line;
    line.reserve(area.size() + text.size() + 16);
    line.append("[").append(level_name(level)).append("] ").append(area).append(": ");
    // Control characters from outside input never reach the terminal as such.
    for (char c : text) line.push_back((static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c);
    // Added after the filter, which turns line breaks in the text into spaces.
    line.push_back('\n');
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace korvi::base
