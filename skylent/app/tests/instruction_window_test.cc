// The instruction, password and message windows, checked through plat::win's recording back end
// (positions and measured widths of every draw) and the windows' state.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/dpi.h"
#include "platform/clock/clock.h"
#include "platform/win/gdiplus.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "skylent/app/windows/instruction_window.h"
#include "skylent/app/windows/sk_resource.h"
#include "tools/testing/wait.h"

namespace pw = plat::win;

namespace {

// Drives the instruction, password and message windows on the test's own thread and compares what
// they drew and where they stand with numbers worked out here. The fixture routes each draw into
// one locked list. A test typically empties that list, triggers a paint or a show, takes the batch
// and looks entries up by their text. Texts, theme, DPI and monitor layout are process-wide, so
// the fixture resets them between tests. Work queued for a window, timers included, runs when a
// test pumps messages, so pumping before or after a check is part of what is tested.
struct recorded {
  std::mutex lock;
  std::vector<pw::draw_record> draws;
  // Copies and empties under one lock, so a draw arriving from another thread lands in this batch
  // or the next and is not lost between the two steps.
  std::vector<pw::draw_record> take() {
    std::lock_guard<std::mutex> g(lock);
    auto out = draws;
    draws.clear();
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    draws.clear();
  }
};

// Returns the first exact match, or null. The pointer refers into the caller's vector, so it dies
// when that vector is reassigned. With a temporary from take() it is good only for a null check in
// the same expression.
const pw::draw_record* find_text(const std::vector<pw::draw_record>& d, const std::wstring& text) {
  for (const auto& r : d)
    if (r.text == text) return &r;
  return nullptr;
}

// Drains the calling thread's queue and returns once it is empty, without waiting for more.
// PM_REMOVE matters: a message left in the queue would be found again on the next turn and the
// loop would not end.
void pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

struct WindowsFixture : ::testing::Test {
  recorded rec;
  void SetUp() override {
    sk_resource::instance().reset_for_testing();
    // The callback captures the fixture, so TearDown has to remove it before the fixture goes
    // away. It takes the same lock as take() and clear().
    pw::set_draw_recorder_for_testing([this](const pw::draw_record& r) {
      std::lock_guard<std::mutex> g(rec.lock);
      rec.draws.push_back(r);
    });
  }
  void TearDown() override {
    pw::set_draw_recorder_for_testing(nullptr);
    sk_resource::instance().reset_for_testing();
    pw::set_screen_dpi_for_testing(0);
    CDPI::reset_for_testing();
    // Puts back a single 1920 x 1080 monitor whose work area is the whole screen, because the
    // password test installs a two-monitor layout that would otherwise shift later centring
    // checks.
    pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true}});
  }
  // The screen value is set before CDPI is reset, so that CDPI cannot pick the old DPI up again.
  // Call it before a window loads its theme.
  static void dpi(int d) {
    pw::set_screen_dpi_for_testing(d);
    CDPI::reset_for_testing();
  }
  // Scales expected values through CDPI itself, so the checks share its rounding.
  static int32_t s(int32_t v) { return CDPI::instance().scale_x(v); }
};

