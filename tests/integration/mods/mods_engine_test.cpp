// The mods engine in process, against the file-host stand-in and a FiveM tree under the test's own
// local data folder: installs, updates, removals, the skip rule, hostile packs, a second run while one
// works, repair, and a fault-injection loop over every write, rename and ledger save of a run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/game_running.hpp"
#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_app.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_engine.hpp"
#include "mods/mods_ledger.hpp"
#include "mods/pack_files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using korvi::testing::FileHostStandIn;
using korvi::testing::ScriptedAnswer;
using korvi::testing::catalog_mod_with;
using korvi::testing::sha256_hex;
using namespace std::chrono_literals;

// Publishes a signed catalogue on a local file host, sends the mods commands to an app running in
// the same process, and compares three things: the command's answer, the names and bytes in the
// mods folder, and the saved ledger. The host's request log and the app's events show how much
// work a run did, so a test clears the log just before the call it wants to count. The fault hook,
// game flag, time scale and catalogue cache are shared by the whole process, so the fixture resets
// them between tests.
korvi::testing::MinisignKey& signing_key() {
    // Made on first use and then kept for the whole process, so the public key handed to each app
    // matches the signature that publish() makes.
    static korvi::testing::MinisignKey key;
    return key;
}

/// Bytes of a pack: `n` bytes that differ from those of any other seed.
std::string pack_bytes(std::size_t n, char seed) {
    // The bytes step by 31, an odd number, so 256 neighbours are all different, and i >> 8 moves
    // the pattern on by one in each next block. With seed 'a' (97), byte 0 is 97, byte 1 is 128
    // and byte 256 is 98, because 31 * 256 is 0 modulo 256.
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31 + (i >> 8));
    return s;
}

// Builds the whole error object, so an equality check against an answer also fails on an extra or
// missing member.
json error(std::string_view kind, std::string_view message) { return {{"kind", kind}, {"message", message}}; }

