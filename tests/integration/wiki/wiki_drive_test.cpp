// The wiki from the outside: korvi-drive against the loopback wiki stand-in. Queries go out in their
// fixed form, a moved page answers its new slug, broken answers get their sentences, and refused input
// never reaches the wiki.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fakes/drive_runner.hpp"
#include "fakes/https_server.hpp"

namespace korvi::testing {
namespace {

using nlohmann::json;

// `arg` and `lang` are json rather than strings so that a call can send null: call 5 leaves the
// language out that way, and call 15 has no search text. The caller picks `id`, and answer_of
// finds the answer by it, so ids must differ within one run.
json wiki_call(int id, const std::string& kind, json arg, json lang) {
    return {{"id", id}, {"window", "main"}, {"cmd", "wiki_get"}, {"args", {{"kind", kind}, {"arg", arg}, {"lang", lang}}}};
}

TEST(WikiDrive, QueriesRedirectsAndRefusals) {
    HttpsServer server;
    server.route("GET", "/api/tree", ScriptedAnswer::json(R"([{"id":1,"slug":"guides","title":"Guides"}])"));
    // Echoes the request target back inside the answer, so the exact query string can be checked
    // from the driver's output.
    server.route("GET", "/api/search", [](const LoggedRequest& r) {
        return ScriptedAnswer::json(json({{"results", json::array()}, {"echo", r.target}}).dump());
    });
    // Has members the launcher must drop (`secret`, `editorNotes`) and lacks others it must fill
    // with null; the answer to call 3 checks both.
    server.route("GET", "/api/pages/guides/cars",
                 ScriptedAnswer::json(R"({"page":{"title":"Cars","slug":"guides/cars","secret":1},"html":"<p>Cars</p>",)"
                                      R"("toc":[{"id":"a","level":2,"text":"A"}],"editorNotes":"x"})"));
    server.route("GET", "/api/pages/old/cars", ScriptedAnswer::json(R"({"slug":"guides/cars"})", 301));
    // The same 301 as above, but with a slug that is no valid page path, so it must not come out
    // as a redirect.
    server.route("GET", "/api/pages/old/bad", ScriptedAnswer::json(R"({"slug":"../etc"})", 301));
    server.route("GET", "/api/pages/empty", ScriptedAnswer::json("", 200));
    server.route("GET", "/api/pages/nothing", ScriptedAnswer::json("null", 200));
    server.route("GET", "/api/pages/gone", ScriptedAnswer::json(R"({"error":"No such page"})", 404));

    DriveRun run{connect_flags(server.connect_map(), server.ca_file().string()), {}};
    // Calls 1 to 9 reach the wiki, one request each; calls 10 to 15 must be refused before any
    // request. The odd argument of call 1 must do no harm, as a tree takes none.
    run.requests = {
        wiki_call(1, "tree", "ignored/../x", nullptr),
        wiki_call(2, "search", " two words ", "bs"),
        wiki_call(3, "page", "guides/cars", "en"),
        wiki_call(4, "page", "old/cars", nullptr),
        wiki_call(5, "search", "old", nullptr),
        wiki_call(6, "page", "old/bad", nullptr),
        wiki_call(7, "page", "empty", nullptr),
        wiki_call(8, "page", "nothing", nullptr),
        wiki_call(9, "page", "gone", nullptr),
        wiki_call(10, "page", "Guides/Cars", nullptr),
        wiki_call(11, "search", "tab\tinside", nullptr),
        wiki_call(12, "search", std::string(101, 'a'), nullptr),
        wiki_call(13, "page", "a/b/c/d/e/f/g", nullptr),
        wiki_call(14, "pages", "guides", nullptr),
        wiki_call(15, "search", nullptr, nullptr),
    };
    const auto out = run_drive(run);

    EXPECT_EQ(answer_of(out, 1)["ok"], json::parse(R"([{"id":1,"slug":"guides","title":"Guides"}])"));
    // The outer spaces are trimmed, the inner one becomes a plus sign, and the language comes
    // last.
    EXPECT_EQ(answer_of(out, 2)["ok"]["echo"], "/api/search?q=two+words&limit=25&lang=bs");
    // Compared as text, which works because nlohmann's json sorts object keys; an extra member or
    // a missing null would show.
    EXPECT_EQ(answer_of(out, 3)["ok"].dump(),
              R"({"breadcrumbs":null,"children":null,"html":"<p>Cars</p>","page":{"author":null,"category":null,)"
              R"("slug":"guides/cars","summary":null,"title":"Cars","updatedAt":null,"url":null},"related":null,)"
              R"("toc":[{"id":"a","level":2,"text":"A"}]})");
    EXPECT_EQ(answer_of(out, 4)["ok"], json({{"redirect", "guides/cars"}}));
    EXPECT_EQ(answer_of(out, 5)["ok"]["echo"], "/api/search?q=old&limit=25");
    EXPECT_EQ(answer_of(out, 6)["err"], json({{"kind", "server"}, {"message", "The server answered 301"}, {"status", 301}}));
    const json unreadable = {{"kind", "server"}, {"message", "The server sent an unreadable answer"}};
    EXPECT_EQ(answer_of(out, 7)["err"], unreadable);
    EXPECT_EQ(answer_of(out, 8)["err"], unreadable);
    EXPECT_EQ(answer_of(out, 9)["err"], json({{"kind", "not_found"}, {"message", "No such page"}, {"status", 404}}));
    const json bad_slug = {{"kind", "invalid"}, {"message", "That is not a wiki page"}};
    const json bad_search = {{"kind", "invalid"}, {"message", "Search for 1 to 100 characters"}};
    // Differs from the accepted call 3 only in its capitals.
    EXPECT_EQ(answer_of(out, 10)["err"], bad_slug);
    EXPECT_EQ(answer_of(out, 11)["err"], bad_search);
    // 101 characters, one over the limit.
    EXPECT_EQ(answer_of(out, 12)["err"], bad_search);
    EXPECT_EQ(answer_of(out, 13)["err"], bad_slug);
    EXPECT_TRUE(answer_of(out, 14)["err"].is_string()) << "an unknown kind is the channel's refusal";
    EXPECT_EQ(answer_of(out, 15)["err"], bad_search);

    // 15 calls less the 6 refused ones. The exact count also shows that the broken answers of
    // calls 6 to 9 are not retried.
    EXPECT_EQ(server.requests().size(), 9u) << "refused input makes no request";
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.host, "wiki.korvirp.drovanel.net");
        EXPECT_EQ(r.headers.at("accept"), "application/json");
    }
    // The one request is call 3's; following the redirect of call 4 would make it two.
    EXPECT_EQ(server.requests_to("/api/pages/guides/cars").size(), 1u) << "a redirect is not followed by the core";
}

}  // namespace
}  // namespace korvi::testing
