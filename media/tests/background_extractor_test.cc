// The background extract helper, the extractor, the inner chain and the smart replacer: first
// with the processing library as it is (its background extraction, method 14, finds no key
// colour in the plain grey test frames, so every detection fails, and frames it is not asked to
// process pass unchanged), then with a recording library object that forwards every other
// method to the real one and scripts method 14 (refused extractions among it).
#include "media/nodes/background_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/util/yuv_picture.h"
#include "media/engine/bitmap_helpers.h"
#include "media/engine/module_manager.h"
#include "media/engine/vpp_testing.h"
#include "media/nodes/background_smart_replacer.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

// End of the chain under test. It stores bare pointers and takes no reference, so the counts that
// Refs reports are those of the nodes and the test alone. Compare an entry while the frame is
// still held, because a recycled frame can come back at the same address.
class Sink final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // The object has two bases, so the cast picks the IVideoInput part of it; other interfaces are
    // left to the base class.
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    got.push_back(frame);
    return PELAM_OK;
  }
  std::vector<IVideoFrame*> got;  // compared only
};

// Keeps the answers in order: true when the replacer was chosen, false for the extractor. The
// length of the list shows how often a choice was announced.
class Choice final : public IVideoBackgroundSmartReplacerCallback {
 public:
  void OnBackgroundChoice(bool replacer, const ExtractionColor*) override { calls.push_back(replacer); }
  std::vector<bool> calls;
};

// Base of all the tests here. The nodes are locals of the test bodies, so they are gone before
// TearDown runs, while allocator_ is a member and outlives them.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PELAM_OK, CreateVideoFrameAllocator(16, allocator_.Receive()));
    // The sink is counted by hand: this reference keeps it alive while nodes connect and
    // disconnect, and TearDown gives it back.
    sink_ = new Sink;
    sink_->AddRef();
  }
  void TearDown() override {
    sink_->Release();
    CModuleManager::Instance().Uninit();
  }
  // noise: bytes of a fixed pseudo-random sequence instead of a flat grey, a picture in which
  // the extraction finds no smooth region to take a key colour from.
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t w, uint32_t h, int32_t rotation = 0, bool noise = false) {
    CTqnPtr<IVideoFrame> f;
    const uint32_t bytes = uint32_t(VideoFormatFrameBytes(format, w, h));
    EXPECT_EQ(PELAM_OK, allocator_->Alloc(bytes, f.Receive()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::fill(data, data + bytes, 90);
    if (noise) {
      // A fixed seed gives the same noise on each run. The byte is taken from bits 16 to 23
      // because the low bits of such a generator repeat after very few steps.
      uint32_t s = 12345;
      for (uint32_t i = 0; i < bytes; ++i) {
        s = s * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(s >> 16);
      }
    }
    // The length must match the layout, since a node compares it with the format before reading; a
    // short length makes the extractor pass the frame on.
    f->SetLength(bytes);
    const VideoFormat vf{format, 0, w, h};
    const PelamRect whole{0, 0, 0, 0};  // a recycled frame keeps its last rectangle otherwise
    f->SetFormat(&vf);
    f->SetRect(&whole);
    f->SetRotation(rotation);
    return f;
  }
  // Release returns the count left, so adding a reference and dropping it reads the count without
  // changing it. The caller's own reference is included: 1 means that nobody else holds the frame.
  static uint32_t Refs(IVideoFrame* f) {
    f->AddRef();
    return f->Release();
  }

  CTqnPtr<IVideoFrameAllocator> allocator_;
  Sink* sink_ = nullptr;
};

// Runs against the real library. It separates bad arguments, refused before any output is touched,
// from a failed detection or an unsupported frame, and pins down what a failure leaves in the
// outputs.
TEST_F(ExtractTest, HelperArgumentsAndLibraryFailure) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, CreateVideoBackgroundExtractHelper(nullptr));
  auto f = Frame(VIDEO_FORMAT_I420, 64, 48, 0, true);
  ExtractionColor c;
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->DetectColor(nullptr, &c));
  // Coordinates are fractions of the picture. 1.5 and -0.1 lie outside 0 to 1, one checked per
  // axis.
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 1.5f, 0.5f, &c));
  EXPECT_EQ(PELAM_E_INVALIDARG, helper->SampleColor(f.get(), 0.5f, -0.1f, &c));
  EXPECT_EQ(0, c.detected);  // refused before anything was set
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(f.get(), &c));
  EXPECT_EQ(255, c.detected);
  // Marker values for the next call: DetectColor writes 255 to detected even when it fails, while
  // DetectColorEx has to leave both of its outputs alone on failure.
  c.detected = 7;
  uint8_t keyable = 9;
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColorEx(f.get(), &keyable, &c));
  EXPECT_EQ(7, c.detected);
  EXPECT_EQ(9, keyable);
  // A 45 degree frame is a well-formed argument that cannot be worked on, so the code is a failure
  // and not an invalid argument.
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  EXPECT_EQ(PELAM_E_FAIL, helper->SampleColor(turned.get(), 0.5f, 0.5f, &c));
  // RGBA32 is not among the formats the colour helper takes, although BGRA32 is.
  auto mjpg = Frame(VIDEO_FORMAT_RGBA32, 64, 48);
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(mjpg.get(), &c));
}

