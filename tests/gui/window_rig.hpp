// What the in-process window tests share: the check lines they print, a home folder of their own, the
// launcher's platform with the real web host and in-memory stand-ins, the pictures of the main web view
// judged for a drawn page, and the end of the run.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_credential_store.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "null/null_platform.hpp"
#include "platform/platform.hpp"

namespace korvi::app {
class App;
}

namespace korvi::gui_test {

using Json = nlohmann::json;

/// Prints "ok  what" or "FAIL what (saw …)" and counts the failures.
void check(bool ok, const std::string& what, const Json& seen = nullptr);
int failures();

std::string read_text(const std::filesystem::path& p);

/// The web view of the visible top-level window, if there is one.
WebKitWebView* main_view();
/// The web view of the visible top-level window titled `title`, if there is one.
WebKitWebView* titled_view(const std::string& title);

struct TestHome {
    std::filesystem::path work;  // removed by finish()
    std::filesystem::path data;  // work/data, filled from the fixture folder given to prepare()
    std::filesystem::path shots;
};

/// A home folder of the test's own (set before any library reads it), then GTK; none without a display
/// (the caller exits 77). The data folder is a copy of `fixture_data`; the pictures go to `shots`, or to
/// work/shots when it is empty, which is emptied of earlier pictures.
std::optional<TestHome> prepare(const char* name, int& argc, char**& argv, const std::filesystem::path& fixture_data,
                                const std::filesystem::path& shots);

/// The launcher's platform for a window test: the real web host, nothing opened or started, an
/// in-memory keyring.
struct Rig {
    shell::GtkWebHost web;
    shell::NullOpener opener;
    shell::NullAutostart autostart;
    shell::NullTray tray;
    testing::FakeCredentialStore credentials;
    platform::Platform plat{web, opener, autostart, tray, credentials};

    /// Links and new windows go through the launcher's own link rules.
    void route_links(app::App& application);
};

/// Saves a picture of `view` (none: the main web view) as `file` and calls `done` with whether it was
/// written and {file, width, height, colours}; a blank or half-drawn page has a handful of colours.
void picture(const std::filesystem::path& file, std::function<void(bool, Json)> done, WebKitWebView* view = nullptr);
/// Checks that a picture was saved and shows a drawn page.
void check_picture(const std::string& name, bool written, const Json& answer);

/// Runs the GTK loop until the web host quits or `seconds` pass; true when time ran out.
bool run_for(shell::GtkWebHost& web, unsigned seconds);

/// Prints where the pictures are and PASS or FAILED, removes the work folder and exits at once.
[[noreturn]] void finish(const TestHome& home);

}  // namespace korvi::gui_test
