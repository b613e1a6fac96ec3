#pragma once
// The desktop's wastebasket: files the player deletes go there and can be restored. The Linux
// implementation moves them to the freedesktop Trash through GIO; without one installed (headless runs
// without GIO) nothing can be moved and every move fails.

#include <atomic>
#include <string_view>

#include "base/result.hpp"

namespace korvi::platform {

class Trash {
public:
    virtual ~Trash() = default;
    /// Moves one file to the wastebasket; fails with the system's reason as the detail. Blocking; any
    /// thread.
    virtual base::Status move_to_trash(std::string_view path) = 0;
};

namespace detail {
inline std::atomic<Trash*>& installed_trash() {
    static std::atomic<Trash*> trash{nullptr};
    return trash;
}
}  // namespace detail

/// The installed wastebasket, or null.
inline Trash* trash() { return detail::installed_trash().load(); }
/// Installs the shell's wastebasket (null removes it); it must outlive every later call.
inline void install_trash(Trash* t) { detail::installed_trash().store(t); }

}  // namespace korvi::platform
