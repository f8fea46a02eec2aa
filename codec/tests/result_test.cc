/*
 * Pins down the codec's error codes, its event and trace reporting, and its public entry points.
 * Internal results carry a site in the upper half and a negated kind in the lower half, and a
 * mapping turns them into the smaller public set. Reports are formatted and handed to recording
 * sinks, which keep copies for the checks. The trace sink and the decoder factory are global to
 * the process, so the tests that change them end by switching tracing off or putting the standard
 * factory back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/util/err_help.h"
#include "codec/util/trace.h"
#include "platform/clock/clock.h"

namespace result_test_cases {

namespace {

TEST(MapErrorCode, Table) {
  struct Case {
    uint32_t code;
    int32_t expected;
  } cases[] = {
      {0x00000000u, 0},   {0x12340000u, 0},   {0x0001FFFFu, -1},   {0x0001FFF8u, -8},
      {0x0001FFEEu, -16}, {0x0001FFCDu, -48}, {0x0001FFBFu, -64},  {0x0001FF80u, -128},
      {0x0001FF00u, -256}, {0x0001FDFFu, -513}, {0x0001FB40u, -128}, {0x0001FE00u, -768},
      {0x0001FEFFu, -256}, {0xFFFFFFF9u, -1},  {0x0000FFF0u, -16},  {0x0000FFC1u, -48},
      {0x0000FFD0u, -48},  {0x0000FDBFu, -576},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hvqMapErrorCode(c.code), c.expected) << std::hex << c.code;
  }
}

TEST(ResultScheme, MakeAndSplit) {
  const hvq::Result r = hvq::MakeResult(0xFE7F, hvq::kNullArg);
  // The null argument kind is 65, and 0x10000 - 65 = 0xFFBF makes the low half.
  EXPECT_EQ(r, 0xFE7FFFBFu);
  EXPECT_EQ(hvq::KindOf(r), 0xFFBFu);
  EXPECT_EQ(hvq::MagnitudeOf(r), 65u);
  EXPECT_EQ(hvq::SiteOf(r), 0xFE7Fu);
  // Success is decided by the low half alone; a site without a kind is no failure.
  EXPECT_TRUE(hvq::Succeeded(0xABCD0000u));
  EXPECT_TRUE(hvq::Failed(r));
}

class RecordingSink : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override {
    EXPECT_EQ(type, 1);
    const auto* rec = static_cast<const hvqEventRecord*>(data);
    // The text is copied, so it can be checked after the callback has returned.
    texts.emplace_back(rec->text);
    lengths.push_back(rec->length);
    return 0;
  }
  std::vector<std::string> texts;
  std::vector<int> lengths;
};

TEST(ErrHelp, RateLimitFiveSecondsOnTheTestClock) {
  // Made before the first report, so that time moves only through advance_ms.
  plat::clock::fake_clock clock;
  RecordingSink sink;
  ns_util::hvqCErrHelp help(&sink);
  // The first rate-limited report passes at once and opens the window.
  help.Report(true, "[D]=%d,%d,%d,%dx%d", 1, 2, 3, 640, 360);
  clock.advance_ms(2500);
  help.Report(false, "unlimited");  // does not move the window
  clock.advance_ms(2500);            // exactly 5.0 s after the first
  // The window is still closed at exactly 5 seconds; a report must come later than that to pass.
  help.Report(true, "dropped");
  clock.advance_ms(1);               // 5.001 s
  help.Report(true, "second");
  ASSERT_EQ(sink.texts.size(), 3u);
  EXPECT_EQ(sink.texts[0], "[D]=1,2,3,640x360");
  // The length counts the terminating zero: 17 characters and 1.
  EXPECT_EQ(sink.lengths[0], 18);
  EXPECT_EQ(sink.texts[1], "unlimited");
  EXPECT_EQ(sink.texts[2], "second");
}

TEST(ErrHelp, TooLongTextArrivesEmpty) {
  RecordingSink sink;
  ns_util::hvqCErrHelp help(&sink);
  // 62 characters are the longest text that passes. One more and the event still arrives, but with
  // empty text and length 0 rather than a cut text.
  const std::string fits(62, 'a');
  const std::string too_long(63, 'b');
  help.Report(false, "%s", fits.c_str());
  help.Report(false, "%s", too_long.c_str());
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(sink.texts[0], fits);
  EXPECT_EQ(sink.lengths[0], 63);
  EXPECT_EQ(sink.texts[1], "");
  EXPECT_EQ(sink.lengths[1], 0);
}

TEST(ErrHelp, NoSinkIsSilent) {
  ns_util::hvqCErrHelp help(nullptr);
  help.Report(true, "nothing %d", 1);  // must not crash
}

class RecordingTrace : public hvqITraceCallBack {
 public:
  int32_t Trace(int level, const char* text, int length) override {
    levels.push_back(level);
    texts.emplace_back(text);
    lengths.push_back(length);
    return 0;
  }
  std::vector<int> levels;
  std::vector<std::string> texts;
  std::vector<int> lengths;
};

TEST(Trace, TruncationAndMask) {
  RecordingTrace sink;
  ASSERT_EQ(hvqSetTraceCallBack(&sink), 0);
  ns_util::Trace(ns_util::kTraceInfo, "%s", "short");
  const std::string long_text(3000, 'x');
  ns_util::Trace(ns_util::kTraceError, "%s", long_text.c_str());
  const std::string exact(2046, 'y');
  ns_util::Trace(ns_util::kTraceDebug, "%s", exact.c_str());
  ASSERT_EQ(sink.texts.size(), 3u);
  // Trace lengths include the terminating zero too: 5 + 1.
  EXPECT_EQ(sink.lengths[0], 6);
  // Unlike event texts, long trace texts are cut: 2047 characters stay, and the zero makes 2048.
  // The text of 2046 below passes whole.
  EXPECT_EQ(sink.lengths[1], 2048);
  EXPECT_EQ(sink.texts[1].size(), 2047u);
  EXPECT_EQ(sink.lengths[2], 2047);

  ns_util::SetTraceCallBack(&sink, ns_util::kTraceError);
  ns_util::Trace(ns_util::kTraceInfo, "masked");
  EXPECT_EQ(sink.texts.size(), 3u);
  ns_util::TraceObj(ns_util::kTraceError, &sink, "obj %d", 7);
  ASSERT_EQ(sink.texts.size(), 4u);
  // rfind with position 0 tests for a prefix. The addresses that follow differ from run to run, so
  // only their labels are checked.
  EXPECT_EQ(sink.texts[3].rfind("obj 7 trace=0x", 0), 0u);
  EXPECT_NE(sink.texts[3].find(", this=0x"), std::string::npos);

  // Were the type not looked at, this null would switch tracing off and the next trace would be
  // lost.
  hvqSetCallBack(2, nullptr);  // other types are ignored
  ns_util::Trace(ns_util::kTraceError, "still");
  EXPECT_EQ(sink.texts.size(), 5u);
  // This also drops the global pointer to sink, which is a local and ends with the test.
  hvqSetCallBack(1, nullptr);  // a null sink switches tracing off
  ns_util::Trace(ns_util::kTraceError, "off");
  EXPECT_EQ(sink.texts.size(), 5u);
}

TEST(Trace, NativeSinkRefusesEmptyText) {
  ns_util::hvqCNativeTrace native;
  // Zero length and null text give the same code; its low half 0xFFC0 is kind 64.
  EXPECT_EQ(static_cast<uint32_t>(native.Trace(2, "text", 0)), 0xffdaffc0u);
  EXPECT_EQ(static_cast<uint32_t>(native.Trace(2, nullptr, 5)), 0xffdaffc0u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(native.Trace(4, "careful", 8), 0);
  // Level 3 is printed under the INFO label, as the captured output shows.
  EXPECT_EQ(native.Trace(3, "odd level", 10), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[Marvek][WARNING] careful\n[Marvek][INFO] odd level\n");
}

TEST(EntryPoints, NullPointersAndNotAvailable) {
  const uint32_t r = static_cast<uint32_t>(hvqCreateDecoder(nullptr, 0));
  // The upper half holds the site, which differs by place, so only the kind is compared.
  EXPECT_EQ(r & 0xFFFFu, 0xFFBFu);  // unmapped, not the public -64
  EXPECT_EQ(static_cast<uint32_t>(hvqCreateEncoder(nullptr, 0)) & 0xFFFFu, 0xFFBFu);
  EXPECT_EQ(static_cast<uint32_t>(hvqCreateVpp(nullptr)) & 0xFFFFu, 0xFFBFu);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreatePlatform(nullptr, nullptr)) & 0xFFFFu, 0xFFBFu);
  EXPECT_EQ(static_cast<uint32_t>(vwgCreateWrapper(nullptr, nullptr)) & 0xFFFFu, 0xFFBFu);
  EXPECT_EQ(vwgReleasePlatform(nullptr), 0);
  EXPECT_EQ(hvqRelease(nullptr), nullptr);

  // The decoder object is there from the start in every program that links the codec.
  hvqIDecoder* decoder = nullptr;
  ASSERT_EQ(hvqCreateDecoder(&decoder, 0), 0);
  EXPECT_NE(dynamic_cast<ns_avc::hvqCDecoderWrapper*>(decoder), nullptr);
  hvqRelease(decoder);

  // Without a factory: a clear "not available", out-pointer untouched.
  hvq::InstallDecoderFactory(nullptr);
  // A marker address that is never dereferenced; it shows whether the failed call wrote to the
  // out-pointer.
  decoder = reinterpret_cast<hvqIDecoder*>(0x1);
  EXPECT_EQ(hvqCreateDecoder(&decoder, 0), -8);
  EXPECT_EQ(decoder, reinterpret_cast<hvqIDecoder*>(0x1));
  // The factory is global, so the standard one must be back before other tests create decoders.
  hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
}

// A decoder that does nothing but count its destruction, which shows that hvqRelease really
// deletes the object. The counter must outlive it.
class FakeDecoder : public hvqIDecoder {
 public:
  explicit FakeDecoder(int* deletions) : deletions_(deletions) {}
  ~FakeDecoder() override { ++*deletions_; }
  hvq::Result Init(void*, int) override { return 0; }
  hvq::Result Uninit() override { return 0; }
  hvq::Result DecodeFrame(void*, void*) override { return 0; }
  hvq::Result Decode(void*, void*) override { return 0; }
  hvq::Result SetParam(int, void*) override { return 0; }
  hvq::Result GetParam(int, void*) override { return 0; }
  hvq::Result Configure(int, void*, void*) override { return 0; }

 private:
  int* deletions_;
};

// Globals, so that the factory lambda can reach them without capturing anything.
int g_deletions = 0;
int g_last_mode = -1;

TEST(EntryPoints, InstalledFactoryAndRelease) {
  hvq::InstallDecoderFactory([](int mode) -> hvqIDecoder* {
    g_last_mode = mode;
    return new FakeDecoder(&g_deletions);
  });
  hvqIDecoder* decoder = nullptr;
  EXPECT_EQ(hvqCreateDecoder(&decoder, 4), 0);
  ASSERT_NE(decoder, nullptr);
  // The mode reaches the factory unchanged.
  EXPECT_EQ(g_last_mode, 4);
  EXPECT_EQ(hvqRelease(decoder), nullptr);
  EXPECT_EQ(g_deletions, 1);

  hvq::InstallDecoderFactory([](int) -> hvqIDecoder* { return nullptr; });
  decoder = nullptr;
  // A factory that yields no object gives -16, distinct from the -8 for having no factory at all.
  EXPECT_EQ(hvqCreateDecoder(&decoder, 0), -16);
  EXPECT_EQ(decoder, nullptr);
  hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
}

TEST(EntryPoints, UsageModeNames) {
  EXPECT_STREQ(hvqUsageModeName(0), "PROFILE_CAMERA_DESKTOP");
  EXPECT_STREQ(hvqUsageModeName(5), "PROFILE_SCREEN_MOBILE");
  // A mode past the last name gives null, so callers must check before printing it.
  EXPECT_EQ(hvqUsageModeName(6), nullptr);
  EXPECT_TRUE(hvqIsScreenContentMode(4));
  EXPECT_FALSE(hvqIsScreenContentMode(3));
}

}  // namespace
}  // namespace result_test_cases
