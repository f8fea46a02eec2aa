/*
 * Carries the work the share send channels have in common: checking delivered pictures, encrypting
 * units, stamping time, sending RTP with its sender reports, and sending cursor messages. Init
 * supplies the session and SSRC that the sending steps use without checking. Other threads'
 * settings pass through Queue as copied blocks and are collected with TakeCommands; queue_lock_
 * guards that list and nothing else here. PictureTimestamp feeds the clock and SendPackets the
 * counters, and MaybeSendReport combines both into a report.
 */
#include "media/send/share_send_core.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "media/engine/engine_services.h"
#include "media/share/as_session.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using CoreGuard = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kCoreReportCapacity = 100;
// 2^32 / 1000: milliseconds into the fraction units of an NTP time.
constexpr uint64_t kCoreNtpPerMs = 4294967;

// Travels through the command queue as raw bytes and is read back in ApplyClockBase, so it must
// stay trivially copyable.
struct CoreClockBaseArgs {
  uint64_t ntp;
  uint32_t now;
};

}  // namespace

HRESULT CheckShareDeliver(const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect* visible,
                          const PelamRect* changed, uint32_t changedCount) {
  if (data == nullptr || length == 0 || format == nullptr || visible == nullptr) return PELAM_E_INVALIDARG;
  if (changedCount != 0 && changed == nullptr) return PELAM_E_INVALIDARG;
  // Widened before multiplying: 65536 by 65536 pixels would come to 0 in 32 bits.
  const uint64_t w = format->width, h = format->height;
  if (w == 0 || h == 0) return PELAM_E_INVALIDARG;
  const PelamRect& r = *visible;
  // The rectangle lies inside the picture as a whole, not only its corner and its size.
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return PELAM_E_INVALIDARG;
  // In a picture 640 wide, x 600 with width 100 ends at 700 and is refused, though each value
  // alone would fit.
  if (uint64_t(r.x) + uint64_t(r.width) > w || uint64_t(r.y) + uint64_t(r.height) > h) return PELAM_E_INVALIDARG;
  uint64_t need = 0;
  switch (format->format) {
    case 1:
    case 7:
      // These formats take 12 bits a pixel with halved chroma planes, hence the even sides;
      // 640x480 needs 460,800 bytes.
      if ((w & 1) != 0 || (h & 1) != 0) return PELAM_E_INVALIDARG;
      need = w * h * 3 / 2;
      break;
    case 2:
    case 3:
      need = 4 * w * h;
      break;
    default:
      return PELAM_E_INVALIDARG;
  }
  // The second word of the format is the picture's field flag: a frame or one field.
  if (format->colorSpace >= 2) return PELAM_E_INVALIDARG;
  // A longer buffer is accepted; only a short one is refused.
  if (length < need) return PELAM_E_INVALIDARG;
  return PELAM_OK;
}

// Takes the first six bytes of the point as three 16-bit values in the machine's own byte order; a
// null point gives zeros.
void ReadShareTags(const PelamPoint* space, uint16_t tags[3]) {
  tags[0] = tags[1] = tags[2] = 0;
  if (space == nullptr) return;
  uint8_t bytes[sizeof(PelamPoint)];
  std::memcpy(bytes, space, sizeof bytes);
  std::memcpy(tags, bytes, 6);
}

bool ShareSendCore::Init(uint32_t ssrc, uint8_t streamTag, uint8_t clockSync, IASSendChannelObserver_RealTime* observer,
                         IASSessionObj* session, const char* dumpFormat) {
  // The session is required; the observer may be null, and SendCursor then sends nothing.
  if (session == nullptr) return false;
  session_ = session;
  observer_ = observer;
  ssrc_ = ssrc;
  clock_sync_ = clockSync;
  if (!packetizer_.Init(ssrc, streamTag)) return false;
  fragmenter_.Init();
  first_sequence_ = packetizer_.FirstSequenceForTesting();
  budget_.SetRate(512000);
  budget_.SetFactor(1.0f);
  char name[64];
  // `dumpFormat` must hold one conversion for an int, the SSRC; names over 63 characters are cut.
  std::snprintf(name, sizeof name, dumpFormat, static_cast<int>(ssrc));
  FormatDumpName(&dump_, name);
  dump_.payloadType = 99;
  timestamp_base_ = ShareRandomWord();
  clock_.SetVideoRate();
  return true;
}

void ShareSendCore::Clear() {
  {
    CoreGuard q(queue_lock_);
    // Commands still waiting are dropped without being run.
    commands_.clear();
  }
  clock_.Reset();
  crypt_.Free();
  filter_ = nullptr;
  mode_ = 0;
  report_packets_ = report_octets_ = 0;
  bytes_sent_ = 0;
}

