/*
 * Checks the MP4 writer from two sides: files are read back through read_mp4 and compared with the
 * source tracks, and their bytes are compared with fixed layouts. The chunk planner and sample
 * entry builders are also called directly, without a file. Tests that write use a temporary folder
 * of their own, which lets them check what is left behind after a failure. Offsets count from a
 * box's size field: the type is at 4, version and flags at 8, and the first field of a full box at
 * 12.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_texts.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "fakes/test_support.hpp"
#include "unit/clips/mp4_test_files.hpp"

using namespace korvi::clips;
using namespace korvi::clips::testing;
namespace fs = std::filesystem;

namespace {

// The size assertions come before the indexing they protect. A failed ASSERT leaves only this
// helper, so the calling test carries on. With with_data false, timing and key flags are still
// compared but sample bytes are not.
void expect_same_tracks(const std::vector<Mp4Track>& want, const std::vector<Mp4Track>& got, bool with_data) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 0; t < want.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(got[t].entry, want[t].entry);
        EXPECT_EQ(got[t].media_start, want[t].media_start);
        EXPECT_EQ(got[t].delay_ms, want[t].delay_ms);
        EXPECT_EQ(got[t].timescale, want[t].timescale);
        EXPECT_EQ(got[t].width, want[t].width);
        EXPECT_EQ(got[t].height, want[t].height);
        EXPECT_EQ(got[t].audio, want[t].audio);
        ASSERT_EQ(got[t].samples.size(), want[t].samples.size());
        for (std::size_t i = 0; i < want[t].samples.size(); ++i) {
            const auto& a = want[t].samples[i];
            const auto& b = got[t].samples[i];
            ASSERT_EQ(b.dts, a.dts) << i;
            ASSERT_EQ(b.duration, a.duration) << i;
            ASSERT_EQ(b.key, a.key) << i;
            if (with_data) {
                ASSERT_EQ(b.data, a.data) << i;
            }
        }
    }
}

}  // namespace

TEST(Mp4Writer, RoundTripsThroughTheReader) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> tracks{video_track(95), sound_track(140)};
    tracks[0].delay_ms = 250;
    tracks[0].media_start = 4500;
    tracks[1].media_start = 480;
    tracks[0].samples[40].duration = 1500;  // an uneven frame gives stts more than one run
    // Later samples move back by the 1500 ticks removed, so the timeline has no gap: sample 40
    // starts at 120000 and sample 41 now at 121500. The duration runs become 40 of 3000, one of
    // 1500 and 54 of 3000.
    for (std::size_t i = 41; i < tracks[0].samples.size(); ++i) tracks[0].samples[i].dts -= 1500;
    const fs::path target = dir / "clip.mp4";

    auto written = write_mp4(target, tracks, 3100);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, fs::file_size(target));
    EXPECT_FALSE(fs::exists(dir / "clip.mp4.part"));

    // The first pass reads without sample data and the second with it; both must give the same
    // index.
    for (bool load : {true, false}) {
        auto read = read_mp4(target, load);
        ASSERT_TRUE(read) << read.error().message;
        // This is the duration handed to write_mp4, not one summed from samples: the video alone
        // lasts 283500 / 90000 = 3.15 s.
        EXPECT_EQ(read->duration_ms, 3100u);
        expect_same_tracks(tracks, read->tracks, load);
    }

    // The index comes first, and the file is ftyp, moov, mdat and nothing else.
    const Bytes file = read_file_bytes(target);
    const Bytes ftyp = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
                        'i', 's', 'o', 'm', 'i', 's', 'o', '2', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'};
    ASSERT_GE(file.size(), 40u);
    EXPECT_TRUE(std::equal(ftyp.begin(), ftyp.end(), file.begin()));
    // ftyp takes 32 bytes, so moov's size field is at 32 and its type at 36. Adding moov's size
    // gives the start of mdat, whose own size must then reach exactly to the end of the file.
    const std::uint32_t moov_size = be32_at(file, 32);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "moov");
    EXPECT_EQ(std::string(file.begin() + 32 + moov_size + 4, file.begin() + 32 + moov_size + 8), "mdat");
    EXPECT_EQ(32 + moov_size + be32_at(file, 32 + moov_size), file.size());
}

TEST(Mp4Writer, HeaderBoxesHaveTheirFixedSizesAndFields) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> tracks{video_track(30), sound_track(40)};
    // MP4 header times count seconds from 1904, so the Unix time is shifted to that epoch. It is
    // taken before the write, which makes it a lower bound; the check below allows five seconds
    // above it.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() + 2082844800;
    // The duration needs 33 bits. Plain truncation would store 5, so the value tells capping from
    // wrapping.
    ASSERT_TRUE(write_mp4(dir / "c.mp4", tracks, 0x1'0000'0005));
    const Bytes f = read_file_bytes(dir / "c.mp4");

    const auto mvhd = find_box(f, "mvhd");
    ASSERT_NE(mvhd, std::string_view::npos);
    EXPECT_EQ(be32_at(f, mvhd), 108u);
    EXPECT_GE(be32_at(f, mvhd + 12), static_cast<std::uint32_t>(before));
    EXPECT_LE(be32_at(f, mvhd + 12), static_cast<std::uint32_t>(before + 5));
    EXPECT_EQ(be32_at(f, mvhd + 16), be32_at(f, mvhd + 12));
    // The movie timescale is 1000, so movie durations are in milliseconds.
    EXPECT_EQ(be32_at(f, mvhd + 20), 1000u);
    EXPECT_EQ(be32_at(f, mvhd + 24), 0xFFFFFFFFu);  // capped
    EXPECT_EQ(be32_at(f, mvhd + 104), 3u);           // next track id

    const auto tkhd = find_box(f, "tkhd");
    EXPECT_EQ(be32_at(f, tkhd), 92u);
    EXPECT_EQ(be32_at(f, tkhd + 8), 3u);
    EXPECT_EQ(be32_at(f, tkhd + 20), 1u);
    // Width and height are 16.16 fixed point, hence the shift by 16.
    EXPECT_EQ(be32_at(f, tkhd + 84), 1280u << 16);
    EXPECT_EQ(be32_at(f, tkhd + 88), 720u << 16);
    // Starting 8 bytes past the first tkhd skips its type field, so the search reaches the second
    // track's header.
    const auto tkhd2 = find_box(f, "tkhd", tkhd + 8);
    EXPECT_EQ(be32_at(f, tkhd2 + 20), 2u);
    EXPECT_EQ(be32_at(f, tkhd2 + 44) >> 16, 0x0100u);  // sound volume

    const auto mdhd = find_box(f, "mdhd");
    EXPECT_EQ(be32_at(f, mdhd), 32u);
    EXPECT_EQ(be32_at(f, mdhd + 20), 90000u);
    // Media duration is in the track's own timescale: 30 frames of 3000 ticks make 90000, which is
    // one second.
    EXPECT_EQ(be32_at(f, mdhd + 24), 30u * 3000);
    // The language packs three letters of five bits, each less 0x60: "und" is 21, 14, 4, which
    // gives 0x55C4 in the upper half.
    EXPECT_EQ(be32_at(f, mdhd + 28), 0x55C40000u);

    const auto hdlr = find_box(f, "hdlr");
    EXPECT_EQ(be32_at(f, hdlr), 50u);
    // The explicit length 18 keeps the closing zero, which is part of the stored name. With the 32
    // bytes before it, that makes the box size of 50.
    EXPECT_EQ(std::string(f.begin() + hdlr + 32, f.begin() + hdlr + 50), std::string("Korvi Clips video\0", 18));
    EXPECT_EQ(be32_at(f, find_box(f, "vmhd")), 20u);
    EXPECT_EQ(be32_at(f, find_box(f, "vmhd") + 8), 1u);
    EXPECT_EQ(be32_at(f, find_box(f, "smhd")), 16u);
    EXPECT_EQ(be32_at(f, find_box(f, "dinf")), 36u);
    EXPECT_EQ(be32_at(f, find_box(f, "url ") + 8), 1u);
    // Sound tracks carry no stss; the video's lists its key frame.
    EXPECT_EQ(find_box(f, "stss", find_box(f, "stss") + 8), std::string_view::npos);
}

TEST(Mp4Writer, SampleEntriesAreLaidOutAsDecodersExpectThem) {
    const std::uint8_t sps[] = {0x67, 100, 0, 31, 0xAC, 0xD9};
    const std::uint8_t pps[] = {0x68, 0xEB};
    const Bytes avc1 = build_avc1_entry(sps, pps, 1920, 1080);
    // The visual sample entry takes 86 bytes and avcC 19 bytes besides the parameter sets, which
    // are 6 and 2 bytes here. Profile 100 adds 4 more bytes at the end.
    ASSERT_EQ(avc1.size(), 86u + 19 + 6 + 2 + 4);
    EXPECT_EQ(be32_at(avc1, 0), avc1.size());
    EXPECT_EQ(be32_at(avc1, 32), (1920u << 16) | 1080u);
    EXPECT_EQ(avc1[50], 11);
    EXPECT_EQ(std::string(avc1.begin() + 51, avc1.begin() + 62), "Korvi Clips");
    const Bytes avcc(avc1.begin() + 86, avc1.end());
    // Profile, compatibility and level repeat bytes 1 to 3 of the SPS. 0xFF announces four-byte
    // sample lengths and 0xE1 a single SPS; each parameter set follows its two-byte length.
    const Bytes want_avcc = {0, 0, 0, 31, 'a', 'v', 'c', 'C', 1, 100, 0, 31, 0xFF, 0xE1, 0, 6, 0x67, 100, 0, 31,
                             0xAC, 0xD9, 1, 0, 2, 0x68, 0xEB, 0xFD, 0xF8, 0xF8, 0x00};
    EXPECT_EQ(avcc, want_avcc);
    // Profile 66 has no four-byte extension, so the same sum lacks its last term.
    const std::uint8_t baseline_sps[] = {0x67, 66, 0xC0, 30};
    EXPECT_EQ(build_avc1_entry(baseline_sps, pps, 640, 480).size(), 86u + 19 + 4 + 2);

    const std::uint8_t asc[] = {0x11, 0x90};
    const Bytes mp4a = write_mp4a_sample_entry(asc);
    ASSERT_EQ(mp4a.size(), 87u);
    // The sample rate is 16.16 fixed point: 48000 is 0xBB80, moved to the upper half.
    EXPECT_EQ(be32_at(mp4a, 32), 0xBB800000u);
    const Bytes esds(mp4a.begin() + 36, mp4a.end());
    // Descriptor lengths are spread over four bytes and nest. The inner descriptor holds 2 bytes,
    // so the decoder configuration is 13 + 5 + 2 = 20, and the outer one is 3 + 25 + 6 = 34. A
    // change in the inner size must be carried outwards.
    const Bytes want_esds = {0, 0, 0, 51, 'e', 's', 'd', 's', 0, 0, 0, 0,
                             0x03, 0x80, 0x80, 0x80, 34, 0, 2, 0,
                             0x04, 0x80, 0x80, 0x80, 20, 0x40, 0x15, 0, 0, 0, 0, 2, 0x71, 0, 0, 2, 0x71, 0,
                             0x05, 0x80, 0x80, 0x80, 2, 0x11, 0x90,
                             0x06, 0x80, 0x80, 0x80, 1, 0x02};
    EXPECT_EQ(esds, want_esds);
}

TEST(Mp4Writer, InterleavesHalfSecondChunksAndBreaksTiesToTheEarlierTrack) {
    std::vector<Mp4Track> tracks{video_track(60), sound_track(94)};
    const auto plan = plan_interleave(tracks);
    // Video: 15 frames make 0.4667 s; the 16th starts exactly 0.5 s later and opens the next chunk.
    // Sound: 24 frames of 1024/48000 s make 0.49 s.
    ASSERT_GE(plan.size(), 4u);
    std::size_t video_samples = 0, sound_samples = 0;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        SCOPED_TRACE(k);
        const bool video = plan[k].track == 0;
        // Only the first pair starts at the same time. Later sound chunks start at multiples of 24
        // * 1024 / 48000 = 0.512 s, just after the video chunks at multiples of 0.5 s, so the
        // order keeps alternating.
        if (k < 6) {
            EXPECT_EQ(plan[k].track, k % 2);  // equal start times: video first
        }
        // A chunk must begin where the same track's previous one ended, so no sample is skipped or
        // planned twice.
        EXPECT_EQ(plan[k].first, video ? video_samples : sound_samples);
        if (video) {
            EXPECT_EQ(plan[k].count, 15u);
            video_samples += plan[k].count;
        } else {
            // Three full chunks use 72 of the 94 sound samples, which leaves 22 for the last.
            EXPECT_EQ(plan[k].count, std::min<std::size_t>(24, 94 - sound_samples));
            sound_samples += plan[k].count;
        }
    }
    EXPECT_EQ(video_samples, 60u);
    EXPECT_EQ(sound_samples, 94u);

    // 0.4999 s after the chunk's start joins it; exactly 0.5 s opens the next one.
    Mp4Track t;
    t.timescale = 10000;
    t.samples = {{{1}, 0, 4999, true}, {{1}, 4999, 1, true}, {{1}, 5000, 1, true}};
    const std::vector<Mp4Track> one{t};
    const auto p = plan_interleave(one);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].count, 2u);
    EXPECT_EQ(p[1].first, 2u);
}

TEST(Mp4Writer, WritesStscTriplesOnlyWhereTheChunkSizeChanges) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> tracks{video_track(50)};  // chunks of 15, 15, 15, 5
    ASSERT_TRUE(write_mp4(dir / "c.mp4", tracks, 1667));
    const Bytes f = read_file_bytes(dir / "c.mp4");
    const auto stsc = find_box(f, "stsc");
    // Two rows describe four chunks: from chunk 1 on, 15 samples each; from chunk 4 on, 5. Chunk
    // numbers start at 1, and a row holds until the next one begins.
    ASSERT_EQ(be32_at(f, stsc + 12), 2u);
    EXPECT_EQ(be32_at(f, stsc + 16), 1u);
    EXPECT_EQ(be32_at(f, stsc + 20), 15u);
    EXPECT_EQ(be32_at(f, stsc + 24), 1u);
    EXPECT_EQ(be32_at(f, stsc + 28), 4u);
    EXPECT_EQ(be32_at(f, stsc + 32), 5u);
    const auto stco = find_box(f, "stco");
    EXPECT_EQ(be32_at(f, stco + 12), 4u);
    const auto moov_end = 32 + be32_at(f, 32);
    // Chunk offsets count from the start of the file, so they depend on the size of moov. The
    // first sample follows the 8-byte mdat header.
    EXPECT_EQ(be32_at(f, stco + 16), moov_end + 8);
}

TEST(Mp4Writer, EditListFollowsTheTrackDelay) {
    struct Case {
        const char* name;
        std::uint64_t delay_ms, duration_ms, media_start;
        std::vector<std::uint32_t> want;  // entry count, then the entries' duration and media time
    };
    // A delay becomes an empty edit, marked by media time 0xFFFFFFFF, and the real edit gets what
    // remains: 10000 - 250 = 9750. When the delay exceeds the duration, the remainder must stop at
    // 0 and not wrap around.
    const Case cases[] = {
        {"no delay", 0, 10000, 27000, {1, 10000, 27000}},
        {"delay", 250, 10000, 7, {2, 250, 0xFFFFFFFF, 9750, 7}},
        {"delay past the end", 12000, 10000, 0, {2, 12000, 0xFFFFFFFF, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvi::testing::TmpDir dir;
        std::vector<Mp4Track> tracks{video_track(3)};
        tracks[0].delay_ms = c.delay_ms;
        tracks[0].media_start = c.media_start;
        ASSERT_TRUE(write_mp4(dir / "c.mp4", tracks, c.duration_ms));
        const Bytes f = read_file_bytes(dir / "c.mp4");
        const auto elst = find_box(f, "elst");
        // elst has 16 bytes before its rows of 12, so one row gives 28 and two give 40. The
        // enclosing edts starts 8 bytes earlier and is 8 bytes larger.
        EXPECT_EQ(be32_at(f, elst), c.want[0] == 1 ? 28u : 40u);
        EXPECT_EQ(be32_at(f, elst - 8), c.want[0] == 1 ? 36u : 48u);
        EXPECT_EQ(be32_at(f, elst + 12), c.want[0]);
        for (std::size_t e = 0; e < c.want[0]; ++e) {
            // Entry e takes its duration from want[1 + 2e] and its media time from want[2 + 2e],
            // since want[0] is the count.
            EXPECT_EQ(be32_at(f, elst + 16 + 12 * e), c.want[1 + 2 * e]);
            EXPECT_EQ(be32_at(f, elst + 20 + 12 * e), c.want[2 + 2 * e]);
            EXPECT_EQ(be32_at(f, elst + 24 + 12 * e), 0x00010000u);
        }
    }
}

TEST(Mp4Writer, EmptyTracksAndTracksWithoutKeyFrames) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> nothing{video_track(0), sound_track(0)};
    auto r = write_mp4(dir / "none.mp4", nothing, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, texts::nothing_to_write);
    // The refusal must leave neither a target nor a temporary file.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // An empty sound track beside video is written with empty tables; video without key frames gets an
    // empty stss.
    std::vector<Mp4Track> tracks{video_track(10, 30, 30, 99), sound_track(0)};
    ASSERT_TRUE(write_mp4(dir / "c.mp4", tracks, 333));
    auto read = read_mp4(dir / "c.mp4", true);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->tracks.size(), 2u);
    EXPECT_TRUE(read->tracks[1].samples.empty());
    // A track with no stss at all counts every sample as a key frame, so an empty table is needed
    // to say that none is.
    for (const auto& s : read->tracks[0].samples) EXPECT_FALSE(s.key);
    const Bytes f = read_file_bytes(dir / "c.mp4");
    EXPECT_EQ(be32_at(f, find_box(f, "stss") + 12), 0u);
    EXPECT_EQ(be32_at(f, find_box(f, "mdhd", find_box(f, "mdhd") + 8) + 24), 0u);
}

TEST(Mp4Writer, RefusesAnEditTooLongBeforeCreatingAnything) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> tracks{video_track(3)};
    // The media time is a signed 32-bit field here, so 0x7FFFFFFF is the largest start that fits.
    // One more would read as negative and must be refused.
    tracks[0].media_start = 0x7FFFFFFF;
    EXPECT_TRUE(write_mp4(dir / "ok.mp4", tracks, 100));
    tracks[0].media_start = 0x80000000;
    auto r = write_mp4(dir / "long.mp4", tracks, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, texts::edit_too_long);
    EXPECT_FALSE(fs::exists(dir / "long.mp4"));
    EXPECT_FALSE(fs::exists(dir / "long.mp4.part"));
}

TEST(Mp4Writer, TemporaryFileRules) {
    korvi::testing::TmpDir dir;
    std::vector<Mp4Track> small{video_track(3)};
    std::vector<Mp4Track> big{video_track(60)};
    const fs::path target = dir / "c.mp4";

    // A stale temporary file from a crash is overwritten; a second write replaces the first whole.
    write_file_bytes(dir / "c.mp4.part", Bytes(100000, 7));
    ASSERT_TRUE(write_mp4(target, big, 2000));
    auto second = write_mp4(target, small, 100);
    ASSERT_TRUE(second);
    // The second file is shorter than the first, so a leftover tail would show up as a larger
    // size.
    EXPECT_EQ(fs::file_size(target), *second);
    EXPECT_EQ(read_mp4(target, true)->tracks[0].samples.size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "c.mp4.part"));

    // Exclusive: a temporary file that exists belongs to another writer and is left alone.
    write_file_bytes(dir / "c.mp4.part", Bytes(10, 7));
    auto excl = write_mp4(target, big, 2000, {.exclusive_temp = true});
    ASSERT_FALSE(excl);
    EXPECT_EQ(excl.error().message, std::string(texts::file_error) + "File exists");
    EXPECT_EQ(read_file_bytes(dir / "c.mp4.part"), Bytes(10, 7));
    // A refused write must also leave the finished target as it was.
    EXPECT_EQ(fs::file_size(target), *second);
    fs::remove(dir / "c.mp4.part");

    // The final rename fails (a folder stands at the target): no temporary file is left behind.
    fs::create_directories(dir / "busy.mp4" / "inside");
    auto blocked = write_mp4(dir / "busy.mp4", small, 100);
    ASSERT_FALSE(blocked);
    // rfind from position 0 tests for a prefix only, so the system's wording for the failed rename
    // is left open.
    EXPECT_EQ(blocked.error().message.rfind(texts::file_error, 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "busy.mp4.part"));

    // A folder that does not exist.
    auto missing = write_mp4(dir / "no" / "c.mp4", small, 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, std::string(texts::file_error) + "No such file or directory");

    // The suffix is added after an existing extension and does not replace it. A name without an
    // extension gets .mp4 first.
    EXPECT_EQ(mp4_temp_path("a/b.trimming.mp4"), fs::path("a/b.trimming.mp4.part"));
    EXPECT_EQ(mp4_temp_path("a/b"), fs::path("a/b.mp4.part"));
}
