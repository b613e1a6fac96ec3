#pragma once
// The orderly part of shutting down: the presence thread is asked to clear the player's activity and
// given at most 400 ms before the process ends.

namespace korvi::app {

/// Asks the presence thread to shut down and waits for its answer, at most 400 ms. Returns at once
/// when no presence thread runs. Any thread.
void stop_presence();

}  // namespace korvi::app
