// Comparison of two cores' collector output for one picture: the info block, the reference
// record and, per macroblock, the record fields that parsing determines (motion vectors and the
// prediction work areas are left out: parse-only decoding neither predicts vectors nor forms
// predictions).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/dec_collector.h"
#include "codec/avc/decode_core.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/cpu.h"

namespace codec_test {

inline std::vector<int> ParsedFields(const ns_avc::hvqCollectorRecord& r) {
  std::vector<int> f = {r.address, r.mb_x, r.mb_y, r.slice_number, r.mb_type, r.cbp_luma, r.cbp_chroma, r.qp,
                        r.qp_chroma, r.text_mode, r.text_mask, r.text_line_count, r.text_first_line};
  for (uint8_t m : r.intra_modes) f.push_back(m);
  for (int8_t i : r.ref_idx) f.push_back(i);
  for (uint8_t b : r.text_line_flags) f.push_back(b);
  return f;
}

// want: the full decoder's collection; got: the parse-only decoder's.
inline void ExpectSameCollection(const ns_avc::hvqCollectorInfo& want, const ns_avc::hvqCollectorInfo& got) {
  ASSERT_NE(want.mb_buffer, nullptr);
  ASSERT_NE(got.mb_buffer, nullptr);
  EXPECT_EQ(got.frame_num, want.frame_num);
  EXPECT_EQ(got.slice_class, want.slice_class);
  EXPECT_EQ(got.data_length, want.data_length);
  ASSERT_EQ(got.mb_count, want.mb_count);
  const ns_avc::hvqCollectorRefRecord& a = *want.ref_record;
  const ns_avc::hvqCollectorRefRecord& b = *got.ref_record;
  EXPECT_EQ(b.reference, a.reference);
  EXPECT_EQ(b.entry_count, a.entry_count);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(b.frame_num[k], a.frame_num[k]) << "list entry " << k;
  for (int mb = 0; mb < want.mb_count; ++mb) {
    ASSERT_EQ(ParsedFields(*got.record(mb)), ParsedFields(*want.record(mb))) << "macroblock " << mb;
  }
}

// Two collector cores of one kind (core_flags) on the same pictures, one made under the
// processor's flag word (records streamed out with SSE2), one under flag word 0 (plain stores of
// the fields): every record slot holds the same bytes, padding and work areas included, the
// work areas are zero, and every slot starts on a cache line.
inline void ExpectStreamedRecordsAsPlain(uint32_t core_flags, const std::vector<AccessUnit>& aus) {
  hvq::Result r = 0;
  ns_util::CpuOverride plain_flags;
  plain_flags.flags = 0;
  ns_util::SetCpuOverride(&plain_flags);
  std::unique_ptr<ns_avc::hvqIDecoderCore> plain_core(ns_avc::CreateDecoderCore(core_flags, 0, &r));
  ns_util::SetCpuOverride(nullptr);
  ASSERT_EQ(r, 0u);
  std::unique_ptr<ns_avc::hvqIDecoderCore> streamed_core(ns_avc::CreateDecoderCore(core_flags, 0, &r));
  ASSERT_EQ(r, 0u);
  auto* plain = dynamic_cast<ns_avc::hvqCDecodeCore*>(plain_core.get());
  auto* streamed = dynamic_cast<ns_avc::hvqCDecodeCore*>(streamed_core.get());
  ASSERT_TRUE(plain && streamed);
  ns_avc::hvqCollectorInfo* want = nullptr;
  ns_avc::hvqCollectorInfo* got = nullptr;
  for (ns_avc::hvqCDecodeCore* core : {plain, streamed}) ASSERT_EQ(core->Param(ns_avc::kParamCollect, 1, nullptr), 0u);
  ASSERT_EQ(plain->Param(ns_avc::kParamCollectorInfo, 0, &want), 0u);
  ASSERT_EQ(streamed->Param(ns_avc::kParamCollectorInfo, 0, &got), 0u);
  ASSERT_TRUE(want && got);
  const std::vector<uint8_t> zero(ns_avc::kCollectorRecordSize, 0);
  constexpr size_t kWorkBegin = offsetof(ns_avc::hvqCollectorRecord, luma_pred);
  constexpr size_t kWorkEnd = offsetof(ns_avc::hvqCollectorRecord, text_mode);
  int picture = 0, coded = 0;
  for (const AccessUnit& au : aus) {
    SCOPED_TRACE("picture " + std::to_string(picture++));
    ASSERT_EQ(DecodeAu(plain, au), 0u);
    ASSERT_EQ(DecodeAu(streamed, au), 0u);
    ASSERT_EQ(got->mb_count, want->mb_count);
    for (int mb = 0; mb < got->mb_count; ++mb) {
      const auto* a = reinterpret_cast<const uint8_t*>(want->record(mb));
      const auto* b = reinterpret_cast<const uint8_t*>(got->record(mb));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % ns_avc::kCollectorLine, 0u) << "macroblock " << mb;
      ASSERT_EQ(std::memcmp(a, b, ns_avc::kCollectorRecordSize), 0) << "macroblock " << mb;
      ASSERT_EQ(std::memcmp(b + kWorkBegin, zero.data(), kWorkEnd - kWorkBegin), 0) << "macroblock " << mb;
      coded += got->record(mb)->cbp_luma != 0;
    }
    plain->ReleasePicture();
    streamed->ReleasePicture();
  }
  EXPECT_GT(coded, 0);
}

}  // namespace codec_test
