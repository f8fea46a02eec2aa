// The still-image source and the login-screen source on the fake clock. The login screens are
// drawn from picture files that ImageMagick makes in the test's temporary folder; screens
// composed from glyphs whose alpha is only 0 or 255 are compared with ImageMagick's composite
// of the same glyphs, other alphas with the blend formula.
#include "media/nodes/image_sources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/tests/media_test_support.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::kGenerousMs;
using testing::RecordingConsumer;

// Engine clock and allocator on a fake clock, a recording consumer, and the step that waits for
// the source's thread to take its deadline before the clock moves.
class SourceTest : public ::testing::Test {
 protected:
  // The waiter count is taken before a test makes a source, so base + 1 later means that the
  // source's own thread is waiting. The fixture keeps one reference on the consumer, given back in
  // the destructor while the clock is still alive; the consumer holds the clock by a plain
  // pointer.
  SourceTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    consumer = new RecordingConsumer(clock.get());
    consumer->AddRef();
    base = TimedWaitersForTesting();
  }
  ~SourceTest() override { consumer->Release(); }
  // If the clock moved before the source's thread had read it and set its deadline, that deadline
  // would lie one step too late and the expected frame would not come. A failed ASSERT leaves only
  // this helper: the clock then stays put and the test body goes on.
  void Tick(uint32_t ms) {
    ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 1, kGenerousMs));
    fc.advance_ms(ms);
  }

  // Declared first, so it is built before the engine clock and destroyed after it.
  plat::clock::fake_clock fc;
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoFrameAllocator> allocator;
  RecordingConsumer* consumer = nullptr;
  size_t base = 0;
};

// ---- still image ----

TEST_F(SourceTest, StillImageCreationTable) {
  // The create call takes no length, so the buffer has to cover the formats in the table by
  // itself. It holds 4 bytes per pixel, 12288 in all, where I420 at 64 x 48 needs 4608.
  const Bytes data(64 * 48 * 4, 0x5A);
  const VideoFormat i420{1, 0, 64, 48};
  const PelamRect crop{8, 8, 32, 32};
  struct Case {
    const char* what;
    const uint8_t* data;
    VideoFormat format;
    bool hasFormat;
    // Only whether this is null matters: it decides if a rectangle is passed at all. The values
    // passed are those of cropValue, so the row with {65, 0, 1, 1} does not use the rectangle this
    // points to.
    const PelamRect* crop;
    PelamRect cropValue;
    float fps;
    bool clock, allocator;
    bool ok;
  } cases[] = {
      {"plain I420", data.data(), i420, true, nullptr, {}, 10, true, true, true},
      {"no data", nullptr, i420, true, nullptr, {}, 10, true, true, false},
      {"no format", data.data(), i420, false, nullptr, {}, 10, true, true, false},
      {"no clock", data.data(), i420, true, nullptr, {}, 10, false, true, false},
      {"no allocator", data.data(), i420, true, nullptr, {}, 10, true, false, false},
      {"zero width", data.data(), {1, 0, 0, 48}, true, nullptr, {}, 10, true, true, false},
      {"zero height", data.data(), {1, 0, 64, 0}, true, nullptr, {}, 10, true, true, false},
      {"rate 0", data.data(), i420, true, nullptr, {}, 0, true, true, true},
      {"rate 30", data.data(), i420, true, nullptr, {}, 30, true, true, true},
      {"rate 30.5", data.data(), i420, true, nullptr, {}, 30.5f, true, true, false},
      {"rate -1", data.data(), i420, true, nullptr, {}, -1, true, true, false},
      {"crop inside", data.data(), i420, true, &crop, crop, 10, true, true, true},
      {"crop x past width", data.data(), i420, true, &crop, {65, 0, 1, 1}, 10, true, true, false},
      {"crop height past", data.data(), i420, true, &crop, {0, 0, 1, 49}, 10, true, true, false},
      {"crop negative x", data.data(), i420, true, &crop, {-1, 0, 1, 1}, 10, true, true, false},
      {"odd I420 width", data.data(), {2, 0, 63, 48}, true, nullptr, {}, 10, true, true, false},
      {"4:2:2", data.data(), {3, 1, 64, 48}, true, nullptr, {}, 10, true, true, true},
      {"odd 4:2:2 width", data.data(), {4, 0, 63, 48}, true, nullptr, {}, 10, true, true, false},
      {"24-bit odd width", data.data(), {5, 0, 63, 47}, true, nullptr, {}, 10, true, true, true},
      {"format 8", data.data(), {8, 0, 64, 48}, true, nullptr, {}, 10, true, true, true},
      {"format 9", data.data(), {9, 0, 64, 48}, true, nullptr, {}, 10, true, true, false},
      {"format 0", data.data(), {0, 0, 64, 48}, true, nullptr, {}, 10, true, true, false},
      {"colour-space 2", data.data(), {1, 2, 64, 48}, true, nullptr, {}, 10, true, true, false},
  };
  // The rows sit on both sides of each limit: rates 0 and 30 are accepted, -1 and 30.5 refused; a
  // crop of height 49 is one row more than the 48 there are; width 63 is refused for the
  // subsampled formats 2 and 4 but accepted for the 24-bit one.
  for (Case& c : cases) {
    // A fresh pointer for each row, so an object from an earlier row cannot upset the null check
    // below.
    CTqnPtr<IStillImageSource> s;
    PelamRect cropCopy = c.cropValue;
    const HRESULT hr = CreateStillImageSource(c.data, c.hasFormat ? &c.format : nullptr,
                                              c.crop != nullptr ? &cropCopy : nullptr, c.fps, 0,
                                              c.clock ? clock.get() : nullptr,
                                              c.allocator ? allocator.get() : nullptr, s.Receive());
    EXPECT_EQ(hr, c.ok ? PELAM_OK : PELAM_E_FAIL) << c.what;
    // A refusal must also leave the out pointer null, not just return the error code.
    EXPECT_EQ(s.get() != nullptr, c.ok) << c.what;
  }
}

