// Threaded use of the tee and the frame pool; this suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base/accel_frame.h"
#include "media/base/video_frame.h"
#include "media/nodes/video_tee.h"
#include "media/tests/test_nodes.h"
#include "tools/testing/proc.h"
#include "tools/testing/wait.h"

namespace Pelam {
namespace {

using testing::CTestConsumer;

// A consumer that keeps the frames it receives for a while, then releases them, so frames
// return to the pool from whichever thread calls it.
class CHoldingConsumer final : public CTqnUnknown, public IVideoInput {
 public:
  // Offers no guard interface, so the tee has to treat this as an unguarded consumer.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    // Reads the first byte that the producer wrote. Under ThreadSanitizer this shows up as a race
    // if a frame is reused while a consumer still holds it. The frame must have at least one byte.
    uint8_t* data = nullptr;
    frame->GetData(&data);
    m_sum += data[0];
    // The producer drops its reference as soon as the delivery returns, so keeping the frame needs
    // one of its own.
    frame->AddRef();
    m_held.push_back(frame);
    // Keeps the four latest frames. On the fifth, frames 0 to 4 are held for a moment, then frame
    // 0 is released and 1 to 4 stay.
    if (m_held.size() > 4) {
      m_held.front()->Release();
      m_held.erase(m_held.begin());
    }
    m_received.fetch_add(1);
    return PELAM_OK;
  }
  // Releases what is still held, on whichever thread drops the last reference to this consumer.
  ~CHoldingConsumer() override {
    for (auto* f : m_held) f->Release();
  }
  std::atomic<int> m_received{0};

 private:
  std::vector<IVideoFrame*> m_held;  // touched only under the tee's lock
  uint64_t m_sum = 0;
};

// One thread sends 3000 frames while another adds and removes consumers 500 times. The steady
// consumer stays connected throughout and must miss nothing, and no object may be left over.
TEST(VideoTeeThreads, ConsumersComeAndGoWhileFramesAreDelivered) {
  // Compared after the inner block has closed, when the smart pointers in it have let go of the
  // tee, the allocator and the consumers.
  const int32_t liveBefore = GetLiveObjectCount();
  {
    ITqnUnknown* unknown = nullptr;
    ASSERT_EQ(CreateVideoTee(&unknown), PELAM_OK);
    CTqnPtr<ITqnUnknown> tee(unknown);
    CTqnPtr<IVideoTeeOutput> out;
    CTqnPtr<IVideoInput> in;
    ASSERT_EQ(QueryInterfaceAs(unknown, out.Receive()), PELAM_OK);
    ASSERT_EQ(QueryInterfaceAs(unknown, in.Receive()), PELAM_OK);
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);

    auto* steady = new CHoldingConsumer();
    // A new object starts with a count of zero; this reference is the one steadyHold takes over.
    steady->AddRef();
    CTqnPtr<CHoldingConsumer> steadyHold(steady);
    ASSERT_EQ(out->Add(steady), PELAM_OK);

    constexpr int kFrames = 3000;
    constexpr int kChanges = 500;
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
      for (int i = 0; i < kFrames; ++i) {
        IVideoFrame* f = nullptr;
        // The size cycles through 1024, 1536 and 2048 bytes for i = 0, 1, 2, so recycled frames
        // meet requests of different sizes. A failed Alloc ends the loop and shows up later as a
        // short count.
        if (allocator->Alloc(1024 + (i % 3) * 512, &f) != PELAM_OK) break;
        uint8_t* data = nullptr;
        f->GetData(&data);
        data[0] = static_cast<uint8_t>(i);
        // Fits the smallest of the three sizes.
        f->SetLength(1024);
        in->Receive(f, static_cast<uint32_t>(i), nullptr);
        // The frame returns to the pool here unless a consumer still holds it; in that case the
        // consumer's release returns it, possibly from the other thread.
        f->Release();
      }
      producerDone.store(true);
    });
    std::thread changer([&] {
      for (int i = 0; i < kChanges; ++i) {
        CTestConsumer::Options o;
        // Even rounds use a guarded consumer and odd rounds an unguarded one, so both kinds of Add
        // and Remove run against the deliveries.
        o.guard = (i % 2) == 0;
        CTqnPtr<CTestConsumer> c(CTestConsumer::Make(o));
        auto* holder = new CHoldingConsumer();
        holder->AddRef();
        CTqnPtr<CHoldingConsumer> h(holder);
        out->Add(c.get());
        out->Add(holder);
        // Declared after h and c, so it is destroyed first. If it refers to the holder, that extra
        // reference is gone before h drops the last one.
        CTqnPtr<IVideoInput> first;
        out->GetAt(0, first.Receive());
        out->IsConnected(c.get());
        out->Remove(c.get());
        out->Remove(holder);  // the holder then releases its frames on this thread
      }
    });
    producer.join();
    changer.join();
    EXPECT_TRUE(producerDone.load());
    // Exact equality: changes to the other consumers must neither skip nor repeat a frame for this
    // one.
    EXPECT_EQ(steady->m_received.load(), kFrames);
    out->Remove(steady);
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

