#include "liveplay/decoders.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Common/print_message.h"
#include "media/base/h264_limits.h"
#include "util/lock.h"

namespace ns_liveplay {

namespace {

constexpr int kEldFrameBytes = 1920;  // 480 stereo 16-bit samples

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

bool full_range(int range, int format) {
  return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

const AVPacket* packet_of(const data_t* in) {
  return in ? static_cast<const AVPacket*>(in->data) : nullptr;
}

// Copies extradata into a context (FFmpeg wants it padded and owns it).
bool set_extradata(AVCodecContext* ctx, const uint8_t* bytes, int size) {
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!ctx->extradata) return false;
  std::memcpy(ctx->extradata, bytes, size);
  ctx->extradata_size = size;
  return true;
}

// One packet in, at most one frame out: a single thread and low delay.
void one_in_one_out(AVCodecContext* ctx) {
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
}

// Decodes one packet of an audio context into frame: 0 with a frame, 1 without, < 0 an error.
int decode_audio_packet(AVCodecContext* ctx, AVPacket* packet, AVFrame* frame) {
  int r = avcodec_send_packet(ctx, packet);
  if (r == AVERROR(EAGAIN)) {
    // A frame still waits: take it (it is older than this packet), then send again.
    av_frame_unref(frame);
    avcodec_receive_frame(ctx, frame);
    r = avcodec_send_packet(ctx, packet);
  }
  if (r < 0) return r;
  av_frame_unref(frame);
  r = avcodec_receive_frame(ctx, frame);
  if (r == AVERROR(EAGAIN)) return 1;
  return r < 0 ? r : 0;
}

// Object type, rate, channels and frame length of an AudioSpecificConfig (the ELD form's
// frame-length flag picks 480 or 512 samples).
fdk_wrapper_t::stream_info parse_audio_specific_config(const uint8_t* bytes, size_t size) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  size_t bit = 0;
  auto read = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      v <<= 1;
      if (bit / 8 < size) v |= (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    }
    return v;
  };
  fdk_wrapper_t::stream_info info;
  info.aot = static_cast<int>(read(5));
  if (info.aot == 31) info.aot = 32 + static_cast<int>(read(6));
  const uint32_t index = read(4);
  info.sample_rate = index == 15 ? static_cast<int>(read(24)) : index < 13 ? kRates[index] : 0;
  info.channels = static_cast<int>(read(4));
  info.frame_size = info.aot == 39 ? (read(1) ? 480 : 512) : 1024;
  return info;
}

}  // namespace

int32_t codec_id_for_kind(int kind) {
  switch (kind) {
    case liveplay_kind::aac: return AV_CODEC_ID_AAC;
    case liveplay_kind::mirror_h264:
    case liveplay_kind::h264: return AV_CODEC_ID_H264;
    case liveplay_kind::picture: return AV_CODEC_ID_MJPEG;
    default: return 0;
  }
}

int kind_for_codec_id(int32_t codec_id) {
  switch (codec_id) {
    case AV_CODEC_ID_AAC: return liveplay_kind::aac;
    case AV_CODEC_ID_H264: return liveplay_kind::h264;
    case AV_CODEC_ID_MJPEG: return liveplay_kind::picture;
    default: return liveplay_rc::not_supported;
  }
}

int ffmpeg_result(int av_error) {
  // FFmpeg's small errno codes map as -n - 463; its four-letter tags are too large for that
  // and would turn positive, so they come back as -463 itself.
  if (av_error < 0 && av_error > -100000) return -av_error - 463 < 0 ? -av_error - 463 : liveplay_rc::ffmpeg_error;
  return liveplay_rc::ffmpeg_error;
}

// ---- decoder_base_t: raw PCM, copied ----

int decoder_base_t::init(int kind, void*) {
  kind_ = kind;
  initialised_ = true;
  return 0;
}

