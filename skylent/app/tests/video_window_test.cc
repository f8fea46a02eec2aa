// The per-sender video windows: the controller's table and thread, the popup windows over
// plat::win, and the render window's mouse forwarding.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "liveplay/liveplay.h"
#include "platform/win/win.h"
#include "skylent/app/windows/sk_video_window.h"
#include "skylent/app/windows/sk_video_window_controller.h"
#include "skylent/app/windows/video_render_window.h"
#include "tools/testing/proc.h"
#include "tools/testing/wait.h"

namespace pw = plat::win;

namespace {

struct window_log {
  std::mutex mu;
  std::vector<std::string> events;
  std::atomic<int> alive{0};
  void add(const std::string& e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(e);
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> g(mu);
    return events;
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> g(mu);
    for (auto& x : events)
      if (x == e) return true;
    return false;
  }
};

// A window double that records what the controller does with it, by its rectangle's x.
class fake_window final : public if_video_window {
 public:
  fake_window(window_log* log, bool fail_create, bool fail_render, tqn::test::latch block = {}, bool blocks = false)
      : log_(log), fail_create_(fail_create), fail_render_(fail_render), block_(block), blocks_(blocks) {
    ++log_->alive;
  }
  ~fake_window() override {
    log_->add("free " + tag_);
    --log_->alive;
  }
  bool create(const sk_window_rect& r, bool topmost) override {
    tag_ = std::to_string(r.x);
    if (blocks_) block_.wait(120);
    log_->add("create " + tag_ + (topmost ? " top" : ""));
    return !fail_create_;
  }
  video_render* create_render() override {
    if (fail_render_) return nullptr;
    render_ = std::make_unique<video_render>();
    return render_.get();
  }
  bool destroy_render() override {
    log_->add("destroy_render " + tag_);
    render_.reset();
    return true;
  }
  video_render* get_render() override { return render_.get(); }
  bool attach_render(bool attach) override {
    log_->add(std::string(attach ? "attach " : "detach ") + tag_);
    attached_ = attach;
    return true;
  }
  bool is_attached() override { return attached_; }
  bool move(const sk_window_rect& r) override {
    log_->add("move " + tag_ + " to " + std::to_string(r.x));
    return true;
  }
  void set_top(bool topmost) override { log_->add("top " + tag_ + (topmost ? " 1" : " 0")); }
  bool show(bool show) override {
    log_->add(std::string(show ? "show " : "hide ") + tag_);
    return true;
  }
  bool destroy() override {
    log_->add("destroy " + tag_);
    return true;
  }

 private:
  window_log* log_;
  bool fail_create_, fail_render_;
  tqn::test::latch block_;
  bool blocks_;
  std::string tag_;
  std::unique_ptr<video_render> render_;
  bool attached_ = false;
};

sk_window_rect rect_at(int32_t x) { return sk_window_rect{x, 10, 320, 240}; }

template <class C>
void use_fakes(C& c, window_log& log, std::atomic<int>* fail_create_at = nullptr) {
  c.set_window_factory([&log, fail_create_at]() -> std::unique_ptr<if_video_window> {
    const bool fail = fail_create_at && fail_create_at->load() > 0 && fail_create_at->fetch_sub(1) == 1;
    return std::make_unique<fake_window>(&log, fail, false);
  });
}

// Requests run on the controller thread in posting order: an add followed at once by a remove
// of its identifier removes it; a later add is the sign that both were handled.
TEST(VideoWindowController, RequestsRunInPostingOrder) {
  window_log log;
  {
    sk_video_window_controller_win c;
    use_fakes(c, log);
    const int32_t a = c.add_window(rect_at(1));
    ASSERT_GT(a, 0);
    EXPECT_LE(a, 32767);
    EXPECT_TRUE(c.remove_window(a));
    const int32_t b = c.add_window(rect_at(2));
    ASSERT_GT(b, 0);
    ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(b); }));
    EXPECT_FALSE(c.is_registered(a));
    EXPECT_EQ(c.window_count(), 1u);
    EXPECT_NE(c.get_render(b), nullptr);
    EXPECT_EQ(c.get_render(a), nullptr);
    // Moving an unknown identifier answers "posted" and changes nothing.
    EXPECT_TRUE(c.move_window(a, rect_at(50)));
    EXPECT_TRUE(c.move_window(b, rect_at(60)));
    const int32_t sync = c.add_window(rect_at(3));
    ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(sync); }));
    EXPECT_TRUE(log.has("move 2 to 60"));
    for (auto& e : log.all()) EXPECT_EQ(e.find("move 1"), std::string::npos) << e;
  }
  const std::vector<std::string> want_start{"create 1", "detach 1", "destroy_render 1", "destroy 1", "free 1",
                                            "create 2"};
  const auto events = log.all();
  ASSERT_GE(events.size(), want_start.size());
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6), want_start);
  EXPECT_EQ(log.alive.load(), 0);
}

