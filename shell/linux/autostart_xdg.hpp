#pragma once
// Start with the desktop session: an XDG autostart entry
// "<config home>/autostart/net.drovanel.launcher.desktop" whose command is this program followed by
// "--autostart". Enabled means the entry exists and is not switched off inside.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/autostart.hpp"

namespace korvi::shell {

/// The autostart entry's text for the program at `exec_path`; fails for a path that holds a control
/// character (a desktop entry cannot carry it).
base::Result<std::string> autostart_entry_text(std::string_view exec_path);

/// `exec_path` quoted as one argument of a desktop entry's Exec key.
std::string desktop_exec_quote(std::string_view exec_path);

class XdgAutostart final : public platform::Autostart {
public:
    /// `config_home`: $XDG_CONFIG_HOME or ~/.config; `exec_path`: the program to start.
    XdgAutostart(std::filesystem::path config_home, std::string exec_path);

    /// For this user and this program (/proc/self/exe).
    static XdgAutostart for_this_user();

    base::Result<bool> is_enabled() override;
    base::Status enable() override;
    base::Status disable() override;

    const std::filesystem::path& entry_path() const { return entry_; }

private:
    std::filesystem::path entry_;
    std::string exec_path_;
};

}  // namespace korvi::shell
