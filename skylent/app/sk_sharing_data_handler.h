// sk_sharing_data_handler - hands rendered pictures and played-out sound to the room
// application through two named shared sections, and tells it about them through the
// instance's callback (send_data for small blocks, on_message for messages).
//
// Picture section ("skylentasshm<pid>", 64 MiB): one picture at offset 0, a 136-byte header
// and the I420 pixels, rewritten for every picture and announced with a 4-byte picture-ready
// block. Sound section ("skylentaudioshm<pid>", 1 MiB): a 16-byte ring header and 511 slots of
// 2048 bytes that the room application drains by its read offset.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/critical_section.h"
#include "liveplay/liveplay_data.h"

class CFileMapping;
namespace Pelam {
class IVideoFrame;
}

// The instance's forwarding of the two callbacks; 1 and -9999 mean not delivered.
class sk_sharing_data_sink {
 public:
  virtual int32_t send_data(const uint8_t* bytes, uint32_t length) = 0;
  virtual int32_t on_message(int32_t message, int32_t value, const uint8_t* bytes,
                             uint32_t length) = 0;

 protected:
  ~sk_sharing_data_sink() = default;
};

// The render view's listener.
class video_render_content_sink {
 public:
  virtual void on_video_render_started() = 0;
  virtual void on_video_render_stoped() = 0;
  virtual void on_video_render_resized() = 0;
  virtual void on_video_render_frame(Pelam::IVideoFrame* frame) = 0;

 protected:
  ~video_render_content_sink() = default;
};

// The player's sound sink with the chunk's values as separate arguments.
class sk_audio_sink {
 public:
  virtual void on_audio_chunk(uint32_t sample_rate, uint32_t channels, uint32_t bits_per_sample,
                              uint32_t length, const uint8_t* data) = 0;

 protected:
  ~sk_audio_sink() = default;
};

struct sk_rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const sk_rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

namespace sk_share {
constexpr uint32_t kPictureSectionSize = 0x4000000;
constexpr uint32_t kSoundSectionSize = 0x100000;
constexpr uint32_t kPictureHeaderSize = 136;
constexpr uint32_t kRingHeader = 16;
constexpr uint32_t kSlotSize = 2048;
constexpr uint32_t kSlotPayload = 54;                       // chunk offset within a slot
constexpr uint32_t kMaxChunk = kSlotSize - kSlotPayload;    // 1994
constexpr int32_t kMsgContentFrame = 778;
constexpr int32_t kMsgPictureSection = 1000;
constexpr int32_t kMsgPictureSectionClosed = 1001;
constexpr int32_t kMsgSoundSection = 1002;
constexpr int32_t kMsgSoundSectionClosed = 1003;

// Writes the picture header at dst (136 bytes) for a device frame and shared frame; returns the
// total size field (137 + image size).
uint32_t write_picture_header(uint8_t* dst, const sk_rect& device, const sk_rect& shared,
                              uint32_t sequence);
}  // namespace sk_share

class sk_sharing_data_handler final : public video_render_content_sink,
                                      public sk_audio_sink,
                                      public liveplay_data_it {
 public:
  explicit sk_sharing_data_handler(sk_sharing_data_sink* sink);
  ~sk_sharing_data_handler() override;

  // Capability 57 and 58, start flag bit 1.
  void enable_push_as_data(bool enable);
  void set_as_shmname(const uint8_t* name, int32_t length);
  void enable_push_audio_data(bool enable) { push_sound_.store(enable); }
  // The main window whose screen rectangle frames the 778 message (set by the instance's start).
  void set_main_window(uintptr_t window) { main_window_.store(window); }

  void on_video_render_started() override;
  void on_video_render_stoped() override;
  void on_video_render_resized() override;
  void on_video_render_frame(Pelam::IVideoFrame* frame) override;

  void on_audio_chunk(uint32_t sample_rate, uint32_t channels, uint32_t bits_per_sample,
                      uint32_t length, const uint8_t* data) override;
  void on_sound_chunk(const liveplay_sound_chunk_t& chunk) override;

  bool send_data(const uint8_t* bytes, uint32_t length);
  bool send_message(int32_t message, const uint8_t* bytes, uint32_t length);

  // For tests and the room's view of things.
  const std::wstring& picture_section_name() const { return picture_name_; }
  const std::wstring& sound_section_name() const { return sound_name_; }
  bool pictures_active() const { return pictures_active_; }
  bool sound_active() const { return sound_active_; }

 private:
  void start_push_as_data();
  void push_as_data(Pelam::IVideoFrame* frame);
  // Stores a changed shared region (and the device frame); true when it changed.
  bool take_region(Pelam::IVideoFrame* frame);
  void generate_image_block(Pelam::IVideoFrame* frame);
  void send_content_frame();
  void stop_push_as_data();
  void release_current_frame();

  void start_push_audio_data();
  void generate_audio_block(const liveplay_sound_chunk_t& chunk);
  void init_audio_buffer(const liveplay_sound_chunk_t& chunk);
  uint32_t write_to_audio_buffer(const liveplay_sound_chunk_t& chunk);
  void stop_push_audio_data();

  sk_sharing_data_sink* sink_;
  bool push_pictures_ = false;
  bool pictures_active_ = false;
  bool use_existing_section_ = false;
  std::atomic<bool> push_sound_{true};
  bool sound_active_ = false;
  std::unique_ptr<CFileMapping> sound_section_;
  bool sound_first_ = true;
  uint8_t* picture_view_ = nullptr;
  uint32_t picture_view_size_ = 0;
  uint32_t picture_counter_ = 0;
  sk_rect device_frame_;
  sk_rect shared_frame_;
  std::wstring picture_name_;
  std::wstring sound_name_;
  Pelam::IVideoFrame* current_frame_ = nullptr;
  critical_section_t lock_;
  std::atomic<uintptr_t> main_window_{0};
};
