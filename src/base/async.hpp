#pragma once
// The asynchronous runtime: one io_context on a few worker threads for tasks, a separate pool for
// blocking work (hashing, file reads, curl easy calls, encoding) reached through offload(), and the
// serial worker on that pool for file-heavy commands that must run one at a time.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>

namespace korvi::base {

template <class T>
using Task = boost::asio::awaitable<T>;
inline constexpr auto use_nothrow = boost::asio::as_tuple(boost::asio::use_awaitable);

class Runtime {
public:
    /// Starts `workers` task threads and `blocking` threads for offloaded work. The launcher runs one
    /// task thread: a task's steps then never run beside another's, so a cancellation posted to that
    /// thread never meets a task half-way through a step, nor do the branches of an awaitable operator
    /// race each other. More threads are for tests of thread safety only.
    explicit Runtime(unsigned workers = 1, unsigned blocking = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

    /// Starts a detached task. Its end, and any exception escaping it, is logged under `name`.
    void spawn(std::string name, Task<void> task);
    /// Starts a detached task that stop() ends before the runtime's threads: it gets a terminal
    /// cancellation and a moment to finish. A task that waits on something living longer than the
    /// runtime (a process-wide channel or signal) must be started this way: its wait would otherwise
    /// outlive the executor it resumes on.
    void spawn_stoppable(std::string name, Task<void> task);

    /// Runs `fn` on the blocking pool and resumes the caller with its result.
    template <class Fn>
    auto offload(Fn fn) -> Task<std::invoke_result_t<Fn>> {
        using R = std::invoke_result_t<Fn>;
        auto ex = co_await boost::asio::this_coro::executor;
        std::optional<R> result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::optional<R>)>(
            [this, ex, fn = std::move(fn)](auto handler) mutable {
                boost::asio::post(blocking_, [ex, fn = std::move(fn), handler = std::move(handler)]() mutable {
                    std::optional<R> r;
                    r.emplace(fn());
                    boost::asio::post(ex, [handler = std::move(handler), r = std::move(r)]() mutable {
                        std::move(handler)(std::move(r));
                    });
                });
            },
            boost::asio::use_awaitable);
        co_return std::move(*result);
    }

    /// Posts plain work to the blocking pool, not awaited.
    void post_blocking(std::function<void()> fn) { boost::asio::post(blocking_, std::move(fn)); }

    /// Posts work to the serial worker: posted items run one at a time, in posting order, on the
    /// blocking pool, never on the caller's thread. Work still queued when the runtime stops is dropped.
    void post_serial(std::function<void()> fn) { boost::asio::post(serial_, std::move(fn)); }

    /// Stops the task threads and the pool and joins them.
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::thread_pool blocking_;
    boost::asio::strand<boost::asio::thread_pool::executor_type> serial_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopped_{false};
    struct Stoppable;
    std::mutex stoppable_mutex_;
    std::vector<std::shared_ptr<Stoppable>> stoppable_;
};

}  // namespace korvi::base
