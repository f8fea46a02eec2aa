// The application-share send channel: the consumer at the end of an AS capture graph. It encodes
// each captured picture with the AS encoder (one layer, up to three temporal layers) on the
// caller's thread, packetises the units as RTP with the share extension elements, optionally
// encrypts them, adds FEC while loss is reported, and hands the packets to its session; it also
// sends sender reports and passes cursor messages to its observer as fragments. The AS session
// creates it (media/share/as_session.h).
//
// Setters that change encoding state are queued as commands and applied before the next
// picture; pictures, cursors and getters take the channel lock.
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

class IASSessionObj;
class IBitstreamEncryptionFilter;
class IBitstreamObserver_RealTime;
struct CodecSummary;

// The owner's observer of what the channel sends outside RTP: cursor fragments (kind 0) and the
// encoder's text events.
class IASSendChannelObserver_RealTime {
 public:
  virtual HRESULT OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT OnChannelEvent(const char* text, int32_t length) = 0;

 protected:
  ~IASSendChannelObserver_RealTime() = default;
};

// The part of a send channel its session keeps (SetSender's argument).
struct IASSendObj {
  uint32_t sourceId = 0;  // the SSRC
  IASSessionObj* session = nullptr;
  IASSendChannelObserver_RealTime* observer = nullptr;
  uint8_t clockSync = 0;  // 1: the channel sets the time mapper's base from the capture times
};

// GetStatistics.
struct ASSendStats {
  uint32_t rectWidth, rectHeight;  // the last capture rectangle
  uint32_t topWidth, topHeight;    // the top layer's size
  uint32_t pictures;
  uint32_t picturesWithRects;
  uint32_t reserved;  // 0
  uint32_t topUnitsEncoded;
  uint32_t topUnitsSent;
  uint64_t reportNtp;  // the last sender report's NTP time and RTP timestamp
  uint32_t reportRtp;
};

class IASSendChannel : public IASInput {
 public:
  static constexpr IID kIID = MakeIID("8066834F-60EE-4778-9A59-6D3FFC1EE93E");
  // IASInput's DeliverCursor and Deliver come first: a cursor goes to the observer as fragments;
  // a picture is checked (PELAM_E_INVALIDARG), encoded and sent. Deliver's cursorSpace carries
  // the picture's three 16-bit tag values in its first six bytes.
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  // mode 0 none, 1 every unit, 2 units with the second reference flag.
  virtual HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT SetFec(uint32_t mode, uint32_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* mode, uint8_t* payloadType) = 0;
  virtual HRESULT SetClockBase(uint32_t ntpLow, uint32_t ntpHigh) = 0;
  virtual HRESULT SetLayerOption(uint8_t layer, uint16_t value) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  // The 10-byte recovery request of the AS receivers.
  virtual HRESULT ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) = 0;
  // Loss in thousandths.
  virtual HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) = 0;
  virtual HRESULT SetParamValues(uint32_t a, uint32_t b) = 0;
  virtual HRESULT GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                                  uint32_t* bitrate) = 0;
  virtual HRESULT GetByteCounters(uint64_t* bytesSent, uint64_t* second) = 0;
  virtual HRESULT GetStatistics(ASSendStats* out) = 0;
  virtual HRESULT SetLayerSwitches(uint32_t length, const uint8_t* bytes) = 0;
  virtual HRESULT SetOptionA(uint8_t value) = 0;
  virtual HRESULT SetSingleLayer(uint8_t value) = 0;
  virtual HRESULT SetHighUsage(uint8_t value) = 0;
  virtual HRESULT SetOptionC(uint8_t value) = 0;
  virtual HRESULT SetOptionE(uint8_t value) = 0;
  virtual HRESULT CollectCodecInfo(CodecSummary* out) = 0;

 protected:
  ~IASSendChannel() = default;
};

// PELAM_E_INVALIDARG for a null out-pointer or a stream tag above 255, PELAM_E_OUTOFMEMORY,
// PELAM_E_FAIL when the channel cannot start (no session, no encoder); else the channel
// interface with one reference. `observer` is an IASSendChannelObserver_RealTime or 0.
HRESULT CreateASSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usageFlag, uint32_t clockSync,
                            uintptr_t observer, IASSessionObj* session, IASSendChannel** out);

// Test hooks of a channel made by CreateASSendChannel.
struct ASSendChannelTestInfo {
  uint32_t timestampBase;
  uint16_t firstSequence;
  uint16_t firstCursorSequence;
  uint8_t fecLevel;
};
bool GetASSendChannelTestInfo(IASSendChannel* channel, ASSendChannelTestInfo* out);

}  // namespace Pelam