int decoder_base_t::decode(const data_t* in, liveplay_frame_t* out) {
  const AVPacket* p = packet_of(in);
  if (p == nullptr || out == nullptr) return liveplay_rc::missing_argument;
  if (p->size > 0 && p->data == nullptr) return liveplay_rc::missing_argument;
  // The bytes come from a sender: they go in only when the caller's buffer holds them.
  if (p->size < 0 || (p->size > 0 && (out->data == nullptr || p->size > out->size))) {
    out->size = 0;
    return liveplay_rc::unsupported_format;
  }
  if (p->size > 0) std::memcpy(out->data, p->data, p->size);
  out->size = p->size;
  out->format = in->kind;
  out->bits = in->flags;
  return 0;
}

// ---- alac_t ----

alac_t::~alac_t() { uninit(); }

int alac_t::uninit() {
  avcodec_free_context(&ctx_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  initialised_ = false;
  return 0;
}

int alac_t::init(int kind, void* param) {
  if (initialised_) return 0;
  if (param == nullptr) return liveplay_rc::missing_argument;
  kind_ = kind;
  const int32_t* w = static_cast<const int32_t*>(param);
  for (int i = 0; i < 12; ++i) print_message("alac", "ns_liveplay::alac_t::init", 1, "alac_t::init: %d, %d", i, w[i]);
  if (w[3] != 16 || w[0] != 2) return liveplay_rc::unsupported_format;
  // A frame length of 0 (the words come from the sender) cannot describe a stream.
  if (w[1] <= 0) return liveplay_rc::unsupported_format;
  // The 36-byte 'alac' cookie the decoder reads its parameters from.
  uint8_t cookie[36] = {};
  put_be32(cookie, 36);
  std::memcpy(cookie + 4, "alac", 4);
  put_be32(cookie + 12, static_cast<uint32_t>(w[1]));
  for (int i = 0; i < 6; ++i) cookie[16 + i] = static_cast<uint8_t>(w[2 + i]);
  cookie[22] = static_cast<uint8_t>(w[8] >> 8);
  cookie[23] = static_cast<uint8_t>(w[8]);
  put_be32(cookie + 24, static_cast<uint32_t>(w[9]));
  put_be32(cookie + 28, static_cast<uint32_t>(w[10]));
  put_be32(cookie + 32, static_cast<uint32_t>(w[11]));
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
  if (codec == nullptr) return liveplay_rc::no_decoder;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_ || !set_extradata(ctx_, cookie, sizeof cookie)) {
    uninit();
    return liveplay_rc::no_memory;
  }
  one_in_one_out(ctx_);
  av_channel_layout_default(&ctx_->ch_layout, 2);
  ctx_->sample_rate = w[11];
  const int r = avcodec_open2(ctx_, codec, nullptr);
  if (r < 0) {
    uninit();
    return ffmpeg_result(r);
  }
  initialised_ = true;
  return 0;
}

int alac_t::decode(const data_t* in, liveplay_frame_t* out) {
  if (!initialised_) return liveplay_rc::not_supported;
  const AVPacket* p = packet_of(in);
  if (p == nullptr || out == nullptr) return liveplay_rc::missing_argument;
  out->format = liveplay_format::pcm_s16;
  out->bits = 16;
  const int capacity = out->size;
  out->size = 0;
  if (p->data == nullptr || p->size <= 0) return liveplay_rc::decoder_failed;
  if (av_packet_ref(packet_, p) < 0) return liveplay_rc::no_memory;
  const int r = decode_audio_packet(ctx_, packet_, frame_);
  av_packet_unref(packet_);
  if (r != 0) return r < 0 ? liveplay_rc::decoder_failed : 0;
  const int channels = frame_->ch_layout.nb_channels;
  const int samples = frame_->nb_samples;
  const int bytes = samples * channels * 2;
  if (channels != 2 || out->data == nullptr || bytes > capacity) return liveplay_rc::unsupported_format;
  int16_t* dst = reinterpret_cast<int16_t*>(out->data);
  if (frame_->format == AV_SAMPLE_FMT_S16P) {
    const int16_t* l = reinterpret_cast<const int16_t*>(frame_->data[0]);
    const int16_t* rr = reinterpret_cast<const int16_t*>(frame_->data[1]);
    for (int i = 0; i < samples; ++i) {
      dst[2 * i] = l[i];
      dst[2 * i + 1] = rr[i];
    }
  } else if (frame_->format == AV_SAMPLE_FMT_S16) {
    std::memcpy(dst, frame_->data[0], bytes);
  } else {
    return liveplay_rc::unsupported_format;
  }
  out->size = bytes;
  return 0;
}

