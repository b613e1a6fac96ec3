/*
 * Hosts the launcher's pages in GTK windows with one WebKit view each, all sharing one web
 * context. Pages load from the app scheme, send commands through a script message handler and get
 * their answers through PendingReply; events go the other way as scripts run in the page. GTK and
 * WebKit are used on the ui thread, and work from other threads reaches it through queue_on_ui. A
 * window lives in Impl::windows from create_window until its destroy signal, and losing the main
 * window or the last one ends the loop that run started.
 */
#include "linux/web_host_webkitgtk.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "config/app_config.hpp"
#include "base/log.hpp"
#include "bridge/command_table.hpp"
#include "clips/clip_media.hpp"
#include "linux/display_capture_webkit.hpp"
#include "linux/file_range_stream.hpp"
#include "linux/ipc_page_script.hpp"
#include "linux/shell_texts.hpp"
#include "linux/web_origin.hpp"
#include "linux/x11_time.hpp"

namespace korvi::shell {

using platform::WindowOp;

namespace {

constexpr std::string_view area = "shell";

// Work queued for the GTK thread. Always queued, never run inline, so a caller on the GTK thread
// never re-enters GTK from inside a signal handler.
void queue_on_ui(std::function<void()> fn) {
    // GLib takes a plain pointer, so the function is boxed on the heap, and the destroy callback
    // deletes it once the source is removed. Tasks have the same priority and run in the order
    // they were queued. At G_PRIORITY_DEFAULT they are not held back behind redraws, as ordinary
    // idle work would be.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(data);
            try {
                (*f)();
            } catch (...) {
                base::log_error(area, "a task posted to the ui thread threw");
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkRGBA rgba_of(std::uint32_t v) {
    // The value is laid out as 0xRRGGBBAA: 0xff800040 gives red 1.0, green about 0.5, blue 0 and
    // alpha about 0.25.
    return GdkRGBA{((v >> 24) & 0xff) / 255.0, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0,
                   (v & 0xff) / 255.0};
}

std::string take_gchar(gchar* s) {
    // Takes over a GLib string and frees it. Null becomes an empty string, so a view without an
    // address can be passed straight through.
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// Hands a finished answer to the page. GTK thread only. The answer goes as its JSON text, which the
// page's channel script parses: an object handed over as a value reaches the page with its members in
// an order of the reply's own choosing, a new one each time, and the core's order is part of the answer.
void return_answer(WebKitScriptMessageReply* r, JSCContext* c, bool ok, const std::string& json) {
    if (ok) {
        JSCValue* v = jsc_value_new_string(c, json.c_str());
        webkit_script_message_reply_return_value(r, v);
        g_object_unref(v);
    } else {
        // A refusal rejects the page's promise, with the JSON text as the error message.
        webkit_script_message_reply_return_error_message(r, json.c_str());
    }
}

// One pending answer of the command channel. The WebKit reply and the JSC context are touched only
// on the GTK thread; the Reply the core holds may be called, copied and dropped on any thread. An
// answer given on the GTK thread (every synchronous command) goes back at once, as a bare script
// message reply would; one from another thread is queued for the GTK thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    // Taken from the constructing thread, so a PendingReply must be made on the GTK thread, as
    // on_script_message does.
    std::thread::id ui_thread;
    // Set by the first answer. The destructor reads it to learn whether the page is still waiting.
    std::atomic<bool> answered{false};

    // Takes references of its own, because an answer may come long after the signal handler has
    // returned.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)),
          context(JSC_CONTEXT(g_object_ref(c))),
          ui_thread(std::this_thread::get_id()) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        // The members are copied out because a queued release runs after this object is gone.
        WebKitScriptMessageReply* r = reply;
        JSCContext* c = context;
        auto release = [r, c, was_answered = answered.load()] {
            if (!was_answered) {
                // A command that dropped its answer must not leave the page's promise pending.
                std::string text = "\"" + std::string(texts::answer_dropped) + "\"";
                webkit_script_message_reply_return_error_message(r, text.c_str());
            }
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        };
        // The last copy of the Reply may be dropped on a worker thread, where neither the reply
        // nor the context may be touched.
        if (std::this_thread::get_id() == ui_thread) release();
        else queue_on_ui(std::move(release));
    }

    void answer(bool ok, std::string json) {
        // The exchange lets one caller through even when two threads answer at once; later answers
        // are ignored.
        if (answered.exchange(true)) return;
        if (std::this_thread::get_id() == ui_thread) {
            return_answer(reply, context, ok, json);
            return;
        }
        // The queued task holds extra references, since the core may drop its Reply, and this
        // object with it, before the task runs. They are given back once the answer has been
        // delivered.
        WebKitScriptMessageReply* r = webkit_script_message_reply_ref(reply);
        JSCContext* c = JSC_CONTEXT(g_object_ref(context));
        queue_on_ui([r, c, ok, json = std::move(json)] {
            return_answer(r, c, ok, json);
            webkit_script_message_reply_unref(r);
            g_object_unref(c);
        });
    }
};

}  // namespace

// The state of one window, and the user data of its signal handlers. It is held by unique_ptr, so
// its address stays the same when ownership moves into the map and later out of it.
struct GtkWebHost::Window {
    GtkWebHost* host = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;  // one reference held
    // Follows the window manager's state events, not the requests made here.
    bool fullscreen = false;
    // Counted over the window's whole life and not reset by a successful reload.
    int crash_reloads = 0;
    // The last mouse press in the page, for a drag the page starts right after it.
    guint press_button = 0;
    int press_x = 0, press_y = 0;
    guint32 press_time = 0;
    std::function<void()> on_destroyed;  // WindowSpec::on_destroyed, called once the window is gone
};

// State shared by the static callbacks. Its address is handed to WebKit as the scheme handlers'
// user data and is also captured by queued tasks, so the host must outlive both.
struct GtkWebHost::Impl {
    GtkWebHost* self = nullptr;
    WebKitWebContext* context = nullptr;
    // The transparent comparator lets find look up a string_view without building a string.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
    std::vector<std::string> init_scripts;
    std::thread::id ui_thread;
    // Atomic, as is quit_requested, because quit may be called from any thread.
    std::atomic<int> exit_code{0};
    std::atomic<bool> quit_requested{false};
    // Tells the task queued by quit whether there is a loop to end.
    bool loop_running = false;

