// CMainDlg's sizes, views, titles, song panel and closing of the render view, with the
// recording back end for what it paints. Each test runs in a process of its own (one main
// window per process).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "skylent/app/main_window.h"
#include "skylent/app/windows/video_render.h"

namespace pw = plat::win;

namespace {

void dlg_pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

pw::rect rect_of(uintptr_t w) {
  pw::rect r;
  pw::window_rect(w, &r);
  return r;
}

struct MainDlgFixture : ::testing::Test {
  if_main_window* w = nullptr;
  uintptr_t h = 0;
  void SetUp() override {
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
    pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1366, 768}, {0, 0, 1366, 728}, true}});
    w = main_window::instance();
    h = w->create();
    ASSERT_NE(h, 0u);
    dlg_pump();
  }
  // The main window object lives as long as the process: each test leaves it as a fresh process
  // has it (window mode 32 with its theme, no song panel, no window, started with arguments).
  void TearDown() override {
    render_active_flag().store(false);
    pw::set_draw_recorder_for_testing(nullptr);
    main_window::set_song_panel_for_testing(0, 0);
    w->set_option(53, 32);
    w->load_theme();
    if (w->is_window()) pw::destroy_window(h);
    dlg_pump();
    set_launched_with_arguments(true);
  }
};

TEST_F(MainDlgFixture, PictureSizesAskForFittingWindows) {
  // With a 600 x 150 song panel a 1280 x 720 picture asks for 600 x (337 + 150).
  main_window::set_song_panel_for_testing(600, 150);
  int32_t pw_ = 1280, ph = 720;
  main_window::video_size_sink_for_testing()->on_video_size(&pw_, &ph);
  dlg_pump();
  pw::rect r = rect_of(h);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 487);
  EXPECT_EQ(r.left, (1366 - 600) / 2);
  EXPECT_EQ(r.top, 728 / 2 - 487 / 2);  // each half truncated, as the centring step does
  // 1920 x 1080 without a panel takes the work area, centred in it.
  main_window::set_song_panel_for_testing(0, 0);
  pw_ = 1920;
  ph = 1080;
  main_window::video_size_sink_for_testing()->on_video_size(&pw_, &ph);
  dlg_pump();
  r = rect_of(h);
  EXPECT_EQ(r.right - r.left, 1366);
  EXPECT_EQ(r.bottom - r.top, 728);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  // A picture of width 0 with a panel divides by nothing.
  main_window::set_song_panel_for_testing(600, 150);
  pw_ = 0;
  ph = 720;
  main_window::video_size_sink_for_testing()->on_video_size(&pw_, &ph);
  dlg_pump();
  // A song arriving while the render area is 0 wide: nothing asked, nothing broken.
  main_window::set_song_panel_for_testing(0, 0);
  w->show_window(1, false);  // hiding clears the render area
  sk_song_info song;
  song.title = "Title";
  w->show_song_info(&song);
  dlg_pump();
  // Mode 33: any size request covers the whole monitor.
  w->set_option(53, 33);
  w->load_theme();
  EXPECT_NE(main_window::password_window_for_testing(), 0u);
  pw_ = 640;
  ph = 480;
  main_window::video_size_sink_for_testing()->on_video_size(&pw_, &ph);
  dlg_pump();
  r = rect_of(h);
  EXPECT_EQ(r.right - r.left, 1366);
  EXPECT_EQ(r.bottom - r.top, 768);
}

