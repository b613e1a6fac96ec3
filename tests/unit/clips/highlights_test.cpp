// Highlight markers: which log lines count, how markers merge into one highlight, and how the log is
// followed (first log from its end, a new log from 512 KiB before its end, truncation, long fragments).

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "clips/highlights.hpp"
#include "fakes/test_support.hpp"

using namespace korvi;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t T = 1'750'000'000'000;

std::string marker(std::string_view k, std::uint64_t t, double pre = 10, double post = 5, int v = 1) {
    return "[12:00:01] [script:korvi] [KorviClip] {\"k\":\"" + std::string(k) + "\",\"t\":" + std::to_string(t) +
           ",\"pre\":" + std::to_string(pre) + ",\"post\":" + std::to_string(post) + ",\"v\":" + std::to_string(v) + "}";
}

void append(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::app);
    out << text;
}

}  // namespace

TEST(HighlightMarkers, AcceptsOnlyWellFormedRecentMarkers) {
    struct Case {
        std::string line;
        bool ok;
    } cases[] = {
        {marker("gx_boss", T), true},
        {"no tag here {\"k\":\"gx_boss\"}", false},
        {marker("gx_boss", T - 90'000), true},
        {marker("gx_boss", T - 91'000), false},
        {marker("gx_boss", T + 10'000), true},
        {marker("gx_boss", T + 11'000), false},
        {marker("gx_boss", T, 10, 5, 2), false},
        {marker("Gx_boss", T), false},
        {marker("gx-boss", T), false},
        {marker(std::string(24, 'a'), T), true},
        {marker(std::string(25, 'a'), T), false},
        {marker("", T), false},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000.5,\"pre\":1,\"post\":1,\"v\":1}", false},
        {"[KorviClip] {\"k\":\"a\",\"t\":-1,\"pre\":1,\"post\":1,\"v\":1}", false},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":1,\"post\":1}", false},
        {"[KorviClip] {\"k\":\"a\",\"k\":\"b\",\"t\":1750000000000,\"pre\":1,\"post\":1,\"v\":1}", false},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":\"1\",\"post\":1,\"v\":1}", false},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":1,\"post\":1,\"v\":1} trailing", false},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":1,\"post\":1,\"v\":1,\"x\":[1]}  ", true},
        {"[KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":1,\"post\":1,\"v\":1,\"pad\":\"" + std::string(460, 'x') + "\"}", false},
        {"[KorviClip] not json", false},
        {"[KorviClip] " + marker("race_win", T).substr(marker("race_win", T).find('{')) + " [KorviClip] x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(clips::read_marker(c.line, T).has_value(), c.ok) << c.line;
    // Two tags: the text after the first counts.
    auto two = clips::read_marker("a [KorviClip] {\"k\":\"a\",\"t\":1750000000000,\"pre\":1,\"post\":1,\"v\":1}", T);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->kind, "a");
}

TEST(HighlightMarkers, MergeRules) {
    std::vector<clips::Highlight> saved;
    auto at = std::chrono::steady_clock::time_point{};
    clips::HighlightTracker h([&](const clips::Highlight& x) { saved.push_back(x); }, {}, at);
    auto add = [&](std::string_view k, std::uint64_t t, double pre, double post) {
        h.add_marker({std::string(k), t, pre, post});
    };
    // The worked example: a streak, then a boss kill 4 s later, merge into one boss highlight.
    add("gx_streak", T, 10, 8);
    add("gx_boss", T + 4'000, 5, 5);
    ASSERT_TRUE(h.pending());
    EXPECT_EQ(*h.pending(), (clips::Highlight{"gx_boss", T - 10'000, T + 9'000, T + 4'000}));
    h.cycle(true, true, at, T + 10'199);
    EXPECT_TRUE(saved.empty());
    h.cycle(true, true, at, T + 10'200);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(h.pending());

    // Clamps: pre 0 -> 1 s, post -3 -> 0; pre 100 -> 45 s, post 12 -> 10 s.
    add("a", T, 0, -3);
    EXPECT_EQ(h.pending()->start_ms, T - 1'000);
    EXPECT_EQ(h.pending()->end_ms, T);
    // 7 s later: a new highlight, the first handed over at once.
    add("b", T + 7'000, 100, 12);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].name, "a");
    EXPECT_EQ(*h.pending(), (clips::Highlight{"b", T + 7'000 - 45'000, T + 17'000, T + 7'000}));
    // Earlier than the pending start by 2 ms: new.
    add("c", T + 7'000 - 45'002, 1, 0);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(h.pending()->name, "c");
    // Equal priority: the earlier name stays.
    add("d", T + 7'000 - 45'000, 1, 0);
    EXPECT_EQ(h.pending()->name, "c");
    // Polling stops: handed over at once.
    h.cycle(false, true, at, T);
    EXPECT_EQ(saved.size(), 4u);
}

TEST(HighlightMarkers, MarkersEveryFiveSecondsNeverMakeMoreThanSixtySeconds) {
    std::vector<clips::Highlight> saved;
    clips::HighlightTracker h([&](const clips::Highlight& x) { saved.push_back(x); }, {}, {});
    for (std::uint64_t t = T; t < T + 120'000; t += 5'000) h.add_marker({"gx_rampage", t, 10, 10});
    h.cycle(false, false, {}, T);
    ASSERT_GE(saved.size(), 2u);
    for (const auto& x : saved) EXPECT_LE(x.end_ms - x.start_ms, 60'000u);
    EXPECT_EQ(saved.front().start_ms, T - 10'000);
}

TEST(HighlightMarkers, FollowsTheNewestLog) {
    korvi::testing::TmpDir dir;
    const fs::path first = dir / "CitizenFX.log";
    append(first, marker("early", T) + "\n");
    append(dir / "CitizenFX.txt", "");
    std::vector<clips::Highlight> saved;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    clips::HighlightTracker h([&](const clips::Highlight& x) { saved.push_back(x); },
                              [&]() -> std::optional<fs::path> { return dir.path(); }, now);
    h.poll(now, T);
    EXPECT_EQ(h.tail().path, first);
    EXPECT_FALSE(h.pending());  // written before the log was found
    append(first, marker("late", T) + "\n" + marker("split", T).substr(0, 20));
    h.poll(now, T);
    ASSERT_TRUE(h.pending());
    EXPECT_EQ(h.pending()->name, "late");
    append(first, marker("split", T).substr(20) + "\n");
    h.poll(now, T);
    EXPECT_EQ(h.pending()->name, "late");  // merged: a later name of equal priority does not win
    h.cycle(false, true, now, T);           // hand over
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "late");

    // Truncated: read again from the start.
    { std::ofstream(first, std::ios::trunc) << marker("again", T) << "\n"; }
    h.poll(now, T);
    EXPECT_EQ(h.pending()->name, "again");
    h.cycle(false, true, now, T);

    // A newer log: its last 512 KiB count.
    const fs::path second = dir / "CitizenFX_log_2.log";
    append(second, std::string(600'000, 'x') + "\n" + marker("old_part", T) + "\n");
    fs::last_write_time(second, fs::last_write_time(first) + 1s);
    h.poll(now + 5s, T);
    EXPECT_EQ(h.tail().path, second);
    ASSERT_TRUE(h.pending());
    EXPECT_EQ(h.pending()->name, "old_part");

    // A fragment without a line feed longer than 64 KiB is dropped.
    append(second, std::string(70'000, 'y'));
    h.poll(now + 5s, T);
    EXPECT_TRUE(h.tail().buffer.empty());

    // Switching highlights off forgets the log.
    h.cycle(false, false, now, T);
    EXPECT_FALSE(h.tail().path);
}

TEST(HighlightMarkers, LogNames) {
    EXPECT_TRUE(clips::is_citizenfx_log("CitizenFX.log"));
    EXPECT_TRUE(clips::is_citizenfx_log("CitizenFX_log_2026-01-01T120000.log"));
    EXPECT_FALSE(clips::is_citizenfx_log("citizenfx.log"));
    EXPECT_FALSE(clips::is_citizenfx_log("CitizenFX.log.1"));
    EXPECT_FALSE(clips::is_citizenfx_log("CitizenFXlog"));
}