// The content argument given to the source, with the flags expected on its first timed frame and
// on the timed frames after it.
struct StillCase {
  uint8_t content;
  uint32_t first, later;
};

class StillImageRate : public SourceTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillImageRate, TenPerSecondDeliversEvery100msFlaggedAsRepetitions) {
  // Exactly one 16 x 16 I420 picture: 256 luma bytes and 128 chroma bytes, 384 in all.
  const Bytes data(16 * 16 * 3 / 2, 7);
  const VideoFormat f{1, 0, 16, 16};
  const PelamRect crop{2, 2, 8, 8};
  CTqnPtr<IStillImageSource> s;
  ASSERT_EQ(CreateStillImageSource(data.data(), &f, &crop, 10, GetParam().content, clock.get(), allocator.get(),
                                   s.Receive()),
            PELAM_OK);
  // Proves at the end that the hook ran; without it the crop check inside the hook could be
  // skipped unnoticed.
  IVideoFrame* seen = nullptr;
  // Set before Connect and Start, because the source's thread calls the hook without a lock. The
  // consumer runs it before it records the delivery, so once WaitFor(i) returns, the hook has
  // finished for frame i.
  consumer->on_receive = [&](IVideoFrame* frame) {
    seen = frame;
    PelamRect r{};
    frame->GetRect(&r);
    EXPECT_TRUE(r == crop);
  };
  ASSERT_EQ(s->Connect(consumer), PELAM_OK);
  ASSERT_EQ(s->Start(), PELAM_OK);
  ASSERT_EQ(s->Start(), PELAM_OK);  // already running
  // Read before the clock moves, so the three frames are due at exactly start + 100, + 200 and +
  // 300.
  const uint32_t start = clock->GetTime();
  for (size_t i = 1; i <= 3; ++i) {
    Tick(100);
    // Waiting for frame i before the next Tick keeps the periods apart; two advances in a row
    // could pass a deadline that the source has not taken yet.
    ASSERT_TRUE(consumer->WaitFor(i));
  }
  const auto d = consumer->Deliveries();
  // Would also fail if the second Start had added a second stream of frames.
  ASSERT_EQ(d.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d[i].time_ms, start + 100 * (i + 1));
    EXPECT_EQ(d[i].flags, i == 0 ? GetParam().first : GetParam().later);
    EXPECT_EQ(d[i].frame_rate, 10.0f);
  }
  // DeliverOnce goes out at once, on the caller's thread, without the repetition flag.
  ASSERT_EQ(s->DeliverOnce(), PELAM_OK);
  // There is no WaitFor here: the count must be 4 as soon as the call returns. The clock has not
  // moved since the third frame, so no timed delivery can make up the number.
  ASSERT_EQ(consumer->Count(), 4u);
  EXPECT_EQ(consumer->Deliveries()[3].flags, GetParam().first);
  // The hook refers to locals of this test, so the source is stopped while they still exist.
  EXPECT_EQ(s->Stop(), PELAM_OK);
  EXPECT_NE(seen, nullptr);
}

