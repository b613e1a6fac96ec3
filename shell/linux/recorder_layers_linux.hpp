#pragma once
// The recorder's layers on a Linux desktop: X11 for the window in front, the hot key and the game's
// picture, libavcodec for H.264 and AAC, PulseAudio for the desktop's sound.

#include "platform/recorder_layers.hpp"

namespace korvi::shell {

class LinuxRecorderLayers final : public platform::RecorderLayers {
public:
    std::optional<std::uint32_t> missing_encoder() override;
    std::unique_ptr<platform::RecorderDesktop> open_desktop() override;
    std::unique_ptr<platform::HotkeyGrabber> open_hotkeys() override;
    base::Result<std::unique_ptr<platform::WindowCapture>> capture_window(std::uint64_t id) override;
    base::Result<std::unique_ptr<platform::VideoEncoder>> open_video_encoder(const platform::VideoEncoderSettings& s) override;
    base::Result<std::unique_ptr<platform::SoundCapture>> open_sound() override;
    base::Result<std::unique_ptr<platform::AacEncoder>> open_aac() override;
};

}  // namespace korvi::shell