    Window* find(std::string_view label) const {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // ---- the app scheme ----
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        // No exception may pass into WebKit's C code, and a request left unfinished would keep the
        // page waiting, so a failure finishes it with an error.
        try {
            impl->serve(request);
        } catch (...) {
            GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
            webkit_uri_scheme_request_finish_error(request, err);
            g_error_free(err);
        }
    }

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        AssetAnswer a;
        // The whole address is checked and not just the path, so another host under the same
        // scheme gets no assets.
        if (uri && is_app_page(uri)) {
            a = answer_asset_request(path ? std::string_view(path) : std::string_view(),
                                     self->asset_lookup ? self->asset_lookup : AssetLookup(config::find_asset));
        } else {
            a = answer_asset_request("/..", nullptr);  // another host of the scheme: not found
        }
        // The body moves to the heap and belongs to the GBytes, which deletes it when the last
        // reference goes. WebKit may read the stream after this function returns, so a local
        // string would not last long enough.
        auto* body = new std::string(std::move(a.body));
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(a.status),
                                              a.status == 200 ? "OK" : "Not Found");
        webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // These headers replace the response's own: without Content-Type among them, nosniff makes
        // WebKit refuse every style sheet.
        soup_message_headers_append(headers, "Content-Type", a.content_type.c_str());
        if (!a.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", a.csp.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        // These drop this function's references; the request keeps what it still needs to send the
        // answer.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // ---- the clip media scheme ----
    // One handler behind both doors: the loopback server and this scheme call serve_clip_media. The
    // request is read here, served on a thread of its own, and finished back on the ui thread.
    static void on_clip_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        clips::MediaRequest r;
        std::optional<std::filesystem::path> folder;
        // Everything that needs the WebKit request or the host is read here on the ui thread. The
        // worker gets plain values and does not touch either of them.
        try {
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            r.method = method ? method : "GET";
            r.path = clip_uri_path(webkit_uri_scheme_request_get_uri(request));
            if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
                if (const char* origin = soup_message_headers_get_one(h, "Origin")) r.origin = origin;
                if (const char* range = soup_message_headers_get_one(h, "Range")) r.range = range;
            }
            if (impl->self->clip_media_folder) folder = impl->self->clip_media_folder();
        } catch (...) {
            // Still inside the signal handler, where the request is valid without an extra
            // reference.
            finish_clip_request(request, clips::media_error_response(500));
            return;
        }
        // Keeps the request alive while the answer is made elsewhere. The matching unref comes
        // after the request is finished on the ui thread.
        g_object_ref(request);
        clips::clip_media_request(std::move(r), std::move(folder), [request](clips::MediaResponse response) {
            // std::function needs a callable that can be copied. Sharing the response meets that
            // without copying the response itself.
            auto shared = std::make_shared<clips::MediaResponse>(std::move(response));
            queue_on_ui([request, shared] {
                finish_clip_request(request, std::move(*shared));
                g_object_unref(request);
            });
        });
    }

