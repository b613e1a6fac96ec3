/*
 * Walks the RIFF chunks from byte 12 until it reaches the sample data, which must come after a
 * usable format chunk. The result points into the input and copies nothing.
 */
#include "linux/wav_pcm.hpp"

#include <cstring>

namespace korvi::shell {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened first, because shifting a promoted int by 24 could reach its sign
    // bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<WavPcm> read_wav_pcm(std::span<const std::uint8_t> wav) {
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavPcm out;
    bool format = false;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::uint32_t size = le32(wav.data() + at + 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within the file, so this subtraction cannot wrap.
        if (size > wav.size() - body)
            return std::nullopt;
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0) {
            if (size < 16 || le16(wav.data() + body) != 1 || le16(wav.data() + body + 14) != 16)
                return std::nullopt;
            out.channels = le16(wav.data() + body + 2);
            out.rate = le32(wav.data() + body + 4);
            format = out.channels > 0 && out.rate > 0;
        } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            const std::size_t frame = static_cast<std::size_t>(out.channels) * 2;
            // With stereo frames of 4 bytes, a size of 4411 gives 4408.
            out.samples = wav.subspan(body, size / frame * frame);  // whole frames only
            return out;
        }
        // Chunks start at even offsets, so an odd size is followed by one padding byte.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace korvi::shell
