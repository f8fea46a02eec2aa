#include "codec/avc/cabac.h"

#include <climits>

namespace ns_avc {

const uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

const uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                  13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                  24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                  33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

void hvqCabacEngine::Start(hvqCDecBitstream* reader) {
  reader_ = reader;
  range_ = 510;
  value_ = reader->ReadBits(24);
  bits_left_ = 15;
}

uint32_t hvqCabacEngine::DecodeTerminate() {
  range_ -= 2;
  if (bits_left_ < 0) Refill();
  if (value_ >= range_ << bits_left_) {
    // Decoding stops here: the reader goes back to the engine's position, with the unused bits
    // given back (the engine keeps codIOffset alone).
    const int64_t position = Position();
    reader_->SetBitPosition(position);
    value_ >>= bits_left_;
    bits_left_ = 0;
    return 1;
  }
  if (range_ < 256) {
    range_ <<= 1;
    if (--bits_left_ < 0) Refill();
  }
  return 0;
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