TEST_F(WindowsFixture, Mode32WindowSizeScalesAndRelayoutGrows) {
  dpi(144);
  instruction_window iw;
  ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
  ASSERT_TRUE(iw.load_theme(32));
  pw::rect r;
  pw::window_rect(iw.hwnd(), &r);
  // The 924 x 668 passed to create() does not survive: load_theme sets the size.
  EXPECT_EQ(r.right - r.left, 860);
  EXPECT_EQ(r.bottom - r.top, 600);
  // Centred in the work area of its monitor (no visible owner).
  pw::monitor_info mi;
  pw::get_monitor_info(pw::monitor_from_window(iw.hwnd(), pw::MONITOR_DEFAULTTONEAREST), &mi);
  // On a 1920 x 1080 work area this is (1920 - 860) / 2 = 530, and the top is (1080 - 600) / 2 =
  // 240.
  EXPECT_EQ(r.left, mi.work.left + (mi.work.right - mi.work.left - 860) / 2);
  EXPECT_EQ(r.top, mi.work.top + (mi.work.bottom - mi.work.top - 600) / 2);
  // Two calls: 40 px taller; the width is what the widest row needs, the same both times.
  sk_resource::instance().set_wifi_name("Net");
  // Every relayout in this test adds 20 px to the height, whatever the texts are: 600, 620, 640,
  // then 660 after the third. An extra call anywhere above would break the later height checks.
  iw.relayout();
  pw::window_rect(iw.hwnd(), &r);
  const int32_t width = r.right - r.left;
  EXPECT_GE(width, 860);
  iw.relayout();
  pw::window_rect(iw.hwnd(), &r);
  EXPECT_EQ(r.bottom - r.top, 640);
  EXPECT_EQ(r.right - r.left, width);
  // A long service name widens the window to what the text needs.
  sk_resource::instance().set_service_name(L"A very long receiver name for the big meeting room upstairs, east wing");
  iw.relayout();
  pw::window_rect(iw.hwnd(), &r);
  EXPECT_GT(r.right - r.left, width);
  EXPECT_EQ(r.bottom - r.top, 660);
  // The window's title, property and icons.
  std::wstring title;
  pw::get_window_text_w(iw.hwnd(), &title);
  EXPECT_EQ(title, L"Share iPhone/iPad Screen");
  EXPECT_EQ(pw::get_prop(iw.hwnd(), L"Skylent"), 1);
  // Loading the same mode again only resizes and re-centres.
  const pw::hbitmap picture = sk_resource::instance().background();
  ASSERT_TRUE(iw.load_theme(32));
  EXPECT_EQ(sk_resource::instance().background(), picture);
  iw.destroy();
  EXPECT_EQ(sk_resource::instance().mode(), 0);  // freed with the window
}

TEST_F(WindowsFixture, Mode32PaintFollowsTheTextTableAt96And144Dpi) {
  for (int d : {96, 144}) {
    SCOPED_TRACE(d);
    dpi(d);
    // The fixture resets once per test, not once per DPI, so the loop does it here; the second
    // pass must not start with resources loaded for the first.
    sk_resource::instance().reset_for_testing();
    sk_resource::instance().set_wifi_name("Room-Net");
    sk_resource::instance().set_service_name(L"Board room");
    instruction_window iw;
    ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
    ASSERT_TRUE(iw.load_theme(32));
    pw::show_window(iw.hwnd(), pw::SW_SHOWNOACTIVATE);
    // Drops whatever loading and showing drew, so that the batch holds just the repaint forced
    // below. update_window paints before it returns, so no pump is needed.
    rec.clear();
    pw::invalidate_rect(iw.hwnd(), nullptr, false);
    pw::update_window(iw.hwnd());
    const auto draws = rec.take();
    // The band and the picture.
    bool band = false, picture = false, frame = false;
    for (const auto& r : draws) {
      if (r.op == "fill_rect" && r.colour == 0xFFE1A0u) {
        band = true;
        // The 10 px border is not scaled while the content inside it is. That is why positions
        // below are written as s(value) + 10.
        EXPECT_EQ(r.y, 10);
        EXPECT_EQ(r.height, s(116));
      }
      // At 96 DPI the picture is copied pixel for pixel; above that it has to be stretched, which
      // is a different draw operation.
      if (r.op == (d > 96 ? "stretch_blt_halftone" : "bit_blt")) {
        picture = true;
        EXPECT_EQ(r.x, 10);
        EXPECT_EQ(r.width, s(573));
      }
      if (r.op == "rectangle") {
        frame = true;
        EXPECT_EQ(r.pen_width, 10);
        EXPECT_EQ(r.colour, pw::rgb(244, 244, 244));
        // A pen is centred on its outline: 10 px wide at x = 5, it covers 0 to 10, exactly the
        // border.
        EXPECT_EQ(r.x, 5);
      }
    }
    EXPECT_TRUE(band);
    EXPECT_TRUE(picture);
    EXPECT_TRUE(frame);
    // Rows are 52 units apart. The emphasised text starts 5 units higher than its step text
    // because its font is larger, 20 against 15.
    struct row {
      std::wstring step, emphasis;
      int32_t step_y, emphasis_y;
    } rows[] = {{L"Choose Wi-Fi network", L"Room-Net", 154, 149},
                {L"Select", L"AirPlay", 206, 201},
                {L"Choose", L"Board room", 258, 253},
                {L"Enable", L"Mirroring", 310, 305}};
    const pw::draw_record* title = find_text(draws, L"Follow the instructions below on your iPhone/iPad.");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, s(130) + 10);
    EXPECT_EQ(title->y, s(50) + 10);
    EXPECT_EQ(title->font_size, s(18));
    EXPECT_EQ(title->colour, 0x3A3026u);
    double service_w = 0, choose_w = 0;
    for (const auto& r : rows) {
      const pw::draw_record* st = find_text(draws, r.step);
      const pw::draw_record* em = find_text(draws, r.emphasis);
      ASSERT_NE(st, nullptr);
      ASSERT_NE(em, nullptr);
      EXPECT_EQ(st->x, s(130) + 10);
      EXPECT_EQ(st->y, s(r.step_y) + 10);
      EXPECT_EQ(st->font_size, s(15));
      // The emphasis follows the step text's measured width. The gap of 12 is in plain pixels,
      // like the border of 10, so neither goes through s().
      EXPECT_EQ(em->x, s(130) + st->width + 12 + 10) << std::string(r.emphasis.begin(), r.emphasis.end());
      EXPECT_EQ(em->y, s(r.emphasis_y) + 10);
      EXPECT_TRUE(em->bold);
      EXPECT_EQ(em->font_size, s(20));
      EXPECT_EQ(em->colour, 0u);
      // The third row's widths are kept because the restart note continues that row.
      if (r.step == L"Choose") {
        choose_w = st->width;
        service_w = em->width;
      }
    }
    const pw::draw_record* note = find_text(draws, L"(Can't see it? Restart iPhone/iPad)");
    ASSERT_NE(note, nullptr);
    // Each width is truncated on its own before adding: 50.6 and 60.6 would give 110, not 111.
    // Casting the sum instead could be one pixel off.
    EXPECT_EQ(note->x, s(130) + int32_t(choose_w) + int32_t(service_w) + 16 + 10);
    EXPECT_EQ(note->y, s(262) + 10);
    EXPECT_EQ(note->colour, 0x808080u);
    // The pixels: the header band's colour above the texts.
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(pw::window_pixels(iw.hwnd(), &px, &w, &h));
    // Pixels are stored row by row, so this is y = 14, x = w - 30: just inside the border, in the
    // band and above the title. The draw record holds the colour as blue-green-red, 0xFFE1A0, and
    // the pixel as red-green-blue, 0xA0E1FF.
    EXPECT_EQ(px[size_t(14) * size_t(w) + size_t(w - 30)] & 0xFFFFFFu, 0xA0E1FFu);
  }
}

