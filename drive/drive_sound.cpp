#include "drive/drive_sound.hpp"

#include <fstream>

#include "base/clock.hpp"
#include "base/json_strict.hpp"

namespace korvi::drive {

void DriveSoundLog::play_wav(std::string_view name, std::span<const std::uint8_t> wav) {
    std::lock_guard lock(mutex_);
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

}  // namespace korvi::drive
