/*
 * Limits sign-ins per region by counting recorded failures and attempts in flight together. begin
 * prunes old failures, then either refuses with the seconds to wait or books an in-flight entry
 * and returns the Attempt that owns it. Releasing the Attempt leads to finish, which drops the
 * entry and adds a failure if a time was given. Attempts hold a plain pointer, so the throttle
 * must outlive them.
 */
#include "account/login_throttle.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "account/account_texts.hpp"

namespace korvi::account {

namespace {
// The enum value is the array index, so it must stay below the three entries of regions_.
std::size_t index_of(base::Region r) { return static_cast<std::size_t>(r); }
}  // namespace

LoginThrottle::Attempt::Attempt(Attempt&& o) noexcept
    : throttle_(std::exchange(o.throttle_, nullptr)), region_(o.region_), id_(o.id_) {}

LoginThrottle::Attempt& LoginThrottle::Attempt::operator=(Attempt&& o) noexcept {
    if (this != &o) {
        // Gives back the attempt held so far; its entry would otherwise count for good.
        release();
        throttle_ = std::exchange(o.throttle_, nullptr);
        region_ = o.region_;
        id_ = o.id_;
    }
    return *this;
}

void LoginThrottle::Attempt::release(std::optional<TimePoint> failed_at) {
    // Clearing the pointer first makes a second release, such as the destructor's after an
    // explicit one, do nothing.
    if (auto* t = std::exchange(throttle_, nullptr)) t->finish(region_, id_, failed_at);
}

base::Error too_many_attempts(std::int64_t seconds) {
    return base::Error::rate_limited(std::string(texts::too_many_attempts_head) + std::to_string(seconds) +
                                     std::string(texts::too_many_attempts_tail));
}

base::Result<LoginThrottle::Attempt> LoginThrottle::begin(base::Region region, TimePoint now) {
    std::lock_guard lock(mutex_);
    RegionState& state = regions_[index_of(region)];
    // An entry survives while fewer than 120 whole seconds have passed since it was made.
    std::erase_if(state.failures, [&](TimePoint t) { return now - t >= failed_login_window; });
    if (state.failures.size() + state.in_flight.size() >= max_failed_logins) {
        TimePoint oldest = now;
        for (TimePoint t : state.failures) oldest = std::min(oldest, t);
        for (const auto& f : state.in_flight) oldest = std::min(oldest, f.started);
        auto left = failed_login_window - (now - oldest);
        // Rounds down: an oldest entry 30.5 s old leaves 89.5 s, told as 89. Less than a second,
        // or a negative rest from an attempt in flight for over 120 s, becomes 1.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
        return too_many_attempts(std::max<std::int64_t>(seconds, 1));
    }
    const std::uint64_t id = next_id_++;
    state.in_flight.push_back({id, now});
    return Attempt(this, region, id);
}

void LoginThrottle::finish(base::Region region, std::uint64_t id, std::optional<TimePoint> failed_at) {
    std::lock_guard lock(mutex_);
    RegionState& state = regions_[index_of(region)];
    std::erase_if(state.in_flight, [&](const InFlight& f) { return f.id == id; });
    if (failed_at) state.failures.push_back(*failed_at);
}

void LoginThrottle::record_failure(base::Region region, TimePoint now) {
    std::lock_guard lock(mutex_);
    regions_[index_of(region)].failures.push_back(now);
}

void LoginThrottle::clear(base::Region region) {
    std::lock_guard lock(mutex_);
    regions_[index_of(region)].failures.clear();
}

std::size_t LoginThrottle::failures(base::Region region) const {
    std::lock_guard lock(mutex_);
    return regions_[index_of(region)].failures.size();
}

LoginThrottle& failed_logins() {
    static LoginThrottle throttle;
    return throttle;
}

}  // namespace korvi::account
