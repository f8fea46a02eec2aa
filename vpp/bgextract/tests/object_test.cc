// The background extraction object: creation through the engine and through its own factory,
// its parameters, the destination's contract, its buffers and block grid, the working picture
// and the replacement picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/util/cpu.h"
#include "codec/util/err_help.h"
#include "codec/util/thread_pool.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/color_convert.h"
#include "vpp/rotate.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/upsample.h"

namespace ns_vpp {
namespace {

using vpp_test::Pic;
// Result codes are kept unsigned because their top bit is set; results that come back signed are
// cast to uint32_t before the comparison. This one is what Process gives until a start through
// type 1 has succeeded, and again after a failed start.
constexpr uint32_t kNotReady = 0xfb8afff5u;
constexpr uint32_t kTarget = 0xfb84ffbbu;
// Given for a null pointer with types 0 to 4, 254 and 0x70001. Type 255 is the exception and
// accepts null.
constexpr uint32_t kNullRecord = 0xfd33ffbfu;
constexpr uint32_t kUnknownType = 0xfcf9ffbbu;
constexpr uint32_t kGridSize = 0xf9a0ffbdu;

// Owns one object and forwards calls to it through operator->, so a test can reach both the
// parameter interface and the inspection getters of the concrete class. The unique_ptr member
// frees the object when the test scope ends.
struct Extraction {
  explicit Extraction(uint32_t flags = ns_util::CpuFlags()) {
    object.reset(static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(flags)));
  }
  hvqCBackgroundExtraction* operator->() { return object.get(); }
  std::unique_ptr<hvqCBackgroundExtraction> object;
};

// A key colour record: tolerance, luma above and below, mode bits.
hvqBgKeyColor Key(uint8_t r, uint8_t g, uint8_t b, uint32_t flags = 0x00101020) {
  hvqBgKeyColor k{};
  // The bytes of the word, lowest first, are tolerance, luma above and luma below: the default
  // 0x00101020 means 0x20, 0x10 and 0x10. With bits 24 and 25 clear, the object picks the mode
  // from the colour itself.
  k.uFlags = flags;
  k.u8Rgb[0] = r, k.u8Rgb[1] = g, k.u8Rgb[2] = b;
  return k;
}

// An I420 destination of the rounded size with a sentinel fill.
std::unique_ptr<Pic> Target(int w, int h) {
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16, so 100 x 50 becomes
  // 112 x 64. The object writes whole 16 x 16 blocks, and a destination of the bare source size
  // would be refused.
  auto p = std::make_unique<Pic>(I420, (w + 15) & ~15, (h + 15) & ~15);
  p->FillAll(0x5a);
  return p;
}

// Only meaningful for a picture filled with the 0x5a sentinel beforehand. It scans the whole
// buffers rather than the visible rows, so a stray write into a stride gap or past the region is
// caught too.
bool Untouched(const Pic& p) {
  for (int i = 0; i < 3; ++i)
    for (uint8_t v : p.buf[i])
      if (v != 0x5a) return false;
  return true;
}

// The key is taken by value, so temporaries can be passed and the pointer handed to SetParam stays
// valid for the length of the call.
hvq::Result StartKey(Extraction& e, hvqBgKeyColor key) { return e->SetParam(1, &key); }

// A frame through the object's Process.
hvq::Result RunFrame(Extraction& e, Pic& src) {
  // The destination is sized from the source's region, not its full width and height. It is
  // dropped on return, so callers can check only the result code and the state left in the object.
  auto dst = Target(src.rec.regionWidth, src.rec.regionHeight);
  return e->Process(&src.rec, &dst->rec);
}

class Reporter : public hvqIEventCallBack {
 public:
  // Events of other types are ignored. The text is copied into a string, so it can be checked
  // after the event record is gone.
  int32_t OnEvent(int type, void* data) override {
    if (type == kEventTypeText) texts.emplace_back(static_cast<hvqEventRecord*>(data)->text);
    return 0;
  }
  std::vector<std::string> texts;
};

TEST(BgObject, CreationParametersOnTheObject) {
  // Creation has to give an object for no CPU features, single flag bits, all bits and the
  // detected set alike.
  for (uint32_t flags : {0u, 0x2u, 0x80u, 0xffffffffu, ns_util::CpuFlags()}) {
    Extraction e(flags);
    ASSERT_NE(e.object, nullptr);
    // What the engine sends at creation: a wrapper without a manager still gives 0.
    ns_util::hvqCThreadMgrWrapper wrapper;
    EXPECT_EQ(e->SetParam(0x70001, &wrapper), 0);
    ns_util::hvqCErrHelp help;
    EXPECT_EQ(e->SetParam(0x70002, &help), 0);
    // The object keeps the caller's pointer, not a copy, so the helper has to outlive its use by
    // the object.
    EXPECT_EQ(e->err_help(), &help);
    int32_t shared = 0;
    EXPECT_EQ(e->SetParam(0x70003, &shared), kUnknownType);
    for (int type : {0, 1, 2, 3, 4, 254, 0x70001}) EXPECT_EQ(e->SetParam(type, nullptr), kNullRecord) << type;
    // Type 254 takes its value from the record and type 255 switches the same setting off without
    // needing one.
    int32_t on = 1;
    EXPECT_EQ(e->SetParam(254, &on), 0);
    EXPECT_EQ(e->use_vwg(), 1);
    EXPECT_EQ(e->SetParam(255, nullptr), 0);
    EXPECT_EQ(e->use_vwg(), 0);
    EXPECT_EQ(e->SetParam(5, &on), kUnknownType);
    // GetParam reports success but writes nothing: the 7 put in beforehand must still be there.
    int32_t out = 7;
    EXPECT_EQ(e->GetParam(1, &out), 0);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(e->Option(1, &out, nullptr), 0);
    Pic src(I420, 64, 48);
    auto dst = Target(64, 48);
    // No type 1 has been sent yet, so the frame is refused, and the sentinel shows that the
    // refusal comes before any output is written.
    EXPECT_EQ(e->Process(&src.rec, &dst->rec), kNotReady);
    EXPECT_TRUE(Untouched(*dst));
  }
}

// The same parameter rules reached through the engine, which carries the object's own type in the
// top byte of its type word: kVppBackground | 1 << 24 arrives as type 1. The engine's results are
// signed, hence the casts.
TEST(BgObject, ThroughTheEngine) {
  hvqIVpp* vpp = nullptr;
  ASSERT_EQ(hvqCreateVpp(&vpp), 0);
  ASSERT_NE(vpp, nullptr);
  Reporter sink;
  hvqInitRecord init{};
  init.eventSink = &sink;
  ASSERT_EQ(vpp->Init(&init, 0), 0);
  for (int type : {0, 1, 2, 3, 4, 254}) {
    EXPECT_EQ(static_cast<uint32_t>(vpp->SetParam(kVppBackground | type << 24, nullptr)), kNullRecord) << type;
  }
  EXPECT_EQ(vpp->SetParam(kVppBackground | 255 << 24, nullptr), 0);
  int32_t five = 5;
  EXPECT_EQ(static_cast<uint32_t>(vpp->SetParam(kVppBackground | 5 << 24, &five)), kUnknownType);
  Pic src(I420, 64, 48);
  auto dst = Target(64, 48);
  EXPECT_EQ(static_cast<uint32_t>(vpp->Process(kVppBackground, &src.rec, &dst->rec)), kNotReady);
  EXPECT_TRUE(Untouched(*dst));
  // After the start, the same source and destination that were refused above are accepted, so the
  // refusal was due to the missing key alone.
  hvqBgKeyColor key = Key(0, 255, 0);
  EXPECT_EQ(vpp->SetParam(kVppBackground | 1 << 24, &key), 0);
  src.Fill(3);
  EXPECT_EQ(vpp->Process(kVppBackground, &src.rec, &dst->rec), 0);
  vpp->Uninit();
  delete vpp;
}

// Checks what a start derives from the key. With bit 25 set, bit 24 decides the mode; with bit 25
// clear, mode A needs a rounded colour magnitude of at least 68. Ties between channels are settled
// by order: R wins as largest, G as smallest, and B is taken only when strictly beyond both.
TEST(BgObject, KeyColourTable) {
  struct Case {
    uint8_t rgb[3];
    uint32_t flags;
    int mode_a, min_ch, max_ch;
  } const cases[] = {
      {{0, 255, 0}, 0x02000000, 0, 0, 1},  // bit 25 with bit 24 clear: mode B even for pure green
      {{0, 255, 0}, 0x03000000, 1, 0, 1},
      {{200, 200, 200}, 0x03000000, 1, 1, 0},
      {{0, 255, 0}, 0, 1, 0, 1},
      // 2R - G - B etc. with a magnitude of 67 and 68 (rounded through the table)
      {{100, 73, 73}, 0, 0, 1, 0},  // c = (54, -27, -27): sqrt(4374) = 66.1
      {{101, 73, 73}, 0, 1, 1, 0},  // c = (56, -28, -28): sqrt(4704) = 68.6
      {{100, 72, 73}, 0, 0, 1, 0},  // c = (55, -29, -26): sqrt(4542) = 67.4 -> 67
      {{90, 61, 64}, 0, 1, 1, 0},   // c = (55, -32, -23): 67.7 -> 68
      {{10, 10, 5}, 0, 0, 2, 0},    // R = G largest gives R; B strictly smaller
      {{5, 5, 10}, 0, 0, 1, 2},     // R = G smallest gives G; B strictly larger
      {{7, 7, 7}, 0, 0, 1, 0},
      {{9, 7, 9}, 0, 0, 1, 0},      // B equal to the largest is not taken
  };
  for (const Case& c : cases) {
    Extraction e;
    // The added bits give tolerance 0x10, luma above 0x18 and luma below 0x20. The start turns
    // them into a squared tolerance of (16 + 4) * (16 + 4) = 400, an upper limit of 24 and a lower
    // limit of -32.
    ASSERT_EQ(StartKey(e, Key(c.rgb[0], c.rgb[1], c.rgb[2], c.flags | 0x00201810)), 0);
    // The trace shows the colour as one number, R * 65536 + G * 256 + B, which identifies the
    // failing row.
    SCOPED_TRACE(int(c.rgb[0]) * 65536 + c.rgb[1] * 256 + c.rgb[2]);
    EXPECT_EQ(e->ready(), 1);
    EXPECT_EQ(e->mode_a(), c.mode_a);
    EXPECT_EQ(e->key_min_channel(), c.min_ch);
    EXPECT_EQ(e->key_max_channel(), c.max_ch);
    EXPECT_EQ(e->key_tol_sq(), (0x10 + 4) * (0x10 + 4));
    EXPECT_EQ(e->bg_luma_hi(), 0x18);
    EXPECT_EQ(e->bg_luma_lo(), -0x20);
    EXPECT_EQ(0, std::memcmp(e->key_rgb(), c.rgb, 3));
    EXPECT_EQ(e->stat_frames(), 1u);
  }
  // A second type 1 while ready changes nothing.
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  ASSERT_EQ(StartKey(e, Key(255, 0, 0, 0x02000000)), 0);
  // The second call returned 0 but asked for red with mode B. Green and mode A remaining in force
  // shows that it was ignored, not applied.
  EXPECT_EQ(e->key_rgb()[1], 255);
  EXPECT_EQ(e->mode_a(), 1);
}

// Each row breaks one property of an otherwise valid destination, while the object is started and
// the source is good, so the refusal can only come from that property. In rows_short_plane, -1
// means that no plane is shortened.
TEST(BgObject, DestinationRefusals) {
  const int w = 100, h = 50;  // 112 x 64 rounded
  struct Case {
    const char* what;
    uint32_t format;
    int stride_delta, rows_short_plane, chroma_extra;
    bool negative;
  } const cases[] = {
      {"format 2048", NV12, 0, -1, 0, false},
      {"luma stride width16 - 2", I420, -2, -1, 0, false},
      {"plane 0 one row short", I420, 0, 0, 0, false},
      {"plane 1 one row short", I420, 0, 1, 0, false},
      {"plane 2 one row short", I420, 0, 2, 0, false},
      {"second stride luma / 2 + 16", I420, 0, -1, 16, false},
      {"negative stride", I420, 0, -1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction e;
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    Pic src(I420, w, h);
    src.Fill(9);
    auto dst = std::make_unique<Pic>(c.format == NV12 ? NV12 : I420, 112, 64, c.negative, 0);
    dst->FillAll(0x5a);
    dst->rec.format = c.format;
    if (c.stride_delta != 0) dst->rec.stride[0] += c.stride_delta;
    if (c.chroma_extra != 0) dst->rec.stride[1] += c.chroma_extra;
    // Only the size declared in the record shrinks, by one row of that plane; the buffer stays
    // whole. Planes 1 and 2 both use the chroma stride.
    if (c.rows_short_plane >= 0) dst->rec.planeSize[c.rows_short_plane] -= dst->rec.stride[c.rows_short_plane == 0 ? 0 : 1];
    EXPECT_EQ(static_cast<uint32_t>(e->Process(&src.rec, &dst->rec)), kTarget);
    EXPECT_TRUE(Untouched(*dst));
  }
  // The counterpart to the refusals: a destination with nothing to spare must pass, which pins the
  // limits from the other side.
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  Pic src(I420, w, h);
  src.Fill(9);
  auto dst = Target(w, h);  // exactly at the limits
  EXPECT_EQ(e->Process(&src.rec, &dst->rec), 0);
}

// Follows the block grid and the allocation count through a start, a smaller frame and a larger
// one. A start already sizes everything for 1280 x 720, which is 80 x 45 blocks of 16 pixels.
TEST(BgObject, BuffersFollowTheWorkingSize) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  EXPECT_EQ(e->width16(), 1280);
  EXPECT_EQ(e->height16(), 720);
  EXPECT_EQ(e->block_cols(), 80);
  EXPECT_EQ(e->block_rows(), 45);
  // Taken after the start, so it is the baseline for both later checks: the 640 x 480 frame has to
  // reuse the buffers and the 1920 x 1080 frame has to allocate.
  const int64_t calls = e->allocator().calls();
  {
    Pic src(I420, 640, 480);
    src.Fill(1);
    ASSERT_EQ(RunFrame(e, src), 0);
  }
  EXPECT_EQ(e->allocator().calls(), calls);
  EXPECT_EQ(e->block_cols(), 40);
  EXPECT_EQ(e->block_rows(), 30);
  const hvqBgBlock* b = e->blocks();
  const int cols = 40, rows = 30;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const hvqBgBlock& k = b[i * cols + j];
      ASSERT_EQ(k.usCol, j);
      ASSERT_EQ(k.usRow, i);
      // Every neighbour link must point inside the current 40 x 30 grid and at most one row and
      // column away. Links left over from the 80 column layout would fail here, since the grid was
      // rebuilt in the same memory.
      for (const hvqBgBlock* n : k.pNbr) {
        ASSERT_GE(n, b);
        ASSERT_LT(n, b + cols * rows);
        ASSERT_LE(std::abs(n->usCol - j), 1);
        ASSERT_LE(std::abs(n->usRow - i), 1);
      }
    }
  // Corners: the links outside point back into the grid.
  EXPECT_EQ(b[0].pNbr[0], &b[0]);
  EXPECT_EQ(b[0].pNbr[2], &b[0]);
  EXPECT_EQ(b[0].pNbr[4], &b[0]);
  EXPECT_EQ(b[0].pNbr[6], &b[cols]);
  EXPECT_EQ(b[0].pNbr[7], &b[1]);
  EXPECT_EQ(b[cols * rows - 1].pNbr[5], &b[cols * rows - 1]);
  {
    Pic src(I420, 1920, 1080);
    src.Fill(2);
    ASSERT_EQ(RunFrame(e, src), 0);
  }
  EXPECT_GT(e->allocator().calls(), calls);
  EXPECT_EQ(e->block_cols(), 120);
  // 1080 rows round up to 1088, which gives 68 block rows.
  EXPECT_EQ(e->block_rows(), 68);
}

