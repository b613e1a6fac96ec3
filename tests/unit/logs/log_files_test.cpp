// FiveM's log folder on disk: which names resolve, how tails are read, what the listing and the previews
// answer. The fixture is a FiveM tree in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/test_support.hpp"
#include "logs/log_files.hpp"
#include "logs/logs_listing.hpp"
#include "logs/logs_texts.hpp"
#include "unit/logs/scoped_env.hpp"

namespace fs = std::filesystem;
using korvi::base::Error;
using korvi::base::ErrorKind;
using korvi::testing::write_file;
namespace logs = korvi::logs;
namespace texts = korvi::logs::texts;

namespace {

// Each test gets its own temporary FiveM tree with empty log and crash folders. Tests put files in
// and call the log functions with these paths directly, so no installed FiveM is looked for.
class LogFolder : public ::testing::Test {
protected:
    void SetUp() override {
        env.neutral_names();
        fs::create_directories(logs_dir);
        fs::create_directories(crashes);
    }
    // Sets a file's modification time (seconds and nanoseconds after 1970, or before it when negative).
    static void set_mtime(const fs::path& p, long seconds, long nsec = 0) {
        // utimensat takes the access time first and the modification time second; both are set
        // alike.
        const struct timespec times[2] = {{seconds, nsec}, {seconds, nsec}};
        // The flag makes a link's own time change instead of its target's. The listing test relies
        // on it: dating the link must leave CitizenFX_log0.log as old as it was.
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    korvi::testing::ScopedEnv env;
    korvi::testing::TmpDir tmp;
    // The paths are built from tmp and from each other, and members are initialised in the order
    // they are declared, so tmp must stay above them.
    fs::path fivem = tmp / "FiveM";
    fs::path logs_dir = fivem / "FiveM.app" / "logs";
    fs::path crashes = fivem / "FiveM.app" / "crashes";
};

TEST_F(LogFolder, ResolveRefusals) {
    write_file(logs_dir / "CitizenFX.log", "x");
    // A real file with an acceptable name outside the folder, as the target of the link that leads
    // out.
    write_file(tmp / "CitizenFX_outside.log", "secret");
    write_file(logs_dir / "CitizenFX_real.log", "x");
    // Even a link to a proper log in the same folder is refused, so links are turned away as such
    // and not for where they lead.
    fs::create_symlink(logs_dir / "CitizenFX_real.log", logs_dir / "CitizenFX_inside.log");
    fs::create_symlink(tmp / "CitizenFX_outside.log", logs_dir / "CitizenFX_out.log");
    fs::create_symlink(tmp / "missing.log", logs_dir / "CitizenFX_dangling.log");
    fs::create_directory(logs_dir / "CitizenFX_dir.log");
    // A FIFO has a valid name but is no regular file; opening one for reading can wait forever for
    // a writer.
    ASSERT_EQ(::mkfifo((logs_dir / "CitizenFX_fifo.log").c_str(), 0600), 0);

    // Two refusals are told apart: a name or a kind of file that is not a log, and a proper name
    // with nothing behind it.
    const Error not_a_log = Error::invalid(texts::not_a_log);
    const Error gone = Error::not_found(texts::log_gone);
    // The 101 and 100 character names mark the limit: the shorter one passes the name check and is
    // then reported as gone. The dangling link counts as not a log instead of gone, which shows
    // that the link itself is examined and not its missing target.
    struct Case {
        const char* name;
        std::string log;
        Error want;
    } cases[] = {
        {"lower case", "citizenfx.log", not_a_log},
        {"slash", "CitizenFX/../CitizenFX.log", not_a_log},
        {"backslash", "CitizenFX\\x.log", not_a_log},
        {"parent step", "../CitizenFX.log", not_a_log},
        {"101 characters in the middle", "CitizenFX" + std::string(101, 'a') + ".log", not_a_log},
        {"100 characters in the middle, no such file", "CitizenFX" + std::string(100, 'a') + ".log", gone},
        {"no such file", "CitizenFX_gone.log", gone},
        {"link into the folder", "CitizenFX_inside.log", not_a_log},
        {"link out of the folder", "CitizenFX_out.log", not_a_log},
        {"dangling link", "CitizenFX_dangling.log", not_a_log},
        {"folder", "CitizenFX_dir.log", not_a_log},
        {"FIFO", "CitizenFX_fifo.log", not_a_log},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = logs::resolve_log_file(c.log, logs_dir);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
    }

    auto ok = logs::resolve_log_file("CitizenFX.log", logs_dir);
    ASSERT_TRUE(ok);
    // The answer is the canonical path, so it is compared with fs::canonical; the temporary folder
    // may itself be reached through a link.
    EXPECT_EQ(*ok, fs::canonical(logs_dir / "CitizenFX.log"));

    // The name is judged before any folder is looked for.
    EXPECT_EQ(logs::resolve_log_file("CitizenFX.LOG", std::nullopt).error(), not_a_log);
    // A good name without a folder gives its own error, and a folder path that does not exist
    // gives the same one below.
    EXPECT_EQ(logs::resolve_log_file("CitizenFX.log", std::nullopt).error(), Error::not_found(texts::no_log_folder));
    EXPECT_EQ(logs::resolve_log_file("CitizenFX.log", tmp / "nowhere").error(), Error::not_found(texts::no_log_folder));
}

TEST_F(LogFolder, ResolveThroughALinkedFolder) {
    // FiveM's folder itself may be a link (moved to another disk): the folder is resolved first.
    fs::create_directory_symlink(logs_dir, tmp / "linked-logs");
    write_file(logs_dir / "CitizenFX.log", "x");
    // Links are refused for the log itself, not for the folder that holds it; the answer points
    // into the real folder.
    auto r = logs::resolve_log_file("CitizenFX.log", tmp / "linked-logs");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::canonical(logs_dir / "CitizenFX.log"));
}

TEST_F(LogFolder, TailLimit) {
    const fs::path exact = logs_dir / "CitizenFX_exact.log";
    // "first\n" is 6 bytes, so the file has exactly tail_limit bytes. It is read whole and keeps
    // its first line.
    std::string whole = "first\n" + std::string(logs::tail_limit - 6, 'a');
    write_file(exact, whole);
    auto r = logs::read_log_tail(exact);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->truncated);
    EXPECT_EQ(r->text, whole);

