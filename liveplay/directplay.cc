/*
 * Builds the sinks from init's record, then turns each played record into a borrowed FFmpeg packet
 * that one of them receives. init comes first: play answers missing_argument for media whose sink
 * does not exist. Each play path asks choose for a decoder when the record's kind changes,
 * registers the new decoder with the sink, and then passes the packet on. The sinks are given
 * plain pointers to decoders owned here, so a decoder is withdrawn from its sink, or the sink is
 * shut down, before the decoder is destroyed.
 */
#include "liveplay/directplay.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Common/print_message.h"
#include "media/base/h264_limits.h"
#include "platform/paths/paths.h"

namespace ns_liveplay {

namespace {

constexpr const char* kDirectplaySource = "directplay";

// Hands the packet to a consumer for the length of one call (the bytes stay the caller's).
struct packet_holder {
  // No buffer reference is ever set on this packet, so freeing it leaves the bytes alone. Packet
  // and bytes are only good until receive returns; whatever has to last longer needs its own copy.
  AVPacket* p = av_packet_alloc();
  ~packet_holder() {
    if (p) {
      p->data = nullptr;
      p->size = 0;
      av_packet_free(&p);
    }
  }
};

}  // namespace

directplay_t::directplay_t() {
  // Record timestamps are in milliseconds, hence 1/1000. Video and pictures share desc_, and only
  // its codec id changes from record to record.
  desc_.time_base_num = 1;
  desc_.time_base_den = 1000;
}

// A stop that already ran leaves null pointers and an empty map, so this second pass finds nothing
// to release.
directplay_t::~directplay_t() { stop(); }

// A null value, an unknown option, or an option whose sink does not exist yet is ignored with
// result 0. Nothing is remembered for later: a volume set before init has no effect on the sink
// init makes.
int directplay_t::set(int option, void* value) {
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::set", 1, "directplay_t::set:%d", option);
  if (value == nullptr) return 0;
  switch (option) {
    case 5:
      if (audio_) audio_->set_volume(*static_cast<int*>(value));
      return 0;
    case 6:
    // Attach and detach share one path; the list's own action field tells them apart.
    case 7:
      return video_ ? video_->update(static_cast<liveplay_render_list_t*>(value)) : 0;
    case 8:
      // The text is copied. Photos already cached keep the full path they were stored under, so a
      // new folder affects only later ones.
      folder_ = static_cast<const char*>(value);
      return 0;
    case 9:
      if (audio_) audio_->set_start_sequence(static_cast<liveplay_packet_info_t*>(value)->sequence);
      return 0;
    case 11:
      if (audio_) audio_->set_device(*static_cast<int*>(value));
      return 0;
    default:
      return 0;
  }
}

// Mode 0 sets up both sinks, 1 only audio, 2 only video. A repeated init keeps the sinks it finds:
// the video sink stays as it is and the audio sink is flushed.
int directplay_t::init(liveplay_init_t* record) {
  if (record == nullptr) return liveplay_rc::missing_argument;
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::init", 1, "directplay_t::init: %d", record->mode);
  if ((record->mode == 0 || record->mode == 2) && !video_) {
    video_ = std::make_unique<video_sink_t>();
    const int r = video_->init(&record->targets);
    if (r < 0) {
      print_message(kDirectplaySource, "ns_liveplay::directplay_t::init", 1, "directplay_t::init load fail: %d", r);
      return r;
    }
  }
  if (record->mode == 0 || record->mode == 1) {
    if (audio_) {
      audio_->flush();
    } else {
      audio_ = std::make_unique<audio_direct_sink_t>(record->pcm_tap);
      int r = audio_->create_engine();
      if (r == 0) r = audio_->open(record->channels, record->sample_rate);
      if (r != 0) return r;
    }
    // choose passes this array to the init of every kind below 256. Word 0 is the channel count
    // and the parameters follow shifted by one, so the frame length lands in word 1 and the sample
    // rate in word 11.
    audio_params_[0] = record->channels;
    for (int i = 0; i < 11; ++i) {
      audio_params_[1 + i] = record->audio_params[i];
      print_message(kDirectplaySource, "ns_liveplay::directplay_t::init", 1, "directplay_t::init: %d, %d ", i,
                    record->audio_params[i]);
    }
  }
  // Tested on every init because the sinks may come from separate calls, such as mode 2 followed
  // by mode 1.
  if (audio_ && video_) audio_->set_video(video_.get());
  return 0;
}

// The old decoder goes before the new one is made. After a failure the slot is therefore empty,
// and the next record of that kind tries again.
int directplay_t::choose(std::unique_ptr<decoder_base_t>* slot, int kind, bool* changed) {
  *changed = false;
  if (*slot && (*slot)->kind() == kind) return 0;
  *changed = true;
  drop_video_decoder(slot);
  std::unique_ptr<decoder_base_t> d = make_decoder(kind);
  if (!d) return liveplay_rc::no_memory;
  // The pointer is untyped, so the kind alone decides how init reads it: kind 1 gets the audio
  // words, kind 257 the codec-open lock.
  void* param = kind < 256 ? static_cast<void*>(audio_params_) : static_cast<void*>(&codec_lock_);
  const int r = d->init(kind, param);
  if (r != 0) return r;
  *slot = std::move(d);
  return 0;
}

// choose sends the audio slot through here too. The video sink was never given that decoder, and
// play_audio has already detached it from the audio sink.
void directplay_t::drop_video_decoder(std::unique_ptr<decoder_base_t>* slot) {
  // The sink's worker may be decoding with it: it leaves the table first, under its lock.
  if (*slot && video_) video_->remove_decoder(slot->get());
  slot->reset();
}

int directplay_t::play(data_t* record) {
  if (record == nullptr) return liveplay_rc::missing_argument;
  // Has to precede the range test, since 4096 is also at least 256. Kind 257 then goes to video, 1
  // to audio, and 0 or -1 is not supported.
  if (record->kind == liveplay_kind::picture) return play_picture(record);
  if (record->kind >= 256) return play_video(record);
  if (record->kind <= 0) return liveplay_rc::not_supported;
  return play_audio(record);
}

int directplay_t::play_audio(data_t* record) {
  if (!audio_) return liveplay_rc::missing_argument;
  if (!audio_decoder_ || audio_decoder_->kind() != record->kind) {
    print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_audio", 1, "directplay_t::play_audio switch to %d",
                  record->kind);
    // choose destroys the old decoder, so the sink must let go of it first. If choose fails, the
    // sink stays detached until a later record brings a working decoder.
    audio_->detach();
    bool changed = false;
    const int r = choose(&audio_decoder_, record->kind, &changed);
    if (r != 0) return r;
    audio_->attach(audio_decoder_.get());
    first_audio_packet_ = true;
  }
  if (record->info == nullptr) return liveplay_rc::missing_argument;
  const liveplay_packet_info_t* info = static_cast<const liveplay_packet_info_t*>(record->info);
  packet_holder h;
  if (!h.p) return liveplay_rc::no_memory;
  h.p->pts = info->timestamp;
  // pos, normally a byte position in FFmpeg, carries the RTP sequence number to the sink here.
  h.p->pos = info->sequence;
  h.p->data = static_cast<uint8_t*>(const_cast<void*>(record->data));
  h.p->size = record->size;
  // Only the first packet after a decoder change is marked as a key packet. A record rejected
  // above for missing info does not use up the mark.
  if (first_audio_packet_) h.p->flags |= AV_PKT_FLAG_KEY;
  first_audio_packet_ = false;
  last_audio_flags_ = h.p->flags;
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_audio", 1, "directplay_t::play_audio: %d, %d, %d, %d",
                record->kind, record->size, info->sequence, static_cast<int>(info->timestamp));
  data_t out;
  out.kind = record->kind;
  out.data = h.p;
  out.size = 80;
  return audio_->receive(&out);
}

