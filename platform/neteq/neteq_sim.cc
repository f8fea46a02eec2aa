#include "platform/neteq/neteq.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace plat::neteq {

int instance_size() { return 4096; }

int packet_buffer_size(const int* kinds, int count, int profile, int* max_packets, int* bytes) {
  if (!kinds || count < 1 || !max_packets || !bytes || profile < 0) return -1;
  *max_packets = 240;
  *bytes = 240 * 1500;
  return 0;
}

struct neteq_t::state_t {
  std::mutex mu;
  std::vector<decoder_t> codecs;
  struct packet_t {
    int payload_type;
    std::vector<uint8_t> payload;
  };
  std::map<uint32_t, packet_t> packets;
  int max_packets = 240;
  int rate = 8000;
  int extra_delay_ms = 0;
  bool inited = false;
  bool playing = false;
  uint32_t pos = 0;
  std::vector<int16_t> pending;  // decoded, not yet played
  size_t pending_at = 0;
  std::vector<int16_t> work = std::vector<int16_t>(5760 * 2);
  uint32_t concealed = 0, late = 0;

  const decoder_t* codec_for(int pt) const {
    for (const auto& c : codecs)
      if (c.payload_type == pt) return &c;
    return nullptr;
  }
};

neteq_t::neteq_t() : s_(std::make_unique<state_t>()) {}
neteq_t::~neteq_t() = default;

int neteq_t::assign_packet_memory(int max_packets, int bytes) {
  if (max_packets < 1 || bytes < 1) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  s_->max_packets = max_packets;
  return 0;
}

int neteq_t::init(uint16_t rate) {
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  s_->rate = rate;
  s_->inited = true;
  return 0;
}

int neteq_t::set_playout_mode(int mode, int max_packets, int extra_delay_ms, int) {
  if (mode != 0 || max_packets < 1 || extra_delay_ms < 0 || extra_delay_ms > 5000) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  s_->extra_delay_ms = extra_delay_ms;
  return 0;
}

int neteq_t::add_codec(const decoder_t& d) {
  if (!d.decode || d.rate <= 0) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  for (const auto& c : s_->codecs)
    if (c.kind == d.kind) return -1;
  s_->codecs.push_back(d);
  return 0;
}

int neteq_t::remove_codec(int kind) {
  std::lock_guard<std::mutex> g(s_->mu);
  auto it = std::find_if(s_->codecs.begin(), s_->codecs.end(), [&](const decoder_t& c) { return c.kind == kind; });
  if (it == s_->codecs.end()) return -1;
  s_->codecs.erase(it);
  return 0;
}

int neteq_t::insert(const uint8_t* rtp, size_t length, uint32_t) {
  if (!rtp || length <= 12 || (rtp[0] >> 6) != 2) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  if (!s_->inited) return -1;
  const int pt = rtp[1] & 0x7f;
  if (!s_->codec_for(pt)) return -1;
  const uint32_t ts = uint32_t(rtp[4]) << 24 | uint32_t(rtp[5]) << 16 | uint32_t(rtp[6]) << 8 | rtp[7];
  if (s_->playing && int32_t(ts - s_->pos) < 0) {
    ++s_->late;
    return 0;
  }
  if (int(s_->packets.size()) >= s_->max_packets) s_->packets.erase(s_->packets.begin());
  s_->packets[ts] = {pt, std::vector<uint8_t>(rtp + 12, rtp + length)};
  return 0;
}

int neteq_t::recout(int16_t* out, int* samples) {
  if (!out || !samples) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  state_t& s = *s_;
  if (!s.inited) return -1;
  if (!s.packets.empty()) {
    if (const decoder_t* c = s.codec_for(s.packets.begin()->second.payload_type)) s.rate = c->rate;
  }
  const int need = s.rate / 100;
  int made = 0;
  while (made < need) {
    if (s.pending_at < s.pending.size()) {
      int n = std::min<int>(need - made, int(s.pending.size() - s.pending_at));
      std::memcpy(out + made, s.pending.data() + s.pending_at, size_t(n) * 2);
      s.pending_at += size_t(n);
      made += n;
      continue;
    }
    if (s.playing) {
      while (!s.packets.empty() && int32_t(s.packets.begin()->first - s.pos) < 0) {
        s.packets.erase(s.packets.begin());
        ++s.late;
      }
      if (s.packets.empty()) s.playing = false;  // buffer again
    }
    if (!s.playing) {
      uint64_t span = 0;
      if (!s.packets.empty())
        span = uint64_t(s.packets.rbegin()->first - s.packets.begin()->first) * 1000 / uint64_t(s.rate);
      if (s.packets.empty() || span < uint64_t(s.extra_delay_ms)) break;
      s.playing = true;
      s.pos = s.packets.begin()->first;
    }
    auto head = s.packets.begin();
    const decoder_t* c = s.codec_for(head->second.payload_type);
    int n = -1;
    if (c && head->first == s.pos) {
      int16_t speech = 0;
      n = c->decode(c->context, head->second.payload.data(), int16_t(head->second.payload.size()),
                    s.work.data(), &speech);
      s.packets.erase(head);
      if (n < 1) continue;  // undecodable: the next packet (or concealment) follows
    } else if (c) {
      // A gap before the next packet: conceal one frame, never past the packet.
      const uint32_t gap = head->first - s.pos;
      n = c->conceal ? c->conceal(c->context, s.work.data(), 1) : -1;
      if (n >= 1) {
        ++s.concealed;
      } else {
        n = int(std::min<uint32_t>(gap, uint32_t(s.work.size())));
        std::fill(s.work.begin(), s.work.begin() + n, int16_t(0));
      }
      if (uint32_t(n) > gap) n = int(gap);
    } else {
      s.packets.erase(head);  // its codec was removed
      continue;
    }
    s.pending.assign(s.work.begin(), s.work.begin() + n);
    s.pending_at = 0;
    s.pos += uint32_t(n);
  }
  std::fill(out + made, out + need, int16_t(0));
  *samples = need;
  return 0;
}

int neteq_t::playout_timestamp(uint32_t* ts) const {
  if (!ts) return -1;
  std::lock_guard<std::mutex> g(s_->mu);
  *ts = s_->pos - uint32_t(s_->pending.size() - s_->pending_at);
  return 0;
}

uint32_t neteq_t::concealed() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->concealed;
}
uint32_t neteq_t::late_dropped() const {
  std::lock_guard<std::mutex> g(s_->mu);
  return s_->late;
}

}  // namespace plat::neteq
