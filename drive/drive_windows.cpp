#include "drive/drive_windows.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "clips/clip_library.hpp"
#include "config/app_config.hpp"
#include "app/setup.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/ipc.hpp"
#include "drive/drive_io.hpp"
#include "drive/drive_sound.hpp"
#include "drive/drive_tray.hpp"
#include "linux/opener_gio.hpp"
#include "linux/web_host_webkitgtk.hpp"
#include "linux/notifier_gdbus.hpp"
#include "linux/process_list_proc.hpp"
#include "linux/window_finder_x11.hpp"
#include "linux/program_launcher_spawn.hpp"
#include "null/null_platform.hpp"
#if KORVI_DRIVE_KEYRING
#include "linux/credential_store_libsecret.hpp"
#endif

namespace korvi::drive {

namespace {

// korviProbe in the page: two calls on the command channel that only this driver answers, and the
// small kit every probe script walks the interface with. The page's errors and policy violations are
// collected from document start; run() gives them to the final report.
constexpr const char* probe_prelude = R"js((function () {
  var ipc = window.__KORVI_IPC__;
  if (!ipc || window.top !== window) return;
  var errors = [];
  var violations = [];
  window.addEventListener('error', function (e) { errors.push(String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) {
    errors.push('rejection: ' + String(e.reason && e.reason.message || e.reason));
  });
  document.addEventListener('securitypolicyviolation', function (e) { violations.push(e.violatedDirective + ' ' + e.blockedURI); });
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  var probe = {
    report: function (value) { return ipc.invoke('__probe_report', { value: value === undefined ? null : value }); },
    sleep: sleep,
    q: q,
    all: function (sel) { return Array.prototype.slice.call(document.querySelectorAll(sel)); },
    text: function (sel) { var e = q(sel); return e ? e.textContent.trim() : null; },
    // Waits for the state a step needs; the default deadline leaves room for a slow, busy machine.
    waitFor: async function (fn, what, ms) {
      var end = Date.now() + (ms || 60000);
      for (;;) {
        var v = fn();
        if (v) return v;
        if (Date.now() > end) throw new Error('waited in vain for ' + what + ' at ' + location.hash);
        await sleep(25);
      }
    },
    type: function (sel, value) {
      var el = q(sel);
      if (!el) throw new Error('no ' + sel);
      el.value = value;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    },
    shot: async function (name) {
      await document.fonts.ready;
      await sleep(300);
      return ipc.invoke('__probe_shot', { name: String(name) });
    },
    // Fills the sign-in form once it shows and submits it.
    signIn: async function (identifier, password) {
      await probe.waitFor(function () { return location.hash.indexOf('#/login') === 0 && q('[data-test="identifier"]'); },
        'the sign-in page');
      probe.type('[data-test="identifier"]', identifier);
      probe.type('[data-test="password"]', password);
      await sleep(50);
      q('[data-test="submit"]').click();
    },
    // Runs the steps in the launcher's main page (not the arcade's) with the legal notices taken as
    // read, then reports what they gathered with {error, errors, violations, done: true}.
    run: function (steps, onError) {
      if (location.hash.indexOf('#/gravlox') === 0) return;
      try {
        localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
      } catch (_) {}
      (async function () {
        var r = {};
        try {
          await steps(r);
        } catch (e) {
          r.error = String(e && e.message || e);
          if (onError) onError(r);
        }
        r.errors = errors;
        r.violations = violations;
        r.done = true;
        await probe.report(r);
      })();
    },
  };
  window.korviProbe = probe;
})();
)js";

/// The visible web view of the window with `label` (the main window's carries no role), if there is one.
WebKitWebView* view_of(std::string_view label) {
    GList* tops = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next) {
        if (!gtk_widget_get_visible(GTK_WIDGET(l->data)) || !GTK_IS_BIN(l->data)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        const char* role = gtk_window_get_role(GTK_WINDOW(l->data));
        if (child && WEBKIT_IS_WEB_VIEW(child) && (role ? std::string_view(role) == label : label == app::main_window_label))
            found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(tops);
    return found;
}

struct Shot {
    std::filesystem::path file;
    bridge::Reply reply;
};

/// Saves a PNG of the web view of window `label` as `dir`/`name`.png and answers {file, width, height}.
void take_shot(const std::filesystem::path& dir, std::string_view label, std::string name, bridge::Reply reply) {
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    WebKitWebView* view = view_of(label);
    if (safe.empty() || safe.front() == '.' || dir.empty() || !view) {
        reply(false, base::Json(dir.empty() ? "korvi-drive: no --shots folder" : "korvi-drive: no picture").dump());
        return;
    }
    auto* shot = new Shot{dir / (safe + ".png"), std::move(reply)};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
            auto* s = static_cast<Shot*>(p);
            GError* err = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
            if (!surface) {
                s->reply(false, base::Json(std::string("korvi-drive: snapshot failed: ") + (err ? err->message : "?")).dump());
                if (err) g_error_free(err);
            } else {
                const bool written = cairo_surface_write_to_png(surface, s->file.c_str()) == CAIRO_STATUS_SUCCESS;
                base::Json answer{{"file", s->file.string()},
                                  {"width", cairo_image_surface_get_width(surface)},
                                  {"height", cairo_image_surface_get_height(surface)}};
                cairo_surface_destroy(surface);
                s->reply(written, written ? answer.dump() : base::Json("korvi-drive: could not write the picture").dump());
            }
            delete s;
        },
        shot);
}

