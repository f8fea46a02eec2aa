// The AS capture facade and its capture handle on the tests' root: creation and its failures,
// every operation's way to the capturer and its optional interfaces, every capturer and grabber
// callback's way to the AS observer, the grabbers coming and going in the capturer's chain and
// the wiring of the capture's tee to channels and views.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_as_capture_units.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_testing.h"
#include "media/veneer/veneer_units.h"

namespace veneer_as_capture_test {
namespace {

using namespace veneer_fakes;
using Veneer::CVeneer_ASCapture_Unit;

constexpr HRESULT kFail = PELAM_E_FAIL;
constexpr HRESULT kOutOfMemory = PELAM_E_OUTOFMEMORY;
constexpr HRESULT kNull = PELAM_E_INVALIDARG;
constexpr HRESULT kNoInterface = PELAM_E_NOTIMPL;
constexpr HRESULT kAnswer = 0x4321;
constexpr HRESULT kObserverAnswer = 0x1234;
// Engine results of the tests' own making.
constexpr HRESULT kTeeRefused = static_cast<HRESULT>(0x80000123);
constexpr HRESULT kGrabberRefused = static_cast<HRESULT>(0x80000155);
// A callback whose engine sink returns nothing.
constexpr HRESULT kNoAnswer = 0x7777;
// Stand for the handle's own sinks in an expected call.
constexpr uintptr_t kControlSink = 0xC0C0C0C0u;
constexpr uintptr_t kAnnoSink = 0xA5A5A5A5u;
constexpr uintptr_t kMirrorSink = 0x3E3E3E3Eu;

// The tests' root with the shared-screen factories the capture uses: each logged with the values
// the facade passed and answered by the test's maker (or the failure named in `fail`).
class CaptureRoot final : public FakeRoot {
 public:
  HRESULT CreateASCapturer(uint32_t v1, uint32_t v2, void* observer, ITqnUnknown** out) override {
    return Made("CreateASCapturer", out, v1, v2, observer);
  }
  HRESULT CreateASTee(ITqnUnknown** out) override { return Made("CreateASTee", out); }
  HRESULT CreateASDataGrabber(void* callback, ITqnUnknown** out) override {
    return Made("CreateASDataGrabber", out, callback);
  }
  HRESULT CreateAudioDataGrabber(IAudioDataGrabberSink* sink, ITqnUnknown** out) override {
    return Made("CreateAudioDataGrabber", out, sink);
  }
};

class VeneerASCapture : public ::testing::Test {
 public:
  void SetUp() override {
    root.makers["CreateASCapturer"] = [this] {
      if (bareCapturer) return MakeFake<Fake_IASCapturer>(&root.log, "capturer");
      return MakeFake<Fake_IASCapturer, Fake_IASCapturer_ExternalSource, Fake_IASControlPlayer, Fake_IASAnnoter,
                      Fake_IASCapturer_MirrorServer, Fake_IASCapturerWin, Fake_IASCapturer_Misc,
                      Fake_IASCapturerExt>(&root.log, "capturer");
    };
    root.makers["CreateASTee"] = [this] {
      FakeObject* tee = MakeFake<Fake_IASInput>(&root.log, "tee");
      tee->manyOutputs = true;
      return tee;
    };
    root.makers["CreateASDataGrabber"] = [this] { return MakeFake<Fake_IASInput>(&root.log, "AS grabber"); };
    root.makers["CreateAudioDataGrabber"] = [this] { return MakeFake<Fake_IASInput>(&root.log, "audio grabber"); };
    ASSERT_EQ(Veneer_CreateASEngine(&recorder, &engine), 0);
    capture = engine->GetCapture();
  }
  void TearDown() override {
    if (handle != nullptr) {
      EXPECT_EQ(capture->DestroyCapture(handle), 0);
    }
    EXPECT_EQ(Veneer_DestroyASEngine(engine), 0);
    EXPECT_EQ(FakeObject::live.load(), 0);
    EXPECT_EQ(root.initCount.load(), 0);
  }

  void Create() {
    root.log.Clear();
    ASSERT_EQ(capture->CreateCapture(0x11, 0x22, &handle), 0);
  }
  uintptr_t MadeWord(const char* factory) { return ToWord(root.made.at(factory)->Unknown()); }
  std::vector<Call> RootCalls() { return root.log.Of("Root"); }
  static Call RootCall(const char* op, std::vector<uintptr_t> args) { return Call{"Root", -1, op, std::move(args)}; }