// The render of a window whose adding is still queued: get_render waits for the controller's
// thread to make it instead of answering null (the window's creation is held until the caller
// sleeps in get_render).
TEST(VideoWindowController, RenderOfAWindowStillBeingMadeIsWaitedFor) {
  window_log log;
  tqn::test::latch hold;
  sk_video_window_controller_win c;
  c.set_window_factory([&log, hold]() -> std::unique_ptr<if_video_window> {
    return std::make_unique<fake_window>(&log, false, false, hold, true);
  });
  const int32_t id = c.add_window(rect_at(1));
  ASSERT_GT(id, 0);
  EXPECT_TRUE(c.is_registered(id));
  const int caller = tqn::test::current_thread_id();
  std::thread opener([&] {
    tqn::test::wait_until([&] { return tqn::test::thread_sleeps(caller); });
    hold.open();
  });
  video_render* render = c.get_render(id);
  opener.join();
  EXPECT_NE(render, nullptr);
  EXPECT_TRUE(c.has_window(id));
  EXPECT_EQ(c.get_render(id), render);
  // An identifier never added answers null at once.
  EXPECT_EQ(c.get_render(id + 1 > 32767 ? 1 : id + 1), nullptr);
}

// Removing identifier 0 removes every window (through the remove-all request); showing 0 shows
// only attached windows, hiding 0 hides all.
TEST(VideoWindowController, IdentifierZeroMeansEveryWindow) {
  window_log log;
  sk_video_window_controller_win c;
  use_fakes(c, log);
  const int32_t a = c.add_window(rect_at(1)), b = c.add_window(rect_at(2));
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(a) && c.has_window(b); }));
  EXPECT_TRUE(c.attach_render(b, true));
  EXPECT_TRUE(c.show_window(0, true));
  EXPECT_TRUE(c.show_window(0, false));
  const int32_t s = c.add_window(rect_at(9));
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(s); }));
  EXPECT_TRUE(log.has("attach 2"));
  EXPECT_TRUE(log.has("show 2"));
  EXPECT_FALSE(log.has("show 1"));
  EXPECT_TRUE(log.has("hide 1"));
  EXPECT_TRUE(log.has("hide 2"));
  EXPECT_TRUE(c.remove_window(0));
  // Out of the table first, then closed and freed.
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.window_count() == 0 && log.alive.load() == 0; }));
  EXPECT_TRUE(log.has("detach 2"));
}

// With identifiers forced to collide, the identifier the caller gets is the one registered.
TEST(VideoWindowController, CollidingIdentifiersStayTheCallers) {
  window_log log;
  sk_video_window_controller_win c;
  use_fakes(c, log);
  std::atomic<int> calls{0};
  c.set_id_source([&calls] { return calls.fetch_add(1) < 3 ? 5 : 9; });
  const int32_t a = c.add_window(rect_at(1));
  const int32_t b = c.add_window(rect_at(2));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 9);
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(a) && c.has_window(b); }));
  EXPECT_EQ(c.window_count(), 2u);
  // Always the same answer: a walk to the next free one, never a hang.
  c.set_id_source([] { return 5; });
  const int32_t d = c.add_window(rect_at(3));
  EXPECT_EQ(d, 6);
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(d); }));
}

// A window that cannot be created, or gets no render, leaves nothing registered.
TEST(VideoWindowController, FailedWindowsLeaveNoReservation) {
  window_log log;
  sk_video_window_controller_win c;
  std::atomic<int> mode{0};  // 1: create fails, 2: render fails
  c.set_window_factory([&]() -> std::unique_ptr<if_video_window> {
    return std::make_unique<fake_window>(&log, mode.load() == 1, mode.load() == 2);
  });
  mode = 1;
  const int32_t a = c.add_window(rect_at(1));
  ASSERT_GT(a, 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return !c.is_registered(a); }));
  mode = 2;
  const int32_t b = c.add_window(rect_at(2));
  ASSERT_TRUE(tqn::test::wait_until([&] { return !c.is_registered(b); }));
  EXPECT_EQ(log.alive.load(), 0);
  mode = 0;
  const int32_t d = c.add_window(rect_at(3));
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(d); }));
  EXPECT_EQ(c.window_count(), 1u);
}

