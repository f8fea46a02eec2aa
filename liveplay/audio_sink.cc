/*
 * Plays compressed audio by pulling: receive() queues copies of packets, the playout engine asks
 * for one through on_lack_of_data when it runs short, and decode_cb turns it into samples with the
 * attached decoder. What travels through the engine is not audio but the bytes of a data_t whose
 * pointer owns the packet, so each record must be freed exactly once: after decoding, on discard,
 * on a refused insert or when the queue is drained. create_engine must come before open. One
 * recursive lock guards the decoder and video pointers and queue pops, and the playout time drives
 * the video sink.
 */
#include "liveplay/audio_sink.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Common/print_message.h"

namespace ns_liveplay {

namespace {

constexpr const char* kSource = "audio_render";
using guard = tqn::auto_lock<tqn::thread_mutex_recursive>;

// Frees what a queued record owns: its private packet and the packet's buffer.
void free_record(data_t* rec) {
  // av_packet_free accepts a pointer to null, so an empty record does no harm. Clearing data keeps
  // a second call on the same record from freeing twice, but not a call on another copy of its
  // bytes.
  AVPacket* p = static_cast<AVPacket*>(const_cast<void*>(rec->data));
  av_packet_free(&p);
  rec->data = nullptr;
}

// The engine keeps records as bytes without alignment: copy them out before use.
data_t record_of(const void* bytes) {
  data_t rec;
  std::memcpy(&rec, bytes, sizeof(rec));
  return rec;
}

}  // namespace

audio_direct_sink_t::audio_direct_sink_t(liveplay_data_it* tap)
    : queue_(std::make_unique<tqn::ring_queue_t<data_t>>(kQueueSlots)), tap_(tap) {}

audio_direct_sink_t::~audio_direct_sink_t() {
  // The engine goes first: while it plays it can still call on_lack_of_data and take from the
  // queue that is emptied next.
  release_engine();
  drain_queue();
}

void audio_direct_sink_t::release_engine() {
  if (!engine_) return;
  engine_->StopPlayout();
  engine_->Terminate();  // hands back the records it still holds
  destroy_(engine_);
  engine_ = nullptr;
  opened_ = false;
}

void audio_direct_sink_t::drain_queue() {
  guard g(lock_);
  data_t rec;
  while (queue_ && queue_->pop(&rec)) free_record(&rec);
}

int audio_direct_sink_t::create_engine() {
  release_engine();
  create_ = webrtc::CreateTivornPlayback;
  destroy_ = webrtc::DestroyTivornPlayback;
  create_(&engine_);
  return engine_ ? 0 : liveplay_rc::create_failed;
}

int audio_direct_sink_t::open(int channels, int sample_rate) {
  if (!engine_) return liveplay_rc::missing_argument;
  if (opened_) return 0;
  // With a PCM consumer the sound reaches the room through it; the silent device keeps the
  // real-time pace.
  engine_->Init(this, tap_ != nullptr);
  // The value 10 is repeated in SetReceiveCodec and in ReceivedRTPPacket, so the three must change
  // together.
  webrtc::tivorn_codec_t codec{decode_cb, nullptr, nullptr, nullptr, nullptr, this, sample_rate, channels, 10};
  engine_->RegisterCodec(&codec);
  engine_->SetReceiveCodec(10, sample_rate, channels);
  const int r = engine_->StartPlayout();
  opened_ = true;
  if (r < 0) {
    print_message(kSource, "ns_liveplay::audio_direct_sink_t::open", 1,
                  "audio_direct_sink_t::open StartPlayout fail:%d", r);
    // r is negative here, so subtracting it adds its size: -2 gives decoder_failed + 2.
    return liveplay_rc::decoder_failed - r;
  }
  return 0;
}

int audio_direct_sink_t::receive(const data_t* record) {
  if (!queue_ || !queue_->valid()) return liveplay_rc::no_memory;
  if (!record || !record->data) return liveplay_rc::missing_argument;
  const AVPacket* src = static_cast<const AVPacket*>(record->data);
  if (src->size < 0 || (src->size > 0 && !src->data)) return liveplay_rc::missing_argument;
  // A packet of its own that owns a zero-padded copy of the bytes: never a copy of the
  // caller's packet struct, whose buffer reference would then be released twice.
  AVPacket* copy = av_packet_alloc();
  if (!copy) return liveplay_rc::no_memory;
  if (av_new_packet(copy, src->size) < 0) {
    av_packet_free(&copy);
    return liveplay_rc::no_buffer;
  }
  if (src->size > 0) std::memcpy(copy->data, src->data, size_t(src->size));
  av_packet_copy_props(copy, src);
  // on_lack_of_data reads pos as the sequence number, pts as the timestamp and the key flag as the
  // sign of a decoder change, so these must survive the copy.
  copy->pts = src->pts;
  copy->dts = src->dts;
  copy->pos = src->pos;
  copy->flags = src->flags;
  copy->duration = src->duration;
  copy->stream_index = src->stream_index;
  data_t rec = *record;
  rec.data = copy;
  if (!queue_->push(rec)) {
    // A refused push leaves the copy with this method, which has to free it; the caller keeps its
    // own packet whatever the result.
    av_packet_free(&copy);
    return liveplay_rc::invalid_count;
  }
  return 0;
}

int audio_direct_sink_t::on_lack_of_data() {
  if (!engine_ || !queue_) return liveplay_rc::missing_argument;
  {
    guard g(lock_);
    if (!decoder_) return liveplay_rc::missing_argument;
  }
  lacking_ = false;
  int r;
  // Only -3 moves on to the next queued record; any other failure ends the loop with that one
  // packet lost.
  do {
    data_t rec;
    bool got;
    {
      guard g(lock_);
      got = queue_->pop(&rec);
      if (!got) lacking_ = true;
    }
    if (!got) {
      sync_playback();
      return liveplay_rc::invalid_count;
    }
    AVPacket* p = static_cast<AVPacket*>(const_cast<void*>(rec.data));
    const int sequence = int32_t(p->pos);
    const int timestamp = int32_t(p->pts);
    print_message(kSource, "ns_liveplay::audio_direct_sink_t::on_lack_of_data", 1,
                  "audio_direct_sink_t::on_lack_of_data:%lld, %lld", static_cast<long long>(sequence),
                  static_cast<long long>(timestamp));
    if (p->flags & AV_PKT_FLAG_KEY) {
      // The first packet after a decoder change.
      engine_->Reset();
      p->flags &= ~AV_PKT_FLAG_KEY;
    }
    // The engine is given the bytes of rec itself, not the packet's audio. With a result of 0 or
    // more the record belongs to the engine and comes back through decode_cb or on_discard_data; a
    // negative result leaves it here to be freed.
    r = engine_->ReceivedRTPPacket(sequence, timestamp, 10, &rec, int(sizeof(rec)), 0);
    if (r < 0) {
      free_record(&rec);
      print_message(kSource, "ns_liveplay::audio_direct_sink_t::on_lack_of_data", 1,
                    "audio_direct_sink_t::ReceivedRTPPacket fail!:%d", r);
    }
  } while (r == -3);
  sync_playback();
  return r < 0 ? liveplay_rc::decoder_failed - r : r;
}

int audio_direct_sink_t::decode_cb(void* self, const uint8_t* payload, int16_t length, int16_t* out,
                                   int capacity) {
  auto* sink = static_cast<audio_direct_sink_t*>(self);
  if (!sink || !payload || !out || length < int16_t(sizeof(data_t))) return liveplay_rc::missing_argument;
  data_t rec = record_of(payload);
  // Held through the decode, so detach() waits for a decode running on another thread and the
  // decoder is no longer in use here once it returns.
  guard g(sink->lock_);
  if (!sink->decoder_) {
    free_record(&rec);
    return liveplay_rc::missing_argument;
  }
  liveplay_frame_t frame;
  frame.data = reinterpret_cast<uint8_t*>(out);
  // capacity counts 16-bit samples and frame.size counts bytes: 960 samples offer 1920 bytes, and
  // if decode leaves 1920 there, 960 is returned.
  frame.size = capacity * 2;
  const int r = sink->decoder_->decode(&rec, &frame);
  free_record(&rec);
  if (r < 0) return r;
  return frame.size / 2;
}

int audio_direct_sink_t::on_discard_data(const void* record) {
  if (!record) return liveplay_rc::missing_argument;
  data_t rec = record_of(record);
  const AVPacket* p = static_cast<const AVPacket*>(rec.data);
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::on_discard_data", 1,
                "audio_direct_sink_t::on_discard_data seq_no=%lld, %lld", p ? static_cast<long long>(p->pos) : -1LL,
                p ? static_cast<long long>(p->pts) : -1LL);
  free_record(&rec);
  return 0;
}

