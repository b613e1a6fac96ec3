/*
 * Finds the moov box by hopping over the top-level boxes of a file, loads it whole, and turns the
 * sample tables of each video or sound track into a flat list of samples with decode time,
 * duration, key flag and, on request, bytes. Errors travel up as results, mostly through MP4_TRY.
 * One file window and two running totals, of samples and of loaded bytes, are shared by the
 * tracks, so the limits hold for the file and not just for one track. Box views point into the
 * moov buffer, which has to stay alive and unchanged until the last track is read.
 */
#include "clips/mp4/mp4_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clips/mp4/mp4_texts.hpp"

namespace korvi::clips {

namespace {

using base::Error;
using base::Result;
using base::Status;
// Needed for scaling a 64-bit duration by 1000; the prefix keeps pedantic builds from warning
// about the non-standard type.
__extension__ using UInt128 = unsigned __int128;

using Span = std::span<const std::uint8_t>;

Error damaged(std::string_view text) { return Error::invalid(text); }
Error file_error(int err) { return Error::local(std::string(texts::file_error) + std::strerror(err)); }
Error missing(std::string_view type) {
    return Error::invalid(std::string(texts::missing_box_prefix) + std::string(type) +
                          std::string(texts::missing_box_suffix));
}

// The test subtracts from the maximum instead of adding, so it cannot wrap itself.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The bytes are widened to unsigned before shifting; otherwise a first byte of 0x80 or more would
// be shifted into the sign bit of an int. The caller guarantees four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// A read position over one box payload; every read is checked against the payload's end.
class BoxCursor {
public:
    // Only a view is kept, so the payload's buffer must outlive the cursor.
    explicit BoxCursor(Span data) : data_(data) {}

