// The video mixer on the fake clock (each pass waits for a one-shot timer of the time schedule;
// the test moves the clock only once the mixer's thread is counted waiting) and the
// video-on-video mixer.
#include "media/nodes/video_mixers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/nodes/picture_nodes.h"
#include "media/tests/media_test_support.h"
#include "media/tests/picture_test_support.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using testing::AlphaI420;
using testing::FlatI420;
using testing::FrameSink;
using testing::kGenerousMs;
using testing::MakeFrame;
using testing::RefusingSchedule;
using testing::Sample;
using testing::Seen;
using testing::TestAllocator;

// The flat background colour differs from the engine's black (0, 128, 128) and from the flat
// pictures the tests send, so one sample tells background, bar and input apart.
constexpr uint8_t kBgY = 77, kBgU = 90, kBgV = 170;

// A test calls Make, adds ports, sends frames and then calls Start. After that the pictures arrive
// on the mixer's own thread, so a test moves the fake time and waits at the sink before it reads a
// result.
class MixerTest : public ::testing::Test {
 protected:
  MixerTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    sink = FrameSink::Make(clock.get());
  }
  // Stop comes first, so that no pass is running while the ports and the mixer are taken down. The
  // mixer is null if Make was not reached or creation failed, hence the check. The sink goes last,
  // because the mixer is connected to it.
  ~MixerTest() override {
    if (mixer) mixer->Stop();
    ports.clear();  // every port goes before its mixer
    mixer.Release();
    sink->Release();
  }

  // Builds the mixer around a background whose size becomes the size of the output. That size is
  // kept in bw and bh because Y, U and V need it to find a sample. Without an allocator argument
  // the fixture's own one is used.
  void Make(uint32_t w, uint32_t h, IVideoFrameAllocator* alloc = nullptr) {
    ASSERT_EQ(CreateVideoMixer(clock.get(), schedule.get(), alloc ? alloc : allocator.get(), mixer.Receive()),
              PELAM_OK);
    ASSERT_TRUE(ConnectVideo(mixer.get(), static_cast<IVideoInput*>(sink)));
    background = FlatI420(w, h, kBgY, kBgU, kBgV);
    bw = w;
    bh = h;
    ASSERT_EQ(mixer->SetBackground(background.data(), w, h), PELAM_OK);
    // Ten frames a second match the default step of Pass; another rate here needs another step
    // there.
    ASSERT_EQ(mixer->SetFrameRate(10), PELAM_OK);  // a pass every 100 ms
  }
  // The returned pointer is borrowed: the reference stays in ports until the destructor clears it.
  // Growth of the vector moves the smart pointers and not the port objects, so pointers from
  // earlier calls stay usable.
  IVideoMixerInputPort* AddPort(VideoMixerPosition pos) {
    CTqnPtr<IVideoMixerInputPort> port;
    EXPECT_EQ(mixer->CreateInputPort(port.Receive()), PELAM_OK);
    EXPECT_EQ(port->SetPosition(&pos), PELAM_OK);
    ports.push_back(std::move(port));
    return ports.back().get();
  }
  void Send(IVideoMixerInputPort* port, const std::vector<uint8_t>& picture, uint32_t w, uint32_t h,
            uint32_t flags = 0, uint32_t code = VIDEO_FORMAT_I420, int32_t rotation = 0) {
    // Input frames come from the fixture's allocator even when Make got another one, so a guarded
    // allocator given to Make watches the mixer's own frames and not these.
    CTqnPtr<IVideoFrame> f(MakeFrame(allocator.get(), picture, VideoFormat{code, 0, w, h}, {0, 0, 0, 0}, rotation));
    // The input's rate of 30 and its time of 1 must not show up in the output, which carries the
    // mixer's rate and the clock's time.
    const VideoFrameExtraInfo info{30.0f, flags};
    ASSERT_EQ(port->Receive(f.get(), 1, &info), PELAM_OK);
  }
  void Start() {
    // The count is taken before the mixer's thread exists, so whatever waits above this number
    // belongs to the running mixer.
    base = TimedWaitersForTesting();
    ASSERT_EQ(mixer->Start(), PELAM_OK);
  }
  // The mixer's thread waits for its timer and the schedule's thread for the timer's time.
  void Tick(uint32_t ms) {
    // If the time moved before the timer was armed, the timer would be set from the later time,
    // the pass would not fall due and the test would hang in its wait until the limit.
    ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
    fc.advance_ms(ms);
  }
  // One pass: the next delivery.
  Seen Pass(uint32_t ms = 100) {
    Tick(ms);
    // The counter goes up first and then serves as both the count to wait for and the index: the
    // third pass waits for 3 deliveries and reads entry 2.
    EXPECT_TRUE(sink->WaitFor(++delivered));
    return sink->At(delivered - 1);
  }
  // x and y count luma samples for the chroma helpers too: a test asks for U at 639,639 of a
  // 640x640 picture whose chroma planes are 320 wide.
  uint8_t Y(const Seen& s, uint32_t x, uint32_t y) { return Sample(s.bytes, bw, bh, 0, x, y); }
  uint8_t U(const Seen& s, uint32_t x, uint32_t y) { return Sample(s.bytes, bw, bh, 1, x, y); }
  uint8_t V(const Seen& s, uint32_t x, uint32_t y) { return Sample(s.bytes, bw, bh, 2, x, y); }

  // Declared first, so the fake time is in place before the constructor creates the clock, and it
  // is destroyed after the members that use it.
  plat::clock::fake_clock fc;
  CTqnPtr<IClock> clock;
  CTqnPtr<ITimeSchedule> schedule;
  CTqnPtr<IVideoFrameAllocator> allocator;
  // A raw pointer with one reference, which the destructor gives back.
  FrameSink* sink = nullptr;
  CTqnPtr<IVideoMixer> mixer;
  std::vector<CTqnPtr<IVideoMixerInputPort>> ports;
  std::vector<uint8_t> background;
  uint32_t bw = 0, bh = 0;
  size_t base = 0;
  // The number of deliveries the test has accounted for. A test that waits at the sink without
  // Pass must raise it itself, or the next Pass would read an old frame.
  size_t delivered = 0;
};

