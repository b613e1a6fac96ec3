/*
 * Runs coroutine tasks on a few threads that share one io_context, beside a separate pool for
 * blocking work. Detached tasks report an escaping exception to the log through their completion
 * handlers. Stoppable tasks also share a small state object with the runtime, through which
 * shutdown cancels them and learns that they ended. Shutdown goes in order: cancel and wait, stop
 * and join the task threads, then the pool.
 */
#include "base/async.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/system_error.hpp>

#include "base/clock.hpp"
#include "base/log.hpp"

namespace korvi::base {

// The work guard keeps run() from returning while no task is pending. A pool size of 0 becomes 1,
// since posted jobs would otherwise have no thread.
Runtime::Runtime(unsigned workers, unsigned blocking)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(blocking == 0 ? 1 : blocking),
      serial_(boost::asio::make_strand(blocking_.get_executor())) {
    if (workers == 0) workers = 1;
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] {
            // An exception from a handler leaves run() but not the context in a stopped state, so
            // the thread can call run() again without a restart.
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    log_error("runtime", std::string("a task handler threw: ") + e.what());
                } catch (...) {
                    log_error("runtime", "a task handler threw");
                }
            }
        });
    }
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::string name, Task<void> task) {
    boost::asio::co_spawn(io_, std::move(task), [name = std::move(name)](std::exception_ptr ep) {
        if (!ep) return;
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            log_error("task", name + " ended with an exception: " + e.what());
        } catch (...) {
            log_error("task", name + " ended with an exception");
        }
    });
}

struct Runtime::Stoppable {
    boost::asio::cancellation_signal signal;  // used on the runtime's threads only
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

void Runtime::spawn_stoppable(std::string name, Task<void> task) {
    auto state = std::make_shared<Stoppable>();
    {
        std::lock_guard lock(stoppable_mutex_);
        // Ended entries are dropped at each new start, so the list does not grow with every task
        // ever run. Lock order is the list's mutex, then the entry's.
        std::erase_if(stoppable_, [](const std::shared_ptr<Stoppable>& s) {
            std::lock_guard l(s->mutex);
            return s->ended;
        });
        stoppable_.push_back(state);
    }
    // The handler's copy of the state keeps the signal alive until the task completes, even after
    // the list lets go of it.
    boost::asio::co_spawn(
        io_, std::move(task),
        boost::asio::bind_cancellation_slot(
            state->signal.slot(), [name = std::move(name), state](std::exception_ptr ep) {
                {
                    std::lock_guard lock(state->mutex);
                    state->ended = true;
                }
                state->cv.notify_all();
                if (!ep) return;
                try {
                    std::rethrow_exception(ep);
                } catch (const boost::system::system_error& e) {
                    if (e.code() == boost::asio::error::operation_aborted) return;  // stopped
                    log_error("task", name + " ended with an exception: " + e.what());
                } catch (const std::exception& e) {
                    log_error("task", name + " ended with an exception: " + e.what());
                } catch (...) {
                    log_error("task", name + " ended with an exception");
                }
            }));
}

void Runtime::stop() {
    // Only the first call shuts down; the destructor's call after an explicit stop() returns here.
    if (stopped_.exchange(true)) return;
    // The stoppable tasks first, while the task threads still run them: each gets a terminal
    // cancellation, and together they get three seconds to end.
    std::vector<std::shared_ptr<Stoppable>> stopping;
    {
        std::lock_guard lock(stoppable_mutex_);
        stopping.swap(stoppable_);
    }
    if (!stopping.empty() && !threads_.empty()) {
        boost::asio::post(io_, [stopping] {
            for (auto& s : stopping) {
                bool ended;
                {
                    std::lock_guard lock(s->mutex);
                    ended = s->ended;
                }
                // A task that ended has nothing left to cancel.
                if (!ended) s->signal.emit(boost::asio::cancellation_type::terminal);
            }
        });
        // One deadline serves all waits: if the first task takes 2 s, the second has 1 s left.
        const auto deadline = wait_deadline(std::chrono::seconds(3));
        for (auto& s : stopping) {
            std::unique_lock lock(s->mutex);
            s->cv.wait_until(lock, deadline, [&] { return s->ended; });
        }
    }
    guard_.reset();
    // Handlers still queued are not run, and tasks from spawn() are simply not resumed.
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    blocking_.stop();
    // Waits for jobs already running.
    blocking_.join();
}

}  // namespace korvi::base
