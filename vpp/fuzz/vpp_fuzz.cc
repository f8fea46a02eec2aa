// Fuzz target of the video processing methods 1 to 5, 7 to 18 and 20: builds a source and
// a target record (formats, sizes, regions, strides, bottom-up pictures, plane alignment, range
// tags, placements) over planes that keep the caller contract (|stride| at least a row's bytes,
// each plane |stride| times its rows, the plane pointer at the last row in memory for negative
// strides; regions and planeSize arbitrary) and runs a method on them, through the engine or on
// the algorithm directly through its own factory; then once more with the two pictures' roles
// swapped, so every object also meets a change of picture size between calls. The background
// extraction (14) first gets a run of set parameters of every type with arbitrary records, and
// with bit 0x80 of the first byte a start in mode A on a screen colour or a key from the input,
// optionally on a flat screen with a person-sized patch.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "codec/util/thread_pool.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bilinear.h"
#include "vpp/blending.h"
#include "vpp/chroma_upsample.h"
#include "vpp/face_beautification.h"
#include "vpp/clahe.h"
#include "vpp/dcc.h"
#include "vpp/dering.h"
#include "vpp/post_deblock.h"
#include "vpp/sharpen.h"
#include "vpp/color_adaption.h"
#include "vpp/color_convert.h"
#include "vpp/deinterlace.h"
#include "vpp/denoise.h"
#include "vpp/gv_downsample.h"
#include "vpp/rotate.h"
#include "vpp/temporal_denoise.h"
#include "vpp/upsample.h"
#include "vpp/fuzz/fuzz_reader.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using vpp_fuzz::Reader;

constexpr uint32_t kFormats[] = {RGB565, RGB555, RGB444, BGR24, BGRX32, XRGB32, BGR565,
                                 BGR555, RGB24,  RGBX32, XBGR32, BGR444, RGBP,  YUY2,
                                 YVYU,   UYVY,   I420,   I444,   YUYV,   NV12,  NV21,
                                 YV12,   XYUV,   I422,   OVERLAY, 0,     14,    0x4000};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// `base` is added to both sizes (face beautification refuses anything below 180).
std::unique_ptr<vpp_test::Pic> MakePicture(Reader& in, uint8_t tag[24], int base = 0) {
  const uint32_t format = kFormats[in.u8() % kFormatCount];
  const int w = base + 1 + in.u8() % 96, h = base + 1 + in.u8() % 96;
  const uint8_t shape = in.u8();
  // Rows padded by 0..7 or 16 bytes; planes anywhere, on a 16-byte boundary or 8 past one.
  const uint8_t place = in.u8();
  const int pad = (place & 8) ? 16 : (shape >> 1) & 7;
  const int offset = (place & 3) == 0 ? -1 : ((place & 3) == 1 ? 0 : 8);
  auto p = std::make_unique<vpp_test::Pic>(format, w, h, (shape & 1) != 0, pad, offset);
  // Regions: the whole picture, or any values at all.
  if (shape & 0x10) {
    p->SetRegion(in.s16(), in.s16(), in.s16(), in.s16());
  } else if (shape & 0x20) {
    p->SetRegion(in.u8() % (w + 2), in.u8() % (h + 2), in.u8() % (w + 2), in.u8() % (h + 2));
  }
  p->rec.planeSize[0] = in.s16();
  if (shape & 0x40) {
    // A range tag (byte 12 of 16) or a placement (words 2 to 5 of 24).
    for (int i = 0; i < 24; ++i) tag[i] = in.u8();
    tag[12] = (place & 4) ? tag[12] : tag[12] % 4;
    p->rec.paramBlock = tag;
    p->rec.paramBlockSize = (shape & 0x80) ? ((place & 0x10) ? 24 : 16) : 12;
  }
  p->Fill(shape);
  return p;
}

// The background extraction's parameters: up to eight set calls of any type (key words, rotation
// codes, switches, replacement and reference pictures with seed records of any size), each
// through `set` (the engine's packed id or the object's own SetParam).
template <typename Set>
void DriveExtractionParams(Reader& in, Set set) {
  static ns_util::hvqCThreadMgrWrapper wrapper;
  static ns_util::hvqCErrHelp reporter;
  const int calls = in.u8() % 9;
  for (int i = 0; i < calls; ++i) {
    static const int kTypes[10] = {0, 1, 2, 3, 4, 254, 255, 0x70001, 0x70002, 5};
    const int type = kTypes[in.u8() % 10];
    uint8_t tag[24] = {};
    switch (type) {
      case 0: case 2: case 3: {
        std::unique_ptr<vpp_test::Pic> pic = MakePicture(in, tag, (in.u8() & 1) ? 16 : 0);
        set(type, &pic->rec);
        break;
      }
      case 1: {
        hvqBgKeyColor key{};
        key.uFlags = static_cast<uint32_t>(in.s16()) << 16 | static_cast<uint16_t>(in.s16());
        for (auto& c : key.u8Rgb) c = in.u8();
        set(type, &key);
        break;
      }
      case 4: case 254: case 5: {
        int32_t value = in.s16();
        set(type, &value);
        break;
      }
      case 255: set(type, nullptr); break;
      case 0x70001: set(type, &wrapper); break;
      default: set(type, (in.u8() & 1) ? &reporter : nullptr); break;
    }
  }
}

