/*
 * Checks how a requested path becomes an answer with a status, a body and, for pages, a content
 * security policy. answer_asset_request refuses dangerous paths first, then asks the lookup for
 * the exact path, and answers 404 when nothing is found. FakeTable plays the lookup and notes each
 * path it is asked for, so a test can tell a refusal from a failed search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "linux/asset_answer.hpp"

namespace korvi::shell {
namespace {

// The function returned by lookup() keeps a pointer to this object, so the table must outlive it.
// A path is noted before it is compared, so misses appear in the list too.
struct FakeTable {
    std::vector<std::string> asked;
    AssetLookup lookup() {
        return [this](std::string_view path) -> std::optional<config::Asset> {
            asked.emplace_back(path);
            if (path == "/index.html") return config::Asset{"text/html; charset=utf-8", "<!doctype html>"};
            if (path == "/assets/app-AbC123xy.js") return config::Asset{"text/javascript", "export {};"};
            if (path == "/assets/stage-C443kOY1.css") return config::Asset{"text/css", "body{}"};
            return std::nullopt;
        };
    }
};

TEST(ShellAssetAnswer, ServesPagesWithThePolicyAndOtherFilesWithout) {
    struct Case {
        const char* path;
        const char* served;  // the table path that answers, or null for 404
        bool policy;
    };
    const Case cases[] = {
        {"/", "/index.html", true},
        {"", "/index.html", true},
        {"/index.html", "/index.html", true},
        {"/assets/app-AbC123xy.js", "/assets/app-AbC123xy.js", false},
        {"/assets/stage-C443kOY1.css", "/assets/stage-C443kOY1.css", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeTable table;
        AssetAnswer a = answer_asset_request(c.path, table.lookup());
        EXPECT_EQ(a.status, 200);
        // One request makes one lookup. "/" and the empty path are turned into "/index.html"
        // beforehand, not tried as they stand and then retried.
        ASSERT_EQ(table.asked.size(), 1u);
        EXPECT_EQ(table.asked[0], c.served);
        if (c.policy) {
            EXPECT_EQ(a.csp, config::content_security_policy("/index.html"));
            EXPECT_NE(a.csp.find("script-src 'self'"), std::string::npos);
            EXPECT_NE(a.csp.find("connect-src ipc: http://ipc.localhost"), std::string::npos);
        } else {
            EXPECT_TRUE(a.csp.empty());
        }
    }
}

TEST(ShellAssetAnswer, FindsNothingForAnyOtherSpellingOfAPath) {
    // Paths are matched byte for byte, without case folding, trimming or percent-decoding.
    // "/%69ndex.html" would decode to "/index.html", yet it gets 404.
    const char* cases[] = {
        "/INDEX.HTML",                    // letter case
        "/assets/APP-ABC123XY.js",        // letter case
        "/%69ndex.html",                  // percent-escape of a letter
        "/assets/app-AbC123xy%2ejs",      // percent-escape of the dot
        "/assets/app-AbC123xy.js/",       // trailing slash
        "//index.html",                   // doubled slash
        "index.html",                     // no leading slash
        "/assets/missing-00000000.js",    // not in the table
        "/index.html ",                   // trailing space
    };
    for (const char* p : cases) {
        SCOPED_TRACE(p);
        FakeTable table;
        AssetAnswer a = answer_asset_request(p, table.lookup());
        EXPECT_EQ(a.status, 404);
        EXPECT_TRUE(a.csp.empty());
        EXPECT_EQ(a.body, "Not Found");
    }
}

TEST(ShellAssetAnswer, RefusesDotSegmentsBackslashesAndNulBeforeLookingUp) {
    // The last case needs its length of 15 (11 characters, the NUL and ".js"). Built from a plain
    // C string it would end at the NUL and become the valid path "/index.html".
    const std::string cases[] = {
        "/..",
        "/../index.html",
        "/assets/../index.html",
        "/assets/..%2findex.html",
        "/assets\\app-AbC123xy.js",
        std::string("/index.html\0.js", 15),
    };
    for (const auto& p : cases) {
        SCOPED_TRACE(p);
        FakeTable table;
        EXPECT_EQ(answer_asset_request(p, table.lookup()).status, 404);
        EXPECT_TRUE(table.asked.empty());
    }
}

// An empty lookup function is a permitted argument and must not be called.
TEST(ShellAssetAnswer, NoTableMeansNotFound) { EXPECT_EQ(answer_asset_request("/index.html", nullptr).status, 404); }

}  // namespace
}  // namespace korvi::shell
