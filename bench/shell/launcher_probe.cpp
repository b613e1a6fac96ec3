// The launcher's side of the shell benchmarks: the same start path as dvn-launcher (web host, core,
// start-up hook with the real interface) without single instance. Prints "first_answer_ns
// <CLOCK_MONOTONIC>" when the core answers the first command of any page, then (with --roundtrip)
// the medians of app_info round trips through window.__KORVI_IPC__, small and with a 64 KiB argument.

#include <gtk/gtk.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "config/app_config.hpp"
#include "app/setup.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "linux/gtk_web_core.hpp"

namespace {
long long monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace korvi;
    bool roundtrip = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--roundtrip") == 0) roundtrip = true;
    if (!gtk_init_check(&argc, &argv)) return 2;
    char tmpl[] = "/tmp/korvi-bench-XXXXXX";
    const char* data_dir = mkdtemp(tmpl);
    if (!data_dir) return 2;

    shell::GtkWebCore core("dvn-launcher", data_dir, 2, 4);
    shell::GtkWebHost& web = core.web();
    app::App& application = core.app();

    if (roundtrip) {
        std::ifstream in(KORVI_BENCH_SHELL_DIR "/roundtrip_page.js");
        std::stringstream ss;
        ss << in.rdbuf();
        web.add_init_script(
            "window.__korviBench = { call: function (arg) { return window.__KORVI_IPC__.invoke('app_info', "
            "arg === null ? {} : { blob: arg }); }, report: function (r) { window.__KORVI_IPC__.invoke("
            "'__bench_report', r); } };\n" +
            ss.str());
    }
    std::atomic<bool> answered{false};
    web.on_message = [&](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        if (message.find("\"__bench_report\"") != std::string::npos) {
            auto parsed = base::parse_json_strict(message);
            if (parsed && parsed->is_object())
                std::printf("roundtrip %s\n", (*parsed)["args"].dump().c_str());
            std::fflush(stdout);
            reply(true, "null");
            web.quit(0);
            return;
        }
        bridge::handle_ipc_message(application, caller, message, [&answered, reply](bool ok, std::string json) {
            if (!answered.exchange(true)) {
                std::printf("first_answer_ns %lld\n", monotonic_ns());
                std::fflush(stdout);
            }
            reply(ok, std::move(json));
        });
    };
    web.on_close_request = [&](std::string_view) { return false; };
    if (auto st = app::setup(application); !st) return 1;
    int code = web.run();
    std::error_code ec;
    std::filesystem::remove_all(data_dir, ec);
    std::fflush(stdout);
    _exit(code);
}
