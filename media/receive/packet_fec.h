// Packet FEC of the share and video streams: the receive side keeps protected media packets,
// collects parity packets per group and rebuilds lost media packets (whole RTP packets, lengths
// included) once any k packets of a group are present; the send side builds the parity packets
// of a group and sizes their number.
//
// FEC packet after its RTP header and one-byte extension (P = payload start):
//   P+0 FEC index, P+1..2 base sequence number, P+3 k, P+4 m, P+5..6 length parity,
//   P+7.. payload parity.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "media/receive/fec_code.h"

namespace Pelam {

class CSimpleBuffer;
class CSimpleBufferPoolBase;

inline constexpr uint8_t kFecPayloadType = 110;
inline constexpr uint32_t kFecMaxPacketLength = 1500;
inline constexpr uint32_t kFecHeaderLength = 7;

// ---- receive side ----

// Holder of one packet. Slot order: get data, get length, add reference, release, destructor.
class IFecBufferManage {
 public:
  virtual const uint8_t* GetData() = 0;
  virtual uint32_t GetLength() = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual ~IFecBufferManage() = default;
};

// A pooled packet buffer; holds one reference from construction until destruction.
class SimpleBufferManage final : public IFecBufferManage {
 public:
  explicit SimpleBufferManage(CSimpleBuffer* buffer);
  ~SimpleBufferManage() override;
  const uint8_t* GetData() override;
  uint32_t GetLength() override;
  void AddRef() override;
  void Release() override;

 private:
  CSimpleBuffer* buffer_;
};

using FecHolder = std::unique_ptr<IFecBufferManage>;
class FecRtpPacketGroupBase;

class DataRtpPacketListBase {
 public:
  virtual ~DataRtpPacketListBase();
  std::map<uint16_t, FecHolder> packets;  // protected media packets by sequence number
  std::set<uint16_t> groupFirst;          // numbers that carried the group-first bit
  std::set<uint16_t> groupLast;           // numbers that carried the group-last bit
  std::set<uint16_t>* seen = nullptr;
  std::map<uint16_t, std::unique_ptr<FecRtpPacketGroupBase>>* groups = nullptr;
  std::set<uint16_t>* finished = nullptr;
};

class ClientDataRtpPacketList final : public DataRtpPacketListBase {};

class FecRtpPacketGroupBase {
 public:
  virtual ~FecRtpPacketGroupBase();
  uint16_t base = 0;
  uint8_t k = 0;
  uint8_t m = 0;
  uint8_t mediaCount = 0;
  uint8_t parityCount = 0;
  uint8_t rebuildCount = 0;
  std::map<uint8_t, FecHolder> parity;  // by FEC index
  DataRtpPacketListBase* list = nullptr;
  uint16_t firstStored = 0;  // first and last stored media packets of the group's range
  uint16_t lastStored = 0;
  uint8_t wraps = 0;  // base + k passes 65536
  const uint8_t* sources[kFecMaxK] = {};
  const uint8_t* lengthValues[kFecMaxK] = {};
  uint8_t received[kFecMaxK] = {};
  uint8_t missing[kFecMaxK] = {};
  uint32_t lengths[kFecMaxK] = {};
  FecCoder coder;
  uint32_t ssrc = 0;
};

class ClientFecRtpPacketGroup final : public FecRtpPacketGroupBase {};

class PacketFecProcessBase {
 public:
  PacketFecProcessBase();
  PacketFecProcessBase(const PacketFecProcessBase&) = delete;
  PacketFecProcessBase& operator=(const PacketFecProcessBase&) = delete;

  // Virtual operations in slot order: CreateGroup, ProcessFecPacket, then the destructor.
  virtual std::unique_ptr<FecRtpPacketGroupBase> CreateGroup();
  // The parity path; 1 for a packet it refuses.
  virtual int ProcessFecPacket(CSimpleBuffer* packet);
  virtual ~PacketFecProcessBase();