class ModsEngine : public ::testing::Test {
protected:
    // Environment, folder tree and host options must be ready first, because the app is built last
    // from all of them.
    ModsEngine() {
        korvi::mods::clear_catalog_cache_for_tests();
        // The old value is copied into a string, since the pointer from getenv may no longer be
        // valid after setenv.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_home_ = old;
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        // Only the parent of this folder is created here. The folder itself stays absent until
        // something makes it, which lets a test show that a refused run did not touch it.
        mods_ = home_ / "FiveM" / "FiveM.app" / "mods";
        fs::create_directories(home_ / "FiveM" / "FiveM.app");
        // This file is what makes the tree count as a FiveM installation: a test removes it to get
        // the "not found" answers.
        korvi::testing::write_file(home_ / "FiveM" / "FiveM.exe", "MZ");
        korvi::testing::TestAppOptions o;
        o.workers = 2;
        o.blocking = 2;
        // The connect map leads the app to the local host, the CA file lets it accept that host's
        // certificate, and the public key lets it check the catalogue's signature.
        o.test.connect = host_.server().connect_map();
        o.test.extra_ca_file = host_.server().ca_file().string();
        o.test.catalog_public_key = signing_key().public_key_text();
        app_ = std::make_unique<korvi::testing::TestApp>(o);
    }
    ~ModsEngine() override {
        // The app goes first, so that it is gone before the shared hook, flag and clock change and
        // before the host it talks to is destroyed.
        app_.reset();
        korvi::mods::clear_catalog_cache_for_tests();
        korvi::mods::engine_fault_hook = nullptr;
        korvi::base::game_running_flag = false;
        korvi::base::set_time_scale(1.0);
        if (saved_home_) ::setenv("XDG_DATA_HOME", saved_home_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

    /// Publishes a signed catalogue of `mods` and serves every pack in `packs`.
    void publish(const ordered_json& mods, const std::vector<std::string>& packs = {}) {
        // The serial rises with each publish, starting at 1, so a second catalogue in the same
        // test is newer than the first.
        const std::string text = korvi::testing::catalog_text(++serial_, mods);
        host_.publish(text, signing_key().sign(text));
        // A pack left out of `packs` is still listed in the catalogue but not put on the host,
        // which is how a test gets a download that fails.
        for (const auto& p : packs) host_.put_object(p);
    }

    // The flag says whether the command succeeded, and the json is then its result, otherwise its
    // error object.
    std::pair<bool, json> call(std::string_view command, json args = json::object()) {
        return t().call(command, std::move(args));
    }

    // Loaded again on each call and returned by value: changing the copy has no effect until the
    // test saves it.
    korvi::mods::ModsLedger ledger() { return korvi::mods::load_mods_ledger(*app_->app); }
    korvi::testing::TestApp& t() { return *app_; }

    /// Names in FiveM's mods folder.
    std::set<std::string> folder() const {
        // With the error_code overload a missing folder yields an empty set instead of an
        // exception. Temporary downloads are listed too, so an empty set also means that none was
        // left.
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(mods_, ec)) names.insert(e.path().filename().string());
        return names;
    }
    bool has_temp_file() const {
        for (const auto& n : folder())
            if (n.starts_with(".korvi-download-")) return true;
        return false;
    }
    // Counts since the last clear_log(), and only pack downloads, so catalogue and signature
    // fetches do not disturb the numbers.
    std::size_t pack_requests() const {
        std::size_t n = 0;
        for (const auto& r : host_.requests())
            if (r.path.starts_with("/mods/objects/")) ++n;
        return n;
    }
    /// Every file the ledger records is in the folder with the recorded digest.
    void expect_ledger_verified() {
        // The check goes from ledger to folder only. An empty ledger passes, and a file without a
        // record is not noticed, so tests that care about those cases also compare folder() or the
        // size of `installed`.
        for (const auto& [id, entry] : ledger().installed)
            for (const auto& f : entry.files)
                EXPECT_EQ(sha256_hex(korvi::testing::read_file(mods_ / f.name)), f.sha256) << id << " " << f.name;
    }

    korvi::testing::TmpDir home_;
    fs::path mods_;
    // Empty when the variable was not set at the start, in which case the destructor unsets it
    // rather than leaving an empty value.
    std::optional<std::string> saved_home_;
    // Declared before app_, so it is destroyed after it and the app never outlives its server.
    FileHostStandIn host_;
    std::unique_ptr<korvi::testing::TestApp> app_;
    std::uint64_t serial_ = 0;
};

// The region is sent as "vc" while the catalogue marks the packs with "vo", so this also covers
// the step from one code to the other.
TEST_F(ModsEngine, EnsureForVcInstallsExactlyThePacksRequiredOnVo) {
    const std::string a1 = pack_bytes(300'000, 'a'), a2 = pack_bytes(1000, 'b'), v = pack_bytes(5000, 'v');
    const std::string e = pack_bytes(700, 'e'), plain = pack_bytes(800, 'p');
    auto alpha = catalog_mod_with("alpha", {a1, a2});
    // One matching entry in the list is enough, so alpha is wanted although it also names "bs".
    // The pack for "en" and the one with no list must both stay out.
    alpha["required_on"] = {"bs", "vo"};
    auto voice = catalog_mod_with("voice", {v});
    voice["required_on"] = {"vo"};
    auto english = catalog_mod_with("english", {e});
    english["required_on"] = {"en"};
    // Here english is first and alpha second, and the view keeps that order: the checks on mods[0]
    // and mods[1] below depend on it.
    publish(ordered_json::array({english, alpha, voice, catalog_mod_with("plain", {plain})}), {a1, a2, v, e, plain});

    auto [ok, view] = call("mods_ensure", {{"region", "vc"}});
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-alpha-alpha-1.rpf", "korvi-alpha-alpha-2.rpf", "korvi-voice-voice-1.rpf"}));
    EXPECT_EQ(sha256_hex(korvi::testing::read_file(mods_ / "korvi-alpha-alpha-1.rpf")), sha256_hex(a1));
    const auto l = ledger();
    // Packs a server requires are recorded in `kept`. `enabled` holds the player's own choices and
    // stays empty, because nobody turned a mod on.
    EXPECT_EQ(l.kept, (std::set<std::string>{"alpha", "voice"}));
    EXPECT_TRUE(l.enabled.empty());
    ASSERT_EQ(l.installed.size(), 2u);
    EXPECT_EQ(l.installed.at("alpha").version, "1.0.0");
    expect_ledger_verified();
    EXPECT_EQ(view["mods"][1]["state"], "installed");
    EXPECT_EQ(view["mods"][0]["state"], "not_installed");

    // One event per finished mod; done never passes total and ends equal to it.
    const auto progress = t().events_named("mods:progress");
    // Two mods finish, so there are at least two events. Reports sent during a download can add
    // more, hence no exact count.
    ASSERT_GE(progress.size(), 2u);
    for (const auto& p : progress) EXPECT_LE(p.payload["done"], p.payload["total"]);
    // The numbers cover the whole run and not one mod: 300,000 + 1,000 for alpha and 5,000 for
    // voice make 306,000. Comparing text also fixes the order of the members.
    EXPECT_EQ(progress.back().text, R"({"modId":"voice","name":"Mod voice","done":306000,"total":306000})");
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u);
    EXPECT_EQ(pack_requests(), 3u);

    // Without a region the bridge refuses before the engine runs: no event.
    auto [no_region, refusal] = call("mods_ensure");
    EXPECT_FALSE(no_region) << refusal;
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u);

