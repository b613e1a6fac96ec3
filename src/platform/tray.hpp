#pragma once
// The tray icon and its menu. On Linux: Ayatana AppIndicator (StatusNotifierItem + dbusmenu); the
// indicator has no left click of its own, so "activate" is its secondary activation, and the tooltip
// is the indicator's title.

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvi::platform {

struct TrayItem {
    std::string id;     // handed back to on_item
    std::string label;  // empty label: a separator
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
};

class Tray {
public:
    virtual ~Tray() = default;
    /// Shows the icon with this menu. Runs on: ui thread.
    virtual base::Status show(const std::vector<TrayItem>& menu, std::string tooltip) = 0;
    /// Replaces the menu. Runs on: ui thread.
    virtual void set_menu(const std::vector<TrayItem>& menu) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    /// Called on the ui thread with the id of the chosen item.
    std::function<void(const std::string& id)> on_item;
    /// Called on the ui thread when the icon itself is activated (left click).
    std::function<void()> on_activate;
};

}  // namespace korvi::platform
