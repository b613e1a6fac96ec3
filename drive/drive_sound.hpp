#pragma once
// The sound player of a headless run with --sound-log FILE: every sound played is appended to FILE as a
// JSON line {"sound": name, "bytes": size, "at": Unix ms}, and the bytes of each sound are written once
// beside it, as FILE with the extension ".<name>.wav" (sounds.jsonl -> sounds.alert_chime.wav).

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "platform/sound_player.hpp"

namespace korvi::drive {

class DriveSoundLog final : public platform::SoundPlayer {
public:
    explicit DriveSoundLog(std::filesystem::path log) : log_(std::move(log)) {}
    void play_wav(std::string_view name, std::span<const std::uint8_t> wav) override;

private:
    std::filesystem::path log_;
    std::mutex mutex_;
    std::set<std::string, std::less<>> written_;
};

}  // namespace korvi::drive

namespace korvi::drive {

/// With --chime-dump FILE: the clip save chime is written to FILE (replacing it) instead of played;
/// every other sound goes on to `next` (the --sound-log recorder, or nothing).
class DriveChimeDump final : public platform::SoundPlayer {
public:
    DriveChimeDump(std::filesystem::path file, platform::SoundPlayer* next) : file_(std::move(file)), next_(next) {}
    void play_wav(std::string_view name, std::span<const std::uint8_t> wav) override;

private:
    std::filesystem::path file_;
    platform::SoundPlayer* next_;
    std::mutex mutex_;
};

}  // namespace korvi::drive
