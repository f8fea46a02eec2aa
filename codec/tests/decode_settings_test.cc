// The decoder's settings (validation, refresh, thread table, tool decisions), its
// post-processing against a recording video-processor double, the video-processing loader, the
// NAL splitter and the decoder object's parameter tables and Init order over a recording core.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <tuple>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/dec_postprocess.h"
#include "codec/avc/decode_config.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/vpp_double.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/cpu.h"
#include "codec/util/vpp_loader.h"
#include "tools/testing/files.h"

namespace decode_settings_test_cases {

namespace {

using ns_avc::hvqCDecodeConfig;
using ns_util::hvqDecodeSettings;
using codec_test::Settings;

// Both modes are written straight into the fields before a test stores settings, because
// StoreSettings judges a record against them: level 0 is refused under usage mode 0 but accepted
// under usage mode 2. The caller owns the config and gets a fresh one from each call.
std::unique_ptr<hvqCDecodeConfig> Config(int usage, int init_mode) {
  std::unique_ptr<hvqCDecodeConfig> c(hvqCDecodeConfig::Create());
  c->usage_mode = usage;
  c->init_mode = init_mode;
  return c;
}

// ---- validation ------------------------------------------------------------------------------

TEST(DecodeSettings, ValidationInTheOrderOfTheChecks) {
  // Several rows break more than one rule at once, so the kind that comes back tells which check
  // runs first. Settings(3, 9, 2, 7, 300) answers 0xFFB8, so connect mode 3 is caught ahead of the
  // bad input mode, flag and codec mode. Connect mode 1 is caught late: together with flag 2 the
  // row answers 0xFF95, the flag's kind. A check that moves in StoreSettings breaks these rows
  // even if the set of accepted records stays the same.
  struct Case {
    const char* what;
    int usage, init;
    // The first argument packs the connect mode in its low byte and the sub-modes above it: 0x300
    // is connect mode 0 with sub-mode 3, and 0x1300 sets both sub-modes, which is refused.
    hvqDecodeSettings s;
    uint32_t kind;  // 0: accepted
  } cases[] = {
      {"connect mode 3", 0, 0, Settings(3, 9, 2, 7, 300), 0xFFB8},
      {"input mode 2 (before codec, level, flag)", 0, 0, Settings(2, 2, 7, 7, 300), 0xFF97},
      {"negative input mode (unsigned)", 0, 0, Settings(2, -1, 2), 0xFF97},
      {"input mode 1 in Init mode 1", 4, 1, Settings(2, 1, 0), 0xFF97},
      {"codec mode 256 (before level)", 0, 0, Settings(2, 0, 7, 7, 256), 0xFFB3},
      {"codec mode 2", 0, 0, Settings(2, 0, 2, 0, 2), 0xFFB3},
      {"hardware in Init mode 2", 0, 2, Settings(2, 0, 2, 0, 1), 0xFFB3},
      {"level 0 in usage mode 0", 0, 0, Settings(2, 0, 0), 0xFFB6},
      {"level 1 in usage mode 1", 1, 0, Settings(2, 0, 1), 0xFFB6},
      {"flag 2 (before connect mode 1)", 0, 0, Settings(1, 0, 2, 2), 0xFF95},
      {"connect mode 1", 0, 0, Settings(1, 0, 2), 0xFFB8},
      {"usage mode 2 with connect mode 0", 2, 0, Settings(0x300, 0, 0), 0xFFB8},
      {"both sub-modes", 0, 0, Settings(0x1300, 0, 2), 0xFFB8},
      {"connect mode 0 with sub-mode 2", 0, 0, Settings(0x200, 0, 2), 0xFFB8},
      {"connect mode 2 with a sub-mode", 0, 0, Settings(0x302, 0, 2), 0xFFB8},
      {"hardware in usage mode 4 with connect mode 2", 4, 0, Settings(2, 0, 0, 0, 1), 0xFFB3},
      {"sub-mode 4 in software", 0, 0, Settings(0x400, 0, 2, 0, 0), 0xFFB3},
      {"sub-mode 3 with hardware", 0, 0, Settings(0x300, 0, 2, 0, 1), 0xFFB3},
      {"flag 1 with level 0", 4, 0, Settings(2, 0, 0, 1), 0xFF95},
      {"usage 0, connect 2, level 2", 0, 0, Settings(2, 0, 2), 0},
      {"usage 0, connect 0 sub-mode 3, level 2, NAL", 0, 0, Settings(0x300, 1, 2), 0},
      {"usage 0, connect 2, hardware", 0, 0, Settings(2, 0, 2, 0, 1), 0},
      {"usage 4, sub-mode 4, hardware", 4, 0, Settings(0x400, 0, 0, 0, 1), 0},
      {"usage 2, connect 2, level 0", 2, 0, Settings(2, 0, 0), 0},
      {"usage 0, level 2, flag 1", 0, 0, Settings(2, 0, 2, 1, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new config for each row keeps a record that was accepted in one row from influencing the
    // next.
    auto cfg = Config(c.usage, c.init);
    const hvq::Result r = cfg->StoreSettings(c.s);
    EXPECT_EQ(hvq::KindOf(r), c.kind);
  }
}

// Four records go in, accepted, refused, accepted, refused, and the fields must show the last
// accepted one. The two refreshes then prove that the decode block is derived from stored records
// alone.
TEST(DecodeSettings, RefusedRecordChangesNothing) {
  auto cfg = Config(0, 0);
  ASSERT_EQ(cfg->StoreSettings(Settings(0x300, 1, 2, 1)), 0u);
  cfg->Refresh();
  // This is a copy by value, so the refresh further down cannot alter it. It keeps the trim_zeros
  // of 1 that sub-mode 3 produced, for comparison at the end.
  const ns_avc::hvqDecodeBlock before = cfg->decode_block;
  // A connect mode above 3 would index past the thread table if it were stored.
  EXPECT_EQ(hvq::KindOf(cfg->StoreSettings(Settings(0x0907, 0, 2, 1))), 0xFFB8u);
  EXPECT_EQ(hvq::KindOf(cfg->StoreSettings(Settings(2, 0, 2, 1, 1, 0))), 0u);  // accepted, then
  EXPECT_EQ(hvq::KindOf(cfg->StoreSettings(Settings(1, 0, 2, 1))), 0xFFB8u);   // refused
  // Connect mode 2 comes from the third record; the refused fourth asked for 1. A StoreSettings
  // that wrote fields while still checking would leave a mixture here.
  EXPECT_EQ(cfg->connect_mode, 2);
  EXPECT_EQ(cfg->codec_mode, 1);
  cfg->Refresh();
  // The first record had sub-mode 3 and input mode 1, so trim_zeros and input_mode were both 1
  // after the first refresh. The accepted record with connect mode 2 and input mode 0 must bring
  // both back to 0.
  EXPECT_EQ(cfg->decode_block.trim_zeros, 0);
  EXPECT_EQ(cfg->decode_block.input_mode, 0);
  EXPECT_EQ(before.trim_zeros, 1);
}

// ---- thread table and refresh ----------------------------------------------------------------

TEST(DecodeSettings, ThreadTable) {
  // Each row gives usage mode, Init mode and connect mode, then the expected entry. The lookup is
  // called directly, without validation, so connect modes 1 and 3 can be read here although
  // StoreSettings refuses them in the validation rows.
  struct Case {
    int usage, init, connect, threads, w, h;
  } cases[] = {
      {0, 0, 0, 0, 640, 480}, {0, 0, 1, 4, 640, 360}, {3, 0, 2, 0, 640, 480}, {1, 0, 3, 0, 640, 480},
      {4, 0, 1, 0, 640, 360}, {5, 0, 2, 0, 640, 480}, {4, 1, 0, 2, 640, 480}, {0, 2, 1, 2, 640, 360},
      {2, 2, 3, 2, 640, 480},
  };
  for (const Case& c : cases) {
    const ns_avc::hvqThreadEntry& e = ns_avc::ThreadTableEntry(c.usage, c.init, c.connect);
    EXPECT_EQ(e.threads, c.threads) << c.usage << "/" << c.init << "/" << c.connect;
    EXPECT_EQ(e.width, c.w);
    EXPECT_EQ(e.height, c.h);
  }
  // A refresh takes its entry by usage mode, Init mode and connect mode.
  auto cfg = Config(4, 2);
  ASSERT_EQ(cfg->StoreSettings(Settings(2, 0, 0)), 0u);
  cfg->Refresh();
  // WithoutSettingsTheCreationValuesStay finds 0 threads for this same usage mode 4 and Init mode
  // 2 when no settings are stored. The 2 therefore shows that Refresh looked the entry up with the
  // stored modes.
  EXPECT_EQ(cfg->decode_block.threads, 2);
}

// The four enable switches as one value, so that a row can state its expectation as {1, 0, 1, 1},
// in the order deblock, dering, contrast, sharpen.
struct Tools {
  int deblock, dering, contrast, sharpen;
};
// Reads `enabled`, which Refresh derives from the settings. The separate `active` is decided for
// each picture by DecideTools and is tested in ToolDecisionsPerPicture.
Tools Enabled(const hvqCDecodeConfig& c) {
  const ns_avc::hvqPostprocBlock& b = c.postproc_block;
  return {b.post_deblock.enabled, b.deringing.enabled, b.contrast.enabled, b.sharpen.enabled};
}
bool operator==(const Tools& a, const Tools& b) {
  return a.deblock == b.deblock && a.dering == b.dering && a.contrast == b.contrast && a.sharpen == b.sharpen;
}

// With flag 1, level 2 enables all four tools and level 1 leaves deringing out; flag 0 enables
// none. The override counts when its bit 0x8000 is set: 0x0015 leaves all four tools on, 0x8015
// takes sharpen away, and 0x8000 with no other bit turns everything off.
TEST(DecodeSettings, RefreshEnablesToolsByUsageModeLevelAndFlag) {
  struct Case {
    int usage, level, flag, override_bits;
    Tools want;
  } cases[] = {
      {0, 2, 1, 0, {1, 1, 1, 1}},      {0, 1, 1, 0, {1, 0, 1, 1}},      {0, 2, 0, 0, {0, 0, 0, 0}},
      {1, 0, 0, 0, {0, 0, 0, 0}},      {0, 2, 1, 0x8015, {1, 1, 1, 0}}, {0, 2, 1, 0x0015, {1, 1, 1, 1}},
      {0, 2, 1, 0x8000, {0, 0, 0, 0}}, {0, 1, 1, 0x8044, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.usage << " " << c.level << " " << c.flag << " 0x" << std::hex
                                    << c.override_bits);
    auto cfg = Config(c.usage, 0);
    // The override has to be in place before Refresh, which is where it is combined with the level
    // and the flag.
    cfg->SetPostprocOverride(c.override_bits);
    ASSERT_EQ(cfg->StoreSettings(Settings(2, 0, c.level, c.flag)), 0u);
    cfg->Refresh();
    EXPECT_TRUE(Enabled(*cfg) == c.want);
    // Holds in each row, even with all four tools off, so the final stage does not depend on the
    // tools. PostFixture sets the same 2 by hand because it has no config.
    EXPECT_EQ(cfg->postproc_block.final_selector, 2);
  }
}

// SetPostprocFlag stores the flag and leaves the tool records alone. The next Refresh has to
// notice the change by itself, since no new record is stored in between.
TEST(DecodeSettings, PostprocFlagSwitchesToolsAtTheNextRefreshOnly) {
  auto cfg = Config(0, 0);
  ASSERT_EQ(cfg->StoreSettings(Settings(2, 0, 2, 1)), 0u);
  cfg->Refresh();
  EXPECT_TRUE(Enabled(*cfg) == (Tools{1, 1, 1, 1}));
  cfg->SetPostprocFlag(0);
  EXPECT_TRUE(Enabled(*cfg) == (Tools{1, 1, 1, 1}));  // lazily: nothing until the refresh
  cfg->Refresh();
  EXPECT_TRUE(Enabled(*cfg) == (Tools{0, 0, 0, 0}));
  // Level 2 is still stored from the first record, so raising the flag again is enough to bring
  // back all four tools.
  cfg->SetPostprocFlag(1);
  cfg->Refresh();
  EXPECT_TRUE(Enabled(*cfg) == (Tools{1, 1, 1, 1}));
}

// Refresh with no stored record must not look up the thread table or the tool rules. Otherwise
// usage mode 4 with Init mode 2 could end with a thread count other than 0.
TEST(DecodeSettings, WithoutSettingsTheCreationValuesStay) {
  for (int usage : {0, 2, 4}) {
    for (int init : {0, 1, 2}) {
      auto cfg = Config(usage, init);
      cfg->Refresh();
      EXPECT_EQ(cfg->decode_block.threads, 0);  // usage 0, Init mode 0, connect mode 0
      EXPECT_EQ(cfg->decode_block.thread_width, 640);
      EXPECT_EQ(cfg->decode_block.thread_height, 480);
      EXPECT_TRUE(Enabled(*cfg) == (Tools{0, 0, 0, 0}));
    }
  }
}

TEST(DecodeSettings, DumpSwitchAcceptsAnyOutputAndPrintsAtTheNextChange) {
  auto cfg = Config(0, 0);
  hvqPictureRecord out{};
  out.format = I444;
  EXPECT_EQ(hvq::KindOf(cfg->CheckOutput(out)), 0xFFBBu);
  cfg->SetDumpSwitch(1);
  EXPECT_EQ(cfg->CheckOutput(out), 0u);
  // CheckOutput also remembers the format it accepted. DecideTools uses that later to choose the
  // colour conversion, so the order is CheckOutput first, DecideTools second.
  EXPECT_EQ(cfg->output_format, static_cast<int>(I444));
  const std::string path = tqn::test::tmp_path("dump.txt");
  // Standard output goes to a file while the settings refresh.
  std::fflush(stdout);
  // Keeps a second descriptor for the real standard output, the one way back after dup2 has
  // replaced descriptor 1.
  const int saved = dup(STDOUT_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Stops the test before descriptor 1 is touched, so a file that cannot be opened leaves the
  // output of the remaining tests where it was.
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  // After dup2 descriptor 1 refers to the open file itself, so this extra descriptor is no longer
  // needed.
  close(file);
  cfg->Refresh();  // nothing changed yet: silent
  ASSERT_EQ(cfg->StoreSettings(Settings(2, 0, 2, 1)), 0u);
  cfg->Refresh();
  // The printed text may still sit in the stdio buffer. Without this flush it would come out after
  // the switch back and be missing from the file.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  const std::string text = tqn::test::read_file(path);
  // The text appears once, which also proves that the first Refresh printed nothing. It shows the
  // stored flag 1 and level 2 and the four tools they enable, and it is compared byte for byte, so
  // a change of wording or spacing in the dump breaks it.
  EXPECT_EQ(text,
            "\nDecode Override Bitfield 0x0\nDecode Tools: \n\tThreadMode = 0\n\n\nPostproc flag = 1, Postproc level = 2"
            "\nPostprocess Override Bitfield 0x0\nPostprocess Tools: \n\tPostDeblock = 1, \n\tDeringing = 1, "
            "\n\tContrastEnhance = 1, \n\tSharpen =1\n\n");
  // Init mode 2 also lifts the format check.
  auto collector = Config(0, 2);
  // This config has its dump switch untouched, so Init mode 2 alone lets the I444 record through.
  EXPECT_EQ(collector->CheckOutput(out), 0u);
}

// ---- tool decisions ------------------------------------------------------------------------

TEST(DecodeSettings, ToolDecisionsPerPicture) {
  // One config serves all rows, since DecideTools must set each `active` value anew for each
  // picture. A value left over from the row before would show up as a failure.
  auto cfg = Config(0, 0);
  ASSERT_EQ(cfg->StoreSettings(Settings(2, 0, 2, 1)), 0u);
  cfg->Refresh();
  struct Case {
    // The deblocking rows sit on both sides of a QP limit that depends on the picture size. At
    // 640x360 it is off at QP 28 and on at 29; at 640x352 it is off at 26 and on at 27. The
    // smaller 320x240 gets it even at QP 0, the larger 704x396 not even at QP 51.
    int w, h, qp, pic_class;
    // A set bit in a hint word switches a tool off: 0x200 stops contrast and 0x400 stops sharpen.
    // The 0x400 works from either word, as the rows with hint1 0x400 and hint0 0x600 show.
    uint32_t hint0, hint1;
    // Deringing runs at 1280x720 but not at 1280x736 or 1920x1080, nor for picture classes 2 and
    // 3. Sharpen does not simply follow the size: 640x480 and 1280x720 get it, while 800x600 and
    // 960x540, which lie between them, do not.
    int deblock, dering, contrast, sharpen;
  } cases[] = {
      {640, 360, 28, 0, 0, 0, 0, 1, 1, 0},     {640, 360, 29, 0, 0, 0, 1, 1, 1, 0},
      {640, 352, 27, 0, 0, 0, 1, 1, 1, 0},     {640, 352, 26, 0, 0, 0, 0, 1, 1, 0},
      {320, 240, 0, 0, 0, 0, 1, 1, 1, 0},      {704, 396, 51, 0, 0, 0, 0, 1, 1, 0},
      {1280, 720, 30, 0, 0, 0, 0, 1, 1, 1},    {640, 480, 30, 0, 0, 0, 0, 1, 1, 1},
      {960, 540, 30, 0, 0, 0, 0, 1, 1, 0},     {800, 600, 30, 0, 0, 0, 0, 1, 1, 0},
      {640, 480, 30, 2, 0, 0, 0, 0, 1, 1},     {640, 480, 30, 3, 0, 0, 0, 0, 1, 1},
      {1920, 1080, 30, 0, 0, 0, 0, 0, 1, 1},   {1280, 736, 30, 0, 0, 0, 0, 0, 1, 1},
      {1280, 720, 30, 0, 0x200, 0, 0, 1, 0, 1}, {1280, 720, 30, 0, 0, 0x400, 0, 1, 1, 0},
      {1280, 720, 30, 0, 0x600, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " qp " << c.qp << " class " << c.pic_class);
    ns_avc::hvqFrameInfo info{};
    info.pic_class = c.pic_class;
    info.hint[0] = c.hint0;
    info.hint[1] = c.hint1;
    cfg->DecideTools(info, c.w, c.h, c.qp, 0);
    const ns_avc::hvqPostprocBlock& b = cfg->postproc_block;
    EXPECT_EQ(b.post_deblock.active, c.deblock);
    // The value carries the picture's QP to the deblocking stage. It is left unchecked when the
    // tool is inactive, because nothing is promised about it then.
    if (c.deblock) {
      EXPECT_EQ(b.post_deblock.value, c.qp);
    }
    EXPECT_EQ(b.deringing.active, c.dering);
    EXPECT_EQ(b.contrast.active, c.contrast);
    EXPECT_EQ(b.sharpen.active, c.sharpen);
  }
}

TEST(DecodeSettings, ColourConversionChoiceOnlyForI444Output) {
  struct Case {
    // For an I444 output the dump switch alone gives choice 1, even on one core at 0.5 GHz.
    // Without it, four cores need 2.4 GHz, and 2.3 is too slow; three cores at 3.0 GHz do not
    // qualify. With the text argument set, two cores at 2.1 GHz are enough, but 2.0 GHz or a
    // single core is not.
    int cores;
    float ghz;
    uint32_t format;
    int dump, text, choice;
  } cases[] = {
      {4, 2.4f, I444, 1, 0, 1}, {4, 2.4f, I444, 0, 0, 1}, {4, 2.3f, I444, 0, 0, 0}, {3, 3.0f, I444, 0, 0, 0},
      {2, 2.1f, I444, 0, 1, 1}, {2, 2.0f, I444, 0, 1, 0}, {1, 3.0f, I444, 0, 1, 0}, {2, 2.1f, I444, 0, 0, 0},
      // The fast machine never turns an I420 output into method 12, which refuses it.
      {8, 3.5f, I420, 0, 1, 0}, {1, 0.5f, I444, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cores << " cores " << c.ghz << " GHz format " << c.format);
    ns_util::CpuOverride o;
    o.physical_cores = c.cores;
    o.processors = c.cores;
    o.ghz = c.ghz;
    // The override must be set before the config is created, because the config takes the
    // machine's figures at creation. It is removed right afterwards, so no pointer to the local
    // `o` remains and other tests see the real machine.
    ns_util::SetCpuOverride(&o);
    auto cfg = Config(0, 0);
    ns_util::SetCpuOverride(nullptr);
    EXPECT_EQ(cfg->thread_count, c.cores);
    cfg->SetDumpSwitch(c.dump);
    hvqPictureRecord out{};
    out.format = c.format;
    if (c.format == I444) cfg->SetDumpSwitch(1);  // the only way an I444 output passes the check
    ASSERT_EQ(cfg->CheckOutput(out), 0u);
    // Puts the row's own value back after the format check. If the switch stayed at 1, each I444
    // row would get choice 1 and the core and clock limits would go untested.
    cfg->SetDumpSwitch(c.dump);
    cfg->DecideTools(ns_avc::hvqFrameInfo{}, 640, 480, 30, c.text);
    EXPECT_EQ(cfg->postproc_block.color_choice, c.choice);
  }
}


// ---- post-processing against the recording double --------------------------------------------

// A source picture in a compact I420 record with a recognisable pattern.
struct Source {
  Source(int w, int h, int crop_w, int crop_h) {
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_EQ(ns_util::ReallocPictureRecord(&rec, w, h, I420), 0u);
    for (int p = 0; p < 3; ++p) {
      // In 4:2:0 the two chroma planes have half the rows of the luma plane.
      const int rows = p ? h / 2 : h;
      for (int y = 0; y < rows; ++y) {
        // Fills the full stride, so columns outside the crop hold data too. The cast wraps at 256;
        // chroma plane 1 at x 3, y 2 holds 21 + 6 + 50 = 77. Neighbouring columns differ by 7 and
        // the planes start 50 apart, so a shifted row or a swapped plane shows up in a comparison.
        for (int x = 0; x < rec.stride[p]; ++x) rec.plane[p][y * rec.stride[p] + x] = static_cast<uint8_t>(x * 7 + y * 3 + p * 50);
      }
    }
    // The crop is set after the allocation, which works from the coded size. That allows a 1376
    // wide picture with a 1365 wide visible region.
    rec.regionWidth = crop_w;
    rec.regionHeight = crop_h;
  }
  ~Source() { ns_util::FreePictureRecord(&rec); }
  // Zeroed before the constructor body runs, so ReallocPictureRecord starts from a record with
  // null planes.
  hvqPictureRecord rec{};
};

// Runs the post-processor without a decoder: the double stands in for the processor, a counting
// pool supplies the output buffers, and the tests write the tool block that a config would
// otherwise fill. Each test changes `block`, calls Run, and then looks at the double's event log
// and the pool's counters.
struct PostFixture : ::testing::Test {
  void SetUp() override {
    // Must come before the loader is created, because the loader makes its processor at creation
    // and would otherwise get the real stages.
    codec_test::InstallVppDouble();
    loader.reset(ns_util::hvqCVppLoader::Create(&status, nullptr));
    ASSERT_NE(loader, nullptr);
    allocator.reset(ns_util::hvqCAllocator::Create(&pool));
    post.reset(ns_avc::hvqCDecPostprocess::Create(loader.get(), allocator.get(), &status));
    ASSERT_NE(post, nullptr);
    block = ns_avc::hvqPostprocBlock{};
    block.final_selector = 2;
    // The post-processor keeps this pointer and reads the block at each Run. Tests can therefore
    // change `block` between two runs without calling SetBlock again.
    post->SetBlock(&block);
    // The 31 is the average QP that the first test expects to find in the deringing event. The
    // record points at the fixture's own arrays, so it stays valid for the whole test.
    dering = ns_avc::hvqDeringParam{0, 31, mb_type, qp};
    post->SetDeringParam(&dering);
  }
  void TearDown() override {
    // The post-processor works with raw pointers to the loader and the allocator, so it goes
    // first. The factory hooks are cleared afterwards, or later tests would still be given the
    // double.
    post.reset();
    ns_vpp::ClearAlgoFactoryHooks();
  }
  // Does by hand what takes two steps in the config: Refresh sets `enabled` and DecideTools sets
  // `active`. Deblocking is the one tool here that also needs a value, its QP.
  void AllTools(int qp_value) {
    for (ns_avc::hvqToolRecord* t : {&block.post_deblock, &block.deringing, &block.contrast, &block.sharpen}) {
      t->enabled = t->active = 1;
    }
    block.post_deblock.value = qp_value;
  }
  // The planes are left null, so Run has to take a buffer from the pool. After a successful Run
  // the test owns that buffer and has to hand it to Release.
  hvqPictureRecord Output(uint32_t format = I420) {
    hvqPictureRecord o{};
    o.format = format;
    return o;
  }
  void Release(const hvqPictureRecord& o) {
    // The pool identifies a buffer by the address of its first plane. A record that never received
    // a buffer has a null plane there and is skipped.
    if (o.plane[0] != nullptr) pool.Release(reinterpret_cast<uintptr_t>(o.plane[0]));
  }

  hvq::Result status = 0;
  // Declared before the allocator, which holds a pointer to it. Members are destroyed in reverse
  // order, so the pool outlives the allocator.
  codec_test::CountingPool pool;
  std::unique_ptr<ns_util::hvqCVppLoader> loader;
  std::unique_ptr<ns_util::hvqCAllocator> allocator;
  std::unique_ptr<ns_avc::hvqCDecPostprocess> post;
  ns_avc::hvqPostprocBlock block{};
  uint8_t mb_type[4] = {}, qp[4] = {};
  ns_avc::hvqDeringParam dering{};
};

TEST_F(PostFixture, StagesInOrderWithTheirParametersSetFirst) {
  AllTools(33);
  Source src(320, 240, 320, 240);
  hvqPictureRecord out = Output();
  ASSERT_EQ(post->Run(&src.rec, &out), 0u);
  const auto& ev = codec_test::DoubleState().events;
  std::vector<std::string> seq;
  for (const auto& e : ev) seq.push_back(std::to_string(e.method) + e.what);
  // Each entry is the method number followed by the kind of call. Methods 8 and 18, deblocking and
  // deringing, take a parameter just before they run; contrast (9) and sharpen (10) run without
  // one.
  EXPECT_EQ(seq, (std::vector<std::string>{"8set", "8process", "18set", "18process", "9process", "10process"}));
  EXPECT_EQ(ev[0].value, 33);     // the QP before PostDeblock runs
  EXPECT_EQ(ev[2].avg_qp, 31);    // the deringing record before Deringing runs
  EXPECT_EQ(post->planned(), 5);  // and the final conversion (method 1, the real one)
  EXPECT_EQ(post->stage(4).method, kVppColourConvert);
  // The output equals the source: every stage copies what it owns.
  for (int y = 0; y < 240; ++y) {
    // Rows are compared one at a time because the strides of source and output may differ, and
    // just the 320 visible bytes count.
    ASSERT_EQ(std::memcmp(out.plane[0] + y * out.stride[0], src.rec.plane[0] + y * src.rec.stride[0], 320), 0);
  }
  for (int y = 0; y < 120; ++y) {
    ASSERT_EQ(std::memcmp(out.plane[1] + y * out.stride[1], src.rec.plane[1] + y * src.rec.stride[1], 160), 0);
  }
  Release(out);
}

TEST_F(PostFixture, LumaOnlyStagesShareChromaAndIntermediatesAreReused) {
  AllTools(30);
  // With deblocking off, deringing becomes the first stage. It then reads the source directly, and
  // its chroma pointers can be compared with the source's.
  block.post_deblock.enabled = 0;
  Source src(320, 240, 320, 240);
  hvqPictureRecord out = Output();
  ASSERT_EQ(post->Run(&src.rec, &out), 0u);
  const uint8_t* first_intermediate = post->intermediate(0).plane[0];
  // This is a copy of the log. `dering_run` points into it, so clearing the double's own log would
  // not leave that pointer dangling.
  auto processes = codec_test::DoubleState().events;
  // Deringing reads the source and writes intermediate 0 with the source's chroma planes.
  const codec_test::VppEvent* dering_run = nullptr;
  for (const auto& e : processes) {
    if (e.method == kVppDering && e.what == "process") dering_run = &e;
  }
  ASSERT_NE(dering_run, nullptr);
  EXPECT_EQ(dering_run->dst[0], first_intermediate);
  // Equal addresses, not just equal bytes: a stage that changes luma alone is given the chroma
  // planes of its input, so no chroma is copied.
  EXPECT_EQ(dering_run->dst[1], src.rec.plane[1]);
  EXPECT_EQ(dering_run->dst[2], src.rec.plane[2]);
  Release(out);
  // A second picture of the same size reuses the intermediate pictures.
  codec_test::DoubleState().events.clear();
  hvqPictureRecord out2 = Output();
  ASSERT_EQ(post->Run(&src.rec, &out2), 0u);
  // The same address as in the first run shows that the intermediate picture belongs to the
  // post-processor and survives between runs, with no new allocation for an unchanged size.
  EXPECT_EQ(post->intermediate(0).plane[0], first_intermediate);
  Release(out2);
  // PostDeblock leaves the luma-only query unanswered: its output has chroma of its own.
  block.post_deblock.enabled = 1;
  // The log grows across runs, so it is cleared to make the index below count from the start of
  // this run.
  codec_test::DoubleState().events.clear();
  hvqPictureRecord out3 = Output();
  ASSERT_EQ(post->Run(&src.rec, &out3), 0u);
  // Event 0 is the parameter call for deblocking and event 1 its processing call, which carries
  // the destination planes.
  const auto& e = codec_test::DoubleState().events[1];
  ASSERT_EQ(e.what, "process");
  EXPECT_NE(e.dst[1], src.rec.plane[1]);
  Release(out3);
}

TEST_F(PostFixture, AFailedStageFallsBackToThePlainConversionWhenCropsAgree) {
  AllTools(30);
  codec_test::DoubleState().fail_method = kVppContrast;
  Source src(320, 240, 320, 240);
  hvqPictureRecord out = Output();
  // Run still reports success: when a stage fails, the source is converted directly into the
  // output and the work of the earlier stages is dropped. That is why the output below must equal
  // the source.
  ASSERT_EQ(post->Run(&src.rec, &out), 0u);
  // The failing method 9 is in the list because the double records the attempt. The chain ends
  // there and sharpen is never called.
  EXPECT_EQ(codec_test::DoubleState().processes(), (std::vector<int>{8, 18, 9}));  // 10 never ran
  for (int y = 0; y < 240; ++y) {
    ASSERT_EQ(std::memcmp(out.plane[0] + y * out.stride[0], src.rec.plane[0] + y * src.rec.stride[0], 320), 0);
  }
  // Exactly one buffer is out, the one now held by `out`, so the fall-back did not leave a second
  // buffer behind.
  EXPECT_EQ(pool.outstanding(), 1u);
  Release(out);
}

TEST_F(PostFixture, AFailedStageWithOtherCropsFailsAndReturnsTheBuffer) {
  AllTools(30);
  codec_test::DoubleState().fail_method = kVppDering;
  Source src(1376, 768, 1365, 768);  // no 4:2:0 stream has an odd crop
  hvqPictureRecord out = Output();
  const hvq::Result r = post->Run(&src.rec, &out);
  // The odd source region is refused by the processor before the first stage runs; the plain
  // conversion cannot stand in, since the crops differ.
  EXPECT_EQ(r, 0xfe90ffbdu);
  // The output width is rounded up to an even number, 1365 to 1366. This is what makes the two
  // crops differ and rules out the plain conversion.
  EXPECT_EQ(out.regionWidth, 1366);
  // The buffer is taken before the first stage runs, so the failure path has to give it back, as
  // the next line checks.
  EXPECT_EQ(pool.gets, 1);
  EXPECT_EQ(pool.outstanding(), 0u);  // back in the pool
  // The size follows the coded picture and not the crop: 1376 * 768 * 3 / 2 = 1585152 bytes.
  EXPECT_EQ(pool.last_size, 1376 * 768 * 3 / 2);
}

TEST_F(PostFixture, ChromaUpsamplingOnlyIntoI444) {
  // All four tools are off in the fresh block, so the chroma upsampling is the whole chain.
  block.color_choice = 1;
  Source src(64, 32, 64, 32);
  hvqPictureRecord out = Output(I444);
  ASSERT_EQ(post->Run(&src.rec, &out), 0u);
  // Each chroma sample is repeated over a 2x2 square, so output column 7, row 5 comes from source
  // column 3, row 2, both halves rounded down. With the Source pattern that sample is 77.
  EXPECT_EQ(out.plane[1][5 * out.stride[1] + 7], src.rec.plane[1][2 * src.rec.stride[1] + 3]);
  // An I444 picture has three planes of full size, 64 * 32 * 3 = 6144 bytes, twice what I420 would
  // need.
  EXPECT_EQ(pool.last_size, 64 * 32 * 3);
  Release(out);
  hvqPictureRecord i420 = Output(I420);
  EXPECT_EQ(post->Run(&src.rec, &i420), 0xfedfffbbu);  // and its own fall-back is method 12 again
  EXPECT_EQ(pool.outstanding(), 0u);
}

TEST_F(PostFixture, NoBlockAndNoProcessor) {
  post->SetBlock(nullptr);
  Source src(64, 32, 64, 32);
  hvqPictureRecord out = Output();
  EXPECT_EQ(hvq::KindOf(post->Run(&src.rec, &out)), 0xFFF5u);
  // The missing block is detected before a buffer is requested, so there is nothing to return on
  // this path.
  EXPECT_EQ(pool.gets, 0);
  ns_util::hvqCVppLoader* no_loader = nullptr;
  EXPECT_EQ(ns_avc::hvqCDecPostprocess::Create(no_loader, allocator.get(), &status), nullptr);
  EXPECT_EQ(hvq::KindOf(status), 0xFFBCu);
}

// ---- loader ----------------------------------------------------------------------------------

struct LoaderLog {
  std::vector<std::string> events;
  hvq::Result init_result = 0;
};
// Global because the factory hooks are lambdas without captures, and because LoggedVpp still
// writes to it from its destructor. Each test that reads it resets it first.
LoaderLog g_loader_log;

class LoggedVpp : public hvqIVpp {
 public:
  // Logging the deletion lets the tests check who frees the processor, and how often.
  ~LoggedVpp() override { g_loader_log.events.push_back("delete"); }
  hvq::Result Init(void*, int reserved) override {
    g_loader_log.events.push_back("init " + std::to_string(reserved));
    return g_loader_log.init_result;
  }
  hvq::Result Uninit() override { return 0; }
  hvq::Result Process(int, hvqPictureRecord*, hvqPictureRecord*) override { return 0; }
  hvq::Result SetParam(int, int, void*) override { return 0; }
  hvq::Result SetParam(int, void*) override { return 0; }
  hvq::Result GetParam(int, int, void*) override { return 0; }
  hvq::Result GetParam(int, void*) override { return 0; }
  hvq::Result SetOption(int, void*, void*) override { return 0; }
};

TEST(VppLoader, NullFactoryAndFailingInit) {
  // Starts at a value that is neither success nor the expected error, so each later check proves
  // that Create wrote the status.
  hvq::Result status = 1;
  ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return nullptr; });
  EXPECT_EQ(ns_util::hvqCVppLoader::Create(&status, nullptr), nullptr);
  EXPECT_EQ(status, 0xffb8ffbcu);

  g_loader_log = LoaderLog{};
  g_loader_log.init_result = 0xffffffffu;
  ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return new LoggedVpp; });
  EXPECT_EQ(ns_util::hvqCVppLoader::Create(&status, nullptr), nullptr);
  // The processor answered 0xffffffff, but the caller gets the same result as for a missing
  // processor. The loader replaces the inner code with its own.
  EXPECT_EQ(status, 0xffb8ffbcu);
  // After a failed Init the loader deletes the processor itself, since the caller receives no
  // loader that could do it.
  EXPECT_EQ(g_loader_log.events, (std::vector<std::string>{"init 0", "delete"}));

