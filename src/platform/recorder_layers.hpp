#pragma once
// What the clip recorder needs of the desktop and of the media libraries: the window in front, the
// save-clip hot key, the game window's picture, the H.264 and AAC encoders and the sound the desktop
// plays. The Linux layers use X11 (MIT-SHM), libavcodec with libx264 and PulseAudio; without installed
// layers (headless runs) the recorder finds no window in front and never records. Tests install fakes.
// Every failure is a base::Error whose message is the recorder's own short text with its code.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvi::platform {

/// The window that has the input focus, as the recorder sees it.
struct RecorderWindow {
    std::uint64_t id = 0;
    bool minimised = false;    // minimised, or not mapped on the screen
    std::string image_name;    // base name of its process's executable; empty when unknown
    std::string command_name;  // base name of the process's first command-line argument
};

/// The desktop probe of the control thread. Used only on the thread that opened it.
class RecorderDesktop {
public:
    virtual ~RecorderDesktop() = default;
    /// The active window, or none (nothing focused, the display gone).
    virtual std::optional<RecorderWindow> active_window() = 0;
};

/// A key chord: modifiers and a Windows virtual-key code.
struct HotkeyChord {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::uint16_t key = 0;
    bool operator==(const HotkeyChord&) const = default;
};

/// The save-clip hot key, grabbed for the whole desktop. Used only on the thread that opened it.
class HotkeyGrabber {
public:
    virtual ~HotkeyGrabber() = default;
    /// Grabs the chord; false when another program holds it or it cannot be grabbed (nothing stays
    /// grabbed then).
    virtual bool grab(const HotkeyChord& chord) = 0;
    /// Releases the grabbed chord, if any.
    virtual void release() = 0;
    /// Reads every pending desktop event without waiting; true when the grabbed chord was pressed.
    virtual bool take_pressed() = 0;
};

/// One picture of a window: 32-bit B, G, R, X pixels, `stride` bytes a row.
struct BgraFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    const std::uint8_t* pixels = nullptr;
};

enum class GrabOutcome {
    frame,         // `out` holds the picture, valid until the next grab
    unavailable,   // the window shows nothing now (unmapped); no picture this time
    size_changed,  // the window's size differs from the size at opening
    failed,        // the capture failed; `failure` holds the message
};

/// The contents of one window, read on the video thread.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    /// The window's size when the capture was opened.
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual GrabOutcome grab(BgraFrame& out, std::string& failure) = 0;
};

struct VideoEncoderSettings {
    std::uint32_t width = 0;  // encoded size; the source is scaled to it
    std::uint32_t height = 0;
    std::uint32_t fps = 30;
    std::uint32_t bit_rate = 5'000'000;
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
};

/// One encoder output: an Annex-B access unit at its capture time (100-ns units).
struct EncodedVideo {
    std::vector<std::uint8_t> data;
    std::int64_t time = 0;
    bool key = false;
};

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    virtual std::string name() const = 0;
    /// Whether frames reach the encoder without leaving the graphics card.
    virtual bool hardware() const = 0;
    /// Converts and encodes one frame of the source size; what the encoder gives back is appended to
    /// `out`. A failure ends the run.
    virtual base::Status encode(const BgraFrame& frame, std::int64_t time, std::vector<EncodedVideo>& out) = 0;
    /// The parameter sets the encoder announced outside its frames, in Annex-B form; empty when none.
    virtual std::vector<std::uint8_t> sequence_header() const { return {}; }
};

/// The sample layout the sound device delivers, as its server describes it.
struct SoundDeviceFormat {
    bool is_float = false;
    std::uint16_t bits = 0;  // container size of one sample
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;  // bytes of one frame, every channel
};

/// One packet of captured sound.
struct PcmPacket {
    std::vector<std::uint8_t> bytes;
    std::uint32_t frames = 0;
    bool silent = false;        // the device says the packet is silence
    std::int64_t age_us = -1;  // how long ago its first frame was captured; -1 when unknown
};

/// What the desktop plays, read without ever waiting.
class SoundCapture {
public:
    virtual ~SoundCapture() = default;
    virtual SoundDeviceFormat format() const = 0;
    /// The next packet when one is waiting (true), none waiting (false), or the device went away.
    virtual base::Result<bool> read(PcmPacket& out) = 0;
};

/// One raw AAC frame at its time (100-ns units).
struct EncodedAudio {
    std::vector<std::uint8_t> data;
    std::int64_t time = 0;
};

/// AAC-LC at 48 kHz stereo and 160 kbit/s.
class AacEncoder {
public:
    virtual ~AacEncoder() = default;
    /// Encodes 1,024 interleaved stereo frames that start at `time`; frames the encoder gives back are
    /// appended to `out`.
    virtual base::Status encode(const std::int16_t* block, std::int64_t time, std::vector<EncodedAudio>& out) = 0;
};

class RecorderLayers {
public:
    virtual ~RecorderLayers() = default;
    /// The error number when an encoder the recorder needs is missing; none when both are there.
    virtual std::optional<std::uint32_t> missing_encoder() { return std::nullopt; }
    /// Opened on the control thread and used only there.
    virtual std::unique_ptr<RecorderDesktop> open_desktop() = 0;
    virtual std::unique_ptr<HotkeyGrabber> open_hotkeys() = 0;
    /// Opened and used on the video thread.
    virtual base::Result<std::unique_ptr<WindowCapture>> capture_window(std::uint64_t id) = 0;
    virtual base::Result<std::unique_ptr<VideoEncoder>> open_video_encoder(const VideoEncoderSettings& s) = 0;
    /// Opened and used on the sound thread.
    virtual base::Result<std::unique_ptr<SoundCapture>> open_sound() = 0;
    virtual base::Result<std::unique_ptr<AacEncoder>> open_aac() = 0;
};

namespace detail {
inline std::atomic<RecorderLayers*>& installed_recorder_layers() {
    static std::atomic<RecorderLayers*> layers{nullptr};
    return layers;
}
}  // namespace detail

/// The recorder's layers, or null (no desktop: the game is never in front).
inline RecorderLayers* recorder_layers() { return detail::installed_recorder_layers().load(); }
/// Installs the recorder's layers (null removes them); they must outlive every later call.
inline void install_recorder_layers(RecorderLayers* layers) { detail::installed_recorder_layers().store(layers); }

}  // namespace korvi::platform
