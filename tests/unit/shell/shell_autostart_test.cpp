/*
 * Checks the XDG desktop entry that starts the launcher when the user signs in. Path quoting and
 * the entry's text are tested as plain strings. XdgAutostart is then taken through enabling,
 * switching off and removal in a temporary folder, where the entry file itself holds the state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/test_support.hpp"
#include "linux/autostart_xdg.hpp"

namespace korvi::shell {
namespace {

// A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ShellAutostart, ExecQuotesThePathAsOneArgument) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up. A quote gets a backslash for the Exec quoting, and the
    // desktop file's string rules double that backslash, so one quote is preceded by two. A
    // backslash in the path therefore ends up as four. A percent sign is doubled because it would
    // otherwise begin a field code.
    const Case cases[] = {
        {"/usr/bin/dvn-launcher", R"("/usr/bin/dvn-launcher")"},
        {"/opt/DVN Launcher/dvn-launcher", R"("/opt/DVN Launcher/dvn-launcher")"},
        {"/a\"b/$HOME/`x`/c", R"("/a\\"b/\\$HOME/\\`x\\`/c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%/x", R"("/100%%/x")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktop_exec_quote(c.path), c.exec);
    }
}

TEST(ShellAutostart, EntryEndsWithTheAutostartArgumentAndRefusesControlCharacters) {
    auto text = autostart_entry_text("/usr/bin/dvn-launcher");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nExec=\"/usr/bin/dvn-launcher\" --autostart\n"), std::string::npos);
    EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text->find("\nType=Application\n"), std::string::npos);
    // A line break in the path would start a second Exec line, so such a path is refused, not
    // escaped.
    for (const char* bad : {"/usr/bin/x\nExec=/bin/sh", "/usr/bin/x\r", ""}) {
        SCOPED_TRACE(bad);
        auto r = autostart_entry_text(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "Windows did not accept the start-up setting");
    }
}

TEST(ShellAutostart, EnableDisableAndSwitchedOffEntries) {
    testing::TmpDir dir;
    XdgAutostart a(dir / "config", "/usr/bin/dvn-launcher");
    EXPECT_EQ(a.entry_path(), dir / "config" / "autostart" / "net.drovanel.launcher.desktop");
    // The first check asks whether the query worked, the next what it found. A missing folder
    // means off, not an error.
    ASSERT_TRUE(a.is_enabled());
    EXPECT_FALSE(*a.is_enabled());
    ASSERT_TRUE(a.enable());
    EXPECT_TRUE(*a.is_enabled());
    EXPECT_NE(read_all(a.entry_path()).find("Exec=\"/usr/bin/dvn-launcher\" --autostart"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(a.entry_path().string() + ".part"));

    // The desktop's own switch inside the entry counts as off.
    std::ofstream(a.entry_path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(*a.is_enabled());
    ASSERT_TRUE(a.enable());  // rewritten whole
    EXPECT_TRUE(*a.is_enabled());

    ASSERT_TRUE(a.disable());
    EXPECT_FALSE(std::filesystem::exists(a.entry_path()));
    EXPECT_TRUE(a.disable());  // already gone: no error
}

TEST(ShellAutostart, AFolderInTheWayFailsWithTheSentence) {
    testing::TmpDir dir;
    // A plain file in the folder's place makes enable fail even for root, which a permission bit
    // would not.
    std::ofstream(dir / "config") << "not a folder";
    XdgAutostart a(dir / "config", "/usr/bin/dvn-launcher");
    auto st = a.enable();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "Windows did not accept the start-up setting");
}

}  // namespace
}  // namespace korvi::shell
