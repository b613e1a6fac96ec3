#pragma once
// Recording fakes of the desktop's notification server, sound player and windows, for tests of the
// notification layer without a bus, a sound server or a display. Each installs itself while it lives.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.hpp"
#include "platform/sound_player.hpp"
#include "platform/window_finder.hpp"

namespace korvi::testing {

class FakeNotifier final : public platform::Notifier {
public:
    FakeNotifier();
    ~FakeNotifier() override;

    std::optional<std::uint32_t> notify(const platform::DesktopNotice& notice) override;
    void close(std::uint32_t id) override;
    bool supports_actions() override { return actions; }
    bool supports_markup() override { return markup; }

    /// What the server was sent: each notice with the id it answered, and each close.
    struct Shown {
        std::uint32_t id;
        platform::DesktopNotice notice;
    };
    std::vector<Shown> shown() const;
    std::vector<std::uint32_t> closed() const;

    /// The player clicks (action "default" for the body) or the notice goes away.
    void click(std::uint32_t id, const std::string& action = "default") { deliver_action(id, action); }
    void dismiss(std::uint32_t id) { deliver_closed(id); }

    bool actions = true;           // the server's "actions" capability
    bool markup = true;            // and its "body-markup"
    bool refuse = false;           // answer no id
    std::uint32_t reuse_next = 0;  // answer this id to the next new notice

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::vector<std::uint32_t> closed_;
    std::uint32_t next_id_ = 1;
};

class FakeSoundPlayer final : public platform::SoundPlayer {
public:
    FakeSoundPlayer();
    ~FakeSoundPlayer() override;
    void play_wav(std::string_view name, std::span<const std::uint8_t> wav) override;
    int plays() const;

private:
    mutable std::mutex mutex_;
    int plays_ = 0;
};

/// Windows and the active window as the test sets them; activate makes a window the active one.
class FakeWindows final : public platform::WindowFinder {
public:
    FakeWindows();
    ~FakeWindows() override;
    std::vector<platform::TopLevelWindow> list_windows() override;
    bool activate(std::uint64_t id, bool force) override;
    std::optional<platform::ActiveWindow> active_window() override;

    void set(std::vector<platform::TopLevelWindow> windows, std::optional<platform::ActiveWindow> active);
    /// The listed windows vanish before they can be raised: activate always fails.
    bool vanish_on_activate = false;
    std::vector<std::uint64_t> activated() const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::TopLevelWindow> windows_;
    std::optional<platform::ActiveWindow> active_;
    std::vector<std::uint64_t> activated_;
};

}  // namespace korvi::testing
