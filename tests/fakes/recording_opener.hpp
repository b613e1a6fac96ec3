#pragma once
// An opener for tests that records every address and path it is asked to open, and can play a desktop
// that refuses.

#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace korvi::testing {

class RecordingOpener : public platform::Opener {
public:
    base::Status open_uri(std::string_view uri) override;
    base::Status open_path(std::string_view path) override;
    bool has_scheme_handler(std::string_view) override { return false; }

    /// Every address or path handed over, in order (refused ones included).
    std::vector<std::string> opened() const;
    bool refuse = false;  // answer every request with a local failure

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace korvi::testing
