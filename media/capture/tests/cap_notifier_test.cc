// The device notifier on a thread running a window message loop: cameras added and removed
// through the test API, and V4L2 nodes created and deleted in a watched folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "media/capture/cap_notifier.h"
#include "media/capture/capture_test_support.h"
#include "platform/capture/mf_capture.h"
#include "platform/thread/thread.h"
#include "platform/win/win.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

namespace win = plat::win;

// Records changes as (path, removed) pairs for the test thread, which blocks in WaitFor until
// enough have come. After recording, it runs the `then` hook on the thread that delivered the
// change.
class Observer final : public IVideoCapDeviceNotificationObserver {
 public:
  HRESULT OnDeviceChanged(const char16_t* path, int removed) override {
    {
      // The inner scope drops the lock before the wake-up and the hook. std::mutex is not
      // recursive, so a hook that took m while it was still held would deadlock.
      std::lock_guard<std::mutex> l(m);
      seen.emplace_back(path, removed);
    }
    cv.notify_all();
    if (then) then();
    return PELAM_OK;
  }
  // Counts from the start of the test, not from the previous wait: WaitFor(1) followed by
  // WaitFor(2) waits for one more change. False after ten seconds.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return seen.size() >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m while the loop thread runs. The path is copied into a string, so an entry
  // outlives the pointer passed to the callback.
  std::vector<std::pair<std::u16string, int>> seen;
  std::function<void()> then;
};

