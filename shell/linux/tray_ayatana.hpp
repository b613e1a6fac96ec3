#pragma once
// The tray icon on Ayatana AppIndicator (StatusNotifierItem with its menu over dbusmenu). The
// indicator has no click of its own and no tooltip: its secondary activation (a middle click on most
// hosts) activates the menu item "open" when the menu has one (reported through on_item like a
// click on it; on_activate only when on_item is unset), and the tooltip is the indicator's title.
// Runs on: ui thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace korvi::shell {

class AyatanaTray final : public platform::Tray {
public:
    /// `icon_name`: a themed icon name or the full path of an icon file; `icon_theme_path`, when not
    /// empty, a folder where the indicator looks the name up first.
    explicit AyatanaTray(std::string icon_name, std::string icon_theme_path = {});
    ~AyatanaTray() override;

    base::Status show(const std::vector<platform::TrayItem>& menu, std::string tooltip) override;
    void set_menu(const std::vector<platform::TrayItem>& menu) override;
    void set_tooltip(const std::string& tooltip) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvi::shell