    // One byte more: the first byte is not read, and the broken first line goes.
    const fs::path over = logs_dir / "CitizenFX_over.log";
    // The body is 12 + (tail_limit - 17) = tail_limit - 5 bytes, and "Zhead\n" adds 6, which makes
    // tail_limit + 1. The tail starts after the "Z", and the 5 bytes of "head\n" are dropped as a
    // broken line, which leaves the body.
    const std::string body = "second line\n" + std::string(logs::tail_limit - 17, 'b');
    write_file(over, "Zhead\n" + body);
    ASSERT_EQ(fs::file_size(over), logs::tail_limit + 1);
    r = logs::read_log_tail(over);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->text, body);

    // Without any line feed in the tail, all of it stays.
    const fs::path one_line = logs_dir / "CitizenFX_line.log";
    // The tail consists of the y's alone. Cutting to the next line feed would leave nothing here,
    // so the partial line is kept.
    write_file(one_line, std::string(100, 'x') + std::string(logs::tail_limit, 'y'));
    r = logs::read_log_tail(one_line);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->text, std::string(logs::tail_limit, 'y'));

    // An empty file is a valid log: it gives empty text and no error.
    const fs::path empty = logs_dir / "CitizenFX_empty.log";
    write_file(empty, "");
    r = logs::read_log_tail(empty);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->truncated);
    EXPECT_EQ(r->text, "");
}

