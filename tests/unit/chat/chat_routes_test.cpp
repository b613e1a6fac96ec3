/*
 * Pins the route tables built into the program and the Python script that checks the JSON file of
 * routes. The first two tests read the tables directly, for totals, rules that hold for each
 * record, and lookup by name. The last one runs the script on the shipped JSON, which must pass,
 * and then on copies with one change each, which must fail with a fitting message. It needs
 * python3 and the source tree at run time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_routes.hpp"
#include "fakes/test_support.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

// Counts opening braces only, which is enough to compare a path with its list of parameter kinds;
// a literal part such as @me adds nothing.
std::size_t placeholders(std::string_view path) {
    std::size_t n = 0;
    for (char c : path) n += c == '{';
    return n;
}

TEST(ChatRoutes, TablesHoldTheirDeclaredShape) {
    const auto pub = chat_routes();
    const auto internal = chat_internal_routes();
    // These totals are exact, so adding a route means updating them. The counts by method below
    // cover the public table alone and add up to it: 39 + 63 + 8 + 14 + 20 = 144.
    ASSERT_EQ(pub.size(), 144u);
    ASSERT_EQ(internal.size(), 9u);
    std::map<HttpMethod, int> methods;
    std::set<std::string_view> names;
    // Gathers validators from both tables, while the validated count covers only the public one.
    // That is how 66 distinct functions can stand beside 65 validated routes.
    std::set<BodyValidator> distinct;
    int validated = 0;
    for (auto table : {pub, internal}) {
        for (const RouteSpec& r : table) {
            SCOPED_TRACE(std::string(r.name));
            EXPECT_TRUE(names.insert(r.name).second) << "unique across both tables";
            EXPECT_TRUE(r.path.starts_with("/v1/"));
            EXPECT_EQ(placeholders(r.path), r.param_kinds.size());
            // A validator and a body limit come together or not at all, except that uploads.create
            // has no validator whatever its limit.
            EXPECT_EQ(r.validator != nullptr, r.max_body != 0 && r.name != "uploads.create");
            EXPECT_EQ(r.upload_only, r.name == "uploads.create");
            EXPECT_EQ(r.needs_session, r.name != "session.create" && r.name != "health.get");
            if (r.validator) distinct.insert(r.validator);
        }
    }
    for (const RouteSpec& r : pub) {
        ++methods[r.method];
        validated += r.validator != nullptr;
    }
    EXPECT_EQ(methods[HttpMethod::GET], 39);
    EXPECT_EQ(methods[HttpMethod::POST], 63);
    EXPECT_EQ(methods[HttpMethod::PUT], 8);
    EXPECT_EQ(methods[HttpMethod::PATCH], 14);
    EXPECT_EQ(methods[HttpMethod::DELETE], 20);
    EXPECT_EQ(validated, 65);
    EXPECT_EQ(distinct.size(), 66u);
    EXPECT_EQ(find_route("rtc.answer")->validator, find_route("live.rtc.answer")->validator);
    EXPECT_EQ(find_route("rtc.publish")->validator, find_route("live.rtc.publish")->validator);
    EXPECT_EQ(find_route("bans.delete")->validator, find_route("mod.sanctions.revoke")->validator);
}

TEST(ChatRoutes, LookupIsExactAndEachTableAnswersForItsOwnRoutes) {
    const RouteSpec* create = find_route("messages.create");
    ASSERT_TRUE(create);
    // The pointer difference is a zero-based index, so inserting or removing a route ahead of this
    // one breaks the check.
    EXPECT_EQ(create - chat_routes().data(), 39) << "record 40 of the public table";
    EXPECT_EQ(create->path, "/v1/channels/{sf}/messages");
    EXPECT_FALSE(find_internal_route("messages.create"));
    for (std::string_view internal : {"uploads.create", "session.create", "games.ticket", "links.challenge",
                                      "links.complete"}) {
        EXPECT_FALSE(find_route(internal)) << internal;
        EXPECT_TRUE(find_internal_route(internal)) << internal;
    }
    EXPECT_TRUE(find_route("links.confirm"));
    EXPECT_FALSE(find_internal_route("links.confirm"));
    // Lookup neither trims, folds case nor matches prefixes, so each of these near misses must
    // find nothing.
    for (std::string_view near : {"Health.get", "health.get ", "health", "", "health.get\n"}) EXPECT_FALSE(find_route(near));
    const RouteSpec* leave = find_route("spaces.leave");
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->param_kinds.size(), 1u) << "the literal @me is no placeholder";
    const RouteSpec* list = find_route("messages.list");
    ASSERT_EQ(list->query_keys.size(), 4u);
}

// The generator refuses a broken table: each row changes one thing of the shipped file.
std::filesystem::path source_root() { return std::filesystem::path(KORVI_TEST_FIXTURES).parent_path().parent_path(); }

json shipped() {
    std::ifstream in(source_root() / "config" / "chat_routes.json");
    return json::parse(in);
}

// Returns a reference into the document, so assigning through it edits the caller's copy. An
// unknown name throws; otherwise a renamed route would leave the document unchanged and the row
// would test nothing.
json& route(json& doc, std::string_view name) {
    for (const char* table : {"routes", "internal_routes"})
        for (json& r : doc[table])
            if (r["name"] == name) return r;
    throw std::runtime_error("no route");
}

std::pair<int, std::string> run_generator(const json& doc) {
    testing::TmpDir dir;
    const auto config = dir / "chat_routes.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(config) << doc.dump(2);
    // Error output is merged into standard output, so the message is found whichever stream the
    // script writes to.
    const std::string cmd = "python3 '" + (source_root() / "tools" / "gen_chat_routes.py").string() + "' '" +
                            config.string() + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns the raw wait status, not the exit code: on Linux an exit code of 1 shows as
    // 256. Callers may therefore compare it only with zero.
    const int rc = p ? pclose(p) : -1;
    return {rc, out};
}

TEST(ChatRouteGenerator, AcceptsTheShippedTablesAndRefusesBrokenOnes) {
    auto ok = run_generator(shipped());
    ASSERT_EQ(ok.first, 0) << ok.second;
    EXPECT_NE(ok.second.find("totals match"), std::string::npos);

    struct Row {
        const char* what;
        std::function<void(json&)> change;
        const char* message;
    };
    const Row rows[] = {
        {"duplicate", [](json& d) { d["routes"][1]["name"] = "health.get"; }, "listed twice"},
        {"duplicate across tables", [](json& d) { d["internal_routes"][8]["name"] = "ai.open"; }, "listed twice"},
        {"untyped placeholder", [](json& d) { route(d, "users.get")["path"] = "/v1/users/{id}"; },
         "cannot type the placeholder {id}"},
        {"stray brace", [](json& d) { route(d, "users.get")["path"] = "/v1/users/{sf"; }, "outside placeholders"},
        {"validator without limit", [](json& d) { route(d, "me.onboarding").erase("max_body"); },
         "a validator needs a body limit"},
        {"limit without validator", [](json& d) { route(d, "health.get")["max_body"] = 64; },
         "a body limit needs a validator"},
        {"upload-only elsewhere", [](json& d) { route(d, "games.ticket")["upload_only"] = true; },
         "only uploads.create is upload_only"},
        {"sessionless elsewhere", [](json& d) { route(d, "config.get")["session"] = false; },
         "are sent without the session"},
        {"unknown validator", [](json& d) { route(d, "dms.open")["validator"] = "validate_nothing"; },
         "unknown validator"},
        {"totals", [](json& d) { d["routes"].erase(d["routes"].size() - 1); }, "the declared total is"},
        {"method", [](json& d) { route(d, "ai.open")["method"] = "post"; }, "method must be one of"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Read afresh for each row, so one row's damage does not reach the next.
        json doc = shipped();
        row.change(doc);
        auto [rc, out] = run_generator(doc);
        EXPECT_NE(rc, 0);
        // A non-zero result alone proves little, since a missing python3 gives one too; the
        // message shows that the intended check refused the table.
        EXPECT_NE(out.find(row.message), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace korvi::chat
