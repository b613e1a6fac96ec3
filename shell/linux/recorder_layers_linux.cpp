/*
 * Hands each of the recorder's requests to the X11, libavcodec or PulseAudio function that serves
 * it. The class keeps nothing between calls, and a null or an error from the function beneath goes
 * back to the caller unchanged.
 */
#include "linux/recorder_layers_linux.hpp"

#include "linux/recorder_av.hpp"
#include "linux/recorder_pulse.hpp"
#include "linux/recorder_x11.hpp"

namespace korvi::shell {

std::optional<std::uint32_t> LinuxRecorderLayers::missing_encoder() { return missing_av_encoder(); }

std::unique_ptr<platform::RecorderDesktop> LinuxRecorderLayers::open_desktop() { return open_x11_recorder_desktop(); }

std::unique_ptr<platform::HotkeyGrabber> LinuxRecorderLayers::open_hotkeys() { return open_x11_hotkeys(); }

// The id is read as an X11 window number, the kind the desktop layer's active_window() reports.
base::Result<std::unique_ptr<platform::WindowCapture>> LinuxRecorderLayers::capture_window(std::uint64_t id) {
    return open_x11_window_capture(id);
}

base::Result<std::unique_ptr<platform::VideoEncoder>> LinuxRecorderLayers::open_video_encoder(
    const platform::VideoEncoderSettings& s) {
    return open_x264_encoder(s);
}

base::Result<std::unique_ptr<platform::SoundCapture>> LinuxRecorderLayers::open_sound() { return open_pulse_monitor(); }

base::Result<std::unique_ptr<platform::AacEncoder>> LinuxRecorderLayers::open_aac() { return open_av_aac_encoder(); }

}  // namespace korvi::shell
