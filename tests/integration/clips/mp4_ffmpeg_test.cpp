// The MP4 code judged by ffmpeg and ffprobe: clips encoded by ffmpeg are read by our reader, written by
// our writer and cut by our trimmer, and ffprobe and ffmpeg decide whether the results are sound.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "clips/mp4/clip_trim.hpp"
#include "clips/mp4/mp4_boxes.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "clips/mp4/mp4_writer.hpp"
#include "fakes/test_support.hpp"
#include "integration/clips/ffmpeg_tools.hpp"

using namespace korvi::clips;
namespace fs = std::filesystem;

namespace {

using namespace korvi::testing::ffmpeg;

// Lets ffmpeg and ffprobe judge what the MP4 reader, writer and trimmer make of clips encoded once
// for the suite. A test reads or trims such a clip, writes the result into the suite's shared
// folder, and then compares streams, key frames and decoded pictures with the source. Pictures are
// compared by hash, so a result passes only if it decodes to the same images. Files that a test
// writes stay until the suite ends, so each test uses its own output name.
struct Frame {
    double time;
    std::string hash;
};

// The decoded pictures of the video stream, each with its presentation time and picture hash.
std::vector<Frame> video_frames(const fs::path& file) {
    // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a steady rate, so there
    // is one line for each decoded picture.
    CommandRun r = run("ffmpeg -v error -i " + q(file) + " -map 0:v -fps_mode passthrough -f framemd5 -");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Frame> frames;
    double tb = 0;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        unsigned num = 0, den = 0;
        // The time base stands in the header, ahead of the pictures, and turns their timestamps
        // into seconds: with 1/15360, a pts of 512 is about 0.033 s. A zero denominator is
        // ignored.
        if (std::sscanf(line.c_str(), "#tb 0: %u/%u", &num, &den) == 2 && den) tb = double(num) / den;
        if (line.empty() || line[0] == '#') continue;
        long long dts = 0, pts = 0;
        char hash[64] = {};
        // Fields read with * are not counted, so a full match gives 3. The width of 63 leaves room
        // for the terminator in `hash`. Lines of another shape are skipped.
        if (std::sscanf(line.c_str(), "%*d, %lld, %lld, %*d, %*d, %63s", &dts, &pts, hash) == 3)
            frames.push_back({double(pts) * tb, hash});
    }
    return frames;
}

// SPS and PPS out of an avc1 sample entry's avcC box.
std::pair<Bytes, Bytes> parameter_sets(const Bytes& entry) {
    // Looks for the box by its name, starting behind the entry's own 8-byte header. `i` is where a
    // box would begin: four bytes of size, then four of type.
    for (std::size_t i = 8; i + 8 <= entry.size(); ++i) {
        if (std::string(entry.begin() + i + 4, entry.begin() + i + 8) != "avcC") continue;
        // `c` is the start of the box's content. Bytes 6 and 7 hold the length of the first SPS,
        // high byte first, and the SPS itself starts at byte 8.
        const std::size_t c = i + 8;
        const std::size_t sps_len = (entry[c + 6] << 8) | entry[c + 7];
        Bytes sps(entry.begin() + c + 8, entry.begin() + c + 8 + sps_len);
        // One byte after the SPS is the number of PPS, which is skipped. With an SPS of 25 bytes,
        // the PPS length is at c + 34 and its data at c + 36.
        const std::size_t p = c + 8 + sps_len + 1;
        const std::size_t pps_len = (entry[p] << 8) | entry[p + 1];
        Bytes pps(entry.begin() + p + 2, entry.begin() + p + 2 + pps_len);
        return {sps, pps};
    }
    // Two empty values mean that no avcC box was found; the caller has to check for that.
    return {};
}

class Mp4Ffmpeg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<korvi::testing::TmpDir>();
        const CommandRun enc = run(encode_args(0, 10) + q(*dir_ / "enc.mp4"));
        ASSERT_EQ(enc.status, 0) << enc.out;
        // Two remuxes of the same stream: media data first (ffmpeg's default) and index first.
        ASSERT_EQ(run("ffmpeg -v error -y -i " + q(*dir_ / "enc.mp4") + " -c copy " + q(*dir_ / "mdat_first.mp4")).status, 0);
        // Stream copies leave the encoded samples alone, so the two files differ in layout and not
        // in content. That is what makes their comparison meaningful.
        ASSERT_EQ(run("ffmpeg -v error -y -i " + q(*dir_ / "enc.mp4") + " -c copy -movflags +faststart " +
                      q(*dir_ / "moov_first.mp4")).status, 0);
        // Two B-frames in a row between the others, for the clip that must be refused.
        ASSERT_EQ(run(encode_args(2, 2) + q(*dir_ / "bframes.mp4")).status, 0);
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static fs::path at(const char* name) { return *dir_ / name; }
    static std::unique_ptr<korvi::testing::TmpDir> dir_;
};

