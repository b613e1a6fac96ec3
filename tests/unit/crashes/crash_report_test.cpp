// A crash report's parts from FiveM's log: which log belongs to the dump, the region of the latest
// connect line, the error lines before the crash and the redacted excerpt; and the whole report built
// from a dump written by the fixture script.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "crashes/crash_report.hpp"
#include "crashes/minidump.hpp"
#include "fakes/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvi::crashes;
using korvi::testing::write_file;

constexpr std::int64_t ns_per_sec = 1'000'000'000;
constexpr std::int64_t dump_ns = 1'765'000'000 * ns_per_sec;

// touch -d: the file's last-write time in Unix ns.
void set_mtime(const fs::path& p, std::int64_t ns) {
    // UTIME_OMIT leaves the access time alone. Times before 1970 must be whole seconds: the
    // remainder of a negative value is negative, and utimensat refuses negative nanoseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / ns_per_sec), static_cast<long>(ns % ns_per_sec)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The views do not own their characters, so text must outlive them. The temporaries passed below
// live until the end of the expression that uses them.
std::vector<std::string_view> lines_of(const std::string& text) { return split_log_lines(text); }

TEST(CrashLog, TheLatestLogWrittenWithinTenMinutesOfTheDump) {
    korvi::testing::TmpDir logs;
    // Each file holds its own name, so the text returned tells which one was picked. The latest
    // write time wins, not the one nearest the dump: 540 s after it beats 300 s after it, and 599
    // s before it comes last.
    const std::pair<const char*, std::int64_t> files[] = {
        {"CitizenFX.log", dump_ns + 5 * 60 * ns_per_sec},
        {"CitizenFX_log_b.log", dump_ns + 9 * 60 * ns_per_sec},
        {"CitizenFX_exact.log", dump_ns + 600 * ns_per_sec},      // exactly 600 s: not a candidate
        {"CitizenFX_before.log", dump_ns - 599 * ns_per_sec},
        {"citizenfx_lower.log", dump_ns + 60 * ns_per_sec},      // wrong case
        {"CitizenFX.txt", dump_ns + 60 * ns_per_sec},
    };
    for (const auto& [name, t] : files) {
        write_file(logs / name, name);
        set_mtime(logs / name, t);
    }
    EXPECT_EQ(crash_log_text(logs.path(), dump_ns), "CitizenFX_log_b.log");
    fs::remove(logs / "CitizenFX_log_b.log");
    EXPECT_EQ(crash_log_text(logs.path(), dump_ns), "CitizenFX.log");
    fs::remove(logs / "CitizenFX.log");
    EXPECT_EQ(crash_log_text(logs.path(), dump_ns), "CitizenFX_before.log");
    fs::remove(logs / "CitizenFX_before.log");
    // The three files left are the one at exactly 600 s, the lower-case name and the .txt, and
    // none of them qualifies. A missing folder gives the same empty text.
    EXPECT_EQ(crash_log_text(logs.path(), dump_ns), "");
    EXPECT_EQ(crash_log_text(logs / "missing", dump_ns), "");

    // Only the end of a long log is read; a character cut at its start becomes one replacement.
    std::string big = "\xC5\xBE";
    // The file is one byte longer than what is read, so reading starts at the second byte of the
    // two-byte character. That lone byte becomes U+FFFD, three bytes in UTF-8, and the x's follow
    // unchanged.
    big += std::string(log_read_bytes - 1, 'x');
    write_file(logs / "CitizenFX_big.log", big);
    set_mtime(logs / "CitizenFX_big.log", dump_ns);
    const std::string text = crash_log_text(logs.path(), dump_ns);
    EXPECT_EQ(text, "\xEF\xBF\xBD" + std::string(log_read_bytes - 1, 'x'));

    // Something that is not a regular file is passed over, never opened for reading.
    ASSERT_EQ(::mkfifo((logs / "CitizenFX_pipe.log").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer comes, so trying it would hang the test.
    // The answer must still be the big log.
    EXPECT_EQ(crash_log_text(logs.path(), dump_ns).size(), text.size());
}

TEST(CrashLog, RegionFromTheLatestConnectLineThatNamesAServer) {
    // The word connect counts in any case, and a later line that names no server leaves the
    // decision to the one before it. In the fourth case the host name decides, whatever ports the
    // line shows. The last log needs its explicit length of 20, since it begins with a NUL.
    struct Case {
        std::string log;
        std::optional<std::string> region;
    } cases[] = {
        {"Connecting to 1.2.3.4:30140\nconnect to server at x:30150\n", "vo"},
        {"CONNECT 1.2.3.4:30140\nconnecting to nowhere\n", "bs"},
        {"connect vardel.korvirp.drovanel.net\n", "bs"},
        {"connect voice.korvirp.drovanel.net:443 (also :30120)\n", "vo"},
        {"connect play.korvirp.drovanel.net\n", "en"},
        {"connect via cdn.drovanel.net\n", "en"},
        {"joined :30150 without the word\n", std::nullopt},
        {"", std::nullopt},
        {std::string("\x00\xFF\xFE binary \x01 connect", 20), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(region_from_log(lines_of(c.log)), c.region) << c.log;
}

TEST(CrashLog, HintsAreTheErrorLinesWithoutFiveMsPrefix) {
    // Ten lines give four hints. The repeated script error counts once, and the CrashOmetry line
    // is left out although it says failed. "terrorize" holds "error" inside a word, and the letter
    // č before "error" also makes it part of a word. The last two prefixes show that digits and
    // spaces outside ASCII are stripped as well.
    std::string log =
        "[    100] [c-scripting-core]             MainThrd/ Script error in foo\n"
        "[    101] [c-scripting-core]             MainThrd/ Script error in foo\n"
        "[    102] [  CitizenFX] MainThrd/ CrashOmetry failed to send\n"
        "[    103] [  gta-core] MainThrd/ all fine here\n"
        "terrorize the town\n"
        "\xC4\x8D" "error is not a word here\n"
        "ERROR: disk full for tess@example.org\n"
        "[ \xD9\xA1\xD9\xA2] [tag] ch/ Could not load asset\n"
        "[\xC2\xA0 7]\xC2\xA0[tag] ch/\xE2\x80\x83" "failed to mount pack\n"
        "   \n";
    auto hints = crash_hints(lines_of(log));
    EXPECT_EQ(hints, (std::vector<std::string>{"Script error in foo", "ERROR: disk full for <email>", "Could not load asset",
                                              "failed to mount pack"}));

    // At most 12 hints are kept, and they are the latest: of steps 0 to 19 the first 8 are
    // dropped, so the list starts at step 8.
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "failed step " + std::to_string(i) + "\n";
    hints = crash_hints(lines_of(twenty));
    ASSERT_EQ(hints.size(), 12u);
    EXPECT_EQ(hints.front(), "failed step 8");
    EXPECT_EQ(hints.back(), "failed step 19");

    // Only the last 400 lines are searched, and a hint keeps its first 300 characters.
    std::string many = "crash far back\n";
    // The 400 filler lines push the crash line just out of the searched range.
    for (int i = 0; i < 400; ++i) many += "line\n";
    EXPECT_TRUE(crash_hints(lines_of(many)).empty());
    EXPECT_EQ(crash_hints(lines_of("crash " + std::string(400, 'z')))[0].size(), 300u);
}

TEST(CrashLog, ExcerptIsTheRedactedEndCutOnACharacterBoundary) {
    std::string log;
    // Of the 200 lines the last 149 stay, 51 to 199, with the address in each replaced.
    for (int i = 0; i < 200; ++i) log += "line " + std::to_string(i) + " from 10.0.0." + std::to_string(i % 200) + "\n";
    std::string excerpt = crash_excerpt(lines_of(log));
    EXPECT_TRUE(excerpt.starts_with("line 51 from <ip>\n")) << excerpt.substr(0, 40);
    EXPECT_TRUE(excerpt.ends_with("line 199 from <ip>\n"));

    // Each line has 51 + 40 * 5 + 1 = 252 bytes, so 150 of them make 37,800 and the byte limit
    // decides where the excerpt starts.
    std::string wide;
    for (int i = 0; i < 150; ++i) {
        wide += std::string(51, 'a');
        for (int j = 0; j < 40; ++j) wide += "\xC5\xBE\xE2\x82\xAC";  // two- and three-byte characters
        wide += "\n";
    }
    excerpt = crash_excerpt(lines_of(wide));
    EXPECT_LE(excerpt.size(), excerpt_bytes);
    // A cut inside a three-byte character moves on by at most two bytes to the next boundary, so
    // no more than two bytes of the limit go unused.
    EXPECT_GE(excerpt.size(), excerpt_bytes - 2);
    EXPECT_TRUE(korvi::base::is_valid_utf8(excerpt));
    EXPECT_EQ(crash_excerpt(lines_of("")), "");
}

TEST(CrashReportBody, BuiltFromADumpAndItsLog) {
    korvi::testing::TmpDir work;
    const fs::path dump = work / "crash-0001.dmp";
    // With --one the script writes a single dump to the given path, with this module name and
    // hexadecimal offset. They come back below as the signature and the game build. python3 must
    // be on the PATH.
    const std::string cmd = "python3 '" + (fs::path(KORVI_TEST_FIXTURES) / "crashes" / "make_minidumps.py").string() +
                            "' --one '" + dump.string() + "' FiveM_b2944_GTAProcess.exe 1A2B3C";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The crash time is taken from the dump's last-write time. The log is dated 60 s earlier,
    // which keeps it within the ten minutes that tie a log to a dump.
    set_mtime(dump, 1'741'554'465'120 * 1'000'000);  // 2025-03-09T21:07:45.120Z
    fs::create_directories(work / "logs");
    write_file(work / "logs" / "CitizenFX.log",
               "[ 1] [net] Main/ Connecting to 203.0.113.40:30150\n[ 2] [res] Main/ Script error in foo\n");
    set_mtime(work / "logs" / "CitizenFX.log", 1'741'554'465'120 * 1'000'000 - 60 * ns_per_sec);

    auto built = build_crash_report(dump, "crash-0001", work / "logs");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->seen.guid, "crash-0001");
    EXPECT_EQ(built->seen.at_ms, 1'741'554'465'120u);
    EXPECT_EQ(built->seen.signature, "GTA5_b2944.exe+1A2B3C");
    EXPECT_EQ(built->seen.region, "vo");
    EXPECT_FALSE(built->seen.sent);
    // Comparing the whole text also pins the names of the members. They come out in alphabetical
    // order, and the launcher version is spelled out, so a report with another one fails here.
    EXPECT_EQ(built->body.dump(),
              R"({"crashed_at":"2025-03-09T21:07:45.120Z","game_build":"2944","guid":"crash-0001",)"
              R"("hints":["Script error in foo"],"launcher_version":"0.21.2",)"
              R"("log_excerpt":"[ 1] [net] Main/ Connecting to 203.0.113.40:30150\n[ 2] [res] Main/ Script error in foo\n",)"
              R"("region":"vo","signature":"GTA5_b2944.exe+1A2B3C"})");

    // Without a log: no region, no hints, no excerpt. A dump dated before 1970 takes the current time.
    set_mtime(dump, -5 * ns_per_sec);
    built = build_crash_report(dump, "crash-0001", std::nullopt);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->body["region"], nullptr);
    EXPECT_EQ(built->body["hints"], nlohmann::json::array());
    EXPECT_EQ(built->body["log_excerpt"], nullptr);
    // The current time cannot be known in advance, so a lower bound in November 2023 stands in for
    // it.
    EXPECT_GT(built->seen.at_ms, 1'700'000'000'000u);

    // Not a dump, not a file, empty, or larger than 256 MiB: nothing.
    write_file(work / "text.dmp", "hello there, not a dump");
    EXPECT_FALSE(build_crash_report(work / "text.dmp", "x", std::nullopt));
    EXPECT_FALSE(build_crash_report(work / "gone.dmp", "x", std::nullopt));
    EXPECT_FALSE(build_crash_report(work.path(), "x", std::nullopt));
    write_file(work / "empty.dmp", "");
    EXPECT_FALSE(build_crash_report(work / "empty.dmp", "x", std::nullopt));
    // The copy begins as a good dump, so its size, one byte over the limit, is the reason it must
    // be refused.
    fs::copy_file(dump, work / "huge.dmp");
    fs::resize_file(work / "huge.dmp", max_dump_bytes + 1);  // sparse: nothing is allocated
    EXPECT_FALSE(build_crash_report(work / "huge.dmp", "x", std::nullopt));
    ASSERT_EQ(::mkfifo((work / "pipe.dmp").c_str(), 0600), 0);
    EXPECT_FALSE(build_crash_report(work / "pipe.dmp", "x", std::nullopt));
}

// The milliseconds are padded to three digits: a remainder of 7 is written as 007.
TEST(CrashReportBody, CrashTimeText) {
    EXPECT_EQ(crash_time_text(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(crash_time_text(1'741'554'465'007), "2025-03-09T21:07:45.007Z");
}

}  // namespace
