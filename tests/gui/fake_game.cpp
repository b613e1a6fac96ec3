// A stand-in for FiveM.exe (and for any program named like one): appends one JSON line to the file
// named by KORVI_FAKE_GAME_LOG with its process id, its arguments and its working folder, then waits
// until it is ended by a signal (or after ten minutes, so a forgotten copy does not linger).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    nlohmann::json line;
    line["pid"] = ::getpid();
    line["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) line["args"].push_back(argv[i]);
    std::error_code ec;
    line["cwd"] = std::filesystem::current_path(ec).string();
    line["stdin_is_tty"] = ::isatty(0) == 1;
    line["sid_is_pid"] = ::getsid(0) == ::getpid();
    line["extra_fds"] = nlohmann::json::array();  // descriptors beyond the standard three
    for (int fd = 3; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) line["extra_fds"].push_back(fd);
    if (const char* log = std::getenv("KORVI_FAKE_GAME_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << line.dump() << '\n';
    }
    ::alarm(600);
    for (;;) ::pause();
}