// Follows the extractor from unconfigured to configured and checks, by reference counts, that it
// holds just the latest frame. That held frame is what SampleColor and DetectColor work on, so
// both fail before the first Receive.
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
  auto a = Frame(VIDEO_FORMAT_I420, 640, 360, 0, true);
  ASSERT_EQ(PELAM_OK, input->Receive(a.get(), 1, nullptr));
  ASSERT_EQ(1u, sink_->got.size());
  EXPECT_EQ(a.get(), sink_->got[0]);  // SetOption alone does not configure
  EXPECT_EQ(2u, Refs(a.get()));       // ours and the held one
  EXPECT_EQ(PELAM_E_FAIL, extractor->DetectColor(&c));  // no smooth region in a noise frame

  // A colour counts as configuration, so from here on the next frame passes because of its 45
  // degree turn and not for want of settings.
  EXPECT_EQ(PELAM_OK, extractor->SetColor(&c));
  EXPECT_EQ(PELAM_E_INVALIDARG, extractor->SetBackground(nullptr));
  auto turned = Frame(VIDEO_FORMAT_I420, 64, 48, 45);
  ASSERT_EQ(PELAM_OK, input->Receive(turned.get(), 3, nullptr));
  EXPECT_EQ(turned.get(), sink_->got.back());  // not a quarter turn: never extracted
  EXPECT_EQ(1u, Refs(a.get()));                // the earlier frame was let go
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));

  // Disconnecting the producer side lets the held frame go.
  EXPECT_EQ(2u, Refs(turned.get()));
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), guard.Receive()));
  // The held frame goes at OnConnect already, as the count is checked before OnDisconnect; the
  // second call merely completes the pair.
  guard->OnConnect();
  EXPECT_EQ(1u, Refs(turned.get()));
  guard->OnDisconnect();
}

// The chain hosts a single node inside another node: Forward hands the frame to that node, whose
// output comes back through the chain to the owner's port.
TEST_F(ExtractTest, InnerChainTakesOneNode) {
  CVideoOutput owner;
  ASSERT_EQ(PELAM_OK, owner.Connect(static_cast<IVideoInput*>(sink_)));
  {
    // The chain works through a bare pointer to owner, so it lives in an inner scope and is
    // destroyed first.
    CVideoInnerChain chain(&owner);
    // Non-null on purpose, so that the check below shows the output being cleared when the
    // interface is refused.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(PELAM_E_NOINTERFACE, chain.QueryInterface(IVideoOutput::kIID, &p));
    EXPECT_EQ(nullptr, p);
    auto a = Frame(VIDEO_FORMAT_I420, 64, 48);
    chain.Forward(a.get(), 1, nullptr);  // empty: nothing happens
    EXPECT_TRUE(sink_->got.empty());

    CTqnPtr<IVideoBackgroundReplacer> first, second;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), first.Receive()));
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), second.Receive()));
    // The first node stays in place; a second Attach is turned down and does not replace it.
    EXPECT_TRUE(chain.Attach(first.get()));
    EXPECT_FALSE(chain.Attach(second.get()));
    chain.Forward(a.get(), 1000, nullptr);
    ASSERT_EQ(1u, sink_->got.size());
    EXPECT_EQ(a.get(), sink_->got[0]);  // through the node (no background) to the owner's port
  }
  // Drops the owner's hold on the sink before TearDown gives up the fixture's reference.
  owner.Disconnect();
}

// With noise frames the real library finds no key colour, so the question of which node to use is
// never answered. Frames must still flow unchanged and the callback must stay silent.
TEST_F(ExtractTest, SmartReplacerWithoutAnAnswerPassesFrames) {
  Choice choice;
  CTqnPtr<IVideoBackgroundSmartReplacer> smart;
  EXPECT_EQ(PELAM_E_FAIL, CreateVideoBackgroundSmartReplacer(nullptr, &choice, smart.Receive()));
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundSmartReplacer(allocator_.get(), &choice, smart.Receive()));
  ASSERT_TRUE(ConnectVideo(smart.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(smart.get(), input.Receive()));
  EXPECT_EQ(PELAM_E_INVALIDARG, smart->SetBackground(nullptr));
  // The frame lives for one pass, so the pointer comparison is made inside the loop while it is
  // still held.
  for (uint32_t t = 1; t <= 3; ++t) {
    auto f = Frame(VIDEO_FORMAT_I420, 64, 48, 0, true);
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), t, nullptr));
    EXPECT_EQ(f.get(), sink_->got.back());
  }
  EXPECT_EQ(3u, sink_->got.size());
  EXPECT_TRUE(choice.calls.empty());  // the question failed every time: nothing chosen
  EXPECT_EQ(PELAM_E_INVALIDARG, input->Receive(nullptr, 4, nullptr));
}


