// The preferences through the headless driver, as the interface reaches them: answers, the change
// event, the file on disk and a second start over the same data folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/test_support.hpp"

using nlohmann::json;

namespace {

// The tests run the driver as a separate process and check its printed lines and the data folder
// it leaves behind. drive() writes the requests to a file, lets the process run to its end and
// parses each output line as JSON; answer() then picks a reply by its id, which passes over
// events. Every drive() call is a fresh start, so only the data folder carries state from one call
// to the next.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// driver is started on it.
void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

/// Runs korvi-drive over `data` with one request per line; answers every line it printed.
std::vector<json> drive(const korvi::testing::TmpDir& work, const std::filesystem::path& data,
                        const std::vector<json>& requests) {
    // Both files are overwritten by each call, so a second run over the same work folder sees
    // neither the old requests nor the old output.
    const auto in = work / "in.jsonl";
    const auto out = work / "out.jsonl";
    std::string lines;
    for (const auto& r : requests) lines += r.dump() + "\n";
    write_text(in, lines);
    // The single quotes keep a path with spaces in one piece for the shell.
    const std::string cmd = std::string("'") + KORVI_BIN_DIR + "/korvi-drive' --data-dir '" + data.string() + "' < '" +
                            in.string() + "' > '" + out.string() + "' 2>/dev/null";
    // std::system returns only after the driver has exited, so the output file is complete when it
    // is read. A failing exit status is recorded, and the lines are still parsed.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<json> got;
    std::istringstream text(read_text(out));
    // json::parse throws on anything that is not JSON, so a stray line on standard output fails
    // the test.
    for (std::string line; std::getline(text, line);) got.push_back(json::parse(line));
    return got;
}

// The result points into the given vector and is valid only while that vector lives, so callers
// keep the lines in a variable. It is null when no line has the id.
const json* answer(const std::vector<json>& lines, int id) {
    for (const auto& l : lines)
        if (l.contains("id") && l["id"] == id) return &l;
    return nullptr;
}

}  // namespace

TEST(PrefsDrive, SavedPreferencesSurviveARestart) {
    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);
    // The file starts with a foreign key and no preferences: the first request must get defaults,
    // and the later save must keep the key.
    write_text(data / "prefs.json", R"({"install_id":"c0ffee"})");

    // One process handles all three requests. The last one is invalid because its quiet hours
    // start and end at the same minute, 600.
    auto first = drive(work, data,
                       {
                           {{"id", 1}, {"window", "main"}, {"cmd", "get_prefs"}, {"args", json::object()}},
                           {{"id", 2},
                            {"window", "main"},
                            {"cmd", "set_prefs"},
                            {"args", {{"prefs", {{"language", "bs"}, {"clips", {{"seconds", 90}}}}}}}},
                           {{"id", 3},
                            {"window", "main"},
                            {"cmd", "set_prefs"},
                            {"args", {{"prefs", {{"notifyQuietFrom", 600}, {"notifyQuietTo", 600}}}}}},
                       });
    const json* defaults = answer(first, 1);
    ASSERT_TRUE(defaults);
    EXPECT_EQ((*defaults)["ok"]["language"], "en");
    // Only top-level fields are counted, so a nested record such as clips is one of the 28. Adding
    // a preference changes this number.
    EXPECT_EQ((*defaults)["ok"].size(), 28u);

    const json* saved = answer(first, 2);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->contains("ok")) << *saved;
    EXPECT_EQ((*saved)["ok"]["language"], "bs");
    EXPECT_EQ((*saved)["ok"]["clips"]["seconds"], 90);

    // One change event, before the answer, carrying the saved record.
    int events = 0;
    for (const auto& l : first) {
        if (l.value("event", "") != "prefs:changed") continue;
        ++events;
        EXPECT_EQ(l["target"], "*");
        EXPECT_EQ(l["payload"], (*saved)["ok"]);
    }
    // Two saves were requested but only one was accepted, so a refused save must not announce a
    // change.
    EXPECT_EQ(events, 1);

    const json* refused = answer(first, 3);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["err"],
              json({{"kind", "invalid"}, {"message", "Quiet hours need a different start and end time"}}));

    auto file = json::parse(read_text(data / "prefs.json"));
    EXPECT_EQ(file["install_id"], "c0ffee");
    EXPECT_EQ(file["prefs"]["language"], "bs");

    // Ids only need to be unique within one run, so 1 can be used again.
    auto second = drive(work, data, {{{"id", 1}, {"window", "main"}, {"cmd", "get_prefs"}, {"args", json::object()}}});
    const json* again = answer(second, 1);
    ASSERT_TRUE(again);
    // Comparing the whole record with the answer to request 2 also shows that the refused request
    // 3 left nothing on disk.
    EXPECT_EQ((*again)["ok"], (*saved)["ok"]);
}

TEST(PrefsDrive, ArcadeWindowSavesOnlyItsProfile) {
    korvi::testing::TmpDir work;
    const auto data = work / "data";
    std::filesystem::create_directories(data);

    // The request comes from the arcade window and tries to change the language along with its own
    // profile. The answer must keep the default "en" and take only the level.
    auto lines = drive(work, data,
                       {
                           {{"id", 1},
                            {"window", "gravlox"},
                            {"cmd", "set_prefs"},
                            {"args", {{"prefs", {{"language", "bs"}, {"gravlox", {{"level", 4}}}}}}}},
                       });
    const json* saved = answer(lines, 1);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->contains("ok")) << *saved;
    EXPECT_EQ((*saved)["ok"]["language"], "en");
    EXPECT_EQ((*saved)["ok"]["gravlox"], json({{"level", 4}}));
}