  // The reset also returns init_result to 0, so the hook that is still installed now makes a
  // processor whose Init succeeds.
  g_loader_log = LoaderLog{};
  std::unique_ptr<ns_util::hvqCVppLoader> loader(ns_util::hvqCVppLoader::Create(&status, nullptr));
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(loader->ReinitVpp(nullptr), 0u);
  loader->UnloadVpp();
  EXPECT_EQ(loader->ReinitVpp(nullptr), 0u);  // nothing to initialise
  // Two inits and one deletion: ReinitVpp works on the existing processor, and after UnloadVpp it
  // succeeds without making a new one.
  EXPECT_EQ(g_loader_log.events, (std::vector<std::string>{"init 0", "init 0", "delete"}));
  ns_util::SetVppLoaderFactoryHook(nullptr);
}

// ---- NAL splitter ---------------------------------------------------------------------------

TEST(NalSplitter, Rules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    int trim;
    std::vector<std::vector<uint8_t>> units;
  } cases[] = {
      {"4- and 3-byte start codes", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4},
       0, {{0x67, 1, 2}, {0x68, 3}, {0x65, 4}}},
      {"00 00 03 01 inside a payload", {0, 0, 1, 0x65, 0, 0, 3, 1, 9}, 0, {{0x65, 0, 0, 1, 9}}},
      {"a final 0x03 ends the unit", {0, 0, 1, 0x65, 7, 0, 0, 3}, 0, {{0x65, 7, 0, 0}}},
      {"leading zeros skipped", {0, 0, 0, 0, 0, 0, 1, 0x65, 5}, 0, {{0x65, 5}}},
      {"trailing zeros kept", {0, 0, 1, 0x65, 5, 0, 0}, 0, {{0x65, 5, 0, 0}}},
      {"trailing zeros trimmed with sub-mode 3", {0, 0, 1, 0x65, 5, 0, 0, 0, 0, 1, 0x41, 6, 0}, 1,
       {{0x65, 5}, {0x41, 6}}},
      {"no start code at all", {0x65, 1, 2}, 0, {{0x65, 1, 2}}},
      {"a start code ending the input", {0x65, 1, 0, 0, 1}, 0, {{0x65, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint8_t>> got;
    // Unescaping removes bytes and never adds any, so a buffer of the input's size plus a margin
    // of 8 holds any unit of the row.
    std::vector<uint8_t> dst(c.in.size() + 8);
    int pos = 0;
    const int n = static_cast<int>(c.in.size());
    // Each call delivers at most one unit. The position moves by `consumed` and not by `len`,
    // since start codes and removed 0x03 bytes count as input but not as output: the second row
    // has 9 input bytes and a unit of 5.
    while (n - pos > 0) {
      int len = 0, consumed = 0;
      ASSERT_EQ(ns_avc::SplitNextNal(c.in.data() + pos, n - pos, dst.data(), &len, &consumed, c.trim), 0u);
      // A call that consumed nothing would repeat this loop forever, so it ends the test instead.
      ASSERT_GT(consumed, 0);
      // A call may use up input without producing a unit, for example for a start code at the very
      // end. An empty unit must not show up in the result.
      if (len > 0) got.emplace_back(dst.begin(), dst.begin() + len);
      pos += consumed;
    }
    EXPECT_EQ(got, c.units);
  }
  int len = 0, consumed = 0;
  uint8_t b[4] = {};
  EXPECT_EQ(hvq::KindOf(ns_avc::SplitNextNal(b, 0, b, &len, &consumed, 0)), 0xFFBDu);
  EXPECT_EQ(hvq::KindOf(ns_avc::SplitNextNal(nullptr, 4, b, &len, &consumed, 0)), 0xFFBFu);
}


// ---- the decoder object over a recording core ------------------------------------------------

struct CoreCall {
  uint32_t request;
  // Holds either a plain number or an address, depending on the request. SetParam 11, for
  // instance, passes the caller's pointer through here.
  intptr_t value;
};

// Takes the place of the decode core and decodes nothing. It logs the requests and NAL units that
// reach it and returns whatever result a test has planted, so the decoder object's own handling
// can be checked alone.
class RecordingCore : public ns_avc::hvqIDecoderCore {
 public:
  // Uses the real unescaping, so `decoded` shows the bytes a real core would be given.
  hvq::Result UnescapeNal(const uint8_t* src, uint8_t* dst, int* out_length, int length, int trim) override {
    return ns_avc::RemoveEmulationPrevention(src, dst, out_length, length, trim);
  }
  void SetDecodeSettings(const ns_avc::hvqDecodeBlock* block) override { block_ = *block; }
  hvq::Result Decode(const ns_avc::hvqNalSlot* slots, int count, const ns_avc::hvqCYuvPicture** out) override {
    // Each Decode replaces the previous units, so a test sees those of the latest call. The bytes
    // are copied because the slots point at memory the caller may reuse.
    decoded.clear();
    for (int i = 0; i < count; ++i) decoded.emplace_back(slots[i].data, slots[i].data + slots[i].length);
    *out = nullptr;
    ++decodes;
    return decode_result;
  }
  hvq::Result ReleasePicture() override { return 0; }
  hvq::Result Param(uint32_t request, intptr_t value, void* out) override {
    calls.push_back({request, value});
    // The decoder object asks for the last NAL unit through this request. The answer comes from
    // `last_nal`, whose second entry is the reference indicator that FailurePolicyAndTheOneReport
    // varies.
    if (request == 0x800009 && out != nullptr) {
      static_cast<int*>(out)[0] = last_nal[0];
      static_cast<int*>(out)[1] = last_nal[1];
    }
    auto it = results.find(request);
    // A request with no planted result succeeds with 0, so a test lists just the requests it wants
    // to fail.
    return it != results.end() ? it->second : 0;
  }
  void Abort() override { ++aborts; }
  hvq::Result CreateResources() override { return 0; }
  void ReleaseResources() override {}
  hvq::Result Run(int) override { return 0; }

  int Count(uint32_t request) const {
    int n = 0;
    for (const auto& c : calls) n += c.request == request;
    return n;
  }
  // Returns the newest call with this request, or null if there was none. The pointer refers into
  // `calls` and becomes invalid when a further request is logged.
  const CoreCall* Last(uint32_t request) const {
    const CoreCall* found = nullptr;
    for (const auto& c : calls) {
      if (c.request == request) found = &c;
    }
    return found;
  }

  std::vector<CoreCall> calls;
  std::map<uint32_t, hvq::Result> results;
  std::vector<std::vector<uint8_t>> decoded;
  hvq::Result decode_result = 0;
  int last_nal[2] = {1, 0};
  int decodes = 0, aborts = 0;
  ns_avc::hvqDecodeBlock block_;
};

// The core made by the latest hooked Init, owned by the decoder object and not by the tests. A
// second Init makes a new one, so planted results have to be set again, and the pointer must not
// be used once the decoder is gone.
RecordingCore* g_core = nullptr;
uint32_t g_core_flags = 0;

struct ObjectFixture : ::testing::Test {
  void SetUp() override {
    ns_avc::SetDecoderCoreFactoryHook([](uint32_t flags, uint32_t, hvq::Result*) -> ns_avc::hvqIDecoderCore* {
      g_core_flags = flags;
      return g_core = new RecordingCore;
    });
  }
  // Runs after the test's local decoder has been destroyed, so clearing the pointer here hides no
  // live core.
  void TearDown() override {
    ns_avc::SetDecoderCoreFactoryHook(nullptr);
    g_core = nullptr;
  }
  codec_test::CountingPool pool;
  codec_test::RecordingSink sink;
};

TEST_F(ObjectFixture, InitModesAndOrder) {
  struct Case {
    int usage, mode;
    int32_t result;
  } cases[] = {
      {6, 0, -64},  // usage mode out of range
      {0, 3, -64},  // Init mode out of range
      {0, 1, -64},  // parse-only decoding needs screen content
      {0, 0, 0},    {4, 0, 0},   {0, 2, 0},
  };
  // Mode 1 of a screen-content usage makes the product's transcoding core, never the hooked
  // one: ProductCoresForCollectorAndTranscoding covers it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "usage " << c.usage << " mode " << c.mode);
    codec_test::PublicDecoder d(c.usage, &pool, &sink);
    EXPECT_EQ(d.Init(c.mode), c.result);
    if (c.result == 0) {
      // The factory flags combine two independent bits: 1 for usage mode 4 and 0x20 for Init mode
      // 2. The row {0, 2, 0} expects 0x20 and {4, 0, 0} expects 1.
      EXPECT_EQ(g_core_flags, (c.usage == 4 ? 1u : 0u) | (c.mode == 2 ? 0x20u : 0u));
      ASSERT_NE(g_core, nullptr);
      ASSERT_EQ(g_core->calls.size(), 1u);  // the reporter is handed over first
      EXPECT_EQ(g_core->calls[0].request, 0x800004u);
    } else {
      // Left uninitialised: Decode answers the unmapped not-initialised kind.
      EXPECT_EQ(static_cast<uint32_t>(d.get()->Decode(nullptr, nullptr)) & 0xFFFFu, 0xFFF8u);
    }
  }
}

// The product's factory makes the screen-content core for usage mode 4, the collector-mode
// cores for Init mode 2 and the transcoding core for Init mode 1 of usages 4 and 5.
TEST_F(ObjectFixture, ProductCoresForCollectorAndTranscoding) {
  // Removes the hook that SetUp installed, so Init builds real cores. g_core stays null in this
  // test and must not be used.
  ns_avc::SetDecoderCoreFactoryHook(nullptr);
  for (auto [usage, mode, result] :
       {std::tuple{4, 0, 0}, std::tuple{0, 2, 0}, std::tuple{4, 2, 0}, std::tuple{5, 1, 0},
        std::tuple{4, 1, 0}}) {
    codec_test::PublicDecoder d(usage, &pool, &sink);
    EXPECT_EQ(d.Init(mode), result) << usage << "/" << mode;
  }
}

TEST_F(ObjectFixture, ProcessorInitialisedTwiceAndLoaderFailures) {
  g_loader_log = LoaderLog{};
  ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return new LoggedVpp; });
  {
    codec_test::PublicDecoder d(0, &pool, &sink);
    ASSERT_EQ(d.Init(), 0);
    // Two inits with no deletion between them: one processor object is initialised twice and not
    // replaced.
    EXPECT_EQ(g_loader_log.events, (std::vector<std::string>{"init 0", "init 0"}));
  }
  // The inner scope has ended, so the decoder and its processor are gone; the deletion is the last
  // thing logged.
  EXPECT_EQ(g_loader_log.events.back(), "delete");
  // No processor: the loader's kind, mapped; the object stays uninitialised.
  ns_util::SetVppLoaderFactoryHook([]() -> hvqIVpp* { return nullptr; });
  {
    codec_test::PublicDecoder d(0, &pool, &sink);
    EXPECT_EQ(d.Init(), -64);
    EXPECT_EQ(static_cast<uint32_t>(d.get()->Decode(nullptr, nullptr)) & 0xFFFFu, 0xFFF8u);
  }
  // Puts a working processor back, so the failure that follows can come from the core factory
  // alone.
  ns_util::SetVppLoaderFactoryHook(nullptr);
  // A step that fails without a result of its own: object allocation (-16).
  ns_avc::SetDecoderCoreFactoryHook([](uint32_t, uint32_t, hvq::Result*) -> ns_avc::hvqIDecoderCore* { return nullptr; });
  codec_test::PublicDecoder d(0, &pool, &sink);
  EXPECT_EQ(d.Init(), -16);
}