TEST_F(WindowsFixture, NetworkNameEmptyOrBroken) {
  instruction_window iw;
  ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
  ASSERT_TRUE(iw.load_theme(32));
  rec.clear();
  pw::invalidate_rect(iw.hwnd(), nullptr, false);
  pw::update_window(iw.hwnd());
  auto draws = rec.take();
  const pw::draw_record* hint = find_text(draws, L"Please connect to the same network as this PC.");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->bold);
  // Bytes that are not UTF-8 are drawn as replacement characters, nothing else lost.
  sk_resource::instance().set_wifi_name("Caf\xE9-\xFF!");
  iw.refresh();
  pw::update_window(iw.hwnd());
  // Reassigning the vector invalidates hint, which must not be used from here on.
  draws = rec.take();
  EXPECT_NE(find_text(draws, L"Caf\uFFFD-\uFFFD!"), nullptr);
  // A 200-character service name is kept cut to the field.
  sk_resource::instance().set_service_name(std::wstring(200, L'x').c_str());
  EXPECT_EQ(sk_resource::instance().service_name().size(), sk_resource::kServiceChars - 1);
}

TEST_F(WindowsFixture, Mode33RowsFollowMeasuredWidths) {
  for (int d : {96, 144}) {
    SCOPED_TRACE(d);
    dpi(d);
    sk_resource::instance().reset_for_testing();
    sk_resource::instance().set_wifi_name("Room-Net");
    sk_resource::instance().set_service_name(L"Board room");
    sk_resource::instance().set_passcode("4711");
    instruction_window iw;
    ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
    // Cleared before load_theme, not after: in mode 33 loading the theme already draws the picture
    // and hands it to the layered window, with no invalidate or update.
    rec.clear();
    ASSERT_TRUE(iw.load_theme(33));
    EXPECT_TRUE(pw::ex_style(iw.hwnd()) & pw::WS_EX_LAYERED);
    pw::rect r;
    pw::window_rect(iw.hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 1040);  // unscaled in mode 33
    EXPECT_EQ(r.bottom - r.top, 720);
    const auto draws = rec.take();
    const pw::draw_record* title = find_text(draws, L"Share iPhone/iPad/Mac Screen");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, 96);
    EXPECT_EQ(title->y, 66);
    EXPECT_EQ(title->font_size, 40);
    // Rows are 92 px apart, and step and emphasis share the same y, unlike in mode 32.
    struct row {
      std::wstring step, emphasis;
      int32_t y;
    } rows[] = {{L"Choose Wi-Fi network", L"Room-Net", 222},
                {L"Select", L"AirPlay", 314},
                {L"Choose", L"Board room", 406},
                {L"Enable", L"Mirroring", 498},
                {L"Password", L"4711", 590}};
    for (const auto& rw : rows) {
      const pw::draw_record* st = find_text(draws, rw.step);
      const pw::draw_record* em = find_text(draws, rw.emphasis);
      ASSERT_NE(st, nullptr);
      ASSERT_NE(em, nullptr);
      EXPECT_EQ(st->x, 176);
      EXPECT_EQ(st->y, rw.y);
      EXPECT_EQ(st->font_size, 34);
      // Here the fractional sum is rounded once at the end: a width of 100.4 gives 291.4, so 291.
      // Mode 32 truncates instead.
      EXPECT_EQ(em->x, int32_t(std::lround(176 + st->text_width + 15)));
      EXPECT_EQ(em->y, rw.y);
      EXPECT_TRUE(em->bold);
    }
    const pw::draw_record* svc = find_text(draws, L"Board room");
    const pw::draw_record* note = find_text(draws, L"(Can't see it? Restart iPhone/iPad)");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->x, int32_t(std::lround(svc->x + svc->text_width + 2)));
    EXPECT_EQ(note->y, 406 + 11);
    EXPECT_EQ(note->font_size, 20);
    bool layered = false;
    // Each matching update overwrites the flag, so the last one for this window decides.
    for (const auto& x : draws)
      if (x.op == "update_layered_window" && x.window == iw.hwnd()) layered = x.width == 1040 && x.height == 720;
    EXPECT_TRUE(layered);
    // The picture is white where nothing is drawn.
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(pw::window_pixels(iw.hwnd(), &px, &w, &h));
    // The point (900, 700) lies below the last row, which starts at 590 with a 34 px font.
    EXPECT_EQ(px[size_t(700) * size_t(w) + 900] & 0xFFFFFFu, 0xFFFFFFu);
  }
}

