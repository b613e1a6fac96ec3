// The reference of the shell benchmarks: a bare WebKitGTK program with nothing of the launcher. It
// opens one window, loads one page from a custom scheme and answers script messages with reply.
// Prints "first_answer_ns <CLOCK_MONOTONIC>" when it answers its first message, then (with
// --roundtrip) the page's round-trip medians; with --idle it stays open until killed.

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// Set by --idle in main and read by on_message, where it keeps the window open after the report.
bool idle = false;
bool answered = false;
// Filled in main before the page is loaded, then copied by serve for each script request.
std::string page_script;

long long monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Answers requests on the bench scheme by path alone. The two index paths get the page and any
// other path gets the script, so /main.js needs no case of its own.
void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string body, type;
    if (path == "/" || path == "/index.html") {
        body = "<!doctype html><html><head><meta charset=\"utf-8\"><script src=\"/main.js\"></script></head>"
               "<body>reference</body></html>";
        type = "text/html";
    } else {
        body = page_script;
        type = "text/javascript";
    }
    // WebKit reads the stream after this function has returned, so the body moves into a heap
    // string that outlives the call. The free function deletes that string when the last reference
    // to the bytes goes.
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type.c_str());
    // The request and the stream hold their own references by now; these two calls drop only the
    // local ones.
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Handles each message of the page on the GTK main loop. TRUE tells WebKit that the reply is taken
// care of here.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    std::string s = text ? text : "";
    g_free(text);
    if (!answered) {
        answered = true;
        // The clock is read when the first message arrives, before its reply is built, and that
        // message is the page's 'hello'.
        std::printf("first_answer_ns %lld\n", monotonic_ns());
        std::fflush(stdout);
    }
    // rfind with position 0 matches only at the start, and the prefix is 7 characters long:
    // report:{"a":1} prints roundtrip {"a":1}.
    if (s.rfind("report:", 0) == 0) {
        std::printf("roundtrip %s\n", s.c_str() + 7);
        std::fflush(stdout);
        // This only asks the main loop to end, so the reply below is still returned first.
        if (!idle) gtk_main_quit();
    }
    // Each message gets this same small object, whatever its size, so a large argument adds cost
    // only on the way in. The value has to be made in the context of the message it answers.
    JSCValue* v = jsc_value_new_from_json(jsc_value_get_context(value), "{\"version\":\"0.0.0\",\"os\":\"linux\"}");
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    return TRUE;
}
}  // namespace

int main(int argc, char** argv) {
    bool roundtrip = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0) idle = true;
        if (std::strcmp(argv[i], "--roundtrip") == 0) roundtrip = true;
    }
    if (!gtk_init_check(&argc, &argv)) return 2;
    // The greeting comes first in the script, so the first answer does not wait for the round-trip
    // code.
    page_script = "window.webkit.messageHandlers.bench.postMessage('hello');\n";
    if (roundtrip) {
        std::ifstream in(KORVI_BENCH_SHELL_DIR "/roundtrip_page.js");
        std::stringstream ss;
        ss << in.rdbuf();
        // window.__korviBench must be defined before the appended script that uses it. A null
        // argument travels as the text 'small', and the report goes out as text with the prefix
        // that on_message looks for.
        page_script += "window.__korviBench = { call: function (arg) { return "
                       "window.webkit.messageHandlers.bench.postMessage(arg === null ? 'small' : arg); },"
                       " report: function (r) { window.webkit.messageHandlers.bench.postMessage('report:' + "
                       "JSON.stringify(r)); } };\n" +
                       ss.str();
    }
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(webkit_website_data_manager_new_ephemeral());
    webkit_web_context_register_uri_scheme(ctx, "bench", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bench");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // The name bench has to agree in three places: here, in the signal detail below and in the
    // page's messageHandlers.bench. Both calls come before the load, so the first message finds
    // its handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    // The context and the content manager can be given to a web view only at construction, hence
    // g_object_new with properties. Without this context the view would not know the bench scheme.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