    // The path of a "korviclip://host/path?query" address as it stands, percent escapes untouched
    // (serve_clip_media decodes them and ignores the query).
    static std::string clip_uri_path(const char* uri) {
        std::string_view u = uri ? uri : "";
        const std::size_t scheme_end = u.find("://");
        if (scheme_end == std::string_view::npos) return "/";
        u.remove_prefix(scheme_end + 3);
        const std::size_t slash = u.find_first_of("/?#");
        if (slash == std::string_view::npos || u[slash] != '/') return "/";
        u.remove_prefix(slash);
        if (const std::size_t end = u.find('#'); end != std::string_view::npos) u = u.substr(0, end);
        return std::string(u);
    }

    static void finish_clip_request(WebKitURISchemeRequest* request, clips::MediaResponse r) {
        // The stream takes over the file and is given the offset and length to serve, so a range
        // request need not load the whole clip. The length given to WebKit below must match it.
        GInputStream* stream = file_range_stream_new(std::move(r.file), r.offset, r.length);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.length));
        webkit_uri_scheme_response_set_status(response, r.status, std::string(clips::media_reason(r.status)).c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : r.headers) {
            // The type is set on the response as well as among the headers, since replacing the
            // headers would otherwise lose it.
            if (name == "content-type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // ---- the command channel ----
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        // Runs one command from a page. TRUE tells WebKit that the reply is taken care of, even
        // when the answer comes later from another thread.
        auto* w = static_cast<Window*>(data);
        try {
            std::string text;
            // A string is passed on as it stands. Any other value is turned into JSON, so the core
            // receives text either way.
            if (jsc_value_is_string(value)) text = take_gchar(jsc_value_to_string(value));
            else text = take_gchar(jsc_value_to_json(value, 0));
            // The caller's identity comes from the window and the view's current address, not from
            // the message, so a page cannot name itself as another window.
            bridge::Caller caller{w->label, origin_of(take_gchar(g_strdup(webkit_web_view_get_uri(w->view))))};
            auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
            // Copies of the Reply share one PendingReply. When the last copy goes without an
            // answer, its destructor rejects the promise.
            bridge::Reply answer = [pending](bool ok, std::string json) { pending->answer(ok, std::move(json)); };
            GtkWebHost* host = w->host;
            if (!host->on_message) {
                // With no core attached the command is refused at once, so the page does not wait.
                answer(false, "\"" + bridge::not_allowed_text("") + "\"");
                return TRUE;
            }
            host->on_message(caller, std::move(text), std::move(answer));
        } catch (...) {
            base::log_error(area, "the command channel's handler threw");
            webkit_script_message_reply_return_error_message(reply, "\"internal error\"");
        }
        return TRUE;
    }

    // ---- navigation, new windows, permissions ----
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<Window*>(data);
        try {
            // FALSE leaves the decision about a response to WebKit's default handling. The cast
            // below also depends on this, because a response decision is not a navigation
            // decision.
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* req = webkit_navigation_action_get_request(action);
            std::string uri = req && webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                // A page does not get a second web view. The request is dropped and the address is
                // reported, so the host's owner can decide what to do with it.
                webkit_policy_decision_ignore(decision);
                if (w->host->on_new_window) w->host->on_new_window(w->label, uri);
                return TRUE;
            }
            // Without a navigation hook, a window may go only to the app's own pages.
            bool allow = w->host->on_navigation ? w->host->on_navigation(w->label, uri) : is_app_page(uri);
            if (allow) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
        } catch (...) {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    // Null means that no view is made for the page's request to open a window.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
        auto* w = static_cast<Window*>(data);
        // Starts as a refusal, so an exception or a missing hook ends in a denial.
        bool allow = false;
        try {
            PermissionKind kind = PermissionKind::other;
            if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
                auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
                const bool display = webkit_user_media_permission_is_for_display_device(media);
                kind = display ? PermissionKind::display_capture : PermissionKind::user_media;
                // When this hook is set it has the final word on media requests, and on_permission
                // is not asked as well. Without it, the request falls through to the general hook
                // with the kind chosen above.
                if (w->host->on_user_media) {
                    // One request may ask for several devices; the policy decides on all of them together.
                    allow = w->host->on_user_media(w->label, webkit_user_media_permission_is_for_audio_device(media),
                                                   webkit_user_media_permission_is_for_video_device(media), display);
                    if (allow) webkit_permission_request_allow(request);
                    else webkit_permission_request_deny(request);
                    return TRUE;
                }
            } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
                kind = PermissionKind::geolocation;
            } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
                kind = PermissionKind::notification;
            } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
                kind = PermissionKind::clipboard;
            }
            allow = w->host->on_permission && w->host->on_permission(w->label, kind);
        } catch (...) {
            allow = false;
        }
        if (allow) webkit_permission_request_allow(request);
        else webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
        auto* w = static_cast<Window*>(data);
        // An ending the program asked for itself needs no recovery.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
        base::log_warn(area, "the web process of window " + w->label + " ended; reloading");
        // The first three crashes reload the page and a fourth does not, which stops a page that
        // crashes on load from looping for ever.
        if (w->crash_reloads++ < 3) webkit_web_view_reload(view);
        return FALSE;
    }

    // ---- window events ----
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        try {
            // TRUE keeps the window open. If the hook is missing, declines or throws, GTK's
            // default handling destroys the window, and on_destroy follows.
            if (w->host->on_close_request && w->host->on_close_request(w->label)) return TRUE;
        } catch (...) {
            base::log_error(area, "the close hook threw");
        }
        return FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->host->remove_window(w);
    }

    static gboolean on_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
        static_cast<Window*>(data)->fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus*, gpointer) {
        // The player has come to the window: a request for attention is answered.
        gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
        return FALSE;
    }

    static gboolean on_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
        auto* w = static_cast<Window*>(data);
        // Double and triple clicks arrive as other event types after their plain press, so they do
        // not overwrite it. Root coordinates are kept because the window manager expects them when
        // a drag begins.
        if (ev->type == GDK_BUTTON_PRESS) {
            w->press_button = ev->button;
            w->press_x = static_cast<int>(ev->x_root);
            w->press_y = static_cast<int>(ev->y_root);
            w->press_time = ev->time;
        }
        // FALSE lets the press go on to the page.
        return FALSE;
    }

    // ---- events to the pages ----
    void deliver(const std::string& target, const std::string& script) {
        for (auto& [label, w] : windows) {
            // An empty target addresses all windows.
            if (!target.empty() && label != target) continue;
            // Only windows that may listen, and only while they show the app's own page.
            if (!bridge::is_granted("plugin:event|listen", label)) continue;
            const char* uri = webkit_web_view_get_uri(w->view);
            if (!uri || !is_app_page(uri)) continue;
            // The script is started and its result is not collected, so an error thrown in the
            // page does not come back here.
            webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }
};