TEST_F(ObjectFixture, ParameterTables) {
  codec_test::PublicDecoder d(0, &pool, &sink);
  hvqIDecoder* dec = d.get();
  int one = 1;
  // Before Init: null value 0xFFC0 and no settings 0xFFF8, both unmapped; Configure without a
  // core does nothing.
  EXPECT_EQ(static_cast<uint32_t>(dec->SetParam(7, nullptr)) & 0xFFFFu, 0xFFC0u);
  // A valid pointer gets past the null check, and the call then fails because no settings exist
  // yet. The null check comes first, as the line before shows.
  EXPECT_EQ(static_cast<uint32_t>(dec->SetParam(9, &one)) & 0xFFFFu, 0xFFF8u);
  EXPECT_EQ(dec->Configure(4, &one, nullptr), 0);
  ASSERT_EQ(d.Init(), 0);
  // The core exists from Init onwards, so the reference cannot be taken earlier.
  RecordingCore& core = *g_core;
  core.results[0x800007] = 0x1234FFF0u;  // unmapped results come back as they are
  core.results[0x800011] = 0x4321FFEFu;
  // The kind 0xFFEF is planted for two requests to show that mapping depends on the parameter
  // type: type 13 turns it into -16, while type 14 returns 0x4321FFEF in full.
  core.results[0x800008] = 0x1111FFEFu;
  EXPECT_EQ(dec->SetParam(9, &one), 0);
  EXPECT_EQ(core.Last(0x800002)->value, 1);
  int rescale = 7;
  EXPECT_EQ(dec->SetParam(11, &rescale), 0);
  // Type 11 hands over the address itself, in contrast to type 9 above, where the core receives
  // the number behind the pointer.
  EXPECT_EQ(core.Last(0x800006)->value, reinterpret_cast<intptr_t>(&rescale));
  EXPECT_EQ(static_cast<uint32_t>(dec->SetParam(12, &one)), 0x1234FFF0u);
  EXPECT_EQ(dec->SetParam(13, &one), -16);
  EXPECT_EQ(static_cast<uint32_t>(dec->SetParam(14, &one)), 0x4321FFEFu);
  char name[] = "trace name";
  EXPECT_EQ(dec->SetParam(15, name), 0);
  int selection[2] = {3, 4};
  EXPECT_EQ(dec->SetParam(19, selection), 0);
  // A type the table does not know is accepted and answers 0.
  EXPECT_EQ(dec->SetParam(99, &one), 0);
  EXPECT_EQ(static_cast<uint32_t>(dec->SetParam(8, nullptr)) & 0xFFFFu, 0xFFC0u);
  // Type 8: the post-processing flag of the settings.
  EXPECT_EQ(dec->SetParam(8, &one), 0);
  EXPECT_EQ(d.wrapper()->config()->postproc_flag, 1);
  // Connect mode 1 is refused although the thread table has its column.
  EXPECT_EQ(d.Set(Settings(1, 0, 2)), -64);

  const uint8_t* plane = nullptr;
  EXPECT_EQ(dec->GetParam(16, &plane), 0);
  EXPECT_EQ(core.Count(0x800012), 1);
  // Starts at -1 so that the 0 below proves the value was written; `info` is filled with ones for
  // the same reason.
  int state = -1;
  EXPECT_EQ(dec->GetParam(18, &state), 0);
  EXPECT_EQ(state, 0);  // no hardware decoding here
  int info[6] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(dec->GetParam(10, info), 0);
  EXPECT_EQ(info[0], 0);
  EXPECT_EQ(static_cast<uint32_t>(dec->GetParam(10, nullptr)) & 0xFFFFu, 0xFFC0u);

  void* record = nullptr;
  EXPECT_EQ(dec->Configure(2, &record, nullptr), 0);
  EXPECT_EQ(core.Count(0x80000F), 1);
  EXPECT_EQ(dec->Configure(4, &one, nullptr), 0);
  EXPECT_EQ(d.wrapper()->config()->dump_switch, 1);
  // The switch goes to the config and to the core. A count of 1 also shows that the same call made
  // before Init was dropped and not kept for later.
  EXPECT_EQ(core.Count(0x800100), 1);
  EXPECT_EQ(static_cast<uint32_t>(dec->Configure(4, nullptr, nullptr)) & 0xFFFFu, 0xFFC0u);
  int bits = 0x8015;
  EXPECT_EQ(dec->Configure(8, &bits, nullptr), 0);
  EXPECT_EQ(d.wrapper()->config()->postproc_override, 0x8015);
  EXPECT_EQ(dec->Configure(12, &one, nullptr), 0);
  EXPECT_EQ(dec->Configure(0x800123, &one, nullptr), 0);
  EXPECT_EQ(core.Count(0x800123), 1);  // anything else goes to the core unchanged
}

