#pragma once
// Injectable clocks: the one way the core reads time. Time windows and throttles use the monotonic
// clock; stored and sent times use the wall clock in Unix milliseconds; waits and time-outs that a
// thread or a library measures for itself take their real length from real_duration (or wait_deadline),
// so a scaled clock shortens them too. Tests use FakeClock; korvi-drive may scale time
// (--time-scale). Nothing outside this module calls steady_clock or system_clock directly.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace korvi::base {

class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic time since an arbitrary start.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    /// Unix time in whole milliseconds; 0 for a clock before 1970.
    virtual std::int64_t unix_ms() const = 0;
    /// How long a real wait lasts while `d` passes on this clock.
    virtual std::chrono::nanoseconds real_duration(std::chrono::nanoseconds d) const = 0;

    /// True for a clock that moves only when told (FakeClock): its waits go through wake_at instead
    /// of real timers. See clock_wait.hpp.
    virtual bool moves_only_when_told() const { return false; }
    /// For a clock that moves only when told: calls `wake` once, on the thread that moves the clock
    /// to or past `deadline` (at once when it is already there). Answers an id for cancel_wake.
    virtual std::uint64_t wake_at(std::chrono::steady_clock::time_point, std::function<void()> wake) {
        wake();
        return 0;
    }
    /// Forgets a wake-up that has not run yet.
    virtual void cancel_wake(std::uint64_t) {}
};

/// The real clocks, optionally running `scale` times faster (test builds only set a scale).
class SystemClock : public Clock {
public:
    explicit SystemClock(double scale = 1.0);
    std::chrono::steady_clock::time_point monotonic_now() const override;
    std::int64_t unix_ms() const override;
    std::chrono::nanoseconds real_duration(std::chrono::nanoseconds d) const override;

private:
    double scale_;
    std::chrono::steady_clock::time_point mono_start_;
    std::int64_t wall_start_ms_;
};

/// A clock that only moves when told to. Waits on it end when advance() reaches their deadline.
class FakeClock : public Clock {
public:
    explicit FakeClock(std::int64_t unix_ms = 1'750'000'000'000) : wall_ms_(unix_ms) {}
    std::chrono::steady_clock::time_point monotonic_now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    std::int64_t unix_ms() const override {
        std::lock_guard lock(mutex_);
        return wall_ms_;
    }
    /// Real waits keep their length; waits on the clock itself end when advance reaches them.
    std::chrono::nanoseconds real_duration(std::chrono::nanoseconds d) const override { return d; }
    bool moves_only_when_told() const override { return true; }
    std::uint64_t wake_at(std::chrono::steady_clock::time_point deadline, std::function<void()> wake) override;
    void cancel_wake(std::uint64_t id) override;

    /// Moves both clocks on and runs, on this thread, every wake-up whose deadline is reached; how many
    /// ran.
    std::size_t advance(std::chrono::milliseconds d);
    void set_unix_ms(std::int64_t ms) {
        std::lock_guard lock(mutex_);
        wall_ms_ = ms;
    }
    /// How many waits are pending (tests use it to know a task has started waiting).
    std::size_t pending_waits() const {
        std::lock_guard lock(mutex_);
        return wakes_.size();
    }
    /// How many waits have begun on this clock so far, pending, ended or cancelled.
    std::uint64_t waits_begun() const {
        std::lock_guard lock(mutex_);
        return begun_;
    }
    /// Blocks until more than `count` waits have begun (a task that runs on another thread has come
    /// back to wait on the clock), or `limit` of real time passed; whether it happened.
    bool await_waits_begun(std::uint64_t count, std::chrono::milliseconds limit) const;

private:
    struct Wake {
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> fn;
    };
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point mono_{std::chrono::hours(1)};
    std::int64_t wall_ms_;
    std::uint64_t next_id_ = 1;
    std::uint64_t begun_ = 0;
    mutable std::condition_variable begun_changed_;
    std::map<std::uint64_t, Wake> wakes_;
};

/// The process-wide clock: SystemClock unless a test or the driver installed another.
Clock& clock();
/// Installs `c` as the process-wide clock (tests and korvi-drive only); null restores the system clock.
void set_clock(Clock* c);

/// Installs a system clock running `scale` times faster as the process-wide clock (korvi-drive's
/// --time-scale); 1 restores the plain system clock.
void set_time_scale(double scale);

/// Unix time in whole milliseconds from the process-wide clock; 0 before 1970.
inline std::int64_t now_unix_ms() { return clock().unix_ms(); }

/// The point on the real monotonic clock at which `d` of the process-wide clock will have passed, for
/// condition-variable and socket waits.
std::chrono::steady_clock::time_point wait_deadline(std::chrono::nanoseconds d);

/// Whole milliseconds of real time left until `deadline` (from wait_deadline), 0 when it has passed.
std::int64_t real_ms_left(std::chrono::steady_clock::time_point deadline);

}  // namespace korvi::base
