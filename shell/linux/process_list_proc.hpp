#pragma once
// The process list from the kernel's process table (/proc).

#include <string>
#include <vector>

#include "platform/process_list.hpp"

namespace korvi::shell {

/// What /proc tells of one process: the base name of its executable link (without the kernel's
/// " (deleted)" mark), of its first command-line argument, and its short name. Empty when unreadable.
struct ProcNames {
    std::string exe;
    std::string command;
    std::string comm;
};

ProcNames read_proc_names(long pid);

/// The name the process list gives a process: the executable's base name, else the first command-line
/// argument's, else the short name.
std::string process_image_name(const ProcNames& names);

class ProcProcessList : public platform::ProcessList {
public:
    std::vector<std::string> image_names() override;
    std::optional<std::string> image_name_of(std::uint32_t pid) override;
};

}  // namespace korvi::shell
