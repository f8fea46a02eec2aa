/*
 * Plays received voice packets on an audio output device, pulled along by the device's own render
 * calls. InsertPacket puts packets into the engine's own buffer pb_ (mode 0) or into NetEQ (mode
 * 1). When the device calls request_playout_data and the byte FIFO runs short, fill decodes more,
 * converts channels and rate, and get_playout_data then hands the finished chunk over. eng_mu_
 * guards control of the device, out_mu_ the output format and chunk, and the recursive pkt_mu_ the
 * packets, codecs and clock. Where locks nest, eng_mu_ or out_mu_ is taken before pkt_mu_. Init
 * must succeed before most calls are accepted.
 */
#include "tivornplayback/engine.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/clock/clock.h"
#include "tivornplayback/codec_adapters.h"
#include "util/log.h"
#include "util/log_control.h"
#include "util/start.h"

namespace webrtc {

namespace {
// Indexed by peak / 1000. The peak is capped at 32767, so the highest index is 32 and 33 entries
// are enough.
constexpr int8_t kLevelTable[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                    7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
using pkt_lock = tqn::auto_lock<tqn::thread_mutex_recursive>;
// NetEQ's decoder kinds: 32..36 for payload types 110..114, 14 for the others.
int neteq_kind(int pt) { return pt >= 110 && pt <= 114 ? 32 + (pt - 110) : 14; }
}  // namespace

// Tracks the peak of every chunk, but publishes a level only on each third call. With gain 1024 a
// peak of 12000 gives index 12 and level 6. A quarter of the peak is carried over, so with silence
// after it the following levels are 3 (from 3000), 1 (from 750) and 0 (from 187) instead of an
// abrupt drop.
void AudioLevel::feed(const int16_t* x, size_t n) {
  // The peak is the larger of the maximum and the negated minimum. Blocks of a fixed length let
  // the compiler use vector min/max at -O2; a loop over |x| does not vectorise there, and both
  // meters run on every chunk of the render path.
  int16_t hi = 0, lo = 0;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    int16_t bh = 0, bl = 0;
    for (size_t j = 0; j < 32; ++j) {
      bh = std::max(bh, x[i + j]);
      bl = std::min(bl, x[i + j]);
    }
    hi = std::max(hi, bh);
    lo = std::min(lo, bl);
  }
  for (; i < n; ++i) {
    hi = std::max(hi, x[i]);
    lo = std::min(lo, x[i]);
  }
  // Negating -32768 gives 32768, which does not fit int16_t; the cap also keeps the table index in
  // range.
  const int m = std::min(std::max(int(hi), -int(lo)), 32767);
  if (m > max) max = int16_t(m);
  if (++count >= 3) {
    count = 0;
    int index = max / 1000;
    // Quiet sound with a peak from 251 to 999 would divide to index 0 and look like silence, so it
    // is raised to the first step.
    if (index == 0 && max > 250) index = 1;
    level = int8_t(kLevelTable[index] * gain / 1024);
    full = max;
    max = int16_t(max / 4);
  }
}

push_resampler_t::~push_resampler_t() { swr_free(&swr_); }

// Does nothing when the settings are unchanged, so callers may call it for every chunk without
// losing the filter state. Equal rates leave swr_ null, which push takes as a plain copy.
int push_resampler_t::init(int src, int dst, int ch) {
  if (src == src_ && dst == dst_ && ch == ch_ && src_ > 0) return 0;
  swr_free(&swr_);
  // Cleared before the checks, so that after a failed init push returns -1 instead of running with
  // old settings. This is also why the test above asks for src_ > 0: cleared fields must not count
  // as a match.
  src_ = dst_ = ch_ = 0;
  if (src < 1000 || dst < 1000 || src > 384000 || dst > 384000 || ch < 1 || ch > 2) return -1;
  if (src != dst) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, ch);
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, dst, &layout, AV_SAMPLE_FMT_S16, src, 0,
                            nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
      return -1;
    }
  }
  src_ = src;
  dst_ = dst;
  ch_ = ch;
  return 0;
}

// Counts here are single 16-bit samples over all channels, while swr_convert counts frames; hence
// the division by ch_ going in and the multiplication coming out. The result may be smaller than
// the rate ratio suggests, since the resampler can hold samples back.
int push_resampler_t::push(const int16_t* in, int samples, int16_t* out, int capacity) {
  if (src_ <= 0 || samples < 0 || capacity < 0) return -1;
  if (!swr_) {
    int n = std::min(samples, capacity);
    std::memcpy(out, in, size_t(n) * 2);
    return n;
  }
  const uint8_t* inp[1] = {reinterpret_cast<const uint8_t*>(in)};
  uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(out)};
  int r = swr_convert(swr_, outp, capacity / ch_, inp, samples / ch_);
  return r < 0 ? -1 : r * ch_;
}

CTivornPlayback::CTivornPlayback()
    : fifo_(new uint8_t[kFifoBytes]()),
      last_payload_(new uint8_t[7680]()),
      decode_buf_(new int16_t[kDecodeSamples]()),
      conv_buf_(new int16_t[kConvSamples]()),
      neteq_(std::make_unique<plat::neteq::neteq_t>()) {
  // Gives the packet buffer a way to return payloads to the sink, which supplied them.
  pb_.set_discard([this](const uint8_t* p, int) { discard(p); });
  // NetEQ is set up for both modes, as the share proxy expects it ready.
  neteq_mem_.reset(new uint8_t[plat::neteq::instance_size()]());
  const int kinds[11] = {1, 2, 6, 7, 8, 9, 32, 33, 34, 35, 36};
  int packets = 0, bytes = 0;
  // If one of these steps fails neteq_ becomes null. Mode 0 still works then, while in mode 1
  // InsertPacket returns -1 and fill_neteq returns 0.
  if (plat::neteq::packet_buffer_size(kinds, 11, 4, &packets, &bytes) != 0 ||
      neteq_->assign_packet_memory(packets, bytes) != 0 || neteq_->init(8000) != 0 ||
      neteq_->set_playout_mode(0, packets, 100, 2) != 0) {
    neteq_.reset();
  }
}

