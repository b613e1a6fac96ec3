#pragma once
// The messages to the Discord presence thread and the never-blocking channel that carries them. The
// channel is unbounded and keeps the order of sending; one thread receives. A send never waits: when
// the receiving end is gone the message is dropped. When every sending end is gone the receiver sees
// the channel as disconnected.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge/vocabularies.hpp"
#include "base/region.hpp"

namespace korvi::channels {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

/// The sending end of a channel. Copyable; any thread.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    ChannelSender(const ChannelSender& o) : s_(o.s_) { attach(); }
    ChannelSender(ChannelSender&& o) noexcept : s_(std::move(o.s_)) {}
    ChannelSender& operator=(ChannelSender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~ChannelSender() { detach(); }

    /// Queues `value` without waiting. False (and `value` dropped) when the receiver is gone or this
    /// sender is empty.
    bool send(T value) {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
        }
        s_->cv.notify_one();
        return true;
    }
    explicit operator bool() const { return s_ != nullptr; }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        bool last = false;
        {
            std::lock_guard lock(s_->mutex);
            last = --s_->senders == 0;
        }
        if (last) s_->cv.notify_all();
        s_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

/// The receiving end of a channel. Move-only; one thread at a time.
template <class T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    ~ChannelReceiver() { close(); }

    /// Waits for the next message; none once the channel is empty and every sender is gone.
    std::optional<T> recv() { return recv_until(std::chrono::steady_clock::time_point::max()); }

    /// Waits for the next message until `deadline` on the monotonic clock; none on time-out or when the
    /// channel is empty and every sender is gone (disconnected() tells the two apart).
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!s_) return std::nullopt;
        std::unique_lock lock(s_->mutex);
        auto ready = [&] { return !s_->queue.empty() || s_->senders == 0; };
        if (deadline == std::chrono::steady_clock::time_point::max())
            s_->cv.wait(lock, ready);
        else
            s_->cv.wait_until(lock, deadline, ready);
        if (s_->queue.empty()) return std::nullopt;
        T v = std::move(s_->queue.front());
        s_->queue.pop_front();
        return v;
    }

    /// The next message if one is queued.
    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard lock(s_->mutex);
        if (s_->queue.empty()) return std::nullopt;
        T v = std::move(s_->queue.front());
        s_->queue.pop_front();
        return v;
    }

    /// Whether every sender is gone and nothing is queued.
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard lock(s_->mutex);
        return s_->senders == 0 && s_->queue.empty();
    }

private:
    void close() {
        if (!s_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(s_->mutex);
            s_->receiver_alive = false;
            dropped.swap(s_->queue);
        }
        s_.reset();
        // `dropped` is released here, outside the lock: queued messages may own other channels' senders.
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

/// A new unbounded channel.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {ChannelSender<T>(s), ChannelReceiver<T>(s)};
}

/// The screen of the interface the player is looking at: the "presence_screen" argument as read.
using PresenceScreen = bridge::PresenceScreen;
using PresenceScreenKind = bridge::PresenceScreen::Kind;
using bridge::presence_screen_names;

/// A game server's public status.
struct ServerStatus {
    bool online = false;
    std::uint32_t players = 0;
    std::uint32_t maxPlayers = 0;
    std::uint32_t queue = 0;

    bool operator==(const ServerStatus&) const = default;
};

/// The backend's view of the played character: texts free of control characters, at most 48
/// characters, never empty.
struct PresenceCharacter {
    std::optional<std::string> name;
    std::optional<std::string> job;
    bool in_game = false;

    bool operator==(const PresenceCharacter&) const = default;
};

/// One message to the presence thread.
struct PresenceMsg {
    /// Presence on or off (the preference "discordPresence").
    struct SetEnabled {
        bool value = false;
    };
    /// Whether the character is shown (the preference "discordShowCharacter").
    struct SetShowCharacter {
        bool value = false;
    };
    struct Screen {
        PresenceScreen screen;
    };
    /// The game was started into this region's server.
    struct Launched {
        base::Region region = base::Region::en;
    };
    struct GameRunning {
        bool value = false;
    };
    struct ServerStatus {
        base::Region region = base::Region::en;
        ::korvi::channels::ServerStatus status;
    };
    /// The played character, or none to clear it.
    struct Character {
        std::optional<PresenceCharacter> character;
    };
    /// Clear the activity, answer on `reply`, then end.
    struct Shutdown {
        ChannelSender<std::monostate> reply;
    };

    std::variant<SetEnabled, SetShowCharacter, Screen, Launched, GameRunning, ServerStatus, Character, Shutdown> value;
};

using PresenceSender = ChannelSender<PresenceMsg>;
using PresenceReceiver = ChannelReceiver<PresenceMsg>;

}  // namespace korvi::channels