    // Everything current: a second ensure downloads nothing and still sends one "mods:changed".
    host_.clear_log();
    auto [again, view2] = call("mods_ensure", {{"region", "vc"}});
    ASSERT_TRUE(again) << view2;
    EXPECT_EQ(pack_requests(), 0u);
    EXPECT_EQ(t().events_named("mods:changed").size(), 2u);
}

// An update has to tell four cases apart: a file that is unchanged, one that was replaced under a
// new name, a mod that left the catalogue, and a file that belongs to the player.
TEST_F(ModsEngine, UpdateKeepsUnchangedFilesRenamesAndRemoves) {
    const std::string one = pack_bytes(2000, '1'), two = pack_bytes(3000, '2'), other = pack_bytes(900, 'o');
    publish(ordered_json::array({catalog_mod_with("alpha", {one, two}), catalog_mod_with("beta", {other})}),
            {one, two, other});
    ASSERT_TRUE(call("mods_set", {{"id", "alpha"}, {"enabled", true}}).first);
    ASSERT_TRUE(call("mods_set", {{"id", "beta"}, {"enabled", true}}).first);
    // Its name lacks the "korvi-" prefix and no ledger entry mentions it, so the update must leave
    // it alone.
    korvi::testing::write_file(mods_ / "player-own.rpf", "mine");
    ASSERT_EQ(korvi::testing::read_file(mods_ / "player-own.rpf"), "mine");

    // Version 2 gives the second file a new name and new bytes, keeps the first; beta leaves the catalogue.
    const std::string two_b = pack_bytes(3100, '3');
    auto alpha = catalog_mod_with("alpha", {one, two_b}, "2.0.0");
    // The name on disk is built from the prefix, the mod's id and this name, giving
    // "korvi-alpha-renamed.rpf". The old second file must disappear, or both versions would lie in
    // the folder.
    alpha["files"][1]["name"] = "renamed.rpf";
    publish(ordered_json::array({alpha}), {two_b});
    host_.clear_log();
    auto [ok, view] = call("mods_update");
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(pack_requests(), 1u) << "only the changed file is downloaded";
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-alpha-alpha-1.rpf", "korvi-alpha-renamed.rpf", "player-own.rpf"}));
    const auto l = ledger();
    EXPECT_EQ(l.installed.at("alpha").version, "2.0.0");
    EXPECT_FALSE(l.installed.contains("beta"));
    EXPECT_TRUE(l.enabled.contains("beta")) << "the choice stays, only the packs go";
    expect_ledger_verified();

    // A recorded file missing on disk is downloaded again even when its record matches.
    fs::remove(mods_ / "korvi-alpha-alpha-1.rpf");
    // The older version makes the record differ from the catalogue's 2.0.0, so the run has a
    // reason to go through alpha's files. The digests stay correct, which leaves the missing file
    // as the only thing to download.
    auto damaged = ledger();
    damaged.installed["alpha"].version = "1.9.0";
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, damaged));
    host_.clear_log();
    ASSERT_TRUE(call("mods_update").first);
    EXPECT_EQ(pack_requests(), 1u);
    expect_ledger_verified();
}

