// The video processing engine: the method table, the facade's and the engine's codes, what an
// algorithm receives, the event reports and the entry point.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decode_config.h"
#include "codec/util/cpu.h"
#include "platform/clock/clock.h"
#include "vpp/blending.h"
#include "vpp/chroma_upsample.h"
#include "vpp/clahe.h"
#include "vpp/color_convert.h"
#include "vpp/dcc.h"
#include "vpp/deinterlace.h"
#include "vpp/denoise.h"
#include "vpp/dering.h"
#include "vpp/face_beautification.h"
#include "vpp/gv_downsample.h"
#include "vpp/post_deblock.h"
#include "vpp/rotate.h"
#include "vpp/scrolling_detect.h"
#include "vpp/sharpen.h"
#include "vpp/upsample.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCVppWrapper;
using vpp_test::Pic;

// Counts the factory calls of the ids it is installed for; makes nothing.
std::map<int, int> g_factory_calls;
// Returning null makes the engine treat the method as having no algorithm, while the count shows
// how often it asked.
ns_vpp::hvqIVppAlgoBase* CountingFactory(int method, void*) {
  ++g_factory_calls[method];
  return nullptr;
}

// An algorithm that keeps what it is given.
struct Seen {
  // Parameter types in order of arrival, so a test can check the sequence as well as the set.
  std::vector<int> set_types;
  int32_t* shared = nullptr;
  // Copies of the records, not of what they point to: plane and block pointers still refer to
  // memory owned elsewhere.
  hvqVppPicture src{}, dst{};
  int32_t block[4] = {};
  int block_size = 0;
  int processed = 0;
  // -1 means that no option has arrived yet.
  int option_type = -1;
  void* option_extra = nullptr;
};
// Reports itself as method 2, so the tests install it for that id. What it receives goes into the
// test's Seen, which can be read after the call without reaching into the engine.
class RecordingAlgo : public ns_vpp::hvqIVppAlgoBase {
 public:
  explicit RecordingAlgo(Seen* seen) : hvqIVppAlgoBase(2), seen_(seen) {}
  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override {
    ++seen_->processed;
    seen_->src = *src;
    seen_->dst = *dst;
    seen_->block_size = dst->paramBlockSize;
    // The contents are copied during the call because the block may not outlive it. The size check
    // keeps the copy within the 16 bytes of the array.
    if (dst->paramBlock != nullptr && dst->paramBlockSize == 16) {
      std::memcpy(seen_->block, dst->paramBlock, 16);
    }
    return 0;
  }
  hvq::Result SetParam(int type, void* value) override {
    seen_->set_types.push_back(type);
    // Keeps the pointer and not the number, so a test can see later changes of the shared value
    // through it.
    if (type == ns_vpp::kParamSharedValue) seen_->shared = static_cast<int32_t*>(value);
    return 0xff4effbbu;  // refusals at creation are ignored
  }
  hvq::Result Option(int type, void* value, void* extra) override {
    (void)value;
    seen_->option_type = type;
    seen_->option_extra = extra;
    return 0;
  }

 private:
  // Not owned. The Seen is a local of the test body and is gone when TearDown deletes the engine,
  // so a destructor added here must not use it.
  Seen* seen_;
};
// The context is the pointer given to SetAlgoFactoryHook, so it has to be a Seen for each id this
// factory is installed for.
ns_vpp::hvqIVppAlgoBase* RecordingFactory(int, void* context) {
  return new RecordingAlgo(static_cast<Seen*>(context));
}

// An event sink that keeps the texts.
class Sink : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override {
    // The cast to an event record is made for text events alone; other event types are ignored.
    if (type == kEventTypeText) texts.emplace_back(static_cast<hvqEventRecord*>(data)->text);
    return 0;
  }
  std::vector<std::string> texts;
};

// Gives each test a new engine behind its facade. Factory counts, hooks and failure switches live
// outside the engine, so the fixture resets them around every test.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    g_factory_calls.clear();
    vpp = hvqCVppWrapper::Create();
    ASSERT_NE(vpp, nullptr);
  }
  // This runs even when an ASSERT ends the body early, so a hook or failure switch left on cannot
  // reach the next test.
  void TearDown() override {
    delete vpp;
    ns_vpp::ClearAlgoFactoryHooks();
    ns_vpp::FailEngineAllocation(false);
    ns_vpp::FailReporterAllocation(false);
  }
  hvqInitRecord Record(hvqIEventCallBack* sink) {
    hvqInitRecord r{};
    r.eventSink = sink;
    return r;
  }
  hvqCVppWrapper* vpp = nullptr;
};

