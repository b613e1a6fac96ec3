// Crashes from the outside: korvi-drive over a fixture home with FiveM's tree (FiveM.exe, its crash and
// log folders, file times set as touch -d would), the clock running 25 times faster. The first scan
// only records; a crafted dump is announced with "crash:found" and its report reaches the chat
// service stand-in, whose body passes the route's check. The crash commands answer their failures, and
// a thousand mutated dumps neither crash nor hang the launcher.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_validators.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/drive_process.hpp"
#include "fakes/drive_runner.hpp"
#include "fakes/test_keyring.hpp"
#include "fakes/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using korvi::testing::ChatStandIn;
using korvi::testing::ScriptedAnswer;
using korvi::testing::write_file;

constexpr const char* chat_token = "crash_chat_token_0123456789";
constexpr const char* crafted = "4b2a77e0-crafted-dump";

fs::path dump_script() { return fs::path(KORVI_TEST_FIXTURES) / "crashes" / "make_minidumps.py"; }

void crafted_dump(const fs::path& file) {
    const std::string cmd = "python3 '" + dump_script().string() + "' --one '" + file.string() +
                            "' FiveM_b2944_GTAProcess.exe 1A2B3C";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// touch -d "<seconds> seconds ago"
void age(const fs::path& p, int seconds) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - seconds, now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

bool eventually(const std::function<bool()>& done) { return korvi::testing::wait_for(done); }

// The file's JSON; an empty object while it is missing or unreadable.
json read_json(const fs::path& file) {
    json v = json::parse(korvi::testing::read_file(file), nullptr, false);
    return v.is_object() ? v : json::object();
}

class CrashDrive : public ::testing::Test {
protected:
    void make_fivem() {
        fs::create_directories(crashes);
        fs::create_directories(logs);
        write_file(fivem / "FiveM.exe", "MZ");
    }
    std::map<std::string, std::string> env() const {
        return {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / ".local" / "share").string()}};
    }
    // The next "crash:found" the driver prints; null when none comes in time.
    static json next_crash(korvi::testing::DriveProcess& drive) {
        for (;;) {
            auto line = drive.next_line(std::chrono::seconds(60));
            if (!line) return nullptr;
            if (line->value("event", "") == "crash:found") return (*line)["payload"];
        }
    }

    korvi::testing::TmpDir work;
    fs::path home = work / "home";
    fs::path data = home / "launcher";
    fs::path fivem = home / ".local" / "share" / "FiveM";
    fs::path crashes = fivem / "FiveM.app" / "crashes";
    fs::path logs = fivem / "FiveM.app" / "logs";
};

