#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "fakes/test_support.hpp"
#include "linux/tray_icon_file.hpp"

namespace korvi::shell {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(ShellTrayIcon, WritesIntoPrivateFoldersAndReplacesTheFile) {
    testing::TmpDir tmp;
    fs::path base = tmp / "net.drovanel.launcher";
    const std::vector<unsigned char> first{1, 2, 3, 0, 4}, second{9, 8};

    auto dir = write_tray_icon(base, "dvn-launcher", first);
    ASSERT_TRUE(dir) << dir.error().message << " " << dir.error().detail;
    EXPECT_EQ(*dir, base / "icons");
    EXPECT_EQ(mode_of(base), 0700u);
    EXPECT_EQ(mode_of(base / "icons"), 0700u);
    EXPECT_EQ(read_all(base / "icons" / "dvn-launcher.png"), std::string("\1\2\3\0\4", 5));

    // A later start replaces the file and leaves nothing else behind; a loosened folder is tightened.
    fs::permissions(base / "icons", fs::perms::all);
    ASSERT_TRUE(write_tray_icon(base, "dvn-launcher", second));
    EXPECT_EQ(read_all(base / "icons" / "dvn-launcher.png"), std::string("\x09\x08"));
    EXPECT_EQ(mode_of(base / "icons"), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "icons"), fs::directory_iterator()), 1);
}

TEST(ShellTrayIcon, RefusesUnsafeFoldersAndNames) {
    testing::TmpDir tmp;
    const std::vector<unsigned char> png{1};
    // The icons folder as a link to somewhere else.
    fs::create_directories(tmp / "elsewhere");
    fs::create_directories(tmp / "base");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "base" / "icons");
    EXPECT_FALSE(write_tray_icon(tmp / "base", "dvn-launcher", png));
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
    // A file where the folder should be, no runtime folder at all, a name that leaves the folder.
    std::ofstream(tmp / "file") << "x";
    EXPECT_FALSE(write_tray_icon(tmp / "file", "dvn-launcher", png));
    EXPECT_FALSE(write_tray_icon(fs::path("net.drovanel.launcher"), "dvn-launcher", png));
    EXPECT_FALSE(write_tray_icon(tmp / "ok", "../dvn-launcher", png));
    EXPECT_FALSE(write_tray_icon(tmp / "ok", "", png));
}

}  // namespace
}  // namespace korvi::shell
