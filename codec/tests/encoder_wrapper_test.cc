// The public encoder object against recording doubles of the session and preprocessing: its
// life cycle, Encode's steps, SetParam and SetOption refusals, picture intake, the entry point,
// and the expert switch (printed configuration, override bitfields).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "codec/frontend/hw_enc.h"
#include "codec/util/cpu.h"
#include "codec/util/vpp_loader.h"
#include "codec/tests/encoder_fixture.h"
#include "platform/clock/clock.h"

namespace codec_test {
namespace encoder_wrapper_test_cases {
namespace {

using ns_avc::hvqCEncoderWrapper;

// Drives a real encoder wrapper through Create, Init, SetParam and Encode, while recording doubles
// stand in for the session and the preprocessing in most cases. A case reads its answer from up to
// four places: the returned code, reduced to its kind or compared as a signed number, the output
// record, the derived configuration behind config(), and the text log of the doubles. SetParam
// only stores values; the next Encode derives the configuration from them, so checks on config()
// come after an Encode. Cases that depend on pacing put a fake clock in place before the encoder
// and advance it by hand.
uint32_t EncoderWrapperKind(hvq::Result r) { return hvq::KindOf(r); }

// The derived tools depend on the processor (maker and core count pick the decision level):
// the cases that read them run as on a two-core machine of another maker, whatever runs them.
struct TwoCoreMachine {
  // Handed over by address, so it is a member and lives until the destructor takes the override
  // away again.
  ns_util::CpuOverride o;
  TwoCoreMachine() {
    o.brand = "Some Other CPU";
    o.physical_cores = 2;
    o.processors = 2;
    ns_util::SetCpuOverride(&o);
  }
  ~TwoCoreMachine() { ns_util::SetCpuOverride(nullptr); }
};

// Member order matters: doubles is declared before enc, so the doubles are in place when Create
// runs, and the destructor body deletes the encoder before they are taken down.
struct Encoder {
  InstallDoubles doubles;
  hvqCEncoderWrapper* enc;
  hvqEncInitParam init{};
  hvqEncOutput out{};

