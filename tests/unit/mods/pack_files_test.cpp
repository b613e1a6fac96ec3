// Pack names, the guard every deletion in FiveM's mods folder passes, the deletion itself and the
// location of the mods folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/test_app.hpp"
#include "mods/mods_ledger.hpp"
#include "mods/pack_files.hpp"
#include "prefs/prefs_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvi::mods;

// Checks how a pack's file name is built, which names the deletion guard lets through, how
// deletion treats a mixed list, and where the mods folder is found. The guard rows fix the rule as
// plain text matching: a lower-case "korvi-" at the start, ".rpf" at the end, and no slash,
// backslash or double dot. The deletion test then runs real files through that guard.
TEST(PackFiles, NameAndGuard) {
    EXPECT_EQ(pack_file_name("hud-x", "main.rpf"), "korvi-hud-x-main.rpf");
    struct Row {
        const char* name;
        bool passes;
    };
    const Row rows[] = {
        {"korvi-hud-x-main.rpf", true},
        {"korvi-a.rpf", true},
        {"korvi-.rpf", true},
        {"korvi-a/b.rpf", false},
        {"korvi-a\\b.rpf", false},
        {"korvi-..rpf", false},
        {"korvi-a..b.rpf", false},
        {"korvi-../x.rpf", false},
        {"korvi-a.RPF", false},
        {"Korvi-a.rpf", false},
        {"other-a.rpf", false},
        {"korvi-a.rpf.bak", false},
        {"", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(is_pack_file_name(r.name), r.passes);
    }
}

TEST(PackFiles, DeletesOnlyGuardedNamesAndReportsWhatStays) {
    korvi::testing::TmpDir root;
    const auto mods = root / "mods";
    fs::create_directories(mods);
    korvi::testing::write_file(mods / "korvi-a-x.rpf", "x");
    korvi::testing::write_file(mods / "korvi-b-y.rpf", "y");
    korvi::testing::write_file(root / "korvi-outside.rpf", "keep");
    korvi::testing::write_file(mods / "player.rpf", "keep");
    fs::create_directories(mods / "korvi-folder.rpf");  // cannot be deleted as a file

    const std::vector<InstalledFile> files = {
        {"korvi-a-x.rpf", "", 1},   {"korvi-gone.rpf", "", 1},        {"korvi-../korvi-outside.rpf", "", 1},
        {"player.rpf", "", 1},      {"korvi-folder.rpf", "", 1},     {"korvi-b-y.rpf", "", 1},
    };
    const auto kept = delete_pack_files(mods, files);
    // Only a guarded name that could not be deleted is reported. Refused names and the file
    // already gone are left out, and korvi-b-y.rpf, listed after the folder, shows that a failure
    // does not end the loop.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "korvi-folder.rpf");
    EXPECT_FALSE(fs::exists(mods / "korvi-a-x.rpf"));
    EXPECT_FALSE(fs::exists(mods / "korvi-b-y.rpf"));
    EXPECT_TRUE(fs::exists(root / "korvi-outside.rpf"));
    EXPECT_TRUE(fs::exists(mods / "player.rpf"));
    EXPECT_TRUE(fs::is_directory(mods / "korvi-folder.rpf"));
}

TEST(PackFiles, ModsFolderNeedsFiveMAppBesideTheProgram) {
    korvi::testing::TestApp t;
    korvi::testing::TmpDir games;
    korvi::testing::write_file(games / "FiveM.exe", "MZ");
    auto set_path = [&](const fs::path& p) {
        auto saved = korvi::prefs::update_prefs(*t.app, [&](korvi::prefs::Prefs& prefs) { prefs.fivemPath = p.string(); });
        // ASSERT_TRUE leaves only this lambda, not the test around it.
        ASSERT_TRUE(saved) << saved.error().message;
    };
    set_path(games / "FiveM.exe");
    EXPECT_EQ(fivem_mods_dir(*t.app), std::nullopt) << "no FiveM.app";
    fs::create_directories(games / "FiveM.app");
    // The path is returned although the mods folder itself does not exist yet; FiveM.app beside
    // the program is enough.
    EXPECT_EQ(fivem_mods_dir(*t.app), games / "FiveM.app" / "mods");
    EXPECT_FALSE(fs::exists(games / "FiveM.app" / "mods")) << "nothing is created";
}

}  // namespace
