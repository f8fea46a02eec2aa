// The background replacers: the frame-rate limit, the background handed to the algorithm once,
// the output frame's description, the formats that pass unchanged, and the library replacer,
// which passes every frame (the library has no replacement method). The vision-engine replacer
// runs on the engine's test double.
#include "media/nodes/background_replacers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/engine/bitmap_helpers.h"
#include "media/engine/module_manager.h"
#include "media/engine/rtp_time.h"
#include "media/engine/testlib/fwb_double.h"
#include "platform/module/module.h"

namespace Pelam {
namespace {

// One delivered frame as it looked inside Keeper::Receive. Description and data are copied at that
// moment, because no reference is kept and the allocator may hand the same frame out again later.
// Comparing the pointer tells a passed frame from a replaced one.
struct Got {
  IVideoFrame* frame;  // compared only, not held
  VideoFormat format;
  PelamRect rect;
  int32_t rotation;
  bool hasExtra;
  uint32_t flags;
  uint8_t firstLuma;
  std::vector<uint8_t> bytes;  // the frame's data up to its length
};

// The sink at the end of the chain. It accepts each frame and records it during the call, so a
// test can read got as soon as input_->Receive returns.
class Keeper final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo* extra) override {
    // A null extra gives flags 0, just like information with no flag set, so hasExtra is what
    // tells the two apart.
    Got g{frame, {}, {}, 0, extra != nullptr, extra ? extra->flags : 0, 0, {}};
    frame->GetFormat(&g.format);
    frame->GetRect(&g.rect);
    frame->GetRotation(&g.rotation);
    uint8_t* data = nullptr;
    frame->GetData(&data);
    g.firstLuma = data ? data[0] : 0;
    uint32_t length = 0;
    frame->GetLength(&length);
    if (data != nullptr) g.bytes.assign(data, data + length);
    got.push_back(g);
    return PELAM_OK;
  }
  std::vector<Got> got;
};

class ReplacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mapping has to come before the load, so that the engine's library name resolves to the
    // test double.
    plat::module::map_library("fwbagent.dll", "libfwbdouble.so");
    lib_ = plat::module::load("fwbagent.dll");
    ASSERT_NE(lib_, nullptr);
    // Starts each test with an empty record; counts left by an earlier test would upset checks
    // such as backgroundSetCount being 1.
    reinterpret_cast<fwb_double::ClearFn>(plat::module::symbol(lib_, "FwbDouble_Clear"))();
    record_ = reinterpret_cast<fwb_double::RecordFn>(plat::module::symbol(lib_, "FwbDouble_Record"))();
    ASSERT_EQ(PELAM_OK, CreateVideoFrameAllocator(16, allocator_.Receive()));
    keeper_ = new Keeper;
    keeper_->AddRef();
  }
  void TearDown() override {
    // The nodes give their engine module back before the engine stops.
    input_.Release();
    node_.Release();
    keeper_->Release();
    CModuleManager::Instance().Uninit();
    // The library goes last: record_ was obtained from it and must not be read after this point.
    plat::module::unload(lib_);
  }
  void Make(bool fwb) {
    HRESULT hr = fwb ? CreateVideoBackgroundReplacer_FWB(allocator_.get(), node_.Receive())
                     : CreateVideoBackgroundReplacer(allocator_.get(), node_.Receive());
    ASSERT_EQ(PELAM_OK, hr);
    ASSERT_TRUE(ConnectVideo(node_.get(), static_cast<IVideoInput*>(keeper_)));
    ASSERT_EQ(PELAM_OK, QueryInterfaceAs(node_.get(), input_.Receive()));
  }
  // A frame of the format at W x H (every byte 7), with a rectangle and rotation.
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t w, uint32_t h, PelamRect rect = {0, 0, 0, 0},
                             int32_t rotation = 0, uint32_t colorSpace = 1) {
    CTqnPtr<IVideoFrame> f;
    // The 64 extra bytes are part of the frame's length too, so Got::bytes of a passed frame runs
    // past the picture: for I420 at 64 x 48 it is 4608 + 64 = 4672 bytes.
    const uint32_t bytes = uint32_t(VideoFormatFrameBytes(format, w, h)) + 64;
    EXPECT_EQ(PELAM_OK, allocator_->Alloc(bytes, f.Receive()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::fill(data, data + bytes, 7);
    f->SetLength(bytes);
    const VideoFormat vf{format, colorSpace, w, h};
    f->SetFormat(&vf);
    f->SetRect(&rect);
    f->SetRotation(rotation);
    return f;
  }

  plat::module::module_handle lib_ = nullptr;
  fwb_double::Record* record_ = nullptr;
  CTqnPtr<IVideoFrameAllocator> allocator_;
  CTqnPtr<IVideoBackgroundReplacer> node_;
  CTqnPtr<IVideoInput> input_;
  Keeper* keeper_ = nullptr;
};

// A missing allocator is reported as a general failure, a missing result pointer as an invalid
// argument.
TEST_F(ReplacerTest, CreationNeedsAnAllocator) {
  CTqnPtr<IVideoBackgroundReplacer> r;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundReplacer(nullptr, r.Receive()));
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundReplacer_FWB(nullptr, r.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, CreateVideoBackgroundReplacer_FWB(allocator_.get(), nullptr));
}

