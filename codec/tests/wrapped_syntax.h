// A syntax reader that is not an entropy reader of the codec itself: its residual blocks come
// through the interface from the reader it wraps (the CABAC reader's in scan order), so the
// residual steps take their block-by-block road and place the coefficients themselves. It
// reads nothing else.
#pragma once

#include "codec/avc/mb_syntax.h"

namespace codec_test {

class WrappedSyntax : public ns_avc::hvqIDecMBSyntax {
 public:
  explicit WrappedSyntax(ns_avc::hvqIDecMBSyntax* inner) : inner_(inner) {}
  uint32_t ReadMbType(int) override { return 0; }
  uint32_t ReadCbp() override { return 0; }
  int32_t ReadQpDelta() override { return 0; }
  uint32_t ReadTransform8x8Flag() override { return 0; }
  uint32_t ReadPrevIntraPredFlag() override { return 0; }
  uint32_t ReadRemIntraPredMode() override { return 0; }
  uint32_t ReadIntraChromaPredMode() override { return 0; }
  uint32_t ReadRefIdx(int, int) override { return 0; }
  void ReadMvd(int, ns_avc::hvqMv*) override {}
  void ReadSubMbTypes(uint8_t*) override {}
  hvq::Result ReadResidual4x4Cavlc(ns_avc::hvqResidualBlock* block, int nc, int max_coeff) override {
    return inner_->ReadResidual4x4Cavlc(block, nc, max_coeff);
  }
  hvq::Result ReadChromaDcCavlc(ns_avc::hvqResidualBlock* block) override { return inner_->ReadChromaDcCavlc(block); }
  hvq::Result ReadResidualBlock(ns_avc::hvqResidualBlock* block, int cat, int index, uint32_t mb_flags) override {
    return inner_->ReadResidualBlock(block, cat, index, mb_flags);
  }
  void InitSlice(int, int) override {}
  uint32_t ReadSkipFlag() override { return 0; }
  int IsCabac() const override { return inner_->IsCabac(); }
  int EndOfSlice() override { return 0; }

 private:
  ns_avc::hvqIDecMBSyntax* inner_;
};

}  // namespace codec_test
