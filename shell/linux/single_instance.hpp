#pragma once
// Single instance through a lock and a Unix socket in the user's runtime folder:
//   <dir>/<name>.lock    held (flock) by the running instance for its whole life;
//   <dir>/<name>.sock    where it listens for later starts.
// A later start finds the lock taken, connects, hands over its arguments and working folder, waits
// briefly for the answer "ok" and exits 0. The running instance shows its main window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvi::shell {

/// What a later start hands over.
struct SecondStart {
    std::vector<std::string> args;  // its command line, program path first
    std::string cwd;
};

/// The largest handover message; arguments beyond it are left out.
inline constexpr std::size_t max_handover_bytes = 64u * 1024u;

/// "KORVI-SI1\n", then the working folder and every argument, each ended by a NUL byte.
std::string encode_handover(const SecondStart& start);
/// None for anything that is not a complete message of that form.
std::optional<SecondStart> decode_handover(std::string_view bytes);

/// $XDG_RUNTIME_DIR when it is an absolute path, else the user's cache folder; empty when neither.
std::filesystem::path instance_runtime_dir();

class InstanceClaim {
public:
    enum class Role { primary, secondary };

    /// Takes the lock in `dir` (created with mode 0700 when missing). As primary, also listens on the
    /// socket (a stale socket file is replaced). Fails when the folder or the socket cannot be used.
    static base::Result<InstanceClaim> claim(const std::filesystem::path& dir, std::string_view name);

    InstanceClaim(InstanceClaim&& o) noexcept;
    InstanceClaim& operator=(InstanceClaim&&) = delete;
    InstanceClaim(const InstanceClaim&) = delete;
    ~InstanceClaim();

    Role role() const { return role_; }
    /// The listening socket of the primary (non-blocking, close-on-exec); -1 for a secondary.
    int listen_fd() const { return listen_fd_; }
    /// Secondary: connects (retrying while the primary starts up), sends the message and waits for
    /// "ok". True when the running instance answered within `timeout_ms`.
    bool hand_over(const SecondStart& start, int timeout_ms) const;

private:
    InstanceClaim() = default;
    Role role_ = Role::secondary;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::filesystem::path socket_path_;
};

}  // namespace korvi::shell
