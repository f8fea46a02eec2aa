// The send side of the packet FEC: parity packets of a group and the tables that size them.
#include <openssl/rand.h>

#include <cstring>

#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {
namespace {

// Row 0 of the level table. Tiers 0 and 1 follow fixed steps; the other tiers grow with k,
// interpolated between anchor counts so that tiers 0-4 give 2, 4, 6, 10, 18 and all ten tiers
// 12, 22, 38, 67, 123 parity packets at k = 4, 8, 16, 32, 64.
struct FecAnchor {
  uint32_t k, value;
};

// Interpolates linearly between the two anchors around k, rounding down: with kLow, k = 6 lies
// between {4, 1} and {8, 3} and gives 1 + 2 * 2 / 4 = 2. The arithmetic is unsigned, so k must not
// be below the first anchor, the anchors' k must rise strictly and their values must not fall. A k
// past the last anchor gets the last value.
uint32_t fectab_interpolate(const FecAnchor* anchors, uint32_t count, uint32_t k) {
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const FecAnchor& a = anchors[i];
    const FecAnchor& b = anchors[i + 1];
    if (k <= b.k) return a.value + (b.value - a.value) * (k - a.k) / (b.k - a.k);
  }
  return anchors[count - 1].value;
}

uint32_t fectab_tier0(uint32_t k) { return k <= 2 ? 0 : k <= 17 ? 1 : k <= 39 ? 2 : 3; }

// The steps go back down on purpose-built bounds: each drop falls where tier 0 has just risen, so
// the sum of tiers 0 and 1 never falls as k grows. At k = 17 the two give 1 + 1, at k = 18 they
// give 2 + 0. Changing a bound here means checking the same bound in fectab_tier0.
uint32_t fectab_tier1(uint32_t k) {
  if (k == 1) return 0;
  if (k == 2) return 1;
  if (k <= 8) return 0;
  if (k <= 17) return 1;
  if (k <= 19) return 0;
  if (k <= 31) return 1;
  if (k <= 39) return 2;
  if (k <= 46) return 1;
  if (k <= 61) return 2;
  return 3;
}

uint32_t fectab_row0(uint32_t tier, uint32_t k) {
  static const FecAnchor kLow[] = {{1, 0}, {4, 1}, {8, 3}, {16, 4}, {32, 6}, {64, 12}};    // tiers 2-4
  static const FecAnchor kHigh[] = {{1, 3}, {4, 6}, {8, 12}, {16, 20}, {32, 34}, {64, 60}};  // tiers 6, 7, 9
  const uint32_t low = fectab_interpolate(kLow, 6, k);
  const uint32_t high = fectab_interpolate(kHigh, 6, k);
  switch (tier) {
    case 0: return fectab_tier0(k);
    case 1: return fectab_tier1(k);
    // Tiers 2, 3 and 4 share out low without loss, the earlier tiers taking the remainder: low = 4
    // gives 2, 1, 1. Tiers 6, 7 and 9 split high the same way.
    case 2: return (low + 2) / 3;
    case 3: return (low + 1) / 3;
    case 4: return low / 3;
    // Adding 31, half of 63 rounded down, rounds the quotient to the nearest whole number; this
    // tier runs from 1 at k = 1 to 13 at k = 64.
    case 5: return 1 + (12 * (k - 1) + 31) / 63;
    case 6: return (high + 2) / 3;
    case 7: return (high + 1) / 3;
    case 8: return (32 * (k - 1) + 31) / 63;
    default: return high / 3;
  }
}

// Each row scales row 0 (percent); row 4 equals row 0.
constexpr uint32_t kFecRowPercent[kFecLevelRows] = {100, 115, 130, 145, 100, 125, 150, 175, 200, 250, 300};

struct FecTableHolder {
  FecLevelTable table;
  FecTableHolder() {
    for (uint32_t row = 0; row < kFecLevelRows; ++row) {
      for (uint32_t tier = 0; tier < kFecTiers; ++tier) {
        for (uint32_t k = 1; k <= kFecMaxK; ++k) {
          // Rounds to the nearest packet, so small counts move in steps: 1 packet stays 1 at 145
          // percent (195 / 100) and becomes 2 at 150 percent (200 / 100). The cap holds one tier
          // to 34 packets; 32 at 300 percent would be 96.
          const uint32_t v = (fectab_row0(tier, k) * kFecRowPercent[row] + 50) / 100;
          table[row][tier][k - 1] = static_cast<uint8_t>(v > 34 ? 34 : v);
        }
      }
    }
  }
};

