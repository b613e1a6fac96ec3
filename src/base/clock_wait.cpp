#include "base/clock_wait.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/clock.hpp"

namespace korvi::base {

Task<bool> wait_on_clock(std::chrono::milliseconds d, WakeSignal* wake) {
    using namespace boost::asio::experimental::awaitable_operators;
    if (wake && wake->try_take()) co_return true;
    if (clock().moves_only_when_told()) {
        // A fake clock ends the wait itself when a test moves it on.
        if (!wake) {
            co_await sleep_for(d);
            co_return false;
        }
        auto which = co_await (sleep_for(d) || wake->wait());
        co_return which.index() == 1;
    }
    const auto deadline = clock().monotonic_now() + d;
    auto ex = co_await boost::asio::this_coro::executor;
    for (;;) {
        if (wake && wake->try_take()) co_return true;
        auto remaining = deadline - clock().monotonic_now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) co_return false;
        // The clock may run faster than real time; the timer waits the real share of what is left and
        // the loop checks the clock again, so a clock that lags the timer never ends the wait early.
        auto real = std::chrono::duration_cast<std::chrono::steady_clock::duration>(clock().real_duration(remaining));
        boost::asio::steady_timer timer(ex, std::max(real, std::chrono::steady_clock::duration(std::chrono::microseconds(100))));
        if (!wake) {
            co_await timer.async_wait(use_nothrow);
            continue;
        }
        auto which = co_await (timer.async_wait(use_nothrow) || wake->wait());
        if (which.index() == 1) co_return true;
    }
}

Task<void> sleep_for(std::chrono::nanoseconds d) {
    Clock& c = clock();
    if (!c.moves_only_when_told()) {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(c.real_duration(d)));
        auto [ec] = co_await timer.async_wait(use_nothrow);
        (void)ec;
        co_return;
    }
    // A clock that moves only when told wakes the wait itself.
    auto done = std::make_shared<detail::Permits>(0, 1);
    const auto deadline = c.monotonic_now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
    const std::uint64_t id = c.wake_at(deadline, [done] { done->release(); });
    auto [ec] = co_await done->async_acquire(use_nothrow);
    if (ec) c.cancel_wake(id);
}

}  // namespace korvi::base
