#pragma once
// The core behind the real GTK web host, with the other desktop services (opener, autostart, tray,
// keyring) as null stand-ins: what the real-window test and the start-up benchmark run, so that only
// the web host and the command channel are real. Header only; a program that uses it links
// korvi_shell_linux and korvi_shell_null. Build it on the GTK thread after gtk_init_check.

#include <filesystem>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "base/async.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"
#include "platform/platform.hpp"

namespace korvi::shell {

class GtkWebCore {
public:
    /// `program` is the first word of the command line the core sees; `data_dir` its data folder.
    GtkWebCore(std::string program, std::filesystem::path data_dir, unsigned workers, unsigned blocking)
        : runtime_(workers, blocking), app_(platform_, runtime_, options(std::move(program), std::move(data_dir))) {}
    GtkWebCore(const GtkWebCore&) = delete;
    GtkWebCore& operator=(const GtkWebCore&) = delete;

    GtkWebHost& web() { return web_; }
    app::App& app() { return app_; }

private:
    static app::AppOptions options(std::string program, std::filesystem::path data_dir) {
        app::AppOptions o;
        o.argv = {std::move(program)};
        o.data_dir = std::move(data_dir);
        return o;
    }

    GtkWebHost web_;
    NullOpener opener_;
    NullAutostart autostart_;
    NullTray tray_;
    NullCredentialStore credentials_;
    platform::Platform platform_{web_, opener_, autostart_, tray_, credentials_};
    base::Runtime runtime_;
    app::App app_;
};

}  // namespace korvi::shell