/// Answers the probe's own calls; false for every other message.
bool probe_message(const DriveOptions& opts, const bridge::Caller& caller, const std::string& message, bridge::Reply& reply) {
    if (opts.probe.empty() || message.find("\"__probe_") == std::string::npos) return false;
    auto parsed = base::parse_json_strict(message);
    if (!parsed || !parsed->is_object()) return false;
    const std::string cmd = parsed->value("cmd", "");
    if (cmd != "__probe_report" && cmd != "__probe_shot") return false;
    // Every window may take pictures of itself; only the main window reports.
    if (cmd == "__probe_report" && caller.label != app::main_window_label) {
        reply(false, base::Json("korvi-drive: the probe reports from the main window only").dump());
        return true;
    }
    const base::Json args = (*parsed)["args"].is_object() ? (*parsed)["args"] : base::Json::object();
    if (cmd == "__probe_report") {
        print_line(base::json_dump(base::Json{{"probe", args.contains("value") ? args["value"] : base::Json()}}));
        reply(true, "null");
    } else {
        take_shot(opts.shots, caller.label, args.value("name", ""), std::move(reply));
    }
    return true;
}

}  // namespace

int run_with_windows(const DriveOptions& opts, int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "korvi-drive: --windows needs a display\n");
        return 2;
    }
    shell::GtkWebHost web;  // the web views keep nothing between runs
    // Links open nowhere, unless the run asks for the desktop's registered handlers (tests register fake
    // fivem: and mtasa: handlers in a fixture home).
    shell::NullOpener no_opener;
    shell::GioOpener desktop_opener;
    platform::Opener& opener = opts.desktop_opener ? static_cast<platform::Opener&>(desktop_opener)
                                                   : static_cast<platform::Opener&>(no_opener);
    shell::NullAutostart autostart;
    DriveTray tray;
    shell::NullCredentialStore no_credentials;
#if KORVI_DRIVE_KEYRING
    // --keyring: the desktop's Secret Service, as in the headless run.
    shell::LibsecretCredentialStore keyring;
    platform::CredentialStore& credentials = opts.keyring ? static_cast<platform::CredentialStore&>(keyring)
                                                          : static_cast<platform::CredentialStore&>(no_credentials);
#else
    platform::CredentialStore& credentials = no_credentials;
#endif
    platform::Platform plat{web, opener, autostart, tray, credentials};
    // The game watcher reads this machine's process table only when asked (the tests that do run in a
    // private PID namespace); otherwise nothing runs for it.
    shell::ProcProcessList processes;
    if (opts.process_table) platform::install_process_list(&processes);
    shell::SpawnProgramLauncher programs;
    platform::install_program_launcher(&programs);
    // The desktop's own windows answer which program is in front and raise the game.
    shell::X11WindowFinder windows;
    platform::install_window_finder(&windows);
    std::optional<shell::GdbusNotifier> notifier;
    if (opts.notifications) {
        notifier.emplace();
        platform::install_notifier(&*notifier);
    }
    std::optional<DriveSoundLog> sound_log;
    if (!opts.sound_log.empty()) {
        sound_log.emplace(opts.sound_log);
        platform::install_sound_player(&*sound_log);
    }

    web.on_emit = print_event;

    base::Runtime runtime(1, 4);
    app::App application(plat, runtime, app_options(opts, argc, argv));

    if (!opts.probe.empty()) {
        std::ifstream in(opts.probe);
        std::stringstream source;
        source << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "korvi-drive: cannot read the probe %s\n", opts.probe.c_str());
            return 2;
        }
        web.add_init_script(std::string(probe_prelude) + source.str());
        if (!opts.shots.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(opts.shots, ec);
        }
    }
    web.on_message = [&application, &opts](const bridge::Caller& caller, std::string message, bridge::Reply reply) {
        if (probe_message(opts, caller, message, reply)) return;
        bridge::handle_ipc_message(application, caller, message, reply);
    };
    web.clip_media_folder = [&application] { return clips::clips_folder(application); };
    web.on_close_request = [&application](std::string_view label) {
        return label == app::main_window_label && application.on_main_close_request &&
               application.on_main_close_request();
    };
    if (auto started = app::setup(application); !started) {
        std::fprintf(stderr, "korvi-drive: %s\n", started.error().message.c_str());
        return 1;
    }

    // Standard input is read on a thread of its own; the requests run on the GTK thread.
    std::thread([&web, &application] {
        serve_requests(application, [] { return false; });
        web.quit(0);
    }).detach();

    int code = web.run();
    runtime.stop();
    std::fflush(stdout);
    // The reader thread may still wait on standard input: end without unwinding it.
    _exit(code);
}

}  // namespace korvi::drive