// A Disconnect from another thread waits for a delivery in progress, and once it has returned
// the consumer receives nothing more from the port.
TEST(SharePortThreads, DisconnectWaitsForTheDeliveryInProgress) {
  CTqnPtr<testing::CTestASSource> src(testing::CTestASSource::Make());
  CTqnPtr<testing::CTestASConsumer> sink(testing::CTestASConsumer::Make());
  // entered tells the test that the delivery is inside the consumer; release keeps it there until
  // the test has looked at the waiting thread.
  tqn::test::latch entered, release;
  // Whoever finishes takes the next number from order, so the delivery should end up with 1 and
  // the disconnect with 2.
  std::atomic<int> order{0}, deliveryReturned{0}, disconnectReturned{0};
  sink->onDeliver = [&] {
    // Only frame 1 is held back. A later frame that wrongly arrived would be counted instead of
    // blocking the test.
    if (sink->m_lastFrame.load() != 1) return;
    entered.open();
    release.wait();
    deliveryReturned.store(++order);
  };
  ASSERT_EQ(src->Connect(sink.get()), PELAM_OK);
  std::thread producer([&] { src->SendFrame(1); });
  ASSERT_TRUE(entered.wait());
  std::atomic<int> disconnecter{0};
  std::thread owner([&] {
    // Stored before the call to Disconnect, so the test knows which thread to watch. Zero means
    // that the thread has not started yet.
    disconnecter.store(tqn::test::current_thread_id());
    src->Disconnect();
    disconnectReturned.store(++order);
  });
  // The owner announced itself and sleeps: it waits for the port lock the delivery holds.
  ASSERT_TRUE(tqn::test::wait_until([&] { return disconnecter.load() != 0 && tqn::test::thread_sleeps(disconnecter); }));
  // The delivery is still in the hook, so Disconnect must not have returned, and the consumer must
  // not have been told of it either.
  EXPECT_EQ(disconnectReturned.load(), 0);
  EXPECT_EQ(sink->m_disconnects.load(), 0);
  release.open();
  producer.join();
  owner.join();
  EXPECT_EQ(deliveryReturned.load(), 1);
  EXPECT_EQ(disconnectReturned.load(), 2);
  EXPECT_EQ(sink->m_disconnects.load(), 1);
  // The port is empty now, so the frame count stays at 1.
  src->SendFrame(2);
  EXPECT_EQ(sink->m_frames.load(), 1);
}

TEST(FramePoolThreads, FramesReturnFromManyThreads) {
  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        IVideoFrame* f = nullptr;
        // Threads ask for different sizes in the same round: for i = 0, threads 0 to 3 ask for
        // 256, 512, 768 and 1024 bytes.
        ASSERT_EQ(allocator->Alloc(static_cast<uint32_t>(256 * (1 + (i + t) % 4)), &f), PELAM_OK);
        f->SetTag(static_cast<uint32_t>(t));
        // The second reference makes the first Release leave the frame in use; the second Release
        // returns it to the pool.
        f->AddRef();
        f->Release();
        f->Release();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto* impl = static_cast<CVideoFrameAllocator*>(allocator.get());
  EXPECT_EQ(impl->HandedOut(), 0u);
  // A thread has at most one frame out at a time, so four frames cover the peak, provided that a
  // free frame is reused whatever size is asked for.
  EXPECT_LE(impl->Created(), static_cast<uint32_t>(kThreads));
}

// A decoding thread allocates and fills accelerated frames while render threads release them.
TEST(AccelFrameThreads, FramesReturnFromRenderThreads) {
  // These are plain counted pointers without a smart pointer, so the test releases them by hand at
  // the end.
  plat::gpu::d3d11_device* device = nullptr;
  plat::gpu::d3d11_device_context* context = nullptr;
  ASSERT_EQ(plat::gpu::d3d11_device::create(&device, &context), plat::gpu::s_ok);
  plat::gpu::texture2d_desc d;
  d.width = 64;
  d.height = 32;
  d.format = plat::gpu::dxgi_format_nv12;
  plat::gpu::d3d11_texture2d* source = nullptr;
  ASSERT_EQ(device->create_texture2d(d, nullptr, &source), plat::gpu::s_ok);
  CTqnPtr<IVideoAccelFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(device, allocator.Receive()), PELAM_OK);

  constexpr int kFrames = 2000;
  std::mutex mu;
  std::vector<IVideoAccelFrame*> queue;
  std::atomic<bool> done{false};
  std::atomic<int> released{0};
  auto renderer = [&] {
    for (;;) {
      IVideoAccelFrame* f = nullptr;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (!queue.empty()) {
          // Takes the newest frame, as the order of release does not matter here.
          f = queue.back();
          queue.pop_back();
        }
      }
      // Works outside the lock, so that both renderers can release frames at the same time as the
      // test thread allocates.
      if (f != nullptr) {
        uint32_t handle = 0;
        f->GetSurface(&handle);
        EXPECT_NE(handle, 0u);
        f->Release();
        released.fetch_add(1);
      } else if (done.load()) {
        // The queue is checked again because the last frame may have been pushed after the first
        // look and before done was read. Returning without this check could leave that frame
        // unreleased.
        std::lock_guard<std::mutex> lock(mu);
        if (queue.empty()) return;
      } else {
        std::this_thread::yield();
      }
    }
  };
  std::thread r1(renderer), r2(renderer);
  for (int i = 0; i < kFrames; ++i) {
    IVideoAccelFrame* f = nullptr;
    ASSERT_EQ(allocator->Alloc(source, &f), PELAM_OK);
    CopyToAccelFrame_D3d11(context, source, 0, f);
    // Taken after the allocation and the copy, so that these overlap with the renderers' releases.
    std::lock_guard<std::mutex> lock(mu);
    queue.push_back(f);
  }
  done.store(true);
  r1.join();
  r2.join();
  EXPECT_EQ(released.load(), kFrames);
  // Both renderers have been joined and no frame is out, so the allocator goes first, followed by
  // the texture, the context and the device.
  allocator.Release();
  source->release();
  context->release();
  device->release();
}

}  // namespace
}  // namespace Pelam