// A start in mode A (bits 25 and 24 of the key word) so that the frames that follow run the mode
// A stages (key analysis, threshold table) on arbitrary pictures: a strongly coloured screen,
// green or blue, or a key from the input (grey, near grey, any hue at any chroma).
template <typename Set>
void StartModeA(Reader& in, int32_t param, Set set) {
  hvqBgKeyColor key{};
  key.uFlags = 20u | (24u << 8) | (24u << 16) | (3u << 24);
  const uint8_t green[3] = {40, 170, 70}, blue[3] = {30, 70, 190};
  std::memcpy(key.u8Rgb, (param & 1) ? blue : green, 3);
  const uint8_t pick = in.u8();
  if (pick & 0x80) {
    const uint8_t grey = in.u8();
    for (auto& c : key.u8Rgb) c = grey;
    // Near grey: one channel a few levels off.
    if (pick & 0x40) key.u8Rgb[pick % 3] = static_cast<uint8_t>(grey + (pick & 7) - 3);
  } else if (pick & 0x40) {
    for (auto& c : key.u8Rgb) c = in.u8();
  }
  set(1, &key);
}
// A screen for the mode A frames: every plane of the picture flat at a value from the input, with
// a rectangle of other values (the person), so that colour regions are found and the key
// analysis and the threshold table run on them.
void FlatScene(Reader& in, vpp_test::Pic* pic) {
  if ((in.u8() & 1) == 0) return;
  for (int p = 0; p < pic->planes(); ++p) {
    const uint8_t flat = in.u8(), person = in.u8();
    const int64_t w = pic->row_bytes(p), h = pic->rows(p);
    if (w <= 0 || h <= 0) continue;
    const int64_t x0 = in.u8() % w, y0 = in.u8() % h, x1 = x0 + in.u8() % (w - x0 + 1), y1 = y0 + in.u8() % (h - y0 + 1);
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* row = pic->row(p, y);
      for (int64_t x = 0; x < w; ++x) row[x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? person : flat;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t head = in.u8();
  static const int kMethods[8] = {1, 3, 13, 2, 5, 7, 11, 17};
  // Bit 0x40 picks the denoisers: spatial (4) or temporal (20) by bit 0; else bit 0x20 the
  // decoder's post-processing filters, the edge-directed enlargement, face beautification and
  // chroma upsampling.
  static const int kPostMethods[8] = {8, 18, 9, 10, 16, 15, 12, 14};
  const int method = (head & 0x40)   ? ((head & 1) ? 20 : 4)
                     : (head & 0x20) ? kPostMethods[head & 7]
                                     : kMethods[head & 7];
  const bool through_engine = (head & 8) != 0;
  // Chroma upsampling runs only on a machine it finds fast enough: make it one while the object
  // is made (the engine makes it at its first call).
  ns_util::CpuOverride fast;
  fast.brand = "intel i7";
  if (method == 12) ns_util::SetCpuOverride(&fast);
  struct ClearOverride {
    ~ClearOverride() { ns_util::SetCpuOverride(nullptr); }
  } clear_override;
  // Range mode, direction, rotation code (also refused ones) or blur.
  int32_t param = (head & 0x10) ? static_cast<int32_t>(in.s16()) * 1000 : in.u8() % 5;
  uint8_t src_tag[24] = {}, dst_tag[24] = {};
  const int base = method == 15 ? 179 : 0;
  std::unique_ptr<vpp_test::Pic> src = MakePicture(in, src_tag, base);
  std::unique_ptr<vpp_test::Pic> dst = MakePicture(in, dst_tag, base);
  if (method == 14) {
    // The extraction's caller states the true plane sizes (its target's sizes bound the writes).
    for (vpp_test::Pic* pic : {src.get(), dst.get()}) {
      pic->rec.planeSize[0] = static_cast<int32_t>(std::llabs(int64_t{pic->rec.stride[0]}) * pic->rows(0));
    }
  }
  // Methods without a parameter of type 0: the scaler, blending, deinterlacing, small views.
  const bool takes_param =
      method == 1 || method == 2 || method == 5 || method == 13 || method == 8;
  if (through_engine) {
    std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
    if (!vpp) return 0;
    if (takes_param) vpp->SetParam(method, 0, &param);
    if (method == 14) {
      // Packed ids carry 8-bit types; the engine itself hands over its pool and reporter.
      const auto set = [&](int type, void* record) {
        if (type <= 0xff) vpp->SetParam(14 | type << 24, record);
      };
      DriveExtractionParams(in, set);
      // Bit 0x80: a mode A start unless the parameters already made the object ready.
      if (head & 0x80) {
        StartModeA(in, param, set);
        FlatScene(in, src.get());
      }
    }
    if (method == 20) {
      int32_t word = 0;
      int32_t* out = &word;
      vpp->SetOption(20, &src->rec, &out);
    }
    vpp->Process(method, &src->rec, &dst->rec);
    vpp->Process(method, &src->rec, &dst->rec);  // a second call reuses the buffers
    // Pictures change size between calls (a sender turning from portrait to landscape): what
    // was kept for the first sizes must serve or give way to the second.
    vpp->Process(method, &dst->rec, &src->rec);
    return 0;
  }
  std::unique_ptr<ns_vpp::hvqIVppAlgoBase> algo;
  switch (method) {
    // Every method runs on the machine's flag word (its optimised forms), as the engine makes it.
    case 1: algo.reset(ns_vpp::hvqCColorSpaceCvt::Create(ns_util::CpuFlags())); break;
    case 2: algo.reset(ns_vpp::hvqCRotate::Create(ns_util::CpuFlags())); break;
    case 3: algo.reset(ns_vpp::hvqCBilinear::Create(ns_util::CpuFlags())); break;
    case 5: algo.reset(ns_vpp::hvqCUpsample::Create(ns_util::CpuFlags())); break;
    case 7: algo.reset(ns_vpp::hvqCBlending::Create(ns_util::CpuFlags())); break;
    case 11: algo.reset(ns_vpp::hvqCDeinterlace::Create(ns_util::CpuFlags())); break;
    case 17: algo.reset(ns_vpp::hvqCGvdownsample::Create(ns_util::CpuFlags())); break;
    case 4: algo.reset(ns_vpp::hvqCDenoise::Create(ns_util::CpuFlags())); break;
    case 20: algo.reset(ns_vpp::hvqCTemporalDenoise::Create(ns_util::CpuFlags())); break;
    case 8: algo.reset(ns_vpp::hvqCPostDeblock::Create(ns_util::CpuFlags())); break;
    case 9: algo.reset(ns_vpp::hvqCCLAHE::Create()); break;
    case 10: algo.reset(ns_vpp::hvqCSharpen::Create(ns_util::CpuFlags())); break;
    case 16: algo.reset(ns_vpp::hvqCDCC::Create(ns_util::CpuFlags())); break;
    case 18: algo.reset(ns_vpp::hvqCDering::Create(ns_util::CpuFlags())); break;  // no macroblock record
    case 12: algo.reset(ns_vpp::hvqCChromaUpsample::Create(ns_util::CpuFlags())); break;
    case 15: algo.reset(ns_vpp::hvqCFaceBeautification::Create(ns_util::CpuFlags())); break;
    case 14: algo.reset(ns_vpp::hvqCBackgroundExtraction::Create(ns_util::CpuFlags())); break;
    default: algo.reset(ns_vpp::hvqCColorAdaption::Create(ns_util::CpuFlags())); break;
  }
  if (!algo) return 0;
  if (takes_param) algo->SetParam(0, &param);
  if (method == 14) {
    const auto set = [&](int type, void* record) { algo->SetParam(type, record); };
    DriveExtractionParams(in, set);
    if (head & 0x80) {
      StartModeA(in, param, set);
      FlatScene(in, src.get());
    }
  }
  if (method == 20) {
    // A load figure and reset byte from the input, then an analysis of each picture.
    ns_vpp::TdLoadParam load;
    load.load = param;
    load.reset = head & 0x80;
    algo->SetParam(3, &load);
    int32_t word = 0;
    int32_t* out = &word;
    algo->Option(0, &src->rec, &out);
    algo->Option(0, &dst->rec, &out);
  }
  algo->Process(&src->rec, &dst->rec);
  algo->Process(&src->rec, &dst->rec);
  algo->Process(&dst->rec, &src->rec);  // other sizes on the same object
  return 0;
}
