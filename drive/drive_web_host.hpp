#pragma once
// korvi-drive's headless web host: the null host that also prints, as one line on standard output,
// each change of a window's visibility (built visible or hidden, shown, hidden, closed):
//   {"window": {"label": "main", "visible": true}}

#include <mutex>
#include <map>
#include <string>

#include "null/null_platform.hpp"

namespace korvi::drive {

class DriveWebHost : public shell::NullWebHost {
public:
    base::Status create_window(const platform::WindowSpec& spec) override;
    base::Result<nlohmann::json> window_op(std::string_view label, platform::WindowOp op,
                                           const nlohmann::json& arg) override;

private:
    /// Records the window's visibility and prints a line when it changed (always for a new window).
    void set_visible(std::string_view label, bool visible, bool is_new = false);

    std::mutex mutex_;
    std::map<std::string, bool, std::less<>> visible_;
};

}  // namespace korvi::drive