  CaptureRoot root;
  RecordingASEngineObserver recorder{&root.log};
  Veneer::ASEngine* engine = nullptr;
  Veneer::ASCapture* capture = nullptr;
  CVeneer_ASCapture_Unit* handle = nullptr;
  bool bareCapturer = false;
};

// ---- Creation and destruction ----

TEST_F(VeneerASCapture, CreationMakesCapturerAndTeeConnectsThemAndAttachesTheAudioGrabber) {
  Create();
  const uintptr_t capturer = MadeWord("CreateASCapturer");
  const uintptr_t observer = ToWord(static_cast<Pelam::IASCapturerObserver_RealTime*>(handle));
  const uintptr_t audioSink = ToWord(static_cast<Pelam::IAudioDataGrabberSink*>(handle));
  EXPECT_EQ(RootCalls(), (std::vector<Call>{
                             RootCall("CreateASCapturer", {0x11, 0x22, observer}),
                             RootCall("CreateASTee", {}),
                             RootCall("ConnectAS", {capturer, MadeWord("CreateASTee")}),
                             RootCall("CreateAudioDataGrabber", {audioSink}),
                             RootCall("InsertAudioNode", {capturer, MadeWord("CreateAudioDataGrabber")}),
                         }));
  EXPECT_EQ(ToWord(handle->capturer), MadeWord("CreateASCapturer"));
  EXPECT_EQ(ToWord(handle->outputTee), MadeWord("CreateASTee"));
  EXPECT_EQ(ToWord(handle->audioGrabber), MadeWord("CreateAudioDataGrabber"));
  EXPECT_EQ(handle->dataGrabber, nullptr);
  // The capturer feeds the tee; the handle holds one reference of each node, the connection one
  // more on the tee.
  EXPECT_EQ(root.model.Outputs(GraphModel::kAS, handle->capturer),
            std::vector<const void*>{root.made.at("CreateASTee")});
  for (const char* factory : {"CreateASCapturer", "CreateASTee", "CreateAudioDataGrabber"}) {
    FakeObject* node = root.made.at(factory);
    EXPECT_EQ(node->refs.load(), 1 + root.model.Feeding(node)) << factory;
  }
  EXPECT_EQ(root.made.at("CreateASTee")->refs.load(), 2);
}

// What creation does not depend on: the capturer's connection to the tee (its answer is not
// looked at) and the audio grabber (a capture without it still shares its screen).
TEST_F(VeneerASCapture, CreationStandsWithoutTheTeeConnectionOrTheAudioGrabber) {
  struct Case {
    const char* name;
    void (*arrange)(CaptureRoot& r);
    bool audio;
  };
  const Case cases[] = {
      {"tee connection refused", [](CaptureRoot& r) { r.graph["ConnectAS"] = false; }, true},
      {"audio grabber not made", [](CaptureRoot& r) { r.fail["CreateAudioDataGrabber"] = kOutOfMemory; }, false},
      {"audio grabber not inserted", [](CaptureRoot& r) { r.graph["InsertAudioNode"] = false; }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.arrange(root);
    Create();
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->capturer, nullptr);
    EXPECT_NE(handle->outputTee, nullptr);
    EXPECT_EQ(handle->audioGrabber != nullptr, k.audio);
    EXPECT_EQ(capture->DestroyCapture(handle), 0);
    handle = nullptr;
    EXPECT_EQ(FakeObject::live.load(), 1);  // the engine's session
    root.fail.clear();
    root.graph.clear();
  }
}

TEST_F(VeneerASCapture, AFailedCreationStepAnswersItsResultAndLeavesNoReferenceBehind) {
  struct Case {
    const char* name;
    void (*arrange)(VeneerASCapture* t);
    HRESULT expected;
  };
  const Case cases[] = {
      {"capturer factory", [](VeneerASCapture* t) { t->root.fail["CreateASCapturer"] = kNoInterface; }, kNoInterface},
      {"capturer without its interface",
       [](VeneerASCapture* t) {
         t->root.makers["CreateASCapturer"] = [t] { return MakeFake<Fake_IASInput>(&t->root.log, "not a capturer"); };
       },
       kFail},
      {"tee factory", [](VeneerASCapture* t) { t->root.fail["CreateASTee"] = kTeeRefused; }, kTeeRefused},
      {"handle allocation", [](VeneerASCapture*) { Veneer::detail::FailAllocationsForTesting(true); }, kOutOfMemory},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CaptureRoot* r = &root;
    auto makers = r->makers;
    k.arrange(this);
    CVeneer_ASCapture_Unit* out = reinterpret_cast<CVeneer_ASCapture_Unit*>(0x77);
    EXPECT_EQ(capture->CreateCapture(1, 2, &out), k.expected);
    Veneer::detail::FailAllocationsForTesting(false);
    EXPECT_EQ(out, nullptr);
    // Every object made on the way is gone again (the engine's session is the one left).
    EXPECT_EQ(FakeObject::live.load(), 1);
    EXPECT_TRUE(root.log.Of("ASEngineObserver").empty());
    r->fail.clear();
    r->makers = makers;
  }
  EXPECT_EQ(capture->CreateCapture(1, 2, nullptr), kNull);
}

// Destroying lets every node go without taking it out of the graph first.
TEST_F(VeneerASCapture, DestructionReleasesEveryNodeWithoutGraphCalls) {
  Create();
  ASSERT_EQ(capture->SetDataCallback(handle, 1), 0);
  root.log.Clear();
  EXPECT_EQ(capture->DestroyCapture(handle), 0);
  handle = nullptr;
  EXPECT_TRUE(RootCalls().empty());
  EXPECT_EQ(FakeObject::live.load(), 1);
}

// ---- Forwarding ----

struct ForwardRow {
  const char* name;
  HRESULT (*call)(Veneer::ASCapture* c, CVeneer_ASCapture_Unit* h);
  const char* iface;
  int slot;
  std::vector<uintptr_t> args;
};

// Values fit the slot's parameter type (bytes, flags as 1) so the recording shows them as passed.
const ForwardRow kForwardRows[] = {
    {"CapturerOp6", [](auto* c, auto* h) { return c->CapturerOp6(h, 0x61); }, "IASCapturer", 6, {0x61}},
    {"CapturerOp7", [](auto* c, auto* h) { return c->CapturerOp7(h, 0x71, 0x72, 0x73); }, "IASCapturer", 7, {0x71, 0x72, 0x73}},
    {"CapturerOp8", [](auto* c, auto* h) { return c->CapturerOp8(h); }, "IASCapturer", 8, {}},
    {"CapturerOp9", [](auto* c, auto* h) { return c->CapturerOp9(h); }, "IASCapturer", 9, {}},
    {"CapturerOp10", [](auto* c, auto* h) { return c->CapturerOp10(h, 0x101); }, "IASCapturer", 10, {0x101}},
    {"CapturerOp11", [](auto* c, auto* h) { return c->CapturerOp11(h); }, "IASCapturer", 11, {}},
    {"CapturerOp12", [](auto* c, auto* h) { return c->CapturerOp12(h); }, "IASCapturer", 12, {}},
    {"CapturerOp13", [](auto* c, auto* h) { return c->CapturerOp13(h, 0x131); }, "IASCapturer", 13, {0x131}},
    {"CapturerOp14", [](auto* c, auto* h) { return c->CapturerOp14(h, 0x41); }, "IASCapturer", 14, {0x41}},
    {"CapturerOp15", [](auto* c, auto* h) { return c->CapturerOp15(h, 0x51); }, "IASCapturer", 15, {0x51}},
    {"CapturerOp16", [](auto* c, auto* h) { return c->CapturerOp16(h, 0x61); }, "IASCapturer", 16, {0x61}},
    {"CapturerOp17", [](auto* c, auto* h) { return c->CapturerOp17(h, 1); }, "IASCapturer", 17, {1}},
    {"CapturerOp18", [](auto* c, auto* h) { return c->CapturerOp18(h, 0x181, 0x182, 0x183, 0x184); }, "IASCapturer", 18, {0x181, 0x182, 0x183, 0x184}},
    {"CapturerOp19", [](auto* c, auto* h) { return c->CapturerOp19(h, 1); }, "IASCapturer", 19, {1}},
    {"CapturerOp20", [](auto* c, auto* h) { return c->CapturerOp20(h, 0x201); }, "IASCapturer", 20, {0x201}},
    // The pushes' extra value: the sub-format, the converting pushes' row stride; both 0.
    {"ExternalSourceOp3", [](auto* c, auto* h) { return c->ExternalSourceOp3(h, 0x301, 0x302, 0x303, 0x304, 0x305); }, "IASCapturer_ExternalSource", 3, {0x301, 0x302, 0x303, 0x304, 0x305, 0}},
    {"ExternalSourceOp4", [](auto* c, auto* h) { return c->ExternalSourceOp4(h, 0x401, 0x402, 0x403, 0x404, 0x405); }, "IASCapturer_ExternalSource", 4, {0x401, 0x402, 0, 0x403, 0x404, 0x405}},
    {"ExternalSourceOp5", [](auto* c, auto* h) { return c->ExternalSourceOp5(h, 0x501, 0x502, 0x503, 0x504, 0x505); }, "IASCapturer_ExternalSource", 5, {0x501, 0x502, 0, 0x503, 0x504, 0x505}},
    {"ExternalSourceOp6", [](auto* c, auto* h) { return c->ExternalSourceOp6(h, 0x601, 0x602, 0x603, 0x604, 0x605); }, "IASCapturer_ExternalSource", 6, {0x601, 0x602, 0, 0x603, 0x604, 0x605}},
    {"ExternalSourceOp7", [](auto* c, auto* h) { return c->ExternalSourceOp7(h, 0x701, 0x702, 0x703, 0x704, 0x705); }, "IASCapturer_ExternalSource", 7, {0x701, 0x702, 0, 0x703, 0x704, 0x705}},
    {"StartControlPlayer", [](auto* c, auto* h) { return c->StartControlPlayer(h); }, "IASControlPlayer", 3, {kControlSink}},
    {"ControlPlayerOp4", [](auto* c, auto* h) { return c->ControlPlayerOp4(h); }, "IASControlPlayer", 4, {}},
    {"ControlPlayerOp5", [](auto* c, auto* h) { return c->ControlPlayerOp5(h); }, "IASControlPlayer", 5, {}},
    {"ControlPlayerOp6", [](auto* c, auto* h) { return c->ControlPlayerOp6(h); }, "IASControlPlayer", 6, {}},
    {"ControlPlayerOp7", [](auto* c, auto* h) { return c->ControlPlayerOp7(h, 0x271, 0x272); }, "IASControlPlayer", 7, {0x271, 0x272}},
    {"StartAnnotation", [](auto* c, auto* h) { return c->StartAnnotation(h, 0x281, 0x282, 0x283, 0x284, 0x285); }, "IASAnnoter", 3, {0x281, 0x282, 0x283, 0x284, 0x285, kAnnoSink}},
    {"AnnoterOp4", [](auto* c, auto* h) { return c->AnnoterOp4(h); }, "IASAnnoter", 4, {}},
    {"AnnoterOp5", [](auto* c, auto* h) { return c->AnnoterOp5(h, 0x301, 0x302); }, "IASAnnoter", 5, {0x301}},
    {"AnnoterOp6", [](auto* c, auto* h) { return c->AnnoterOp6(h, 0x311); }, "IASAnnoter", 6, {0x311}},
    {"AnnoterOp7", [](auto* c, auto* h) { return c->AnnoterOp7(h, 0x321); }, "IASAnnoter", 7, {0x321}},
    {"AnnoterOp8", [](auto* c, auto* h) { return c->AnnoterOp8(h, 0x331, 0x332); }, "IASAnnoter", 8, {0x331, 0x332}},
    {"AnnoterOp9", [](auto* c, auto* h) { return c->AnnoterOp9(h, 0x341, 0x42, 0x43, 0x44, 0x45); }, "IASAnnoter", 9, {0x341, 0x42, 0x43, 0x44, 0x45}},
    {"AnnoterOp10", [](auto* c, auto* h) { return c->AnnoterOp10(h, 0x351, 0x352, 0x353, 0x354, 0x355); }, "IASAnnoter", 10, {0x351, 0x352, 0x353, 0x354, 0x355}},
    {"AnnoterOp11", [](auto* c, auto* h) { return c->AnnoterOp11(h, 0x361, 0x362); }, "IASAnnoter", 11, {0x361, 0x362}},
    {"AnnoterOp12", [](auto* c, auto* h) { return c->AnnoterOp12(h); }, "IASAnnoter", 12, {}},
    {"AnnoterOp13", [](auto* c, auto* h) { return c->AnnoterOp13(h); }, "IASAnnoter", 13, {}},
    {"AnnoterOp14", [](auto* c, auto* h) { return c->AnnoterOp14(h); }, "IASAnnoter", 14, {}},
    {"AnnoterOp15", [](auto* c, auto* h) { return c->AnnoterOp15(h, 0x401); }, "IASAnnoter", 15, {0x401}},
    {"AnnoterOp16", [](auto* c, auto* h) { return c->AnnoterOp16(h, 0x411); }, "IASAnnoter", 16, {0x411}},
    {"AnnoterOp17", [](auto* c, auto* h) { return c->AnnoterOp17(h, 0x421, 0x422, 2.5f, 0x423); }, "IASAnnoter", 17, {0x421, 0x422, FloatWord(2.5f), 0x423}},
    {"AnnoterOp18", [](auto* c, auto* h) { return c->AnnoterOp18(h, 0x431); }, "IASAnnoter", 18, {0x431}},
    {"AnnoterOp19", [](auto* c, auto* h) { return c->AnnoterOp19(h, 0x441, 0x442, 0x443, 0x444); }, "IASAnnoter", 19, {0x441, 0x442, 0x443, 0x444}},
    {"AnnoterOp20", [](auto* c, auto* h) { return c->AnnoterOp20(h, 0x451, 0x452, 0x453); }, "IASAnnoter", 20, {0x451, 0x452, 0x453}},
    {"AnnoterOp21", [](auto* c, auto* h) { return c->AnnoterOp21(h, 0x461, 0x462, 0x463); }, "IASAnnoter", 21, {0x461, 0x462, 0x463}},
    {"AnnoterOp22", [](auto* c, auto* h) { return c->AnnoterOp22(h, 0x471); }, "IASAnnoter", 22, {0x471}},
    {"AnnoterOp23", [](auto* c, auto* h) { return c->AnnoterOp23(h, 0x481); }, "IASAnnoter", 23, {0x481}},
    {"StartAnnotation2", [](auto* c, auto* h) { return c->StartAnnotation2(h, 0x491, 0x492, 0x493, 0x494); }, "IASAnnoter", 24, {0x491, 0x492, 0x493, 0x494, kAnnoSink}},
    {"AnnoterOp25", [](auto* c, auto* h) { return c->AnnoterOp25(h); }, "IASAnnoter", 25, {}},
    {"AnnoterOp26", [](auto* c, auto* h) { return c->AnnoterOp26(h, 0x511, 0x512); }, "IASAnnoter", 26, {0x511, 0x512}},
    {"AnnoterOp27", [](auto* c, auto* h) { return c->AnnoterOp27(h, 0x521); }, "IASAnnoter", 27, {0x521}},
    {"AnnoterOp28", [](auto* c, auto* h) { return c->AnnoterOp28(h, 0x531); }, "IASAnnoter", 28, {0x531}},
    {"AnnoterOp29", [](auto* c, auto* h) { return c->AnnoterOp29(h, 0x541); }, "IASAnnoter", 29, {0x541}},
    {"AnnoterOp30", [](auto* c, auto* h) { return c->AnnoterOp30(h, 0x551, 0x552, 0x553); }, "IASAnnoter", 30, {0x551, 0x552}},
    {"AnnoterOp31", [](auto* c, auto* h) { return c->AnnoterOp31(h); }, "IASAnnoter", 31, {}},
    {"AnnoterOp32", [](auto* c, auto* h) { return c->AnnoterOp32(h, 0x571); }, "IASAnnoter", 32, {0x571}},
    {"AnnoterOp33", [](auto* c, auto* h) { return c->AnnoterOp33(h); }, "IASAnnoter", 33, {}},
    {"AnnoterOp34", [](auto* c, auto* h) { return c->AnnoterOp34(h); }, "IASAnnoter", 34, {}},
    {"AnnoterOp36", [](auto* c, auto* h) { return c->AnnoterOp36(h, 0x601, 0x602, 0x603, 0x604, 0x605, 0x606); }, "IASAnnoter", 36, {0x601, 0x602, 0x603, 0x604, 0x605, 0x606}},
    {"AnnoterOp35", [](auto* c, auto* h) { return c->AnnoterOp35(h, 0x611); }, "IASAnnoter", 35, {0x611}},
    {"AnnoterOp38", [](auto* c, auto* h) { return c->AnnoterOp38(h, 0x621); }, "IASAnnoter", 38, {0x621}},
    {"AnnoterOp39", [](auto* c, auto* h) { return c->AnnoterOp39(h, 0x631); }, "IASAnnoter", 39, {0x631}},
    {"AnnoterOp40", [](auto* c, auto* h) { return c->AnnoterOp40(h, 0x641); }, "IASAnnoter", 40, {0x641}},
    {"StartMirrorServer", [](auto* c, auto* h) { return c->StartMirrorServer(h); }, "IASCapturer_MirrorServer", 3, {kMirrorSink}},
    {"MirrorServerOp4", [](auto* c, auto* h) { return c->MirrorServerOp4(h); }, "IASCapturer_MirrorServer", 4, {}},
    {"MirrorServerOp5", [](auto* c, auto* h) { return c->MirrorServerOp5(h, 1); }, "IASCapturer_MirrorServer", 5, {1}},
    {"MirrorServerOp6", [](auto* c, auto* h) { return c->MirrorServerOp6(h); }, "IASCapturer_MirrorServer", 6, {}},
    {"MirrorServerOp7", [](auto* c, auto* h) { return c->MirrorServerOp7(h, 0x681); }, "IASCapturer_MirrorServer", 7, {0x681}},
    {"MirrorServerOp8", [](auto* c, auto* h) { return c->MirrorServerOp8(h, 2); }, "IASCapturer_MirrorServer", 8, {2}},
    {"MirrorServerOp9", [](auto* c, auto* h) { return c->MirrorServerOp9(h, 0x701); }, "IASCapturer_MirrorServer", 9, {0x701}},
    {"MirrorServerOp10", [](auto* c, auto* h) { return c->MirrorServerOp10(h, 0x711, 0x712); }, "IASCapturer_MirrorServer", 10, {0x711, 0x712}},
    {"MirrorServerOp11", [](auto* c, auto* h) { return c->MirrorServerOp11(h, 0x721); }, "IASCapturer_MirrorServer", 11, {0x721}},
    {"MirrorServerOp12", [](auto* c, auto* h) { return c->MirrorServerOp12(h, 0x731); }, "IASCapturer_MirrorServer", 12, {0x731}},
    {"MirrorServerOp13", [](auto* c, auto* h) { return c->MirrorServerOp13(h, 0x741); }, "IASCapturer_MirrorServer", 13, {0x741}},
    {"MirrorServerOp14", [](auto* c, auto* h) { return c->MirrorServerOp14(h, 0x751, 0x752); }, "IASCapturer_MirrorServer", 14, {0x751, 0x752}},
    {"MirrorServerOp15", [](auto* c, auto* h) { return c->MirrorServerOp15(h, 1); }, "IASCapturer_MirrorServer", 15, {1}},
    {"MirrorServerOp16", [](auto* c, auto* h) { return c->MirrorServerOp16(h, 0x771); }, "IASCapturer_MirrorServer", 16, {0x771}},
    {"MirrorServerOp17", [](auto* c, auto* h) { return c->MirrorServerOp17(h, 0x781, 0x782); }, "IASCapturer_MirrorServer", 17, {0x781, 0x782}},
    {"MirrorServerOp18", [](auto* c, auto* h) { return c->MirrorServerOp18(h, 0x791); }, "IASCapturer_MirrorServer", 18, {0x791}},
    {"MirrorServerOp19", [](auto* c, auto* h) { return c->MirrorServerOp19(h, 1); }, "IASCapturer_MirrorServer", 19, {1}},
    {"MirrorServerOp20", [](auto* c, auto* h) { return c->MirrorServerOp20(h, 0x811); }, "IASCapturer_MirrorServer", 20, {0x811}},
    {"MirrorServerOp21", [](auto* c, auto* h) { return c->MirrorServerOp21(h, 0x821, 0x822, 0x823, 0x824); }, "IASCapturer_MirrorServer", 21, {0x821, 0x822, 0x823, 0x824}},
    {"CapturerWinOp3", [](auto* c, auto* h) { return c->CapturerWinOp3(h, 1); }, "IASCapturerWin", 3, {1}},
    {"CapturerMiscOp3", [](auto* c, auto* h) { return c->CapturerMiscOp3(h, 0x851); }, "IASCapturer_Misc", 3, {0x851}},
    {"CapturerExtOp3", [](auto* c, auto* h) { return c->CapturerExtOp3(h, 0x861); }, "IASCapturerExt", 3, {0x861}},
    {"CapturerExtOp4", [](auto* c, auto* h) { return c->CapturerExtOp4(h, 0x871); }, "IASCapturerExt", 4, {0x871}},
};

// The handle's sinks in place of their markers.
std::vector<uintptr_t> WithSinks(std::vector<uintptr_t> args, CVeneer_ASCapture_Unit* h) {
  for (uintptr_t& a : args) {
    if (a == kControlSink) a = ToWord(static_cast<Pelam::IASControlPlayerSink*>(h));
    if (a == kAnnoSink) a = ToWord(static_cast<Pelam::IASAnnoSink*>(h));
    if (a == kMirrorSink) a = ToWord(static_cast<Pelam::IASCapturer_MirrorServerSink*>(h));
  }
  return args;
}

std::vector<Call> EngineCalls(CallLog& log) {
  std::vector<Call> out;
  for (const Call& c : log.All())
    if (c.iface != "Root") out.push_back(c);
  return out;
}

TEST_F(VeneerASCapture, OperationsReachTheirCapturerSlotWithTheCallersValuesAndReturnItsAnswer) {
  Create();
  FakeObject::allAnswer = kAnswer;
  FakeObject::answerAll = true;
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.call(capture, handle), kAnswer);
    const std::vector<Call> calls = EngineCalls(root.log);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, row.iface);
    EXPECT_EQ(calls[0].slot, row.slot);
    EXPECT_EQ(calls[0].args, WithSinks(row.args, handle));
  }
  FakeObject::answerAll = false;
  // The optional interfaces were let go again: the handle's reference is the one left.
  EXPECT_EQ(root.made.at("CreateASCapturer")->refs.load(), 1);
}

