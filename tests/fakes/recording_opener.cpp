/*
 * Records each address or path in one list under a lock before deciding the result, so a refused
 * request is still in the list.
 */
#include "fakes/recording_opener.hpp"

namespace korvi::testing {

base::Status RecordingOpener::open_uri(std::string_view uri) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(uri);
    if (refuse) return base::Error::local("the test desktop refuses to open anything");
    return {};
}

base::Status RecordingOpener::open_path(std::string_view path) { return open_uri(path); }

std::vector<std::string> RecordingOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace korvi::testing
