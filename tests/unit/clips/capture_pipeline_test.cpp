// The capture pipeline's own arithmetic: access units, picture sizes, frame ticks, the format handed
// to the buffer, the sound device's format, mixdown, resampling and the sound time line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "clips/replay_ring.hpp"
#include "clips/sound_capture.hpp"
#include "clips/video_capture.hpp"

using namespace korvi;
using Bytes = std::vector<std::uint8_t>;

// The low five bits of the byte after a start code give the H.264 unit type: 0x67 is an SPS, 0x68
// a PPS, 0x65 an IDR slice. The 0x09 delimiter is dropped, and the slice loses its trailing zero,
// so its length prefix is 3, not 4.
TEST(AccessUnits, KeepsSlicesAndSetsParameterSetsAside) {
    const Bytes in = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEE, 0x3C,
                      0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    const auto au = clips::annexb_to_length_prefixed(in);
    EXPECT_EQ(au.data, (Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84}));
    EXPECT_EQ(au.sps, (Bytes{0x67, 0x64, 0x00, 0x1F}));
    EXPECT_EQ(au.pps, (Bytes{0x68, 0xEE, 0x3C}));
    EXPECT_TRUE(au.idr);

    // Bytes before the first start code, here 7, 7, are ignored, and three-byte start codes also
    // count. The SEI unit 0x06 stays in the data, while the last unit is nothing but zeros and
    // vanishes once they are trimmed.
    const auto slices = clips::annexb_to_length_prefixed(Bytes{7, 7, 0, 0, 1, 0x41, 1, 0, 0, 1, 0x06, 5, 0, 0, 1, 0, 0});
    EXPECT_EQ(slices.data, (Bytes{0, 0, 0, 2, 0x41, 1, 0, 0, 0, 2, 0x06, 5}));
    EXPECT_FALSE(slices.idr);
    EXPECT_FALSE(slices.sps);
    EXPECT_TRUE(clips::annexb_to_length_prefixed(Bytes{0, 0}).data.empty());
}

TEST(PictureSizes, ScaleDownEvenAndWithinLimits) {
    // 2560x1440 under a limit of 1080 is scaled by 0.75, but 1366x768 is not enlarged. Odd sides
    // go down to even ones, with 2 as the least. The width is capped at 4096 by itself: 9000x500
    // keeps its height of 500.
    struct Case {
        std::uint32_t w, h, max, ow, oh;
    } cases[] = {
        {2560, 1440, 1080, 1920, 1080}, {1366, 768, 1080, 1366, 768}, {1365, 767, 1080, 1364, 766},
        {1, 1, 720, 2, 2},              {9000, 500, 1080, 4096, 500}, {1280, 720, 720, 1280, 720},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clips::encoded_size(c.w, c.h, c.max), (clips::PictureSize{c.ow, c.oh})) << c.w << "x" << c.h;
    EXPECT_EQ(clips::fallback_size(2560, 1440), (clips::PictureSize{1280, 720}));
    EXPECT_EQ(clips::fallback_size(1280, 600), (clips::PictureSize{1280, 600}));
    EXPECT_EQ(clips::fallback_size(1920, 1080), (clips::PictureSize{1280, 720}));
}

TEST(FrameTicks, NoCatchUpBurstAfterAStall) {
    const std::int64_t i = 333'333;
    EXPECT_EQ(clips::next_due(1000, 1000, i), 1000 + i);
    EXPECT_EQ(clips::next_due(1000, 1000 + 3 * i, i), 1000 + i);         // three intervals late: keep the beat
    // One unit past the three-interval limit the old beat is given up: now + i = 1000 + 3i + 1 +
    // i. Keeping it would leave several due times already in the past, each firing at once.
    EXPECT_EQ(clips::next_due(1000, 1000 + 3 * i + 1, i), 1000 + 4 * i + 1);  // more: one interval after now
}