TEST_F(LogFolder, TailIsRedactedText) {
    const fs::path p = logs_dir / "CitizenFX.log";
    const char raw[] = "\x1b[32m[ok]\x1b[0m a\0b\x07 \xFF\xFE to 10.0.0.7 as zq-user-name\n";
    // The length is passed explicitly because the text contains a zero byte, at which a plain C
    // string would end; the 1 taken off is the closing zero.
    write_file(p, std::string(raw, sizeof raw - 1));
    auto r = logs::read_log_tail(p);
    ASSERT_TRUE(r);
    // Colour codes, the zero byte and the bell disappear, so "a\0b" becomes "ab". The two bytes
    // that are not UTF-8 each turn into the replacement character, EF BF BD. The address and the
    // user name are masked.
    EXPECT_EQ(r->text, "[ok] ab \xEF\xBF\xBD\xEF\xBF\xBD to <ip> as <user>\n");
}

TEST_F(LogFolder, TailReadFailures) {
    const Error unreadable = Error::local(texts::log_unreadable);
    EXPECT_EQ(logs::read_log_tail(logs_dir / "CitizenFX_missing.log").error(), unreadable);
    // A folder can be opened on POSIX systems but not read as a file; it gets the same error as a
    // missing one.
    EXPECT_EQ(logs::read_log_tail(logs_dir).error(), unreadable);
    ASSERT_EQ(::mkfifo((logs_dir / "CitizenFX_fifo.log").c_str(), 0600), 0);
    EXPECT_EQ(logs::read_log_tail(logs_dir / "CitizenFX_fifo.log").error(), unreadable);  // never blocks
}