// ---- fdk_wrapper_t ----

fdk_wrapper_t::~fdk_wrapper_t() { uninit(); }

int fdk_wrapper_t::uninit() {
  avcodec_free_context(&ctx_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  swr_free(&swr_);
  info_ = stream_info();
  initialised_ = false;
  return 0;
}

int fdk_wrapper_t::open() {
  static const uint8_t kConfig[4] = {0xF8, 0xE8, 0x50, 0x00};
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return -1;
  ctx_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!ctx_ || !frame_ || !packet_) return -1;
  print_message("liveplay", "aac_eld_open", 1, "conf_len = %d", 4);
  if (!set_extradata(ctx_, kConfig, sizeof kConfig)) return -1;
  one_in_one_out(ctx_);
  av_channel_layout_default(&ctx_->ch_layout, 2);
  ctx_->sample_rate = 44100;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    print_message("liveplay", "aac_eld_open", 1, "Unable to set configRaw");
    return -1;
  }
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, ctx_->sample_rate, &ctx_->ch_layout, ctx_->sample_fmt,
                          ctx_->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    return -1;
  }
  // The decoder tells its stream parameters only with its first frame: they are read from the
  // configuration it accepted.
  info_ = parse_audio_specific_config(kConfig, sizeof kConfig);
  print_message("liveplay", "aac_eld_open", 1,
                "> stream info: channel = %d\tsample_rate = %d\tframe_size = %d\taot = %d\tbitrate = %d",
                info_.channels, info_.sample_rate, info_.frame_size, info_.aot, static_cast<int>(ctx_->bit_rate));
  return 0;
}

int fdk_wrapper_t::init(int kind, void*) {
  if (initialised_) return 0;
  kind_ = kind;
  if (open() != 0) {
    // The decoder cannot be had: the caller hears so (the receiver goes on).
    uninit();
    return liveplay_rc::decoder_failed;
  }
  initialised_ = true;
  return 0;
}

int fdk_wrapper_t::decode_frame(const uint8_t* in, int in_size, uint8_t* out, int out_capacity) {
  if (in_size <= 0) return 0;
  packet_->data = const_cast<uint8_t*>(in);
  packet_->size = in_size;
  const int r = decode_audio_packet(ctx_, packet_, frame_);
  packet_->data = nullptr;
  packet_->size = 0;
  if (r != 0) {
    if (r < 0) print_message("liveplay", "aac_eld_decode", 1, "aacDecoder_DecodeFrame : 0x%x", static_cast<unsigned>(-r));
    return 0;
  }
  const int samples = frame_->nb_samples;
  if (samples <= 0 || samples * 4 > out_capacity) return 0;
  uint8_t* dst[1] = {out};
  const int n = swr_convert(swr_, dst, samples, const_cast<const uint8_t**>(frame_->extended_data), samples);
  return n > 0 ? n * 4 : 0;
}

int fdk_wrapper_t::decode(const data_t* in, liveplay_frame_t* out) {
  if (!initialised_) {
    const int r = init(kind_, nullptr);
    if (r != 0) return r;
  }
  const AVPacket* p = packet_of(in);
  if (p == nullptr || out == nullptr) return liveplay_rc::missing_argument;
  out->format = liveplay_format::pcm_s16;
  out->bits = 16;
  const int capacity = out->data ? std::min(out->size, kEldFrameBytes) : 0;
  out->size = 0;
  // An empty packet: nothing to wait for.
  if (p->data == nullptr || p->size <= 0) return liveplay_rc::decoder_failed;
  out->size = decode_frame(p->data, p->size, out->data, capacity);
  return out->size > 0 ? 0 : liveplay_rc::decoder_failed;
}