int directplay_t::play_video(data_t* record) {
  if (!video_) return liveplay_rc::missing_argument;
  // Mirroring packets are Annex B access units: their parameter sets are checked before any
  // decoder is made or fed for them.
  if (record->kind == liveplay_kind::mirror_h264) {
    const h264_picture_limits limits = h264_get_picture_limits();
    h264_sps_info sps;
    // A negative size is passed as 0; cast directly to size_t it would become a huge length.
    const h264_stream_check check = h264_check_annexb(static_cast<const uint8_t*>(record->data),
                                                      record->size > 0 ? static_cast<size_t>(record->size) : 0,
                                                      limits, &sps);
    if (check == h264_stream_check::too_large || check == h264_stream_check::malformed) {
      // Logged once per refusal, not for each dropped packet.
      if (!video_refused_) {
        print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_video", 1,
                      "directplay_t::play_video refused: %lldx%lld at level %d (%s), the receiver shows up to "
                      "%dx%d at level %d",
                      static_cast<long long>(sps.width), static_cast<long long>(sps.height), sps.level_idc,
                      check == h264_stream_check::malformed ? "unreadable" : "too large", limits.max_width,
                      limits.max_height, limits.max_level);
      }
      video_refused_ = true;
      // A decoder of an earlier stream lets its pictures go.
      drop_video_decoder(&video_decoder_);
      return liveplay_rc::unsupported_format;
    }
    // A refusal lasts until a check returns ok. Any other result reaching this point leaves the
    // flag alone, so later packets of a refused stream are dropped too. Once ok comes, the emptied
    // slot makes choose build a new decoder.
    if (check == h264_stream_check::ok) video_refused_ = false;
    if (video_refused_) return liveplay_rc::unsupported_format;
  }
  if (!video_decoder_ || video_decoder_->kind() != record->kind) {
    bool changed = false;
    const int r = choose(&video_decoder_, record->kind, &changed);
    if (r != 0) return r;
    // Registered before receive, because the sink looks up the decoder for a packet among those
    // added to it.
    video_->add_decoder(video_decoder_.get());
  }
  if (record->info == nullptr) return liveplay_rc::missing_argument;
  const liveplay_packet_info_t* info = static_cast<const liveplay_packet_info_t*>(record->info);
  packet_holder h;
  if (!h.p) return liveplay_rc::no_memory;
  h.p->pts = info->timestamp;
  h.p->data = static_cast<uint8_t*>(const_cast<void*>(record->data));
  h.p->size = record->size;
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_video", 1, "directplay_t::play_video: %d, %d, %lld",
                record->kind, record->size, static_cast<long long>(info->timestamp));
  desc_.video_codec_id = codec_id_for_kind(record->kind);
  data_t out;
  out.kind = record->kind;
  out.rotation = record->rotation;
  out.info = &desc_;
  // The size of stream_desc_t: six 32-bit fields.
  out.info_size = 24;
  out.data = h.p;
  out.size = 80;
  return video_->receive(&out);
}

