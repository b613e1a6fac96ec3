// The mods commands in process, against the file-host stand-in: the catalogue refresh with its cache
// and fallback, "mods_list" and "mods_remove_all" with the ledger, FiveM's mods folder and the events.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/game_running.hpp"
#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_app.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_ledger.hpp"
#include "mods/pack_files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using korvi::testing::FileHostStandIn;
using korvi::testing::catalog_mod;
using korvi::testing::catalog_text;

// Calls the mods commands through an in-process TestApp whose connections are mapped to a local
// file host, then checks the answer, the saved files, the ledger, the host's request log and the
// events. A test scripts the host, usually with publish(), and then calls a command. The key
// returned here is a function-local static, made on first use and shared, so the public key given
// to the app matches the signatures. The cached catalogue and the busy and game flags live outside
// the app object, so the fixture resets them. RemoveAll adds a FiveM tree and a filled ledger to
// that fixture.
korvi::testing::MinisignKey& file_host_key() {
    static korvi::testing::MinisignKey key;
    return key;
}

class ModsCommands : public ::testing::Test {
protected:
    // The options must be complete before the app is built, because they carry the host's address
    // map, its CA file and the key that catalogue signatures are checked against. The cache is
    // cleared first so that a catalogue left in memory by an earlier test cannot answer for this
    // one.
    ModsCommands() {
        korvi::mods::clear_catalog_cache_for_tests();
        korvi::testing::TestAppOptions o;
        o.test.connect = host_.server().connect_map();
        o.test.extra_ca_file = host_.server().ca_file().string();
        o.test.catalog_public_key = file_host_key().public_key_text();
        app_ = std::make_unique<korvi::testing::TestApp>(o);
    }
    ~ModsCommands() override {
        korvi::mods::clear_catalog_cache_for_tests();
        // A flag left set would make mods_remove_all refuse to work in later tests of the same
        // process.
        korvi::base::game_running_flag = false;
        korvi::mods::mods_busy_flag = false;
    }

    /// Publishes a signed catalogue of `serial` with `mods` (two plain mods by default).
    std::string publish(std::uint64_t serial, ordered_json mods = nullptr) {
        // The default nullptr becomes a JSON null, which stands for no argument. An empty array is
        // not null, so it publishes a catalogue without mods.
        if (mods.is_null()) mods = ordered_json::array({catalog_mod("alpha"), catalog_mod("beta")});
        const std::string text = catalog_text(serial, mods);
        last_signature_ = file_host_key().sign(text);
        host_.publish(text, last_signature_);
        return text;
    }

    korvi::mods::ModsLedger ledger() { return korvi::mods::load_mods_ledger(*app_->app); }
    korvi::testing::TestApp& t() { return *app_; }

    // Declared before app_ and therefore destroyed after it: the host still stands while the app
    // shuts down.
    FileHostStandIn host_;
    std::unique_ptr<korvi::testing::TestApp> app_;
    std::string last_signature_;
};

TEST_F(ModsCommands, ListFetchesSignatureFirstKeepsThePairAndRaisesTheSerial) {
    const std::string text = publish(12);
    auto [ok, view] = t().call("mods_list", json::object());
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(view["serial"], 12);
    ASSERT_EQ(view["mods"].size(), 2u);
    EXPECT_EQ(view["mods"][0]["state"], "not_installed");

    const auto requests = host_.requests();
    // Stops the test when a request is missing, since requests[1] below would then read past the
    // end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, FileHostStandIn::signature_path);
    EXPECT_EQ(requests[1].path, FileHostStandIn::catalog_path);
    // no-cache asks any HTTP cache on the way to check with the origin first, so a stale copy is
    // not served. A missing header makes at() throw, which fails the test too.
    for (const auto& r : requests) EXPECT_EQ(r.headers.at("cache-control"), "no-cache");

    // Compared byte for byte: the signature covers the exact text, so a reformatted copy would no
    // longer verify against the stored signature.
    EXPECT_EQ(t().read_file("korvi-mods-catalog.json"), text);
    EXPECT_EQ(t().read_file("korvi-mods-catalog.json.sig"), last_signature_);
    EXPECT_EQ(ledger().serial_seen, 12u);
    EXPECT_TRUE(t().events_named("mods:changed").empty()) << "listing emits nothing";
}