// Deringing reads the decoder's deringing parameter through its own record of the same layout.
static_assert(sizeof(ns_vpp::hvqDeringMbInfo) == sizeof(ns_avc::hvqDeringParam));
// Equal sizes alone would not notice two fields that changed places, so the offsets are compared
// as well.
static_assert(offsetof(ns_vpp::hvqDeringMbInfo, pictureLevel) == offsetof(ns_avc::hvqDeringParam, average_qp));
static_assert(offsetof(ns_vpp::hvqDeringMbInfo, kinds) == offsetof(ns_avc::hvqDeringParam, mb_type));
static_assert(offsetof(ns_vpp::hvqDeringMbInfo, levels) == offsetof(ns_avc::hvqDeringParam, qp));

// A null answer from the factory is remembered: two rounds of Process give the same code, yet each
// id has been asked for once.
TEST_F(Engine, MethodsWithoutAlgorithmAreAskedOnce) {
  // Process masks the id to its low 24 bits: -1 asks for 0xffffff.
  for (int id : {0, 19, 0xffffff, 21}) ns_vpp::SetAlgoFactoryHook(id, CountingFactory, nullptr);
  Pic a(I420, 16, 16), b(I420, 16, 16);
  for (int round = 0; round < 2; ++round) {
    for (int id : {0, 19, -1, 21}) {
      EXPECT_EQ(vpp->Process(id, &a.rec, &b.rec), 0xff0bffbfu) << id;
    }
  }
  for (int id : {0, 19, 0xffffff, 21}) EXPECT_EQ(g_factory_calls[id], 1) << id;
  // The background extraction exists: before a key colour it refuses frames with its own code.
  EXPECT_EQ(vpp->Process(14, &a.rec, &b.rec), 0xfb8afff5u);
}