// The device goes first, because its render calls reach the packet buffer and the decoders
// released after it. After a Terminate the contexts are already null and util_started_ is false,
// so nothing is released twice.
CTivornPlayback::~CTivornPlayback() {
  {
    std::lock_guard<std::mutex> g(eng_mu_);
    if (dev_) {
      dev_->stop_playout();
      dev_->terminate();
      dev_.reset();
    }
  }
  {
    pkt_lock g(pkt_mu_);
    pb_.release();  // held records go back to the sink
  }
  if (opus_.context) opus_adapter_free(opus_.context);
  if (silk_.context) silk_adapter_free(silk_.context);
  if (util_started_) tqn::util_uninit();
}

void CTivornPlayback::discard(const uint8_t* payload) {
  if (sink_) sink_->on_discard_data(payload);
}

// util_started_ survives a failed attempt, so a retry does not start the utilities a second time.
// The new device stays in a local pointer until it has opened; on failure it is destroyed there
// and dev_ is untouched.
int CTivornPlayback::Init(IDataSink* sink, bool silent) {
  if (!util_started_) {
    tqn::util_init();
    util_started_ = true;
  }
  if (tqn::log_control_t* c = tqn::log_control_t::instance()) c->register_logger(8, "AUDIOSDK", 31, nullptr);
  silent_ = silent;
  std::unique_ptr<plat::audio::device_t> dev = plat::audio::create_device(
      silent ? plat::audio::device_kind::silent : plat::audio::device_kind::system);
  if (!dev) {
    TQN_LOG_ERROR("playout engine: no audio device");
    return -1;
  }
  if (dev->init() != 0) {
    TQN_LOG_ERROR("playout engine: the audio output does not open");
    return -1;
  }
  dev->set_playout_device_default(false);
  bool available = false;
  dev->speaker_is_available(&available);
  dev->init_speaker();
  {
    // The sink is set before the device is attached to this object, so the first render call
    // already finds it.
    pkt_lock g(pkt_mu_);
    sink_ = sink;
  }
  dev->set_change_notify(this);
  dev->attach_audio_buffer(this);
  {
    std::lock_guard<std::mutex> g(eng_mu_);
    dev_ = std::move(dev);
  }
  inited_ = true;
  return 0;
}

// Takes the engine down in dependency order: device, held packets, codec table and NetEQ entries,
// then the decoder contexts themselves. Codecs registered by the caller stay in the table; only
// the two built-in ones are removed.
int CTivornPlayback::Terminate() {
  if (!inited_) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (dev_) {
    dev_->stop_playout();
    dev_->terminate();
    dev_.reset();
  }
  {
    pkt_lock p(pkt_mu_);
    // Records still held are handed back, so nothing the sink gave stays unreleased.
    pb_.release();
    // Walks from the end, so closing the gap moves only entries that have already been visited.
    for (int i = ncodecs_ - 1; i >= 0; --i) {
      if ((silk_.context && codecs_[i].context == silk_.context) ||
          (opus_.context && codecs_[i].context == opus_.context)) {
        std::memmove(&codecs_[i], &codecs_[i + 1], sizeof(tivorn_codec_t) * size_t(ncodecs_ - i - 1));
        --ncodecs_;
      }
    }
    // kMaxCodecs means no codec is selected: it is never below ncodecs_, so the next packet in
    // fill_own looks its codec up afresh and resets it.
    current_ = kMaxCodecs;
    // NetEQ must not keep decoders whose contexts are freed below.
    if (neteq_ && silk_.context) neteq_->remove_codec(neteq_kind(112));
    if (neteq_ && opus_.context) neteq_->remove_codec(neteq_kind(113));
  }
  if (silk_.context) silk_adapter_free(silk_.context);
  if (opus_.context) opus_adapter_free(opus_.context);
  silk_ = {};
  opus_ = {};
  if (util_started_) tqn::util_uninit();
  util_started_ = false;
  return 0;
}

int CTivornPlayback::ReceivedRTPPacket(int sequence, int timestamp, int payload_type,
                                       const void* payload, int length, int extra) {
  return InsertPacket(sequence, int64_t(timestamp), payload_type, payload, unsigned(length), extra);
}

// Extends the 32-bit millisecond tick to 64 bits by counting wraps. A wrap counts only when the
// tick falls from above 0xF0000000 to below 0x0FFFFFFF, so a small step back is not mistaken for
// one. Going from 0xFFFFFFF0 to 0x10 gives 0x100000010, 32 ms later. It changes last_tick_ and
// tick_wraps_, so call it with pkt_mu_ held, as InsertPacket does.
int64_t CTivornPlayback::now_ms() {
  const uint32_t t = plat::clock::tick32_ms();
  if (t < last_tick_ && last_tick_ > 0xF0000000u && t < 0xFFFFFFFu) ++tick_wraps_;
  last_tick_ = t;
  return int64_t((tick_wraps_ << 32) | t);
}

