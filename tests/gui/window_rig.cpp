/*
 * Gives an in-process GTK test a throwaway home folder, finds web views among the open windows,
 * saves and measures pictures of them, and turns the results into an exit code. prepare() has to
 * run before anything reads HOME or the XDG variables, and finish() comes last because it ends the
 * process. In between, check() is where failure_count rises, and finish() reads it for the
 * verdict. A picture goes from picture() through WebKit's snapshot callback to the caller's done,
 * whose answer check_picture() judges, so the GTK loop must be turning for it to arrive.
 */
#include "window_rig.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.hpp"
#include "links/link_policy.hpp"

namespace korvi::gui_test {

namespace fs = std::filesystem;

namespace {
int failure_count = 0;
}

void check(bool ok, const std::string& what, const Json& seen) {
    std::printf("%s %s", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok && !seen.is_null()) std::printf("  (saw %s)", seen.dump().substr(0, 600).c_str());
    std::printf("\n");
    // Flushed line by line, so what was printed before a crash or an _exit still reaches a piped
    // log.
    std::fflush(stdout);
    if (!ok) ++failure_count;
}

int failures() { return failure_count; }

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

WebKitWebView* main_view() {
    GList* tops = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next) {
        GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = WEBKIT_WEB_VIEW(child);
    }
    // Only the list itself is freed; GTK keeps ownership of the windows in it, and the view
    // returned is borrowed in the same way.
    g_list_free(tops);
    return found;
}

std::optional<TestHome> prepare(const char* name, int& argc, char**& argv, const fs::path& fixture_data,
                                const fs::path& shots) {
    // mkdtemp writes the chosen name over the X's in place, so tmpl must be writable and stay
    // alive as long as work_c is used.
    std::string tmpl = std::string("/tmp/korvi-gui-") + name + "-XXXXXX";
    const char* work_c = mkdtemp(tmpl.data());
    if (!work_c) {
        check(false, "a work folder");
        _exit(1);
    }
    TestHome t{work_c, fs::path(work_c) / "data", shots.empty() ? fs::path(work_c) / "shots" : shots};
    const fs::path home = t.work / "home";
    for (const char* sub : {".config", ".local/share", ".cache"}) fs::create_directories(home / sub);
    // GLib reads these folders once and remembers them, so they are set before gtk_init_check.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("skipped: no display\n");
        fs::remove_all(t.work);
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(t.shots, ec);
    for (const auto& e : fs::directory_iterator(t.shots, ec))
        if (e.path().extension() == ".png") fs::remove(e.path(), ec);
    // The copy overwrites ec, so trouble while clearing old pictures is passed over and only a
    // failed copy ends the run, through finish(), which does not return.
    fs::copy(fixture_data, t.data, fs::copy_options::recursive, ec);
    if (ec) {
        check(false, "the fixture data folder is copied", ec.message());
        finish(t);
    }
    return t;
}

void Rig::route_links(app::App& application) {
    web.on_navigation = [&application](std::string_view label, std::string_view uri) {
        return links::on_navigation(application, label, uri);
    };
    web.on_new_window = [&application](std::string_view label, std::string_view uri) {
        links::on_new_window(application, label, uri);
    };
}

WebKitWebView* titled_view(const std::string& title) {
    GList* tops = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next) {
        if (!GTK_IS_WINDOW(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        if (t && title == t && child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(tops);
    return found;
}

void picture(const fs::path& file, std::function<void(bool, Json)> done, WebKitWebView* view) {
    if (!view) view = main_view();
    if (!view) return done(false, Json("no visible web view"));
    struct Pending {
        fs::path file;
        std::function<void(bool, Json)> done;
    };
    // The snapshot completes after this function has returned, so file and done wait on the heap
    // in a Pending that the callback deletes on both outcomes.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
            auto* s = static_cast<Pending*>(p);
            GError* err = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
            if (!surface) {
                Json why = std::string("snapshot failed: ") + (err ? err->message : "?");
                if (err) g_error_free(err);
                s->done(false, why);
            } else {
                cairo_surface_flush(surface);
                const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                const unsigned char* data = cairo_image_surface_get_data(surface);
                std::set<std::uint32_t> colours;
                // Samples every third pixel both ways: a 1280 x 720 view gives 427 x 240 = 102480
                // samples. Rows are stepped by stride, which may exceed w * 4, and the mask drops
                // the top byte, so 0xff17181a counts as 0x17181a.
                for (int y = 0; data && y < h; y += 3)
                    for (int x = 0; x < w; x += 3)
                        colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xffffffu);
                const bool written = cairo_surface_write_to_png(surface, s->file.c_str()) == CAIRO_STATUS_SUCCESS;
                cairo_surface_destroy(surface);
                s->done(written && w > 0 && h > 0,
                        Json{{"file", s->file.string()}, {"width", w}, {"height", h}, {"colours", colours.size()}});
            }
            delete s;
        },
        new Pending{file, std::move(done)});
}

void check_picture(const std::string& name, bool written, const Json& answer) {
    check(written, "picture " + name + " saved", answer);
    // Asked only after a successful save, since a failed picture may answer with a plain string,
    // on which value() would throw. 23 colours fail, 24 pass.
    if (written) check(answer.value("colours", 0) >= 24, "picture " + name + " shows a drawn page", answer);
}

bool run_for(shell::GtkWebHost& web, unsigned seconds) {
    bool timed_out = false;
    g_timeout_add_seconds(
        seconds,
        [](gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    web.run();
    return timed_out;
}

void finish(const TestHome& home) {
    std::printf("pictures in %s\n", home.shots.c_str());
    std::error_code ec;
    // With an error code, a folder that cannot be removed neither throws nor changes the verdict.
    fs::remove_all(home.work, ec);
    std::printf("%s\n", failure_count == 0 ? "PASS" : "FAILED");
    std::fflush(stdout);
    _exit(failure_count == 0 ? 0 : 1);
}

}  // namespace korvi::gui_test
