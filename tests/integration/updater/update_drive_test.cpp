// The launcher's self-update through the headless driver, against loopback update endpoints, with
// installers signed by Debian's minisign at test time. The installer is a script that records its
// arguments; a run that installs ends the driver with exit code 0.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/https_server.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_support.hpp"

using nlohmann::json;
using korvi::testing::HttpsServer;
using korvi::testing::LoggedRequest;
using korvi::testing::ScriptedAnswer;
using korvi::testing::TmpDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* endpoint_path = "/client/update.json";
constexpr const char* installer_path = "/client/korvi-0.22.0.bin";
constexpr const char* installer_url = "https://updates.korvi.drovanel.net/client/korvi-0.22.0.bin";

// The fake installer: writes its arguments to `marker`.
std::string installer_script(const fs::path& marker) {
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".tmp'\nmv '" + marker.string() + ".tmp' '" +
           marker.string() + "'\n";
}

json release_doc(const std::string& version, const std::string& signature, json notes = nullptr,
                 json pub_date = nullptr) {
    return {{"version", version}, {"notes", notes}, {"pub_date", pub_date}, {"url", installer_url},
            {"signature", signature}};
}

// korvi-drive with a pipe each way; a reader thread keeps every line it prints.
class UpdaterDriver {
public:
    UpdaterDriver(const fs::path& data, const std::string& key_file, double time_scale, const HttpsServer* server) {
        std::vector<std::string> args = {std::string(KORVI_BIN_DIR) + "/korvi-drive", "--data-dir", data.string(),
                                         "--update-pubkey", key_file, "--time-scale", std::to_string(time_scale)};
        if (server) {
            args.push_back("--ca");
            args.push_back(server->ca_file().string());
            for (const auto& [from, to] : server->connect_map()) {
                args.push_back("--connect");
                args.push_back(from + "=" + to);
            }
        }
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        reader_ = std::thread([this] { read_lines(); });
    }
    ~UpdaterDriver() { finish(); }

    int call(const std::string& cmd) {
        int id = ++next_id_;
        std::string line = json({{"id", id}, {"window", "main"}, {"cmd", cmd}, {"args", json::object()}}).dump() + "\n";
        if (::write(to_, line.data(), line.size()) < 0) ADD_FAILURE() << "driver gone";
        return id;
    }

    /// The first printed line from index `from` on that satisfies `pred`, waiting up to `limit`.
    json wait_for(const std::function<bool(const json&)>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60),
                  std::size_t* at = nullptr, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::size_t i = from;
        bool found = cv_.wait_for(lock, limit, [&] {
            for (; i < lines_.size(); ++i)
                if (pred(lines_[i])) return true;
            return closed_;
        });
        if (!found || i >= lines_.size()) return json();
        if (at) *at = i;
        return lines_[i];
    }
    json answer(int id) {
        return wait_for([id](const json& l) { return l.contains("id") && l["id"] == id; });
    }
    /// The first "update:state" payload that satisfies `pred`.
    json state_where(const std::function<bool(const json&)>& pred) {
        json l = wait_for([&](const json& x) { return x.value("event", "") == "update:state" && pred(x["payload"]); });
        return l.is_null() ? l : l["payload"];
    }

    /// Every "update:state" payload so far.
    std::vector<json> states() {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (const auto& l : lines_)
            if (l.value("event", "") == "update:state") out.push_back(l["payload"]);
        return out;
    }
    bool saw_event(const std::string& name) {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.value("event", "") == name) return true;
        return false;
    }

    /// Closes standard input and waits for the driver; its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        ::close(to_);
        return reap();
    }
    /// Waits at most `limit` for the driver to end by itself, its standard input still open; its exit
    /// status, or -1 when it is still running.
    int wait_exit(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return -1;
        {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limit, [&] { return closed_; })) return -1;
        }
        const int status = reap();
        ::close(to_);
        return status;
    }