// Returns 0 when the packet is accepted, -4 when the own buffer already holds max_level_ packets,
// -3 when that buffer refuses the insert, and -1 for bad arguments or a failed setup.
int CTivornPlayback::InsertPacket(int sequence, int64_t timestamp, int payload_type,
                                  const void* payload, unsigned length, int extra) {
  if (!inited_ || length < 1 || length > 80700 || !payload) return -1;
  // Types 110 and 111 are folded into 112, and 114 into 113, before any lookup, so both modes see
  // only the folded types.
  if (payload_type == 110 || payload_type == 111) payload_type = 112;
  if (payload_type == 114) payload_type = 113;
  pkt_lock g(pkt_mu_);
  if (mode_ == 1) {
    if (timestamp == 0 || !neteq_) return -1;
    // The payload is copied whole, whatever its length.
    const size_t total = size_t(length) + 12;
    // The scratch buffer only grows. After a failed allocation the capacity is 0, so the next
    // packet tries again rather than writing through null.
    if (rtp_cap_ < total) {
      rtp_buf_.reset(new (std::nothrow) uint8_t[total]);
      rtp_cap_ = rtp_buf_ ? total : 0;
      if (!rtp_buf_) return -1;
    }
    uint8_t* r = rtp_buf_.get();
    // A fixed 12-byte RTP header is built here: version 2 with no padding, extension or
    // contributing sources, the marker bit clear, and the sequence number in network byte order.
    // The timestamp depends on the codec's rate and is filled in below; the source identifier
    // stays 0.
    r[0] = 0x80;
    r[1] = uint8_t(payload_type & 0x7f);
    r[2] = uint8_t(sequence >> 8);
    r[3] = uint8_t(sequence);
    std::memset(r + 4, 0, 8);
    std::memcpy(r + 12, payload, length);
    for (int i = 0; i < ncodecs_; ++i) {
      if (codecs_[i].payload_type != payload_type) continue;
      const int rate = codecs_[i].sample_rate;
      // Arrival time in codec ticks. Reducing the milliseconds modulo 2^26 first keeps the product
      // within 32 bits: at 48000 Hz it stays below 48 * 67108864 = 3221225472.
      const uint32_t arrival = uint32_t(rate / 1000) * uint32_t(now_ms() % (int64_t(1) << 26));
      // base_ms_ and base_rtp_ name the same instant in milliseconds and in codec ticks;
      // fill_neteq uses the pair to turn NetEQ's playout position back into milliseconds. At 48000
      // Hz a timestamp of 1000 ms becomes 48000.
      base_ms_ = timestamp;
      const uint32_t rtp = uint32_t(timestamp * rate / 1000);
      base_rtp_ = rtp;
      r[4] = uint8_t(rtp >> 24);
      r[5] = uint8_t(rtp >> 16);
      r[6] = uint8_t(rtp >> 8);
      r[7] = uint8_t(rtp);
      neteq_->insert(r, total, arrival);
    }
    return 0;
  }
  // The own buffer is made for one payload type at a time, so a packet of another type has it made
  // again.
  if (payload_type != pb_.made_for()) {
    if (pb_.make(payload_type) != 0) return -1;
  }
  // 7680 is the size of last_payload_, the buffer fill_own passes to take_out.
  if (length > 7680) return -1;
  if (pb_.held() >= max_level_) return -4;
  tivorn_packet_t p;
  p.payload_type = payload_type;
  p.sequence = uint16_t(sequence);
  p.timestamp = timestamp;
  p.payload = static_cast<const uint8_t*>(payload);
  p.length = int16_t(length);
  p.extra = int16_t(extra);
  return pb_.insert(p) == 0 ? 0 : -3;
}

// The 32-bit form keeps the low half of the time and stores 0 when the time cannot be had.
int CTivornPlayback::GetPlayoutTimestamp(int* time) {
  uint64_t t = 0;
  int r = GetPlayoutTimestamp64(&t);
  if (time) *time = int(uint32_t(t));
  return r;
}

// The time being heard is the clock of the data handed to the device minus the delay the device
// reports: clock 5000 with delay 120 gives 4880. Returns -2 while the own buffer is still filling
// up, as no position is being played then.
int CTivornPlayback::GetPlayoutTimestamp64(uint64_t* time) {
  if (!inited_ || !time) return -1;
  int64_t clock;
  {
    pkt_lock g(pkt_mu_);
    if (mode_ == 0 && buffering_) return -2;
    clock = clock_;
  }
  uint16_t delay = 0;
  plat::audio::device_t* d = dev_.get();
  if (!d || d->playout_delay(&delay) != 0) return -1;
  const uint64_t c = uint64_t(clock);
  // A delay that reaches a clock value below 2^32 would give zero or wrap below it, so clock 100
  // with delay 120 is reported as an error.
  if ((c >> 32) == 0 && delay >= uint32_t(c)) return -1;
  *time = c - delay;
  return 0;
}

int CTivornPlayback::GetOutputLevel(int* level) {
  pkt_lock g(pkt_mu_);
  if (level) *level = out_meter_.level;
  return 0;
}

int CTivornPlayback::find_codec(int pt) const {
  for (int i = 0; i < ncodecs_; ++i)
    if (codecs_[i].payload_type == pt) return i;
  return -1;
}

// The table keeps its own copy of the record, but the context inside still belongs to whoever made
// it. Two entries may share a payload type if rate or channels differ; find_codec then returns the
// earlier one.
int CTivornPlayback::RegisterCodec(const tivorn_codec_t* c) {
  if (!inited_ || !c) return -1;
  pkt_lock g(pkt_mu_);
  if (mode_ == 1 && neteq_) {
    plat::neteq::decoder_t d;
    d.kind = neteq_kind(c->payload_type);
    d.payload_type = c->payload_type;
    d.decode = c->decode_with_type;
    d.conceal = c->conceal;
    d.reset = c->reset;
    d.context = c->context;
    d.rate = c->sample_rate;
    neteq_->add_codec(d);
  }
  if (ncodecs_ >= kMaxCodecs) return -1;
  for (int i = 0; i < ncodecs_; ++i)
    if (codecs_[i].payload_type == c->payload_type && codecs_[i].sample_rate == c->sample_rate &&
        codecs_[i].channels == c->channels)
      return -1;
  codecs_[ncodecs_++] = *c;
  return 0;
}