TEST_F(LogFolder, ListingTakesTheNewestLogs) {
    // The number in the name is also the size in bytes and the age rank: each log is a minute
    // newer than the one before, so 19 is the newest.
    for (int i = 0; i < 20; ++i) {
        const fs::path p = logs_dir / ("CitizenFX_log" + std::to_string(i) + ".log");
        write_file(p, std::string(static_cast<std::size_t>(i), 'x'));
        set_mtime(p, 1'700'000'000 + i * 60, 123'999'999);
    }
    // These are dated later than the real logs, so one taken by mistake would appear at the top of
    // the list.
    for (const char* other : {"CitizenFX.log.old", "notes.txt", "citizenfx_lower.log"}) {
        write_file(logs_dir / other, "x");
        set_mtime(logs_dir / other, 1'800'000'000);
    }
    fs::create_directory(logs_dir / "CitizenFX_dir.log");
    fs::create_symlink(logs_dir / "CitizenFX_log0.log", logs_dir / "CitizenFX_link.log");
    set_mtime(logs_dir / "CitizenFX_link.log", 1'800'000'000);

    const auto answer = logs::list_logs(logs_dir, fivem);
    EXPECT_EQ(answer["supported"], true);
    EXPECT_EQ(answer["found"], true);
    ASSERT_EQ(answer["files"].size(), 15u);
    for (int k = 0; k < 15; ++k) {
        // Newest first and cut at 15: k = 0 is log 19 and k = 14 is log 5, while logs 0 to 4 are
        // left out.
        const int i = 19 - k;
        SCOPED_TRACE(k);
        const auto& f = answer["files"][static_cast<std::size_t>(k)];
        // Comparing the dumped text also fixes the order of the members. The time is cut to whole
        // milliseconds, not rounded: 123,999,999 ns count as 123, so log 19 shows 1700001140123.
        EXPECT_EQ(f.dump(), "{\"name\":\"CitizenFX_log" + std::to_string(i) + ".log\",\"size\":" + std::to_string(i) +
                                ",\"modifiedMs\":" + std::to_string((1'700'000'000ull + i * 60) * 1000 + 123) + "}");
    }
    // An existing but empty crash folder gives a count of zero and no newest time.
    EXPECT_EQ(answer["crashDumps"], 0);
    EXPECT_TRUE(answer["newestCrashMs"].is_null());
}

TEST_F(LogFolder, ListingCountsCrashDumps) {
    write_file(crashes / "a.DMP", "x");
    // The ending counts in capitals too, and this dump is the newer one although it was written
    // first: 1,700,000,500 s and 999 ms give the newestCrashMs expected below.
    set_mtime(crashes / "a.DMP", 1'700'000'500, 999'000'000);
    write_file(crashes / "b.dmp", "x");
    set_mtime(crashes / "b.dmp", 1'700'000'000);
    // None of these count: the ending needs a name before it and must stand last.
    for (const char* other : {".dmp", "c.dmp.tmp", "d.txt", "dmp"}) write_file(crashes / other, "x");
    write_file(logs_dir / "CitizenFX.log", "x");
    // A time before 1970 is reported as 0 instead of a negative number.
    set_mtime(logs_dir / "CitizenFX.log", -5);

    const auto answer = logs::list_logs(logs_dir, fivem);
    EXPECT_EQ(answer.dump(),
              R"({"supported":true,"found":true,"files":[{"name":"CitizenFX.log","size":1,"modifiedMs":0}],)"
              R"("crashDumps":2,"newestCrashMs":1700000500999})");
}

TEST_F(LogFolder, ListingWithoutFolders) {
    // Having no folder is an ordinary answer with found false, not an error. A plain file in place
    // of the folder is treated the same way.
    EXPECT_EQ(logs::list_logs(std::nullopt, std::nullopt).dump(),
              R"({"supported":true,"found":false,"files":[],"crashDumps":0,"newestCrashMs":null})");
    write_file(tmp / "not-a-folder", "x");
    EXPECT_EQ(logs::list_logs(tmp / "not-a-folder", tmp / "nowhere").dump(),
              R"({"supported":true,"found":false,"files":[],"crashDumps":0,"newestCrashMs":null})");
}

TEST_F(LogFolder, PreviewCounts) {
    EXPECT_EQ(logs::preview_logs({}, logs_dir).error(), Error::invalid(texts::choose_one));
    // Four names that do not even exist: the count is refused before anything is read.
    EXPECT_EQ(logs::preview_logs({"a", "b", "c", "d"}, logs_dir).error(), Error::invalid("Choose at most 3 log files"));
}

TEST_F(LogFolder, PreviewOfALargeLog) {
    // 5 MB of lines, ending in 5,000 two-byte characters: the preview is the last 4,000 characters.
    std::string content;
    while (content.size() < 5'000'000) content += "line of the log " + std::to_string(content.size()) + "\n";
    std::string ending;
    // Each é takes two bytes in UTF-8, so the ending is 10,000 bytes but 5,000 characters, which
    // tells a limit in characters from one in bytes.
    for (int i = 0; i < 5000; ++i) ending += "\xC3\xA9";
    content += ending;
    write_file(logs_dir / "CitizenFX.log", content);
    write_file(logs_dir / "CitizenFX_small.log", "hello 192.168.0.1\n");

    auto r = logs::preview_logs({"CitizenFX_small.log", "CitizenFX.log"}, logs_dir);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    // The size is that of the redacted text: "hello <ip>\n" has 11 bytes, the file 18. The answers
    // follow the order of the names asked for.
    EXPECT_EQ((*r)[0].dump(), R"({"name":"CitizenFX_small.log","bytes":11,"truncated":false,"preview":"hello <ip>\n"})");
    const std::string tail = content.substr(content.size() - logs::tail_limit);
    // Repeats what the tail reader does: take the last tail_limit bytes, then drop everything up
    // to and including the first line feed. The reported size covers this whole text, not the
    // shorter preview.
    const std::size_t bytes = tail.size() - tail.find('\n') - 1;
    EXPECT_EQ((*r)[1]["bytes"], bytes);
    EXPECT_EQ((*r)[1]["truncated"], true);
    // 4,000 characters of two bytes are 8,000 bytes, so the preview holds nothing but é.
    EXPECT_EQ((*r)[1]["preview"], ending.substr(ending.size() - 8000));
}

TEST_F(LogFolder, PreviewEndsAtTheFirstFailure) {
    write_file(logs_dir / "CitizenFX.log", "x");
    // The third name would be refused as not a log. The error for the second shows that names are
    // handled in order and the first failure ends the call, with no preview of the good first log.
    auto r = logs::preview_logs({"CitizenFX.log", "CitizenFX_gone.log", "bad"}, logs_dir);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::not_found(texts::log_gone));
}

}  // namespace
