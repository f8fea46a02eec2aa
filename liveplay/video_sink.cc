/*
 * Feeds compressed pictures to a media engine video source and turns them into I420 frames when
 * the source calls back. receive pushes a record with its own packet reference; InputData later
 * looks up the decoder for the record's kind, decodes, copies the planes into a pool frame and
 * puts it in a one-frame slot that FetchFrame empties. ReleasePacket frees a record that comes
 * back undecoded. decoder_lock_ guards the decoder table, frame_lock_ the slot and its times, and
 * the two are never held together. init has to create the source before update can attach targets
 * or receive can push.
 */
#include "liveplay/video_sink.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Common/print_message.h"
#include "media/base/yuv_copy.h"
#include "media/engine/content.h"
#include "platform/clock/clock.h"

namespace ns_liveplay {

namespace {

constexpr const char* kVideoSinkSource = "video_render";

bool is_video_kind(int kind) { return kind >= 256; }

// Milliseconds of t in num/den seconds, rounded to nearest.
int64_t to_ms(int64_t t, const stream_desc_t* desc) {
  const int64_t num = desc && desc->time_base_num > 0 ? desc->time_base_num : 1;
  const int64_t den = desc && desc->time_base_den > 0 ? desc->time_base_den : 1000;
  // No time at all counts as none; times from a sender may be anything, so the product is
  // taken wide and the result kept in range.
  if (t == AV_NOPTS_VALUE) return 0;
  // Adding den over 2 * den adds the half that rounds: 3050 at 1/90000 gives (6100000 + 90000) /
  // 180000 = 34, where plain division of 3050 by 90 gives 33.
  const __int128 ms = (static_cast<__int128>(t) * num * 2000 + den) / (2 * den);
  if (ms > INT64_MAX) return INT64_MAX;
  if (ms < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(ms);
}

// Works on the caller's copy of a record: clearing data there does not reach the bytes it was
// copied from, so a queued record may come through here only once. A null packet does no harm to
// av_packet_free.
void free_packet_of(data_t* record) {
  AVPacket* p = static_cast<AVPacket*>(const_cast<void*>(record->data));
  av_packet_free(&p);
  record->data = nullptr;
}

uint32_t tick() { return static_cast<uint32_t>(plat::clock::tick_ms()); }

}  // namespace

// Stops and releases the source first, then gives back a frame nobody fetched. The decoders are
// not owned, so they are only forgotten.
video_sink_t::~video_sink_t() {
  uninit();
  Reset();
  std::lock_guard<std::mutex> g(decoder_lock_);
  decoders_.clear();
}

// Can be called again: uninit drops the earlier source and its targets. The caller's list is
// changed, its action becoming 1. If update fails, its code is returned but the source stays
// created and started until uninit. A null list attaches nothing and succeeds.
int video_sink_t::init(liveplay_render_list_t* list) {
  uninit();
  Pelam::GContent* engine = Pelam::GetContent(0);
  if (engine == nullptr || engine->CreateSkylentVideoSource(this, this, nullptr, &source_) != 0 || !source_) {
    source_ = nullptr;
    return liveplay_rc::create_failed;
  }
  source_->Start();
  if (list == nullptr) return 0;
  list->action = 1;
  return update(list);
}

int video_sink_t::uninit() {
  if (source_) {
    source_->Stop();
    Pelam::GHelper* helper = Pelam::GetContent(0) ? Pelam::GetContent(0)->GetHelper() : nullptr;
    for (void* t : targets_) {
      if (helper) helper->DisconnectVideo(source_, static_cast<Pelam::ITqnUnknown*>(t));
    }
    source_->Release();
    source_ = nullptr;
  }
  targets_.clear();
  return 0;
}

// Not all or nothing: a failed attach returns at once, leaving earlier entries attached and later
// ones untouched. Null entries are skipped, as are targets already attached on add or unknown on
// remove, and an action other than 0 or 1 changes nothing.
int video_sink_t::update(liveplay_render_list_t* list) {
  if (list == nullptr || list->count < 1 || list->count > 16) return liveplay_rc::invalid_count;
  print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::update", 1, "video_sink_t::update:%d, %d", list->count, list->action);
  Pelam::GHelper* helper = Pelam::GetContent(0) ? Pelam::GetContent(0)->GetHelper() : nullptr;
  for (int i = 0; i < list->count; ++i) {
    void* t = list->target[i];
    if (t == nullptr) continue;
    const bool present = targets_.count(t) != 0;
    if (!present && list->action == 1) {
      const Pelam::HRESULT r =
          source_ && helper ? helper->ConnectVideo(source_, static_cast<Pelam::ITqnUnknown*>(t)) : PELAM_E_FAIL;
      print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::update", 1, "video_sink_t::update: add %d, %p",
                    static_cast<int>(r), t);
      if (r != 0) return liveplay_rc::attach_failed;
      targets_.insert(t);
    } else if (present && list->action == 0) {
      print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::update", 1, "video_sink_t::update: remove %d", i);
      if (source_ && helper) helper->DisconnectVideo(source_, static_cast<Pelam::ITqnUnknown*>(t));
      targets_.erase(t);
    }
  }
  return 0;
}

int video_sink_t::receive(const data_t* record) {
  if (source_ == nullptr) return liveplay_rc::create_failed;
  const AVPacket* packet = record ? static_cast<const AVPacket*>(record->data) : nullptr;
  if (packet == nullptr) return liveplay_rc::missing_argument;
  int64_t t = to_ms(packet->pts, static_cast<const stream_desc_t*>(record->info));
  // Without a usable time the last one pushed is repeated: after a packet at 500 ms, one without
  // pts is pushed at 500 too.
  if (t < 1) t = last_time_;
  AVPacket* copy = av_packet_alloc();
  if (copy == nullptr) return liveplay_rc::no_memory;
  // The caller keeps its own packet and the queued record gets a second reference. info is copied
  // only as a pointer, so the descriptor has to live until InputData has read it.
  const int r = av_packet_ref(copy, packet);
  if (r < 0) {
    av_packet_free(&copy);
    return ffmpeg_result(r);
  }
  data_t queued = *record;
  queued.data = copy;
  const int degrees = record->rotation == 1 ? 90 : record->rotation == 2 ? 180 : record->rotation == 3 ? 270 : 0;
  const Pelam::HRESULT result = source_->PushData(reinterpret_cast<const uint8_t*>(&queued), sizeof queued, degrees,
                                                  static_cast<uint32_t>(t));
  // A record the source did not take leaves its packet copy here.
  if (result != 0) av_packet_free(&copy);
  print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::receive", 1, "video_sink_t::receive %u, %u", tick(),
                static_cast<uint32_t>(t));
  last_time_ = static_cast<uint32_t>(t);
  return static_cast<int>(result);
}