int CTivornPlayback::DeRegisterCodec(const tivorn_codec_t* c) {
  if (!inited_ || !c) return -1;
  pkt_lock g(pkt_mu_);
  if (mode_ == 1 && neteq_) neteq_->remove_codec(neteq_kind(c->payload_type));
  for (int i = 0; i < ncodecs_; ++i) {
    if (codecs_[i].payload_type == c->payload_type && codecs_[i].sample_rate == c->sample_rate &&
        codecs_[i].channels == c->channels) {
      std::memmove(&codecs_[i], &codecs_[i + 1], sizeof(tivorn_codec_t) * size_t(ncodecs_ - i - 1));
      --ncodecs_;
      // Keeps current_ on the same codec after the entries move down: with current_ 3, removing
      // entry 1 makes it 2. Removing the selected codec itself leaves none selected.
      if (current_ == i) current_ = kMaxCodecs;
      else if (current_ < kMaxCodecs && current_ > i) --current_;
      return 0;
    }
  }
  return -1;
}

// Builds the list that indexes given to SetPlayoutDevice refer to, merging all outputs with the
// USB name into one entry. If devices 1 and 2 of four carry that name, the table holds devices 0,
// 1 and 3, and index 2 means device 3. Call it with eng_mu_ held and dev_ not null.
void CTivornPlayback::rebuild_device_table() {
  const int n = dev_->playout_devices();
  int count = 0, usb = -1;
  bool remembered = false;
  char name[128], guid[128];
  for (int i = 0; i < n; ++i) {
    if (dev_->playout_device_name(uint16_t(i), name, guid) != 0) continue;
    name[127] = 0;
    if (std::strstr(name, "USB audio CODEC")) {
      if (usb < 0 && count < 32) {
        usb = count;
        device_table_[count++] = {i, {0, 0}};
      }
      // The identifier of the first such output is remembered so that a later pass can point the
      // merged entry at the same unit. The flag remembered keeps the pass that stored it from also
      // matching against it.
      if (usb_guid_[0] == 0 && usb_guid_[1] == 0) {
        std::memcpy(usb_guid_, guid, sizeof(usb_guid_));
        remembered = true;
      } else if (!remembered && usb >= 0 && std::memcmp(guid, usb_guid_, sizeof(usb_guid_)) == 0) {
        device_table_[usb].index = i;
      }
    } else if (count < 32) {
      device_table_[count++] = {i, {0, 0}};
    }
  }
  if (!remembered) std::memset(usb_guid_, 0, sizeof(usb_guid_));
  device_count_ = count;
}

// -1 and -2 choose the two kinds of default device; other values go through the table, or directly
// to the device when beyond its end. Playout is stopped before the switch and restarted only if it
// was running. A failure after the stop leaves it stopped.
int CTivornPlayback::SetPlayoutDevice(int index) {
  if (!inited_ || silent_ || index < -2) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_) return -1;
  rebuild_device_table();
  const bool was_playing = dev_->playing();
  if (was_playing && dev_->stop_playout() != 0) return -1;
  int r;
  if (index == -1) r = dev_->set_playout_device_default(true);
  else if (index == -2) r = dev_->set_playout_device_default(false);
  else r = dev_->set_playout_device(uint16_t(index < device_count_ ? device_table_[index].index : index));
  if (r != 0) return -1;
  if (!was_playing) return 0;
  if (dev_->init_speaker() != 0 || dev_->init_playout() != 0 || dev_->start_playout() != 0) return -1;
  return 0;
}

// Moves running playout to the default device when the set of devices changes; idle playout is
// left alone. eng_mu_ is not recursive, so the device must not raise this notice on the same
// thread from inside a call made under that lock.
void CTivornPlayback::OnDeviceChange(int kind) {
  if (kind != 0 || !inited_) return;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_ || !dev_->playing()) return;
  if (dev_->stop_playout() != 0) return;
  if (dev_->set_playout_device_default(false) != 0) return;
  if (dev_->init_speaker() != 0 || dev_->init_playout() != 0) return;
  dev_->start_playout();
}

int CTivornPlayback::StartPlayout() {
  if (!inited_) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_) return -1;
  if (dev_->playing()) return 0;
  if (dev_->init_playout() != 0 || dev_->start_playout() != 0) return -1;
  return 0;
}

int CTivornPlayback::StopPlayout() {
  if (!inited_) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_) return -1;
  if (dev_->playing() && dev_->stop_playout() != 0) return -1;
  return 0;
}

// Codec, device rate and channel count become known in no fixed order, so until all three are
// there this reports success and leaves the resampler alone. The caller holds pkt_mu_.
int CTivornPlayback::setup_resampler_locked() {
  if (current_ >= ncodecs_ || play_rate_ == 0 || fifo_channels_ == 0) return 0;
  return rs_.init(codecs_[current_].sample_rate, int(play_rate_), fifo_channels_);
}

int CTivornPlayback::SetReceiveCodec(int pt, int rate, int channels) {
  if (!inited_) return -1;
  pkt_lock g(pkt_mu_);
  int i = find_codec(pt);
  if (i < 0) return -1;
  codecs_[i].sample_rate = rate;
  codecs_[i].channels = channels;
  if (play_rate_ != 0 && rate != 0 && fifo_channels_ != 0 &&
      rs_.init(rate, int(play_rate_), fifo_channels_) != 0)
    return -1;
  return 0;
}

int CTivornPlayback::Reset() { return inited_ ? 0 : -1; }

// Maps 0..255 onto the device's own range with truncating division, as GetVolume does the other
// way. With a device maximum of 65535, 128 becomes 32896 and reads back as 128; with a maximum of
// 100 it becomes 50 and reads back as 127.
int CTivornPlayback::SetVolume(int volume) {
  if (!inited_ || volume < 0 || volume > 255) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_) return -1;
  uint32_t m = 0;
  if (dev_->max_speaker_volume(&m) != 0) return -1;
  return dev_->set_speaker_volume(uint32_t(volume) * m / 255);
}

