/*
 * Records what the desktop plays through one PulseAudio stream and hands it on in packets. Opening
 * runs in steps that each need the one before: connect the context, ask the server for its default
 * sink, ask for that sink's format and monitor source, then record from the monitor. PulseAudio's
 * callbacks run on the loop's own thread and leave their answers in the object's fields, while the
 * opening thread polls for them. After that, read() takes one waiting fragment per call and puts
 * its channels in mix-down order where needed.
 */
#include "linux/recorder_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clips/recorder_status.hpp"
#include "linux/sound_channels.hpp"

namespace korvi::shell {

namespace {

constexpr int settle_polls = 600;  // 5 ms apart: 3 s at most for the server to answer

base::Error pa_failure(std::string_view text, int code) {
    return base::Error::local(clips::windows_error_message(text, static_cast<std::uint32_t>(code)));
}

// Owns the loop, the context and the stream. They stay null until open() reaches them, so an
// object dropped halfway through opening is torn down by the same destructor.
class PulseMonitor final : public platform::SoundCapture {
public:
    ~PulseMonitor() override {
        if (!loop_) return;
        // The loop's thread may still be running callbacks, so the lock keeps it out while the
        // stream goes, and then the context that carries it.
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        // Unlocked before the stop, which waits for the loop's thread to end; that thread needs
        // the lock to get there, so holding it would hang.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    static base::Result<std::unique_ptr<platform::SoundCapture>> open() {
        auto m = std::unique_ptr<PulseMonitor>(new PulseMonitor());
        m->loop_ = pa_threaded_mainloop_new();
        if (!m->loop_) return pa_failure("no sound devices", PA_ERR_INTERNAL);
        m->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(m->loop_), "Korvi Clips");
        if (!m->ctx_) return pa_failure("no sound devices", PA_ERR_INTERNAL);
        // This only begins to connect; the state polled below tells whether it worked. NOAUTOSPAWN
        // keeps libpulse from starting a sound server itself.
        if (pa_context_connect(m->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return pa_failure("no sound devices", pa_context_errno(m->ctx_));
        if (pa_threaded_mainloop_start(m->loop_) < 0) return pa_failure("no sound devices", PA_ERR_INTERNAL);
        if (!m->wait_until([&] { return context_settled(pa_context_get_state(m->ctx_)); }) ||
            pa_context_get_state(m->ctx_) != PA_CONTEXT_READY)
            return pa_failure("no sound devices", m->context_error());

        // The default sink: its rate, channels and monitor.
        if (!m->run_op([&](int&) {
                return pa_context_get_server_info(
                    m->ctx_,
                    [](pa_context*, const pa_server_info* i, void* self) {
                        auto* me = static_cast<PulseMonitor*>(self);
                        // The info belongs to PulseAudio and is gone after the callback, so the
                        // name is copied.
                        if (i && i->default_sink_name) me->sink_ = i->default_sink_name;
                        me->done_ = 1;
                        pa_threaded_mainloop_signal(me->loop_, 0);
                    },
                    m.get());
            }) ||
            m->sink_.empty())
            return pa_failure("no sound output device", m->context_error());
        if (!m->run_op([&](int&) {
                return pa_context_get_sink_info_by_name(
                    m->ctx_, m->sink_.c_str(),
                    [](pa_context*, const pa_sink_info* i, int eol, void* self) {
                        auto* me = static_cast<PulseMonitor*>(self);
                        // The callback runs once with the sink and once more with eol set, and
                        // only that last call ends the wait. On an error eol is negative, monitor_
                        // stays empty and opening fails.
                        if (i && !eol && me->monitor_.empty()) {
                            me->spec_ = i->sample_spec;
                            me->map_ = i->channel_map;
                            if (i->monitor_source_name) me->monitor_ = i->monitor_source_name;
                        }
                        if (eol) {
                            me->done_ = 1;
                            pa_threaded_mainloop_signal(me->loop_, 0);
                        }
                    },
                    m.get());
            }) ||
            m->monitor_.empty())
            return pa_failure("no sound output device", m->context_error());

        // The recorder mixes by speaker position: the sink's channels in the mix-down's order.
        if (pa_channel_map_valid(&m->map_) && m->map_.channels == m->spec_.channels) {
            m->order_ = mixdown_order(std::span<const pa_channel_position_t>(m->map_.map, m->map_.channels));
        } else {
            // Without a usable map the speaker positions are unknown, so the channels keep the
            // sink's order: 0, 1, 2 and so on.
            m->order_.resize(m->spec_.channels);
            for (std::size_t i = 0; i < m->order_.size(); ++i) m->order_[i] = static_cast<int>(i);
        }
        m->reorder_ = !keeps_frames(m->order_, m->spec_.channels);

        switch (m->spec_.format) {
            case PA_SAMPLE_FLOAT32LE:
            case PA_SAMPLE_S16LE:
            case PA_SAMPLE_S24LE:
            case PA_SAMPLE_S32LE: break;
            // Any other sample format is one format() cannot describe, so the server is asked to
            // convert to 32-bit float.
            default: m->spec_.format = PA_SAMPLE_FLOAT32LE; break;
        }
        pa_threaded_mainloop_lock(m->loop_);
        m->stream_ = pa_stream_new(m->ctx_, "Clips", &m->spec_, &m->map_);
        if (!m->stream_) {
            pa_threaded_mainloop_unlock(m->loop_);
            return pa_failure("could not listen to the sound device", m->context_error());
        }
        pa_buffer_attr attr;
        // All bits set is PulseAudio's mark for "let the server choose", field by field.
        std::memset(&attr, 0xFF, sizeof attr);
        // Fragments of 10 ms: at 48000 Hz with two float channels that is 480 frames of 8 bytes,
        // so 3840 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &m->spec_));
        const int c = pa_stream_connect_record(
            m->stream_, m->monitor_.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE));
        pa_threaded_mainloop_unlock(m->loop_);
        if (c < 0) return pa_failure("could not listen to the sound device", m->context_error());
        if (!m->wait_until([&] { return stream_settled(pa_stream_get_state(m->stream_)); }) ||
            pa_stream_get_state(m->stream_) != PA_STREAM_READY)
            return pa_failure("could not start listening", m->context_error());
        return std::unique_ptr<platform::SoundCapture>(std::move(m));
    }

