// The video renderer: creation on the window's thread, the frame checks, the three delivery
// modes counted with a recording drawing context (every step driven by the test, never timed),
// the shared task worker through the module manager's hook, a tee, snapshots and overlays, and
// producer, window and worker threads together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base/accel_frame.h"
#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_tee.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/tests/recording_draw.h"
#include "media/render/video_renderer.h"
#include "platform/gpu/gpu.h"
#include "media/tests/test_nodes.h"
#include "tools/testing/wait.h"

namespace Pelam {
namespace {

using test::DrawLog;
using test::ScriptedFactory;
using Backends = std::vector<ScriptedFactory::Backend>;

// A task worker that only records: posted tasks wait until the test runs them.
class RecordingWorker final : public CTqnUnknown, public ITaskWorker {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == ITaskWorker::kIID) return GetInterface(static_cast<ITaskWorker*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT PostTask(ITaskSink* task) override {
    std::lock_guard<std::mutex> g(mu);
    queued.push_back(task);
    ++posted;
    return PELAM_OK;
  }
  // `removed` counts calls, not entries, so it rises even when the task was not queued. Every
  // matching entry is erased, and each is told through OnTaskRemoved while the lock is held, so a
  // sink must not call back into this worker from there.
  HRESULT RemoveTask(ITaskSink* task) override {
    std::lock_guard<std::mutex> g(mu);
    ++removed;
    for (auto it = queued.begin(); it != queued.end();) {
      if (*it == task) {
        (*it)->OnTaskRemoved();
        // erase returns the following element, so the iterator is advanced only in the other
        // branch; advancing in both would skip an entry.
        it = queued.erase(it);
      } else {
        ++it;
      }
    }
    return PELAM_OK;
  }
  // Runs the tasks on the calling thread. The queue is swapped out first and the lock dropped, so
  // a task may post or remove from within OnTask without locking the mutex twice. Tasks posted
  // meanwhile wait for the next call.
  void RunAll() {
    std::vector<ITaskSink*> run;
    {
      std::lock_guard<std::mutex> g(mu);
      run.swap(queued);
    }
    for (ITaskSink* t : run) t->OnTask();
  }
  std::mutex mu;
  std::vector<ITaskSink*> queued;
  int posted = 0;
  int removed = 0;
};

// A scripted GDI backend, a window and a renderer with its side interfaces. Creation is not
// asserted here, so tests that depend on it check `renderer` themselves; the interface pointers
// stay null when it failed.
struct Fixture {
  explicit Fixture(int w = 64, int h = 48) : factory(&log, Backends{{kBackendGdi, {}}}), window(w, h) {
    CreateVideoRenderer(window.window, renderer.Receive());
    if (renderer) {
      QueryInterfaceAs(renderer.get(), win.Receive());
      QueryInterfaceAs(renderer.get(), stats.Receive());
      QueryInterfaceAs(renderer.get(), snap.Receive());
    }
    CreateVideoFrameAllocator(16, alloc.Receive());
  }
  // The destructor body runs before any member is destroyed, so the worker hook is reset while the
  // renderer pointers are still held.
  ~Fixture() { CModuleManager::Instance().SetTaskWorkerForTesting(false, nullptr); }

  CTqnPtr<IVideoFrame> Frame(uint32_t format = VIDEO_FORMAT_I420, uint32_t w = 16, uint32_t h = 8) {
    CTqnPtr<IVideoFrame> f;
    // Sizes under 64, zero included, are raised to 64 so that formats the renderer refuses still
    // get a buffer to be refused with. A 16x8 I420 picture needs 16 * 8 * 3 / 2 = 192 bytes and is
    // left alone.
    const uint64_t bytes = std::max<uint64_t>(VideoFormatFrameBytes(format, w, h), 64);
    alloc->Alloc(uint32_t(bytes), f.Receive());
    const VideoFormat vf{format, 0, w, h};
    f->SetFormat(&vf);
    f->SetLength(uint32_t(bytes));
    return f;
  }
  // The buffer's address serves as the frame's identity: finding it in the draw log shows that
  // this very frame was drawn, without comparing pixels.
  static const void* Data(IVideoFrame* f) {
    uint8_t* d = nullptr;
    f->GetData(&d);
    return d;
  }
  const void* LastDrawn() {
    std::lock_guard<std::mutex> g(log.mu);
    // The frame is drawn after the background colour (when the colour shows).
    return log.drawnData.empty() ? nullptr : log.drawnData.back();
  }
  int Received() {
    // Starts at -1 so that a call that writes nothing cannot pass for a count of 0.
    int n = -1;
    stats->GetReceivedFrameCount(&n);
    return n;
  }