TEST_F(ReplacerTest, WithoutBackgroundFramesPassAtMost24PerSecond) {
  for (bool fwb : {false, true}) {
    SCOPED_TRACE(fwb);
    keeper_->got.clear();
    Make(fwb);
    // A second limiter, fed the same times, predicts how many frames get through, so the test does
    // not depend on how the limiter rounds its interval.
    CFrameRateLimiter expected(24.0f);
    size_t allowed = 0;
    std::vector<IVideoFrame*> sent;
    for (int i = 0; i < 60; ++i) {
      // One second of 60 frames per second in whole milliseconds: 1000, 1016, 1033, 1050 and so on
      // up to 1983.
      const uint32_t t = 1000 + uint32_t(i * 1000 / 60);
      auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
      allowed += !expected.ShouldDrop(t);
      const VideoFrameExtraInfo info{60.0f, VIDEO_EXTRA_REPEATED};
      // A dropped frame is no error: Receive reports success whether or not the frame reaches the
      // keeper.
      ASSERT_EQ(PELAM_OK, input_->Receive(f.get(), t, &info));
      // sent grows in step with got, so a larger got means that this very frame was passed. The
      // pointers are compared here, while f is still held, because a later frame could get the
      // same address.
      if (keeper_->got.size() > sent.size()) {
        EXPECT_EQ(f.get(), keeper_->got.back().frame);  // unchanged, its own flags
        EXPECT_EQ(uint32_t(VIDEO_EXTRA_REPEATED), keeper_->got.back().flags);
        sent.push_back(f.get());
      }
    }
    EXPECT_EQ(allowed, keeper_->got.size());
    // If the limiter let everything through, the count above would still match at 60; this bound
    // catches that.
    EXPECT_LT(allowed, 30u);
    EXPECT_EQ(PELAM_E_INVALIDARG, input_->Receive(nullptr, 5000, nullptr));
  }
}