// ---- with a recording library object ----

struct VppLog {
  // The scripted answer to a detection: whether the picture is reported as suitable for keying.
  bool keyable = false;
  bool refuseExtraction = false;  // method 14's Process refuses as before a key colour
  // Indexed by the top byte of the packed parameter number, hence 256 entries.
  int sets[256] = {};  // method-14 parameters set, by parameter
  // -1 stands for no sampling since the last reset, as a real position is never negative.
  int32_t sampleX = -1, sampleY = -1, pictureWidth = 0, pictureHeight = 0;
  int32_t backgroundWidth = 0;
  int extractions = 0;
  int32_t dstWidth = 0, dstHeight = 0, dstStride = 0;
  // Copied by value, but its plane pointers still lead into the source frame, so compare them
  // while that frame is held.
  hvqPictureRecord src{};            // the last extraction's source record
  // These are real copies, since the picture belongs to the caller of SetParam and need not last
  // beyond the call.
  std::vector<uint8_t> planar[3];    // the planar picture of the last detection or sampling
  int32_t planarStride = 0;
};
// Global because the factory hook is a plain function with no argument for a context. Tests that
// run several rounds reset it themselves.
VppLog g_vpp;

// Stands in front of a real library object. Processing calls and packed parameters of method 14
// are recorded and answered here; the rest goes to the real object, so other nodes behave as
// usual.
class RecordingVpp final : public hvqIVpp {
 public:
  // Takes over the caller's reference to the real object; the destructor releases it.
  explicit RecordingVpp(hvqIVpp* real) : real_(real) {}
  ~RecordingVpp() override { hvqRelease(real_); }
  hvq::Result Init(void* params, int reserved) override { return real_->Init(params, reserved); }
  hvq::Result Uninit() override { return real_->Uninit(); }
  hvq::Result Process(int method, hvqPictureRecord* src, hvqPictureRecord* dst) override {
    if (method != 14) return real_->Process(method, src, dst);
    // Counted before the refusal, so a refused extraction still shows as 1 and can be told from
    // one that was never asked for.
    ++g_vpp.extractions;
    if (g_vpp.refuseExtraction) return 0xfb8afff5u;
    // The source record and target sizes are kept for the tests; the source pixels are not read.
    g_vpp.src = *src;
    g_vpp.dstWidth = dst->width;
    g_vpp.dstHeight = dst->height;
    g_vpp.dstStride = dst->stride[0];
    // Fills stride[0] bytes, one row of the first plane, and leaves the rest of the target as it
    // was.
    std::memset(dst->plane[0], 0x33, size_t(dst->stride[0]));  // the first row, recognisable
    return 0;
  }
  hvq::Result SetParam(int method, int type, void* value) override { return real_->SetParam(method, type, value); }
  hvq::Result SetParam(int packed, void* value) override {
    // The low 24 bits name the method and the top 8 the parameter: 0x0200000E is parameter 2 of
    // method 14. Numbers for other methods are passed on still packed.
    if ((packed & 0xFFFFFF) != 14) return real_->SetParam(packed, value);
    const int param = (packed >> 24) & 0xFF;
    ++g_vpp.sets[param];
    auto* pic = static_cast<hvqPictureRecord*>(value);
    // Parameter 0 carries the background picture; its width is enough to tell which of two bitmaps
    // arrived.
    if (param == 0) g_vpp.backgroundWidth = pic->width;
    // Both parameters bring a picture and a block that works in two directions: the position is
    // read from it, and the answer word and colour are written back into it.
    if (param == 2 || param == 3) {
      auto* block = static_cast<int32_t*>(pic->paramBlock);  // x, y, word, three colour bytes
      g_vpp.sampleX = block[0];
      g_vpp.sampleY = block[1];
      g_vpp.pictureWidth = pic->width;
      g_vpp.pictureHeight = pic->height;
      g_vpp.planarStride = pic->stride[0];
      // Whole rows are copied, padding included, so a pixel is found at y * planarStride + x.
      for (int k = 0; k < 3; ++k)
        g_vpp.planar[k].assign(pic->plane[k], pic->plane[k] + size_t(pic->stride[0]) * size_t(pic->height));
      // Bit 27 is the keyable answer. The other bits stay set either way, so a reader that tested
      // the whole word for non-zero would take 0x55 for a yes.
      block[2] = (g_vpp.keyable ? 1 << 27 : 0) | 0x55;
      const uint8_t colour[3] = {10, 20, 30};
      // The colour is three single bytes at the start of the fourth word, not three words, hence
      // the byte copy.
      std::memcpy(&block[3], colour, 3);
    }
    // Success in all cases: with this object a detection or sampling always yields the colour 10,
    // 20, 30.
    return 0;
  }
  hvq::Result GetParam(int method, int type, void* out) override { return real_->GetParam(method, type, out); }
  hvq::Result GetParam(int packed, void* out) override { return real_->GetParam(packed, out); }
  hvq::Result SetOption(int id, void* value, void* extra) override { return real_->SetOption(id, value, extra); }

