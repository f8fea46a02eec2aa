// What the share send channels (AS, share video and desktop share) have in common: the session
// they send through, the command queue their setters fill, the RTP time of a picture and the
// sender reports, encryption of a unit, the FEC mode with its loss-free period and the FEC sender
// they feed, the send budget of the layered two, and the cursor messages they hand to the data
// observer.
//
// No lock of its own: the channel serialises every call under its channel lock (held beside the
// core by ShareSendChannelBase), except the command queue, which has its own lock (taken inside
// the channel lock when drained, never the other way round).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/base/ports.h"
#include "media/engine/byte_io.h"
#include "media/engine/rtp_time.h"
#include "media/receive/ds_recv_channel.h"
#include "media/send/as_send_channel.h"
#include "media/send/rtp_dump.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/send_budget.h"
#include "media/send/share_encoders.h"
#include "media/send/share_packetizer.h"
#include "media/send/video_fec.h"
#include "platform/sync/sync.h"

namespace Pelam {

class IASSessionObj;

// The cipher kind the share send channels ask of the encryption filter and write into the
// packets; the receive channels hand it back to their filter.
inline constexpr uint8_t kShareCipherKind = 1;
// SetClockBase's command code, the same in the three channels' command lists.
inline constexpr uint32_t kShareCmdClockBase = 1;
// A layer at this bitrate or above is protected in its base temporal layer too.
inline constexpr int32_t kShareHighRateLayer = 143361;
// FEC stops after this long without reported loss, until a report with loss comes.
inline constexpr uint32_t kShareLossFreeFecOff = 60000;

// PELAM_OK for a picture a share send channel takes, by the AS channel's rules: data,
// rectangles, picture size and format (1 and 7 with even sides, 2 and 3), a field flag below 2,
// a capture rectangle inside the picture and pixel data as long as the format needs (computed in
// 64 bits: the encoder reads the whole picture from the caller's bytes); else PELAM_E_INVALIDARG.
HRESULT CheckShareDeliver(const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect* visible,
                          const PelamRect* changed, uint32_t changedCount);

// The three 16-bit tag values of a picture, carried in the first six bytes of its cursor-space
// record (all 0 without one). A producer that passes the picture size {width, height} gives
// the tag pair (width, height) of element 6.
void ReadShareTags(const PelamPoint* space, uint16_t tags[3]);

// A queued command's argument block as T (zeros where the block is shorter).
template <class T>
T ReadShareCommand(const std::vector<uint8_t>& block) {
  T v{};
  if (block.size() >= sizeof(T)) std::memcpy(&v, block.data(), sizeof(T));
  return v;
}

class ShareSendCore {
 public:
  struct Command {
    uint32_t code;
    std::vector<uint8_t> block;
  };

  ShareSendCore() = default;
  ShareSendCore(const ShareSendCore&) = delete;
  ShareSendCore& operator=(const ShareSendCore&) = delete;

  // Stores what the channel was made with and draws the random starting values (the FEC sender
  // draws its own when it is made).
  bool Init(uint32_t ssrc, uint8_t streamTag, uint8_t clockSync, IASSendChannelObserver_RealTime* observer,
            IASSessionObj* session, const char* dumpFormat);
  // The media packets' payload type (99 unless set).
  void SetMediaPayloadType(uint8_t type) {
    if (packetizer_.SetPayloadType(type)) dump_.payloadType = type;
  }
  // Frees the queued commands, the time mapper's state and the buffers (the FEC sender draws no
  // new random start at the release).
  void Clear();

  // The session clock's time (the platform tick without one).
  uint32_t Now() const;

  // Command queue (its own lock).
  HRESULT Queue(uint32_t code, const void* block, size_t size);
  std::deque<Command> TakeCommands();

  // Channel lock held from here on.
  // mode 0 none, 1 every unit, 2 units with the second reference flag.
  HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter);
  // Whether a unit is encrypted; the encrypted unit (first byte in clear) and its cipher kind.
  bool WantsEncryption(bool refFlagB) const { return filter_ != nullptr && (mode_ == 1 || (mode_ == 2 && refFlagB)); }
  HRESULT Encrypt(const uint8_t* data, uint32_t length, const uint8_t** out, uint32_t* outLength, uint8_t* kind);

  // A loss report: starts the loss-free period with a loss of 0 (once), ends it otherwise.
  void NoteLoss(uint32_t loss, uint32_t now);
  // FEC packets are made while the mode is on and the loss-free period is at most 60000 ms old.
  bool FecAllowed(uint32_t now) const;
  uint32_t FecMode() const { return fec_mode_; }

  // The RTP timestamp of a capture time: the stamper's next value over the base, at 90 kHz;
  // with clock sync the time mapper follows the stamp. The mapper learns the timestamp.
  uint32_t PictureTimestamp(uint32_t captureMs, uint32_t now);
  // The 90 kHz time of a cursor message (the stamper's value of the given time).
  uint32_t CursorTimestamp(uint32_t timeMs);
  // A sender report on the first picture and then when more than `interval` ms passed.
  void MaybeSendReport(uint32_t now, uint32_t interval);
  void SetClockBase(uint64_t ntp, uint32_t now) { clock_.SetBase(ntp, now); }
  // SetClockBase's command: the base with the time it was given, queued to reach the time mapper
  // at the next picture; nothing with clock sync, where the capture times set the base.
  HRESULT QueueClockBase(uint32_t ntpLow, uint32_t ntpHigh);
  void ApplyClockBase(const Command& c);
  bool MapNow(uint32_t now, uint64_t* ntp) const;