TEST_F(CrashDrive, ACraftedCrashIsAnnouncedAndReported) {
    if (!korvi::testing::test_keyring_ready()) GTEST_SKIP() << "needs the test runner's keyring (tools/test.sh)";
    const std::string seed = std::string("printf '%s' '") + chat_token +
                             "' | secret-tool store --label=chat service net.drovanel.launcher user session.chat";
    ASSERT_EQ(std::system(seed.c_str()), 0);
    // A backend session keeps the saved chat session (without one the keeper signs out of the chat).
    ASSERT_EQ(std::system("printf '%s' 'en_backend_token_0123456789' | secret-tool store --label=en service "
                          "net.drovanel.launcher user session.en"),
              0);
    struct Clear {
        ~Clear() {
            (void)std::system("secret-tool clear service net.drovanel.launcher user session.chat >/dev/null 2>&1");
            (void)std::system("secret-tool clear service net.drovanel.launcher user session.en >/dev/null 2>&1");
        }
    } clear;

    ChatStandIn chat;
    chat.answer_json("POST", "/v1/crashes", {{"ok", true}}, 201);
    make_fivem();
    crafted_dump(crashes / "old-dump-0001.dmp");
    age(crashes / "old-dump-0001.dmp", 7200);

    std::vector<std::string> args = {"--keyring", "--data-dir", data.string(), "--time-scale", "25"};
    for (auto& f : korvi::testing::connect_flags(chat.server().connect_map(), chat.server().ca_file().string()))
        args.push_back(std::move(f));
    korvi::testing::DriveProcess drive(args, env());

    // The first scan only records what is there.
    ASSERT_TRUE(eventually([&] { return read_json(data / "korvi-crashes.json").value("started", false); }));
    EXPECT_EQ(read_json(data / "korvi-crashes.json")["seen"],
              json::parse(R"([{"guid":"old-dump-0001","atMs":0,"signature":"","region":null,"sent":true,"attempts":0,"lastTryMs":0}])"));

    // FiveM crashes: its log names the voice server's port and a script error before the crash.
    write_file(logs / "CitizenFX.log",
               "[    10] [    net] MainThrd/ Connecting to 198.51.100.7:30120\n"
               "[    20] [    net] MainThrd/ Connecting to 198.51.100.7:30150 as tess@example.org\n"
               "[    30] [ script:foo] MainThrd/ Script error in foo\n");
    crafted_dump(crashes / (std::string(crafted) + ".dmp"));
    const json found = next_crash(drive);
    ASSERT_FALSE(found.is_null()) << chat.printable_log();
    EXPECT_EQ(found["guid"], crafted);
    EXPECT_EQ(found["signature"], "GTA5_b2944.exe+1A2B3C");
    EXPECT_EQ(found["region"], "vo");
    EXPECT_EQ(found["sent"], true);
    EXPECT_EQ(found["reporting"], true);

    auto reports = chat.requests_to("/v1/crashes");
    ASSERT_EQ(reports.size(), 1u) << chat.printable_log();
    EXPECT_EQ(ChatStandIn::bearer_of(reports[0]), std::string(chat_token));
    const json body = json::parse(reports[0].body);
    EXPECT_EQ(korvi::chat::validate_crashes_report(body), std::nullopt) << body;
    EXPECT_EQ(body["game_build"], "2944");
    EXPECT_EQ(body["guid"], crafted);
    EXPECT_EQ(body["hints"], json::array({"Script error in foo"}));
    EXPECT_EQ(body["log_excerpt"].get<std::string>().find("tess@example.org"), std::string::npos);
    EXPECT_EQ(body["launcher_version"], "0.21.2");

    ASSERT_TRUE(eventually([&] { return read_json(data / "korvi-crashes.json")["seen"].size() == 2; }));
    json recent = drive.call("crashes_recent", json::object());
    ASSERT_EQ(recent["ok"].size(), 1u) << recent;
    EXPECT_EQ(recent["ok"][0]["guid"], crafted);
    EXPECT_EQ(recent["ok"][0]["sent"], true);
    EXPECT_EQ(recent["ok"][0]["attempts"], 1);

    // Sent again by hand: the service gets a second report.
    EXPECT_EQ(drive.call("crashes_send", {{"guid", crafted}})["ok"], true);
    EXPECT_EQ(chat.requests_to("/v1/crashes").size(), 2u);
    EXPECT_EQ(drive.finish(), 0);
}

