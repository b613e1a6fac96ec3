#pragma once
// Coordination between tasks of the runtime: channels, a watch value with a version, a one-permit
// wake-up signal and an asynchronous mutex. All of them may be used from any thread; waits complete
// on the waiting task's own executor and honour per-operation cancellation (so they combine with a
// timer through awaitable operators).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/error_code.hpp>

#include "base/async.hpp"

namespace korvi::base {

/// A queue between tasks on one executor or strand.
template <class Signature, class... More>
using Channel = boost::asio::experimental::channel<Signature, More...>;
/// A queue that senders on other threads may use.
template <class Signature, class... More>
using ConcurrentChannel = boost::asio::experimental::concurrent_channel<Signature, More...>;

namespace detail {

struct PermitsNode {
    std::function<void(boost::system::error_code)> complete;
    bool done = false;  // guarded by PermitsState::mutex
};
struct PermitsState {
    std::mutex mutex;
    std::size_t count = 0;
    std::size_t max = 1;
    std::deque<std::shared_ptr<PermitsNode>> waiters;
};

/// Waits parked in a Permits are not operations of the io_context, so the context cannot end them when
/// it shuts down: their tasks' frames would stay alive for good, each holding the Permits that holds
/// it. This service of the context drops the waits still parked when it shuts down, as the context does
/// with its own operations, and so ends those frames.
class ParkedWaits final : public boost::asio::execution_context::service {
public:
    using key_type = ParkedWaits;
    inline static boost::asio::execution_context::id id;

    explicit ParkedWaits(boost::asio::execution_context& context) : boost::asio::execution_context::service(context) {}

    void add(const std::shared_ptr<PermitsState>& state) {
        std::lock_guard<std::mutex> g(mutex_);
        if (states_.size() >= prune_at_) {
            std::erase_if(states_, [](const std::weak_ptr<PermitsState>& w) { return w.expired(); });
            prune_at_ = std::max<std::size_t>(64, states_.size() * 2);
        }
        states_.insert(state);
    }

private:
    void shutdown() override {
        for (;;) {
            std::set<std::weak_ptr<PermitsState>, std::owner_less<>> states;
            {
                std::lock_guard<std::mutex> g(mutex_);
                states.swap(states_);
            }
            if (states.empty()) return;
            for (const auto& w : states) {
                std::shared_ptr<PermitsState> state = w.lock();
                if (!state) continue;
                std::deque<std::shared_ptr<PermitsNode>> dropped;
                {
                    std::lock_guard<std::mutex> g(state->mutex);
                    dropped.swap(state->waiters);
                    for (auto& n : dropped) n->done = true;
                }
                // Leaving this scope destroys the handlers, and with them the waiting frames.
            }
        }
    }

    std::mutex mutex_;
    std::set<std::weak_ptr<PermitsState>, std::owner_less<>> states_;
    std::size_t prune_at_ = 64;
};

/// A counting semaphore with an upper bound, awaitable and cancellable. The channels of this Boost
/// release lose their buffer space after a cancelled receive, so the primitives below use this instead.
class Permits {
public:
    explicit Permits(std::size_t initial, std::size_t max) : state_(std::make_shared<State>()) {
        state_->count = initial;
        state_->max = max;
    }
    Permits(const Permits&) = delete;
    Permits& operator=(const Permits&) = delete;

    /// Hands a permit to the oldest waiter, or stores it while fewer than `max` are stored.
    void release() {
        std::shared_ptr<Node> n;
        {
            std::lock_guard<std::mutex> g(state_->mutex);
            if (state_->waiters.empty()) {
                if (state_->count < state_->max) ++state_->count;
                return;
            }
            n = std::move(state_->waiters.front());
            state_->waiters.pop_front();
            n->done = true;
        }
        n->complete(boost::system::error_code{});
    }

    /// Takes a stored permit without waiting.
    bool try_acquire() {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (state_->count == 0) return false;
        --state_->count;
        return true;
    }