int video_sink_t::control(int code) {
  if (source_ == nullptr) return liveplay_rc::missing_argument;
  if (code != 2) source_->Start();
  return 0;
}

decoder_base_t* video_sink_t::find_decoder(int kind) {
  std::lock_guard<std::mutex> g(decoder_lock_);
  auto it = decoders_.find(kind);
  return it == decoders_.end() ? nullptr : it->second;
}

void video_sink_t::add_decoder(decoder_base_t* decoder) {
  if (decoder == nullptr) return;
  std::lock_guard<std::mutex> g(decoder_lock_);
  const int kind = decoder->kind();
  // Pictures keep their own decoder; between the two H.264 kinds only the newest stays.
  if (kind != liveplay_kind::picture) {
    for (auto it = decoders_.begin(); it != decoders_.end();) {
      // Adding h264 erases mirror_h264, so records still queued under the old kind find no decoder
      // in InputData and fail. Kinds below 256 are not touched.
      if (it->first != kind && it->first != liveplay_kind::picture && is_video_kind(it->first)) it = decoders_.erase(it);
      else ++it;
    }
  }
  decoders_[kind] = decoder;
}

// Matches the pointer, not the kind, so removing a decoder that was already replaced leaves its
// successor in place. InputData holds the same lock while it decodes and copies, so once this
// returns the sink no longer uses the decoder.
void video_sink_t::remove_decoder(decoder_base_t* decoder) {
  std::lock_guard<std::mutex> g(decoder_lock_);
  for (auto it = decoders_.begin(); it != decoders_.end();) {
    if (it->second == decoder) it = decoders_.erase(it);
    else ++it;
  }
}

void video_sink_t::sync(int ms) {
  if (source_) source_->SetSyncTimestamp(static_cast<uint32_t>(ms));
}

Pelam::HRESULT video_sink_t::Reset() {
  std::lock_guard<std::mutex> g(frame_lock_);
  if (frame_) frame_->Release();
  frame_ = nullptr;
  frame_ready_ = false;
  frame_time_ = end_time_ = 0;
  return 0;
}

