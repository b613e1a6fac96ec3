/*
 * Turns tracks held in memory into one MP4 file whose index stands before the media data.
 * write_mp4 gets the chunk order from plan_interleave, and that one plan drives the chunk offsets,
 * the sample tables and the order in which sample bytes go out, so the three must stay in step.
 * The index is built twice because its own length decides where the media starts. GatherFile sends
 * the bytes to a temporary file, which is synced, closed and only then renamed over the target.
 */
#include "clips/mp4/mp4_writer.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/clock.hpp"
#include "clips/mp4/mp4_texts.hpp"

namespace korvi::clips {

namespace {

using base::Error;

constexpr std::uint32_t movie_timescale = 1000;
// Has to equal the length of what build_ftyp returns, since chunk offsets are worked out from it:
// 8 bytes of box header, 4 of major brand, 4 of version and four brands of 4 bytes make 32.
constexpr std::uint64_t ftyp_size = 32;

// Saturates instead of wrapping, so a duration too long for a 32-bit field reads as the largest
// value and not as a short one.
std::uint32_t cap_u32(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

// Maps a double onto an unsigned key whose order is the IEEE 754 total order.
std::uint64_t total_order_key(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Negative numbers have every bit flipped, so larger magnitudes sort lower; the others get the
    // top bit set and land above them. Thus -1.0 becomes 0x400FFFFFFFFFFFFF and 0.0 becomes
    // 0x8000000000000000. NaN gets a fixed place as well, where a plain < would be false both
    // ways.
    return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
}

// Seconds since 1904-01-01 as the three header boxes carry them.
std::uint32_t mp4_now() {
    const std::int64_t secs = base::now_unix_ms() / 1000;
    // The upper bound keeps the sum below within 32 bits: 2212122495 + 2082844800 is exactly
    // 4294967295. A clock set before 1970 counts as 1970.
    const std::int64_t clamped = std::clamp<std::int64_t>(secs, 0, 2212122495);
    return static_cast<std::uint32_t>(clamped + 2082844800);
}

Error write_file_error(int err) { return Error::local(std::string(texts::file_error) + std::strerror(err)); }

Bytes build_ftyp() {
    Bytes p;
    put_fourcc(p, "isom");
    put_u32(p, 0x00000200);
    for (auto b : {"isom", "iso2", "avc1", "mp41"}) put_fourcc(p, b);
    return mp4_box("ftyp", p);
}

Bytes build_mvhd(std::uint32_t now, std::uint64_t duration_ms, std::size_t track_count) {
    Bytes p;
    put_u32(p, now);
    put_u32(p, now);
    put_u32(p, movie_timescale);
    put_u32(p, cap_u32(duration_ms));
    put_u32(p, 0x00010000);  // rate
    put_u16(p, 0x0100);      // volume
    put_zeros(p, 10);
    write_unity_matrix(p);
    put_zeros(p, 24);
    // The next free track ID. build_tkhd numbers tracks from 1, so two tracks use 1 and 2 and this
    // is 3.
    put_u32(p, static_cast<std::uint32_t>(track_count + 1));
    return mp4_full_box("mvhd", 0, p);
}

// The duration here is in movie units (milliseconds), unlike the one in build_mdhd, which uses the
// track's own timescale. Flags 3 mark the track as enabled and part of the movie.
Bytes build_tkhd(const Mp4Track& t, std::size_t index, std::uint32_t now, std::uint64_t duration_ms) {
    Bytes p;
    put_u32(p, now);
    put_u32(p, now);
    put_u32(p, static_cast<std::uint32_t>(index + 1));
    put_u32(p, 0);
    put_u32(p, cap_u32(duration_ms));
    put_zeros(p, 8);
    put_u16(p, 0);  // layer
    put_u16(p, 0);  // alternate group
    put_u16(p, t.audio ? 0x0100 : 0);
    put_u16(p, 0);
    write_unity_matrix(p);
    // Width and height are 16.16 fixed point: 1920 is stored as 0x07800000. The cast comes first
    // so that the shift is done unsigned.
    put_u32(p, static_cast<std::uint32_t>(t.width) << 16);
    put_u32(p, static_cast<std::uint32_t>(t.height) << 16);
    return mp4_full_box("tkhd", 3, p);
}

// Maps the track onto the movie timeline. With a movie of 10000 ms and a delay of 200 ms the list
// holds an empty edit of 200 and then 9800 ms of media from media_start; without a delay it is one
// edit over the whole duration.
base::Result<Bytes> build_edts(const Mp4Track& t, std::uint64_t duration_ms) {
    // The media time is a signed 32-bit field in this box version, and -1 is the mark of an empty
    // edit, so a larger start cannot be stored.
    if (t.media_start > 0x7FFFFFFF) return Error::local(texts::edit_too_long);
    const auto media_time = static_cast<std::uint32_t>(t.media_start);
    Bytes p;
    if (t.delay_ms > 0) {
        put_u32(p, 2);
        put_u32(p, static_cast<std::uint32_t>(t.delay_ms));  // low 32 bits
        put_u32(p, 0xFFFFFFFF);                              // empty edit
        put_u16(p, 1);
        put_u16(p, 0);
        // A delay as long as the movie or longer leaves 0 here; the plain difference would wrap
        // around.
        put_u32(p, cap_u32(duration_ms > t.delay_ms ? duration_ms - t.delay_ms : 0));
    } else {
        put_u32(p, 1);
        put_u32(p, cap_u32(duration_ms));
    }
    put_u32(p, media_time);
    put_u16(p, 1);
    put_u16(p, 0);
    return mp4_box("edts", mp4_full_box("elst", 0, p));
}

// The media duration is the end of the last sample, counted from decode time 0, so it includes
// whatever lies before media_start. An empty track gives 0.
Bytes build_mdhd(const Mp4Track& t, std::uint32_t now) {
    std::uint64_t duration = 0;
    if (!t.samples.empty()) {
        const auto& last = t.samples.back();
        duration = last.dts > UINT64_MAX - last.duration ? UINT64_MAX : last.dts + last.duration;
    }
    Bytes p;
    put_u32(p, now);
    put_u32(p, now);
    put_u32(p, t.timescale);
    put_u32(p, cap_u32(duration));
    put_u16(p, 0x55C4);  // "und"
    put_u16(p, 0);
    return mp4_full_box("mdhd", 0, p);
}

Bytes build_hdlr(bool audio) {
    Bytes p;
    put_u32(p, 0);
    put_fourcc(p, audio ? "soun" : "vide");
    put_zeros(p, 12);
    constexpr std::string_view video_name = "Korvi Clips video";
    constexpr std::string_view sound_name = "Korvi Clips sound";
    for (char c : audio ? sound_name : video_name) put_u8(p, static_cast<std::uint8_t>(c));
    put_u8(p, 0);
    return mp4_full_box("hdlr", 0, p);
}

Bytes build_dinf() {
    Bytes p;
    put_u32(p, 1);
    // Flag 1 says the media lies in this same file, which is why the box carries no address.
    put_bytes(p, mp4_full_box("url ", 1, {}));
    return mp4_box("dinf", mp4_full_box("dref", 0, p));
}

// The sample tables of track `ti`; `chunks` and `offsets` are the whole plan.
base::Result<Bytes> build_stbl(const Mp4Track& t, std::size_t ti, std::span<const Mp4Chunk> chunks,
                               std::span<const std::uint64_t> offsets) {
    // The entry count of stsd. Each track has a single sample entry, and the constant 1 in every
    // stsc record below refers to it.
    const std::uint8_t one[] = {0, 0, 0, 1};
    const Bytes stsd = mp4_full_box("stsd", 0, concat_parts({one, t.entry}));

    Bytes stts_entries;
    std::uint32_t runs = 0;
    // Run-length codes the durations: 512, 512, 512, 500 become the pairs (3, 512) and (1, 500).
    // Only neighbours are merged, because the order of the runs is the order of the samples.
    for (std::size_t i = 0; i < t.samples.size();) {
        std::size_t j = i + 1;
        while (j < t.samples.size() && t.samples[j].duration == t.samples[i].duration) ++j;
        put_u32(stts_entries, static_cast<std::uint32_t>(j - i));
        put_u32(stts_entries, t.samples[i].duration);
        ++runs;
        i = j;
    }
    Bytes stts;
    put_u32(stts, runs);
    put_bytes(stts, stts_entries);

    Bytes stss;
    // A track without stss counts as all sync samples, so sound leaves the box out and stss adds
    // no bytes to the result. A video track gets it even with no key frame, with a count of 0.
    // Sample numbers start at 1.
    if (!t.audio) {
        Bytes numbers;
        std::uint32_t keys = 0;
        for (std::size_t i = 0; i < t.samples.size(); ++i) {
            if (!t.samples[i].key) continue;
            put_u32(numbers, static_cast<std::uint32_t>(i + 1));
            ++keys;
        }
        Bytes p;
        put_u32(p, keys);
        put_bytes(p, numbers);
        stss = mp4_full_box("stss", 0, p);
    }

    Bytes stsc_entries, stco_entries;
    std::uint32_t stsc_count = 0, chunk_count = 0;
    std::size_t last_count = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        if (chunks[k].track != ti) continue;
        ++chunk_count;
        // A record is written only where the chunk length changes, and it holds until the next
        // one. Chunks of 15, 15 and 7 samples give (1, 15, 1) and (3, 7, 1). The chunk number
        // counts this track's chunks alone, not places in the plan.
        if (stsc_count == 0 || chunks[k].count != last_count) {
            put_u32(stsc_entries, chunk_count);
            put_u32(stsc_entries, static_cast<std::uint32_t>(chunks[k].count));
            put_u32(stsc_entries, 1);
            ++stsc_count;
            last_count = chunks[k].count;
        }
        // stco holds 32-bit offsets. The check cannot fail in write_mp4's first pass, where all
        // offsets are 0, so the error comes from the second.
        if (offsets[k] > 0xFFFFFFFFu) return Error::local(texts::clip_too_large);
        put_u32(stco_entries, static_cast<std::uint32_t>(offsets[k]));
    }
    Bytes stsc_p, stco_p, stsz_p;
    put_u32(stsc_p, stsc_count);
    put_bytes(stsc_p, stsc_entries);
    put_u32(stco_p, chunk_count);
    put_bytes(stco_p, stco_entries);
    // A common sample size of 0 tells readers that a table with one size per sample follows.
    put_u32(stsz_p, 0);
    put_u32(stsz_p, static_cast<std::uint32_t>(t.samples.size()));
    stsz_p.reserve(stsz_p.size() + 4 * t.samples.size());
    for (const auto& s : t.samples) put_u32(stsz_p, static_cast<std::uint32_t>(s.data.size()));

    return mp4_box("stbl", concat_parts({stsd, mp4_full_box("stts", 0, stts), stss, mp4_full_box("stsc", 0, stsc_p),
                                         mp4_full_box("stsz", 0, stsz_p), mp4_full_box("stco", 0, stco_p)}));
}

// Writes the file with vectored writes straight from the pieces' own buffers (the headers, the index
// and every sample's bytes), so the media data is never copied in user space and a few MiB go to the
// kernel per call. A piece must stay alive and unchanged until the next flush. Every few MiB the
// kernel is asked to start writing back what it holds, so the final sync waits for little.
class GatherFile {
public:
    explicit GatherFile(int fd) : fd_(fd) { pieces_.reserve(max_pieces); }

