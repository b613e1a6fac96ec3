#include "drive/drive_io.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "config/app_config.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"

namespace korvi::drive {

namespace {

std::mutex out_mutex;

constexpr const char* not_a_request = R"({"id":null,"err":"korvi-drive: a request is one JSON object per line"})";
constexpr const char* bad_tray_request =
    R"(korvi-drive: a tray request is "activate", or "item" with the item's id in "item")";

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

void command_request(app::App& app, const base::Json& req, const base::Json& id,
                     const std::shared_ptr<InFlight>& calls) {
    bridge::Caller caller{req.value("window", std::string("main")), req.value("origin", std::string(config::app_origin))};
    base::Json msg = base::Json::object();
    msg["cmd"] = req.contains("cmd") ? req["cmd"] : base::Json(nullptr);
    msg["args"] = req.contains("args") ? req["args"] : base::Json::object();
    calls->add();
    bridge::Reply reply = [id, calls](bool ok, std::string answer) {
        print_answer(id, ok, base::OJson::parse(answer, nullptr, false));
        calls->done();
    };
    // Commands run on the ui thread, as the pages' own calls do.
    app.platform().web.post([&app, caller, text = base::json_dump(msg), reply] {
        bridge::handle_ipc_message(app, caller, text, reply);
    });
}

}  // namespace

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
    return o;
}

void serve_requests(app::App& app, const std::function<bool()>& stop) {
    auto calls = std::make_shared<InFlight>();
    std::string line;
    while (!stop() && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto req = base::parse_json_strict(line);
        if (!req || !req->is_object()) {
            print_line(not_a_request);
            continue;
        }
        base::Json id = req->value("id", base::Json(nullptr));
        if (req->contains("tray")) {
            tray_request(app, *req, id, calls);
        } else {
            command_request(app, *req, id, calls);
        }
    }
    std::unique_lock lock(calls->mutex);
    calls->cv.wait_for(lock, std::chrono::seconds(60), [&] { return calls->count == 0; });
}

}  // namespace korvi::drive
