#pragma once
// Building blocks of the MP4 writer and the two sample entries the producers put into their tracks.
// All multi-byte integers are big-endian.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace korvi::clips {

using Bytes = std::vector<std::uint8_t>;

void put_u8(Bytes& out, std::uint8_t v);
void put_u16(Bytes& out, std::uint16_t v);
void put_u32(Bytes& out, std::uint32_t v);
void put_u64(Bytes& out, std::uint64_t v);
/// Appends the four characters of a box type (or any four-character code).
void put_fourcc(Bytes& out, std::string_view code);
void put_bytes(Bytes& out, std::span<const std::uint8_t> bytes);
void put_zeros(Bytes& out, std::size_t n);

/// A box: 32-bit size (payload length + 8), the four type characters, the payload.
Bytes mp4_box(std::string_view type, std::span<const std::uint8_t> payload);
/// A box whose payload starts with version 0 and the 24-bit flags.
Bytes mp4_full_box(std::string_view type, std::uint32_t flags, std::span<const std::uint8_t> payload);
/// An MPEG-4 descriptor: the tag, the payload length in the four-byte form, the payload.
Bytes mp4_descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload);
/// Joins byte slices into one buffer.
Bytes concat_parts(std::initializer_list<std::span<const std::uint8_t>> parts);
/// Appends the 36-byte unity matrix.
void write_unity_matrix(Bytes& out);

/// The complete `avc1` box (with its `avcC`) of a video track. sps and pps are the parameter set NAL
/// units including their one-byte header; the caller passes an SPS of at least 4 bytes and a
/// non-empty PPS, both shorter than 65,536 bytes.
Bytes build_avc1_entry(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps, std::uint16_t width,
                       std::uint16_t height);

/// The complete `mp4a` box (with its `esds`) of a sound track; asc is the 2-byte AudioSpecificConfig
/// (the recorder passes 0x11 0x90: AAC LC, 48 kHz, two channels).
Bytes write_mp4a_sample_entry(std::span<const std::uint8_t> asc);

}  // namespace korvi::clips
