#pragma once
// The failed-login throttle: per region, the monotonic times of recent refused sign-ins. Five or more in
// the last 120 seconds refuse the next attempt before anything is sent. Attempts still waiting for their
// answer count as well, so sign-ins started together cannot all slip under the limit. Nothing is saved:
// a restart forgets every failure.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::account {

inline constexpr std::size_t max_failed_logins = 5;
inline constexpr std::chrono::seconds failed_login_window{120};

class LoginThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// One attempt admitted by `begin`. It counts against the region until it is released; its
    /// destructor releases it on every path (answer, failure, or the task being dropped).
    class Attempt {
    public:
        Attempt() = default;
        Attempt(LoginThrottle* throttle, base::Region region, std::uint64_t id)
            : throttle_(throttle), region_(region), id_(id) {}
        Attempt(Attempt&& o) noexcept;
        Attempt& operator=(Attempt&& o) noexcept;
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;
        ~Attempt() { release(); }

        /// Stops counting this attempt; with `failed_at`, a refused sign-in is recorded at that time.
        void release(std::optional<TimePoint> failed_at = std::nullopt);

    private:
        LoginThrottle* throttle_ = nullptr;
        base::Region region_ = base::Region::en;
        std::uint64_t id_ = 0;
    };

    /// Prunes the region's failures 120 s old or older, then admits an attempt when fewer than five
    /// failures and attempts in flight remain. Otherwise fails with rate_limited
    /// "Too many attempts. Try again in {n} seconds.", n being the whole seconds (at least 1) until the
    /// oldest remaining entry is 120 s old. Any thread.
    base::Result<Attempt> begin(base::Region region, TimePoint now);

    /// Appends a failure at `now` (record_failed_login). Any thread.
    void record_failure(base::Region region, TimePoint now);
    /// Forgets the region's failures (clear_failed_logins). Attempts in flight still count. Any thread.
    void clear(base::Region region);

    /// The region's failures that are still held (not pruned until the next `begin`).
    std::size_t failures(base::Region region) const;

private:
    struct InFlight {
        std::uint64_t id;
        TimePoint started;
    };
    struct RegionState {
        std::vector<TimePoint> failures;
        std::vector<InFlight> in_flight;
    };
    void finish(base::Region region, std::uint64_t id, std::optional<TimePoint> failed_at);

    mutable std::mutex mutex_;
    std::array<RegionState, 3> regions_;
    std::uint64_t next_id_ = 1;
};

/// The process-wide throttle (FAILED_LOGINS), created empty on first use.
LoginThrottle& failed_logins();

/// The rate_limited sentence for `seconds`.
base::Error too_many_attempts(std::int64_t seconds);

}  // namespace korvi::account