    /// Completes with no error once a permit is taken, or with operation_aborted when cancelled.
    template <class Token>
    auto async_acquire(Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [state = state_](auto handler) {
                auto slot = boost::asio::get_associated_cancellation_slot(handler);
                auto ex = boost::asio::prefer(
                    boost::asio::get_associated_executor(handler, boost::asio::system_executor()),
                    boost::asio::execution::outstanding_work.tracked);
                auto node = std::make_shared<Node>();
                auto h = std::make_shared<decltype(handler)>(std::move(handler));
                node->complete = [ex, h](boost::system::error_code ec) {
                    boost::asio::post(ex, [h, ec]() mutable { std::move(*h)(ec); });
                };
                // Once the node is parked and the lock released, another thread may complete it and resume
                // the task, which frees this initiation with its captures: after that only locals are used.
                const std::shared_ptr<State> kept = state;
                bool parked = false;
                {
                    std::lock_guard<std::mutex> g(state->mutex);
                    if (state->count > 0) {
                        --state->count;
                        node->done = true;
                    } else {
                        // The slot is set before the node can be completed by another thread, so it never
                        // touches a slot that the resumed task already uses for its next operation.
                        if (slot.is_connected()) {
                            slot.assign([state, weak = std::weak_ptr<Node>(node)](boost::asio::cancellation_type) {
                                std::shared_ptr<Node> n = weak.lock();
                                if (!n) return;
                                {
                                    std::lock_guard<std::mutex> lock(state->mutex);
                                    if (n->done) return;
                                    n->done = true;
                                    std::erase(state->waiters, n);
                                }
                                n->complete(boost::asio::error::operation_aborted);
                            });
                        }
                        state->waiters.push_back(node);
                        parked = true;
                    }
                }
                if (parked) {
                    boost::asio::use_service<ParkedWaits>(boost::asio::query(ex, boost::asio::execution::context))
                        .add(kept);
                    return;
                }
                node->complete(boost::system::error_code{});
            },
            token);
    }

private:
    using Node = PermitsNode;
    using State = PermitsState;
    std::shared_ptr<State> state_;
};

}  // namespace detail

/// A value that tasks can watch: every `set` bumps the version and wakes every waiter.
template <class T>
class Watch {
public:
    explicit Watch(T initial = T{}) : value_(std::move(initial)) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    /// A copy of the current value.
    T get() const {
        std::lock_guard<std::mutex> g(mutex_);
        return value_;
    }
    std::uint64_t version() const {
        std::lock_guard<std::mutex> g(mutex_);
        return version_;
    }
    /// The value with its version, read together.
    std::pair<T, std::uint64_t> snapshot() const {
        std::lock_guard<std::mutex> g(mutex_);
        return {value_, version_};
    }

    /// Replaces the value and wakes every waiter.
    void set(T v) {
        modify([&](T& cur) {
            cur = std::move(v);
            return true;
        });
    }

    /// Runs `fn(T&)` under the lock; when it returns true the version is bumped and waiters wake.
    template <class Fn>
    bool modify(Fn&& fn) {
        std::vector<std::shared_ptr<detail::Permits>> wake;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!fn(value_)) return false;
            ++version_;
            wake.swap(waiters_);
        }
        for (auto& w : wake) w->release();
        return true;
    }

    /// Waits until the version differs from `seen` and gives the value with its version. Returns at once
    /// when it already differs. When the wait is cancelled it gives the current snapshot.
    Task<std::pair<T, std::uint64_t>> changed(std::uint64_t seen) {
        std::shared_ptr<detail::Permits> notice;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (version_ != seen) co_return std::pair<T, std::uint64_t>{value_, version_};
            notice = std::make_shared<detail::Permits>(0, 1);
            waiters_.push_back(notice);
        }
        auto [ec] = co_await notice->async_acquire(use_nothrow);
        std::lock_guard<std::mutex> g(mutex_);
        if (ec) std::erase(waiters_, notice);
        co_return std::pair<T, std::uint64_t>{value_, version_};
    }

private:
    mutable std::mutex mutex_;
    T value_;
    std::uint64_t version_ = 0;
    std::vector<std::shared_ptr<detail::Permits>> waiters_;
};

/// A wake-up signal with at most one stored permit: `notify` wakes a waiting task or stores the permit
/// when none waits (several notifies store one permit); `wait` consumes the permit or waits for one.
class WakeSignal {
public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    /// Any thread; never blocks.
    void notify() { permit_.release(); }
    /// Takes a stored permit without waiting; false when there is none.
    bool try_take() { return permit_.try_acquire(); }
    /// Waits for a permit. A cancelled wait consumes nothing and returns.
    Task<void> wait() {
        auto [ec] = co_await permit_.async_acquire(use_nothrow);
        (void)ec;
    }

private:
    detail::Permits permit_{0, 1};
};

/// A mutex for tasks: `lock` waits without blocking a thread. The guard unlocks when destroyed, also
/// when a cancelled branch of an awaitable operator drops it.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                unlock();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { unlock(); }
        bool owns_lock() const { return m_ != nullptr; }
        explicit operator bool() const { return owns_lock(); }
        void unlock() {
            if (m_) std::exchange(m_, nullptr)->release();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        AsyncMutex* m_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    /// Waits for the lock. A cancelled wait gives an empty guard.
    Task<Guard> lock() {
        auto [ec] = co_await token_.async_acquire(use_nothrow);
        if (ec) co_return Guard{};
        co_return Guard{this};
    }
    /// The lock when it is free at once, else an empty guard (single-flight operations).
    Guard try_lock() {
        return token_.try_acquire() ? Guard{this} : Guard{};
    }

private:
    void release() { token_.release(); }
    detail::Permits token_{1, 1};
};

}  // namespace korvi::base