// The key must have passed liveplay_asset_key_ok, which admits no path separators; "a1" becomes
// "a1.tmp" inside the folder.
std::string directplay_t::photo_path(const std::string& key) const {
  return plat::paths::join(folder_, key + ".tmp");
}

// Flags 1 stores and returns, 2 shows, 3 stores and then shows. Showing uses the record's own
// bytes if it has them and otherwise reads the cached file.
int directplay_t::play_picture(data_t* record) {
  if (!video_) return liveplay_rc::missing_argument;
  if (!picture_decoder_ || picture_decoder_->kind() != record->kind) {
    bool changed = false;
    const int r = choose(&picture_decoder_, record->kind, &changed);
    if (r != 0) return r;
    video_->add_decoder(picture_decoder_.get());
    if (!plat::paths::dir_exists(folder_)) plat::paths::create_directory_chain(folder_, 0700);
  }
  if (record->info == nullptr) return liveplay_rc::missing_argument;
  const liveplay_picture_info_t* info = static_cast<const liveplay_picture_info_t*>(record->info);
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_picture", 1, "directplay_t::play_picture:%s, %d",
                info->asset_key ? info->asset_key : "(null)", info->flags);
  // The key comes from the network and names a file: only the one rule's keys get that far.
  // Storing and reading back name the file; a picture only shown from its bytes needs no key.
  const bool names_file = (info->flags & 1) != 0 || ((info->flags & 2) != 0 && record->data == nullptr);
  // Building a std::string from a null pointer is undefined, so a missing key becomes empty text.
  const std::string key = info->asset_key ? info->asset_key : "";
  if (names_file && (info->asset_key == nullptr || !liveplay_asset_key_ok(key.c_str(), key.size()))) {
    return liveplay_rc::missing_argument;
  }
  if (info->flags & 1) {
    const int r = store_picture(key, record);
    if (r != 0) return r;
  }
  if (!(info->flags & 2)) return 0;
  // Declared out here because bytes may point into it until receive returns.
  std::vector<uint8_t> read;
  const uint8_t* bytes = static_cast<const uint8_t*>(record->data);
  int32_t size = record->size;
  if (bytes == nullptr) {
    // A size with no buffer is no record to read into.
    if (record->size != 0) return liveplay_rc::missing_argument;
    const int r = read_picture(key, &read);
    if (r != 0) return r;
    bytes = read.data();
    size = static_cast<int32_t>(read.size());
  }
  // Showing counts as use, even from the record's own bytes, and moves the photo to the back of
  // the eviction order.
  if (auto it = photos_.find(key); it != photos_.end()) {
    it->second.sequence = ++sequence_;
    it->second.flags = info->flags;
  }
  packet_holder h;
  if (!h.p) return liveplay_rc::no_memory;
  h.p->pts = 0;
  h.p->data = const_cast<uint8_t*>(bytes);
  h.p->size = size;
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::play_picture", 1, "directplay_t::play_picture: %d, %d, %lld",
                record->kind, size, 0LL);
  desc_.video_codec_id = codec_id_for_kind(liveplay_kind::picture);
  data_t out;
  out.kind = liveplay_kind::picture;
  out.info = &desc_;
  out.info_size = 24;
  out.data = h.p;
  out.size = 80;
  return video_->receive(&out);
}

