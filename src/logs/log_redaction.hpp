#pragma once
// Redaction of FiveM's log text before anyone sees or sends it: terminal escapes and control characters
// go, and so do the player's user and computer names, e-mail addresses, game account identifiers and
// IPv4 addresses other than local ones and the main game server's.

#include <string>
#include <string_view>

namespace korvi::logs {

/// The names that redaction removes as they stand (exact, case-sensitive). An empty name is skipped.
struct RedactionNames {
    std::string user;      // replaced with "<user>"
    std::string profile;   // the last component of the profile folder, replaced with "<user>"
    std::string computer;  // replaced with "<pc>"
};

/// The names of this session: the user is USERNAME when set and not empty, else USER; the profile is
/// the last component of HOME (of the password entry's home folder when HOME is unset or empty); the
/// computer is COMPUTERNAME when set and not empty, else the host name. Anything that cannot be read is
/// left empty; bytes that are not UTF-8 become U+FFFD. Any thread.
RedactionNames redaction_names();

/// The text with, in this order, each step working on the result of the one before:
///  1. terminal escape sequences (ESC "[" parameters, intermediates, final byte) removed;
///  2. control characters but tab, line feed and carriage return removed (invalid UTF-8 becomes U+FFFD);
///  3. a Windows user folder ("C:\Users\<name>", any letter case, "\" or "/") keeps its drive, separators
///     and "Users" as written, the folder's name becomes "<user>";
///  4.–6. every occurrence of the user name and of the profile folder's name becomes "<user>", of the
///     computer name "<pc>"; an occurrence inside a placeholder these steps wrote ("<user>", "<pc>") is
///     not a name and stays;
///  7. e-mail addresses become "<email>";
///  8. game account identifiers ("license:", "license2:", "discord:", "steam:", "xbl:", "live:",
///     "fivem:", "ip:" in any letter case, at the start of a word) keep their kind as written and the
///     rest becomes "<id>";
///  9. IPv4 addresses (four dot-separated groups of one to three decimal digits of any script, standing
///     as a word) become "<ip>", except those starting "127." or "0." and the main game server's.
/// Matches of one step never overlap. Never fails; the time taken grows linearly with the text. Any
/// thread.
std::string redact_log_text(std::string_view text, const RedactionNames& names);

/// The same with redaction_names().
std::string redact_log_text(std::string_view text);

}  // namespace korvi::logs