TEST_F(ReplacerTest, BackgroundIsHandedOnceAndTheOutputIsDescribed) {
  Make(true);
  std::vector<uint8_t> bgra(size_t(1920) * 1080 * 4, 0x40);
  plat::win::hbitmap bitmap = util_bgra_to_bitmap(1080, bgra.data(), 1920, 1920 * 4);
  ASSERT_NE(bitmap, nullptr);
  // The bitmap is deleted right after this call and before any frame arrives, so the node must not
  // depend on the caller's handle later on.
  EXPECT_EQ(PELAM_OK, node_->SetBackground(bitmap));
  plat::win::delete_object(bitmap);
  // The refused null leaves the earlier background in place: the next frame still hands over the
  // 1920 x 1080 picture.
  EXPECT_EQ(PELAM_E_INVALIDARG, node_->SetBackground(nullptr));
  EXPECT_EQ(0, record_->backgroundSetCount);  // handed over on the next frame

  // Odd sizes are cut to even ones, 641 x 481 to 640 x 480. The checks below expect this in the
  // output format, in its rectangle and in what the algorithm receives.
  auto f = Frame(VIDEO_FORMAT_I420, 641, 481, {0, 0, 641, 481}, 90, 1);
  const VideoFrameExtraInfo info{30.0f, VIDEO_EXTRA_REPEATED | VIDEO_EXTRA_CONTENT};
  ASSERT_EQ(PELAM_OK, input_->Receive(f.get(), 1000, &info));
  EXPECT_EQ(1, record_->backgroundSetCount);
  EXPECT_EQ(kFwbBgra, record_->background.format);
  EXPECT_EQ(7680, record_->background.stride[0]);
  EXPECT_EQ(1920, record_->background.width);
  EXPECT_EQ(1080, record_->background.height);
  ASSERT_EQ(1u, keeper_->got.size());
  const Got& g = keeper_->got[0];
  // A replaced picture arrives in a frame of its own, not written over the source.
  EXPECT_NE(f.get(), g.frame);
  EXPECT_EQ(uint32_t(VIDEO_FORMAT_I420), g.format.format);
  EXPECT_EQ(1u, g.format.colorSpace);
  EXPECT_EQ(640u, g.format.width);
  EXPECT_EQ(480u, g.format.height);
  EXPECT_EQ((PelamRect{0, 0, 640, 480}), g.rect);
  EXPECT_EQ(90, g.rotation);
  EXPECT_EQ(uint32_t(VIDEO_EXTRA_CONTENT), g.flags);  // bit 1 cleared
  EXPECT_EQ(fwb_double::kOutY, g.firstLuma);
  EXPECT_EQ(640, record_->lastInput.width);
  EXPECT_EQ(480, record_->lastInput.height);

  // Later frames do not hand the background again; an RGB source gives colour space 0, and a
  // frame without information is delivered without.
  auto rgb = Frame(VIDEO_FORMAT_BGR24VFLIP, 64, 48);
  // Times in this test lie 200 ms apart, well over the 42 ms or so between frames at 24 per
  // second, so the rate limit drops none of them.
  ASSERT_EQ(PELAM_OK, input_->Receive(rgb.get(), 1200, nullptr));
  EXPECT_EQ(1, record_->backgroundSetCount);
  ASSERT_EQ(2u, keeper_->got.size());
  // Frame() gave this source colour space 1, so the 0 is set by the node and not copied.
  EXPECT_EQ(0u, keeper_->got[1].format.colorSpace);
  EXPECT_FALSE(keeper_->got[1].hasExtra);
  EXPECT_EQ(kFwbBgr24, record_->lastInput.format);
  EXPECT_LT(record_->lastInput.stride[0], 0);  // bottom-up rows

  // "rgba32", an odd rotation and a rectangle outside the picture pass unchanged.
  auto rgba = Frame(VIDEO_FORMAT_RGBA32, 64, 48);
  ASSERT_EQ(PELAM_OK, input_->Receive(rgba.get(), 1400, nullptr));
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, {0, 0, 0, 0}, 45);
  ASSERT_EQ(PELAM_OK, input_->Receive(turned.get(), 1600, nullptr));
  // Read as offset and size, the rectangle ends at 32 + 64 = 96, beyond the picture's width of 64.
  auto outside = Frame(VIDEO_FORMAT_I420, 64, 48, {32, 0, 64, 48});
  ASSERT_EQ(PELAM_OK, input_->Receive(outside.get(), 1800, nullptr));
  // Two replaced frames and three passed ones; the pointers below show that the last three are the
  // sources themselves.
  ASSERT_EQ(5u, keeper_->got.size());
  EXPECT_EQ(rgba.get(), keeper_->got[2].frame);
  EXPECT_EQ(turned.get(), keeper_->got[3].frame);
  EXPECT_EQ(outside.get(), keeper_->got[4].frame);
}