// With content 0 the flags run 0, REPEATED, REPEATED; with content 1 the content bit is present
// throughout and the repetition bit joins it from the second timed frame on.
INSTANTIATE_TEST_SUITE_P(Content, StillImageRate,
                         ::testing::Values(StillCase{0, 0, VIDEO_EXTRA_REPEATED},
                                           StillCase{1, VIDEO_EXTRA_CONTENT,
                                                     VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_REPEATED}));

TEST_F(SourceTest, StillImageAtRateZeroDeliversOnlyOnRequest) {
  const Bytes data(16 * 16 * 2, 7);
  const VideoFormat f{3, 0, 16, 16};
  CTqnPtr<IStillImageSource> s;
  ASSERT_EQ(CreateStillImageSource(data.data(), &f, nullptr, 0, 0, clock.get(), allocator.get(), s.Receive()),
            PELAM_OK);
  ASSERT_EQ(s->Connect(consumer), PELAM_OK);
  ASSERT_EQ(s->Start(), PELAM_OK);
  // The clock moves directly rather than through Tick, since no deadline is expected at rate 0. At
  // 10 frames a second these 10 seconds would have brought 100 frames.
  fc.advance_ms(10000);
  ASSERT_EQ(s->DeliverOnce(), PELAM_OK);
  EXPECT_EQ(s->Stop(), PELAM_OK);
  // Counted after Stop, so a late timed frame would show up here too.
  ASSERT_EQ(consumer->Count(), 1u);
  EXPECT_EQ(consumer->Deliveries()[0].time_ms, clock->GetTime());
}

// ---- login screens ----

constexpr uint32_t kW = 1280, kH = 720;

// Width, then height, each as four bytes with the highest first. 1280 is 0x500 and gives 00 00 05
// 00; 720 is 0x2D0 and gives 00 00 02 D0. These are the 8 bytes that the tests cut off with
// substr(8).
std::string Header(uint32_t w, uint32_t h) {
  std::string s(8, '\0');
  for (int i = 0; i < 4; ++i) {
    s[i] = char(w >> (24 - 8 * i));
    s[4 + i] = char(h >> (24 - 8 * i));
  }
  return s;
}

// A raw RGBA picture file made by ImageMagick (arguments before the output), behind the header.
bool MakePicture(const std::string& path, uint32_t w, uint32_t h, const std::vector<std::string>& args) {
  const std::string raw = path + ".body";
  std::vector<std::string> argv = {CONVERT, "-size", std::to_string(w) + "x" + std::to_string(h)};
  // The arguments follow -size, so generators such as xc: and gradient: in them draw at the
  // picture's own size.
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-depth", "8", "rgba:" + raw});
  if (tqn::test::run_program(argv) != 0) return false;
  const std::string body = tqn::test::read_file(raw);
  // A successful run is not enough: a body of another length would no longer match the header put
  // in front of it.
  if (body.size() != size_t(w) * h * 4) return false;
  std::remove(raw.c_str());
  return tqn::test::write_file(path, Header(w, h) + body);
}

