#pragma once
// A desktop without windows: the game's window is never found.

#include "platform/window_finder.hpp"

namespace korvi::shell {

class NullWindowFinder : public platform::WindowFinder {
public:
    std::vector<platform::TopLevelWindow> list_windows() override;
    bool activate(std::uint64_t id, bool force) override;
};

}  // namespace korvi::shell
