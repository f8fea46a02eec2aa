// The video processing helper: the records, parameter steps and methods of every typed
// operation through a recording library object, then the real library's results against
// references (floating-point BT.601, libyuv), the frame conversion, the aspect fitting, the GPU
// variant's fall-backs and what Reset gives back.
#include "media/base/video_process.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"
#include "media/base/ports.h"
#include "media/base/video_frame.h"
#include "media/engine/module_manager.h"
#include "media/engine/trace.h"
#include "platform/registry/registry.h"

namespace Pelam {
namespace video_process_test_cases {
namespace {

using Id = CModuleManager::EntryId;

// ---- a recording library object ----

struct Call {
  explicit Call(std::string w, int i = 0) : what(std::move(w)), id(i) {}
  std::string what;  // "process", "set", "get", "option", "init", "uninit"
  int id = 0;        // method or packed parameter id
  int32_t value = 0;  // the first word the value pointer shows
  // Copies of the records as they were during the call. "set" and "option" calls that pass a
  // picture keep it in src.
  hvqPictureRecord src{}, dst{};
  std::vector<uint8_t> block;  // the source's extra block
};

// The test's view of the library: what was called, how many objects were made and deleted, and the
// failures and answers to give. It outlives the single object, so deletions can be counted as
// well.
struct Recording {
  std::vector<Call> calls;
  int made = 0;
  int deleted = 0;
  bool failInit = false;
  int failSetId = -1;          // a packed id whose SetParam fails
  int32_t optionAnswer = 0;    // written through the option's result pointer
  // Taken from the init record, so that a test can raise library events itself.
  hvqIEventCallBack* sink = nullptr;
  // The pointers lead into calls and stay valid only until that vector grows or is cleared, so the
  // tests fetch the list again after a new operation.
  std::vector<const Call*> Of(const std::string& what) const {
    std::vector<const Call*> out;
    for (const auto& c : calls)
      if (c.what == what) out.push_back(&c);
    return out;
  }
};
// The factory is a plain function without an argument for state, so it and the objects find the
// recording here. The objects also write to it when destroyed, so helpers must be gone before
// TearDown clears it.
Recording* g_rec = nullptr;

class RecordingVpp final : public hvqIVpp {
 public:
  ~RecordingVpp() override { ++g_rec->deleted; }
  // Checks that the unused fields of the init record are zero, keeps the event sink and then
  // succeeds or fails as the test has asked.
  hvq::Result Init(void* params, int) override {
    g_rec->sink = static_cast<hvqInitRecord*>(params)->eventSink;
    const auto* r = static_cast<hvqInitRecord*>(params);
    EXPECT_EQ(r->reserved0, 0);
    EXPECT_EQ(r->pool, nullptr);
    EXPECT_EQ(r->reserved1, 0);
    EXPECT_EQ(r->reserved2, 0);
    g_rec->calls.push_back(Call{"init"});
    return g_rec->failInit ? 0xFE50FFBFu : 0;
  }
  hvq::Result Uninit() override {
    g_rec->calls.push_back(Call{"uninit"});
    return 0;
  }
  // Records the call and touches no pixel, so the picture pointers may lead to buffers far smaller
  // than the sizes in the records.
  hvq::Result Process(int method, hvqPictureRecord* src, hvqPictureRecord* dst) override {
    Call c{"process", method};
    c.src = *src;
    c.dst = *dst;
    // The block's bytes are copied now, because the pointer may not be valid once the helper's
    // operation has returned.
    if (src->paramBlock != nullptr)
      c.block.assign(static_cast<uint8_t*>(src->paramBlock),
                     static_cast<uint8_t*>(src->paramBlock) + src->paramBlockSize);
    g_rec->calls.push_back(c);
    return 0;
  }
  // The forms with separate ids fail, so a helper that used them would be noticed.
  hvq::Result SetParam(int, int, void*) override { return 0xFFFFFFFFu; }  // the helper packs its ids
  // What the value pointer leads to depends on the id: a picture record for parameters 0, 2 and 3
  // of method 14 and parameter 0 of method 19, otherwise a small value whose first word is kept.
  hvq::Result SetParam(int id, void* value) override {
    Call c{"set", id};
    // The low 24 bits are the method and the top 8 the parameter: 0x400000E is parameter 4 of
    // method 14, and 0x1000013 is parameter 1 of method 19. The unsigned cast keeps ids such as
    // 0xFE00000E from shifting in sign bits.
    const uint32_t method = uint32_t(id) & 0xFFFFFF, param = uint32_t(id) >> 24;
    if (method == 14 && (param == 0 || param == 2 || param == 3)) {
      c.src = *static_cast<hvqPictureRecord*>(value);  // a picture record
      if (c.src.paramBlock != nullptr) {
        auto* b = static_cast<int32_t*>(c.src.paramBlock);
        c.block.assign(reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + c.src.paramBlockSize);
        // The answer is written after the copy was taken, so the test sees the block as the helper
        // sent it while the helper reads back the changed one.
        b[2] |= 0x8000000;  // answers with bit 27 set
        reinterpret_cast<uint8_t*>(b)[12] = 7;
      }
    } else if (method == 19 && param == 0) {
      c.src = *static_cast<hvqPictureRecord*>(value);
    } else if (id == int(0xFE00000E)) {
      c.value = *static_cast<int32_t*>(value);  // the OpenCL switch is a 32-bit record
    } else if (id != int(0xFF00000E)) {
      // Copying four bytes works for whatever type stands behind the pointer. For id 0xFF00000E
      // the value is left unread.
      std::memcpy(&c.value, value, 4);
    }
    g_rec->calls.push_back(c);
    // The call is recorded before it fails, so a refused step still appears in the list.
    return id == g_rec->failSetId ? 0xFEF9FFBFu : 0;
  }
  hvq::Result GetParam(int, int, void*) override { return 0xFFFFFFFFu; }
  hvq::Result GetParam(int id, void* out) override {
    // A fixed answer of 42 shows that the helper hands the library's value through to its caller.
    g_rec->calls.push_back(Call{"get", id});
    *static_cast<int32_t*>(out) = 42;
    return 0;
  }
  hvq::Result SetOption(int id, void* value, void* extra) override {
    Call c{"option", id};
    c.src = *static_cast<hvqPictureRecord*>(value);
    g_rec->calls.push_back(c);
    // The analysis answers through a pointer to a pointer to the result word.
    **static_cast<int32_t**>(extra) = g_rec->optionAnswer;
    return 0;
  }
};

hvqIVpp* MakeRecording() {
  // Counted here and not in Init, so an object whose Init fails is included and must be matched by
  // a deletion.
  ++g_rec->made;
  return new RecordingVpp();
}

class HelperRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec;
    // From here on, helpers get recording objects in place of the real library's.
    hvq::InstallVppFactory(&MakeRecording);
  }
  void TearDown() override {
    // A null factory brings back the library's own object, which the later tests of the real
    // library depend on.
    hvq::InstallVppFactory(nullptr);
    g_rec = nullptr;
  }
  Recording rec;
};

// ---- the record table ----

constexpr int W = 64, H = 32, DW = 32, DH = 16;
// A negative stride must reach the record unchanged, while the plane size has to use its absolute
// value.
constexpr int kPacked = -300;  // bottom-up packed pictures
// The strides differ from one another and from the width of 64, so a swapped or wrongly chosen
// argument shows in the record.
constexpr int kYS = 80, kCS = 40, kS444 = 72, kNV = 70;

// Only the addresses of these buffers are compared. They are much smaller than the pictures they
// stand for, which works because the recording object reads no samples.
uint8_t g_mem[16][64];
uint8_t* B(int i) { return g_mem[i]; }

// Tells CheckRecord how the pointers, strides and sizes of the planes relate; kNoneL leaves them
// unchecked and compares just the common fields.
enum Layout { kPackedL, kI420L, k444L, kNvL, kAlphaL, kNoneL };

struct Expect {
  Layout layout;
  uint32_t format;
  int base;  // first buffer index
  int stride;
  int stride2;  // chroma stride of I420
  int w, h;
};

// First compares the fields common to the layouts, among them a region that covers the whole
// picture from 0,0, and then the planes by layout.
void CheckRecord(const hvqPictureRecord& r, const Expect& e, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(r.format, e.format);
  EXPECT_EQ(r.width, e.w);
  EXPECT_EQ(r.height, e.h);
  EXPECT_EQ(r.regionX, 0);
  EXPECT_EQ(r.regionY, 0);
  EXPECT_EQ(r.regionWidth, e.w);
  EXPECT_EQ(r.regionHeight, e.h);
  EXPECT_EQ(r.bitDepth, 8);
  switch (e.layout) {
    case kPackedL:
      for (int i = 0; i < 3; ++i) {
        // A packed picture has one buffer, yet the record repeats its pointer, stride and size in
        // the three slots. For stride -300 and 32 rows the size is 9600.
        EXPECT_EQ(r.plane[i], B(e.base));
        EXPECT_EQ(r.stride[i], e.stride);
        EXPECT_EQ(r.planeSize[i], std::abs(e.stride) * e.h);
      }
      break;
    case kI420L:
    case kAlphaL:
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r.plane[i], B(e.base + i));
      EXPECT_EQ(r.stride[0], e.stride);
      EXPECT_EQ(r.stride[1], e.stride2);
      EXPECT_EQ(r.stride[2], e.stride2);
      // With an alpha plane the first buffer holds two planes of equal stride, so its size
      // doubles: 2 * 80 * 8 = 1280 bytes for a 16x8 overlay. The chroma sizes do not change.
      EXPECT_EQ(r.planeSize[0], (e.layout == kAlphaL ? 2 : 1) * e.stride * e.h);
      EXPECT_EQ(r.planeSize[1], e.stride2 * e.h / 2);
      EXPECT_EQ(r.planeSize[2], e.stride2 * e.h / 2);
      break;
    case k444L:
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.plane[i], B(e.base + i));
        EXPECT_EQ(r.stride[i], e.stride);
        EXPECT_EQ(r.planeSize[i], e.stride * e.h);
      }
      break;
    case kNvL:
      EXPECT_EQ(r.plane[0], B(e.base));
      EXPECT_EQ(r.plane[1], B(e.base + 1));
      // The interleaved chroma has one buffer, which the record names twice, as plane 1 and as
      // plane 2.
      EXPECT_EQ(r.plane[2], B(e.base + 1));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r.stride[i], e.stride);
      EXPECT_EQ(r.planeSize[0], e.stride * e.h);
      EXPECT_EQ(r.planeSize[1], e.stride * e.h / 2);
      break;
    case kNoneL:
      break;
  }
}