    platform::SoundDeviceFormat format() const override {
        platform::SoundDeviceFormat f;
        f.is_float = spec_.format == PA_SAMPLE_FLOAT32LE;
        f.bits = spec_.format == PA_SAMPLE_S16LE ? 16 : spec_.format == PA_SAMPLE_S24LE ? 24 : 32;
        // Channels are counted from order_, since that is the shape read() hands on after
        // reordering. Six 16-bit channels give a block of 12 bytes.
        f.channels = static_cast<std::uint16_t>(order_.size());
        f.rate = spec_.rate;
        f.block_align = static_cast<std::uint16_t>(order_.size() * pa_sample_size(&spec_));
        return f;
    }

    // Gives true with a packet, false when nothing is waiting, and an error once the context or
    // the stream is no longer ready.
    base::Result<bool> read(platform::PcmPacket& out) override {
        pa_threaded_mainloop_lock(loop_);
        struct Unlock {
            pa_threaded_mainloop* l;
            ~Unlock() { pa_threaded_mainloop_unlock(l); }
        } unlock{loop_};
        // context_error() takes the lock a second time here, which works because PulseAudio's loop
        // lock is recursive.
        if (pa_context_get_state(ctx_) != PA_CONTEXT_READY || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return pa_failure("the sound device went away", context_error());
        if (pa_stream_readable_size(stream_) == 0) return false;
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return pa_failure("the sound device went away", context_error());
        // No bytes means an empty buffer, with nothing to drop. Bytes without data are a hole,
        // which must still be reported and dropped.
        if (bytes == 0) return false;
        const std::size_t frame = pa_frame_size(&spec_);
        out.frames = static_cast<std::uint32_t>(bytes / frame);
        out.silent = data == nullptr;  // a hole in the stream
        const auto* first = static_cast<const std::uint8_t*>(data);
        if (!data) out.bytes.clear();
        else if (reorder_)
            reorder_frames({first, out.frames * frame}, spec_.channels, pa_sample_size(&spec_), order_, out.bytes);
        else out.bytes.assign(first, first + out.frames * frame);
        // The first frame at the read pointer was captured the stream's latency ago; without timing
        // information yet, the packet's own length ago.
        pa_usec_t latency = 0;
        int negative = 0;
        // A negative latency takes the fallback too; 480 frames at 48000 Hz then give an age of
        // 10000 µs.
        if (pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative)
            out.age_us = static_cast<std::int64_t>(latency);
        else
            out.age_us = static_cast<std::int64_t>(out.frames) * 1'000'000 / spec_.rate;
        // Only after the copy, because dropping ends the life of data. Without it the next peek
        // would return the same fragment.
        pa_stream_drop(stream_);
        return true;
    }

private:
    PulseMonitor() = default;

    static bool context_settled(pa_context_state_t s) {
        return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
    }
    static bool stream_settled(pa_stream_state_t s) {
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
    }

    int context_error() {
        pa_threaded_mainloop_lock(loop_);
        const int e = ctx_ ? pa_context_errno(ctx_) : PA_ERR_INTERNAL;
        pa_threaded_mainloop_unlock(loop_);
        return e ? e : PA_ERR_CONNECTIONREFUSED;
    }

    // Polls `settled` under the loop's lock for at most a few seconds; never waits on the server.
    template <class F>
    bool wait_until(F settled) {
        for (int i = 0; i < settle_polls; ++i) {
            pa_threaded_mainloop_lock(loop_);
            const bool ok = settled();
            pa_threaded_mainloop_unlock(loop_);
            if (ok) return true;
            // Sleeps with the lock released, or the loop's thread could not make the progress
            // being waited for.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Starts an introspection call and waits (bounded) for its callback to set done_.
    template <class F>
    bool run_op(F start) {
        pa_threaded_mainloop_lock(loop_);
        // Cleared under the lock before the call starts, so the callback's 1 cannot be
        // overwritten.
        done_ = 0;
        int unused = 0;
        pa_operation* op = start(unused);
        pa_threaded_mainloop_unlock(loop_);
        if (!op) return false;
        const bool ok = wait_until([&] { return done_ != 0 || pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_threaded_mainloop_lock(loop_);
        // After a timeout the callback could still come and write to an object that is already
        // destroyed; cancelling prevents that. On a finished operation it does nothing.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
        return ok && done_ != 0;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The format the stream is opened with: the sink's own, unless open() replaced the sample
    // type.
    pa_sample_spec spec_{};
    pa_channel_map map_{};
    std::vector<int> order_;  // the sink's channel for each channel of the mix-down
    bool reorder_ = false;
    std::string sink_;
    std::string monitor_;
    int done_ = 0;
};

}  // namespace

base::Result<std::unique_ptr<platform::SoundCapture>> open_pulse_monitor() { return PulseMonitor::open(); }

}  // namespace korvi::shell
