// Frames of the extension-framed video streams: media packets whose element 3 marks a frame's
// first and last packet are collected by RTP timestamp into one unit per frame with the values of
// elements 3, 5 and 6: the NAL unit of a frame that carries one (whole, or joined from FU-A
// fragments), or, for a frame of several NAL units (a video sender's access unit), those units
// in byte-stream form. Also the small operations through which the channels drive their
// packet-FEC process.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "media/receive/frame_group.h"

namespace Pelam {

class ClientRtpPacketProcess;

struct ExtFrameGroup : RecvFrameGroup {};

struct ExtFrameDescriptor {
  uint32_t timestamp = 0;
  CSimpleBuffer* data = nullptr;  // the NAL unit, one reference, or null
  uint16_t frameNumber = 0;
  uint16_t refFrameNumber = 0;
  uint8_t layer = 0;
  uint8_t referenceFrame = 0;
  uint8_t keyFrame = 0;
  uint8_t hasData = 0;
  uint8_t rotation = 0;
  uint8_t encryption = 0;
  // An encrypted frame of several NAL units: each unit follows its 32-bit big-endian length
  // (DecryptAccessUnit makes the byte stream of it).
  uint8_t lengthPrefixed = 0;
  uint16_t extra1 = 0;
  uint16_t extra2 = 0;
};

class ExtFrameAssembler {
 public:
  ExtFrameAssembler() = default;
  ~ExtFrameAssembler() { Clear(); }
  ExtFrameAssembler(const ExtFrameAssembler&) = delete;
  ExtFrameAssembler& operator=(const ExtFrameAssembler&) = delete;

  void Init();
  void Clear();
  // Offers one media packet (the caller checked SSRC, payload type and element 3).
  void Input(CSimpleBuffer* packet);
  // Appends a descriptor per ready frame; the NAL-unit buffers come from the pool. A frame given
  // up without a descriptor (inconsistent, or no buffer when forced) adds one to *dropped.
  void Drain(CSimpleBufferPoolBase* pool, std::vector<ExtFrameDescriptor>* out, uint32_t* dropped = nullptr);

  uint8_t streamId = 0;
  size_t GroupCount() const { return groups_.size(); }

 private:
  void Emit(ExtFrameGroup& group, bool forced, CSimpleBufferPoolBase* pool, std::vector<ExtFrameDescriptor>* out,
            int* result);

  std::list<std::unique_ptr<ExtFrameGroup>> groups_;
  bool hasLastOutput_ = false;
  uint32_t lastOutputTimestamp_ = 0;
};

// A well-formed one-byte extension block holding element 3 with six value bytes.
bool PacketHasFrameExtension(const uint8_t* packet, uint32_t length);

// The channel's packet-FEC process.
bool CreatePacketFec(ClientRtpPacketProcess** holder);
void DestroyPacketFec(ClientRtpPacketProcess** holder);
// Refuses payload types of 128 and above.
bool SetFecPayloadType(ClientRtpPacketProcess* process, uint8_t payloadType);
uint8_t GetFecPayloadType(const ClientRtpPacketProcess* process);
// 1 for a packet the process cannot use, else 0; rebuilt media packets are appended to out.
int PacketFecInput(ClientRtpPacketProcess* process, CSimpleBuffer* packet, CSimpleBufferPoolBase* pool,
                   std::vector<CSimpleBuffer*>* out);

}  // namespace Pelam