TEST(DeliverFrames, RegistersTheFormatWithTheFirstKeyFrame) {
    {
        // The ring is shared, so frames left by another test would spoil the counts below. The
        // block releases the lock before the delivery runs.
        std::lock_guard lock(clips::ring_mutex());
        clips::clear_ring(clips::ring());
    }
    // The frames carry no parameter sets, so the format's SPS and PPS come from this header.
    const Bytes header = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};
    std::vector<platform::EncodedVideo> pending = {
        {{0, 0, 1, 0x41, 1}, 100, false},          // before the first key frame: dropped
        {{0, 0, 1, 0x65, 2}, 200, false},          // an IDR slice counts as a key frame
        {{0, 0, 1, 0x41, 3}, 300, false},
    };
    clips::RunFormat format;
    clips::deliver_encoded_frames(pending, 5, 30, {1280, 720}, format, header);
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(format.registered);
    // Held to the end of the test, because r and f refer into the shared ring.
    std::lock_guard lock(clips::ring_mutex());
    const auto& r = clips::ring();
    ASSERT_EQ(r.video.size(), 2u);
    EXPECT_EQ(r.video[0].ts, 200);
    EXPECT_TRUE(r.video[0].key);
    EXPECT_EQ(r.video[1].format, 5u);
    const auto& f = r.formats.at(5);
    EXPECT_EQ(f.sps, (Bytes{0x67, 0x42}));
    EXPECT_EQ(f.pps, (Bytes{0x68, 0xCE}));
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.fps, 30u);
    clips::clear_ring(clips::ring());
}