TEST_F(VeneerASCapture, ACapturerWithoutAnOptionalInterfaceAnswersNoInterfaceWithoutACall) {
  bareCapturer = true;
  Create();
  FakeObject::allAnswer = kAnswer;
  FakeObject::answerAll = true;
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    const bool direct = std::string(row.iface) == "IASCapturer";
    EXPECT_EQ(row.call(capture, handle), direct ? kAnswer : kNoInterface);
    EXPECT_EQ(EngineCalls(root.log).size(), direct ? 1u : 0u);
  }
  FakeObject::answerAll = false;
}

// Operation 14 is operation 15 with a one-id list: the id is read where the capturer finds it.
TEST_F(VeneerASCapture, OperationFourteenIsOperationFifteenWithTheAddressOfItsThirdValueAndOne) {
  Create();
  FakeObject* capturer = root.made.at("CreateASCapturer");
  uint32_t idSeen = 0;
  capturer->SetScript([&](const Call& c) -> HRESULT {
    if (c.iface == "IASCapturer" && c.slot == 18) idSeen = *reinterpret_cast<const uint32_t*>(c.args[2]);
    return kAnswer;
  });
  root.log.Clear();
  EXPECT_EQ(capture->CapturerOp18ByRef(handle, 7, 8, 0x1234567), kAnswer);
  const std::vector<Call> calls = EngineCalls(root.log);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].iface, "IASCapturer");
  EXPECT_EQ(calls[0].slot, 18);
  EXPECT_EQ(calls[0].args[0], 7u);
  EXPECT_EQ(calls[0].args[1], 8u);
  EXPECT_EQ(calls[0].args[3], 1u);
  EXPECT_EQ(idSeen, 0x1234567u);
  capturer->SetScript(nullptr);
}