  explicit Encoder(uint32_t usage) : enc(hvqCEncoderWrapper::Create(usage)) {}
  ~Encoder() { delete enc; }
  hvq::Result Init() { return enc->Init(&init, 0); }
  hvq::Result Set(EncParams* p) { return enc->SetParam(1, p->get()); }
  hvq::Result Encode(TestPicture* pic) { return enc->Encode(pic->get(), &out); }
};

TEST(EncoderObject, CallsBeforeInitAndRefusedInit) {
  Encoder e(0);
  TestPicture pic(640, 480);
  // Filled with a pattern so that a single byte written by the refused Encode would show in the
  // comparison below.
  std::memset(&e.out, 0xAB, sizeof(e.out));
  hvqEncOutput before;
  std::memcpy(&before, &e.out, sizeof(before));
  EXPECT_EQ(EncoderWrapperKind(e.Encode(&pic)), 0xfff8u);
  EXPECT_EQ(std::memcmp(&before, &e.out, sizeof(before)), 0);
  // The null pointer is reported even though Init has not run, so the argument check comes before
  // the state check; a valid record then gets the state error 0xfff8.
  EXPECT_EQ(EncoderWrapperKind(e.enc->SetParam(1, nullptr)), 0xffc0u);
  EncParams p;
  ValidParams(&p, 0);
  EXPECT_EQ(EncoderWrapperKind(e.Set(&p)), 0xfff8u);
  EXPECT_EQ(e.enc->Reserved1(7), 0u);
  EXPECT_EQ(e.enc->Reserved2(), 0u);

  // Create accepts usage 6 and Init is the call that refuses it. The code -64 is 0xffffffc0, so
  // its low 16 bits are the kind 0xffc0 seen above.
  Encoder bad(6);
  EXPECT_EQ(static_cast<int32_t>(bad.Init()), -64);
  EXPECT_FALSE(bad.enc->initialised());
  EXPECT_EQ(bad.enc->config(), nullptr);

  // Without the preprocessing object Init fails there (-16) and leaves nothing behind.
  Encoder none(0);
  // Set between Create and Init, because Init is the step that makes the preprocessing object.
  Log().fail_preprocess = true;
  EXPECT_EQ(static_cast<int32_t>(none.Init()), -16);
  EXPECT_FALSE(none.enc->initialised());
  EXPECT_EQ(none.enc->config(), nullptr);
}

// The default factories make the real preprocessing object; without the video-processing
// library Init fails at that step and leaves nothing behind.
TEST(EncoderObject, DefaultFactoriesMakeTheRealObjects) {
  // Null selects the default factories. The Encoder helper is not used in this case, as its
  // InstallDoubles member would put the doubles back.
  ns_avc::InstallEncPreprocessFactory(nullptr);
  ns_avc::InstallEncodeSessionFactory(nullptr);
  hvqCEncoderWrapper* enc = hvqCEncoderWrapper::Create(1);
  hvqEncInitParam init{};
  EXPECT_EQ(enc->Init(&init, 0), 0u);
  EXPECT_TRUE(enc->initialised());
  ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return nullptr; });
  // This is a second Init on an object that is already initialised. Its failure also takes away
  // the state of the first one: initialised() turns false and config() null.
  EXPECT_LT(static_cast<int32_t>(enc->Init(&init, 0)), 0);
  EXPECT_FALSE(enc->initialised());
  EXPECT_EQ(enc->config(), nullptr);
  // The hook is set through a free function and does not go away with the encoder, so it is
  // cleared here for the cases that follow.
  ns_util::SetVppLoaderFactoryHook(nullptr);
  delete enc;
}

TEST(EncoderObject, SessionsFollowTheConnectMode) {
  plat::clock::fake_clock clock;
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  EncParams p;
  ValidParams(&p, 0);
  // Connect mode 3 gives a session of kind 1, while the plain record further down gives kind 0.
  // The first number of the logged session init is 2 for these two layers and 1 for the single
  // layer later.
  p.c.connect_mode = 3;
  p.c.spatial_layer_num = 2;
  p.Layer(0, 320, 240, 30);
  p.Layer(1, 640, 480, 30);
  ASSERT_EQ(e.Set(&p), 0u);
  TestPicture pic(640, 480);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(Log().Count("session create 1"), 1);
  EXPECT_EQ(Log().Count("session init 2 0 0"), 1);
  EXPECT_EQ(Log().Count("session option 8388611 0"), 1);  // 0x800003 with the output value
  EXPECT_EQ(e.out.layers, &e.out.layers[0]);
  EXPECT_EQ(e.out.entries, 5);
  EXPECT_EQ(e.out.layers_with_output, 1);
  EXPECT_EQ(e.out.layers[0].size, 10);

  // Only the frame rate changes: derived again, same session.
  p.l[0].frame_rate = 15;
  ASSERT_EQ(e.Set(&p), 0u);
  // At 30 Hz a frame is due every 33.3 ms, so 34 ms is just enough for the next picture not to be
  // skipped by the pacing.
  clock.advance_ms(34);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(Log().sessions_made, 1);
  EXPECT_EQ(e.enc->config()->layer_[0].frame_rate, 15.0f);

  // The connect mode changes: a new session of the plain kind.
  EncParams q;
  ValidParams(&q, 0);
  ASSERT_EQ(e.Set(&q), 0u);
  clock.advance_ms(34);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(Log().sessions_made, 2);
  EXPECT_EQ(Log().Count("session create 0"), 1);
  EXPECT_EQ(Log().Count("session init 1 0 0"), 1);
  // Changing the kind of session deletes the old one; the earlier change of frame rate kept it, so
  // one deletion is logged in total.
  EXPECT_EQ(Log().Count("session delete"), 1);
  EXPECT_EQ(Log().Count("pre single"), 2);
}

TEST(EncoderObject, PacedSkipReturnsSuccessWithEmptyOutput) {
  plat::clock::fake_clock clock;
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  uint8_t slices = 0;
  // Option 0x800006 is a query in spite of the method's name: the answer is written through the
  // value pointer.
  EXPECT_EQ(e.enc->SetOption(0x800006, &slices, nullptr), 0u);
  EXPECT_EQ(slices, 1);  // before any frame
  EncParams p;
  ValidParams(&p, 0);
  // 10 Hz means one frame per 100 ms, so the second picture, 33 ms after the first, comes too
  // early and is skipped.
  p.l[0].frame_rate = 10;
  ASSERT_EQ(e.Set(&p), 0u);
  TestPicture pic(640, 480);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(e.out.layers[0].size, 10);
  EXPECT_EQ(e.enc->SetOption(0x800006, &slices, nullptr), 0u);
  EXPECT_EQ(slices, 2);  // the double reports two slices
  clock.advance_ms(33);
  // Read before the skipped call: a picture dropped by the pacing must not use up a frame number.
  const uint16_t counter = e.enc->config()->frame_counter_;
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(e.out.layers_with_output, 0);
  // Layer 0 still held size 10 from the first picture. A skip has to clear it, or a caller would
  // take the old data for a new frame.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.out.layers[i].size, 0) << i;
  EXPECT_EQ(e.enc->config()->frame_counter_, counter);
}

TEST(EncoderObject, SetOptionRefusals) {
  // value and extra say whether a pointer or null is passed, index becomes the first word of the
  // value, and kind is the expected low half of the result, with 0 for success.
  struct Row {
    const char* name;
    bool initialised;
    int type;
    bool value, extra;
    int32_t index;
    uint32_t kind;
  };
  // Layer numbers run from 0 to 4: option 10 takes 4, while 5 and -1 are refused with 0xffba. The
  // 0x800003 row has no Init and still expects the null pointer error, so there the pointer check
  // wins over the state check.
  const Row rows[] = {
      {"2 null value", true, 2, false, false, 0, 0xffc0},
      {"2 before Init", false, 2, true, false, 0, 0xfff8},
      {"2 outside connect mode 1", true, 2, true, false, 0, 0xfff5},
      {"3 without an attached slot", true, 3, true, false, 0, 0xfff5},
      {"4 null value", true, 4, false, false, 0, 0xffc0},
      {"4 before Init", false, 4, true, false, 0, 0xfff8},
      {"5 null pointers", false, 5, false, false, 0, 0},
      {"6 null value", true, 6, false, false, 0, 0xffc0},
      {"6 before Init", false, 6, true, false, 0, 0xfff8},
      {"7 null value", true, 7, false, false, 0, 0xffc0},
      {"8 null value", true, 8, false, false, 0, 0xffc0},
      {"8 before Init", false, 8, true, false, 0, 0xfff8},
      {"9 null value", true, 9, false, true, 0, 0xffc0},
      {"9 before Init", false, 9, true, true, 0, 0xfff8},
      {"9 layer 5", true, 9, true, true, 5, 0xffba},
      {"9 layer -1", true, 9, true, true, -1, 0xffba},
      {"9 null extra", true, 9, true, false, 0, 0xffc0},
      {"10 layer 5", true, 10, true, true, 5, 0xffba},
      {"10 null extra", true, 10, true, false, 4, 0xffc0},
      {"10 layer 4", true, 10, true, true, 4, 0},
      {"0x800003 null extra", false, 0x800003, true, false, 0, 0xffc0},
      {"0x800006 null value", true, 0x800006, false, false, 0, 0xffc0},
      {"0x800006 before Init", false, 0x800006, true, false, 0, 0xfff8},
      {"other before a session", true, 0x800010, true, true, 0, 0xfff8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new encoder for each row, so that an option accepted in one row cannot change the answer
    // in the next.
    Encoder e(0);
    if (row.initialised) {
      ASSERT_EQ(e.Init(), 0u);
    }
    // Several words long because some options write back through this pointer; option 6 fills at
    // least two.
    int32_t value[4] = {row.index, 0, 0, 0};
    int32_t extra = 0x8123;
    const hvq::Result r = e.enc->SetOption(row.type, row.value ? value : nullptr,
                                           row.extra ? &extra : nullptr);
    EXPECT_EQ(EncoderWrapperKind(r), row.kind) << std::hex << r;
  }
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  // Starts at -1 so that the 0 expected in state[1] can only be a value that was written.
  int32_t state[3] = {-1, -1, -1};
  EXPECT_EQ(e.enc->SetOption(6, state, nullptr), 0u);
  EXPECT_EQ(state[0], 1);
  EXPECT_EQ(state[1], 0);
  EXPECT_EQ(e.enc->SetOption(7, state, nullptr), 0u);  // the pool never starts
  int32_t layer = 3;
  uint32_t bits = 0x8001;
  // The bits go into the slot of the given layer, here 3, before SetParam has been called; the
  // value is kept for a later derivation.
  EXPECT_EQ(e.enc->SetOption(9, &layer, &bits), 0u);
  EXPECT_EQ(e.enc->config()->analysis_override_[3], 0x8001u);
  uint32_t expert = 1;
  EXPECT_EQ(e.enc->SetOption(4, &expert, nullptr), 0u);
  EXPECT_EQ(Log().expert, 1u);
}

// A pool that counts starts and registrations and offers no hardware: its queries answer 0, and
// registering, probing and acquiring fail.
struct CountingManager : ns_avc::hvqCHwEncManager {
  int starts = 0, registered = 0, unregistered = 0;
  hvq::Result Start() override {
    ++starts;
    return 0;
  }
  // Refuses the configuration on purpose. Init in the case below must still return 0, so a failed
  // registration does not stop the encoder from coming up.
  hvq::Result RegisterConfig(ns_avc::hvqCEncodeConfig*, int) override {
    ++registered;
    return 0xFFF8u;
  }
  hvq::Result UnregisterConfig(ns_avc::hvqCEncodeConfig*) override {
    ++unregistered;
    return 0;
  }
  int IsStarted() override { return 0; }
  int ProbesStarted() override { return 0; }
  int GetUsageFlags() override { return 0; }
  int IsHardwareAvailable() override { return 0; }
  int IsProbeDone() override { return 0; }
  int WorkingCoreCount() override { return 0; }
  hvq::Result StartProbes() override { return 0xFFF8u; }
  hvq::Result Acquire(ns_avc::hvqCEncodeConfig*, ns_avc::hvqCWinHwEncoderCore**,
                      int*) override {
    return 0xFFF8u;
  }
  hvq::Result Release(ns_avc::hvqCEncodeConfig*) override { return 0; }
  hvq::Result MarkUnusable(ns_avc::hvqCEncodeConfig*) override { return 0; }
};

TEST(EncoderObject, EntryPointStartsThePoolOnce) {
  EXPECT_EQ(static_cast<uint32_t>(hvqCreateEncoder(nullptr, 0)) & 0xFFFFu, 0xFFBFu);
  CountingManager manager;
  ns_avc::InstallHwEncManager(&manager);
  // The start happens once per process, so an earlier call of the entry point could already have
  // used it up; without this reset the count could stay 0.
  ns_avc::ResetHwEncStartForTest();
  InstallDoubles doubles;
  for (int k = 0; k < 2; ++k) {
    hvqIEncoder* enc = nullptr;
    ASSERT_EQ(hvqCreateEncoder(&enc, 0), 0);
    ASSERT_NE(dynamic_cast<hvqCEncoderWrapper*>(enc), nullptr);
    hvqEncInitParam init{};
    EXPECT_EQ(enc->Init(&init, 0), 0u);
    hvqRelease(enc);
  }
  // Two encoders are made but the pool starts once, whereas registration runs for both.
  // Unregistration is also counted twice, although the registrations were refused.
  EXPECT_EQ(manager.starts, 1);
  EXPECT_EQ(manager.registered, 2);
  EXPECT_EQ(manager.unregistered, 2);
  // The manager is a local object, so it is uninstalled before it goes out of scope.
  ns_avc::InstallHwEncManager(nullptr);
}

// One picture for the intake check: edit spoils or changes a valid 640x480 picture, and kind is
// the expected error, or 0 when the picture must be accepted.
struct IntakeRow {
  const char* name;
  uint32_t usage;
  std::function<void(TestPicture*)> edit;
  uint32_t kind;
};

const IntakeRow kIntake[] = {
    {"odd width", 0, [](TestPicture* t) { t->pic.width = 641; }, 0xffbd},
    {"zero height", 0, [](TestPicture* t) { t->pic.height = 0; }, 0xffbd},
    {"crop outside the picture", 2, [](TestPicture* t) { t->pic.regionX = 2; }, 0xffbd},
    {"empty crop", 2, [](TestPicture* t) { t->pic.regionHeight = 0; }, 0xffbd},
    {"odd crop for a camera usage", 0, [](TestPicture* t) { t->pic.regionWidth = 639; }, 0xffbd},
    {"odd crop for a movie usage", 2, [](TestPicture* t) { t->pic.regionWidth = 639; }, 0},
    {"no region record", 0, [](TestPicture* t) { t->pic.paramBlock = nullptr; }, 0xffbf},
    {"negative region count", 2, [](TestPicture* t) { t->info.count = -1; }, 0xffba},
    {"regions for a camera usage", 0, [](TestPicture* t) { t->Regions(1); }, 0xffba},
    {"rotation 4", 0, [](TestPicture* t) { t->info.rotation = 4; }, 0xffba},
    {"range code 3", 0, [](TestPicture* t) { t->info.range = 3; }, 0xffba},
    {"range code 0 outside connect mode 1", 0, [](TestPicture* t) { t->info.range = 0; },
     0xffba},
    {"range code 0 with packed RGB", 0,
     [](TestPicture* t) {
       // Range code 0 is refused in the row above with the default format; changing the format as
       // well is what makes it acceptable.
       t->pic.format = 1;
       t->info.range = 0;
     },
     0},
    {"regions without rectangles", 2,
     [](TestPicture* t) {
       // Reported as 0xffbf, the kind of the absent region record, and not as 0xffba, the kind of
       // a bad count.
       t->Regions(1);
       t->rects.clear();
     },
     0xffbf},
    {"rectangle beyond the crop window", 2,
     [](TestPicture* t) {
       t->Regions(1);
       // Left 600 plus width 48 ends at 648, beyond the 640 columns of the window.
       t->rects[0] = {600, 0, 48, 16};
     },
     0xffbd},
    {"rectangle at a negative left", 4,
     [](TestPicture* t) {
       t->Regions(1);
       // The right edge, -2 + 16 = 14, lies inside the window, so only the negative left can cause
       // the refusal.
       t->rects[0] = {-2, 0, 16, 16};
     },
     0xffbd},
    {"rectangle filling the crop window", 4,
     [](TestPicture* t) {
       t->Regions(1);
       // The edges fall exactly on 640 and 480, which still counts as inside.
       t->rects[0] = {0, 0, 640, 480};
     },
     0},
};

TEST(EncoderObject, PictureIntakeTable) {
  for (const IntakeRow& row : kIntake) {
    SCOPED_TRACE(row.name);
    Encoder e(row.usage);
    ASSERT_EQ(e.Init(), 0u);
    EncParams p;
    ValidParams(&p, row.usage);
    ASSERT_EQ(e.Set(&p), 0u);
    TestPicture good(640, 480);
    // The good picture carries a region where the usage permits it, so the saved intake has region
    // data that a refused picture could damage. Camera usages refuse regions, hence the condition.
    if (row.usage >= 2) good.Regions(1);
    ASSERT_EQ(e.Encode(&good), 0u);
    const ns_avc::hvqEncIntake before = e.enc->config()->intake_;
    const int before_layer = e.enc->config()->layer_[0].src_width;
    TestPicture pic(640, 480);
    row.edit(&pic);
    const hvq::Result r = e.Encode(&pic);
    if (row.kind == 0) {
      EXPECT_EQ(r, 0u);
      continue;
    }
    // Encode returns the mapped code. The upper half 0x1234 is arbitrary: the mapping has to
    // depend on the kind in the low 16 bits.
    EXPECT_EQ(static_cast<int32_t>(r), hvqMapErrorCode(0x1234'0000u | row.kind));
    const ns_avc::hvqEncIntake after = e.enc->config()->intake_;
    // A refused picture must leave the intake of the last good one untouched, byte for byte, and
    // the layer's source width with it.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(e.enc->config()->layer_[0].src_width, before_layer);
  }
}

TEST(EncoderObject, RefusedValuesAreDerivedUntilReplaced) {
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  EncParams p;
  ValidParams(&p, 0);
  ASSERT_EQ(e.Set(&p), 0u);
  TestPicture pic(640, 480);
  ASSERT_EQ(e.Encode(&pic), 0u);
  p.l[0].target_width = 642;
  p.l[0].bitrate = 100000;  // with fixqp 24: refused, after the size is copied
  // SetParam reports the error but has already stored the new values, so the next Encode succeeds
  // and works with them.
  EXPECT_EQ(static_cast<int32_t>(e.Set(&p)), -64);
  ASSERT_EQ(e.Encode(&pic), 0u);
  // The coded width is rounded up to whole 16-sample macroblocks: 642 needs 41 of them, and 41 *
  // 16 = 656.
  EXPECT_EQ(e.enc->config()->layer_[0].coded_width, 656);
  EXPECT_EQ(e.enc->config()->layer_[0].bitrate, 100000);
  // A valid record before the next Encode replaces them.
  EncParams q;
  ValidParams(&q, 0, 320, 240);
  ASSERT_EQ(e.Set(&q), 0u);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(e.enc->config()->layer_[0].coded_width, 320);
  EXPECT_EQ(e.enc->config()->layer_[0].bitrate, 0);
  // Five temporal layers pass the copy but not the check: derived, and nothing breaks.
  q.l[0].temporal_layer_num = 5;
  EXPECT_EQ(static_cast<int32_t>(e.Set(&q)), -64);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(e.enc->config()->layer_[0].temporal_layers, 5);
  EXPECT_EQ(e.enc->config()->layer_[0].ltr_count_minus1, -1);
}

TEST(EncoderObject, ExpertSwitchPrintsTheConfiguration) {
  // Comes before the encoder so that the printed levels, such as MD = 4 and ME = 4, do not vary
  // with the machine that runs the test.
  TwoCoreMachine machine;
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  uint32_t expert = 1;
  ASSERT_EQ(e.enc->SetOption(4, &expert, nullptr), 0u);
  EncParams p;
  // Height 360 is no multiple of 16, so the layer is printed as 640x368 (23 * 16), while the Src
  // line shows the picture's own 1280x720.
  ValidParams(&p, 0, 640, 360);
  p.l[0].random_access.period = 320;
  ASSERT_EQ(e.Set(&p), 0u);
  TestPicture pic(1280, 720);
  // The capture encloses Encode alone, as the configuration is printed when it is derived and not
  // when SetParam stores it.
  testing::internal::CaptureStdout();
  ASSERT_EQ(e.Encode(&pic), 0u);
  const std::string text = testing::internal::GetCapturedStdout();
  const char* lines[] = {
      "\nSrc 1280x720, 30.0Hz, Source level = 1, Preproc level = 2",
      "\nPreproc Override Bitfield 0x0",
      "\nSequence Preprocessing Tools: \n\tColorConvert = 2, ColorRange = 0, ColorAdapt = 0, "
      "ColorRange =0, \n\tContentDetect = 0, DetectComplx = 0, ScrollDetect = 0, "
      "\n\tSpatialDenoise = 0",
      "\n\nNumber of Spatial Layers = 1",
      "\n\nS0 640x368, 30.0Hz, ProfileIdx = 2, LevelIdx = -1, TempLayerNum = 1, QoS level = 2, "
      "Complx level = 2, RA Period = 320, LTR = 0, slice_bytes = 0",
      "\nPicture Preprocessing Tools: \n\tGvDownsample allowed = 0, Sharpen = 0",
      "\nAnalyze Override Bitfield 0x0",
      "\nAnalysis Tools: \n\tScene Change Detect = 1, BGD = 1, BGD_L = 0, WP = 1, "
      "\n\tText Detect = 0, \n\tAQ = 1",
      "\nEncode Override Bitfield 0x0",
      "\nEncoding Tools: \n\tMD = 4, MD_adaptive = 0, MD_quality_enhance = 1, "
      "MD_non_standard = 0, ME = 4, \n\tTrans = 4, Q-Matrix = 0, NZ = 0, \n\tCABAC = 1, "
      "\n\tDeblock = 0, \n\tIDR_reencoding = 0\n\n",
  };
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n---\n" << text;
    // The search goes on after the fragment just found, which enforces the order. The check after
    // the loop then requires the output to end with the last fragment.
    at = found + std::strlen(line);
  }
  EXPECT_EQ(at, text.size());

  // Without the switch nothing is printed.
  expert = 0;
  ASSERT_EQ(e.enc->SetOption(4, &expert, nullptr), 0u);
  // The new rate forces another derivation; with unchanged parameters the silence would prove
  // nothing about the switch.
  p.l[0].frame_rate = 25;
  ASSERT_EQ(e.Set(&p), 0u);
  testing::internal::CaptureStdout();
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(EncoderObject, OverrideBitfieldsNeedTheirSwitchBits) {
  TwoCoreMachine machine;
  struct Row {
    const char* name;
    // The values for options 8, 9 and 10 in that order; the last two are set for layer 0.
    uint32_t pre, analysis, encode;
    std::function<void(const ns_avc::hvqCEncodeConfig&)> check;
  };
  const Row rows[] = {
      {"nothing set: sharpen and GvDownsample still rewritten", 0, 0x1f, 0x7,
       [](const ns_avc::hvqCEncodeConfig& c) {
         // Without an override this flag is 1, as the end of the test shows. With the expert
         // switch on, a clear bit rewrites it to 0 even though bit 15 is not set.
         EXPECT_EQ(c.gv_downsample_[0], 0);
         EXPECT_EQ(c.gv_downsample_[4], 0);
         EXPECT_EQ(c.layer_[0].sharpen, 0);
         EXPECT_EQ(c.seq_.color_convert, 2);
         EXPECT_EQ(c.layer_[0].scene_change, 1);  // bit 15 clear
         EXPECT_EQ(c.layer_[0].md_level, 4);      // bit 31 clear
       }},
      {"bits 12 and 10 without bit 15", 0x1400, 0, 0,
       [](const ns_avc::hvqCEncodeConfig& c) {
         // 0x1400 is bits 12 and 10. They act without bit 15, while color_convert keeps its
         // derived 2 because that one does need it.
         EXPECT_EQ(c.gv_downsample_[2], 1);
         EXPECT_EQ(c.layer_[3].sharpen, 1);
         EXPECT_EQ(c.seq_.color_convert, 2);
       }},
      {"preprocessing with bit 15", 0x8000 | 0x1 | 0x2 | 0x100, 0, 0,
       [](const ns_avc::hvqCEncodeConfig& c) {
         EXPECT_EQ(c.seq_.color_convert, 1);
         EXPECT_EQ(c.seq_.color_range, 1);
         EXPECT_EQ(c.seq_.spatial_denoise, 1);
       }},
      {"analysis with bit 15", 0, 0x8000 | 0x10 | 0x200 | 0xc0, 0,
       [](const ns_avc::hvqCEncodeConfig& c) {
         // Scene change is 1 by default and its bit is not among those set. Once bit 15 enables
         // the bitfield, a clear bit switches a tool off and does not leave it as derived.
         EXPECT_EQ(c.layer_[0].scene_change, 0);
         EXPECT_EQ(c.layer_[0].wp, 1);
         EXPECT_EQ(c.layer_[0].aq, 2);
         // This result lands in the sequence settings although the bitfield was given for layer 0.
         EXPECT_EQ(c.seq_.detect_complx, 3);
       }},
      {"encode with bit 31", 0, 0, 0x80000000u | 0x2 | (3u << 7) | 0x400 | 0x10000,
       [](const ns_avc::hvqCEncodeConfig& c) {
         EXPECT_EQ(c.layer_[0].md_level, 2);
         // The 3 shifted up by 7 in the bitfield arrives here as the level, replacing the derived
         // 4.
         EXPECT_EQ(c.layer_[0].me_level, 3);
         EXPECT_EQ(c.layer_[0].transform, 2);
         EXPECT_EQ(c.layer_[0].idr_reencoding, 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Encoder e(0);
    ASSERT_EQ(e.Init(), 0u);
    uint32_t expert = 1;
    ASSERT_EQ(e.enc->SetOption(4, &expert, nullptr), 0u);
    // Copied because the rows are const and SetOption takes pointers it may write through.
    uint32_t pre = row.pre, an = row.analysis, en = row.encode;
    int32_t layer = 0;
    ASSERT_EQ(e.enc->SetOption(8, &pre, nullptr), 0u);
    ASSERT_EQ(e.enc->SetOption(9, &layer, &an), 0u);
    ASSERT_EQ(e.enc->SetOption(10, &layer, &en), 0u);
    EncParams p;
    ValidParams(&p, 0);
    ASSERT_EQ(e.Set(&p), 0u);
    TestPicture pic(640, 480);
    // With the expert switch on, Encode prints the configuration; capturing it keeps it out of the
    // test log.
    testing::internal::CaptureStdout();
    ASSERT_EQ(e.Encode(&pic), 0u);
    (void)testing::internal::GetCapturedStdout();
    row.check(*e.enc->config());
  }
  // Without the expert switch the bitfields do nothing.
  Encoder e(0);
  ASSERT_EQ(e.Init(), 0u);
  // Bits 15 and 0, which would turn color_convert into 1 under the expert switch. Here it stays 2,
  // and the downsample flag keeps its derived 1.
  uint32_t pre = 0x8001;
  ASSERT_EQ(e.enc->SetOption(8, &pre, nullptr), 0u);
  EncParams p;
  ValidParams(&p, 0);
  ASSERT_EQ(e.Set(&p), 0u);
  TestPicture pic(640, 480);
  ASSERT_EQ(e.Encode(&pic), 0u);
  EXPECT_EQ(e.enc->config()->seq_.color_convert, 2);
  EXPECT_EQ(e.enc->config()->gv_downsample_[0], 1);
}

}  // namespace
}  // namespace encoder_wrapper_test_cases
}  // namespace codec_test
