// The background extract helper, the extractor, the inner chain and the smart replacer: first
// with the processing library as it is (it has no background extraction, method 14, so every
// detection and extraction fails and frames must pass unchanged), then with a recording library
// object that forwards every other method to the real one and scripts method 14.
#include "media/nodes/background_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/util/yuv_picture.h"
#include "media/engine/bitmap_helpers.h"
#include "media/engine/module_manager.h"
#include "media/engine/vpp_testing.h"
#include "media/nodes/background_smart_replacer.h"

namespace Pelam {
namespace {

class Sink final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    got.push_back(frame);
    return PELAM_OK;
  }
  std::vector<IVideoFrame*> got;  // compared only
};

class Choice final : public IVideoBackgroundSmartReplacerCallback {
 public:
  void OnBackgroundChoice(bool replacer, const ExtractionColor*) override { calls.push_back(replacer); }
  std::vector<bool> calls;
};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PELAM_OK, CreateVideoFrameAllocator(16, allocator_.Receive()));
    sink_ = new Sink;
    sink_->AddRef();
  }
  void TearDown() override {
    sink_->Release();
    CModuleManager::Instance().Uninit();
  }
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t w, uint32_t h, int32_t rotation = 0) {
    CTqnPtr<IVideoFrame> f;
    const uint32_t bytes = uint32_t(VideoFormatFrameBytes(format, w, h));
    EXPECT_EQ(PELAM_OK, allocator_->Alloc(bytes, f.Receive()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::fill(data, data + bytes, 90);
    f->SetLength(bytes);
    const VideoFormat vf{format, 0, w, h};
    const PelamRect whole{0, 0, 0, 0};  // a recycled frame keeps its last rectangle otherwise
    f->SetFormat(&vf);
    f->SetRect(&whole);
    f->SetRotation(rotation);
    return f;
  }
  static uint32_t Refs(IVideoFrame* f) {
    f->AddRef();
    return f->Release();
  }

  CTqnPtr<IVideoFrameAllocator> allocator_;
  Sink* sink_ = nullptr;
};

TEST_F(ExtractTest, HelperArgumentsAndLibraryFailure) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, CreateVideoBackgroundExtractHelper(nullptr));
  auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
  ExtractionColor c;
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->DetectColor(nullptr, &c));
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 1.5f, 0.5f, &c));
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 0.5f, -0.1f, &c));
  EXPECT_EQ(0, c.detected);  // refused before anything was set
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(f.get(), &c));
  EXPECT_EQ(255, c.detected);
  c.detected = 7;
  uint8_t keyable = 9;
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColorEx(f.get(), &keyable, &c));
  EXPECT_EQ(7, c.detected);
  EXPECT_EQ(9, keyable);
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  EXPECT_EQ(PELAM_E_FAIL, helper->SampleColor(turned.get(), 0.5f, 0.5f, &c));
  auto mjpg = Frame(VIDEO_FORMAT_RGBA32, 64, 48);
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(mjpg.get(), &c));
}

TEST_F(ExtractTest, ExtractorPassesFramesUntilConfiguredAndWhenExtractionFails) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundExtractor(nullptr, extractor.Receive()));
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));

  ExtractionColor c;
  EXPECT_EQ(PELAM_E_FAIL, extractor->SampleColor(0.5f, 0.5f, &c));  // no frame yet
  EXPECT_EQ(PELAM_E_FAIL, extractor->DetectColor(&c));
  EXPECT_EQ(PELAM_OK, extractor->SetOption(3));
  auto a = Frame(VIDEO_FORMAT_I420, 640, 360);
  ASSERT_EQ(PELAM_OK, input->Receive(a.get(), 1, nullptr));
  ASSERT_EQ(1u, sink_->got.size());
  EXPECT_EQ(a.get(), sink_->got[0]);  // SetOption alone does not configure
  EXPECT_EQ(2u, Refs(a.get()));       // ours and the held one
  EXPECT_EQ(PELAM_E_FAIL, extractor->DetectColor(&c));  // the library has no detection

  EXPECT_EQ(PELAM_OK, extractor->SetColor(&c));
  EXPECT_EQ(PELAM_E_INVALIDARG, extractor->SetBackground(nullptr));
  auto b = Frame(VIDEO_FORMAT_NV12, 650, 360);
  ASSERT_EQ(PELAM_OK, input->Receive(b.get(), 2, nullptr));
  EXPECT_EQ(b.get(), sink_->got.back());  // the failed extraction is not reported
  EXPECT_EQ(1u, Refs(a.get()));            // the earlier frame was let go
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  ASSERT_EQ(PELAM_OK, input->Receive(turned.get(), 3, nullptr));
  EXPECT_EQ(turned.get(), sink_->got.back());
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));

  // Disconnecting the producer side lets the held frame go.
  EXPECT_EQ(2u, Refs(turned.get()));
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), guard.Receive()));
  guard->OnConnect();
  EXPECT_EQ(1u, Refs(turned.get()));
  guard->OnDisconnect();
}

