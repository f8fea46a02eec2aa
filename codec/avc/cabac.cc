#include "codec/avc/cabac.h"

#include <climits>

namespace ns_avc {

void hvqCabacEngine::Start(hvqCDecBitstream* reader) {
  reader_ = reader;
  range_ = 510;
  value_ = reader->ReadBits(24);
  bits_left_ = 15;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
uint32_t hvqCabacEngine::Next16(hvqCDecBitstream* reader) {
  return reader->Read16();
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
uint32_t hvqCabacEngine::Terminate() {
  // Decoding stops here: the reader goes back to the engine's position, with the unused bits
  // given back (the engine keeps codIOffset alone).
  const int64_t position = Position();
  reader_->SetBitPosition(position);
  value_ >>= bits_left_;
  bits_left_ = 0;
  return 1;
}

uint8_t hvqCabacEngine::InitContext(int m, int n, int qp) {
  if (qp < 0) qp = 0;
  if (qp > 51) qp = 51;
  int pre = ((m * qp) >> 4) + n;
  if (pre < 1) pre = 1;
  if (pre > 126) pre = 126;
  return static_cast<uint8_t>(pre <= 63 ? (63 - pre) * 2 : (pre - 64) * 2 + 1);
}

uint32_t hvqScCabacRaw::ReadBypassBits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && i < 32; ++i) v = (v << 1) | engine_->DecodeBypass();
  return v;
}

int32_t hvqScCabacRaw::ReadBypassSe() {
  uint64_t c = 0;
  int k = 0;
  while (engine_->DecodeBypass()) {
    c += uint64_t{1} << k;
    if (++k >= 32) {  // no legal code: refuse rather than shift by 32
      bad_code_ = true;
      return INT32_MIN;
    }
  }
  uint64_t suffix = 0;
  for (int i = 0; i < k; ++i) suffix = (suffix << 1) | engine_->DecodeBypass();
  c += suffix;
  if (c & 1) return static_cast<int32_t>((c + 1) / 2);
  return -static_cast<int32_t>(c / 2);
}

}  // namespace ns_avc
