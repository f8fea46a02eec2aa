// The share-video send channel: a shared screen sent as layered video. Pictures arrive on the
// AS input, are encoded in several spatial layers under the share-video controller and its
// record generator, packetised with the layered extension elements, protected with FEC by the
// reported loss and held to a send budget that drops what no receiver needs; nearly every
// setter is a queued command that feeds the controller. The AS session makes it through its
// creators table.
//
// Pictures and cursors are encoded and sent on the caller's thread under the channel lock;
// setters only queue commands (under the command lock), which run at the next picture.
#pragma once

#include <cstdint>

#include "media/receive/quality_stats.h"
#include "media/receive/video_channel.h"
#include "media/send/record_params.h"
#include "media/send/send_budget.h"
#include "media/send/share_encoders.h"
#include "media/send/share_params.h"
#include "media/send/share_send_core.h"

namespace Pelam {

class IASVideoSendChannel : public IASInput {
 public:
  static constexpr IID kIID = MakeIID("668C2B87-A595-419B-B136-7F7865BDD1CF");
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) = 0;
  virtual HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) = 0;
  virtual HRESULT SetFec(uint32_t mode, uint32_t payloadType) = 0;
  virtual HRESULT GetFec(uint32_t* mode, uint8_t* payloadType) = 0;
  virtual HRESULT SetClockBase(uint32_t ntpLow, uint32_t ntpHigh) = 0;
  virtual HRESULT RequestKeyFrame() = 0;
  virtual HRESULT RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex, uint8_t useReference) = 0;
  virtual HRESULT ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) = 0;
  virtual HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) = 0;
  virtual HRESULT SetRateMode(uint32_t mode, uint32_t value) = 0;
  virtual HRESULT GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                                  uint32_t* bitrate) = 0;
  virtual HRESULT GetByteCounters(uint64_t* sent, uint64_t* dropped) = 0;
  virtual HRESULT GetStatistics(ASSendStats* out) = 0;
  virtual HRESULT SetLayerSwitches(uint32_t length, const uint8_t* bytes) = 0;
  virtual HRESULT SetOptionByte(uint8_t value) = 0;
  virtual HRESULT NoOperation() = 0;
  virtual HRESULT RequestReceiverKeyFrame(int32_t width, int32_t height) = 0;
  virtual HRESULT SetCpuReport(const CpuReport* report) = 0;
  virtual HRESULT SetRoundTripTime(uint32_t ms) = 0;
  virtual HRESULT SetSecondBandwidth(uint32_t bitrate, uint16_t loss) = 0;
  virtual HRESULT SetHdBitrateLimit(uint32_t bps) = 0;
  virtual HRESULT ReportDelivery(uint8_t congestion, uint32_t offered, uint32_t delivered, uint32_t overhead,
                                 uint32_t intervalMs) = 0;
  virtual HRESULT SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) = 0;
  virtual HRESULT SetMaxLevel(uint32_t index) = 0;
  virtual HRESULT SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) = 0;
  virtual HRESULT SetControllerFlagA(uint8_t on) = 0;
  virtual HRESULT SetControllerFlagB(uint8_t on) = 0;
  virtual HRESULT SetLayerOverride(const uint8_t* list, uint32_t count) = 0;
  virtual HRESULT SetControllerValue(int32_t value) = 0;
  virtual HRESULT SetResolutionFloor(int32_t code) = 0;
  virtual HRESULT SetRecording(uint8_t on) = 0;
  virtual HRESULT SetTickValue(uint32_t value) = 0;
  virtual HRESULT SetControllerFlagC(uint8_t on) = 0;
  virtual HRESULT SetControllerFlagD(uint8_t on) = 0;
  virtual HRESULT GetStatus(EncodeStatus* out) = 0;
  virtual HRESULT SetFecOption(uint8_t value) = 0;
  virtual HRESULT CollectCodecInfo(CodecSummary* out) = 0;

 protected:
  ~IASVideoSendChannel() = default;
};