TEST_F(ReplacerTest, TheVisionEngineReplacerShowsTheBackgroundWhereTheInputShowsTheKey) {
  Make(true);
  auto* script = reinterpret_cast<fwb_double::ScriptFn>(plat::module::symbol(lib_, "FwbDouble_Script"))();
  // The input's top half is filled with 16 below, which works as the key only while the double's
  // script uses the same value.
  ASSERT_EQ(16, script->keyLuma);
  // Background: green 0x90 on the left half, 0x30 on the right (twice the output's size).
  std::vector<uint8_t> bgra(size_t(128) * 64 * 4, 0);
  // Byte 1 of a BGRA pixel is green. Blue, red and alpha stay 0, so the halves differ in green
  // alone.
  for (size_t y = 0; y < 64; ++y)
    for (size_t x = 0; x < 128; ++x) bgra[(y * 128 + x) * 4 + 1] = x < 64 ? 0x90 : 0x30;
  plat::win::hbitmap bitmap = util_bgra_to_bitmap(64, bgra.data(), 128, 128 * 4);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(PELAM_OK, node_->SetBackground(bitmap));
  plat::win::delete_object(bitmap);
  // The top half of the input shows the key luma, the bottom half a person.
  auto f = Frame(VIDEO_FORMAT_I420, 64, 32);
  uint8_t* y = nullptr;
  f->GetData(&y);
  // Rows 0 to 15 get the key and rows 16 to 31 get 200. Only luma is written; the chroma planes
  // keep the 7 from Frame().
  std::fill(y, y + 64 * 16, 16);
  std::fill(y + 64 * 16, y + 64 * 32, 200);
  ASSERT_EQ(PELAM_OK, input_->Receive(f.get(), 1000, nullptr));
  ASSERT_EQ(1u, keeper_->got.size());
  const std::vector<uint8_t>& out = keeper_->got[0].bytes;
  ASSERT_GE(out.size(), size_t(64) * 32 * 3 / 2);
  // Row 5 lies in the key area. With the background at twice the size, output column 10 matches
  // its column 20 (left half, 0x90) and column 50 its column 100 (right half, 0x30).
  EXPECT_EQ(0x90, out[5 * 64 + 10]);
  EXPECT_EQ(0x30, out[5 * 64 + 50]);
  // Row 20 is in the person area, so the double's own luma appears instead of the background.
  EXPECT_EQ(fwb_double::kOutY, out[20 * 64 + 10]);
  // The planes are packed: U starts after 64 * 32 = 2048 luma bytes, and V 512 bytes later at
  // 2560.
  EXPECT_EQ(fwb_double::kOutU, out[64 * 32]);
  EXPECT_EQ(fwb_double::kOutV, out[64 * 32 * 5 / 4]);
}

TEST_F(ReplacerTest, InnerHelperSetsTheBackgroundAtOnce) {
  Make(true);
  CTqnPtr<IInnerBackgroundHelper> helper;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(node_.get(), helper.Receive()));
  std::vector<uint8_t> px(16 * 4 * 2);
  // Stride 64 is 16 pixels of 4 bytes, with 2 rows. Unlike SetBackground, this reaches the
  // algorithm without waiting for a frame.
  EXPECT_EQ(PELAM_OK, helper->SetBackgroundRgba(px.data(), 64, 16, 2));
  EXPECT_EQ(1, record_->backgroundSetCount);
  EXPECT_EQ(kFwbRgba, record_->background.format);
  auto f = Frame(VIDEO_FORMAT_NV12, 64, 48);
  ASSERT_EQ(PELAM_OK, input_->Receive(f.get(), 1000, nullptr));
  ASSERT_EQ(1u, keeper_->got.size());
  EXPECT_NE(f.get(), keeper_->got[0].frame);  // armed by the helper alone
  EXPECT_EQ(1, record_->backgroundSetCount);
}