  // Sends the packets through the session and counts them; returns their bytes.
  uint32_t SendPackets(const std::vector<CSimpleBuffer*>& packets);
  static void ReleasePackets(std::vector<CSimpleBuffer*>* packets);

  // Cursor message of types 2 and 3 through the data observer (kind 0), fragmented.
  HRESULT SendCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                     const PelamPoint* position, uint32_t timeMs);
  // A written channel message to the data observer (kind 0) as fragments carrying `timestamp`.
  void SendFragments(const uint8_t* message, uint32_t length, uint32_t timestamp);
  CursorMessageWriter& CursorWriter() { return cursor_writer_; }
  IASSendChannelObserver_RealTime* Observer() const { return observer_; }

  uint32_t Ssrc() const { return ssrc_; }
  uint8_t ClockSync() const { return clock_sync_; }
  uint32_t TimestampBase() const { return timestamp_base_; }
  uint16_t FirstSequence() const { return first_sequence_; }
  uint16_t FirstCursorSequence() const { return fragmenter_.FirstSequenceForTesting(); }
  uint64_t BytesSent() const { return bytes_sent_; }
  const RtcpSenderInfo& LastReport() const { return last_report_info_; }
  uint32_t ReportsSent() const { return reports_sent_; }

  CSimpleBufferPoolMostSharing& Pool() { return pool_; }
  ShareRtpPacketizer& Packetizer() { return packetizer_; }
  SendBudget& Budget() { return budget_; }
  IASSessionObj* Session() const { return session_; }

 protected:
  uint32_t fec_mode_ = 0;

 private:
  IASSessionObj* session_ = nullptr;
  IASSendChannelObserver_RealTime* observer_ = nullptr;
  uint32_t ssrc_ = 0;
  uint8_t clock_sync_ = 0;
  uint32_t timestamp_base_ = 0;
  uint16_t first_sequence_ = 0;

  CSimpleBufferPoolMostSharing pool_{16};
  ShareRtpPacketizer packetizer_;
  ShareMessageFragmenter fragmenter_;
  CursorMessageWriter cursor_writer_;
  SendBudget budget_;

  uint32_t mode_ = 0;
  IBitstreamEncryptionFilter* filter_ = nullptr;
  CHeapMem crypt_{16};

  CMonotonicStamp stamper_;
  CRtpSendClock clock_;
  bool first_picture_ = true;
  EncodeStamp last_report_;
  RtcpSenderInfo last_report_info_{};
  uint32_t report_packets_ = 0, report_octets_ = 0, reports_sent_ = 0;
  uint64_t bytes_sent_ = 0;

  bool loss_free_ = false;
  uint32_t loss_free_since_ = 0;

  RtpDumpRecord dump_;

  plat::sync::critical_section queue_lock_{0};
  std::deque<Command> commands_;
};

// The core with its channel's FEC sender: the AS channel's ShareFecSender, or the layered
// channels' VideoFecSender. Both take a payload type below 128 the same way.
template <class FecSender>
class ShareSendCoreWith : public ShareSendCore {
 public:
  HRESULT SetFec(uint32_t mode, uint32_t payloadType) {
    if (payloadType >= 128 || !fec_.SetPayloadType(static_cast<uint8_t>(payloadType))) return PELAM_E_INVALIDARG;
    fec_mode_ = mode;
    return PELAM_OK;
  }
  void GetFec(uint32_t* mode, uint8_t* payloadType) const {
    if (mode != nullptr) *mode = fec_mode_;
    if (payloadType != nullptr) *payloadType = fec_.PayloadType();
  }
  FecSender& Fec() { return fec_; }

 private:
  FecSender fec_;
};

// The setters the three share send channels answer alike, over the channel's core under its
// channel lock: encryption, FEC and the clock base. `Interface` is the channel's interface,
// which declares them in its own slot order.
template <class Interface, class FecSender>
class ShareSendChannelBase : public Interface {
 public:
  HRESULT SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) override {
    // The picture reads mode and filter together: they change between pictures only.
    std::lock_guard<plat::sync::critical_section> g(lock_);
    return core_.SetEncryption(mode, filter);
  }
  HRESULT SetFec(uint32_t mode, uint32_t payloadType) override {
    std::lock_guard<plat::sync::critical_section> g(lock_);
    return core_.SetFec(mode, payloadType);
  }
  HRESULT GetFec(uint32_t* mode, uint8_t* payloadType) override {
    std::lock_guard<plat::sync::critical_section> g(lock_);
    core_.GetFec(mode, payloadType);
    return PELAM_OK;
  }
  HRESULT SetClockBase(uint32_t ntpLow, uint32_t ntpHigh) override { return core_.QueueClockBase(ntpLow, ntpHigh); }

 protected:
  ~ShareSendChannelBase() = default;

  ShareSendCoreWith<FecSender> core_;
  plat::sync::critical_section lock_{0};  // the channel lock
};

// The creators' common part, once the caller has checked and cleared `out`: a new channel, its
// Init with `args`, and `Interface` with one reference; PELAM_E_OUTOFMEMORY, or PELAM_E_FAIL
// when Init fails (the channel is released again).
template <class Channel, class Interface, class... Args>
HRESULT MakeShareSendChannel(Interface** out, Args... args) {
  auto* channel = new (std::nothrow) Channel;
  if (channel == nullptr) return PELAM_E_OUTOFMEMORY;
  channel->AddRef();
  HRESULT hr = PELAM_E_FAIL;
  if (channel->Init(args...)) hr = channel->QueryInterface(Interface::kIID, reinterpret_cast<void**>(out));
  channel->Release();
  return hr;
}

}  // namespace Pelam
