// Arbitrary bytes through the RTP readers in the order every caller uses them (validity first),
// the extension search and every element reader, the compound RTCP walker with a callback that
// touches every list it gets, and the source description check behind the packet check.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/send/rtp_rtcp.h"

namespace {

using namespace Pelam;

// Volatile, so the compiler has to keep the reads whose results end up here.
volatile uint32_t g_sink;

// Reads each of the n bytes, so that a build with a memory checker reports a pointer or length
// that leaves its buffer. With n zero nothing is read and p may be null.
void Touch(const void* p, size_t n) {
  uint32_t sum = 0;
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) sum += b[i];
  g_sink = g_sink + sum;
}

struct Toucher final : IRtcpProcessCallback {
  void OnSenderReport(uint32_t, const RtcpSenderInfo* info, const RtcpReportBlock* blocks, uint32_t count) override {
    Touch(info, sizeof *info);
    Touch(blocks, sizeof *blocks * count);
  }
  void OnReceiverReport(uint32_t, const RtcpReportBlock* blocks, uint32_t count) override {
    Touch(blocks, sizeof *blocks * count);
  }
  void OnUnused() override {}
  // The strlen is part of the test: it runs past the buffer if the walker hands out a reason
  // without its terminating zero.
  void OnBye(const uint32_t* ssrcs, uint32_t count, const char* reason) override {
    Touch(ssrcs, 4 * count);
    if (reason != nullptr) Touch(reason, std::strlen(reason));
  }
  void OnApp(uint32_t, uint8_t, const uint8_t* name, const uint8_t* data, uint32_t length) override {
    Touch(name, 4);
    Touch(data, length);
  }
  void OnFir(uint32_t) override {}
  void OnNack(uint32_t, uint32_t, const uint32_t* list, uint32_t count) override { Touch(list, 4 * count); }
  void OnPli(uint32_t, uint32_t) override {}
  void OnPsfbList(uint32_t, uint32_t, const uint32_t* list, uint32_t count) override { Touch(list, 4 * count); }
};

void Rtp(const uint8_t* p, uint32_t n) {
  if (!RtpIsValid(n, p)) return;
  g_sink = RtpGetVersion(p) + RtpGetCsrcCount(p) + RtpGetMarker(p) + RtpGetPayloadType(p) + RtpGetSequence(p) +
           RtpGetTimestamp(p) + RtpGetSsrc(p) + RtpGetPaddingBit(p) + RtpGetExtensionBit(p);
  // CC is a four-bit field, so 15 entries hold the longest list a packet can announce.
  uint32_t csrcs[15];
  RtpReadCsrcList(p, csrcs);
  Touch(RtpGetPayload(p), RtpGetPayloadLength(p, n));
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(p, &blockLength);
  if (block == nullptr || !RtpIsOneByteExt(block, blockLength)) return;
  static const RtpExtField kFields[] = {
      rtp_ext::kTier,       rtp_ext::kGroup3,     rtp_ext::kLevel3,     rtp_ext::kFecFirst3,  rtp_ext::kFecLast3,
      rtp_ext::kValue2Bits3, rtp_ext::kFrameFirst3, rtp_ext::kFrameLast3, rtp_ext::kFlagA3,    rtp_ext::kFlagB3,
      rtp_ext::kFlagC3,     rtp_ext::kValue3Bits3, rtp_ext::kWord1Of3,   rtp_ext::kWord2Of3,   rtp_ext::kGroup4,
      rtp_ext::kLevel4,     rtp_ext::kFecFirst4,  rtp_ext::kFecLast4,   rtp_ext::kValue2Bits4, rtp_ext::kFrameFirst4,
      rtp_ext::kFrameLast4, rtp_ext::kFlagA4,     rtp_ext::kFlagB4,     rtp_ext::kFrameKind4, rtp_ext::kTemporal4,
      rtp_ext::kWord1Of4,   rtp_ext::kWord2Of4,   rtp_ext::kWord3Of4,   rtp_ext::kRotation,   rtp_ext::kSizeSecond,
      rtp_ext::kSizeFirst,  rtp_ext::kStreamId};
  // Tries each value the four-bit id can take, although RtpIsExtElement accepts only 1 to 7; the
  // others still exercise the search.
  for (uint8_t id = 0; id < 16; ++id) {
    uint32_t size = 0;
    const uint8_t* e = RtpFindExtElement(block, id, &size);
    if (e == nullptr) continue;
    Touch(e, size);
    // The field readers index fixed bytes without a length, so an element of the wrong size must
    // be dropped before them.
    if (!RtpIsExtElement(e, size, id)) continue;
    if (id == 1) {
      uint8_t values[15];
      Touch(values, RtpReadExt1(e, values));
    }
    // A field descriptor only makes sense on its own element: those of element 4 reach byte 8,
    // past the end of the shorter ones.
    for (const RtpExtField& f : kFields)
      if (f.id == id) g_sink = g_sink + RtpExtGetField(e, f);
  }
}

// The packet check of the walker, then the source description check.
void Sdes(const uint8_t* p, uint32_t n) {
  // The source description check gets no length and has to go by the packet's own length field, so
  // that field must match the input exactly.
  if (!RtcpHasValidHeader(p, n) || n != RtcpGetPacketLength(p)) return;
  // With P set, the last byte is the padding count; it has to be a multiple of 4 and no larger
  // than the packet.
  if ((p[0] & 0x20) && (p[n - 1] % 4 != 0 || p[n - 1] > n)) return;
  g_sink = RtcpIsValidSdes(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 0x40000 is 262144 bytes, the longest packet a 16-bit RTCP length field can describe: (65535 +
  // 1) x 4. The limit also makes the cast to 32 bits lossless.
  if (size > 0x40000) return 0;
  const auto n = uint32_t(size);
  Rtp(data, n);
  Toucher t;
  RtcpProcessCompound(data, n, &t);
  Sdes(data, n);
  return 0;
}