TEST_F(ReplacerTest, LibraryReplacerPassesFramesWithoutAReplacementMethod) {
  Make(false);
  std::vector<uint8_t> bgra(size_t(32) * 16 * 4, 0x40);
  plat::win::hbitmap bitmap = util_bgra_to_bitmap(16, bgra.data(), 32, 32 * 4);
  ASSERT_NE(bitmap, nullptr);
  // Setting a background succeeds even though this replacer cannot use it; only the inner helper
  // below reports failure.
  EXPECT_EQ(PELAM_OK, node_->SetBackground(bitmap));
  plat::win::delete_object(bitmap);
  CTqnPtr<IInnerBackgroundHelper> helper;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(node_.get(), helper.Receive()));
  EXPECT_EQ(PELAM_E_FAIL, helper->SetBackgroundBgra(bgra.data(), 128, 32, 16));
  for (uint32_t format : {uint32_t(VIDEO_FORMAT_I420), uint32_t(VIDEO_FORMAT_NV12), uint32_t(VIDEO_FORMAT_YV12),
                          uint32_t(VIDEO_FORMAT_RGBA32)}) {
    auto f = Frame(format, 64, 48);
    const size_t before = keeper_->got.size();
    // Each pass adds one frame, so the times run 1000, 1200, 1400, 1600 and the rate limit never
    // hides a frame.
    ASSERT_EQ(PELAM_OK, input_->Receive(f.get(), 1000 + 200 * uint32_t(before), nullptr));
    ASSERT_EQ(before + 1, keeper_->got.size());
    EXPECT_EQ(f.get(), keeper_->got.back().frame) << format;
  }
  EXPECT_EQ(0, record_->backgroundSetCount);  // the vision engine is not involved
}


TEST(LoadBitmapBgraTest, AlphaKeptOnlyForA32BitSection) {
  plat::win::hdc screen = plat::win::get_dc(0);
  // A device-dependent bitmap carries no alpha of its own, so the loader has to report each pixel
  // as opaque.
  plat::win::hbitmap ddb = plat::win::create_compatible_bitmap(screen, 4, 2);
  ASSERT_NE(ddb, nullptr);
  BitmapBgra picture;
  ASSERT_TRUE(LoadBitmapBgra(ddb, &picture));
  EXPECT_EQ(kBackgroundBgra, picture.format);
  EXPECT_EQ(4, picture.width);
  EXPECT_EQ(2, picture.height);
  // Rows are packed: 4 pixels of 4 bytes make 16.
  EXPECT_EQ(16, picture.stride);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(255, picture.pixels[i * 4 + 3]) << i;
  FreeBitmapBgra(&picture);
  // The cleared pointer lets the same picture be filled again by the next load.
  EXPECT_EQ(nullptr, picture.pixels);
  plat::win::delete_object(ddb);

  std::vector<uint8_t> px(3 * 2 * 4, 0x42);
  plat::win::hbitmap section = util_bgra_to_bitmap(2, px.data(), 3, 12);
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(LoadBitmapBgra(section, &picture));
  // The section's own alpha, 0x42, comes through and is not forced to 255.
  EXPECT_EQ(0x42, picture.pixels[3]);
  FreeBitmapBgra(&picture);
  plat::win::delete_object(section);

  plat::win::hdc mem = plat::win::create_compatible_dc(screen);
  // A handle of the wrong kind, here a device context, is refused just like a null one.
  EXPECT_FALSE(LoadBitmapBgra(reinterpret_cast<plat::win::hbitmap>(mem), &picture));
  EXPECT_FALSE(LoadBitmapBgra(nullptr, &picture));
  plat::win::delete_dc(mem);
  plat::win::release_dc(0, screen);
}

}  // namespace
}  // namespace Pelam