int audio_direct_sink_t::on_rendering_data(int sample_rate, int channels, int bits, const void* pcm,
                                           int length) {
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::on_rendering_data", 1,
                "audio_direct_sink_t::on_rendering_data, samplerate=%d, bitdepth=%d, channels=%d, len=%d, %p",
                sample_rate, bits, channels, length, pcm);
  if (!tap_) return liveplay_rc::missing_argument;
  liveplay_sound_chunk_t chunk;
  chunk.sample_rate = uint32_t(sample_rate);
  chunk.channels = uint32_t(channels);
  chunk.bits_per_sample = uint32_t(bits);
  chunk.length = uint32_t(length);
  chunk.data = static_cast<const uint8_t*>(pcm);
  tap_->on_sound_chunk(chunk);
  return 0;
}

void audio_direct_sink_t::sync_playback() {
  int t = 0;
  const int r = engine_ ? engine_->GetPlayoutTimestamp(&t) : -1;
  // Without an engine, or with a playout time below 1, the video sink is not called and so never
  // receives a zero or negative time.
  if (r < 0 || t < 1) {
    print_message(kSource, "ns_liveplay::audio_direct_sink_t::sync_playback", 1,
                  "audio_direct_sink_t::sync_playback fail, %d, %lld", r, static_cast<long long>(t));
    return;
  }
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::sync_playback", 1,
                "audio_direct_sink_t::sync_playback:%lld", static_cast<long long>(t));
  guard g(lock_);
  if (video_) video_->sync(t);
}