// Glyphs of a strip: glyph n is a bar of its own width and height, opaque (alpha 0 or 255).
std::vector<std::string> GlyphStrip(int glyphs, int gw, int gh, const std::string& fill) {
  // "+antialias" turns smoothing off, which keeps the edges at alpha 0 or 255.
  std::vector<std::string> a = {"xc:none", "+antialias", "-fill", fill};
  for (int n = 0; n < glyphs; ++n) {
    // For 60 x 60 cells glyph 1 starts at x0 = 64 and ends at 64 + 4 + 7 = 75. The remainder keeps
    // a bar inside its cell, at most to column 56 of 60. The widths do not repeat within 16 or 36
    // glyphs, so a wrong glyph shows in the comparison.
    const int x0 = n * gw + 4, x1 = x0 + 4 + (n * 7) % (gw - 10);
    const int y1 = 6 + (n * 5) % (gh - 8);
    a.insert(a.end(), {"-draw", "rectangle " + std::to_string(x0) + ",2 " + std::to_string(x1) + "," +
                                    std::to_string(y1)});
  }
  return a;
}

const char* const kScreens[6] = {
    "entermeetingid.1280.720.rgba.raw",      "entermeetingiderror.1280.720.rgba.raw",
    "enterpassword.1280.720.rgba.raw",       "enterpassworderror.1280.720.rgba.raw",
    "enterhostkey.1280.720.rgba.raw",        "enterhostkeyerror.1280.720.rgba.raw",
};
// Message number m is entry m - 1, and 0 means no message. The two null entries are numbers 12 and
// 15, which have no picture.
const char* const kMessages[16] = {
    "pleasewaitasmeetinghasnotstartedyet.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_weberror.1280.720.rgba.raw",
    "error_meetinghasendedormeetingiddoesnotexist.1280.720.rgba.raw",
    "error_vantrelisnotenabledforthismeeting.1280.720.rgba.raw",
    "error_joinfailedasmeetinghasnotstartedyet.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_zoneerror.1280.720.rgba.raw",
    "error_pleaseupgradetothelatestversionofvantrel.1280.720.rgba.raw",
    "error_thismeetinghasreachedmaximumcapacity.1280.720.rgba.raw",
    "error_thismeetingislocked.1280.720.rgba.raw",
    "error_themeetingiddoesnotexist.1280.720.rgba.raw",
    "error_failedtoconnecttothenetwork_servererror.1280.720.rgba.raw",
    nullptr,
    "error_failedtoconnect_serviceerror.1280.720.rgba.raw",
    "error_failedtoconnect_servererror.1280.720.rgba.raw",
    nullptr,
    "encryptionrequired_pleaseenableencryptionoptiononyourroomsystem.1280.720.rgba.raw",
};
// Message 1 has alphas between 0 and 255 (checked against the formula); the others only 0 and
// 255 (checked against ImageMagick).
constexpr uint32_t kMsgW = 200, kMsgH = 100;