TEST_F(VeneerASCapture, EveryOperationRefusesANullHandleWithoutReachingTheEngine) {
  using C = Veneer::ASCapture;
  CVeneer_ASCapture_Unit* const none = nullptr;
  // Any non-null peer handle: a null capture handle is refused before the peer is looked at.
  auto* wcl = reinterpret_cast<Veneer::CVeneer_WCLASSendChannel_Unit*>(0x10);
  auto* send = reinterpret_cast<Veneer::CVeneer_ASSendChannel_Unit*>(0x10);
  auto* view = reinterpret_cast<Veneer::CVeneer_ASView_Unit*>(0x10);
  auto* videoSend = reinterpret_cast<Veneer::CVeneer_ASVideoSendChannel_Unit*>(0x10);
  const std::vector<std::pair<const char*, std::function<HRESULT(C*)>>> rows = {
      {"DestroyCapture", [&](C* c) { return c->DestroyCapture(none); }},
      {"CapturerOp18ByRef", [&](C* c) { return c->CapturerOp18ByRef(none, 1, 2, 3); }},
      {"SetDataCallback", [&](C* c) { return c->SetDataCallback(none, 1); }},
      {"SetAudioCallback", [&](C* c) { return c->SetAudioCallback(none, 1); }},
      {"ConnectToWCLASSend", [&](C* c) { return c->ConnectToWCLASSend(none, wcl); }},
      {"ConnectToSend", [&](C* c) { return c->ConnectToSend(none, send); }},
      {"ConnectToView", [&](C* c) { return c->ConnectToView(none, view); }},
      {"ConnectToVideoSend", [&](C* c) { return c->ConnectToVideoSend(none, videoSend); }},
      {"DisconnectFromWCLASSend", [&](C* c) { return c->DisconnectFromWCLASSend(none, wcl); }},
      {"DisconnectFromSend", [&](C* c) { return c->DisconnectFromSend(none, send); }},
      {"DisconnectFromView", [&](C* c) { return c->DisconnectFromView(none, view); }},
      {"DisconnectFromVideoSend", [&](C* c) { return c->DisconnectFromVideoSend(none, videoSend); }},
  };
  root.log.Clear();
  for (const auto& [name, call] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(capture), kNull);
  }
  for (const ForwardRow& row : kForwardRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(capture, nullptr), kNull);
  }
  EXPECT_EQ(root.log.Size(), 0u);
}

