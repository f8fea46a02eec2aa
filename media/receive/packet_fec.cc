// The receive side of the packet FEC: protected media packets are kept by sequence number,
// parity packets gathered per group, and a group is rebuilt once any k of its packets are there.
#include "media/receive/packet_fec.h"

#include <cstring>

#include "media/base/buffer_pool.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

// The forward distance from b to a modulo 65536: from 65534 to 2 it is 4.
uint16_t fecrx_dist(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a - b); }

// The smaller of the two wrap-around distances between a and b.
uint32_t fecrx_span(uint16_t a, uint16_t b) {
  // For 65534 and 2 the distances are 65532 and 4, so the span is 4.
  const uint32_t d1 = fecrx_dist(a, b), d2 = fecrx_dist(b, a);
  return d1 < d2 ? d1 : d2;
}

// The element's first value byte (bits: 7 protected, 6-4 level, 3 group first, 2 group last),
// or -1 when the packet has no valid extension block or no frame-information element of its
// payload type (element 3 for 98, element 4 for 99).
int fecrx_frame_byte(const uint8_t* packet) {
  if (!RtpGetExtensionBit(packet)) return -1;
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return -1;
  const uint8_t id = RtpGetPayloadType(packet) == 98 ? 3 : 4;
  uint32_t size = 0;
  const uint8_t* element = RtpFindExtElement(block, id, &size);
  if (!RtpIsExtElement(element, size, id)) return -1;
  return element[1];
}

// Calls fn(number, holder) for each stored packet in [first, first + count - 1] (mod 65536), in
// sequence order across the wrap.
template <class Fn>
void fecrx_walk(std::map<uint16_t, FecHolder>& packets, uint16_t first, uint32_t count, Fn fn) {
  // A count of 0 would put last just before first and walk the whole map.
  if (count == 0) return;
  const uint16_t last = static_cast<uint16_t>(first + count - 1);
  // With first 65534 and count 4, last is 1: the second branch visits 65534 and 65535, then 0 and
  // 1. fn must not erase the entry it is given, since the iterator advances after the call.
  if (first <= last) {
    for (auto it = packets.lower_bound(first); it != packets.end() && it->first <= last; ++it) fn(it->first, it->second);
  } else {
    for (auto it = packets.lower_bound(first); it != packets.end(); ++it) fn(it->first, it->second);
    for (auto it = packets.begin(); it != packets.end() && it->first <= last; ++it) fn(it->first, it->second);
  }
}

}  // namespace

SimpleBufferManage::SimpleBufferManage(CSimpleBuffer* buffer) : buffer_(buffer) {
  if (buffer_ != nullptr) buffer_->AddRef();
}
SimpleBufferManage::~SimpleBufferManage() { Release(); }
const uint8_t* SimpleBufferManage::GetData() { return buffer_ != nullptr ? buffer_->Data() : nullptr; }
uint32_t SimpleBufferManage::GetLength() { return buffer_ != nullptr ? buffer_->Length() : 0; }
void SimpleBufferManage::AddRef() {
  if (buffer_ != nullptr) buffer_->AddRef();
}
// Clearing the pointer keeps the destructor from dropping the same reference again; GetData then
// returns null and GetLength 0.
void SimpleBufferManage::Release() {
  if (buffer_ != nullptr) buffer_->Release();
  buffer_ = nullptr;
}

DataRtpPacketListBase::~DataRtpPacketListBase() = default;
FecRtpPacketGroupBase::~FecRtpPacketGroupBase() = default;

// The list gets the addresses of members of this object, which stay valid because the class cannot
// be copied.
PacketFecProcessBase::PacketFecProcessBase() : list_(new ClientDataRtpPacketList) {
  list_->seen = &seen_;
  list_->groups = &groups_;
  list_->finished = &finished_;
}
PacketFecProcessBase::~PacketFecProcessBase() = default;

std::unique_ptr<FecRtpPacketGroupBase> PacketFecProcessBase::CreateGroup() {
  return std::make_unique<ClientFecRtpPacketGroup>();
}
std::unique_ptr<FecRtpPacketGroupBase> ClientRtpPacketProcess::CreateGroup() {
  return std::make_unique<ClientFecRtpPacketGroup>();
}

// pool_ and out_ are set just for this call so that Rebuild, reached through either path, can
// allocate and append without passing them down.
int PacketFecProcessBase::Input(CSimpleBuffer* packet, CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out) {
  if (packet == nullptr || !RtpIsValid(packet->Length(), packet->Data())) return 1;
  pool_ = pool;
  out_ = out;
  const uint8_t pt = RtpGetPayloadType(packet->Data());
  int result = 1;
  if (pt == payloadType) {
    result = ProcessFecPacket(packet);
  } else if (pt == 98 || pt == 99) {
    result = MediaPacket(packet);
  }
  pool_ = nullptr;
  out_ = nullptr;
  return result;
}

