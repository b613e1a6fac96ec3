// The crash ledger's file and the crash watcher's scans, over a crash folder whose dumps carry the
// times the test gives them, with the report building and sending replaced by counters.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/clock.hpp"
#include "base/json_strict.hpp"
#include "crashes/crash_commands.hpp"
#include "crashes/crash_ledger.hpp"
#include "crashes/crash_watcher.hpp"
#include "fakes/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvi::crashes;
using nlohmann::json;
using korvi::testing::write_file;

// The fake clock starts here, and the dumps' times are given as distances from it, so no result
// depends on the real time.
constexpr std::int64_t now_ms = 1'765'000'000'000;

void set_mtime_ms(const fs::path& p, std::int64_t ms) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// A record of a crash that was read and has a signature, unlike only_recorded, which stands for a
// dump that was merely noted. Region, attempts and last try keep their defaults: null, 0 and 0.
Seen signed_record(std::string guid, std::uint64_t at, bool sent = true) {
    Seen s;
    s.guid = std::move(guid);
    s.at_ms = at;
    s.signature = "mod.dll+1";
    s.sent = sent;
    return s;
}

TEST(CrashLedgerFile, ReadsLenientlyAndWritesCompactly) {
    CrashLedger ledger;
    ledger.started = true;
    ledger.seen.push_back(only_recorded("old-dump-0001"));
    Seen s = signed_record("new-dump-0002", 5, false);
    s.region = "vo";
    s.attempts = 2;
    s.last_try_ms = 7;
    ledger.seen.push_back(s);
    // Members are written in a fixed order without spaces, and a missing region as null. A dump
    // that was only recorded is stored as sent, with time 0 and no signature, and being sent keeps
    // it out of the retries.
    const std::string text = serialize_crash_ledger(ledger);
    EXPECT_EQ(text,
              R"({"started":true,"seen":[{"guid":"old-dump-0001","atMs":0,"signature":"","region":null,"sent":true,"attempts":0,"lastTryMs":0},)"
              R"({"guid":"new-dump-0002","atMs":5,"signature":"mod.dll+1","region":"vo","sent":false,"attempts":2,"lastTryMs":7}]})");
    EXPECT_EQ(parse_crash_ledger(text), ledger);

    // Missing and unknown members.
    auto lenient = parse_crash_ledger(R"( {"extra":[1,{"a":2}],"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s","sent":false,"x":1}]} )");
    // Absent members take their defaults and unknown ones are skipped, so an empty object reads as
    // an empty ledger.
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->started);
    EXPECT_EQ(lenient->seen[0].attempts, 0);
    EXPECT_EQ(lenient->seen[0].region, std::nullopt);
    EXPECT_EQ(parse_crash_ledger("{}"), CrashLedger{});

    // One bad value refuses the whole ledger instead of dropping a record. Attempts must fit in 8
    // bits, so 300 and -1 fail. A record without sent is refused, and so is a repeated key, even
    // inside a member that is otherwise ignored.
    for (const char* bad : {
             R"({"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s","sent":false,"attempts":300}]})",
             R"({"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s","sent":false,"attempts":-1}]})",
             R"({"seen":[{"guid":"abcdefgh","atMs":1.5,"signature":"s","sent":false}]})",
             R"({"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s"}]})",
             R"({"seen":[{"guid":"abcdefgh","guid":"abcdefgi","atMs":1,"signature":"s","sent":true}]})",
             R"({"started":true,"started":false})",
             R"({"extra":{"a":1,"a":2}})",
             R"({"started":"yes"})",
             R"({"seen":{}})",
             R"({"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s","sent":true,"region":5}]})",
             R"({"started":true} x)",
             R"([])",
             "",
         })
        EXPECT_FALSE(parse_crash_ledger(bad)) << bad;
}

