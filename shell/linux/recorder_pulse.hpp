#pragma once
// What the desktop plays: the monitor source of PulseAudio's default sink, recorded in the sink's own
// rate and channels on a threaded main loop and read without ever waiting, so a silent or vanished
// sound server never holds the recorder up. The channels are handed on in the mix-down's order, found
// by the speaker positions the sink reports.

#include <memory>

#include "base/result.hpp"
#include "platform/recorder_layers.hpp"

namespace korvi::shell {

/// Fails with "no sound devices", "no sound output device" or "could not listen to the sound device",
/// each with PulseAudio's error number.
base::Result<std::unique_ptr<platform::SoundCapture>> open_pulse_monitor();

}  // namespace korvi::shell
