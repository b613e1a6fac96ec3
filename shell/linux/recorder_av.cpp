/*
 * Encodes screen frames to H.264 with libx264 and sound to AAC through libavcodec. Each encoder is
 * built by its static open, which returns an error at the first step that fails, and then reuses
 * one frame and one packet for each encode call. An encode call converts its input into that
 * frame, sends it, and appends whatever packets are ready to the caller's list. Times go in and
 * come out in units of 100 ns.
 */
#include "linux/recorder_av.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "clips/recorder_status.hpp"

namespace korvi::shell {

namespace {

// In 64 bits, a time in 100 ns units multiplied by 48,000 overflows after about 222 days.
__extension__ typedef __int128 wide_int;  // products of times and rates

// Keeps the bits of the negative error code: -12 becomes 4294967284.
std::uint32_t code_of(int err) { return static_cast<std::uint32_t>(err); }

base::Error av_failure(std::string_view text, int err) {
    return base::Error::local(clips::windows_error_message(text, code_of(err)));
}

// The free functions for contexts, frames and packets take the address of a pointer and null it;
// here that is only the deleter's own copy.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Scales and converts BGRA pictures to NV12 before encoding. The source size is fixed when it is
// opened, since the scaler is built for it.
class X264Encoder final : public platform::VideoEncoder {
public:
    std::string name() const override { return "libx264"; }
    bool hardware() const override { return false; }

    static base::Result<std::unique_ptr<platform::VideoEncoder>> open(const platform::VideoEncoderSettings& s) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) return av_failure("no H.264 encoder on this PC", AVERROR_ENCODER_NOT_FOUND);
        auto e = std::unique_ptr<X264Encoder>(new X264Encoder());
        e->ctx_.reset(avcodec_alloc_context3(codec));
        if (!e->ctx_) return av_failure("could not start the encoder", AVERROR(ENOMEM));
        AVCodecContext* c = e->ctx_.get();
        c->width = static_cast<int>(s.width);
        c->height = static_cast<int>(s.height);
        c->pix_fmt = AV_PIX_FMT_NV12;
        // One tick is 100 ns, so capture times serve as pts without conversion.
        c->time_base = AVRational{1, 10'000'000};
        c->framerate = AVRational{static_cast<int>(s.fps), 1};
        c->gop_size = static_cast<int>(s.fps);  // a key frame every second
        // Without B-frames, packets leave in the order the pictures are shown.
        c->max_b_frames = 0;
        c->bit_rate = s.bit_rate;
        // Peaks may reach one and a half times the average: 8,000,000 gives 12,000,000. The buffer
        // below holds one second at that peak rate.
        c->rc_max_rate = static_cast<std::int64_t>(s.bit_rate / 2) * 3;
        c->rc_buffer_size = static_cast<int>(c->rc_max_rate);
        c->profile = FF_PROFILE_H264_HIGH;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        c->sample_aspect_ratio = AVRational{1, 1};
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", "veryfast", 0);
        // Turns off x264's lookahead and frame delay, so a picture's packet does not wait for
        // later pictures.
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "profile", "high", 0);
        const int r = avcodec_open2(c, codec, &opts);
        // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
        // whether or not the open worked.
        av_dict_free(&opts);
        if (r < 0) return av_failure("libx264 refused the output format", r);
        // Does both the resize and the colour conversion. BGR0 means that the fourth byte of each
        // pixel is ignored.
        e->sws_.reset(sws_getContext(static_cast<int>(s.source_width), static_cast<int>(s.source_height),
                                     AV_PIX_FMT_BGR0, c->width, c->height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr));
        if (!e->sws_) return av_failure("libx264 refused NV12 frames", AVERROR(EINVAL));
        // Full-range RGB in, BT.709 studio range out.
        sws_setColorspaceDetails(e->sws_.get(), sws_getCoefficients(SWS_CS_ITU709), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        e->frame_.reset(av_frame_alloc());
        e->packet_.reset(av_packet_alloc());
        if (!e->frame_ || !e->packet_) return av_failure("sample", AVERROR(ENOMEM));
        // Format and size have to be set before av_frame_get_buffer, which works out the planes
        // from them.
        e->frame_->format = AV_PIX_FMT_NV12;
        e->frame_->width = c->width;
        e->frame_->height = c->height;
        e->frame_->color_primaries = AVCOL_PRI_BT709;
        e->frame_->color_trc = AVCOL_TRC_BT709;
        e->frame_->colorspace = AVCOL_SPC_BT709;
        e->frame_->color_range = AVCOL_RANGE_MPEG;
        if (int b = av_frame_get_buffer(e->frame_.get(), 0); b < 0) return av_failure("frame buffer", b);
        e->src_w_ = s.source_width;
        e->src_h_ = s.source_height;
        return std::unique_ptr<platform::VideoEncoder>(std::move(e));
    }