// All rows serve a different answer for the same digest and must end alike: an error, an empty
// folder and no installed entry. Since nothing is installed, each row starts from the same state
// as the one before.
TEST_F(ModsEngine, HostilePacksGetTheirSentenceAndLeaveNoTemporaryFile) {
    const std::string good = pack_bytes(40'000, 'g');
    const std::string sha = sha256_hex(good);
    publish(ordered_json::array({catalog_mod_with("alpha", {good})}));
    ASSERT_TRUE(call("mods_list").first);
    // The choice is written straight into the ledger because mods_set would also start a run, and
    // the rows need to start their own.
    auto choice = ledger();
    choice.enabled = {"alpha"};
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, choice));
    // A single flipped bit in the middle keeps the length right, so only the digest can show the
    // damage.
    std::string wrong = good;
    wrong[20'000] ^= 1;

    struct Row {
        const char* name;
        ScriptedAnswer answer;
        json error;
        double time_scale = 1.0;
    };
    // Length decides the sentence. A body over the published 40,000 bytes "is not the file", while
    // a shorter or altered one "did not match". In the row with pieces, 39,990 bytes arrive first
    // and the last 11 cross the limit, so the excess shows up only in a later read.
    std::vector<Row> rows = {
        {"one byte long", FileHostStandIn::object_answer(good + "x"), error("server", "Mod alpha is not the file Korvi published")},
        {"one byte long, in pieces", FileHostStandIn::object_answer(good + "x", {{39'990, 0ms}, {20, 50ms}}),
         error("server", "Mod alpha is not the file Korvi published")},
        {"one byte short", FileHostStandIn::object_answer(good.substr(1)),
         error("server", "Mod alpha did not match what Korvi published, so it was not installed")},
        {"wrong bytes of the right length", FileHostStandIn::object_answer(wrong),
         error("server", "Mod alpha did not match what Korvi published, so it was not installed")},
        {"not found", ScriptedAnswer{404, {}, "gone"}, error("server", "Mod alpha is not available to download right now")},
        {"moved", ScriptedAnswer{301, {{"Location", "https://files.korvi.drovanel.net/mods/x"}}, ""},
         error("server", "Mod alpha is not available to download right now")},
        // At a time scale of 10 the engine's 60 s wait lasts 6 s, half a second before the client's own
        // 65 s read time-out could speak; the stand-in stays silent for 8 s mid-body.
        {"stall mid-body", FileHostStandIn::object_answer(good, {{10'000, 0ms}, {30'000, 8000ms}}),
         error("offline", "The download stopped. Try again."), 10.0},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        korvi::base::set_time_scale(r.time_scale);
        host_.answer_object(sha, r.answer);
        auto [ok, err] = call("mods_update");
        // Set back before the assertions, since a failing ASSERT leaves the test at once.
        korvi::base::set_time_scale(1.0);
        ASSERT_FALSE(ok);
        EXPECT_EQ(err, r.error);
        EXPECT_TRUE(folder().empty()) << "nothing but verified packs ever lands in the folder";
        EXPECT_TRUE(ledger().installed.empty());
    }

    // The same pack served well installs, and the temporary name was never left behind.
    std::mutex m;
    std::vector<std::pair<std::chrono::steady_clock::time_point, json>> reports;
    // The earlier handler is still called for each event, so whatever it does with them goes on.
    auto keep = t().web.on_emit;
    t().web.on_emit = [&](std::string_view target, std::string_view event, const std::string& text) {
        if (event == "mods:progress") {
            std::lock_guard lock(m);
            reports.emplace_back(std::chrono::steady_clock::now(), json::parse(text));
        }
        keep(target, event, text);
    };
    // Twenty pieces of 2,000 bytes make up the 40,000, and at 60 ms each the download takes about
    // 1.2 s. That is long enough for several reports spaced 250 ms apart.
    std::vector<korvi::testing::ScriptedAnswer::Piece> pieces;
    for (int i = 0; i < 20; ++i) pieces.push_back({2000, 60ms});
    host_.answer_object(sha, FileHostStandIn::object_answer(good, pieces));
    auto [ok, view] = call("mods_update");
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(folder(), std::set<std::string>{"korvi-alpha-alpha-1.rpf"});
    // Reports during the download come more than 250 ms apart; the one for the finished mod follows at once.
    // (Seen here a little after the core read its clock for each: a busy machine may delay one more than
    // the next, so the gaps are allowed that much less.)
    std::lock_guard lock(m);
    ASSERT_GE(reports.size(), 3u);
    // The last gap is left out, because the closing report does not wait its turn. With five
    // reports, i runs from 1 to 3 and the gap between the fourth and fifth is not measured.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GT(reports[i].first - reports[i - 1].first, 200ms) << reports[i].second;
    for (const auto& [at, p] : reports) EXPECT_LE(p["done"], p["total"]);
    EXPECT_EQ(reports.back().second["done"], 40'000);
}

// The host stores packs by digest, so one object serves both mods. Each must still get a file and
// a ledger entry of its own, even though the bytes are already in the folder under the other mod's
// name.
TEST_F(ModsEngine, TwoModsSharingADigestBothInstall) {
    const std::string same = pack_bytes(5000, 's');
    publish(ordered_json::array({catalog_mod_with("alpha", {same}), catalog_mod_with("beta", {same})}), {same});
    ASSERT_TRUE(call("mods_set", {{"id", "alpha"}, {"enabled", true}}).first);
    auto [ok, view] = call("mods_set", {{"id", "beta"}, {"enabled", true}});
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-alpha-alpha-1.rpf", "korvi-beta-beta-1.rpf"}));
    expect_ledger_verified();
}

TEST_F(ModsEngine, SecondRunIsRefusedAtOnceWhileTheFirstWorks) {
    const std::string slow = pack_bytes(30'000, 'w');
    publish(ordered_json::array({catalog_mod_with("alpha", {slow}), catalog_mod_with("beta", {pack_bytes(10, 'b')})}));
    // The pack's second half waits until the other commands have been refused, however slowly they run.
    auto refused = std::make_shared<std::atomic<bool>>(false);
    // The second piece is held back while the predicate returns true. It captures the shared
    // pointer by value, so the flag stays valid for as long as the host keeps this answer, which
    // can be longer than the test body runs.
    host_.answer_object(sha256_hex(slow),
                        FileHostStandIn::object_answer(slow, {{100, 0ms}, {100, 0ms, [refused] { return !refused->load(); }}}));
    auto choice = ledger();
    choice.enabled = {"alpha"};
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, choice));

    // call() waits for the answer, so the slow run needs a thread of its own while the test sends
    // the others.
    auto first = std::async(std::launch::async, [this] { return call("mods_update"); });
    // Opens the gate on every way out of the test, a failed ASSERT included. It is declared after
    // `first` and so destroyed before it. Otherwise the future's destructor would wait for a
    // download that can never finish.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store(true); }
    } release_on_the_way_out{refused};
    // Without this wait one of the commands below could get in first and become the running one,
    // and nothing would be refused.
    ASSERT_TRUE(korvi::testing::wait_for([] { return korvi::mods::mods_busy(); }));
    const std::string before = t().read_file("korvi-mods.json");
    for (const char* command : {"mods_update", "mods_repair", "mods_remove_all"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command), std::make_pair(false, error("local", "Mods are already being updated")));
    }
    EXPECT_EQ(call("mods_ensure", {{"region", "en"}}), std::make_pair(false, error("local", "Mods are already being updated")));
    // This command normally saves the choice before the engine runs, so the refusal has to come
    // earlier still: the ledger text is compared next.
    EXPECT_EQ(call("mods_set", {{"id", "beta"}, {"enabled", true}}),
              std::make_pair(false, error("local", "Mods are already being updated")));
    EXPECT_EQ(t().read_file("korvi-mods.json"), before) << "a refused command saves nothing";
    EXPECT_TRUE(t().events_named("mods:changed").empty()) << "a refusal sends no event";

    refused->store(true);
    auto [ok, view] = first.get();
    ASSERT_TRUE(ok) << view;
    // The single event belongs to the first run, sent once it ended.
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u);
    EXPECT_FALSE(korvi::mods::mods_busy());
}