// Ties each id to its concrete class through the cast, then checks that the object reports the id
// it was fetched by.
TEST_F(Engine, TableMakesTheBuiltAlgorithms) {
  ns_vpp::hvqCVppWrapperImpl* e = vpp->engine();
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCRotate*>(e->GetAlgo(2)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCUpsample*>(e->GetAlgo(5)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCBlending*>(e->GetAlgo(7)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCDeinterlace*>(e->GetAlgo(11)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCDenoise*>(e->GetAlgo(4)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCGvdownsample*>(e->GetAlgo(17)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCScrollingDetect*>(e->GetAlgo(6)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCPostDeblock*>(e->GetAlgo(8)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCDering*>(e->GetAlgo(18)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCCLAHE*>(e->GetAlgo(9)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCSharpen*>(e->GetAlgo(10)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCDCC*>(e->GetAlgo(16)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCChromaUpsample*>(e->GetAlgo(12)), nullptr);
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCFaceBeautification*>(e->GetAlgo(15)), nullptr);
  for (int id : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18}) EXPECT_EQ(e->GetAlgo(id)->method_id(), id);
  // Odd regions reach method 5 alone.
  Pic a(I420, 33, 17), b(I420, 20, 10);
  // The source region of 33 by 17 is odd both ways. Method 5 accepts it, and the four others
  // answer with the code for odd regions.
  EXPECT_EQ(vpp->Process(5, &a.rec, &b.rec), 0u);
  for (int id : {2, 7, 11, 17}) EXPECT_EQ(vpp->Process(id, &a.rec, &b.rec), 0xfe90ffbdu) << id;
}

// The decoder's post-processor shares chroma behind the methods that answer the luma-only query:
// deringing, contrast enhancement and sharpening answer 1; post-deblocking (it filters all three
// planes) leaves the value alone; chroma upsampling refuses the query.
TEST_F(Engine, LumaOnlyQueryOfThePostProcessingMethods) {
  for (int id : {18, 9, 10}) {
    // Starting from 0 proves that the method wrote the 1.
    int32_t out = 0;
    EXPECT_EQ(vpp->GetParam(id, ns_vpp::kParamLumaOnly, &out), 0u) << id;
    EXPECT_EQ(out, 1) << id;
  }
  // Method 8 reports success without writing, so a caller has to set the value before it asks; 77
  // would reveal a write.
  int32_t untouched = 77;
  EXPECT_EQ(vpp->GetParam(8, ns_vpp::kParamLumaOnly, &untouched), 0u);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(vpp->GetParam(12, ns_vpp::kParamLumaOnly, &untouched), 0xff2fffbbu);
  EXPECT_EQ(untouched, 77);
}

TEST_F(Engine, OddRegionRefusedBeforeAnyAlgorithm) {
  ns_vpp::SetAlgoFactoryHook(1, CountingFactory, nullptr);
  ns_vpp::SetAlgoFactoryHook(5, CountingFactory, nullptr);
  Pic a(I420, 642, 16), b(I420, 642, 16);
  // The picture stays 642 wide and only the region becomes odd, so the refusal comes from the
  // region.
  a.rec.regionWidth = 641;
  EXPECT_EQ(vpp->Process(1, &a.rec, &b.rec), 0xfe90ffbdu);
  // Now the source is even and the target has an odd position, which shows that both records are
  // checked, and positions as well as sizes.
  b.rec.regionY = 1;
  a.rec.regionWidth = 640;
  EXPECT_EQ(vpp->Process(1, &a.rec, &b.rec), 0xfe90ffbdu);
  EXPECT_EQ(vpp->Process(1, nullptr, &b.rec), 0xfe41ffbfu);
  // None of the three refusals reached the factory, so the records are checked before an algorithm
  // is made.
  EXPECT_EQ(g_factory_calls[1], 0);
  // Upsampling takes odd regions: the call reaches the factory.
  a.rec.regionWidth = 641;
  EXPECT_EQ(vpp->Process(5, &a.rec, &b.rec), 0xff0bffbfu);
  EXPECT_EQ(g_factory_calls[5], 1);
}

TEST_F(Engine, PackedAndUnpackedParameterIds) {
  int32_t three = 3;
  // The two-argument form packs the parameter type into the top byte and the method into the low
  // 24 bits: 0x40000001 is type 64 of method 1.
  EXPECT_EQ(vpp->SetParam(0x40000001, &three), 0u);
  auto* cvt = dynamic_cast<ns_vpp::hvqCColorSpaceCvt*>(vpp->engine()->GetAlgo(1));
  ASSERT_NE(cvt, nullptr);
  EXPECT_EQ(cvt->configured_threads(), 3);
  // The three-argument form does not unpack its id, so the same packed number names no method
  // here.
  EXPECT_EQ(vpp->SetParam(0x40000001, 64, &three), 0xfeeaffbfu);
  EXPECT_EQ(vpp->SetParam(1, 64, nullptr), 0xfdf5ffbfu);  // the algorithm's own code
  // Method 19 has no algorithm. The packed and unpacked forms of SetParam and GetParam answer this
  // with four different codes, so the code tells which call was refused.
  EXPECT_EQ(vpp->SetParam(19, 0, &three), 0xfeeaffbfu);
  EXPECT_EQ(vpp->SetParam(0x13, &three), 0xfef9ffbfu);
  EXPECT_EQ(vpp->GetParam(0x13, &three), 0xfedbffbfu);
  EXPECT_EQ(vpp->GetParam(19, 1, &three), 0xfeccffbfu);
  EXPECT_EQ(vpp->GetParam(0x01000001, &three), 0u);  // the base's default
}

TEST_F(Engine, Options) {
  ns_vpp::SetAlgoFactoryHook(1, CountingFactory, nullptr);
  // Option 4 belongs to the engine itself and needs a value; null is refused.
  EXPECT_EQ(vpp->SetOption(4, nullptr, nullptr), 0xfeafffc0u);
  // Type 0x70 for method 1 succeeds although no algorithm is made for it, as the factory count of
  // 0 on the next line shows.
  EXPECT_EQ(vpp->SetOption(0x70000001, nullptr, nullptr), 0u);
  EXPECT_EQ(g_factory_calls[1], 0);
  EXPECT_EQ(vpp->SetOption(19, nullptr, nullptr), 0xfea7ffbfu);
  Seen seen;
  ns_vpp::SetAlgoFactoryHook(2, RecordingFactory, &seen);
  int extra = 0;
  // 0x05000002 splits into type 5 and method 2. The algorithm receives the type alone, and the
  // extra pointer unchanged.
  EXPECT_EQ(vpp->SetOption(0x05000002, nullptr, &extra), 0u);
  EXPECT_EQ(seen.option_type, 5);
  EXPECT_EQ(seen.option_extra, &extra);
}

// Every facade operation without an engine answers the facade's own code.
TEST_F(Engine, FacadeWithoutEngine) {
  // The switch is on just for this Create, which still returns a facade, but one whose engine is
  // null.
  ns_vpp::FailEngineAllocation(true);
  hvqCVppWrapper* empty = hvqCVppWrapper::Create();
  ns_vpp::FailEngineAllocation(false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->engine(), nullptr);
  Pic a(I420, 16, 16), b(I420, 16, 16);
  hvqInitRecord r = Record(nullptr);
  int v = 0;
  // Each operation has its own code, and the two forms of SetParam and GetParam differ as well, so
  // a caller can tell which call found no engine.
  EXPECT_EQ(empty->Init(&r, 0), 0xfe50ffbfu);
  EXPECT_EQ(empty->Uninit(), 0xfe49ffbfu);
  EXPECT_EQ(empty->Process(1, &a.rec, &b.rec), 0xfe42ffbfu);
  EXPECT_EQ(empty->SetParam(1, 0, &v), 0xfe34ffbfu);
  EXPECT_EQ(empty->SetParam(1, &v), 0xfe3bffbfu);
  EXPECT_EQ(empty->GetParam(1, 0, &v), 0xfe26ffbfu);
  EXPECT_EQ(empty->GetParam(1, &v), 0xfe2dffbfu);
  EXPECT_EQ(empty->SetOption(4, &v, nullptr), 0xfe1fffbfu);
  hvqRelease(empty);
}

TEST_F(Engine, ReporterAllocationFailure) {
  Sink sink;
  hvqInitRecord r = Record(&sink);
  // Init fails and leaves no reporter behind. The same engine then accepts a second Init, so the
  // failure does not need a new object.
  ns_vpp::FailReporterAllocation(true);
  EXPECT_EQ(vpp->Init(&r, 0), 0xff2afff0u);
  ns_vpp::FailReporterAllocation(false);
  EXPECT_EQ(vpp->engine()->reporter(), nullptr);
  EXPECT_EQ(vpp->Init(&r, 0), 0u);
  EXPECT_NE(vpp->engine()->reporter(), nullptr);
}

TEST_F(Engine, UninitStartsAfresh) {
  // 0 differs from the converter's initial range mode of 1, so the last check can tell a new
  // algorithm from the old one.
  int32_t limited = 0;
  ASSERT_EQ(vpp->SetParam(1, 0, &limited), 0u);
  EXPECT_EQ(dynamic_cast<ns_vpp::hvqCColorSpaceCvt*>(vpp->engine()->GetAlgo(1))->range_mode(), 0);
  EXPECT_NE(vpp->engine()->pool_wrapper().pool(), nullptr);
  EXPECT_EQ(vpp->Uninit(), 0u);
  // Uninit drops the worker pool along with the algorithms. The GetAlgo call that follows makes a
  // new converter with its initial settings.
  EXPECT_EQ(vpp->engine()->pool_wrapper().pool(), nullptr);
  EXPECT_EQ(dynamic_cast<ns_vpp::hvqCColorSpaceCvt*>(vpp->engine()->GetAlgo(1))->range_mode(), 1);
}

// The algorithm sees copies: the target's block holds its region, the caller's records stay
// as they were, and the creation-time parameters arrive in order.
TEST_F(Engine, WhatAnAlgorithmReceives) {
  Seen seen;
  ns_vpp::SetAlgoFactoryHook(2, RecordingFactory, &seen);
  int32_t seven = 7;
  // Set before method 2 is first used, so the value must be handed over when the algorithm is
  // made.
  EXPECT_EQ(vpp->SetOption(4, &seven, nullptr), 0u);
  Pic a(I420, 64, 32), b(I420, 64, 32);
  a.SetRegion(2, 4, 30, 20);
  b.SetRegion(6, 8, 30, 20);
  int32_t caller_block[5] = {1, 2, 3, 4, 5};
  b.rec.paramBlock = caller_block;
  // The caller's target block has 20 bytes, but the algorithm sees 16: the engine puts the
  // region's x, y, width and height in its place. The source block goes through as it is, with its
  // 12 bytes.
  b.rec.paramBlockSize = sizeof(caller_block);
  a.rec.paramBlock = caller_block;
  a.rec.paramBlockSize = 12;
  // Taken before the call to prove that the replaced block shows up in the engine's copy and not
  // in the caller's record.
  hvqVppPicture a_before = a.rec, b_before = b.rec;
  ASSERT_EQ(vpp->Process(2, &a.rec, &b.rec), 0u);
  EXPECT_EQ(std::memcmp(&a_before, &a.rec, sizeof(a.rec)), 0);
  EXPECT_EQ(std::memcmp(&b_before, &b.rec, sizeof(b.rec)), 0);
  EXPECT_EQ(seen.block_size, 16);
  EXPECT_EQ(seen.block[0], 6);
  EXPECT_EQ(seen.block[1], 8);
  EXPECT_EQ(seen.block[2], 30);
  EXPECT_EQ(seen.block[3], 20);
  EXPECT_EQ(seen.src.paramBlock, caller_block);
  EXPECT_EQ(seen.src.paramBlockSize, 12);
  EXPECT_EQ(seen.dst.plane[0], b.rec.plane[0]);
  // The algorithm answered each of these three with an error code, yet Process above returned 0.
  ASSERT_EQ(seen.set_types.size(), 3u);
  EXPECT_EQ(seen.set_types[0], 0x70001);
  EXPECT_EQ(seen.set_types[1], 0x70002);
  EXPECT_EQ(seen.set_types[2], 0x70003);
  ASSERT_NE(seen.shared, nullptr);
  EXPECT_EQ(*seen.shared, 7);
  int32_t nine = 9;
  vpp->SetOption(4, &nine, nullptr);
  // The pointer received at creation now shows 9, so the algorithm sees a change of option 4
  // without another SetParam.
  EXPECT_EQ(*seen.shared, 9);
}

// Failures are reported at most once in 5 s; a second Init moves the reports to its sink.
TEST_F(Engine, RateLimitedReports) {
  plat::clock::fake_clock clock;
  Sink first, second;
  hvqInitRecord r1 = Record(&first), r2 = Record(&second);
  ASSERT_EQ(vpp->Init(&r1, 0), 0u);
  Pic a(I444, 16, 16), b(NV12, 16, 16);  // a pair the converter refuses
  // The report prints the code as a signed decimal: 0xfbc3ffff becomes [P]=-71041025.
  const std::string text = "[P]=" + std::to_string(static_cast<int>(0xfbc3ffffu));
  EXPECT_EQ(vpp->Process(1, &a.rec, &b.rec), 0xfbc3ffffu);
  // Exactly 5000 ms after the first report is still too early. One millisecond more, at 5001, lets
  // the second one out.
  clock.advance_ms(5000);
  EXPECT_EQ(vpp->Process(1, &a.rec, &b.rec), 0xfbc3ffffu);
  EXPECT_EQ(first.texts, std::vector<std::string>{text});
  clock.advance_ms(1);
  vpp->Process(1, &a.rec, &b.rec);
  EXPECT_EQ(first.texts, (std::vector<std::string>{text, text}));
  // Refusals before any algorithm runs are not reported.
  a.rec.regionX = 1;
  // More than the interval has passed, so the silence that follows is due to the kind of refusal
  // and not to the rate limit.
  clock.advance_ms(6000);
  EXPECT_EQ(vpp->Process(1, &a.rec, &b.rec), 0xfe90ffbdu);
  EXPECT_EQ(first.texts.size(), 2u);
  a.rec.regionX = 0;
  ASSERT_EQ(vpp->Init(&r2, 0), 0u);
  // The region is even again, so the converter's own refusal returns, and its report goes to the
  // second sink while the first stays at two texts.
  vpp->Process(1, &a.rec, &b.rec);
  EXPECT_EQ(first.texts.size(), 2u);
  EXPECT_EQ(second.texts, std::vector<std::string>{text});
}

// Uses only the public interface, without the fixture, so the test releases the object itself.
TEST(EntryPoint, CreatesTheLibrarysObject) {
  hvqIVpp* vpp = nullptr;
  ASSERT_EQ(hvqCreateVpp(&vpp), 0);
  ASSERT_NE(vpp, nullptr);
  hvqInitRecord r{};
  EXPECT_EQ(vpp->Init(&r, 0), 0u);
  Pic a(I420, 32, 32), b(BGRX32, 32, 32);
  a.FillAll(128);
  // Must follow FillAll, which also sets luma to 128. Luma 255 with neutral chroma of 128 is
  // white.
  a.FillPlane(0, 255);
  EXPECT_EQ(vpp->Process(kVppColourConvert, &a.rec, &b.rec), 0u);
  EXPECT_EQ(b.at(0, 0, 0), 255);
  // The fourth byte of a pixel is the unused one in this format, and the converter writes 0 there.
  EXPECT_EQ(b.at(0, 3, 0), 0);
  EXPECT_EQ(vpp->Uninit(), 0u);
  EXPECT_EQ(hvqRelease(vpp), nullptr);
}

}  // namespace
