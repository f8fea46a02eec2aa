// The working half of the media player: chooses and owns one decoder each for audio, video and
// pictures, turns every played record into an FFmpeg packet for the right sink, and keeps a
// small disk cache of the photos a sender pushes ahead. Runs under the player's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "liveplay/audio_sink.h"
#include "liveplay/decoders.h"
#include "liveplay/liveplay.h"
#include "liveplay/video_sink.h"
#include "util/lock.h"

namespace ns_liveplay {

class directplay_t {
 public:
  directplay_t();
  virtual ~directplay_t();
  directplay_t(const directplay_t&) = delete;
  directplay_t& operator=(const directplay_t&) = delete;

  virtual int init(liveplay_init_t* record);
  virtual int play(data_t* record);
  virtual int stop();
  virtual int set(int option, void* value);

  // For tests: the sinks, the cached keys, the current decoders.
  video_sink_t* video_sink() const { return video_.get(); }
  audio_direct_sink_t* audio_sink() const { return audio_.get(); }
  size_t photo_count() const { return photos_.size(); }
  bool has_photo(const std::string& key) const { return photos_.count(key) != 0; }
  const std::string& cache_folder() const { return folder_; }
  decoder_base_t* audio_decoder() const { return audio_decoder_.get(); }
  decoder_base_t* video_decoder() const { return video_decoder_.get(); }
  int32_t last_audio_flags() const { return last_audio_flags_; }

 private:
  struct photo_t {
    std::string path;
    int32_t size = 0;
    int32_t flags = 0;
    uint32_t sequence = 0;
  };
  int play_audio(data_t* record);
  int play_video(data_t* record);
  int play_picture(data_t* record);
  // Replaces the decoder in slot with one for kind (kept when it already is): 0, -14 for an
  // unknown kind, or the new decoder's init error.
  int choose(std::unique_ptr<decoder_base_t>* slot, int kind, bool* changed);
  // Destroys a decoder the video sink may still refer to.
  void drop_video_decoder(std::unique_ptr<decoder_base_t>* slot);
  int store_picture(const std::string& key, const data_t* record);
  int read_picture(const std::string& key, std::vector<uint8_t>* out);
  void evict_oldest();
  std::string photo_path(const std::string& key) const;

  std::map<std::string, photo_t> photos_;
  uint32_t sequence_ = 0;
  std::unique_ptr<audio_direct_sink_t> audio_;
  std::unique_ptr<video_sink_t> video_;
  std::unique_ptr<decoder_base_t> audio_decoder_, video_decoder_, picture_decoder_;
  tqn::thread_mutex_recursive codec_lock_;
  stream_desc_t desc_;
  std::string folder_ = "..\\cache\\";
  int32_t audio_params_[40] = {};
  bool first_audio_packet_ = false;
  // The mirroring stream's parameter sets asked for more than the receiver shows: its packets
  // are dropped until a set within the limits comes.
  bool video_refused_ = false;
  int32_t last_audio_flags_ = 0;
};

}  // namespace ns_liveplay