TEST_F(ModsEngine, FailingModStopsTheRunAfterRecordingTheOnesBefore) {
    const std::string a = pack_bytes(100, 'a'), b = pack_bytes(100, 'b'), c = pack_bytes(100, 'c');
    // Beta's pack is listed but not put on the host, so its download fails between two mods that
    // would succeed.
    publish(ordered_json::array({catalog_mod_with("alpha", {a}), catalog_mod_with("beta", {b}), catalog_mod_with("gamma", {c})}),
            {a, c});
    auto choice = ledger();
    choice.enabled = {"alpha", "beta", "gamma"};
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, choice));
    auto [ok, err] = call("mods_update");
    ASSERT_FALSE(ok);
    EXPECT_EQ(err, error("server", "Mod beta is not available to download right now"));
    // Alpha was recorded as soon as it was done, so the later failure does not lose it. The run
    // then stops instead of skipping to gamma.
    const auto l = ledger();
    EXPECT_TRUE(l.installed.contains("alpha"));
    EXPECT_FALSE(l.installed.contains("beta"));
    EXPECT_FALSE(l.installed.contains("gamma"));
    EXPECT_TRUE(host_.requests_to("/mods/objects/" + sha256_hex(c) + ".rpf").empty()) << "gamma is not attempted";
    // A run that started sends its event even when it fails, unlike one refused because another is
    // working.
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u);
}