TEST_F(MainDlgFixture, ViewsTitlesAndDoubleClick) {
  const uintptr_t iw = main_window::instruction_window_for_testing();
  ASSERT_NE(iw, 0u);
  EXPECT_EQ(pw::get_prop(iw, L"Skylent"), 1);
  EXPECT_TRUE(w->show_window(1, true));
  dlg_pump();
  EXPECT_TRUE(pw::is_visible(iw));
  EXPECT_FALSE(w->is_visible());
  EXPECT_TRUE(w->show_window(2, false));
  dlg_pump();
  EXPECT_FALSE(pw::is_visible(iw));
  EXPECT_FALSE(w->is_visible());
  EXPECT_FALSE(w->show_window(3, true));
  // The sender's name is added once; (null, 0) restores the title.
  w->set_sender_name(L"Anna's iPhone", 1);
  w->set_sender_name(L"Anna's iPhone", 1);
  std::wstring title;
  pw::get_window_text_w(h, &title);
  EXPECT_EQ(title, L"air render - Anna's iPhone");
  w->set_sender_name(nullptr, 0);
  pw::get_window_text_w(h, &title);
  EXPECT_EQ(title, L"Share iPhone/iPad Screen");
  // A double-click without a sender does nothing; with one it re-centres the render area's size.
  EXPECT_TRUE(w->show_window(2, true));
  pw::move_window(h, 5, 5, 400, 300, false);
  dlg_pump();
  pw::send_message(h, pw::WM_LBUTTONDBLCLK, 0, 0);
  dlg_pump();
  EXPECT_EQ(rect_of(h).left, 5);
  render_active_flag().store(true);
  pw::send_message(h, pw::WM_LBUTTONDBLCLK, 0, 0);
  dlg_pump();
  EXPECT_EQ(rect_of(h).left, 1366 / 2 - 400 / 2);
  EXPECT_EQ(rect_of(h).top, 728 / 2 - 300 / 2);
}

TEST_F(MainDlgFixture, SongPanelKeepsTextsAndClosingTheViewClearsIt) {
  std::mutex lock;
  std::vector<pw::draw_record> draws;
  pw::set_draw_recorder_for_testing([&](const pw::draw_record& r) {
    std::lock_guard<std::mutex> g(lock);
    draws.push_back(r);
  });
  ASSERT_TRUE(w->show_render(true, 2));
  w->show_window(2, true);
  dlg_pump();
  sk_song_info first;
  first.title = "Song";
  first.artist = "Band";
  first.album = "Record";
  w->show_song_info(&first);
  dlg_pump();
  sk_song_info album_only;
  album_only.album = "Other record";
  main_window::set_song_panel_for_testing(600, 150);
  w->show_song_info(&album_only);
  pw::update_window(h);
  dlg_pump();
  std::vector<std::wstring> texts;
  {
    std::lock_guard<std::mutex> g(lock);
    for (const auto& d : draws)
      if (d.op == "text_out" && d.window == h) texts.push_back(d.text);
  }
  ASSERT_GE(texts.size(), 3u);
  const std::vector<std::wstring> last(texts.end() - 3, texts.end());
  EXPECT_EQ(last, (std::vector<std::wstring>{L"Song", L"Other record", L"Band"}));
  // Closing the render view: panel cleared, instruction window back at its resting place.
  const sk_window_rect screen{0, 0, 1366, 768};
  w->set_screen_rect(&screen);
  dlg_pump();
  const uintptr_t iw = main_window::instruction_window_for_testing();
  pw::move_window(iw, 900, 600, 300, 200, false);
  ASSERT_TRUE(w->show_render(false, 6));
  dlg_pump();
  const pw::rect r = rect_of(iw);
  EXPECT_EQ(r.left, (1366 - 300) / 2);
  EXPECT_EQ(r.top, (728 - 200) / 2);
}

