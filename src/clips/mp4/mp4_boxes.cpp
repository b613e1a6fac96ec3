/*
 * Serialises integers, boxes and descriptors by appending to a byte vector, then builds the avc1
 * and mp4a sample entries from those pieces. A box carries its own length in front, so nested
 * structures are built from the inside out: the innermost payload is finished first, then wrapped
 * by the next function. The functions keep no shared state, and the order of the put calls is the
 * byte layout.
 */
#include "clips/mp4/mp4_boxes.hpp"

#include <algorithm>

namespace korvi::clips {

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_u64(Bytes& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A code shorter than four characters is padded with spaces and a longer one is cut, so exactly
// four bytes are appended and the box header stays eight bytes long.
void put_fourcc(Bytes& out, std::string_view code) {
    for (std::size_t i = 0; i < 4; ++i) out.push_back(i < code.size() ? static_cast<std::uint8_t>(code[i]) : ' ');
}

// The slice must not view `out` itself, because growing the vector may move the bytes being
// copied.
void put_bytes(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void put_zeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, 0); }

// The size field has 32 bits and includes the header, so the payload may be at most 4,294,967,287
// bytes.
Bytes mp4_box(std::string_view type, std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + 8);
    put_u32(out, static_cast<std::uint32_t>(payload.size() + 8));
    put_fourcc(out, type);
    put_bytes(out, payload);
    return out;
}

Bytes mp4_full_box(std::string_view type, std::uint32_t flags, std::span<const std::uint8_t> payload) {
    Bytes body;
    body.reserve(payload.size() + 4);
    put_u32(body, flags & 0xFFFFFFu);  // version 0 in the top byte
    put_bytes(body, payload);
    return mp4_box(type, body);
}

Bytes mp4_descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload) {
    // The length is spread over four groups of seven bits, with the high bit set on all but the
    // last. A payload of 300 bytes gives 80 80 82 2C in hex: 300 >> 7 is 2 and the remainder is
    // 44. Lengths must therefore fit in 28 bits.
    const auto len = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    out.reserve(payload.size() + 5);
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(0x80 | (len >> 21)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (len >> 14)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (len >> 7)));
    out.push_back(static_cast<std::uint8_t>(len & 0x7F));
    put_bytes(out, payload);
    return out;
}

Bytes concat_parts(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t total = 0;
    for (auto p : parts) total += p.size();
    Bytes out;
    out.reserve(total);
    for (auto p : parts) put_bytes(out, p);
    return out;
}

void write_unity_matrix(Bytes& out) {
    // The first two diagonal values are 1.0 in 16.16 fixed point; the last column uses 2.30, where
    // 1.0 is 0x40000000.
    const std::uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (auto v : m) put_u32(out, v);
}

Bytes build_avc1_entry(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps, std::uint16_t width,
                       std::uint16_t height) {
    Bytes avcc;
    put_u8(avcc, 1);  // configuration version
    // Index 0 is the NAL header, so the three bytes start at index 1.
    for (std::size_t i = 1; i <= 3; ++i) put_u8(avcc, i < sps.size() ? sps[i] : 0);  // profile, compat, level
    put_u8(avcc, 0xFF);  // 4-byte NAL lengths
    put_u8(avcc, 0xE1);  // one SPS
    put_u16(avcc, static_cast<std::uint16_t>(sps.size()));
    put_bytes(avcc, sps);
    put_u8(avcc, 0x01);  // one PPS
    put_u16(avcc, static_cast<std::uint16_t>(pps.size()));
    put_bytes(avcc, pps);
    const std::uint8_t profile = sps.size() > 1 ? sps[1] : 0;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        // 4:2:0 chroma, 8-bit luma and chroma, no SPS extensions.
        const std::uint8_t high[] = {0xFD, 0xF8, 0xF8, 0x00};
        put_bytes(avcc, high);
    }
    const Bytes avcc_box = mp4_box("avcC", avcc);

    Bytes body;
    // The fixed fields up to the avcC box take 78 bytes. A 10-byte SPS and 4-byte PPS in a High
    // profile give 29 bytes of configuration, a 37-byte avcC and a 123-byte avc1.
    body.reserve(78 + avcc_box.size());
    put_zeros(body, 6);   // reserved
    put_u16(body, 1);     // data reference index
    put_zeros(body, 16);  // pre-defined and reserved
    put_u16(body, width);
    put_u16(body, height);
    put_u32(body, 0x00480000);  // 72 dpi
    put_u32(body, 0x00480000);
    put_u32(body, 0);  // reserved
    put_u16(body, 1);  // frame count
    constexpr std::string_view compressor = "Korvi Clips";
    put_u8(body, static_cast<std::uint8_t>(compressor.size()));
    for (char c : compressor) put_u8(body, static_cast<std::uint8_t>(c));
    // The compressor name is a fixed 32-byte field: one length byte, 11 characters and 20 zeros
    // here.
    put_zeros(body, 31 - compressor.size());
    put_u16(body, 0x0018);  // depth
    put_u16(body, 0xFFFF);  // pre-defined
    put_bytes(body, avcc_box);
    return mp4_box("avc1", body);
}

Bytes write_mp4a_sample_entry(std::span<const std::uint8_t> asc) {
    // Exactly two bytes are written: missing ones become zero and extra ones are ignored.
    const std::uint8_t asc_bytes[2] = {asc.size() > 0 ? asc[0] : std::uint8_t{0},
                                       asc.size() > 1 ? asc[1] : std::uint8_t{0}};
    const Bytes specific = mp4_descriptor(0x05, asc_bytes);

    Bytes config;
    put_u8(config, 0x40);  // MPEG-4 audio
    put_u8(config, 0x15);  // audio stream, not upstream, reserved bit set
    put_zeros(config, 3);  // buffer size
    put_u32(config, 160000);
    put_u32(config, 160000);
    put_bytes(config, specific);
    const Bytes decoder = mp4_descriptor(0x04, config);

    const std::uint8_t sl_payload[] = {0x02};
    const Bytes sl = mp4_descriptor(0x06, sl_payload);

    Bytes es;
    put_u16(es, 2);  // ES ID
    put_u8(es, 0);   // flags
    put_bytes(es, decoder);
    put_bytes(es, sl);
    const Bytes esds = mp4_full_box("esds", 0, mp4_descriptor(0x03, es));

    Bytes body;
    put_zeros(body, 6);
    put_u16(body, 1);  // data reference index
    put_zeros(body, 8);
    put_u16(body, 2);   // channels
    put_u16(body, 16);  // sample size
    put_u16(body, 0);
    put_u16(body, 0);
    // The rate is 16.16 fixed point; the unsigned literal matters because the shifted value does
    // not fit in a signed 32-bit integer.
    put_u32(body, 48000u << 16);
    put_bytes(body, esds);
    return mp4_box("mp4a", body);
}

}  // namespace korvi::clips
