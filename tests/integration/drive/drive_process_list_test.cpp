// The headless driver's process list is the desktop facts' own: programs of this machine named like the
// game or a cheat tool are never seen by the game watcher, so they change no result of a test. Only the
// scripted game starts and stops the game for it.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/test_support.hpp"

extern char** environ;

namespace {

using nlohmann::json;
using korvi::testing::DriveProcess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of a program that waits, started under `name` (a copy: the kernel names a link's target).
class NamedProcess {
public:
    NamedProcess(const fs::path& dir, const std::string& name) {
        fs::copy_file("/bin/sleep", dir / name, fs::copy_options::overwrite_existing);
        std::string path = (dir / name).string();
        std::string seconds = "300";
        char* args[] = {path.data(), seconds.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, args, environ) != 0) pid_ = -1;
    }
    ~NamedProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The payload of the next game:state event after the `seen` lines of `events`; null when none comes
// (at most `limit` of silence).
json next_game_state(DriveProcess& drive, std::size_t& seen, std::chrono::milliseconds limit = 30s) {
    for (;;) {
        for (; seen < drive.events.size(); ++seen)
            if (drive.events[seen].value("event", "") == "game:state") return drive.events[seen++]["payload"];
        auto line = drive.next_line(limit);
        if (!line) return nullptr;
        if (line->contains("event")) drive.events.push_back(*line);
    }
}

// Sets desktop facts; whether the driver took them. Events printed on the way are kept.
bool set_desktop(DriveProcess& drive, const json& facts) {
    json answer;
    for (const auto& line : drive.exchange({{"desktop", facts}})) {
        if (line.contains("event")) drive.events.push_back(line);
        if (line.contains("id")) answer = line;
    }
    return answer.contains("ok");
}

TEST(DriveProcessList, OtherProgramsNamedLikeTheGameOrACheatToolAreNeverSeen) {
    korvi::testing::TmpDir work;
    fs::create_directories(work / "bin");
    NamedProcess game(work / "bin", "FiveM_b3095_GTAProcess.exe");
    NamedProcess tool(work / "bin", "eulen_cherax.exe");
    ASSERT_GT(game.pid(), 0);
    ASSERT_GT(tool.pid(), 0);

    DriveProcess drive({"--data-dir", (work / "data").string(), "--time-scale", "10"});
    std::size_t seen = 0;
    // The scripted game starts: the first change the watcher reports, with no cheat tool beside it.
    ASSERT_TRUE(set_desktop(drive, {{"gameRunning", true}}));
    EXPECT_EQ(next_game_state(drive, seen), (json{{"running", true}}));
    // Two scans while the game runs (their times differ): the first has walked the whole list.
    json status;
    std::uint64_t first_scan = 0;
    korvi::testing::wait_for([&] {
        status = drive.call("ac_status", json::object())["ok"];
        const std::uint64_t scan = status.value("lastScanMs", std::uint64_t{0});
        if (first_scan == 0) first_scan = scan;
        return scan != first_scan;
    });
    EXPECT_EQ(status["fivemRunning"], true);
    ASSERT_NE(status.value("lastScanMs", std::uint64_t{0}), first_scan) << "the watcher scanned beside the game";
    EXPECT_EQ(status["detections"], 0) << status;

    // ... and stops, though a program named like it still runs on this machine.
    ASSERT_TRUE(set_desktop(drive, {{"gameRunning", false}}));
    EXPECT_EQ(next_game_state(drive, seen), (json{{"running", false}}));
    EXPECT_EQ(drive.call("ac_status", json::object())["ok"]["fivemRunning"], false);
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
