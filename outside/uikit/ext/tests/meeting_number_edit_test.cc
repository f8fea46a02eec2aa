// The meeting-number field in headless kit windows built from a test skin: typing and pasting
// (input posted to the native edit as window messages), the modes, the prompt, password
// masking, its notifications and the on-screen keyboard; and one screenshot on an Xvfb.
#include "outside/uikit/ext/meeting_number_edit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "outside/uikit/UIlib.h"
#include "outside/uikit/ext/acc_proxy.h"
#include "platform/winsys/winsys.h"
#include "platform/win/clipboard.h"
#include "platform/win/gdi.h"
#include "platform/win/win_testing.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/xvfb.h"

namespace pw = plat::win;
using namespace DuiLib;

namespace {

// Posted messages wait in the queue until this runs, so a test calls it between posting input and
// reading results. It makes ten rounds because a handler may post further messages, which a later
// round then delivers.
void Pump() {
  int code = 0;
  for (int i = 0; i < 10; ++i) pw::dispatch_queued_messages(&code);
}

// Packs a point as a mouse message carries it, x in the low 16 bits and y in the next 16: Lp(2, 3)
// is 0x00030002. The mask on x matters for negative values, whose upper bits would otherwise
// overwrite y.
intptr_t Lp(int x, int y) { return static_cast<intptr_t>((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

// Each field differs from the others in its attributes, and the tests pick one by name. The five
// fields take 30 pixels each, and "rest", which has no height of its own, gets the space below
// them as a control without text. Renaming a field breaks the lookups, which expect every name
// they ask for to exist.
const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300">
  <Font id="0" name="DejaVu Sans" size="14"/>
  <VerticalLayout name="root" bkcolor="#FFF0F0F0">
    <MeetingNumberEdit name="num" height="30" font="0" prompttext="Meeting ID" showvirtualkeyboard="true"/>
    <MeetingNumberEdit name="vanity" height="30" supportvanityurl="true" nativebkcolor="#FFE0F0FF"/>
    <MeetingNumberEdit name="plain" height="30" numberonly="true"/>
    <MeetingNumberEdit name="ro" height="30" readonly="true" showvirtualkeyboard="true"/>
    <MeetingNumberEdit name="pw" height="30" password="true" numberonly="true" normalimage="missing.png"/>
    <Control name="rest"/>
  </VerticalLayout>
</Window>)";

// A kit window that builds its controls from kSkin while it is being created and records the
// notifications they send. It is both the window and the notification listener, so a test needs no
// other object than this one.
class Host : public CWindowWnd, public INotifyUI {
 public:
  const wchar_t* GetWindowClassName() const override { return L"MeetingNumberEditTestWindow"; }
  // Stores "type:sender", with nothing after the colon when there is no sender. Entries stay in
  // order of arrival, which lets a test compare the whole vector and so also notice a notification
  // too many.
  void Notify(TNotifyUI& msg) override { notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L"")); }
  // WM_CREATE builds the control tree. Any other message goes to the paint manager first, and the
  // base class sees it only when the manager reports it as not handled; r counts only in the
  // handled case.
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == pw::WM_CREATE) {
      // The manager is tied to this window before the builder gets a pointer to it, as the
      // controls are created against that manager.
      pm.Init(m_hWnd);
      CDialogBuilder b;
      CControlUI* root = b.CreateFromString(kSkin, nullptr, &pm);
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
      // in a function that returns intptr_t.
      EXPECT_NE(root, nullptr) << b.GetLastErrorMessage();
      pm.AttachDialog(root);
      // Registered last, so what the controls send while the skin is being built does not end up
      // in notes.
      pm.AddNotifier(this);
      return 0;
    }
    intptr_t r = 0;
    if (pm.MessageHandler(message, wparam, lparam, r)) return r;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }
  CPaintManagerUI pm;
  std::vector<std::wstring> notes;
};

