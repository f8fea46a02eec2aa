// The AS-to-video converter's crop window on the fake clock: the handle's region selection as
// the engine converter calls it for every frame, driven by the facade's crop operations.
#include <gtest/gtest.h>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_units.h"
#include "platform/clock/clock.h"

namespace veneer_converter_test {
namespace {

using namespace veneer_fakes;

enum Kind { kSize, kMode, kPan, kAdvance, kSetTick, kFrame };
enum PointerRect { kNoRect, kAroundPointer, kOutside };

// One step of a scenario. Frames: frame size a x b, pointer (c, d), its rectangle e; the answer
// and the output written over {-7, -7, -7, -7}.
struct Step {
  Kind kind;
  int64_t a = 0, b = 0, c = 0, d = 0;
  PointerRect e = kNoRect;
  HRESULT want = 0;
  Pelam::PelamRect out{-7, -7, -7, -7};
};

Step Size(int32_t w, int32_t h) { return {kSize, w, h}; }
Step Mode(int32_t m) { return {kMode, m}; }
Step Pan(int32_t command) { return {kPan, command}; }
Step Advance(int64_t ms) { return {kAdvance, ms}; }
Step SetTick(int64_t ms) { return {kSetTick, ms}; }
Step Frame(int32_t w, int32_t h, int32_t px, int32_t py, PointerRect rect, HRESULT want, Pelam::PelamRect out) {
  return {kFrame, w, h, px, py, rect, want, out};
}
constexpr Pelam::PelamRect kUntouched{-7, -7, -7, -7};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

const Scenario kScenarios[] = {
    {"mode 0 leaves the output", {Size(960, 540), Frame(1920, 1080, 900, 100, kAroundPointer, 1, kUntouched)}},
    {"a zero size leaves the output",
     {Mode(1), Size(0, 540), Frame(1920, 1080, 900, 100, kAroundPointer, 1, kUntouched), Size(960, 0),
      Frame(1920, 1080, 900, 100, kAroundPointer, 1, kUntouched)}},
    {"follow: moves when the pointer leaves the inner part, then holds 1000 ms",
     {Size(960, 540), Mode(1), Frame(1920, 1080, 900, 100, kAroundPointer, 0, {100, 0, 960, 540}), Advance(999),
      Frame(1920, 1080, 1200, 100, kAroundPointer, 0, {100, 0, 960, 540}), Advance(2),
      Frame(1920, 1080, 1200, 100, kAroundPointer, 0, {400, 0, 960, 540})}},
    {"follow: the hold works across the wrap of the 32-bit tick",
     {SetTick((int64_t{1} << 32) - 500), Size(960, 540), Mode(1),
      Frame(1920, 1080, 900, 100, kAroundPointer, 0, {100, 0, 960, 540}), Advance(999),
      Frame(1920, 1080, 1200, 100, kAroundPointer, 0, {100, 0, 960, 540}), Advance(2),
      Frame(1920, 1080, 1200, 100, kAroundPointer, 0, {400, 0, 960, 540})}},
    {"follow: the pointer inside the inner part keeps the window and its hold time fresh",
     {Size(960, 540), Mode(1), Frame(1920, 1080, 500, 300, kAroundPointer, 0, {0, 0, 960, 540}), Advance(5000),
      Frame(1920, 1080, 700, 300, kAroundPointer, 0, {0, 0, 960, 540})}},
    {"follow: without a pointer rectangle, or with one outside the frame, the window is only fitted",
     {Size(960, 540), Mode(1), Frame(1920, 1080, 900, 100, kAroundPointer, 0, {100, 0, 960, 540}), Advance(1001),
      Frame(1920, 1080, 1900, 1000, kNoRect, 0, {100, 0, 960, 540}),
      Frame(1920, 1080, 1900, 1000, kOutside, 0, {100, 0, 960, 540}),
      Frame(1000, 1080, 1900, 1000, kNoRect, 0, {100, 0, 900, 540}), Advance(1001),
      Frame(1000, 1080, 1900, 1000, kNoRect, 0, {40, 0, 960, 540})}},
    {"a window wider than the frame is centred and the output spans the frame",
     {Size(2400, 540), Mode(1), Frame(1920, 1080, 900, 100, kNoRect, 0, {0, 0, 1920, 540})}},
    {"pan: quarter steps, then centred",
     {Size(960, 540), Mode(2), Pan(1), Pan(1), Pan(3), Frame(1920, 1080, 0, 0, kNoRect, 0, {480, 135, 960, 540}),
      Pan(4), Frame(1920, 1080, 0, 0, kNoRect, 0, {480, 270, 960, 540})}},
    {"pan: steps past the edge are fitted back",
     {Size(960, 540), Mode(2), Pan(0), Pan(2), Frame(1920, 1080, 0, 0, kNoRect, 0, {0, 0, 960, 540}), Pan(1),
      Pan(1), Pan(1), Pan(1), Pan(1), Frame(1920, 1080, 0, 0, kNoRect, 0, {960, 0, 960, 540})}},
    {"pan commands outside pan mode are not queued",
     {Size(960, 540), Mode(1), Pan(1), Pan(3), Mode(2), Frame(1920, 1080, 0, 0, kNoRect, 0, {0, 0, 960, 540})}},
    {"switching modes keeps the origin",
     {Size(960, 540), Mode(2), Pan(1), Pan(3), Frame(1920, 1080, 0, 0, kNoRect, 0, {240, 135, 960, 540}), Mode(1),
      Frame(1920, 1080, 0, 0, kNoRect, 0, {240, 135, 960, 540}), Mode(7),
      Frame(1920, 1080, 0, 0, kNoRect, 0, {240, 135, 960, 540}), Mode(2),
      Frame(1920, 1080, 0, 0, kNoRect, 0, {240, 135, 960, 540})}},
};

class VeneerConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Veneer_CreateASEngine(&observer, &engine), 0);
    converter = engine->GetAS2VideoConverter();
  }
  void TearDown() override {
    EXPECT_EQ(Veneer_DestroyASEngine(engine), 0);
    EXPECT_EQ(FakeObject::live.load(), 0);
  }

  FakeRoot root;
  RecordingASEngineObserver observer{&root.log};
  Veneer::ASEngine* engine = nullptr;
  Veneer::AS2VideoConverter* converter = nullptr;
};

