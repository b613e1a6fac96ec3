/*
 * Both open calls end in one function, which appends the text to the log under a mutex or returns
 * an error.
 */
#include "drive/drive_opener.hpp"

#include <fstream>

namespace korvi::drive {

base::Status DriveOpener::record(std::string_view text) {
    if (log_.empty()) return base::Error::local("no desktop opener in a headless run");
    std::lock_guard lock(mutex_);
    std::ofstream out(log_, std::ios::app | std::ios::binary);
    out << text << '\n';
    // Flushing brings a failed write into the stream state before it is tested.
    out.flush();
    if (!out) return base::Error::local("the opener log cannot be written");
    return {};
}

base::Status DriveOpener::open_uri(std::string_view uri) { return record(uri); }
base::Status DriveOpener::open_path(std::string_view path) { return record(path); }

}  // namespace korvi::drive
