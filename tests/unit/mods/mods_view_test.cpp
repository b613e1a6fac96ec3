// The rules between the catalogue and the ledger, the mods view's JSON, and the launch check that
// reads only the catalogue in memory or the verified cache files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/game_running.hpp"
#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_app.hpp"
#include "mods/catalog_cache.hpp"
#include "mods/mods_view.hpp"
#include "mods/pack_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvi::mods;
using korvi::base::Region;

// Checks the catalogue-against-ledger rules on plain values, then the exact JSON of the mods view,
// then the launch check on files written into a test app. two_file_mod gives a catalogue mod and
// matching_entry the ledger entry that satisfies it; the tests copy this pair and change single
// fields to see which ones matter. The view and the launch check also read state shared by the
// whole process, namely the game-running and busy flags and the cached catalogue, so the tests put
// these back afterwards.
ModDef two_file_mod() {
    ModDef m;
    m.id = "alpha";
    m.name = "Alpha";
    m.version = "1.0.0";
    m.required_on = {"vo"};
    m.files = {{"a.rpf", std::string(64, 'a'), 10}, {"b.rpf", std::string(64, 'b'), 20}};
    m.size = 30;
    return m;
}

// Lists b before a, the reverse of the catalogue, so the unchanged entry also proves that order
// plays no part. Names carry the "korvi-alpha-" prefix that the catalogue names lack.
Installed matching_entry() {
    return Installed{"1.0.0", {{"korvi-alpha-b.rpf", std::string(64, 'b'), 20}, {"korvi-alpha-a.rpf", std::string(64, 'a'), 10}}};
}