int CTivornPlayback::GetVolume(int* volume) {
  if (!inited_ || !volume) return -1;
  std::lock_guard<std::mutex> g(eng_mu_);
  if (!dev_) return -1;
  uint32_t v = 0, m = 0;
  if (dev_->speaker_volume(&v) != 0 || dev_->max_speaker_volume(&m) != 0 || m == 0) return -1;
  *volume = int(v * 255 / m);
  return 0;
}

namespace {
// A float truncated to an integer, saturated to the 32-bit range (NaN as 0), low 16 bits kept.
template <typename F>
int16_t float_sample(F x) {
  if (std::isnan(x)) return 0;
  int32_t v;
  // The limits are tested before the cast, because converting an out-of-range floating value to an
  // integer is undefined. As a float the upper limit rounds to 2147483648, so the test has to be
  // >= to catch that value too.
  if (x >= F(std::numeric_limits<int32_t>::max())) v = std::numeric_limits<int32_t>::max();
  else if (x <= F(std::numeric_limits<int32_t>::min())) v = std::numeric_limits<int32_t>::min();
  else v = int32_t(x);
  // Values beyond 16 bits wrap rather than clip: 40000.0 becomes -25536.
  return int16_t(uint16_t(uint32_t(v)));
}
// memcpy is used because p may not be aligned for T, notably when a plane starts at an odd offset.
template <typename T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
// Unsigned 8-bit input is centred on 128: 0 gives -32768, 128 gives 0 and 255 gives 32512. For
// 32-bit integers bits 8 to 23 become the sample, so 0x00123400 gives 0x1234.
int16_t sample_of(unsigned base, const uint8_t* p) {
  switch (base) {
    case 0: return int16_t(int(p[0]) * 256 - 32768);
    case 1: return load<int16_t>(p);
    case 2: return int16_t(uint16_t(uint32_t(load<int32_t>(p) >> 8)));
    case 3: return float_sample(load<float>(p));
    default: return float_sample(load<double>(p));
  }
}
}  // namespace

// Formats 0 to 4 are interleaved and 5 to 9 are the same sample types in separate planes, so
// format % 5 selects the type. A format above 9 returns 0 with dst untouched.
int CTivornPlayback::ConvertToPcm16(const void* src, int src_bytes, int16_t* dst, int dst_samples,
                                    unsigned format, int channels) {
  if (format > 9) return 0;
  if (!src || !dst || src_bytes < 0) return -1;
  static constexpr int kSize[5] = {1, 2, 4, 4, 8};
  const unsigned base = format % 5;
  const int size = kSize[base];
  const bool planar = format >= 5;
  int capacity;
  switch (format) {
    case 0:
    case 5: capacity = 2 * src_bytes; break;
    case 1:
    case 6: capacity = src_bytes; break;
    case 2: capacity = src_bytes / 2; break;
    case 3: capacity = src_bytes / 2; break;
    case 4: capacity = src_bytes / 4; break;
    default: capacity = src_bytes / size; break;
  }
  if (dst_samples < capacity) return -1;
  if (planar && channels < 1) return -1;
  const auto* s = static_cast<const uint8_t*>(src);
  if (!planar) {
    const int n = src_bytes / size;
    for (int i = 0; i < n; ++i) dst[i] = sample_of(base, s + size_t(i) * size);
    return 0;
  }
  // Planes of src_bytes / channels bytes each; a partial frame at the end is not read.
  const size_t plane = size_t(src_bytes) / size_t(channels);
  // For 10 bytes of format 8 in 2 channels each plane has 5 bytes and one 4-byte frame: dst[0] is
  // read from byte 0 and dst[1] from byte 5.
  const size_t frames = plane / size_t(size);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      dst[f * size_t(channels) + size_t(c)] = sample_of(base, s + size_t(c) * plane + f * size_t(size));
  return 0;
}

// Sets the number taken as last played, so fill_own searches from the one after it: 99 makes it
// look for 100.
int CTivornPlayback::SetStartSequence(int sequence) {
  if (!inited_) return -1;
  pkt_lock g(pkt_mu_);
  last_seq_ = uint16_t(sequence);
  return 0;
}

// Adds an RTP tick count, which may be negative, to a base in milliseconds, rounded to the nearest
// one. Base 1000 with 960 ticks of type 113 gives 1020. Types 110 to 114 use fixed rates without
// the folding InsertPacket does, so 110 counts at 16000 Hz here; others need a table entry with a
// positive rate.
int CTivornPlayback::ToMilliseconds(int64_t base, int rtp, int pt, int64_t* result) {
  int rate;
  switch (pt) {
    case 110: rate = 16000; break;
    case 111: rate = 8000; break;
    case 112: rate = 32000; break;
    case 113:
    case 114: rate = 48000; break;
    default: {
      pkt_lock g(pkt_mu_);
      int i = find_codec(pt);
      if (i < 0 || codecs_[i].sample_rate <= 0) return -1;
      rate = codecs_[i].sample_rate;
    }
  }
  if (!result) return -1;
  *result = base + std::llround(double(rtp) * 1000.0 / rate);
  return 0;
}

// Each bound is taken on its own and a value out of range is ignored, yet the result is still 0.
// The packet levels follow when fill_own next decodes a packet.
int CTivornPlayback::SetDelayRange(int min_ms, int max_ms) {
  pkt_lock g(pkt_mu_);
  if (min_ms >= 1 && min_ms <= 9999) min_delay_ = min_ms;
  if (max_ms > 0 && min_ms < max_ms && max_ms < 20000) max_delay_ = max_ms;
  return 0;
}

