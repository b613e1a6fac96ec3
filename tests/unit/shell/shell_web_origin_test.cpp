/*
 * Checks the string functions between the web view and the shell. origin_of reduces a URI to
 * scheme, host and port, and is_app_page tells the launcher's own pages from others. The script
 * functions produce the JavaScript that carries events and calls; the tests compare or search its
 * text and do not run it.
 */
#include <gtest/gtest.h>

#include "linux/ipc_page_script.hpp"
#include "linux/web_origin.hpp"

namespace korvi::shell {
namespace {

TEST(ShellWebOrigin, OriginOfUris) {
    struct Case {
        const char* uri;
        const char* origin;
    };
    const Case cases[] = {
        {"korvi://localhost/index.html", "korvi://localhost"},
        {"korvi://localhost", "korvi://localhost"},
        {"KORVI://LocalHost/x", "korvi://localhost"},
        {"korvi://localhost?x=1", "korvi://localhost"},
        {"korvi://localhost#/home", "korvi://localhost"},
        {"http://korvi.localhost:8080/a", "http://korvi.localhost:8080"},
        {"korvi://user:pw@localhost/", "korvi://localhost"},
        {"korvi://localhost@evil.example/", "korvi://evil.example"},
        {"korvi://localhost.evil.example/", "korvi://localhost.evil.example"},
        {"about:blank", ""},
        {"data:text/html,<p>x</p>", ""},
        {"", ""},
        {"://localhost/", ""},
        {"1korvi://localhost/", ""},
        {"korvi:///index.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(origin_of(c.uri), c.origin);
    }
}

TEST(ShellWebOrigin, OnlyTheAppsOwnPagesAreAppPages) {
    EXPECT_TRUE(is_app_page("korvi://localhost/index.html"));
    EXPECT_TRUE(is_app_page("korvi://localhost/"));
    const char* refused[] = {
        "korvi://localhost:1420/", "korvi://evil/index.html", "korvi://localhost@evil/", "https://localhost/",
        "http://127.0.0.1:1420/",  "about:blank",             "file:///index.html",
    };
    for (const char* u : refused) {
        SCOPED_TRACE(u);
        EXPECT_FALSE(is_app_page(u));
    }
}

TEST(ShellIpcPageScript, EventNamesAreStringLiteralsWhateverTheyHold) {
    // The name becomes a quoted literal, while the payload is inserted as it stands. The if(i)
    // makes the script do nothing on a page that has no __KORVI_IPC__.
    EXPECT_EQ(event_dispatch_script("update:state", R"({"phase":"idle"})"),
              "(function(i){if(i)i.dispatch(\"update:state\",({\"phase\":\"idle\"}\n));})(window.__KORVI_IPC__);");
    std::string s = event_dispatch_script("a\"b\\c\nd\x01</script>", "null");
    EXPECT_NE(s.find(R"("a\"b\\c\nd\u0001</script>")"), std::string::npos);
    // An empty payload becomes null, since empty parentheses would be a syntax error in the
    // argument list.
    EXPECT_NE(event_dispatch_script("x", "").find(",(null\n)"), std::string::npos);
}

TEST(ShellIpcPageScript, DefinesTheContractsThreeFunctions) {
    std::string_view js = ipc_page_script();
    for (const char* needle : {"__KORVI_IPC__", "invoke", "listen", "dispatch", "messageHandlers", "Object.freeze"}) {
        SCOPED_TRACE(needle);
        EXPECT_NE(js.find(needle), std::string_view::npos);
    }
    // Ties the script to the constant, so renaming the handler in only one of the two places fails
    // here.
    EXPECT_NE(js.find(std::string("handlers.") + std::string(ipc_handler_name)), std::string_view::npos);
}

}  // namespace
}  // namespace korvi::shell