  // The declaration order matters. The factory takes the log's address and has to exist before the
  // renderer is created; destruction runs backwards, so the interface pointers go first, then the
  // window, the factory and the log.
  DrawLog log;
  ScriptedFactory factory;
  GdiTestWindow window;
  CTqnPtr<IVideoRenderer> renderer;
  CTqnPtr<IVideoRendererWin> win;
  CTqnPtr<IVideoStatistics> stats;
  CTqnPtr<IVideoSnapshot> snap;
  CTqnPtr<IVideoFrameAllocator> alloc;
};

TEST(VideoRenderer, CreationNeedsAWindowOfTheCallingThread) {
  DrawLog log;
  ScriptedFactory factory(&log, Backends{{kBackendGdi, {}}});
  plat::win::hwnd other = 0;
  tqn::test::latch made, done;
  // The window belongs to this second thread. Opening `made` after writing `other` makes the
  // handle visible to the test thread, and waiting on `done` keeps the window alive while the
  // creation attempts run.
  std::thread t([&, made, done] {
    GdiTestWindow w(32, 32);
    other = w.window;
    made.open();
    done.wait();
  });
  made.wait();
  CTqnPtr<IVideoRenderer> r;
  EXPECT_EQ(CreateVideoRenderer(other, r.Receive()), PELAM_E_FAIL);
  EXPECT_FALSE(r);
  EXPECT_EQ(CreateVideoRenderer(0, r.Receive()), PELAM_E_FAIL);
  // The missing output pointer decides the result even though the window is also a foreign one.
  EXPECT_EQ(CreateVideoRenderer(other, nullptr), PELAM_E_INVALIDARG);
  // Has to come before the join, since the thread leaves only once this latch opens.
  done.open();
  t.join();
}

TEST(VideoRenderer, EmptyClientAreaAttachesAtOnePixel) {
  Fixture f(0, 0);
  ASSERT_TRUE(f.renderer);
  EXPECT_EQ(f.win->OnSize(), PELAM_OK);
  EXPECT_EQ(f.log.resizes, 0) << "an empty area changes nothing";
  // OnSize is called by hand after each move. The change from empty to 40x30 is the one resize the
  // log sees; going back to an empty area leaves the count at 1.
  plat::win::move_window(f.window.window, 0, 0, 40, 30, false);
  EXPECT_EQ(f.win->OnSize(), PELAM_OK);
  EXPECT_EQ(f.log.resizes, 1);
  plat::win::move_window(f.window.window, 0, 0, 0, 0, false);
  EXPECT_EQ(f.win->OnSize(), PELAM_OK);
  EXPECT_EQ(f.log.resizes, 1);
}

TEST(VideoRenderer, CaseTable) {
  Fixture f;
  ASSERT_TRUE(f.renderer);
  // Each of these formats has to be refused on its own; the number is streamed into the message so
  // that a failure names the format.
  for (uint32_t format : {7u, 8u, 9u, 10u, 12u, 13u}) {
    CTqnPtr<IVideoFrame> fr = f.Frame(format);
    EXPECT_EQ(f.renderer->Receive(fr.get(), 0, nullptr), PELAM_E_INVALIDARG) << format;
  }
  EXPECT_EQ(f.renderer->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(f.Received(), 0) << "refused frames are not counted";
  plat::win::hbitmap bmp = nullptr;
  EXPECT_EQ(f.snap->TakeSnapshot(&bmp), PELAM_S_FALSE);
  EXPECT_EQ(bmp, nullptr);
  RenderPicDesc d{};
  // An unknown picture id is a plain "nothing there" and gives S_FALSE, while a null descriptor is
  // a caller's error.
  EXPECT_EQ(f.renderer->GetFgPic(5, &d), PELAM_S_FALSE);
  EXPECT_EQ(f.renderer->GetFgPic(5, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(f.renderer->SetAspectRatio(RenderAspectRatioMode(3)), PELAM_E_INVALIDARG);
  // The valid modes are 0 to 2, so 3 is the first value past the end.
  EXPECT_EQ(f.win->SetDeliveryMode(3), PELAM_E_INVALIDARG);
  EXPECT_EQ(f.win->SetAccelerated(2), PELAM_E_INVALIDARG);
  // Preset to 9 so that the expected values below can only come from the call; `on` starts at 1
  // for the same reason.
  uint32_t mode = 9, device[2] = {9, 9};
  CTqnPtr<IVideoAccelInput> accel;
  ASSERT_EQ(QueryInterfaceAs(f.renderer.get(), accel.Receive()), PELAM_OK);
  EXPECT_EQ(accel->GetAccelTarget(&mode, device), PELAM_OK);
  EXPECT_EQ(mode, ACCEL_TARGET_NONE);
  EXPECT_EQ(device[0], 0u);
  int on = 1;
  EXPECT_EQ(f.win->IsAccelerated(&on), PELAM_OK);
  EXPECT_EQ(on, 0);
  // One producer at a time.
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(QueryInterfaceAs(f.renderer.get(), guard.Receive()), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_E_ALREADY_CONNECTED);
  // Gives back the one successful connect; the refused second one has nothing to undo.
  guard->OnDisconnect();
}

TEST(VideoRenderer, PaintModeDrawsTheNewestFrameOncePerPaint) {
  Fixture f;
  // Holds all ten frames alive, so each has a buffer address of its own and the comparison with
  // the newest one is conclusive.
  std::vector<CTqnPtr<IVideoFrame>> frames;
  for (int i = 0; i < 10; ++i) {
    frames.push_back(f.Frame());
    ASSERT_EQ(f.renderer->Receive(frames.back().get(), 0, nullptr), PELAM_OK);
  }
  EXPECT_EQ(f.log.begins, 0) << "mode 1 draws only when the window paints";
  EXPECT_EQ(f.Received(), 10);
  // Redraw stands in for a paint of the window: ten frames received, one drawing pass.
  ASSERT_EQ(f.renderer->Redraw(), PELAM_OK);
  EXPECT_EQ(f.log.begins, 1);
  EXPECT_EQ(f.LastDrawn(), Fixture::Data(frames.back().get()));
  // A producer twice as fast as painting, step by step: one draw per paint, always the newest.
  for (int step = 0; step < 5; ++step) {
    CTqnPtr<IVideoFrame> a = f.Frame(), b = f.Frame();
    f.renderer->Receive(a.get(), 0, nullptr);
    f.renderer->Receive(b.get(), 0, nullptr);
    f.renderer->Redraw();
    // One pass came before the loop, so the count runs from 2 at step 0 to 6 at step 4. The
    // receive count still takes both frames of each step: 10 + 5 * 2 = 20.
    EXPECT_EQ(f.log.begins, 2 + step);
    EXPECT_EQ(f.LastDrawn(), Fixture::Data(b.get()));
  }
  EXPECT_EQ(f.Received(), 20);
}

TEST(VideoRenderer, WorkerModeQueuesOneTaskAndSwitchingToDirectDrawsThePendingFrame) {
  Fixture f;
  CTqnPtr<RecordingWorker> worker(new RecordingWorker);
  worker->AddRef();
  // The hook has to be in place before the mode is switched, because the switch to worker mode is
  // refused when the module manager has no worker to give.
  CModuleManager::Instance().SetTaskWorkerForTesting(true, worker.get());
  ASSERT_EQ(f.win->SetDeliveryMode(DeliverWorker), PELAM_OK);
  CTqnPtr<IVideoFrame> a = f.Frame(), b = f.Frame();
  f.renderer->Receive(a.get(), 0, nullptr);
  f.renderer->Receive(b.get(), 0, nullptr);
  EXPECT_EQ(worker->posted, 1) << "a second pending frame posts no second task";
  EXPECT_EQ(f.log.begins, 0);
  // Runs the single queued task on the test's thread. It draws whichever frame is pending at that
  // moment, so b appears and a is never drawn.
  worker->RunAll();
  EXPECT_EQ(f.log.begins, 1);
  EXPECT_EQ(f.LastDrawn(), Fixture::Data(b.get()));
  CTqnPtr<IVideoFrame> c = f.Frame();
  f.renderer->Receive(c.get(), 0, nullptr);
  EXPECT_EQ(worker->posted, 2);
  // The switch has three effects checked below: c is drawn without RunAll, RemoveTask is called
  // once, and the queue is left empty, so c cannot be drawn a second time by a stale task.
  ASSERT_EQ(f.win->SetDeliveryMode(DeliverDirect), PELAM_OK);
  EXPECT_EQ(f.log.begins, 2) << "the pending frame is drawn at once";
  EXPECT_EQ(f.LastDrawn(), Fixture::Data(c.get()));
  EXPECT_EQ(worker->removed, 1);
  EXPECT_TRUE(worker->queued.empty());
  CTqnPtr<IVideoFrame> d = f.Frame();
  f.renderer->Receive(d.get(), 0, nullptr);
  EXPECT_EQ(f.log.begins, 3) << "mode 0 draws on the producer's thread";
  int mode = -1;
  f.win->GetDeliveryMode(&mode);
  EXPECT_EQ(mode, DeliverDirect);
}

TEST(VideoRenderer, WorkerModeIsRefusedWithoutAWorker) {
  Fixture f;
  // Installs the hook with no worker behind it. The refused switch has to leave the mode as it
  // was, which for a new renderer is DeliverPaint.
  CModuleManager::Instance().SetTaskWorkerForTesting(true, nullptr);
  EXPECT_EQ(f.win->SetDeliveryMode(DeliverWorker), PELAM_E_FAIL);
  int mode = -1;
  f.win->GetDeliveryMode(&mode);
  EXPECT_EQ(mode, DeliverPaint);
}

TEST(VideoRenderer, FinalReleaseRemovesTheTask) {
  // Declared outside the inner block so that it outlives the fixture and its counters can be read
  // after the renderer has gone.
  CTqnPtr<RecordingWorker> worker(new RecordingWorker);
  worker->AddRef();
  {
    Fixture f;
    CModuleManager::Instance().SetTaskWorkerForTesting(true, worker.get());
    ASSERT_EQ(f.win->SetDeliveryMode(DeliverWorker), PELAM_OK);
    CTqnPtr<IVideoFrame> a = f.Frame();
    f.renderer->Receive(a.get(), 0, nullptr);
    EXPECT_EQ(worker->queued.size(), 1u);
    // These four pointers are interfaces of one object, so the renderer dies only when the last of
    // them is released. The frame is still held by the test and its task is still queued at that
    // point.
    f.renderer.Release();
    f.win.Release();
    f.stats.Release();
    f.snap.Release();
    EXPECT_EQ(worker->removed, 1);
    EXPECT_TRUE(worker->queued.empty()) << "no task is left to run on a dead renderer";
  }
}

TEST(VideoRenderer, TeeDeliversToTheRendererAndASecondConsumer) {
  Fixture f;
  // In direct mode the draw happens inside Receive, so the log can be checked as soon as the tee
  // returns.
  f.win->SetDeliveryMode(DeliverDirect);
  CTqnPtr<ITqnUnknown> tee;
  ASSERT_EQ(CreateVideoTee(tee.Receive()), PELAM_OK);
  CTqnPtr<IVideoTeeOutput> out;
  ASSERT_EQ(QueryInterfaceAs(tee.get(), out.Receive()), PELAM_OK);
  CTqnPtr<testing::CTestConsumer> other(testing::CTestConsumer::Make());
  ASSERT_EQ(out->Add(f.renderer.get()), PELAM_OK);
  ASSERT_EQ(out->Add(other.get()), PELAM_OK);
  CTqnPtr<IVideoInput> in;
  ASSERT_EQ(QueryInterfaceAs(tee.get(), in.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrame> a = f.Frame();
  ASSERT_EQ(in->Receive(a.get(), 0, nullptr), PELAM_OK);
  EXPECT_EQ(f.Received(), 1);
  EXPECT_EQ(other->FrameCount(), 1u);
  EXPECT_EQ(f.LastDrawn(), Fixture::Data(a.get()));
  // Takes both consumers off the tee while the test still holds them.
  out->Remove(f.renderer.get());
  out->Remove(other.get());
}

TEST(VideoRenderer, OverlayFromABitmapIsDrawnOverTheVideo) {
  Fixture f;
  namespace pw = plat::win;
  pw::bitmap_info_header bi;
  bi.width = 4;
  // A negative height makes the bitmap top-down, so its first row comes first in memory and `bits`
  // can be compared directly with what was drawn. 4 x 3 pixels of 4 bytes make 48 bytes.
  bi.height = -3;
  void* bits = nullptr;
  pw::hbitmap bmp = pw::create_dib_section(nullptr, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  for (int i = 0; i < 12; ++i) {
    uint8_t* p = static_cast<uint8_t*>(bits) + i * 4;
    // Blue is the pixel's index, 0 to 11, so a flipped or shifted row would show in the
    // comparison.
    p[0] = uint8_t(i);
    p[1] = 20;
    p[2] = 30;
    p[3] = 128;
  }
  CTqnPtr<IVideoFrame> a = f.Frame();
  f.renderer->Receive(a.get(), 0, nullptr);
  const RenderPicDesc d{bmp, 0, 2, 2, 5, 4, 200};
  ASSERT_EQ(f.renderer->AddFgPic(3, &d), PELAM_OK);
  // A descriptor without a bitmap is refused just like a missing descriptor.
  const RenderPicDesc none{nullptr, 0, 0, 0, 0, 0, 255};
  EXPECT_EQ(f.renderer->AddFgPic(4, &none), PELAM_E_INVALIDARG);
  EXPECT_EQ(f.renderer->AddFgPic(4, nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(f.renderer->Redraw(), PELAM_OK);
  // Copied under the log's lock so that the checks below can work on it without holding the mutex.
  std::vector<const void*> drawn;
  {
    std::lock_guard<std::mutex> g(f.log.mu);
    drawn = f.log.drawnData;
  }
  ASSERT_GE(drawn.size(), 2u);
  // Counted from the end because a background draw may come before the video: the last entry is
  // the overlay, the one before it the video.
  EXPECT_EQ(drawn[drawn.size() - 2], Fixture::Data(a.get())) << "the video first";
  const auto* px = static_cast<const uint8_t*>(drawn.back());
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(std::memcmp(px, bits, 12 * 4), 0) << "the overlay's pixels, top-down BGRA";
  RenderPicDesc got{};
  EXPECT_EQ(f.renderer->GetFgPic(3, &got), PELAM_OK);
  EXPECT_EQ(got.bitmap, bmp);
  EXPECT_EQ(got.alpha, 200);
  // The overlay is taken off before the test deletes its bitmap. GetFgPic returned the very handle
  // that was passed in, so the renderer must not be left holding it.
  EXPECT_EQ(f.renderer->DelFgPic(3), PELAM_OK);
  EXPECT_EQ(f.renderer->GetFgPic(3, &got), PELAM_S_FALSE);
  pw::delete_object(bmp);
}

// An accelerated frame: a shared texture handle and its format.
class FakeAccelFrame final : public CTqnUnknown, public IVideoAccelFrame {
 public:
  // The picture size is fixed at 16x8; only the handle and the format vary between tests.
  FakeAccelFrame(uint32_t handle, uint32_t format) : m_handle(handle), m_format{format, 0, 16, 8} {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoAccelFrame::kIID) return GetInterface(static_cast<IVideoAccelFrame*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT GetFormat(VideoFormat* f) override {
    *f = m_format;
    return PELAM_OK;
  }
  HRESULT GetRect(PelamRect* r) override {
    *r = PelamRect{0, 0, 0, 0};
    return PELAM_OK;
  }
  HRESULT GetRotation(int32_t* d) override {
    *d = 0;
    return PELAM_OK;
  }
  // The setters report success but change nothing, so GetFormat keeps returning what the
  // constructor was given.
  HRESULT SetFormat(const VideoFormat*) override { return PELAM_OK; }
  HRESULT SetRect(const PelamRect*) override { return PELAM_OK; }
  HRESULT SetRotation(int32_t) override { return PELAM_OK; }
  HRESULT GetSurface(uint32_t* h) override {
    *h = m_handle;
    return PELAM_OK;
  }

 private:
  uint32_t m_handle;
  VideoFormat m_format;
};

// On an accelerated (scripted Direct3D 11) context the renderer names its adapter and draws
// accelerated frames at once, whatever the delivery mode; on GDI it takes none.
TEST(VideoRenderer, AcceleratedFramesOnAnAcceleratedContext) {
  DrawLog log;
  // Two backends are scripted, with Direct3D 11 ahead of GDI; the accelerated target checked below
  // shows that the first one was taken.
  ScriptedFactory factory(&log, Backends{{kBackendD3d11, {}}, {kBackendGdi, {}}});
  GdiTestWindow window(64, 48);
  CTqnPtr<IVideoRenderer> renderer;
  ASSERT_EQ(CreateVideoRenderer(window.window, renderer.Receive()), PELAM_OK);
  CTqnPtr<IVideoAccelInput> accel;
  CTqnPtr<IVideoRendererWin> rwin;
  QueryInterfaceAs(renderer.get(), accel.Receive());
  QueryInterfaceAs(renderer.get(), rwin.Receive());
  // Zeroed first, so the 7 and 9 expected below must have been written by the call.
  uint32_t mode = 0, device[2] = {0, 0};
  ASSERT_EQ(accel->GetAccelTarget(&mode, device), PELAM_OK);
  EXPECT_EQ(mode, ACCEL_TARGET_D3D);
  EXPECT_EQ(device[0], 7u);
  EXPECT_EQ(device[1], 9u);
  int on = 0;
  rwin->IsAccelerated(&on);
  EXPECT_EQ(on, 1);
  CTqnPtr<FakeAccelFrame> frame(new FakeAccelFrame(0x1234, VIDEO_FORMAT_NV12));
  frame->AddRef();
  // The same format but a handle of 0: this frame is refused for its missing surface alone, and it
  // does not enter the receive count, which ends at 1.
  CTqnPtr<FakeAccelFrame> noHandle(new FakeAccelFrame(0, VIDEO_FORMAT_NV12));
  noHandle->AddRef();
  EXPECT_EQ(accel->ReceiveAccel(noHandle.get(), 0, nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(accel->ReceiveAccel(frame.get(), 0, nullptr), PELAM_OK);
  EXPECT_EQ(log.begins, 1) << "drawn at once in mode 1";
  {
    std::lock_guard<std::mutex> g(log.mu);
    ASSERT_FALSE(log.drawnData.empty());
    // For an accelerated frame the log holds the shared handle widened to a pointer, not the
    // address of any pixels.
    EXPECT_EQ(log.drawnData.back(), reinterpret_cast<const void*>(uintptr_t(0x1234)));
  }
  CTqnPtr<IVideoStatistics> stats;
  QueryInterfaceAs(renderer.get(), stats.Receive());
  int n = 0;
  stats->GetReceivedFrameCount(&n);
  EXPECT_EQ(n, 1);
  CTqnPtr<IVideoSnapshot> snap;
  QueryInterfaceAs(renderer.get(), snap.Receive());
  CTqnPtr<IVideoFrame> current;
  snap->GetCurrentFrame(current.Receive());
  EXPECT_FALSE(current) << "an accelerated frame is no IVideoFrame";
  // Turning acceleration off at run time has to show in both places: IsAccelerated reports 0 and
  // no target is offered any more.
  ASSERT_EQ(rwin->SetAccelerated(0), PELAM_OK);
  rwin->IsAccelerated(&on);
  EXPECT_EQ(on, 0);
  ASSERT_EQ(accel->GetAccelTarget(&mode, device), PELAM_OK);
  EXPECT_EQ(mode, ACCEL_TARGET_NONE);
}

// Accelerated frames of a decoder's CPU device on the renderer's adapter show the same pixels as
// the same frames from system memory, on the real Direct3D 11 drawing context.
TEST(VideoRenderer, AcceleratedFramesOfTheCpuDeviceShowLikeSystemMemoryFrames) {
  namespace gpu = plat::gpu;
  // Registered before the renderer is created, so that the device is there when a drawing context
  // is chosen.
  gpu::register_cpu_device();
  GdiTestWindow window(64, 48);
  CTqnPtr<IVideoRenderer> renderer;
  ASSERT_EQ(CreateVideoRenderer(window.window, renderer.Receive()), PELAM_OK);
  CTqnPtr<IVideoAccelInput> accel;
  QueryInterfaceAs(renderer.get(), accel.Receive());
  uint32_t mode = 0, device[2] = {0, 0};
  ASSERT_EQ(accel->GetAccelTarget(&mode, device), PELAM_OK);
  ASSERT_EQ(mode, ACCEL_TARGET_D3D);
  // The decoder takes the adapter whose LUID the renderer names.
  gpu::dxgi_factory* factory = nullptr;
  ASSERT_EQ(gpu::create_dxgi_factory(&factory), gpu::s_ok);
  gpu::dxgi_adapter* adapter = nullptr;
  // Leaves the loop in one of two ways: by the break, with the matching adapter still referenced,
  // or when the enumeration ends. Adapters that do not match are released and the pointer cleared,
  // so the assertion below catches the case of no match.
  for (uint32_t i = 0; factory->enum_adapters(i, &adapter) == gpu::s_ok; ++i) {
    gpu::adapter_desc d;
    adapter->get_desc(&d);
    // The 64-bit LUID is split with its high half in device[0] and its low half in device[1]:
    // 0x0000000100000002 would be 1 and 2.
    if (uint32_t(d.luid >> 32) == device[0] && uint32_t(d.luid) == device[1]) break;
    adapter->release();
    adapter = nullptr;
  }
  ASSERT_NE(adapter, nullptr);
  gpu::d3d11_device* decoder = nullptr;
  // Direct3D 11 demands the unknown driver type when an adapter is named explicitly; a hardware
  // type together with an adapter is an invalid argument.
  ASSERT_EQ(gpu::d3d11_create_device(adapter, gpu::d3d_driver_type_unknown, 0, nullptr, 0, &decoder, nullptr,
                                     nullptr),
            gpu::s_ok);
  CTqnPtr<IVideoAccelFrameAllocator> frames;
  ASSERT_EQ(CreateVideoAccelFrameAllocator_D3d11(decoder, frames.Receive()), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> memory;
  CreateVideoFrameAllocator(4, memory.Receive());
  constexpr uint32_t kW = 64, kH = 48;
  for (uint32_t format : {uint32_t(VIDEO_FORMAT_BGRA32), uint32_t(VIDEO_FORMAT_NV12)}) {
    SCOPED_TRACE(format);
    const bool nv12 = format == VIDEO_FORMAT_NV12;
    // NV12 has a full luma plane and half as much chroma, 64 * 48 * 3 / 2 = 4608 bytes; BGRA takes
    // 64 * 48 * 4 = 12288.
    std::vector<uint8_t> pixels(nv12 ? kW * kH * 3 / 2 : kW * kH * 4);
    // NV12 bytes run from 40 to 189 and change every 8 bytes; BGRA bytes lie between 20 and 219.
    // The varied values make a wrong stride or plane offset visible.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(nv12 ? 40 + (i / 8) % 150 : 20 + (i * 13) % 200);
    // Alpha is made opaque because the BGR24 copy used for comparison has none; a translucent
    // picture could not be expected to match it.
    if (!nv12)
      for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    gpu::texture2d_desc d;
    d.width = kW;
    d.height = kH;
    d.format = nv12 ? gpu::dxgi_format_nv12 : gpu::dxgi_format_b8g8r8a8_unorm;
    // The second value is the row pitch in bytes: 64 for NV12, 64 * 4 = 256 for BGRA.
    gpu::subresource_data init{pixels.data(), nv12 ? kW : kW * 4};
    gpu::d3d11_texture2d* source = nullptr;
    ASSERT_EQ(decoder->create_texture2d(d, &init, &source), gpu::s_ok);
    CTqnPtr<IVideoAccelFrame> frame;
    ASSERT_EQ(frames->Alloc(source, frame.Receive()), PELAM_OK);
    // The pixels have to be in the frame before ReceiveAccel, which draws at once.
    CopyToAccelFrame_D3d11(nullptr, source, 0, frame.get());
    const VideoFormat vf{format, 1, kW, kH};
    const PelamRect rect{0, 0, int(kW), int(kH)};
    frame->SetFormat(&vf);
    frame->SetRect(&rect);
    frame->SetRotation(0);
    ASSERT_EQ(accel->ReceiveAccel(frame.get(), 0, nullptr), PELAM_OK);
    // Taken now, before the system-memory frame replaces the picture in the window.
    const std::vector<uint32_t> shownAccel = window.Pixels();

    // The same picture from system memory: NV12 as it is, BGRA as BGR24 (the renderer takes no
    // 32-bit frames from memory).
    std::vector<uint8_t> bytes = pixels;
    // Copied from the accelerated frame's format, so size and colour mode agree on both paths and
    // only the pixel format may differ.
    VideoFormat mf = vf;
    if (!nv12) {
      mf.format = VIDEO_FORMAT_BGR24;
      bytes.assign(size_t(kW) * kH * 3, 0);
      // Keeps the first three bytes of each pixel and drops alpha: pixel 2 goes from bytes 8 to 10
      // to bytes 6 to 8.
      for (size_t i = 0; i < size_t(kW) * kH; ++i) std::memcpy(&bytes[i * 3], &pixels[i * 4], 3);
    }
    CTqnPtr<IVideoFrame> f;
    ASSERT_EQ(memory->Alloc(uint32_t(bytes.size()), f.Receive()), PELAM_OK);
    f->SetFormat(&mf);
    f->SetLength(uint32_t(bytes.size()));
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::memcpy(data, bytes.data(), bytes.size());
    ASSERT_EQ(renderer->Receive(f.get(), 0, nullptr), PELAM_OK);
    EXPECT_EQ(window.Pixels(), shownAccel);
    // These are raw reference-counted pointers, so each round releases its own texture; the
    // device, adapter and factory follow after the loop.
    source->release();
  }
  decoder->release();
  adapter->release();
  factory->release();
}

// The engine's own shared worker, held at a gate: a blocking task runs first (the test waits
// until it does), two frames arrive, and a marker task queued behind them shows when everything
// before it has run.
TEST(VideoRendererThreads, SharedWorkerHeldAtAGate) {
  // Uninit matches this call and comes after the inner block, so the fixture and the acquired
  // worker are gone before the engine shuts down.
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    // Reports through `ran` that it has started and, when `block` is set, keeps the worker's
    // thread until `release` opens. One type thus serves as both gate and marker.
    struct LatchSink final : ITaskSink {
      tqn::test::latch ran, release;
      bool block = false;
      void OnTask() override {
        // Read before opening: once `ran` is open the test may end this sink's scope.
        const bool hold = block;
        ran.open();
        if (hold) release.wait();
      }
      void OnTaskRemoved() override {}
    };
    CModuleManager& mm = CModuleManager::Instance();
    ITaskWorker* worker = mm.AcquireTaskWorker();
    ASSERT_NE(worker, nullptr);
    Fixture f;
    LatchSink gate, marker;
    gate.block = true;
    worker->PostTask(&gate);
    // Without this wait the frames could be queued before the gate holds the worker, and the check
    // that nothing has been drawn would depend on timing.
    ASSERT_TRUE(gate.ran.wait());
    ASSERT_EQ(f.win->SetDeliveryMode(DeliverWorker), PELAM_OK);
    CTqnPtr<IVideoFrame> a = f.Frame(), b = f.Frame();
    f.renderer->Receive(a.get(), 0, nullptr);
    f.renderer->Receive(b.get(), 0, nullptr);
    // Queued behind the renderer's task, so when the marker runs, the draw for the two frames is
    // already done.
    worker->PostTask(&marker);
    EXPECT_EQ(f.log.begins, 0) << "nothing runs while the worker is held";
    gate.release.open();
    ASSERT_TRUE(marker.ran.wait());
    // Returns once the marker's run has finished, so the sinks may leave scope.
    worker->RemoveTask(&marker);
    EXPECT_EQ(f.log.begins, 1) << "one task for two frames";
    EXPECT_EQ(f.LastDrawn(), Fixture::Data(b.get()));
    // Leaves worker mode before the test gives back its own hold on the shared worker.
    ASSERT_EQ(f.win->SetDeliveryMode(DeliverPaint), PELAM_OK);
    mm.ReleaseTaskWorker(worker);
  }
  GetContent(0)->Uninit();
}

// Producer, window and worker threads together: frames, mode switches, resizes and ClearVideo.
TEST(VideoRendererThreads, ProducerWindowAndWorker) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    Fixture f;
    constexpr int kFrames = 300;
    std::atomic<bool> done{false};
    // Captures the fixture by reference, so the join below has to come before the fixture leaves
    // scope.
    std::thread producer([&] {
      for (int n = 0; n < kFrames; ++n) {
        CTqnPtr<IVideoFrame> fr = f.Frame();
        f.renderer->Receive(fr.get(), 0, nullptr);
      }
      done.store(true);
    });
    // The window's thread keeps switching until the producer is through, at least 200 times.
    for (int i = 0; i < 200 || !done.load(); ++i) {
      // i % 3 steps through direct, paint and worker mode, so frames arrive in every mode and
      // during the switches between them.
      f.win->SetDeliveryMode(i % 3);
      f.renderer->Redraw();
      if (i % 7 == 0) f.renderer->ClearVideo();
      if (i % 11 == 0) {
        // The width varies between 64 and 68 so that successive resizes differ: i = 11 gives 65, i
        // = 22 gives 66.
        plat::win::move_window(f.window.window, 0, 0, 64 + i % 5, 48, false);
        f.win->OnSize();
      }
      PelamRect r;
      f.snap->GetVideoRect(&r);
    }
    producer.join();
    // Ends in worker mode, so the fixture is torn down with the shared worker in use.
    f.win->SetDeliveryMode(DeliverWorker);
    // Each of the 300 frames counts on arrival, even if it was replaced or cleared before being
    // drawn. The number of draws depends on timing and is not checked.
    EXPECT_EQ(f.Received(), kFrames);
  }
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace Pelam