TEST(ModsRules, InstalledMatchesOnlyTheExactPacks) {
    const ModDef m = two_file_mod();
    struct Row {
        const char* name;
        std::function<void(Installed&)> change;
        bool matches;
    };
    // In the ledger entry index 0 is pack b and index 1 is pack a, so the size row turns a's 10
    // into 11 and the digest row changes only the letter case of b's. Version, name, digest, size
    // and number of files must all agree.
    const Row rows[] = {
        {"same packs in another order", [](Installed&) {}, true},
        {"other version", [](Installed& e) { e.version = "1.0.1"; }, false},
        {"digest in another letter case", [](Installed& e) { e.files[0].sha256 = std::string(64, 'B'); }, false},
        {"other size", [](Installed& e) { e.files[1].size = 11; }, false},
        {"catalogue file name without the pack prefix", [](Installed& e) { e.files[1].name = "a.rpf"; }, false},
        {"one extra file", [](Installed& e) { e.files.push_back({"korvi-alpha-c.rpf", std::string(64, 'c'), 1}); }, false},
        {"one file missing", [](Installed& e) { e.files.pop_back(); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh entry for each row, so one row's change cannot carry over into the next.
        Installed e = matching_entry();
        r.change(e);
        EXPECT_EQ(installed_matches(m, e), r.matches);
    }
    // With no files on either side the equal version alone is enough to match.
    ModDef no_files = m;
    no_files.files.clear();
    EXPECT_TRUE(installed_matches(no_files, Installed{"1.0.0", {}}));
}

TEST(ModsRules, RequiredWantedAndPlanSize) {
    const ModDef m = two_file_mod();
    ModsLedger l;
    EXPECT_TRUE(needs_install_for("vo", l, m));
    EXPECT_FALSE(needs_install_for("bs", l, m)) << "not required there";
    l.installed["alpha"] = matching_entry();
    EXPECT_FALSE(needs_install_for("vo", l, m));
    // An outdated entry counts like a missing one: 0.9.0 against the catalogue's 1.0.0 brings the
    // need for an install back.
    l.installed["alpha"].version = "0.9.0";
    EXPECT_TRUE(needs_install_for("vo", l, m));

    ModsLedger empty;
    // Two things make a mod wanted: being required on the given server, or being in the ledger's
    // kept set. With neither a server nor a kept id the answer is no.
    EXPECT_FALSE(is_mod_wanted(empty, std::nullopt, m));
    EXPECT_TRUE(is_mod_wanted(empty, "vo", m));
    EXPECT_FALSE(is_mod_wanted(empty, "en", m));
    ModsLedger kept;
    kept.kept.insert("alpha");
    // The kept id is enough without a server.
    EXPECT_TRUE(is_mod_wanted(kept, std::nullopt, m));

    ModDef beta = m;
    beta.id = "beta";
    beta.size = 5;
    const std::vector<ModDef> mods{m, beta};
    EXPECT_EQ(plan_size({}, mods), 0u);
    // An id given twice counts twice and an unknown id adds nothing: 30 for alpha, 0 for nope, 30
    // for alpha again and 5 for beta make 65.
    EXPECT_EQ(plan_size({"alpha", "nope", "alpha", "beta"}, mods), 65u);

    EXPECT_EQ(server_code(Region::en), "en");
    EXPECT_EQ(server_code(Region::bs), "bs");
    // The vc region is written "vo" in the catalogue's required_on, while en and bs keep their own
    // names. Code that compares a region with required_on has to go through this mapping.
    EXPECT_EQ(server_code(Region::vc), "vo");
}

TEST(ModsViewJson, ListsMembersInDeclaredOrderAndLeavesOutWhatIsAbsent) {
    korvi::testing::TestApp t;
    Catalog c;
    c.schema = 1;
    c.serial = 12;
    c.published_at = "2026-12-01";
    ModDef shown = two_file_mod();
    shown.summary = "S";
    shown.description = "D";
    shown.category = "hud";
    shown.author = "K";
    ModDef with_extras = shown;
    with_extras.id = "beta";
    with_extras.summary_bs = "SB";
    with_extras.description_bs = "DB";
    // A cover of size 0 is still a cover, so the member must appear in beta's JSON.
    with_extras.cover = Obj{std::string(64, 'c'), 0};
    ModDef hidden = shown;
    hidden.id = "gamma";
    hidden.hidden = true;
    // gamma and delta are both hidden; only delta gets a ledger entry, which is what brings it
    // into the view.
    ModDef hidden_installed = hidden;
    hidden_installed.id = "delta";
    c.mods = {shown, with_extras, hidden, hidden_installed};

    ModsLedger l;
    // Being kept is what turns "enabled" on: alpha is expected with true, while beta and delta are
    // installed but not kept and get false.
    l.kept.insert("alpha");
    l.installed["alpha"] = matching_entry();
    l.installed["beta"] = matching_entry();  // recorded under alpha's pack names: not beta's packs
    // An old version without files still counts as installed, so delta is listed with the state
    // "update" and its own old version.
    l.installed["delta"] = Installed{"0.1.0", {}};

    const auto view = build_mods_view(*t.app, c, l);
    const std::string text = serialize_mods_view(view);
    // The view lists files under their catalogue names and in catalogue order, not under the pack
    // names the ledger holds.
    const std::string files =
        R"("files":[{"name":"a.rpf","sha256":")" + std::string(64, 'a') + R"(","size":10},{"name":"b.rpf","sha256":")" +
        std::string(64, 'b') + R"(","size":20}])";
    const std::string alpha = R"({"id":"alpha","name":"Alpha","summary":"S","description":"D","category":"hud","author":"K",)"
                              R"("version":"1.0.0","requiredOn":["vo"],"hidden":false,"size":30,)" + files +
                              R"(,"state":"installed","enabled":true,"installedVersion":"1.0.0"})";
    const std::string beta = R"({"id":"beta","name":"Alpha","summary":"S","description":"D","summaryBs":"SB","descriptionBs":"DB",)"
                             R"("category":"hud","author":"K","version":"1.0.0","requiredOn":["vo"],"hidden":false,"size":30,)"
                             R"("cover":{"sha256":")" + std::string(64, 'c') + R"(","size":0},)" + files +
                             R"(,"state":"update","enabled":false,"installedVersion":"1.0.0"})";
    const std::string delta = R"({"id":"delta","name":"Alpha","summary":"S","description":"D","category":"hud","author":"K",)"
                              R"("version":"1.0.0","requiredOn":["vo"],"hidden":true,"size":30,)" + files +
                              R"(,"state":"update","enabled":false,"installedVersion":"0.1.0"})";
    // Comparing the whole text pins the order of members as well as their values. Optional members
    // such as summaryBs and cover are absent from alpha, not null, and gamma appears nowhere.
    EXPECT_EQ(text, "{\"mods\":[" + alpha + "," + beta + "," + delta +
                        R"(],"serial":12,"publishedAt":"2026-12-01","fivemFound":false,"busy":false,"gameRunning":false})");

    // The same catalogue with an empty ledger: delta drops out too, which leaves alpha and beta.
    ModsLedger none;
    const auto bare = mods_view_json(build_mods_view(*t.app, c, none));
    ASSERT_EQ(bare["mods"].size(), 2u) << "hidden mods only when installed";
    EXPECT_EQ(bare["mods"][0]["state"], "not_installed");
    EXPECT_TRUE(bare["mods"][0]["installedVersion"].is_null());

    korvi::base::game_running_flag = true;
    mods_busy_flag = true;
    const auto flags = mods_view_json(build_mods_view(*t.app, c, none));
    // Both flags are cleared before the expectations run, because the view has already taken their
    // values and later tests in the same process expect false.
    korvi::base::game_running_flag = false;
    mods_busy_flag = false;
    EXPECT_EQ(flags["gameRunning"], true);
    EXPECT_EQ(flags["busy"], true);
}

