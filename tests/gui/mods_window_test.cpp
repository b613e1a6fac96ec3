// The mods page in the real launcher window: korvi-drive --windows with the real core, its catalogue,
// covers and packs served by the file-host stand-in (which also answers the sign-in). A probe signs in,
// opens the mods page, installs a pack and watches its progress; sha256sum judges the pack that landed
// in the fixture FiveM tree. Pictures go to gui-shots/ in the build tree.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using korvi::testing::FileHostStandIn;
using namespace std::chrono_literals;

std::string sha256sum(const fs::path& file) {
    FILE* p = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
    if (!p) return {};
    char buf[65] = {};
    const std::size_t n = std::fread(buf, 1, 64, p);
    ::pclose(p);
    return std::string(buf, n);
}

TEST(ModsWindow, InstallsAPackFromTheModsPage) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    korvi::testing::TmpDir work;
    const fs::path home = work / "home";
    const fs::path data_home = home / ".local" / "share";
    const fs::path shots = fs::path(KORVI_GUI_SHOTS);
    fs::create_directories(data_home / "FiveM" / "FiveM.app");
    fs::create_directories(shots);
    korvi::testing::write_file(data_home / "FiveM" / "FiveM.exe", "MZ");

    // One server for the file host and the account portals.
    FileHostStandIn host{korvi::testing::HttpsServer::Options{}};
    korvi::testing::MinisignKey key;
    korvi::testing::write_file(work / "catalog.pub", key.public_key_text() + "\n");
    host.server().route("POST", "/api/launcher/login",
                        korvi::testing::ScriptedAnswer::json(
                            R"({"token":"window-session-token-0123456789","me":{"username":"ana","playerId":7,"adminLevel":0}})"));
    host.server().route("GET", "/api/launcher/me",
                        korvi::testing::ScriptedAnswer::json(R"({"username":"ana","playerId":7,"adminLevel":0})"));

    std::string pack(3u << 20, '\0');
    for (std::size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<char>(i * 7 + (i >> 10));
    auto skies = korvi::testing::catalog_mod_with("skies", {std::string(1000, 's')});
    skies["name"] = "Clear Skies";
    skies["required_on"] = {"en"};
    // No cover: the web view would fetch it from the file host's real address, and no test leaves
    // this machine (the Chromium run routes covers to a local picture instead).
    auto sounds = korvi::testing::catalog_mod_with("sounds", {pack});
    sounds["name"] = "City Sounds";
    sounds["category"] = "sound";
    const std::string text = korvi::testing::catalog_text(4, ordered_json::array({skies, sounds}));
    host.publish(text, key.sign(text));
    // The pack comes in pieces, and its last piece waits until the probe has seen the progress line: the
    // download lasts until the page has shown it, however slowly this machine draws.
    auto progress_seen = std::make_shared<std::atomic<bool>>(false);
    std::vector<korvi::testing::ScriptedAnswer::Piece> pieces;
    for (int i = 0; i < 12; ++i) pieces.push_back({pack.size() / 12, 250ms});
    pieces.back().held = [progress_seen] { return !progress_seen->load(); };
    host.answer_object(korvi::testing::sha256_hex(pack), FileHostStandIn::object_answer(pack, pieces));

    std::vector<std::string> args = {std::string(KORVI_BIN_DIR) + "/korvi-drive", "--windows", "--data-dir",
                                     (work / "data").string(), "--ca", host.server().ca_file().string(),
                                     "--catalog-pubkey", (work / "catalog.pub").string(), "--probe",
                                     std::string(KORVI_GUI_TEST_DIR) + "/mods_probe.js", "--shots", shots.string()};
    for (const auto& [from, to] : host.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("HOME=") && !v.starts_with("XDG_DATA_HOME=")) env_text.emplace_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("XDG_DATA_HOME=" + data_home.string());
    env_text.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard input stays open while the probe works: the driver ends when it closes.
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    const fs::path out_file = work / "out.jsonl";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (work / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);

    json final;
    std::vector<json> lines;
    for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(200ms);
        lines.clear();
        std::istringstream all(korvi::testing::read_file(out_file));
        for (std::string line; std::getline(all, line);) {
            auto v = json::parse(line, nullptr, false);
            if (v.is_discarded()) continue;
            lines.push_back(v);
            if (v.contains("probe") && v["probe"].is_object() && v["probe"].value("progressSeen", false)) progress_seen->store(true);
            if (v.contains("probe") && v["probe"].is_object() && v["probe"].value("done", false)) final = v["probe"];
        }
        if (!final.is_null()) break;
    }
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    ASSERT_FALSE(final.is_null()) << "the probe did not finish: " << korvi::testing::read_file(work / "err.txt").substr(0, 3000);
    EXPECT_FALSE(final.contains("error")) << final.dump();
    EXPECT_EQ(final.value("count", ""), "0 of 2 installed");
    EXPECT_EQ(final.value("requiredOn", ""), "Required on KorviRP");
    EXPECT_TRUE(final.value("progress", "").starts_with("Downloading City Sounds")) << final.dump();
    EXPECT_EQ(final.value("state", ""), "Installed");
    EXPECT_EQ(final.value("countAfter", ""), "1 of 2 installed");
    EXPECT_EQ(final["violations"], json::array());
    EXPECT_EQ(final["errors"], json::array());
    const fs::path installed = data_home / "FiveM" / "FiveM.app" / "mods" / "korvi-sounds-sounds-1.rpf";
    EXPECT_EQ(sha256sum(installed), korvi::testing::sha256_hex(pack));
    std::size_t progress_events = 0;
    for (const auto& l : lines) progress_events += l.contains("event") && l["event"] == "mods:progress";
    EXPECT_GE(progress_events, 2u);
    for (const char* picture : {"window-mods.png", "window-mods-downloading.png", "window-mods-installed.png"})
        EXPECT_TRUE(fs::exists(shots / picture)) << picture;
}

}  // namespace
