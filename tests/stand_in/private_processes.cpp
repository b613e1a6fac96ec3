// korvi-private-processes COMMAND [ARG...]: runs COMMAND where the process table holds only what COMMAND
// starts. It enters a new user namespace (this user mapped to itself, so files, D-Bus and X11 see the same
// user), a new PID namespace and a new mount namespace with /proc mounted afresh: COMMAND and everything
// it starts see one another and no other program of the machine, whoever runs it and whatever it is
// named. The first process of the namespace stays here: it takes in orphaned processes and reaps them at
// once (a dead process left unreaped is still listed under its name), hands SIGTERM, SIGINT and SIGHUP on
// to COMMAND, and once COMMAND has ended it ends whatever COMMAND left running and exits with COMMAND's
// status (128 + the signal when a signal ended it).
//
// Where the machine allows no unprivileged namespaces, COMMAND runs as it is, with a note on standard
// error: it then sees the machine's whole process table.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t forward_to = 0;

void forward(int sig) {
    if (forward_to > 0) ::kill(static_cast<pid_t>(forward_to), sig);
}

void forward_signals() {
    struct sigaction sa {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

[[noreturn]] void run_command(char** argv) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "korvi-private-processes: cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
}

/// The first process of the new PID namespace.
[[noreturn]] void namespace_init(char** argv) {
    // Mounts made here stay here; then a /proc of this PID namespace in place of the machine's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        std::fprintf(stderr, "korvi-private-processes: cannot mount /proc: %s\n", std::strerror(errno));
        ::_exit(125);
    }
    const pid_t command = ::fork();
    if (command < 0) {
        std::fprintf(stderr, "korvi-private-processes: fork: %s\n", std::strerror(errno));
        ::_exit(125);
    }
    if (command == 0) run_command(argv);
    forward_to = command;
    forward_signals();
    int status = 0;
    for (;;) {
        int st = 0;
        const pid_t done = ::waitpid(-1, &st, 0);
        if (done == command) {
            status = st;
            break;
        }
        if (done < 0 && errno != EINTR) break;
    }
    // What the command left behind ends with it.
    ::kill(-1, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    ::_exit(exit_status(status));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvi-private-processes COMMAND [ARG...]\n");
        return 2;
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) {
        std::fprintf(stderr,
                     "korvi-private-processes: no private PID namespace here (%s); %s sees every process of "
                     "this machine\n",
                     std::strerror(errno), argv[1]);
        run_command(argv + 1);
    }
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
        std::fprintf(stderr, "korvi-private-processes: cannot map the user: %s\n", std::strerror(errno));
        return 125;
    }
    const pid_t init = ::fork();
    if (init < 0) {
        std::fprintf(stderr, "korvi-private-processes: fork: %s\n", std::strerror(errno));
        return 125;
    }
    if (init == 0) {
        // The namespace ends with this program (ctest's time-out kills it).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        namespace_init(argv + 1);
    }
    forward_to = init;
    forward_signals();
    int status = 0;
    while (::waitpid(init, &status, 0) < 0) {
        if (errno != EINTR) return 125;
    }
    return exit_status(status);
}