TEST_F(ModsEngine, GameRunningAndMissingFiveMOnlyMatterWhenThereIsPackWork) {
    const std::string a = pack_bytes(100, 'a');
    publish(ordered_json::array({catalog_mod_with("alpha", {a})}), {a});
    korvi::base::game_running_flag = true;
    // No mod is enabled yet, so there is nothing to install or remove and the running game does
    // not matter.
    auto [ok, view] = call("mods_update");
    EXPECT_TRUE(ok) << "nothing to do: the game may run";
    auto [ok2, err] = call("mods_set", {{"id", "alpha"}, {"enabled", true}});
    ASSERT_FALSE(ok2);
    EXPECT_EQ(err, error("forbidden", "Close FiveM first: mods can only change while it is closed"));
    EXPECT_TRUE(ledger().enabled.contains("alpha")) << "the choice was saved before the engine ran";
    // The refusal comes before any change on disk: even the mods folder has not been created.
    EXPECT_FALSE(fs::exists(mods_));
    korvi::base::game_running_flag = false;

    // Alpha is still enabled and not installed, so this update has work to do and needs FiveM. The
    // game flag was cleared first, so that its refusal cannot hide this one.
    fs::remove(home_ / "FiveM" / "FiveM.exe");
    auto [ok3, err3] = call("mods_update");
    ASSERT_FALSE(ok3);
    EXPECT_EQ(err3, error("not_found", "FiveM was not found, so mods cannot be installed"));
    EXPECT_EQ(call("mods_repair"), std::make_pair(false, error("not_found", "FiveM was not found")));
}