// The cached catalogue outlives a single test, so it is cleared both before and after. Each test
// gets its own signing key, as the fixture object is built anew for it.
class LaunchCheck : public ::testing::Test {
protected:
    void SetUp() override { clear_catalog_cache_for_tests(); }
    void TearDown() override { clear_catalog_cache_for_tests(); }
    korvi::testing::MinisignKey key_;
};

TEST_F(LaunchCheck, ReadsTheVerifiedCacheFilesAndTheLedgerOnly) {
    korvi::testing::TestAppOptions o;
    // The app has to know this key before it starts, or the catalogue signed with key_ below would
    // not verify.
    o.test.catalog_public_key = key_.public_key_text();
    korvi::testing::TestApp t(o);

    EXPECT_TRUE(missing_required_mods(*t.app, Region::vc).empty()) << "no catalogue: nothing blocks";

    auto alpha = korvi::testing::catalog_mod("alpha");
    alpha["required_on"] = {"vo", "bs"};
    auto beta = korvi::testing::catalog_mod("beta");
    beta["required_on"] = {"vo"};
    auto gamma = korvi::testing::catalog_mod("gamma");
    gamma["required_on"] = {"en"};
    const std::string text = korvi::testing::catalog_text(3, nlohmann::ordered_json::array({alpha, beta, gamma}));
    t.write_file("korvi-mods-catalog.json", text);
    // The signature covers the exact bytes of the text written above, so both files must come from
    // the same string.
    t.write_file("korvi-mods-catalog.json.sig", key_.sign(text));

    // The result holds display names, not ids, in catalogue order. Region vc is matched through
    // "vo", so alpha and beta are reported and gamma, required on "en" only, is not.
    EXPECT_EQ(missing_required_mods(*t.app, Region::vc), (std::vector<std::string>{"Mod alpha", "Mod beta"}));
    EXPECT_EQ(missing_required_mods(*t.app, Region::bs), (std::vector<std::string>{"Mod alpha"}));
    EXPECT_EQ(launch_mods_error(missing_required_mods(*t.app, Region::vc))->message,
              "This server needs these mods first: Mod alpha, Mod beta. Press Play again to install them.");
    EXPECT_EQ(launch_mods_error(missing_required_mods(*t.app, Region::vc))->kind, korvi::base::ErrorKind::forbidden);
    // An empty list gives no error at all, which lets the launch go on.
    EXPECT_FALSE(launch_mods_error({}));

    // An installed, current pack no longer blocks; the check stores nothing.
    ModsLedger l;
    // The recorded name is the prefix, the mod id and the catalogue file name joined. No pack file
    // is written to disk here, so the check is answered from the ledger entry alone.
    l.installed["gamma"] = Installed{"1.0.0", {{"korvi-gamma-gamma-pack.rpf", korvi::testing::sha256_hex(""), 10}}};
    ASSERT_TRUE(save_mods_ledger(*t.app, l));
    const std::string ledger_before = t.read_file("korvi-mods.json");
    EXPECT_TRUE(missing_required_mods(*t.app, Region::en).empty());
    EXPECT_EQ(t.read_file("korvi-mods.json"), ledger_before);
    // A catalogue kept in memory could answer the next call, and the changed signature file below
    // would then go unnoticed.
    EXPECT_FALSE(cached_catalog()) << "the cache files' catalogue is not kept";

    // A signature edited by hand: no catalogue, so nothing blocks.
    t.write_file("korvi-mods-catalog.json.sig", key_.sign(text + " "));
    EXPECT_TRUE(missing_required_mods(*t.app, Region::vc).empty());
}

}  // namespace