private:
    int reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        reader_.join();
        ::close(from_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    void read_lines() {
        std::string pending;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                auto parsed = json::parse(pending.substr(0, nl), nullptr, false);
                pending.erase(0, nl + 1);
                std::lock_guard lock(mutex_);
                if (!parsed.is_discarded()) lines_.push_back(std::move(parsed));
                cv_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    int next_id_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> lines_;
    bool closed_ = false;
};

bool wait_for_file(const fs::path& p) {
    return korvi::testing::wait_for([&] { return fs::exists(p); });
}

// A data folder, two signing keys, the fake installer signed by the update key and the key file.
struct Fixture {
    TmpDir dir;
    fs::path data = dir / "data";
    fs::path marker = dir / "installer-ran";
    korvi::testing::MinisignKey update_key;
    korvi::testing::MinisignKey other_key;
    fs::path key_file = dir / "launcher-update-key.txt";
    std::string installer_bytes;
    std::string signature;

    Fixture() {
        fs::create_directories(data);
        korvi::testing::write_file(key_file, update_key.public_key_text() + "\n");
        installer_bytes = installer_script(marker) + "# " + std::string(40000, 'k') + "\n";
        signature = update_key.sign(installer_bytes);
    }
    void stage_on_disk(const std::string& meta, const std::string& bytes) const {
        fs::create_directories(data / "updates");
        korvi::testing::write_file(data / "updates" / "staged.json", meta);
        korvi::testing::write_file(data / "updates" / "installer.bin", bytes);
    }
};

std::string install_id_of(const fs::path& data) {
    auto prefs = json::parse(korvi::testing::read_file(data / "prefs.json"), nullptr, false);
    return prefs.is_object() ? prefs.value("install_id", "") : "";
}

}  // namespace

