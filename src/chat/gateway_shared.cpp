/*
 * Holds what the connection, the interface and the host share: a bounded command queue, a
 * sliding-window limiter, the connection state and the events kept since READY. The functions that
 * change the state or the events take the shared lock themselves and call the host while holding
 * it, so the host is told of changes in the order they were stored. RateLimiter has no lock of its
 * own and relies on its caller's.
 */
#include "chat/gateway_shared.hpp"

#include <array>

#include <boost/asio/this_coro.hpp>

namespace korvi::chat {

bool OutboundChannel::try_send(OutboundCommand command) {
    {
        std::lock_guard guard(mutex_);
        // A full queue refuses the command instead of making the sender wait.
        if (closed_ || queue_.size() >= capacity) return false;
        queue_.push_back(std::move(command));
    }
    // Notifies after the mutex is released, so a woken receiver does not run straight into it.
    arrived_.notify();
    return true;
}

std::optional<OutboundCommand> OutboundChannel::try_receive() {
    std::lock_guard guard(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto command = std::move(queue_.front());
    queue_.pop_front();
    return command;
}

// The queue is checked before the closed flag, so commands queued before close are still
// delivered. After a wake-up the loop looks again, because another receiver may have taken the
// command. The lock is released before each wait, since a mutex must not be held across a
// suspension.
base::Task<std::optional<OutboundCommand>> OutboundChannel::receive() {
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            if (!queue_.empty()) {
                auto command = std::move(queue_.front());
                queue_.pop_front();
                co_return command;
            }
            if (closed_) co_return std::nullopt;
        }
        co_await arrived_.wait();
        // A wait cancelled by a race that another branch won ends the receive.
        if ((co_await boost::asio::this_coro::cancellation_state).cancelled() != boost::asio::cancellation_type::none) {
            co_return std::nullopt;
        }
    }
}

// Takes nothing from the queue. It also returns on closing, so the caller must expect to find no
// command.
base::Task<void> OutboundChannel::wait_for_command() {
    {
        std::lock_guard guard(mutex_);
        if (!queue_.empty() || closed_) co_return;
    }
    co_await arrived_.wait();
}

void OutboundChannel::close() {
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
    }
    // Wakes a waiting receiver so that it can see the closed flag and finish.
    arrived_.notify();
}

bool OutboundChannel::closed() const {
    std::lock_guard guard(mutex_);
    return closed_;
}

std::size_t OutboundChannel::size() const {
    std::lock_guard guard(mutex_);
    return queue_.size();
}

// Keeps the times of granted requests, oldest first; refusals are not recorded. With a limit of 2
// in 10 s and grants at 0 s and 4 s, a request at 9 s is refused, while at 10 s the first grant
// expires and the request passes. A clock reading before the oldest grant counts as zero elapsed
// time.
bool RateLimiter::try_acquire(MonoTime now) {
    while (!times.empty()) {
        const auto elapsed = now > times.front() ? now - times.front() : MonoTime::duration::zero();
        if (elapsed < window) break;
        times.pop_front();
    }
    if (times.size() >= limit) return false;
    times.push_back(now);
    return true;
}

bool is_presence_status(std::string_view text) noexcept {
    static constexpr std::array<std::string_view, 4> statuses = {"online", "idle", "dnd", "invisible"};
    for (auto s : statuses) {
        if (s == text) return true;
    }
    return false;
}

GatewayShared::GatewayShared(std::shared_ptr<ChatHost> h, std::optional<std::string> saved_status)
    : host(std::move(h)) {
    // An unknown saved status is ignored, and presence_value uses "online" when none is set.
    if (saved_status && is_presence_status(*saved_status)) status = std::move(saved_status);
}

void set_connected(GatewayShared& shared, bool value) {
    std::lock_guard guard(shared.lock);
    shared.connected = value;
    // A new connection has been sent nothing yet, so its first refresh must not be compared with
    // the old connection's presence.
    if (!value) shared.last_presence.reset();
}

void set_connection_state(GatewayShared& shared, ChatConnectionState state) {
    std::lock_guard guard(shared.lock);
    if (shared.state == state) return;
    shared.state = state;
    if (shared.host) shared.host->emit_chat_state(state);
}

void clear_event_queue(GatewayShared& shared) {
    std::lock_guard guard(shared.lock);
    shared.events.clear();
    // With no READY payload held, record_event stores nothing until the next READY.
    shared.ready_payload.reset();
    shared.buffered_bytes = 0;
    shared.overflowed = false;
}

// READY starts a new store, and later events are added until a limit is passed. Events before
// READY or after an overflow are not stored, but are still emitted while live events are on.
void record_event(GatewayShared& shared, std::string_view name, base::Json payload, std::uint64_t size) {
    std::lock_guard guard(shared.lock);
    const base::Json* kept = nullptr;  // the stored copy, emitted in place of the payload
    if (name == "READY") {
        shared.events.clear();
        shared.ready_payload = std::move(payload);
        kept = &*shared.ready_payload;
        shared.buffered_bytes = size;
        shared.overflowed = false;
    } else if (shared.ready_payload && !shared.overflowed) {
        shared.buffered_bytes += size;
        if (shared.events.size() >= max_stored_events || shared.buffered_bytes > max_stored_bytes) {
            shared.overflowed = true;
            // Drops all stored events rather than leaving a list with a gap. The READY payload
            // stays, and storing resumes only after the next READY.
            shared.events.clear();
        } else {
            shared.events.push_back(std::move(payload));
            kept = &shared.events.back();
        }
    }
    // A stored payload has been moved from, so the kept copy is emitted instead; the pointer is
    // used before the store can change again.
    if (shared.live_events && shared.host) shared.host->emit_chat_event(kept ? *kept : payload);
}

namespace {
// Guards only the pointer to the record; the record's contents have their own lock.
std::mutex gateway_cell_mutex;
std::shared_ptr<GatewayShared> gateway_cell;
}  // namespace

// The returned shared pointer keeps the record alive for its holder even after
// forget_gateway_record.
std::shared_ptr<GatewayShared> gateway_record() {
    std::lock_guard guard(gateway_cell_mutex);
    return gateway_cell;
}

bool install_gateway_record(std::shared_ptr<GatewayShared> shared) {
    std::lock_guard guard(gateway_cell_mutex);
    // The first record wins: a second install returns false and changes nothing until the first is
    // forgotten.
    if (gateway_cell) return false;
    gateway_cell = std::move(shared);
    return true;
}

void forget_gateway_record() {
    std::lock_guard guard(gateway_cell_mutex);
    gateway_cell.reset();
}

}  // namespace korvi::chat
