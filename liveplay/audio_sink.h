// The player's audio output: carries audio packets from the receiver's thread to the playout
// engine. receive copies a packet into a ring and returns; the engine's device thread pulls the
// queued packets into its packet buffer and calls back to decode each one when it plays it.
// Every played chunk goes to the PCM consumer (when there is one), and the engine's playout
// clock goes to the video sink for lip sync.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "liveplay/decoders.h"
#include "liveplay/liveplay.h"
#include "liveplay/liveplay_data.h"
#include "liveplay/video_sink.h"
#include "tivornplayback/tivornplayback.h"
#include "util/lock.h"
#include "util/ring_queue.h"

namespace ns_liveplay {

// The common base of the player's sinks.
class device_sink_t {
 public:
  virtual ~device_sink_t() = default;
  virtual bool is_lacking() const = 0;
};

class audio_direct_sink_t : public device_sink_t, public webrtc::IDataSink {
 public:
  static constexpr size_t kQueueSlots = 16384;

  explicit audio_direct_sink_t(liveplay_data_it* tap);
  ~audio_direct_sink_t() override;
  audio_direct_sink_t(const audio_direct_sink_t&) = delete;
  audio_direct_sink_t& operator=(const audio_direct_sink_t&) = delete;

  bool is_lacking() const override { return lacking_; }

  int create_engine();
  int open(int channels, int sample_rate);
  int receive(const data_t* record);
  int flush();
  int set_volume(int volume);
  int set_start_sequence(int32_t sequence);
  int set_device(int device);
  void attach(decoder_base_t* decoder);
  void detach();
  void set_video(video_sink_t* video);

  // IDataSink
  int on_lack_of_data() override;
  int on_discard_data(const void* record) override;
  int reserved(void*) override { return 0; }
  int on_rendering_data(int sample_rate, int channels, int bits, const void* pcm, int length) override;

  // The values last given (for the player's tests), and the engine.
  int volume() const { return volume_; }
  int device() const { return device_; }
  int32_t start_sequence() const { return start_sequence_; }
  decoder_base_t* decoder() const { return decoder_; }
  webrtc::ISimpleTivornPlayback* engine() const { return engine_; }

 private:
  static int decode_cb(void* self, const uint8_t* payload, int16_t length, int16_t* out, int capacity);
  void release_engine();
  void drain_queue();
  void sync_playback();

  // Made at construction: the producer pushes without the lock while the device thread pops.
  std::unique_ptr<tqn::ring_queue_t<data_t>> queue_;
  bool opened_ = false;
  std::atomic<bool> lacking_{false};
  webrtc::create_tivorn_fn create_ = nullptr;
  webrtc::destroy_tivorn_fn destroy_ = nullptr;
  tqn::thread_mutex_recursive lock_;
  liveplay_data_it* tap_ = nullptr;
  webrtc::ISimpleTivornPlayback* engine_ = nullptr;
  decoder_base_t* decoder_ = nullptr;
  video_sink_t* video_ = nullptr;
  int volume_ = -1;
  int device_ = -999;
  int32_t start_sequence_ = 0;
};

}  // namespace ns_liveplay