// ---- ff_videodec_t ----

ff_videodec_t::~ff_videodec_t() { ff_videodec_t::uninit(); }

int ff_videodec_t::uninit() {
  if (owns_context_) avcodec_free_context(&ctx_);
  ctx_ = nullptr;
  av_frame_free(&frame_);
  av_frame_free(&spare_);
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_free(buffer_);
  buffer_ = nullptr;
  buffer_size_ = 0;
  got_picture_ = 0;
  initialised_ = false;
  return 0;
}

int ff_videodec_t::open(int32_t codec_id, void* lock) {
  owns_context_ = true;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codec_id));
  if (codec == nullptr) return liveplay_rc::no_decoder;
  ctx_ = avcodec_alloc_context3(codec);
  if (ctx_ == nullptr) return liveplay_rc::context_failed;
  one_in_one_out(ctx_);
  if (codec_id == AV_CODEC_ID_H264) {
    // The decoder refuses a picture larger than the receiver shows before it allocates for it.
    const h264_picture_limits limits = h264_get_picture_limits();
    ctx_->max_pixels = static_cast<int64_t>(limits.max_width) * limits.max_height;
  }
  ctx_->workaround_bugs = FF_BUG_AUTODETECT;
  ctx_->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
  int r = 0;
  if (lock) {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(*static_cast<tqn::thread_mutex_recursive*>(lock));
    r = avcodec_open2(ctx_, codec, nullptr);
  } else {
    r = avcodec_open2(ctx_, codec, nullptr);
  }
  if (r < 0) {
    avcodec_free_context(&ctx_);
    return ffmpeg_result(r);
  }
  return 0;
}

int ff_videodec_t::init(int kind, void* param) {
  if (initialised_) return 0;
  kind_ = kind;
  const int32_t id = codec_id_for_kind(kind);
  const int r = open(id == 0 ? AV_CODEC_ID_NONE : id, param);
  if (r != 0) return r;
  initialised_ = true;
  return 0;
}

int ff_videodec_t::flush() {
  if (ctx_) avcodec_flush_buffers(ctx_);
  return 0;
}

int ff_videodec_t::send_and_receive(const AVPacket* packet) {
  if (!frame_) frame_ = av_frame_alloc();
  if (!spare_) spare_ = av_frame_alloc();
  if (!frame_ || !spare_) return AVERROR(ENOMEM);
  got_picture_ = 0;
  int r = avcodec_send_packet(ctx_, packet);
  if (r == AVERROR(EAGAIN)) {
    // The decoder still holds a frame: take it, then the packet goes in after all.
    av_frame_unref(spare_);
    if (avcodec_receive_frame(ctx_, spare_) == 0) {
      std::swap(frame_, spare_);
      got_picture_ = 1;
    }
    r = avcodec_send_packet(ctx_, packet);
  }
  if (r < 0) return r;
  av_frame_unref(spare_);
  const int rr = avcodec_receive_frame(ctx_, spare_);
  if (rr == 0) {
    std::swap(frame_, spare_);
    got_picture_ = 1;
  } else if (rr != AVERROR(EAGAIN) && rr != AVERROR_EOF) {
    return rr;
  }
  return packet ? packet->size : 0;
}

