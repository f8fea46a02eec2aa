// The player's video output: records are copied into the media engine's Skylent video source,
// whose worker calls back (InputData) to decode one record into an I420 frame from the engine's
// pool. The decoders belong to the direct player; the sink only looks them up by kind.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "liveplay/decoders.h"
#include "liveplay/liveplay.h"
#include "media/source/skylent_video_source.h"

namespace ns_liveplay {

class video_sink_t : public Pelam::ISkylentVideoSourceTranscodePlugin,
                     public Pelam::ISkylentVideoSourceObserver_RealTime {
 public:
  video_sink_t() = default;
  virtual ~video_sink_t();
  video_sink_t(const video_sink_t&) = delete;
  video_sink_t& operator=(const video_sink_t&) = delete;

  virtual bool is_lacking() { return false; }
  // Makes and starts the source, then attaches the list's targets: 0, -5 without a source, or
  // update's result.
  virtual int init(liveplay_render_list_t* list);
  virtual int uninit();
  // Queues a copy of the record (and of its packet) on the source.
  virtual int receive(const data_t* record);
  virtual int control(int code);
  // Attaches (action 1) or detaches (0) the listed targets: -26 for a count outside 1..16,
  // -399 when a target cannot be connected.
  virtual int update(liveplay_render_list_t* list);
  virtual decoder_base_t* find_decoder(int kind);
  // Registers the decoder under its kind; a registered decoder of another video kind goes (its
  // queued records then fail and their packets are freed).
  virtual void add_decoder(decoder_base_t* decoder);
  virtual void sync(int ms);
  // Unregisters a decoder before its owner destroys it: waits for a decode in progress.
  void remove_decoder(decoder_base_t* decoder);

  size_t target_count() const { return targets_.size(); }
  Pelam::ISkylentVideoSource* source() const { return source_; }

  // The source's plug-in, on its worker thread.
  Pelam::HRESULT Prepare() override { return 0; }
  Pelam::HRESULT Reset() override;
  Pelam::HRESULT InputData(const uint8_t* data, uint32_t length, int32_t rotation, uint32_t pts_ms,
                           Pelam::IVideoFrameAllocator* allocator) override;
  Pelam::HRESULT FetchFrame(Pelam::IVideoFrame** frame, uint32_t* pts_ms) override;
  Pelam::HRESULT ReleasePacket(const uint8_t* data, uint32_t length) override;
  Pelam::HRESULT OnUpdateSyncTimestamp(uint32_t stream_ms) override;

 private:
  // Plug-in state (the source uses it one record at a time).
  std::mutex frame_lock_;
  bool frame_ready_ = false;
  uint32_t frame_time_ = 0;
  uint32_t end_time_ = 0;
  Pelam::IVideoFrame* frame_ = nullptr;

  // Held by InputData across decode and output, and by remove_decoder.
  std::mutex decoder_lock_;
  std::map<int, decoder_base_t*> decoders_;

  std::set<void*> targets_;
  Pelam::ISkylentVideoSource* source_ = nullptr;
  uint32_t last_time_ = 0;
};

}  // namespace ns_liveplay
