#pragma once
// Starting another program (the game) by its path and an argument vector, never through a shell. The
// Linux implementation uses posix_spawn: the child gets its own session, the null device as its
// standard streams and no other descriptor of ours, and is reaped when it ends. With no launcher
// installed (headless runs without one) nothing can be started.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvi::platform {

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    /// Starts `program` with `args` (not counting the program itself) in `working_dir`. Succeeds once
    /// the program runs; fails (the system's reason as the detail) when it cannot be executed. Never
    /// waits for the program. Runs on: any thread.
    virtual base::Status start(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir) = 0;
};

namespace detail {
inline std::atomic<ProgramLauncher*>& installed_program_launcher() {
    static std::atomic<ProgramLauncher*> launcher{nullptr};
    return launcher;
}
}  // namespace detail

/// The program launcher the shell installed, or null (nothing can be started).
inline ProgramLauncher* program_launcher() { return detail::installed_program_launcher().load(); }
/// Installs the shell's program launcher (null removes it); it must outlive every later call.
inline void install_program_launcher(ProgramLauncher* launcher) { detail::installed_program_launcher().store(launcher); }

}  // namespace korvi::platform