// A thread with a window message loop: runs `setup` there, then pumps until told to quit.
class LoopThread {
 public:
  // Returns after `setup` has finished on the new thread, so whatever it stored is ready for the
  // caller.
  explicit LoopThread(std::function<void()> setup) {
    // Started in the body rather than the initialiser list: id_ and ready_ are declared after
    // thread_, and must be initialised before the thread writes them.
    thread_ = std::thread([this, setup] {
      win::msg m;
      // Windows creates a thread's message queue on first use, and posting to a thread without one
      // fails. Peeking here makes sure the WM_QUIT from Quit has somewhere to go.
      win::peek_message(&m, 0, 0, 0, win::PM_NOREMOVE);  // the thread's queue
      id_ = uint32_t(plat::thread::current_id());
      setup();
      // Stored after id_ and after setup, so a constructor that sees true also sees the results of
      // both.
      ready_ = true;
      while (win::get_message(&m, 0, 0, 0) > 0) win::dispatch_message(&m);
      // Runs after the loop has ended but on the thread that ran setup, so a notifier made there
      // is released there too.
      if (teardown) teardown();
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Covers a test that leaves early on a failed ASSERT: destroying a std::thread that is still
  // joinable terminates the process.
  ~LoopThread() { Quit(); }
  void Quit() {
    // After a join the thread is no longer joinable, so the destructor's call following an
    // explicit Quit does nothing.
    if (!thread_.joinable()) return;
    win::post_thread_message(id_, win::WM_QUIT, 0, 0);
    thread_.join();
  }
  // Read by the loop thread once the loop ends, so a test may set it after construction but must
  // do so before Quit.
  std::function<void()> teardown;

 private:
  std::thread thread_;
  std::atomic<uint32_t> id_{0};
  std::atomic<bool> ready_{false};
};

using NotifierTest = CaptureDeviceFixture;

// Dereferences device_path, so the device must have one.
std::u16string PathOf(const cap::test_device& d) { return *d.device_path; }

TEST_F(NotifierTest, ChangesRaisedBeforeTheDrainArriveInOrder) {
  Observer observer;
  const auto a = UsbCamera(u"A", 0x1111, 0x0001), b = UsbCamera(u"B", 0x1111, 0x0002);
  ITqnUnknown* notifier = nullptr;
  LoopThread loop([&] {
    ASSERT_EQ(CreateVideoCapDevicesNotifier(&observer, &notifier), PELAM_OK);
    // Raised on the window's own thread: all three are queued before the posted drain runs.
    const int ida = cap::add_test_device(a);
    cap::add_test_device(b);
    cap::remove_test_device(ida);
  });
  loop.teardown = [&] { notifier->Release(); };
  ASSERT_TRUE(observer.WaitFor(3));
  // Joining first means no further change can arrive, so the size check proves exactly three, not
  // at least three.
  loop.Quit();
  std::lock_guard<std::mutex> l(observer.m);
  ASSERT_EQ(observer.seen.size(), 3u);
  EXPECT_EQ(observer.seen[0], (std::pair<std::u16string, int>{PathOf(a), 0}));
  EXPECT_EQ(observer.seen[1], (std::pair<std::u16string, int>{PathOf(b), 0}));
  EXPECT_EQ(observer.seen[2], (std::pair<std::u16string, int>{PathOf(a), 1}));
}

// The first delivery drops the last reference while the notifier is still inside its callback. No
// teardown is set, because the hook has already released it.
TEST_F(NotifierTest, ReleaseInsideTheObserverStopsDelivery) {
  Observer observer;
  ITqnUnknown* notifier = nullptr;
  std::wstring className;
  LoopThread loop([&] {
    ASSERT_EQ(CreateVideoCapDevicesNotifier(&observer, &notifier), PELAM_OK);
    wchar_t name[80];
    // The name carries the object's address. Casting back to the concrete class first adjusts the
    // pointer if the interface base sits at an offset.
    std::swprintf(name, 80, L"CVideoCapDevicesNotifier_0x%p", static_cast<void*>(static_cast<CVideoCapDevicesNotifier*>(notifier)));
    className = name;
    observer.then = [&] {
      if (notifier) notifier->Release();
      // Cleared so that a second delivery would find null and not release twice; the count check
      // below would still catch it.
      notifier = nullptr;
    };
    for (int i = 0; i < 3; ++i) cap::add_test_device(UsbCamera(u"C", 0x2222, i));
  });
  ASSERT_TRUE(observer.WaitFor(1));
  loop.Quit();
  EXPECT_EQ(observer.seen.size(), 1u);  // the other two copies were freed with the notifier
  // The class went with it: the name can be registered again.
  win::wnd_class c;
  c.proc = &win::def_window_proc;
  c.class_name = className;
  // Registering a class name that is still in use returns 0, so a non-zero result shows the old
  // class is gone.
  EXPECT_NE(win::register_class(c), 0);
  win::unregister_class(className, nullptr);
}

TEST_F(NotifierTest, NullObserverFails) {
  ITqnUnknown* notifier = nullptr;
  EXPECT_EQ(CreateVideoCapDevicesNotifier(nullptr, &notifier), PELAM_E_FAIL);
  // The missing out pointer decides the result here: the observer is null as well, yet the code is
  // not PELAM_E_FAIL.
  EXPECT_EQ(CreateVideoCapDevicesNotifier(nullptr, nullptr), PELAM_E_INVALIDARG);
}

// The seam's thread fills the queue while the window's thread drains it.
TEST_F(NotifierTest, ChangesFromAnotherThreadWhileDraining) {
  Observer observer;
  ITqnUnknown* notifier = nullptr;
  LoopThread loop([&] { ASSERT_EQ(CreateVideoCapDevicesNotifier(&observer, &notifier), PELAM_OK); });
  loop.teardown = [&] { notifier->Release(); };
  constexpr int kCount = 40;
  std::thread raiser([&] {
    for (int i = 0; i < kCount; ++i) {
      const int id = cap::add_test_device(UsbCamera(u"D", 0x3333, i));
      cap::remove_test_device(id);
    }
  });
  // By now 80 changes have been raised, though some may still wait to be delivered.
  raiser.join();
  ASSERT_TRUE(observer.WaitFor(2 * kCount));
  loop.Quit();
  std::lock_guard<std::mutex> l(observer.m);
  // One thread raises add, remove, add, remove, so the removed flag equals the parity of the
  // index: entry 0 is 0, entry 1 is 1, entry 79 is 1. Two swapped neighbours would break the
  // pattern.
  for (int i = 0; i < 2 * kCount; ++i) EXPECT_EQ(observer.seen[size_t(i)].second, i % 2);
}

// A V4L2 node created and deleted in the watched folder.
TEST_F(NotifierTest, VideoNodesInTheWatchedFolder) {
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  // The scan supplies the path that the notifier is expected to report for the node.
  const auto cameras = cap::scan_v4l2_cameras();
  ASSERT_FALSE(cameras.empty());
  ASSERT_TRUE(cameras[0].device_path);
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("camwatch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The folder exists and is set before the notifier is created, so both nodes below appear while
  // it is watched.
  cap::set_camera_watch_folder_for_testing(folder.string());
  Observer observer;
  ITqnUnknown* notifier = nullptr;
  LoopThread loop([&] { ASSERT_EQ(CreateVideoCapDevicesNotifier(&observer, &notifier), PELAM_OK); });
  loop.teardown = [&] { notifier->Release(); };
  std::ofstream(folder / "video0").put('x');
  std::ofstream(folder / "vbi0").put('x');  // not a video node
  // Waiting for the addition before deleting the file keeps creation and deletion two separate
  // changes.
  ASSERT_TRUE(observer.WaitFor(1));
  std::filesystem::remove(folder / "video0");
  ASSERT_TRUE(observer.WaitFor(2));
  loop.Quit();
  cap::set_camera_watch_folder_for_testing("");
  // Done after Quit, so deleting the leftover vbi0 cannot reach the observer.
  std::filesystem::remove_all(folder);
  std::lock_guard<std::mutex> l(observer.m);
  ASSERT_EQ(observer.seen.size(), 2u);
  EXPECT_EQ(observer.seen[0], (std::pair<std::u16string, int>{*cameras[0].device_path, 0}));
  EXPECT_EQ(observer.seen[1], (std::pair<std::u16string, int>{*cameras[0].device_path, 1}));
}

}  // namespace
}  // namespace Pelam
