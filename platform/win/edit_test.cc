// The system's "Edit" class: text, caret and selection, typed characters, the modes, the
// parent's notifications and background, and what it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;

namespace {

// The parent: records EN_CHANGE notifications and answers WM_CTLCOLOREDIT with its brush.
struct parent_state {
  std::vector<std::pair<uintptr_t, intptr_t>> changes;  // (wparam, lparam) of WM_COMMAND
  pw::hbrush brush = nullptr;
};
parent_state* g_parent = nullptr;

intptr_t parent_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_COMMAND && g_parent) g_parent->changes.emplace_back(wp, lp);
  if (m == pw::WM_CTLCOLOREDIT && g_parent) return reinterpret_cast<intptr_t>(g_parent->brush);
  return pw::def_window_proc(w, m, wp, lp);
}

std::wstring text_of(pw::hwnd e) {
  wchar_t buf[64];
  const intptr_t n = pw::send_message(e, pw::WM_GETTEXT, 64, reinterpret_cast<intptr_t>(buf));
  return std::wstring(buf, size_t(n));
}

void pump() {
  int code = 0;
  pw::dispatch_queued_messages(&code);
}

class PlatWinEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_parent = &state_;
    pw::wnd_class c;
    c.proc = parent_proc;
    c.class_name = L"EditTestParent";
    pw::register_class(c);
    parent_ = pw::create_window_ex(0, L"EditTestParent", L"p", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 300, 100, 0,
                                   nullptr, nullptr);
    ASSERT_NE(parent_, 0u);
  }
  void TearDown() override {
    pw::destroy_window(parent_);
    pw::unregister_class(L"EditTestParent", nullptr);
    if (state_.brush) pw::delete_object(state_.brush);
    g_parent = nullptr;
  }
  pw::hwnd Make(uint32_t style, const wchar_t* text = L"") {
    pw::hwnd e = pw::create_window_ex(0, L"EDIT", text, pw::WS_CHILD | pw::WS_VISIBLE | style, 10, 10, 200, 30,
                                      parent_, nullptr, nullptr);
    pw::set_window_long_ptr(e, pw::GWLP_ID, 42);
    return e;
  }
  void Type(pw::hwnd e, const std::wstring& s) {
    for (wchar_t c : s) pw::send_message(e, pw::WM_CHAR, c, 0);
  }
  void Key(pw::hwnd e, uintptr_t vk) { pw::send_message(e, pw::WM_KEYDOWN, vk, 0); }

  parent_state state_;
  pw::hwnd parent_ = 0;
};

TEST_F(PlatWinEdit, TextCaretTypingAndChangeNotifications) {
  const pw::hwnd e = Make(pw::ES_AUTOHSCROLL, L"start");
  ASSERT_NE(e, 0u);
  std::string cls;
  ASSERT_TRUE(pw::class_name(e, &cls));
  EXPECT_EQ(cls, "Edit");  // the class as the system registered it, whatever case was asked for
  EXPECT_EQ(text_of(e), L"start");
  EXPECT_TRUE(state_.changes.empty());  // the creation text is no change

  EXPECT_EQ(pw::send_message(e, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"abc")), 1);
  ASSERT_EQ(state_.changes.size(), 1u);
  EXPECT_EQ(state_.changes[0].first, (uintptr_t(pw::EN_CHANGE) << 16) | 42u);
  EXPECT_EQ(state_.changes[0].second, static_cast<intptr_t>(e));
  pw::send_message(e, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"abc"));
  EXPECT_EQ(state_.changes.size(), 1u);  // the same text again changes nothing

  // Typed at the caret (at the end after WM_SETTEXT), moved with the arrows, home and end.
  Type(e, L"d");
  Key(e, pw::VK_LEFT);
  Key(e, pw::VK_LEFT);
  Type(e, L"X");
  EXPECT_EQ(text_of(e), L"abXcd");
  uint32_t a = 0, b = 0;
  pw::send_message(e, pw::EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 3u);
  Type(e, L"\b");
  Key(e, pw::VK_DELETE);
  EXPECT_EQ(text_of(e), L"abd");
  Key(e, pw::VK_HOME);
  Type(e, L">");
  Key(e, pw::VK_END);
  Type(e, L"<");
  EXPECT_EQ(text_of(e), L">abd<");
  // Control characters other than backspace are not text; backspace at the start does nothing.
  const size_t before = state_.changes.size();
  Type(e, L"\r\t\x1b");
  Key(e, pw::VK_HOME);
  Type(e, L"\b");
  EXPECT_EQ(text_of(e), L">abd<");
  EXPECT_EQ(state_.changes.size(), before);
  // A selection is replaced by what is typed; (0, -1) selects everything.
  pw::send_message(e, pw::EM_SETSEL, 1, 4);
  Type(e, L"-");
  EXPECT_EQ(text_of(e), L">-<");
  pw::send_message(e, pw::EM_SETSEL, 0, -1);
  Type(e, L"\b");
  EXPECT_EQ(text_of(e), L"");
  EXPECT_EQ(pw::send_message(e, pw::WM_GETTEXTLENGTH, 0, 0), 0);

  // The limit, and WM_GETTEXT into a short buffer (cut, always terminated).
  pw::send_message(e, pw::EM_LIMITTEXT, 4, 0);
  Type(e, L"123456");
  EXPECT_EQ(text_of(e), L"1234");
  wchar_t small[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(pw::send_message(e, pw::WM_GETTEXT, 3, reinterpret_cast<intptr_t>(small)), 2);
  EXPECT_EQ(std::wstring(small), L"12");
  EXPECT_EQ(pw::send_message(e, pw::WM_GETTEXT, 0, reinterpret_cast<intptr_t>(small)), 0);

  // Read-only: typing and delete change nothing, WM_SETTEXT still does.
  pw::send_message(e, pw::EM_SETREADONLY, 1, 0);
  EXPECT_TRUE(pw::style(e) & pw::ES_READONLY);
  const size_t changes = state_.changes.size();
  Type(e, L"\bz");
  Key(e, pw::VK_HOME);
  Key(e, pw::VK_DELETE);
  EXPECT_EQ(text_of(e), L"1234");
  EXPECT_EQ(state_.changes.size(), changes);
  pw::send_message(e, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"set"));
  EXPECT_EQ(text_of(e), L"set");
  pw::destroy_window(e);
  EXPECT_EQ(pw::edit_caret_x(e), -1);
}

