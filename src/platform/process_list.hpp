#pragma once
// The running processes as the game watcher sees them: the executable file name of each. The Linux
// implementation reads the kernel's process table; the null one lists nothing.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

class ProcessList {
public:
    virtual ~ProcessList() = default;
    /// The executable file names of the processes running now, in no particular order (a process that
    /// has ended is not listed). Names are bytes as the system gives them. Runs on: the calling thread.
    virtual std::vector<std::string> image_names() = 0;
    /// The executable file name of one process, or none when it cannot be read (ended, not ours to
    /// read). Runs on: the calling thread.
    virtual std::optional<std::string> image_name_of(std::uint32_t /*pid*/) { return std::nullopt; }
};

namespace detail {
inline std::atomic<ProcessList*>& installed_process_list() {
    static std::atomic<ProcessList*> list{nullptr};
    return list;
}
}  // namespace detail

/// The process list the shell installed, or null (nothing can be listed: the game is never seen).
inline ProcessList* process_list() { return detail::installed_process_list().load(); }
/// Installs the shell's process list (null removes it); it must outlive every later call.
inline void install_process_list(ProcessList* list) { detail::installed_process_list().store(list); }

}  // namespace korvi::platform
