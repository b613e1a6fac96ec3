/*
 * Real time, optionally scaled, and a test time moved by hand stand behind one process-wide
 * pointer. clock() reads that pointer on each call and falls back to an unscaled system clock, so
 * wait_deadline and now_unix_ms follow whichever clock is installed at that moment. A scaled clock
 * derives its times from start points taken at construction. The fake clock keeps its times and
 * pending wake-ups under one mutex and runs callbacks only after releasing it.
 */
#include "base/clock.hpp"

#include <atomic>
#include <cmath>
#include <vector>

namespace korvi::base {

namespace {
std::int64_t system_unix_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Null means that nothing is installed. The pointer does not own its target, so an installed clock
// must outlive every reader that looked it up.
std::atomic<Clock*> installed{nullptr};
}  // namespace

// Zero, negative, infinite and NaN scales become 1, so real_duration can divide by scale_.
SystemClock::SystemClock(double scale)
    : scale_(std::isfinite(scale) && scale > 0 ? scale : 1.0),
      mono_start_(std::chrono::steady_clock::now()),
      wall_start_ms_(system_unix_ms()) {}

std::chrono::steady_clock::time_point SystemClock::monotonic_now() const {
    auto now = std::chrono::steady_clock::now();
    if (scale_ == 1.0) return now;
    auto elapsed = std::chrono::duration<double, std::nano>(now - mono_start_) * scale_;
    return mono_start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed);
}

std::uint64_t FakeClock::wake_at(std::chrono::steady_clock::time_point deadline, std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        ++begun_;
        begun_changed_.notify_all();
        if (deadline > mono_) {
            std::uint64_t id = next_id_++;
            wakes_.emplace(id, Wake{deadline, std::move(wake)});
            return id;
        }
    }
    // Runs after the lock is released, so `wake` may call back into this clock. Stored ids start
    // at 1, so cancelling the 0 returned here erases nothing.
    wake();
    return 0;
}

bool FakeClock::await_waits_begun(std::uint64_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The test is strict: a caller that read 3 from waits_begun() passes 3 and is released by the
    // fourth wait, even if that one began before this call.
    return begun_changed_.wait_for(lock, limit, [&] { return begun_ > count; });
}

void FakeClock::cancel_wake(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    wakes_.erase(id);
}

std::size_t FakeClock::advance(std::chrono::milliseconds d) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        mono_ += d;
        wall_ms_ += d.count();
        for (auto it = wakes_.begin(); it != wakes_.end();) {
            if (it->second.deadline <= mono_) {
                // Callbacks leave the map under the lock and run after it, in id order rather than
                // deadline order. From here on cancel_wake can no longer stop them.
                due.push_back(std::move(it->second.fn));
                it = wakes_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& fn : due) fn();
    return due.size();
}

std::int64_t SystemClock::unix_ms() const {
    if (scale_ == 1.0) return system_unix_ms();
    // Scaled wall time advances from the start at the scaled monotonic rate, so both clocks agree.
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mono_start_) * scale_;
    auto ms = wall_start_ms_ + static_cast<std::int64_t>(elapsed.count());
    return ms < 0 ? 0 : ms;
}

std::chrono::nanoseconds SystemClock::real_duration(std::chrono::nanoseconds d) const {
    if (scale_ == 1.0) return d;
    // At scale 60, a wait of 60 s on this clock takes 1 s of real time.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::nano>(d) / scale_);
}

Clock& clock() {
    static SystemClock system;
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : system;
}

void set_clock(Clock* c) { installed.store(c, std::memory_order_release); }

void set_time_scale(double scale) {
    // The negated comparison also catches NaN.
    if (!(scale > 0) || scale == 1.0) {
        set_clock(nullptr);
        return;
    }
    // Kept for the rest of the process: readers may still hold the clock they looked up. The list keeps
    // every clock ever set reachable.
    static std::mutex kept_mutex;
    static auto* kept = new std::vector<std::unique_ptr<SystemClock>>();
    std::lock_guard lock(kept_mutex);
    kept->push_back(std::make_unique<SystemClock>(scale));
    set_clock(kept->back().get());
}

std::chrono::steady_clock::time_point wait_deadline(std::chrono::nanoseconds d) {
    const auto real = clock().real_duration(d);
    const auto now = std::chrono::steady_clock::now();
    // Compares with the room left before adding, because a huge `d` would overflow the sum; such a
    // wait gets the latest possible deadline.
    if (real >= std::chrono::steady_clock::time_point::max() - now) return std::chrono::steady_clock::time_point::max();
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real);
}

std::int64_t real_ms_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    return left.count() <= 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
}

}  // namespace korvi::base