 private:
  // Owned; released in the destructor.
  hvqIVpp* real_;
};

// Has the shape of the library's own create function. An error code is handed through, and success
// without an object becomes -1, so the caller never receives a null object with a zero result.
int32_t MakeRecordingVpp(hvqIVpp** out) {
  hvqIVpp* real = nullptr;
  const int32_t r = hvqCreateVpp(&real);
  if (r != 0 || real == nullptr) return r != 0 ? r : -1;
  *out = new RecordingVpp(real);
  return 0;
}

// The same fixture with the recording object in place of the library.
class RecordedTest : public ExtractTest {
 protected:
  void SetUp() override {
    // The hook is set before the test body creates any node, so that library objects made there
    // are recording ones.
    ExtractTest::SetUp();
    g_vpp = VppLog();
    SetVppFactoryForTesting(&MakeRecordingVpp);
  }
  void TearDown() override {
    // The hook is global, so it is cleared here; otherwise later tests meant for the real library
    // would get the recording object.
    SetVppFactoryForTesting(nullptr);
    ExtractTest::TearDown();
  }
  // The caller owns the bitmap and must delete it. Rows are w * 4 bytes with no padding.
  plat::win::hbitmap Bitmap(int32_t w, int32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4, 0x20);
    return util_bgra_to_bitmap(h, px.data(), w, w * 4);
  }
};

// The point is taken from the visible picture, while the library sees a picture padded to
// multiples of 16: 60x40 becomes 64x48.
TEST_F(RecordedTest, HelperSamplesAtThePointOfTheVisiblePicture) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  auto f = Frame(VIDEO_FORMAT_I420, 60, 40);
  ExtractionColor c;
  ASSERT_EQ(PELAM_OK, helper->SampleColor(f.get(), 0.5f, 0.25f, &c));
  // 0.5 * 60 = 30 and 0.25 * 40 = 10. Scaling by the padded size would have given 32 and 12.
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
  // Switched on for this call alone; the earlier calls ran with the answer word's keyable bit
  // clear.
  g_vpp.keyable = true;
  ASSERT_EQ(PELAM_OK, helper->DetectColorEx(f.get(), &keyable, &c));
  EXPECT_EQ(1, keyable);
}

// The extraction is attempted and turned down by the library. Receive still reports success and
// the source frame goes out, so a failure does not interrupt the video.
TEST_F(RecordedTest, ExtractorPassesTheFrameOfARefusedExtraction) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));
  ExtractionColor c;
  // Without a colour the frame would pass unconfigured and no extraction would be counted.
  EXPECT_EQ(PELAM_OK, extractor->SetColor(&c));
  g_vpp.refuseExtraction = true;
  auto b = Frame(VIDEO_FORMAT_NV12, 650, 360);
  ASSERT_EQ(PELAM_OK, input->Receive(b.get(), 2, nullptr));
  EXPECT_EQ(1, g_vpp.extractions);
  ASSERT_FALSE(sink_->got.empty());
  EXPECT_EQ(b.get(), sink_->got.back());  // the failed extraction is not reported
}

// Checks the size of extracted frames and that a background replaced before the first frame never
// reaches the library.
TEST_F(RecordedTest, ExtractorOutputSizesAndTheLastBackground) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));
  plat::win::hbitmap first = Bitmap(8, 4), second = Bitmap(16, 2);
  ASSERT_EQ(PELAM_OK, extractor->SetBackground(first));
  ASSERT_EQ(PELAM_OK, extractor->SetBackground(second));
  // Both bitmaps are deleted before any frame arrives, yet the background reaches the library
  // later, so the extractor must not depend on the caller's handle after SetBackground.
  plat::win::delete_object(first);
  plat::win::delete_object(second);
  struct Case {
    uint32_t w, h, ow, oh;
  };
  // Width is rounded up to 32 and height to 16: 640 stays, 650 becomes 672, and 360 becomes 368.
  for (const Case& c : {Case{640, 360, 640, 368}, Case{650, 360, 672, 368}}) {
    auto f = Frame(VIDEO_FORMAT_I420, c.w, c.h);
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), 1, nullptr));
    ASSERT_FALSE(sink_->got.empty());
    IVideoFrame* out = sink_->got.back();
    // A different pointer shows that the extraction result went out and not the source frame.
    EXPECT_NE(f.get(), out);
    VideoFormat vf{};
    PelamRect rect{};
    out->GetFormat(&vf);
    out->GetRect(&rect);
    EXPECT_EQ(uint32_t(VIDEO_FORMAT_I420), vf.format);
    EXPECT_EQ(c.ow, vf.width);
    EXPECT_EQ(c.oh, vf.height);
    // The format carries the padded size and the rectangle the visible one, so a consumer crops
    // 672x368 back to 650x360.
    EXPECT_EQ((PelamRect{0, 0, int32_t(c.w), int32_t(c.h)}), rect);
    EXPECT_EQ(int32_t(c.ow), g_vpp.dstStride);
  }
  EXPECT_EQ(1, g_vpp.sets[0]);  // only the last background, once
  EXPECT_EQ(16, g_vpp.backgroundWidth);
  EXPECT_EQ(2, g_vpp.extractions);
}