// The order of the two sizes matters: the 640 x 360 frame turns multi-threading off, and the later
// 1920 x 1080 frame must not turn it on again.
TEST(BgObject, A640x360SourceRunsSingleThreadedFromThenOn) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  EXPECT_EQ(e->multi_thread(), 1);
  for (int w : {640, 1920}) {
    Pic src(I420, w, w == 640 ? 360 : 1080);
    src.Fill(w);
    ASSERT_EQ(RunFrame(e, src), 0);
    EXPECT_EQ(e->multi_thread(), 0) << w;
    EXPECT_EQ(e->thread_num(), 1) << w;
  }
  // Before enough frames, an empty sector history counts as a green key.
  EXPECT_EQ(e->IsGreenKey(), 1);
}

// Both tables hold rounded roots clamped to their top value. The clamp is reached near the end:
// from n = 65281 the root rounds to 256 but the 8-bit table stays at 255, and from n = 1047553 the
// other stays at 1023.
TEST(BgObject, SquareRootTables) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  const uint8_t* s8 = e->sqrt8();
  const uint16_t* s16 = e->sqrt16();
  for (int n = 0; n < 65536; ++n) {
    ASSERT_EQ(s8[n], std::min(255, int(std::floor(std::sqrt(double(n)) + 0.5)))) << n;
  }
  // Entry 0 is 1 rather than the true root 0, so it is checked apart and the loop below starts at
  // 1. The 8-bit table has no such exception.
  EXPECT_EQ(s16[0], 1);
  for (int n = 1; n < 1048576; ++n) {
    ASSERT_EQ(s16[n], std::min(1023, int(std::floor(std::sqrt(double(n)) + 0.5)))) << n;
  }
}

