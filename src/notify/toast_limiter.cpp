/*
 * Decides whether a notification becomes a toast now or waits. New ones enter through the throttle
 * and waiting ones leave through the parked pick; both check the cool-down and the limits, then go
 * through one release function that updates the times those checks read. Every decision uses the
 * `now` passed in.
 */
#include "notify/toast_limiter.hpp"

#include <algorithm>
#include <limits>

#include "base/utf8.hpp"

namespace korvi::notify {

namespace {

constexpr std::chrono::seconds window{60};

// Time from `then` to `now`; an instant later than now counts as no time passed.
std::chrono::steady_clock::duration since(Instant then, Instant now) {
    return now > then ? now - then : std::chrono::steady_clock::duration::zero();
}

}  // namespace

std::string toast_key(const NotifyEvent& e) {
    const std::string from = e.from ? base::lower_case(*e.from) : std::string();
    if (e.source == NotifySource::chat) {
        // A ref of "42:7" gives "chat:42"; without a colon `find` returns npos and the whole ref
        // is used.
        if (e.ref)
            return "chat:" + e.ref->substr(0, e.ref->find(':'));
        return "chat:" + e.kind + ":" + from;
    }
    return std::string(base::region_code(e.region)) + ":" + e.kind + ":" + from;
}

bool limiter_allows(ToastLimiter& l, Instant now) {
    // Release times are in order, so pruning can stop at the first one younger than 60 s.
    while (!l.shown.empty() && since(l.shown.front(), now) >= window)
        l.shown.pop_front();
    if (l.last_shown && since(*l.last_shown, now) < l.min_gap)
        return false;
    return l.shown.size() < l.max_per_minute;
}

bool key_on_cooldown(const ToastLimiter& l, const std::string& key, Instant now) {
    auto it = l.key_times.find(key);
    return it != l.key_times.end() && since(it->second, now) < l.cooldown;
}

PendingToast release_toast(ToastLimiter& l, std::string key, NotifyEvent event, std::uint32_t count, Instant now) {
    l.last_shown = now;
    l.shown.push_back(now);
    // Dropping expired keys first keeps the map from growing with every sender ever seen.
    std::erase_if(l.key_times, [&](const auto& entry) { return since(entry.second, now) >= l.cooldown; });
    l.key_times[key] = now;
    bool sound = false;
    // Releases at 0, 5 and 9 s chime at 0 and 9: the silent one does not restart the spacing.
    if (!l.last_sound || since(*l.last_sound, now) >= sound_spacing) {
        l.last_sound = now;
        sound = true;
    }
    return PendingToast{std::move(key), std::move(event), count, sound};
}

std::optional<PendingToast> throttle_notification(ToastLimiter& l, NotifyEvent event, Instant now) {
    std::string key = toast_key(event);
    auto parked = std::find_if(l.parked.begin(), l.parked.end(), [&](const auto& p) { return p.group_key == key; });
    // A key that already has a parked entry is not released directly, or the newer notification
    // would overtake the entry and its count.
    if (parked == l.parked.end() && !key_on_cooldown(l, key, now) && limiter_allows(l, now))
        return release_toast(l, std::move(key), std::move(event), 1, now);
    if (parked != l.parked.end()) {
        if (parked->count < std::numeric_limits<std::uint32_t>::max())
            ++parked->count;
        // The newest event replaces the parked one, but the entry keeps its place in the queue.
        parked->event = std::move(event);
        return std::nullopt;
    }
    // When 20 are parked, the oldest is dropped without being shown.
    if (l.parked.size() >= max_parked)
        l.parked.erase(l.parked.begin());
    l.parked.push_back(PendingToast{std::move(key), std::move(event), 1, false});
    return std::nullopt;
}

std::optional<PendingToast> take_ready_parked(ToastLimiter& l, Instant now) {
    if (l.parked.empty() || !limiter_allows(l, now))
        return std::nullopt;
    // Entries still cooling down are passed over, so one busy key does not hold up the others.
    auto ready = std::find_if(l.parked.begin(), l.parked.end(),
                              [&](const auto& p) { return !key_on_cooldown(l, p.group_key, now); });
    if (ready == l.parked.end())
        return std::nullopt;
    // The entry is moved out first because erasing invalidates the iterator.
    PendingToast p = std::move(*ready);
    l.parked.erase(ready);
    return release_toast(l, std::move(p.group_key), std::move(p.event), p.count, now);
}

}  // namespace korvi::notify
