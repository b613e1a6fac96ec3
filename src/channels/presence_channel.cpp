#include "channels/presence_channel.hpp"

#include <mutex>
#include <optional>

#include "base/clock.hpp"

namespace korvi::channels {

namespace {

struct PresenceTx {
    std::mutex mutex;
    std::optional<PresenceSender> sender;
};

PresenceTx& presence_tx() {
    static PresenceTx tx;
    return tx;
}

}  // namespace

PresenceReceiver open_presence_channel() {
    auto [tx, rx] = make_channel<PresenceMsg>();
    std::optional<PresenceSender> old;
    {
        auto& g = presence_tx();
        std::lock_guard lock(g.mutex);
        old = std::move(g.sender);
        g.sender = std::move(tx);
    }
    return std::move(rx);
}

void clear_presence_sender() {
    std::optional<PresenceSender> old;
    auto& g = presence_tx();
    std::lock_guard lock(g.mutex);
    old = std::move(g.sender);
    g.sender.reset();
}

void send_presence_message(PresenceMsg msg) {
    auto& g = presence_tx();
    std::lock_guard lock(g.mutex);
    if (g.sender) (void)g.sender->send(std::move(msg));
    // Otherwise the message is dropped here, with any reply sender it carries.
}

void stop_presence(std::chrono::milliseconds limit) {
    auto [reply_tx, reply_rx] = make_channel<std::monostate>();
    send_presence_message(PresenceMsg{PresenceMsg::Shutdown{std::move(reply_tx)}});
    const auto deadline = base::wait_deadline(limit);
    // An answer, the deadline, or a reply sender dropped unanswered (no thread, or it ended) ends the wait.
    (void)reply_rx.recv_until(deadline);
}

}  // namespace korvi::channels