// Element 1 of a packet, or null when the packet has no valid one-byte extension holding it.
const uint8_t* fectx_element(const uint8_t* packet, uint32_t length, uint8_t id, uint32_t* size) {
  if (!RtpIsValid(length, packet) || !RtpGetExtensionBit(packet)) return nullptr;
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return nullptr;
  const uint8_t* element = RtpFindExtElement(block, id, size);
  return RtpIsExtElement(element, *size, id) ? element : nullptr;
}

}  // namespace

// The table is built on the first call, under the language's guard for local statics, and is only
// read afterwards, so the reference stays usable by several threads.
const FecLevelTable& FecDefaultLevelTable() {
  static const FecTableHolder holder;
  return holder.table;
}

void FecSenderInit(FecCoder* coder) {
  coder->matrix = nullptr;
  coder->temp.clear();
  coder->level = 0;
  // Any value from 128 up makes FecBuildPackets take its row from coder->level, which FecReadLevel
  // sets.
  coder->levelSource = 255;
  coder->maxParity = 64;
  // The process's one random source; a failed draw leaves the series starting at 0.
  uint8_t random[2] = {0, 0};
  if (RAND_bytes(random, sizeof random) != 1) random[0] = random[1] = 0;
  // The remainder keeps the start within 0..65534; a draw of 65535 becomes 0.
  coder->sequence = static_cast<uint16_t>((random[0] << 8 | random[1]) % 65535);
}

// Returns 0 on success and 1 on failure. *level is both input and output: only payload types 98
// and 99 overwrite it from the packet, and for other types the caller's value is what ends up in
// coder->level, so it must be set before the call.
int FecReadLevel(FecCoder* coder, const uint8_t* packet, uint32_t length, uint8_t* level) {
  if (coder == nullptr || level == nullptr || !RtpIsValid(length, packet) || !RtpGetExtensionBit(packet)) return 1;
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return 1;
  const uint8_t pt = RtpGetPayloadType(packet);
  if (pt == 98 || pt == 99) {
    uint32_t size = 0;
    const uint8_t* element = fectx_element(packet, length, pt == 98 ? 3 : 4, &size);
    if (element == nullptr) return 1;
    *level = (element[1] >> 4) & 7;
  }
  coder->level = *level;
  return 0;
}

uint32_t FecMaxLength(uint32_t k, const uint32_t* lengths) {
  uint32_t longest = 0;
  for (uint32_t i = 0; i < k; ++i) longest = lengths[i] > longest ? lengths[i] : longest;
  return longest;
}

