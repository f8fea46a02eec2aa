// The output slice header of a transcoded slice, made from the input slice's header and the
// output picture's own numbering, references and marking.
#pragma once

#include <cstdint>

#include "codec/avc/nal.h"

namespace ns_avc {

struct hvqTrcPictureHeader {
  int32_t nal_ref_idc;  // as the core decided it (an output picture is always a reference)
  int32_t idr;          // the output picture is an IDR picture
  int32_t frame_num;
  int32_t pic_order_cnt_lsb;
  int32_t idr_pic_id;
  int32_t ref_count;    // output references in list 0
  int32_t disable_deblocking_filter_idc;
  int32_t slice_alpha_c0_offset_div2;
  int32_t slice_beta_offset_div2;
  const hvqRefPicListModification* modification;  // null: none
  const hvqDecRefPicMarking* marking;             // null: sliding window / plain IDR
};

// NAL type and slice type of the input slice (an output IDR: nal_ref_idc 3, type 5, I slice),
// the output PPS (id 0), the output's frame_num, POC and idr_pic_id, the active reference count
// written explicitly, no explicit weights, the input's cabac_init_idc, and the input slice's QP:
// the output PPS starts at QP 26, so slice_qp_delta is the input's slice QP - 26 (the input's
// own delta counts from its own PPS and could name a QP outside 0..51 here).
void SetSliceHeaderFields(const hvqCSliceNalHeader& input, const hvqTrcPictureHeader& picture,
                          hvqCSliceNalHeader* out);

}  // namespace ns_avc