TEST_F(MixerTest, RepeatsTheSameFrameUntilSomethingChanges) {
  Make(320, 240);
  IVideoMixerInputPort* a = AddPort({1, 0, 0, 160, 120});
  IVideoMixerInputPort* b = AddPort({1, 160, 0, 320, 120});
  // 64x48 and the 160x120 rectangle are both 4:3, so the picture fills its rectangle without bars
  // and the sample at 10,10 hits the input.
  Send(a, FlatI420(64, 48, 200, 128, 128), 64, 48);
  const std::vector<uint8_t> overlay = AlphaI420(16, 16, 255, 30, 128, 128);
  Start();
  const uint32_t start = clock->GetTime();
  // Pass returns by value; binding the result to a const reference keeps it alive to the end of
  // the test, so it can still be compared after later passes.
  const Seen& first = Pass();
  EXPECT_EQ(first.flags, 0u);
  EXPECT_EQ(first.time, start + 100);  // the clock's time
  EXPECT_EQ(first.rate, 10.0f);
  EXPECT_EQ(first.format, (VideoFormat{VIDEO_FORMAT_I420, 0, 320, 240}));
  EXPECT_EQ(Y(first, 10, 10), 200);
  EXPECT_EQ(Y(first, 170, 10), 0);  // b is visible without a frame: black
  EXPECT_EQ(Y(first, 10, 200), kBgY);
  IVideoFrame* previous = first.frame;
  const Seen& again = Pass();
  // An unchanged scene gives the very same frame object again and not an equal copy; the flag
  // tells the receiver so.
  EXPECT_EQ(again.frame, previous);
  EXPECT_EQ(again.flags, uint32_t(VIDEO_EXTRA_REPEATED));

  VideoMixerOverlay o{overlay.data(), 16, 16, 0, 200, 16, 216};
  const VideoMixerPosition moved{1, 0, 0, 80, 60};
  // This has the same size as the present background. What changes is its luma, from 77 to 11.
  std::vector<uint8_t> larger = FlatI420(320, 240, 11, 128, 128);
  // The rows build on one another: "clear" empties the port that "receive" filled, and "overlay
  // removed" takes away what "overlay" set. The order must therefore stay. The text names the row
  // when a check fails.
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"receive", [&] { Send(b, FlatI420(64, 48, 100, 128, 128), 64, 48); }},
      {"position", [&] { EXPECT_EQ(a->SetPosition(&moved), PELAM_OK); }},
      {"clear", [&] { EXPECT_EQ(b->Clear(), PELAM_OK); }},
      {"z-order", [&] { EXPECT_EQ(a->SetZOrder(0), PELAM_OK); }},
      {"overlay", [&] { EXPECT_EQ(mixer->SetOverlay(1, &o), PELAM_OK); }},
      {"overlay removed", [&] { EXPECT_EQ(mixer->RemoveOverlay(1), PELAM_OK); }},
      {"background", [&] { EXPECT_EQ(mixer->SetBackground(larger.data(), 320, 240), PELAM_OK); }},
  };
  for (const Change& c : changes) {
    c.apply();
    // One change must cost exactly one new composition: the pass after it delivers a new frame,
    // and the next one repeats that frame. The z-order row shows that this holds even where the
    // two rectangles do not overlap and no sample differs.
    const Seen& fresh = Pass();
    EXPECT_EQ(fresh.flags, 0u) << c.what;
    EXPECT_NE(fresh.frame, previous) << c.what;
    const Seen& repeat = Pass();
    EXPECT_EQ(repeat.frame, fresh.frame) << c.what;
    EXPECT_EQ(repeat.flags, uint32_t(VIDEO_EXTRA_REPEATED)) << c.what;
    previous = fresh.frame;
  }
  // The content flag marks every frame from the pass after the one already waiting (a pass reads
  // its settings before it waits).
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  // Because the waiting pass has already read its settings, the first delivery below lacks the
  // content bit and the second has it. The new background then removes the repeated bit, while the
  // content bit stays.
  ASSERT_EQ(mixer->SetContentFlag(1), PELAM_OK);
  EXPECT_EQ(Pass().flags, uint32_t(VIDEO_EXTRA_REPEATED));
  EXPECT_EQ(Pass().flags, uint32_t(VIDEO_EXTRA_REPEATED | VIDEO_EXTRA_CONTENT));
  EXPECT_EQ(mixer->SetBackground(larger.data(), 320, 240), PELAM_OK);
  EXPECT_EQ(Pass().flags, uint32_t(VIDEO_EXTRA_CONTENT));
  EXPECT_EQ(mixer->Stop(), PELAM_OK);
}