// The plain operations' answers, on the calling thread.
TEST(VideoWindowController, PlainOperationsAnswer) {
  window_log log;
  sk_video_window_controller c;
  use_fakes(c, log);
  const int32_t a = c.add_window(rect_at(1));
  ASSERT_GT(a, 0);
  EXPECT_TRUE(c.has_window(a));
  EXPECT_TRUE(c.move_window(a + 1, rect_at(5)));  // unknown: true, nothing moved
  EXPECT_FALSE(log.has("move 1 to 5"));
  EXPECT_FALSE(c.show_window(a + 1, true));
  EXPECT_FALSE(c.attach_render(a + 1, true));
  EXPECT_FALSE(c.remove_window(a + 1));
  EXPECT_TRUE(c.attach_render(a, true));
  c.set_top(true);
  EXPECT_TRUE(log.has("top 1 1"));
  int32_t id = a;  // a direct add under a taken identifier goes to the next free one
  EXPECT_TRUE(c.add_window(&id, rect_at(2)));
  EXPECT_NE(id, a);
  EXPECT_TRUE(log.has("create 2 top"));
  EXPECT_TRUE(c.remove_window(0));
  EXPECT_EQ(c.window_count(), 0u);
  EXPECT_EQ(log.alive.load(), 0);
}

// Windows still open at exit are detached and freed on the controller thread.
TEST(VideoWindowController, WindowsOpenAtExitAreDetachedAndFreed) {
  window_log log;
  {
    sk_video_window_controller_win c;
    use_fakes(c, log);
    const int32_t a = c.add_window(rect_at(1));
    ASSERT_TRUE(tqn::test::wait_until([&] { return c.has_window(a); }));
    EXPECT_TRUE(c.attach_render(a, true));
    c.add_window(rect_at(2));  // may still be queued at exit
  }
  EXPECT_FALSE(sk_video_window_controller_win::last_thread_detached_for_testing());
  EXPECT_TRUE(log.has("detach 1"));
  EXPECT_EQ(log.alive.load(), 0);
}

// A thread that does not end in time is left running with its table, never killed.
TEST(VideoWindowController, ThreadThatDoesNotEndIsDetached) {
  auto log = std::make_shared<window_log>();
  tqn::test::latch release;
  {
    sk_video_window_controller_win c;
    c.set_window_factory([log, release]() -> std::unique_ptr<if_video_window> {
      return std::make_unique<fake_window>(log.get(), false, false, release, true);
    });
    c.add_window(rect_at(1));
    ASSERT_TRUE(tqn::test::wait_until([&] { return log->alive.load() == 1; }));
    c.set_stop_wait_ms_for_testing(1);
  }
  EXPECT_TRUE(sk_video_window_controller_win::last_thread_detached_for_testing());
  release.open();
  // The thread finishes the request, ends its loop and frees the window it made.
  ASSERT_TRUE(tqn::test::wait_until([&] { return log->has("free 1"); }));
  EXPECT_TRUE(tqn::test::wait_until([&] { return log->alive.load() == 0; }));
}