int PacketFecProcessBase::MediaPacket(CSimpleBuffer* packet) {
  const uint8_t* data = packet->Data();
  const uint16_t number = RtpGetSequence(data);
  const int flags = fecrx_frame_byte(data);
  if (flags < 0) return 1;
  // An unprotected packet has no part in a group. A repeated number must stop here, or it would be
  // counted twice in mediaCount and start a rebuild with too few distinct packets.
  if ((flags & 0x80) == 0 || seen_.count(number) != 0) return 0;
  Purge(number);
  seen_.insert(number);
  list_->packets[number] = std::make_unique<SimpleBufferManage>(packet);
  if (flags & 0x08) list_->groupFirst.insert(number);
  if (flags & 0x04) list_->groupLast.insert(number);
  // A group whose media all arrived needs no parity. This call may erase the packet just stored
  // together with its group, so neither is used afterwards.
  if (CompletesByMedia(number)) return 0;

  if (groups_.empty()) return 0;
  // Takes the group with the greatest base not above the number, or the highest base when there is
  // none, which covers the wrap. With bases 100 and 65530 and number 5, it is 65530, at distance
  // 11.
  auto it = groups_.upper_bound(number);
  if (it == groups_.begin()) it = groups_.end();
  --it;
  FecRtpPacketGroupBase* group = it->second.get();
  if (fecrx_dist(number, group->base) >= group->k) return 0;
  // Packets that arrive before their group exists are not counted here; BindGroup counts them when
  // the first parity packet creates the group.
  ++group->mediaCount;
  if (group->mediaCount + group->parityCount >= group->k) FinishGroup(group->base);
  return 0;
}

// Looks for the nearest group-first mark at or before the number and the nearest group-last mark
// at or after it, both across the wrap, and closes the group when the range between them is fully
// stored.
bool PacketFecProcessBase::CompletesByMedia(uint16_t number) {
  auto& firsts = list_->groupFirst;
  auto& lasts = list_->groupLast;
  if (firsts.empty() || lasts.empty()) return false;
  auto f = firsts.upper_bound(number);
  if (f == firsts.begin()) f = firsts.end();
  const uint16_t first = *--f;
  auto l = lasts.lower_bound(number);
  if (l == lasts.end()) l = lasts.begin();
  const uint16_t last = *l;
  const uint32_t span = fecrx_dist(last, first);
  // The marks may belong to other groups. For number 5 with marks 10 and 13, the distance from 10
  // is 65531, above the span of 3, so the number lies outside.
  if (fecrx_dist(number, first) > span) return false;
  uint32_t held = 0;
  fecrx_walk(list_->packets, first, span + 1, [&](uint16_t, FecHolder&) { ++held; });
  if (held != span + 1) return false;
  firsts.erase(first);
  lasts.erase(last);
  // A map range must run forward, so a group across the wrap is erased in two parts. seen_ keeps
  // the numbers, and late duplicates are still ignored.
  if (first <= last) {
    list_->packets.erase(list_->packets.lower_bound(first), list_->packets.upper_bound(last));
  } else {
    list_->packets.erase(list_->packets.lower_bound(first), list_->packets.end());
    list_->packets.erase(list_->packets.begin(), list_->packets.upper_bound(last));
  }
  auto g = groups_.find(first);
  if (g != groups_.end()) {
    if (current_ == g->second.get()) current_ = nullptr;
    groups_.erase(g);
  }
  // Parity packets that come later for this base are then accepted without effect instead of
  // opening a new group.
  finished_.insert(first);
  return true;
}