TEST_F(WindowsFixture, Mode33LongNameIsCutAndTheNoteWraps) {
  sk_resource::instance().set_service_name(
      L"The very long receiver name of the large conference room on the fourth floor");
  instruction_window iw;
  ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
  rec.clear();
  ASSERT_TRUE(iw.load_theme(33));
  const auto draws = rec.take();
  const pw::draw_record* cut = nullptr;
  // The shortened text is not known in advance, so it is found by its row and its bold font.
  for (const auto& r : draws)
    if (r.y == 406 && r.bold) cut = &r;
  ASSERT_NE(cut, nullptr);
  // Three dots plus at least one kept character; this also keeps the substr arithmetic below from
  // wrapping around.
  ASSERT_GE(cut->text.size(), 4u);
  EXPECT_EQ(cut->text.substr(cut->text.size() - 3), L"...");
  const std::wstring kept = cut->text.substr(0, cut->text.size() - 3);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::wstring(L"The very long receiver name of the large conference room on the fourth floor").rfind(kept, 0),
            0u);
  // What is kept fits 40 px before the right edge; one more character would not.
  plat::win::gdiplus::Bitmap scratch(1, 1);
  plat::win::gdiplus::Graphics g(&scratch);
  plat::win::gdiplus::Font bold(L"Segoe UI", 34, plat::win::gdiplus::FontStyleBold);
  plat::win::gdiplus::RectF kept_box, more_box;
  g.MeasureString(kept.c_str(), -1, bold, {}, &kept_box);
  const std::wstring more = std::wstring(L"The very long receiver name of the large conference room on the fourth floor")
                                .substr(0, kept.size() + 1);
  g.MeasureString(more.c_str(), -1, bold, {}, &more_box);
  // The boxes are measured without the dots. The limit of 1000 therefore applies to the kept
  // characters, and the dots may reach beyond it.
  EXPECT_LE(cut->x + kept_box.Width, 1040 - 40);
  EXPECT_GT(cut->x + more_box.Width, 1040 - 40);
  // The note does not fit 20 px before the edge: it goes under the step text.
  const pw::draw_record* note = find_text(draws, L"(Can't see it? Restart iPhone/iPad)");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->x, 176);
  // One 34 px font height below the note's usual y of 417, so 451.
  EXPECT_EQ(note->y, 406 + 11 + 34);
  // An empty network name: the hint is row 1's only text.
  const pw::draw_record* hint = find_text(draws, L"Connect to the same network as this room");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->x, 176);
  EXPECT_EQ(hint->y, 222);
  EXPECT_EQ(find_text(draws, L"Choose Wi-Fi network"), nullptr);
}