TEST(SoundFormat, ReadsOnlyLayoutsItCanRead) {
    // Bytes per sample are block_align divided by the channel count, and must hold the sample: 18
    // / 6 = 3 suits 24 bits, while 6 / 2 = 3 is too few for a 32-bit float. A rate of 7,999 Hz
    // gets the same message as zero channels.
    struct Case {
        platform::SoundDeviceFormat f;
        const char* error;  // null: accepted
    } cases[] = {
        {{true, 32, 2, 48'000, 8}, nullptr},
        {{false, 16, 2, 44'100, 4}, nullptr},
        {{false, 24, 6, 48'000, 18}, nullptr},
        {{false, 32, 8, 96'000, 32}, nullptr},
        {{true, 64, 2, 48'000, 16}, "the sound device uses a format Clips cannot read"},
        {{false, 8, 2, 48'000, 2}, "the sound device uses a format Clips cannot read"},
        {{false, 24, 2, 48'000, 4}, "the sound device uses a format Clips cannot read"},  // 2 bytes for a 3-byte sample
        {{true, 32, 2, 48'000, 6}, "the sound device uses a format Clips cannot read"},
        {{true, 32, 0, 48'000, 8}, "the sound device reported no channels"},
        {{true, 32, 2, 7'999, 8}, "the sound device reported no channels"},
    };
    for (const auto& c : cases) {
        auto m = clips::read_mix_format(c.f);
        if (!c.error) EXPECT_TRUE(m) << c.f.bits << "/" << c.f.block_align;
        else {
            ASSERT_FALSE(m);
            EXPECT_EQ(m.error().message, c.error);
        }
    }
}

namespace {

// The caller must pass frames times the channel count as samples; nothing here checks that the two
// agree.
platform::PcmPacket float_packet(const std::vector<float>& samples, std::uint32_t frames) {
    platform::PcmPacket p;
    p.frames = frames;
    p.bytes.resize(samples.size() * 4);
    std::memcpy(p.bytes.data(), samples.data(), p.bytes.size());
    return p;
}

}  // namespace

TEST(SoundMixdown, FiveOneAtHalfGivesPointSixSixTwo) {
    // Each side adds 0.5 at weights 1, 0.7071 and 0.5, which makes 1.1035. The factor 0.6 brings
    // that down to 0.662, below full scale.
    clips::MixFormat f{clips::SampleKind::float32, 6, 48'000, 24};
    std::vector<float> out;
    clips::mix_to_stereo(f, float_packet(std::vector<float>(6, 0.5f), 1), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], (0.5 + 0.3535 + 0.25) * 0.6, 1e-4);
    EXPECT_NEAR(out[1], out[0], 1e-6);
    // The LFE channel has no effect.
    std::vector<float> lfe(6, 0.5f);
    lfe[3] = 1.0f;
    out.clear();
    clips::mix_to_stereo(f, float_packet(lfe, 1), out);
    EXPECT_NEAR(out[0], 0.662, 1e-3);
}

TEST(SoundMixdown, ReadsStayInsideThePacket) {
    clips::MixFormat f{clips::SampleKind::int16, 2, 48'000, 4};
    platform::PcmPacket p;
    p.frames = 100;  // claims more frames than its bytes hold
    // These bytes are one little-endian stereo frame: 0x7FFF gives 32767 / 32768 and 0x8000 gives
    // exactly -1. The other 99 claimed frames yield nothing.
    p.bytes = {0xFF, 0x7F, 0x00, 0x80};
    std::vector<float> out;
    clips::mix_to_stereo(f, p, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 32767.0 / 32768.0, 1e-6);
    EXPECT_EQ(out[1], -1.0f);
    // For a silent packet the claimed frame count decides, not the bytes: 100 frames give 200
    // zero-length-independent samples.
    p.silent = true;
    out.clear();
    clips::mix_to_stereo(f, p, out);
    EXPECT_EQ(out.size(), 200u);
}

TEST(SoundResampling, FortyFourOneToFortyEightWithoutJumps) {
    clips::Resampler r(44'100);
    std::vector<float> out;
    // A ramp over 44,100 frames, fed in uneven packets.
    std::size_t fed = 0;
    // The packets add up to 44,100 frames, one second, so about 48,000 must come out. The
    // resampler has to carry its position across packets, or the ramp would jump at their edges.
    for (std::size_t packet : {441u, 1000u, 7u, 42'652u}) {
        std::vector<float> in;
        for (std::size_t i = 0; i < packet; ++i, ++fed) {
            in.push_back(static_cast<float>(fed) / 44'100.0f);
            in.push_back(0.0f);
        }
        r.run(in, out);
    }
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 48'000.0, 1.0);
    float biggest = 0;
    // Compares left samples only, two apart; the ramp climbs by 1 in a second, so one output step
    // is 1 / 48,000.
    for (std::size_t i = 2; i < out.size(); i += 2) biggest = std::max(biggest, out[i] - out[i - 2]);
    EXPECT_LE(biggest, 1.0f / 48'000.0f + 1e-6f);  // evenly spaced, no step at packet edges

    clips::Resampler same(48'000);
    std::vector<float> copy;
    same.run(std::vector<float>{0.25f, -0.5f}, copy);
    EXPECT_EQ(copy, (std::vector<float>{0.25f, -0.5f}));
}

TEST(SoundQuantising, RoundsAndClamps) {
    // The scale is 32767 on both sides, so even clamped input does not reach -32768. Rounding is
    // to the nearest step, where cutting off would turn 0.6 into 0.
    EXPECT_EQ(clips::quantise(1.0f), 32767);
    EXPECT_EQ(clips::quantise(-1.0f), -32767);
    EXPECT_EQ(clips::quantise(2.5f), 32767);
    EXPECT_EQ(clips::quantise(-3.0f), -32767);
    EXPECT_EQ(clips::quantise(0.6f / 32767.0f), 1);
    EXPECT_EQ(clips::quantise(-0.6f / 32767.0f), -1);
    EXPECT_EQ(clips::quantise(0.4f / 32767.0f), 0);
}

namespace {

// Notes what the time line hands over and reports success without adding output, so the test can
// check block times without real encoding.
struct BlockLog : platform::AacEncoder {
    std::vector<std::int64_t> times;
    std::vector<std::int16_t> first;
    base::Status encode(const std::int16_t* block, std::int64_t time, std::vector<platform::EncodedAudio>&) override {
        times.push_back(time);
        first.push_back(block[0]);
        return {};
    }
};

}  // namespace

TEST(SoundTimeline, SilenceForGapsAndSkipsWhenAhead) {
    BlockLog enc;
    std::vector<platform::EncodedAudio> out;
    clips::PcmTimeline line(1'000'000, enc);
    // Nothing plays for 1 s: the time line follows 100 ms behind.
    ASSERT_TRUE(line.fill_to(1'000'000 + 10'000'000, out));
    EXPECT_EQ(line.written(), 48'000u - 4'800u);
    // 213,333 units of 100 ns are 1,024 frames at 48 kHz, the length of one block.
    EXPECT_EQ(enc.times[1] - enc.times[0], 213'333);
    // A packet 200 ms after the written time line gets 9,600 frames of silence in front.
    const std::uint64_t w = line.written();
    // With w = 43,200 this is 1,000,000 + 52,800 * 10,000,000 / 48,000 = 12,000,000.
    const std::int64_t at = 1'000'000 + static_cast<std::int64_t>((w + 9'600) * 10'000'000 / 48'000);
    std::vector<float> tone(2 * 480, 0.5f);
    ASSERT_TRUE(line.feed_aligned(at, tone, out));
    EXPECT_EQ(line.written(), w + 9'600 + 480);
    // A packet 200 ms before it has its first 9,600 frames skipped.
    const std::uint64_t w2 = line.written();
    const std::int64_t early = 1'000'000 + static_cast<std::int64_t>((w2 - 9'600) * 10'000'000 / 48'000);
    // Of these 10,000 frames 9,600 lie before the written end, so just the last 400 are added.
    std::vector<float> longer(2 * 10'000, 0.25f);
    ASSERT_TRUE(line.feed_aligned(early, longer, out));
    EXPECT_EQ(line.written(), w2 + 400);
    // Within 10 ms: fed as it is.
    ASSERT_TRUE(line.feed_aligned(0, tone, out));
    EXPECT_EQ(line.written(), w2 + 400 + 480);
}
