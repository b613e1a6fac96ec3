#pragma once
// The start-up's context thread: a thread with an 8 MiB stack that builds the application context
// in one deep call while the main thread waits for it.

#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace korvi::shell {

inline constexpr std::size_t context_thread_stack_bytes = 8u * 1024u * 1024u;

/// Runs `fn` on a new thread with an 8 MiB stack and waits for it to end. Fails with
/// "unable to create thread with 8MiB stack" when the thread cannot be made.
base::Status run_on_context_thread(std::function<void()> fn);

}  // namespace korvi::shell
