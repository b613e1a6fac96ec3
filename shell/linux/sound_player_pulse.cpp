/*
 * Plays one sound at a time on a worker thread that lives as long as the player. play_wav parses
 * the file and leaves it in pending_, a single place where a newer sound replaces one not yet
 * started. Each request raises generation_, and run compares that counter with the value it took
 * along with the sound to learn that it must stop early.
 */
#include "linux/sound_player_pulse.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>

#include "base/log.hpp"

namespace korvi::shell {

namespace {

constexpr std::size_t chunk_bytes = 4410;  // about 0.1 s of mono 22,050 Hz

}  // namespace

// thread_ is the last member declared, so the mutex, the condition variable and the flags exist
// before run touches them.
PulseSoundPlayer::PulseSoundPlayer() : thread_([this] { run(); }) {}

PulseSoundPlayer::~PulseSoundPlayer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // stop_ is read only between sounds; the raised generation also ends one that is playing.
        ++generation_;
    }
    cv_.notify_all();
    thread_.join();
}

void PulseSoundPlayer::play_wav(std::string_view, std::span<const std::uint8_t> wav) {
    auto pcm = read_wav_pcm(wav);
    if (!pcm)
        return;
    {
        std::lock_guard lock(mutex_);
        // The samples are a view into the caller's bytes, which must stay valid until the sound
        // has ended or been cut off.
        pending_ = *pcm;
        ++generation_;
    }
    cv_.notify_all();
}

bool PulseSoundPlayer::superseded(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation_ != generation;
}

void PulseSoundPlayer::run() {
    for (;;) {
        WavPcm pcm;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_)
                return;
            pcm = *pending_;
            pending_.reset();
            generation = generation_;
        }
        pa_sample_spec spec{PA_SAMPLE_S16LE, pcm.rate, static_cast<std::uint8_t>(pcm.channels)};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Korvi Launcher", PA_STREAM_PLAYBACK, nullptr, "alert", &spec,
                                          nullptr, nullptr, &error);
        if (!stream)
            continue;  // no sound server: nothing plays, nothing to report
        bool cut = false;
        for (std::size_t at = 0; at < pcm.samples.size(); at += chunk_bytes) {
            if (superseded(generation)) {
                cut = true;
                break;
            }
            const std::size_t n = std::min(chunk_bytes, pcm.samples.size() - at);
            if (pa_simple_write(stream, pcm.samples.data() + at, n, &error) < 0)
                break;
        }
        // Wait for the end of the sound while watching for a newer one, which cuts this one off.
        while (!cut) {
            const pa_usec_t left = pa_simple_get_latency(stream, &error);
            // Under 20,000 microseconds (20 ms) of sound is left, less than one more sleep, so the
            // drain below plays it out.
            if (left == static_cast<pa_usec_t>(-1) || left < 20'000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            cut = superseded(generation);
        }
        // Flushing throws away what is still buffered; draining blocks until it has been heard.
        if (cut)
            pa_simple_flush(stream, &error);
        else
            pa_simple_drain(stream, &error);
        pa_simple_free(stream);
    }
}

}  // namespace korvi::shell