TEST(CrashLedgerFile, AnUnreadableLedgerIsKeptBeforeItIsReplaced) {
    korvi::testing::TestApp t;
    t.write_file("korvi-crashes.json", R"({"seen":[{"guid":"abcdefgh","atMs":1,"signature":"s","sent":false,"attempts":300}]})");
    CrashLedger ledger = load_crash_ledger(*t.app);
    EXPECT_EQ(ledger, CrashLedger{});
    ledger.started = true;
    // Loading gave an empty ledger because 300 attempts do not fit. Saving must first put the old
    // text aside as .damaged, where the 300 is looked for, and must leave no .part file behind.
    save_crash_ledger(*t.app, ledger);
    EXPECT_EQ(t.read_file("korvi-crashes.json"), R"({"started":true,"seen":[]})");
    EXPECT_NE(t.read_file("korvi-crashes.json.damaged").find("300"), std::string::npos);
    EXPECT_FALSE(fs::exists(t.dir / "korvi-crashes.json.part"));
}

TEST(CrashLedgerFile, RecentListsTheTenNewestReportedCrashes) {
    korvi::testing::TestApp t;
    EXPECT_EQ(t.call("crashes_recent", json::object()), std::make_pair(true, json::array()));
    CrashLedger ledger;
    // Newer crashes are added last, with an only-recorded entry after each. The answer turns the
    // order round and leaves those entries out: the ten newest of crash-100 to crash-114 run from
    // 114 down to 105.
    for (int i = 0; i < 15; ++i) {
        ledger.seen.push_back(signed_record("crash-" + std::to_string(100 + i), 1000 + i));
        ledger.seen.push_back(only_recorded("only-" + std::to_string(100 + i)));
    }
    save_crash_ledger(*t.app, ledger);
    auto [ok, answer] = t.call("crashes_recent", json::object());
    ASSERT_TRUE(ok);
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[0]["guid"], "crash-114");
    EXPECT_EQ(answer[9]["guid"], "crash-105");
    EXPECT_EQ(korvi::base::json_dump(korvi::base::OJson(recent_crashes(*t.app)[0])),
              R"({"guid":"crash-114","atMs":1014,"signature":"mod.dll+1","region":null,"sent":true,"attempts":0,"lastTryMs":0})");
}