Pelam::HRESULT video_sink_t::InputData(const uint8_t* data, uint32_t length, int32_t, uint32_t,
                                       Pelam::IVideoFrameAllocator* allocator) {
  // This refusal leaves the packet with the caller; past this point each path frees it.
  if (data == nullptr || length != sizeof(data_t)) return PELAM_E_INVALIDARG;
  data_t record;
  std::memcpy(&record, data, sizeof record);
  const stream_desc_t* desc = static_cast<const stream_desc_t*>(record.info);
  std::unique_lock<std::mutex> hold(decoder_lock_);
  auto it = decoders_.find(record.kind);
  if (it == decoders_.end() || allocator == nullptr) {
    hold.unlock();
    free_packet_of(&record);
    return PELAM_E_FAIL;
  }
  decoder_base_t* decoder = it->second;
  liveplay_frame_t frame;
  const int decoded = decoder->decode(&record, &frame);
  free_packet_of(&record);
  const int output = decoded < 0 ? decoded : decoder->output(&frame);
  if (decoded < 0 || output < 0 || frame.plane[0] == nullptr) return PELAM_E_FAIL;
  const bool limited = decoder->is_limited_range();
  const uint32_t w = static_cast<uint32_t>(frame.width), h = static_cast<uint32_t>(frame.height);
  const uint32_t even_w = (w + 1) & ~1u, even_h = (h + 1) & ~1u;
  const uint32_t stride = (even_w + 15) & ~15u, rows = (even_h + 15) & ~15u;
  const uint32_t size = stride * rows * 3 / 2;
  Pelam::IVideoFrame* out = nullptr;
  const Pelam::HRESULT got = allocator->Alloc(size, &out);
  if (got != 0 || out == nullptr) {
    print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::InputData", 1,
                  "CSkylentVideoSource::DoTranscode() GetFrame failed!, %u, %d", size, static_cast<int>(got));
    return PELAM_E_OUTOFMEMORY;
  }
  uint8_t* buffer = nullptr;
  out->GetBuffer(&buffer);
  out->SetLength(size);
  // The chroma planes follow luma, each a quarter of its size: for 1376x768, u starts at 1056768,
  // v at 1320960 and the buffer ends at 1585152.
  uint8_t* u = buffer + stride * rows;
  uint8_t* v = u + stride * rows / 4;
  copy_yuv420_planes(buffer, frame.plane[0], frame.plane[1], frame.plane[2], frame.stride[0], frame.stride[1],
                     frame.stride[2], u, v, static_cast<int32_t>(stride), static_cast<int32_t>(stride / 2),
                     static_cast<int32_t>(stride / 2), static_cast<int32_t>(even_w), static_cast<int32_t>(even_h));
  liveplay_timing_t timing;
  decoder->timing(&timing);
  hold.unlock();
  const Pelam::VideoFormat format{Pelam::VIDEO_FORMAT_I420, limited ? 0u : 1u, stride, rows};
  const Pelam::PelamRect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  out->SetFormat(&format);
  out->SetRect(&rect);
  out->SetTag(0);
  const int64_t duration = to_ms(timing.duration, desc);
  int64_t pts = to_ms(timing.pts, desc);
  std::lock_guard<std::mutex> g(frame_lock_);
  // A time before the previous end is moved up to it: pts 0 after a picture at 500 lasting 40
  // becomes 540.
  if (pts < 0 || pts < static_cast<int64_t>(end_time_)) pts = end_time_;
  if (frame_) frame_->Release();
  frame_ = out;
  frame_time_ = static_cast<uint32_t>(pts);
  end_time_ = static_cast<uint32_t>(duration > 0 && pts <= INT64_MAX - duration ? pts + duration : pts);
  frame_ready_ = true;
  print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::InputData", 1, "video_sink_t::InputData: %lld, %lld",
                static_cast<long long>(pts), static_cast<long long>(duration));
  return 0;
}

// The slot's reference passes to the caller, who has to release the frame. With nothing ready the
// result is still 0, the frame is null and pts_ms is left as it was.
Pelam::HRESULT video_sink_t::FetchFrame(Pelam::IVideoFrame** frame, uint32_t* pts_ms) {
  if (frame == nullptr) return PELAM_E_INVALIDARG;
  std::lock_guard<std::mutex> g(frame_lock_);
  *frame = nullptr;
  if (frame_ready_) {
    *frame = frame_;
    if (pts_ms) *pts_ms = frame_time_;
    frame_ = nullptr;
    frame_ready_ = false;
  }
  return 0;
}

Pelam::HRESULT video_sink_t::ReleasePacket(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length != sizeof(data_t)) return PELAM_E_INVALIDARG;
  data_t record;
  std::memcpy(&record, data, sizeof record);
  free_packet_of(&record);
  return 0;
}

Pelam::HRESULT video_sink_t::OnUpdateSyncTimestamp(uint32_t stream_ms) {
  print_message(kVideoSinkSource, "ns_liveplay::video_sink_t::OnUpdateSyncTimestamp", 1,
                "video_sink_t::OnUpdateSyncTimestamp: %u, %u", tick(), stream_ms);
  return 0;
}

}  // namespace ns_liveplay