int audio_direct_sink_t::flush() {
  drain_queue();
  if (engine_) {
    // Reset runs as an argument of the log call, so removing the log line would remove the reset
    // too.
    print_message(kSource, "ns_liveplay::audio_direct_sink_t::flush", 1, "audio_direct_sink_t::flush:%d",
                  engine_->Reset());
  }
  return 0;
}

int audio_direct_sink_t::set_volume(int volume) {
  // The value is kept even with no engine, in which case 0 is returned; set_start_sequence and
  // set_device follow the same pattern.
  volume_ = volume;
  if (!engine_) return 0;
  const int r = engine_->SetVolume(volume);
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::set_volume", 1, "audio_direct_sink_t::set_volume:%d, %d",
                r, volume);
  return r;
}

int audio_direct_sink_t::set_start_sequence(int32_t sequence) {
  start_sequence_ = sequence;
  if (!engine_) return 0;
  const int r = engine_->SetStartSequence(sequence);
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::set_start", 1, "audio_direct_sink_t::set_start:%d, %d",
                r, sequence);
  return r;
}

int audio_direct_sink_t::set_device(int device) {
  device_ = device;
  if (!engine_) return 0;
  const int r = engine_->SetPlayoutDevice(device);
  print_message(kSource, "ns_liveplay::audio_direct_sink_t::set_audio_device", 1,
                "audio_direct_sink_t::set_audio_device:%d, %d", r, device);
  return r;
}

void audio_direct_sink_t::attach(decoder_base_t* decoder) {
  guard g(lock_);
  decoder_ = decoder;
}

void audio_direct_sink_t::detach() {
  guard g(lock_);
  decoder_ = nullptr;
}

void audio_direct_sink_t::set_video(video_sink_t* video) {
  guard g(lock_);
  // sync_playback calls the video sink under this same lock, so once this returns no other thread
  // is still inside a call to the former sink from there.
  video_ = video;
}

}  // namespace ns_liveplay
