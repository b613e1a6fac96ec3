#pragma once
// The recorder's encoders through libavcodec: H.264 with libx264 (frames converted from the window's
// BGRX picture to NV12, BT.709 limited range, by libswscale) and AAC-LC with FFmpeg's own "aac".

#include <memory>
#include <optional>

#include "base/result.hpp"
#include "platform/recorder_layers.hpp"

namespace korvi::shell {

/// The error number when libx264 or "aac" is missing from libavcodec.
std::optional<std::uint32_t> missing_av_encoder();

base::Result<std::unique_ptr<platform::VideoEncoder>> open_x264_encoder(const platform::VideoEncoderSettings& s);
base::Result<std::unique_ptr<platform::AacEncoder>> open_av_aac_encoder();

}  // namespace korvi::shell
