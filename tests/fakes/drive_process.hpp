#pragma once
// korvi-drive as a child process with a pipe each way, for black-box tests that talk to it over time:
// requests go in one line at a time, and every line it prints can be read back as JSON.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvi::testing {

class DriveProcess {
public:
    /// Starts build/bin/korvi-drive with `args` (flags only; the program path is added), with `env` set
    /// on top of this process's environment.
    explicit DriveProcess(std::vector<std::string> args, const std::map<std::string, std::string>& env = {});
    ~DriveProcess();
    DriveProcess(const DriveProcess&) = delete;
    DriveProcess& operator=(const DriveProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    /// Writes `text` and a line feed as one request line.
    bool send_line(const std::string& text);
    /// Writes one request (given the next id when it has none) without waiting for anything.
    bool send(nlohmann::json request);

    /// Sends a command call from the "main" window and answers its answer line; the lines printed
    /// on the way, the events among them are kept in `events`. Null when the driver went silent.
    nlohmann::json call(const std::string& cmd, nlohmann::json args);
    /// Sends a command call from the "main" window without waiting; its id.
    int send_call(const std::string& cmd, nlohmann::json args);
    /// The next answer line (one with an "id"), whichever call it answers; events on the way go to `events`.
    /// Null when the driver went silent.
    nlohmann::json next_answer();

    /// Sends one request with the next id and answers every line printed up to and including its
    /// answer; empty when the driver went silent for `limit`.
    std::vector<nlohmann::json> exchange(nlohmann::json request, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// The answer line ("ok" or "err") among `lines`, or null.
    static nlohmann::json answer_of(const std::vector<nlohmann::json>& lines);

    /// The next output line, or none at its end or after `wait` of silence.
    std::optional<nlohmann::json> next_line(std::chrono::milliseconds wait = std::chrono::seconds(60));

    /// Closes standard input and waits for the driver to end; its exit status, -1 when it did not
    /// exit normally (a signal, an abort).
    int finish();
    /// Closes standard input and waits at most `limit` for the driver to end; past that it is killed.
    /// Either way it has ended and been reaped on return. Its exit status, -1 when it did not exit
    /// normally in time.
    int finish(std::chrono::milliseconds limit);
    /// Waits at most `limit` for the driver to end on its own (its input stays open); its exit status,
    /// or -1 when it did not end in time or did not exit normally.
    int wait_exit(std::chrono::milliseconds limit);

    std::vector<nlohmann::json> events;

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int next_id_ = 0;
    std::string buffer_;
};

}  // namespace korvi::testing