// ---- Callbacks ----

struct CallbackRow {
  const char* name;
  HRESULT (*fire)(CVeneer_ASCapture_Unit* h);
  int slot;
  std::vector<uintptr_t> args;  // after the handle
  HRESULT expected;
};

template <class P>
P* At(uintptr_t address) {
  return reinterpret_cast<P*>(address);
}

const CallbackRow kCallbackRows[] = {
    {"OnRemoteControlAvailable", [](auto* h) { return h->OnRemoteControlAvailable(true), kNoAnswer; }, 22, {1}, kNoAnswer},
    {"OnSharingState", [](auto* h) { return h->OnSharingState(-2), kNoAnswer; }, 23, {0xFFFFFFFEu}, kNoAnswer},
    {"OnSharingEvent253", [](auto* h) { return h->OnSharingEvent253(7), kNoAnswer; }, 24, {7}, kNoAnswer},
    {"OnSharingEvent254", [](auto* h) { return h->OnSharingEvent254(8), kNoAnswer; }, 25, {8}, kNoAnswer},
    {"OnSharingEvent256", [](auto* h) { return h->OnSharingEvent256(), kNoAnswer; }, 26, {}, kNoAnswer},
    {"OnWindowRects", [](auto* h) { return h->OnWindowRects(At<const Pelam::PelamRect>(0x91), At<const Pelam::PelamRect>(0x92)), kNoAnswer; }, 27, {0x91, 0x92, 0, 0, 0}, kNoAnswer},
    {"OnSharingEvent259", [](auto* h) { return h->OnSharingEvent259(3, 0x259), kNoAnswer; }, 28, {3, 0x259}, kNoAnswer},
    {"OnSharingEvent261", [](auto* h) { return h->OnSharingEvent261(true), kNoAnswer; }, 29, {1}, kNoAnswer},
    {"OnSharingEvent262", [](auto* h) { return h->OnSharingEvent262(false), kNoAnswer; }, 30, {0}, kNoAnswer},
    {"OnSharingEvent263", [](auto* h) { return h->OnSharingEvent263(9), kNoAnswer; }, 31, {9}, kNoAnswer},
    {"OnSharingEvent257", [](auto* h) { return h->OnSharingEvent257(), kNoAnswer; }, 32, {}, kNoAnswer},
    {"Reserved12", [](auto* h) { return h->Reserved12(), kNoAnswer; }, 33, {}, kNoAnswer},
    {"Reserved13", [](auto* h) { return h->Reserved13(), kNoAnswer; }, 34, {}, kNoAnswer},
    {"Reserved14", [](auto* h) { return h->Reserved14(), kNoAnswer; }, 35, {}, kNoAnswer},
    {"Reserved15", [](auto* h) { return h->Reserved15(), kNoAnswer; }, 36, {0}, kNoAnswer},
    {"OnEngineNotify", [](auto* h) { return h->OnEngineNotify(5, 6), kNoAnswer; }, 37, {5, 6}, kNoAnswer},
    {"OnAnnotationEvent", [](auto* h) { return h->OnAnnotationEvent(2, 10, 11, 12), kNoAnswer; }, 38, {2, 10, 11, 12}, kNoAnswer},
    {"OnAnnotationNotify", [](auto* h) { return h->OnAnnotationNotify(13, 14, 15), kNoAnswer; }, 39, {13, 14, 15}, kNoAnswer},
    {"OnControlInput", [](auto* h) { return h->OnControlInput(16, 17), kNoAnswer; }, 40, {16, 17}, kNoAnswer},
    {"OnMirrorEvent20", [](auto* h) { return h->OnMirrorEvent20(), kNoAnswer; }, 41, {}, kNoAnswer},
    {"OnMirrorKeys", [](auto* h) { return h->OnMirrorKeys(At<const uint8_t>(0x41), 4, At<const uint8_t>(0x42), 5), kNoAnswer; }, 42, {0x41, 4, 0x42, 5}, kNoAnswer},
    {"OnMirrorEvent22", [](auto* h) { return h->OnMirrorEvent22(At<const void>(0x43), -1), kNoAnswer; }, 43, {0x43, 0xFFFFFFFFu}, kNoAnswer},
    {"OnMirrorEvent23", [](auto* h) { return h->OnMirrorEvent23(23), kNoAnswer; }, 44, {23}, kNoAnswer},
    {"OnMirrorEvent24", [](auto* h) { return h->OnMirrorEvent24(24), kNoAnswer; }, 45, {24}, kNoAnswer},
    {"OnMirrorEvent25", [](auto* h) { return h->OnMirrorEvent25(), kNoAnswer; }, 46, {}, kNoAnswer},
    {"OnMirrorEvent26", [](auto* h) { return h->OnMirrorEvent26(), kNoAnswer; }, 47, {}, kNoAnswer},
    {"OnCursorData", [](auto* h) { return h->OnCursorData(1, At<const uint8_t>(0x51), 2, At<const Pelam::PelamSize>(0x52), At<const Pelam::PelamRect>(0x53), 3); }, 54, {1, 0x51, 2, 0x52, 0x53, 3}, kObserverAnswer},
    {"OnFrameData", [](auto* h) { return h->OnFrameData(4, At<const uint8_t>(0x61), 5, At<const Pelam::VideoFormat>(0x62), At<const Pelam::PelamRect>(0x63), At<const Pelam::PelamRect>(0x64), 6, At<const Pelam::PelamPoint>(0x65), 7); }, 55, {4, 0x61, 5, 0x62, 0x63, 0x64, 6, 0x65, 7}, kObserverAnswer},
    {"OnAudioData", [](auto* h) { return h->OnAudioData(At<const uint8_t>(0x71), 8, At<const Pelam::AudioSampleInfo>(0x72), 9); }, 56, {0x71, 8, 0x72, 9}, kObserverAnswer},
};