// Writes the group's parity packets, headers first and parity bytes after, and returns 0 on
// success. *outTotal is the number to send and stays 0 on a failure past the level checks. The
// length parity is left at zero for FecWriteLengths to fill in.
int FecBuildPackets(uint8_t* const* packets, uint32_t capacity, uint32_t* outTotal, uint32_t* outLength,
                    FecCoder* coder, uint16_t base, uint32_t k, const uint32_t* lengths, uint32_t importance,
                    const uint8_t* const* media, uint8_t payloadType) {
  if (packets == nullptr || outTotal == nullptr || coder == nullptr || lengths == nullptr || media == nullptr ||
      k == 0 || k > kFecMaxK)
    return 1;
  uint32_t element1Size = 0;
  const uint8_t* element1 = fectx_element(media[0], lengths[0], 1, &element1Size);
  if (element1 == nullptr) return 1;
  // A levelSource below 128 overrides the level read from packets and is counted from row 4, the
  // 100 percent row: 0 selects row 4 and 6 selects row 10, at 300 percent.
  const uint32_t row = coder->levelSource >= 128 ? coder->level : coder->levelSource + 4u;
  if (row >= kFecLevelRows) return 1;
  const FecLevelTable& table = FecDefaultLevelTable();
  uint8_t tiers[128];
  uint32_t total = 0;
  // Lists one tier number per packet, lowest tier first, with importance itself included. Row 4
  // with k = 8 and importance 4 has counts 1, 0, 1, 1, 1, so tiers becomes 0, 2, 3, 4 and total is
  // 4.
  for (uint32_t tier = 0; tier <= importance && tier < kFecTiers; ++tier) {
    for (uint32_t n = table[row][tier][k - 1]; n > 0 && total < 128; --n) tiers[total++] = static_cast<uint8_t>(tier);
  }
  *outTotal = 0;
  // A small group may earn no parity at all, which is a success with nothing to send.
  if (total == 0) return 0;
  // m is the number of different rows, total the number of packets. FecEncodeLengths clamps m in
  // the same way; the two must agree, or the length parity would belong to other rows than the
  // packet parity.
  uint32_t m = total < coder->maxParity ? total : coder->maxParity;
  if (m > kFecMaxDistinct) m = kFecMaxDistinct;
  const uint32_t longest = FecMaxLength(k, lengths);
  if (m == 0 || longest > kFecMaxPacketLength || !FecCoderUseMatrix(coder, k, k + m)) return 1;
  for (uint32_t i = 0; i < k; ++i) {
    if (media[i] == nullptr) return 1;
  }

  uint32_t packetLength = 0;
  // The distinct rows are coded together after the headers (one pass over the media for all
  // of them); the copies beyond them follow.
  const uint8_t* coefRows[kFecMaxDistinct];
  uint8_t* outs[kFecMaxDistinct];
  uint8_t* parityAt[128];  // every packet's parity bytes (their extension lengths differ)
  for (uint32_t i = 0; i < total; ++i) {
    uint8_t element2[kRtpExtMaxElement];
    uint32_t element2Size = 0;
    uint8_t block[64];
    uint32_t blockSize = 0;
    const uint8_t* elements[2] = {element1, element2};
    if (!RtpBuildExt2(element2, tiers[i], &element2Size) ||
        !RtpBuildOneByteExt(block, sizeof block, elements, 2, &blockSize))
      return 1;
    // Every packet carries parity for the longest media packet. The size is tested for each packet
    // because its extension block may differ from the previous one's.
    const uint32_t length = 12 + blockSize + kFecHeaderLength + longest;
    if (length > capacity || packets[i] == nullptr) return 1;
    packetLength = length;
    uint8_t* p = packets[i];
    const uint8_t* first = media[0];
    // Keeps the version bits and the extension bit but clears the padding bit and the CSRC count,
    // since the extension block is written directly at byte 12: 0xB2 becomes 0x90.
    p[0] = static_cast<uint8_t>((first[0] & 0xD0) | 0x10);
    p[1] = static_cast<uint8_t>((first[1] & 0x80) | (payloadType & 0x7F));
    // Parity packets are numbered in the coder's own series, which wraps at 16 bits and carries on
    // from group to group.
    RtpSetSequence(p, coder->sequence++);
    std::memcpy(p + 4, first + 4, 8);  // timestamp and SSRC
    std::memcpy(p + 12, block, blockSize);
    uint8_t* fec = p + 12 + blockSize;
    // Copies beyond the distinct rows repeat a distinct row under its index, so every index a
    // receiver sees is below m.
    const uint32_t distinct = i % m;
    fec[0] = static_cast<uint8_t>(distinct);
    fec[1] = static_cast<uint8_t>(base >> 8);
    fec[2] = static_cast<uint8_t>(base);
    fec[3] = static_cast<uint8_t>(k);
    fec[4] = static_cast<uint8_t>(m);
    fec[5] = fec[6] = 0;
    parityAt[i] = fec + kFecHeaderLength;
    if (i < m) {
      coefRows[i] = FecParityCoefs(*coder, k, i);
      outs[i] = parityAt[i];
    }
  }
  FecCombineRows(coefRows, m, k, media, lengths, outs, longest);
  // i % m is below m, so each copy is taken from a coded row and this must run after
  // FecCombineRows. With m = 8, packets 8 and 9 repeat rows 0 and 1.
  for (uint32_t i = m; i < total; ++i) std::memcpy(parityAt[i], parityAt[i % m], longest);
  *outTotal = total;
  if (outLength != nullptr) *outLength = packetLength;
  return 0;
}