TEST_F(WindowsFixture, Mode33RefreshFromAnotherThreadDrawsOnTheWindowsThread) {
  instruction_window iw;
  ASSERT_NE(iw.create(0, pw::rect{0, 0, 924, 668}), 0u);
  ASSERT_TRUE(iw.load_theme(33));
  rec.clear();
  std::thread t([&] {
    sk_resource::instance().set_passcode("9999");
    iw.refresh();
  });
  // Joining without pumping works only because refresh() does not wait for the window's thread. If
  // it did, both threads would block here.
  t.join();
  EXPECT_EQ(find_text(rec.take(), L"9999"), nullptr);  // nothing drawn on the caller's thread
  pump();
  EXPECT_NE(find_text(rec.take(), L"9999"), nullptr);
}

TEST_F(WindowsFixture, PasswordWindowRefusalsPlacementAndTimer) {
  // The second monitor starts at x = 1920 and its work area begins 40 px down, so the placement
  // check can tell the work area's top from the monitor's.
  pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                                pw::monitor_info{{1920, 0, 3286, 768}, {1920, 40, 3286, 768}, false}});
  sk_resource::instance().loadres(33);
  sk_resource::instance().set_passcode("1234");
  password_window pwd;
  EXPECT_FALSE(pwd.show_pass(0, 0, 1920, 1080, "1234"));  // no window yet
  ASSERT_NE(pwd.create(), 0u);
  // The window exists by now, so these refusals come from the arguments: too narrow, too low, and
  // a null passcode.
  EXPECT_FALSE(pwd.show_pass(0, 0, 200, 1080, "1234"));
  EXPECT_FALSE(pwd.show_pass(0, 0, 1920, 200, "1234"));
  EXPECT_FALSE(pwd.show_pass(0, 0, 1920, 1080, nullptr));
  // Has to exist before the window is shown, so that the hide timer is measured in the time the
  // test advances.
  plat::clock::fake_clock clock;
  rec.clear();
  ASSERT_TRUE(pwd.show_pass(1920, 0, 1366, 768, "1234"));
  EXPECT_TRUE(pw::is_visible(pwd.hwnd()));
  EXPECT_FALSE(pwd.show_pass(1920, 0, 1366, 768, "1234"));  // already shown
  pw::rect r;
  pw::window_rect(pwd.hwnd(), &r);
  EXPECT_EQ(r.right - r.left, 496);
  // 1920 + 435 = 2355, centred on the rectangle passed in. The top is 60 px below the work area,
  // although the caller passed y = 0.
  EXPECT_EQ(r.left, 1920 + (1366 - 496) / 2);
  EXPECT_EQ(r.top, 40 + 60);
  const auto draws = rec.take();
  const pw::draw_record* word = find_text(draws, L"Password");
  const pw::draw_record* digits = find_text(draws, L"1234");
  ASSERT_NE(word, nullptr);
  ASSERT_NE(digits, nullptr);
  EXPECT_EQ(word->x, 63);
  EXPECT_EQ(word->y, 66);
  EXPECT_EQ(word->font_size, 28);
  EXPECT_EQ(digits->x, int32_t(std::lround(63 + 30 + word->text_width)));
  EXPECT_EQ(digits->y, 20);
  EXPECT_EQ(digits->font_size, 100);
  // Stops one millisecond short of 15 seconds, then adds it, which pins the limit exactly. The
  // pumps are needed because the hiding happens while messages are dispatched.
  clock.advance_ms(14999);
  pump();
  EXPECT_TRUE(pw::is_visible(pwd.hwnd()));
  clock.advance_ms(1);
  pump();
  EXPECT_FALSE(pw::is_visible(pwd.hwnd()));
  // From another thread: the request runs on the window's thread, and the timer still hides it.
  std::atomic<int> result{-1};
  std::thread t([&] { result = pwd.show_pass(0, 0, 1920, 1080, "1234") ? 1 : 0; });
  // This thread must keep pumping until the result is in, since show_pass waits for work done
  // here. Joining first would deadlock.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    pump();
    return result.load() != -1;
  }));
  t.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(pw::is_visible(pwd.hwnd()));
  pw::window_rect(pwd.hwnd(), &r);
  EXPECT_EQ(r.left, (1920 - 496) / 2);
  EXPECT_EQ(r.top, 60);
  clock.advance_ms(15000);
  pump();
  EXPECT_FALSE(pw::is_visible(pwd.hwnd()));
  // The timer has already hidden the window, and hiding it again still reports success.
  EXPECT_TRUE(pwd.hide_pass());
}

