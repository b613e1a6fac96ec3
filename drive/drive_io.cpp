#include "drive/drive_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/app_config.hpp"
#include "base/json_strict.hpp"
#include "base/secret.hpp"
#include "bridge/ipc.hpp"
#include "platform/idle_time.hpp"
#include "drive/drive_desktop.hpp"
#include "drive/drive_ring_feed.hpp"

namespace korvi::drive {

namespace {

std::mutex out_mutex;

// The pipe that ends the wait for standard input when the launcher quits by itself; both ends are closed
// in the programs the launcher starts.
struct QuitPipe {
    int read_end = -1;
    int write_end = -1;
    QuitPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
};

QuitPipe& quit_pipe() {
    static QuitPipe pipe;
    return pipe;
}

constexpr const char* not_a_request = R"({"id":null,"err":"korvi-drive: a request is one JSON object per line"})";
constexpr const char* bad_tray_request =
    R"(korvi-drive: a tray request is "activate", or "item" with the item's id in "item")";
constexpr const char* bad_idle_request = "korvi-drive: an idle request gives the seconds without input, 0 or more";
constexpr const char* no_desktop_facts =
    "korvi-drive: desktop facts are scripted only in headless runs without --x11-windows";
constexpr const char* bad_caller = R"(korvi-drive: "window" and "origin" are texts when they are given)";

// Standard input, line by line, in one buffer whose bytes are wiped once a line has been handled and
// before the buffer moves or grows: request lines may carry a password.
class LineReader {
public:
    ~LineReader() { release(); }

    /// The next line without its line feed; valid until the next call. False at the end of input, and
    /// once the launcher has quit (the rest of the input is not read).
    bool next(std::string_view& line) {
        wipe(handed_, begin_);  // the line handed out last, with its line feed
        handed_ = begin_;
        for (;;) {
            const void* nl = end_ > begin_ ? std::memchr(data_ + begin_, '\n', end_ - begin_) : nullptr;
            if (nl) {
                const std::size_t at = static_cast<const char*>(nl) - data_;
                line = std::string_view(data_ + begin_, at - begin_);
                begin_ = at + 1;
                return true;
            }
            make_room();
            if (!input_ready()) return false;
            const ssize_t n = ::read(0, data_ + end_, capacity_ - end_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (begin_ == end_) return false;
                line = std::string_view(data_ + begin_, end_ - begin_);  // a last line without a line feed
                begin_ = end_;
                return true;
            }
            end_ += static_cast<std::size_t>(n);
        }
    }

private:
    // Waits until standard input has bytes or has ended; false when the launcher quit first.
    static bool input_ready() {
        const int quit = quit_pipe().read_end;
        if (quit < 0) return true;  // no pipe: input alone ends the run
        pollfd fds[2] = {{0, POLLIN, 0}, {quit, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return true;  // the read reports what is wrong
            }
            if (fds[1].revents != 0) return false;
            if (fds[0].revents != 0) return true;
        }
    }

