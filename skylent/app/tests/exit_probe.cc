// Builds the main window with everything in it, lets other threads drive it while its loop runs,
// ends the loop and returns from main, so that the main window object is destroyed at exit:
//   skylent_exit_probe <closed|open|kept>
//   closed: the window is closed with 1035 from another thread, as the RPC thread does;
//   open:   the loop ends with WM_QUIT while the windows still exist;
//   kept:   as closed, but the callers are never declared stopped.
// Per-sender windows are still open at exit in every case. Prints "probe end" before returning.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Common/dwx_settings.h"
#include "platform/win/win.h"
#include "skylent/app/main_window.h"
#include "skylent/app/windows/video_render.h"

namespace pw = plat::win;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  if (mode != "closed" && mode != "open" && mode != "kept") return 2;
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  if_main_window* w = main_window::instance();
  const uintptr_t h = w->create();
  if (!h) return 3;
  w->set_option(53, 33);
  w->load_theme();  // mode 33: the password window exists too
  w->show_window(1, true);

  std::atomic<int> running{3};
  std::vector<std::thread> callers;
  callers.emplace_back([&] {
    for (int i = 0; i < 3; ++i) {
      const sk_window_rect r{10 * i, 10, 320, 180};
      const int32_t id = w->add_window(&r);
      w->show_render_window(id, true);
    }
    --running;
  });
  callers.emplace_back([&] {
    for (int i = 0; i < 40; ++i) {
      w->set_passcode(std::to_string(1000 + i).c_str(), 4);
      w->set_service_name(L"Board room", 10);
      w->show_password_window("4711", 4);
    }
    --running;
  });
  callers.emplace_back([&] {
    for (int i = 0; i < 40; ++i) {
      w->show_render(true, 2);
      sk_song_info s;
      s.title = "Song";
      w->show_song_info(&s);
      int32_t width = 1280, height = 720;
      main_window::video_size_sink_for_testing()->on_video_size(&width, &height);
      w->show_render(false, 6);
    }
    --running;
  });
  pw::msg m;
  while (running.load() > 0) {
    while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
    std::this_thread::yield();
  }
  for (auto& t : callers) t.join();

  if (mode == "open") {
    pw::post_quit_message(0);
  } else {
    std::thread rpc([h] { pw::post_message(h, kMsgCloseWindow, 0, 0); });
    rpc.join();
  }
  int got = 0;
  while ((got = pw::get_message(&m, 0, 0, 0)) > 0) {
    pw::translate_message(&m);
    pw::dispatch_message(&m);
  }
  std::printf("loop end: %d, window: %d\n", got, w->is_window() ? 1 : 0);
  if (mode != "kept") main_window::callers_stopped();
  std::printf("probe end\n");
  return 0;
}