// The sizes give 257 x 256, 480 x 270 and 1024 x 1 blocks. The last has only 1024 blocks in total,
// so its refusal shows that the number of columns is limited as well as the area.
TEST(BgObject, OversizedGridsAreRefused) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  struct Size {
    int w, h;
  } const sizes[] = {{4112, 4096}, {7680, 4320}, {16384, 16}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.w);
    Pic src(I420, s.w, s.h);
    auto dst = Target(s.w, s.h);
    EXPECT_EQ(static_cast<uint32_t>(e->Process(&src.rec, &dst->rec)), kGridSize);
    EXPECT_TRUE(Untouched(*dst));
    // A refused size must leave the start's 1280 x 720 layout in place, so the object can still
    // take the valid frame after the loop.
    EXPECT_EQ(e->width16(), 1280);
  }
  Pic src(I420, 1920, 1080);
  src.Fill(4);
  EXPECT_EQ(RunFrame(e, src), 0);
  EXPECT_EQ(e->width16(), 1920);
}

// The working picture: the converter's planar RGB output, padded to the rounded size.
TEST(BgObject, WorkingPictureOfEachSourceFormat) {
  for (uint32_t format : {uint32_t(I420), uint32_t(NV12), uint32_t(YUY2), uint32_t(BGRX32)}) {
    SCOPED_TRACE(format);
    // Neither side is a multiple of 16, so rounding to 1296 x 736 leaves 14 columns and 14 rows
    // that only padding can fill.
    const int w = 1282, h = 722;
    Extraction e;
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    Pic src(format, w, h);
    src.Fill(format);
    ASSERT_EQ(RunFrame(e, src), 0);
    EXPECT_EQ(e->width16(), 1296);
    EXPECT_EQ(e->height16(), 736);
    EXPECT_EQ(e->block_cols(), 81);
    EXPECT_EQ(e->block_rows(), 46);
    std::unique_ptr<hvqCColorSpaceCvt> cvt(hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
    Pic want(RGBP, w, h);
    ASSERT_EQ(cvt->Process(&src.rec, &want.rec), 0);
    const hvqVppPicture& work = e->scaled_picture();
    ASSERT_EQ(work.stride[0], 1296);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < 736; ++y) {
        const uint8_t* got = work.plane[p] + int64_t{y} * 1296;
        // Rows below the picture are compared with its last row, and the loop further down
        // compares columns beyond the width with the last pixel of the row. Together they require
        // edge replication, corners included.
        const uint8_t* ref = want.row(p, std::min(y, h - 1));
        ASSERT_EQ(0, std::memcmp(got, ref, w)) << "plane " << p << " row " << y;
        for (int x = w; x < 1296; ++x) ASSERT_EQ(got[x], ref[w - 1]) << "plane " << p << " row " << y;
      }
    }
  }
}