TEST_F(ObjectFixture, ConfigureFiveReadsASettingsFile) {
  codec_test::PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  const std::string path = tqn::test::tmp_path("dec.cfg");
  tqn::test::write_file(path,
                        "[section_dec_common]\nconnect_mode = CONNECT_POINT_TO_DEVICE\n"
                        "decode_input_mode = DECODE_INPUT_MODE_NAL\npostproc_level = 2\npostproc_flag = 1\n");
  ns_util::hvqDecodeSettings s{};
  // A field the file does not mention. The 0 expected below shows that reading the file overwrites
  // the whole record and does not merge into it.
  s.outputOptions = 5;
  EXPECT_EQ(d.get()->Configure(5, const_cast<char*>(path.c_str()), &s), 0);
  // 768 is 0x300: connect mode 0 in the low byte with sub-mode 3 above it.
  EXPECT_EQ(s.connectMode, 768);
  EXPECT_EQ(s.inputMode, 1);
  EXPECT_EQ(s.postprocLevel, 2);
  EXPECT_EQ(s.postprocFlag, 1);
  EXPECT_EQ(s.outputOptions, 0);
  // Ready for SetParam 7: connect mode 0 with decoder sub-mode 3.
  EXPECT_EQ(d.Set(s), 0);
  ns_avc::hvqDecInputItem item{};
  // The file selected input mode 1, under which a byte stream is refused, so the input has to be a
  // NAL list. Its count stays 0, and an empty list is accepted.
  item.kind = ns_avc::kInputNalList;
  item.capacity = 1;
  ns_avc::hvqDecInput input{&item, 1, 1};
  hvqPictureRecord out{};
  out.format = I420;
  // The call is needed although there is nothing to decode: the stored settings reach the core
  // during Decode, and the two checks below read them from there.
  EXPECT_EQ(d.get()->Decode(&input, &out), 0);
  EXPECT_EQ(g_core->block_.trim_zeros, 1);
  EXPECT_EQ(g_core->block_.input_mode, 1);
}

