// The main window's render count and view switch.
#include "skylent/app/main_window.h"

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/win/win.h"

namespace {

struct step {
  bool show;
  int32_t type;
  bool result;
};

// Drives show_render through steps; the count is read back through will_render_hide.
void run(if_main_window* w, const std::vector<step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(w->show_render(steps[i].show, steps[i].type), steps[i].result) << "step " << i;
  }
}

TEST(MainWindow, RenderCountOpensAndClosesTheView) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  if_main_window* w = main_window::instance();
  ASSERT_EQ(w, main_window::instance());
  // Mirroring, then AirPlay media on top; media stops, then the mirroring server closes.
  run(w, {{true, 2, true}, {true, 1, false}, {false, 7, false}});
  EXPECT_TRUE(w->will_render_hide(6));
  run(w, {{false, 6, true}});
  // Only AirPlay media was shown: a mirroring close leaves the count (-100 in the log).
  run(w, {{true, 1, true}});
  EXPECT_FALSE(w->will_render_hide(6));
  run(w, {{false, 6, false}});
  EXPECT_NE(common_test::problem_log().find("close mirror server without data: -100"),
            std::string::npos);
  EXPECT_NE(common_test::problem_log().find("will render hide: (false)6"), std::string::npos);
  // A forced close (type 9) with a count of 3 closes at once; hiding at 0 fails.
  run(w, {{true, 0, false}, {true, 3, false}, {false, 9, true}, {false, 4, false}});
  EXPECT_FALSE(w->will_render_hide(4));
  run(w, {{true, 2, true}, {false, 5, false}, {false, 6, true}});
}

// Starts of the same data that come twice (a sender that streams at once) count once, so its
// one end closes the view; any order of starts and ends leaves the count where the next
// session opens the view again.
TEST(MainWindow, RepeatedStartsCountOnce) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  if_main_window* w = main_window::instance();
  // Mirroring started twice, ended by its torn-down stream; the late server close finds nothing.
  run(w, {{true, 2, true}, {true, 2, false}, {false, 6, true}, {false, 6, false}, {false, 4, false}});
  EXPECT_NE(common_test::problem_log().find("render shown already: 2, 1"), std::string::npos);
  // The next session opens and closes the view again.
  run(w, {{true, 2, true}, {false, 6, true}});
  // Ends before starts, starts of two kinds each twice, ends in another order.
  run(w, {{false, 6, false}, {false, 5, false}, {true, 1, true}, {true, 2, false}, {true, 1, false},
          {true, 2, false}, {false, 6, false}, {false, 5, true}});
  EXPECT_FALSE(w->will_render_hide(4));
  run(w, {{true, 0, true}, {true, 0, false}, {false, 4, true}});
}

TEST(MainWindow, CreateCloseAndViews) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  if_main_window* w = main_window::instance();
  const uintptr_t h = w->create();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(w->get_hwnd(), h);
  EXPECT_EQ(plat::win::find_window(L"SkylentMainWindow", L"air render"), h);
  EXPECT_EQ(plat::win::get_prop(h, L"Skylent"), 1);
  EXPECT_EQ(plat::win::get_prop(h, L"Skylent-Close"), 0);
  EXPECT_TRUE(w->show_window(2, true));
  EXPECT_FALSE(w->show_window(3, true));
  EXPECT_TRUE(w->set_option(53, 33));
  EXPECT_FALSE(w->set_screen_rect(nullptr));
  // A driven receiver: the user's close only hides the window.
  set_launched_with_arguments(true);
  plat::win::send_message(h, plat::win::WM_CLOSE, 0, 0);
  EXPECT_TRUE(w->is_window());
  EXPECT_FALSE(w->is_visible());
  EXPECT_EQ(plat::win::get_prop(h, L"Skylent-Close"), 1) << "marked for outside observers";
  // 1035 from the RPC thread ends the loop with 0.
  ASSERT_TRUE(plat::win::post_message(h, kMsgCloseWindow, 0, 0));
  plat::win::msg m;
  while (plat::win::get_message(&m, 0, 0, 0) > 0) plat::win::dispatch_message(&m);
  EXPECT_EQ(m.wparam, 0u);
  EXPECT_FALSE(w->is_window());
  EXPECT_NE(common_test::problem_log().find("get close message."), std::string::npos);
}

}  // namespace