// Call it after Init, since RegisterCodec refuses codecs before that. mode_ is set first because
// RegisterCodec passes codecs to NetEQ only in mode 1. The built-in decoders are made on first
// need and stay registered when the mode goes back to 0.
int CTivornPlayback::SetMode(int mode) {
  if (mode == mode_) return -1;
  mode_ = mode;
  if (mode != 1) return 0;
  void* silk = nullptr;
  if (!silk_.context && silk_adapter_create(&silk) == 0) {
    silk_ = silk_codec(silk);
    RegisterCodec(&silk_);
  }
  if (!opus_.context) {
    if (void* opus = opus_adapter_create()) {
      opus_ = opus_codec(opus);
      RegisterCodec(&opus_);
    }
  }
  return 0;
}

// A zero flag runs only the destructor and leaves the memory to the caller; otherwise the object
// must have come from new.
void CTivornPlayback::Destroy(int flag) {
  if (flag) delete this;
  else this->~CTivornPlayback();
}

int CTivornPlayback::GetReceiveCodec(int pt, int* rate, unsigned* channels) {
  if (!inited_) return -1;
  pkt_lock g(pkt_mu_);
  int i = find_codec(pt);
  if (i < 0) return -1;
  if (rate) *rate = codecs_[i].sample_rate;
  if (channels) *channels = unsigned(codecs_[i].channels);
  return 0;
}

int32_t CTivornPlayback::set_playout_sample_rate(uint32_t hz) {
  std::lock_guard<std::mutex> g(out_mu_);
  play_rate_ = hz;
  pkt_lock p(pkt_mu_);
  setup_resampler_locked();
  return 0;
}

int32_t CTivornPlayback::set_playout_channels(uint8_t c) {
  std::lock_guard<std::mutex> g(out_mu_);
  // The FIFO carries one or two channels at most; request_playout_data spreads its frames over
  // wider devices.
  fifo_channels_ = std::min<int>(c, 2);
  device_channels_ = c;
  bytes_per_frame_ = 2 * c;
  pkt_lock p(pkt_mu_);
  setup_resampler_locked();
  return 0;
}

// Prepares n device frames. D is their size in bytes and F the size of the same frames in the
// FIFO: 480 frames for 6 channels take D = 5760 bytes, but F = 1920 bytes of stereo.
int32_t CTivornPlayback::request_playout_data(uint32_t n) {
  uint32_t rate;
  int k, c, bpf;
  size_t D, F;
  {
    std::lock_guard<std::mutex> g(out_mu_);
    rate = play_rate_;
    k = fifo_channels_;
    c = device_channels_;
    bpf = bytes_per_frame_;
    if (bpf == 0 || c == 0 || rate == 0) return -1;
    D = size_t(n) * size_t(bpf);
    F = c == 0 ? D : D / size_t(c) * size_t(k);
    // The render path allocates only when the device asks for a larger chunk than before.
    if (out_buf_.size() < D || stage_.size() < F) {
      try {
        out_buf_.resize(std::max(out_buf_.size(), D));
        stage_.resize(std::max(stage_.size(), F));
      } catch (const std::bad_alloc&) {
        return -1;
      }
    }
  }
  uint8_t* fifo = fifo_.get();
  const uint32_t avail = fifo_w_ - fifo_r_;
  if (avail >= F) {
    std::memcpy(stage_.data(), fifo + fifo_r_, F);
    fifo_r_ += uint32_t(F);
    pkt_lock g(pkt_mu_);
    // While the FIFO alone serves the device no packet sets clock_, so it advances by the time
    // played: 480 frames at 48000 Hz add 10 ms.
    if (last_.extra == 0) clock_ += int64_t(n) * 1000 / rate;
  } else {
    // The remainder must be copied out first, because fill writes from the start of the FIFO. With
    // F 1920 and 640 bytes left, 1280 are missing; if fill returns 3840, 1280 are used now and
    // 2560 wait for the next call. Whatever fill cannot supply becomes silence.
    std::memcpy(stage_.data(), fifo + fifo_r_, avail);
    const uint32_t missing = uint32_t(F) - avail;
    int got;
    {
      pkt_lock g(pkt_mu_);
      got = fill(fifo, int(missing));
    }
    if (got < 0) got = 0;
    const uint32_t use = std::min<uint32_t>(missing, uint32_t(got));
    std::memcpy(stage_.data() + avail, fifo, use);
    if (use < missing) std::memset(stage_.data() + avail + use, 0, missing - use);
    fifo_w_ = uint32_t(got);
    fifo_r_ = use;
  }
  // Channel expansion: a FIFO frame's first sample goes to every device channel.
  auto* out = reinterpret_cast<int16_t*>(out_buf_.data());
  const auto* in = reinterpret_cast<const int16_t*>(stage_.data());
  if (c == k) {
    std::memcpy(out, in, D);
  } else {
    for (uint32_t f = 0; f < n; ++f)
      for (int ch = 0; ch < c; ++ch) out[size_t(f) * size_t(c) + size_t(ch)] = in[size_t(f) * size_t(k)];
  }
  out_bytes_ = D;
  out_frames_ = int(n);
  IDataSink* sink;
  {
    // Only the pointer is read under the lock; the callback runs without it, so a slow sink does
    // not hold up threads inserting packets.
    pkt_lock g(pkt_mu_);
    sink = sink_;
  }
  if (sink) sink->on_rendering_data(int(rate), k, 16, out_buf_.data(), int(D));
  {
    pkt_lock g(pkt_mu_);  // the meter is read by GetOutputLevel on other threads
    out_meter_.feed(out, size_t(n) * size_t(k));
  }
  return int32_t(D / size_t(bpf));
}