int PacketFecProcessBase::ProcessFecPacket(CSimpleBuffer* packet) {
  const uint8_t* data = packet->Data();
  const uint32_t length = packet->Length();
  if (length <= 16) return 1;
  const uint32_t payloadLength = RtpGetPayloadLength(data, length);
  if (payloadLength < kFecHeaderLength) return 1;
  const uint8_t* p = RtpGetPayload(data);
  const uint8_t index = p[0];
  const uint16_t base = static_cast<uint16_t>(p[1] << 8 | p[2]);
  const uint8_t k = p[3];
  const uint8_t m = p[4];
  // An index at or past m (or past the 64 distinct rows) would select a row outside the
  // encoding matrix; a group's k and m are fixed by its first parity packet.
  if (k == 0 || k > kFecMaxK || m == 0 || m > 128 || index >= m || index >= kFecMaxDistinct) return 1;

  const bool wasFinished = finished_.count(base) != 0;
  FecRtpPacketGroupBase* group = nullptr;
  if (!wasFinished) {
    auto it = groups_.find(base);
    if (it != groups_.end()) {
      group = it->second.get();
      if (group->k != k || group->m != m) return 1;
    } else {
      std::unique_ptr<FecRtpPacketGroupBase> created = CreateGroup();
      if (!created) return 1;
      group = created.get();
      group->base = base;
      group->k = k;
      group->m = m;
      group->ssrc = RtpGetSsrc(data);
      groups_[base] = std::move(created);
      // Counts media that came before this parity packet. With base 100, k 4 and 100, 101 and 103
      // stored, mediaCount starts at 3 and this packet completes the group.
      BindGroup(group);
    }
    current_ = group;
  }
  Purge(base);
  if (wasFinished) return 0;
  // The purge may have removed the group (a base far from everything else is still current).
  auto it = groups_.find(base);
  if (it == groups_.end()) return 0;
  group = it->second.get();
  // A repeated index adds no new equation, so counting it would reach k without enough independent
  // rows.
  if (group->parity.count(index) != 0) return 1;
  // The holder takes its own reference, so the packet outlives this call until the group is
  // deleted.
  group->parity[index] = std::make_unique<SimpleBufferManage>(packet);
  ++group->parityCount;
  if (group->mediaCount + group->parityCount >= group->k) FinishGroup(base);
  return 0;
}

void PacketFecProcessBase::BindGroup(FecRtpPacketGroupBase* group) {
  group->list = list_.get();
  // Base 65530 with k 6 ends at 65535 and gives 0; with k 7 it gives 1.
  group->wraps = static_cast<uint32_t>(group->base) + group->k > 65536 ? 1 : 0;
  bool any = false;
  // The walk follows sequence order, so the first packet visited is the earliest of the range even
  // across the wrap.
  fecrx_walk(list_->packets, group->base, group->k, [&](uint16_t number, FecHolder&) {
    if (!any) group->firstStored = number;
    group->lastStored = number;
    any = true;
    ++group->mediaCount;
  });
}

// The group is deleted whether or not Rebuild produced packets, so there is no second attempt.
// base is passed by value because callers take it from the group being erased. The media packets
// stay in the list until CompletesByMedia or Purge removes them.
void PacketFecProcessBase::FinishGroup(uint16_t base) {
  auto it = groups_.find(base);
  if (it == groups_.end()) return;
  Rebuild(it->second.get());
  if (current_ == it->second.get()) current_ = nullptr;
  groups_.erase(it);
  finished_.insert(base);
}

