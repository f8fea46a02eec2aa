// Fuzz target of the video processing methods 1, 3 and 13: builds a source and a target record
// (formats, sizes, regions, strides, bottom-up pictures, range tags) over planes that keep the
// caller contract (|stride| at least a row's bytes, each plane |stride| times its rows, the
// plane pointer at the last row in memory for negative strides; regions and planeSize
// arbitrary) and runs a method on them, through the engine or on the algorithm directly.
#include <cstdint>
#include <cstring>
#include <memory>

#include "vpp/bilinear.h"
#include "vpp/color_adaption.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  int16_t s16() { return static_cast<int16_t>(u8() | (u8() << 8)); }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

constexpr uint32_t kFormats[] = {RGB565, RGB555, RGB444, BGR24, BGRX32, XRGB32, BGR565,
                                 BGR555, RGB24,  RGBX32, XBGR32, BGR444, RGBP,  YUY2,
                                 YVYU,   UYVY,   I420,   I444,   YUYV,   NV12,  NV21,
                                 YV12,   XYUV,   I422,   OVERLAY, 0,     14,    0x4000};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

std::unique_ptr<vpp_test::Pic> MakePicture(Reader& in, uint8_t tag[16]) {
  const uint32_t format = kFormats[in.u8() % kFormatCount];
  const int w = 1 + in.u8() % 96, h = 1 + in.u8() % 96;
  const uint8_t shape = in.u8();
  auto p = std::make_unique<vpp_test::Pic>(format, w, h, (shape & 1) != 0, (shape >> 1) & 7);
  // Regions: the whole picture, or any values at all.
  if (shape & 0x10) {
    p->SetRegion(in.s16(), in.s16(), in.s16(), in.s16());
  } else if (shape & 0x20) {
    p->SetRegion(in.u8() % (w + 2), in.u8() % (h + 2), in.u8() % (w + 2), in.u8() % (h + 2));
  }
  p->rec.planeSize[0] = in.s16();
  if (shape & 0x40) {
    tag[12] = in.u8() % 4;
    p->rec.paramBlock = tag;
    p->rec.paramBlockSize = (shape & 0x80) ? 16 : 12;
  }
  p->Fill(shape);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t head = in.u8();
  const int method = (head & 3) == 0 ? 1 : ((head & 3) == 1 ? 3 : 13);
  const bool through_engine = (head & 4) != 0;
  int32_t param = in.u8() % 3;  // range mode or direction
  uint8_t src_tag[16] = {}, dst_tag[16] = {};
  std::unique_ptr<vpp_test::Pic> src = MakePicture(in, src_tag);
  std::unique_ptr<vpp_test::Pic> dst = MakePicture(in, dst_tag);
  if (through_engine) {
    std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
    if (!vpp) return 0;
    if (method != 3) vpp->SetParam(method, 0, &param);  // the scaler takes only the pool
    vpp->Process(method, &src->rec, &dst->rec);
    vpp->Process(method, &src->rec, &dst->rec);  // a second call reuses the buffers
    return 0;
  }
  switch (method) {
    case 1: {
      std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> c(ns_vpp::hvqCColorSpaceCvt::Create(0));
      c->SetParam(0, &param);
      c->Process(&src->rec, &dst->rec);
      break;
    }
    case 3: {
      std::unique_ptr<ns_vpp::hvqCBilinear> b(ns_vpp::hvqCBilinear::Create(0));
      b->Process(&src->rec, &dst->rec);
      break;
    }
    default: {
      std::unique_ptr<ns_vpp::hvqCColorAdaption> a(ns_vpp::hvqCColorAdaption::Create(0));
      a->SetParam(0, &param);
      a->Process(&src->rec, &dst->rec);
      break;
    }
  }
  return 0;
}