// One app goes through five refreshes, and each builds on the files and serial left by the one
// before: 12 is stored, 9 refused, a tampered 12 refused, another 12 accepted, and 3 refused with
// no usable cache.
TEST_F(ModsCommands, RefreshFallsBackToTheVerifiedCacheAndNeverLowersTheSerial) {
    const std::string first = publish(12);
    ASSERT_TRUE(t().call("mods_list", json::object()).first);
    // Read from the file now, because the next publish() overwrites last_signature_.
    const std::string cached_sig = t().read_file("korvi-mods-catalog.json.sig");

    // A signed but older catalogue: refused fresh, the cached one answers, the files stay.
    publish(9, ordered_json::array({catalog_mod("old")}));
    auto [ok, view] = t().call("mods_list", json::object());
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(view["serial"], 12);
    EXPECT_EQ(t().read_file("korvi-mods-catalog.json"), first);
    EXPECT_EQ(t().read_file("korvi-mods-catalog.json.sig"), cached_sig);
    EXPECT_EQ(ledger().serial_seen, 12u);

    // One changed byte: not signed, and again the cache answers.
    std::string tampered = first;
    // The text keeps its length and stays valid JSON, so parsing alone would not notice the
    // change. The signature is made over the untouched text and no longer matches.
    tampered[tampered.find("alpha")] = 'A';
    host_.publish(tampered, file_host_key().sign(first));
    auto [ok2, view2] = t().call("mods_list", json::object());
    ASSERT_TRUE(ok2) << view2;
    EXPECT_EQ(view2["mods"][0]["id"], "alpha");

    // The same serial again is accepted and written.
    const std::string same = publish(12, ordered_json::array({catalog_mod("gamma")}));
    auto [ok3, view3] = t().call("mods_list", json::object());
    ASSERT_TRUE(ok3) << view3;
    // Only serials below the one seen are refused: 12 against 12 passes, while 9 against 12 did
    // not.
    EXPECT_EQ(view3["mods"][0]["id"], "gamma");
    EXPECT_EQ(t().read_file("korvi-mods-catalog.json"), same);

    // Without a usable cache the fresh error is the answer, and the ledger keeps its serial.
    fs::remove(t().dir / "korvi-mods-catalog.json.sig");
    publish(3);
    auto [ok4, err] = t().call("mods_list", json::object());
    ASSERT_FALSE(ok4);
    EXPECT_EQ(err, json({{"kind", "server"}, {"message", "The mods catalogue is older than one already seen"}}));
    EXPECT_EQ(ledger().serial_seen, 12u);
}

