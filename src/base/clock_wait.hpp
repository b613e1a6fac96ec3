#pragma once
// Waiting on the process-wide clock: a wait of "60 s" lasts 60 s of clock time, so a scaled clock
// (korvi-drive --time-scale) shortens it in real time.

#include <chrono>

#include "base/async.hpp"
#include "base/async_sync.hpp"

namespace korvi::base {

/// Waits until `d` of clock time has passed, or until `wake` (when given) hands over a wake-up: true
/// when woken, false when the time passed. A wake-up stored before the call ends it at once.
/// Runs on: any runtime task.
Task<bool> wait_on_clock(std::chrono::milliseconds d, WakeSignal* wake = nullptr);

}  // namespace korvi::base
