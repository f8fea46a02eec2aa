// The player's decoders: one small family behind decoder_base_t. The direct player makes one
// per kind of media; the sinks call decode and output. Input is a data_t whose data is an
// FFmpeg packet (AVPacket*); output is a liveplay_frame_t.
//
//   kind 1     alac_t          Apple Lossless, 16-bit stereo (FFmpeg's ALAC decoder)
//   kind 2     fdk_wrapper_t   AAC-ELD 44100 Hz stereo, 480 samples a frame (FFmpeg's AAC decoder)
//   kind 3     ff_audiodec_t   AAC from a stream description
//   kind 4     decoder_base_t  raw 16-bit PCM, copied
//   256, 257   ff_videodec_t   H.264
//   4096       ff_videodec_t   JPEG
#pragma once

#include <cstdint>
#include <memory>

#include "liveplay/liveplay.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace ns_liveplay {

// The stream description handed on with every video and picture record: codec ids are FFmpeg's
// (AV_CODEC_ID_*); time stamps are in time_base_num / time_base_den seconds (milliseconds).
struct stream_desc_t {
  int32_t audio_codec_id = 0;
  int32_t video_codec_id = 0;
  int32_t channels = 0;
  int32_t sample_rate = 0;
  int32_t time_base_num = 1;
  int32_t time_base_den = 1000;
};

// FFmpeg's codec id for a play kind (0 for none), and the kind for a codec id (-31 for none).
int32_t codec_id_for_kind(int kind);
int kind_for_codec_id(int32_t codec_id);
// A negative FFmpeg error as a player result (-n - 463, kept negative).
int ffmpeg_result(int av_error);

class decoder_base_t {
 public:
  decoder_base_t() = default;
  virtual ~decoder_base_t() = default;
  decoder_base_t(const decoder_base_t&) = delete;
  decoder_base_t& operator=(const decoder_base_t&) = delete;

  virtual int kind() const { return kind_; }
  virtual int init(int kind, void* param);
  virtual int uninit() { return 0; }
  virtual int flush() { return 0; }
  virtual int reserved(int, int) { return 0; }
  // The copying decoder: the packet's bytes into out->data (capacity out->size).
  virtual int decode(const data_t* in, liveplay_frame_t* out);
  virtual int output(liveplay_frame_t*) { return 0; }
  virtual int timing(liveplay_timing_t*) { return 0; }
  virtual bool is_limited_range() const { return false; }

 protected:
  int32_t kind_ = liveplay_kind::pcm;
  bool initialised_ = false;
};

// Apple Lossless. init's parameter is the direct player's audio words: word 0 the channel
// count, words 1..11 the eleven stream parameters in "fmtp" order.
class alac_t : public decoder_base_t {
 public:
  alac_t() { kind_ = liveplay_kind::alac; }
  ~alac_t() override;
  int init(int kind, void* param) override;
  int uninit() override;
  int decode(const data_t* in, liveplay_frame_t* out) override;

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

// AAC-ELD: each wrapper owns its decoder, configured with the AudioSpecificConfig F8 E8 50 00
// (object type 39, 44100 Hz, 2 channels, 480-sample frames); output is 16-bit interleaved.
class fdk_wrapper_t : public decoder_base_t {
 public:
  fdk_wrapper_t() { kind_ = liveplay_kind::aac_eld; }
  ~fdk_wrapper_t() override;
  int init(int kind, void* param) override;
  int uninit() override;
  int decode(const data_t* in, liveplay_frame_t* out) override;

  // What the opened decoder reports (0 before).
  struct stream_info {
    int channels = 0;
    int sample_rate = 0;
    int frame_size = 0;
    int aot = 0;
  };
  stream_info info() const { return info_; }

 private:
  int open();
  // Decodes one packet into out (1920 bytes at most); the bytes produced, 0 for none.
  int decode_frame(const uint8_t* in, int in_size, uint8_t* out, int out_capacity);

  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* swr_ = nullptr;
  stream_info info_;
};

// H.264 and JPEG. init's parameter is the codec-open lock (tqn::thread_mutex_recursive*, may
// be null).
class ff_videodec_t : public decoder_base_t {
 public:
  ff_videodec_t() { kind_ = liveplay_kind::h264; }
  ~ff_videodec_t() override;
  int init(int kind, void* param) override;
  int uninit() override;
  int flush() override;
  int decode(const data_t* in, liveplay_frame_t* out) override;
  int output(liveplay_frame_t* out) override;
  int timing(liveplay_timing_t* t) override;
  bool is_limited_range() const override { return limited_range_; }

 protected:
  // Opens the decoder for codec_id under the lock.
  int open(int32_t codec_id, void* lock);
  // Sends the packet and takes the frame it makes; no packet is lost when the decoder still
  // held a frame. Returns FFmpeg's result; got_picture_ tells whether a frame came.
  int send_and_receive(const AVPacket* packet);

  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* spare_ = nullptr;
  int64_t pts_ = 0;
  int64_t duration_ = 0;
  int32_t calls_ = 0;
  int32_t got_picture_ = 0;
  bool owns_context_ = false;
  bool limited_range_ = false;
  SwsContext* sws_ = nullptr;
  uint8_t* buffer_ = nullptr;
  size_t buffer_size_ = 0;
};

// AAC through a stream description (the first word names the audio codec).
class ff_audiodec_t : public ff_videodec_t {
 public:
  ff_audiodec_t() { kind_ = liveplay_kind::aac; }
  ~ff_audiodec_t() override;
  // The direct player hands audio decoders its audio words, not the codec-open lock: the
  // parameter is not read.
  int init(int kind, void* param) override;
  int uninit() override;
  int decode(const data_t* in, liveplay_frame_t* out) override;
  int output(liveplay_frame_t* out) override;

 private:
  SwrContext* swr_ = nullptr;
  uint8_t* samples_ = nullptr;
  size_t samples_size_ = 0;
};

// The decoder for a play kind (null for a kind none serves).
std::unique_ptr<decoder_base_t> make_decoder(int kind);

}  // namespace ns_liveplay