TEST_F(ModsCommands, FreshFailuresWithoutACache) {
    // script prepares the host for one failure and error is the exact answer expected. requests
    // tells how far the refresh got: 1 when the signature already ended it, 2 when the catalogue
    // was asked for as well.
    struct Row {
        const char* name;
        std::function<void()> script;
        json error;
        std::size_t requests;
    };
    const Row rows[] = {
        {"signature missing: the catalogue is not asked for", [] {},
         {{"kind", "server"}, {"message", "The mods catalogue is not available right now"}}, 1},
        {"signature not UTF-8",
         [&] {
             // The good pair must be published first, since the next line replaces only its
             // signature. The byte 0xFF cannot occur in UTF-8.
             publish(1);
             host_.answer("catalog.json.sig", korvi::testing::ScriptedAnswer{200, {}, "\xFF\xFE"});
         },
         {{"kind", "local"}, {"message", "Bad signature file"}}, 1},
        {"one changed byte",
         [&] {
             // The signature covers the text without the added space. Trailing whitespace is legal
             // in JSON, so the content is unchanged and only the exact bytes differ.
             const std::string text = catalog_text(1, ordered_json::array());
             host_.publish(text + " ", file_host_key().sign(text));
         },
         {{"kind", "server"}, {"message", "The mods catalogue is not signed by Korvi"}}, 2},
        {"catalogue one byte over 4 MiB",
         [&] {
             // 4 MiB is 4'194'304 bytes. The padding alone is one byte longer, so substr can cut
             // to exactly 4'194'305 whatever the catalogue's own length. The signature does not
             // match either, yet the size is what gets reported.
             const std::string text = catalog_text(1, ordered_json::array()) + std::string(4'194'305, ' ');
             host_.publish(text.substr(0, 4'194'305), file_host_key().sign("x"));
         },
         {{"kind", "server"}, {"message", "The server sent too much data"}}, 2},
        {"catalogue answered 500",
         [&] {
             // The signature stays good, so the failure belongs to the second request. The body of
             // the 500 answer does not reach the message.
             publish(1);
             host_.answer("catalog.json", korvi::testing::ScriptedAnswer{500, {}, "{\"error\":\"boom\"}"});
         },
         {{"kind", "server"}, {"message", "The mods catalogue is not available right now"}}, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Memory and log are emptied before the script runs; otherwise requests of earlier rows
        // would be counted again.
        korvi::mods::clear_catalog_cache_for_tests();
        host_.clear_log();
        r.script();
        auto [ok, err] = t().call("mods_list", json::object());
        ASSERT_FALSE(ok);
        EXPECT_EQ(err, r.error);
        EXPECT_EQ(host_.requests().size(), r.requests);
        EXPECT_FALSE(fs::exists(t().dir / "korvi-mods-catalog.json"));
        EXPECT_FALSE(fs::exists(t().dir / "korvi-mods.json")) << "a failed refresh saves nothing";
        EXPECT_FALSE(korvi::mods::cached_catalog());
        // Puts 404 back for both files, so the answers scripted by one row do not leak into the
        // next.
        host_.answer("catalog.json", korvi::testing::ScriptedAnswer{404, {}, ""});
        host_.answer("catalog.json.sig", korvi::testing::ScriptedAnswer{404, {}, ""});
    }
}

TEST_F(ModsCommands, CacheFilesThatCannotBeWrittenDoNotStopTheRefresh) {
    // A folder that is not empty takes the cache file's name. It can neither be opened for writing
    // nor replaced by renaming a file over it, even by root, whom permission bits would not stop.
    fs::create_directories(t().dir / "korvi-mods-catalog.json" / "x");
    publish(5);
    auto [ok, view] = t().call("mods_list", json::object());
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(view["serial"], 5);
    // The catalogue file could not be written, so this shows that the refresh also keeps its
    // result in memory. It guards the dereference below as well.
    ASSERT_TRUE(korvi::mods::cached_catalog());
    EXPECT_EQ(korvi::mods::cached_catalog()->serial, 5u);
}

/// FiveM under the test's own local data folder, with packs of the ledger and files of the player.
class RemoveAll : public ModsCommands {
protected:
    // Runs after the base constructor, so the app that saves the ledger at the end already exists.
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer from getenv. saved_ stays
        // empty if the variable was unset, and TearDown then unsets it again instead of leaving an
        // empty value.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        mods_ = home_ / "FiveM" / "FiveM.app" / "mods";
        fs::create_directories(mods_);
        // The executable is what makes the folder count as FiveM: a test that removes it gets
        // fivemFound false.
        korvi::testing::write_file(home_ / "FiveM" / "FiveM.exe", "MZ");
        for (const char* f : {"korvi-alpha-alpha-pack.rpf", "korvi-beta-beta-pack.rpf", "korvi-stray.rpf", "player.rpf"})
            korvi::testing::write_file(mods_ / f, "pack");
        // Lies one folder above mods_, exactly where the recorded name ../korvi-x.rpf leads.
        korvi::testing::write_file(home_ / "FiveM" / "FiveM.app" / "korvi-x.rpf", "outside");

        korvi::mods::ModsLedger l;
        // One below the 41 that most tests here publish, so an accepted catalogue shows as a
        // raised serial and a failed refresh as an unchanged 40.
        l.serial_seen = 40;
        l.enabled = {"alpha"};
        l.kept = {"beta"};
        // Name, hash and size of a pack. The hash is not that of the text "pack", yet the file is
        // still deleted, so removal does not depend on the content matching.
        l.installed["alpha"] = {"1.0.0", {{"korvi-alpha-alpha-pack.rpf", std::string(64, 'a'), 4}}};
        l.installed["beta"] = {"1.0.0", {{"korvi-beta-beta-pack.rpf", std::string(64, 'a'), 4}, {"../korvi-x.rpf", "", 1}}};
        ASSERT_TRUE(korvi::mods::save_mods_ledger(*t().app, l));
    }
    void TearDown() override {
        if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    korvi::testing::TmpDir home_;
    fs::path mods_;
    std::optional<std::string> saved_;
};

TEST_F(RemoveAll, DeletesOnlyRecordedGuardedPacksAndForgetsTheChoices) {
    publish(41);
    auto [ok, view] = t().call("mods_remove_all", json::object());
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(view["fivemFound"], true);
    EXPECT_EQ(view["mods"][0]["state"], "not_installed");
    EXPECT_FALSE(fs::exists(mods_ / "korvi-alpha-alpha-pack.rpf"));
    EXPECT_FALSE(fs::exists(mods_ / "korvi-beta-beta-pack.rpf"));
    EXPECT_TRUE(fs::exists(mods_ / "korvi-stray.rpf")) << "not in the ledger";
    EXPECT_TRUE(fs::exists(mods_ / "player.rpf"));
    EXPECT_TRUE(fs::exists(home_ / "FiveM" / "FiveM.app" / "korvi-x.rpf")) << "a name with a separator fails the guard";

    // Everything but the serial must be back at its default. Even the ../ entry is gone from the
    // record, although its file was left alone.
    korvi::mods::ModsLedger expected;
    expected.serial_seen = 41;
    EXPECT_EQ(ledger(), expected);
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u);
    EXPECT_TRUE(t().events_named("mods:changed")[0].payload.is_null());
}

