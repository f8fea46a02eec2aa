#include "outside/kjw/kjw_module.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/util/yuv_picture.h"

namespace outside::kjw {
namespace {

constexpr int32_t kFailed = -1;
constexpr int32_t kNotReady = -2;
constexpr int32_t kBadInput = -3;
// The stream cannot go on without a new intra picture.
constexpr int32_t kStreamBroken = -512;

class H263Decoder final : public hvqIDecoder {
 public:
  ~H263Decoder() override { Uninit(); }

  hvq::Result Init(void* params, int mode) override {
    if (params == nullptr || mode != 0) return static_cast<hvq::Result>(kFailed);
    Uninit();
    events_ = static_cast<hvqInitRecord*>(params)->eventSink;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    if (codec == nullptr) return static_cast<hvq::Result>(kFailed);
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
      Uninit();
      return static_cast<hvq::Result>(kFailed);
    }
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_count = 1;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      Uninit();
      return static_cast<hvq::Result>(kFailed);
    }
    return 0;
  }

  hvq::Result Uninit() override {
    if (context_ != nullptr) avcodec_free_context(&context_);
    if (frame_ != nullptr) av_frame_free(&frame_);
    if (packet_ != nullptr) av_packet_free(&packet_);
    events_ = nullptr;
    return 0;
  }

  hvq::Result DecodeFrame(void* input, void* output) override { return Decode(input, output); }

  // One picture of input kind 1, asking for I420 (1280): the planes stay valid until the next
  // call.
  hvq::Result Decode(void* input_ptr, void* output_ptr) override {
    if (context_ == nullptr) return static_cast<hvq::Result>(kNotReady);
    const auto* input = static_cast<const ns_avc::hvqDecInput*>(input_ptr);
    auto* out = static_cast<hvqPictureRecord*>(output_ptr);
    if (input == nullptr || out == nullptr || input->items == nullptr || input->count != 1) {
      return static_cast<hvq::Result>(kBadInput);
    }
    const ns_avc::hvqDecInputItem& item = input->items[0];
    if (item.kind != ns_avc::kInputSizedByteStream || item.data == nullptr || item.length <= 0 ||
        item.bufferSize != item.length || out->format != I420) {
      return static_cast<hvq::Result>(kBadInput);
    }
    av_packet_unref(packet_);
    if (av_new_packet(packet_, item.length) < 0) return static_cast<hvq::Result>(kFailed);
    std::memcpy(packet_->data, item.data, static_cast<size_t>(item.length));
    if (avcodec_send_packet(context_, packet_) < 0) return static_cast<hvq::Result>(kStreamBroken);
    av_frame_unref(frame_);
    const int r = avcodec_receive_frame(context_, frame_);
    if (r == AVERROR(EAGAIN)) {
      out->plane[0] = out->plane[1] = out->plane[2] = nullptr;
      return 0;
    }
    if (r < 0) return static_cast<hvq::Result>(kStreamBroken);
    if (frame_->format != AV_PIX_FMT_YUV420P) return static_cast<hvq::Result>(kFailed);
    for (int i = 0; i < 3; ++i) {
      out->plane[i] = frame_->data[i];
      out->stride[i] = frame_->linesize[i];
      out->planeSize[i] = frame_->linesize[i] * (i == 0 ? frame_->height : (frame_->height + 1) / 2);
    }
    out->width = frame_->width;
    out->height = frame_->height;
    out->regionX = 0;
    out->regionY = 0;
    out->regionWidth = frame_->width;
    out->regionHeight = frame_->height;
    out->bitDepth = 8;
    if (out->paramBlock != nullptr && out->paramBlockSize >= static_cast<int32_t>(sizeof(SideBlock))) {
      SideBlock side{};
      side.sarWidth = frame_->sample_aspect_ratio.num;
      side.sarHeight = frame_->sample_aspect_ratio.den;
      side.structure = 1;
      std::memcpy(out->paramBlock, &side, sizeof side);
    }
    return 0;
  }

  // Parameter 15 (a trace name) is taken and has no effect.
  hvq::Result SetParam(int type, void*) override { return static_cast<hvq::Result>(type == 15 ? 0 : kFailed); }
  hvq::Result GetParam(int, void*) override { return static_cast<hvq::Result>(kFailed); }
  hvq::Result Configure(int, void*, void*) override { return static_cast<hvq::Result>(kFailed); }

 private:
  hvqIEventCallBack* events_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace
}  // namespace outside::kjw

extern "C" {

__attribute__((visibility("default"))) void* kjwCreateDecoderInterface(int32_t kind) {
  if (kind != outside::kjw::kDecoderH263) return nullptr;
  return static_cast<hvqIDecoder*>(new (std::nothrow) outside::kjw::H263Decoder());
}

__attribute__((visibility("default"))) void kjwDestroyDecoderInterface(void* decoder) {
  delete static_cast<hvqIDecoder*>(decoder);
}

__attribute__((visibility("default"))) int32_t kjwDecoderSpecialFeature(int32_t, void*, int32_t) { return 0; }

__attribute__((visibility("default"))) void* kjwCreateEncoderInterface(int32_t) { return nullptr; }

__attribute__((visibility("default"))) void kjwDestroyEncoderInterface(void*) {}

__attribute__((visibility("default"))) int32_t kjwEncoderSpecialFeature(int32_t, void*, int32_t) { return -1; }
}
