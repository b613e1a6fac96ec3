/*
 * Builds MP4 files box by box and checks what read_mp4 makes of them, including damaged ones.
 * TrakParts holds the boxes of one track; a test changes some of them, trak() nests them,
 * clip_file() adds the surrounding boxes, and the Mp4Reader fixture writes the bytes to disk and
 * reads them back. The layout is fixed: 32 bytes of ftyp, then mdat, then moov, so media data
 * starts at offset 40. Many expected values depend on those sizes, so changing a helper shifts
 * them. Reading without loading checks just the tables; loading also checks that samples lie
 * inside the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_texts.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "fakes/test_support.hpp"
#include "unit/clips/mp4_test_files.hpp"

using namespace korvi::clips;
using namespace korvi::clips::testing;
namespace fs = std::filesystem;

namespace {

// The parts of one hand-built track; an empty box is left out. Defaults: a video track of 12 samples of
// 10 bytes in one chunk at file offset 40 (the mdat comes first), key frames 1 and 7.
struct TrakParts {
    std::string handler = "vide";
    std::uint32_t timescale = 90000;
    // Width and height are 16.16 fixed-point numbers, hence the shift by 16. They follow 72 bytes
    // that are left zero here.
    Bytes tkhd = full("tkhd", cat({Bytes(72, 0), u32s({640u << 16, 360u << 16})}));
    Bytes edts;
    Bytes stsd = full("stsd", cat({u32s({1}), box("avc1", Bytes(78, 1))}));
    // One run of 12 samples lasting 3000 ticks each: 36000 ticks at 90000 per second are 0.4 s,
    // matching the 400 ms in mvhd().
    Bytes stts = stts_box({{12, 3000}});
    // Sample numbers in this box start at 1, so these are indexes 0 and 6 in the samples vector.
    Bytes stss = list_box("stss", {1, 7});
    Bytes stsz = stsz_box(10, 12);
    // 32 bytes of ftyp plus the 8-byte mdat header.
    Bytes stco = list_box("stco", {40});
    // From chunk 1 on, 12 samples per chunk.
    Bytes stsc = stsc_box({{1, 12}});
    // Appended to the end of the sample table, for boxes the default track does not have.
    Bytes extra;
};

// Each byte holds its own index, so a sample's first byte tells where it was read from: file
// offset minus 40. This is unambiguous up to 256 bytes.
Bytes mdat_payload(std::size_t n = 120) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i);
    return p;
}

Bytes trak(const TrakParts& t) {
    Bytes hdlr_p = u32s({0});
    put_fourcc(hdlr_p, t.handler);
    put_zeros(hdlr_p, 12);
    put_bytes(hdlr_p, Bytes{'x', 0});
    const Bytes mdhd = full("mdhd", cat({u32s({0, 0, t.timescale, 36000}), Bytes{0x55, 0xC4, 0, 0}}));
    // An empty part adds no bytes, so clearing a field removes that box from the file altogether.
    const Bytes stbl = box("stbl", cat({t.stsd, t.stts, t.stss, t.stsz, t.stco, t.stsc, t.extra}));
    const Bytes minf = box("minf", cat({full("vmhd", Bytes(8, 0)), stbl}));
    const Bytes mdia = box("mdia", cat({mdhd, full("hdlr", hdlr_p), minf}));
    return box("trak", cat({t.tkhd, t.edts, mdia}));
}

// The default is 400 units of 1/1000 s, so the duration reads directly as milliseconds.
Bytes mvhd(std::uint32_t timescale = 1000, std::uint32_t duration = 400) {
    return full("mvhd", cat({u32s({0, 0, timescale, duration, 0x10000}), Bytes(80, 0)}));
}

Bytes ftyp() { return box("ftyp", cat({Bytes{'i', 's', 'o', 'm'}, u32s({0x200}), Bytes(16, 'i')})); }

// The media data comes before the index so that chunk offsets do not depend on how large the track
// boxes are.
Bytes clip_file(std::initializer_list<Bytes> traks, Bytes head = mvhd(), Bytes payload = mdat_payload()) {
    Bytes moov_p = head;
    for (const auto& t : traks) put_bytes(moov_p, t);
    return cat({ftyp(), box("mdat", payload), box("moov", moov_p)});
}

// Version 1 stores both values in 64 bits, version 0 in 32. A media time of -1 marks an empty
// edit, and the cast turns it into all ones in either width. Each entry ends with a playback rate
// of 1.0 in 16.16 form.
Bytes elst(std::uint8_t version, const std::vector<std::pair<std::int64_t, std::int64_t>>& entries) {
    Bytes p{version, 0, 0, 0};
    put_u32(p, static_cast<std::uint32_t>(entries.size()));
    for (auto [segment, media] : entries) {
        if (version == 1) {
            put_u64(p, static_cast<std::uint64_t>(segment));
            put_u64(p, static_cast<std::uint64_t>(media));
        } else {
            put_u32(p, static_cast<std::uint32_t>(segment));
            put_u32(p, static_cast<std::uint32_t>(media));
        }
        put_u32(p, 0x10000);
    }
    return box("edts", box("elst", p));
}

class Mp4Reader : public ::testing::Test {
protected:
    // Each call overwrites the same file, so results from earlier calls must not depend on it
    // still being there. With load false the sample bytes are not fetched.
    korvi::base::Result<Mp4File> read_bytes(const Bytes& file, bool load = false) {
        write_file_bytes(path_, file);
        return read_mp4(path_, load);
    }
    korvi::testing::TmpDir dir_;
    fs::path path_ = dir_ / "c.mp4";
};

// The message expected when a required box is absent.
std::string missing(const char* type) { return "this clip is missing its " + std::string(type) + " box"; }

}  // namespace

TEST_F(Mp4Reader, ReadsAHandBuiltTrack) {
    auto r = read_bytes(clip_file({trak({})}), true);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->duration_ms, 400u);
    ASSERT_EQ(r->tracks.size(), 1u);
    const Mp4Track& t = r->tracks[0];
    EXPECT_EQ(t.width, 640);
    EXPECT_EQ(t.height, 360);
    EXPECT_EQ(t.timescale, 90000u);
    // The sample entry is kept as the whole box, header included.
    EXPECT_EQ(t.entry, box("avc1", Bytes(78, 1)));
    ASSERT_EQ(t.samples.size(), 12u);
    const Bytes payload = mdat_payload();
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(t.samples[i].dts, i * 3000);
        EXPECT_EQ(t.samples[i].key, i == 0 || i == 6);
        // Sample i covers payload bytes 10 * i to 10 * i + 9.
        EXPECT_EQ(t.samples[i].data, Bytes(payload.begin() + 10 * i, payload.begin() + 10 * i + 10));
    }
}

TEST_F(Mp4Reader, DamagedAndUnsupportedTracksGiveTheirMessages) {
    struct Case {
        const char* name;
        // Alters the default track, which reads without error, so a failure comes from this change
        // alone.
        std::function<void(TrakParts&)> change;
        std::string want;  // empty: reads fine
    };
    // Without stco the reader looks for co64, so that is the box named as missing. A ctts box is
    // refused even when it is empty. The huge counts must be checked against the bytes present
    // before any multiplication can wrap: 0x40000000 offsets of 4 bytes are 2^32 bytes, which is 0
    // in 32-bit arithmetic. Exactly 10,000,000 samples pass the cap and fail one step later,
    // because stsz still lists 12.
    const Case cases[] = {
        {"no stsd", [](TrakParts& t) { t.stsd = {}; }, missing("stsd")},
        {"no stts", [](TrakParts& t) { t.stts = {}; }, missing("stts")},
        {"no stsz", [](TrakParts& t) { t.stsz = {}; }, missing("stsz")},
        {"no chunk offsets", [](TrakParts& t) { t.stco = {}; }, missing("co64")},
        {"co64 in place of stco", [](TrakParts& t) { t.stco = co64_box({40}); }, ""},
        {"no stsc", [](TrakParts& t) { t.stsc = {}; }, missing("stsc")},
        {"no tkhd", [](TrakParts& t) { t.tkhd = {}; }, missing("tkhd")},
        {"short tkhd gives no size", [](TrakParts& t) { t.tkhd = box("tkhd", Bytes(4, 0)); }, ""},
        {"timescale 0", [](TrakParts& t) { t.timescale = 0; }, std::string(texts::no_timescale)},
        {"ctts", [](TrakParts& t) { t.extra = list_box("ctts", {}); }, std::string(texts::has_b_frames)},
        {"stsd payload below 8 bytes", [](TrakParts& t) { t.stsd = box("stsd", Bytes(7, 0)); },
         std::string(texts::empty_stsd)},
        {"stsd without entry", [](TrakParts& t) { t.stsd = full("stsd", u32s({1})); },
         std::string(texts::no_sample_entry)},
        {"stsd entry past its end", [](TrakParts& t) { t.stsd = full("stsd", cat({u32s({1, 99}), Bytes{'a', 'v', 'c', '1'}})); },
         std::string(texts::bad_box_size)},
        {"10,000,001 samples", [](TrakParts& t) { t.stts = stts_box({{10'000'000, 1}, {1, 1}}); },
         std::string(texts::too_many_samples)},
        {"10,000,000 samples pass the cap", [](TrakParts& t) { t.stts = stts_box({{9'999'999, 1}, {1, 1}}); },
         std::string(texts::tables_disagree)},
        {"stts count beyond its box", [](TrakParts& t) { t.stts = full("stts", u32s({0xFFFFFFFF, 12, 3000})); },
         std::string(texts::box_ends_early)},
        {"stsz disagrees", [](TrakParts& t) { t.stsz = stsz_box(10, 11); }, std::string(texts::tables_disagree)},
        {"stsz sizes beyond its box", [](TrakParts& t) { t.stsz = stsz_box(0, 12, {1, 2}); },
         std::string(texts::box_ends_early)},
        {"stco count beyond its box", [](TrakParts& t) { t.stco = full("stco", u32s({0x40000000, 40})); },
         std::string(texts::box_ends_early)},
        {"stsc count beyond its box", [](TrakParts& t) { t.stsc = full("stsc", u32s({0x20000000, 1, 12, 1})); },
         std::string(texts::box_ends_early)},
        {"one chunk of 10 for 12 samples", [](TrakParts& t) { t.stsc = stsc_box({{1, 10}}); },
         std::string(texts::chunks_short)},
        {"two chunks of 10 for 12 samples",
         [](TrakParts& t) {
             // The two chunks offer 20 places for 12 samples; spare places are allowed, too few
             // are not. The second chunk starts at 40 + 10 * 10 = 140.
             t.stsc = stsc_box({{1, 10}});
             t.stco = list_box("stco", {40, 140});
         },
         ""},
        {"no stsc entry for chunk 1",
         [](TrakParts& t) {
             // The first entry applies from chunk 2 on. Chunk 2 alone has room for the 12 samples,
             // so chunk 1 without an entry is no error.
             t.stsc = stsc_box({{2, 12}});
             t.stco = list_box("stco", {0, 40});
         },
         ""},
        {"stsc of 0 samples per chunk", [](TrakParts& t) { t.stsc = stsc_box({{1, 0}}); },
         std::string(texts::chunks_short)},
        {"stss out of order", [](TrakParts& t) { t.stss = list_box("stss", {7, 1}); },
         std::string(texts::sync_out_of_order)},
        {"stss repeats a sample", [](TrakParts& t) { t.stss = list_box("stss", {1, 1}); },
         std::string(texts::sync_out_of_order)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each case, so changes do not add up.
        TrakParts parts;
        c.change(parts);
        // The sample data is not loaded, so these faults have to be found in the tables.
        auto r = read_bytes(clip_file({trak(parts)}));
        if (c.want.empty()) {
            EXPECT_TRUE(r) << r.error().message;
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.want);
        }
    }
}

TEST_F(Mp4Reader, ChunkTablesMapSamplesToTheirBytes) {
    // Chunk 1 takes two samples, chunks 2 and 3 take the rest: the later entry {2, 4} overrides {3, 5}
    // for chunk 3 as well, since the last applicable entry in table order wins.
    TrakParts t;
    t.stts = stts_box({{10, 3000}});
    t.stsz = stsz_box(3, 10);
    t.stss = {};
    t.stco = list_box("stco", {40, 60, 100});
    // Chunk 1 gets 2 samples, chunks 2 and 3 get 4 each, which makes the 10 that stts and stsz
    // announce.
    t.stsc = stsc_box({{1, 2}, {3, 5}, {2, 4}});
    auto r = read_bytes(clip_file({trak(t)}), true);
    ASSERT_TRUE(r) << r.error().message;
    const auto& s = r->tracks[0].samples;
    ASSERT_EQ(s.size(), 10u);
    // Samples of a chunk lie back to back, 3 bytes apart, and each chunk starts again at its own
    // offset: 40, 60 and 100.
    const std::size_t want_offsets[] = {40, 43, 60, 63, 66, 69, 100, 103, 106, 109};
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(s[i].key);  // no stss: every sample is a sync sample
        EXPECT_EQ(s[i].data[0], want_offsets[i] - 40);
    }

    // A common sample size of 1000 for 300 samples.
    t.stts = stts_box({{300, 1}});
    // These 300,000 bytes are far more than the file holds. That passes because the data is not
    // loaded.
    t.stsz = stsz_box(1000, 300);
    t.stco = list_box("stco", {40});
    t.stsc = stsc_box({{1, 300}});
    // An empty list differs from a missing one: here no sample is a key frame, above each one was.
    t.stss = list_box("stss", {});
    auto big = read_bytes(clip_file({trak(t)}));
    ASSERT_TRUE(big) << big.error().message;
    ASSERT_EQ(big->tracks[0].samples.size(), 300u);
    EXPECT_FALSE(big->tracks[0].samples[0].key);  // empty stss: no sync sample
}

TEST_F(Mp4Reader, SamplesOutsideTheFileAreDamagedWhenLoaded) {
    struct Case {
        const char* name;
        Bytes stco;
        Bytes stsz;
    };
    // In the wrapping case the offset is 16 below 2^64, so adding two samples of 10 bytes goes
    // past it; a plain sum would look like a small, valid position. The tables of the last case
    // are placeholders that the loop replaces.
    const Case cases[] = {
        {"past the end", list_box("stco", {1000}), stsz_box(10, 12)},
        {"offset that would wrap", co64_box({0xFFFFFFFFFFFFFFF0ull}), stsz_box(10, 12)},
        {"overlapping samples claiming more than the file", list_box("stco", {0}),
         stsz_box(0, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrakParts t;
        t.stco = c.stco;
        t.stsz = c.stsz;
        Bytes file = clip_file({trak(t)});
        if (std::string(c.name).starts_with("overlapping")) {
            // Every sample is the whole file: each fits, together they are twelve times its size.
            t.stsc = stsc_box({{1, 1}});
            t.stco = list_box("stco", std::vector<std::uint32_t>(12, 0));
            // Sized 1 at first, just to measure the file. The size field has a fixed width, so
            // putting in the real length does not change the length, which the assertion below
            // confirms.
            t.stsz = stsz_box(1, 12);
            const auto n = static_cast<std::uint32_t>(clip_file({trak(t)}).size());
            t.stsz = stsz_box(n, 12);
            file = clip_file({trak(t)});
            ASSERT_EQ(file.size(), n);
        }
        // The tables are consistent, so reading without the data succeeds and the fault shows up
        // when loading.
        EXPECT_TRUE(read_bytes(file, false));
        auto r = read_bytes(file, true);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, texts::sample_past_end);
    }
}

TEST_F(Mp4Reader, EditListsGiveStartAndDelay) {
    struct Case {
        const char* name;
        Bytes edts;
        std::uint64_t media_start, delay_ms;
    };
    // The start is in ticks of the track, the delay in milliseconds. Leading empty edits add up:
    // 10 + 20 + 30 + 40 gives 100. A negative media time other than -1 counts as a start of 0. The
    // version 1 values do not fit in 32 bits, so a reader that narrows them fails here.
    const Case cases[] = {
        {"none", {}, 0, 0},
        {"one edit", elst(0, {{400, 27000}}), 27000, 0},
        {"negative media time", elst(0, {{400, -5}}), 0, 0},
        {"four empty edits then one", elst(0, {{10, -1}, {20, -1}, {30, -1}, {40, -1}, {400, 900}}), 0, 100},
        {"empty then media", elst(0, {{250, -1}, {400, 480}}), 480, 250},
        {"version 1", elst(1, {{0x100000000, -1}, {400, 0x7FFFFFFFFFFF}}), 0x7FFFFFFFFFFF, 0x100000000},
        {"edts without elst", box("edts", Bytes{}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrakParts t;
        t.edts = c.edts;
        auto r = read_bytes(clip_file({trak(t)}));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->tracks[0].media_start, c.media_start);
        EXPECT_EQ(r->tracks[0].delay_ms, c.delay_ms);
    }
    TrakParts t;
    // The list announces two entries, but only two bytes follow the count.
    t.edts = box("edts", box("elst", Bytes{0, 0, 0, 0, 0, 0, 0, 2, 1, 2}));
    auto r = read_bytes(clip_file({trak(t)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, texts::box_ends_early);
}

TEST_F(Mp4Reader, KeepsVideoAndSoundAndSkipsOtherHandlers) {
    TrakParts text;
    text.handler = "text";
    text.stsd = {};  // never looked at
    TrakParts sound;
    sound.handler = "soun";
    sound.timescale = 48000;
    sound.stss = {};
    // The file order is text, sound, video. The kept tracks stay in that order, so sound comes
    // first in the result.
    auto r = read_bytes(clip_file({trak(text), trak(sound), trak({})}));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->tracks.size(), 2u);
    EXPECT_TRUE(r->tracks[0].audio);
    EXPECT_FALSE(r->tracks[1].audio);

    auto only_sound = read_bytes(clip_file({trak(text), trak(sound)}));
    // Sound alone is not a clip; at least one video track is required.
    ASSERT_FALSE(only_sound);
    EXPECT_EQ(only_sound.error().message, texts::no_video);

    // A zero-length video track reads as a track without samples.
    TrakParts empty;
    // The boxes are present but have no entries, which is valid, unlike leaving them out.
    empty.stts = stts_box({});
    empty.stsz = stsz_box(0, 0);
    empty.stco = list_box("stco", {});
    empty.stsc = stsc_box({});
    auto zero = read_bytes(clip_file({trak(empty)}), true);
    ASSERT_TRUE(zero) << zero.error().message;
    EXPECT_TRUE(zero->tracks[0].samples.empty());
}

TEST_F(Mp4Reader, TheSampleCapIsPerTrack) {
    // One chunk holds all the samples, one byte each, so the tables agree at any count. The
    // 120-byte payload is far too short for them, so such a track can be read only without
    // loading.
    auto track = [](std::uint32_t samples, const char* handler) {
        TrakParts t;
        t.handler = handler;
        t.stts = stts_box({{samples, 1}});
        t.stsz = stsz_box(1, samples);
        t.stsc = stsc_box({{1, samples}});
        t.stss = {};
        return trak(t);
    };
    // A video and a sound track, each under the track limit and together above it.
    auto both = read_bytes(clip_file({track(5'100'000, "vide"), track(5'000'000, "soun")}));
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(both->tracks[1].samples.size(), 5'000'000u);
}

TEST_F(Mp4Reader, FileLevelFaults) {
    const Bytes good = clip_file({trak({})});
    struct Case {
        const char* name;
        Bytes file;
        std::string want;
    };
    // Returns a copy with a big-endian 32-bit value written at the given offset. The offset must
    // point at a box's size field for the cases below to mean what their names say.
    auto with = [&](Bytes b, std::size_t at, std::uint32_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 24);
        b[at + 1] = static_cast<std::uint8_t>(v >> 16);
        b[at + 2] = static_cast<std::uint8_t>(v >> 8);
        b[at + 3] = static_cast<std::uint8_t>(v);
        return b;
    };
    // The ftyp box takes 32 bytes and mdat 8 + 120. Offset 32 is therefore the size field of mdat,
    // and moov_at + 8 that of mvhd, the first child of moov.
    const std::size_t moov_at = 32 + 128;
    // A size of 1 means a 64-bit size follows the type, and a size of 0 means the box runs to the
    // end of the file. Sizes from 2 to 7 cannot even cover the header. Fewer than 8 bytes at the
    // end are no box and are ignored, so a file of seven bytes merely lacks its moov. A second
    // moov replaces the first completely: this one has no tracks, so the video found before no
    // longer counts.
    const Case cases[] = {
        {"empty", {}, std::string(texts::no_moov)},
        {"seven bytes", Bytes(7, 0), std::string(texts::no_moov)},
        {"no moov", cat({ftyp(), box("mdat", mdat_payload())}), std::string(texts::no_moov)},
        {"truncated", Bytes(good.begin(), good.end() - 10), std::string(texts::bad_box_size)},
        {"box past the end", with(good, 32, 5000), std::string(texts::bad_box_size)},
        {"box size below its header", with(good, 32, 7), std::string(texts::bad_box_size)},
        {"64-bit size that would wrap", cat({ftyp(), Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e'}, Bytes(8, 0xFF)}),
         std::string(texts::bad_box_size)},
        {"64-bit size header cut short", cat({ftyp(), Bytes{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0}}),
         std::string(texts::bad_box_size)},
        {"child past its container", with(good, moov_at + 8, 0x7FFFFFFF), std::string(texts::bad_box_size)},
        {"no mvhd", cat({ftyp(), box("moov", trak({}))}), missing("mvhd")},
        {"mvhd cut short", clip_file({trak({})}, full("mvhd", Bytes(6, 0))), std::string(texts::box_ends_early)},
        {"trak without mdia", clip_file({box("trak", Bytes{})}), missing("mdia")},
        {"trailing bytes ignored", cat({good, Bytes(7, 0)}), ""},
        {"last box runs to the end", cat({good, Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e', 1, 2, 3}}), ""},
        {"later moov replaces", cat({good, box("moov", mvhd(1000, 9000))}), std::string(texts::no_video)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_bytes(c.file, true);
        if (c.want.empty()) {
            EXPECT_TRUE(r) << r.error().message;
        } else {
            ASSERT_FALSE(r);
            // File-level faults give the same bare messages as track faults, without naming the
            // file.
            EXPECT_EQ(r.error().message, c.want);
        }
    }
    // Only regular files are read; a pipe at the path fails at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0600), 0);
    // Opening a pipe for plain reading would block until something opens the other end.
    auto pipe = read_mp4(dir_ / "pipe.mp4", false);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().message, "file error: Invalid argument");
    auto folder = read_mp4(dir_.path(), false);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "file error: Is a directory");

    auto gone = read_mp4(dir_ / "absent.mp4", false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "file error: No such file or directory");
    // A file that cannot be opened is a local error.
    EXPECT_EQ(gone.error().kind, korvi::base::ErrorKind::local);
}

TEST_F(Mp4Reader, MovieDurationAndMdatPlacement) {
    auto r = read_bytes(clip_file({trak({})}, mvhd(90000, 0xFFFFFFFF)));
    ASSERT_TRUE(r);
    // The product with 1000 needs more than 32 bits; worked out in 32 bits the duration would be
    // far too short.
    EXPECT_EQ(r->duration_ms, 0xFFFFFFFFull * 1000 / 90000);
    // A movie timescale of 0 gives a duration of 0 instead of a division by zero. A track
    // timescale of 0 is an error instead.
    EXPECT_EQ(read_bytes(clip_file({trak({})}, mvhd(0, 5000)))->duration_ms, 0u);
    Bytes v1 = full("mvhd", Bytes{});
    // Byte 8 is the version, right after the box header. Version 1 has 64-bit times and a 64-bit
    // duration.
    v1[8] = 1;
    put_bytes(v1, cat({Bytes(16, 0), u32s({1}), u32s({0xFFFFFFFF, 0xFFFFFFFF}), Bytes(80, 0)}));
    // The box grew after full() wrote its size, so the size is set again. The total is 120 bytes
    // and fits in the lowest byte.
    v1[3] = static_cast<std::uint8_t>(v1.size());
    // The duration is already the largest 64-bit number of seconds, so converting it to
    // milliseconds stops at the maximum instead of wrapping.
    EXPECT_EQ(read_bytes(clip_file({trak({})}, v1))->duration_ms, UINT64_MAX);

    // The same clip with its index first reads the same as with its media data first.
    TrakParts t;
    const Bytes mdat_first = clip_file({trak(t)});
    const std::size_t moov_size = mdat_first.size() - 32 - 128;
    // With moov in front, the data starts after ftyp, the whole moov and the 8-byte mdat header.
    // Changing the offset does not change the size of moov, so the size measured from the other
    // layout still holds.
    t.stco = list_box("stco", {static_cast<std::uint32_t>(32 + moov_size + 8)});
    Bytes moov_p = mvhd();
    put_bytes(moov_p, trak(t));
    const Bytes moov_first = cat({ftyp(), box("moov", moov_p), box("mdat", mdat_payload())});
    auto a = read_bytes(mdat_first, true);
    auto b = read_bytes(moov_first, true);
    ASSERT_TRUE(a && b);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(a->tracks[0].samples[i].data, b->tracks[0].samples[i].data);
}

TEST_F(Mp4Reader, SizeLimitsOnSparseFiles) {
    // Sparse files: only the headers are real bytes.
    auto sparse = [&](const Bytes& head, std::uint64_t length) {
        // Writes the real bytes, then lengthens the file to the given size; the added part reads
        // as zeros and takes no disk space.
        write_file_bytes(path_, head);
        ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(length)), 0);
    };
    const Bytes good = clip_file({trak({})});

    // Exactly 2 GiB is read: the clip, then a box that runs to the end of the file.
    sparse(cat({good, Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e'}}), max_clip_file);
    EXPECT_TRUE(read_mp4(path_, false));
    // One byte over the limit. The boxes are still valid, so the size of the file is what gets it
    // refused.
    sparse(cat({good, Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e'}}), max_clip_file + 1);
    auto big = read_mp4(path_, false);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, texts::clip_too_large);

    // A moov of 64 MiB + 1 byte.
    Bytes head = ftyp();
    put_u32(head, static_cast<std::uint32_t>(max_index_box + 1));
    put_fourcc(head, "moov");
    // The file is long enough to hold the whole box, otherwise the error would be a bad box size
    // rather than an index that is too large.
    sparse(head, 32 + max_index_box + 1);
    auto index = read_mp4(path_, false);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message, texts::index_too_large);
}