// The picture files are made once and shared by the tests of this suite, so a test that changes
// one has to put it back.
class LoginTest : public SourceTest {
 protected:
  static void SetUpTestSuite() {
    folder = tqn::test::tmp_path("login");
    ASSERT_TRUE(tqn::test::write_file(folder + "/.made", ""));  // the folder, for ImageMagick's output
    const std::string screen = folder + "/" + kScreens[0];
    ASSERT_TRUE(MakePicture(screen, kW, kH, {"gradient:navy-orange", "-alpha", "set"}));
    const std::string bytes = tqn::test::read_file(screen);
    // The six screens have the same bytes, so Reference can build on kScreens[0] whichever screen
    // a test shows.
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(tqn::test::write_file(folder + "/" + kScreens[i], bytes));
    // A strip is its glyphs side by side: 16 cells of 60 pixels make 960 here, and 36 cells make
    // 2160 for the code characters.
    ASSERT_TRUE(MakePicture(folder + "/dtfmnumbers.60x16.60.rgba.raw", 960, 60, GlyphStrip(16, 60, 60, "white")));
    ASSERT_TRUE(MakePicture(folder + "/dtfmnumbersgray.60x16.60.rgba.raw", 960, 60, GlyphStrip(16, 60, 60, "gray60")));
    ASSERT_TRUE(MakePicture(folder + "/pairingcodecharacters.60x36.60.rgba.raw", 2160, 36,
                            GlyphStrip(36, 60, 36, "yellow")));
    // The black-to-white gradient becomes the alpha, running from transparent at the top to opaque
    // at the bottom, so this one picture covers the partial alphas.
    ASSERT_TRUE(MakePicture(folder + "/" + kMessages[0], kMsgW, kMsgH,
                            {"gradient:red-blue", "(", "-size", "200x100", "gradient:black-white", ")",
                             "-alpha", "off", "-compose", "copy_opacity", "-composite"}));
    for (int i = 1; i < 16; ++i) {
      if (kMessages[i] == nullptr) continue;
      // The second point sets the radius to 10 + 5i: 15 for message 2 and 20 for message 3. No two
      // messages look alike.
      ASSERT_TRUE(MakePicture(folder + "/" + kMessages[i], kMsgW, kMsgH,
                              {"xc:none", "+antialias", "-fill", "green", "-draw",
                               "circle 100,50 " + std::to_string(110 + i * 5) + ",50"}));
    }
    SetLoginSourceFolderForTesting(folder);
  }
  static void TearDownTestSuite() { SetLoginSourceFolderForTesting(""); }

  // The screen the source delivers at the next tick after draw() (its frame bytes).
  Bytes Drawn(CTqnPtr<IVantrelLoginSource>&, const std::function<HRESULT()>& draw) {
    Bytes out;
    // The bytes are copied during the call, while the frame is surely valid, and before the
    // consumer counts the delivery; WaitFor below therefore also means that the copy is complete.
    consumer->on_receive = [&](IVideoFrame* frame) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      frame->GetData(&p);
      frame->GetLength(&n);
      out.assign(p, p + n);
    };
    // A refused drawing gives an empty result, which WorstDifference turns into a failure.
    if (draw() != PELAM_OK) return {};
    const size_t before = consumer->Count();
    // One period of the source, which runs at 25 frames a second.
    Tick(40);
    if (!consumer->WaitFor(before + 1)) return {};
    // The hook refers to the local buffer, so it goes before the function returns. No further
    // frame is due until the clock moves again.
    consumer->on_receive = nullptr;
    return out;
  }
  // Takes the source as far as running; a test then only has to draw and tick.
  void Make(CTqnPtr<IVantrelLoginSource>* s) {
    ASSERT_EQ(CreateVantrelLoginSource(clock.get(), allocator.get(), s->Receive()), PELAM_OK);
    ASSERT_EQ((*s)->Connect(consumer), PELAM_OK);
    ASSERT_EQ((*s)->Start(), PELAM_OK);
  }

  // ImageMagick's composite of glyph crops over the screen: each entry {file, sw, sh, crop x,
  // crop w, crop h, at x, at y}.
  struct Place {
    std::string file;
    uint32_t sw, sh, cx, cw, ch;
    int x, y;
  };
  static Bytes Reference(const std::vector<Place>& places) {
    const std::string body = folder + "/screen.body", out = folder + "/ref.rgb";
    // ImageMagick reads bare pixels and gets the size from -size, so the 8-byte header is cut off
    // first.
    if (!tqn::test::write_file(body, tqn::test::read_file(folder + "/" + kScreens[0]).substr(8))) return {};
    std::vector<std::string> argv = {CONVERT, "-size", "1280x720", "-depth", "8", "rgba:" + body};
    int k = 0;
    for (const Place& p : places) {
      // Each part gets a file of its own, because one ImageMagick run at the end reads all of
      // them.
      const std::string part = folder + "/part" + std::to_string(k++) + ".rgba";
      if (!tqn::test::write_file(part, tqn::test::read_file(folder + "/" + p.file).substr(8))) return {};
      // The parentheses keep the crop to the glyph picture, and +repage drops the crop's offset so
      // that only -geometry decides the position. The second digit of "123" is cut as 60x60+120+0
      // and placed at +610+213.
      argv.insert(argv.end(), {"(", "-size", std::to_string(p.sw) + "x" + std::to_string(p.sh), "-depth", "8",
                               "rgba:" + part, "-crop",
                               std::to_string(p.cw) + "x" + std::to_string(p.ch) + "+" + std::to_string(p.cx) + "+0",
                               "+repage", ")", "-geometry", "+" + std::to_string(p.x) + "+" + std::to_string(p.y),
                               "-compose", "over", "-composite"});
    }
    // Three bytes per pixel in the order R, G, B, the layout of the frames it is compared with.
    argv.insert(argv.end(), {"-depth", "8", "rgb:" + out});
    if (tqn::test::run_program(argv) != 0) return {};
    return tqn::test::read_bytes(out);
  }
  static int WorstDifference(const Bytes& a, const Bytes& b) {
    // 256 is more than two bytes can differ, so an empty or wrongly sized picture fails whatever
    // tolerance the caller allows.
    if (a.size() != b.size() || a.empty()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
  }

  static std::string folder;
};
std::string LoginTest::folder;

