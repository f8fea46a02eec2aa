/*
 * Scans an access unit up to its first sequence parameter set and keeps a stream description from
 * call to call. The header, SEI and parameter set parsers read in turn from one shared bitstream,
 * and info_ holds what later units without a set get back. Init has to succeed before Parse;
 * Create does both.
 */
#include "codec/hw/lite_parse.h"

#include <new>

#include "codec/avc/bitstream.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/nal.h"
#include "codec/avc/sei.h"

#define HVQ_SITE_BASE 0x6C00

namespace ns_avc {

hvqCLiteParse* hvqCLiteParse::Create(int32_t memory_tag) {
  auto* p = new (std::nothrow) hvqCLiteParse(memory_tag);
  if (p != nullptr && hvq::Failed(p->Init())) {
    delete p;
    return nullptr;
  }
  return p;
}

hvqCLiteParse::hvqCLiteParse(int32_t memory_tag) : memory_tag_(memory_tag) {}

hvqCLiteParse::~hvqCLiteParse() = default;

hvq::Result hvqCLiteParse::Init() {
  Free();
  bs_.reset(hvqCDecBitstream::Create());
  header_.reset(new (std::nothrow) hvqCNalHdrParser(memory_tag_));
  sps_.reset(new (std::nothrow) hvqCSpsParser(memory_tag_));
  sei_.reset(new (std::nothrow) hvqCVideoAssistInfoSEIParser());
  if (!bs_ || !header_ || !sps_ || !sei_) {
    Free();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  return 0;
}

hvq::Result hvqCLiteParse::Free() {
  bs_.reset();
  header_.reset();
  sps_.reset();
  sei_.reset();
  return 0;
}

hvq::Result hvqCLiteParse::Parse(const hvqNalSlot* units, int count, hvqHwStreamInfo* out) {
  if (count <= 0) return HVQ_FAIL(hvq::kSize);
  if (units == nullptr || out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (!bs_) return HVQ_FAIL(hvq::kNotInitialised);
  hvq::Result last = 0;
  bool have_sps = false;
  // The scan ends with bs_ standing just behind the set's NAL header, where sps->Process below
  // continues. Units after the set, SEI included, are not looked at.
  for (int i = 0; i < count && !have_sps; ++i) {
    hvq::Result r = bs_->Init(units[i].data, units[i].length);
    if (hvq::Succeeded(r)) r = header_->Process(bs_.get());
    if (hvq::Failed(r)) return r;
    if (header_->nal_unit_type == kNalSei) {
      // A failed SEI keeps the earlier values and does not stop the scan; its error is returned
      // only if no parameter set follows.
      last = sei_->Process(bs_.get());
      if (hvq::Succeeded(last)) {
        info_.sei_value_a = static_cast<int32_t>(sei_->hint[0]);
        info_.sei_value_b = static_cast<int32_t>(sei_->hint[1]);
      }
    } else if (header_->nal_unit_type == kNalSps) {
      have_sps = true;
    }
  }
  if (!have_sps) {
    *out = info_;
    // The flag is written to the caller's copy only, so new_sequence in info_ stays 0.
    out->new_sequence = 0;
    return last;
  }
  // A fresh parser per set: one the limits refuse leaves the stored description and the last
  // accepted set as they were.
  std::unique_ptr<hvqCSpsParser> sps(new (std::nothrow) hvqCSpsParser(memory_tag_));
  if (!sps) return HVQ_FAIL(hvq::kObjectAlloc);
  // The header was already consumed from the bitstream, so the new parser has to be given it.
  sps->CopyHeader(*header_);
  hvq::Result r = sps->Process(bs_.get());
  if (hvq::Failed(r)) return r;
  sps_ = std::move(sps);
  const hvqCSpsParser& s = *sps_;
  info_.width = s.width();
  info_.height = s.height();
  info_.crop_x = s.visible_x;
  info_.crop_y = s.visible_y;
  info_.crop_width = s.visible_width;
  info_.crop_height = s.visible_height;
  info_.sar_width = s.sar_width;
  info_.sar_height = s.sar_height;
  info_.dar_width = s.display_aspect_width;
  info_.dar_height = s.display_aspect_height;
  info_.range = s.colour_range;
  info_.word13 = 0;
  // For 1920 x 1088 this gives 0x04400780. The unsigned casts keep the shift defined for large
  // heights.
  info_.packed_size = static_cast<int32_t>((static_cast<uint32_t>(info_.height) << 16) |
                                           (static_cast<uint32_t>(info_.width) & 0xFFFF));
  *out = info_;
  out->new_sequence = 1;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