// Copies the chunk of the latest request_playout_data, so that call comes first and dst must have
// room for all its bytes.
int32_t CTivornPlayback::get_playout_data(void* dst) {
  std::lock_guard<std::mutex> g(out_mu_);
  if (!dst) return -1;
  std::memcpy(dst, out_buf_.data(), out_bytes_);
  return out_frames_;
}

// Returns the bytes written, which may be more than need, as whole packets are decoded. The
// activity flag is updated only here and is atomic, so IsAudioActive reads it without a lock;
// calls served by the FIFO alone leave it as it was.
int CTivornPlayback::fill(uint8_t* out, int need) {
  pkt_lock g(pkt_mu_);
  decoded_in_fill_ = false;
  const int r = mode_ == 1 ? fill_neteq(out, need) : fill_own(out, need);
  audio_active_.store(decoded_in_fill_ ? 1u : 0u);
  return r;
}

int CTivornPlayback::IsAudioActive(uint32_t* active) {
  if (active) *active = audio_active_.load();
  return 0;
}

// Plays from the own buffer and steers its depth, counted in packets. If the buffer is empty on
// entry, target_ goes up by one, capped at max_level_, and silence is returned until target_
// packets are held or 1001 calls have passed. The sink may insert packets from within
// on_lack_of_data, which works because pkt_mu_ is recursive.
int CTivornPlayback::fill_own(uint8_t* out, int need) {
  if (need > int(kFifoBytes) || need < 0) return 0;
  int n = pb_.held();
  if (n < 1) {
    if (!buffering_) {
      target_ = std::min(target_ + 1, max_level_);
      buffering_ = true;
      refill_ = 0;
    }
  } else if (buffering_) {
    if (n >= target_) {
      buffering_ = false;
    } else if (++refill_ >= 1001) {
      buffering_ = false;
      refill_ = 0;
    }
  }
  if (sink_) sink_->on_lack_of_data();
  if (buffering_) {
    std::memset(out, 0, size_t(need));
    return need;
  }
  int produced = 0;
  while (produced < need) {
    n = pb_.held();
    if (n < 1) {
      buffering_ = true;
      refill_ = 0;
    } else if (buffering_ && n >= target_) {
      buffering_ = false;
    }
    // Without a sink there is nothing to pull; a sink that adds nothing ends the pull too.
    while (sink_ && n <= target_) {
      if (sink_->on_lack_of_data() < 0) break;
      const int before = n;
      n = pb_.held();
      if (n <= before) break;
    }
    // Running empty inside the loop ends this call with silence even if the sink has just refilled
    // the buffer; the next call then decides whether to resume.
    if (buffering_) {
      std::memset(out + produced, 0, size_t(need - produced));
      return need;
    }
    int slot = -1, pt = -1;
    int64_t ts = 0;
    pb_.find_next(int(last_seq_) + 1, &slot, &pt, &ts);
    clock_ = ts;
    if (current_ >= ncodecs_ || codecs_[current_].payload_type != pt) {
      const int e = find_codec(pt);
      if (e < 0) {
        tivorn_packet_t dropped;
        // A packet without a codec is removed and handed back, or the search would keep finding
        // it.
        if (slot >= 0 && pb_.take_out(slot, &dropped, last_payload_.get()) == 0) discard(dropped.payload);
        std::memset(out + produced, 0, size_t(need - produced));
        return need;
      }
      current_ = e;
      tivorn_codec_t& c = codecs_[e];
      // The decoder may hold state from an earlier stream, so it is reset on selection. Zero rate
      // or channels in the table mean the decoder itself is asked.
      if (c.reset) c.reset(c.context);
      if ((c.sample_rate == 0 || c.channels == 0) && c.get_info) c.get_info(c.context, &c.sample_rate, &c.channels);
      // Samples left in conv_buf_ have the previous codec's rate and must not be joined to the new
      // one's.
      conv_left_ = 0;
      if (rs_.init(c.sample_rate, int(play_rate_), fifo_channels_) != 0) {
        std::memset(out + produced, 0, size_t(need - produced));
        return need;
      }
    }
    if (pb_.take_out(slot, &last_, last_payload_.get()) != 0) continue;
    last_seq_ = last_.sequence;
    const tivorn_codec_t& c = codecs_[current_];
    int s = c.decode ? c.decode(c.context, last_.payload, last_.length, decode_buf_.get(), kDecodeSamples) : -1;
    // last_seq_ has already moved on, so a packet that does not decode is skipped and the next
    // pass looks for its successor.
    if (s < 1) continue;
    decoded_in_fill_ = true;
    s = std::min(s, kDecodeSamples);
    const int r = c.sample_rate;
    // Packets shorter than a millisecond say nothing about the depth (and would divide by 0).
    if (r > 0 && int64_t(s) * 1000 >= r) {
      // f is the packet's length in milliseconds, which turns the delay bounds into packet counts:
      // 960 mono samples at 48000 Hz are 20 ms, so a minimum delay of 100 ms means 5 packets. For
      // stereo s counts both channels and f comes out doubled, which the channel factor makes up
      // for in the minimum.
      const int f = int(int64_t(s) * 1000 / r);
      min_level_ = min_delay_ / f * (c.channels > 1 ? c.channels : 1);
      target_ = std::max(target_, min_level_);
      max_level_ = std::min(max_delay_ / f, 200);
    }
    dec_meter_.feed(decode_buf_.get(), size_t(s));
    // When type 113 is silent and more than target_ packets were waiting, only half the packet is
    // played, which shortens the delay where it is hardly heard: 960 samples become 480.
    if (c.payload_type == 113 && dec_meter_.level == 0 && n > target_) s /= 2;
    const int w = convert_and_resample(s, reinterpret_cast<int16_t*>(out + produced),
                                       (int(kFifoBytes) - produced) / 2);
    // No output may just mean that the samples wait in conv_buf_ for a full 10 ms block. The init
    // returns at once if the resampler already has these settings.
    if (w < 1) rs_.init(c.sample_rate, int(play_rate_), fifo_channels_);
    else produced += 2 * w;
  }
  const int held = pb_.held();
  // Lowers the target again once the buffer stays well filled. lowering_ starts over only when
  // held drops to target_ - 2 or less, so from the 500th such fill on each one takes off another
  // packet, until min_level_ is reached.
  if (target_ > min_level_) {
    if (held > target_ - 2) {
      if (++lowering_ >= 500) target_ = std::max(target_ - 1, 1);
    } else {
      lowering_ = 0;
    }
  }
  return produced;
}