constexpr const char* kWhite = "dtfmnumbers.60x16.60.rgba.raw";
constexpr const char* kCode = "pairingcodecharacters.60x36.60.rgba.raw";

TEST_F(LoginTest, ScreensAgreeWithImageMagicksComposite) {
  CTqnPtr<IVantrelLoginSource> s;
  Make(&s);
  // "123" on the meeting-ID screen: a 180 x 60 line at (550, 213); message 3 centred.
  const Bytes meeting = Drawn(s, [&] { return s->ShowMeetingIdScreen("123", "", 3); });
  // Three digits of 60 make 180, and (1280 - 180) / 2 = 550. Digit d is cut at 60d, so "1" starts
  // at column 60. Message 3 is entry 2, at (1280 - 200) / 2 = 540 and (720 - 100) / 2 = 310.
  const Bytes ref1 = Reference({{kWhite, 960, 60, 60, 60, 60, 550, 213},
                                {kWhite, 960, 60, 120, 60, 60, 610, 213},
                                {kWhite, 960, 60, 180, 60, 60, 670, 213},
                                {kMessages[2], kMsgW, kMsgH, 0, kMsgW, kMsgH, 540, 310}});
  // The tolerance of 1 comes from dividing by 256: an opaque white pixel is drawn as 255 * 255 /
  // 256 = 254, where ImageMagick gives 255.
  EXPECT_LE(WorstDifference(meeting, ref1), 1);

  // Masked password digits are glyph 14, at y = 418 - 30; the code "ab1" is A, B, 1 at x 460,
  // 535 and 610, y 610.
  const Bytes password = Drawn(s, [&] { return s->ShowPasswordScreen(nullptr, "42", 0, "ab1", 0); });
  // Two digits make 120, so the line starts at (1280 - 120) / 2 = 580. The code strip has the
  // letters first and then the digits, which puts "1" at cell 26 + 1 = 27; lower-case letters use
  // the same cells as capitals.
  const Bytes ref2 = Reference({{kWhite, 960, 60, 14 * 60, 60, 60, 580, 388},
                                {kWhite, 960, 60, 14 * 60, 60, 60, 640, 388},
                                {kCode, 2160, 36, 0, 60, 36, 460, 610},
                                {kCode, 2160, 36, 60, 60, 36, 535, 610},
                                {kCode, 2160, 36, 27 * 60, 60, 36, 610, 610}});
  EXPECT_LE(WorstDifference(password, ref2), 1);

  // In clear: the digits themselves.
  const Bytes clear = Drawn(s, [&] { return s->ShowHostKeyScreen("", "42", 1, ""); });
  // The same places as the masked digits above, now with cells 4 and 2.
  const Bytes ref3 = Reference({{kWhite, 960, 60, 4 * 60, 60, 60, 580, 388},
                                {kWhite, 960, 60, 2 * 60, 60, 60, 640, 388}});
  EXPECT_LE(WorstDifference(clear, ref3), 1);
  EXPECT_EQ(s->Stop(), PELAM_OK);
}

