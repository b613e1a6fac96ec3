// Highlight saves inside one application: the save waits its turn, cuts the highlight's stretch out of
// the buffer and prunes the oldest untouched highlight clips beyond the number kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "clips/clip_library.hpp"
#include "clips/clip_save.hpp"
#include "clips/replay_ring.hpp"
#include "fakes/test_app.hpp"
#include "prefs/prefs_store.hpp"

using namespace korvi;
namespace fs = std::filesystem;

namespace {

/// Fills the ring with `seconds` of pictures whose newest is taken now; returns that moment in Unix
/// milliseconds, so highlight times measured from it fall on the same pictures however long the test
/// takes to reach its save.
std::uint64_t fill_ring_until_now(int seconds) {
    std::lock_guard lock(clips::ring_mutex());
    clips::Ring& r = clips::ring();
    clips::clear_ring(r);
    clips::register_video_format(r, 1, {{0x67, 100, 0, 31, 0xAC}, {0x68, 0xEE, 0x3C, 0x80}, 30, 320, 240});
    const std::int64_t now = clips::capture_clock_now();
    const auto unix_now = static_cast<std::uint64_t>(base::now_unix_ms());
    const int n = seconds * 30;
    for (int i = 0; i < n; ++i)
        clips::push_video_sample(r, 1, now - (n - 1 - i) * 333'333, i % 30 == 0, std::vector<std::uint8_t>(64, 1));
    return unix_now;
}

class HighlightSave : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = prefs::prefs_snapshot(*t.app);
        p.clips.folder = folder.string();
        ASSERT_TRUE(prefs::save_prefs(*t.app, p));
    }
    void TearDown() override {
        std::lock_guard lock(clips::ring_mutex());
        clips::clear_ring(clips::ring());
    }
    void make_clip(const std::string& id, const std::string& sidecar) {
        fs::create_directories(folder / ".korvi");
        korvi::testing::write_file(folder / (id + ".mp4"), "v");
        korvi::testing::write_file(folder / ".korvi" / (id + ".json"), sidecar);
        korvi::testing::write_file(folder / ".korvi" / (id + ".jpg"), "j");
    }

    korvi::testing::TestApp t;
    korvi::testing::TmpDir clips_dir;
    fs::path folder = clips_dir / "Clips";
};

}  // namespace

TEST_F(HighlightSave, SavesTheStretchAndPrunesOldUntouchedHighlights) {
    for (int i = 0; i < 24; ++i)
        make_clip("Old " + std::to_string(i), R"({"createdMs":)" + std::to_string(1000 + i) + R"(,"highlight":"kill"})");
    make_clip("Titled", R"({"createdMs":1,"highlight":"kill","title":"Mine"})");
    make_clip("Loved", R"({"createdMs":2,"highlight":"kill","favourite":true})");
    make_clip("By hand", R"({"createdMs":3})");
    const std::uint64_t now = fill_ring_until_now(20);

    clips::save_clip_worker(*t.app, "race_win", now - 12'000, now - 2'000, 20);

    auto saved = t.events_named(clips::clip_saved_event);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].payload["highlight"], "race_win");
    // About 10 s, ending at the newest picture not after the highlight's end. The highlight's times are
    // on the wall clock and the pictures on the capture clock, so the stretch holds to within a picture.
    const auto ms = saved[0].payload["durationMs"].get<std::uint64_t>();
    EXPECT_GE(ms, 10'000u - 34u);
    EXPECT_LE(ms, 11'100u);
    auto pruned = t.events_named(clips::clips_pruned_event);
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0].payload, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(fs::exists(folder / ("Old " + std::to_string(i) + ".mp4"))) << i;
        EXPECT_FALSE(fs::exists(folder / ".korvi" / ("Old " + std::to_string(i) + ".jpg"))) << i;
    }
    for (const char* kept : {"Old 5.mp4", "Titled.mp4", "Loved.mp4", "By hand.mp4"}) EXPECT_TRUE(fs::exists(folder / kept)) << kept;
}

TEST_F(HighlightSave, AHighlightBeforeTheBufferSavesNothingAndAShortOneAsksForOneSecond) {
    const std::uint64_t now = fill_ring_until_now(20);
    clips::save_clip_worker(*t.app, "old", now - 60'000, now - 40'000, 20);
    EXPECT_TRUE(t.events_named(clips::clip_saved_event).empty());

    clips::save_clip_worker(*t.app, "blink", now - 3'000, now - 2'900, 20);
    auto saved = t.events_named(clips::clip_saved_event);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_GE(saved[0].payload["durationMs"].get<std::uint64_t>(), 1'000u);
    // A highlight end in the future (a clock step) saves up to the newest picture.
    clips::save_clip_worker(*t.app, "ahead", now - 5'000, now + 3'600'000, 20);
    EXPECT_EQ(t.events_named(clips::clip_saved_event).size(), 2u);
}

TEST_F(HighlightSave, ManualSaveIsRefusedWhileAnotherSaveRuns) {
    (void)fill_ring_until_now(5);
    std::optional<base::Result<clips::ClipItem>> second;
    {
        // A highlight save holds the save lock while it writes; a manual save does not wait for it.
        auto hold = clips::hold_save_lock_for_tests();
        second.emplace(clips::save_clip(*t.app));
    }
    ASSERT_FALSE(*second);
    EXPECT_EQ(second->error().message, "A clip is already being saved");
    EXPECT_EQ(second->error().kind, base::ErrorKind::rate_limited);
    auto third = clips::save_clip(*t.app);
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_TRUE(third->id.starts_with("KorviRP 20"));
}
