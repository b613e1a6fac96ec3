/*
 * Wraps the null host's window calls and reports visibility as it changes. The base class acts
 * first, and only its success reaches set_visible, which compares with the last state kept per
 * label and prints.
 */
#include "drive/drive_web_host.hpp"

#include "base/json_strict.hpp"
#include "drive/drive_io.hpp"

namespace korvi::drive {

base::Status DriveWebHost::create_window(const platform::WindowSpec& spec) {
    auto built = NullWebHost::create_window(spec);
    // Passing true forces a line even when the label is still in the map from a window closed
    // earlier.
    if (built) set_visible(spec.label, spec.visible, true);
    return built;
}

base::Result<nlohmann::json> DriveWebHost::window_op(std::string_view label, platform::WindowOp op,
                                                     const nlohmann::json& arg) {
    auto done = NullWebHost::window_op(label, op, arg);
    if (!done) return done;
    if (op == platform::WindowOp::show) set_visible(label, true);
    // Closing counts as hiding and keeps the map entry, so closing an already hidden window prints
    // nothing.
    if (op == platform::WindowOp::hide || op == platform::WindowOp::close) set_visible(label, false);
    return done;
}

void DriveWebHost::set_visible(std::string_view label, bool visible, bool is_new) {
    std::lock_guard lock(mutex_);  // held while printing, so the lines follow the changes in order
    auto it = visible_.find(label);
    if (it == visible_.end()) {
        it = visible_.emplace(std::string(label), visible).first;
        // The entry was just stored with the new value, so without this flag the comparison below
        // would swallow the first line.
        is_new = true;
    }
    if (!is_new && it->second == visible) return;
    it->second = visible;
    base::OJson window = base::OJson::object();
    window["label"] = std::string(label);
    window["visible"] = visible;
    base::OJson line = base::OJson::object();
    line["window"] = std::move(window);
    print_line(base::json_dump(line));
}

}  // namespace korvi::drive
