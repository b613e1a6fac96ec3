/*
 * Puts installer bytes into an executable file, starts programs detached from this process, and
 * can replace this process by a new run of itself. The file has to be written and closed before
 * its path is started. Failures come back as local errors carrying the system's reason, except for
 * the re-execution, which simply returns.
 */
#include "updater/installer_runner.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvi::updater {

namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

base::Result<std::filesystem::path> write_private_installer(std::string_view bytes) {
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string pattern = (tmp / "korvi-update-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer itself, so the folder's name is read
    // from pattern afterwards.
    if (!::mkdtemp(pattern.data())) return base::Error::local("", errno_text("mkdtemp"));
    std::filesystem::path dir = pattern;
    ::chmod(dir.c_str(), 0700);
    std::filesystem::path file = dir / "installer";
    // O_EXCL makes the open fail if the name already exists, so the bytes go into a newly created
    // file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return base::Error::local("", errno_text("open"));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write may accept fewer bytes than asked, so the loop advances by what was taken; an
    // interrupted call is repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is built before close, which may overwrite errno.
            auto why = errno_text("write");
            ::close(fd);
            return base::Error::local("", why);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The mode given to open is reduced by the umask; fchmod sets it exactly.
    if (::fchmod(fd, 0700) != 0 || ::fsync(fd) != 0) {
        auto why = errno_text("fsync");
        ::close(fd);
        return base::Error::local("", why);
    }
    // Linux refuses to execute a file that is still open for writing, so the descriptor is closed
    // before the path is handed out.
    if (::close(fd) != 0) return base::Error::local("", errno_text("close"));
    return file;
}

base::Status start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return base::Error::local("", "no program");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
    // handling as well as its own session.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<char*> args;
    // The pointers borrow from argv, which stays alive throughout the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec as the call's error, so success means the program runs.
    int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) return base::Error::local("", std::string("posix_spawn: ") + std::strerror(rc));
    return {};
}

void restart_by_reexec(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    if (args.empty()) args.push_back(const_cast<char*>("dvn-launcher"));
    args.push_back(nullptr);
    ::execv("/proc/self/exe", args.data());
}

}  // namespace korvi::updater
