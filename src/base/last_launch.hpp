#pragma once
// The region and monotonic time of the last game launch: none before the first launch of this run.
// Only the game launch writes it; the presence poll reads it to know whether a launch is recent and
// which server to ask about. The lock is held only to copy or replace the record.

#include <chrono>
#include <optional>

#include "base/region.hpp"

namespace korvi::base {

struct LastLaunch {
    Region region = Region::en;
    std::chrono::steady_clock::time_point at;  // on the core's monotonic clock
};

/// Records a launch into `region`, now on the core's monotonic clock. Any thread.
void record_last_launch(Region region);

/// A copy of the record, or none before the first launch. Any thread.
std::optional<LastLaunch> last_launch();

/// The region of the last launch, else `preferred` (the preference "region"). Any thread.
Region last_launched_region(Region preferred);

/// Forgets the record (tests only).
void clear_last_launch();

}  // namespace korvi::base
