// The entry of the recorder's media module: the launcher and the test driver load it only when they
// record, so the media libraries stay out of every other run.

#include "linux/recorder_layers_linux.hpp"

extern "C" __attribute__((visibility("default"))) korvi::platform::RecorderLayers* korvi_recorder_layers() {
    static korvi::shell::LinuxRecorderLayers layers;
    return &layers;
}
