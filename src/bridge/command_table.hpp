#pragma once
// The compiled command table: every command with its mode, the windows granted it and its argument
// keys in reading order. Generated from config/commands.json.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvi::bridge {

enum class CommandMode : std::uint8_t { sync_, async_ };

enum class ArgKind : std::uint8_t {
    region, text, u8, u32, u64, boolean, f64, json, text_list, text_map, HttpMethod, UploadTarget, UcpPage,
    ChatUploadPurpose, PrivacyPage, FeedKind, WikiQuery, PresenceScreen, MediaKind, MediaKind_list, upload_files,
    DesktopState, Prefs, ClipUpdate,
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
    bool optional;
};

constexpr std::uint8_t window_bit(int index) { return static_cast<std::uint8_t>(1u << index); }

struct CommandInfo {
    std::string_view name;
    CommandMode mode;
    std::uint8_t windows;  // bit per label of `window_labels`
    std::span<const ArgSpec> args;
};

struct ShellCommandInfo {
    std::string_view name;  // "plugin:<area>|<command>"
    std::uint8_t windows;
};

/// The core command of that exact name, or null.
const CommandInfo* find_command(std::string_view name) noexcept;
/// All core commands, sorted by name.
std::span<const CommandInfo> all_commands() noexcept;
/// All shell commands, sorted by name.
std::span<const ShellCommandInfo> all_shell_commands() noexcept;

/// Whether the window labelled `label` may call `name` (a core or a shell command). Unknown names and
/// unknown labels are never granted.
bool is_granted(std::string_view name, std::string_view label) noexcept;

}  // namespace korvi::bridge
