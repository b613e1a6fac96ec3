/*
 * Cuts generated clips and checks which samples survive and how the remaining tracks are timed.
 * The first tests call cut_tracks in memory, where picture and sound must stay aligned although
 * video can start only at a key frame. The ClipTrimFiles tests run trim_clip_video on real files:
 * it reads the source, cuts it, writes the result and, when asked, moves that over the source.
 * They compare the source bytes and the thumbnail before and after, since a failed trim must leave
 * both as they were.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "clips/mp4/clip_trim.hpp"
#include "clips/mp4/clip_trim_texts.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "fakes/test_support.hpp"
#include "unit/clips/mp4_test_files.hpp"

using namespace korvi::clips;
using namespace korvi::clips::testing;
namespace fs = std::filesystem;

namespace {

// Ten seconds of 30 fps video with a key frame every second, and sound over the same span.
Mp4File ten_second_clip() {
    Mp4File f;
    // 300 frames at 30 fps are 10 s; 469 sound frames of 1024 samples at 48 kHz are about 10.005
    // s. Tests rely on video being track 0 and sound track 1.
    f.tracks = {video_track(300), sound_track(469)};
    f.duration_ms = 10000;
    return f;
}

// Returns null when the cut left that kind of track out. The pointer refers into t, so t must
// outlive it.
const Mp4Track* find_track(const TrimmedTracks& t, bool audio) {
    for (const auto& track : t.tracks)
        if (track.audio == audio) return &track;
    return nullptr;
}

std::string too_short() { return std::string(texts::could_not_trim) + std::string(texts::trim_too_short); }

}  // namespace

TEST(ClipTrim, ClampsTheRangeToTheClip) {
    struct Case {
        const char* name;
        double start, end;
        std::uint64_t duration_ms;  // 0: refused as too short
    };
    // The range is clamped first and measured afterwards: 9.8 to 60 becomes 9.8 to 10, and those
    // 0.2 s are under the half-second minimum, while 2 to 2.5 just meets it.
    const Case cases[] = {
        {"before the start", -3, 8, 8000},
        {"past the end", 2, 60, 8000},
        {"less than half a second left", 9.8, 60, 0},
        {"exactly half a second", 2, 2.5, 500},
        {"start after end", 5, 4, 0},
    };
    const Mp4File clip = ten_second_clip();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = cut_tracks(clip, c.start, c.end);
        if (c.duration_ms == 0) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, too_short());
            EXPECT_EQ(r.error().kind, korvi::base::ErrorKind::invalid);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->duration_ms, c.duration_ms);
        }
    }

    // The shorter of the movie and the video decides the length.
    Mp4File longer_movie = ten_second_clip();
    // The movie claims 60 s but the video has 10 s, so 5 to 60 ends at 10 and leaves 5000 ms.
    longer_movie.duration_ms = 60000;
    auto r = cut_tracks(longer_movie, 5, 60);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration_ms, 5000u);
    Mp4File no_movie_length = ten_second_clip();
    // A movie length of 0 counts as unknown rather than as the shorter one, so the video alone
    // sets the limit.
    no_movie_length.duration_ms = 0;
    EXPECT_EQ(cut_tracks(no_movie_length, 5, 60)->duration_ms, 5000u);

    // NaN and infinity are refused here because clamping cannot repair them. Finite values outside
    // the clip pass, as cut_tracks clamps them later.
    EXPECT_FALSE(check_trim_range(std::nan(""), 2));
    EXPECT_EQ(check_trim_range(1, std::numeric_limits<double>::infinity()).error().message, texts::trim_not_valid);
    EXPECT_TRUE(check_trim_range(-1, 1e9));
}

TEST(ClipTrim, VideoStartsAtTheKeyFrameBeforeTheCut) {
    const Mp4File clip = ten_second_clip();
    auto r = cut_tracks(clip, 2.3, 8.0);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->tracks.size(), 2u);
    const Mp4Track& v = r->tracks[0];
    EXPECT_FALSE(v.audio);
    // The samples start at 2.0 s, but playback must start at 2.3 s: the 0.3 s between are 27000
    // ticks of a 90000 timescale, kept for decoding and skipped by the edit.
    EXPECT_EQ(v.media_start, 27000u);
    EXPECT_EQ(v.delay_ms, 0u);
    ASSERT_EQ(v.samples.size(), 240u - 60u);  // frames 60 (2.0 s) to 239 (7.967 s)
    // Decode times count from zero again in the cut.
    EXPECT_EQ(v.samples[0].dts, 0u);
    EXPECT_TRUE(v.samples[0].key);
    EXPECT_EQ(v.samples[0].data, clip.tracks[0].samples[60].data);
    EXPECT_EQ(v.samples.back().data, clip.tracks[0].samples[239].data);
    EXPECT_EQ(v.entry, clip.tracks[0].entry);
    EXPECT_EQ(v.width, 1280);

    // Sound keeps the frame that covers the start: frame 107 spans 2.2827 s to 2.304 s.
    const Mp4Track& s = r->tracks[1];
    EXPECT_EQ(s.samples[0].data, clip.tracks[1].samples[107].data);
    // 2.3 s is tick 110400 at 48 kHz and frame 107 starts at tick 109568, so playback begins 832
    // ticks into that frame.
    EXPECT_EQ(s.media_start, 110400u - 107u * 1024u);
    EXPECT_EQ(s.delay_ms, 0u);
    EXPECT_EQ(s.samples[0].dts, 0u);
    // Frame 375 starts at exactly 375 * 1024 / 48000 = 8.0 s and is left out, so the end of the
    // range is exclusive.
    EXPECT_EQ(s.samples.back().data, clip.tracks[1].samples[374].data);  // last frame starting before 8 s

    // Within the tolerance a cut just before a key frame starts at that key frame.
    auto near = cut_tracks(clip, 1.9999995, 8.0);
    // Without the tolerance this cut would go back to the key frame at 1 s and carry nearly a
    // second of hidden video.
    ASSERT_TRUE(near);
    EXPECT_EQ(near->tracks[0].samples[0].data, clip.tracks[0].samples[60].data);
    EXPECT_EQ(near->tracks[0].media_start, 0u);
    EXPECT_EQ(near->tracks[0].delay_ms, 0u);
}

TEST(ClipTrim, LateTracksGetAnEmptyEdit) {
    // Video whose first key frame is half a second in.
    Mp4File clip = ten_second_clip();
    // The first key frame is frame 15, and 15 / 30 s gives the 500 ms delay below. The frames
    // before it cannot be decoded and are dropped; the delay keeps the picture in step with the
    // sound.
    clip.tracks[0] = video_track(300, 30, 30, 15);
    auto r = cut_tracks(clip, 0, 5);
    ASSERT_TRUE(r);
    const Mp4Track* v = find_track(*r, false);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->samples[0].data, clip.tracks[0].samples[15].data);
    EXPECT_EQ(v->delay_ms, 500u);
    EXPECT_EQ(v->media_start, 0u);

    // Sound that begins 0.2 s after the video.
    Mp4File late = ten_second_clip();
    // A delay already in the source survives a cut from 0, otherwise the sound would play 0.2 s
    // early.
    late.tracks[1].delay_ms = 200;
    auto s = cut_tracks(late, 0, 5);
    ASSERT_TRUE(s);
    const Mp4Track* a = find_track(*s, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->samples[0].data, late.tracks[1].samples[0].data);
    EXPECT_EQ(a->delay_ms, 200u);
    EXPECT_EQ(a->media_start, 0u);
}

TEST(ClipTrim, LeavesOutTracksWithNothingInTheRange) {
    Mp4File clip = ten_second_clip();
    clip.tracks[1].samples.resize(50);  // sound ends at about 1.07 s
    auto r = cut_tracks(clip, 3, 6);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tracks.size(), 1u);
    EXPECT_FALSE(r->tracks[0].audio);

    Mp4File no_keys = ten_second_clip();
    // With the first key frame placed past the 300 frames there is none. The cut itself still
    // succeeds, because the sound remains.
    no_keys.tracks[0] = video_track(300, 30, 30, 1000);
    auto k = cut_tracks(no_keys, 3, 6);
    ASSERT_TRUE(k);
    EXPECT_EQ(find_track(*k, false), nullptr);
}

class ClipTrimFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const Mp4File clip = ten_second_clip();
        ASSERT_TRUE(write_mp4(source_, clip.tracks, clip.duration_ms));
        original_ = read_file_bytes(source_);
        write_file_bytes(thumb_, Bytes{1, 2, 3});
    }
    korvi::testing::TmpDir dir_;
    fs::path source_ = dir_ / "clip.mp4";
    fs::path thumb_ = dir_ / "clip.jpg";
    Bytes original_;
};

TEST_F(ClipTrimFiles, SavesTheRangeAsANewClip) {
    TrimLock lock;
    // The values are source, output, start, end, whether to replace the source, and the thumbnail.
    auto r = trim_clip_video(lock, {source_, dir_ / "clip trimmed.mp4", 2.3, 8.0, false, thumb_});
    ASSERT_TRUE(r) << r.error().message;
    // The duration is the requested 8.0 - 2.3 s. The file holds 180 frames, 6 s, because it also
    // carries the 0.3 s before the cut.
    EXPECT_EQ(r->duration_ms, 5700u);
    EXPECT_EQ(r->tracks[0].width, 1280);
    EXPECT_TRUE(r->tracks[0].samples[0].data.empty());  // a probe
    EXPECT_EQ(read_file_bytes(source_), original_);
    EXPECT_TRUE(fs::exists(thumb_));
    auto back = read_mp4(dir_ / "clip trimmed.mp4", true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tracks[0].media_start, 27000u);
    EXPECT_EQ(back->tracks[0].samples.size(), 180u);
}

TEST_F(ClipTrimFiles, ReplacesTheClipInPlace) {
    TrimLock lock;
    // With replace set, the output path is just a stop on the way: the cut is moved over the
    // source and the old clip's thumbnail is deleted.
    auto r = trim_clip_video(lock, {source_, dir_ / "clip.trimming.mp4", 1, 4, true, thumb_});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->duration_ms, 3000u);
    EXPECT_FALSE(fs::exists(dir_ / "clip.trimming.mp4"));
    EXPECT_FALSE(fs::exists(thumb_));
    EXPECT_EQ(read_mp4(source_, false)->duration_ms, 3000u);
}

TEST_F(ClipTrimFiles, Failures) {
    TrimLock lock;
    auto nan = trim_clip_video(lock, {source_, dir_ / "out.mp4", std::nan(""), 4, false, {}});
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().message, texts::trim_not_valid);

    auto unreadable = trim_clip_video(lock, {dir_ / "gone.mp4", dir_ / "out.mp4", 1, 4, false, {}});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "Could not trim the clip: file error: No such file or directory");
    // read_mp4 reports a missing file as a local error; the trim adds its own prefix and turns the
    // kind into invalid.
    EXPECT_EQ(unreadable.error().kind, korvi::base::ErrorKind::invalid);

    auto short_range = trim_clip_video(lock, {source_, dir_ / "out.mp4", 9.8, 60, false, {}});
    ASSERT_FALSE(short_range);
    EXPECT_EQ(short_range.error().message, too_short());

    // Every track left out: the writer has nothing to write.
    Mp4File no_keys;
    no_keys.tracks = {video_track(300, 30, 30, 1000)};
    no_keys.duration_ms = 10000;
    ASSERT_TRUE(write_mp4(dir_ / "nokeys.mp4", no_keys.tracks, no_keys.duration_ms));
    auto nothing = trim_clip_video(lock, {dir_ / "nokeys.mp4", dir_ / "out.mp4", 1, 4, false, {}});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "Could not trim the clip: nothing to write");
    // The failed trims above that were given this output path must not leave a file there.
    EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
}

TEST_F(ClipTrimFiles, ATemporaryFileInUseIsNeitherReusedNorRemoved) {
    // Another trim's (or another process's) temporary file for the same target.
    write_file_bytes(dir_ / "clip.trimming.mp4.part", Bytes{9, 9});
    TrimLock lock;
    auto r = trim_clip_video(lock, {source_, dir_ / "clip.trimming.mp4", 1, 4, true, thumb_});
    ASSERT_FALSE(r);
    // The writer builds its output under the name plus .part and refuses one that exists, so two
    // trims cannot write into the same file.
    EXPECT_EQ(r.error().message, "Could not trim the clip: file error: File exists");
    EXPECT_EQ(read_file_bytes(dir_ / "clip.trimming.mp4.part"), (Bytes{9, 9}));
    EXPECT_EQ(read_file_bytes(source_), original_);
    EXPECT_TRUE(fs::exists(thumb_));
}

TEST_F(ClipTrimFiles, AFailedReplaceLeavesTheClipAndRemovesTheCut) {
    // The move fails when the cut lies on another file system than the clip.
    const fs::path other = "/dev/shm";
    struct stat a {}, b {};
    // A rename fails only across devices, so the test needs two different st_dev values.
    if (::stat(other.c_str(), &b) != 0 || ::stat(dir_.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    // The folder is shared by the whole machine, so the process id keeps parallel runs apart.
    const fs::path cut = other / ("korvi-trim-" + std::to_string(::getpid()) + ".trimming.mp4");
    TrimLock lock;
    auto r = trim_clip_video(lock, {source_, cut, 1, 4, true, thumb_});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, texts::could_not_replace);
    // A failed move is a local error, unlike the invalid kind that bad ranges and unreadable
    // sources get.
    EXPECT_EQ(r.error().kind, korvi::base::ErrorKind::local);
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_EQ(read_file_bytes(source_), original_);
    EXPECT_TRUE(fs::exists(thumb_));
}
