#include <gtest/gtest.h>

#include <vector>

#include "linux/wav_pcm.hpp"
#include "notify/alert_chime.hpp"

namespace korvi::shell {
namespace {

TEST(WavPcm, ReadsTheChimeAndRefusesBrokenFiles) {
    auto chime = notify::alert_chime_wav();
    auto pcm = read_wav_pcm(chime);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->rate, 22'050u);
    EXPECT_EQ(pcm->channels, 1u);
    EXPECT_EQ(pcm->samples.size(), 9'922u * 2);
    EXPECT_EQ(pcm->samples.data(), chime.data() + 44);

    std::vector<std::uint8_t> bytes(chime.begin(), chime.end());
    auto broken = [&](std::size_t at, std::uint8_t value) {
        auto copy = bytes;
        copy[at] = value;
        return read_wav_pcm(copy);
    };
    EXPECT_FALSE(broken(0, 'X'));                            // not RIFF
    EXPECT_FALSE(broken(20, 3));                             // not PCM
    EXPECT_FALSE(broken(34, 8));                             // 8-bit
    EXPECT_FALSE(broken(43, 0x7f));                          // data chunk longer than the file
    EXPECT_FALSE(broken(19, 0x7f));                          // format chunk longer than the file
    EXPECT_FALSE(read_wav_pcm(std::span(bytes).first(40)));  // cut before the samples
    EXPECT_FALSE(read_wav_pcm({}));
}

}  // namespace
}  // namespace korvi::shell