TEST_F(LoginTest, PartialAlphaFollowsTheBlendFormulaExactly) {
  CTqnPtr<IVantrelLoginSource> s;
  Make(&s);
  // The screen alone supplies the background values that the formula needs.
  const Bytes plain = Drawn(s, [&] { return s->ShowMeetingIdScreen("", "", 0); });
  const Bytes with = Drawn(s, [&] { return s->ShowMeetingIdScreen("", "", 1); });
  ASSERT_EQ(plain.size(), size_t(kW) * kH * 3);
  ASSERT_EQ(with.size(), plain.size());
  const std::string msg = tqn::test::read_file(folder + "/" + kMessages[0]).substr(8);
  Bytes expected = plain;
  const int x0 = 640 - kMsgW / 2, y0 = 360 - kMsgH / 2;
  for (uint32_t y = 0; y < kMsgH; ++y)
    for (uint32_t x = 0; x < kMsgW; ++x) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(msg.data()) + (y * kMsgW + x) * 4;
      const int a = src[3];
      // Left out as a rule of its own: at alpha 0 the formula would still darken the pixel, 200 *
      // 255 / 256 = 199.
      if (a == 0) continue;
      uint8_t* d = &expected[((y0 + y) * kW + x0 + x) * 3];
      // The two products are divided separately, and the order matters for an exact match. With d
      // = 201, src = 203 and a = 127 it gives 100 + 100 = 200, while dividing the sum would give
      // 201.
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(d[k] * (255 - a) / 256 + src[k] * a / 256);
    }
  EXPECT_EQ(with, expected);
  EXPECT_EQ(s->Stop(), PELAM_OK);
}