    Result<Span> take(std::size_t n) {
        // The position never passes the end, so the subtraction cannot wrap, whereas adding a huge
        // `n` to the position could. A failed take leaves the position where it was.
        if (n > data_.size() - pos_) return damaged(texts::box_ends_early);
        Span s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    Status skip(std::size_t n) {
        auto s = take(n);
        if (!s) return s.error();
        return {};
    }
    Result<std::uint8_t> read_u8() {
        auto s = take(1);
        if (!s) return s.error();
        return (*s)[0];
    }
    Result<std::uint32_t> read_u32() {
        auto s = take(4);
        if (!s) return s.error();
        return be32(s->data());
    }
    // Reinterprets the bits as two's complement: 0xFFFFFFFF becomes -1, which an edit list uses to
    // mark an empty edit.
    Result<std::int32_t> read_i32() {
        auto v = read_u32();
        if (!v) return v.error();
        return static_cast<std::int32_t>(*v);
    }
    Result<std::uint64_t> read_u64() {
        auto s = take(8);
        if (!s) return s.error();
        return be64(s->data());
    }

private:
    Span data_;
    std::size_t pos_ = 0;
};

// Evaluates the expression once, returns its error from the enclosing function, or declares `var`
// with the value. It expands to several statements and two names, so it cannot be the unbraced
// body of an `if`, and a name can be used once per scope.
#define MP4_TRY(var, expr)              \
    auto var##_r = (expr);                \
    if (!var##_r) return var##_r.error(); \
    auto var = *var##_r

// The spans view the container and do not own it. The type has no terminating zero, which is why
// `is` passes the length of 4 explicitly.
struct ChildBox {
    Span payload;
    std::array<char, 4> type{};
    std::size_t start = 0;  // offset of the box (header included) in its container
    std::size_t size = 0;   // size of the box, header included
    Span whole;             // the box, header included

    bool is(std::string_view t) const { return std::string_view(type.data(), 4) == t; }
};

// Walks every child of a container; a bad size anywhere fails the whole walk.
template <class F>
Status for_each_child(Span container, F&& f) {
    std::size_t pos = 0;
    const std::size_t len = container.size();
    // Fewer than eight bytes left over cannot hold a header and end the walk without an error.
    while (len - pos >= 8) {
        const std::uint8_t* p = container.data() + pos;
        std::uint64_t size = be32(p);
        std::size_t header = 8;
        // Size 1 means that a 64-bit size follows the type; size 0 means that the box runs to the
        // end of its container.
        if (size == 1) {
            if (len - pos < 16) return damaged(texts::bad_box_size);
            size = be64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = len - pos;
        }
        // The lower bound keeps the payload from starting beyond the box and makes each round
        // advance by at least eight bytes, so the loop ends. With 24 bytes left, a size of 30
        // fails, and so does a size of 5.
        if (size < header || size > len - pos) return damaged(texts::bad_box_size);
        ChildBox box;
        std::memcpy(box.type.data(), p + 4, 4);
        box.start = pos;
        box.size = static_cast<std::size_t>(size);
        box.whole = container.subspan(pos, box.size);
        box.payload = box.whole.subspan(header);
        f(box);
        pos += box.size;
    }
    return {};
}

// Gives the first match, or an empty optional when there is none. The callback cannot stop the
// walk, so a bad size in a sibling after the match still turns the lookup into an error.
Result<std::optional<ChildBox>> find_child(Span container, std::string_view type) {
    std::optional<ChildBox> found;
    auto st = for_each_child(container, [&](const ChildBox& b) {
        if (!found && b.is(type)) found = b;
    });
    if (!st) return st.error();
    return found;
}

Result<ChildBox> require_child(Span container, std::string_view type) {
    auto found = find_child(container, type);
    if (!found) return found.error();
    if (!*found) return missing(type);
    return **found;
}

// Reads through a read-ahead window, so walks over many small boxes and samples cost few system calls.
class FileWindow {
public:
    // The descriptor is borrowed: it must stay open as long as the window is used, and closing it
    // is the caller's job.
    FileWindow(int fd, std::uint64_t length) : fd_(fd), length_(length) {}

    Status read_at(std::uint64_t offset, std::size_t n, std::uint8_t* dst) {
        if (n == 0) return {};
        // Subtracting is valid only once the offset is known not to lie before the window. With
        // 500 bytes buffered from 1000, a read of 100 at 1450 finds only 50 and misses, so a new
        // window is filled from 1450.
        if (offset >= window_at_ && offset - window_at_ <= window_.size() &&
            n <= window_.size() - (offset - window_at_)) {
            std::memcpy(dst, window_.data() + (offset - window_at_), n);
            return {};
        }
        if (n >= direct_read) return pread_all(offset, n, dst);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, length_ - offset));
        // At least `n` bytes are requested even when the file length promises fewer; the read then
        // fails at the end of the file and does not return a short result.
        window_.resize(std::max(want, n));
        window_at_ = offset;
        if (auto st = pread_all(offset, window_.size(), window_.data()); !st) {
            // A failed fill may have overwritten part of the buffer. Emptying it keeps later reads
            // from matching those bytes.
            window_.clear();
            return st;
        }
        std::memcpy(dst, window_.data(), n);
        return {};
    }

private:
    static constexpr std::size_t window_size = 1 << 20;
    // Larger reads go straight into the caller's buffer: one copy instead of two.
    static constexpr std::size_t direct_read = 16 << 10;

    Status pread_all(std::uint64_t offset, std::size_t n, std::uint8_t* dst) {
        std::size_t done = 0;
        while (done < n) {
            // A read may deliver fewer bytes than asked for, so the loop continues from where it
            // stopped; an interrupted call is simply repeated.
            const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return file_error(errno);
            }
            if (got == 0) return file_error(EIO);  // the file shrank under us
            done += static_cast<std::size_t>(got);
        }
        return {};
    }

    int fd_;
    std::uint64_t length_;
    std::vector<std::uint8_t> window_;
    std::uint64_t window_at_ = 0;
};

// Closes the descriptor on every return path. Copying is disabled because two owners would close
// the same number twice, and a negative value is accepted so the result of open can be wrapped
// before it is checked.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct StscEntry {
    std::uint32_t first_chunk;
    std::uint32_t per_chunk;
};