int ff_videodec_t::decode(const data_t* in, liveplay_frame_t*) {
  const AVPacket* p = packet_of(in);
  if (p == nullptr || in->info == nullptr) return liveplay_rc::missing_argument;
  const stream_desc_t* desc = static_cast<const stream_desc_t*>(in->info);
  if (!initialised_) {
    const int kind = kind_for_codec_id(desc->video_codec_id);
    if (kind < 0) return liveplay_rc::missing_argument;
    const int r = init(kind, nullptr);
    if (r != 0) return r;
  }
  if (ctx_ == nullptr) return liveplay_rc::missing_argument;
  const int r = send_and_receive(p);
  // Unsignalled range is the video range (H.264 without it is limited); only JPEG's full-range
  // formats and an explicit full range count as full.
  limited_range_ = !full_range(ctx_->color_range, ctx_->pix_fmt);
  if (got_picture_) {
    print_message("ffdec_wrapper", "ns_liveplay::ff_videodec_t::decode", 1,
                  "ff_videodec_t::decode success: %d, %d, %d, %d, %lld, %lld, %d", r, frame_->width, frame_->height,
                  frame_->format, static_cast<long long>(frame_->best_effort_timestamp),
                  static_cast<long long>(p->pts), calls_);
  } else {
    print_message("ffdec_wrapper", "ns_liveplay::ff_videodec_t::decode", 1,
                  "ff_videodec_t::decode fail: %d, %d, %d, %d, %d, %lld, %lld", r, p->size, ctx_->width, ctx_->height,
                  calls_, static_cast<long long>(p->pts), static_cast<long long>(p->dts));
  }
  ++calls_;
  return r < 0 ? ffmpeg_result(r) : r;
}

int ff_videodec_t::output(liveplay_frame_t* out) {
  if (!got_picture_ || frame_ == nullptr || out == nullptr) return liveplay_rc::unsupported_format;
  const int w = frame_->width, h = frame_->height;
  if (w <= 0 || h <= 0) return liveplay_rc::unsupported_format;
  out->format = liveplay_format::yuv420;
  out->width = w;
  out->height = h;
  if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) {
    for (int i = 0; i < 3; ++i) {
      out->plane[i] = frame_->data[i];
      out->stride[i] = frame_->linesize[i];
    }
  } else {
    if (sws_ == nullptr) {
      // The range stays as it came (full-range pictures stay full), so only the chroma
      // subsampling changes.
      const bool full = full_range(frame_->color_range, frame_->format);
      sws_ = sws_getContext(w, h, static_cast<AVPixelFormat>(frame_->format), w, h,
                            full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (sws_ == nullptr) return liveplay_rc::no_memory;
    }
    // The buffer holds the even-rounded height, so a reader of whole 2 x 2 blocks and the
    // chroma rows of an odd height stay inside it.
    const int stride = FFALIGN(w, 32);
    const int even_h = (h + 1) & ~1;
    const size_t luma = static_cast<size_t>(even_h) * stride;
    const size_t need = luma * 3 / 2;
    if (buffer_size_ < need) {
      av_free(buffer_);
      buffer_ = static_cast<uint8_t*>(av_mallocz(need));
      buffer_size_ = buffer_ ? need : 0;
      if (buffer_ == nullptr) return liveplay_rc::no_buffer;
    }
    uint8_t* planes[4] = {buffer_, buffer_ + luma, buffer_ + luma + luma / 4, nullptr};
    int strides[4] = {stride, stride / 2, stride / 2, 0};
    const int rows = sws_scale(sws_, frame_->data, frame_->linesize, 0, h, planes, strides);
    if (rows <= 0) return liveplay_rc::conversion_failed;
    if (even_h != h) std::memcpy(planes[0] + static_cast<size_t>(h) * stride, planes[0] + static_cast<size_t>(h - 1) * stride, stride);
    for (int i = 0; i < 3; ++i) {
      out->plane[i] = planes[i];
      out->stride[i] = strides[i];
    }
  }
  pts_ = frame_->best_effort_timestamp;
  duration_ = frame_->pkt_duration;
  return 0;
}

int ff_videodec_t::timing(liveplay_timing_t* t) {
  if (t) {
    t->pts = pts_;
    t->duration = duration_;
  }
  return 0;
}

// ---- ff_audiodec_t ----