    // Only notes where the bytes are; true does not mean they have reached the file. The last
    // pieces go out with an explicit flush.
    bool write(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return true;
        pieces_.push_back({const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
        pending_ += bytes.size();
        // The piece limit is needed because writev refuses longer lists; the byte limit keeps
        // single calls to a moderate size.
        if (pieces_.size() >= max_pieces || pending_ >= gather_bytes) return flush();
        return true;
    }

    // Sends all noted pieces, retrying after signals and short writes. On false errno still holds
    // the cause, but the pieces and counters are left part way, so the caller has to give the file
    // up.
    bool flush() {
        iovec* next = pieces_.data();
        std::size_t left = pieces_.size();
        while (left > 0) {
            const ssize_t n = ::writev(fd_, next, static_cast<int>(left));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // A short write: skip what went out and go on from the middle of a piece.
            auto done = static_cast<std::size_t>(n);
            // With pieces of 100 and 50 bytes and 120 written, the first is dropped and the second
            // goes on at byte 20 with 30 left.
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        written_ += pending_;
        pieces_.clear();
        pending_ = 0;
        // Counts from the start of the file, so it relies on the descriptor being at offset 0 of
        // an empty file when the object is made.
        if (written_ - started_ >= writeback_step) {
            // Only a hint: a failure here shows up again at the final sync.
            (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                                    SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
        return true;
    }

private:
    static constexpr std::size_t max_pieces = 1024;  // IOV_MAX on Linux
    static constexpr std::size_t gather_bytes = 4 << 20;
    static constexpr std::uint64_t writeback_step = 8 << 20;

    int fd_;
    std::vector<iovec> pieces_;
    std::size_t pending_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;
};

}  // namespace

// Each round picks the track whose next sample is earliest and takes at least one sample from it,
// so the loop ends even when times are NaN because of a timescale of 0.
std::vector<Mp4Chunk> plan_interleave(std::span<const Mp4Track> tracks) {
    std::vector<Mp4Chunk> plan;
    std::vector<std::size_t> cursor(tracks.size(), 0);
    for (;;) {
        std::size_t chosen = tracks.size();
        std::uint64_t chosen_key = 0;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            if (cursor[t] >= tracks[t].samples.size()) continue;
            const std::uint64_t key = total_order_key(sample_time(tracks[t], cursor[t]));
            // The first test accepts any key while nothing is chosen yet; the strict < then leaves
            // ties with the earlier track.
            if (chosen == tracks.size() || key < chosen_key) {
                chosen = t;
                chosen_key = key;
            }
        }
        if (chosen == tracks.size()) return plan;
        const Mp4Track& track = tracks[chosen];
        const std::size_t first = cursor[chosen];
        const double start = sample_time(track, first);
        std::size_t end = first + 1;
        // A difference of 0.5 s or more, or one that is not a number, ends the chunk.
        while (end < track.samples.size() && sample_time(track, end) - start < 0.5) ++end;
        plan.push_back({chosen, first, end - first});
        cursor[chosen] = end;
    }
}

// The length of the result must not depend on the values in offsets, because write_mp4 uses the
// length of one call to compute the offsets for the next.
base::Result<Bytes> build_moov(std::span<const Mp4Track> tracks, std::span<const Mp4Chunk> chunks,
                               std::span<const std::uint64_t> offsets, std::uint64_t duration_ms) {
    // Read once so that all headers of one index agree. A second call may see a later time, which
    // changes no length.
    const std::uint32_t now = mp4_now();
    Bytes body = build_mvhd(now, duration_ms, tracks.size());
    for (std::size_t ti = 0; ti < tracks.size(); ++ti) {
        const Mp4Track& t = tracks[ti];
        auto edts = build_edts(t, duration_ms);
        if (!edts) return edts.error();
        auto stbl = build_stbl(t, ti, chunks, offsets);
        if (!stbl) return stbl.error();
        Bytes media_header;
        if (t.audio) {
            media_header = mp4_full_box("smhd", 0, Bytes(4, 0));
        } else {
            media_header = mp4_full_box("vmhd", 1, Bytes(8, 0));
        }
        const Bytes minf = mp4_box("minf", concat_parts({media_header, build_dinf(), *stbl}));
        const Bytes mdia = mp4_box("mdia", concat_parts({build_mdhd(t, now), build_hdlr(t.audio), minf}));
        const Bytes trak = mp4_box("trak", concat_parts({build_tkhd(t, ti, now, duration_ms), *edts, mdia}));
        put_bytes(body, trak);
    }
    return mp4_box("moov", body);
}

// "a.mp4" gives "a.mp4.part" in the same directory, which lets the final rename stay within one
// file system. Targets that differ only in their extension share one temporary file.
std::filesystem::path mp4_temp_path(const std::filesystem::path& target) {
    std::filesystem::path p = target;
    p.replace_extension("mp4.part");
    return p;
}

base::Result<std::uint64_t> write_mp4(const std::filesystem::path& target, std::span<const Mp4Track> tracks,
                                      std::uint64_t duration_ms, Mp4WriteOptions options) {
    if (std::none_of(tracks.begin(), tracks.end(), [](const Mp4Track& t) { return !t.samples.empty(); }))
        return Error::local(texts::nothing_to_write);

    const std::vector<Mp4Chunk> plan = plan_interleave(tracks);
    std::vector<std::uint64_t> chunk_sizes(plan.size(), 0);
    std::uint64_t payload = 0;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const auto& samples = tracks[plan[k].track].samples;
        for (std::size_t i = plan[k].first; i < plan[k].first + plan[k].count; ++i)
            chunk_sizes[k] += samples[i].data.size();
        payload += chunk_sizes[k];
        // Also keeps the 32-bit mdat size valid, as payload + 8 is then far below 2^32.
        if (payload > max_mdat_payload) return Error::local(texts::clip_too_large);
    }

    // First pass with every offset 0 gives the index's final size; each stco entry has a fixed width.
    std::vector<std::uint64_t> offsets(plan.size(), 0);
    auto moov = build_moov(tracks, plan, offsets, duration_ms);
    if (!moov) return moov.error();
    // The 8 is the mdat header. With an index of 1000 bytes the first chunk starts at 1040, and if
    // it is 5000 bytes long the second starts at 6040.
    std::uint64_t at = ftyp_size + moov->size() + 8;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        offsets[k] = at;
        at += chunk_sizes[k];
    }
    moov = build_moov(tracks, plan, offsets, duration_ms);
    if (!moov) return moov.error();
    const Bytes ftyp = build_ftyp();

    const std::filesystem::path temp = mp4_temp_path(target);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.exclusive_temp ? O_EXCL : O_TRUNC);
    const int fd = ::open(temp.c_str(), flags, 0644);
    // Returns without deleting: under O_EXCL the file that is already there belongs to someone
    // else.
    if (fd < 0) return write_file_error(errno);