TEST_F(MainDlgFixture, NoRendererShowsTheErrorAndOkClosesTheMainWindow) {
  // No media engine in this process: the render window gets no renderer, so text 60053 is shown
  // with the error icon; OK hides the dialog and closes (here: hides) the main window.
  const uintptr_t dlg = main_window::message_dialog_for_testing();
  ASSERT_NE(dlg, 0u);
  EXPECT_TRUE(pw::is_visible(dlg));
  std::wstring text;
  pw::get_window_text_w(main_window::message_dialog_item_for_testing(1001), &text);
  EXPECT_EQ(text, L"zUziru/vUvo Ridud failed due to rendering. Stop share and try again.");
  EXPECT_EQ(main_window::message_dialog_icon_for_testing(), 16);
  // The icon control shows the error icon (a red disc) at its centre.
  const uintptr_t icon = main_window::message_dialog_item_for_testing(1000);
  pw::update_window(icon);
  dlg_pump();
  std::vector<uint32_t> px;
  int32_t iw = 0, ih = 0;
  ASSERT_TRUE(pw::window_pixels(icon, &px, &iw, &ih));
  ASSERT_GT(iw, 0);
  ASSERT_GT(ih, 0);
  EXPECT_EQ(px[size_t(ih / 2) * size_t(iw) + size_t(iw / 2)] & 0xFFFFFFu, 0xD03030u);
  set_launched_with_arguments(true);
  w->show_window(2, true);
  dlg_pump();
  EXPECT_TRUE(w->is_visible());
  pw::send_message(dlg, pw::WM_COMMAND, pw::IDOK, 0);
  dlg_pump();
  EXPECT_FALSE(pw::is_visible(dlg));
  EXPECT_FALSE(w->is_visible());
  EXPECT_EQ(pw::get_prop(h, L"Skylent-Close"), 1);
  // Messages from another thread (the server thread's) reach the dialog on the main thread: OK
  // on an error closes (hides) the main window again, OK on a warning leaves it.
  auto from_server_thread = [&](const wchar_t* text, int32_t kind) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      w->show_message(text, kind);
      done = true;
    });
    while (!done.load()) dlg_pump();
    t.join();
  };
  for (const int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    w->show_window(2, true);
    dlg_pump();
    ASSERT_TRUE(w->is_visible());
    from_server_thread(L"Content is not supported.", kind);
    EXPECT_TRUE(pw::is_visible(dlg));
    EXPECT_EQ(main_window::message_dialog_icon_for_testing(), kind == 1 ? 16 : 48);
    pw::send_message(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    dlg_pump();
    EXPECT_FALSE(pw::is_visible(dlg));
    EXPECT_EQ(w->is_visible(), kind != 1);
  }
  w->set_option(53, 33);
  w->show_message(L"Content is not supported.", 2);
  dlg_pump();
  EXPECT_FALSE(pw::is_visible(dlg));
}

// Standalone: OK on the no-renderer error closes the main window, which ends the message loop.
TEST_F(MainDlgFixture, NoRendererOkEndsTheStandaloneLoop) {
  const uintptr_t dlg = main_window::message_dialog_for_testing();
  ASSERT_NE(dlg, 0u);
  set_launched_with_arguments(false);
  pw::send_message(dlg, pw::WM_COMMAND, pw::IDOK, 0);
  pw::msg m;
  int got = 1;
  while ((got = pw::get_message(&m, 0, 0, 0)) > 0) pw::dispatch_message(&m);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_FALSE(w->is_window());
  set_launched_with_arguments(true);
}

}  // namespace

namespace {

// Texts and song info written by other threads while the main thread paints both views.
TEST_F(MainDlgFixture, TextsWrittenWhileTheWindowsPaint) {
  w->set_option(53, 33);
  w->load_theme();
  w->show_window(1, true);
  ASSERT_TRUE(w->show_render(true, 2));
  main_window::set_song_panel_for_testing(600, 150);
  std::atomic<int> running{3};
  std::vector<std::thread> writers;
  writers.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      w->set_passcode(std::to_string(1000 + i).c_str(), 4);
      w->set_wifi_name(i % 2 ? "Room-Net" : "Caf\xC3\xA9", 8);
    }
    --running;
  });
  writers.emplace_back([&] {
    for (int i = 0; i < 50; ++i) w->set_service_name(i % 2 ? L"Board room" : L"Lobby", 5);
    --running;
  });
  writers.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      sk_song_info s;
      s.title = i % 2 ? "One" : "Two";
      s.album = "Album";
      w->show_song_info(&s);
      int32_t pw_ = 1280, ph = 720;
      main_window::video_size_sink_for_testing()->on_video_size(&pw_, &ph);
    }
    --running;
  });
  while (running.load() > 0) {
    dlg_pump();
    pw::invalidate_rect(h, nullptr, false);
    pw::update_window(h);
  }
  for (auto& t : writers) t.join();
  dlg_pump();
  EXPECT_TRUE(w->show_render(false, 9));
}

}  // namespace