TEST_F(MixerTest, A16By9InputInASquareIsScaledLikeFfmpegBetweenBlackBars) {
  Make(640, 640);
  // The 16:9 picture gets the full width of 640 and a height of 640 * 720 / 1280 = 360. The
  // remaining 280 rows are split into two bars of 140, so the picture covers rows 140 to 499.
  IVideoMixerInputPort* port = AddPort({1, 0, 0, 640, 640});
  const std::vector<uint8_t> input = testing::SmoothI420(1280, 720, 3);
  Send(port, input, 1280, 720);
  Start();
  const Seen& s = Pass();
  // Bars above and below are exactly the engine's black.
  for (uint32_t y : {0u, 139u, 500u, 639u})
    for (uint32_t x : {0u, 320u, 639u}) {
      // Rows 139 and 500 are the bar rows that touch the picture, so a placement that is off by
      // one row fails here. Black also means neutral chroma, not the chroma of the background.
      EXPECT_EQ(Y(s, x, y), 0) << x << "," << y;
      EXPECT_EQ(U(s, x, y), 128) << x << "," << y;
      EXPECT_EQ(V(s, x, y), 128) << x << "," << y;
    }
  // The picture against ffmpeg's area reduction of the same input.
  const std::string in = tqn::test::tmp_path("mixer_in.yuv"), out = tqn::test::tmp_path("mixer_ref.yuv");
  ASSERT_TRUE(tqn::test::write_file(in, input));
  // The option -y lets ffmpeg replace a result left by an earlier run; without it an existing file
  // would stop the command.
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                    "-pix_fmt", "yuv420p", "-s", "1280x720", "-i", in, "-vf", "scale=640:360",
                                    "-sws_flags", "area", "-f", "rawvideo", "-pix_fmt", "yuv420p", out}),
            0);
  const std::vector<uint8_t> ref = tqn::test::read_bytes(out);
  // The size is checked before the planes are compared, since a short file would make the
  // comparisons read past its end.
  ASSERT_EQ(ref.size(), size_t(640) * 360 * 3 / 2);
  std::vector<uint8_t> got(ref.size());
  // Cuts the picture out of the square composite: row y of the reference lies at row y + 140.
  for (uint32_t y = 0; y < 360; ++y) std::memcpy(&got[size_t(y) * 640], &s.bytes[size_t(y + 140) * 640], 640);
  for (int plane = 1; plane <= 2; ++plane) {
    // Chroma has half the rows, so 70 of them are skipped. U starts at 409600 + 22400 = 432000,
    // and V lies a whole 320x320 plane further, at 534400. In the cut-out the planes start at
    // 230400 and 288000.
    const size_t from = size_t(640) * 640 + (plane == 2 ? size_t(320) * 320 : 0) + size_t(70) * 320;
    const size_t to = size_t(640) * 360 + (plane == 2 ? size_t(320) * 180 : 0);
    std::memcpy(&got[to], &s.bytes[from], size_t(320) * 180);
  }
  const double luma = testing::Psnr(got.data(), ref.data(), size_t(640) * 360);
  // U and V lie one behind the other in both buffers, so one call measures them together over 320
  // * 180 * 2 = 115200 bytes.
  const double chroma = testing::Psnr(got.data() + 640 * 360, ref.data() + 640 * 360, size_t(320) * 180 * 2);
  // The two scalers may round differently, so the test asks for a signal-to-noise ratio and not
  // for equal bytes.
  EXPECT_GE(luma, 35.0);
  EXPECT_GE(chroma, 35.0);
}

TEST_F(MixerTest, AspectsWithinAHundredthFillTheRectangleAndInvisiblePortsAreNotDrawn) {
  Make(640, 480);
  IVideoMixerInputPort* fill = AddPort({1, 0, 0, 320, 240});
  // The first member is the visibility: this port has a valid rectangle and gets a frame, yet must
  // leave no trace.
  IVideoMixerInputPort* hidden = AddPort({0, 320, 0, 640, 240});
  Send(fill, FlatI420(640, 480, 200, 60, 190), 640, 480);
  Send(hidden, FlatI420(640, 480, 20, 60, 190), 640, 480);
  Start();
  const Seen& s = Pass();
  // The corners and the middle are sampled, so a bar on one of the four sides would be noticed.
  for (uint32_t x : {0u, 160u, 318u})
    for (uint32_t y : {0u, 120u, 238u}) {
      EXPECT_EQ(Y(s, x, y), 200) << x << "," << y;
      EXPECT_EQ(U(s, x, y), 60);
      EXPECT_EQ(V(s, x, y), 190);
    }
  // An invisible port leaves the background showing, unlike a visible port without a frame, which
  // is drawn black.
  EXPECT_EQ(Y(s, 400, 100), kBgY);  // the invisible port
  EXPECT_EQ(Y(s, 100, 300), kBgY);
}

TEST_F(MixerTest, ZOrderAndRotatedInputs) {
  Make(320, 240);
  IVideoMixerInputPort* a = AddPort({1, 0, 0, 160, 120});
  IVideoMixerInputPort* b = AddPort({1, 0, 0, 160, 120});
  Send(a, FlatI420(64, 48, 200, 128, 128), 64, 48);
  Send(b, FlatI420(64, 48, 100, 128, 128), 64, 48);
  Start();
  EXPECT_EQ(Y(Pass(), 80, 60), 100);  // b drawn last
  // Index 0 is the front: a now covers b, although b was added later. Index 1 puts a back behind
  // b.
  ASSERT_EQ(a->SetZOrder(0), PELAM_OK);
  EXPECT_EQ(Y(Pass(), 80, 60), 200);
  ASSERT_EQ(a->SetZOrder(1), PELAM_OK);
  EXPECT_EQ(Y(Pass(), 80, 60), 100);
  // With two ports the valid indices are 0 and 1, so an index equal to the number of ports is
  // refused.
  EXPECT_EQ(a->SetZOrder(2), PELAM_E_INVALIDARG);

  // A 40x120 picture turned by 90 degrees is 120 wide: in a 120x40 rectangle it fills it; its
  // left column (the source's bottom row) is bright.
  std::vector<uint8_t> tall = FlatI420(40, 120, 50, 128, 128);
  // Rows 118 and 119 become the two leftmost columns after the turn. The turned picture and its
  // rectangle are both 120x40, so no scaling mixes 250 with 50.
  for (uint32_t x = 0; x < 40; ++x) tall[size_t(119) * 40 + x] = tall[size_t(118) * 40 + x] = 250;
  const VideoMixerPosition pos{1, 160, 120, 280, 160};
  IVideoMixerInputPort* turned = AddPort(pos);
  Send(turned, tall, 40, 120, 0, VIDEO_FORMAT_I420, 90);
  const Seen& s = Pass();
  EXPECT_EQ(Y(s, 160, 140), 250);
  EXPECT_EQ(Y(s, 200, 140), 50);
  EXPECT_EQ(Y(s, 278, 158), 50);
  // The right edge of 280 is exclusive, so x 290 lies outside the turned picture and shows the
  // background.
  EXPECT_EQ(Y(s, 290, 140), kBgY);
}