// Falls back to the platform tick when there is no session or it has no clock.
uint32_t ShareSendCore::Now() const {
  IClock* clock = session_ != nullptr ? *session_->GetClock() : nullptr;
  return clock != nullptr ? clock->GetTime() : plat::clock::tick32_ms();
}

HRESULT ShareSendCore::Queue(uint32_t code, const void* block, size_t size) {
  try {
    // The block is copied before the lock is taken, which keeps the lock short. If memory runs
    // out, nothing is queued.
    Command c{code, std::vector<uint8_t>(size)};
    if (size != 0) std::memcpy(c.block.data(), block, size);
    CoreGuard q(queue_lock_);
    commands_.push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    return PELAM_E_OUTOFMEMORY;
  }
  return PELAM_OK;
}

std::deque<ShareSendCore::Command> ShareSendCore::TakeCommands() {
  std::deque<Command> work;
  CoreGuard q(queue_lock_);
  // Swapping the whole list out lets the caller run the commands without the lock while others
  // keep queueing.
  work.swap(commands_);
  return work;
}

// Arguments are checked first, so a refused call keeps the previous mode and filter.
HRESULT ShareSendCore::SetEncryption(uint32_t mode, IBitstreamEncryptionFilter* filter) {
  if (mode != 0 && filter == nullptr) return PELAM_E_INVALIDARG;
  if (mode > 2) return PELAM_E_INVALIDARG;
  mode_ = mode;
  filter_ = mode != 0 ? filter : nullptr;
  if (mode == 0) crypt_.Free();
  return PELAM_OK;
}

HRESULT ShareSendCore::Encrypt(const uint8_t* data, uint32_t length, const uint8_t** out, uint32_t* outLength,
                               uint8_t* kind) {
  // The NAL header stays in clear: the receivers' depacketisers read it.
  if (length < 2) {
    *out = data;
    *outLength = length;
    *kind = 0;
    // With no payload behind the header, the caller gets its own data back, marked as not
    // encrypted.
    return PELAM_OK;
  }
  uint32_t measured = 0;
  // filter_ is used without a check, so this may be called only while a mode other than 0 is set.
  if (filter_->Measure(kShareCipherKind, data + 1, length - 1, &measured) != PELAM_OK) return PELAM_E_FAIL;
  // The sum is tested in 64 bits because a measured size of UINT32_MAX plus the header byte would
  // wrap to 0.
  if (uint64_t{measured} + 1 > UINT32_MAX || !crypt_.SetSize(measured + 1)) return PELAM_E_OUTOFMEMORY;
  uint8_t* w = crypt_.Data();
  w[0] = data[0];
  uint32_t written = measured;
  // `written` goes in as the room available and comes back as the size used. The result lies in
  // crypt_'s buffer, so it holds only until the next Encrypt or Free.
  if (filter_->Encrypt(kShareCipherKind, data + 1, length - 1, w + 1, &written) != PELAM_OK || written > measured) {
    return PELAM_E_FAIL;
  }
  *out = w;
  *outLength = written + 1;
  *kind = kShareCipherKind;
  return PELAM_OK;
}

void ShareSendCore::NoteLoss(uint32_t loss, uint32_t now) {
  if (loss == 0) {
    // Only the first loss-free report sets the time; later ones must not restart the period that
    // FecAllowed measures.
    if (!loss_free_) {
      loss_free_ = true;
      loss_free_since_ = now;
    }
  } else {
    loss_free_ = false;
  }
}

bool ShareSendCore::FecAllowed(uint32_t now) const {
  // Parity goes on for kShareLossFreeFecOff after loss ends. The unsigned difference stays right
  // when the tick wraps.
  return fec_mode_ != 0 && (!loss_free_ || now - loss_free_since_ <= kShareLossFreeFecOff);
}

uint32_t ShareSendCore::PictureTimestamp(uint32_t captureMs, uint32_t now) {
  const uint32_t stamp = stamper_.Next(captureMs);
  // Milliseconds times 90 give the 90 kHz clock; the product wraps at 32 bits, as RTP timestamps
  // do.
  const uint32_t timestamp = (timestamp_base_ + stamp) * 90u;
  // With clock sync on, the stamp itself serves as NTP time: 1000 ms becomes 4,294,967,000, just
  // under the 2^32 of a full second.
  if (clock_sync_ != 0) clock_.SetBase(uint64_t{stamp} * kCoreNtpPerMs, now);
  clock_.Update(timestamp, now);
  return timestamp;
}

