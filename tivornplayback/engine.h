// The playout engine's object. Users reach it through ISimpleTivornPlayback; the header is
// here for the engine's own tests, which look at its packet buffer and depth control.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/neteq/neteq.h"
#include "tivornplayback/packet_buffer.h"
#include "tivornplayback/tivornplayback.h"
#include "util/lock.h"

struct SwrContext;

namespace webrtc {

// The level of a stream of chunks, 0..9.
struct AudioLevel {
  int16_t max = 0;
  int16_t count = 0;
  int8_t level = 0;
  int16_t full = 0;
  int16_t gain = 1024;
  void feed(const int16_t* x, size_t n);
};

// A push resampler over libswresample, fed 10-ms chunks of interleaved int16.
class push_resampler_t {
 public:
  ~push_resampler_t();
  // 0, or -1 for rates or channel counts it cannot convert. The same set-up again keeps the
  // converter (and its history).
  int init(int src_rate, int dst_rate, int channels);
  // Samples written to out (interleaved), or -1.
  int push(const int16_t* in, int samples, int16_t* out, int capacity);
  bool ready() const { return src_ > 0; }

 private:
  SwrContext* swr_ = nullptr;
  int src_ = 0, dst_ = 0, ch_ = 0;
};

class CTivornPlayback final : public ISimpleTivornPlayback,
                              public plat::audio::audio_buffer_it,
                              public plat::audio::device_change_it {
 public:
  static constexpr uint32_t kFifoBytes = 153600;
  static constexpr int kDecodeSamples = 61440;
  static constexpr int kConvSamples = 122880;
  static constexpr int kMaxCodecs = 6;

  CTivornPlayback();
  ~CTivornPlayback();

  int Init(IDataSink* sink, bool silent) override;
  int Terminate() override;
  int ReceivedRTPPacket(int sequence, int timestamp, int payload_type, const void* payload,
                        int length, int extra) override;
  int InsertPacket(int sequence, int64_t timestamp, int payload_type, const void* payload,
                   unsigned length, int extra) override;
  int GetPlayoutTimestamp(int* time) override;
  int GetPlayoutTimestamp64(uint64_t* time) override;
  int GetOutputLevel(int* level) override;
  int RegisterCodec(const tivorn_codec_t* codec) override;
  int DeRegisterCodec(const tivorn_codec_t* codec) override;
  int SetPlayoutDevice(int index) override;
  int StartPlayout() override;
  int StopPlayout() override;
  int SetReceiveCodec(int payload_type, int sample_rate, int channels) override;
  int Reset() override;
  int SetVolume(int volume) override;
  int GetVolume(int* volume) override;
  int ConvertToPcm16(const void* src, int src_bytes, int16_t* dst, int dst_samples,
                     unsigned format, int channels) override;
  int SetStartSequence(int sequence) override;
  int ToMilliseconds(int64_t base_ms, int rtp_timestamp, int payload_type,
                     int64_t* result) override;
  int SetDelayRange(int min_ms, int max_ms) override;
  int SetMode(int mode) override;
  void Destroy(int flag) override;
  int GetReceiveCodec(int payload_type, int* rate, unsigned* channels) override;
  int IsAudioActive(uint32_t* active) override;

  // The device side.
  int32_t set_playout_sample_rate(uint32_t hz) override;
  int32_t set_playout_channels(uint8_t channels) override;
  int32_t request_playout_data(uint32_t frames) override;
  int32_t get_playout_data(void* dst) override;
  void OnDeviceChange(int kind) override;

  // The fill of the FIFO (under the packet lock); bytes written.
  int fill(uint8_t* out, int need);

  // For tests.
  struct depth_t {
    bool buffering;
    int target, min_level, max_level, lowering, refill, min_delay, max_delay;
  };
  depth_t depth() const;
  void set_depth_for_test(int target, bool buffering);
  const packet_buffer_t& packet_buffer() const { return pb_; }
  plat::audio::device_t* device() const { return dev_.get(); }
  plat::neteq::neteq_t* neteq() const { return neteq_.get(); }
  int16_t output_max_for_test() const { return out_meter_.full; }

 private:
  int fill_own(uint8_t* out, int need);
  int fill_neteq(uint8_t* out, int need);
  int convert_and_resample(int s, int16_t* out, int capacity);
  int find_codec(int payload_type) const;
  void discard(const uint8_t* payload);
  void rebuild_device_table();
  int setup_resampler_locked();
  int64_t now_ms();

  // The playout buffer: device format, FIFO, packet buffer, codecs, clock, meters, sink.
  std::mutex out_mu_;  // the output lock
  std::atomic<uint32_t> play_rate_{0};
  std::atomic<int> fifo_channels_{0};
  std::atomic<int> device_channels_{0};
  std::atomic<int> bytes_per_frame_{0};
  // Whether the last fill played decoded audio (read by the owner's pull on other threads).
  std::atomic<uint32_t> audio_active_{0};
  // Only the render thread touches these (request, then fetch).
  std::vector<uint8_t> out_buf_, stage_;
  size_t out_bytes_ = 0;
  int out_frames_ = 0;
  uint32_t fifo_w_ = 0, fifo_r_ = 0;
  std::unique_ptr<uint8_t[]> fifo_;

  tqn::thread_mutex_recursive pkt_mu_;  // the packet lock
  packet_buffer_t pb_;
  bool decoded_in_fill_ = false;  // under the packet lock
  tivorn_codec_t codecs_[kMaxCodecs] = {};
  int ncodecs_ = 0;
  int current_ = kMaxCodecs;
  int64_t clock_ = 0;
  uint16_t last_seq_ = 0;
  tivorn_packet_t last_{};
  std::unique_ptr<uint8_t[]> last_payload_;
  AudioLevel out_meter_, dec_meter_;
  IDataSink* sink_ = nullptr;
  bool buffering_ = true;
  int target_ = 3, min_level_ = 3, max_level_ = 200, lowering_ = 0, refill_ = 0;
  int min_delay_ = 1000, max_delay_ = 4000;
  std::unique_ptr<int16_t[]> decode_buf_, conv_buf_;
  int conv_left_ = 0;
  push_resampler_t rs_;
  int mode_ = 0;
  std::unique_ptr<plat::neteq::neteq_t> neteq_;
  std::unique_ptr<uint8_t[]> neteq_mem_;
  std::unique_ptr<uint8_t[]> rtp_buf_;
  size_t rtp_cap_ = 0;
  int64_t base_ms_ = 0;
  uint32_t base_rtp_ = 0;
  uint32_t last_tick_ = 0;
  uint64_t tick_wraps_ = 0;

  std::unique_ptr<plat::audio::device_t> dev_;
  bool inited_ = false;
  bool util_started_ = false;
  std::mutex eng_mu_;  // the engine lock
  bool silent_ = false;
  tivorn_codec_t silk_{}, opus_{};
  struct device_entry_t {
    int32_t index;
    int32_t private_[2];
  };
  int device_count_ = 0;
  device_entry_t device_table_[32] = {};
  char usb_guid_[128] = {};
};

}  // namespace webrtc
