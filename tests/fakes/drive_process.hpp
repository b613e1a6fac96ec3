#pragma once
// korvi-drive as a child process with a pipe each way, for black-box tests: requests go in one line at
// a time, answers and events come back as parsed lines.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvi::testing {

class DriveProcess {
public:
    /// Starts build/bin/korvi-drive with `args` (flags only; the program path is added).
    explicit DriveProcess(std::vector<std::string> args);
    ~DriveProcess();
    DriveProcess(const DriveProcess&) = delete;
    DriveProcess& operator=(const DriveProcess&) = delete;

    pid_t pid() const { return pid_; }

    /// Writes `text` and a line feed as one request line.
    bool send_line(const std::string& text);

    /// Sends a command call from the "main" window and answers its answer line; the lines printed
    /// on the way (events) are kept in `events`. Null when the driver went silent.
    nlohmann::json call(const std::string& cmd, nlohmann::json args);

    /// The next output line, or none at its end or after `wait` of silence.
    std::optional<nlohmann::json> next_line(std::chrono::milliseconds wait = std::chrono::seconds(20));

    /// Closes standard input and waits for the driver to end; its exit status, -1 when it did not
    /// exit normally (a signal, an abort).
    int finish();

    std::vector<nlohmann::json> events;

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    int next_id_ = 0;
    std::string buffer_;
};

}  // namespace korvi::testing