// Must run on the ui thread, whose id is recorded here. The schemes are registered before any
// window can exist, so the first page already loads through them.
GtkWebHost::GtkWebHost(WebHostOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->ui_thread = std::this_thread::get_id();
    WebKitWebsiteDataManager* data = nullptr;
    if (options.webview_data_dir.empty()) {
        // With no data folder, cookies, storage and cache stay in memory and vanish with the
        // context.
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string base = options.webview_data_dir.string();
        std::string cache = (options.webview_data_dir / "cache").string();
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
    }
    impl_->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    std::string scheme(config::app_scheme);
    webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), &Impl::on_scheme_request, impl_.get(),
                                           nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl_->context);
    // Pages of a secure scheme count as a secure context, which web features such as media capture
    // require.
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
    // Clip pictures: secure, so the app's secure pages show them without a mixed-content block.
    std::string clip(config::clip_scheme);
    webkit_web_context_register_uri_scheme(impl_->context, clip.c_str(), &Impl::on_clip_scheme_request, impl_.get(),
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(sm, clip.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, clip.c_str());
}

GtkWebHost::~GtkWebHost() {
    // Windows go first; their destroy handlers reach back into impl_.
    while (!impl_->windows.empty()) {
        Window* w = impl_->windows.begin()->second.get();
        // The handlers are disconnected first, so destroying the window does not enter
        // remove_window. That would change the map during this loop, call on_destroyed and queue a
        // quit for a host that is going away.
        g_signal_handlers_disconnect_by_data(w->window, w);
        g_signal_handlers_disconnect_by_data(w->ucm, w);
        gtk_widget_destroy(GTK_WIDGET(w->window));
        // Gives back the reference kept since create_window.
        g_object_unref(w->ucm);
        impl_->windows.erase(impl_->windows.begin());
    }
    g_object_unref(impl_->context);
}