int directplay_t::store_picture(const std::string& key, const data_t* record) {
  // A known key only has its order and flags renewed; the file stays as first written, and the
  // record may come without data.
  if (auto it = photos_.find(key); it != photos_.end()) {
    it->second.sequence = ++sequence_;
    const liveplay_picture_info_t* info = static_cast<const liveplay_picture_info_t*>(record->info);
    it->second.flags = info->flags;
    return 0;
  }
  if (record->data == nullptr || record->size <= 0) return liveplay_rc::missing_argument;
  // Keeps the cache at 16 photos or fewer: with 15 held the next is simply added, with 16 the
  // oldest goes first.
  if (photos_.size() > 15) evict_oldest();
  const std::string path = photo_path(key);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return liveplay_rc::open_failed;
  const size_t written = std::fwrite(record->data, 1, static_cast<size_t>(record->size), f);
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here. A failed
  // write removes the file and adds no entry, so the map lists only completely written photos.
  const bool closed = std::fclose(f) == 0;
  if (written != static_cast<size_t>(record->size) || !closed) {
    std::remove(path.c_str());
    return liveplay_rc::invalid_count;
  }
  photo_t p;
  p.path = path;
  p.size = record->size;
  p.flags = static_cast<const liveplay_picture_info_t*>(record->info)->flags;
  p.sequence = ++sequence_;
  photos_[key] = p;
  return 0;
}

// The map is ordered by key, so the least recently used photo, the one with the lowest sequence,
// is found by a scan.
void directplay_t::evict_oldest() {
  auto oldest = photos_.end();
  for (auto it = photos_.begin(); it != photos_.end(); ++it) {
    if (oldest == photos_.end() || it->second.sequence < oldest->second.sequence) oldest = it;
  }
  if (oldest == photos_.end()) return;
  if (plat::paths::file_exists(oldest->second.path)) std::remove(oldest->second.path.c_str());
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::clear_cache", 1, "directplay_t::clear_cache: delete photo:%s",
                oldest->second.path.c_str());
  // The path used above belongs to the entry, so erasing comes last.
  photos_.erase(oldest);
}

int directplay_t::read_picture(const std::string& key, std::vector<uint8_t>* out) {
  auto it = photos_.find(key);
  if (it == photos_.end()) {
    print_message(kDirectplaySource, "ns_liveplay::directplay_t::read_stream", 1, "directplay_t::read_stream fail: %s", key.c_str());
    return liveplay_rc::not_cached;
  }
  FILE* f = std::fopen(it->second.path.c_str(), "rb");
  if (f == nullptr) return liveplay_rc::open_failed;
  // The size noted at storing is expected back in full; a file that has since become shorter gives
  // invalid_count.
  out->resize(static_cast<size_t>(it->second.size));
  const size_t n = std::fread(out->data(), 1, out->size(), f);
  std::fclose(f);
  if (n != out->size()) return liveplay_rc::invalid_count;
  return 0;
}

int directplay_t::stop() {
  print_message(kDirectplaySource, "ns_liveplay::directplay_t::stop", 1, "directplay_t::stop");
  // The sink goes before the decoder attached to it.
  audio_.reset();
  audio_decoder_.reset();
  // The sink (and its source) go before the decoders it looks up.
  if (video_) video_->uninit();
  drop_video_decoder(&video_decoder_);
  drop_video_decoder(&picture_decoder_);
  // Only now, because drop_video_decoder still calls the sink to remove each decoder.
  video_.reset();
  for (const auto& [key, p] : photos_) {
    if (plat::paths::file_exists(p.path)) std::remove(p.path.c_str());
  }
  photos_.clear();
  return 0;
}

}  // namespace ns_liveplay
