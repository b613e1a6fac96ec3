/*
 * Holds the tray's menu and tooltip and prints both in full after each change. The setters share
 * one pattern: lock, store, print while still locked.
 */
#include "drive/drive_tray.hpp"

#include "base/json_strict.hpp"
#include "drive/drive_io.hpp"

namespace korvi::drive {

base::Status DriveTray::show(const std::vector<platform::TrayItem>& menu, std::string tooltip) {
    std::lock_guard lock(mutex_);
    menu_ = menu;
    tooltip_ = std::move(tooltip);
    print_locked();
    return {};
}

void DriveTray::set_menu(const std::vector<platform::TrayItem>& menu) {
    std::lock_guard lock(mutex_);
    // The tooltip is left alone, and the printed line repeats its last value, so a reader needs no
    // earlier line.
    menu_ = menu;
    print_locked();
}

void DriveTray::set_tooltip(const std::string& tooltip) {
    std::lock_guard lock(mutex_);
    tooltip_ = tooltip;
    print_locked();
}

// Takes no lock itself: the callers already hold the non-recursive mutex, and locking again here
// would deadlock.
void DriveTray::print_locked() const {
    // Starting from an explicit array makes an empty menu print as [] and not null.
    base::OJson items = base::OJson::array();
    for (const auto& it : menu_) {
        base::OJson item = base::OJson::object();
        item["id"] = it.id;
        item["label"] = it.label;
        item["enabled"] = it.enabled;
        item["checked"] = it.checked;
        items.push_back(std::move(item));
    }
    base::OJson tray = base::OJson::object();
    tray["tooltip"] = tooltip_;
    tray["menu"] = std::move(items);
    base::OJson line = base::OJson::object();
    line["tray"] = std::move(tray);
    print_line(base::json_dump(line));
}

}  // namespace korvi::drive
