// The video render of the receiver's windows: size reports, the render-active flag, the main
// render's frame listener and its lock.
#include "skylent/app/windows/video_render.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sync/sync.h"
#include "skylent/app/sk_sharing_data_handler.h"

namespace {

struct size_recorder : video_render_sink {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // The values are copied out through the pointers and left unchanged, so the list holds one pair
  // per report, in arrival order.
  int on_video_size(int32_t* w, int32_t* h) override {
    sizes.emplace_back(*w, *h);
    return 0;
  }
};

struct listener : video_render_content_sink {
  std::mutex lock;
  std::vector<std::string> events;
  // Both events are optional: left null, the frame callback runs straight through; when set, they
  // let a test hold it midway.
  plat::sync::event* entered = nullptr;
  plat::sync::event* release = nullptr;
  // The lock is needed because a delivering thread and a clearing thread can both append.
  void add(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  void on_video_render_started() override { add("started"); }
  void on_video_render_stoped() override { add("stopped"); }
  void on_video_render_resized() override { add("resized"); }
  // "frame" is added only after the wait, so its place in the list marks the end of the callback,
  // not its entry.
  void on_video_render_frame(Pelam::IVideoFrame*) override {
    if (entered) entered->set();
    if (release) release->wait(plat::sync::kInfinite);
    add("frame");
  }
};

class VideoRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Pelam::CreateVideoFrameAllocator(16, &allocator), 0);
    // The flag outlives each render, so it is reset before and after every test to keep one test's
    // start() from showing in the next.
    render_active_flag().store(false);
  }
  void TearDown() override {
    allocator->Release();
    render_active_flag().store(false);
  }
  // The caller owns the returned frame and must Release it before TearDown releases the allocator.
  // With rw and rh 0 the rect is empty and the format's size is reported; 1000 and 600 are
  // reported in place of 1280x720.
  Pelam::IVideoFrame* frame(uint32_t w, uint32_t h, int32_t rw, int32_t rh) {
    Pelam::IVideoFrame* f = nullptr;
    // I420 takes one and a half bytes per pixel, so 64x48 needs 4608.
    EXPECT_EQ(allocator->Alloc(w * h * 3 / 2, &f), 0);
    const Pelam::VideoFormat format{Pelam::VIDEO_FORMAT_I420, 0, w, h};
    const Pelam::PelamRect rect{0, 0, rw, rh};
    f->SetFormat(&format);
    f->SetRect(&rect);
    return f;
  }
  Pelam::IVideoFrameAllocator* allocator = nullptr;
};

TEST_F(VideoRender, SizesAreReportedOnceWhileTheViewIsOpen) {
  size_recorder sink;
  main_video_render render(&sink);
  listener l;
  render.set_listener(&l);
  Pelam::IVideoFrame* plain = frame(1280, 720, 0, 0);
  Pelam::IVideoFrame* region = frame(1280, 720, 1000, 600);
  // Closed view: neither reported nor stored.
  EXPECT_EQ(render.Receive(plain, 0, nullptr), 0) << "no renderer: dropped with 0";
  EXPECT_TRUE(sink.sizes.empty());
  int32_t w = 0, h = 0;
  render.last_size(&w, &h);
  EXPECT_EQ(w, 0);
  render.start();
  EXPECT_TRUE(render_active_flag().load());
  EXPECT_EQ(render.Receive(plain, 0, nullptr), 0);
  EXPECT_EQ(render.Receive(plain, 0, nullptr), 0);
  EXPECT_EQ(render.Receive(region, 0, nullptr), 0);
  // Three frames arrive while open but give two entries, because the second plain frame repeats
  // 1280x720.
  const std::vector<std::pair<int32_t, int32_t>> want = {{1280, 720}, {1000, 600}};
  EXPECT_EQ(sink.sizes, want);
  render.layout_changed();
  render.stop();
  EXPECT_FALSE(render_active_flag().load());
  // The first "frame" is the one received before start(); "resized" comes from layout_changed().
  const std::vector<std::string> events = {"frame", "started", "frame", "frame", "frame", "resized", "stopped"};
  EXPECT_EQ(l.events, events) << "the handler hears every frame, renderer or not";
  int32_t pw = 0, ph = 0;
  EXPECT_EQ(render.get_preferred_size(&pw, &ph), 0);
  EXPECT_EQ(pw, -1);
  EXPECT_EQ(ph, -1);
  EXPECT_FALSE(render.paint());
  void* self = nullptr;
  EXPECT_EQ(render.QueryInterface(Pelam::IVideoInput::kIID, &self), 0);
  EXPECT_EQ(self, static_cast<Pelam::IVideoInput*>(&render));
  EXPECT_EQ(render.QueryInterface(Pelam::IVideoRenderer::kIID, &self), PELAM_E_NOINTERFACE);
  plain->Release();
  region->Release();
}

TEST_F(VideoRender, ClearingTheListenerWaitsForTheFrameInFlight) {
  main_video_render render;
  plat::sync::event entered(true, false), release(true, false);
  listener l;
  l.entered = &entered;
  l.release = &release;
  render.set_listener(&l);
  Pelam::IVideoFrame* f = frame(64, 48, 0, 0);
  std::thread deliver([&] { render.Receive(f, 0, nullptr); });
  // Clearing may begin only once the callback is running; otherwise it could win the race and no
  // frame would be heard.
  ASSERT_EQ(entered.wait(60000), plat::sync::wait_object_0);
  std::thread clear([&] {
    render.set_listener(nullptr);
    // Added after set_listener returns, so it must follow "frame" if that call waits for the
    // callback.
    l.add("cleared");
  });
  release.set();
  deliver.join();
  clear.join();
  // Both threads are joined by now, so the list can be read without its lock.
  EXPECT_EQ(l.events, (std::vector<std::string>{"frame", "cleared"}));
  render.Receive(f, 0, nullptr);
  EXPECT_EQ(l.events.size(), 2u) << "a cleared listener hears nothing";
  f->Release();
}

}  // namespace
