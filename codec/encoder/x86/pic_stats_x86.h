// Optimised picture statistics: the six band kernels of the statistics sets (types 1, 12, 15,
// 113, 125 and 127) in SSE2 and AVX2 forms, and the statistics class that calls them through its
// six slots. A kernel takes the band's first macroblock row in both planes (cur, ref and their
// strides), the macroblock columns and the band's rows, then the band total and the table entries
// of the band's first macroblock; the threshold (types with table 6) is a byte value. Every
// kernel writes exactly the entries and total the plain routine of its type writes, reads
// exactly the band's macroblocks and needs no alignment.
#pragma once

#include <cstdint>

#include "codec/encoder/pic_stats.h"

namespace ns_avc {

using PicStatsSadFn = void (*)(const uint8_t* cur, int cur_stride, const uint8_t* ref, int ref_stride, int columns,
                               int rows, uint32_t* total, hvqStatSad8x8* sad);
using PicStatsSumFn = void (*)(const uint8_t* cur, int cur_stride, int columns, int rows, hvqStatSum* sum,
                               hvqStatSqSum* sq);
using PicStatsSadSsdFn = void (*)(const uint8_t* cur, int cur_stride, const uint8_t* ref, int ref_stride,
                                  int columns, int rows, uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum,
                                  hvqStatSqSum* sq, hvqStatSsd* ssd);
using PicStatsDiffFn = void (*)(const uint8_t* cur, int cur_stride, const uint8_t* ref, int ref_stride, int columns,
                                int rows, uint32_t* total, hvqStatSad8x8* sad, hvqStatDiff8x8* diff,
                                hvqStatPeak8x8* peak, hvqStatChanged* changed, uint32_t threshold);
using PicStatsSumDiffFn = void (*)(const uint8_t* cur, int cur_stride, const uint8_t* ref, int ref_stride,
                                   int columns, int rows, uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum,
                                   hvqStatSqSum* sq, hvqStatDiff8x8* diff, hvqStatPeak8x8* peak,
                                   hvqStatChanged* changed, uint32_t threshold);
using PicStatsAllFn = void (*)(const uint8_t* cur, int cur_stride, const uint8_t* ref, int ref_stride, int columns,
                               int rows, uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum, hvqStatSqSum* sq,
                               hvqStatSsd* ssd, hvqStatDiff8x8* diff, hvqStatPeak8x8* peak,
                               hvqStatChanged* changed, uint32_t threshold);

#define HVQ_PIC_STATS_SET(isa)                                                                                     \
  void pic_stats_sad_16x16_##isa(const uint8_t*, int, const uint8_t*, int, int, int, uint32_t*, hvqStatSad8x8*); \
  void pic_stats_sum_16x16_##isa(const uint8_t*, int, int, int, hvqStatSum*, hvqStatSqSum*);                     \
  void pic_stats_sad_ssd_16x16_##isa(const uint8_t*, int, const uint8_t*, int, int, int, uint32_t*,              \
                                     hvqStatSad8x8*, hvqStatSum*, hvqStatSqSum*, hvqStatSsd*);                   \
  void pic_stats_diff_16x16_##isa(const uint8_t*, int, const uint8_t*, int, int, int, uint32_t*, hvqStatSad8x8*, \
                                  hvqStatDiff8x8*, hvqStatPeak8x8*, hvqStatChanged*, uint32_t);                  \
  void pic_stats_sum_diff_16x16_##isa(const uint8_t*, int, const uint8_t*, int, int, int, uint32_t*,             \
                                      hvqStatSad8x8*, hvqStatSum*, hvqStatSqSum*, hvqStatDiff8x8*,               \
                                      hvqStatPeak8x8*, hvqStatChanged*, uint32_t);                               \
  void pic_stats_all_16x16_##isa(const uint8_t*, int, const uint8_t*, int, int, int, uint32_t*, hvqStatSad8x8*,  \
                                 hvqStatSum*, hvqStatSqSum*, hvqStatSsd*, hvqStatDiff8x8*, hvqStatPeak8x8*,      \
                                 hvqStatChanged*, uint32_t);
HVQ_PIC_STATS_SET(sse2)
HVQ_PIC_STATS_SET(avx2)
#undef HVQ_PIC_STATS_SET

// The statistics class of x86 processors: the SSE2 kernels with flag 0x2, then the AVX2 ones
// with 0x80 (never plain routines; the factory makes it only when one of the two is set).
class hvqCPicStatsX86 : public hvqCPicStats {
 public:
  hvqCPicStatsX86(ns_util::hvqCThreadMgrWrapper* owner, uint32_t cpu_flags_low);
  hvq::Result Run(int arg) override;

  PicStatsSadFn sad = nullptr;
  PicStatsSumFn sum = nullptr;
  PicStatsSadSsdFn sad_ssd = nullptr;
  PicStatsDiffFn diff = nullptr;
  PicStatsSumDiffFn sum_diff = nullptr;
  PicStatsAllFn all = nullptr;
};

}  // namespace ns_avc
