// The facade's shared state under threads (also run under tsan): the engine's transport,
// incoming RTCP, the view's callbacks and frame pushes from four threads while the application
// switches the engine's active flag, and the converter's region selection while the application
// changes its crop settings.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/veneer/tests/veneer_fake_observers.h"
#include "media/veneer/tests/veneer_fakes.h"
#include "media/veneer/veneer.h"
#include "media/veneer/veneer_units.h"

namespace veneer_threads_test {
namespace {

using namespace veneer_fakes;

// Four threads of 500 rounds make 2000 calls of each kind, the total that the packet, event and
// sequence checks are compared with.
constexpr int kThreads = 4;
constexpr int kRounds = 500;

// The observer writes into root.log, so root is declared first and outlives it. TearDown destroys
// the engine before it counts live fakes, so a count above zero means that the facade kept a
// reference.
class VeneerThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Veneer_CreateASEngine(&observer, &engine), 0); }
  void TearDown() override {
    EXPECT_EQ(Veneer_DestroyASEngine(engine), 0);
    EXPECT_EQ(FakeObject::live.load(), 0);
  }

  FakeRoot root;
  RecordingASEngineObserver observer{&root.log};
  Veneer::ASEngine* engine = nullptr;
};

TEST_F(VeneerThreads, TransportViewCallbacksAndPushesRunWhileTheActiveFlagChanges) {
  Veneer::ASView* view = engine->GetView();
  Veneer::CVeneer_ASView_Unit* handle = nullptr;
  ASSERT_EQ(view->CreateView(1, &handle), 0);
  ASSERT_EQ(view->AttachSourceNode(handle), 0);
  Pelam::IRtpTransport* transport = root.transport;

  // Counts the pushing threads still at work. The main thread switches the flag until it reads
  // zero, so the switching spans the whole run.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined in this body.
    threads.emplace_back([&, t] {
      const uint8_t packet[8] = {0x80, 0xC8, 0, 1, 0, 0, 0, static_cast<uint8_t>(t)};
      for (int i = 0; i < kRounds; ++i) {
        transport->SendRtp(t, packet, 8);
        transport->SendRtcp(t, packet, 8, 0, 0);
        engine->OnRtcpReceived(packet, 8);
        static_cast<Pelam::IASViewObserver*>(handle)->OnViewEvent(t, i);
        static_cast<Pelam::IASControlSink*>(handle)->OnControlInput(t, i, 0);
        static_cast<Pelam::IASAnnoSink*>(handle)->OnAnnotationNotify(t, i, 0);
        view->PushFrame(handle, 0, 0, 64, 48, 0);
      }
      running.fetch_sub(1);
    });
  }
  bool on = false;
  while (running.load() > 0) {
    engine->SetActive(on);
    on = !on;
  }
  for (std::thread& t : threads) t.join();
  engine->SetActive(true);

  // Every RTP packet and view event arrived; every push got a sequence number of its own.
  size_t rtp = 0;
  size_t viewEvents = 0;
  for (const Call& c : root.log.Of("ASEngineObserver")) {
    rtp += c.op == "SendRtp";
    viewEvents += c.op == "OnViewEvent";
  }
  EXPECT_EQ(rtp, static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(viewEvents, static_cast<size_t>(kThreads * kRounds));
  // A set drops duplicates, so 2000 distinct unsigned values whose greatest is 1999 can only be 0
  // to 1999, each given once and without a gap.
  std::set<uintptr_t> sequences;
  for (const Call& c : root.log.Of("IASInput"))
    if (c.slot == 4) sequences.insert(c.args[0]);
  EXPECT_EQ(sequences.size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(*sequences.rbegin(), static_cast<uintptr_t>(kThreads * kRounds - 1));
  EXPECT_EQ(view->DestroyView(handle), 0);
}

TEST_F(VeneerThreads, RegionSelectionRunsWhileTheCropSettingsChange) {
  Veneer::AS2VideoConverter* converter = engine->GetAS2VideoConverter();
  Veneer::CVeneer_AS2VideoConverter_Unit* handle = nullptr;
  ASSERT_EQ(converter->CreateConverter(&handle), 0);
  Pelam::IASRegionSelector* selector = root.selector;

  std::atomic<bool> done{false};
  std::atomic<int> outside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      const Pelam::PelamSize frame{1920, 1080};
      int i = 0;
      while (!done.load()) {
        const Pelam::PelamPoint pointer{(i * 37 + t * 500) % 1920, (i * 11) % 1080};
        const Pelam::PelamRect rect{pointer.x, pointer.y, 16, 16};
        // The result starts as the whole frame, so a selector that leaves it untouched still
        // passes the bounds check below.
        Pelam::PelamRect out{0, 0, 1920, 1080};
        const HRESULT hr = selector->SelectRegion(&frame, &pointer, &rect, &out);
        if (hr != 0 && hr != 1) outside.fetch_add(1);
        if (out.x < 0 || out.y < 0 || out.x + out.width > 1920 || out.y + out.height > 1080) outside.fetch_add(1);
        ++i;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Widths run from 320 to 2120 and heights from 180 to 1180, so some crop sizes exceed the
    // 1920x1080 frame, and the selected region must still lie inside it. The periods 7, 5 and 3
    // share no factor, so all 105 mixes of width, height and mode come up.
    const Pelam::PelamSize size{320 + (i % 7) * 300, 180 + (i % 5) * 250};
    converter->SetCropSize(handle, &size);
    converter->SetCropMode(handle, i % 3);
    converter->AddPanCommand(handle, i % 5);
  }
  // The selecting threads call through the selector until they read this flag, so they are stopped
  // and joined before the converter is destroyed.
  done.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(outside.load(), 0);
  EXPECT_EQ(converter->DestroyConverter(handle), 0);
}

}  // namespace
}  // namespace veneer_threads_test
