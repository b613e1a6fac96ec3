#pragma once
// Loads the recorder's media module (X11, libavcodec, PulseAudio) from beside the running program.
// Kept apart so that a run that never records maps none of the media libraries.

#include <string>

#include "platform/recorder_layers.hpp"

namespace korvi::shell {

inline constexpr const char* recorder_module_name = "libkorvi_recorder.so";

/// The module's layers, alive until the process ends; null with the reason in `failure`.
platform::RecorderLayers* load_recorder_layers(std::string& failure);

}  // namespace korvi::shell