TEST_F(LoginTest, RefusalsAndMessagesWithoutPictures) {
  CTqnPtr<IVantrelLoginSource> s;
  Make(&s);
  EXPECT_EQ(s->ShowMeetingIdScreen("12*", "", 0), PELAM_E_INVALIDARG);
  // Six plain letters: it is the length that is refused here, while the next line has a character
  // without a glyph.
  EXPECT_EQ(s->ShowMeetingIdScreen("1", "abcdef", 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(s->ShowMeetingIdScreen("1", "a-b", 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(s->ShowPasswordScreen("1", "x", 0, "", 0), PELAM_E_INVALIDARG);
  // 22 digits of 60 pixels are wider than the screen: refused, not drawn outside it.
  EXPECT_EQ(s->ShowMeetingIdScreen("1234567890123456789012", "", 0), PELAM_E_INVALIDARG);
  const Bytes none = Drawn(s, [&] { return s->ShowPasswordScreen("", "", 0, "", 0); });
  // Needed before the comparisons below, since two failed drawings would both be empty and would
  // compare equal.
  ASSERT_FALSE(none.empty());
  // 12 and 15 are the null entries, 17 is one past the last message, and the last value is the
  // largest 32-bit number. The call succeeds for each of them and shows the screen without a
  // message.
  for (uint32_t m : {12u, 15u, 17u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Drawn(s, [&] { return s->ShowPasswordScreen("", "", 0, "", m); }), none) << m;
  }
  // A number with a picture does draw.
  EXPECT_NE(Drawn(s, [&] { return s->ShowPasswordScreen("", "", 0, "", 3); }), none);
  EXPECT_EQ(s->Stop(), PELAM_OK);
}

TEST_F(LoginTest, WithoutNewDrawingTheSameScreenComesEvery40msAsARepetition) {
  CTqnPtr<IVantrelLoginSource> s;
  Make(&s);
  std::vector<IVideoFrame*> frames;
  // Nothing is drawn in this test, so these are the frames that a newly started source delivers by
  // itself.
  consumer->on_receive = [&](IVideoFrame* f) { frames.push_back(f); };
  const uint32_t start = clock->GetTime();
  for (size_t i = 1; i <= 3; ++i) {
    Tick(40);
    ASSERT_TRUE(consumer->WaitFor(i));
  }
  EXPECT_EQ(s->Stop(), PELAM_OK);
  const auto d = consumer->Deliveries();
  ASSERT_EQ(d.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d[i].time_ms, start + 40 * (i + 1));
    EXPECT_EQ(d[i].flags, i == 0 ? 0u : uint32_t(VIDEO_EXTRA_REPEATED));
    EXPECT_EQ(d[i].frame_rate, 25.0f);
  }
  // The same frame object comes again, not an equal copy.
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(frames[1], frames[2]);
}

TEST_F(LoginTest, BadOrMissingFilesFailCreation) {
  const std::string victim = folder + "/" + kMessages[15];
  // Kept to restore the file, which the other tests of the suite need whole.
  const std::string good = tqn::test::read_file(victim);
  struct Case {
    const char* what;
    std::string content;
    bool remove;
  } cases[] = {
      {"missing", "", true},
      {"short", good.substr(0, good.size() - 1), false},
      {"header only", good.substr(0, 8), false},
      {"huge header", Header(0x7FFFFFFF, 0x7FFFFFFF) + good.substr(8), false},
      {"width 2^31", Header(0x80000000u, 1) + good.substr(8), false},
      {"zero height", Header(200, 0) + good.substr(8), false},
      {"seven bytes", good.substr(0, 7), false},
  };
  // A whole file has 8 + 200 * 100 * 4 = 80008 bytes, so "short" lacks one. The large headers test
  // the size arithmetic: in 32 bits 0x7FFFFFFF * 0x7FFFFFFF * 4 wraps to 4 and 2^31 * 1 * 4 wraps
  // to 0, sizes that the file would seem to satisfy.
  for (const Case& c : cases) {
    if (c.remove) {
      std::remove(victim.c_str());
    } else {
      ASSERT_TRUE(tqn::test::write_file(victim, c.content));
    }
    CTqnPtr<IVantrelLoginSource> s;
    EXPECT_EQ(CreateVantrelLoginSource(clock.get(), allocator.get(), s.Receive()), PELAM_E_FAIL) << c.what;
    EXPECT_EQ(s.get(), nullptr) << c.what;
  }
  ASSERT_TRUE(tqn::test::write_file(victim, good));
  // A longer file is fine (the rest is ignored); null shared objects are not.
  ASSERT_TRUE(tqn::test::write_file(victim, good + "trailing"));
  CTqnPtr<IVantrelLoginSource> s;
  EXPECT_EQ(CreateVantrelLoginSource(clock.get(), allocator.get(), s.Receive()), PELAM_OK);
  // Restored before the null checks, so that those refusals can only come from the null arguments.
  ASSERT_TRUE(tqn::test::write_file(victim, good));
  CTqnPtr<IVantrelLoginSource> t;
  EXPECT_EQ(CreateVantrelLoginSource(nullptr, allocator.get(), t.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateVantrelLoginSource(clock.get(), nullptr, t.Receive()), PELAM_E_FAIL);
}

}  // namespace
}  // namespace Pelam