std::unique_ptr<korvi::testing::TmpDir> Mp4Ffmpeg::dir_;

}  // namespace

TEST_F(Mp4Ffmpeg, RewritesAnFfmpegClipThatFfprobeAccepts) {
    auto clip = read_mp4(at("enc.mp4"), true);
    ASSERT_TRUE(clip) << clip.error().message;
    ASSERT_EQ(clip->tracks.size(), 2u);
    EXPECT_FALSE(clip->tracks[0].audio);
    EXPECT_EQ(clip->tracks[0].width, 320);
    // 10 s at 30 pictures a second.
    EXPECT_EQ(clip->tracks[0].samples.size(), 300u);
    EXPECT_TRUE(clip->tracks[1].audio);
    EXPECT_EQ(clip->duration_ms, 10000u);

    const fs::path out = at("rewritten.mp4");
    ASSERT_TRUE(write_mp4(out, clip->tracks, clip->duration_ms));
    const auto p = probe_streams(out);
    ASSERT_TRUE(p.is_object());
    ASSERT_EQ(p["streams"].size(), 2u);
    EXPECT_EQ(p["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(p["streams"][0]["profile"], "High");
    EXPECT_EQ(p["streams"][0]["nb_read_frames"], "300");
    EXPECT_EQ(p["streams"][0]["duration"], "10.000000");
    EXPECT_EQ(p["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(p["streams"][1]["profile"], "LC");
    EXPECT_EQ(p["format"]["duration"], "10.000000");

    const auto flags = video_key_flags(out);
    ASSERT_EQ(flags.size(), 300u);
    // The source has a key frame every 30 pictures, so numbers 0, 30, 60 and so on must be marked,
    // and no others. A wrong mark would make players seek to a picture they cannot decode.
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i][0] == 'K', i % 30 == 0) << i;
    expect_clean_decode(out);
    // Bit-exact pictures: the rewrite decodes to the same frames as the source.
    auto a = video_frames(at("enc.mp4"));
    auto b = video_frames(out);
    ASSERT_EQ(a.size(), b.size());
    // The hashes show that the pictures and their order survived; timing is covered by the
    // durations checked above.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].hash, b[i].hash) << i;
}

TEST_F(Mp4Ffmpeg, MediaDataFirstReadsTheSameAsIndexFirst) {
    // The index stores where each sample lies in the file, and those positions differ between the
    // two layouts, so equal samples show that the reader follows them correctly in both.
    auto a = read_mp4(at("mdat_first.mp4"), true);
    auto b = read_mp4(at("moov_first.mp4"), true);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(a->duration_ms, b->duration_ms);
    ASSERT_EQ(a->tracks.size(), b->tracks.size());
    for (std::size_t t = 0; t < a->tracks.size(); ++t) {
        const auto& x = a->tracks[t];
        const auto& y = b->tracks[t];
        EXPECT_EQ(x.entry, y.entry);
        EXPECT_EQ(x.media_start, y.media_start);
        EXPECT_EQ(x.delay_ms, y.delay_ms);
        EXPECT_EQ(x.timescale, y.timescale);
        ASSERT_EQ(x.samples.size(), y.samples.size());
        for (std::size_t i = 0; i < x.samples.size(); ++i) {
            // ASSERT stops at the first difference, as one wrong offset would otherwise report
            // hundreds of samples.
            ASSERT_EQ(x.samples[i].data, y.samples[i].data) << t << ":" << i;
            ASSERT_EQ(x.samples[i].dts, y.samples[i].dts);
            ASSERT_EQ(x.samples[i].key, y.samples[i].key);
        }
    }
}

TEST_F(Mp4Ffmpeg, ClipsLaidOutAsTheRecorderDoesDecodeCleanly) {
    // The recorder's layout: our own sample entries, video at 90 kHz, sound as back-to-back 1024-tick
    // frames at 48 kHz.
    auto src = read_mp4(at("enc.mp4"), true);
    ASSERT_TRUE(src) << src.error().message;
    // References into `src`, which has to live as long as they are used.
    const Mp4Track& v = src->tracks[0];
    const Mp4Track& s = src->tracks[1];
    auto [sps, pps] = parameter_sets(v.entry);
    // Also ends the test when parameter_sets found nothing, before an entry is built from empty
    // values.
    ASSERT_GE(sps.size(), 4u);
    ASSERT_FALSE(pps.empty());

    Mp4Track video;
    video.entry = build_avc1_entry(sps, pps, 320, 240);
    video.timescale = 90000;
    video.width = 320;
    video.height = 240;
    // Times are multiplied before they are divided, so whole numbers lose as little as possible.
    // At a source timescale of 15360, a picture of 512 ticks becomes 512 × 90000 / 15360 = 3000
    // ticks.
    for (const auto& x : v.samples)
        video.samples.push_back({x.data, x.dts * 90000 / v.timescale, x.duration * 90000 / v.timescale, x.key});
    Mp4Track sound;
    // Describes the sound to the decoder and must agree with the samples copied below; the
    // profile, sample rate and channel count that ffprobe reports are checked for this.
    const std::uint8_t asc[] = {0x11, 0x90};
    sound.entry = write_mp4a_sample_entry(asc);
    sound.timescale = 48000;
    sound.audio = true;
    // Taken over from the source, because the copied samples are the same and the sound has to
    // start at the same point within them.
    sound.media_start = s.media_start;
    // Times are counted from the sample number and not taken from the source, so no gap can arise:
    // sample 3 starts at 3072 ticks, which is 64 ms. Each AAC frame is marked as a key.
    for (std::size_t k = 0; k < s.samples.size(); ++k) sound.samples.push_back({s.samples[k].data, k * 1024, 1024, true});

    const fs::path out = at("recorder.mp4");
    // The order here is the order of the streams in the probe: video first, then sound.
    const std::vector<Mp4Track> tracks{video, sound};
    ASSERT_TRUE(write_mp4(out, tracks, 10000));
    const auto p = probe_streams(out);
    ASSERT_EQ(p["streams"].size(), 2u);
    EXPECT_EQ(p["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(p["streams"][0]["profile"], "High");
    EXPECT_EQ(p["streams"][0]["width"], 320);
    EXPECT_EQ(p["streams"][0]["height"], 240);
    EXPECT_EQ(p["streams"][0]["nb_read_frames"], "300");
    EXPECT_EQ(p["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(p["streams"][1]["sample_rate"], "48000");
    EXPECT_EQ(p["streams"][1]["channels"], 2);
    EXPECT_EQ(p["format"]["duration"], "10.000000");
    const auto flags = video_key_flags(out);
    ASSERT_EQ(flags.size(), 300u);
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i][0] == 'K', i % 30 == 0) << i;
    expect_clean_decode(out);
}

TEST_F(Mp4Ffmpeg, TrimShowsExactlyTheSourcePicturesInTheRange) {
    const fs::path out = at("trimmed.mp4");
    korvi::clips::TrimLock lock;
    // 2.3 s is not on a key frame; the nearest one before it is at 2.0 s. The trimmed clip must
    // therefore not show the nine pictures between them, though decoding depends on them.
    auto r = trim_clip_video(lock, {at("enc.mp4"), out, 2.3, 8.0, false, {}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->duration_ms, 5700u);

    std::vector<std::string> want;
    // The end is exclusive. The small tolerance absorbs rounding in times computed as doubles, so
    // picture 69 at 2.3 s counts and picture 240 at 8.0 s does not: 69 to 239 makes 171.
    for (const auto& f : video_frames(at("enc.mp4")))
        if (f.time >= 2.3 - 1e-6 && f.time < 8.0 - 1e-6) want.push_back(f.hash);
    ASSERT_EQ(want.size(), 171u);
    std::vector<std::string> got;
    for (const auto& f : video_frames(out)) got.push_back(f.hash);
    // Compares number, order and content at once, so one picture too many at either end fails.
    EXPECT_EQ(got, want);

    const auto p = probe_streams(out);
    EXPECT_EQ(p["format"]["duration"], "5.700000");
    EXPECT_EQ(p["streams"][0]["profile"], "High");
    expect_clean_decode(out);
}

TEST_F(Mp4Ffmpeg, ClipsWithBFramesAreRefused) {
    // The reader refuses such a clip by itself; the trimmer below passes on the same reason behind
    // its own opening words.
    auto r = read_mp4(at("bframes.mp4"), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "clips with B-frames cannot be trimmed here");
    korvi::clips::TrimLock lock;
    auto t = trim_clip_video(lock, {at("bframes.mp4"), at("b.mp4"), 0, 1, false, {}});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "Could not trim the clip: clips with B-frames cannot be trimmed here");
    // A refused trim must not leave an output file behind.
    EXPECT_FALSE(fs::exists(at("b.mp4")));
}
