#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "base/async_sync.hpp"

using namespace korvi::base;
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {
// Runs `task` on a fresh io_context until nothing is left to do.
template <class T>
T run_task(asio::io_context& io, Task<T> task) {
    std::optional<T> out;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr ep, T v) {
        if (ep) std::rethrow_exception(ep);
        out = std::move(v);
    });
    io.run();
    io.restart();
    EXPECT_TRUE(out.has_value());
    return std::move(*out);
}

Task<void> yield_once() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}
}  // namespace

TEST(Watch, WakesEveryWaiterWithTheNewestValue) {
    asio::io_context io;
    Watch<std::string> w("idle");
    EXPECT_EQ(w.version(), 0u);
    auto task = [&]() -> Task<std::string> {
        auto ex = co_await asio::this_coro::executor;
        std::string seen_a, seen_b;
        asio::co_spawn(ex, [&]() -> Task<void> { seen_a = (co_await w.changed(0)).first; }, asio::detached);
        asio::co_spawn(ex, [&]() -> Task<void> { seen_b = (co_await w.changed(0)).first; }, asio::detached);
        co_await yield_once();
        w.set("checking");
        co_await yield_once();
        co_await yield_once();
        // A version already behind returns at once.
        auto [v, ver] = co_await w.changed(0);
        co_return seen_a + "," + seen_b + "," + v + "," + std::to_string(ver);
    };
    EXPECT_EQ(run_task(io, task()), "checking,checking,checking,1");
    EXPECT_FALSE(w.modify([](std::string&) { return false; }));
    EXPECT_EQ(w.version(), 1u);
}

TEST(Watch, ChangedCombinesWithATimer) {
    asio::io_context io;
    Watch<int> w(0);
    auto task = [&]() -> Task<int> {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        auto r = co_await (w.changed(0) || t.async_wait(asio::use_awaitable));
        co_return static_cast<int>(r.index());
    };
    EXPECT_EQ(run_task(io, task()), 1);  // the timer won and the wait was withdrawn
    w.set(5);                            // nothing left to wake
    EXPECT_EQ(w.get(), 5);
}

TEST(Watch, SetFromAnotherThreadWakesTheTask) {
    asio::io_context io;
    Watch<int> w(0);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        w.set(9);
    });
    auto task = [&]() -> Task<int> { co_return (co_await w.changed(0)).first; };
    auto guard = asio::make_work_guard(io);  // keep run() alive until the setter posts
    int got = 0;
    asio::co_spawn(io, task(), [&](std::exception_ptr, int v) {
        got = v;
        guard.reset();
    });
    io.run();
    setter.join();
    EXPECT_EQ(got, 9);
}

TEST(WakeSignal, StoresAtMostOnePermit) {
    asio::io_context io;
    WakeSignal s;
    s.notify();
    s.notify();
    s.notify();
    EXPECT_TRUE(s.try_take());
    EXPECT_FALSE(s.try_take());

    s.notify();
    auto task = [&]() -> Task<int> {
        co_await s.wait();  // the stored permit
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        auto r = co_await (s.wait() || t.async_wait(asio::use_awaitable));
        co_return static_cast<int>(r.index());
    };
    EXPECT_EQ(run_task(io, task()), 1);  // no second permit
    s.notify();                          // a withdrawn wait leaves room for the next permit
    EXPECT_TRUE(s.try_take());
}

TEST(WakeSignal, NotifyWakesAWaiter) {
    asio::io_context io;
    WakeSignal s;
    auto task = [&]() -> Task<int> {
        auto ex = co_await asio::this_coro::executor;
        int woken = 0;
        asio::co_spawn(ex, [&]() -> Task<void> { co_await s.wait(); ++woken; }, asio::detached);
        co_await yield_once();
        s.notify();
        for (int i = 0; i < 5; ++i) co_await yield_once();
        co_return woken;
    };
    EXPECT_EQ(run_task(io, task()), 1);
    EXPECT_FALSE(s.try_take());  // the permit went to the waiter
}

TEST(AsyncMutex, SerialisesTasksAndReleasesDroppedGuards) {
    asio::io_context io;
    AsyncMutex m;
    auto task = [&]() -> Task<std::string> {
        auto ex = co_await asio::this_coro::executor;
        std::string log;
        auto worker = [&](char id) -> Task<void> {
            auto g = co_await m.lock();
            log += id;
            co_await yield_once();
            co_await yield_once();
            log += id;
        };
        asio::co_spawn(ex, worker('a'), asio::detached);
        asio::co_spawn(ex, worker('b'), asio::detached);
        for (int i = 0; i < 10; ++i) co_await yield_once();

        auto held = m.try_lock();
        bool second = static_cast<bool>(m.try_lock());
        // A lock that loses to a timer leaves the mutex free once the holder lets go.
        asio::steady_timer t(ex, std::chrono::milliseconds(1));
        auto r = co_await (m.lock() || t.async_wait(asio::use_awaitable));
        held.unlock();
        bool free_again = static_cast<bool>(m.try_lock());
        co_return log + (held ? "?" : "") + (second ? "!" : "") + std::to_string(r.index()) +
            (free_again ? "free" : "stuck");
    };
    EXPECT_EQ(run_task(io, task()), "aabb1free");
}

