/*
 * Chooses how strongly outgoing video is protected and builds the parity packets to match. Loss
 * reports feed two windows, one of peaks and one of averages, and the level comes from these
 * unless a remote request pins it for a while. Build applies that level after cutting a frame's
 * media packets into groups by the flags in header extension element 3. When a group cannot be
 * built, the parity already added for the frame is released again.
 */
#include "media/send/video_fec.h"

#include "media/receive/packet_fec.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/video_packetizer.h"

namespace Pelam {

namespace {
constexpr uint32_t kLossWindowMs = 10000;
constexpr uint32_t kRequestHoldMs = 5000;
constexpr uint32_t kAverageReports = 10;
constexpr uint32_t kHeavyLoss = 280;
constexpr uint32_t kMediumLoss = 150;
}  // namespace

void VideoFecSender::Init() {
  FecSenderInit(&coder_);
  payload_type_ = kVideoFecPayloadType;
  level_ = 0;
  started_ = false;
  window_start_ = largest_ = runner_up_ = 0;
  average_start_ = loss_sum_ = loss_count_ = average_ = 0;
  heavy_ = medium_ = false;
  requested_ = restart_next_ = recompute_ = false;
  request_time_ = 0;
  requested_level_ = 0;
}

bool VideoFecSender::SetPayloadType(uint8_t payload_type) {
  if (payload_type >= 128) return false;
  payload_type_ = payload_type;
  return true;
}

// Restarts both windows but leaves average_, heavy_ and medium_ alone, so LevelFromLoss still goes
// by the last finished average.
void VideoFecSender::StartWindows(uint32_t now_ms, uint32_t loss) {
  started_ = true;
  window_start_ = average_start_ = now_ms;
  largest_ = loss;
  runner_up_ = 0;
  loss_sum_ = loss_count_ = 0;
}

uint8_t VideoFecSender::LevelFromLoss() const {
  if (heavy_) return static_cast<uint8_t>(FecBitrateLevel(average_));
  // Below heavy loss the peak picks the level, but capped: a peak that maps to level 7 yields 5
  // under medium loss and 3 otherwise.
  const uint32_t cap = medium_ ? 5 : 3;
  const uint32_t level = FecBitrateLevel(largest_);
  return static_cast<uint8_t>(level < cap ? level : cap);
}

void VideoFecSender::OnBandwidthReport(uint32_t now_ms, uint32_t loss) {
  bool changed = false;
  if (!started_ || restart_next_) {
    StartWindows(now_ms, loss);
    restart_next_ = false;
    changed = true;
  } else {
    // A new peak clears the runner-up, which therefore holds the largest loss since that peak.
    // With a peak of 100 at 0 ms, then 50, 80, and 20 at 10000 ms, largest_ drops to 80 and a new
    // window begins.
    if (loss > largest_) {
      largest_ = loss;
      runner_up_ = 0;
      window_start_ = now_ms;
      changed = true;
    } else if (loss > runner_up_) {
      runner_up_ = loss;
    }
    if (now_ms - window_start_ >= kLossWindowMs) {
      // The window's largest loss ages out; the runner-up stands in for it.
      changed = changed || largest_ != runner_up_;
      largest_ = runner_up_;
      runner_up_ = 0;
      window_start_ = now_ms;
    }
  }
  loss_sum_ += loss;
  ++loss_count_;
  if (now_ms - average_start_ >= kLossWindowMs) {
    // An average needs at least 11 reports. With fewer, the sum is dropped and the earlier average
    // and class stand.
    if (loss_count_ > kAverageReports) {
      average_ = loss_sum_ / loss_count_;
      const bool heavy = average_ > kHeavyLoss, medium = !heavy && average_ > kMediumLoss;
      // Under heavy loss the level follows the average itself, so it is worked out again even when
      // the class stays the same.
      changed = changed || heavy != heavy_ || medium != medium_ || heavy;
      heavy_ = heavy;
      medium_ = medium;
    }
    loss_sum_ = loss_count_ = 0;
    average_start_ = now_ms;
  }
  // The windows above keep running during the hold, but their changes do not reach level_.
  // recompute_ makes the first report after the hold derive the level afresh.
  if (requested_ && now_ms - request_time_ < kRequestHoldMs) {
    level_ = requested_level_;
    return;
  }
  if (requested_ && recompute_) {
    changed = true;
    recompute_ = false;
    requested_ = false;
  }
  if (changed) level_ = LevelFromLoss();
}

void VideoFecSender::OnRemoteRequest(uint32_t now_ms, uint32_t loss) {
  requested_ = true;
  request_time_ = now_ms;
  requested_level_ = static_cast<uint8_t>(FecBitrateLevel(loss));
  level_ = requested_level_;
  // The next report restarts the windows, so a peak from before the request cannot set the level
  // after the hold.
  restart_next_ = true;
  recompute_ = true;
}

bool VideoFecSender::Build(const std::vector<CSimpleBuffer*>& media, size_t first, uint8_t level_source,
                           CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out, uint32_t* fec_bytes) {
  if (pool == nullptr || out == nullptr || first >= media.size()) return false;
  // `out` may be the media list itself: the parity packets appended to it are not media.
  const size_t media_end = media.size();
  coder_.levelSource = level_source;
  uint8_t frame_level = 0;
  if (FecReadLevel(&coder_, media[first]->Data(), media[first]->Length(), &frame_level) != 0) return false;
  // A layer byte below 128 selects the table row, so 2 gives row 6. From 128 up, the level read
  // from the frame's first packet is the row.
  const uint32_t row = level_source >= 128 ? frame_level : level_source + 4u;
  const size_t out_start = out->size();
  uint32_t bytes = 0;
  const auto fail = [&] {
    // Entries before out_start were there before the call, and may be the media itself, so they
    // are left alone.
    for (size_t i = out_start; i < out->size(); ++i) (*out)[i]->Release();
    out->resize(out_start);
    return false;
  };
  size_t i = first;
  while (i < media_end) {
    // A group: from a group-first packet to the next group-last one.
    uint32_t size = 0;
    uint32_t block_length = 0;
    const uint8_t* block = RtpGetExtBlock(media[i]->Data(), &block_length);
    const uint8_t* e3 = block != nullptr ? RtpFindExtElement(block, 3, &size) : nullptr;
    if (e3 == nullptr || RtpExtGetField(e3, rtp_ext::kFecFirst3) != 1) return fail();
    size_t end = i;
    // A packet with both flags is a group of one. Running out of media before a last flag fails
    // the whole frame.
    for (;;) {
      block = RtpGetExtBlock(media[end]->Data(), &block_length);
      e3 = block != nullptr ? RtpFindExtElement(block, 3, &size) : nullptr;
      if (e3 == nullptr) return fail();
      if (RtpExtGetField(e3, rtp_ext::kFecLast3) == 1) break;
      if (++end == media_end) return fail();
    }
    const uint32_t k = static_cast<uint32_t>(end - i + 1);
    if (k > kFecMaxK) return fail();
    const uint8_t* data[kFecMaxK];
    uint32_t lengths[kFecMaxK];
    for (uint32_t j = 0; j < k; ++j) {
      // These point into the packet buffers, not into the vector, so they survive push_back
      // growing a list shared with `out`.
      data[j] = media[i + j]->Data();
      lengths[j] = media[i + j]->Length();
    }
    const uint32_t count = FecCountPackets(row, k, level_, FecDefaultLevelTable());
    if (count != 0) {
      CSimpleBuffer* buffers[128];
      uint8_t* packets[128];
      for (uint32_t j = 0; j < count; ++j) {
        buffers[j] = pool->Alloc(kVideoPacketBuffer);
        if (buffers[j] == nullptr) {
          for (uint32_t m = 0; m < j; ++m) buffers[m]->Release();
          return fail();
        }
        packets[j] = buffers[j]->Data();
      }
      uint32_t total = 0, length = 0;
      uint16_t parities[128];
      const bool built =
          FecBuildPackets(packets, kVideoPacketBuffer, &total, &length, &coder_, RtpGetSequence(data[0]), k, lengths,
                          level_, data, payload_type_) == 0 &&
          total <= count && FecEncodeLengths(&coder_, lengths, k, parities, total) == 0;
      if (built) FecWriteLengths(packets, total, parities);
      for (uint32_t j = 0; j < count; ++j) {
        // total may be below count, and the buffers past it are released. A pushed buffer belongs
        // to `out`, where fail() finds it if a later group fails.
        if (built && j < total && buffers[j]->SetLength(length)) {
          out->push_back(buffers[j]);
          bytes += length;
        } else {
          buffers[j]->Release();
        }
      }
      if (!built) return fail();
    }
    i = end + 1;
  }
  if (out->size() == out_start) return false;
  if (fec_bytes != nullptr) *fec_bytes += bytes;
  return true;
}

}  // namespace Pelam
