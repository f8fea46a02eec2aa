// The system's "Edit" class: text, caret and selection, typed characters, the modes, the
// parent's notifications and background, and what it paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "platform/win/clipboard.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;

namespace {

// The parent: records EN_CHANGE notifications and answers WM_CTLCOLOREDIT with its brush.
struct parent_state {
  std::vector<std::pair<uintptr_t, intptr_t>> changes;  // (wparam, lparam) of WM_COMMAND EN_CHANGE
  std::vector<uint16_t> codes;                          // every WM_COMMAND's code, in order
  std::vector<uint32_t> colour_asks;                    // WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC
  pw::hbrush brush = nullptr;
};
parent_state* g_parent = nullptr;

intptr_t parent_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_COMMAND && g_parent) {
    g_parent->codes.push_back(static_cast<uint16_t>(wp >> 16));
    if ((wp >> 16) == pw::EN_CHANGE) g_parent->changes.emplace_back(wp, lp);
  }
  if ((m == pw::WM_CTLCOLOREDIT || m == pw::WM_CTLCOLORSTATIC) && g_parent) {
    g_parent->colour_asks.push_back(m);
    return reinterpret_cast<intptr_t>(g_parent->brush);
  }
  return pw::def_window_proc(w, m, wp, lp);
}

std::wstring text_of(pw::hwnd e) {
  wchar_t buf[64];
  const intptr_t n = pw::send_message(e, pw::WM_GETTEXT, 64, reinterpret_cast<intptr_t>(buf));
  return std::wstring(buf, size_t(n));
}

void edit_pump() {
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
  edit_pump();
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
  edit_pump();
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
  edit_pump();
  EXPECT_GT(column_dark(stars, caret), 10);
  pw::send_message(stars, pw::EM_SETSEL, 0, 0);
  edit_pump();
  EXPECT_EQ(pw::edit_caret_x(stars), 0);
  EXPECT_EQ(column_dark(stars, caret), 0);
  pw::send_message(stars, pw::WM_KILLFOCUS, 0, 0);
  edit_pump();
  EXPECT_EQ(column_dark(stars, 0), 0);
  pw::delete_object(font);
}

// A class built on "Edit": its procedure sees every message first and hands the rest to the
// system procedure it took from GetClassInfoW.
pw::wndproc g_edit_proc = nullptr;
std::vector<uint32_t>* g_super_seen = nullptr;

intptr_t super_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (g_super_seen) g_super_seen->push_back(m);
  if (m == pw::WM_CHAR && wp == L'x') return 0;  // this class swallows 'x'
  return pw::call_window_proc(g_edit_proc, w, m, wp, lp);
}

void put_clipboard(const std::wstring& text) {
  ASSERT_TRUE(pw::open_clipboard(0));
  ASSERT_TRUE(pw::empty_clipboard());
  pw::hglobal h = pw::global_alloc(pw::GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* p = static_cast<wchar_t*>(pw::global_lock(h));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  pw::global_unlock(h);
  ASSERT_NE(pw::set_clipboard_data(pw::CF_UNICODETEXT, h), nullptr);
  ASSERT_TRUE(pw::close_clipboard());
}

TEST_F(PlatWinEdit, SuperclassTakesTheSystemProcedureAndHandsItTheRest) {
  pw::wnd_class sys;
  ASSERT_TRUE(pw::get_class_info(nullptr, L"Edit", &sys));
  ASSERT_NE(sys.proc, nullptr);
  g_edit_proc = sys.proc;
  std::vector<uint32_t> seen;
  g_super_seen = &seen;
  pw::wnd_class c = sys;
  c.proc = super_proc;
  c.class_name = L"EditSuperTest";
  ASSERT_NE(pw::register_class(c), 0);
  pw::hwnd e = pw::create_window_ex(0, L"EditSuperTest", L"ab", pw::WS_CHILD | pw::WS_VISIBLE, 10, 10, 200, 30,
                                    parent_, nullptr, nullptr);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(seen.front(), pw::WM_NCCREATE);  // the system procedure kept its state from here on
  EXPECT_EQ(text_of(e), L"ab");
  pw::send_message(e, pw::WM_CHAR, L'x', 0);
  pw::send_message(e, pw::WM_CHAR, L'c', 0);
  EXPECT_EQ(text_of(e), L"abc");
  EXPECT_EQ(pw::edit_caret_x(e) > 0, true);  // the system's state answers for the new class
  pw::destroy_window(e);
  EXPECT_EQ(seen.back(), pw::WM_NCDESTROY);
  EXPECT_EQ(pw::edit_caret_x(e), -1);  // and was freed with the window
  g_super_seen = nullptr;
  pw::unregister_class(L"EditSuperTest", nullptr);
}

TEST_F(PlatWinEdit, ReplaceSelectionModifyFlagAndUpdateBeforeChange) {
  pw::hwnd e = Make(0, L"hello");
  state_.codes.clear();
  pw::send_message(e, pw::EM_SETSEL, 1, 3);
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMODIFY, 0, 0), 0);
  pw::send_message(e, pw::EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(L"ipp"));
  EXPECT_EQ(text_of(e), L"hipplo");
  uint32_t a = 0, b = 0;
  pw::send_message(e, pw::EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(b, 4u);
  EXPECT_EQ(state_.codes, (std::vector<uint16_t>{pw::EN_UPDATE, pw::EN_CHANGE}));
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMODIFY, 0, 0), 1);
  pw::send_message(e, pw::EM_SETMODIFY, 0, 0);
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMODIFY, 0, 0), 0);
  pw::send_message(e, pw::WM_CHAR, L'!', 0);
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMODIFY, 0, 0), 1);
  pw::send_message(e, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"new"));
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMODIFY, 0, 0), 0);  // a text set by the program
  // The limit cuts what is put in; a full edit takes nothing.
  pw::send_message(e, pw::EM_LIMITTEXT, 5, 0);
  pw::send_message(e, pw::EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(L"1234"));
  EXPECT_EQ(text_of(e), L"new12");
  state_.codes.clear();
  pw::send_message(e, pw::EM_REPLACESEL, 0, reinterpret_cast<intptr_t>(L"9"));
  EXPECT_EQ(text_of(e), L"new12");
  EXPECT_TRUE(state_.codes.empty());
}