// The first detection decides for good: keyable selects the extractor, otherwise the replacer. The
// background is set before that decision and has to be handed to whichever node is created.
TEST_F(RecordedTest, SmartReplacerChoosesOnceAndHandsTheBackgroundOver) {
  for (bool keyable : {true, false}) {
    SCOPED_TRACE(keyable);
    // Both rounds share one SetUp, so the log and the sink's list are cleared by hand; leftovers
    // would spoil the counts of the second round.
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
    // Three frames, at 1000, 1200 and 1400. The first settles the choice; the other two show that
    // it is not asked or announced again.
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
    // The interface has no access to the chain, so the test casts down to the node class. A
    // refused Attach proves that the chosen node already occupies the chain, in either round.
    auto* node = static_cast<CVideoBackgroundSmartReplacer*>(smart.get());
    CTqnPtr<IVideoBackgroundReplacer> another;
    ASSERT_EQ(PELAM_OK, CreateVideoBackgroundReplacer(allocator_.get(), another.Receive()));
    EXPECT_FALSE(node->Chain()->Attach(another.get()));
  }
}

// ---- the colour helper's planar pictures ----

bool Ffmpeg(std::vector<std::string> args) {
  // -y matters because formats sharing a pixel format also share file names: I420 and YV12 both
  // write made_yuv420p, and without it the second run would not overwrite the first.
  std::vector<std::string> argv = {FFMPEG, "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tqn::test::run_program(argv) == 0;
}

// One source picture for every format: random colours, each constant over a 2x2 block, so 4:2:0
// and 4:2:2 chroma hold it exactly.
constexpr int kW = 42, kH = 24, kWw = 48, kWh = 32;  // the working size, rounded up to 16

// Returns packed R, G, B rows without padding. The fixed seed gives the same picture on each run,
// and as both dimensions are even, no 2x2 block crosses an edge.
std::vector<uint8_t> BlockRgb() {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  std::mt19937 rng(7);
  for (int by = 0; by < kH; by += 2)
    for (int bx = 0; bx < kW; bx += 2) {
      // A braced list is evaluated from left to right, so the three draws always land in the same
      // channels.
      const uint8_t c[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      for (int y = by; y < by + 2; ++y)
        for (int x = bx; x < bx + 2; ++x) std::memcpy(&rgb[(size_t(y) * kW + x) * 3], c, 3);
    }
  return rgb;
}

// Encodes one picture in each format with ffmpeg, sends it through the helper and compares the
// planar R, G, B picture the library receives with a reference, padding included.
TEST_F(RecordedTest, ColourHelperConvertsEverySourceFormatLikeFfmpeg) {
  const std::vector<uint8_t> rgb = BlockRgb();
  const std::string src = tqn::test::tmp_path("blocks.rgb");
  ASSERT_TRUE(tqn::test::write_file(src, rgb));
  const std::string dim = std::to_string(kW) + "x" + std::to_string(kH);
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  // code selects the frame format and pixfmt the ffmpeg name for it. Two codes may share a name,
  // in which case the bytes are rearranged below. yuv says whether colours pass through a
  // conversion.
  struct Format {
    uint32_t code;
    const char* pixfmt;
    bool yuv;
  } formats[] = {
      {VIDEO_FORMAT_I420, "yuv420p", true},     {VIDEO_FORMAT_YV12, "yuv420p", true},
      {VIDEO_FORMAT_YUY2, "yuyv422", true},     {VIDEO_FORMAT_UYVY, "uyvy422", true},
      {VIDEO_FORMAT_NV12, "nv12", true},        {VIDEO_FORMAT_NV21, "nv21", true},
      {VIDEO_FORMAT_BGR24, "bgr24", false},     {VIDEO_FORMAT_BGR24VFLIP, "bgr24", false},
      {VIDEO_FORMAT_RGB24, "rgb24", false},     {VIDEO_FORMAT_RGB24VFLIP, "rgb24", false},
      {VIDEO_FORMAT_BGRA32, "bgra", false},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.code);
    const std::string made = tqn::test::tmp_path(std::string("made_") + f.pixfmt);
    std::vector<std::string> enc = {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", dim, "-i", src};
    // Point sampling keeps every block's chroma its own (the filter's flags, as -sws_flags does not
    // reach a scale filter of the graph).
    if (f.yuv) enc.insert(enc.end(), {"-vf", "scale=out_color_matrix=bt601:out_range=tv:flags=neighbor+accurate_rnd"});
    enc.insert(enc.end(), {"-sws_flags", "neighbor+accurate_rnd", "-pix_fmt", f.pixfmt, "-f", "rawvideo", made});
    ASSERT_TRUE(Ffmpeg(enc));
    std::vector<uint8_t> bytes = tqn::test::read_bytes(made);
    ASSERT_FALSE(bytes.empty());
    // The frame's own layout: YV12 keeps V before U; 24-bit rows are padded to 4 bytes, the
    // vflip formats bottom row first.
    if (f.code == VIDEO_FORMAT_YV12) {
      // For 42x24 the luma takes 1008 bytes and each chroma plane 252. ffmpeg writes U at 1008 and
      // V at 1260, so the two are exchanged.
      const size_t y = size_t(kW) * kH, q = y / 4;
      std::vector<uint8_t> swapped(bytes);
      std::memcpy(&swapped[y], &bytes[y + q], q);
      std::memcpy(&swapped[y + q], &bytes[y], q);
      bytes.swap(swapped);
    }
    if (std::string(f.pixfmt) == "bgr24" || std::string(f.pixfmt) == "rgb24") {
      // A row of 42 * 3 = 126 bytes is padded to 128. For a flipped format source row 0 is stored
      // as row 23.
      const size_t row = size_t(kW) * 3, padded = (row + 3) & ~size_t(3);
      const bool flip = f.code == VIDEO_FORMAT_BGR24VFLIP || f.code == VIDEO_FORMAT_RGB24VFLIP;
      std::vector<uint8_t> laid(padded * kH, 0);
      for (int y = 0; y < kH; ++y) std::memcpy(&laid[size_t(flip ? kH - 1 - y : y) * padded], &bytes[y * row], row);
      bytes.swap(laid);
    }
    CTqnPtr<IVideoFrame> frame;
    // Allocation and length both use the final byte count, after any padding was added.
    ASSERT_EQ(PELAM_OK, allocator_->Alloc(uint32_t(bytes.size()), frame.Receive()));
    uint8_t* data = nullptr;
    frame->GetData(&data);
    std::memcpy(data, bytes.data(), bytes.size());
    frame->SetLength(uint32_t(bytes.size()));
    const VideoFormat vf{f.code, 0, kW, kH};  // colour-space word 0: limited range
    const PelamRect whole{0, 0, 0, 0};
    frame->SetFormat(&vf);
    frame->SetRect(&whole);
    frame->SetRotation(0);
    ExtractionColor c;
    ASSERT_EQ(PELAM_OK, helper->DetectColor(frame.get(), &c));
    // The loop below indexes the planes with the fixed working size, so a different stride or
    // height has to stop the test here.
    ASSERT_EQ(kWw, g_vpp.planarStride);
    ASSERT_EQ(kWh, g_vpp.pictureHeight);

    // The reference: the original for RGB sources, ffmpeg's own conversion for YUV ones.
    std::vector<uint8_t> ref(size_t(kW) * kH * 3);  // R, G, B planes
    if (f.yuv) {
      const std::string gbrp = tqn::test::tmp_path(std::string("ref_") + f.pixfmt);
      ASSERT_TRUE(Ffmpeg({"-f", "rawvideo", "-pix_fmt", f.pixfmt, "-s", dim, "-i", made, "-vf",
                          "scale=in_color_matrix=bt601:in_range=tv:flags=neighbor+accurate_rnd+full_chroma_int",
                          "-sws_flags", "accurate_rnd+full_chroma_int", "-pix_fmt", "gbrp", "-f", "rawvideo", gbrp}));
      const std::vector<uint8_t> g = tqn::test::read_bytes(gbrp);
      ASSERT_EQ(ref.size(), g.size());
      const size_t n = size_t(kW) * kH;
      std::memcpy(&ref[0], &g[2 * n], n);  // gbrp: G, B, R
      std::memcpy(&ref[n], &g[0], n);
      std::memcpy(&ref[2 * n], &g[n], n);
    } else {
      // Turns the packed source into three planes, to match the order in which the helper delivers
      // them.
      for (size_t i = 0; i < size_t(kW) * kH; ++i)
        for (int k = 0; k < 3; ++k) ref[size_t(k) * kW * kH + i] = rgb[i * 3 + k];
    }
    // Two YUV conversions may round differently, so 3 levels are allowed there; RGB sources are
    // merely rearranged and must match exactly.
    const int tolerance = f.yuv ? 3 : 0;
    int bad = 0;
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < kWh; ++y)
        for (int x = 0; x < kWw; ++x) {
          const int got = g_vpp.planar[k][size_t(y) * kWw + x];
          const bool inside = x < kW && y < kH;
          const int want = inside ? ref[size_t(k) * kW * kH + size_t(y) * kW + x] : 0;  // zero padding
          // The order of the condition matters: bad rises for each mismatch, but just the first
          // five are printed.
          if (std::abs(got - want) > tolerance && bad++ < 5)
            ADD_FAILURE() << "plane " << k << " at " << x << "," << y << ": " << got << " vs " << want;
        }
    EXPECT_EQ(0, bad);
  }
}

// A bgra32 picture of grey with one marked pixel.
CTqnPtr<IVideoFrame> MarkedBgra(IVideoFrameAllocator* a, int32_t w, int32_t h, int32_t mx, int32_t my,
                                int32_t rotation) {
  CTqnPtr<IVideoFrame> f;
  EXPECT_EQ(PELAM_OK, a->Alloc(uint32_t(w * h * 4), f.Receive()));
  uint8_t* data = nullptr;
  f->GetData(&data);
  // Grey 100 everywhere, alpha included, so that a sample one pixel off reads 100 in all channels
  // and cannot pass for the mark.
  std::fill(data, data + w * h * 4, 100);
  // Rows have no padding, so the pixel starts at (my * w + mx) * 4.
  uint8_t* p = data + (size_t(my) * w + mx) * 4;
  p[0] = 1, p[1] = 2, p[2] = 250;  // B, G, R
  f->SetLength(uint32_t(w * h * 4));
  const VideoFormat vf{VIDEO_FORMAT_BGRA32, 0, uint32_t(w), uint32_t(h)};
  const PelamRect whole{0, 0, 0, 0};
  f->SetFormat(&vf);
  f->SetRect(&whole);
  f->SetRotation(rotation);
  return f;
}

// Checks both the coordinates handed to the library and the pixel found there. The mark has a
// different value in each channel, so a wrong turn, an offset or a swapped channel all fail.
TEST_F(RecordedTest, SamplingFindsTheSpecifiedPixelOfTheTurnedPicture) {
  CTqnPtr<IVideoBackgroundExtractHelper> helper;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractHelper(helper.Receive()));
  // A 60x40 picture (working size 64x48): the source pixel that lands at (0.5, 0.25) of the
  // upright visible picture, for each turn.
  struct Case {
    // Turn by 90: the upright picture is 40x60, so the point is (20, 15). It comes from source x =
    // 15 and y = 39 - 20 = 19.
    int32_t rotation;
    int32_t mx, my;        // the marked source pixel
    // The padding turns with the picture. At 90 the 8 padding rows from the bottom end up on the
    // left, so x = 20 + 8 = 28. At 180 both paddings move to the front: 30 + 4 = 34 and 10 + 8 =
    // 18. At 270 the 4 padding columns end up on top: 15 + 4 = 19.
    int32_t sx, sy;        // where the library is asked to sample
    int32_t width, height;  // the turned working size
  } cases[] = {
      {0, 30, 10, 30, 10, 64, 48},
      {90, 15, 19, 28, 15, 48, 64},
      {180, 29, 29, 34, 18, 64, 48},
      {270, 44, 20, 20, 19, 48, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    auto f = MarkedBgra(allocator_.get(), 60, 40, c.mx, c.my, c.rotation);
    ExtractionColor col;
    ASSERT_EQ(PELAM_OK, helper->SampleColor(f.get(), 0.5f, 0.25f, &col));
    EXPECT_EQ(c.sx, g_vpp.sampleX);
    EXPECT_EQ(c.sy, g_vpp.sampleY);
    ASSERT_EQ(c.width, g_vpp.pictureWidth);
    ASSERT_EQ(c.height, g_vpp.pictureHeight);
    // Rows are planarStride apart, which is the turned working width and not the visible one.
    const size_t at = size_t(g_vpp.sampleY) * g_vpp.planarStride + g_vpp.sampleX;
    // Plane 0 is red, 1 green and 2 blue, the reverse of the byte order in the BGRA source.
    EXPECT_EQ(250, g_vpp.planar[0][at]);
    EXPECT_EQ(2, g_vpp.planar[1][at]);
    EXPECT_EQ(1, g_vpp.planar[2][at]);
  }
  auto slanted = MarkedBgra(allocator_.get(), 60, 40, 0, 0, 45);
  ExtractionColor col;
  EXPECT_EQ(PELAM_E_FAIL, helper->SampleColor(slanted.get(), 0.5f, 0.5f, &col));
  EXPECT_EQ(PELAM_E_FAIL, helper->DetectColor(slanted.get(), &col));
}

// Checks that the extractor gives the library pointers to the rectangle's first pixel inside the
// frame's own memory, for each layout, and that it refuses a frame whose length is too short.
TEST_F(RecordedTest, ExtractionAddressesEveryFormatAtItsRectangle) {
  CTqnPtr<IVideoBackgroundExtractor> extractor;
  ASSERT_EQ(PELAM_OK, CreateVideoBackgroundExtractor(allocator_.get(), extractor.Receive()));
  ASSERT_TRUE(ConnectVideo(extractor.get(), static_cast<IVideoInput*>(sink_)));
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(PELAM_OK, QueryInterfaceAs(extractor.get(), input.Receive()));
  ExtractionColor key;
  // The colour alone turns extraction on; no background is needed for the source record to be
  // filled.
  ASSERT_EQ(PELAM_OK, extractor->SetColor(&key));
  // 62 x 30: 24-bit rows of 186 bytes padded to 188; the rectangle starts at (2, 4).
  constexpr int64_t W = 62, H = 30, S = 188, x = 2, y = 4;
  struct Case {
    uint32_t code;
    int64_t bytes;
    // I420 starts at 4 * 62 + 2 = 250. A flipped 24-bit picture starts in stored row 29 - 4 = 25,
    // at 25 * 188 + 6 = 4706, and its stride is -188 so that rows still run downwards.
    int64_t p0, s0;  // offset and stride of the first plane
    // Plane 1 is U in both planar formats: at 1860 + 2 * 31 + 1 = 1923 for I420, but at 2388 for
    // YV12, where the 465 bytes of V come first. NV12 and NV21 share one interleaved plane at 1860
    // + 124 + 2 = 1986.
    int64_t p1, s1;  // of the second (-1: not checked)
  } cases[] = {
      {VIDEO_FORMAT_I420, W * H * 3 / 2, y * W + x, W, W * H + (y / 2) * (W / 2) + x / 2, W / 2},
      {VIDEO_FORMAT_YV12, W * H * 3 / 2, y * W + x, W, W * H + (W / 2) * (H / 2) + (y / 2) * (W / 2) + x / 2, W / 2},
      {VIDEO_FORMAT_YUY2, W * H * 2, y * 2 * W + 2 * x, 2 * W, -1, 0},
      {VIDEO_FORMAT_UYVY, W * H * 2, y * 2 * W + 2 * x, 2 * W, -1, 0},
      {VIDEO_FORMAT_BGR24, S * H, y * S + 3 * x, S, -1, 0},
      {VIDEO_FORMAT_BGR24VFLIP, S * H, (H - 1) * S - y * S + 3 * x, -S, -1, 0},
      {VIDEO_FORMAT_RGB24, S * H, y * S + 3 * x, S, -1, 0},
      {VIDEO_FORMAT_RGB24VFLIP, S * H, (H - 1) * S - y * S + 3 * x, -S, -1, 0},
      {VIDEO_FORMAT_BGRA32, W * H * 4, y * 4 * W + 4 * x, 4 * W, -1, 0},
      {VIDEO_FORMAT_NV12, W * H * 3 / 2, y * W + x, W, W * H + (y / 2) * W + x, W},
      {VIDEO_FORMAT_NV21, W * H * 3 / 2, y * W + x, W, W * H + (y / 2) * W + x, W},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CTqnPtr<IVideoFrame> f;
    ASSERT_EQ(PELAM_OK, allocator_->Alloc(uint32_t(c.bytes), f.Receive()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::fill(data, data + c.bytes, 60);
    f->SetLength(uint32_t(c.bytes));
    const VideoFormat vf{c.code, 0, uint32_t(W), uint32_t(H)};
    // The origin is even in both directions, so it falls on a whole chroma sample in the
    // subsampled formats.
    const PelamRect rect{int32_t(x), int32_t(y), 40, 20};
    f->SetFormat(&vf);
    f->SetRect(&rect);
    f->SetRotation(0);
    // The log runs on through the whole loop, so each case is judged by how much the counter
    // grows.
    const int before = g_vpp.extractions;
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), 1, nullptr));
    ASSERT_EQ(before + 1, g_vpp.extractions);
    // Equal addresses also show that the picture is read in place and not from a copy.
    EXPECT_EQ(data + c.p0, g_vpp.src.plane[0]);
    EXPECT_EQ(c.s0, g_vpp.src.stride[0]);
    if (c.p1 >= 0) {
      EXPECT_EQ(data + c.p1, g_vpp.src.plane[1]);
      EXPECT_EQ(c.s1, g_vpp.src.stride[1]);
    }
    EXPECT_EQ(40, g_vpp.src.width);
    EXPECT_EQ(20, g_vpp.src.height);
    EXPECT_EQ(64, g_vpp.dstStride);  // 40 rounded up to 32
    EXPECT_NE(f.get(), sink_->got.back());

    // Bytes that do not hold the layout (for 24-bit pictures: the row padding) are not read:
    // the frame passes unchanged.
    const bool rows24 = c.code >= VIDEO_FORMAT_BGR24 && c.code <= VIDEO_FORMAT_RGB24VFLIP;
    // For 24-bit formats this is 186 * 30 = 5580 bytes, where the padded layout needs 5640; the
    // others lack a single byte, such as 2789 of 2790 for I420.
    f->SetLength(uint32_t(rows24 ? W * 3 * H : c.bytes - 1));
    ASSERT_EQ(PELAM_OK, input->Receive(f.get(), 2, nullptr));
    // The counter has not moved, so the length was checked before the library was called.
    EXPECT_EQ(before + 1, g_vpp.extractions);
    EXPECT_EQ(f.get(), sink_->got.back());
  }
}

}  // namespace
}  // namespace Pelam