// Source buffers start at 0, destination buffers at 8.
Expect SP(uint32_t f, int w = W, int h = H) { return {kPackedL, f, 0, kPacked, 0, w, h}; }
Expect SI(int w = W, int h = H) { return {kI420L, 1280, 0, kYS, kCS, w, h}; }
Expect S4(uint32_t f, int w = W, int h = H) { return {k444L, f, 0, kS444, 0, w, h}; }
Expect SN(uint32_t f) { return {kNvL, f, 0, kNV, 0, W, H}; }
Expect DP(uint32_t f, int w = W, int h = H) { return {kPackedL, f, 8, kPacked, 0, w, h}; }
Expect DI(int w = W, int h = H) { return {kI420L, 1280, 8, kYS, kCS, w, h}; }
Expect D4(uint32_t f, int w = W, int h = H) { return {k444L, f, 8, kS444, 0, w, h}; }
Expect DN(uint32_t f) { return {kNvL, f, 8, kNV, 0, W, H}; }

// One typed operation with what it must send to the library: the method, at most one parameter
// step before it, and the two picture records.
struct Row {
  const char* name;
  std::function<bool(CVideoProcess&)> run;
  int method;
  int paramId;  // 0: no parameter step
  int32_t paramValue;
  Expect src, dst;
};

// These have to be macros: an argument group expands to several arguments in a call, which a
// function could not do. They keep a row down to the order of its groups.
#define P0 B(0)
#define P1 B(1)
#define P2 B(2)
#define D0 B(8)
#define D1 B(9)
#define D2 B(10)
// Standard argument groups.
#define SRC_PK P0, kPacked
#define SRC_420 P0, P1, P2, kYS, kCS
#define SRC_444 P0, P1, P2, kS444
#define SRC_NV P0, P1, kNV
#define DST_420 D0, D1, D2, kYS, kCS
#define DST_PK D0, kPacked
#define DST_444 D0, D1, D2, kS444
#define DST_NV D0, D1, kNV

