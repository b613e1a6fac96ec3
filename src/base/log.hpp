#pragma once
// Plain logging to the standard error stream. Secrets never reach it: SecretBuffer has no text form,
// and callers log sentences and kinds, never request bodies or headers.

#include <string_view>

namespace korvi::base {

enum class LogLevel { debug, info, warn, error };

void log(LogLevel level, std::string_view area, std::string_view text);
inline void log_info(std::string_view area, std::string_view text) { log(LogLevel::info, area, text); }
inline void log_warn(std::string_view area, std::string_view text) { log(LogLevel::warn, area, text); }
inline void log_error(std::string_view area, std::string_view text) { log(LogLevel::error, area, text); }

/// Messages below this level are dropped. Default: info; KORVI_LOG=debug|info|warn|error|off overrides.
void set_log_level(LogLevel level);
void set_log_enabled(bool on);

}  // namespace korvi::base