TEST_F(ExtractTest, InnerChainTakesOneNode) {
  CVideoOutput owner;
  ASSERT_EQ(PELAM_OK, owner.Connect(static_cast<IVideoInput*>(sink_)));
  {
    CVideoInnerChain chain(&owner);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(PELAM_E_NOINTERFACE, chain.QueryInterface(IVideoOutput::kIID, &p));
    EXPECT_EQ(nullptr, p);
    auto a = Frame(VIDEO_FORMAT_I420, 64, 48);
    chain.Forward(a.get(), 1, nullptr);  // empty: nothing happens
    EXPECT_TRUE(sink_->got.empty());

    CTqnPtr<IVideoBackgroundReplacer> first, second;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), first.Receive()));
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), second.Receive()));
    EXPECT_TRUE(chain.Attach(first.get()));
    EXPECT_FALSE(chain.Attach(second.get()));
    chain.Forward(a.get(), 1000, nullptr);
    ASSERT_EQ(1u, sink_->got.size());
    EXPECT_EQ(a.get(), sink_->got[0]);  // through the node (no background) to the owner's port
  }
  owner.Disconnect();
}

TEST_F(ExtractTest, SmartReplacerWithoutAnAnswerPassesFrames) {
  Choice choice;
  CTqnPtr<IVideoBackgroundSmartReplacer> smart;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundSmartReplacer(nullptr, &choice, smart.Receive()));
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundSmartReplacer(allocator_.get(), &choice, smart.Receive()));
  ASSERT_TRUE(ConnectVideo(smart.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(smart.get(), input.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, smart->SetBackground(nullptr));
  for (uint32_t t = 1; t <= 3; ++t) {
    auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), t, nullptr));
    EXPECT_EQ(f.get(), sink_->got.back());
  }
  EXPECT_EQ(3u, sink_->got.size());
  EXPECT_TRUE(choice.calls.empty());  // the question failed every time: nothing chosen
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));
}


// ---- with a recording library object ----

struct VppLog {
  bool keyable = false;
  int sets[256] = {};  // method-14 parameters set, by parameter
  int32_t sampleX = -1, sampleY = -1, pictureWidth = 0, pictureHeight = 0;
  int32_t backgroundWidth = 0;
  int extractions = 0;
  int32_t dstWidth = 0, dstHeight = 0, dstStride = 0;
};
VppLog g_vpp;

class RecordingVpp final : public hvqIVpp {
 public:
  explicit RecordingVpp(hvqIVpp* real) : real_(real) {}
  ~RecordingVpp() override { hvqRelease(real_); }
  hvq::Result Init(void* params, int reserved) override { return real_->Init(params, reserved); }
  hvq::Result Uninit() override { return real_->Uninit(); }
  hvq::Result Process(int method, hvqPictureRecord* src, hvqPictureRecord* dst) override {
    if (method != 14) return real_->Process(method, src, dst);
    ++g_vpp.extractions;
    g_vpp.dstWidth = dst->width;
    g_vpp.dstHeight = dst->height;
    g_vpp.dstStride = dst->stride[0];
    std::memset(dst->plane[0], 0x33, size_t(dst->stride[0]));  // the first row, recognisable
    return 0;
  }
  hvq::Result SetParam(int method, int type, void* value) override { return real_->SetParam(method, type, value); }
  hvq::Result SetParam(int packed, void* value) override {
    if ((packed & 0xFFFFFF) != 14) return real_->SetParam(packed, value);
    const int param = (packed >> 24) & 0xFF;
    ++g_vpp.sets[param];
    auto* pic = static_cast<hvqPictureRecord*>(value);
    if (param == 0) g_vpp.backgroundWidth = pic->width;
    if (param == 2 || param == 3) {
      auto* block = static_cast<int32_t*>(pic->paramBlock);  // x, y, word, three colour bytes
      g_vpp.sampleX = block[0];
      g_vpp.sampleY = block[1];
      g_vpp.pictureWidth = pic->width;
      g_vpp.pictureHeight = pic->height;
      block[2] = (g_vpp.keyable ? 1 << 27 : 0) | 0x55;
      const uint8_t colour[3] = {10, 20, 30};
      std::memcpy(&block[3], colour, 3);
    }
    return 0;
  }
  hvq::Result GetParam(int method, int type, void* out) override { return real_->GetParam(method, type, out); }
  hvq::Result GetParam(int packed, void* out) override { return real_->GetParam(packed, out); }
  hvq::Result SetOption(int id, void* value, void* extra) override { return real_->SetOption(id, value, extra); }

 private:
  hvqIVpp* real_;
};

int32_t MakeRecordingVpp(hvqIVpp** out) {
  hvqIVpp* real = nullptr;
  const int32_t r = hvqCreateVpp(&real);
  if (r != 0 || real == nullptr) return r != 0 ? r : -1;
  *out = new RecordingVpp(real);
  return 0;
}

class RecordedTest : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    g_vpp = VppLog();
    SetVppFactoryForTesting(&MakeRecordingVpp);
  }
  void TearDown() override {
    SetVppFactoryForTesting(nullptr);
    ExtractTest::TearDown();
  }
  plat::win::hbitmap Bitmap(int32_t w, int32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0x20);
    return util_bgra_to_bitmap(h, px.data(), w, w * 4);
  }
};

