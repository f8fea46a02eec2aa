// The desktop-share send channel: the second share stream beside the AS one. Pictures from the
// AS input are encoded in one capped layer under the DS encode controller, packetised with the
// layered extension elements (no drop priorities, stream byte 0), protected with FEC by the
// reported loss and all sent: the send budget is only charged, and what it finds over budget
// steers the controller's congestion level. Nothing in this system makes one (the DS session
// answers its send-channel request with "not implemented"); an owner with an IASSessionObj can.
//
// Pictures and cursors are encoded and sent on the caller's thread under the channel lock;
// setters only queue commands, which run at the next picture.
#pragma once

#include <cstdint>

#include "media/send/share_encoders.h"
#include "media/send/share_params.h"
#include "media/send/share_send_core.h"

namespace Pelam {

class IDSSendChannel : public IASInput {
 public:
  static constexpr IID kIID = MakeIID("3BEBB46B-1D3E-47D1-86BD-0F7CBE7118E6");
  virtual HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetFec(uint32_t mode, uint32_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* mode, uint8_t* payloadType) = 0;
  virtual HRESULT SetClockBase(uint32_t ntpLow, uint32_t ntpHigh) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  virtual HRESULT RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex, uint8_t useReference) = 0;
  virtual HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) = 0;
  virtual HRESULT SetCpuReport(const CpuReport* report) = 0;

 protected:
  ~IDSSendChannel() = default;
};

class CDSSendChannel final : public CTqnUnknown,
                             public ShareSendChannelBase<IDSSendChannel, VideoFecSender>,
                             public IASInputGuard,
                             public CDSEncoder::IDSEncoderSink,
                             public CASInputGuard,
                             public IDumpInfo {
 public:
  CDSSendChannel() = default;
  ~CDSSendChannel() override;
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Init(uint32_t sourceId, uint32_t usageFlag, uint8_t clockSync, IASSendChannelObserver_RealTime* observer,
            IASSessionObj* session);

  // IASInput
  HRESULT DeliverCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                        const PelamPoint* position, uint32_t timeMs) override;
  HRESULT Deliver(uint32_t frameId, const uint8_t* data, uint32_t length, const VideoFormat* format,
                  const PelamRect* visible, const PelamRect* changed, uint32_t changedCount,
                  const PelamPoint* cursorSpace, uint32_t timeMs) override;
  // IASInputGuard
  HRESULT OnConnect() override { return CASInputGuard::OnConnect(); }
  HRESULT OnDisconnect() override { return CASInputGuard::OnDisconnect(); }
  // IDumpInfo
  HRESULT SetDumpOption(uint32_t) override { return PELAM_OK; }
  // CDSEncoder::IDSEncoderSink
  void OnEncoderEvent(const char* text, int32_t length) override;

  // IDSSendChannel (SetEncryption, SetFec, GetFec and SetClockBase: ShareSendChannelBase)
  HRESULT RequestKeyFrame() override;
  HRESULT RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex, uint8_t useReference) override;
  HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) override;
  HRESULT SetCpuReport(const CpuReport* report) override;

  // Test hooks: the random starting values and what the picture procedure did.
  uint16_t FirstSequenceForTesting() const { return core_.FirstSequence(); }
  uint32_t TimestampBaseForTesting() const { return core_.TimestampBase(); }
  uint32_t LastLossForTesting();
  uint64_t BytesSentForTesting();
  uint32_t ReportsSentForTesting();
  uint32_t CongestionLevelForTesting();
  uint32_t WindowsEvaluatedForTesting();

 private:
  void DrainCommands();
  void Apply(const ShareSendCore::Command& c);
  HRESULT EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format, const PelamRect& visible,
                        const PelamRect* changed, uint32_t changedCount, const uint16_t tags[3], uint32_t timeMs);

  bool initialised_ = false;

  CDSEncoder encoder_;
  DSEncodeControl control_;
  ShareParamSet in_use_;
  CFrameRateMeter meter_;
  float rate_ = -1.0f;
  uint32_t source_width_ = 0, source_height_ = 0;
  uint32_t last_loss_ = 0;

  // The per-second window of what was sent, what was sent over budget and the FEC share.
  bool first_picture_ = true;
  EncodeStamp window_start_;
  uint32_t window_bytes_ = 0, window_over_ = 0, window_fec_ = 0;
  uint32_t windows_ = 0;

  uint32_t pictures_ = 0, pictures_with_rects_ = 0, top_encoded_ = 0, top_sent_ = 0;
};

// PELAM_E_INVALIDARG for a null out, PELAM_E_OUTOFMEMORY, PELAM_E_FAIL when Init fails (no
// session, the encoder cannot open).
HRESULT CreateDSSendChannel(uint32_t sourceId, uint32_t usageFlag, uint32_t clockSync, uintptr_t observer,
                            IASSessionObj* session, IDSSendChannel** out);

}  // namespace Pelam