// Requests from several threads at once.
TEST(VideoWindowController, RequestsFromSeveralThreads) {
  window_log log;
  sk_video_window_controller_win c;
  use_fakes(c, log);
  std::vector<std::thread> threads;
  std::vector<int32_t> ids(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const int32_t id = c.add_window(rect_at(100 * t + i));
        c.move_window(id, rect_at(7));
        c.get_render(id);
        c.set_top(i % 2 == 0);
        if (i % 2) c.remove_window(id);
        else ids[t] = id;
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(tqn::test::wait_until([&] { return c.window_count() == 40; }));
}

// The popup itself over plat::win: hidden when made, show answers false the first time and
// true once visible; attach hands the player one target, this window's render.
TEST(SkVideoWindow, PopupShowAndAttach) {
  std::vector<std::pair<int, liveplay_render_list_t>> calls;
  sk_video_window w([&calls](int option, void* value) {
    calls.emplace_back(option, *static_cast<liveplay_render_list_t*>(value));
    return true;
  });
  EXPECT_FALSE(w.attach_render(true));  // no render yet
  ASSERT_TRUE(w.create(rect_at(40), true));
  const pw::hwnd h = w.get_hwnd();
  ASSERT_NE(h, 0u);
  std::string title;
  pw::window_text(h, &title);
  EXPECT_EQ(title, "aux air render");
  EXPECT_EQ(pw::style(h) & pw::WS_POPUP, pw::WS_POPUP);
  EXPECT_NE(pw::ex_style(h) & 0x8u, 0u);  // top-most
  EXPECT_FALSE(pw::is_visible(h));
  // The resource library's icons (its stand-ins lie beside the test program).
  EXPECT_NE(pw::send_message(h, pw::WM_GETICON, pw::ICON_BIG, 0), 0);
  EXPECT_NE(pw::send_message(h, pw::WM_GETICON, pw::ICON_SMALL, 0), 0);
  ASSERT_NE(w.create_render(), nullptr);  // made even though no renderer could be bound
  EXPECT_FALSE(w.show(true));
  EXPECT_TRUE(pw::is_visible(h));
  EXPECT_TRUE(w.show(true));
  EXPECT_TRUE(w.move(sk_window_rect{5, 6, 200, 100}));
  pw::rect r;
  pw::window_rect(h, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right - r.left, 200);
  w.set_top(false);
  EXPECT_EQ(pw::ex_style(h) & 0x8u, 0u);
  EXPECT_TRUE(w.attach_render(true));
  EXPECT_TRUE(w.is_attached());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, 6);
  EXPECT_EQ(calls[0].second.count, 1);
  EXPECT_EQ(calls[0].second.target[0], static_cast<void*>(static_cast<Pelam::ITqnUnknown*>(w.get_render())));
  EXPECT_TRUE(w.show(false));
  EXPECT_FALSE(w.show(false));
  EXPECT_TRUE(w.attach_render(false));
  EXPECT_EQ(calls.back().first, 7);
  EXPECT_TRUE(w.destroy_render());
  EXPECT_TRUE(w.destroy());
  EXPECT_FALSE(pw::is_window(h));
  EXPECT_FALSE(w.show(true));
  EXPECT_TRUE(w.destroy());
}

// The render window forwards the mouse to its parent in the parent's coordinates, holding the
// capture between button down and up.
intptr_t parent_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m >= 0x200 && m <= 0x203) {
    auto* seen = reinterpret_cast<std::vector<std::vector<intptr_t>>*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
    if (seen) seen->push_back({intptr_t(m), intptr_t(wp), intptr_t(int16_t(lp & 0xFFFF)), intptr_t(int16_t((lp >> 16) & 0xFFFF)),
                               intptr_t(pw::get_capture())});
    return 0;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

TEST(VideoRenderWindow, ForwardsTheMouseToTheParent) {
  pw::wnd_class c;
  c.proc = parent_proc;
  c.class_name = L"VideoWindowTestParent";
  pw::register_class(c);
  const pw::hwnd parent = pw::create_window_ex(0, c.class_name, L"p", pw::WS_POPUP, 100, 100, 400, 300, 0, nullptr, nullptr);
  ASSERT_NE(parent, 0u);
  std::vector<std::vector<intptr_t>> seen;
  pw::set_window_long_ptr(parent, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(&seen));
  video_render_window child;
  const pw::hwnd w = child.Create(parent, 20, 30, 100, 80, L"", pw::WS_CHILD, 0);
  ASSERT_NE(w, 0u);
  auto at = [](int x, int y) { return intptr_t((uint32_t(uint16_t(y)) << 16) | uint32_t(uint16_t(x))); };
  pw::send_message(w, 0x0201, 1, at(5, 6));
  EXPECT_EQ(pw::get_capture(), w);
  pw::send_message(w, 0x0200, 1, at(-3, 7));
  pw::send_message(w, 0x0202, 0, at(8, 9));
  pw::send_message(w, 0x0203, 1, at(1, 1));
  EXPECT_EQ(pw::get_capture(), 0u);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<intptr_t>{0x201, 1, 25, 36, intptr_t(w)}));
  EXPECT_EQ(seen[1], (std::vector<intptr_t>{0x200, 1, 17, 37, intptr_t(w)}));
  EXPECT_EQ(seen[2], (std::vector<intptr_t>{0x202, 0, 28, 39, intptr_t(w)}));
  EXPECT_EQ(seen[3], (std::vector<intptr_t>{0x203, 1, 21, 31, 0}));
  // A window without a parent forwards nothing.
  video_render_window alone;
  const pw::hwnd a = alone.Create(0, 0, 0, 50, 50, L"", pw::WS_POPUP, 0);
  pw::send_message(a, 0x0201, 1, at(1, 1));
  EXPECT_EQ(seen.size(), 4u);
  pw::destroy_window(parent);
}

}  // namespace