TEST_F(CrashDrive, CommandFailuresAndMutatedDumps) {
    const fs::path opener_log = work / "opened.txt";
    korvi::testing::DriveProcess drive({"--data-dir", data.string(), "--opener-log", opener_log.string(),
                                        "--time-scale", "25"},
                                       env());
    auto err = [&](const char* cmd, json args) { return drive.call(cmd, std::move(args))["err"]; };
    const json not_a_crash = {{"kind", "invalid"}, {"message", "That is not a crash"}};
    EXPECT_EQ(err("crashes_send", {{"guid", "abc/def12"}}), not_a_crash);
    EXPECT_EQ(err("crashes_send", {{"guid", "abcdefg"}}), not_a_crash);
    EXPECT_EQ(err("crashes_send", {{"guid", "abcdefgh.x"}}), not_a_crash);
    const json no_folder = {{"kind", "not_found"}, {"message", "FiveM's crash folder was not found"}};
    EXPECT_EQ(err("crashes_send", {{"guid", "abcdefgh"}}), no_folder);
    EXPECT_EQ(err("crashes_open_folder", json::object()), no_folder);
    EXPECT_TRUE(drive.call("crashes_send", json::object())["err"].is_string());

    make_fivem();
    EXPECT_EQ(drive.call("crashes_open_folder", json::object())["ok"], nullptr);
    EXPECT_EQ(korvi::testing::read_file(opener_log), crashes.string() + "\n");
    ASSERT_TRUE(eventually([&] { return read_json(data / "korvi-crashes.json").value("started", false); }));

    write_file(crashes / "not-a-dump-01.dmp", "MDMP but nothing else");
    const json gone = {{"kind", "not_found"}, {"message", "That crash report is no longer on this PC"}};
    EXPECT_EQ(err("crashes_send", {{"guid", "not-a-dump-01"}}), gone);
    EXPECT_EQ(err("crashes_send", {{"guid", "missing-dump-1"}}), gone);
    crafted_dump(crashes / "good-dump-0001.dmp");
    // The watcher records both new files on its own, two scans after it first sees each; the ledger is
    // compared around the failed send once it has.
    ASSERT_TRUE(eventually([&] {
        int recorded = 0;
        json ledger = read_json(data / "korvi-crashes.json");
        for (const auto& s : ledger["seen"])
            recorded += s.value("guid", "") == "not-a-dump-01" || s.value("guid", "") == "good-dump-0001";
        return recorded == 2;
    })) << korvi::testing::read_file(data / "korvi-crashes.json");
    const std::string before = korvi::testing::read_file(data / "korvi-crashes.json");
    EXPECT_EQ(err("crashes_send", {{"guid", "good-dump-0001"}}),
              json({{"kind", "offline"},
                    {"message", "The crash report could not be sent. Check that Korvi Chat is connected and try again."}}));
    EXPECT_EQ(korvi::testing::read_file(data / "korvi-crashes.json"), before);

    // A thousand mutations of a good dump: bytes flipped, words overwritten with large values, cuts.
    const std::string good = korvi::testing::read_file(crashes / "good-dump-0001.dmp");
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        std::string m = good;
        const int edits = 1 + static_cast<int>(next() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = next() % m.size();
            switch (next() % 4) {
                case 0: m[at] = static_cast<char>(next()); break;
                case 1:
                    for (std::size_t k = 0; k < 4 && at + k < m.size(); ++k) m[at + k] = static_cast<char>(0xFF - k);
                    break;
                case 2: m.resize(std::max<std::size_t>(at, 1)); break;
                default:
                    for (std::size_t k = 0; k < 4 && at + k < m.size(); ++k) m[at + k] = static_cast<char>(next() >> 8);
            }
        }
        ids.push_back("mutant-" + std::to_string(10000 + i));
        write_file(crashes / (ids.back() + ".dmp"), m);
    }
    for (const auto& id : ids) drive.send_call("crashes_send", {{"guid", id}});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const json answer = drive.next_answer();
        ASSERT_TRUE(answer.contains("err")) << answer;
        const std::string kind = answer["err"].value("kind", "");
        EXPECT_TRUE(kind == "offline" || kind == "not_found") << answer;
    }
    // The watcher reads them too, announcing those that read as dumps; its output is drained meanwhile.
    int announced = 0;
    ASSERT_TRUE(eventually([&] {
        while (auto line = drive.next_line(std::chrono::milliseconds(5)))
            if (line->value("event", "") == "crash:found") ++announced;
        return read_json(data / "korvi-crashes.json")["seen"].size() == 50;
    }));
    EXPECT_GT(announced, 0);
    EXPECT_TRUE(drive.call("crashes_recent", json::object())["ok"].is_array());
    EXPECT_EQ(korvi::testing::read_file(crashes / "good-dump-0001.dmp"), good);
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