// Affects windows created afterwards; existing ones keep the scripts they were built with.
void GtkWebHost::add_init_script(std::string source) { impl_->init_scripts.push_back(std::move(source)); }

base::Status GtkWebHost::create_window(const platform::WindowSpec& spec) {
    // Labels are unique keys: commands, events and window operations find their window by label.
    if (impl_->find(spec.label)) return base::Error::local(texts::window_exists, spec.label);
    auto w = std::make_unique<Window>();
    w->host = this;
    w->label = spec.label;
    w->on_destroyed = spec.on_destroyed;

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Scripts run in the order they are added, before the page's own and in the top frame alone,
    // so an embedded frame gets neither the command channel nor the label. The order is the
    // channel, the window label, the host's scripts and then this window's, so later ones can rely
    // on earlier ones.
    auto add_script = [&](std::string_view src) {
        std::string s(src);
        WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    };
    add_script(ipc_page_script());
    // The page learns which window it is in (the arcade window mounts its own root).
    add_script("window.__KORVI_WINDOW__ = " + nlohmann::json(spec.label).dump() + ";");
    for (const auto& s : impl_->init_scripts) add_script(s);
    for (const auto& s : spec.init_scripts) add_script(s);
    std::string handler(ipc_handler_name);
    // The handler is registered under the name that the signal detail below must repeat, otherwise
    // messages would not reach on_script_message.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, handler.c_str(), nullptr);
    g_signal_connect(ucm, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&Impl::on_script_message), w.get());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Microphone, camera and screen capture stay behind the permission policy (on_user_media).
    (void)enable_display_capture(settings);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // Pages are painted on the CPU into one buffer shared with this process, unless the window asks
    // for GPU compositing (3D scenes, games). GPU compositing keeps a GL tile set per layer besides
    // the GL stack itself: tens of MB more for the same page, with no visible difference for a page
    // of text and cards. WebGL works either way.
    webkit_settings_set_hardware_acceleration_policy(settings, spec.gpu_compositing
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                              "user-content-manager", ucm, "settings", settings, nullptr));
    // The reference from creation is kept, not dropped, so the message handler can still be
    // disconnected after the view is gone.
    w->ucm = ucm;
    g_object_unref(settings);
    w->view = WEBKIT_WEB_VIEW(view);
    GdkRGBA bg = rgba_of(spec.background_rgba);
    // Set before the first load, so the window shows the page's colour and not white while the
    // page is on its way.
    webkit_web_view_set_background_color(w->view, &bg);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, spec.title.c_str());
    // The window's label as its role, so the session and the test driver can tell the windows apart.
    gtk_window_set_role(w->window, spec.label.c_str());
    gtk_window_set_default_size(w->window, spec.width, spec.height);
    // One limit is enough: a minimum width of 800 with no minimum height still sets the hint.
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry geo{};
        geo.min_width = spec.min_width;
        geo.min_height = spec.min_height;
        gtk_window_set_geometry_hints(w->window, nullptr, &geo, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(w->window, spec.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(w->window, spec.resizable ? TRUE : FALSE);
    if (spec.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);

    // The handlers get the raw pointer, which stays valid after the unique_ptr moves into the map
    // below.
    Window* raw = w.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), raw);
    g_signal_connect(view, "create", G_CALLBACK(&Impl::on_create), raw);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), raw);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), raw);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_press), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_state), raw);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&Impl::on_focus_in), raw);

    // Registered before loading starts, so a hook called during the load finds the window by its
    // label.
    impl_->windows.emplace(spec.label, std::move(w));

    // Leading slashes are dropped so that exactly one follows the origin: "/a.html" and "a.html"
    // give the same address, and an empty url loads the root page.
    std::string url = std::string(config::app_origin) + "/";
    std::string_view page = spec.url;
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    url += page;
    webkit_web_view_load_uri(raw->view, url.c_str());
    // A hidden window still loads its page and can be shown later with window_op.
    if (spec.visible) gtk_widget_show(window);
    return {};
}

