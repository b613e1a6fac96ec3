/*
 * Checks that log text loses personal details and keeps everything else byte for byte. A table
 * feeds texts through the redaction with fixed names, so those results don't depend on the machine
 * running them. A further case makes the names collide with the placeholder words, and the last
 * one takes the names from environment variables. That one changes the process environment through
 * a guard object, which puts the old values back when the test ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

#include "logs/log_redaction.hpp"
#include "unit/logs/scoped_env.hpp"

using korvi::logs::RedactionNames;
using korvi::logs::redact_log_text;

namespace {

const RedactionNames names{"jane", "JaneD", "JANE-PC"};

TEST(RedactLogText, Cases) {
    // Input and result are std::string because one row holds a NUL: it passes the length 10
    // explicitly, since a plain literal would end at the NUL. Literals are split after some hex
    // escapes, as in "\x07" "c", because the escape would otherwise swallow the next hex digit.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"colour escape removed whole", "\x1b[31mError\x1b[0m done", "Error done"},
        {"cursor escape with intermediates", "a\x1b[?25;1 qb", "ab"},
        {"NUL and bell removed, tab and line ends kept", std::string("a\0b\x07" "c\td\r\ne", 10), "abc\td\r\ne"},
        {"C1 control removed", "a\xC2\x85" "b", "ab"},
        {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"user folder with a space", "C:\\Users\\Jane Doe\\x", "C:\\Users\\<user>\\x"},
        {"user folder in lower case with slashes", "c:/users/Jane Doe/AppData", "c:/users/<user>/AppData"},
        {"user folder ends at a quote", "\"D:\\\\Users//bob\"x", "\"D:\\\\Users//<user>\"x"},
        {"user name, case-sensitive", "login jane ok, Jane", "login <user> ok, Jane"},
        {"profile folder name", "JaneD's files", "<user>'s files"},
        {"computer name", "host JANE-PC up", "host <pc> up"},
        {"e-mail address", "mail a.b@c.com now", "mail <email> now"},
        {"license", "license:1f2e", "license:<id>"},
        {"license2", "id license2:abc.def", "id license2:<id>"},
        {"kind keeps its letter case", "Discord:123", "Discord:<id>"},
        {"ip identifier before the address rule", "ip:192.168.1.20:30120", "ip:<id>"},
        {"identifier in brackets", "(steam:110000112345678)", "(steam:<id>)"},
        {"identifier touching a letter", "xlicense:abc", "xlicense:abc"},
        {"identifier touching a non-ASCII letter", "\xC3\xA9ip:abc fivem:9", "\xC3\xA9ip:abc fivem:<id>"},
        {"kind without identifier", "live: x", "live: x"},
        {"private address", "to 192.168.1.20 ok", "to <ip> ok"},
        {"loopback with port stays", "127.0.0.1:30120", "127.0.0.1:30120"},
        {"any address stays", "0.0.0.0", "0.0.0.0"},
        {"octets are not checked", "999.1.1.1", "<ip>"},
        {"main game server stays", "203.0.113.40:30120", "203.0.113.40:30120"},
        {"a neighbour of the main server", "203.0.113.41", "<ip>"},
        {"Arabic-Indic digits", "\xD9\xA1\xD9\xA2\xD9\xA3.\xD9\xA1.\xD9\xA1.\xD9\xA1", "<ip>"},
        {"address touching a letter", "v1.2.3.4 1.2.3.4a", "v1.2.3.4 1.2.3.4a"},
        {"address touching a non-ASCII letter", "\xC3\xA9" "1.2.3.4", "\xC3\xA9" "1.2.3.4"},
        {"four-digit last group", "1.2.3.4567", "1.2.3.4567"},
        {"fifth group left after the address", "1.2.3.4.5", "<ip>.5"},
        {"plain text unchanged", "Loading resource [core]...\n", "Loading resource [core]...\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_log_text(c.in, names), c.want);
    }
}

TEST(RedactLogText, NamesInsidePlaceholdersStay) {
    // A user called "user" on a computer called "pc": the placeholders the redaction wrote are no names.
    const RedactionNames plain{"user", "user", "pc"};
    // The folder rule turns bob into <user> first; the later search for the name "user" must not
    // turn that into <<user>>. "Users" stays too, as it is a longer word.
    EXPECT_EQ(redact_log_text("C:\\Users\\bob\\x and user on pc, <pc>", plain),
              "C:\\Users\\<user>\\x and <user> on <pc>, <pc>");
}

TEST(RedactionNames, FromTheEnvironment) {
    korvi::testing::ScopedEnv env;
    env.set("USERNAME", "Jane Doe");
    env.set("USER", "jdoe");
    // The slash at the end must not give an empty profile name: the last non-empty part counts.
    env.set("HOME", "/home/jd-profile/");
    env.set("COMPUTERNAME", "JANE-PC");
    auto n = korvi::logs::redaction_names();
    EXPECT_EQ(n.user, "Jane Doe");
    EXPECT_EQ(n.profile, "jd-profile");
    EXPECT_EQ(n.computer, "JANE-PC");
    EXPECT_EQ(redact_log_text("Jane Doe at /home/jd-profile on JANE-PC"), "<user> at /home/<user> on <pc>");

    // Linux sessions usually set neither USERNAME nor COMPUTERNAME: USER and the host name stand in.
    env.set("USERNAME", "");
    // One variable is set but empty and the other is absent, so both forms of "not set" are
    // covered.
    env.set("COMPUTERNAME", nullptr);
    n = korvi::logs::redaction_names();
    EXPECT_EQ(n.user, "jdoe");
    // The zeroed array and the size less one keep a terminating NUL even if the host name fills
    // the buffer.
    std::array<char, 256> host{};
    ASSERT_EQ(::gethostname(host.data(), host.size() - 1), 0);
    EXPECT_EQ(n.computer, host.data());
    EXPECT_FALSE(n.computer.empty());

    // The root folder has no last part, so there is no profile name to search for.
    env.set("HOME", "/");
    EXPECT_EQ(korvi::logs::redaction_names().profile, "");
}

}  // namespace