TEST_F(ModsEngine, SetRulesAndRemovalsThatCannotDelete) {
    const std::string a = pack_bytes(100, 'a'), r = pack_bytes(100, 'r');
    auto required = catalog_mod_with("req", {r});
    required["required_on"] = {"en"};
    publish(ordered_json::array({catalog_mod_with("alpha", {a}), required}), {a, r});
    // Installs the required pack, so the ledger already lists it when the test tries to turn it
    // off.
    ASSERT_TRUE(call("mods_ensure", {{"region", "en"}}).first);
    // The two refused calls below must leave the ledger file the same byte for byte.
    const std::string before = t().read_file("korvi-mods.json");

    EXPECT_EQ(call("mods_set", {{"id", "nope"}, {"enabled", true}}),
              std::make_pair(false, error("not_found", "That mod is not in the catalogue")));
    EXPECT_EQ(call("mods_set", {{"id", "req"}, {"enabled", false}}),
              std::make_pair(false, error("forbidden", "This pack is required on a server you play, so it stays installed")));
    EXPECT_EQ(t().read_file("korvi-mods.json"), before);

    // With a catalogue held in memory, turning a mod on asks the file host for the pack only.
    host_.clear_log();
    ASSERT_TRUE(call("mods_set", {{"id", "alpha"}, {"enabled", true}}).first);
    EXPECT_TRUE(host_.requests_to(FileHostStandIn::signature_path).size() == 1u) << "the engine refreshes once";

    // A pack that cannot be deleted stays on record and the run says so.
    fs::remove(mods_ / "korvi-alpha-alpha-1.rpf");
    // A folder with something in it takes the pack's place, because a plain remove fails on it for
    // every user. Removing write permission would not stop a test run as root.
    fs::create_directories(mods_ / "korvi-alpha-alpha-1.rpf" / "inside");
    auto [ok, err] = call("mods_set", {{"id", "alpha"}, {"enabled", false}});
    ASSERT_FALSE(ok);
    EXPECT_EQ(err, error("local", "Could not write to FiveM's mods folder"));
    // Choice and record part ways here: the mod is no longer enabled, but its entry stays because
    // something still lies under the pack's name. The required pack is not affected by the
    // failure.
    const auto l = ledger();
    ASSERT_TRUE(l.installed.contains("alpha"));
    EXPECT_FALSE(l.enabled.contains("alpha"));
    EXPECT_TRUE(fs::exists(mods_ / "korvi-req-req-1.rpf"));
}

TEST_F(ModsEngine, RepairDownloadsTruncatedAndSameLengthDamagedPacksAgain) {
    const std::string a1 = pack_bytes(10'000, 'a'), a2 = pack_bytes(20'000, 'A'), b = pack_bytes(5000, 'b');
    publish(ordered_json::array({catalog_mod_with("alpha", {a1, a2}), catalog_mod_with("beta", {b})}), {a1, a2, b});
    ASSERT_TRUE(call("mods_set", {{"id", "alpha"}, {"enabled", true}}).first);
    ASSERT_TRUE(call("mods_set", {{"id", "beta"}, {"enabled", true}}).first);

    // The length alone gives this one away: 4,000 bytes where the ledger has 10,000.
    korvi::testing::write_file(mods_ / "korvi-alpha-alpha-1.rpf", a1.substr(0, 4000));  // cut short
    std::string flipped = a2;
    // One changed bit leaves the length at 20,000, so repair has to read the file and compare
    // digests to find it. Beta is intact and shows that good packs are not fetched again.
    flipped[77] ^= 0x40;
    korvi::testing::write_file(mods_ / "korvi-alpha-alpha-2.rpf", flipped);  // same length, other bytes
    host_.clear_log();
    auto [ok, view] = call("mods_repair");
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(pack_requests(), 2u) << "both damaged files, and only they, come again";
    expect_ledger_verified();
    EXPECT_EQ(view["mods"][0]["state"], "installed");
    EXPECT_EQ(ledger().installed.at("alpha").version, "1.0.0");
}