// The replacement picture's preparation, compared with the auxiliary algorithms run here.
struct Background {
  // The I420 copy of an RGB888 picture and its fitted, scaled background for 1280 x 720.
  static void Expected(const Pic& rgb, int a, int b, int rotation, Pic* scaled) {
    // Rebuilds the expected background in the order convert, rotate, crop to the target aspect,
    // scale. A fatal assertion in here leaves only this function, and the calling test goes on to
    // its own comparison.
    std::unique_ptr<hvqCColorSpaceCvt> cvt(hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
    // A shallow copy: it shares the planes and strides of the RGB picture and only narrows the
    // visible size to a x b, which cuts off columns at the right and rows at the bottom.
    hvqVppPicture copy = rgb.rec;
    copy.width = copy.regionWidth = a;
    copy.height = copy.regionHeight = b;
    Pic i420(I420, a, b);
    ASSERT_EQ(cvt->Process(&copy, &i420.rec), 0);
    Pic* pic = &i420;
    std::unique_ptr<Pic> turned;
    if (rotation != 0) {
      const bool swap = rotation == 1 || rotation == 3;
      turned = std::make_unique<Pic>(I420, swap ? b : a, swap ? a : b);
      std::unique_ptr<hvqCRotate> rot(hvqCRotate::Create(ns_util::CpuFlags()));
      // The object's codes 1 and 3 are swapped for the rotator, while the others pass unchanged.
      // RotationCodesAndPreparationReuse checks the same mapping through rotation_back().
      int32_t code = rotation == 1 ? 3 : (rotation == 3 ? 1 : rotation);
      ASSERT_EQ(rot->SetParam(0, &code), 0);
      ASSERT_EQ(rot->Process(&i420.rec, &turned->rec), 0);
      pic = turned.get();
    }
    const int pw = pic->rec.width, ph = pic->rec.height;
    const float g = float(pw) / float(ph), t = 1280.0f / 720.0f;
    // Aspect ratios closer than 0.01 are not cropped: 1600 x 896 gives about 1.786 against 1.778
    // and is scaled whole, with a slight distortion.
    if (std::fabs(g - t) >= 0.01f) {
      // Too wide a picture loses equal parts left and right: 2000 x 800 keeps int(800 * 1.778) =
      // 1422 columns starting at (2000 - 1422) / 2 = 289. Too tall a one is cut at top and bottom:
      // 992 x 992 keeps 558 rows starting at 217.
      if (g > t) {
        const int w = int(float(ph) * t);
        pic->SetRegion(int(unsigned(pw - w) >> 1), 0, w, ph);
      } else {
        const int h = int(float(pw) / t);
        pic->SetRegion(0, int(unsigned(ph - h) >> 1), pw, h);
      }
    }
    std::unique_ptr<hvqCUpsample> up(hvqCUpsample::Create(ns_util::CpuFlags()));
    ASSERT_EQ(up->Process(&pic->rec, &scaled->rec), 0);
  }
};

// Compares row by row because the two pictures may have different strides. The size is fixed at
// 1280 x 720, so it fits only tests that run frames of that size.
bool SameI420(const hvqVppPicture& got, const Pic& want) {
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? 720 : 360, cols = p == 0 ? 1280 : 640;
    for (int y = 0; y < rows; ++y) {
      if (std::memcmp(got.plane[p] + int64_t{y} * got.stride[p], want.row(p, y), cols) != 0) return false;
    }
  }
  return true;
}

