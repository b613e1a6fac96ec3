/*
 * Starts the driver with pipes as its standard input and output, writes requests as lines and
 * turns the output back into JSON. Reading goes through `next_line`, which keeps bytes beyond the
 * current line in `buffer_`; the methods on top of it sort answers from events by their keys. One
 * counter numbers the requests. `pid_` is positive only while the child has not been reaped, which
 * is how the finishing methods and the destructor avoid waiting for it twice.
 */
#include "fakes/drive_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace korvi::testing {

DriveProcess::DriveProcess(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    args.insert(args.begin(), std::string(KORVI_BIN_DIR) + "/korvi-drive");
    std::vector<char*> argv;
    // These pointers reach into the strings themselves, so `args` must not change between here and
    // the spawn; the same goes for `env_text` below.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        // An inherited variable that `env` also sets is left out, since with the name present
        // twice the child might see the old value.
        if (eq != std::string::npos && env.count(entry.substr(0, eq))) continue;
        env_text.push_back(std::move(entry));
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    // Close-on-exec matters for the end of input: a child that inherited the write end of its own
    // input would never see it close. The copies made on 0 and 1 do not carry the flag and survive
    // the exec.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t io;
    ::posix_spawn_file_actions_init(&io);
    ::posix_spawn_file_actions_adddup2(&io, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&io, out[1], 1);
    if (::posix_spawn(&pid_, argv[0], &io, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&io);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
}

DriveProcess::~DriveProcess() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
}

bool DriveProcess::send_line(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(to_, line.data() + done, line.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DriveProcess::send(nlohmann::json request) {
    if (!request.contains("id")) request["id"] = ++next_id_;
    return send_line(request.dump());
}

int DriveProcess::send_call(const std::string& cmd, nlohmann::json args) {
    const int id = ++next_id_;
    send_line(nlohmann::json{{"id", id}, {"window", "main"}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    return id;
}

// Answers to other ids that come in first are dropped, so answers to earlier `send_call` requests
// should be collected before this is used.
nlohmann::json DriveProcess::call(const std::string& cmd, nlohmann::json args) {
    const int id = send_call(cmd, std::move(args));
    while (auto line = next_line()) {
        if (line->contains("id") && (*line)["id"] == id) return *line;
        if (line->contains("event")) events.push_back(*line);
    }
    return nullptr;
}

nlohmann::json DriveProcess::next_answer() {
    while (auto line = next_line()) {
        if (line->contains("id")) return *line;
        if (line->contains("event")) events.push_back(*line);
    }
    return nullptr;
}

std::vector<nlohmann::json> DriveProcess::exchange(nlohmann::json request, std::chrono::milliseconds limit) {
    const int id = ++next_id_;
    // Replaces an id the caller may have set; `send` then finds one and does not draw a second
    // number. Events stay among the returned lines here and are not added to `events`.
    request["id"] = id;
    if (!send(request)) return {};
    std::vector<nlohmann::json> lines;
    while (auto line = next_line(limit)) {
        lines.push_back(*line);
        if (line->contains("id") && (*line)["id"] == id) return lines;
    }
    return {};
}

nlohmann::json DriveProcess::answer_of(const std::vector<nlohmann::json>& lines) {
    for (const auto& l : lines)
        if (l.contains("ok") || l.contains("err")) return l;
    return nullptr;
}

std::optional<nlohmann::json> DriveProcess::next_line(std::chrono::milliseconds wait) {
    for (;;) {
        // One read can bring several lines, and poll knows nothing of those already buffered, so
        // the buffer is looked at first. With `{}`, a line feed and `[1` in it, `{}` is returned
        // and `[1` waits for its remainder.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            auto j = nlohmann::json::parse(line, nullptr, false);
            // Output that is not JSON is skipped without telling the caller.
            if (j.is_discarded()) continue;
            return j;
        }
        pollfd p{from_, POLLIN, 0};
        // The wait starts anew on each pass, so it limits silence and not the total time.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        char chunk[65536];
        ssize_t n = ::read(from_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int DriveProcess::finish() {
    if (pid_ <= 0) return -1;
    ::close(to_);
    // Keeps the destructor from closing the same number again, which may belong to another file by
    // then.
    to_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int DriveProcess::finish(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    ::close(to_);
    to_ = -1;
    const int status = wait_exit(limit);
    // `wait_exit` clears `pid_` when it reaps the child, so a positive value here means the time
    // ran out.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return status;
}

int DriveProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs, hence the 5 ms polling. An exit with status
        // 3 returns 3, an end by signal -1.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace korvi::testing
