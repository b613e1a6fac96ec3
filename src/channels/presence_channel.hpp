#pragma once
// The channel to the Discord presence thread and the orderly part of shutting down: the presence
// thread is asked to clear the player's activity and given at most 400 ms before the process ends.

#include <chrono>

#include "channels/presence_msg.hpp"

namespace korvi::channels {

/// How long stop_presence waits for the presence thread's answer, on the monotonic clock.
inline constexpr std::chrono::milliseconds presence_stop_limit{400};

/// Makes a new presence channel, stores its sender as the process-wide presence sender (dropping the
/// one stored before) and returns the receiving end for the presence thread. Any thread.
PresenceReceiver open_presence_channel();

/// Drops the process-wide presence sender: from then on every presence message is dropped (the
/// presence thread could not be started). Any thread.
void clear_presence_sender();

/// Hands one message to the presence thread. Never blocks, never fails: without a presence thread the
/// message is dropped. Any thread; the lock is held only while the message is queued.
void send_presence_message(PresenceMsg msg);

/// Asks the presence thread to shut down and waits for its answer, at most `limit` after the request
/// was handed over. Returns at once when no presence thread runs or it ended without answering. Any
/// thread; only on paths that end the process (nothing restarts the presence thread).
void stop_presence(std::chrono::milliseconds limit = presence_stop_limit);

}  // namespace korvi::channels
