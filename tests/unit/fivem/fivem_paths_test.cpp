// Finding FiveM.exe: the default folder under the local data folder, and a configured path with the
// Linux forms of the drive rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fakes/test_support.hpp"
#include "fivem/fivem_paths.hpp"

namespace {

namespace fs = std::filesystem;
using korvi::fivem::locate_fivem;

/// Points $XDG_DATA_HOME at a fresh folder for one test.
class FivemPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    /// A FiveM install: `exe_name` and, when asked, "FiveM.app" beside it.
    fs::path install(const fs::path& dir, const std::string& exe_name = "FiveM.exe", bool app_folder = true) {
        fs::create_directories(dir);
        if (app_folder) fs::create_directories(dir / "FiveM.app");
        korvi::testing::write_file(dir / exe_name, "MZ");
        return dir / exe_name;
    }
    korvi::testing::TmpDir home_;
    korvi::testing::TmpDir other_;
    std::optional<std::string> saved_;
};

TEST_F(FivemPaths, DefaultFolderIsUnderTheLocalDataFolder) {
    EXPECT_EQ(korvi::fivem::fivem_dir(), home_ / "FiveM");
    EXPECT_EQ(korvi::fivem::fivem_logs_dir(), home_ / "FiveM" / "FiveM.app" / "logs");
    EXPECT_EQ(locate_fivem(std::nullopt), std::nullopt) << "nothing installed";

    fs::create_directories(home_ / "FiveM" / "FiveM.exe");
    EXPECT_EQ(locate_fivem(std::nullopt), std::nullopt) << "a folder named FiveM.exe is no program";
    fs::remove(home_ / "FiveM" / "FiveM.exe");

    // The default needs no "FiveM.app" beside it; blank configured paths mean the default.
    const auto exe = install(home_ / "FiveM", "FiveM.exe", false);
    EXPECT_EQ(locate_fivem(std::nullopt), exe);
    EXPECT_EQ(locate_fivem(std::string_view(" \t ")), exe);
}

TEST_F(FivemPaths, ConfiguredPathIsTheOnlyCandidate) {
    install(home_ / "FiveM");  // a default install that a bad configured path must not fall back to
    const auto games = other_ / "Games" / "FiveM";
    const auto exe = install(games);
    install(other_ / "lower", "fivem.exe");
    install(other_ / "bare", "FiveM.exe", false);
    install(other_ / "other", "GTA5.exe");

    struct Row {
        const char* name;
        std::string configured;
        std::optional<fs::path> expected;
    };
    const Row rows[] = {
        {"configured install", exe.string(), exe},
        {"white space around it", "  " + exe.string() + "\n", exe},
        {"file name in lower case", (other_ / "lower" / "fivem.exe").string(), other_ / "lower" / "fivem.exe"},
        {"no FiveM.app beside it", (other_ / "bare" / "FiveM.exe").string(), std::nullopt},
        {"another program", (other_ / "other" / "GTA5.exe").string(), std::nullopt},
        {"missing file", (other_ / "nowhere" / "FiveM.exe").string(), std::nullopt},
        {"the folder, not the program", games.string(), std::nullopt},
        {"relative path", "Games/FiveM/FiveM.exe", std::nullopt},
        {"network share, slashes", "/" + exe.string(), std::nullopt},
        {"network share, backslashes", "\\\\server\\FiveM\\FiveM.exe", std::nullopt},
        {"too short", "/a", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(locate_fivem(std::string_view(r.configured)), r.expected);
    }
}

TEST(LocalFileSystem, TempFolderCountsAsLocal) {
    korvi::testing::TmpDir dir;
    EXPECT_TRUE(korvi::fivem::is_local_fixed_file_system(dir.path()));
    EXPECT_FALSE(korvi::fivem::is_local_fixed_file_system(dir / "missing")) << "nothing to ask";
}

}  // namespace
