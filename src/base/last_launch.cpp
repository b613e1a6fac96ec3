/*
 * Keeps one record behind a mutex: launches replace it whole, and readers take a copy, so
 * last_launched_region decides on its copy after the lock is released.
 */
#include "base/last_launch.hpp"

#include <mutex>

#include "base/clock.hpp"

namespace korvi::base {

namespace {

struct Record {
    std::mutex mutex;
    std::optional<LastLaunch> value;
};

// Built on the first call, which C++ makes thread-safe.
Record& record() {
    static Record r;
    return r;
}

}  // namespace

void record_last_launch(Region region) {
    LastLaunch launch{region, clock().monotonic_now()};
    std::lock_guard lock(record().mutex);
    record().value = launch;
}

std::optional<LastLaunch> last_launch() {
    std::lock_guard lock(record().mutex);
    return record().value;
}

Region last_launched_region(Region preferred) {
    auto launch = last_launch();
    return launch ? launch->region : preferred;
}

void clear_last_launch() {
    std::lock_guard lock(record().mutex);
    record().value.reset();
}

}  // namespace korvi::base