TEST_F(VeneerASCapture, EveryCallbackReachesTheObserverWithTheHandleFirst) {
  Create();
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.fire(handle), row.expected);
    const std::vector<Call> calls = root.log.All();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].iface, "ASEngineObserver");
    EXPECT_EQ(calls[0].slot, row.slot);
    std::vector<uintptr_t> expected{ToWord(handle)};
    expected.insert(expected.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(calls[0].args, expected);
  }
}

// An engine without an observer: the callbacks reach no one and answer 0.
TEST_F(VeneerASCapture, WithoutAnObserverEveryCallbackAnswersZero) {
  Veneer::ASEngine* silent = nullptr;
  ASSERT_EQ(Veneer_CreateASEngine(nullptr, &silent), 0);
  CVeneer_ASCapture_Unit* h = nullptr;
  ASSERT_EQ(silent->GetCapture()->CreateCapture(1, 2, &h), 0);
  for (const CallbackRow& row : kCallbackRows) {
    SCOPED_TRACE(row.name);
    root.log.Clear();
    EXPECT_EQ(row.fire(h), row.expected == kNoAnswer ? kNoAnswer : 0);
    EXPECT_TRUE(root.log.All().empty());
  }
  EXPECT_EQ(silent->GetCapture()->DestroyCapture(h), 0);
  EXPECT_EQ(Veneer_DestroyASEngine(silent), 0);
}

