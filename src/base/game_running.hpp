#pragma once
// Whether the game runs: one process-wide flag, false at start. Only the game watcher writes it (an
// exchange per cycle, whose previous value tells it whether the flag changed). Everything that changes
// game files or installs a launcher update reads it once, at one fixed point of its own work, and
// refuses while it is set; a reader may see a value that changes a moment later.

#include <atomic>

namespace korvi::base {

/// The flag itself. Readers use game_running(); only the game watcher (and tests) store into it.
inline std::atomic<bool> game_running_flag{false};

/// A sequentially consistent load of the flag, without a lock. Any thread.
inline bool game_running() noexcept { return game_running_flag.load(std::memory_order_seq_cst); }

}  // namespace korvi::base