TEST_F(PlatWinEdit, PaintsTheParentsBackgroundTheTextAndTheCaret) {
  state_.brush = pw::create_solid_brush(pw::rgb(0xF0, 0xE0, 0xD0));
  pw::log_font lf;
  lf.height = -16;
  pw::hfont font = pw::create_font_indirect(lf);
  const pw::hwnd secret = Make(pw::ES_PASSWORD, L"abc");
  const pw::hwnd stars = Make(0, L"***");
  for (pw::hwnd e : {secret, stars}) pw::send_message(e, pw::WM_SETFONT, reinterpret_cast<uintptr_t>(font), 1);
  pump();
  std::vector<uint32_t> a, b;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(pw::window_pixels(secret, &a, &w, &h));
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 30);
  ASSERT_TRUE(pw::window_pixels(stars, &b, &w, &h));
  EXPECT_EQ(a[0] & 0xFFFFFFu, 0xF0E0D0u);  // the parent's brush
  // The password shows as the password character, never as itself.
  EXPECT_EQ(a, b);
  int dark = 0;
  for (uint32_t p : a) dark += (p & 0xFF) < 0x80;
  EXPECT_GT(dark, 5);
  // A password character of the application's choice.
  pw::send_message(secret, pw::EM_SETPASSWORDCHAR, L'#', 0);
  pw::send_message(stars, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"###"));
  pump();
  ASSERT_TRUE(pw::window_pixels(secret, &a, &w, &h));
  ASSERT_TRUE(pw::window_pixels(stars, &b, &w, &h));
  EXPECT_EQ(a, b);

  // The caret: a dark column after the text while the edit has the focus, none without it.
  auto column_dark = [&](pw::hwnd e, int32_t x) {
    std::vector<uint32_t> px;
    int32_t pw_ = 0, ph = 0;
    pw::window_pixels(e, &px, &pw_, &ph);
    int n = 0;
    for (int y = 0; y < ph; ++y) n += (px[size_t(y) * pw_ + x] & 0xFF) < 0x80;
    return n;
  };
  const int32_t caret = pw::edit_caret_x(stars);
  EXPECT_GT(caret, 5);
  EXPECT_EQ(column_dark(stars, caret), 0);
  pw::send_message(stars, pw::WM_SETFOCUS, 0, 0);
  pump();
  EXPECT_GT(column_dark(stars, caret), 10);
  pw::send_message(stars, pw::EM_SETSEL, 0, 0);
  pump();
  EXPECT_EQ(pw::edit_caret_x(stars), 0);
  EXPECT_EQ(column_dark(stars, caret), 0);
  pw::send_message(stars, pw::WM_KILLFOCUS, 0, 0);
  pump();
  EXPECT_EQ(column_dark(stars, 0), 0);
  pw::delete_object(font);
}

}  // namespace
