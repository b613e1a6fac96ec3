/*
 * Builds predictable MP4 tracks in memory, assembles single boxes from raw numbers, and finds and
 * decodes fields in finished files. The track makers return an Mp4Track that a test can alter
 * before writing. The box builders collect a payload and hand it to the shared wrappers. On the
 * way back, a file is loaded whole, a box is found by its type, and fields are read at offsets
 * from its size field.
 */
#pragma once
// Helpers for MP4 tests: synthetic tracks, hand-built boxes and whole-file access.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "clips/mp4/mp4_boxes.hpp"
#include "clips/mp4/mp4_track.hpp"

namespace korvi::clips::testing {

inline Bytes read_file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file_bytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

/// A fake access unit whose bytes identify the sample.
inline Bytes fake_frame(std::size_t index, std::size_t size) {
    Bytes b(size);
    // The cast keeps the low eight bits, so sample 9 starts at 279 - 256 = 23. Samples 256 apart
    // share a pattern.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(index * 31 + i);
    return b;
}

// Frames are spaced by whole ticks: 30 fps gives 3000, and a rate that does not divide 90000 is
// rounded down. fps and key_every must be above zero. A first_key at or past the frame count gives
// no key frames.
inline Mp4Track video_track(std::size_t frames, std::uint32_t fps = 30, std::size_t key_every = 30,
                            std::size_t first_key = 0) {
    const std::uint8_t sps[] = {0x67, 100, 0, 31, 0xAC};
    const std::uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
    Mp4Track t;
    t.entry = build_avc1_entry(sps, pps, 1280, 720);
    t.timescale = 90000;
    t.width = 1280;
    t.height = 720;
    const std::uint32_t tick = 90000 / fps;
    for (std::size_t i = 0; i < frames; ++i)
        t.samples.push_back({fake_frame(i, 40 + i % 7), i * tick, tick,
                             i >= first_key && (i - first_key) % key_every == 0});
    return t;
}

inline Mp4Track sound_track(std::size_t frames) {
    const std::uint8_t asc[] = {0x11, 0x90};
    Mp4Track t;
    t.entry = write_mp4a_sample_entry(asc);
    t.timescale = 48000;
    t.audio = true;
    for (std::size_t i = 0; i < frames; ++i) t.samples.push_back({fake_frame(1000 + i, 9 + i % 3), i * 1024, 1024, true});
    return t;
}

/// Offset of the first occurrence of a box type in the bytes (its size field), or npos.
inline std::size_t find_box(const Bytes& file, std::string_view type, std::size_t from = 0) {
    for (std::size_t i = from + 4; i + 4 <= file.size(); ++i)
        if (std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(i))) return i - 4;
    return std::string_view::npos;
}

inline std::uint32_t be32_at(const Bytes& b, std::size_t at) {
    // Widening comes before the shift because a byte of 0x80 or more moved up 24 places does not
    // fit a signed int.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// Hand-built boxes for the reader's tests.
inline Bytes box(std::string_view type, const Bytes& payload) { return mp4_box(type, payload); }
inline Bytes full(std::string_view type, const Bytes& payload) { return mp4_full_box(type, 0, payload); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) put_bytes(out, p);
    return out;
}
inline Bytes u32s(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (auto v : values) put_u32(out, v);
    return out;
}
inline Bytes pairs_box(std::string_view type, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
                       bool with_index = false) {
    Bytes p;
    put_u32(p, static_cast<std::uint32_t>(entries.size()));
    for (auto [a, b] : entries) {
        put_u32(p, a);
        put_u32(p, b);
        // An stsc row has a third number, the sample description index, fixed at 1 here.
        if (with_index) put_u32(p, 1);
    }
    return full(type, p);
}
inline Bytes stts_box(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& e) { return pairs_box("stts", e); }
inline Bytes stsc_box(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& e) {
    return pairs_box("stsc", e, true);
}
inline Bytes list_box(std::string_view type, const std::vector<std::uint32_t>& values) {
    Bytes p;
    put_u32(p, static_cast<std::uint32_t>(values.size()));
    for (auto v : values) put_u32(p, v);
    return full(type, p);
}
// The count is passed separately and not taken from sizes, so the two can disagree.
inline Bytes stsz_box(std::uint32_t common, std::uint32_t count, const std::vector<std::uint32_t>& sizes = {}) {
    Bytes p;
    put_u32(p, common);
    put_u32(p, count);
    for (auto v : sizes) put_u32(p, v);
    return full("stsz", p);
}
inline Bytes co64_box(const std::vector<std::uint64_t>& offsets) {
    Bytes p;
    put_u32(p, static_cast<std::uint32_t>(offsets.size()));
    for (auto v : offsets) put_u64(p, v);
    return full("co64", p);
}

}  // namespace korvi::clips::testing
