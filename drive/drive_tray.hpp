#pragma once
// korvi-drive's tray icon: it shows nothing, and prints what it would show as one line on standard
// output after each show, set_menu and set_tooltip:
//   {"tray": {"tooltip": ..., "menu": [{"id", "label", "enabled", "checked"}, ...]}}
// A separator is an item with an empty id and label. The tests click it with the "tray" requests.

#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace korvi::drive {

class DriveTray : public platform::Tray {
public:
    base::Status show(const std::vector<platform::TrayItem>& menu, std::string tooltip) override;
    void set_menu(const std::vector<platform::TrayItem>& menu) override;
    void set_tooltip(const std::string& tooltip) override;

private:
    /// Prints the current state; called with the mutex held, so the lines follow the changes in order.
    void print_locked() const;

    std::mutex mutex_;
    std::vector<platform::TrayItem> menu_;
    std::string tooltip_;
};

}  // namespace korvi::drive
