#include "tivornplayback/packet_buffer.h"

#include <opus/opus.h>

#include <cstring>
#include <new>

namespace webrtc {

codec_settings_t codec_settings(int pt) {
  switch (pt) {
    case 0:
    case 8: return {1680, 30};
    case 9: return {1680, 15};
    case 10:
    case 11: return {20160, 15};
    case 18: return {210, 20};
    case 110: return {800, 10};
    case 111: return {400, 12};
    case 112: return {1200, 12};
    case 113:
    case 114: return {3360, 12};
    default: return {1024, 20};
  }
}

bool opus_has_redundancy(const uint8_t* payload, int length) {
  if (!payload || length < 1) return false;
  if (payload[0] & 0x80) return false;  // CELT only: no SILK layer
  int ms = opus_packet_get_samples_per_frame(payload, 48000) / 48;
  if (ms < 10) ms = 10;
  int c;
  switch (ms) {
    case 10:
    case 20: c = 1; break;
    case 40: c = 2; break;
    case 60: c = 3; break;
    default: return false;
  }
  const unsigned char* frames[48];
  opus_int16 sizes[48];
  unsigned char toc = 0;
  int n = opus_packet_parse(payload, length, &toc, frames, sizes, nullptr);
  if (n < 1 || sizes[0] <= 1) return false;
  const uint8_t h = frames[0][0];
  const int channels = (payload[0] & 0x04) ? 2 : 1;
  for (int ch = 0; ch < channels; ++ch) {
    const int s = ch == 0 ? c : c + c + 1;
    if (h & (0x80 >> s)) return true;
  }
  return false;
}

packet_buffer_t::~packet_buffer_t() { release(); }

void packet_buffer_t::release() {
  if (block_) flush();
  flushed_ = 0;
  block_.reset();
  block_bytes_ = 0;
  m_ = 0;
  payload_type_ = -1;
}

int packet_buffer_t::make(int payload_type) {
  // The old buffer's records are lost: the sink frees them.
  if (block_) {
    uint32_t f = flushed_;
    flush();
    flushed_ = f;
  }
  block_.reset();
  block_bytes_ = 0;
  m_ = 0;
  codec_settings_t cs = codec_settings(payload_type);
  size_t bytes = size_t(cs.bytes + 22 * cs.slots) * 50;
  if (setup(bytes, cs.slots * 50) != 0) return -1;
  payload_type_ = payload_type;
  return 0;
}

int packet_buffer_t::setup(size_t bytes, int slots) {
  if (bytes / 2 < 150 || slots < 2 || slots > 6000 || bytes <= size_t(22) * slots) return -1;
  // Zeroed now, so its pages are in place before the render thread writes the first payloads.
  block_.reset(new (std::nothrow) uint8_t[bytes]());
  if (!block_) return -1;
  block_bytes_ = bytes;
  m_ = slots;
  uint8_t* p = block_.get();
  // 8-byte fields first so every array stays aligned.
  ts_ = reinterpret_cast<int64_t*>(p);
  p += 8 * size_t(slots);
  loc_ = reinterpret_cast<uint32_t*>(p);
  p += 4 * size_t(slots);
  seq_ = reinterpret_cast<uint16_t*>(p);
  p += 2 * size_t(slots);
  pt_ = reinterpret_cast<int16_t*>(p);
  p += 2 * size_t(slots);
  len_ = reinterpret_cast<int16_t*>(p);
  p += 2 * size_t(slots);
  rank_ = reinterpret_cast<int16_t*>(p);
  p += 2 * size_t(slots);
  extra_ = reinterpret_cast<int16_t*>(p);
  p += 2 * size_t(slots);
  payload_ = p;
  area_ = uint32_t(bytes - 22 * size_t(slots));
  for (int i = 0; i < m_; ++i) {
    ts_[i] = 0;
    loc_[i] = 0;
    seq_[i] = 0;
    pt_[i] = -1;
    len_[i] = 0;
    rank_[i] = 0;
    extra_[i] = 0;
  }
  write_ = 0;
  held_ = 0;
  insert_slot_ = 0;
  return 0;
}

bool packet_buffer_t::occupied(int i) const { return block_ && i >= 0 && i < m_ && pt_[i] != -1; }
uint16_t packet_buffer_t::sequence(int i) const { return seq_[i]; }
int16_t packet_buffer_t::rank(int i) const { return rank_[i]; }

// The slots are visited from the insert position backwards, and a visit ends once every held
// packet was seen: packets that arrive in order sit in the held_ slots just behind the insert
// position, so a search costs the buffer's depth, not its capacity. None of the searches below
// depends on the order of its visits (a sequence number is held at most once).
template <typename F>
void packet_buffer_t::each_held(F&& fn) const {
  int left = held_;
  for (int k = 0, i = insert_slot_; k < m_ && left > 0; ++k, i = i == 0 ? m_ - 1 : i - 1) {
    if (pt_[i] == -1) continue;
    --left;
    if (!fn(i)) return;
  }
}

bool packet_buffer_t::holds_sequence(uint16_t seq, int16_t* rank_out, int* slot_out) const {
  int found = -1;
  each_held([&](int i) {
    if (seq_[i] != seq) return true;
    found = i;
    return false;
  });
  if (found < 0) return false;
  if (rank_out) *rank_out = rank_[found];
  if (slot_out) *slot_out = found;
  return true;
}

void packet_buffer_t::drop_slot(int i, bool notify) {
  if (notify && discard_) discard_(payload_ + loc_[i], len_[i]);
  pt_[i] = -1;
  len_[i] = 0;
  ts_[i] = 0;
  loc_[i] = 0;
  --held_;
}

void packet_buffer_t::flush() {
  if (!block_) return;
  flushed_ += uint32_t(held_);
  for (int i = 0; i < m_; ++i) {
    if (pt_[i] != -1 && discard_) discard_(payload_ + loc_[i], len_[i]);
    len_[i] = 0;
    pt_[i] = -1;
    seq_[i] = 0;
    ts_[i] = 0;
  }
  write_ = 0;
  insert_slot_ = 0;
  held_ = 0;
}

int packet_buffer_t::insert(const tivorn_packet_t& p) {
  if (!block_ || p.length <= 0 || uint32_t(p.length) > area_) return -1;
  if (!p.split && (p.payload_type == 113 || p.payload_type == 114)) {
    const uint16_t prev = uint16_t(p.sequence - 1);
    if (!holds_sequence(prev) && opus_has_redundancy(p.payload, p.length)) {
      tivorn_packet_t copy = p;
      copy.sequence = prev;
      copy.timestamp = p.timestamp > 20 ? p.timestamp - 20 : 0;
      copy.rank = 1;
      copy.split = 1;
      insert_one(copy);
    }
    // The real packet replaces a redundancy copy made for it earlier.
    int16_t r = 0;
    int slot = -1;
    if (holds_sequence(p.sequence, &r, &slot) && r == 1) drop_slot(slot, false);
  }
  // SILK's in-band redundancy needs the SILK decoder, which this system does not have: no
  // copies are made for 110-112.
  return insert_one(p);
}

int packet_buffer_t::insert_one(const tivorn_packet_t& p) {
  if (p.length <= 0 || uint32_t(p.length) > area_) return -1;
  // Free slots hold sequence 0 too; only held packets are duplicates.
  if (holds_sequence(p.sequence)) return -1;
  const uint32_t L = uint32_t(p.length) + (p.length & 1);
  if (held_ == 0) {
    write_ = 0;
    insert_slot_ = 0;
  } else {
    insert_slot_ = (insert_slot_ + 1) % m_;
    // Payloads are laid out in the order of their slots, so the held payload nearest behind
    // the write position is the oldest one; the new payload must not run into it.
    if (write_ + L >= area_) write_ = 0;
    bool clash = pt_[insert_slot_] != -1;
    if (!clash) {
      each_held([&](int j) {
        clash = loc_[j] < write_ + L && loc_[j] + uint32_t(len_[j]) > write_;
        return !clash;
      });
    }
    if (clash) flush();
  }
  if (write_ + L > area_) return -1;
  const int i = insert_slot_;
  std::memcpy(payload_ + write_, p.payload, size_t(p.length));
  loc_[i] = write_;
  len_[i] = p.length;
  pt_[i] = int16_t(p.payload_type);
  seq_[i] = p.sequence;
  ts_[i] = p.timestamp;
  rank_[i] = p.rank;
  extra_[i] = p.extra;
  write_ += L;
  ++held_;
  return 0;
}

int packet_buffer_t::take_out(int i, tivorn_packet_t* r, uint8_t* out) {
  if (!block_) return -4009;
  if (i < 0 || i >= m_) return -1000;
  if (pt_[i] == -1) {
    r->length = 0;
    return -4008;
  }
  std::memcpy(out, payload_ + loc_[i], size_t(len_[i]));
  r->payload = out;
  r->length = len_[i];
  r->payload_type = pt_[i];
  r->sequence = seq_[i];
  r->timestamp = ts_[i];
  r->rank = rank_[i];
  r->extra = extra_[i];
  r->ssrc = 0;
  pt_[i] = -1;
  len_[i] = 0;
  ts_[i] = 0;
  loc_[i] = 0;
  --held_;
  return 0;
}

int packet_buffer_t::find_next(int expected, int* slot, int* payload_type, int64_t* timestamp) {
  if (!block_) return -4009;
  int best = -1;
  int best_d = 0;
  // Late packets are dropped on the way; the visit still covers every packet held at its start.
  int left = held_;
  for (int k = 0, i = insert_slot_; k < m_ && left > 0; ++k, i = i == 0 ? m_ - 1 : i - 1) {
    if (pt_[i] == -1) continue;
    --left;
    // A 16-bit difference, so the packets after a sequence wrap follow those before it.
    const int d = int16_t(uint16_t(seq_[i] - uint32_t(expected)));
    if (d >= -29999 && d <= -1) {
      drop_slot(i, true);
      ++discard16_;
      ++discard32_;
      continue;
    }
    if (best < 0 || d < best_d || (d == best_d && rank_[i] < rank_[best])) {
      best = i;
      best_d = d;
    }
  }
  *slot = best;
  *payload_type = best < 0 ? -1 : pt_[best];
  *timestamp = best < 0 ? 0 : ts_[best];
  return 0;
}

}  // namespace webrtc