    void wipe(std::size_t from, std::size_t to) {
        if (to > from) explicit_bzero(data_ + from, to - from);
    }
    // Moves the unread bytes to the front, or into a buffer twice the size when they fill it.
    void make_room() {
        const std::size_t unread = end_ - begin_;
        if (begin_ > 0) {
            std::memmove(data_, data_ + begin_, unread);
            wipe(unread, end_);
            begin_ = handed_ = 0;
            end_ = unread;
        }
        if (end_ < capacity_) return;
        const std::size_t bigger = capacity_ ? capacity_ * 2 : 64 * 1024;
        char* grown = new char[bigger];
        if (end_) std::memcpy(grown, data_, end_);
        const std::size_t kept = end_;
        release();
        data_ = grown;
        capacity_ = bigger;
        end_ = kept;
    }
    void release() {
        wipe(0, capacity_);
        delete[] data_;
        data_ = nullptr;
        capacity_ = begin_ = end_ = handed_ = 0;
    }

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t handed_ = 0;  // start of the line handed out last
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

/// Calls whose answer has not been printed yet. Shared with the replies, which may outlive the reader.
struct InFlight {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void done() {
        std::lock_guard lock(mutex);
        --count;
        cv.notify_all();
    }
};

void print_answer(const base::Json& id, bool ok, const base::OJson& answer) {
    base::OJson out = base::OJson::object();
    out["id"] = base::OJson(id);
    out[ok ? "ok" : "err"] = answer;
    print_line(base::json_dump(out));
}

/// {"id", "tray": "activate"} or {"id", "tray": "item", "item": id}: the tray's own handler on the ui thread.
void tray_request(app::App& app, const base::Json& req, const base::Json& id,
                  const std::shared_ptr<InFlight>& calls) {
    const base::Json& kind = req["tray"];
    const bool activate = kind == "activate";
    const bool item = kind == "item" && req.contains("item") && req["item"].is_string();
    if (!activate && !item) {
        print_answer(id, false, base::OJson(bad_tray_request));
        return;
    }
    std::string item_id = item ? req["item"].get<std::string>() : std::string();
    calls->add();
    auto& tray = app.platform().tray;
    app.platform().web.post([&tray, activate, item_id = std::move(item_id), id, calls] {
        if (activate && tray.on_activate) tray.on_activate();
        if (!activate && tray.on_item) tray.on_item(item_id);
        print_answer(id, true, base::OJson(nullptr));
        calls->done();
    });
}

/// {"id", "idle": seconds}: from now on the player has been without input that long (the scripted
/// idle-time source of headless runs), until the next such request.
void idle_request(const base::Json& req, const base::Json& id) {
    static platform::ScriptedIdleTime scripted;
    const base::Json& seconds = req["idle"];
    if (!seconds.is_number() || seconds.get<double>() < 0 || seconds.get<double>() > 1e9) {
        print_answer(id, false, base::OJson(bad_idle_request));
        return;
    }
    scripted.set(std::chrono::milliseconds(static_cast<std::int64_t>(seconds.get<double>() * 1000)));
    platform::install_idle_time(&scripted);
    print_answer(id, true, base::OJson(nullptr));
}

/// {"id", "desktop": {...}}: the scripted desktop facts of a headless run.
void desktop_request(DriveDesktop* desktop, const base::Json& req, const base::Json& id) {
    if (!desktop) {
        print_answer(id, false, base::OJson(no_desktop_facts));
        return;
    }
    if (auto problem = desktop->apply(req["desktop"])) {
        print_answer(id, false, base::OJson("korvi-drive: " + *problem));
        return;
    }
    print_answer(id, true, base::OJson(nullptr));
}

// "window" and "origin" of a request, each a text when given; none when either is of another type.
std::optional<bridge::Caller> caller_of(const base::Json& req) {
    bridge::Caller caller{"main", std::string(config::app_origin)};
    for (auto [key, out] : {std::pair{"window", &caller.label}, std::pair{"origin", &caller.origin}}) {
        auto it = req.find(key);
        if (it == req.end()) continue;
        if (!it->is_string()) return std::nullopt;
        *out = it->get<std::string>();
    }
    return caller;
}

// The request line itself is the message: the channel reads its "cmd" and "args" and ignores the rest,
// so the arguments are never copied into a second text.
void command_request(app::App& app, const bridge::Caller& caller, std::string_view line, const base::Json& id,
                     const std::shared_ptr<InFlight>& calls) {
    calls->add();
    bridge::Reply reply = [id, calls](bool ok, std::string answer) {
        print_answer(id, ok, base::OJson::parse(answer, nullptr, false));
        calls->done();
    };
    // Commands run on the ui thread, as the pages' own calls do; the copy is wiped once it is handled.
    auto text = std::make_shared<std::string>(line);
    app.platform().web.post([&app, caller, text, reply] {
        bridge::handle_ipc_message(app, caller, *text, reply);
        base::wipe_string(*text);
    });
}

}  // namespace

void stop_serving_requests() {
    const int fd = quit_pipe().write_end;
    if (fd < 0) return;
    const char byte = 1;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_event(std::string_view target, std::string_view event, const std::string& payload_json) {
    base::OJson line = base::OJson::object();
    line["event"] = std::string(event);
    line["payload"] = base::OJson::parse(payload_json, nullptr, false);
    line["target"] = target.empty() ? std::string("*") : std::string(target);
    print_line(base::json_dump(line));
}

app::AppOptions app_options(const DriveOptions& options, int argc, char** argv) {
    app::AppOptions o;
    o.argv.assign(argv, argv + argc);
    o.data_dir = options.data_dir;
    o.test = options.test;
    // A test build never looks up the community's real hosts: only --connect entries are reachable.
    o.test.loopback_only = true;
    return o;
}

void serve_requests(app::App& app, const std::function<bool()>& stop, DriveDesktop* desktop) {
    auto calls = std::make_shared<InFlight>();
    LineReader input;
    std::string_view line;
    std::vector<base::RepeatedMember> repeats;  // judged by the command channel, which reads the line again
    while (!stop() && input.next(line)) {
        if (line.empty()) continue;
        auto req = base::parse_json_noting_repeats(line, repeats);
        if (!req || !req->is_object()) {
            print_line(not_a_request);
            continue;
        }
        base::Json id = req->value("id", base::Json(nullptr));
        if (req->contains("tray")) {
            tray_request(app, *req, id, calls);
        } else if (req->contains("idle")) {
            idle_request(*req, id);
        } else if (req->contains("desktop")) {
            desktop_request(desktop, *req, id);
        } else if (req->contains("ringFeed")) {
            auto fed = feed_ring((*req)["ringFeed"]);
            if (fed) print_answer(id, true, *fed);
            else print_answer(id, false, base::OJson(fed.error().message));
        } else if (auto caller = caller_of(*req)) {
            command_request(app, *caller, line, id, calls);
        } else {
            print_answer(id, false, base::OJson(bad_caller));
        }
        base::wipe_json_strings(*req);
    }
    // Calls in flight may answer for up to 60 s; a launcher that quits (an update installing) never
    // answers them.
    std::unique_lock lock(calls->mutex);
    for (int i = 0; i < 1200 && calls->count != 0 && !stop(); ++i)
        calls->cv.wait_for(lock, std::chrono::milliseconds(50));
}

}  // namespace korvi::drive