// A paramId equal to the method number is parameter 0 of that method. Rotations are sent as
// quarter turns: 270 gives 3, 90 gives 1, and 45, which is no quarter turn, gives 0. Most
// extraction rows use kNoneL because their buffer height of 24 differs from the picture height of
// 16; a test of its own checks those plane sizes.
std::vector<Row> Rows() {
  using P = CVideoProcess;
  // Operations with a colour-mode step are called with mode 2 (value 1); those that always
  // convert limited range set value 0.
  return {
      {"YuyvToI420", [](P& p) { return p.ConvertYuyvToI420(SRC_PK, DST_420, W, H); }, 1, 0, 0, SP(1792), DI()},
      {"UyvyToI420", [](P& p) { return p.ConvertUyvyToI420(SRC_PK, DST_420, W, H); }, 1, 0, 0, SP(768), DI()},
      {"Bgr888ToI420", [](P& p) { return p.ConvertBgr888ToI420(2, SRC_PK, DST_420, W, H); }, 1, 1, 1, SP(4), DI()},
      {"Rgb888ToI420", [](P& p) { return p.ConvertRgb888ToI420(2, SRC_PK, DST_420, W, H); }, 1, 1, 1, SP(9), DI()},
      {"Rgba4444ToI420", [](P& p) { return p.ConvertRgba4444ToI420(SRC_PK, DST_420, W, H); }, 1, 1, 0, SP(12), DI()},
      {"Rgb565ToI420", [](P& p) { return p.ConvertRgb565ToI420(SRC_PK, DST_420, W, H); }, 1, 1, 0, SP(7), DI()},
      {"Rgb32ToI420", [](P& p) { return p.ConvertRgb32ToI420(2, SRC_PK, DST_420, W, H); }, 1, 1, 1, SP(5), DI()},
      {"RgbaToI420", [](P& p) { return p.ConvertRgbaToI420(SRC_PK, DST_420, W, H); }, 1, 1, 0, SP(10), DI()},
      {"Nv12ToI420", [](P& p) { return p.ConvertNv12ToI420(SRC_NV, DST_420, W, H); }, 1, 0, 0, SN(2048), DI()},
      {"Nv21ToI420", [](P& p) { return p.ConvertNv21ToI420(SRC_NV, DST_420, W, H); }, 1, 0, 0, SN(2304), DI()},
      {"RgbPlanarToI420", [](P& p) { return p.ConvertRgbPlanarToI420(2, SRC_444, DST_420, W, H); }, 1, 1, 1, S4(13),
       DI()},
      {"I444ToI420", [](P& p) { return p.ConvertI444ToI420(SRC_444, DST_420, W, H); }, 1, 0, 0, S4(1536), DI()},
      {"I420ToNv12", [](P& p) { return p.ConvertI420ToNv12(SRC_420, DST_NV, W, H); }, 1, 0, 0, SI(), DN(2048)},
      {"I420ToYuyv", [](P& p) { return p.ConvertI420ToYuyv(SRC_420, DST_PK, W, H); }, 1, 0, 0, SI(), DP(1792)},
      {"I420ToUyvy", [](P& p) { return p.ConvertI420ToUyvy(SRC_420, DST_PK, W, H); }, 1, 0, 0, SI(), DP(768)},
      {"I444ToRgb32", [](P& p) { return p.ConvertI444ToRgb32(2, SRC_444, DST_PK, W, H); }, 1, 1, 1, S4(1536), DP(5)},
      {"I420ToRgb32", [](P& p) { return p.ConvertI420ToRgb32(2, SRC_420, DST_PK, W, H); }, 1, 1, 1, SI(), DP(5)},
      {"YuyvToRgb32", [](P& p) { return p.ConvertYuyvToRgb32(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(1792), DP(5)},
      {"UyvyToRgb32", [](P& p) { return p.ConvertUyvyToRgb32(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(768), DP(5)},
      {"Nv12ToRgb32", [](P& p) { return p.ConvertNv12ToRgb32(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2048), DP(5)},
      {"Nv21ToRgb32", [](P& p) { return p.ConvertNv21ToRgb32(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2304), DP(5)},
      {"I444ToBgr888", [](P& p) { return p.ConvertI444ToBgr888(2, SRC_444, DST_PK, W, H); }, 1, 1, 1, S4(1536),
       DP(4)},
      {"I420ToBgr888", [](P& p) { return p.ConvertI420ToBgr888(2, SRC_420, DST_PK, W, H); }, 1, 1, 1, SI(), DP(4)},
      {"YuyvToBgr888", [](P& p) { return p.ConvertYuyvToBgr888(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(1792),
       DP(4)},
      {"UyvyToBgr888", [](P& p) { return p.ConvertUyvyToBgr888(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(768), DP(4)},
      {"Nv12ToBgr888", [](P& p) { return p.ConvertNv12ToBgr888(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2048),
       DP(4)},
      {"I420ToRgb888", [](P& p) { return p.ConvertI420ToRgb888(2, SRC_420, DST_PK, W, H); }, 1, 1, 1, SI(), DP(9)},
      {"YuyvToRgb888", [](P& p) { return p.ConvertYuyvToRgb888(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(1792),
       DP(9)},
      {"UyvyToRgb888", [](P& p) { return p.ConvertUyvyToRgb888(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(768), DP(9)},
      {"Nv12ToRgb888", [](P& p) { return p.ConvertNv12ToRgb888(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2048),
       DP(9)},
      {"Nv21ToRgb888", [](P& p) { return p.ConvertNv21ToRgb888(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2304),
       DP(9)},
      {"I444ToBgr555", [](P& p) { return p.ConvertI444ToBgr555(2, SRC_444, DST_PK, W, H); }, 1, 1, 1, S4(1536),
       DP(2)},
      {"I420ToBgr555", [](P& p) { return p.ConvertI420ToBgr555(2, SRC_420, DST_PK, W, H); }, 1, 1, 1, SI(), DP(2)},
      {"YuyvToBgr555", [](P& p) { return p.ConvertYuyvToBgr555(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(1792),
       DP(2)},
      {"UyvyToBgr555", [](P& p) { return p.ConvertUyvyToBgr555(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(768), DP(2)},
      {"Nv12ToBgr555", [](P& p) { return p.ConvertNv12ToBgr555(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2048),
       DP(2)},
      {"I444ToBgr565", [](P& p) { return p.ConvertI444ToBgr565(2, SRC_444, DST_PK, W, H); }, 1, 1, 1, S4(1536),
       DP(1)},
      {"I420ToBgr565", [](P& p) { return p.ConvertI420ToBgr565(2, SRC_420, DST_PK, W, H); }, 1, 1, 1, SI(), DP(1)},
      {"YuyvToBgr565", [](P& p) { return p.ConvertYuyvToBgr565(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(1792),
       DP(1)},
      {"UyvyToBgr565", [](P& p) { return p.ConvertUyvyToBgr565(2, SRC_PK, DST_PK, W, H); }, 1, 1, 1, SP(768), DP(1)},
      {"Nv12ToBgr565", [](P& p) { return p.ConvertNv12ToBgr565(2, SRC_NV, DST_PK, W, H); }, 1, 1, 1, SN(2048),
       DP(1)},
      {"I420ToRgbPlanar", [](P& p) { return p.ConvertI420ToRgbPlanar(2, SRC_420, DST_444, W, H); }, 1, 1, 1, SI(),
       D4(13)},
      {"YuyvToRgbPlanar", [](P& p) { return p.ConvertYuyvToRgbPlanar(2, SRC_PK, DST_444, W, H); }, 1, 1, 1,
       SP(1792), D4(13)},
      {"UyvyToRgbPlanar", [](P& p) { return p.ConvertUyvyToRgbPlanar(2, SRC_PK, DST_444, W, H); }, 1, 1, 1, SP(768),
       D4(13)},
      {"Nv12ToRgbPlanar", [](P& p) { return p.ConvertNv12ToRgbPlanar(2, SRC_NV, DST_444, W, H); }, 1, 1, 1,
       SN(2048), D4(13)},
      {"Nv21ToRgbPlanar", [](P& p) { return p.ConvertNv21ToRgbPlanar(2, SRC_NV, DST_444, W, H); }, 1, 1, 1,
       SN(2304), D4(13)},
      {"Bgr888ToRgbPlanar", [](P& p) { return p.ConvertBgr888ToRgbPlanar(SRC_PK, DST_444, W, H); }, 1, 0, 0, SP(4),
       D4(13)},
      {"Rgb888ToRgbPlanar", [](P& p) { return p.ConvertRgb888ToRgbPlanar(SRC_PK, DST_444, W, H); }, 1, 0, 0, SP(9),
       D4(13)},
      {"Rgb32ToRgbPlanar", [](P& p) { return p.ConvertRgb32ToRgbPlanar(SRC_PK, DST_444, W, H); }, 1, 0, 0, SP(5),
       D4(13)},
      {"RgbaToRgbPlanar", [](P& p) { return p.ConvertRgbaToRgbPlanar(SRC_PK, DST_444, W, H); }, 1, 0, 0, SP(10),
       D4(13)},
      {"UpsampleI420", [](P& p) { return p.UpsampleI420(SRC_420, W, H, DST_420, DW, DH); }, 5, 0, 0, SI(),
       DI(DW, DH)},
      {"DownsampleI420", [](P& p) { return p.DownsampleI420(SRC_420, W, H, DST_420, DW, DH); }, 3, 0, 0, SI(),
       DI(DW, DH)},
      {"ResizeI420", [](P& p) { return p.ResizeI420(SRC_420, W, H, DST_420, DW, DH); }, 5, 0, 0, SI(), DI(DW, DH)},
      {"UpsampleRgbPlanar", [](P& p) { return p.UpsampleRgbPlanar(SRC_444, W, H, DST_444, DW, DH); }, 5, 0, 0,
       S4(13), D4(13, DW, DH)},
      {"UpsampleRgb888", [](P& p) { return p.UpsampleRgb888(SRC_PK, W, H, DST_PK, DW, DH); }, 5, 0, 0, SP(9),
       DP(9, DW, DH)},
      {"RotateI420", [](P& p) { return p.RotateI420(270, SRC_420, W, H, DST_420, H, W); }, 2, 2, 3, SI(), DI(H, W)},
      {"RotateRgbPlanar", [](P& p) { return p.RotateRgbPlanar(45, SRC_444, W, H, DST_444, W, H); }, 2, 2, 0,
       S4(13), D4(13)},
      {"ColorAdaptI420Mode0", [](P& p) { return p.ColorAdaptI420Mode0(SRC_420, DST_420, W, H); }, 13, 13, 0, SI(),
       DI()},
      {"ColorAdaptI420Mode1", [](P& p) { return p.ColorAdaptI420Mode1(SRC_420, DST_420, W, H); }, 13, 13, 1, SI(),
       DI()},
      {"ChromaUpsampleI420", [](P& p) { return p.ChromaUpsampleI420(SRC_420, DST_444, W, H); }, 12, 0, 0, SI(),
       D4(1536)},
      {"DccI420", [](P& p) { return p.DccI420(SRC_420, W, H, DST_420, DW, DH); }, 16, 0, 0, SI(), DI(DW, DH)},
      {"BeautifyFaceI420", [](P& p) { return p.BeautifyFaceI420(SRC_420, DST_420, W, H); }, 15, 0, 0, SI(), DI()},
      {"TemporalDenoiseI420", [](P& p) { return p.TemporalDenoiseI420(SRC_420, DST_420, W, H); }, 20, 0, 0, SI(),
       DI()},
      {"ExtractBackgroundI420", [](P& p) { return p.ExtractBackgroundI420(90, SRC_420, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 1, SI(), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundBgr888", [](P& p) { return p.ExtractBackgroundBgr888(180, SRC_PK, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 2, SP(4), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundRgb888", [](P& p) { return p.ExtractBackgroundRgb888(0, SRC_PK, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SP(9), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundRgb32", [](P& p) { return p.ExtractBackgroundRgb32(0, SRC_PK, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SP(5), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundNv12", [](P& p) { return p.ExtractBackgroundNv12(0, SRC_NV, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SN(2048), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundNv21", [](P& p) { return p.ExtractBackgroundNv21(0, SRC_NV, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SN(2304), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundYuyv", [](P& p) { return p.ExtractBackgroundYuyv(0, SRC_PK, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SP(1792), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundUyvy", [](P& p) { return p.ExtractBackgroundUyvy(0, SRC_PK, W, H, DST_420, DW, DH, 24); },
       14, 0x400000E, 0, SP(768), {kNoneL, 1280, 8, kYS, kCS, DW, DH}},
      {"ExtractBackgroundRgbPlanar", [](P& p) { return p.ExtractBackgroundRgbPlanar(SRC_444, DST_444, W, H); }, 14, 0,
       0, S4(13), D4(13)},
      {"ReplaceBackgroundI420", [](P& p) { return p.ReplaceBackgroundI420(90, SRC_420, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 1, SI(), DI(DW, DH)},
      {"ReplaceBackgroundBgr888", [](P& p) { return p.ReplaceBackgroundBgr888(0, SRC_PK, W, H, DST_420, DW, DH); },
       19, 0x1000013, 0, SP(4), DI(DW, DH)},
      {"ReplaceBackgroundRgb888", [](P& p) { return p.ReplaceBackgroundRgb888(0, SRC_PK, W, H, DST_420, DW, DH); },
       19, 0x1000013, 0, SP(9), DI(DW, DH)},
      {"ReplaceBackgroundRgb32", [](P& p) { return p.ReplaceBackgroundRgb32(0, SRC_PK, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 0, SP(5), DI(DW, DH)},
      {"ReplaceBackgroundNv12", [](P& p) { return p.ReplaceBackgroundNv12(0, SRC_NV, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 0, SN(2048), DI(DW, DH)},
      {"ReplaceBackgroundNv21", [](P& p) { return p.ReplaceBackgroundNv21(0, SRC_NV, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 0, SN(2304), DI(DW, DH)},
      {"ReplaceBackgroundYuyv", [](P& p) { return p.ReplaceBackgroundYuyv(0, SRC_PK, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 0, SP(1792), DI(DW, DH)},
      {"ReplaceBackgroundUyvy", [](P& p) { return p.ReplaceBackgroundUyvy(0, SRC_PK, W, H, DST_420, DW, DH); }, 19,
       0x1000013, 0, SP(768), DI(DW, DH)},
  };
}

TEST_F(HelperRecording, EveryProcessingOperationFillsItsRecords) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, and a new helper is made below, so neither old calls nor settings of
    // an earlier operation can satisfy the checks of this one.
    rec.calls.clear();
    CVideoProcess p;
    ASSERT_TRUE(row.run(p));
    const auto sets = rec.Of("set");
    if (row.paramId == 0) {
      // An operation without a parameter step must not call SetParam at all; an extra call would
      // fail here.
      EXPECT_TRUE(sets.empty());
    } else {
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(sets[0]->id, row.paramId);
      EXPECT_EQ(sets[0]->value, row.paramValue);
    }
    const auto runs = rec.Of("process");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->id, row.method);
    CheckRecord(runs[0]->src, row.src, "source");
    CheckRecord(runs[0]->dst, row.dst, "destination");
    // Among the operations that process pictures, blending is the one tested with an extra block;
    // the ones in this table must leave the pointer null.
    EXPECT_EQ(runs[0]->src.paramBlock, nullptr);
  }
}

TEST_F(HelperRecording, ExtractionTargetsAreSizedByTheirBufferHeight) {
  CVideoProcess p;
  ASSERT_TRUE(p.ExtractBackgroundI420(0, SRC_420, W, H, DST_420, DW, DH, 24));
  const hvqPictureRecord& d = rec.Of("process")[0]->dst;
  EXPECT_EQ(d.width, DW);
  EXPECT_EQ(d.height, DH);
  // The buffer has 24 rows while the picture has 16, so the plane sizes follow the buffer: 80 * 24
  // = 1920 and 40 * 12 = 480, not 1280 and 320.
  EXPECT_EQ(d.planeSize[0], kYS * 24);
  EXPECT_EQ(d.planeSize[1], kCS * 12);
}

TEST_F(HelperRecording, BlendCarriesThePlacementBlock) {
  CVideoProcess p;
  // The last four arguments are the edges of the target rectangle, and the overlay itself is 16x8.
  ASSERT_TRUE(p.BlendI420(SRC_420, 16, 8, DST_420, W, H, 2, 4, 34, 20));
  const Call* c = rec.Of("process")[0];
  EXPECT_EQ(c->id, 7);
  CheckRecord(c->src, {kAlphaL, 2816, 0, kYS, kCS, 16, 8}, "overlay");
  CheckRecord(c->dst, DI(), "picture");
  ASSERT_EQ(c->block.size(), 24u);
  int32_t words[6];
  std::memcpy(words, c->block.data(), 24);
  // The edges become a position and a size: 2, 4, 34, 20 is sent as x 2, y 4, width 34 - 2 = 32
  // and height 20 - 4 = 16, behind two zero words. Six words make the 24 bytes checked above.
  const int32_t want[6] = {0, 0, 2, 4, 32, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(words[i], want[i]) << i;
}

TEST_F(HelperRecording, AlphaConversionWritesYBehindTheAlphaPlane) {
  // Room for two planes of 4 rows at stride 80: alpha comes first and Y follows at offset 320, so
  // the record's first plane must point into the middle of the buffer.
  static uint8_t buffer[2 * 80 * 4];
  static uint8_t bgra[4 * 4 * 4];
  CVideoProcess p;
  ASSERT_TRUE(p.ConvertRgb32ToI420Alpha(0, bgra, 16, buffer, 80, 40, D1, D2, 4, 4));
  const Call* c = rec.Of("process")[0];
  EXPECT_EQ(c->id, 1);
  EXPECT_EQ(rec.Of("set")[0]->value, 1);  // colour mode 0: full range
  EXPECT_EQ(c->src.format, 5u);
  EXPECT_EQ(c->dst.format, 1280u);
  EXPECT_EQ(c->dst.plane[0], buffer + 80 * 4);
  EXPECT_EQ(c->dst.plane[1], D1);
  EXPECT_EQ(c->dst.stride[0], 80);
  EXPECT_EQ(c->dst.stride[1], 40);
}

TEST_F(HelperRecording, ParameterOperations) {
  CVideoProcess p;
  ASSERT_TRUE(p.SetTemporalDenoiseParam(5, 6, 7));
  auto sets = rec.Of("set");
  // The three values travel in a single call; the recording keeps the first word. Id 0x3000014 is
  // parameter 3 of method 20.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->id, 0x3000014);
  EXPECT_EQ(sets[0]->value, 5);

  struct Case {
    std::function<bool()> run;
    int id;
    int32_t value;
  } cases[] = {
      {[&] { return p.SetExtractionColor(9, 1, 2, 3); }, 0x100000E, 9},
      {[&] { return p.SetExtractionOption(200); }, int(0xFE00000E), 200},
      {[&] { return p.SetExtractionRotation(270); }, 0x400000E, 3},
      {[&] { return p.SetReplacementRotation(90); }, 0x1000013, 1},
  };
  for (const auto& c : cases) {
    // One helper serves the whole table, so the calls of the previous case must go before the next
    // is counted.
    rec.calls.clear();
    ASSERT_TRUE(c.run());
    sets = rec.Of("set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->id, c.id);
    EXPECT_EQ(sets[0]->value, c.value);
  }
  // Background pictures as parameter 0 of methods 14 and 19.
  struct Pict {
    // The same picture forms are set for extraction and for replacement; the method in the id and
    // the format in the record tell them apart.
    std::function<bool()> run;
    int id;
    Expect e;
  } pictures[] = {
      {[&] { return p.SetExtractionBackgroundRgb32(SRC_PK, W, H); }, 14, SP(5)},
      {[&] { return p.SetExtractionBackgroundRgba(SRC_PK, W, H); }, 14, SP(10)},
      {[&] { return p.SetExtractionBackgroundRgb888(SRC_PK, W, H); }, 14, SP(9)},
      {[&] { return p.SetExtractionBackgroundRgbPlanar(SRC_444, W, H); }, 14, S4(13)},
      {[&] { return p.SetReplacementBackgroundRgb32(SRC_PK, W, H); }, 19, SP(5)},
      {[&] { return p.SetReplacementBackgroundRgba(SRC_PK, W, H); }, 19, SP(10)},
      {[&] { return p.SetReplacementBackgroundRgb888(SRC_PK, W, H); }, 19, SP(9)},
  };
  for (const auto& c : pictures) {
    rec.calls.clear();
    ASSERT_TRUE(c.run());
    sets = rec.Of("set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->id, c.id);
    CheckRecord(sets[0]->src, c.e, "background");
  }
  // Colour sampling: the 16-byte block {x, y, word, three bytes}; results copied out.
  rec.calls.clear();
  int32_t word = 0;
  uint8_t colour[3] = {};
  ASSERT_TRUE(p.SampleExtractionColor(5, 6, SRC_444, W, H, &word, colour));
  // The recording object answers with bit 27 added to the word and 7 as the first colour byte, so
  // the results checked below prove that the helper reads the block again after the call.
  sets = rec.Of("set");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->id, 0x200000E);
  CheckRecord(sets[0]->src, S4(13), "sample");
  ASSERT_EQ(sets[0]->block.size(), 16u);
  int32_t b[3];
  std::memcpy(b, sets[0]->block.data(), 12);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b[1], 6);
  EXPECT_EQ(word, 0x8000000);
  EXPECT_EQ(colour[0], 7);
  rec.calls.clear();
  bool flag = false;
  ASSERT_TRUE(p.DetectExtractionColorEx(SRC_444, W, H, &word, colour, &flag));
  sets = rec.Of("set");
  EXPECT_EQ(sets[0]->id, 0x300000E);
  std::memcpy(b, sets[0]->block.data(), 12);
  // This variant sets bit 26 before the call and returns it together with the library's bit 27;
  // the flag is taken from bit 27 alone.
  EXPECT_EQ(b[2], 0x4000000);  // preset
  EXPECT_TRUE(flag);           // bit 27 of the answer
  EXPECT_EQ(word, 0x4000000 | 0x8000000);
  rec.calls.clear();
  ASSERT_TRUE(p.DetectExtractionColor(SRC_444, W, H, &word, colour));
  std::memcpy(b, rec.Of("set")[0]->block.data(), 12);
  // Plain detection sends zeros for the position and the word, so the two variants differ in the
  // preset bit.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[2], 0);
  // Readable parameters.
  rec.calls.clear();
  int32_t v = 0;
  ASSERT_TRUE(p.GetChromaUpsampleParam(&v));
  EXPECT_EQ(v, 42);
  ASSERT_TRUE(p.GetDccParam(&v));
  const auto gets = rec.Of("get");
  ASSERT_EQ(gets.size(), 2u);
  // Ids 12 and 16 are parameter 0 of the methods that ChromaUpsampleI420 and DccI420 run.
  EXPECT_EQ(gets[0]->id, 12);
  EXPECT_EQ(gets[1]->id, 16);
}

TEST_F(HelperRecording, ColourModesAndStickiness) {
  // Mode 1 is limited range and sends 0; modes 0 and 2 both send 1. The numbers of mode and value
  // are therefore not interchangeable.
  struct Case {
    int mode;
    int32_t value;
  } cases[] = {{1, 0}, {0, 1}, {2, 1}};
  for (const auto& c : cases) {
    rec.calls.clear();
    CVideoProcess p;
    ASSERT_TRUE(p.ConvertI420ToRgb32(c.mode, SRC_420, DST_PK, W, H));
    ASSERT_EQ(rec.Of("set").size(), 1u);
    EXPECT_EQ(rec.Of("set")[0]->id, 1);
    EXPECT_EQ(rec.Of("set")[0]->value, c.value) << "mode " << c.mode;
  }
  // A failing colour-mode step ends the operation before processing.
  rec.calls.clear();
  rec.failSetId = 1;
  CVideoProcess p;
  // Processing after a refused mode would convert with the wrong range and still report success,
  // so the operation has to stop and return false. The same goes for a refused rotation below.
  EXPECT_FALSE(p.ConvertRgb32ToI420(0, SRC_PK, DST_420, W, H));
  EXPECT_TRUE(rec.Of("process").empty());
  rec.failSetId = 0x2;  // rotation
  EXPECT_FALSE(p.RotateI420(90, SRC_420, W, H, DST_420, H, W));
  EXPECT_TRUE(rec.Of("process").empty());
}

TEST_F(HelperRecording, ScaleChoosesCopyDownsampleOrUpsample) {
  const int w = 640, h = 480;
  std::vector<uint8_t> src(w * h * 3 / 2, 77), dst(1280 * 720 * 3 / 2, 0);
  // The planes lie one behind the other: U starts at w * h and V at w * h * 5 / 4, for 640x480 at
  // 307200 and 384000.
  auto scale = [&](CVideoProcess& p, int dw, int dh) {
    return p.ScaleI420(src.data(), src.data() + w * h, src.data() + w * h * 5 / 4, w, w / 2, w, h, dst.data(),
                       dst.data() + dw * dh, dst.data() + dw * dh * 5 / 4, dw, dw / 2, dw, dh);
  };
  CVideoProcess p;
  ASSERT_TRUE(scale(p, 640, 480));
  // Equal sizes are a plain copy that needs no library object, so the factory has not been called
  // yet. The two samples below show that luma and chroma both arrived.
  EXPECT_FALSE(p.HasObject());
  EXPECT_EQ(rec.made, 0);
  EXPECT_EQ(dst[0], 77);
  EXPECT_EQ(dst[640 * 480 + 1], 77);
  // Half the size in both directions, 320x240, takes method 3. The other cases take method 5, even
  // 640x240, where just one direction is halved.
  struct Case {
    int dw, dh, method;
  } cases[] = {{320, 240, 3}, {320, 200, 5}, {1280, 720, 5}, {640, 240, 5}};
  for (const auto& c : cases) {
    rec.calls.clear();
    ASSERT_TRUE(scale(p, c.dw, c.dh));
    ASSERT_EQ(rec.Of("process").size(), 1u);
    EXPECT_EQ(rec.Of("process")[0]->id, c.method) << c.dw << "x" << c.dh;
  }
  // The object made for the first scaling is kept and used for the later ones.
  EXPECT_EQ(rec.made, 1);  // one object for every call
}

TEST_F(HelperRecording, FailedCreationIsNotRetriedUntilReset) {
  rec.failInit = true;
  CVideoProcess p;
  EXPECT_FALSE(p.Ensure());
  // The factory ran once and the object was deleted again after its Init failed. The use of the
  // codec library taken for it was given back as well.
  EXPECT_EQ(rec.made, 1);
  EXPECT_EQ(rec.deleted, 1);  // the failed object went back
  EXPECT_EQ(CModuleManager::Instance().UseCount(Id::kCodecTrace), 0u);
  EXPECT_FALSE(p.ConvertI420ToRgb32(1, SRC_420, DST_PK, W, H));
  // The failure is remembered, so a later operation returns false without another attempt. Reset
  // forgets it, and the next Ensure makes a second object.
  EXPECT_EQ(rec.made, 1);
  rec.failInit = false;
  p.Reset();
  EXPECT_TRUE(p.Ensure());
  EXPECT_EQ(rec.made, 2);
  EXPECT_EQ(CModuleManager::Instance().UseCount(Id::kCodecTrace), 1u);
  p.Reset();
  EXPECT_EQ(rec.deleted, 2);
  EXPECT_EQ(CModuleManager::Instance().UseCount(Id::kCodecTrace), 0u);
}

// Copies the bytes during the call with the given length, which may include a terminating zero, so
// the texts can be compared after the event data is gone.
struct EventRecorder : ITraceEventObserver {
  void OnTraceEvent(uint32_t category, const void* data, uint32_t length) override {
    categories.push_back(category);
    texts.emplace_back(static_cast<const char*>(data), length);
  }
  std::vector<uint32_t> categories;
  std::vector<std::string> texts;
};

TEST_F(HelperRecording, LibraryTextsReachTheEventTrace) {
  CVideoProcess p;
  // The sink becomes known through the object's Init, so the object has to exist before an event
  // can be raised.
  ASSERT_TRUE(p.Ensure());
  ASSERT_NE(rec.sink, nullptr);
  EventRecorder events;
  SetEventObserver(0xFFFFFFFFu, &events);
  hvqEventRecord e{};
  std::snprintf(e.text, sizeof e.text, "[P]=%d", -5);
  // The length counts the terminating zero: "[P]=-5" has 6 characters, so 7 bytes are reported and
  // 7 are expected in the trace.
  e.length = int32_t(std::strlen(e.text) + 1);
  EXPECT_EQ(rec.sink->OnEvent(kEventTypeText, &e), 0);
  EXPECT_EQ(rec.sink->OnEvent(2, &e), 0);  // other events are ignored
  // The observer is a local object and must be taken out before it goes out of scope, or later
  // trace events would reach a destroyed one.
  SetEventObserver(0xFFFFFFFFu, nullptr);
  ASSERT_EQ(events.categories.size(), 1u);
  EXPECT_EQ(events.categories[0], kTraceCodec);
  EXPECT_EQ(events.texts[0], std::string("[P]=-5", 7));
}

TEST_F(HelperRecording, TemporalDenoiseQueryReadsTheAnswerThroughAPointer) {
  CVideoProcess p;
  for (int32_t answer : {1, 2}) {
    rec.calls.clear();
    rec.optionAnswer = answer;
    // Starts with the opposite of the expected result, so a query that returns true without
    // writing the flag fails.
    bool denoise = answer != 1;
    ASSERT_TRUE(p.QueryTemporalDenoise(SRC_420, W, H, &denoise));
    EXPECT_EQ(denoise, answer == 1);
    const auto opts = rec.Of("option");
    ASSERT_EQ(opts.size(), 1u);
    EXPECT_EQ(opts[0]->id, 20);
    CheckRecord(opts[0]->src, SI(), "query");
  }
}

// ---- the GPU variant ----

// Released platforms are deleted: each one lives on the heap.
class FakePlatform : public vwgPlatform {
 public:
  int IsReady() override { return 1; }
};
vwgPlatform* MakePlatform(hvq::Result* status, void*) {
  *status = 0;
  return new FakePlatform;
}

TEST_F(HelperRecording, VwgFallsBackToThePlainObject) {
  CModuleManager& mm = CModuleManager::Instance();
  {
    // The GPU path switched off ("VwgEnable" "0"): the entry stays unloaded, no GPU wrapper.
    namespace reg = plat::registry;
    reg::key_t key;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::current_user, "Software\\orvanet", reg::key_all_access,
                              &key, &created), reg::ok);
    // The size of 2 covers the character and its terminating zero, as a registry string needs.
    ASSERT_EQ(reg::set_value(key, "VwgEnable", reg::reg_sz, "0", 2), reg::ok);
    CVideoVwgProcess p;
    ASSERT_TRUE(p.Ensure());
    EXPECT_FALSE(p.OnGpu());
    EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 0u);
    // Even without the GPU the helper works: Ensure succeeds with a plain object, which holds one
    // use of the codec library.
    EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 1u);
    // The value must go before the blocks below, which need the GPU path switched on again.
    reg::delete_value(key, "VwgEnable");
  }
  EXPECT_EQ(mm.UseCount(Id::kCodecTrace), 0u);
  EXPECT_EQ(rec.made, rec.deleted);

  hvq::InstallPlatformFactories(&MakePlatform, nullptr);
  {
    // The platform exists but the context cannot be handed over: the wrapper goes back.
    rec.failSetId = int(0xFF00000E);
    CVideoVwgProcess p;
    ASSERT_TRUE(p.Ensure());
    EXPECT_FALSE(p.OnGpu());
    // One object from the block above and two from this one: the first was dropped when the
    // handover failed, the second is the plain replacement.
    EXPECT_EQ(rec.made, 3);
    EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 0u);
    // The loaded GPU platform keeps its own use of the codec library; the helper holds one.
    const uint32_t held = mm.UseCount(Id::kCodecTrace);
    p.Reset();
    EXPECT_EQ(mm.UseCount(Id::kCodecTrace), held - 1);
    // Accepted: the object stays on the GPU wrapper.
    rec.failSetId = -1;
    ASSERT_TRUE(p.Ensure());
    EXPECT_TRUE(p.OnGpu());
    EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 1u);
  }
  EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 0u);
  // Checked after the helper is gone: the objects of the failed and of the successful handover
  // must have been deleted alike.
  EXPECT_EQ(rec.made, rec.deleted);
  hvq::InstallPlatformFactories(nullptr, nullptr);

  // The real library's extraction stores the platform: the object stays on the GPU wrapper.
  hvq::InstallVppFactory(nullptr);
  hvq::InstallPlatformFactories(&MakePlatform, nullptr);
  {
    CVideoVwgProcess p;
    ASSERT_TRUE(p.Ensure());
    EXPECT_TRUE(p.OnGpu());
    EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 1u);
  }
  EXPECT_EQ(mm.UseCount(Id::kGpuProcessing), 0u);
  // Takes the fake platform out again, so the tests that follow do not receive one.
  hvq::InstallPlatformFactories(nullptr, nullptr);
  mm.Uninit();
}

// ---- the real library ----

uint8_t Clamp(double v) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, v)))); }

// BT.601 in floating point, limited or full range.
void Reference(uint8_t y, uint8_t u, uint8_t v, bool limited, uint8_t out[3]) {
  // Limited range maps 16 to 0 and 235 to 255, since (235 - 16) * 255 / 219 = 255; chroma is
  // stretched by 255 / 224 around 128. Full range takes the values as they are.
  const double Y = limited ? (y - 16) * 255.0 / 219.0 : y;
  const double U = (u - 128) * (limited ? 255.0 / 224.0 : 1.0), V = (v - 128) * (limited ? 255.0 / 224.0 : 1.0);
  // The results are stored as blue, green, red, the byte order of the 32-bit pixels they are
  // compared with.
  out[2] = Clamp(Y + 1.402 * V);
  out[1] = Clamp(Y - 0.344136 * U - 0.714136 * V);
  out[0] = Clamp(Y + 1.772 * U);
}

TEST(HelperLibrary, I420ToRgb32AgainstReferences) {
  const int w = 64, h = 48;
  // The gradients keep luma between 16 and 235 and move chroma in both directions, so swapped
  // planes or a wrong range give large differences.
  std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) y[j * w + i] = uint8_t(16 + (i * 3 + j * 2) % 220);
  for (int j = 0; j < h / 2; ++j)
    for (int i = 0; i < w / 2; ++i) {
      u[j * w / 2 + i] = uint8_t(40 + (i * 5) % 180);
      v[j * w / 2 + i] = uint8_t(50 + (j * 7 + i) % 170);
    }
  for (int mode : {1, 0}) {
    CVideoProcess p;
    std::vector<uint8_t> ours(w * h * 4), theirs(w * h * 4);
    ASSERT_TRUE(p.ConvertI420ToRgb32(mode, y.data(), u.data(), v.data(), w, w / 2, ours.data(), w * 4, w, h));
    // Mode 1 is compared with libyuv's limited-range conversion and mode 0 with its full-range one
    // for JPEG data. Both write blue first in memory, as the helper does.
    if (mode == 1)
      libyuv::I420ToARGB(y.data(), w, u.data(), w / 2, v.data(), w / 2, theirs.data(), w * 4, w, h);
    else
      libyuv::J420ToARGB(y.data(), w, u.data(), w / 2, v.data(), w / 2, theirs.data(), w * 4, w, h);
    // The two distances are kept apart, because the library and libyuv each round in their own way
    // and may differ more from each other than from the exact formula.
    int worstRef = 0, worstYuv = 0;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        uint8_t ref[3];
        // Four luma samples in a 2x2 block share one chroma pair, hence the halved indices; no
        // chroma is interpolated.
        Reference(y[j * w + i], u[(j / 2) * w / 2 + i / 2], v[(j / 2) * w / 2 + i / 2], mode == 1, ref);
        for (int c = 0; c < 3; ++c) {
          worstRef = std::max(worstRef, std::abs(int(ours[(j * w + i) * 4 + c]) - ref[c]));
          worstYuv = std::max(worstYuv, std::abs(int(ours[(j * w + i) * 4 + c]) - theirs[(j * w + i) * 4 + c]));
        }
      }
    EXPECT_LE(worstRef, 2) << "mode " << mode;
    EXPECT_LE(worstYuv, 3) << "mode " << mode;
  }
}

TEST(HelperLibrary, Rgb32ToI420AlphaWritesTheAlphaPlane) {
  // The alpha values are the fourth bytes: 10, 20 in the first row and 30, 40 in the second.
  const uint8_t src[2 * 2 * 4] = {10, 20, 30, 10, 40, 50, 60, 20, 70, 80, 90, 30, 100, 110, 120, 40};
  const int yStride = 8;
  // Two planes of two rows at stride 8. The filling of 0xEE marks bytes that were not written.
  std::vector<uint8_t> buf(yStride * 2 * 2, 0xEE), u(4, 0), v(4, 0);
  CVideoProcess p;
  ASSERT_TRUE(p.ConvertRgb32ToI420Alpha(1, src, 8, buf.data(), yStride, 4, u.data(), v.data(), 2, 2));
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(buf[1], 20);
  EXPECT_EQ(buf[yStride], 30);
  EXPECT_EQ(buf[yStride + 1], 40);
  // The alpha plane takes 2 * 8 = 16 bytes, so offset 16 is the first luma sample; a changed byte
  // there shows that Y was written behind it.
  EXPECT_NE(buf[2 * yStride], 0xEE);  // the Y plane follows the alpha plane
}

TEST(HelperLibrary, ScaleAndRotateThroughTheLibrary) {
  const int w = 64, h = 48;
  std::vector<uint8_t> src(w * h * 3 / 2);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 13);
  std::vector<uint8_t> dst(w * h * 4, 0);
  CVideoProcess p;
  // 32x24 is half of 64x48 in both directions, so this goes through the downsampling method of the
  // real library.
  EXPECT_TRUE(p.ScaleI420(src.data(), src.data() + w * h, src.data() + w * h * 5 / 4, w, w / 2, w, h, dst.data(),
                          dst.data() + 32 * 24, dst.data() + 32 * 24 * 5 / 4, 32, 16, 32, 24));
  // A quarter turn swaps the sides: the target is 48 wide and 64 high, with strides of h and h /
  // 2.
  EXPECT_TRUE(p.RotateI420(90, src.data(), src.data() + w * h, src.data() + w * h * 5 / 4, w, w / 2, w, h,
                           dst.data(), dst.data() + w * h, dst.data() + w * h * 5 / 4, h, h / 2, h, w));
  EXPECT_EQ(dst[0], src[(h - 1) * w]);  // top-left of a clockwise turn: bottom-left of the source
  // No background replacement in the library.
  EXPECT_FALSE(p.ReplaceBackgroundI420(0, src.data(), src.data() + w * h, src.data() + w * h * 5 / 4, w, w / 2, w,
                                       h, dst.data(), dst.data() + w * h, dst.data() + w * h * 5 / 4, w, w / 2, w, h));
  EXPECT_FALSE(p.SetReplacementRotation(90));
}

// The library's extraction writes only I420 targets: the planar RGB form is refused, before and
// after a key colour.
TEST(HelperLibrary, ExtractionRefusesAPlanarRgbTarget) {
  const int w = 64, h = 48;
  // The target is filled with 7, so the check at the end can tell that the refused calls wrote
  // nothing into it.
  std::vector<uint8_t> src(w * h * 3, 40), dst(w * h * 3, 7);
  CVideoProcess p;
  EXPECT_FALSE(p.ExtractBackgroundRgbPlanar(src.data(), src.data() + w * h, src.data() + 2 * w * h, w, dst.data(),
                                            dst.data() + w * h, dst.data() + 2 * w * h, w, w, h));
  // Setting a key colour succeeds and still does not make the planar target acceptable, so the
  // refusal depends on the format and not on a missing colour.
  ASSERT_TRUE(p.SetExtractionColor(0x00101010, 0, 255, 0));
  EXPECT_FALSE(p.ExtractBackgroundRgbPlanar(src.data(), src.data() + w * h, src.data() + 2 * w * h, w, dst.data(),
                                            dst.data() + w * h, dst.data() + 2 * w * h, w, w, h));
  EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 7; }));
  EXPECT_TRUE(p.SetExtractionOption(1));
}

// The automatic start on the real library: a saturated green screen is keyable (bit 27 of the
// answer), a plain grey wall is not; both give back the backdrop's colour.
TEST(HelperLibrary, DetectExtractionColourKeyableOnGreenOnly) {
  const int w = 320, h = 240;
  struct Case {
    uint8_t rgb[3];
    bool keyable;
  };
  for (const Case& c : {Case{{40, 200, 60}, true}, Case{{128, 128, 128}, false}}) {
    std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3);
    // The three colours lie in separate planes of w * h bytes, so each component fills a whole
    // plane with one value.
    for (int k = 0; k < 3; ++k) std::fill_n(planes.begin() + k * w * h, w * h, c.rgb[k]);
    // A darker figure in the middle, so the backdrop is not the whole picture.
    for (int k = 0; k < 3; ++k) {
      // The figure covers columns 120 to 199 and rows 80 to 199 and leaves the borders of the
      // picture to the backdrop.
      for (int y = 80; y < 200; ++y) std::fill_n(planes.begin() + k * w * h + y * w + 120, 80, uint8_t{30});
    }
    CVideoProcess p;
    int32_t word = 0;
    uint8_t colour[3] = {};
    // Starts as the opposite of the expected answer, so a flag left unwritten is caught.
    bool flag = !c.keyable;
    ASSERT_TRUE(p.DetectExtractionColorEx(planes.data(), planes.data() + w * h, planes.data() + 2 * w * h, w, w, h,
                                          &word, colour, &flag));
    EXPECT_EQ(flag, c.keyable);
    // The flag and bit 27 of the word carry the same answer, and the two must not drift apart.
    EXPECT_EQ((word >> 27) & 1, c.keyable ? 1 : 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour[k], c.rgb[k]) << k;
  }
}

// The helper's flag follows the denoiser's analysis picture by picture: a second library object
// fed the same noisy stream through the same option call is the reference.
TEST(HelperLibrary, TemporalDenoiseFlagFollowsTheAnalysis) {
  ns_util::CpuOverride cpu;  // a fixed slow processor, so both objects classify alike
  cpu.brand = "Plain Test Processor";
  cpu.physical_cores = 1;
  cpu.processors = 1;
  ns_util::SetCpuOverride(&cpu);
  const int w = 640, h = 360, n = w * h * 3 / 2;
  // A smooth picture with noise of about sigma 6, twelve noisy copies in turn.
  std::vector<std::vector<uint8_t>> pool(12, std::vector<uint8_t>(n));
  // A fixed seed makes the noise the same in every run, so the picture at which the flag turns
  // true can be repeated.
  uint32_t seed = 1234;
  auto uniform = [&] {
    // The unsigned product wraps around at 32 bits, which is part of the generator. Its upper 24
    // bits are then divided down to a value from 0 up to, but not including, 1.
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  for (auto& pic : pool)
    for (int i = 0; i < n; ++i) {
      // One index runs over the three planes. Below w * h it is a luma position; above, columns
      // count in w / 2 and rows in h / 2, and the last modulo lets V start again at row 0.
      const int x = i < w * h ? i % w : (i - w * h) % (w / 2), y = i < w * h ? i / w : ((i - w * h) / (w / 2)) % (h / 2);
      const double base = i < w * h ? 128 + 60 * std::sin(x * 0.02) * std::cos(y * 0.03) : 128 + 20 * std::sin(x * 0.05);
      // The sum of two uniform values less 1 lies between -1 and 1; scaled by 14.7 it has a
      // deviation of 0.41 * 14.7, about 6 grey levels.
      const double noise = uniform() + uniform() - 1.0;  // triangular, sigma 0.41
      pic[i] = Clamp(base + noise * 14.7);
    }
  hvqIVpp* reference = nullptr;
  ASSERT_EQ(hvqCreateVpp(&reference), 0);
  hvqInitRecord init{};
  ASSERT_EQ(reference->Init(&init, 0), 0u);
  CVideoProcess p;
  std::vector<uint8_t> out(n), refOut(n);
  int firstTrue = -1, mismatches = 0;
  // Runs until five pictures after the first positive answer, so the comparison also covers the
  // active state, and gives up after 260 pictures if none comes.
  for (int i = 0; i < 260 && (firstTrue < 0 || i < firstTrue + 5); ++i) {
    uint8_t* in = pool[i % pool.size()].data();
    bool denoise = false;
    // The query comes before the denoising of the same picture. The reference object below gets
    // its calls in the same order, as the analysis depends on what an object has seen before.
    ASSERT_TRUE(p.QueryTemporalDenoise(in, in + w * h, in + w * h * 5 / 4, w, w / 2, w, h, &denoise));
    ASSERT_TRUE(p.TemporalDenoiseI420(in, in + w * h, in + w * h * 5 / 4, w, w / 2, out.data(), out.data() + w * h,
                                      out.data() + w * h * 5 / 4, w, w / 2, w, h));
    // This record is filled by hand as the helper fills its own: the whole picture as the region,
    // 8 bits and format 1280 for I420.
    hvqPictureRecord rec{};
    rec.plane[0] = in;
    rec.plane[1] = in + w * h;
    rec.plane[2] = in + w * h * 5 / 4;
    rec.width = rec.regionWidth = w;
    rec.height = rec.regionHeight = h;
    rec.stride[0] = w;
    rec.stride[1] = rec.stride[2] = w / 2;
    rec.bitDepth = 8;
    rec.format = 1280;
    int32_t word = 0;
    // The option expects the address of a pointer to the result word, hence this extra variable.
    int32_t* ptr = &word;
    ASSERT_EQ(reference->SetOption(20, &rec, &ptr), 0u);
    // The target has the same size, strides and format as the source, so the record is copied and
    // just its planes are replaced.
    hvqPictureRecord dst = rec;
    dst.plane[0] = refOut.data();
    dst.plane[1] = refOut.data() + w * h;
    dst.plane[2] = refOut.data() + w * h * 5 / 4;
    ASSERT_EQ(reference->Process(20, &rec, &dst), 0u);
    mismatches += denoise != (word == 1);
    if (denoise && firstTrue < 0) firstTrue = i;
  }
  reference->Uninit();
  hvqRelease(reference);
  // The override points to a local variable, so it has to be removed before the test returns.
  ns_util::SetCpuOverride(nullptr);
  EXPECT_EQ(mismatches, 0);
  // A value above 0 rules out two things at once: that the flag stayed false, which leaves -1, and
  // that the very first picture was already judged noisy.
  EXPECT_GT(firstTrue, 0);  // the stream became active: the flag turned true
  std::printf("temporal denoise: first answer 1 at picture %d\n", firstTrue);
}

// ---- ConvertFrameToI420 and FitRectToAspect ----

class FrameHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK); }
  // Makes a frame with a byte pattern, its full length, the given rectangle and a rotation of 90,
  // so that the tests can see which of these the conversion keeps and which it changes.
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t colour, uint32_t w, uint32_t h, PelamRect r) {
    CTqnPtr<IVideoFrame> f;
    const uint64_t bytes = VideoFormatFrameBytes(format, w, h);
    EXPECT_EQ(alloc->Alloc(uint32_t(bytes), f.Receive()), PELAM_OK);
    uint8_t* d = nullptr;
    f->GetData(&d);
    for (uint64_t i = 0; i < bytes; ++i) d[i] = uint8_t(i * 7);
    f->SetLength(uint32_t(bytes));
    const VideoFormat vf{format, colour, w, h};
    f->SetFormat(&vf);
    f->SetRect(&r);
    f->SetRotation(90);
    return f;
  }
  CTqnPtr<IVideoFrameAllocator> alloc;
  CVideoProcess process;
};

TEST_F(FrameHelpers, ConvertFrameToI420Cases) {
  auto i420 = Frame(VIDEO_FORMAT_I420, 0, 16, 16, {0, 0, 0, 0});
  CTqnPtr<IVideoFrame> out;
  ASSERT_TRUE(ConvertFrameToI420(i420.get(), &process, alloc.get(), out.Receive()));
  // A frame that is already I420 comes back as the same object and not as a copy.
  EXPECT_EQ(out.get(), i420.get());
  out.Release();

  // The rectangle is x, y, width, height, and odd sizes are rounded down to even ones: 101x75
  // gives 100x74. An empty rectangle stands for the whole picture. The colour value is kept for
  // YUV sources and becomes 0 for RGB ones.
  struct Case {
    uint32_t format, colour, w, h;
    PelamRect rect;
    uint32_t wantW, wantH, wantColour;
  } cases[] = {
      {VIDEO_FORMAT_BGRA32, 1, 104, 80, {1, 1, 101, 75}, 100, 74, 0},
      {VIDEO_FORMAT_NV12, 1, 64, 48, {0, 0, 0, 0}, 64, 48, 1},
      {VIDEO_FORMAT_BGR24, 1, 30, 20, {2, 2, 20, 10}, 20, 10, 0},
      {VIDEO_FORMAT_BGR24VFLIP, 0, 30, 20, {0, 0, 30, 20}, 30, 20, 0},
      {VIDEO_FORMAT_RGB24VFLIP, 1, 30, 20, {0, 2, 30, 18}, 30, 18, 0},
      {VIDEO_FORMAT_YUY2, 1, 32, 16, {0, 0, 0, 0}, 32, 16, 1},
      {VIDEO_FORMAT_UYVY, 0, 32, 16, {2, 0, 30, 16}, 30, 16, 0},
      {VIDEO_FORMAT_NV21, 0, 32, 16, {0, 0, 0, 0}, 32, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto f = Frame(c.format, c.colour, c.w, c.h, c.rect);
    ASSERT_TRUE(ConvertFrameToI420(f.get(), &process, alloc.get(), out.Receive()));
    ASSERT_NE(out.get(), f.get());
    VideoFormat vf{};
    out->GetFormat(&vf);
    EXPECT_EQ(vf, (VideoFormat{VIDEO_FORMAT_I420, c.wantColour, c.wantW, c.wantH}));
    PelamRect r{};
    out->GetRect(&r);
    // The cut has been carried out, so the new frame's rectangle starts at 0,0 and covers it
    // fully.
    EXPECT_EQ(r, (PelamRect{0, 0, int32_t(c.wantW), int32_t(c.wantH)}));
    int32_t rot = 0;
    out->GetRotation(&rot);
    // The rotation is handed on and not applied: width and height are not swapped, and a later
    // stage still has to turn the picture.
    EXPECT_EQ(rot, 90);
    uint32_t len = 0;
    out->GetLength(&len);
    // The length follows the reduced size, for the first case 100 * 74 * 3 / 2 = 11100 bytes.
    EXPECT_EQ(len, c.wantW * c.wantH * 3 / 2);
    // AddRef returns the new count: one reference of the test and this one make 2, so a higher
    // number would reveal a reference kept by the conversion.
    EXPECT_EQ(f->AddRef(), 2u);  // the source gained no reference
    f->Release();
  }
  // The picture's content: a grey BGRA frame becomes grey luma.
  auto grey = Frame(VIDEO_FORMAT_BGRA32, 0, 16, 16, {0, 0, 0, 0});
  uint8_t* d = nullptr;
  grey->GetData(&d);
  std::memset(d, 128, 16 * 16 * 4);
  ASSERT_TRUE(ConvertFrameToI420(grey.get(), &process, alloc.get(), out.Receive()));
  out->GetData(&d);
  EXPECT_NEAR(d[0], 128, 2);
  // Offset 256 is the first U sample behind the 16x16 luma plane; grey has neutral chroma of 128.
  EXPECT_NEAR(d[16 * 16], 128, 2);

  auto rgba = Frame(VIDEO_FORMAT_RGBA32, 0, 16, 16, {0, 0, 0, 0});
  // RGBA frames are refused here, although the helper itself has an operation for that format.
  EXPECT_FALSE(ConvertFrameToI420(rgba.get(), &process, alloc.get(), out.Receive()));
  auto tagged = Frame(VIDEO_FORMAT_BGRA32, 0, 16, 16, {0, 0, 0, 0});
  // A tag other than zero makes the frame unacceptable, even though an untagged frame of this
  // format converts.
  tagged->SetTag(5);
  EXPECT_FALSE(ConvertFrameToI420(tagged.get(), &process, alloc.get(), out.Receive()));
  auto tooSmall = Frame(VIDEO_FORMAT_BGRA32, 0, 16, 16, {0, 0, 0, 0});
  // The picture needs 16 * 16 * 4 = 1024 bytes. The stated length is what counts, not the larger
  // buffer behind it.
  tooSmall->SetLength(100);  // the rectangle's data is not all there
  EXPECT_FALSE(ConvertFrameToI420(tooSmall.get(), &process, alloc.get(), out.Receive()));
}

TEST(FitRectToAspect, Cases) {
  // The rectangles are x, y, width, height. For 4:3 in 1920x1080 the width becomes 1080 * 4 / 3 =
  // 1440 and x moves by (1920 - 1440) / 2 = 240. In the square case the spare 49 columns halve to
  // 24, so x goes from 5 to 29. An aspect with a zero leaves the rectangle as it is.
  struct Case {
    uint32_t a, b;
    PelamRect in, want;
  } cases[] = {
      {4, 3, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}},
      {16, 9, {0, 0, 640, 480}, {0, 60, 640, 360}},
      {16, 9, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {16, 9, {10, 20, 1281, 720}, {10, 20, 1281, 720}},  // within 0.01
      {1, 1, {5, 5, 100, 51}, {29, 5, 51, 51}},
      {16, 0, {0, 0, 64, 48}, {0, 0, 64, 48}},  // no aspect
  };
  for (const auto& c : cases) {
    PelamRect out{};
    FitRectToAspect(c.a, c.b, c.in, &out);
    EXPECT_EQ(out, c.want) << c.a << ":" << c.b;
  }
}

}  // namespace
}  // namespace video_process_test_cases
}  // namespace Pelam