TEST_F(PlatWinEdit, MarginsMoveTheTextAndReadOnlyAsksForStaticColours) {
  pw::hwnd e = Make(0, L"abc");
  const int32_t before = pw::edit_caret_x(e);
  pw::send_message(e, pw::EM_SETMARGINS, pw::EC_LEFTMARGIN | pw::EC_RIGHTMARGIN, (7 << 16) | 5);
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMARGINS, 0, 0), (7 << 16) | 5);
  EXPECT_EQ(pw::edit_caret_x(e), before + 5);
  pw::send_message(e, pw::EM_SETMARGINS, pw::EC_LEFTMARGIN, 0);  // the right margin stays
  EXPECT_EQ(pw::send_message(e, pw::EM_GETMARGINS, 0, 0), 7 << 16);
  state_.colour_asks.clear();
  pw::update_window(e);
  edit_pump();
  pw::send_message(e, pw::EM_SETREADONLY, 1, 0);
  pw::invalidate_rect(e, nullptr, true);
  pw::update_window(e);
  edit_pump();
  EXPECT_EQ(state_.colour_asks, (std::vector<uint32_t>{pw::WM_CTLCOLOREDIT, pw::WM_CTLCOLORSTATIC}));
  // A disabled edit asks for static colours too and takes no characters.
  pw::send_message(e, pw::EM_SETREADONLY, 0, 0);
  pw::set_window_long_ptr(e, pw::GWL_STYLE, static_cast<intptr_t>(pw::style(e) | pw::WS_DISABLED));
  pw::send_message(e, pw::WM_CHAR, L'z', 0);
  EXPECT_EQ(text_of(e), L"abc");
}

TEST_F(PlatWinEdit, PasteCopyAndCutGoThroughTheClipboard) {
  const std::string dir = ::testing::TempDir() + "edit-clipboard-" + std::to_string(::getpid());
  pw::set_clipboard_folder_for_testing(dir);
  put_clipboard(L"pasted\r\nsecond line");
  pw::hwnd e = Make(0, L"[]");
  pw::send_message(e, pw::EM_SETSEL, 1, 1);
  pw::send_message(e, pw::WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), L"[pasted]");  // one line: the edit has no other
  EXPECT_EQ(state_.changes.size(), 1u);
  // Cut and copy put the selection on the clipboard.
  pw::send_message(e, pw::EM_SETSEL, 1, 4);
  pw::send_message(e, pw::WM_CUT, 0, 0);
  EXPECT_EQ(text_of(e), L"[ted]");
  pw::send_message(e, pw::EM_SETSEL, 0, -1);
  pw::send_message(e, pw::WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), L"pas");
  pw::send_message(e, pw::EM_SETSEL, 0, 2);
  pw::send_message(e, pw::WM_COPY, 0, 0);
  pw::send_message(e, pw::EM_SETSEL, 3, 3);
  pw::send_message(e, pw::WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), L"paspa");
  // The clipboard keys: Ctrl+A selects everything, Ctrl+C copies, Ctrl+X cuts, Ctrl+V pastes.
  pw::send_message(e, pw::WM_CHAR, 1, 0);
  pw::send_message(e, pw::WM_CHAR, 24, 0);
  EXPECT_EQ(text_of(e), L"");
  pw::send_message(e, pw::WM_CHAR, 22, 0);
  pw::send_message(e, pw::WM_CHAR, 22, 0);
  EXPECT_EQ(text_of(e), L"paspapaspa");
  pw::send_message(e, pw::EM_SETSEL, 0, 2);
  pw::send_message(e, pw::WM_CHAR, 3, 0);
  pw::send_message(e, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"paspa"));
  // A read-only edit takes no paste; a password edit gives nothing out.
  pw::send_message(e, pw::EM_SETREADONLY, 1, 0);
  pw::send_message(e, pw::WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), L"paspa");
  pw::hwnd secret = Make(pw::ES_PASSWORD, L"hunter2");
  pw::send_message(secret, pw::EM_SETSEL, 0, -1);
  pw::send_message(secret, pw::WM_COPY, 0, 0);
  pw::send_message(secret, pw::WM_CUT, 0, 0);
  EXPECT_EQ(text_of(secret), L"hunter2");
  ASSERT_TRUE(pw::open_clipboard(0));
  const auto* p = static_cast<const wchar_t*>(pw::global_lock(pw::get_clipboard_data(pw::CF_UNICODETEXT)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::wstring(p), L"pa");
  pw::close_clipboard();
  pw::set_clipboard_folder_for_testing("");
}

TEST(PlatWinKeyboard, OnScreenKeyboardRequestsAreRecorded) {
  pw::clear_on_screen_keyboard_requests_for_testing();
  pw::request_on_screen_keyboard(7, true);
  pw::request_on_screen_keyboard(7, false);
  const auto r = pw::on_screen_keyboard_requests_for_testing();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].window, 7u);
  EXPECT_TRUE(r[0].show);
  EXPECT_FALSE(r[1].show);
  pw::clear_on_screen_keyboard_requests_for_testing();
  EXPECT_TRUE(pw::on_screen_keyboard_requests_for_testing().empty());
}

}  // namespace
