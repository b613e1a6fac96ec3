#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "clips/clip_snapshot.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "fakes/test_support.hpp"
#include "clips/recorder_status.hpp"
#include "clips/replay_ring.hpp"

using namespace korvi::clips;

namespace {

constexpr std::int64_t sec = ticks_per_second;

VideoFormat format(std::uint32_t fps, std::uint16_t width = 1280) {
    return VideoFormat{{0x67, 100, 0, 31, 0xAC}, {0x68, 0xEE, 0x3C, 0x80}, fps, width, 720};
}

std::vector<std::uint8_t> frame(std::size_t size = 100) { return std::vector<std::uint8_t>(size, 7); }

// `count` frames at `fps` from `start`, a keyframe every `key_every`.
void feed(Ring& r, std::uint32_t id, std::int64_t start, int count, std::uint32_t fps, int key_every,
          std::size_t size = 100) {
    const std::int64_t step = 10'000'000 / fps;
    for (int i = 0; i < count; ++i) push_video_sample(r, id, start + i * step, i % key_every == 0, frame(size));
}

}  // namespace

TEST(ReplayRing, GapsFollowThePauseThresholdAndFormatChanges) {
    struct Case {
        const char* name;
        std::uint32_t second_format;
        std::int64_t delta;
        std::optional<std::int64_t> gap;
    };
    const Case cases[] = {
        {"0.25 s apart", 1, 2'500'000, std::nullopt},
        {"just over 0.25 s", 1, 2'500'001, 2'500'001 - 166'666},
        {"a new format 1 ms later", 2, 10'000, 0},
    };
    for (const auto& c : cases) {
        Ring r;
        register_video_format(r, 1, format(60));
        push_video_sample(r, 1, 1000, true, frame());
        // A new encoder registers its format just before its first sample.
        register_video_format(r, 2, format(60));
        push_video_sample(r, c.second_format, 1000 + c.delta, true, frame());
        ASSERT_EQ(r.video.size(), 2u) << c.name;
        if (c.gap) {
            ASSERT_EQ(r.gaps.size(), 1u) << c.name;
            EXPECT_EQ(r.gaps[0].len, *c.gap) << c.name;
        } else {
            EXPECT_TRUE(r.gaps.empty()) << c.name;
        }
    }
}

TEST(ReplayRing, DropsSamplesThatBreakItsRules) {
    Ring r;
    register_video_format(r, 1, format(30));
    push_video_sample(r, 1, 100, true, frame());
    const auto bytes = r.bytes;
    push_video_sample(r, 1, 100, true, frame());   // same time
    push_video_sample(r, 1, 50, true, frame());    // earlier
    push_video_sample(r, 1, 200, true, {});        // empty
    push_video_sample(r, 9, 300, true, frame());   // unregistered
    EXPECT_EQ(r.video.size(), 1u);
    EXPECT_EQ(r.bytes, bytes);
}

TEST(ReplayRing, HoldsTheLengthPlusThreeSecondsFromAKeyframe) {
    Ring r;
    register_video_format(r, 1, format(60));
    feed(r, 1, 0, 60 * 40, 60, 60);
    EXPECT_LE(ring_held_duration(r), 33 * sec);
    EXPECT_GE(ring_held_duration(r), 32 * sec);
    EXPECT_TRUE(r.video.front().key);

    // A 10 s pause does not count, so the buffer reaches back further in capture time.
    Ring p;
    register_video_format(p, 1, format(60));
    feed(p, 1, 0, 60 * 20, 60, 60);
    feed(p, 1, 30 * sec, 60 * 20, 60, 60);
    EXPECT_LE(ring_held_duration(p), 33 * sec);
    EXPECT_GT(p.video.back().ts - p.video.front().ts, 40 * sec);
}

TEST(ReplayRing, ByteCapBelowAKeyframeIntervalEmptiesTheVideo) {
    Ring r;
    r.byte_cap = 1000;
    register_video_format(r, 1, format(30));
    push_audio_sample(r, -2 * sec, frame(10));
    feed(r, 1, 0, 30, 30, 30);
    // The newest sample alone is held only while it is a keyframe; here it is not.
    EXPECT_TRUE(r.video.empty());
    EXPECT_TRUE(r.formats.empty());
    EXPECT_TRUE(r.gaps.empty());
    EXPECT_EQ(r.bytes, 0u);
}

TEST(ReplayRing, SoundIsBoundedWithAndWithoutVideo) {
    Ring r;
    for (int i = 0; i < 100; ++i) push_audio_sample(r, i * aac_frame_ticks, frame(10));
    // Without video only the last 3 s stay.
    EXPECT_GE(r.audio.front().ts, 99 * aac_frame_ticks - 30'000'000);

    // Sound that keeps coming while the video stands still stays within the held length and 4 s.
    Ring v;
    register_video_format(v, 1, format(30));
    feed(v, 1, 0, 30, 30, 30);
    const std::uint64_t video_bytes = v.bytes;
    for (int i = 0; i < 2000; ++i) push_audio_sample(v, i * aac_frame_ticks, frame(10));
    EXPECT_GE(v.audio.front().ts, 1999 * aac_frame_ticks - 34 * sec);
    EXPECT_LE(v.bytes, video_bytes + 10 * (34 * sec / aac_frame_ticks + 2));
}

TEST(ReplayRing, ClearKeepsTheLimits) {
    Ring r;
    r.held_seconds = 60;
    register_video_format(r, 1, format(30));
    feed(r, 1, 0, 30, 30, 30);
    clear_ring(r);
    EXPECT_EQ(r.held_seconds, 60u);
    EXPECT_TRUE(r.video.empty());
    EXPECT_EQ(r.bytes, 0u);
}

TEST(RecorderStatus, HeldSecondsRoundHalfAwayFromZero) {
    EXPECT_EQ(held_seconds_of(299'600'000), 30.0);
    EXPECT_EQ(held_seconds_of(299'400'000), 29.9);
    EXPECT_EQ(held_seconds_of(0), 0.0);
    EXPECT_EQ(held_seconds_of(500'000), 0.1);
    EXPECT_EQ(windows_error_message("Media Foundation is missing", 0x80004005u), "Media Foundation is missing (0x80004005)");
    EXPECT_EQ(windows_error_message("x", 0), "x (0x00000000)");
}

TEST(RecorderStatus, JsonHasThirteenKeysInOrder) {
    RecorderStatus s;
    s.held_seconds = 12.3;
    EXPECT_EQ(recorder_status_json(s).dump(),
              R"({"supported":true,"state":"off","error":null,"encoder":null,"hardware":false,"width":0,"height":0,"fps":0,"heldSeconds":12.3,"hotkeyTaken":false,"soundError":null,"folder":null,"defaultFolder":null})");
    RecorderStatus same = s;
    EXPECT_FALSE(recorder_status_changed(s, same));
    same.error = "x";
    EXPECT_TRUE(recorder_status_changed(s, same));
}

// ---- snapshot ----

namespace {

// 60 fps with a keyframe every 60 frames for `seconds`, ending at `end`.
Ring steady(int seconds, std::int64_t end = 100 * sec) {
    Ring r;
    r.held_seconds = 300;
    register_video_format(r, 1, format(60));
    const int n = seconds * 60;
    feed(r, 1, end - (n - 1) * 166'666, n, 60, 60);
    return r;
}

}  // namespace

TEST(ClipSnapshot, ManualSaveStartsAtTheFirstKeyframeInsideTheWindow) {
    Ring r = steady(40);
    auto clip = snapshot_ring(r, r.video.size(), 30 * sec, false);
    ASSERT_TRUE(clip);
    const auto& v = clip->tracks[0];
    EXPECT_TRUE(v.samples.front().key);
    EXPECT_EQ(v.samples.front().dts, 0u);
    EXPECT_GE(clip->duration_ms, 29'000u);
    EXPECT_LE(clip->duration_ms, 30'000u);
    EXPECT_EQ(clip->tracks.size(), 1u);  // no sound held
    EXPECT_EQ(v.samples.back().duration, 1500u);
}

TEST(ClipSnapshot, HighlightStartsAtOrBeforeTheWantedStart) {
    Ring r = steady(40);
    auto manual = snapshot_ring(r, r.video.size(), 10 * sec + 5'000'000, false);
    auto highlight = snapshot_ring(r, r.video.size(), 10 * sec + 5'000'000, true);
    ASSERT_TRUE(manual && highlight);
    EXPECT_LT(manual->duration_ms, 10'500u);
    EXPECT_GT(highlight->duration_ms, 10'500u);
    // Wanting more than is held falls back to the run's first keyframe.
    auto all = snapshot_ring(r, r.video.size(), 100 * sec, true);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->tracks[0].samples.size(), r.video.size());
}

TEST(ClipSnapshot, PausesAreCutAndSoundFollowsThePicture) {
    Ring r;
    r.held_seconds = 300;
    register_video_format(r, 1, format(30));
    feed(r, 1, 0, 300, 30, 30);                // 0 .. 10 s
    feed(r, 1, 20 * sec, 300, 30, 30);         // 20 .. 30 s after a 10 s pause
    // Sound from 10 ms before the first picture to the end, with frames during the pause.
    for (std::int64_t t = -100'000; t < 30 * sec; t += aac_frame_ticks) push_audio_sample(r, t, frame(10));
    auto clip = snapshot_ring(r, r.video.size(), 30 * sec, false);
    ASSERT_TRUE(clip);
    EXPECT_NEAR(static_cast<double>(clip->duration_ms), 20'000.0, 40.0);  // the pause is gone
    ASSERT_EQ(clip->tracks.size(), 2u);
    const auto& a = clip->tracks[1];
    EXPECT_EQ(a.media_start, 480u);  // 10 ms of the first frame before the picture
    EXPECT_EQ(a.delay_ms, 0u);
    // About 20 s of sound frames, the pause's dropped.
    EXPECT_NEAR(static_cast<double>(a.samples.size()), 20.0 * 48'000 / 1024, 3.0);
    EXPECT_EQ(a.samples[1].dts, 1024u);
}

TEST(ClipSnapshot, SoundStartingLateIsDelayed) {
    Ring r;
    r.held_seconds = 300;
    register_video_format(r, 1, format(30));
    feed(r, 1, 0, 90, 30, 30);
    for (std::int64_t t = 100'000; t < 3 * sec; t += aac_frame_ticks) push_audio_sample(r, t, frame(10));
    auto clip = snapshot_ring(r, r.video.size(), 30 * sec, false);
    ASSERT_TRUE(clip && clip->tracks.size() == 2);
    EXPECT_EQ(clip->tracks[1].media_start, 0u);
    EXPECT_EQ(clip->tracks[1].delay_ms, 10u);
}

TEST(ClipSnapshot, TakesOnlyTheNewestRunOfOneFormat) {
    Ring r;
    r.held_seconds = 300;
    register_video_format(r, 1, format(30, 1280));
    feed(r, 1, 0, 300, 30, 30);
    register_video_format(r, 2, format(30, 1920));  // a new resolution
    feed(r, 2, 10 * sec, 150, 30, 30);
    auto clip = snapshot_ring(r, r.video.size(), 30 * sec, false);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->width, 1920);
    EXPECT_EQ(clip->tracks[0].samples.size(), 150u);

    // A restart with identical parameters continues the run, pause removed.
    Ring same;
    same.held_seconds = 300;
    register_video_format(same, 1, format(30));
    feed(same, 1, 0, 150, 30, 30);
    register_video_format(same, 2, format(30));
    feed(same, 2, 8 * sec, 150, 30, 30);
    auto joined = snapshot_ring(same, same.video.size(), 30 * sec, false);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->tracks[0].samples.size(), 300u);
    EXPECT_NEAR(static_cast<double>(joined->duration_ms), 10'000.0, 40.0);
}

TEST(ClipSnapshot, EdgeCasesYieldNothingOrSafeTimes) {
    Ring empty;
    EXPECT_FALSE(snapshot_ring(empty, 0, 30 * sec, false));

    Ring no_key;
    register_video_format(no_key, 1, format(30));
    no_key.video.push_back(VideoSample{frame(), 0, 1, false});
    EXPECT_FALSE(snapshot_ring(no_key, 1, 30 * sec, false));

    Ring short_sps;
    VideoFormat f = format(30);
    f.sps = {0x67, 1, 2};
    register_video_format(short_sps, 1, f);
    feed(short_sps, 1, 0, 30, 30, 30);
    EXPECT_FALSE(snapshot_ring(short_sps, short_sps.video.size(), 30 * sec, false));

    // Pictures closer than one 90 kHz tick get consecutive dts values.
    Ring close;
    register_video_format(close, 1, format(30));
    push_video_sample(close, 1, 0, true, frame());
    push_video_sample(close, 1, 50, false, frame());
    push_video_sample(close, 1, 333'333, false, frame());
    auto clip = snapshot_ring(close, 3, 30 * sec, false);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->tracks[0].samples[1].dts, 1u);
    EXPECT_EQ(clip->tracks[0].samples[0].duration, 1u);
}

TEST(ClipSnapshot, SoundStaysWithThePictureAcrossManyPauses) {
    // Six 4 s stretches of 30 fps picture with 1.5 s pauses between them. The sound either stops with
    // the picture (its frames lie back to back in game time) or runs on through the pauses (as the
    // loopback capture does), at several phases against the picture.
    constexpr int stretches = 6;
    constexpr int frames_per_stretch = 120;
    constexpr std::int64_t step = 333'333;
    constexpr std::int64_t pause = 15'000'000;
    constexpr std::int64_t stretch_len = frames_per_stretch * step;
    constexpr double sound_frame = 1024.0 / 48'000;
    struct Case {
        const char* name;
        bool through_pauses;
        std::int64_t phase;
        bool hole_before_pause;  // the capture lost the last 150 ms of sound before the third pause
    };
    const Case cases[] = {
        {"sound stops with the picture", false, 0, false},
        {"sound stops with the picture, late phase", false, 150'000, false},
        {"sound runs through the pauses", true, 40'000, false},
        {"sound runs through the pauses, late phase", true, 190'000, false},
        {"sound lost just before a pause", true, 100'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring r;
        r.held_seconds = 300;
        register_video_format(r, 1, format(30));
        // Capture time of the start of stretch k; game time is capture time less the pauses before it.
        auto stretch_start = [&](int k) { return k * (stretch_len + pause); };
        for (int k = 0; k < stretches; ++k) feed(r, 1, stretch_start(k), frames_per_stretch, 30, 30);

        std::map<std::uint32_t, std::int64_t> sound_ts;  // frame number to capture time
        const std::int64_t last = stretch_start(stretches - 1) + stretch_len;
        for (std::uint32_t j = 0;; ++j) {
            const std::int64_t t = c.phase + static_cast<std::int64_t>(j) * 10'000'000 * 1024 / 48'000;
            std::int64_t ts = t;
            if (!c.through_pauses) ts += (t / stretch_len) * pause;  // game time to capture time
            if (ts + aac_frame_ticks > last) break;
            const std::int64_t third_pause = stretch_start(3) - pause;
            if (c.hole_before_pause && ts >= third_pause - 1'500'000 && ts < third_pause) continue;
            sound_ts[j] = ts;
            push_audio_sample(r, ts, {static_cast<std::uint8_t>(j >> 24), static_cast<std::uint8_t>(j >> 16),
                                      static_cast<std::uint8_t>(j >> 8), static_cast<std::uint8_t>(j)});
        }

        auto clip = snapshot_ring(r, r.video.size(), 30 * sec, false);
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->tracks.size(), 2u);
        ASSERT_EQ(clip->tracks[0].samples.size(), static_cast<std::size_t>(stretches * frames_per_stretch));
        korvi::testing::TmpDir dir;
        ASSERT_TRUE(write_mp4(dir / "clip.mp4", clip->tracks, clip->duration_ms));
        auto file = read_mp4(dir / "clip.mp4", true);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->tracks.size(), 2u);
        const Mp4Track& sound = file->tracks[1];
        ASSERT_TRUE(sound.audio);

        // Every frame that lies wholly inside a stretch plays when the picture of its moment shows.
        std::size_t checked = 0;
        double worst = 0;
        std::string where;
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            const auto& d = sound.samples[i].data;
            ASSERT_EQ(d.size(), 4u);
            const std::uint32_t j = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
            ASSERT_TRUE(sound_ts.contains(j));
            const std::int64_t ts = sound_ts[j];
            const int k = static_cast<int>(ts / (stretch_len + pause));
            const std::int64_t into = ts - stretch_start(k);
            if (into < 0 || into + aac_frame_ticks > stretch_len) continue;
            const double picture = static_cast<double>(k * stretch_len + into) / 1e7;
            const double off = sample_time(sound, i) - picture;
            if (std::abs(off) > worst) {
                worst = std::abs(off);
                where = "frame " + std::to_string(j) + " in stretch " + std::to_string(k) + " is off by " +
                        std::to_string(off * 1000) + " ms";
            }
            ++checked;
        }
        EXPECT_GT(checked, static_cast<std::size_t>(stretches * 4 * 40));
        EXPECT_LE(worst, sound_frame) << where;
    }
}
