/*
 * Starts a program detached from the launcher. start checks the paths, prepares the child's
 * session, signals and descriptors in a SpawnSetup, spawns it, and leaves a detached thread to
 * collect its exit status. Success means that the program was started, not that it ended well.
 */
#include "linux/program_launcher_spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace korvi::shell {

namespace {

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool attr_ok = false;
    bool actions_ok = false;
    SpawnSetup() {
        // Each flag records whether its init worked, so the destructor destroys only what was set
        // up.
        attr_ok = posix_spawnattr_init(&attr) == 0;
        actions_ok = posix_spawn_file_actions_init(&actions) == 0;
    }
    ~SpawnSetup() {
        if (attr_ok) posix_spawnattr_destroy(&attr);
        if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

base::Error failed(std::string_view what, int err) {
    return base::Error::local("The program could not be started", std::string(what) + ": " + std::strerror(err));
}

}  // namespace

base::Status SpawnProgramLauncher::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir) {
    const std::string path = program.string();
    const std::string dir = working_dir.string();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        dir.find('\0') != std::string::npos)
        return base::Error::local("The program could not be started", "not a full path");
    SpawnSetup s;
    if (!s.attr_ok || !s.actions_ok) return failed("spawn setup", ENOMEM);
    int rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask and ignored signals survive an exec, so the child gets an empty mask and
    // default actions instead of the launcher's.
    if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
    // Once a step fails, rc stops the ones after it and the first error is reported. File actions
    // run in the child in the order added: descriptors 0 to 2 are opened first, then everything
    // from 3 up is closed.
    for (int fd = 0; rc == 0 && fd <= 2; ++fd)
        rc = posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    // An empty folder leaves the child in the launcher's own. The program's path is absolute, so
    // the change of folder does not affect finding it.
    if (rc == 0 && !dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&s.actions, dir.c_str());
    if (rc != 0) return failed("spawn setup", rc);

    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(path);
    for (const auto& a : args) argv_text.push_back(a);
    std::vector<char*> argv;
    // The pointers lead into argv_text, which must be complete by now and outlive the spawn. One
    // argument "-v" gives path, "-v", null.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (not executable, wrong format, missing folder) here.
    rc = posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), environ);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) return failed("spawn", rc);
    try {
        std::thread([pid] {
            // Retries when a signal interrupts the wait. The pid is captured by value, as start()
            // has returned by then.
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
        // Without a reaper thread the child stays a zombie until the launcher ends; it still runs.
    }
    return {};
}

}  // namespace korvi::shell