// Codes the media lengths with the same coefficients as the media, so that a lost packet's length
// can be solved for along with its bytes. Each length is a two-byte source, high byte first: 1200
// is 0x04, 0xB0. k and total must be those of the group's FecBuildPackets call.
int FecEncodeLengths(FecCoder* coder, const uint32_t* lengths, uint32_t k, uint16_t* parities, uint32_t total) {
  if (total == 0) return 0;
  if (coder == nullptr || lengths == nullptr || parities == nullptr || k == 0 || k > kFecMaxK) return 1;
  uint32_t m = total < coder->maxParity ? total : coder->maxParity;
  if (m > kFecMaxDistinct) m = kFecMaxDistinct;
  if (m == 0 || !FecCoderUseMatrix(coder, k, k + m)) return 1;
  uint8_t values[kFecMaxK][2];
  const uint8_t* sources[kFecMaxK];
  uint32_t two[kFecMaxK];
  for (uint32_t i = 0; i < k; ++i) {
    if (lengths[i] > kFecMaxPacketLength) return 1;
    values[i][0] = static_cast<uint8_t>(lengths[i] >> 8);
    values[i][1] = static_cast<uint8_t>(lengths[i]);
    sources[i] = values[i];
    two[i] = 2;
  }
  for (uint32_t i = 0; i < total; ++i) {
    if (i >= m) {
      parities[i] = parities[i % m];
      continue;
    }
    uint8_t out[2];
    FecCombine(FecParityCoefs(*coder, k, i), k, sources, two, out, 2);
    parities[i] = static_cast<uint16_t>(out[0] << 8 | out[1]);
  }
  return 0;
}

// Runs after FecBuildPackets, which zeroes these two header bytes. The FEC header is located
// through each packet's own payload offset because the extension lengths can vary.
void FecWriteLengths(uint8_t* const* packets, uint32_t count, const uint16_t* parities) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* fec = packets[i] + RtpGetPayloadOffset(packets[i]);
    fec[5] = static_cast<uint8_t>(parities[i] >> 8);
    fec[6] = static_cast<uint8_t>(parities[i]);
  }
}

// The flag changes only layer 0, which gets 0 when it is set and 1 when it is clear; three layers
// give 0, 2, 3 or 1, 2, 3. A layer count outside 1 to 4, or a layer not below it, gives 255.
uint8_t FecLayerPriority(uint32_t layers, uint32_t layer, bool flag) {
  static const uint8_t kSet[4][4] = {{0}, {0, 2}, {0, 2, 3}, {0, 1, 2, 3}};
  static const uint8_t kClear[4][4] = {{1}, {1, 2}, {1, 2, 3}, {1, 1, 2, 3}};
  if (layers == 0 || layers > 4 || layer >= layers) return 255;
  return flag ? kSet[layers - 1][layer] : kClear[layers - 1][layer];
}

// The loss rates (per thousand) that bound each FEC level.
static const uint32_t kFecLevelLossSteps[10] = {20, 40, 80, 120, 150, 250, 350, 450, 550, 650};

// Picks the first level whose step is at least value: 20 gives 0, 21 gives 1 and 100 gives 3.
// Values above 650 share level 9 with 551 to 650.
uint32_t FecBitrateLevel(uint32_t value) {
  for (uint32_t i = 0; i < 10; ++i) {
    if (kFecLevelLossSteps[i] >= value) return i;
  }
  return 9;
}

uint32_t FecLevelLossRate(uint32_t level) { return kFecLevelLossSteps[level > 9 ? 9 : level]; }

uint32_t FecLevelPercent(uint32_t level) {
  static const uint32_t kPercent[10] = {8, 15, 25, 30, 40, 50, 55, 65, 70, 75};
  return kPercent[level > 9 ? 9 : level];
}

// Predicts the total FecBuildPackets reaches with tiers as its importance, under the same cap of
// 128. level is the table row itself, so the offset of 4 for a levelSource must already be added.
uint32_t FecCountPackets(uint32_t level, uint32_t k, uint32_t tiers, const FecLevelTable& table) {
  if (level >= kFecLevelRows || k == 0 || k > kFecMaxK) return 0;
  uint32_t sum = 0;
  for (uint32_t tier = 0; tier <= tiers && tier < kFecTiers; ++tier) sum += table[level][tier][k - 1];
  return sum > 128 ? 128 : sum;
}

}  // namespace Pelam