// ---- The grabbers ----

struct GrabberCase {
  const char* name;
  HRESULT (*set)(Veneer::ASCapture* c, CVeneer_ASCapture_Unit* h, uint8_t on);
  const char* factory;
  const char* insert;
  const char* remove;
  Pelam::ITqnUnknown* CVeneer_ASCapture_Unit::*field;
  uintptr_t (*sink)(CVeneer_ASCapture_Unit* h);
  bool modelled;  // the tests' graph model follows the AS routines, not the audio ones
};

const GrabberCase kGrabberCases[] = {
    {"data", [](auto* c, auto* h, uint8_t on) { return c->SetDataCallback(h, on); }, "CreateASDataGrabber",
     "InsertASNode", "RemoveASNode", &CVeneer_ASCapture_Unit::dataGrabber,
     [](CVeneer_ASCapture_Unit* h) { return ToWord(static_cast<Pelam::IASDataGrabberSink*>(h)); }, true},
    {"audio", [](auto* c, auto* h, uint8_t on) { return c->SetAudioCallback(h, on); }, "CreateAudioDataGrabber",
     "InsertAudioNode", "RemoveAudioNode", &CVeneer_ASCapture_Unit::audioGrabber,
     [](CVeneer_ASCapture_Unit* h) { return ToWord(static_cast<Pelam::IAudioDataGrabberSink*>(h)); }, false},
};

// A grabber goes in behind the capturer (ahead of what the capturer fed: the tee for frames) once
// however often it is asked for, and comes out again with the graph's removal for any value but 1.
TEST_F(VeneerASCapture, AGrabberIsInsertedBehindTheCapturerOnceAndTakenOutForAnyOtherValue) {
  Create();
  const uintptr_t capturer = MadeWord("CreateASCapturer");
  EXPECT_EQ(RootCalls()[2], RootCall("ConnectAS", {capturer, MadeWord("CreateASTee")}));
  for (const GrabberCase& k : kGrabberCases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.set(capture, handle, 0), 0);  // the audio grabber came with the capture
    EXPECT_EQ(handle->*k.field, nullptr);
    const int before = FakeObject::live.load();
    root.log.Clear();
    EXPECT_EQ(k.set(capture, handle, 1), 0);
    EXPECT_EQ(k.set(capture, handle, 1), 0);
    const uintptr_t grabber = MadeWord(k.factory);
    EXPECT_EQ(RootCalls(), (std::vector<Call>{RootCall(k.factory, {k.sink(handle)}), RootCall(k.insert, {capturer, grabber})}));
    EXPECT_EQ(ToWord(handle->*k.field), grabber);
    EXPECT_EQ(FakeObject::live.load(), before + 1);
    FakeObject* const tee = root.made.at("CreateASTee");
    if (k.modelled) {
      // capturer -> grabber -> tee
      EXPECT_EQ(root.model.Outputs(GraphModel::kAS, handle->capturer), std::vector<const void*>{root.made.at(k.factory)});
      EXPECT_EQ(root.model.Outputs(GraphModel::kAS, handle->*k.field), std::vector<const void*>{tee});
    }
    root.log.Clear();
    EXPECT_EQ(k.set(capture, handle, 2), 0);
    EXPECT_EQ(RootCalls(), (std::vector<Call>{RootCall(k.remove, {capturer, grabber})}));
    EXPECT_EQ(root.model.Outputs(GraphModel::kAS, handle->capturer), std::vector<const void*>{tee});
    EXPECT_EQ(handle->*k.field, nullptr);
    EXPECT_EQ(FakeObject::live.load(), before);
    root.log.Clear();
    EXPECT_EQ(k.set(capture, handle, 0), 0);
    EXPECT_TRUE(RootCalls().empty());
  }
}

