#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clips/sound_capture.hpp"
#include "linux/sound_channels.hpp"

namespace korvi::shell {
namespace {

constexpr auto FL = PA_CHANNEL_POSITION_FRONT_LEFT;
constexpr auto FR = PA_CHANNEL_POSITION_FRONT_RIGHT;
constexpr auto FC = PA_CHANNEL_POSITION_FRONT_CENTER;
constexpr auto LFE = PA_CHANNEL_POSITION_LFE;
constexpr auto RL = PA_CHANNEL_POSITION_REAR_LEFT;
constexpr auto RR = PA_CHANNEL_POSITION_REAR_RIGHT;
constexpr auto SL = PA_CHANNEL_POSITION_SIDE_LEFT;
constexpr auto SR = PA_CHANNEL_POSITION_SIDE_RIGHT;
constexpr auto MONO = PA_CHANNEL_POSITION_MONO;
constexpr auto AUX0 = PA_CHANNEL_POSITION_AUX0;

// One float frame of a device with the channel map `map`, `level` on channel `tone` and silence on the
// rest, rearranged by the map and mixed down as the recorder does.
std::pair<float, float> mixed(const std::vector<pa_channel_position_t>& map, std::size_t tone, float level) {
    std::vector<float> frame(map.size(), 0.0f);
    frame[tone] = level;
    std::vector<std::uint8_t> bytes(frame.size() * 4);
    std::memcpy(bytes.data(), frame.data(), bytes.size());
    const auto order = mixdown_order(map);
    platform::PcmPacket packet;
    packet.frames = 1;
    reorder_frames(bytes, map.size(), 4, order, packet.bytes);
    platform::SoundDeviceFormat f{true, 32, static_cast<std::uint16_t>(order.size()), 48'000,
                                  static_cast<std::uint16_t>(order.size() * 4)};
    auto format = clips::read_mix_format(f);
    EXPECT_TRUE(format);
    std::vector<float> out;
    clips::mix_to_stereo(*format, packet, out);
    EXPECT_EQ(out.size(), 2u);
    return {out.at(0), out.at(1)};
}

TEST(SoundChannels, SurroundIsMixedBySpeakerPositionNotSlotNumber) {
    const std::vector<pa_channel_position_t> pulse51{FL, FR, RL, RR, FC, LFE};
    const std::vector<pa_channel_position_t> pulse71{FL, FR, RL, RR, FC, LFE, SL, SR};
    const float centre = 0.5f * 0.707f * 0.6f;
    const float back = 0.5f * 0.5f * 0.6f;
    struct Case {
        std::vector<pa_channel_position_t> map;
        std::size_t tone;  // the channel that plays 0.5
        float left, right;
    } cases[] = {
        {pulse51, 4, centre, centre},  // the centre goes into both sides
        {pulse51, 5, 0, 0},            // the LFE channel has no effect
        {pulse51, 2, back, 0},
        {pulse51, 3, 0, back},
        {pulse51, 0, 0.3f, 0},
        {pulse51, 1, 0, 0.3f},
        {pulse71, 7, 0, back},
        {pulse71, 6, back, 0},
        {{FL, FR, RL, RR}, 3, 0, back},                  // quadraphonic: no centre
        {{FL, FR, LFE}, 2, 0, 0},                        // 2.1: the bass channel is not a centre
        {{FL, FR, FC}, 2, centre, centre},
        {{FR, FL}, 0, 0, 0.5f},                          // stereo listed right first
        {{FL, FR}, 0, 0.5f, 0},                          // plain stereo is not scaled
        {{MONO}, 0, 0.5f, 0.5f},
        {{FL, FR, AUX0, FC}, 2, 0, 0},                   // a position outside the mix is not used
        {{FL, FR, AUX0, FC}, 3, centre, centre},
    };
    for (const auto& c : cases) {
        const auto [l, r] = mixed(c.map, c.tone, 0.5f);
        EXPECT_NEAR(l, c.left, 1e-5) << "channel " << c.tone << " of " << c.map.size();
        EXPECT_NEAR(r, c.right, 1e-5) << "channel " << c.tone << " of " << c.map.size();
    }
}

TEST(SoundChannels, ReorderKeepsEachSampleWhole) {
    // 24-bit samples of a PulseAudio 5.1 frame, two frames and a partial third.
    std::vector<std::uint8_t> in;
    for (int f = 0; f < 2; ++f)
        for (int ch = 0; ch < 6; ++ch)
            for (int b = 0; b < 3; ++b) in.push_back(static_cast<std::uint8_t>(f * 100 + ch * 10 + b));
    in.push_back(0xEE);
    const std::vector<pa_channel_position_t> map{FL, FR, RL, RR, FC, LFE};
    const auto order = mixdown_order(map);
    ASSERT_EQ(order, (std::vector<int>{0, 1, 4, 5, 2, 3}));
    EXPECT_FALSE(keeps_frames(order, 6));
    std::vector<std::uint8_t> out;
    reorder_frames(in, 6, 3, order, out);
    ASSERT_EQ(out.size(), 2u * 6 * 3);
    for (int f = 0; f < 2; ++f)
        for (int slot = 0; slot < 6; ++slot)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(out[static_cast<std::size_t>((f * 6 + slot) * 3 + b)], f * 100 + order[slot] * 10 + b);
    // Layouts already in the mix-down's order are left alone.
    EXPECT_TRUE(keeps_frames(mixdown_order(std::vector<pa_channel_position_t>{FL, FR}), 2));
    EXPECT_TRUE(keeps_frames(mixdown_order(std::vector<pa_channel_position_t>{FL, FR, FC, LFE, RL, RR}), 6));
}

}  // namespace
}  // namespace korvi::shell
