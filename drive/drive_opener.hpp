#pragma once
// The opener of a headless run. Without a log file it refuses like the null opener; with one
// (--opener-log FILE) it appends every address or path it is asked to open to FILE, one per line, and
// reports success, so tests can see exactly what the launcher would have handed to the browser.

#include <filesystem>
#include <mutex>

#include "platform/opener.hpp"

namespace korvi::drive {

class DriveOpener final : public platform::Opener {
public:
    explicit DriveOpener(std::filesystem::path log) : log_(std::move(log)) {}
    base::Status open_uri(std::string_view uri) override;
    base::Status open_path(std::string_view path) override;
    bool has_scheme_handler(std::string_view) override { return false; }

private:
    base::Status record(std::string_view text);
    std::filesystem::path log_;
    std::mutex mutex_;
};

}  // namespace korvi::drive
