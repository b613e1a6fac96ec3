#pragma once
// The asynchronous runtime: one io_context on a few worker threads for tasks, a separate pool for
// blocking work (hashing, file reads, curl easy calls, encoding) reached through offload(), and the
// serial worker on that pool for file-heavy commands that must run one at a time.

#include <atomic>
#include <exception>
#include <new>
#include <type_traits>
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
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>

namespace korvi::base {

template <class T>
using Task = boost::asio::awaitable<T>;
inline constexpr auto use_nothrow = boost::asio::as_tuple(boost::asio::use_awaitable);

namespace detail {

template <class R>
struct OffloadSignatureOf {
    using type = void(std::exception_ptr, R);
};
template <>
struct OffloadSignatureOf<void> {
    using type = void(std::exception_ptr);
};
template <class R>
using OffloadSignature = typename OffloadSignatureOf<R>::type;

/// Starts an offloaded job: runs it on the pool, then completes the awaiting handler on the handler's
/// own executor.
template <class Job>
struct OffloadStart {
    boost::asio::thread_pool::executor_type pool;
    Job job;

    template <class Handler>
    void operator()(Handler handler) {
        auto home = boost::asio::get_associated_executor(handler);
        boost::asio::post(pool, [home, job = std::move(job), handler = std::move(handler)]() mutable {
            using R = std::invoke_result_t<Job&>;
            std::exception_ptr failure;
            if constexpr (std::is_void_v<R>) {
                try {
                    job();
                } catch (...) {
                    failure = std::current_exception();
                }
                boost::asio::post(home, [handler = std::move(handler), failure]() mutable { std::move(handler)(failure); });
            } else {
                std::optional<R> value;
                try {
                    value.emplace(job());
                } catch (...) {
                    failure = std::current_exception();
                }
                boost::asio::post(home, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
                    if (value) {
                        std::move(handler)(nullptr, std::move(*value));
                    } else {
                        // The handler reads the value only when there is no exception.
                        alignas(R) unsigned char none[sizeof(R)];
                        std::move(handler)(failure, std::move(*std::launder(reinterpret_cast<R*>(none))));
                    }
                });
            }
        });
    }
};

/// What a task started on another executor shares with its caller's cancellation: the signal that
/// reaches the task, and whether the task has ended. Both are touched on the task's executor only.
struct Handover {
    boost::asio::cancellation_signal signal;
    bool ended = false;
};

template <class T>
Task<T> run_and_mark_ended(Task<T> task, std::shared_ptr<Handover> handover) {
    struct Mark {
        Handover& h;
        ~Mark() { h.ended = true; }
    } mark{*handover};
    co_return co_await std::move(task);
}

}  // namespace detail

/// Runs `task` on `ex` (a connection's strand, say) and resumes the caller with its result or its
/// exception. A cancellation of the caller reaches the task on its own executor.
///
/// A bare co_spawn into use_awaitable forwards the caller's cancellation through a signal that lives
/// in the caller's cancellation slot and is reached by a raw pointer queued on `ex`. When the caller is
/// cancelled while the task is ending, the caller resumes, its slot is cleared and the signal freed
/// before the queued emit runs. Here the queued emit holds the signal itself and drops a cancellation
/// that comes after the task's end.
template <class Executor, class T>
Task<T> run_on(Executor ex, Task<T> task) {
    auto handover = std::make_shared<detail::Handover>();
    auto caller = co_await boost::asio::this_coro::cancellation_state;
    if (auto slot = caller.slot(); slot.is_connected())
        slot.assign([handover, ex](boost::asio::cancellation_type type) {
            boost::asio::dispatch(ex, [handover, type] {
                if (!handover->ended) handover->signal.emit(type);
            });
        });
    auto marked = detail::run_and_mark_ended(std::move(task), handover);
    co_return co_await boost::asio::co_spawn(
        ex, std::move(marked), boost::asio::bind_cancellation_slot(handover->signal.slot(), boost::asio::use_awaitable));
}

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

    /// Runs `job` on the blocking pool and resumes the caller on its own executor with the job's
    /// result, or with the exception the job threw. The job is moved onto the pool.
    ///
    /// This is a plain function that returns the operation, not a coroutine: nothing is handed over
    /// through a coroutine frame. Callers name the job first and pass the name; a lambda written inside
    /// the co_await expression itself is not accepted (GCC 12 destroys the captures of a closure or
    /// aggregate temporary that lives in a co_await expression twice).
    template <class Job>
        requires(!std::is_const_v<Job>)
    auto offload(Job& job) -> Task<std::invoke_result_t<Job&>> {
        using R = std::invoke_result_t<Job&>;
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, detail::OffloadSignature<R>>(
            detail::OffloadStart<Job>{blocking_.get_executor(), std::move(job)}, boost::asio::use_awaitable);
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