TEST(AsyncMutex, HoldsAcrossSuspensionsOnManyThreads) {
    asio::io_context io;
    AsyncMutex m;
    int counter = 0;  // guarded by m only
    std::atomic<int> done{0};
    constexpr int tasks = 6, rounds = 200;
    for (int t = 0; t < tasks; ++t) {
        asio::co_spawn(io, [&]() -> Task<void> {
            for (int r = 0; r < rounds; ++r) {
                auto g = co_await m.lock();
                int seen = counter;
                co_await yield_once();  // another thread may run other tasks meanwhile
                counter = seen + 1;
            }
            ++done;
        }, asio::detached);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(done.load(), tasks);
    EXPECT_EQ(counter, tasks * rounds);
}

// A task waiting on a watch that outlives its runtime: stop() ends it first, so the watch keeps no
// wait of a gone runtime and a later change touches nothing of it.
TEST(Runtime, StopEndsStoppableTasksBeforeTheirWaitsOutliveIt) {
    static Watch<int> lasting;
    std::atomic<bool> ended{false};
    {
        Runtime runtime(2, 1);
        auto waiter = [](std::atomic<bool>& done) -> Task<void> {
            struct Mark {
                std::atomic<bool>& done;
                ~Mark() { done = true; }
            } mark{done};
            for (;;) co_await lasting.changed(lasting.version());
        };
        runtime.spawn_stoppable("waiter", waiter(ended));
        // Let it reach its wait.
        for (int i = 0; i < 200 && lasting.version() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runtime.stop();
        EXPECT_TRUE(ended.load()) << "the task ended while the runtime still ran";
    }
    lasting.set(1);  // would resume the gone task on its gone executor
    EXPECT_EQ(lasting.get(), 1);
}

// A task parked on a signal that only its own frame keeps alive is ended when its runtime goes, as the
// runtime's own timers and sockets are: nothing of it is left behind.
TEST(Runtime, TasksParkedOnTheirOwnSignalsEndWithTheRuntime) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    // Counts the tasks that reached their wait; the test goes on once all three have.
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable cv;
        int count = 0;
    };
    auto arrivals = std::make_shared<Arrivals>();
    {
        Runtime runtime(2, 1);
        for (int i = 0; i < 3; ++i) {
            auto task = [](std::shared_ptr<int> keep, std::shared_ptr<Arrivals> arrived) -> Task<void> {
                auto own = std::make_shared<WakeSignal>();
                auto changes = std::make_shared<Watch<int>>();
                {
                    std::lock_guard lock(arrived->mutex);
                    ++arrived->count;
                }
                arrived->cv.notify_all();
                co_await (own->wait() || changes->changed(changes->version()));
                (void)keep;
            };
            runtime.spawn("parked", task(alive, arrivals));
        }
        alive.reset();
        std::unique_lock lock(arrivals->mutex);
        ASSERT_TRUE(arrivals->cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrivals->count == 3; }));
    }
    EXPECT_TRUE(watch.expired()) << "a parked task's frame outlived its runtime";
}

namespace {
// Runs `outer` on `io` under a cancellation signal of the test's own, stepping the context one handler
// at a time; after `steps` handlers (or once the task reached `ready`) the signal is emitted, unless
// the task already ended. Returns what the task ended with.
struct CancelledRun {
    std::optional<std::string> value;
    std::optional<boost::system::error_code> error;
    bool ended = false;
};

CancelledRun cancel_after(asio::io_context& io, Task<std::string> outer, int steps, const std::atomic<bool>* ready) {
    CancelledRun run;
    asio::cancellation_signal cancel;
    asio::co_spawn(io, std::move(outer), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr ep, std::string v) {
                       run.ended = true;
                       if (!ep) {
                           run.value = std::move(v);
                           return;
                       }
                       try {
                           std::rethrow_exception(ep);
                       } catch (const boost::system::system_error& e) {
                           run.error = e.code();
                       }
                   }));
    for (int i = 0; !run.ended && (ready ? !ready->load() : i < steps); ++i)
        if (io.run_one() == 0) break;
    if (!run.ended) cancel.emit(asio::cancellation_type::terminal);
    io.run();
    return run;
}
}  // namespace

// The task runs on the executor it was handed to, and the caller's cancellation ends it there.
TEST(RunOn, TheCallersCancellationReachesTheTaskOnItsOwnExecutor) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    std::atomic<bool> waiting{false};
    bool on_strand = false;
    auto inner = [&]() -> Task<std::string> {
        on_strand = strand.running_in_this_thread();
        asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
        waiting = true;
        co_await forever.async_wait(asio::use_awaitable);
        co_return "woke";
    };
    auto run = cancel_after(io, run_on(strand, inner()), 0, &waiting);
    EXPECT_TRUE(on_strand);
    ASSERT_TRUE(run.error.has_value());
    EXPECT_EQ(*run.error, asio::error::operation_aborted);
}

// A cancellation that meets the task at any step of its ending, its result already on the way back to
// the caller, is harmless: the caller gets the result or the cancellation, and no freed memory is
// touched (the sanitizer tier checks the second part).
TEST(RunOn, ACancellationAtAnyStepOfTheTasksEndIsHarmless) {
    auto quick = [](asio::strand<asio::io_context::executor_type> strand) -> Task<std::string> {
        co_await asio::post(strand, asio::use_awaitable);
        co_return "done";
    };
    for (int steps = 0; steps < 24; ++steps) {
        SCOPED_TRACE(steps);
        asio::io_context io;
        auto strand = asio::make_strand(io);
        auto outer = [&]() -> Task<std::string> { co_return co_await run_on(strand, quick(strand)); };
        auto run = cancel_after(io, outer(), steps, nullptr);
        ASSERT_TRUE(run.ended);
        if (!run.value) {
            ASSERT_TRUE(run.error.has_value());
            EXPECT_EQ(*run.error, asio::error::operation_aborted);
        } else {
            EXPECT_EQ(*run.value, "done");
        }
    }
}
