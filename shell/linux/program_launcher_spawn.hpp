#pragma once
// Starts programs with posix_spawn: an argument vector, never a shell.

#include "platform/program_launcher.hpp"

namespace korvi::shell {

class SpawnProgramLauncher final : public platform::ProgramLauncher {
public:
    /// The child runs in its own session, in `working_dir`, with standard input and output on the null
    /// device and no other inherited descriptor; the parent's environment is passed on. A thread of
    /// its own reaps it when it ends, so no zombie stays behind.
    base::Status start(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& working_dir) override;
};

}  // namespace korvi::shell