TEST_F(VeneerASCapture, AGrabberThatCannotBeMadeAnswersTheFactorysResultAndChangesNothing) {
  Create();
  for (const GrabberCase& k : kGrabberCases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.set(capture, handle, 0), 0);
    root.fail[k.factory] = kGrabberRefused;
    root.log.Clear();
    EXPECT_EQ(k.set(capture, handle, 1), kGrabberRefused);
    EXPECT_EQ(handle->*k.field, nullptr);
    EXPECT_EQ(RootCalls().size(), 1u);  // the factory's, no insertion
    root.fail.clear();
  }
}

// ---- Wiring ----

// Every peer the tee feeds: connecting answers 0 and adds the connection; a graph that refuses
// answers 0x80000001 and stays as it was; disconnecting answers 0 and takes it away, and again
// 0x80000001; a null peer answers 0x80000003 without any call.
TEST_F(VeneerASCapture, WiringConnectsDisconnectsAndLeavesARefusingGraphAsItWas) {
  Create();
  RecordingWCLASEngineObserver wclObserver(&root.log);
  Veneer::WCLASEngine* wclEngine = nullptr;
  ASSERT_EQ(Veneer_CreateWCLASEngine(&wclObserver, &wclEngine), 0);
  Veneer::CVeneer_WCLASSendChannel_Unit* wclSend = nullptr;
  Veneer::CVeneer_ASSendChannel_Unit* asSend = nullptr;
  Veneer::CVeneer_ASVideoSendChannel_Unit* asVideoSend = nullptr;
  Veneer::CVeneer_ASView_Unit* view = nullptr;
  Veneer::CVeneer_ASView_Unit* sourcedView = nullptr;
  ASSERT_EQ(wclEngine->GetSendChannel()->CreateSendChannel(11, 0, 0, 0, &wclSend), 0);
  ASSERT_EQ(engine->GetSendChannel()->CreateSendChannel(12, 0, 0, 0, &asSend), 0);
  ASSERT_EQ(engine->GetVideoSendChannel()->CreateVideoSendChannel(13, 0, 0, 0, &asVideoSend), 0);
  ASSERT_EQ(engine->GetView()->CreateView(0, &view), 0);
  ASSERT_EQ(engine->GetView()->CreateView(0, &sourcedView), 0);
  ASSERT_EQ(engine->GetView()->AttachSourceNode(sourcedView), 0);

  struct Row {
    const char* name;
    const void* consumer;
    std::function<HRESULT(bool connect, bool nullPeer)> wire;
  };
  Veneer::ASCapture* c = capture;
  CVeneer_ASCapture_Unit* h = handle;
  const Row rows[] = {
      {"WCL AS send", wclSend->channel,
       [&](bool connect, bool n) {
         auto* to = n ? nullptr : wclSend;
         return connect ? c->ConnectToWCLASSend(h, to) : c->DisconnectFromWCLASSend(h, to);
       }},
      {"AS send", asSend->channel,
       [&](bool connect, bool n) {
         auto* to = n ? nullptr : asSend;
         return connect ? c->ConnectToSend(h, to) : c->DisconnectFromSend(h, to);
       }},
      {"view", view->view,
       [&](bool connect, bool n) {
         auto* to = n ? nullptr : view;
         return connect ? c->ConnectToView(h, to) : c->DisconnectFromView(h, to);
       }},
      {"the source node of a view", sourcedView->sourceNode,
       [&](bool connect, bool n) {
         auto* to = n ? nullptr : sourcedView;
         return connect ? c->ConnectToView(h, to) : c->DisconnectFromView(h, to);
       }},
      {"AS-video send", asVideoSend->channel,
       [&](bool connect, bool n) {
         auto* to = n ? nullptr : asVideoSend;
         return connect ? c->ConnectToVideoSend(h, to) : c->DisconnectFromVideoSend(h, to);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<GraphModel::Edge> before = root.model.Edges();
    root.log.Clear();
    EXPECT_EQ(row.wire(true, true), kNull);
    EXPECT_EQ(row.wire(false, true), kNull);
    EXPECT_EQ(root.log.Size(), 0u);

    root.model.Refuse(row.consumer);
    EXPECT_EQ(row.wire(true, false), kFail);
    EXPECT_EQ(root.model.Edges(), before);
    root.model.ClearRefusals();

    EXPECT_EQ(row.wire(true, false), 0);
    EXPECT_TRUE(root.model.IsConnected(GraphModel::kAS, handle->outputTee, row.consumer));
    EXPECT_EQ(root.model.Edges().size(), before.size() + 1);
    EXPECT_EQ(row.wire(false, false), 0);
    EXPECT_EQ(root.model.Edges(), before);
    EXPECT_EQ(row.wire(false, false), kFail);
    EXPECT_EQ(root.model.Edges(), before);
  }
  // The tee feeds every peer at once.
  for (const Row& row : rows) EXPECT_EQ(row.wire(true, false), 0) << row.name;
  EXPECT_EQ(root.model.Outputs(GraphModel::kAS, handle->outputTee).size(), std::size(rows));
  EXPECT_EQ(engine->GetView()->DestroyView(view), 0);
  EXPECT_EQ(engine->GetView()->DestroyView(sourcedView), 0);
  EXPECT_EQ(engine->GetVideoSendChannel()->DestroySendChannel(asVideoSend), 0);
  EXPECT_EQ(engine->GetSendChannel()->DestroySendChannel(asSend), 0);
  EXPECT_EQ(wclEngine->GetSendChannel()->DestroySendChannel(wclSend), 0);
  EXPECT_EQ(Veneer_DestroyWCLASEngine(wclEngine), 0);
}

}  // namespace
}  // namespace veneer_as_capture_test