TEST(BgObject, ReplacementPictureIsFittedAndScaled) {
  struct Case {
    // The cases cover a square picture, quarter and half turns, a picture within the aspect
    // tolerance and one that is too wide. Sides such as 1000 and 904 also exercise the rounding
    // down, to 992 and 896.
    int w, h, rotation;
  } const cases[] = {{1000, 1000, 0}, {1000, 1000, 1}, {1000, 600, 2}, {640, 1000, 3}, {1600, 904, 0}, {2000, 800, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.rotation));
    Extraction e;
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    if (c.rotation != 0) {
      int32_t code = c.rotation;
      ASSERT_EQ(e->SetParam(4, &code), 0);
    }
    Pic rgb(RGB24, c.w, c.h);
    rgb.Fill(c.w + c.rotation);
    ASSERT_EQ(e->SetParam(0, &rgb.rec), 0);
    EXPECT_EQ(e->background_source().width, c.w & ~15);
    EXPECT_EQ(e->background_source().height, c.h & ~15);
    Pic src(I420, 1280, 720);
    src.Fill(5);
    ASSERT_EQ(RunFrame(e, src), 0);
    // SetParam only stores the picture and the rotation; the fitted background is ready once a
    // frame has run, which also clears the dirty mark.
    EXPECT_EQ(e->background_dirty(), 0);
    Pic want(I420, 1280, 720);
    Background::Expected(rgb, c.w & ~15, c.h & ~15, c.rotation, &want);
    EXPECT_TRUE(SameI420(e->background_picture(), want));
    // The planar copy is the converter's output of the prepared background.
    std::unique_ptr<hvqCColorSpaceCvt> cvt(hvqCColorSpaceCvt::Create(ns_util::CpuFlags()));
    Pic rgbp(RGBP, 1280, 720);
    ASSERT_EQ(cvt->Process(&want.rec, &rgbp.rec), 0);
    for (int p = 0; p < 3; ++p) {
      // One memcmp per plane works because the object's planar background is expected without gaps
      // between rows, like the packed reference.
      ASSERT_EQ(0, std::memcmp(e->background_rgb().plane[p], rgbp.Packed(p).data(), 1280 * 720)) << p;
    }
  }
}