TEST(CrashWatchRules, FreshnessAndRetries) {
    // The dump's time is in nanoseconds and the clock in milliseconds. A dump is fresh up to and
    // including 30 minutes of age, 1.8e12 ns, and one nanosecond more is too old. A time ahead of
    // the clock is fresh too. The smallest 64-bit time must come out as old, although subtracting
    // it from now would overflow.
    EXPECT_TRUE(is_fresh_dump(now_ms * 1'000'000 - 1'800'000'000'000, now_ms));
    EXPECT_FALSE(is_fresh_dump(now_ms * 1'000'000 - 1'800'000'000'001, now_ms));
    EXPECT_TRUE(is_fresh_dump(now_ms * 1'000'000 + 86'400'000'000'000, now_ms));
    EXPECT_FALSE(is_fresh_dump(std::numeric_limits<std::int64_t>::min(), now_ms));

    const std::uint64_t now = static_cast<std::uint64_t>(now_ms);
    // Takes ages, not times: how long ago the crash and the last try were.
    auto record = [&](std::uint64_t at_ago, std::uint64_t try_ago, std::uint8_t attempts) {
        Seen s = signed_record("abcdefgh", now - at_ago, false);
        s.attempts = attempts;
        s.last_try_ms = now - try_ago;
        return s;
    };
    // A retry needs at least 300,000 ms since the last try, a crash no older than 86,400,000 ms
    // (24 hours) and fewer than four attempts. Both time limits are inclusive.
    EXPECT_FALSE(retry_due(record(400'000, 299'999, 1), now));
    EXPECT_TRUE(retry_due(record(400'000, 300'000, 1), now));
    EXPECT_TRUE(retry_due(record(86'400'000, 300'000, 3), now));
    EXPECT_FALSE(retry_due(record(86'400'001, 300'000, 1), now));
    EXPECT_FALSE(retry_due(record(400'000, 300'000, 4), now));
    Seen future = record(0, 300'000, 0);
    // The times are unsigned, so a plain now - at_ms would wrap to a huge age and rule the retry
    // out.
    future.at_ms = now + 5'000;  // a crash time ahead of the clock counts as just now
    EXPECT_TRUE(retry_due(future, now));
    Seen sent = record(400'000, 300'000, 1);
    sent.sent = true;
    EXPECT_FALSE(retry_due(sent, now));
}

// Runs a real CrashWatcher against a temporary crash folder, a test app and a fake clock. The
// hooks read the fixture's members on each call, so a test changes accept or reporting between
// scans and counts what happened in builds and sent_bodies.
class Watcher : public ::testing::Test {
protected:
    void SetUp() override {
        korvi::base::set_clock(&clock);
        fs::create_directories(crashes);
        hooks.crash_dir = [this]() -> std::optional<fs::path> { return crashes; };
        // Counts the call before looking at the file, so refused dumps count as well. The content
        // must match in full, so a dump built while still half written would be refused. The crash
        // time is now_ms - 1000 whatever the file's date.
        hooks.build = [this](const fs::path& dump, const std::string& guid) -> std::optional<BuiltReport> {
            ++builds;
            if (korvi::testing::read_file(dump) != "MDMP dump") return std::nullopt;
            BuiltReport r;
            r.seen = signed_record(guid, static_cast<std::uint64_t>(now_ms - 1000), false);
            r.seen.region = "vo";
            r.body = {{"guid", guid}};
            return r;
        };
        // The body is stored before the answer is given, so sent_bodies counts attempts, including
        // those not accepted.
        hooks.send = [this](json body) -> korvi::base::Task<bool> {
            sent_bodies.push_back(std::move(body));
            co_return accept;
        };
        hooks.reporting = [this] { return reporting; };
        watcher = std::make_unique<CrashWatcher>(*t.app, hooks);
    }
    void TearDown() override {
        // The app stops first, so nothing it runs can still ask for the time when the clock is
        // taken away. The clock is a member and must not stay installed after the fixture is gone.
        t.stop();
        korvi::base::set_clock(nullptr);
    }

    void scan() {
        // get() waits until the scan has finished and rethrows what it threw, so a test can read
        // the counters right after it.
        boost::asio::co_spawn(t.runtime.executor(), watcher->scan(), boost::asio::use_future).get();
    }
    void dump(const std::string& name, std::int64_t at_ms, const std::string& content = "MDMP dump") {
        // The content goes first, because writing it would overwrite the time set below.
        write_file(crashes / name, content);
        set_mtime_ms(crashes / name, at_ms);
    }
    // Reads the file on disk, so the tests see what was saved and not what the watcher holds in
    // memory.
    CrashLedger ledger() { return load_crash_ledger(*t.app); }
    std::set<std::string> guids() {
        std::set<std::string> out;
        for (const auto& s : ledger().seen) out.insert(s.guid);
        return out;
    }

    korvi::base::FakeClock clock{now_ms};
    korvi::testing::TestApp t;
    korvi::testing::TmpDir fivem;
    // Built from fivem, so it has to be declared after it.
    fs::path crashes = fivem / "crashes";
    CrashWatchHooks hooks;
    std::unique_ptr<CrashWatcher> watcher;
    int builds = 0;
    std::vector<json> sent_bodies;
    bool accept = true;
    bool reporting = true;
};

TEST_F(Watcher, TheFirstScanOnlyRecords) {
    scan();
    // Even an empty folder marks the ledger as started, and from then on fresh dumps are reported.
    EXPECT_EQ(t.read_file("korvi-crashes.json"), R"({"started":true,"seen":[]})");

    // An empty file cannot be parsed and loads as a ledger that has not started. The next scan
    // therefore counts as a first one again, and even the two fresh dumps are recorded without a
    // report.
    t.write_file("korvi-crashes.json", "");
    dump("old-dump-0001.dmp", now_ms - 3'600'000);
    dump("old-dump-0002.dmp", now_ms - 7'200'000);
    dump("fresh-dump-0001.dmp", now_ms - 1000);
    dump("fresh-dump-0002.dmp", now_ms + 1000);
    // Never recorded: an id shorter than 8, an upper-case extension, an underscore, another extension.
    dump("short.dmp", now_ms);
    dump("UPPER-CASE-1.DMP", now_ms);
    dump("under_score1.dmp", now_ms);
    dump("some-dump-1.dmp.tmp", now_ms);
    scan();
    EXPECT_EQ(guids(), (std::set<std::string>{"old-dump-0001", "old-dump-0002", "fresh-dump-0001", "fresh-dump-0002"}));
    EXPECT_TRUE(ledger().started);
    for (const auto& s : ledger().seen) EXPECT_EQ(s, only_recorded(s.guid));
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(t.events_named("crash:found").empty());

    scan();
    scan();
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(ledger().seen.size(), 4u);
}

TEST_F(Watcher, AFreshDumpIsReportedOnceItsSizeHolds) {
    scan();
    // A dump is built once two scans in a row see the same size. Here the scans see 4 bytes, then
    // 9, then 9 again, so the build comes with the third of them.
    dump("fresh-dump-0001.dmp", now_ms - 1000, "MDMP");
    scan();
    EXPECT_TRUE(ledger().seen.empty());
    EXPECT_EQ(watcher->pending(), 1u);
    dump("fresh-dump-0001.dmp", now_ms - 1000, "MDMP dump");  // still growing
    scan();
    EXPECT_EQ(builds, 0);
    // One millisecond past the 30 minutes, so this dump is recorded in a single scan without
    // waiting for its size to hold.
    dump("old-dump-0001.dmp", now_ms - 1'800'001);
    scan();
    ASSERT_EQ(builds, 1);
    ASSERT_EQ(sent_bodies.size(), 1u);
    EXPECT_EQ(watcher->pending(), 0u);

    auto events = t.events_named("crash:found");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].text,
              R"({"guid":"fresh-dump-0001","signature":"mod.dll+1","region":"vo","sent":true,"atMs":1764999999000,"reporting":true})");
    auto seen = ledger().seen;
    ASSERT_EQ(seen.size(), 2u);
    if (seen[0].guid != "old-dump-0001") std::swap(seen[0], seen[1]);  // in the folder's listing order
    EXPECT_EQ(seen[0], only_recorded("old-dump-0001"));
    EXPECT_EQ(seen[1].guid, "fresh-dump-0001");
    EXPECT_TRUE(seen[1].sent);
    EXPECT_EQ(seen[1].attempts, 1);
    EXPECT_EQ(seen[1].last_try_ms, static_cast<std::uint64_t>(now_ms));

    // The dump still lies in the folder, but its id is in the ledger, so it is neither sent nor
    // announced again.
    scan();
    EXPECT_EQ(sent_bodies.size(), 1u);
    EXPECT_EQ(t.events_named("crash:found").size(), 1u);
}

TEST_F(Watcher, AnUnreadableDumpIsOnlyRecorded) {
    scan();
    dump("broken-dump-1.dmp", now_ms, "not a dump");
    // The first of these scans notes the size, and the second builds and is refused. Recording the
    // id then keeps later scans from trying the dump again.
    scan();
    scan();
    EXPECT_EQ(ledger().seen, std::vector<Seen>{only_recorded("broken-dump-1")});
    EXPECT_TRUE(sent_bodies.empty());
    EXPECT_TRUE(t.events_named("crash:found").empty());
}

TEST_F(Watcher, WithReportsOffTheCrashIsAnnouncedAndSentOnceTheyAreOn) {
    reporting = false;
    scan();
    dump("fresh-dump-0001.dmp", now_ms);
    scan();
    scan();
    auto events = t.events_named("crash:found");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["sent"], false);
    EXPECT_EQ(events[0].payload["reporting"], false);
    EXPECT_TRUE(sent_bodies.empty());
    // A crash announced with reports off has used no attempt, and its last try stays 0. It is
    // therefore due as soon as reports are on, without a wait of 300 s.
    Seen s = ledger().seen.at(0);
    EXPECT_EQ(s.attempts, 0);
    EXPECT_EQ(s.last_try_ms, 0u);
    EXPECT_FALSE(s.sent);

    reporting = true;
    accept = false;
    scan();
    ASSERT_EQ(sent_bodies.size(), 1u);
    s = ledger().seen.at(0);
    EXPECT_EQ(s.attempts, 1);
    EXPECT_FALSE(s.sent);
    EXPECT_EQ(t.events_named("crash:found").size(), 1u);  // retries are not announced

    // Retried 300 s apart, four attempts in all.
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::milliseconds(299'999));
        scan();
        clock.advance(std::chrono::milliseconds(1));
        scan();
    }
    EXPECT_EQ(sent_bodies.size(), 4u);
    EXPECT_EQ(ledger().seen.at(0).attempts, 4);
}

TEST_F(Watcher, ARetryOfADeletedDumpCountsNoAttempt) {
    CrashLedger l;
    l.started = true;
    Seen s = signed_record("gone-dump-001", now_ms - 1'000'000, false);
    s.attempts = 1;
    // 400 s since the last try, one attempt and a recent crash make both records due, so the
    // watcher does look for their dumps.
    s.last_try_ms = now_ms - 400'000;
    l.seen.push_back(s);
    Seen bad = s;
    bad.guid = "../../escape";  // a ledger edited by hand never leads the retry out of the folder
    l.seen.push_back(bad);
    save_crash_ledger(*t.app, l);
    scan();
    // The one build is for the missing dump, and its failure changes neither the attempts nor the
    // time of the last try. Once the file is back, the next scan can therefore send it at once as
    // attempt 2.
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(ledger().seen, l.seen);

    dump("gone-dump-001.dmp", now_ms - 1'000'000);
    scan();
    EXPECT_EQ(sent_bodies.size(), 1u);
    EXPECT_EQ(ledger().seen.at(0).attempts, 2);
    EXPECT_TRUE(ledger().seen.at(0).sent);
}

TEST_F(Watcher, TheLedgerKeepsTheNewestFifty) {
    CrashLedger l;
    l.started = true;
    // Entries run from oldest to newest. The fresh dump becomes the 51st at the back, so
    // older-1000 drops off the front.
    for (int i = 0; i < 50; ++i) l.seen.push_back(only_recorded("older-" + std::to_string(1000 + i)));
    save_crash_ledger(*t.app, l);
    dump("fresh-dump-0001.dmp", now_ms);
    scan();
    scan();
    const auto seen = ledger().seen;
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.front().guid, "older-1001");
    EXPECT_EQ(seen.back().guid, "fresh-dump-0001");
}

TEST_F(Watcher, AFailedSaveNeverReportsADumpAgain) {
    scan();
    // A directory with something in it now takes the place of the temporary file, so the ledger
    // stays as the first scan saved it.
    fs::create_directories(t.dir / "korvi-crashes.json.part" / "blocked");  // every write now fails
    dump("fresh-dump-0001.dmp", now_ms);
    // The first scan notes the size and the second reports. The other three find no trace of the
    // dump on disk, so the watcher has to remember it in memory.
    for (int i = 0; i < 5; ++i) scan();
    EXPECT_EQ(sent_bodies.size(), 1u);
    EXPECT_EQ(t.events_named("crash:found").size(), 1u);
    EXPECT_TRUE(ledger().seen.empty());
}

TEST_F(Watcher, NoCrashFolderTouchesNothing) {
    hooks.crash_dir = [] { return std::optional<fs::path>(); };
    // A watcher is built anew to use the changed hook. With no folder, started is not saved
    // either, so the first scan after a folder appears still only records.
    watcher = std::make_unique<CrashWatcher>(*t.app, hooks);
    scan();
    EXPECT_FALSE(fs::exists(t.dir / "korvi-crashes.json"));
}

}  // namespace