// Gathers k rows, stored media first and then parity by index, inverts the matching rows of the
// encoding matrix and combines the sources into the lost packets. Held 100, 101 and 103 for base
// 100 and k 4 give received 0, 1, 3 and missing 2.
void PacketFecProcessBase::Rebuild(FecRtpPacketGroupBase* g) {
  const uint32_t k = g->k;
  if (g->mediaCount >= k) return;
  uint32_t rows = 0;
  bool ok = true;
  // lengthValues points into this local array, so those pointers are good only until this call
  // returns; FinishGroup erases the group right after.
  uint8_t lengthBytes[kFecMaxK][2];
  uint8_t rowIndex[kFecMaxK];
  uint32_t nextExpected = 0;
  uint32_t missingCount = 0;
  fecrx_walk(list_->packets, g->base, k, [&](uint16_t number, FecHolder& holder) {
    // The walk cannot be stopped from inside, so after a failure the remaining packets are passed
    // over.
    if (!ok) return;
    const uint32_t length = holder->GetLength();
    const uint32_t index = fecrx_dist(number, g->base);
    if (length > kFecMaxPacketLength || rows >= kFecMaxK) {
      ok = false;
      return;
    }
    while (nextExpected < index) g->missing[missingCount++] = static_cast<uint8_t>(nextExpected++);
    nextExpected = index + 1;
    g->received[rows] = static_cast<uint8_t>(index);
    rowIndex[rows] = static_cast<uint8_t>(index);
    g->sources[rows] = holder->GetData();
    g->lengths[rows] = length;
    lengthBytes[rows][0] = static_cast<uint8_t>(length >> 8);
    lengthBytes[rows][1] = static_cast<uint8_t>(length);
    g->lengthValues[rows] = lengthBytes[rows];
    ++rows;
  });
  // Gives up when the stored packets no longer agree with the count, as after a purge that removed
  // some of them.
  if (!ok || rows != g->mediaCount) return;
  while (nextExpected < k) g->missing[missingCount++] = static_cast<uint8_t>(nextExpected++);
  g->rebuildCount = static_cast<uint8_t>(k - rows);
  for (auto& [index, holder] : g->parity) {
    // k rows are enough; further parity packets are left unused.
    if (rows == k) break;
    const uint8_t* data = holder->GetData();
    const uint32_t total = holder->GetLength();
    const uint32_t payloadLength = RtpGetPayloadLength(data, total);
    if (payloadLength < kFecHeaderLength || payloadLength > kFecMaxPacketLength + kFecHeaderLength) return;
    const uint8_t* p = RtpGetPayload(data);
    g->received[rows] = index;
    // Rows 0 to k - 1 of the matrix stand for the media packets and parity rows follow, so index 0
    // with k 4 is row 4.
    rowIndex[rows] = static_cast<uint8_t>(k + index);
    g->sources[rows] = p + kFecHeaderLength;
    g->lengths[rows] = payloadLength - kFecHeaderLength;
    g->lengthValues[rows] = p + 5;
    ++rows;
  }
  if (rows != k || missingCount != g->rebuildCount) return;

  if (out_ == nullptr) return;
  // Marks where this group's buffers begin among those already in the output: missing[i] is
  // rebuilt into entry firstOut + i, and the rollback below cuts back to this size.
  const size_t firstOut = out_->size();
  for (uint32_t i = 0; i < missingCount; ++i) {
    CSimpleBuffer* buffer = pool_ != nullptr ? pool_->Alloc(kFecMaxPacketLength) : nullptr;
    out_->push_back(buffer);
    if (buffer == nullptr) return;
  }
  if (!FecCoderUseMatrix(&g->coder, k, k + g->m) || !FecInvertRows(&g->coder, k, rowIndex)) return;
  uint32_t longest = 0;
  // The true lengths of the lost packets are not known yet, so they are rebuilt over the longest
  // source length and cut afterwards.
  for (uint32_t r = 0; r < k; ++r) longest = g->lengths[r] > longest ? g->lengths[r] : longest;
  if (longest > kFecMaxPacketLength) longest = kFecMaxPacketLength;
  uint32_t two[kFecMaxK];
  for (uint32_t& v : two) v = 2;
  // Every lost packet is rebuilt in one pass over the received ones.
  const uint8_t* coefRows[kFecMaxK];
  uint8_t* outs[kFecMaxK];
  for (uint32_t i = 0; i < missingCount; ++i) {
    coefRows[i] = FecInverseRow(g->coder, k, g->missing[i]);
    outs[i] = (*out_)[firstOut + i]->Data();
  }
  FecCombineRows(coefRows, missingCount, k, g->sources, g->lengths, outs, longest);
  bool tooLong = false;
  for (uint32_t i = 0; i < missingCount; ++i) {
    CSimpleBuffer* buffer = (*out_)[firstOut + i];
    const uint8_t* coefs = coefRows[i];
    uint8_t value[2];
    // The length is recovered with the same coefficients as the payload, from the two length bytes
    // of each source. Bytes 0x04 and 0xB0 give 1200.
    FecCombine(coefs, k, g->lengthValues, two, value, 2);
    const uint32_t length = static_cast<uint32_t>(value[0]) << 8 | value[1];
    if (length > kFecMaxPacketLength || !buffer->SetLength(length)) tooLong = true;
  }
  // One impossible length discards the whole group's output. The references are released before
  // the entries are cut off, so the caller gets no pointer to a released buffer.
  if (tooLong) {
    for (size_t i = firstOut; i < out_->size(); ++i) {
      if ((*out_)[i] != nullptr) (*out_)[i]->Release();
    }
    out_->resize(firstOut);
  }
}

// Cleans up on every 1001st call and keeps what lies near the given number in either direction.
// For number 2000, a group with base 1010 goes at span 990, while a packet 1001 at span 999 stays
// and 1000 goes.
void PacketFecProcessBase::Purge(uint16_t number) {
  if (++purgeCounter_ <= 1000) return;
  purgeCounter_ = 0;
  for (auto it = groups_.begin(); it != groups_.end();) {
    if (fecrx_span(number, it->first) >= 990) {
      if (current_ == it->second.get()) current_ = nullptr;
      it = groups_.erase(it);
    } else {
      ++it;
    }
  }
  auto far = [number](uint16_t v) { return fecrx_span(number, v) >= 1000; };
  std::erase_if(finished_, far);
  // Forgetting far numbers lets them be accepted again once the 16-bit sequence comes round.
  std::erase_if(seen_, far);
  std::erase_if(list_->groupFirst, far);
  std::erase_if(list_->groupLast, far);
  std::erase_if(list_->packets, [&](const auto& entry) { return far(entry.first); });
}

}  // namespace Pelam
