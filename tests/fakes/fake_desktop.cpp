/*
 * Answers the notification layer's calls from memory and records them under a mutex in each fake.
 * A constructor hands the object to the platform's install function, and the destructor passes
 * null there, not an earlier object, so lifetimes of two fakes of one kind should not overlap. The
 * getters return copies, which stay unchanged while other threads go on calling.
 */
#include "fakes/fake_desktop.hpp"

namespace korvi::testing {

FakeNotifier::FakeNotifier() {
    platform::install_notifier(this);
}
FakeNotifier::~FakeNotifier() {
    platform::install_notifier(nullptr);
}

std::optional<std::uint32_t> FakeNotifier::notify(const platform::DesktopNotice& notice) {
    std::lock_guard lock(mutex_);
    // A refused notice leaves no entry in shown() and uses up no id.
    if (refuse)
        return std::nullopt;
    std::uint32_t id = notice.replaces_id ? notice.replaces_id : next_id_++;
    // A replacement keeps its id and leaves reuse_next for the next new notice. The counter has
    // already moved on here: with next_id_ 5 and reuse_next 2, this notice gets 2 and the
    // following one 6.
    if (!notice.replaces_id && reuse_next) {
        id = reuse_next;
        reuse_next = 0;
    }
    shown_.push_back({id, notice});
    return id;
}

void FakeNotifier::close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    closed_.push_back(id);
}

std::vector<FakeNotifier::Shown> FakeNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::uint32_t> FakeNotifier::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

FakeSoundPlayer::FakeSoundPlayer() {
    platform::install_sound_player(this);
}
FakeSoundPlayer::~FakeSoundPlayer() {
    platform::install_sound_player(nullptr);
}

void FakeSoundPlayer::play_wav(std::string_view, std::span<const std::uint8_t>) {
    std::lock_guard lock(mutex_);
    ++plays_;
}

int FakeSoundPlayer::plays() const {
    std::lock_guard lock(mutex_);
    return plays_;
}

FakeWindows::FakeWindows() {
    platform::install_window_finder(this);
}
FakeWindows::~FakeWindows() {
    platform::install_window_finder(nullptr);
}

std::vector<platform::TopLevelWindow> FakeWindows::list_windows() {
    std::lock_guard lock(mutex_);
    return windows_;
}

bool FakeWindows::activate(std::uint64_t id, bool) {
    std::lock_guard lock(mutex_);
    // Recorded before the outcome is known, so activated() lists failed attempts as well.
    activated_.push_back(id);
    if (vanish_on_activate)
        return false;
    for (const auto& w : windows_) {
        if (w.id != id)
            continue;
        platform::ActiveWindow a;
        a.id = id;
        a.image_name = w.image_name;
        active_ = a;
        return true;
    }
    // An id that is not listed leaves the active window as it was.
    return false;
}

std::optional<platform::ActiveWindow> FakeWindows::active_window() {
    std::lock_guard lock(mutex_);
    return active_;
}

void FakeWindows::set(std::vector<platform::TopLevelWindow> windows, std::optional<platform::ActiveWindow> active) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
    active_ = std::move(active);
}

std::vector<std::uint64_t> FakeWindows::activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
}

}  // namespace korvi::testing