TEST(BgObject, ReplacementPictureEdges) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  // Without a picture the backgrounds are pure blue.
  Pic src(I420, 1280, 720);
  src.Fill(6);
  ASSERT_EQ(RunFrame(e, src), 0);
  const hvqVppPicture& bg = e->background_picture();
  const hvqVppPicture& rgb = e->background_rgb();
  // A step of 997 samples the plane instead of reading it all. It shares no factor with the width,
  // so the samples wander over the columns.
  for (int64_t i = 0; i < 1280 * 720; i += 997) {
    ASSERT_EQ(bg.plane[0][i], 29);
    ASSERT_EQ(rgb.plane[0][i], 0);
    ASSERT_EQ(rgb.plane[1][i], 0);
    ASSERT_EQ(rgb.plane[2][i], 255);
  }
  for (int64_t i = 0; i < 640 * 360; i += 997) {
    ASSERT_EQ(bg.plane[1][i], 255);
    ASSERT_EQ(bg.plane[2][i], 107);
  }

  Pic small(RGB24, 15, 16);
  // A width of 15 rounds down to 0, which would leave no picture.
  EXPECT_EQ(static_cast<uint32_t>(e->SetParam(0, &small.rec)), 0xfbc8ffbdu);
  Pic outside(RGB24, 64, 64);
  outside.SetRegion(0, 0, 30000, 30000);
  const int64_t calls = e->allocator().calls();
  // The region reaches far beyond the 64 x 64 picture. The unchanged allocation count shows that
  // it is refused before a copy is sized from it.
  EXPECT_EQ(static_cast<uint32_t>(e->SetParam(0, &outside.rec)), 0xfbc2ffbau);
  EXPECT_EQ(e->allocator().calls(), calls);
  Pic missing(I420, 64, 64);
  missing.rec.plane[2] = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(e->SetParam(0, &missing.rec)), 0xfbceffbbu);

  // A bottom-up picture gives the background of its top-down twin.
  Pic top(RGB24, 320, 180), bottom(RGB24, 320, 180, true);
  top.Fill(8);
  // row() finds the row in either layout, so both pictures show the same image although their
  // memory order is reversed. 960 is 320 pixels of 3 bytes.
  for (int y = 0; y < 180; ++y) std::memcpy(bottom.row(0, y), top.row(0, y), 960);
  Extraction a, b;
  ASSERT_EQ(StartKey(a, Key(0, 255, 0)), 0);
  ASSERT_EQ(StartKey(b, Key(0, 255, 0)), 0);
  ASSERT_EQ(a->SetParam(0, &top.rec), 0);
  ASSERT_EQ(b->SetParam(0, &bottom.rec), 0);
  ASSERT_EQ(RunFrame(a, src), 0);
  ASSERT_EQ(RunFrame(b, src), 0);
  for (int p = 0; p < 3; ++p) {
    const int64_t n = p == 0 ? 1280 * 720 : 640 * 360;
    ASSERT_EQ(0, std::memcmp(a->background_picture().plane[p], b->background_picture().plane[p], n)) << p;
  }
}