ff_audiodec_t::~ff_audiodec_t() { ff_audiodec_t::uninit(); }

int ff_audiodec_t::init(int kind, void*) { return ff_videodec_t::init(kind, nullptr); }

int ff_audiodec_t::uninit() {
  ff_videodec_t::uninit();
  swr_free(&swr_);
  av_free(samples_);
  samples_ = nullptr;
  samples_size_ = 0;
  return 0;
}

int ff_audiodec_t::decode(const data_t* in, liveplay_frame_t*) {
  const AVPacket* p = packet_of(in);
  if (p == nullptr || in->info == nullptr) return liveplay_rc::missing_argument;
  const stream_desc_t* desc = static_cast<const stream_desc_t*>(in->info);
  if (!initialised_) {
    const int kind = kind_for_codec_id(desc->audio_codec_id);
    if (kind < 0) return liveplay_rc::missing_argument;
    const int r = open(desc->audio_codec_id, nullptr);
    if (r != 0) return r;
    kind_ = kind;
    initialised_ = true;
  }
  if (ctx_ == nullptr) return liveplay_rc::missing_argument;
  const int r = send_and_receive(p);
  if (got_picture_) {
    print_message("ffdec_wrapper", "ns_liveplay::ff_audiodec_t::decode", 1, "ff_audiodec_t::decode success, %d, %d, %d, %lld",
                  r, frame_->nb_samples, frame_->ch_layout.nb_channels, static_cast<long long>(p->pts));
  } else {
    print_message("ffdec_wrapper", "ns_liveplay::ff_audiodec_t::decode", 1, "ff_audiodec_t::decode fail: %d, %d, %lld", r,
                  p->size, static_cast<long long>(p->pts));
  }
  ++calls_;
  return r < 0 ? ffmpeg_result(r) : r;
}

int ff_audiodec_t::output(liveplay_frame_t* out) {
  if (!got_picture_ || frame_ == nullptr || out == nullptr || frame_->nb_samples <= 0) return liveplay_rc::unsupported_format;
  const int channels = frame_->ch_layout.nb_channels;
  if (channels <= 0) return liveplay_rc::unsupported_format;
  if (swr_ == nullptr) {
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, std::min(channels, 2));
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, frame_->sample_rate, &frame_->ch_layout,
                            static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
      return liveplay_rc::no_decoder;
    }
  }
  const size_t need = static_cast<size_t>(channels) * frame_->nb_samples * 2 * sizeof(int16_t);
  if (samples_size_ < need) {
    av_free(samples_);
    samples_ = static_cast<uint8_t*>(av_malloc(need));
    samples_size_ = samples_ ? need : 0;
    if (samples_ == nullptr) return liveplay_rc::no_buffer;
  }
  uint8_t* dst[1] = {samples_};
  const int n = swr_convert(swr_, dst, frame_->nb_samples, const_cast<const uint8_t**>(frame_->extended_data),
                            frame_->nb_samples);
  if (n <= 0) return liveplay_rc::unsupported_format;
  out->format = liveplay_format::pcm_s16;
  out->bits = 16;
  out->data = samples_;
  out->size = n * std::min(channels, 2) * 2;
  pts_ = frame_->best_effort_timestamp;
  duration_ = frame_->pkt_duration;
  return 0;
}

std::unique_ptr<decoder_base_t> make_decoder(int kind) {
  switch (kind) {
    case liveplay_kind::alac: return std::make_unique<alac_t>();
    case liveplay_kind::aac_eld: return std::make_unique<fdk_wrapper_t>();
    case liveplay_kind::aac: return std::make_unique<ff_audiodec_t>();
    case liveplay_kind::pcm: return std::make_unique<decoder_base_t>();
    case liveplay_kind::mirror_h264:
    case liveplay_kind::h264:
    case liveplay_kind::picture: return std::make_unique<ff_videodec_t>();
    default: return nullptr;
  }
}

}  // namespace ns_liveplay
