#include "drive/drive_windows.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"

namespace korvi::drive {

namespace {
std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

int run_with_windows(const DriveOptions& opts, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "korvi-drive: --windows needs a display\n");
        return 2;
    }
    shell::GtkWebHost web;  // the web views keep nothing between runs
    shell::NullOpener opener;
    shell::NullAutostart autostart;
    shell::NullTray tray;
    shell::NullCredentialStore credentials;
    platform::Platform plat{web, opener, autostart, tray, credentials};

    web.on_emit = [](std::string_view target, std::string_view event, const std::string& payload) {
        base::OJson line = base::OJson::object();
        line["event"] = std::string(event);
        line["payload"] = base::OJson::parse(payload, nullptr, false);
        line["target"] = target.empty() ? std::string("*") : std::string(target);
        print_line(base::json_dump(line));
    };

    base::Runtime runtime(2, 4);
    app::AppOptions app_opts;
    app_opts.argv.assign(argv, argv + argc);
    app_opts.data_dir = opts.data_dir;
    app_opts.test = opts.test;
    app::App application(plat, runtime, std::move(app_opts));

    web.on_message = [&application](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    web.on_close_request = [&application](std::string_view label) {
        return label == app::main_window_label && application.on_main_close_request &&
               application.on_main_close_request();
    };
    if (auto started = app::setup(application); !started) {
        std::fprintf(stderr, "korvi-drive: %s\n", started.error().message.c_str());
        return 1;
    }

    std::thread([&web, &application] {
        std::mutex pending_mutex;
        std::condition_variable pending_cv;
        int pending = 0;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            auto req = base::parse_json_strict(line);
            if (!req || !req->is_object()) {
                print_line(R"({"id":null,"err":"korvi-drive: a request is one JSON object per line"})");
                continue;
            }
            base::Json id = req->value("id", base::Json(nullptr));
            bridge::Caller caller{req->value("window", std::string("main")),
                                  req->value("origin", std::string(app::app_origin))};
            base::Json msg = base::Json::object();
            msg["cmd"] = req->contains("cmd") ? (*req)["cmd"] : base::Json(nullptr);
            msg["args"] = req->contains("args") ? (*req)["args"] : base::Json::object();
            {
                std::lock_guard lock(pending_mutex);
                ++pending;
            }
            bridge::Reply reply = [&, id](bool ok, std::string answer) {
                base::OJson out = base::OJson::object();
                out["id"] = base::OJson(id);
                out[ok ? "ok" : "err"] = base::OJson::parse(answer, nullptr, false);
                print_line(base::json_dump(out));
                std::lock_guard lock(pending_mutex);
                --pending;
                pending_cv.notify_all();
            };
            // Commands run on the GTK thread, as the pages' own calls do.
            web.post([&application, caller, text = base::json_dump(msg), reply] {
                bridge::handle_ipc_message(application, caller, text, reply);
            });
        }
        std::unique_lock lock(pending_mutex);
        pending_cv.wait_for(lock, std::chrono::seconds(60), [&] { return pending == 0; });
        web.quit(0);
    }).detach();

    int code = web.run();
    runtime.stop();
    std::fflush(stdout);
    // The reader thread may still wait on standard input: end without unwinding it.
    _exit(code);
}

}  // namespace korvi::drive