TEST_F(ModsEngine, RepairNeverOpensLedgerNamesThatEscapeOrDoNotEnd) {
    const std::string a = pack_bytes(100, 'a');
    publish(ordered_json::array({catalog_mod_with("alpha", {a})}), {a});
    ASSERT_TRUE(call("mods_set", {{"id", "alpha"}, {"enabled", true}}).first);
    korvi::testing::write_file(home_ / "FiveM" / "FiveM.app" / "x.rpf", "outside");
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here,
    // so a mistake shows as a hang.
    ASSERT_EQ(::mkfifo((mods_ / "korvi-fifo.rpf").c_str(), 0600), 0);
    fs::create_directories(mods_ / "korvi-dir.rpf");
    auto l = ledger();
    // All three names carry the "korvi-" prefix, so the prefix alone cannot rule them out. The
    // sizes are ones such entries can report on Linux, 0 for a FIFO and 4096 for a folder, so
    // comparing lengths would not reject them either.
    l.installed["alpha"].files.push_back({"korvi-../x.rpf", std::string(64, 'a'), 7});
    l.installed["alpha"].files.push_back({"korvi-fifo.rpf", std::string(64, 'a'), 0});
    l.installed["alpha"].files.push_back({"korvi-dir.rpf", std::string(64, 'a'), 4096});
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, l));

    auto [ok, view] = call("mods_repair");  // would hang on the FIFO if it were opened
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(korvi::testing::read_file(home_ / "FiveM" / "FiveM.app" / "x.rpf"), "outside");
    const auto after = ledger();
    // Repair drops the three entries without a usable file and keeps the real pack's record.
    ASSERT_EQ(after.installed.at("alpha").files.size(), 1u);
    EXPECT_EQ(after.installed.at("alpha").files[0].name, "korvi-alpha-alpha-1.rpf");
}

TEST_F(ModsEngine, FaultInjectionLeavesOnlyVerifiedPacksOnRecord) {
    const std::string a1 = pack_bytes(300'000, 'a'), a2 = pack_bytes(1000, 'b'), b = pack_bytes(2000, 'c');
    publish(ordered_json::array({catalog_mod_with("alpha", {a1, a2}), catalog_mod_with("beta", {b})}), {a1, a2, b});
    fs::create_directories(mods_);
    korvi::testing::write_file(mods_ / "player-own.rpf", "mine");
    korvi::testing::write_file(home_ / "FiveM" / "FiveM.app" / "citizen.ini", "keep");
    // A ledger with choices but nothing installed. It is saved again at the start of each round,
    // to go with the emptied folder.
    auto choice = ledger();
    choice.enabled = {"alpha", "beta"};

    // The loop needs no step count. Round n fails step n, and the first round that has fewer than
    // n steps succeeds and ends it. For a run of 12 steps, rounds 1 to 12 fail and round 13 goes
    // through.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("failing step " + std::to_string(n));
        // Both finished packs and leftover temporary files go, so every round does the same steps
        // in the same order. The player's file matches neither prefix.
        for (const auto& name : folder())
            if (name.starts_with("korvi-") || name.starts_with(".korvi-")) fs::remove(mods_ / name);
        ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, choice));
        int step = 0;
        std::string failed_step;
        // The engine passes the kind of step it is about to do, and true makes that step fail.
        // Only the nth call returns true, so each round has exactly one fault.
        korvi::mods::engine_fault_hook = [&](std::string_view s) {
            if (++step != n) return false;
            failed_step = s;
            return true;
        };
        auto [ok, answer] = call("mods_update");
        // Cleared at once, because the lambda refers to variables that end with this round.
        korvi::mods::engine_fault_hook = nullptr;
        if (failed_step.empty()) {
            ASSERT_TRUE(ok) << answer;
            break;  // every step has failed once
        }
        ASSERT_FALSE(ok) << failed_step;
        EXPECT_EQ(korvi::testing::read_file(mods_ / "player-own.rpf"), "mine");
        EXPECT_EQ(korvi::testing::read_file(home_ / "FiveM" / "FiveM.app" / "citizen.ini"), "keep");
        // Depending on the step, the ledger may hold no mod, alpha or more. Whatever it lists must
        // be complete on disk, so a record may never come before its files.
        expect_ledger_verified();
        // Only a failed write or rename leaves the temporary file, for the next download to truncate.
        if (failed_step == "save") {
            EXPECT_FALSE(has_temp_file());
            EXPECT_EQ(answer["message"], "Could not save the mods record");
        }
        if (failed_step == "write") {
            EXPECT_EQ(answer["message"], "FiveM's mods folder is full or not writable");
        }
        if (failed_step == "rename") {
            EXPECT_EQ(answer["message"], "Could not move the pack into FiveM's mods folder");
        }
    }
    expect_ledger_verified();
    // The round without a fault started from the same emptied state, so both mods were installed
    // in that one run.
    EXPECT_EQ(ledger().installed.size(), 2u);
}

}  // namespace