    base::Status encode(const platform::BgraFrame& f, std::int64_t time, std::vector<platform::EncodedVideo>& out) override {
        // The scaler would read a picture of another size with the wrong dimensions, so the caller
        // gets an error and has to open a new encoder.
        if (f.width != src_w_ || f.height != src_h_) return base::Error::local("the screen size changed");
        AVFrame* fr = frame_.get();
        // The encoder may still hold a reference to the last picture's buffer; in that case this
        // gives the frame a new one instead of letting sws_scale overwrite it.
        if (int w = av_frame_make_writable(fr); w < 0) return av_failure("frame buffer", w);
        // BGR0 is a packed format, so only the first plane and stride are used.
        const std::uint8_t* src[4] = {f.pixels, nullptr, nullptr, nullptr};
        const int src_stride[4] = {static_cast<int>(f.stride), 0, 0, 0};
        sws_scale(sws_.get(), src, src_stride, 0, static_cast<int>(f.height), fr->data, fr->linesize);
        fr->pts = time;
        if (int r = avcodec_send_frame(ctx_.get(), fr); r < 0 && r != AVERROR(EAGAIN))
            return av_failure("the encoder refused a frame", r);
        for (;;) {
            const int r = avcodec_receive_packet(ctx_.get(), packet_.get());
            // EAGAIN is the normal way out: the encoder wants more input. A call may therefore add
            // no packet, one or several.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            if (r < 0) return av_failure("the encoder failed", r);
            AVPacket* p = packet_.get();
            // The bytes are copied because the unref below gives up the packet's data.
            out.push_back({std::vector<std::uint8_t>(p->data, p->data + p->size), p->pts,
                           (p->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(p);
        }
        return {};
    }

private:
    X264Encoder() = default;
    std::unique_ptr<AVCodecContext, CodecFree> ctx_;
    std::unique_ptr<SwsContext, SwsFree> sws_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::uint32_t src_w_ = 0, src_h_ = 0;
};

// Takes blocks of 1024 stereo samples at 48 kHz, left and right interleaved, and encodes them as
// AAC-LC at 160 kbit/s.
class AvAacEncoder final : public platform::AacEncoder {
public:
    static base::Result<std::unique_ptr<platform::AacEncoder>> open() {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return av_failure("no AAC encoder", AVERROR_ENCODER_NOT_FOUND);
        auto e = std::unique_ptr<AvAacEncoder>(new AvAacEncoder());
        e->ctx_.reset(avcodec_alloc_context3(codec));
        if (!e->ctx_) return av_failure("could not start the AAC encoder", AVERROR(ENOMEM));
        AVCodecContext* c = e->ctx_.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = 48'000;
        av_channel_layout_default(&c->ch_layout, 2);
        c->bit_rate = 160'000;
        c->profile = FF_PROFILE_AAC_LOW;
        c->time_base = AVRational{1, 48'000};
        if (int r = avcodec_open2(c, codec, nullptr); r < 0) return av_failure("the AAC encoder refused 48 kHz stereo", r);
        e->frame_.reset(av_frame_alloc());
        e->packet_.reset(av_packet_alloc());
        if (!e->frame_ || !e->packet_) return av_failure("sound sample", AVERROR(ENOMEM));
        AVFrame* f = e->frame_.get();
        f->format = AV_SAMPLE_FMT_FLTP;
        // AAC-LC codes 1024 samples per channel at a time, so each block fills one encoder frame,
        // about 21.3 ms.
        f->nb_samples = 1024;
        f->sample_rate = 48'000;
        av_channel_layout_default(&f->ch_layout, 2);
        if (int b = av_frame_get_buffer(f, 0); b < 0) return av_failure("sound buffer", b);
        return std::unique_ptr<platform::AacEncoder>(std::move(e));
    }

    // `block` must hold 2048 values. A time of 2,000,000 (0.2 s) becomes sample 9,600, and a
    // packet with pts 9,600 goes back to 2,000,000. Both divisions drop the remainder, so a time
    // can shift by less than one sample.
    base::Status encode(const std::int16_t* block, std::int64_t time, std::vector<platform::EncodedAudio>& out) override {
        AVFrame* f = frame_.get();
        if (int w = av_frame_make_writable(f); w < 0) return av_failure("sound buffer", w);
        // The planar format keeps each channel in its own array: data[0] is left, data[1] right.
        auto* l = reinterpret_cast<float*>(f->data[0]);
        auto* r = reinterpret_cast<float*>(f->data[1]);
        for (int i = 0; i < 1024; ++i) {
            // Maps 16-bit samples to the range from -1.0 up to just under 1.0: -32768 gives -1.0
            // and 16384 gives 0.5.
            l[i] = static_cast<float>(block[2 * i]) / 32768.0f;
            r[i] = static_cast<float>(block[2 * i + 1]) / 32768.0f;
        }
        // Sample times on the 48 kHz clock, turned back into capture time for each packet.
        f->pts = static_cast<std::int64_t>(static_cast<wide_int>(time) * 48'000 / 10'000'000);
        if (int s = avcodec_send_frame(ctx_.get(), f); s < 0) return av_failure("the AAC encoder refused sound", s);
        for (;;) {
            const int g = avcodec_receive_packet(ctx_.get(), packet_.get());
            if (g == AVERROR(EAGAIN) || g == AVERROR_EOF) break;
            if (g < 0) return av_failure("the AAC encoder failed", g);
            AVPacket* p = packet_.get();
            // Packets without data are skipped. The time comes from the packet's own pts, because
            // the encoder works with a delay and a packet need not belong to the block just sent.
            if (p->size > 0)
                out.push_back({std::vector<std::uint8_t>(p->data, p->data + p->size),
                               static_cast<std::int64_t>(static_cast<wide_int>(p->pts) * 10'000'000 / 48'000)});
            av_packet_unref(p);
        }
        return {};
    }

private:
    AvAacEncoder() = default;
    std::unique_ptr<AVCodecContext, CodecFree> ctx_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
};

}  // namespace

// Tells beforehand whether both encoders exist in the loaded libavcodec: nothing when they do,
// otherwise the error code. The log level it sets applies to the whole process.
std::optional<std::uint32_t> missing_av_encoder() {
    // The encoders' own chatter stays out of the launcher's output; failures come back as codes.
    av_log_set_level(AV_LOG_ERROR);
    if (!avcodec_find_encoder_by_name("libx264") || !avcodec_find_encoder_by_name("aac"))
        return code_of(AVERROR_ENCODER_NOT_FOUND);
    return std::nullopt;
}

// The encoder classes are local to this source, so callers get them only through these two
// functions and the platform interfaces.
base::Result<std::unique_ptr<platform::VideoEncoder>> open_x264_encoder(const platform::VideoEncoderSettings& s) {
    return X264Encoder::open(s);
}

base::Result<std::unique_ptr<platform::AacEncoder>> open_av_aac_encoder() { return AvAacEncoder::open(); }

}  // namespace korvi::shell