// Brings s decoded samples, counted over all channels, to the FIFO's channel count, appends them
// to the leftover in conv_buf_ and resamples in 10 ms blocks. Returns the samples written;
// current_ must name a valid codec.
int CTivornPlayback::convert_and_resample(int s, int16_t* out, int capacity) {
  const tivorn_codec_t& codec = codecs_[current_];
  const int c = std::max(codec.channels, 1);
  const int k = std::max(int(fifo_channels_), 1);
  int16_t* conv = conv_buf_.get();
  const int16_t* in = decode_buf_.get();
  int room = kConvSamples - conv_left_;
  int16_t* dst = conv + conv_left_;
  int written = 0;
  const int frames = s / c;
  if (c == k) {
    written = std::min(s, room);
    std::memcpy(dst, in, size_t(written) * 2);
  } else if (c == 2 && k == 1) {
    // The sum is formed in int, so two loud samples do not overflow: 30000 and 20000 give 25000.
    written = std::min(frames, room);
    for (int f = 0; f < written; ++f) dst[f] = int16_t((int(in[2 * f]) + int(in[2 * f + 1])) >> 1);
  } else {
    const int fr = std::min(frames, room / k);
    for (int f = 0; f < fr; ++f)
      for (int j = 0; j < k; ++j) dst[f * k + j] = in[f * c];
    written = fr * k;
  }
  int T = conv_left_ + written;
  // C is 10 ms of input. For mono at 48000 Hz it is 480, so 1000 samples give two blocks and leave
  // 40 for the next packet.
  const int C = codec.sample_rate * k / 100;
  const int chunk_out = int(play_rate_) * k / 100;
  int pos = 0, wrote = 0, consumed = 0;
  while (C > 0 && T >= C) {
    const int r = rs_.push(conv + pos, C, out + wrote, capacity - wrote);
    if (r > 0) wrote += r;
    pos += C;
    T -= C;
    consumed += C;
    if (consumed >= kConvSamples - C || wrote >= 76800 - chunk_out) break;
  }
  // The incomplete block moves to the front, where the next call appends to it.
  if (T > 0 && pos > 0) std::memmove(conv, conv + pos, size_t(T) * 2);
  conv_left_ = T;
  return wrote;
}

int CTivornPlayback::fill_neteq(uint8_t* out, int need) {
  if (!neteq_) return 0;
  if (sink_) sink_->on_lack_of_data();
  int n = 0;
  if (neteq_->recout(decode_buf_.get(), &n) != 0 || n < 1) return 0;
  decoded_in_fill_ = true;
  // Each recout call yields 10 ms of mono sound, so the sample count gives the rate: 480 samples
  // mean 48000 Hz.
  const int rate = n * 100;
  uint32_t pts = 0;
  neteq_->playout_timestamp(&pts);
  // The difference is read as signed 32 bits, so it stays right when the RTP clock wraps or the
  // playout position lies behind the latest packet. At 48000 Hz a position 960 ticks behind a base
  // of 5000 ms gives 4980.
  clock_ = base_ms_ + int64_t(int32_t(pts - base_rtp_)) * 1000 / rate;
  const int k = fifo_channels_;
  // NetEQ's output is resampled as mono and doubled to stereo afterwards, so the channel count is
  // 1 here whatever the FIFO has.
  if (rs_.init(rate, int(play_rate_), 1) != 0 || k < 1) {
    std::memset(out, 0, size_t(std::max(need, 0)));
    return need;
  }
  if (k == 1) {
    int r = rs_.push(decode_buf_.get(), n, reinterpret_cast<int16_t*>(out), int(kFifoBytes / 2));
    return r < 0 ? 0 : 2 * r;
  }
  int r = rs_.push(decode_buf_.get(), n, conv_buf_.get(), kConvSamples);
  if (r < 0) return 0;
  // A stereo frame takes 4 bytes, so this is the most the FIFO can hold.
  r = std::min(r, int(kFifoBytes / 4));
  auto* o = reinterpret_cast<int16_t*>(out);
  for (int i = 0; i < r; ++i) o[2 * i] = o[2 * i + 1] = conv_buf_[size_t(i)];
  return 4 * r;
}

// All values are copied under one lock, so they belong together; the cast is needed only to lock
// from a const method.
CTivornPlayback::depth_t CTivornPlayback::depth() const {
  auto& self = const_cast<CTivornPlayback&>(*this);
  pkt_lock g(self.pkt_mu_);
  return {buffering_, target_, min_level_, max_level_, lowering_, refill_, min_delay_, max_delay_};
}

void CTivornPlayback::set_depth_for_test(int target, bool buffering) {
  pkt_lock g(pkt_mu_);
  target_ = target;
  buffering_ = buffering;
}

// The result is 0 in every case, so the caller has to test *out, which is null when the object's
// memory cannot be allocated.
int CreateTivornPlayback(ISimpleTivornPlayback** out) {
  if (!out) return 0;
  *out = new (std::nothrow) CTivornPlayback;
  return 0;
}

int DestroyTivornPlayback(ISimpleTivornPlayback* engine) {
  if (engine) engine->Destroy(1);
  return 0;
}

}  // namespace webrtc