TEST_F(MixerTest, ArgumentRulesOfPortsOverlaysAndBackground) {
  Make(320, 240);
  IVideoMixerInputPort* port = AddPort({1, 0, 0, 64, 64});
  // Positions.
  for (const VideoMixerPosition& bad : {VideoMixerPosition{1, -2, 0, 10, 10}, VideoMixerPosition{1, 10, 0, 10, 10},
                                        VideoMixerPosition{1, 0, 10, 10, 4}})
    EXPECT_EQ(port->SetPosition(&bad), PELAM_E_INVALIDARG);
  // A refused position must leave the last accepted one in force. The three bad ones have a
  // negative left edge, a width of zero and a bottom above the top; the read below still finds 64.
  EXPECT_EQ(port->SetPosition(nullptr), PELAM_E_INVALIDARG);
  VideoMixerPosition got{};
  ASSERT_EQ(port->GetPosition(&got), PELAM_OK);
  EXPECT_EQ(got.right, 64);
  // Frames: NV12 is refused, YV12 taken.
  CTqnPtr<IVideoFrame> nv12(MakeFrame(allocator.get(), FlatI420(64, 48, 1, 2, 3), VideoFormat{11, 0, 64, 48}));
  EXPECT_EQ(port->Receive(nv12.get(), 0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(port->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  CTqnPtr<IVideoFrame> yv12(MakeFrame(allocator.get(), FlatI420(64, 48, 1, 2, 3), VideoFormat{2, 0, 64, 48}));
  EXPECT_EQ(port->Receive(yv12.get(), 0, nullptr), PELAM_OK);
  // Overlays.
  const std::vector<uint8_t> img = AlphaI420(16, 16, 255, 1, 2, 3);
  // The cases run in order and share key 7, so the last accepted row, with its left edge at 300,
  // is what the read below must find.
  struct Case {
    VideoMixerOverlay o;
    HRESULT hr;
  } cases[] = {
      {{img.data(), 16, 16, 0, 0, 16, 16}, PELAM_OK},
      {{nullptr, 16, 16, 0, 0, 16, 16}, PELAM_E_INVALIDARG},
      {{img.data(), 15, 16, 0, 0, 16, 16}, PELAM_E_INVALIDARG},
      {{img.data(), 16, 0, 0, 0, 16, 16}, PELAM_E_INVALIDARG},
      {{img.data(), 16, 16, 1, 0, 17, 16}, PELAM_E_INVALIDARG},  // odd left edge
      {{img.data(), 16, 16, 0, 0, 16, 15}, PELAM_E_INVALIDARG},
      {{img.data(), 16, 16, 16, 0, 8, 16}, PELAM_E_INVALIDARG},   // right before left
      {{img.data(), 16, 16, 322, 0, 330, 16}, PELAM_E_INVALIDARG},  // left beyond the width
      {{img.data(), 16, 16, 0, 0, 330, 16}, PELAM_E_INVALIDARG},    // wider than the background
      {{img.data(), 16, 16, 300, 230, 340, 250}, PELAM_OK},         // reaches beyond: clipped
  };
  for (const Case& c : cases) EXPECT_EQ(mixer->SetOverlay(7, &c.o), c.hr) << c.o.left << "," << c.o.width;
  EXPECT_EQ(mixer->SetOverlay(7, nullptr), PELAM_E_INVALIDARG);
  VideoMixerOverlay read{};
  EXPECT_EQ(mixer->GetOverlay(7, &read), PELAM_OK);
  EXPECT_EQ(read.left, 300);
  // An unknown key is answered with a success code that is not PELAM_OK, so a caller that tests
  // only for failure would take the record as filled.
  EXPECT_EQ(mixer->GetOverlay(8, &read), PELAM_S_FALSE);
  EXPECT_EQ(mixer->GetOverlay(7, nullptr), PELAM_E_INVALIDARG);
  // Background: smaller refused, same or larger taken.
  std::vector<uint8_t> big = FlatI420(640, 480, 0, 0, 0);
  // Being smaller in one direction is enough for a refusal, even if the other is unchanged. The
  // buffer is large enough for the four sizes tried here.
  EXPECT_EQ(mixer->SetBackground(big.data(), 318, 240), PELAM_E_INVALIDARG);
  EXPECT_EQ(mixer->SetBackground(big.data(), 320, 238), PELAM_E_INVALIDARG);
  EXPECT_EQ(mixer->SetBackground(big.data(), 320, 240), PELAM_OK);
  EXPECT_EQ(mixer->SetBackground(big.data(), 640, 480), PELAM_OK);
  // An overlay needs a background.
  CTqnPtr<IVideoMixer> bare;
  ASSERT_EQ(CreateVideoMixer(clock.get(), schedule.get(), allocator.get(), bare.Receive()), PELAM_OK);
  // The same overlay was accepted above as the first case, so the failure comes from the missing
  // background; it is reported as a failure of state and not as a bad argument.
  EXPECT_EQ(bare->SetOverlay(1, &cases[0].o), PELAM_E_FAIL);
}

TEST_F(MixerTest, OverlaysBlendInKeyOrderAndRepeatedFramesAreIgnored) {
  Make(320, 240);
  IVideoMixerInputPort* port = AddPort({1, 0, 0, 320, 240});
  Send(port, FlatI420(320, 240, 200, 128, 128), 320, 240);
  const std::vector<uint8_t> low = AlphaI420(32, 32, 255, 40, 128, 128);
  const std::vector<uint8_t> high = AlphaI420(32, 32, 255, 160, 128, 128);
  // Both overlays are opaque and cover the same rectangle, so what shows there is the one drawn
  // last. Key 2 must win with 160 although it was set first.
  const VideoMixerOverlay o2{high.data(), 32, 32, 16, 16, 48, 48};
  const VideoMixerOverlay o1{low.data(), 32, 32, 16, 16, 48, 48};
  ASSERT_EQ(mixer->SetOverlay(2, &o2), PELAM_OK);  // set first, larger key
  ASSERT_EQ(mixer->SetOverlay(1, &o1), PELAM_OK);
  Start();
  const Seen& s = Pass();
  // Blending may round, so a difference of 2 is allowed; the sample outside the overlays must be
  // exact.
  EXPECT_NEAR(Y(s, 30, 30), 160, 2);
  EXPECT_EQ(Y(s, 100, 100), 200);
  // A frame marked repeated changes nothing while the port has one.
  Send(port, FlatI420(320, 240, 10, 128, 128), 320, 240, VIDEO_EXTRA_REPEATED);
  const Seen& r = Pass();
  EXPECT_EQ(r.flags, uint32_t(VIDEO_EXTRA_REPEATED));
  EXPECT_EQ(r.frame, s.frame);
  // Without a frame at the port, a repeated one is taken.
  ASSERT_EQ(port->Clear(), PELAM_OK);
  // This is the same picture that was ignored above. It now shows up with luma 10, since Clear
  // took away the frame that had kept it out.
  Send(port, FlatI420(320, 240, 10, 128, 128), 320, 240, VIDEO_EXTRA_REPEATED);
  EXPECT_EQ(Y(Pass(), 100, 100), 10);
}

TEST_F(MixerTest, TriggerModeComposesOnTheLargestPortAndStillEvery80ms) {
  Make(320, 240);
  // The areas decide which port triggers: 64 * 64 = 4096 here against 256 * 240 = 61440 for the
  // other.
  IVideoMixerInputPort* small = AddPort({1, 0, 0, 64, 64});
  IVideoMixerInputPort* large = AddPort({1, 64, 0, 320, 240});
  ASSERT_EQ(mixer->SetTriggerMode(1), PELAM_OK);
  Start();
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  const uint32_t start = clock->GetTime();
  Send(small, FlatI420(64, 64, 30, 128, 128), 64, 64);
  // Nothing composes until the 80 ms pass: had the small port triggered, a frame would carry
  // the start time.
  const Seen& timed = Pass(80);
  EXPECT_EQ(timed.time, start + 80);
  EXPECT_EQ(timed.flags, 0u);
  EXPECT_EQ(Y(timed, 10, 10), 30);
  // The mixer must be waiting again before the frame is sent, so that the delivery comes from the
  // trigger and not from a pass still under way.
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  Send(large, FlatI420(64, 64, 90, 128, 128), 64, 64);
  // Pass would move the clock, so the test counts this delivery by hand. The unchanged time of
  // start + 80 proves that the frame itself caused the composition.
  ASSERT_TRUE(sink->WaitFor(++delivered));  // at once, no clock move
  const Seen& triggered = sink->At(delivered - 1);
  EXPECT_EQ(triggered.time, start + 80);
  EXPECT_EQ(triggered.flags, 0u);
  EXPECT_EQ(Y(triggered, 200, 100), 90);
  const Seen& later = Pass(80);
  // The wait starts anew after the triggered pass, at start + 80, so the next timed one comes 80
  // ms later.
  EXPECT_EQ(later.time, start + 160);
  EXPECT_EQ(later.flags, uint32_t(VIDEO_EXTRA_REPEATED));
  // An invisible large port triggers nothing: the small one is then the largest visible.
  VideoMixerPosition hidden{0, 64, 0, 320, 240};
  ASSERT_EQ(large->SetPosition(&hidden), PELAM_OK);
  const Seen& afterHide = Pass(80);
  // Hiding the port changes the scene, so this timed pass at start + 240 composes a new frame. The
  // small port's frame then triggers at that same time.
  EXPECT_EQ(afterHide.flags, 0u);
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  Send(small, FlatI420(64, 64, 31, 128, 128), 64, 64);
  ASSERT_TRUE(sink->WaitFor(++delivered));
  EXPECT_EQ(sink->At(delivered - 1).time, start + 240);
}

TEST_F(MixerTest, RectanglesBeyondTheBackgroundDrawOnlyInsideTheFrame) {
  // This allocator serves the mixer's frames and can tell afterwards whether something was written
  // outside their bounds.
  CTqnPtr<TestAllocator> guarded(TestAllocator::Make(64));
  Make(320, 240, guarded.get());
  IVideoMixerInputPort* port = AddPort({1, 256, 192, 384, 288});  // 64x48 of it inside
  Send(port, FlatI420(128, 96, 250, 128, 128), 128, 96);
  const std::vector<uint8_t> img = AlphaI420(64, 64, 255, 20, 128, 128);
  const VideoMixerOverlay o{img.data(), 64, 64, 288, 0, 352, 64};  // half of it inside
  ASSERT_EQ(mixer->SetOverlay(1, &o), PELAM_OK);
  Start();
  const Seen& s = Pass();
  EXPECT_TRUE(guarded->AllGuardsIntact());
  EXPECT_EQ(Y(s, 300, 220), 250);
  EXPECT_EQ(Y(s, 250, 220), kBgY);
  EXPECT_NEAR(Y(s, 310, 30), 20, 2);
  // Nothing wrapped onto the next rows' left edge.
  for (uint32_t y : {1u, 30u, 63u, 193u, 239u}) EXPECT_EQ(Y(s, 5, y), kBgY) << y;
  // The same check for chroma: row 200 belongs to the port's rectangle, and a write past the right
  // edge would land at the left of a neighbouring row.
  EXPECT_EQ(U(s, 4, 200), kBgU);
}

TEST(MixerCreation, AllocatorAlignmentAndArguments) {
  CTqnPtr<IClock> clock;
  CTqnPtr<ITimeSchedule> schedule;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  ASSERT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
  // An alignment of 16 or 32 is accepted. 8 is too small, and 24 is larger than 16 but no multiple
  // of it. The four kinds of node must agree on this.
  struct Case {
    uint32_t alignment;  // 0: GetAlignment fails
    HRESULT hr;
  } cases[] = {{0, PELAM_E_FAIL}, {8, PELAM_E_FAIL}, {24, PELAM_E_FAIL}, {16, PELAM_OK}, {32, PELAM_OK}};
  for (const Case& c : cases) {
    CTqnPtr<TestAllocator> a(TestAllocator::Make(c.alignment));
    CTqnPtr<IVideoMixer> m;
    EXPECT_EQ(CreateVideoMixer(clock.get(), schedule.get(), a.get(), m.Receive()), c.hr) << c.alignment;
    CTqnPtr<IVideoOnVideoMixer> v;
    EXPECT_EQ(CreateVideoOnVideoMixer(a.get(), v.Receive()), c.hr) << c.alignment;
    CTqnPtr<IVideoReshaper> r;
    EXPECT_EQ(CreateVideoReshaper(a.get(), r.Receive()), c.hr) << c.alignment;
    CTqnPtr<IVideoEffector> e;
    EXPECT_EQ(CreateVideoEffector(a.get(), e.Receive()), c.hr) << c.alignment;
  }
  CTqnPtr<TestAllocator> a(TestAllocator::Make(64));
  CTqnPtr<IVideoMixer> m;
  // A missing clock, schedule or allocator gives PELAM_E_FAIL, while a missing result pointer
  // gives PELAM_E_INVALIDARG.
  EXPECT_EQ(CreateVideoMixer(nullptr, schedule.get(), a.get(), m.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateVideoMixer(clock.get(), nullptr, a.get(), m.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateVideoMixer(clock.get(), schedule.get(), nullptr, m.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateVideoMixer(clock.get(), schedule.get(), a.get(), nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(CreateVideoMixer(clock.get(), schedule.get(), a.get(), m.Receive()), PELAM_OK);
  // Interfaces: the port answers its input interface with the same pointer.
  CTqnPtr<IVideoMixerInputPort> port;
  ASSERT_EQ(m->CreateInputPort(port.Receive()), PELAM_OK);
  CTqnPtr<IVideoInput> in;
  ASSERT_EQ(QueryInterfaceAs(port.get(), in.Receive()), PELAM_OK);
  // The casts to void* compare the plain addresses; comparing typed pointers could adjust one of
  // them and hide a difference.
  EXPECT_EQ(static_cast<void*>(in.get()), static_cast<void*>(port.get()));
  CTqnPtr<IVideoInputGuard> guard;
  EXPECT_EQ(QueryInterfaceAs(port.get(), guard.Receive()), PELAM_OK);
  CTqnPtr<IVideoOutput> out;
  EXPECT_EQ(QueryInterfaceAs(m.get(), out.Receive()), PELAM_OK);
  EXPECT_EQ(m->CreateInputPort(nullptr), PELAM_E_INVALIDARG);
  // A mixer that never started stops at once.
  EXPECT_EQ(m->Stop(), PELAM_OK);
}

TEST(MixerCreation, AFailedTimerEndsTheThreadAndEverythingIsReleased) {
  // The count is taken before the inner block and compared after it, when the local references are
  // gone, so an object kept by the ended thread would show.
  const int32_t live = GetLiveObjectCount();
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    CTqnPtr<IVideoFrameAllocator> a;
    ASSERT_EQ(CreateVideoFrameAllocator(64, a.Receive()), PELAM_OK);
    CTqnPtr<RefusingSchedule> refusing(new RefusingSchedule);
    // Gives the new object the reference that the smart pointer releases at the end of the block.
    refusing->AddRef();
    CTqnPtr<IVideoMixer> m;
    ASSERT_EQ(CreateVideoMixer(clock.get(), refusing.get(), a.get(), m.Receive()), PELAM_OK);
    std::vector<uint8_t> bg = FlatI420(64, 64, 1, 2, 3);
    ASSERT_EQ(m->SetBackground(bg.data(), 64, 64), PELAM_OK);
    // Start succeeds although the schedule refuses the timer, because the refusal is met later on
    // the mixer's thread. Stop must return even if that thread has already ended.
    ASSERT_EQ(m->Start(), PELAM_OK);
    ASSERT_EQ(m->Stop(), PELAM_OK);
  }
  EXPECT_EQ(GetLiveObjectCount(), live);
}

// ---- the video-on-video mixer ----

class VoVTest : public ::testing::Test {
 protected:
  // This mixer needs no clock and no waiting: it composes inside the Receive call of the main
  // picture. The main picture enters through the mixer's own input interface, the insets through
  // the ports.
  VoVTest() {
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoOnVideoMixer(allocator.get(), mixer.Receive()), PELAM_OK);
    sink = FrameSink::Make();
    EXPECT_TRUE(ConnectVideo(mixer.get(), static_cast<IVideoInput*>(sink)));
    EXPECT_EQ(QueryInterfaceAs(mixer.get(), input.Receive()), PELAM_OK);
  }
  ~VoVTest() override {
    // Ports go before their mixer, and the separate input reference is dropped before the mixer's
    // own. The sink is released last, as the mixer delivers to it.
    ports.clear();
    input.Release();
    mixer.Release();
    sink->Release();
  }
  IVideoOnVideoMixerInputPort* AddPort(VideoOnVideoPosition pos) {
    CTqnPtr<IVideoOnVideoMixerInputPort> port;
    EXPECT_EQ(mixer->CreateInputPort(port.Receive()), PELAM_OK);
    EXPECT_EQ(port->SetPosition(&pos), PELAM_OK);
    ports.push_back(std::move(port));
    return ports.back().get();
  }
  void SendInset(IVideoOnVideoMixerInputPort* port, const std::vector<uint8_t>& bytes, VideoFormat f) {
    CTqnPtr<IVideoFrame> frame(MakeFrame(allocator.get(), bytes, f));
    // The inset's time of 5 must not reach the output, which takes its time from the main frame.
    ASSERT_EQ(port->Receive(frame.get(), 5, nullptr), PELAM_OK);
  }
  Seen SendMain(IVideoFrame* frame, uint32_t flags = 0) {
    const VideoFrameExtraInfo info{25.0f, flags};
    EXPECT_EQ(input->Receive(frame, 9, &info), PELAM_OK);
    // The count is compared right after Receive without a wait, so a late, missing or second
    // delivery fails here.
    EXPECT_EQ(sink->Count(), ++delivered);
    return sink->At(delivered - 1);
  }

  CTqnPtr<IVideoFrameAllocator> allocator;
  FrameSink* sink = nullptr;
  CTqnPtr<IVideoOnVideoMixer> mixer;
  CTqnPtr<IVideoInput> input;
  std::vector<CTqnPtr<IVideoOnVideoMixerInputPort>> ports;
  size_t delivered = 0;
};

TEST_F(VoVTest, WithoutPortsTheMainFramePassesAsItIs) {
  CTqnPtr<IVideoFrame> main(MakeFrame(allocator.get(), FlatI420(64, 48, 50, 128, 128), {1, 0, 64, 48}));
  const Seen& s = SendMain(main.get(), VIDEO_EXTRA_REPEATED);
  // With nothing to draw, the mixer hands on the producer's frame itself, and the repeated flag
  // goes through with it.
  EXPECT_EQ(s.frame, main.get());
  EXPECT_EQ(s.flags, uint32_t(VIDEO_EXTRA_REPEATED));
  EXPECT_EQ(input->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
}

TEST_F(VoVTest, InsetsCoverTheirFractionsAndKeepTheirAspect) {
  const std::vector<uint8_t> mainBytes = FlatI420(1280, 720, 50, 100, 160);
  CTqnPtr<IVideoFrame> main(MakeFrame(allocator.get(), mainBytes, {1, 0, 1280, 720}));
  // The fractions are taken of the main picture: 0.75 * 1280 = 960 and 0.75 * 720 = 540, which
  // gives a 320x180 rectangle in the lower right corner.
  IVideoOnVideoMixerInputPort* port = AddPort({1, 0.75f, 0.75f, 1.0f, 1.0f});
  SendInset(port, FlatI420(640, 360, 200, 60, 190), {1, 0, 640, 360});
  const Seen& s = SendMain(main.get());
  EXPECT_NE(s.frame, main.get());
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.rate, 25.0f);
  EXPECT_EQ(s.time, 9u);
  auto Y = [&](const Seen& f, uint32_t x, uint32_t y) { return Sample(f.bytes, 1280, 720, 0, x, y); };
  EXPECT_EQ(Y(s, 960, 540), 200);
  EXPECT_EQ(Y(s, 1279, 719), 200);
  // One sample left of the rectangle and one above it must still show the main picture, so the
  // edges are exact.
  EXPECT_EQ(Y(s, 959, 540), 50);
  EXPECT_EQ(Y(s, 960, 539), 50);
  EXPECT_EQ(Sample(s.bytes, 1280, 720, 1, 1000, 600), 60);
  // The producer's bytes are untouched.
  uint8_t* data = nullptr;
  main->GetData(&data);
  // The composite goes into a frame of its own, since others may still be reading the producer's
  // frame.
  EXPECT_EQ(std::memcmp(data, mainBytes.data(), mainBytes.size()), 0);

  // A 4:3 inset in the 320x180 rectangle: 240x180 at x 1000, black bars left and right.
  SendInset(port, FlatI420(640, 480, 220, 128, 128), {1, 0, 640, 480});
  const Seen& q = SendMain(main.get());
  EXPECT_EQ(Y(q, 960, 600), 0);
  EXPECT_EQ(Y(q, 999, 600), 0);
  EXPECT_EQ(Y(q, 1000, 600), 220);
  EXPECT_EQ(Y(q, 1239, 600), 220);
  EXPECT_EQ(Y(q, 1240, 600), 0);
  EXPECT_EQ(Sample(q.bytes, 1280, 720, 2, 970, 600), 128);
  EXPECT_EQ(Y(q, 900, 600), 50);
}

TEST_F(VoVTest, RepeatedMainFramesRedeliverTheCompositeUntilAPortChanges) {
  CTqnPtr<IVideoFrame> main(MakeFrame(allocator.get(), FlatI420(320, 240, 50, 128, 128), {1, 0, 320, 240}));
  IVideoOnVideoMixerInputPort* port = AddPort({1, 0.0f, 0.0f, 0.5f, 0.5f});
  SendInset(port, FlatI420(160, 120, 200, 128, 128), {1, 0, 160, 120});
  const Seen& first = SendMain(main.get());
  // The main frame is marked repeated and no port has changed, so the earlier composite is
  // delivered again.
  const Seen& again = SendMain(main.get(), VIDEO_EXTRA_REPEATED);
  EXPECT_EQ(again.frame, first.frame);
  EXPECT_EQ(again.flags, uint32_t(VIDEO_EXTRA_REPEATED));
  const VideoOnVideoPosition moved{1, 0.5f, 0.5f, 1.0f, 1.0f};
  ASSERT_EQ(port->SetPosition(&moved), PELAM_OK);
  // A changed port outweighs the repeated mark: the mixer composes anew and drops the flag. The
  // old place shows the main picture again, so the work starts from the main frame and not from
  // the last composite.
  const Seen& fresh = SendMain(main.get(), VIDEO_EXTRA_REPEATED);
  EXPECT_NE(fresh.frame, first.frame);
  EXPECT_EQ(fresh.flags, 0u);
  EXPECT_EQ(Sample(fresh.bytes, 320, 240, 0, 10, 10), 50);
  EXPECT_EQ(Sample(fresh.bytes, 320, 240, 0, 200, 200), 200);
  // Positions outside 0..1 are refused; one turned inside out is accepted and not drawn.
  for (const VideoOnVideoPosition& bad :
       {VideoOnVideoPosition{1, 1.5f, 0, 1, 1}, VideoOnVideoPosition{1, 0, -0.1f, 1, 1},
        VideoOnVideoPosition{1, 0, 0, 1, std::nanf("")}})
    EXPECT_EQ(port->SetPosition(&bad), PELAM_E_INVALIDARG);
  // Left 0.8 lies beyond right 0.2. Such a port is skipped, and the row sampled below shows the
  // main picture across the full width.
  const VideoOnVideoPosition inside_out{1, 0.8f, 0.1f, 0.2f, 0.9f};
  ASSERT_EQ(port->SetPosition(&inside_out), PELAM_OK);
  const Seen& skipped = SendMain(main.get());
  for (uint32_t x : {0u, 100u, 200u, 319u}) EXPECT_EQ(Sample(skipped.bytes, 320, 240, 0, x, 120), 50) << x;
}

TEST_F(VoVTest, ABgraInsetWithAlphaZeroLeavesTheMainPicture) {
  CTqnPtr<IVideoFrame> main(MakeFrame(allocator.get(), FlatI420(320, 240, 50, 100, 160), {1, 0, 320, 240}));
  IVideoOnVideoMixerInputPort* port = AddPort({1, 0.25f, 0.25f, 0.75f, 0.75f});
  std::vector<uint8_t> clear(size_t(80) * 60 * 4, 0);
  // The colour is white, so a mixer that ignored alpha would show a bright patch where 50 is
  // expected.
  for (size_t i = 0; i < clear.size(); i += 4) clear[i] = clear[i + 1] = clear[i + 2] = 255;  // white, alpha 0
  SendInset(port, clear, {VIDEO_FORMAT_BGRA32, 0, 80, 60});
  const Seen& s = SendMain(main.get());
  for (uint32_t x : {80u, 160u, 238u}) {
    EXPECT_EQ(Sample(s.bytes, 320, 240, 0, x, 120), 50) << x;
    EXPECT_EQ(Sample(s.bytes, 320, 240, 1, x, 120), 100) << x;
  }
  // The same opaque shows white.
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 255;
  SendInset(port, clear, {VIDEO_FORMAT_BGRA32, 0, 80, 60});
  const Seen& o = SendMain(main.get());
  // White is 235 in limited range; the bound leaves some room for rounding.
  EXPECT_GE(Sample(o.bytes, 320, 240, 0, 160, 120), 230);
  EXPECT_EQ(Sample(o.bytes, 320, 240, 0, 20, 20), 50);
}

TEST_F(VoVTest, ATurnedMainFrameIsComposedUpright) {
  // A 48x64 main picture turned by 90 degrees composes as 64x48 (working size 48x64).
  std::vector<uint8_t> bytes = FlatI420(48, 64, 50, 128, 128);
  CTqnPtr<IVideoFrame> main(MakeFrame(allocator.get(), bytes, {1, 0, 48, 64}, {0, 0, 0, 0}, 90));
  IVideoOnVideoMixerInputPort* port = AddPort({1, 0.5f, 0.5f, 1.0f, 1.0f});
  // Half of the upright 64x48 is 32x24, the size of the inset, so it is drawn without scaling from
  // 32,24 on. Fractions taken of the unturned 48x64 would put it elsewhere.
  SendInset(port, FlatI420(32, 24, 200, 128, 128), {1, 0, 32, 24});
  const Seen& s = SendMain(main.get());
  EXPECT_EQ(s.format, (VideoFormat{1, 0, 64, 48}));
  EXPECT_EQ(s.rotation, 0);
  EXPECT_EQ(Sample(s.bytes, 64, 48, 0, 10, 10), 50);
  EXPECT_EQ(Sample(s.bytes, 64, 48, 0, 50, 40), 200);
}

}  // namespace
}  // namespace Pelam
