#pragma once
// The launcher's sounds through PulseAudio (libpulse-simple), on a thread of its own: play_wav returns
// at once, a new sound cuts off the one still playing, and without a sound server nothing plays.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "linux/wav_pcm.hpp"
#include "platform/sound_player.hpp"

namespace korvi::shell {

class PulseSoundPlayer : public platform::SoundPlayer {
public:
    PulseSoundPlayer();
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    void play_wav(std::string_view name, std::span<const std::uint8_t> wav) override;

private:
    void run();
    bool superseded(std::uint64_t generation);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<WavPcm> pending_;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace korvi::shell