// The owner double: counts WM_CLOSE.
std::atomic<int> g_owner_closes{0};
// Swallowing WM_CLOSE keeps the owner alive, since the default handling would destroy it and the
// second half of the test still needs it.
intptr_t owner_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_CLOSE) {
    ++g_owner_closes;
    return 0;
  }
  return pw::def_window_proc(w, m, wp, lp);
}

TEST_F(WindowsFixture, MessageDialogOkClosesTheOwnerOnlyAfterAnError) {
  pw::wnd_class c;
  c.proc = owner_proc;
  c.class_name = L"MessageDlgOwner";
  pw::register_class(c);
  pw::hwnd owner = pw::create_window_ex(0, L"MessageDlgOwner", L"owner", pw::WS_POPUP, 0, 0, 300, 200, 0, nullptr,
                                        nullptr);
  ASSERT_NE(owner, 0u);
  CMessageDlg dlg;
  // No create call comes first: showing the first message makes the dialog. It returns while the
  // dialog is still open, so the test can press the button itself.
  dlg.show_message(L"zUziru/vUvo Ridud failed due to rendering. Stop share and try again.", 16, owner);
  ASSERT_NE(dlg.hwnd(), 0u);
  EXPECT_TRUE(pw::is_visible(dlg.hwnd()));
  std::wstring caption, text;
  pw::get_window_text_w(dlg.hwnd(), &caption);
  EXPECT_EQ(caption, L"Share iPad/iPhone");
  pw::get_window_text_w(dlg.item(1001), &text);
  EXPECT_EQ(text, L"zUziru/vUvo Ridud failed due to rendering. Stop share and try again.");
  EXPECT_EQ(dlg.shown_icon(), 16);
  pw::rect r;
  pw::window_rect(dlg.hwnd(), &r);
  EXPECT_GT(r.right - r.left, 287);  // dialog units are wider than pixels
  g_owner_closes = 0;
  pw::send_message(dlg.hwnd(), pw::WM_COMMAND, pw::IDOK, 0);
  EXPECT_FALSE(pw::is_visible(dlg.hwnd()));
  // Pumped before counting, so that a close request queued for the owner is delivered too.
  pump();
  EXPECT_EQ(g_owner_closes.load(), 1);
  // The same dialog again, for a warning: OK only hides it.
  const pw::hwnd first = dlg.hwnd();
  dlg.show_message(L"Content is not supported.", 48, owner);
  EXPECT_EQ(dlg.hwnd(), first);
  EXPECT_EQ(dlg.shown_icon(), 48);
  // The count stays at the 1 left by the error above, so dismissing the warning sent the owner
  // nothing.
  pw::send_message(dlg.hwnd(), pw::WM_COMMAND, pw::IDCANCEL, 0);
  pump();
  EXPECT_EQ(g_owner_closes.load(), 1);
  EXPECT_FALSE(pw::is_visible(dlg.hwnd()));
  // Dialog, then owner, then class: destroying an owner takes its owned windows along, and a class
  // cannot be unregistered while one of its windows exists.
  dlg.destroy();
  pw::destroy_window(owner);
  pw::unregister_class(L"MessageDlgOwner", nullptr);
}

}  // namespace