// Every test gets a window of its own, so no text, mode or focus carries over. The clipboard
// folder and the draw recorder belong to the process and not to the window, which is why TearDown
// resets them.
class MeetingNumberEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test programs that run at the same time from reading
    // each other's clipboard.
    pw::set_clipboard_folder_for_testing(tqn::test::tmp_path("clipboard-" + std::to_string(::getpid())));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on the
    // window being there.
    ASSERT_NE(host_.Create(0, L"t", WS_POPUP, 0, 0, 0, 400, 300), 0u);
    host_.ShowWindow();
    Pump();
  }
  void TearDown() override {
    // host_ is a member of the fixture and outlives this function, so messages caused by the
    // destruction still find a live object when Pump delivers them.
    pw::destroy_window(host_.GetHWND());
    Pump();
    pw::set_clipboard_folder_for_testing("");
    // A test that stops at a failed ASSERT never reaches its own reset. Its recorder refers to
    // local variables of that test, so it must not stay installed for the next one.
    pw::set_draw_recorder_for_testing(nullptr);
  }
  // The name has to be one from kSkin, as the result of the lookup is used at once. The interface
  // query, rather than a cast of the found control, also checks that the class answers to
  // "MeetingNumberEdit".
  CMeetingNumberEditUI* Edit(const wchar_t* name) {
    return static_cast<CMeetingNumberEditUI*>(host_.pm.FindControl(name)->GetInterface(L"MeetingNumberEdit"));
  }
  // A click into the control: it takes the focus and shows its native edit.
  pw::hwnd Focus(const wchar_t* name) {
    // The click goes to the middle of the control in the host's coordinates. "num" fills the first
    // 30 rows of a window 400 wide, so its click lands at (200, 15).
    const RECT r = host_.pm.FindControl(name)->GetPos();
    host_.PostMessage(pw::WM_LBUTTONDOWN, 1, Lp((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    host_.PostMessage(pw::WM_LBUTTONUP, 0, Lp((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    Pump();
    // Asked for after Pump because the native edit is created on the first focus; before the click
    // is handled the answer would still be 0.
    return Edit(name)->GetNativeWindow();
  }
  // Typed input: '\b' is Backspace, '<' Home and '>' End; the rest are characters.
  static void Type(pw::hwnd native, const std::wstring& keys) {
    // Home and End produce no character, so they go as key presses; everything else goes as the
    // WM_CHAR a keyboard would lead to. All keys are queued before the single Pump and are handled
    // in the order of the string.
    for (wchar_t c : keys) {
      if (c == L'<' || c == L'>') pw::post_message(native, pw::WM_KEYDOWN, c == L'<' ? pw::VK_HOME : pw::VK_END, 0);
      else pw::post_message(native, pw::WM_CHAR, c, 0);
    }
    Pump();
  }
  // Replaces the clipboard's content with one Unicode text block. The assertions end only this
  // helper, not the test that called it; the test then goes on with whatever the clipboard holds.
  static void SetClipboard(const std::wstring& chars, bool terminated = true) {
    ASSERT_TRUE(pw::open_clipboard(0));
    ASSERT_TRUE(pw::empty_clipboard());
    // With terminated set to false the block ends right after the last character: "12345" gives a
    // block of 5 characters instead of 6. The paste test uses this to show where the length comes
    // from.
    const size_t n = chars.size() + (terminated ? 1 : 0);
    pw::hglobal h = pw::global_alloc(pw::GMEM_MOVEABLE, n * sizeof(wchar_t));
    if (n) std::memcpy(pw::global_lock(h), chars.c_str(), n * sizeof(wchar_t));
    pw::global_unlock(h);
    // The block is unlocked before it is handed over. After a successful call the clipboard owns
    // it, so it is not freed here.
    ASSERT_NE(pw::set_clipboard_data(pw::CF_UNICODETEXT, h), nullptr);
    ASSERT_TRUE(pw::close_clipboard());
  }
  static std::wstring NativeText(pw::hwnd native) {
    std::wstring t;
    pw::get_window_text_w(native, &t);
    wchar_t buf[128] = {};
    // WM_GETTEXT returns the number of characters copied, without the terminator, and that count
    // sets the length of the result. The buffer holds 127 characters plus the terminator; the
    // longest expected text has 40.
    const intptr_t n = pw::send_message(native, pw::WM_GETTEXT, 128, reinterpret_cast<intptr_t>(buf));
    return std::wstring(buf, static_cast<size_t>(n));
  }
  // EM_GETSEL reports both ends of the selection. The start is returned, which is the caret's
  // position as long as nothing is selected.
  static uint32_t Caret(pw::hwnd native) {
    uint32_t a = 0, b = 0;
    pw::send_message(native, pw::EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
    return a;
  }

  Host host_;
};

// One row of the typing and pasting table: what goes into which field, and the text and mode
// expected afterwards.
struct Case {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores only.
  const char* name;
  const wchar_t* control;
  std::wstring typed;
  const wchar_t* paste;  // after the typing; null for none
  // Expected both in the native edit and in the control; a difference between the two means a
  // change was not passed back.
  std::wstring text;
  bool vanity;
};

// GoogleTest finds this function through the namespace of Case. Without it a failure would show
// the row as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Joins the window fixture to the table's parameter, so each row runs in a freshly built window.
class MeetingNumberTable : public MeetingNumberEdit, public ::testing::WithParamInterface<Case> {};

// Types first, then pastes if the row asks for it, so a paste meets the text and caret the typing
// left. An empty typed string posts no keys and tests the paste alone.
TEST_P(MeetingNumberTable, TypingAndPasting) {
  const Case& c = GetParam();
  const pw::hwnd native = Focus(c.control);
  ASSERT_NE(native, 0u);
  Type(native, c.typed);
  if (c.paste) {
    SetClipboard(c.paste);
    // The paste message goes straight to the native edit, without the Ctrl+V key path, which has a
    // check of its own further down.
    pw::post_message(native, pw::WM_PASTE, 0, 0);
    Pump();
  }
  EXPECT_EQ(NativeText(native), c.text);
  EXPECT_EQ(Edit(c.control)->GetText(), c.text);  // each change came back to the control
  EXPECT_EQ(Edit(c.control)->IsVanityMode(), c.vanity);
}

// Numbers group as 3-4-4 digits, at most 11. In "12345678901<9" the 9 goes in front and the first
// 11 of the 12 digits remain: 912-3456-7890. Backspace on 123-4567-8 leaves 123-4567-; a second
// one takes the hyphen, and a 9 then gives 123-4567-9. A pasted full group ends in a hyphen: "12
// 3" before 4567 makes 123-4567-. Ten digits plus two pasted ones would be 12, so nothing of that
// paste is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeetingNumberTable,
    ::testing::Values(
        Case{"ElevenDigitsInGroups", L"num", L"12345678901", nullptr, L"123-4567-8901", false},
        Case{"TwelfthDigitAtTheEndIsDropped", L"num", L"123456789012", nullptr, L"123-4567-8901", false},
        Case{"DigitInTheMiddlePushesTheLastOut", L"num", L"12345678901<9", nullptr, L"912-3456-7890", false},
        Case{"LettersWithoutVanityAreSwallowed", L"num", L"ab1c-. ", nullptr, L"1", false},
        Case{"LetterChoosesVanityCapitalsLoweredDotKept", L"vanity", L"Alice.B-x y", nullptr, L"alice.bxy", true},
        Case{"VanityNameHasAtMost40", L"vanity", std::wstring(45, L'q'), nullptr, std::wstring(40, L'q'), true},
        Case{"DigitInFrontOfANameSwitchesBackToNumeric", L"vanity", L"abc<1>d", nullptr, L"1abc", false},
        Case{"DigitsFirstStayNumericWithVanity", L"vanity", L"1234a", nullptr, L"123-4", false},
        Case{"NumberOnlyHasNoHyphens", L"plain", L"123456789012", nullptr, L"12345678901", false},
        Case{"BackspaceLeavesTheHyphen", L"num", L"12345678\b", nullptr, L"123-4567-", false},
        Case{"NextDigitRegroups", L"num", L"12345678\b\b9", nullptr, L"123-4567-9", false},
        Case{"PastedLinkKeepsItsLastSegment", L"num", L"", L"https://h/j/123456789?x", L"123-4567-89", false},
        Case{"ThreePastedDigitsEndInAHyphen", L"num", L"", L"123", L"123-", false},
        Case{"TwelvePastedDigitsChangeNothing", L"num", L"", L"123456789012", L"", false},
        Case{"PasteLongerThanTheRestIsRefusedWhole", L"num", L"1234567890", L"12", L"123-4567-890", false},
        Case{"PersonalLinkGivesTheNameWithoutTheAttribute", L"num", L"", L"HTTPS://h/my/Alice.B", L"alice.b", true},
        Case{"PersonalLinkWithoutANameIsNumeric", L"vanity", L"", L"https://h/my/", L"", false},
        Case{"BareNameWithoutVanityKeepsOnlyDigits", L"num", L"", L"Bob 7-1", L"71", false},
        Case{"BareNameWithVanity", L"vanity", L"", L"Bob.Smith", L"bob.smith", true},
        Case{"PasteInFrontOfDigitsRegroups", L"num", L"4567<", L"12 3", L"123-4567-", false},
        Case{"ReadOnlyRefusesTyping", L"ro", L"123", nullptr, L"", false},
        Case{"ReadOnlyRefusesPasting", L"ro", L"", L"123", L"", false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(MeetingNumberEdit, ClassSuperclassFlagsAndCaret) {
  CMeetingNumberEditUI* num = Edit(L"num");
  EXPECT_EQ(num->GetClass(), L"MeetingNumberEditUI");
  EXPECT_NE(num->GetInterface(L"Label"), nullptr);
  EXPECT_EQ(num->GetControlFlags(), 0x13u);
  EXPECT_EQ(num->GetNativeWindow(), 0u);  // made on the first focus
  const pw::hwnd native = Focus(L"num");
  ASSERT_NE(native, 0u);
  std::string cls;
  ASSERT_TRUE(pw::class_name(native, &cls));
  EXPECT_EQ(cls, "MeetingNumberEditWnd");
  EXPECT_EQ(pw::get_parent(native), host_.GetHWND());
  EXPECT_TRUE(pw::is_visible(native));
  EXPECT_TRUE(pw::style(native) & pw::ES_AUTOHSCROLL);
  // Over the control inside its padding, centred on the font's height.
  pw::rect nr, wr;
  pw::window_rect(native, &nr);
  pw::window_rect(host_.GetHWND(), &wr);
  const RECT pos = num->GetPos();
  // The native edit keeps 4 pixels free at the left and right and 3 above and below. Window
  // rectangles are in screen coordinates, so the host's own corner is subtracted before comparing
  // with the control's position.
  EXPECT_EQ(nr.left - wr.left, pos.left + 4);
  EXPECT_EQ(nr.right - wr.left, pos.right - 4);
  EXPECT_GT(nr.top - wr.top, pos.top + 3);
  // When the free height is odd, the spare pixel goes below. In a field of 30 the padding leaves
  // 24; an edit 17 high has 7 to spare, 3 above and 4 below, and the remainder of 1 makes both
  // sides of the comparison equal.
  EXPECT_EQ((nr.top - wr.top) - (pos.top + 3), (pos.bottom - 3) - (nr.bottom - wr.top) -
                                                   ((pos.bottom - pos.top - 6 - (nr.bottom - nr.top)) % 2));
  Type(native, L"1234567");
  EXPECT_EQ(NativeText(native), L"123-4567");
  // "123-4567" has 8 characters, so the caret is still behind the last digit after the hyphen was
  // put in.
  EXPECT_EQ(Caret(native), 8u);
  // The character '%' has the same code, 0x25, as the virtual key of the left arrow, so a mix-up
  // of characters and keys would show here. After it the caret is still at 0, and the next 0 goes
  // in front: 01234567 becomes 012-3456-7 with the caret at 1.
  Type(native, L"<\x25");  // Home, then a '%' that is swallowed
  Type(native, L"0");
  EXPECT_EQ(NativeText(native), L"012-3456-7");
  EXPECT_EQ(Caret(native), 1u);
  // The focus moving to another control hides the native edit; the control keeps the text.
  Focus(L"plain");
  EXPECT_FALSE(pw::is_visible(native));
  EXPECT_EQ(num->GetText(), L"012-3456-7");
  // Disabling takes away all the control's flags, so it can no longer be reached as a tab stop.
  num->SetEnabled(false);
  EXPECT_EQ(num->GetControlFlags(), 0u);
  EXPECT_EQ(num->GetButtonState(), 0u);
  // Without a fixed height the field is its font's height plus 6.
  CMeetingNumberEditUI loose;
  // This control was never put into a window. A result above 6 shows that it still finds a font
  // with a height to add to the margin.
  EXPECT_GT(loose.EstimateSize(SIZE{100, 100}).cy, 6);
}

TEST_F(MeetingNumberEdit, TextSetByTheProgramChoosesTheModeUnformatted) {
  CMeetingNumberEditUI* v = Edit(L"vanity");
  const pw::hwnd native = Focus(L"vanity");
  v->SetText(L"room.name");
  EXPECT_EQ(NativeText(native), L"room.name");
  EXPECT_TRUE(v->IsVanityMode());
  // The limit follows the mode: 40 characters for a name, 11 digits for a number. Hyphens are not
  // counted in the 11, as 123-4567-8901 is 13 characters long.
  EXPECT_EQ(v->GetCurrentMaxLength(), 40);
  // The link also starts with a letter, yet it leaves the field numeric. A paste would have cut it
  // down to its last segment; SetText keeps it whole.
  v->SetText(L"https://h/j/1");
  EXPECT_FALSE(v->IsVanityMode());
  EXPECT_EQ(v->GetCurrentMaxLength(), 11);
  EXPECT_EQ(NativeText(native), L"https://h/j/1");  // not formatted
  // Without vanity a name leaves the mode alone.
  CMeetingNumberEditUI* num = Edit(L"num");
  Focus(L"num");
  num->SetText(L"abc");
  EXPECT_FALSE(num->IsVanityMode());
  // The selection covers "abc", so the replacement leaves exactly "42" instead of adding to the
  // old text.
  num->SetSelAll();
  num->SetReplaceSel(L"42");
  EXPECT_EQ(num->GetText(), L"42");
}

TEST_F(MeetingNumberEdit, PasteReadsTheClipboardBlockByItsStoredSize) {
  const pw::hwnd native = Focus(L"num");
  SetClipboard(L"12345", false);  // no terminator in the block
  pw::post_message(native, pw::WM_PASTE, 0, 0);
  Pump();
  // All five digits arrive and nothing after them. With no terminator to stop at, the reader has
  // to take the length from the size of the block.
  EXPECT_EQ(NativeText(native), L"123-45");
  EXPECT_EQ(Caret(native), 6u);
  // Ctrl+V pastes through the same rules: the whole text selected and replaced.
  SetClipboard(L"https://h/j/98765?pwd=x");
  // These two characters are what Ctrl+A and Ctrl+V produce. The paste replaces the selected
  // 123-45, and the link gives 98765, its last path segment without the query.
  Type(native, L"\x01\x16");
  EXPECT_EQ(NativeText(native), L"987-65");
  // An empty clipboard pastes nothing.
  ASSERT_TRUE(pw::open_clipboard(0));
  // The clipboard is left without any text format, a different case from a block that holds an
  // empty string.
  ASSERT_TRUE(pw::empty_clipboard());
  ASSERT_TRUE(pw::close_clipboard());
  pw::post_message(native, pw::WM_PASTE, 0, 0);
  Pump();
  EXPECT_EQ(NativeText(native), L"987-65");
}

TEST_F(MeetingNumberEdit, PasswordShowsAndReportsStars) {
  CMeetingNumberEditUI* p = Edit(L"pw");
  const pw::hwnd native = Focus(L"pw");
  EXPECT_TRUE(pw::style(native) & pw::ES_PASSWORD);
  EXPECT_TRUE(pw::style(native) & pw::ES_NUMBER);
  Type(native, L"1234");
  // Masking concerns the display only: GetText still returns what was typed, and GetDisplayText
  // gives one star per character.
  EXPECT_EQ(p->GetText(), L"1234");
  EXPECT_EQ(p->GetDisplayText(), L"****");
  std::vector<std::wstring> drawn;
  // Collects every text drawn from here on. The lambda refers to the local vector, so the recorder
  // is taken off before the results are read.
  pw::set_draw_recorder_for_testing([&](const pw::draw_record& r) {
    if (r.op == "draw_text") drawn.push_back(r.text);
  });
  Focus(L"num");  // the control paints its own text again
  pw::update_window(host_.GetHWND());
  Pump();
  pw::set_draw_recorder_for_testing(nullptr);
  bool stars = false;
  for (const auto& t : drawn) {
    // The real text must not be drawn in any call, not even as part of a longer string, while the
    // stars have to appear at least once.
    EXPECT_EQ(t.find(L"1234"), std::wstring::npos);
    stars |= t == L"****";
  }
  EXPECT_TRUE(stars);
  // The status image that cannot be had is forgotten after the first paint.
  EXPECT_EQ(p->GetNormalImage(), L"");
}

TEST_F(MeetingNumberEdit, AccessibilityClientsHearTheTextAsShown) {
  // A switch for the whole program, not for one window. It is set before the accessible object is
  // requested, since with the switch off there is none.
  SetAccessibilityEnabled(true);
  CMeetingNumberEditUI* p = Edit(L"pw");
  const pw::hwnd native = Focus(L"pw");
  Type(native, L"1234");
  CAccProxyObject* acc = p->GetAccessibleObject();
  ASSERT_NE(acc, nullptr);
  pw::variant self;
  // An integer variant holding CHILDID_SELF asks about the object itself and not about one of its
  // children.
  self.vt = plat::winsys::VT_I4;
  self.lVal = pw::CHILDID_SELF;
  pw::variant role;
  ASSERT_EQ(acc->get_accRole(self, &role), pw::S_OK);
  EXPECT_EQ(role.lVal, pw::ROLE_SYSTEM_TEXT);
  // The caller owns the strings these methods return. This copies one by its stored length, frees
  // it, and turns null into an empty string.
  auto take = [](pw::bstr b) {
    std::wstring out = b ? std::wstring(b, plat::winsys::sys_string_len(b)) : std::wstring();
    plat::winsys::sys_free_string(b);
    return out;
  };
  pw::bstr name = nullptr, value = nullptr;
  ASSERT_EQ(acc->get_accName(self, &name), pw::S_OK);
  EXPECT_EQ(take(name), L"****");
  ASSERT_EQ(acc->get_accValue(self, &value), pw::S_OK);
  EXPECT_EQ(take(value), L"****");
  pw::variant state;
  ASSERT_EQ(acc->get_accState(self, &state), pw::S_OK);
  // Protected is a rich edit's state; the field reports the focus of its native edit.
  EXPECT_FALSE(static_cast<uint32_t>(state.lVal) & pw::STATE_SYSTEM_PROTECTED);
  EXPECT_TRUE(static_cast<uint32_t>(state.lVal) & pw::STATE_SYSTEM_FOCUSED);
  // A plain field tells its text as it is.
  Edit(L"num")->SetText(L"123-4");
  pw::bstr plain = nullptr;
  // The same query on a field without password masking returns the text with its hyphen, so the
  // stars come from the masking and not from the accessible object in general.
  ASSERT_EQ(Edit(L"num")->GetAccessibleObject()->get_accName(self, &plain), pw::S_OK);
  EXPECT_EQ(take(plain), L"123-4");
}

TEST_F(MeetingNumberEdit, EnterAndDownNotifyAndStayOutOfTheEdit) {
  const pw::hwnd native = Focus(L"num");
  Type(native, L"12");
  // Typing "12" has already left notifications; they are dropped so the comparison covers the two
  // keys alone.
  host_.notes.clear();
  pw::post_message(native, pw::WM_KEYDOWN, pw::VK_RETURN, 0);
  pw::post_message(native, pw::WM_KEYDOWN, pw::VK_DOWN, 0);
  Pump();
  // Comparing the whole vector also shows that neither key changed the text, as that would have
  // added a "textchanged".
  EXPECT_EQ(host_.notes, (std::vector<std::wstring>{L"return:num", L"win_down_arrow_pressed:num"}));
  EXPECT_EQ(NativeText(native), L"12");
  EXPECT_EQ(Caret(native), 2u);
  // Typing tells the window: one "textchanged" per change of the native text.
  host_.notes.clear();
  Type(native, L"3");
  // "12" becomes "123", which needs no hyphen yet, so the native text changes just once.
  EXPECT_EQ(host_.notes, (std::vector<std::wstring>{L"textchanged:num"}));
  host_.notes.clear();
  Type(native, L"4");  // the digit goes in, then the text is regrouped
  // The text first becomes "1234" and is then set to "123-4", which makes two changes for one key.
  EXPECT_EQ(host_.notes, (std::vector<std::wstring>{L"textchanged:num", L"textchanged:num"}));
}

TEST_F(MeetingNumberEdit, EmptyFieldShowsThePromptInGrey) {
  struct seen {
    // The window tells whether the host or the native edit drew the prompt; both draw the same
    // words in the same colour.
    pw::hwnd window;
    uint32_t colour;
  };
  std::vector<seen> prompts;
  pw::set_draw_recorder_for_testing([&](const pw::draw_record& r) {
    if (r.op == "draw_text" && r.text == L"Meeting ID") prompts.push_back(seen{r.window, r.colour});
  });
  pw::invalidate_rect(host_.GetHWND(), nullptr, false);
  pw::update_window(host_.GetHWND());
  Pump();
  // Guards the call to back() below, which needs at least one entry.
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back().colour, pw::rgb(0x80, 0x80, 0x80));  // painted by the control
  // Dropped so that the second check cannot be met by a prompt drawn before the field had the
  // focus.
  prompts.clear();
  const pw::hwnd native = Focus(L"num");
  pw::update_window(native);
  Pump();
  bool in_native = false;
  for (const seen& s : prompts) in_native |= s.window == native && s.colour == pw::rgb(0x80, 0x80, 0x80);
  EXPECT_TRUE(in_native);  // and by the native edit while it is empty
  pw::set_draw_recorder_for_testing(nullptr);
  // The native edit's background follows "nativebkcolor".
  const pw::hwnd v = Focus(L"vanity");
  pw::update_window(v);
  Pump();
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(v, &px, &width, &height));
  // Reads the middle row, second pixel from the right, far from the caret at the left edge. The
  // mask removes the alpha byte, so "#FFE0F0FF" is compared as 0xE0F0FF.
  EXPECT_EQ(px[size_t(height / 2) * size_t(width) + size_t(width) - 2] & 0xFFFFFFu, 0xE0F0FFu);  // the caret is at 0
}

TEST_F(MeetingNumberEdit, TapsAskForTheOnScreenKeyboard) {
  // The list of requests is kept for the whole program, so entries from earlier tests have to go
  // first.
  pw::clear_on_screen_keyboard_requests_for_testing();
  const pw::hwnd native = Focus(L"num");
  pw::post_message(native, pw::WM_LBUTTONUP, 0, Lp(2, 2));
  Pump();
  // A tap that lands on a control that takes no text asks the keyboard away.
  const RECT rest = host_.pm.FindControl(L"rest")->GetPos();
  pw::rect nr, wr;
  pw::window_rect(native, &nr);
  pw::window_rect(host_.GetHWND(), &wr);
  // The message is sent to the native edit, so its coordinates count from that window's corner.
  // Subtracting the edit's top inside the host turns a point 5 pixels into "rest" into the edit's
  // terms: with "rest" at 150 and the edit at 7, y is 148.
  pw::post_message(native, pw::WM_LBUTTONUP, 0, Lp(2, rest.top + 5 - (nr.top - wr.top)));
  Pump();
  auto r = pw::on_screen_keyboard_requests_for_testing();
  // Exactly two, one per tap: giving the field the focus through the host asked for nothing by
  // itself.
  ASSERT_EQ(r.size(), 2u);
  // The request names the host window although the tap went to the native edit.
  EXPECT_EQ(r[0].window, host_.GetHWND());
  EXPECT_TRUE(r[0].show);
  EXPECT_FALSE(r[1].show);
  // A read-only field asks for none.
  pw::clear_on_screen_keyboard_requests_for_testing();
  const pw::hwnd ro = Focus(L"ro");
  pw::post_message(ro, pw::WM_LBUTTONUP, 0, Lp(2, 2));
  Pump();
  EXPECT_TRUE(pw::on_screen_keyboard_requests_for_testing().empty());
}

// The window's screenshot (xwd -id, converted to RGB bytes by ImageMagick).
bool Screenshot(const std::string& display, const std::string& xid, std::vector<uint8_t>* rgb) {
  // The dump goes through two files. The second holds bare bytes without a header, three per
  // pixel, so its size must be width times height times 3: 360000 for a 400 by 300 window.
  const std::string xwd = tqn::test::tmp_path("mne.xwd"), raw = tqn::test::tmp_path("mne.rgb");
  if (tqn::test::run_program({XWD, "-display", display, "-id", xid, "-out", xwd}) != 0) return false;
  if (tqn::test::run_program({CONVERT, xwd, "-depth", "8", "rgb:" + raw}) != 0) return false;
  *rgb = tqn::test::read_bytes(raw);
  return true;
}

// Does not use the fixture, whose window would be created before the switch to the X display. The
// host here is made after that switch and destroyed before the connection is closed.
TEST(MeetingNumberEditX11, TheScreenShowsTheSurface) {
  tqn::test::xvfb_options o;
  o.name = "mne-x11";
  tqn::test::xvfb_server x(XVFB, o);
  ASSERT_FALSE(x.display().empty()) << x.error();
  // The later tests of this program draw in memory: the connection closes before the server stops.
  struct LeaveX11 {
    // Locals are destroyed in reverse order: the host first, then this object, then the server.
    // Declaring it between the other two is what gives that order, also when an assertion leaves
    // the test early.
    ~LeaveX11() { pw::leave_x11_display(); }
  } leave_x11;
  ASSERT_TRUE(pw::use_x11_display(x.display()));
  Host host;
  ASSERT_NE(host.Create(0, L"t", WS_POPUP, 0, 0, 0, 400, 300), 0u);
  host.ShowWindow();
  Pump();
  auto* num = static_cast<CMeetingNumberEditUI*>(host.pm.FindControl(L"num"));
  // The texts are set without giving any field the focus, so no native edit is created and the
  // controls paint them on the host's own surface.
  num->SetText(L"123-4567-8901");
  static_cast<CMeetingNumberEditUI*>(host.pm.FindControl(L"pw"))->SetText(L"1234");
  pw::invalidate_rect(host.GetHWND(), nullptr, false);
  pw::update_window(host.GetHWND());
  Pump();
  ASSERT_GT(host.pm.GetPaintCount(), 0);
  const unsigned long xid = pw::x11_window_id(host.GetHWND());
  ASSERT_NE(xid, 0u);
  pw::x11_sync();
  std::vector<uint32_t> surface;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(host.GetHWND(), &surface, &width, &height));
  ASSERT_EQ(width, 400);
  ASSERT_EQ(height, 300);
  // Equal within 2 per channel (the frame may still be on its way when the first is taken).
  bool same = false;
  std::vector<uint8_t> shot;
  for (int attempt = 0; attempt < 20 && !same; ++attempt) {
    if (attempt > 0) {
      Pump();
      pw::x11_sync();
    }
    ASSERT_TRUE(Screenshot(x.display(), std::to_string(xid), &shot));
    ASSERT_EQ(shot.size(), size_t(width) * size_t(height) * 3);
    // Starts again at true for each attempt. A late frame makes an attempt fail, and the next one
    // compares a new screenshot with the same stored surface.
    same = true;
    // Stops at the first pixel that differs. A surface pixel has red in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7, so the shift of 16 - 8 * c matches the byte order of the
    // screenshot.
    for (size_t i = 0; i < size_t(width) * size_t(height) && same; ++i)
      for (int c = 0; c < 3; ++c)
        same &= std::abs(int(shot[i * 3 + size_t(c)]) - int((surface[i] >> (16 - 8 * c)) & 0xFF)) <= 2;
  }
  EXPECT_TRUE(same);
  // The field's text is drawn: dark pixels inside the first field, none in the empty third.
  auto dark_in = [&](const RECT& r) {
    int n = 0;
    for (int yy = r.top; yy < r.bottom; ++yy)
      for (int xx = r.left; xx < r.right; ++xx) n += (surface[size_t(yy) * size_t(width) + size_t(xx)] & 0xFF) < 0x60;
    return n;
  };
  EXPECT_GT(dark_in(num->GetPos()), 20);
  // "plain" has neither text nor a prompt, so a single dark pixel would mean something was drawn
  // there that should not be.
  EXPECT_EQ(dark_in(host.pm.FindControl(L"plain")->GetPos()), 0);
  pw::destroy_window(host.GetHWND());
  Pump();
}

}  // namespace