    // The error number is passed by value, so close and unlink cannot overwrite it before it is
    // reported.
    auto fail = [&](int err, bool close_fd) -> Error {
        if (close_fd) ::close(fd);
        ::unlink(temp.c_str());  // a failure to delete is ignored
        return write_file_error(err);
    };

    GatherFile out(fd);
    Bytes mdat_header;
    put_u32(mdat_header, static_cast<std::uint32_t>(payload + 8));
    put_fourcc(mdat_header, "mdat");
    if (!out.write(ftyp) || !out.write(*moov) || !out.write(mdat_header)) return fail(errno, true);
    // The same plan order as the offsets above; any other order would make the index point at the
    // wrong bytes.
    for (const auto& chunk : plan) {
        const auto& samples = tracks[chunk.track].samples;
        for (std::size_t i = chunk.first; i < chunk.first + chunk.count; ++i)
            if (!out.write(samples[i].data)) return fail(errno, true);
    }
    if (!out.flush()) return fail(errno, true);
    // Synced before the rename, so that the target's name does not come to stand for a file whose
    // data is not yet on disk.
    if (::fsync(fd) != 0) return fail(errno, true);
    // The descriptor is gone even when close fails. Closing it again could hit one that another
    // thread has just opened, hence false from here on.
    if (::close(fd) != 0) return fail(errno, false);

    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, false);
    return ftyp_size + moov->size() + 8 + payload;
}

}  // namespace korvi::clips
