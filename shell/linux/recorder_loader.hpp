#pragma once
// Loads the recorder's media module (X11, libavcodec, PulseAudio) from beside the running program.
// Kept apart so that a run that never records maps none of the media libraries.

#include <memory>
#include <optional>
#include <string>

#include "platform/recorder_layers.hpp"

namespace korvi::shell {

inline constexpr const char* recorder_module_name = "libkorvi_recorder.so";

/// The module's layers, alive until the process ends; null with the reason in `failure`.
platform::RecorderLayers* load_recorder_layers(std::string& failure);

/// Layers that load the module on first use (the recorder thread's start-up), off the window's way.
/// Without the module, recording is reported as not possible (the media libraries are missing) and
/// nothing else is ever opened.
class LazyRecorderLayers final : public platform::RecorderLayers {
public:
    std::optional<std::uint32_t> missing_encoder() override;
    std::unique_ptr<platform::RecorderDesktop> open_desktop() override;
    std::unique_ptr<platform::HotkeyGrabber> open_hotkeys() override;
    base::Result<std::unique_ptr<platform::WindowCapture>> capture_window(std::uint64_t id) override;
    base::Result<std::unique_ptr<platform::VideoEncoder>> open_video_encoder(const platform::VideoEncoderSettings& s) override;
    base::Result<std::unique_ptr<platform::SoundCapture>> open_sound() override;
    base::Result<std::unique_ptr<platform::AacEncoder>> open_aac() override;

private:
    platform::RecorderLayers* layers();
};

}  // namespace korvi::shell
