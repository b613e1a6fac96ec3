/*
 * Two sound players that write to files in place of playback. One logs every sound it is handed
 * and saves its bytes on first sight; the other keeps only the clip save chime and forwards the
 * rest.
 */
#include "drive/drive_sound.hpp"

#include <fstream>

#include "base/clock.hpp"
#include "base/json_strict.hpp"
#include "clips/clip_chime.hpp"

namespace korvi::drive {

void DriveSoundLog::play_wav(std::string_view name, std::span<const std::uint8_t> wav) {
    std::lock_guard lock(mutex_);
    // The set lives as long as the object, so a name's first play in a run replaces a file left by
    // an earlier one.
    if (!written_.contains(name)) {
        auto beside = log_;
        beside.replace_extension("." + std::string(name) + ".wav");
        std::ofstream out(beside, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        written_.emplace(name);
    }
    base::OJson line = base::OJson::object();
    line["sound"] = std::string(name);
    line["bytes"] = wav.size();
    line["at"] = base::now_unix_ms();
    std::ofstream out(log_, std::ios::app);
    out << base::json_dump(line) << '\n';
}

void DriveChimeDump::play_wav(std::string_view name, std::span<const std::uint8_t> wav) {
    if (name != clips::clip_chime_name) {
        // Forwarding happens before this object's mutex is taken, and a null next_ drops the
        // sound.
        if (next_) next_->play_wav(name, wav);
        return;
    }
    std::lock_guard lock(mutex_);
    const auto part = std::filesystem::path(file_.string() + ".part");
    {
        // The inner scope closes and flushes the stream before the rename, so the final name never
        // shows a half-written WAV.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    std::error_code ec;
    std::filesystem::rename(part, file_, ec);
}

}  // namespace korvi::drive