TEST_F(RecordedTest, HelperSamplesAtThePointOfTheVisiblePicture) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  auto f = Frame(VIDEO_FORMAT_I420, 60, 40);
  ExtractionColor c;
  ASSERT_EQ(PELAM_OK, helper->SampleColor(f.get(), 0.5f, 0.25f, &c));
  EXPECT_EQ(30, g_vpp.sampleX);
  EXPECT_EQ(10, g_vpp.sampleY);
  EXPECT_EQ(64, g_vpp.pictureWidth);  // the working size, rounded up to 16
  EXPECT_EQ(48, g_vpp.pictureHeight);
  EXPECT_EQ(255, c.detected);
  EXPECT_EQ((std::vector<int>{10, 20, 30}), std::vector<int>(c.colour, c.colour + 3));
  auto turned = Frame(VIDEO_FORMAT_NV12, 60, 40, 90);
  ASSERT_EQ(PELAM_OK, helper->DetectColor(turned.get(), &c));
  EXPECT_EQ(48, g_vpp.pictureWidth);  // turned
  EXPECT_EQ(64, g_vpp.pictureHeight);
  uint8_t keyable = 0;
  g_vpp.keyable = true;
  ASSERT_EQ(PELAM_OK, helper->DetectColorEx(f.get(), &keyable, &c));
  EXPECT_EQ(1, keyable);
}

TEST_F(RecordedTest, ExtractorOutputSizesAndTheLastBackground) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));
  plat::win::hbitmap first = Bitmap(8, 4), second = Bitmap(16, 2);
  ASSERT_EQ(PELAM_OK, extractor->SetBackground(first));
  ASSERT_EQ(PELAM_OK, extractor->SetBackground(second));
  plat::win::delete_object(first);
  plat::win::delete_object(second);
  struct Case {
    uint32_t w, h, ow, oh;
  };
  for (const Case& c : {Case{640, 360, 640, 368}, Case{650, 360, 672, 368}}) {
    auto f = Frame(VIDEO_FORMAT_I420, c.w, c.h);
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), 1, nullptr));
    ASSERT_FALSE(sink_->got.empty());
    IVideoFrame* out = sink_->got.back();
    EXPECT_NE(f.get(), out);
    VideoFormat vf{};
    PelamRect rect{};
    out->GetFormat(&vf);
    out->GetRect(&rect);
    EXPECT_EQ(uint32_t(VIDEO_FORMAT_I420), vf.format);
    EXPECT_EQ(c.ow, vf.width);
    EXPECT_EQ(c.oh, vf.height);
    EXPECT_EQ((PelamRect{0, 0, int32_t(c.w), int32_t(c.h)}), rect);
    EXPECT_EQ(int32_t(c.ow), g_vpp.dstStride);
  }
  EXPECT_EQ(1, g_vpp.sets[0]);  // only the last background, once
  EXPECT_EQ(16, g_vpp.backgroundWidth);
  EXPECT_EQ(2, g_vpp.extractions);
}

TEST_F(RecordedTest, SmartReplacerChoosesOnceAndHandsTheBackgroundOver) {
  for (bool keyable : {true, false}) {
    SCOPED_TRACE(keyable);
    g_vpp = VppLog();
    g_vpp.keyable = keyable;
    sink_->got.clear();
    Choice choice;
    CTqnPtr<IVideoBackgroundSmartReplacer> smart;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundSmartReplacer(allocator_.get(), &choice, smart.Receive()));
    ASSERT_TRUE(ConnectVideo(smart.get(), static_cast<IVideoInput*>(sink_)));
    CTqnPtr<IVideoInput> input;
    ASSERT_EQ(PELAM_OK, QueryInterfaceAs(smart.get(), input.Receive()));
    plat::win::hbitmap bg = Bitmap(16, 8);
    ASSERT_EQ(PELAM_OK, smart->SetBackground(bg));
    plat::win::delete_object(bg);
    for (uint32_t t = 1000; t <= 1400; t += 200) {
      auto f = Frame(VIDEO_FORMAT_I420, 64, 48);
      ASSERT_EQ(PELAM_OK, input->Receive(f.get(), t, nullptr));
    }
    EXPECT_EQ(std::vector<bool>{!keyable}, choice.calls);  // once, with the choice
    EXPECT_EQ(3u, sink_->got.size());                       // through the chain to our port
    if (keyable) {
      EXPECT_EQ(1, g_vpp.sets[0]);  // the background reached the extractor in the first call
      EXPECT_EQ(16, g_vpp.backgroundWidth);
      EXPECT_EQ(3, g_vpp.extractions);
    } else {
      EXPECT_EQ(0, g_vpp.extractions);  // the library replacer passes frames
    }
    auto* node = static_cast<CVideoBackgroundSmartReplacer*>(smart.get());
    CTqnPtr<IVideoBackgroundReplacer> another;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), another.Receive()));
    EXPECT_FALSE(node->Chain()->Attach(another.get()));
  }
}

}  // namespace
}  // namespace Pelam