  // One received packet: 1 when it cannot be used, else 0. Rebuilt media packets are appended
  // to out with one reference each, taken from the pool.
  int Input(CSimpleBuffer* packet, CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out);

  uint8_t payloadType = kFecPayloadType;

  // For tests and the channels' statistics.
  size_t GroupCount() const { return groups_.size(); }
  size_t StoredCount() const { return list_->packets.size(); }
  bool IsFinished(uint16_t base) const { return finished_.count(base) != 0; }

 protected:
  int MediaPacket(CSimpleBuffer* packet);
  void Purge(uint16_t number);
  void BindGroup(FecRtpPacketGroupBase* group);
  // Rebuilds, deletes the group and marks its base finished.
  void FinishGroup(uint16_t base);
  void Rebuild(FecRtpPacketGroupBase* group);
  bool CompletesByMedia(uint16_t number);

  std::unique_ptr<DataRtpPacketListBase> list_;
  std::map<uint16_t, std::unique_ptr<FecRtpPacketGroupBase>> groups_;
  std::set<uint16_t> finished_;
  std::set<uint16_t> seen_;
  FecRtpPacketGroupBase* current_ = nullptr;
  uint16_t purgeCounter_ = 0;
  // Set for the duration of one Input.
  CSimpleBufferPoolBase* pool_ = nullptr;
  std::vector<CSimpleBuffer*>* out_ = nullptr;
};

class ClientRtpPacketProcess final : public PacketFecProcessBase {
 public:
  std::unique_ptr<FecRtpPacketGroupBase> CreateGroup() override;
};

// ---- send side ----

// Clears the coder; the level comes from the media packets, up to 64 distinct parity packets,
// a random first sequence number.
void FecSenderInit(FecCoder* coder);
// Bits 6-4 of the frame-information element (3 for payload type 98, 4 for 99) into *level; any
// other payload type leaves it. The coder's level becomes *level. 1 (nothing changed) for a
// packet without a valid extension or element.
int FecReadLevel(FecCoder* coder, const uint8_t* packet, uint32_t length, uint8_t* level);

// Fills parity packets (each of `capacity` bytes) for the group of k media packets whose first
// has sequence number base; *outTotal parity packets of *outLength bytes each. 1 on failure.
// The length parity (P+5..6) is left 0: FecEncodeLengths and FecWriteLengths fill it.
int FecBuildPackets(uint8_t* const* packets, uint32_t capacity, uint32_t* outTotal, uint32_t* outLength,
                    FecCoder* coder, uint16_t base, uint32_t k, const uint32_t* lengths, uint32_t importance,
                    const uint8_t* const* media, uint8_t payloadType);
// The 2-byte length parity of each of the total packets (copies beyond the distinct ones). 1 when
// a length exceeds 1500 or the coder has no matrix for k.
int FecEncodeLengths(FecCoder* coder, const uint32_t* lengths, uint32_t k, uint16_t* parities, uint32_t total);
void FecWriteLengths(uint8_t* const* packets, uint32_t count, const uint16_t* parities);
uint32_t FecMaxLength(uint32_t k, const uint32_t* lengths);

// Sizing.
uint8_t FecLayerPriority(uint32_t layers, uint32_t layer, bool flag);
uint32_t FecBitrateLevel(uint32_t value);
// The loss rate per thousand that bounds a level (the inverse of FecBitrateLevel); 650 above 9.
uint32_t FecLevelLossRate(uint32_t level);
uint32_t FecLevelPercent(uint32_t level);
inline constexpr uint32_t kFecLevelRows = 11;
inline constexpr uint32_t kFecTiers = 10;
using FecLevelTable = uint8_t[kFecLevelRows][kFecTiers][kFecMaxK];
// The parity counts of every (row, tier, k - 1).
const FecLevelTable& FecDefaultLevelTable();
uint32_t FecCountPackets(uint32_t level, uint32_t k, uint32_t tiers, const FecLevelTable& table);

}  // namespace Pelam
