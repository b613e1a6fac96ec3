// korvi-drive: the headless driver of the launcher's core. Reads one JSON request per line on standard
// input and writes one JSON line per answer and per event on standard output:
//   in:  {"id": 1, "window": "main", "cmd": "get_prefs", "args": {}}
//   out: {"id": 1, "ok": <answer>} | {"id": 1, "err": <failure>} | {"event": name, "payload": ..., "target": label or "*"}
// Exits when standard input closes, after the calls in flight have answered.
// This is a test build: the connect map, the extra CA and the time scale exist only here.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/app_config.hpp"
#include "app/setup.hpp"
#include "base/json_strict.hpp"
#include "base/log.hpp"
#include "bridge/ipc.hpp"
#include "drive/drive_opener.hpp"
#include "drive/drive_options.hpp"
#if KORVI_DRIVE_WINDOWS
#include "drive/drive_windows.hpp"
#endif
#include "null/null_platform.hpp"
#ifndef KORVI_DRIVE_KEYRING
#define KORVI_DRIVE_KEYRING 0
#endif
#if KORVI_DRIVE_KEYRING
#include "linux/credential_store_libsecret.hpp"
#endif

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvi;
    auto parsed = drive::parse_drive_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "korvi-drive: %s\n%s", parsed.error().message.c_str(), drive::usage_text);
        return 2;
    }
    drive::DriveOptions opts = std::move(*parsed);
    if (opts.help) {
        std::fputs(drive::usage_text, stdout);
        return 0;
    }
    if (opts.windows) {
#if KORVI_DRIVE_WINDOWS
        return drive::run_with_windows(opts, argc, argv);
#else
        std::fprintf(stderr, "korvi-drive: --windows needs the desktop shell, which this build lacks\n");
        return 2;
#endif
    }

    if (opts.keyring && !KORVI_DRIVE_KEYRING) {
        std::fprintf(stderr, "korvi-drive: --keyring needs libsecret, which this build lacks\n");
        return 2;
    }
    shell::NullWebHost web;
    drive::DriveOpener opener(opts.opener_log);
    shell::NullAutostart autostart;
    shell::NullTray tray;
    shell::NullCredentialStore no_credentials;
#if KORVI_DRIVE_KEYRING
    shell::LibsecretCredentialStore keyring;
    platform::CredentialStore& credentials = opts.keyring ? static_cast<platform::CredentialStore&>(keyring)
                                                          : static_cast<platform::CredentialStore&>(no_credentials);
#else
    platform::CredentialStore& credentials = no_credentials;
#endif
    platform::Platform plat{web, opener, autostart, tray, credentials};

    std::atomic<bool> quit_requested{false};
    web.on_emit = [](std::string_view target, std::string_view event, const std::string& payload) {
        base::OJson line = base::OJson::object();
        line["event"] = std::string(event);
        line["payload"] = base::OJson::parse(payload, nullptr, false);
        line["target"] = target.empty() ? std::string("*") : std::string(target);
        print_line(base::json_dump(line));
    };
    web.on_quit = [&](int) { quit_requested = true; };

    base::Runtime runtime(2, 4);
    app::AppOptions app_opts;
    app_opts.argv.assign(argv, argv + argc);
    app_opts.data_dir = opts.data_dir;
    app_opts.test = opts.test;
    app::App application(plat, runtime, std::move(app_opts));
    if (auto started = app::setup(application); !started) {
        std::fprintf(stderr, "korvi-drive: %s\n", started.error().message.c_str());
        runtime.stop();
        return 1;
    }

    std::mutex pending_mutex;
    std::condition_variable pending_cv;
    int pending = 0;

    std::string line;
    while (!quit_requested && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        auto req = base::parse_json_strict(line);
        if (!req || !req->is_object()) {
            print_line(R"({"id":null,"err":"korvi-drive: a request is one JSON object per line"})");
            continue;
        }
        base::Json id = req->value("id", base::Json(nullptr));
        bridge::Caller caller{req->value("window", std::string("main")), req->value("origin", std::string(app::app_origin))};
        base::Json msg = base::Json::object();
        msg["cmd"] = req->contains("cmd") ? (*req)["cmd"] : base::Json(nullptr);
        msg["args"] = req->contains("args") ? (*req)["args"] : base::Json::object();
        {
            std::lock_guard lock(pending_mutex);
            ++pending;
        }
        bridge::handle_ipc_message(application, caller, base::json_dump(msg), [&, id](bool ok, std::string answer) {
            base::OJson out = base::OJson::object();
            out["id"] = base::OJson(id);
            out[ok ? "ok" : "err"] = base::OJson::parse(answer, nullptr, false);
            print_line(base::json_dump(out));
            std::lock_guard lock(pending_mutex);
            --pending;
            pending_cv.notify_all();
        });
    }
    {
        std::unique_lock lock(pending_mutex);
        pending_cv.wait_for(lock, std::chrono::seconds(60), [&] { return pending == 0; });
    }
    runtime.stop();
    return 0;
}