// The entries that can ever apply: for chunk c the applicable entry is the last one in table order whose
// first chunk is at most c. An entry is shadowed for good when a later one starts at or before it, so
// the survivors start at strictly rising chunks and a forward cursor over them gives the same answer.
std::vector<StscEntry> applicable_stsc(const std::vector<StscEntry>& table) {
    std::vector<StscEntry> kept;
    std::uint64_t later_min = UINT64_MAX;
    // Scanning from the back, an entry survives only if it starts before all the later ones. First
    // chunks 1, 5, 3 keep 3, drop 5 and keep 1, giving 1, 3 after the reversal; chunk 5 is then
    // governed by the entry starting at 3, the last one in the table that applies.
    for (std::size_t i = table.size(); i-- > 0;) {
        if (table[i].first_chunk < later_min) {
            kept.push_back(table[i]);
            later_min = table[i].first_chunk;
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Reads one trak box per call to `read`, and one instance serves the whole file. The totals are
// references to the caller's counters: a track is checked against what earlier tracks used and
// adds its own share only after its checks pass.
class TrackReader {
public:
    TrackReader(FileWindow& file, std::uint64_t file_length, bool load_data, std::uint64_t& samples_in_file,
                std::uint64_t& bytes_loaded)
        : file_(file),
          file_length_(file_length),
          load_data_(load_data),
          samples_in_file_(samples_in_file),
          bytes_loaded_(bytes_loaded) {}

    // Gives the track, or none for a handler other than video and sound.
    Result<std::optional<Mp4Track>> read(Span trak) {
        Mp4Track track;
        MP4_TRY(mdia, require_child(trak, "mdia"));
        MP4_TRY(hdlr, require_child(mdia.payload, "hdlr"));
        BoxCursor hc(hdlr.payload);
        // Steps over version, flags and a four-byte field to reach the handler type.
        if (auto st = hc.skip(8); !st) return st.error();
        MP4_TRY(handler, hc.take(4));
        const std::string_view handler_type(reinterpret_cast<const char*>(handler.data()), 4);
        if (handler_type != "vide" && handler_type != "soun") return std::optional<Mp4Track>{};
        track.audio = handler_type == "soun";

        MP4_TRY(mdhd, require_child(mdia.payload, "mdhd"));
        BoxCursor mc(mdhd.payload);
        MP4_TRY(version, mc.read_u8());
        // The cursor has already read the version byte, so 3 covers the flags. Version 1 stores
        // the two timestamps before the timescale in 64 bits each, 16 bytes in place of 8.
        if (auto st = mc.skip(3 + (version == 1 ? 16 : 8)); !st) return st.error();
        MP4_TRY(timescale, mc.read_u32());
        if (timescale == 0) return damaged(texts::no_timescale);
        track.timescale = timescale;

        MP4_TRY(tkhd, require_child(trak, "tkhd"));
        // Width and height are the last eight bytes in both versions of this box, so counting from
        // the end needs no version check. They are 16.16 fixed point: 0x07800000 >> 16 is 1920. A
        // shorter payload leaves both at their defaults.
        if (tkhd.payload.size() >= 8) {
            const std::uint8_t* end = tkhd.payload.data() + tkhd.payload.size();
            track.width = static_cast<std::uint16_t>(be32(end - 8) >> 16);
            track.height = static_cast<std::uint16_t>(be32(end - 4) >> 16);
        }

        if (auto st = read_edits(trak, track); !st) return st.error();

        MP4_TRY(minf, require_child(mdia.payload, "minf"));
        MP4_TRY(stbl_box, require_child(minf.payload, "stbl"));
        const Span stbl = stbl_box.payload;
        // Composition offsets let presentation order differ from decode order, and only a decode
        // time is filled in per sample. The box alone is enough for refusal; its contents are not
        // examined.
        MP4_TRY(ctts, find_child(stbl, "ctts"));
        if (ctts) return damaged(texts::has_b_frames);

        MP4_TRY(stsd, require_child(stbl, "stsd"));
        if (stsd.payload.size() < 8) return damaged(texts::empty_stsd);
        // The eight bytes skipped are version, flags and the entry count. Only the first entry is
        // used, and it is copied with its header because the moov buffer does not outlive the
        // read.
        MP4_TRY(entry, find_first_child(stsd.payload.subspan(8)));
        if (!entry) return damaged(texts::no_sample_entry);
        track.entry.assign(entry->whole.begin(), entry->whole.end());

        if (auto st = read_tables(stbl, track); !st) return st.error();
        return std::optional<Mp4Track>{std::move(track)};
    }

private:
    static Result<std::optional<ChildBox>> find_first_child(Span container) {
        std::optional<ChildBox> first;
        auto st = for_each_child(container, [&](const ChildBox& b) {
            if (!first) first = b;
        });
        if (!st) return st.error();
        return first;
    }

    // Entries with media time -1 come before the media and are added to the delay; the first other
    // entry sets the media start and ends the search. Entries (40, -1) and (5000, 1024) add 40 to
    // `delay_ms` and set `media_start` to 1024. A track without an edit list keeps its defaults,
    // and at most four entries are examined.
    static Status read_edits(Span trak, Mp4Track& track) {
        MP4_TRY(edts, find_child(trak, "edts"));
        if (!edts) return {};
        MP4_TRY(elst, find_child(edts->payload, "elst"));
        if (!elst) return {};
        BoxCursor c(elst->payload);
        MP4_TRY(version, c.read_u8());
        if (auto st = c.skip(3); !st) return st;
        MP4_TRY(count, c.read_u32());
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 4); ++i) {
            std::uint64_t segment = 0;
            std::int64_t media_time = 0;
            if (version == 1) {
                MP4_TRY(s, c.read_u64());
                MP4_TRY(m, c.read_u64());
                segment = s;
                media_time = static_cast<std::int64_t>(m);
            } else {
                MP4_TRY(s, c.read_u32());
                MP4_TRY(m, c.read_i32());
                segment = s;
                media_time = m;
            }
            // Steps over the playback rate, which has no effect on the result.
            if (auto st = c.skip(4); !st) return st;
            if (media_time == -1) {
                track.delay_ms = sat_add(track.delay_ms, segment);
                continue;
            }
            track.media_start = media_time < 0 ? 0 : static_cast<std::uint64_t>(media_time);
            break;
        }
        return {};
    }

    Status read_tables(Span stbl, Mp4Track& track) {
        // Durations, grown only as entries are read and only after the sample cap holds.
        MP4_TRY(stts, require_child(stbl, "stts"));
        std::vector<std::uint32_t> durations;
        {
            BoxCursor c(stts.payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(count, c.read_u32());
            for (std::uint32_t i = 0; i < count; ++i) {
                MP4_TRY(n, c.read_u32());
                MP4_TRY(delta, c.read_u32());
                // One eight-byte entry can claim 4,294,967,295 samples, so both caps are tested
                // before the insert allocates anything.
                if (durations.size() + n > max_samples || samples_in_file_ + durations.size() + n > max_samples_in_file)
                    return damaged(texts::too_many_samples);
                durations.insert(durations.end(), n, delta);
            }
        }
        const std::size_t count = durations.size();

        MP4_TRY(stsz, require_child(stbl, "stsz"));
        std::vector<std::uint32_t> sizes;
        {
            BoxCursor c(stsz.payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(common, c.read_u32());
            MP4_TRY(n, c.read_u32());
            // The count from the durations is the reference for the other tables. Requiring
            // equality also bounds the allocations below, since that count has already passed the
            // caps.
            if (n != count) return damaged(texts::tables_disagree);
            // A non-zero common size applies to each sample, and no table of single sizes follows.
            if (common != 0) {
                sizes.assign(count, common);
            } else {
                sizes.reserve(count);
                for (std::size_t i = 0; i < count; ++i) {
                    MP4_TRY(s, c.read_u32());
                    sizes.push_back(s);
                }
            }
        }

        // A missing box and an empty one differ: without the box each sample is a key frame, while
        // an empty list makes none of them one.
        MP4_TRY(stss, find_child(stbl, "stss"));
        std::vector<std::uint32_t> sync;
        if (stss) {
            BoxCursor c(stss->payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(n, c.read_u32());
            for (std::uint32_t i = 0; i < n; ++i) {
                MP4_TRY(number, c.read_u32());
                // The numbers are searched as an ascending list; one that is not is a damaged table.
                if (!sync.empty() && number <= sync.back()) return damaged(texts::sync_out_of_order);
                sync.push_back(number);
            }
        }

        std::vector<std::uint64_t> chunk_offsets;
        // The 64-bit table is consulted only when the 32-bit one is absent, so a track with
        // neither is reported as lacking co64. The entry count is not used to reserve memory; a
        // false one runs into the end of the payload first.
        MP4_TRY(stco, find_child(stbl, "stco"));
        if (stco) {
            BoxCursor c(stco->payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(n, c.read_u32());
            for (std::uint32_t i = 0; i < n; ++i) {
                MP4_TRY(o, c.read_u32());
                chunk_offsets.push_back(o);
            }
        } else {
            MP4_TRY(co64, require_child(stbl, "co64"));
            BoxCursor c(co64.payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(n, c.read_u32());
            for (std::uint32_t i = 0; i < n; ++i) {
                MP4_TRY(o, c.read_u64());
                chunk_offsets.push_back(o);
            }
        }

        MP4_TRY(stsc, require_child(stbl, "stsc"));
        std::vector<StscEntry> stsc_table;
        {
            BoxCursor c(stsc.payload);
            if (auto st = c.skip(4); !st) return st;
            MP4_TRY(n, c.read_u32());
            for (std::uint32_t i = 0; i < n; ++i) {
                MP4_TRY(first, c.read_u32());
                MP4_TRY(per, c.read_u32());
                // The sample description index is dropped, because only the first sample entry is
                // kept.
                if (auto st = c.skip(4); !st) return st;
                stsc_table.push_back({first, per});
            }
        }

        // Sample offsets, chunk by chunk. Offsets saturate instead of wrapping, so a crafted table
        // can only make a sample fail the end-of-file check below.
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        const std::vector<StscEntry> runs = applicable_stsc(stsc_table);
        std::size_t run = 0;
        bool have_run = false;
        // Chunks at 100, 500 and 900, entries (1, 2) and (3, 1) and sizes 10, 20, 30, 40, 50 give
        // the offsets 100, 110, 500, 530, 900. Chunks left over once all samples are placed are
        // ignored.
        for (std::size_t k = 0; k < chunk_offsets.size() && offsets.size() < count; ++k) {
            const std::uint64_t chunk = std::uint64_t{k} + 1;
            // Afterwards `run` is one past the entry that applies, hence the `run - 1` below.
            // `have_run` guards that index: chunks before the first entry's start hold no samples
            // and are passed over.
            while (run < runs.size() && runs[run].first_chunk <= chunk) {
                have_run = true;
                ++run;
            }
            if (!have_run) continue;
            const std::uint32_t per = runs[run - 1].per_chunk;
            std::uint64_t at = chunk_offsets[k];
            // The second condition also stops a huge per-chunk count from running past the sizes.
            for (std::uint32_t j = 0; j < per && offsets.size() < count; ++j) {
                offsets.push_back(at);
                at = sat_add(at, sizes[offsets.size() - 1]);
            }
        }
        if (offsets.size() != count) return damaged(texts::chunks_short);

        track.samples.resize(count);
        std::uint64_t dts = 0;
        // Sync numbers count from 1, so index `i` is compared with `i + 1`: numbers 1 and 61 mark
        // indexes 0 and 60. As both sequences rise, one forward cursor is enough.
        std::size_t next_sync = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Mp4Sample& s = track.samples[i];
            s.dts = dts;
            s.duration = durations[i];
            dts += durations[i];  // at most 10,000,000 × 2^32: no overflow
            if (!stss) {
                s.key = true;
            } else {
                while (next_sync < sync.size() && sync[next_sync] < i + 1) ++next_sync;
                s.key = next_sync < sync.size() && sync[next_sync] == i + 1;
            }
        }
        // Added only now because the cap test above already counts this track's own durations;
        // adding them earlier would count them twice.
        samples_in_file_ += count;

        // A probe ends here with empty sample data, and its offsets have not been compared with
        // the file length.
        if (!load_data_) return {};
        // Every sample must lie inside the file, and the samples together may not claim more bytes than
        // the file holds (overlapping samples would otherwise multiply the memory taken).
        std::uint64_t total = bytes_loaded_;
        for (std::size_t i = 0; i < count; ++i) {
            // The offset is tested first so that the subtraction cannot wrap. In a 1000-byte file,
            // two samples of 600 bytes at offset 0 each pass this test, but the running total of
            // 1200 fails the one below.
            if (offsets[i] > file_length_ || sizes[i] > file_length_ - offsets[i])
                return damaged(texts::sample_past_end);
            total += sizes[i];
            if (total > file_length_) return damaged(texts::sample_past_end);
        }
        bytes_loaded_ = total;
        for (std::size_t i = 0; i < count; ++i) {
            // Sample buffers are allocated only after the whole table has passed, so a bad last
            // sample costs no sample memory for this track.
            track.samples[i].data.resize(sizes[i]);
            if (auto st = file_.read_at(offsets[i], sizes[i], track.samples[i].data.data()); !st) return st;
        }
        return {};
    }

    FileWindow& file_;
    std::uint64_t file_length_;
    bool load_data_;
    std::uint64_t& samples_in_file_;
    std::uint64_t& bytes_loaded_;
};

}  // namespace

// With `load_data` false only box headers and the index are used, so times, sizes and entries are
// filled in but no sample bytes. Any error discards the tracks gathered so far.
Result<Mp4File> read_mp4(const std::filesystem::path& path, bool load_data) {
    // Not blocking on open: a FIFO or device standing at the path must not hang the caller.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return file_error(errno);
    struct stat st {};
    // Asks the open descriptor and not the path, so type and length belong to the file actually
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return file_error(errno);
    if (S_ISDIR(st.st_mode)) return file_error(EISDIR);
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return file_error(EINVAL);
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (length > max_clip_file) return damaged(texts::clip_too_large);
    if (length <= 7) return damaged(texts::no_moov);

    FileWindow file(fd.get(), length);
    std::vector<std::uint8_t> moov;
    bool have_moov = false;
    std::uint64_t pos = 0;
    // Follows the same size rules as the walk over child boxes, but reads headers from the file
    // and jumps over the contents, so large media data is not loaded here. If there are several
    // moov boxes, the last one is used.
    while (length - pos >= 8) {
        std::uint8_t header[16];
        if (auto s = file.read_at(pos, 8, header); !s) return s.error();
        std::uint64_t size = be32(header);
        std::uint64_t header_len = 8;
        if (size == 1) {
            if (length - pos < 16) return damaged(texts::bad_box_size);
            if (auto s = file.read_at(pos + 8, 8, header + 8); !s) return s.error();
            size = be64(header + 8);
            header_len = 16;
        } else if (size == 0) {
            size = length - pos;
        }
        if (size < header_len || size > length - pos) return damaged(texts::bad_box_size);
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            // Tested before the buffer is sized, because the index is held in memory as a whole.
            if (size > max_index_box) return damaged(texts::index_too_large);
            moov.resize(static_cast<std::size_t>(size - header_len));
            if (auto s = file.read_at(pos + header_len, moov.size(), moov.data()); !s) return s.error();
            have_moov = true;
        }
        pos += size;
    }
    if (!have_moov) return damaged(texts::no_moov);

    Mp4File result;
    MP4_TRY(mvhd, require_child(moov, "mvhd"));
    {
        BoxCursor c(mvhd.payload);
        MP4_TRY(version, c.read_u8());
        if (auto s = c.skip(3); !s) return s.error();
        std::uint32_t timescale = 0;
        std::uint64_t duration = 0;
        if (version == 1) {
            if (auto s = c.skip(16); !s) return s.error();
            MP4_TRY(ts, c.read_u32());
            MP4_TRY(d, c.read_u64());
            timescale = ts;
            duration = d;
        } else {
            if (auto s = c.skip(8); !s) return s.error();
            MP4_TRY(ts, c.read_u32());
            MP4_TRY(d, c.read_u32());
            timescale = ts;
            duration = d;
        }
        // A zero timescale leaves the duration at its default and is not treated as damage.
        if (timescale != 0) {
            // Multiplying before dividing keeps the precision but can exceed 64 bits, hence the
            // wider type. 450450 units at 90000 per second give 5005 ms; fractions are dropped.
            const UInt128 ms = static_cast<UInt128>(duration) * 1000 / timescale;
            result.duration_ms = ms > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ms);
        }
    }

    std::uint64_t samples_in_file = 0;
    std::uint64_t bytes_loaded = 0;
    TrackReader reader(file, length, load_data, samples_in_file, bytes_loaded);
    // The walk's callback has no way to return an error, so the first one is parked here, and the
    // tracks after it are skipped.
    std::optional<Error> failure;
    // The moov's children were validated by the lookup above, so this walk cannot fail on its own.
    auto walked = for_each_child(moov, [&](const ChildBox& box) {
        if (failure || !box.is("trak")) return;
        auto track = reader.read(box.payload);
        if (!track) {
            failure = track.error();
            return;
        }
        // Tracks with another handler come back empty and are left out; the rest keep their order
        // in the file.
        if (*track) result.tracks.push_back(std::move(**track));
    });
    if (!walked) return walked.error();
    if (failure) return *failure;
    // A file with sound alone is refused. A video track counts even when it has no samples.
    if (std::none_of(result.tracks.begin(), result.tracks.end(), [](const Mp4Track& t) { return !t.audio; }))
        return damaged(texts::no_video);
    return result;
}

}  // namespace korvi::clips

#undef MP4_TRY