TEST_F(VeneerConverter, TheCropWindowFollowsThePointerOrThePanCommands) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    plat::clock::fake_clock clock;
    Veneer::CVeneer_AS2VideoConverter_Unit* handle = nullptr;
    ASSERT_EQ(converter->CreateConverter(&handle), 0);
    Pelam::IASRegionSelector* selector = root.selector;
    ASSERT_EQ(selector, handle);
    int index = 0;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE(index++);
      switch (step.kind) {
        case kSize: {
          const Pelam::PelamSize size{static_cast<int32_t>(step.a), static_cast<int32_t>(step.b)};
          EXPECT_EQ(converter->SetCropSize(handle, &size), 0);
          break;
        }
        case kMode: EXPECT_EQ(converter->SetCropMode(handle, static_cast<uintptr_t>(step.a)), 0); break;
        case kPan: EXPECT_EQ(converter->AddPanCommand(handle, static_cast<uintptr_t>(step.a)), 0); break;
        case kAdvance: clock.advance_ms(static_cast<uint64_t>(step.a)); break;
        case kSetTick: clock.set_tick_ms(static_cast<uint64_t>(step.a)); break;
        case kFrame: {
          const Pelam::PelamSize frame{static_cast<int32_t>(step.a), static_cast<int32_t>(step.b)};
          const Pelam::PelamPoint pointer{static_cast<int32_t>(step.c), static_cast<int32_t>(step.d)};
          const Pelam::PelamRect around{pointer.x - 5, pointer.y - 5, 10, 10};
          const Pelam::PelamRect outside{frame.width + 10, frame.height + 10, 10, 10};
          const Pelam::PelamRect* rect = step.e == kAroundPointer ? &around : step.e == kOutside ? &outside : nullptr;
          Pelam::PelamRect out = kUntouched;
          EXPECT_EQ(selector->SelectRegion(&frame, &pointer, rect, &out), step.want);
          EXPECT_EQ(out, step.out);
          break;
        }
      }
    }
    EXPECT_EQ(converter->DestroyConverter(handle), 0);
  }
}

TEST_F(VeneerConverter, CreationAsksForTheEngineConverterWithTheSharedAllocator) {
  Veneer::CVeneer_AS2VideoConverter_Unit* handle = nullptr;
  root.log.Clear();
  ASSERT_EQ(converter->CreateConverter(&handle), 0);
  const std::vector<Call> want = {
      {"Root", -1, "CreateASData2VideoFrameConverter", {ToWord(static_cast<Pelam::IASRegionSelector*>(handle)), 0}}};
  EXPECT_EQ(root.log.All(), want);
  EXPECT_EQ(converter->DestroyConverter(handle), 0);

  root.fail["CreateASData2VideoFrameConverter"] = PELAM_E_NOTIMPL;
  handle = reinterpret_cast<Veneer::CVeneer_AS2VideoConverter_Unit*>(8);
  EXPECT_EQ(converter->CreateConverter(&handle), PELAM_E_FAIL);
  EXPECT_EQ(handle, nullptr);
  root.fail.clear();

  Veneer::detail::FailAllocationsForTesting(true);
  EXPECT_EQ(converter->CreateConverter(&handle), PELAM_E_OUTOFMEMORY);
  Veneer::detail::FailAllocationsForTesting(false);
  EXPECT_EQ(converter->CreateConverter(nullptr), PELAM_E_INVALIDARG);
}

TEST_F(VeneerConverter, ACropSizeMustBeGiven) {
  Veneer::CVeneer_AS2VideoConverter_Unit* handle = nullptr;
  ASSERT_EQ(converter->CreateConverter(&handle), 0);
  EXPECT_EQ(converter->SetCropSize(handle, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(converter->DestroyConverter(handle), 0);
}

}  // namespace
}  // namespace veneer_converter_test