TEST_F(ObjectFixture, InputRecords) {
  codec_test::PublicDecoder d(0, &pool, &sink);
  ASSERT_EQ(d.Init(), 0);
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  hvqIDecoder* dec = d.get();
  hvqPictureRecord out{};
  out.format = I420;
  ns_avc::hvqDecInputItem item{};
  // Two input items are announced, which is refused before the item itself is looked at. The
  // result stays unmapped, unlike the -64 for a zero flag below.
  ns_avc::hvqDecInput input{&item, 2, 1};
  EXPECT_EQ(static_cast<uint32_t>(dec->Decode(&input, &out)) & 0xFFFFu, 0xFFFFu);  // unmapped
  input.count = 1;
  input.flag = 0;
  EXPECT_EQ(dec->Decode(&input, &out), -64);
  input.flag = 1;
  const uint8_t bytes[] = {0, 0, 1, 0x65, 0x88, 0, 0, 3, 1};
  struct Case {
    const char* what;
    int kind;
    const uint8_t* data;
    int length, buffer_size, capacity, count;
    int32_t result;
  } cases[] = {
      {"null data", 0, nullptr, 5, 5, 0, 0, -64},
      {"negative length", 0, bytes, -1, -1, 0, 0, -64},
      {"sized stream with another buffer size", 1, bytes, 9, 8, 0, 0, -64},
      {"NAL list without capacity", 2, nullptr, 0, 0, 0, 0, -64},
      {"NAL list count above capacity", 2, nullptr, 0, 0, 1, 2, -64},
      {"NAL list with a negative count", 2, nullptr, 0, 0, 1, -1, -64},
      {"NAL list entries missing", 2, nullptr, 0, 0, 2, 1, -64},
      {"unknown kind", 3, bytes, 9, 9, 0, 0, -64},
      {"empty byte stream", 0, bytes, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `input` points at this item, so assigning a fresh one changes what Decode sees and clears
    // what the previous row had set.
    item = ns_avc::hvqDecInputItem{};
    item.kind = c.kind;
    item.data = c.data;
    item.length = c.length;
    item.bufferSize = c.buffer_size;
    item.capacity = c.capacity;
    item.count = c.count;
    EXPECT_EQ(dec->Decode(&input, &out), c.result);
  }
  // A byte stream is split and unescaped; side information shorter than 4 bytes is not sent.
  g_core->calls.clear();
  item = ns_avc::hvqDecInputItem{};
  item.data = bytes;
  item.length = sizeof bytes;
  uint8_t side[20] = {0, 0, 0, 3};
  item.sideInfo = side;
  // Two bytes are too short for the 32-bit word the core would be sent, so the request is skipped
  // and Decode still succeeds.
  item.sideInfoSize = 2;
  EXPECT_EQ(dec->Decode(&input, &out), 0);
  EXPECT_EQ(g_core->Count(0x800001), 0);
  // The start code is gone and so is the 0x03 after the two zeros: nine input bytes become a unit
  // of five.
  EXPECT_EQ(g_core->decoded, (std::vector<std::vector<uint8_t>>{{0x65, 0x88, 0, 0, 1}}));
  item.sideInfoSize = 20;
  EXPECT_EQ(dec->Decode(&input, &out), 0);
  ASSERT_EQ(g_core->Count(0x800001), 1);
  // The first four bytes, 0, 0, 0, 3, are read as a little-endian word, 0x03000000, so its top
  // byte is 3. The core receives the word and not a pointer to the side information.
  EXPECT_EQ(static_cast<uint32_t>(g_core->Last(0x800001)->value) >> 24, 3u);
  // NAL-list entries: a negative length and a null entry are refused; each entry unescaped.
  std::vector<uint8_t> a = {0x67, 0, 0, 3, 2}, b = {0x68, 1};
  ns_avc::hvqNalEntry entries[2] = {{a.data(), 5, 0, nullptr, 0}, {b.data(), -2, 0, nullptr, 0}};
  item = ns_avc::hvqDecInputItem{};
  item.kind = 2;
  item.nals = entries;
  item.capacity = 2;
  item.count = 2;
  // The first entry is valid, yet the whole call is refused: one bad entry is enough to fail the
  // list.
  EXPECT_EQ(dec->Decode(&input, &out), -64);
  entries[1] = {nullptr, 2, 0, nullptr, 0};
  EXPECT_EQ(dec->Decode(&input, &out), -64);
  entries[1] = {b.data(), 2, 0, nullptr, 0};
  EXPECT_EQ(dec->Decode(&input, &out), 0);
  EXPECT_EQ(g_core->decoded, (std::vector<std::vector<uint8_t>>{{0x67, 0, 0, 2}, {0x68, 1}}));
  // Input mode 1: a byte stream and two NAL entries are refused.
  ASSERT_EQ(d.Set(Settings(2, 1, 2)), 0);
  // The same two entries were accepted a moment ago. Input mode 1 takes one NAL unit per call, so
  // lowering the count to 1 makes the call succeed.
  EXPECT_EQ(dec->Decode(&input, &out), -64);
  item.count = 1;
  EXPECT_EQ(dec->Decode(&input, &out), 0);
  item = ns_avc::hvqDecInputItem{};
  item.data = bytes;
  item.length = sizeof bytes;
  EXPECT_EQ(dec->Decode(&input, &out), -64);
  // The output must be I420.
  ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
  out.format = I444;
  EXPECT_EQ(dec->Decode(&input, &out), -64);
}

// Each row fails twice on one decoder, then once more after a new Init. It checks the public code
// of each failure, the abort, whether the core is told to wait, and that at most one report is
// sent between two Inits.
TEST_F(ObjectFixture, FailurePolicyAndTheOneReport) {
  struct Case {
    const char* what;
    int usage;
    uint16_t connect;
    int ref_idc;
    hvq::Result first, second;
    // In the first row 0xFF80 maps to -128, and a lost reference picture subtracts a further 512,
    // giving -640. The same failure on a non-reference picture stays at -128, and so does screen
    // content even for a reference picture.
    int32_t first_public, second_public;
    bool waits;
    // The first failure settles the matter for good. With sub-mode 3 a first failure of -128 uses
    // up the report silently, so the later -16 is not reported either.
    int reports;
  } cases[] = {
      {"reference picture", 0, 2, 1, 0x0001FF80u, 0x0002FF3Du, -640, -640, true, 1},
      {"non-reference picture", 0, 2, 0, 0x0001FF80u, 0x0002FFEFu, -128, -16, false, 1},
      {"screen content waits after every failure and never carries 512", 4, 2, 1, 0x0001FF80u, 0x0002FFEFu,
       -128, -16, true, 1},
      {"sub-mode 3: a first -128 failure is silent, and so is every later one", 0, 0x300, 0, 0x0001FF80u,
       0x0002FFEFu, -128, -16, false, 0},
      {"sub-mode 3: a first failure of another class is reported", 0, 0x300, 0, 0x0001FFEFu, 0x0002FF80u, -16,
       -128, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    codec_test::RecordingSink s;
    codec_test::PublicDecoder d(c.usage, &pool, &s);
    ASSERT_EQ(d.Init(), 0);
    // Usage mode 0 refuses level 0, so it gets level 2, while the screen-content row takes level
    // 0.
    ASSERT_EQ(d.Set(Settings(c.connect, 0, c.usage == 0 ? 2 : 0)), 0);
    g_core->last_nal[0] = 1;
    g_core->last_nal[1] = c.ref_idc;
    g_core->decode_result = c.first;
    // The payload does not matter, since the recording core returns the planted result whatever it
    // is given.
    EXPECT_EQ(d.DecodeBytes({0, 0, 1, 0x41, 0x9a}), c.first_public);
    EXPECT_EQ(g_core->aborts, 1);
    // Request 0x800002 is the one SetParam 9 sends. It is counted before the second failure, so it
    // belongs to the first.
    EXPECT_EQ(g_core->Count(0x800002) > 0, c.waits);
    g_core->decode_result = c.second;
    EXPECT_EQ(d.DecodeBytes({0, 0, 1, 0x41, 0x9a}), c.second_public);
    EXPECT_EQ(s.Count("[D]="), c.reports);
    if (c.reports == 1) {
      // Searching backwards from position 0 tests whether the text starts with this prefix. For
      // the first row it is "[D]=130944,1,1,": 0x0001FF80 in decimal, then the two values of
      // `last_nal`.
      EXPECT_EQ(s.texts.back().rfind("[D]=" + std::to_string(static_cast<int>(c.first)) + ",1," +
                                         std::to_string(c.ref_idc) + ",",
                                     0),
                0u)
          << s.texts.back();
    }
    // The report is due again after Init.
    ASSERT_EQ(d.Init(), 0);
    // Init has created a new core, so the settings are stored again, and g_core now refers to the
    // new object.
    ASSERT_EQ(d.Set(Settings(c.connect, 0, c.usage == 0 ? 2 : 0)), 0);
    // The kind differs from the 0xFF80 that stays silent under sub-mode 3, so a report is due in
    // each row, including the one that had none before.
    g_core->decode_result = 0x0003FFF2u;
    d.DecodeBytes({0, 0, 1, 0x41, 0x9a});
    EXPECT_EQ(s.Count("[D]="), c.reports + 1);
  }
}

}  // namespace
}  // namespace decode_settings_test_cases