TEST_F(RemoveAll, RefusedWhileTheGameRunsOrTheEngineWorks) {
    publish(41);
    const std::string before = t().read_file("korvi-mods.json");
    korvi::base::game_running_flag = true;
    auto [ok, err] = t().call("mods_remove_all", json::object());
    // Reset before the assertion, because a failing ASSERT_FALSE returns from the test at once.
    korvi::base::game_running_flag = false;
    ASSERT_FALSE(ok);
    EXPECT_EQ(err, json({{"kind", "forbidden"}, {"message", "Close FiveM first: mods can only change while it is closed"}}));

    korvi::mods::mods_busy_flag = true;
    auto [ok2, err2] = t().call("mods_remove_all", json::object());
    korvi::mods::mods_busy_flag = false;
    ASSERT_FALSE(ok2);
    EXPECT_EQ(err2, json({{"kind", "local"}, {"message", "Mods are already being updated"}}));

    EXPECT_TRUE(fs::exists(mods_ / "korvi-alpha-alpha-pack.rpf"));
    EXPECT_EQ(t().read_file("korvi-mods.json"), before);
    // A catalogue is published but not asked for, so both refusals come before any deletion,
    // download or event.
    EXPECT_TRUE(host_.requests().empty());
    EXPECT_TRUE(t().events_named("mods:changed").empty());
}

TEST_F(RemoveAll, UndeletablePackStaysRecordedAndTheAnswerSaysSo) {
    publish(41);
    fs::remove(mods_ / "korvi-beta-beta-pack.rpf");
    // A folder with content under the pack's name makes a plain delete fail. The file had to go
    // first, as a folder cannot be created over it.
    fs::create_directories(mods_ / "korvi-beta-beta-pack.rpf" / "inside");
    auto [ok, err] = t().call("mods_remove_all", json::object());
    ASSERT_FALSE(ok);
    EXPECT_EQ(err, json({{"kind", "local"}, {"message", "Could not write to FiveM's mods folder"}}));
    const auto l = ledger();
    EXPECT_TRUE(l.enabled.empty());
    EXPECT_TRUE(l.kept.empty());
    ASSERT_EQ(l.installed.size(), 1u);
    // beta had two recorded files. The name with a separator was skipped and forgotten, so only
    // the pack that could not be deleted is left.
    ASSERT_EQ(l.installed.at("beta").files.size(), 1u);
    EXPECT_EQ(l.installed.at("beta").files[0].name, "korvi-beta-beta-pack.rpf");
    EXPECT_FALSE(fs::exists(mods_ / "korvi-alpha-alpha-pack.rpf"));
    EXPECT_EQ(t().events_named("mods:changed").size(), 1u) << "the removal ran to its end";
}

TEST_F(RemoveAll, WithoutFiveMNothingIsDeletedYetTheLedgerIsEmptied) {
    publish(41);
    // The mods folder and its packs stay in place, so the missing executable alone decides that
    // FiveM is not found.
    fs::remove(home_ / "FiveM" / "FiveM.exe");
    auto [ok, view] = t().call("mods_remove_all", json::object());
    ASSERT_TRUE(ok) << view;
    EXPECT_EQ(view["fivemFound"], false);
    EXPECT_TRUE(fs::exists(mods_ / "korvi-alpha-alpha-pack.rpf"));
    EXPECT_TRUE(ledger().installed.empty());
}

TEST_F(RemoveAll, FailedRefreshComesAfterTheRemovalWasSaved) {
    // Nothing published: the refresh fails after the packs were deleted and the ledger saved.
    auto [ok, err] = t().call("mods_remove_all", json::object());
    ASSERT_FALSE(ok);
    EXPECT_EQ(err["message"], "The mods catalogue is not available right now");
    EXPECT_FALSE(fs::exists(mods_ / "korvi-alpha-alpha-pack.rpf"));
    EXPECT_TRUE(ledger().installed.empty());
    EXPECT_EQ(ledger().serial_seen, 40u);
    // With an undeletable pack the event is raised along with the error, but a failed refresh ends
    // the command before the event.
    EXPECT_TRUE(t().events_named("mods:changed").empty());
}

}  // namespace
