#pragma once
// Waiting on the process-wide clock (clock.hpp): a wait of "60 s" lasts 60 s of clock time, so a
// scaled clock (korvi-drive --time-scale) shortens every wait and a fake clock ends them when a test
// moves it on.

#include <chrono>

#include "base/async.hpp"
#include "base/async_sync.hpp"

namespace korvi::base {

/// Waits until `d` of clock time has passed, or until `wake` (when given) hands over a wake-up: true
/// when woken, false when the time passed. A wake-up stored before the call ends it at once.
/// Runs on: any runtime task.
Task<bool> wait_on_clock(std::chrono::milliseconds d, WakeSignal* wake = nullptr);

/// Ends once the process-wide clock has moved on by `d`, or at once when the wait is cancelled. The
/// wait honours per-operation cancellation, so it races other operations through awaitable
/// operators: `co_await (work() || sleep_for(limit))`.
/// Runs on: any runtime task.
Task<void> sleep_for(std::chrono::nanoseconds d);

}  // namespace korvi::base