void GtkWebHost::remove_window(Window* w) {
    auto it = impl_->windows.find(w->label);
    // The pointer is compared as well as the label, so a late call for an old window cannot remove
    // a new one with the same label.
    if (it == impl_->windows.end() || it->second.get() != w) return;
    bool was_main = w->label == "main";
    // The Window outlives this signal emission's other handlers only until the idle runs.
    std::unique_ptr<Window> owned = std::move(it->second);
    impl_->windows.erase(it);
    if (owned->ucm) {
        // The content manager may outlive the Window, so its handler must go before the Window is
        // freed.
        g_signal_handlers_disconnect_by_data(owned->ucm, owned.get());
        g_object_unref(owned->ucm);
        owned->ucm = nullptr;
    }
    // Moved out before the Window is handed to the queue. The listener runs after the map entry is
    // gone, so it sees the label as free and may create a window under it.
    auto destroyed = std::move(owned->on_destroyed);
    // The task does nothing itself; dropping it frees the Window once the current signal has been
    // dealt with. The shared_ptr is there because std::function needs a copyable capture.
    queue_on_ui([owned = std::shared_ptr<Window>(std::move(owned))] {});
    if (destroyed) {
        try {
            destroyed();
        } catch (...) {
            base::log_error(area, "a window's destroy listener threw");
        }
    }
    // Closing the main window ends the launcher (other windows included); so does the last window.
    if (was_main || impl_->windows.empty()) quit(impl_->exit_code.load());
}

bool GtkWebHost::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

void GtkWebHost::bring_to_front(std::string_view label) {
    Window* w = impl_->find(label);
    if (!w) return;
    // A minimised or hidden window must be brought back before it can take the focus. The server's
    // time marks the request as recent, since window managers may refuse focus to a request with
    // an old time or none.
    gtk_window_deiconify(w->window);
    gtk_widget_show(GTK_WIDGET(w->window));
    gtk_window_present_with_time(w->window, window_server_time(w->window));
}

