// Per-source receive statistics: extended highest sequence number, loss and interarrival
// jitter as RTP receivers report them.
#include <cstdlib>

#include "media/engine/byte_io.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam {

void RtpSourceStats::Update(uint32_t arrivalMs, uint16_t sequence, uint32_t rtpTimestamp) {
  // Arrival in 90 kHz units; the difference to the RTP time stamp wraps like both do.
  const int32_t now = int32_t(arrivalMs * 90u - rtpTimestamp);
  if (!initialised) {
    maxSeq = sequence;
    baseSeq = sequence;
    cycles = 0;
    received = 1;
    expectedPrior = 0;
    receivedPrior = 0;
    // The first packet's transit is kept: the first jitter sample is the difference between the
    // first two packets, not between the second and zero.
    transit = now;
    jitter = 0;
    initialised = 1;
    return;
  }
  if (SeqNewer16(sequence, maxSeq)) {
    if (sequence < maxSeq) cycles += 0x10000;
    maxSeq = sequence;
  }
  ++received;
  const int64_t d = int64_t(int32_t(uint32_t(now) - uint32_t(transit)));
  transit = now;
  jitter += uint32_t(std::llabs(d)) - ((jitter + 8) >> 4);
}

bool RtpSourceStats::MakeReportBlock(RtcpReportBlock* out) {
  if (!initialised || out == nullptr) return false;
  const uint32_t extended = maxSeq + cycles;
  const uint32_t expected = extended - baseSeq + 1;
  int64_t lost = int64_t(expected) - int64_t(received);
  if (lost > 0x7FFFFF) lost = 0x7FFFFF;
  if (lost < -0x800000) lost = -0x800000;
  const int64_t expectedInterval = int64_t(expected) - int64_t(expectedPrior);
  const int64_t receivedInterval = int64_t(received) - int64_t(receivedPrior);
  const int64_t lostInterval = expectedInterval - receivedInterval;
  uint32_t fraction = 0;
  if (expectedInterval > 0 && lostInterval > 0) {
    const int64_t f = (lostInterval * 256) / expectedInterval;
    fraction = f > 255 ? 255 : uint32_t(f);
  }
  out->lost = (uint32_t(lost) & 0xFFFFFFu) << 8 | fraction;
  out->highestSeq = extended;
  out->jitter = jitter >> 4;
  expectedPrior = expected;
  receivedPrior = received;
  return true;
}

}  // namespace Pelam
