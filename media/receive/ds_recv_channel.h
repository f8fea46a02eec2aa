// The desktop-share receive channel's interfaces: the channel itself (an AS output port that
// takes the stream's RTP and cursor packets) and the real-time observer through which it asks
// the sender for recovery. The channel is made by its session (media/share/ds_session.h).
#pragma once

#include <cstdint>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam {

// The owner's frame cipher. The send channels measure and encrypt; the receive channels ask
// for the output size and transform (decrypt). Every operation answers 0 on success.
class IBitstreamEncryptionFilter {
 public:
  virtual HRESULT Measure(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) = 0;
  virtual HRESULT Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                          uint32_t* outLength) = 0;
  virtual HRESULT GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length, uint32_t* outLength) = 0;
  virtual HRESULT Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint32_t* outLength) = 0;

 protected:
  ~IBitstreamEncryptionFilter() = default;
};

// A node's dump switch.
class IDumpInfo : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("A8F56F5B-2895-45C4-8313-0D40EC1FE7F8");
  virtual HRESULT SetDumpOption(uint32_t value) = 0;

 protected:
  ~IDumpInfo() = default;
};

class IDSRecvChannelObserver_RealTime {
 public:
  virtual HRESULT RequestRecovery(uint8_t layer, uint16_t frame_number, uint16_t last_good_frame_number,
                                  bool has_last_good) = 0;
  // The sender NTP time of a delivered frame in ms, low word then high word.
  virtual HRESULT OnFrameTime(uint32_t ntp_ms_low, uint32_t ntp_ms_high) = 0;
  virtual HRESULT OnDecoderEvent(const char* text, uint32_t length) = 0;
  // Not called by the channel.
  virtual HRESULT Reserved4() = 0;

 protected:
  ~IDSRecvChannelObserver_RealTime() = default;
};

class IDSRecvChannel : public IASOutput {
 public:
  static constexpr IID kIID = MakeIID("6EE39DF3-A692-4AAA-BB65-88787A533D1E");
  // 0 queued; 1 not for this channel; PELAM_E_INVALIDARG bad argument; PELAM_E_OUTOFMEMORY no
  // buffer. Packets of at most 2048 bytes.
  virtual HRESULT ReceiveRtp(const uint8_t* data, uint32_t length, uint32_t arrival_ms) = 0;
  // flag must be 0; the arrival time is not used.
  virtual HRESULT ReceiveCursor(uint32_t flag, const uint8_t* data, uint32_t length, uint32_t arrival_ms) = 0;
  // The audio playout position as a 64-bit NTP-format time, low word then high word.
  virtual HRESULT SetAudioClock(uint32_t ntp_low, uint32_t ntp_high) = 0;
  virtual HRESULT SetAvSyncDisabled(uint8_t disabled) = 0;
  virtual HRESULT SetEncryptionFilter(IBitstreamEncryptionFilter* filter) = 0;
  // PELAM_E_INVALIDARG when the type is 128 or more.
  virtual HRESULT SetFec(uint32_t mode, uint8_t payload_type) = 0;
  virtual HRESULT GetFec(uint32_t* mode, uint8_t* payload_type) = 0;
  virtual HRESULT RequestRefresh() = 0;

 protected:
  ~IDSRecvChannel() = default;
};

}  // namespace Pelam