// Uses the pictures' base and stamper, so cursor and picture times lie on one line.
uint32_t ShareSendCore::CursorTimestamp(uint32_t timeMs) { return (timestamp_base_ + stamper_.Next(timeMs)) * 90u; }

void ShareSendCore::MaybeSendReport(uint32_t now, uint32_t interval) {
  const bool first = first_picture_;
  // Cleared before the clock check, so the first call uses up its exemption from the interval even
  // if no report goes out.
  first_picture_ = false;
  if (!clock_.IsValid()) return;
  if (!first && last_report_.set && last_report_.Age(now) <= interval) return;
  RtcpSenderInfo info{};
  if (!clock_.MapPair(now, &info.ntp, &info.rtp)) return;
  info.packets = report_packets_;
  info.octets = report_octets_;
  uint8_t packet[kCoreReportCapacity];
  uint32_t size = 0;
  if (!RtcpWriteSR(ssrc_, &size, packet, sizeof packet, &info, nullptr, 0)) return;
  session_->SendRtcp(ssrc_, packet, size);
  // Marked only after sending; a failed mapping or write is tried again at the next call.
  last_report_.Mark(now);
  last_report_info_ = info;
  ++reports_sent_;
}

HRESULT ShareSendCore::QueueClockBase(uint32_t ntpLow, uint32_t ntpHigh) {
  // With clock sync on, PictureTimestamp sets the base itself, so an outside one is ignored.
  if (clock_sync_ != 0) return PELAM_OK;
  // The time is taken at the call and not when the command runs, so waiting in the queue does not
  // shift the pair.
  const CoreClockBaseArgs a{uint64_t{ntpHigh} << 32 | ntpLow, Now()};
  return Queue(kShareCmdClockBase, &a, sizeof a);
}

void ShareSendCore::ApplyClockBase(const Command& c) {
  const auto a = ReadShareCommand<CoreClockBaseArgs>(c.block);
  clock_.SetBase(a.ntp, a.now);
}

bool ShareSendCore::MapNow(uint32_t now, uint64_t* ntp) const {
  uint32_t rtp = 0;
  return clock_.MapPair(now, ntp, &rtp);
}

uint32_t ShareSendCore::SendPackets(const std::vector<CSimpleBuffer*>& packets) {
  uint32_t bytes = 0;
  for (CSimpleBuffer* b : packets) {
    const uint8_t* p = b->Data();
    const uint32_t n = b->Length();
    session_->SendRtp(ssrc_, p, n);
    ++report_packets_;
    // Sender reports count payload only, while the returned total includes headers: a 1012-byte
    // packet whose payload starts at 12 adds 1000 here and 1012 there.
    report_octets_ += n - RtpGetPayloadOffset(p);
    bytes += n;
  }
  bytes_sent_ += bytes;
  return bytes;
}

void ShareSendCore::ReleasePackets(std::vector<CSimpleBuffer*>* packets) {
  for (CSimpleBuffer* b : *packets) b->Release();
  packets->clear();
}

HRESULT ShareSendCore::SendCursor(uint32_t cursorId, const CursorImage* image, const PelamSize* drawnSize,
                                  const PelamPoint* position, uint32_t timeMs) {
  if (!IsValidCursorImage(image)) return PELAM_E_FAIL;
  // SendFragments calls the observer unchecked and relies on this test.
  if (observer_ == nullptr) return PELAM_OK;
  const PelamPoint at = position != nullptr ? *position : PelamPoint{0, 0};
  const PelamPoint second = drawnSize != nullptr ? PelamPoint{drawnSize->width, drawnSize->height} : PelamPoint{0, 0};
  const uint8_t* message = nullptr;
  uint32_t length = 0;
  // A message that cannot be written is dropped: the next cursor update sends its shape again.
  if (!WriteCursorMessage2(at, *image, &cursor_writer_, cursorId, second, &message, &length)) return PELAM_OK;
  SendFragments(message, length, CursorTimestamp(timeMs));
  return PELAM_OK;
}

void ShareSendCore::SendFragments(const uint8_t* message, uint32_t length, uint32_t timestamp) {
  std::vector<CSimpleBuffer*> fragments;
  if (fragmenter_.Fragment(message, length, timestamp, &pool_, &fragments)) {
    for (CSimpleBuffer* f : fragments) observer_->OnChannelData(0, f->Data(), f->Length());
  }
  // Runs after a failure too; the fragmenter leaves the list empty then, so nothing is released
  // twice.
  ReleasePackets(&fragments);
}

}  // namespace Pelam
