// Comparison of two cores' collector output for one picture: the info block, the reference
// record and, per macroblock, the record fields that parsing determines (motion vectors and the
// prediction work areas are left out: parse-only decoding neither predicts vectors nor forms
// predictions).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "codec/avc/dec_collector.h"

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

}  // namespace codec_test