base::Result<nlohmann::json> GtkWebHost::window_op(std::string_view label, WindowOp op, const nlohmann::json& arg) {
    Window* w = impl_->find(label);
    if (!w) return base::Error::not_found(texts::window_not_found, label);
    GtkWindow* win = w->window;
    switch (op) {
        case WindowOp::show: gtk_widget_show(GTK_WIDGET(win)); break;
        case WindowOp::hide: gtk_widget_hide(GTK_WIDGET(win)); break;
        case WindowOp::focus: gtk_window_present_with_time(win, window_server_time(win)); break;
        case WindowOp::unminimise: gtk_window_deiconify(win); break;
        case WindowOp::minimise: gtk_window_iconify(win); break;
        case WindowOp::toggle_maximise:
            // The state is read from GTK at the moment of the call, so the page need not keep
            // track of it.
            if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
            else gtk_window_maximize(win);
            break;
        // Destroys the window directly, so on_close_request is not asked. The destroy signal takes
        // the window out of the map before this call returns, and w must not be looked up again
        // afterwards.
        case WindowOp::close: gtk_widget_destroy(GTK_WIDGET(win)); break;
        case WindowOp::start_dragging: {
            // If no press has been seen, the drag falls back to button 1 and the current time.
            guint button = w->press_button ? w->press_button : 1;
            gtk_window_begin_move_drag(win, static_cast<gint>(button), w->press_x, w->press_y,
                                       w->press_time ? w->press_time : GDK_CURRENT_TIME);
            break;
        }
        case WindowOp::is_maximized: return nlohmann::json(static_cast<bool>(gtk_window_is_maximized(win)));
        // Right after set_fullscreen this can still be the old value, until the window manager
        // reports the change.
        case WindowOp::is_fullscreen: return nlohmann::json(w->fullscreen);
        case WindowOp::set_fullscreen:
            // Anything but a true boolean, including a missing argument, leaves fullscreen.
            if (arg.is_boolean() && arg.get<bool>()) gtk_window_fullscreen(win);
            else gtk_window_unfullscreen(win);
            break;
        case WindowOp::request_attention:
            // The hint stays until the window has the focus again (see the focus-in handler).
            gtk_window_set_urgency_hint(win, TRUE);
            gtk_window_present_with_time(win, window_server_time(win));
            break;
    }
    // Operations without a result of their own answer with JSON null.
    return nlohmann::json(nullptr);
}

// on_emit runs at once on the caller's thread, and what it throws is dropped so that the pages
// still get the event. Delivery is queued, so the windows and their addresses are checked when the
// script is about to run, not when the event was sent.
void GtkWebHost::emit(std::string_view target_label, std::string_view event, std::string payload_json) {
    if (on_emit) {
        try {
            on_emit(target_label, event, payload_json);
        } catch (...) {
        }
    }
    std::string script = event_dispatch_script(event, payload_json);
    queue_on_ui([impl = impl_.get(), target = std::string(target_label), script = std::move(script)] {
        impl->deliver(target, script);
    });
}

void GtkWebHost::post(std::function<void()> fn) { queue_on_ui(std::move(fn)); }

void GtkWebHost::quit(int code) {
    // The code is stored before the flag, so whoever sees the flag also finds the right code.
    impl_->exit_code = code;
    impl_->quit_requested = true;
    queue_on_ui([impl = impl_.get()] {
        // gtk_main_quit is valid only inside a running loop. Before that, the flag alone makes run
        // return.
        if (impl->loop_running) gtk_main_quit();
    });
}

int GtkWebHost::run() {
    // A quit during start-up is honoured without entering the loop: quit(3) before run makes run
    // return 3.
    if (impl_->quit_requested) return impl_->exit_code;
    impl_->loop_running = true;
    gtk_main();
    impl_->loop_running = false;
    return impl_->exit_code;
}

}  // namespace korvi::shell