// An 8000 x 4500 picture is accepted and kept at its size rounded down to 16, but one text event
// is sent. The error helper has to be set before the picture, since the report is made during that
// SetParam call.
TEST(BgObject, LargeReplacementPictureIsReported) {
  Extraction e;
  Reporter sink;
  ns_util::hvqCErrHelp help(&sink);
  ASSERT_EQ(e->SetParam(0x70002, &help), 0);
  Pic big(RGB24, 8000, 4500);
  EXPECT_EQ(e->SetParam(0, &big.rec), 0);
  ASSERT_EQ(sink.texts.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(sink.texts[0].rfind("[P]=", 0), 0u);
  EXPECT_EQ(e->background_source().width, 8000);
  EXPECT_EQ(e->background_source().height, 4496);
}

// Counts how often the background is prepared. Picture and rotation set before the first frame
// cost one preparation together, and later work depends on whether the code really changes.
TEST(BgObject, RotationCodesAndPreparationReuse) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  Pic rgb(RGB24, 640, 360);
  rgb.Fill(11);
  ASSERT_EQ(e->SetParam(0, &rgb.rec), 0);
  int32_t code = 2;
  ASSERT_EQ(e->SetParam(4, &code), 0);
  Pic src(I420, 1280, 720);
  src.Fill(12);
  ASSERT_EQ(RunFrame(e, src), 0);
  EXPECT_EQ(e->background_preparations(), 1);
  ASSERT_EQ(e->SetParam(4, &code), 0);  // the code in force: nothing to prepare
  ASSERT_EQ(RunFrame(e, src), 0);
  EXPECT_EQ(e->background_preparations(), 1);
  for (int32_t other : {0, 7}) {
    code = other;
    ASSERT_EQ(e->SetParam(4, &code), 0);
    EXPECT_EQ(e->background_dirty(), 1) << other;
    // Code 7 is stored as it stands; only 1 and 3 are exchanged on the way to the rotator.
    EXPECT_EQ(e->rotation_back(), other);
    if (other == 0) {
      ASSERT_EQ(RunFrame(e, src), 0);
      EXPECT_EQ(e->background_preparations(), 2);
    }
  }
  code = 1;
  ASSERT_EQ(e->SetParam(4, &code), 0);
  EXPECT_EQ(e->rotation_back(), 3);
}

// Types 2 and 3 check their record in the same way, and each refusal also takes the object out of
// the ready state. That is why every check is preceded by a new type 1 start: otherwise ready()
// would already be 0 and prove nothing.
TEST(BgObject, StartRecordChecksAndResultWord) {
  Extraction e;
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  Pic ref(RGBP, 320, 240);
  ref.Fill(13);
  hvqBgSeedInfo seed{};
  for (int type : {2, 3}) {
    SCOPED_TRACE(type);
    Pic missing(RGBP, 32, 32);
    missing.rec.plane[1] = nullptr;
    missing.rec.paramBlock = &seed;
    // The parameter block is valid here, so the null plane is the only fault in this record.
    missing.rec.paramBlockSize = 16;
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    EXPECT_EQ(static_cast<uint32_t>(e->SetParam(type, &missing.rec)), 0xfca3ffbbu);
    EXPECT_EQ(e->ready(), 0);
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    ref.rec.paramBlock = nullptr;
    ref.rec.paramBlockSize = 16;
    EXPECT_EQ(static_cast<uint32_t>(e->SetParam(type, &ref.rec)), 0xfc9dffbfu);
    EXPECT_EQ(e->ready(), 0);
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    ref.rec.paramBlock = &seed;
    // Four bytes less than the 16 accepted elsewhere in this test.
    ref.rec.paramBlockSize = 12;
    EXPECT_EQ(static_cast<uint32_t>(e->SetParam(type, &ref.rec)), 0xfc97ffbau);
    EXPECT_EQ(e->ready(), 0);
  }
  // An area outside the reference picture is refused before anything is sized for it.
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  ref.rec.paramBlockSize = 16;
  ref.SetRegion(0, 0, 16000, 16);
  const int64_t calls = e->allocator().calls();
  EXPECT_EQ(static_cast<uint32_t>(e->SetParam(3, &ref.rec)), 0xfc91ffbau);
  EXPECT_EQ(e->allocator().calls(), calls);
  EXPECT_EQ(e->ready(), 0);
  // The full region is restored because the later seed check uses the same picture and must fail
  // on its position only.
  ref.SetRegion(0, 0, 320, 240);
  {
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    Pic outside(I420, 64, 48);
    // The region starts at column 8 and is 64 wide, so it ends at 72, beyond the 64 columns of the
    // picture.
    outside.SetRegion(8, 0, 64, 48);
    auto dst = Target(64, 48);
    EXPECT_EQ(static_cast<uint32_t>(e->Process(&outside.rec, &dst->rec)), 0xd031ffbau);
    EXPECT_TRUE(Untouched(*dst));
  }

  // A failed start leaves the object not ready.
  ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  ref.rec.paramBlockSize = 16;
  // A position left of the picture gets past the record checks and is refused later; the result
  // word in the seed must stay unwritten.
  seed.iX = -1;
  EXPECT_EQ(static_cast<uint32_t>(e->SetParam(2, &ref.rec)), 0xfc84ffbau);
  EXPECT_EQ(e->ready(), 0);
  EXPECT_EQ(seed.uResult, 0u);
  Pic src(I420, 64, 64);
  EXPECT_EQ(static_cast<uint32_t>(RunFrame(e, src)), kNotReady);

  // The result word: each field limited to its byte, bit 25 always, bit 27 with mode A.
  e->SetKeyStatisticsForTest(-300, 300, 300);
  // The first value sits in bits 16 to 23 as a magnitude, the second in bits 8 to 15 and the third
  // in the lowest byte. Argument 1 sets bits 24 and 27 besides bit 25, which makes the top byte
  // 0x0b instead of 0x02.
  EXPECT_EQ(e->SeedResultWord(1), 0x0bffffffu);
  EXPECT_EQ(e->SeedResultWord(0), 0x02ffffffu);
  e->SetKeyStatisticsForTest(-12, 34, 0);
  // -12 becomes 0x0c, 34 becomes 0x22, and a third value of 0 comes out as 1.
  EXPECT_EQ(e->SeedResultWord(0), 0x020c2201u);
}