class CASVideoSendChannel final : public CTqnUnknown,
                                  public ShareSendChannelBase<IASVideoSendChannel, VideoFecSender>,
                                  public IASInputGuard,
                                  public CASVideoEncoder::IASVideoEncoderSink,
                                  public CASInputGuard,
                                  public IDumpInfo {
 public:
  CASVideoSendChannel() = default;
  ~CASVideoSendChannel() override;
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Init(uint32_t sourceId, uint8_t streamTag, uint32_t usageFlag, uint8_t clockSync,
            IASSendChannelObserver_RealTime* observer, IASSessionObj* session);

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
  // CASVideoEncoder::IASVideoEncoderSink
  void OnEncoderEvent(const char* text, int32_t length) override;

  // IASVideoSendChannel (SetEncryption, SetFec, GetFec and SetClockBase: ShareSendChannelBase)
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SetBitstreamObserver(IBitstreamObserver_RealTime* observer) override;
  HRESULT RequestKeyFrame() override;
  HRESULT RequestRecovery(uint8_t layer, uint16_t lostIndex, uint16_t referenceIndex, uint8_t useReference) override;
  HRESULT ReceiveRecoveryMessage(const uint8_t* data, uint32_t length) override;
  HRESULT SetNetworkStatus(uint32_t bitrate, uint32_t loss) override;
  HRESULT SetRateMode(uint32_t mode, uint32_t value) override;
  HRESULT GetEncodeParams(uint32_t* zero, uint32_t* width, uint32_t* height, float* frameRate,
                          uint32_t* bitrate) override;
  HRESULT GetByteCounters(uint64_t* sent, uint64_t* dropped) override;
  HRESULT GetStatistics(ASSendStats* out) override;
  HRESULT SetLayerSwitches(uint32_t length, const uint8_t* bytes) override;
  HRESULT SetOptionByte(uint8_t value) override;
  HRESULT NoOperation() override { return PELAM_OK; }
  HRESULT RequestReceiverKeyFrame(int32_t width, int32_t height) override;
  HRESULT SetCpuReport(const CpuReport* report) override;
  HRESULT SetRoundTripTime(uint32_t ms) override;
  HRESULT SetSecondBandwidth(uint32_t bitrate, uint16_t loss) override;
  HRESULT SetHdBitrateLimit(uint32_t bps) override;
  HRESULT ReportDelivery(uint8_t congestion, uint32_t offered, uint32_t delivered, uint32_t overhead,
                         uint32_t intervalMs) override;
  HRESULT SetLevels(const EncodeLevel* table, uint32_t count, const EncodeSessionSettings* settings) override;
  HRESULT SetMaxLevel(uint32_t index) override;
  HRESULT SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) override;
  HRESULT SetControllerFlagA(uint8_t on) override;
  HRESULT SetControllerFlagB(uint8_t on) override;
  HRESULT SetLayerOverride(const uint8_t* list, uint32_t count) override;
  HRESULT SetControllerValue(int32_t value) override;
  HRESULT SetResolutionFloor(int32_t code) override;
  HRESULT SetRecording(uint8_t on) override;
  HRESULT SetTickValue(uint32_t value) override;
  HRESULT SetControllerFlagC(uint8_t on) override;
  HRESULT SetControllerFlagD(uint8_t on) override;
  HRESULT GetStatus(EncodeStatus* out) override;
  HRESULT SetFecOption(uint8_t value) override;
  HRESULT CollectCodecInfo(CodecSummary* out) override;

  // Test hooks: the random starting values and what the picture procedure did.
  uint16_t FirstSequenceForTesting() const { return core_.FirstSequence(); }
  uint32_t TimestampBaseForTesting() const { return core_.TimestampBase(); }
  uint32_t PendingReceiverRequestsForTesting();
  uint32_t CongestionSignalsForTesting();
  uint32_t ReportsSentForTesting();
  uint32_t ControllerLossForTesting();
  CShareVideoController* ControllerForTesting() { return &controller_; }

 private:
  struct ReceiverRequest {
    uint8_t pending = 0;
    int32_t width = 0, height = 0;
  };

  void DrainCommands();
  void Apply(const ShareSendCore::Command& c);
  HRESULT EncodeAndSend(uint32_t frameId, const uint8_t* data, const VideoFormat& format, const PelamRect& visible,
                        const PelamRect* changed, uint32_t changedCount, const uint16_t tags[3], uint32_t timeMs);
  void UpdateParams(bool rateChanged, bool sourceChanged);
  // The unit's priorities for its receivers; false when none apply (the unit is not charged).
  bool UnitPriorities(const ShareUnitRecordVideo& r, ShareUnitInfo* info, uint8_t* budgetClass) const;

  bool initialised_ = false;

  IBitstreamObserver_RealTime* bitstream_ = nullptr;
  CASVideoEncoder encoder_;
  CShareVideoController controller_;
  CShareVideoRecordParamGen generator_;
  LayerPriorityMap map_;
  LayerPriorityTable table_;
  EncodeParamRecord base_record_;  // the controller's record the generator builds on
  EncodeParamRecord in_use_;       // what the encoder was given
  bool have_params_ = false;
  bool always_send_ = false;       // the controller option that sends units over budget too
  uint32_t tick_value_ = 0;
  uint16_t last_controller_loss_ = 0;

  CFrameRateMeter meter_;
  float rate_ = -1.0f;
  uint32_t source_width_ = 0, source_height_ = 0;
  bool key_frame_ = false;
  ReceiverRequest requests_[4];

  // The delivery window and congestion signals.
  bool first_picture_ = true;
  EncodeStamp window_start_, last_congestion_, layer_second_;
  uint32_t window_bytes_ = 0, window_over_ = 0, window_fec_ = 0;
  uint32_t congestion_signals_ = 0;
  uint32_t layer_bytes_[kEncodeMaxLayers][4] = {};

  // Statistics.
  uint64_t dropped_ = 0;
  uint32_t rect_width_ = 0, rect_height_ = 0, top_width_ = 0, top_height_ = 0;
  uint32_t pictures_ = 0, pictures_with_rects_ = 0, top_encoded_ = 0, top_sent_ = 0;
  CCodecInfoCollection codec_info_;
};

// The AS session's creator of share-video send channels: PELAM_E_INVALIDARG for a null out or a
// stream tag above 255, PELAM_E_OUTOFMEMORY, PELAM_E_FAIL when Init fails (no session, the
// encoder cannot open). Any non-zero clockSync means the channel feeds the time mapper itself.
HRESULT CreateASVideoSendChannel(uint32_t sourceId, uint32_t streamTag, uint32_t usageFlag, uint32_t clockSync,
                                 uintptr_t observer, IASSessionObj* session, IASVideoSendChannel** out);

}  // namespace Pelam