TEST(UpdateDrive, AVerifyingPairInTheUpdatesFolderInstallsWithoutADownload) {
    Fixture f;
    HttpsServer server;
    server.route("GET", endpoint_path, ScriptedAnswer::json(release_doc("0.22.0", f.signature).dump()));
    // Members the launcher does not know are skipped.
    f.stage_on_disk(json({{"version", "0.22.0"}, {"signature", f.signature}, {"from", "0.21.1"}}).dump(),
                    f.installer_bytes);

    UpdaterDriver drive(f.data, f.key_file.string(), 50, &server);
    ASSERT_FALSE(drive.wait_for([](const json& l) { return l.value("event", "") == "update:installing"; }).is_null());
    // The launcher ends once its installer runs; the driver with it, its input still open.
    EXPECT_EQ(drive.wait_exit(std::chrono::seconds(60)), 0);
    ASSERT_TRUE(wait_for_file(f.marker));
    EXPECT_EQ(korvi::testing::read_file(f.marker), "--passive\n");

    auto states = drive.states();
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states[0]["phase"], "checking");
    EXPECT_EQ(states[states.size() - 2]["phase"], "ready");
    EXPECT_EQ(states[states.size() - 2]["progress"], 100);
    EXPECT_EQ(states.back()["phase"], "installing");
    EXPECT_EQ(states.back()["latest"], "0.22.0");
    EXPECT_EQ(states.back()["mandatory"], true);
    for (const auto& s : states) EXPECT_NE(s["phase"], "downloading");
    EXPECT_TRUE(server.requests_to(installer_path).empty());

    auto asked = server.requests_to(endpoint_path);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "updates.korvi.drovanel.net");
    EXPECT_EQ(asked[0].headers["accept"], "application/json");
    EXPECT_TRUE(std::regex_match(asked[0].headers["x-dvn-install"], std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(asked[0].headers["x-dvn-install"], install_id_of(f.data));
}

TEST(UpdateDrive, AFirstCheckThatFindsAReleaseDownloadsStagesAndInstalls) {
    Fixture f;
    HttpsServer server;
    // The first endpoint is down; the second answers. Notes are cut to 6000 characters, not bytes.
    std::string notes;
    for (int i = 0; i < 3250; ++i) notes += "é\xC5\xA1";
    server.route("GET", endpoint_path, [&](const LoggedRequest& r) {
        if (r.host == "updates.korvi.drovanel.net") return ScriptedAnswer::json("{}", 503);
        return ScriptedAnswer::json(release_doc("0.22.0", f.signature, notes, "2025-06-01T23:59:59.5+02:00").dump());
    });
    server.route("GET", installer_path, ScriptedAnswer{200, {{"Content-Type", "application/octet-stream"}}, f.installer_bytes});
    // A stored pair whose installer was swapped does not verify: it is removed, then downloaded again.
    f.stage_on_disk(json({{"version", "0.22.0"}, {"signature", f.signature}}).dump(), "#!/bin/sh\nexit 0\n");

    UpdaterDriver drive(f.data, f.key_file.string(), 50, &server);
    ASSERT_FALSE(drive.wait_for([](const json& l) { return l.value("event", "") == "update:installing"; }).is_null());
    EXPECT_EQ(drive.finish(), 0);
    ASSERT_TRUE(wait_for_file(f.marker));
    EXPECT_EQ(korvi::testing::read_file(f.marker), "--passive\n");

    // The verified pair is kept for the next start.
    EXPECT_EQ(korvi::testing::read_file(f.data / "updates" / "installer.bin"), f.installer_bytes);
    EXPECT_EQ(korvi::testing::read_file(f.data / "updates" / "staged.json"),
              R"({"version":"0.22.0","signature":")" + f.signature + R"("})");

    auto got = server.requests_to(installer_path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].headers["accept"], "application/octet-stream");
    EXPECT_EQ(got[0].headers["x-dvn-install"], install_id_of(f.data));

    auto states = drive.states();
    json found;
    int last_progress = -1;
    bool downloading = false;
    for (const auto& s : states) {
        if (s["latest"] == "0.22.0" && found.is_null()) found = s;
        if (s["phase"] == "downloading") {
            downloading = true;
            int p = s["progress"];
            EXPECT_GT(p, last_progress);  // one event per whole-percent change
            last_progress = p;
        }
    }
    EXPECT_TRUE(downloading);
    ASSERT_FALSE(found.is_null());
    ASSERT_TRUE(found["notes"].is_string()) << found;
    EXPECT_EQ(found["pubDate"], "2025-06-01 23:59:59.5 +02:00:00");
    EXPECT_EQ(found["notes"].get<std::string>(), notes.substr(0, 3000 * 4));
    EXPECT_EQ(found["mandatory"], true);
    EXPECT_GT(found["lastCheckMs"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(states[states.size() - 2]["phase"], "ready");
    EXPECT_EQ(states[states.size() - 2]["progress"], 100);
    EXPECT_EQ(states.back()["phase"], "installing");
}

TEST(UpdateDrive, AnInstallerSignedByAnotherKeyGetsOneAttemptAndNeverRuns) {
    Fixture f;
    HttpsServer server;
    // The document carries the other key's signature over the same installer.
    server.route("GET", endpoint_path, ScriptedAnswer::json(release_doc("0.22.0", f.other_key.sign(f.installer_bytes)).dump()));
    server.route("GET", installer_path, ScriptedAnswer{200, {}, f.installer_bytes});

    UpdaterDriver drive(f.data, f.key_file.string(), 50, &server);
    json failed = drive.state_where([](const json& s) { return s["phase"] == "error"; });
    ASSERT_FALSE(failed.is_null());
    EXPECT_NE(failed["error"].get<std::string>().find("signature"), std::string::npos) << failed;
    // The loop goes on with its first back-off.
    ASSERT_FALSE(drive.state_where([](const json& s) { return s["nextCheckMs"] != 0; }).is_null());
    EXPECT_EQ(drive.finish(), 0);
    EXPECT_EQ(server.requests_to(installer_path).size(), 1u);
    // The installer is only ever started after "update:installing", which the driver, now ended, never
    // printed: nothing can have started it.
    EXPECT_FALSE(drive.saw_event("update:installing"));
    EXPECT_FALSE(fs::exists(f.marker));
    EXPECT_FALSE(fs::exists(f.data / "updates"));
}

TEST(UpdateDrive, FailedChecksBackOffAndAWakeUpChecksAtOnce) {
    Fixture f;
    HttpsServer server;
    std::atomic<bool> down{false};
    server.route("GET", endpoint_path, [&](const LoggedRequest&) {
        return down ? ScriptedAnswer::json(R"({"error":"maintenance"})", 503) : ScriptedAnswer{204, {}, ""};
    });
    UpdaterDriver drive(f.data, f.key_file.string(), 50, &server);

    // The first check answers: the regular wait of 30 minutes.
    json first = drive.state_where([](const json& s) { return s["nextCheckMs"] != 0; });
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["phase"], "up_to_date");
    const auto checked = first["lastCheckMs"].get<std::int64_t>();
    EXPECT_NEAR(first["nextCheckMs"].get<std::int64_t>() - checked, 1'800'000, 30'000);

    // Neither endpoint gives a document any more; a wake-up checks at once, then failures wait 60, 120,
    // 300, 600 and 1800 s.
    down = true;
    int woken = drive.call("check_for_update");
    EXPECT_EQ(drive.answer(woken)["ok"]["phase"], "up_to_date");  // the state before the woken check
    std::vector<std::int64_t> next{first["nextCheckMs"].get<std::int64_t>()};
    std::size_t from = 0;
    while (next.size() < 6) {
        std::size_t at = 0;
        json s = drive.wait_for(
            [&](const json& l) {
                return l.value("event", "") == "update:state" && l["payload"]["phase"] == "error" &&
                       l["payload"]["nextCheckMs"] != next.back();
            },
            std::chrono::seconds(60), &at, from);
        ASSERT_FALSE(s.is_null()) << "after " << next.size() - 1 << " failures";
        EXPECT_EQ(s["payload"]["error"], "Could not fetch a valid release JSON from the remote");
        EXPECT_EQ(s["payload"]["lastCheckMs"], checked);  // a failed check does not change it
        next.push_back(s["payload"]["nextCheckMs"]);
        from = at + 1;
    }
    const std::int64_t expected[] = {60'000, 120'000, 300'000, 600'000, 1'800'000};
    // The first failed check started after the wake-up, which this test sent some time after the last
    // answer: the gap is its wait and what passed since then, which stays under the next step's 120 s.
    EXPECT_GE(next[1] - checked, expected[0]);
    EXPECT_LT(next[1] - checked, expected[1]);
    // Each next check is planned when the check before it has ended: the gap between two plans is the
    // wait, plus the time the check took, which a busy machine stretches (at this scale a real second is
    // 50 s of the driver's clock); steps at least 180 s apart still tell every wait from the next.
    for (std::size_t k = 2; k < next.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(next[k] - next[k - 1], expected[k - 1] - 30'000);
        EXPECT_LT(next[k] - next[k - 1], expected[k - 1] + 90'000);
    }
    EXPECT_EQ(drive.finish(), 0);
}

TEST(UpdateDrive, ApplyUpdateFailuresLeaveTheStateUsable) {
    Fixture f;
    HttpsServer server;
    std::atomic<int> stage{0};
    server.route("GET", endpoint_path, [&](const LoggedRequest&) {
        if (stage == 0) return ScriptedAnswer::json(release_doc("0.21.1", f.signature).dump());
        return ScriptedAnswer::json(release_doc("0.22.0", f.signature).dump());
    });
    std::atomic<int> installer_mode{0};
    server.route("GET", installer_path, [&](const LoggedRequest&) {
        ScriptedAnswer a;
        if (installer_mode == 0) {
            a.announced_length = 600ull * 1024 * 1024;
            a.body = "#!/bin/sh\n";
        } else {
            a.status = 503;
            a.body = "busy";
        }
        return a;
    });
    f.stage_on_disk(json({{"version", "0.21.1"}, {"signature", f.signature}}).dump(), f.installer_bytes);

    UpdaterDriver drive(f.data, f.key_file.string(), 100, &server);
    // A lower version is no update: the loop's first check removes the stored pair.
    ASSERT_FALSE(drive.state_where([](const json& s) { return s["nextCheckMs"] != 0; }).is_null());
    EXPECT_EQ(drive.states().back()["phase"], "up_to_date");
    EXPECT_FALSE(fs::exists(f.data / "updates"));

    json none = drive.answer(drive.call("apply_update"));
    EXPECT_EQ(none["err"], json({{"kind", "server"}, {"message", "No update is available"}}));

    // An installer larger than the launcher accepts: refused on its Content-Length, not retried.
    stage = 1;
    json large = drive.answer(drive.call("apply_update"));
    EXPECT_EQ(large["err"], json({{"kind", "server"}, {"message", "The update is larger than the launcher accepts"}}));
    EXPECT_EQ(server.requests_to(installer_path).size(), 1u);
    // The phase the attempt stopped in goes back, so "Check now" works again.
    EXPECT_EQ(drive.states().back()["phase"], "up_to_date");

    // A server that answers 503 gets three attempts.
    installer_mode = 1;
    server.clear_log();
    json busy = drive.answer(drive.call("apply_update"));
    EXPECT_EQ(busy["err"], json({{"kind", "server"}, {"message", "Download request failed with status: 503"}}));
    EXPECT_EQ(server.requests_to(installer_path).size(), 3u);
    EXPECT_EQ(drive.states().back()["phase"], "up_to_date");
    EXPECT_EQ(drive.finish(), 0);
    EXPECT_FALSE(fs::exists(f.marker));
}