// Measures the number of allocations in a complete start on one object, then uses it to place
// failures in new ones. The positions count back from the end of the start, so they depend on the
// trackers being its last allocations.
TEST(BgObject, TrackerAllocationFailureAtTypeOne) {
  // Count the calls a start takes, then fail each tracker's bins in turn.
  int64_t start_calls;
  {
    Extraction e;
    const int64_t before = e->allocator().calls();
    ASSERT_EQ(StartKey(e, Key(0, 255, 0)), 0);
    start_calls = e->allocator().calls() - before;
  }
  // Before them the four key-block lists get their room.
  {
    Extraction e;
    // With the trackers taking calls start_calls - 25 to start_calls, this is the last call before
    // them.
    e->allocator().FailAt(start_calls - 26);
    EXPECT_EQ(static_cast<uint32_t>(StartKey(e, Key(0, 255, 0))), 0xfb16ffefu);
    EXPECT_EQ(e->ready(), 0);
  }
  // The last 26 calls of a start are the 13 trackers' two histograms each.
  for (int64_t n = start_calls - 25; n <= start_calls; n += 5) {
    Extraction e;
    e->allocator().FailAt(n);
    const hvq::Result rc = StartKey(e, Key(0, 255, 0));
    // Only the low half is compared, so the check does not depend on which tracker failed.
    EXPECT_EQ(rc & 0xffffu, 0xffefu) << n;
    EXPECT_EQ(e->ready(), 0);
    Pic src(I420, 64, 64);
    EXPECT_EQ(static_cast<uint32_t>(RunFrame(e, src)), kNotReady);
    // The next start succeeds.
    e->allocator().FailAt(0);
    // FailAt(0) switches the failure off. The retry uses the same object, so a start that stopped
    // halfway must leave nothing that blocks the next one.
    EXPECT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  }
}

// Two failures in a row on one object, at different stages of the start, followed by a normal
// start. The full 80 column grid and a processed frame show that the half-built state was
// replaced.
TEST(BgObject, BufferAllocationFailures) {
  Extraction e;
  e->allocator().FailAt(1);  // the first table
  EXPECT_EQ(static_cast<uint32_t>(StartKey(e, Key(0, 255, 0))), 0xfb22ffefu);
  e->allocator().FailAt(30);  // a picture-sized buffer
  EXPECT_EQ(static_cast<uint32_t>(StartKey(e, Key(0, 255, 0))), 0xf9a5ffefu);
  e->allocator().FailAt(0);
  EXPECT_EQ(StartKey(e, Key(0, 255, 0)), 0);
  EXPECT_EQ(e->block_cols(), 80);
  Pic src(I420, 1280, 720);
  src.Fill(1);
  EXPECT_EQ(RunFrame(e, src), 0);
}

TEST(BgObject, PadPlanes) {
  // A 5 x 3 plane with a border of 2.
  std::vector<uint8_t> buf(9 * 7, 0);
  // The plane begins two rows and two columns into the 9 x 7 buffer, leaving the border around it
  // for PadPlanes to fill.
  uint8_t* plane = buf.data() + 2 * 9 + 2;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) plane[y * 9 + x] = uint8_t(10 * y + x);
  hvqCBackgroundExtraction::PadPlanes(plane, 5, 3, 9, 2);
  for (int y = -2; y < 5; ++y)
    for (int x = -2; x < 7; ++x) {
      // Each border pixel must equal the nearest pixel of the plane: position (-2, -2) gives 0 and
      // position (6, 4) gives 10 * 2 + 4 = 24.
      const int cy = std::clamp(y, 0, 2), cx = std::clamp(x, 0, 4);
      ASSERT_EQ(plane[y * 9 + x], 10 * cy + cx) << x << "," << y;
    }
  std::vector<uint8_t> bufs[4];
  uint8_t* planes[4];
  for (int i = 0; i < 4; ++i) {
    bufs[i].assign(6 * 6, 0);
    planes[i] = bufs[i].data() + 6 + 1;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) planes[i][y * 6 + x] = uint8_t(i * 50 + y * 4 + x);
  }
  hvqCBackgroundExtraction::PadPlanes(planes, 4, 4, 6, 1);
  for (int i = 0; i < 4; ++i) {
    // With a stride of 6, index -7 is one row up and one column left, the outer top left corner.
    // The opposite corner must repeat the last pixel, 3 * 4 + 3 = 15 above the plane's base of i *
    // 50, which also shows that the planes are not mixed up.
    EXPECT_EQ(planes[i][-7], i * 50);
    EXPECT_EQ(planes[i][4 * 6 + 4], i * 50 + 15);
  }
}

}  // namespace
}  // namespace ns_vpp
