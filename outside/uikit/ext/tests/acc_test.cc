// The kit's controls seen by an accessibility client: proxies handed out on WM_GETOBJECT by
// their window's object ids, their roles, names, states, values and children, the configured
// roles, held proxies of destroyed controls, the process-wide switch and the WinEvents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outside/uikit/UIlib.h"
#include "outside/uikit/ext/acc_proxy.h"
#include "platform/win/accessible.h"

namespace pw = plat::win;
namespace ws = plat::winsys;
using namespace DuiLib;

namespace {

// Supplies the controls the tests look up by name. Some values matter to the checks: progress at
// 50 of 200 must read 25%, "abcd" must give four mask characters, and "badrole" carries a word the
// role table does not know.
const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,600">
  <VerticalLayout name="root">
    <Label name="label" text="Hello" height="20"/>
    <Text name="link" showhtml="true" text="Read {a}the terms{/a} <b>now</b>" height="20"/>
    <Text name="plaintext" text="No links" height="20"/>
    <Button name="button" text="Go" height="20"/>
    <Option name="option" text="One" height="20" selected="true"/>
    <CheckBox name="check" text="Two" height="20"/>
    <Edit name="edit" text="typed" height="20"/>
    <Edit name="password" password="true" text="abcd" height="20"/>
    <RichEdit name="rich" password="true" text="xy" height="20"/>
    <Progress name="progress" min="0" max="200" value="50" height="10"/>
    <Slider name="slider" min="0" max="10" value="5" height="10"/>
    <HorizontalLayout name="box" height="30">
      <Control name="c1" text="first"/>
      <Control name="c2" tooltip="second tip"/>
      <Label name="c3" text="third"/>
    </HorizontalLayout>
    <GroupBox name="group" height="10"/>
    <List name="list" height="40">
      <ListLabelElement name="item" text="Item" height="20"/>
    </List>
    <Combo name="combo" height="20"/>
    <TileLayout name="tiles" height="10"/>
    <Label name="rolelabel" text="R" customize_acc_role="PushButton" height="10"/>
    <VerticalLayout name="rolebox" customize_acc_role="pushbutton" height="10"/>
    <Button name="badrole" customize_acc_role="bogus" height="10"/>
    <Control name="plain" height="10"/>
  </VerticalLayout>
</Window>)";

// A kit window built from a skin; it records its notifications and may answer the queries.
class AccWindow : public CWindowWnd, public INotifyUI {
 public:
  // The skin is copied here and parsed in WM_CREATE, so there are no controls to find before
  // Create has been called.
  explicit AccWindow(const char* skin = kSkin) : m_skin(skin) {}

  const wchar_t* GetWindowClassName() const override { return L"UikitAccTestWindow"; }
  void Notify(TNotifyUI& msg) override {
    // Recorded before any query is answered, as type and sender name, for example "click:button".
    notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
    // wParam is the buffer's capacity in characters and lParam its address. wcsncpy fills what is
    // left of the buffer with zeros, so older text does not show through.
    if (msg.sType == L"query_acc_name" && msg.pSender && msg.pSender->GetName() == name_answer_for) {
      std::wcsncpy(reinterpret_cast<wchar_t*>(msg.lParam), L"From the window", msg.wParam);
    }
    // Here both parameters are addresses: the first takes a flag saying that the window has
    // answered, the second the state itself.
    if (msg.sType == L"query_acc_status" && msg.pSender && msg.pSender->GetName() == status_answer_for) {
      *reinterpret_cast<uint32_t*>(msg.wParam) = 1;
      *reinterpret_cast<uint32_t*>(msg.lParam) = 0x40;
    }
    if (msg.sType == L"query_acc_value" && msg.pSender && msg.pSender->GetName() == value_answer_for) {
      std::wcsncpy(reinterpret_cast<wchar_t*>(msg.lParam), L"half", msg.wParam);
    }
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == pw::WM_CREATE) {
      // The manager needs the window before the builder can use it. The notifier is added last, so
      // notifications sent while the tree is built and attached do not reach notes.
      pm.Init(m_hWnd);
      CDialogBuilder b;
      CControlUI* root = b.CreateFromString(m_skin, nullptr, &pm);
      // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which this
      // function cannot do.
      EXPECT_NE(root, nullptr) << b.GetLastErrorMessage();
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    intptr_t r = 0;
    // The manager sees each later message first, WM_GETOBJECT included; what it does not handle
    // goes on to the base window.
    if (pm.MessageHandler(message, wparam, lparam, r)) return r;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }
  CControlUI* Find(const wchar_t* name) { return pm.FindControl(name); }
  // The proxy of a control as a client gets it: WM_GETOBJECT with the control's id.
  pw::IAccessible* Client(const wchar_t* name) {
    CControlUI* c = Find(name);
    EXPECT_NE(c, nullptr) << name;
    if (!c) return nullptr;
    // The caller owns the returned reference and must release it.
    return ClientOf(pm.GetAccObjectId(c));
  }
  // Goes through the system's call instead of asking the control, so the id lookup, the window's
  // reply and its conversion to an interface are tested together. The result is null when the call
  // fails and leaves acc alone.
  pw::IAccessible* ClientOf(int32_t object_id) {
    pw::IAccessible* acc = nullptr;
    const pw::hresult hr =
        pw::accessible_object_from_window(GetHWND(), object_id, pw::IID_IAccessible, reinterpret_cast<void**>(&acc));
    EXPECT_EQ(hr, pw::S_OK) << object_id;
    return acc;
  }

  CPaintManagerUI pm;
  std::vector<std::wstring> notes;
  // Each names the one control whose query the window answers. A change takes effect at the next
  // query, so a test can compare the answers before and after.
  std::wstring name_answer_for, status_answer_for, value_answer_for;

 private:
  std::string m_skin;
};

// Accessibility calls take a child as a VT_I4 variant: 0 is the object itself, and its children
// count from 1.
pw::variant Child(int32_t n) {
  pw::variant v;
  v.vt = ws::VT_I4;
  v.lVal = n;
  return v;
}
const pw::variant kSelf = Child(pw::CHILDID_SELF);

// Takes over the string and frees it, so the caller must not use it again. Null turns into an
// empty string; a test that has to tell the two apart reads the bstr itself.
std::wstring Take(pw::bstr s) {
  std::wstring out = s ? std::wstring(s, ws::sys_string_len(s)) : std::wstring();
  ws::sys_free_string(s);
  return out;
}

// Keeps two outcomes apart from a real role: -1 is a failed call, 0 a successful call that gave no
// number.
int32_t RoleOf(pw::IAccessible* acc, const pw::variant& child = kSelf) {
  pw::variant role;
  if (acc->get_accRole(child, &role) != pw::S_OK) return -1;
  return role.vt == ws::VT_I4 ? role.lVal : 0;
}

// The tests mostly compare the whole word, so an unexpected extra flag fails just as a missing one
// does.
uint32_t StateOf(pw::IAccessible* acc) {
  pw::variant state;
  EXPECT_EQ(acc->get_accState(kSelf, &state), pw::S_OK);
  return static_cast<uint32_t>(state.lVal);
}

std::wstring NameOf(pw::IAccessible* acc) {
  pw::bstr name = nullptr;
  EXPECT_EQ(acc->get_accName(kSelf, &name), pw::S_OK);
  return Take(name);
}

// The value starts as null, so it can be taken and freed even after a call that failed without
// writing it. hr_out is for tests that expect a refusal.
std::wstring ValueOf(pw::IAccessible* acc, pw::hresult* hr_out = nullptr, const pw::variant& child = kSelf) {
  pw::bstr value = nullptr;
  const pw::hresult hr = acc->get_accValue(child, &value);
  if (hr_out) *hr_out = hr;
  return Take(value);
}

class AccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch is process-wide, so it is set before the window exists and again in TearDown;
    // otherwise the test that turns it off would leave it off for the tests after it.
    SetAccessibilityEnabled(true);
    // The window is created without being shown. Tests that expect focus or state events must show
    // it first.
    ASSERT_NE(w.Create(0, L"Accessible window", WS_POPUP, 0, 10, 20, 400, 600), 0u);
    // Drops whatever events creating the window raised, so a test counts only its own.
    pw::clear_win_events_for_testing();
  }
  void TearDown() override { SetAccessibilityEnabled(true); }
  AccWindow w;
};

// Follows the parent chain from a label to the root proxy and from there to the window's standard
// object, and checks identity as well as roles.
TEST_F(AccTest, RootProxyIsTheWindowByTitle) {
  pw::IAccessible* root = w.ClientOf(pw::OBJID_CLIENT);
  ASSERT_NE(root, nullptr);
  // Comparing as void* holds only while the proxy's IAccessible base lies at the start of the
  // object.
  EXPECT_EQ(static_cast<void*>(root), static_cast<void*>(w.Find(L"root")->GetAccessibleObject()));
  EXPECT_EQ(RoleOf(root), pw::ROLE_SYSTEM_WINDOW);
  EXPECT_EQ(NameOf(root), L"Accessible window");
  // Its parent is the window's own standard object.
  pw::IDispatch* parent = nullptr;
  ASSERT_EQ(root->get_accParent(&parent), pw::S_OK);
  pw::IAccessible* window = nullptr;
  // The parent comes back as IDispatch, so its accessible interface has to be asked for. That adds
  // a second reference, and both are released below.
  ASSERT_EQ(parent->QueryInterface(pw::IID_IAccessible, reinterpret_cast<void**>(&window)), pw::S_OK);
  EXPECT_EQ(RoleOf(window), pw::ROLE_SYSTEM_WINDOW);
  window->Release();
  parent->Release();
  // A control's parent is its parent control's proxy.
  pw::IAccessible* label = w.Client(L"label");
  ASSERT_EQ(label->get_accParent(&parent), pw::S_OK);
  // The cast without QueryInterface works because IAccessible derives from IDispatch and this
  // parent is one of the kit's own proxies.
  EXPECT_EQ(static_cast<void*>(static_cast<pw::IAccessible*>(parent)), static_cast<void*>(root));
  parent->Release();
  label->Release();
  root->Release();
  // Each reply to WM_GETOBJECT must have been collected by the client call; one left over would
  // keep its proxy referenced.
  EXPECT_EQ(pw::pending_lresults_for_testing(), 0u);
}

TEST_F(AccTest, RolesByClassAndConfiguredRoles) {
  // "link" and "plaintext" are the same element; the {a} part in the text is what makes the first
  // a link. "badrole" is a Button, so its push-button role comes from its class and not from the
  // unknown word.
  const struct {
    const wchar_t* name;
    int32_t role;
  } cases[] = {
      {L"label", pw::ROLE_SYSTEM_STATICTEXT},    {L"link", pw::ROLE_SYSTEM_LINK},
      {L"plaintext", pw::ROLE_SYSTEM_STATICTEXT}, {L"button", pw::ROLE_SYSTEM_PUSHBUTTON},
      {L"option", pw::ROLE_SYSTEM_RADIOBUTTON},  {L"check", pw::ROLE_SYSTEM_CHECKBUTTON},
      {L"edit", pw::ROLE_SYSTEM_TEXT},           {L"rich", pw::ROLE_SYSTEM_TEXT},
      {L"progress", pw::ROLE_SYSTEM_PROGRESSBAR}, {L"slider", pw::ROLE_SYSTEM_SLIDER},
      {L"box", pw::ROLE_SYSTEM_PANE},            {L"group", pw::ROLE_SYSTEM_GROUPING},
      {L"list", pw::ROLE_SYSTEM_LIST},           {L"item", pw::ROLE_SYSTEM_LISTITEM},
      {L"combo", pw::ROLE_SYSTEM_COMBOBOX},      {L"tiles", pw::ROLE_SYSTEM_LIST},
      {L"plain", pw::ROLE_SYSTEM_PANE},
      // "customize_acc_role" wins over any class; an unknown word leaves the class's role.
      {L"rolelabel", pw::ROLE_SYSTEM_PUSHBUTTON}, {L"rolebox", pw::ROLE_SYSTEM_PUSHBUTTON},
      {L"badrole", pw::ROLE_SYSTEM_PUSHBUTTON},
  };
  for (const auto& c : cases) {
    pw::IAccessible* acc = w.Client(c.name);
    ASSERT_NE(acc, nullptr) << c.name;
    EXPECT_EQ(RoleOf(acc), c.role) << c.name;
    acc->Release();
  }
  // A class with a role of its own answers another child with VT_EMPTY; the base refuses it.
  pw::IAccessible* label = w.Client(L"label");
  pw::variant role;
  EXPECT_EQ(label->get_accRole(Child(2), &role), pw::S_OK);
  EXPECT_EQ(role.vt, ws::VT_EMPTY);
  label->Release();
  pw::IAccessible* plain = w.Client(L"plain");
  EXPECT_EQ(plain->get_accRole(Child(2), &role), pw::E_INVALIDARG);
  pw::variant bad;
  // Child ids are numbers, so a variant of another type is an invalid argument.
  bad.vt = ws::VT_BSTR;
  EXPECT_EQ(plain->get_accRole(bad, &role), pw::E_INVALIDARG);
  // A null out pointer must give an error, not a write through it.
  EXPECT_EQ(plain->get_accRole(kSelf, nullptr), pw::E_INVALIDARG);
  plain->Release();

  CButtonUI* button = static_cast<CButtonUI*>(w.Find(L"button"));
  button->SetDropDown(true);
  pw::IAccessible* acc = w.Client(L"button");
  EXPECT_EQ(RoleOf(acc), pw::ROLE_SYSTEM_BUTTONDROPDOWN);
  acc->Release();

  // The role words: the 64 in order, without regard to case.
  EXPECT_EQ(AccRoleFromWord(L"TitleBar"), 1);
  // The numbers are the system's own role values, 43 being ROLE_SYSTEM_PUSHBUTTON. Counting starts
  // at 1, which leaves 0 free to mean an unknown word.
  EXPECT_EQ(AccRoleFromWord(L"pushbutton"), 43);
  EXPECT_EQ(AccRoleFromWord(L"button_dropdown"), 56);
  EXPECT_EQ(AccRoleFromWord(L"outlinebutton"), 64);
  EXPECT_EQ(AccRoleFromWord(L""), 0);
  // The whole word must match; a space inside it is not ignored.
  EXPECT_EQ(AccRoleFromWord(L"push button"), 0);
}

TEST_F(AccTest, NamesValuesAndStates) {
  // The link's name drops the {a} and <b> markup but keeps the words inside. Masked fields give
  // one character for each character of text: "abcd" becomes four, "xy" two.
  const struct {
    const wchar_t* name;
    const wchar_t* expected;
  } names[] = {
      {L"label", L"Hello"},  {L"link", L"Read the terms now"}, {L"c1", L"first"},
      {L"c2", L"second tip"},  // the tooltip when there is no text
      {L"password", L"****"}, {L"rich", L"**"},                 {L"edit", L"typed"},
  };
  for (const auto& c : names) {
    pw::IAccessible* acc = w.Client(c.name);
    EXPECT_EQ(NameOf(acc), c.expected) << c.name;
    acc->Release();
  }
  // A password edit reports its masked text as the value too; a progress bar its percentage.
  pw::IAccessible* pwd = w.Client(L"password");
  EXPECT_EQ(ValueOf(pwd), L"****");
  pwd->Release();
  pw::IAccessible* progress = w.Client(L"progress");
  // 50 on a scale from 0 to 200 is a quarter.
  EXPECT_EQ(ValueOf(progress), L"25%");
  pw::hresult hr = 0;
  ValueOf(progress, &hr, Child(1));
  // The refusal differs by method: a foreign child id gives E_FAIL for a progress bar's value,
  // while the base proxy's role call answers E_INVALIDARG.
  EXPECT_EQ(hr, pw::E_FAIL);
  // Set only after the percentage was read, so the same proxy shows both its own value and the
  // window's.
  w.value_answer_for = L"progress";
  EXPECT_EQ(ValueOf(progress), L"half");
  progress->Release();
  pw::IAccessible* label = w.Client(L"label");
  ValueOf(label, &hr);
  // A label's text is its name only; it has no value to report, unlike an edit.
  EXPECT_EQ(hr, pw::E_NOTIMPL);

  // Prefix, override and suffix; the window's answer first.
  CAccProxyObject* proxy = w.Find(L"label")->GetAccessibleObject();
  // This pointer is not released here, unlike the client's reference in label. Both are the same
  // proxy, so what is set through one shows through the other.
  proxy->SetNamePrefix(L"Status:");
  proxy->SetNameSuffix(L"(new)");
  // The parts are joined by single spaces.
  EXPECT_EQ(NameOf(label), L"Status: Hello (new)");
  proxy->SetNameOverride(L"Greeting");
  // The override replaces only the middle part; prefix and suffix stay around it.
  EXPECT_EQ(NameOf(label), L"Status: Greeting (new)");
  w.name_answer_for = L"label";
  // The window's answer stands alone: neither the prefix nor the suffix is added to it.
  EXPECT_EQ(NameOf(label), L"From the window");
  // A control without any text has no name.
  pw::IAccessible* plain = w.Client(L"plain");
  wchar_t stale[2] = L"x";
  pw::bstr none = stale;  // what a careless client leaves in its out variable
  ASSERT_EQ(plain->get_accName(kSelf, &none), pw::S_OK);
  // Having no name is reported as success with a null string, so the proxy must overwrite what was
  // in the variable.
  EXPECT_EQ(none, nullptr);

  // States: checked option, unavailable control, the window's answer.
  pw::IAccessible* option = w.Client(L"option");
  // Being selected makes an ordinary option checked, not focused; the tab items further down
  // report more.
  EXPECT_EQ(StateOf(option), pw::STATE_SYSTEM_CHECKED);
  w.Find(L"plain")->SetEnabled(false);
  w.Find(L"plain")->SetVisible(false);
  // The two flags are independent and add up.
  EXPECT_EQ(StateOf(plain), pw::STATE_SYSTEM_UNAVAILABLE | pw::STATE_SYSTEM_INVISIBLE);
  w.status_answer_for = L"plain";
  // The window's state replaces the computed one: the control is still disabled and hidden, yet
  // neither flag remains.
  EXPECT_EQ(StateOf(plain), 0x40u);
  pw::IAccessible* rich = w.Client(L"rich");
  // A password field tells clients that its content is protected, besides masking its name.
  EXPECT_EQ(StateOf(rich), pw::STATE_SYSTEM_PROTECTED);
  pw::IAccessible* item = w.Client(L"item");
  EXPECT_EQ(StateOf(item), 0u);
  static_cast<CListElementUI*>(w.Find(L"item"))->Select(true);
  // Selecting an ordinary list item reports focus as well, although the window's focus was never
  // set to it.
  EXPECT_EQ(StateOf(item), pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED);
  pw::IAccessible* slider = w.Client(L"slider");
  EXPECT_EQ(StateOf(slider), 0u);
  static_cast<CSliderUI*>(w.Find(L"slider"))->SetDraggable(false);
  // The slider is still enabled; being unable to drag it is enough to make it unavailable.
  EXPECT_EQ(StateOf(slider), pw::STATE_SYSTEM_UNAVAILABLE);
  for (pw::IAccessible* a : {label, plain, option, rich, item, slider}) a->Release();
}

TEST_F(AccTest, ContainerChildren) {
  pw::IAccessible* box = w.Client(L"box");
  int32_t count = -1;
  // The count starts at -1, so an answer of 0 could not pass for an untouched variable.
  ASSERT_EQ(box->get_accChildCount(&count), pw::S_OK);
  EXPECT_EQ(count, 3);
  const struct {
    int32_t n;
    pw::hresult hr;
    const wchar_t* control;  // whose proxy comes back; null: the box itself
  } cases[] = {{0, pw::S_OK, nullptr}, {1, pw::S_OK, L"c1"}, {3, pw::S_OK, L"c3"},
               {4, pw::E_INVALIDARG, nullptr}, {-1, pw::E_INVALIDARG, nullptr}};
  // Covers both ends of the range: 0 is the box itself, 1 and 3 are its first and last child, and
  // 4 and -1 lie just outside.
  for (const auto& c : cases) {
    pw::IDispatch* child = nullptr;
    EXPECT_EQ(box->get_accChild(Child(c.n), &child), c.hr) << c.n;
    if (c.hr != pw::S_OK) {
      // A refused call must leave no pointer behind, which is why this branch has nothing to
      // release.
      EXPECT_EQ(child, nullptr);
      continue;
    }
    CControlUI* expected = c.control ? w.Find(c.control) : w.Find(L"box");
    EXPECT_EQ(static_cast<void*>(static_cast<pw::IAccessible*>(child)),
              static_cast<void*>(expected->GetAccessibleObject()))
        << c.n;
    child->Release();
  }
  // A control that is no container has no children.
  pw::IAccessible* label = w.Client(L"label");
  ASSERT_EQ(label->get_accChildCount(&count), pw::S_OK);
  EXPECT_EQ(count, 0);
  pw::IDispatch* child = nullptr;
  // With no children, even the first child id is out of range.
  EXPECT_EQ(label->get_accChild(Child(1), &child), pw::E_INVALIDARG);
  label->Release();
  box->Release();
}

TEST_F(AccTest, DefaultActionActivates) {
  pw::IAccessible* button = w.Client(L"button");
  w.notes.clear();
  EXPECT_EQ(button->accDoDefaultAction(kSelf), pw::S_OK);
  // The click is already in the notes when the call returns. Comparing the whole vector also rules
  // out further notifications.
  EXPECT_EQ(w.notes, std::vector<std::wstring>{L"click:button"});
  w.notes.clear();
  EXPECT_EQ(button->accDoDefaultAction(Child(1)), pw::S_OK);  // another child: nothing
  EXPECT_TRUE(w.notes.empty());
  button->Release();
  pw::IAccessible* label = w.Client(L"label");
  // A label has nothing to activate, so it refuses the action instead of silently succeeding.
  EXPECT_EQ(label->accDoDefaultAction(kSelf), pw::E_NOTIMPL);
  label->Release();
}

TEST_F(AccTest, HeldProxyOfADestroyedControlIsNotConnected) {
  // The client's reference keeps the proxy alive after its control is gone. Each method then has
  // to notice the loss before it reaches for the control.
  pw::IAccessible* acc = w.Client(L"c3");
  ASSERT_NE(acc, nullptr);
  // Taken before the removal, because afterwards the control can no longer be found by name.
  const int32_t id = w.pm.GetAccObjectId(w.Find(L"c3"));
  auto* box = static_cast<CContainerUI*>(w.Find(L"box"));
  ASSERT_TRUE(box->Remove(w.Find(L"c3")));
  const pw::hresult gone = pw::CO_E_OBJNOTCONNECTED;
  pw::variant v;
  pw::bstr s = nullptr;
  int32_t n = 0, l = 0, t = 0, wd = 0, h = 0;
  pw::IDispatch* d = nullptr;
  uint32_t u = 0;
  // The calls below cover methods with and without support on a live control. They must all give
  // the same error, so the connection has to be checked before arguments or support.
  EXPECT_EQ(acc->get_accParent(&d), gone);
  EXPECT_EQ(acc->get_accChildCount(&n), gone);
  EXPECT_EQ(acc->get_accChild(kSelf, &d), gone);
  EXPECT_EQ(acc->get_accName(kSelf, &s), gone);
  EXPECT_EQ(acc->get_accValue(kSelf, &s), gone);
  EXPECT_EQ(acc->get_accDescription(kSelf, &s), gone);
  EXPECT_EQ(acc->get_accRole(kSelf, &v), gone);
  EXPECT_EQ(acc->get_accState(kSelf, &v), gone);
  EXPECT_EQ(acc->get_accHelp(kSelf, &s), gone);
  EXPECT_EQ(acc->get_accHelpTopic(&s, kSelf, &n), gone);
  EXPECT_EQ(acc->get_accKeyboardShortcut(kSelf, &s), gone);
  EXPECT_EQ(acc->get_accFocus(&v), gone);
  EXPECT_EQ(acc->get_accSelection(&v), gone);
  EXPECT_EQ(acc->get_accDefaultAction(kSelf, &s), gone);
  EXPECT_EQ(acc->accSelect(1, kSelf), gone);
  EXPECT_EQ(acc->accLocation(&l, &t, &wd, &h, kSelf), gone);
  EXPECT_EQ(acc->accNavigate(1, kSelf, &v), gone);
  EXPECT_EQ(acc->accHitTest(0, 0, &v), gone);
  EXPECT_EQ(acc->accDoDefaultAction(kSelf), gone);
  // The null string does not matter here: the lost connection is reported first.
  EXPECT_EQ(acc->put_accName(kSelf, nullptr), gone);
  EXPECT_EQ(acc->put_accValue(kSelf, nullptr), gone);
  EXPECT_EQ(acc->GetTypeInfoCount(&u), gone);
  // The window no longer knows the id.
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, id), 0);
  // Releasing must still work without the control.
  acc->Release();
}

TEST_F(AccTest, GetObjectAnswersOnlyIdsOfItsOwnTree) {
  // Ids never handed out, below and above the range, and a control of another window.
  AccWindow other;
  // The second window uses the same skin, so its controls have the same names and may well have
  // the same ids.
  ASSERT_NE(other.Create(0, L"Other", WS_POPUP, 0, 0, 0, 100, 100), 0u);
  const int32_t foreign = other.pm.GetAccObjectId(other.Find(L"label"));
  const int32_t own = w.pm.GetAccObjectId(w.Find(L"label"));
  EXPECT_NE(foreign, 0);
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, 0x7FFF0000), 0);
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, 0x100), 0);
  // The unsigned literal reaches a 64-bit parameter zero-extended, whereas the int32_t ids
  // elsewhere are sign-extended when negative.
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, static_cast<intptr_t>(0xBFFF0001u)), 0);
  // The window frame's object is not the kit's to answer, so the window must return 0 for it.
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, pw::OBJID_WINDOW), 0);
  // Were the numbers equal, this window would rightly answer with its own label, so the refusal
  // can be tested only when they differ.
  if (foreign != own) {
    EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, foreign), 0);
  }
  // Ids are per window: the same number names each window's own control.
  EXPECT_EQ(w.pm.FindAccObject(own), w.Find(L"label"));
  EXPECT_GE(static_cast<uint32_t>(own), CPaintManagerUI::kAccIdFirst);
  // Asking twice must give the same number, or a client could not match an event to a control it
  // already knows.
  EXPECT_EQ(w.pm.GetAccObjectId(w.Find(L"label")), own);
  // The refused requests must not have produced replies that nobody collects.
  EXPECT_EQ(pw::pending_lresults_for_testing(), 0u);
}

TEST_F(AccTest, WinEventsNameControlsByTheirIds) {
  // Focus and state events need a visible window. The record is cleared after showing it, so
  // events from the showing itself do not count.
  w.ShowWindow(true);
  pw::clear_win_events_for_testing();
  CControlUI* edit = w.Find(L"edit");
  CControlUI* label = w.Find(L"label");
  auto* check = static_cast<CCheckBoxUI*>(w.Find(L"check"));
  w.pm.SetFocus(check);
  check->SetCheck(true);
  label->SetText(L"Changed");
  edit->SetText(L"other");
  const pw::hwnd h = w.GetHWND();
  const int32_t check_id = w.pm.GetAccObjectId(check);
  // The first entry comes from SetFocus and the next two from SetCheck. A label's text is its name
  // and an edit's text its value, hence the two different events at the end.
  const std::vector<pw::win_event_record> expected = {
      {pw::EVENT_OBJECT_FOCUS, h, check_id, 0},
      {pw::EVENT_OBJECT_FOCUS, h, check_id, 0},  // a focused option's state change is preceded by focus
      {pw::EVENT_OBJECT_STATECHANGE, h, check_id, 0},
      {pw::EVENT_OBJECT_NAMECHANGE, h, w.pm.GetAccObjectId(label), 0},
      {pw::EVENT_OBJECT_VALUECHANGE, h, w.pm.GetAccObjectId(edit), 0},
  };
  const auto got = pw::win_events_for_testing();
  // Fatal on purpose: the loop indexes both vectors by the same number.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].event, expected[i].event) << i;
    EXPECT_EQ(got[i].window, expected[i].window) << i;
    EXPECT_EQ(got[i].object_id, expected[i].object_id) << i;
    EXPECT_EQ(got[i].child, 0) << i;
  }
  // A client finds the control by the event's id.
  pw::IAccessible* acc = w.ClientOf(got[0].object_id);
  EXPECT_EQ(RoleOf(acc), pw::ROLE_SYSTEM_CHECKBUTTON);
  pw::variant focus;
  ASSERT_EQ(acc->get_accFocus(&focus), pw::S_OK);
  // A number here means that the control itself has the focus.
  EXPECT_EQ(focus.vt, ws::VT_I4);
  acc->Release();

  // The raisers stay quiet while the window is hidden; a text change is still told.
  w.ShowWindow(false);
  pw::clear_win_events_for_testing();
  w.pm.SetFocus(w.Find(L"button"));
  label->SetText(L"Again");
  const auto hidden = pw::win_events_for_testing();
  // The focus change to the button adds nothing, so the one event left is the label's.
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].event, pw::EVENT_OBJECT_NAMECHANGE);
}

TEST_F(AccTest, SwitchedOffThereAreNoProxiesAndNoEvents) {
  w.ShowWindow(true);
  SetAccessibilityEnabled(false);
  pw::clear_win_events_for_testing();
  // No proxy is handed out for a control at all, not even to code inside the process.
  EXPECT_EQ(w.Find(L"label")->GetAccessibleObject(), nullptr);
  EXPECT_EQ(w.Find(L"root")->GetAccessibleObject(), nullptr);
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, pw::OBJID_CLIENT), 0);
  EXPECT_EQ(pw::send_message(w.GetHWND(), pw::WM_GETOBJECT, 0, w.pm.GetAccObjectId(w.Find(L"label"))), 0);
  w.pm.SetFocus(w.Find(L"option"));
  // The option starts out selected, so this is a real change and would otherwise be worth an
  // event.
  static_cast<COptionUI*>(w.Find(L"option"))->Selected(false);
  w.Find(L"label")->SetText(L"Quiet");
  EXPECT_TRUE(pw::win_events_for_testing().empty());
  // A client still gets the window's standard object.
  pw::IAccessible* standard = nullptr;
  ASSERT_EQ(pw::accessible_object_from_window(w.GetHWND(), pw::OBJID_CLIENT, pw::IID_IAccessible,
                                              reinterpret_cast<void**>(&standard)),
            pw::S_OK);
  // When the window answers 0 the system supplies its own object, whose role is client; the kit's
  // root proxy would say window.
  EXPECT_EQ(RoleOf(standard), pw::ROLE_SYSTEM_CLIENT);
  standard->Release();
}

TEST_F(AccTest, LocationAndHitTestInScreenCoordinates) {
  pw::IAccessible* acc = w.Client(L"label");
  const RECT& pos = w.Find(L"label")->GetPos();
  RECT wr;
  ASSERT_TRUE(pw::window_rect(w.GetHWND(), &wr));
  int32_t l = 0, t = 0, wd = 0, h = 0;
  ASSERT_EQ(acc->accLocation(&l, &t, &wd, &h, kSelf), pw::S_OK);
  pw::point origin{0, 0};
  // Mapping the client origin to the screen (window 0) gives the offset between the control's
  // client rectangle and the screen coordinates a client works in.
  pw::map_window_points(w.GetHWND(), 0, &origin, 1);
  EXPECT_EQ(l, origin.x + pos.left);
  EXPECT_EQ(t, origin.y + pos.top);
  EXPECT_EQ(wd, pos.right - pos.left);
  EXPECT_EQ(h, pos.bottom - pos.top);
  pw::variant hit;
  // One pixel inside the top left corner is a hit.
  ASSERT_EQ(acc->accHitTest(l + 1, t + 1, &hit), pw::S_OK);
  EXPECT_EQ(hit.vt, ws::VT_I4);
  ASSERT_EQ(acc->accHitTest(l - 1, t, &hit), pw::S_OK);
  // A miss is still a successful call; only the empty variant tells it from a hit.
  EXPECT_EQ(hit.vt, ws::VT_EMPTY);
  acc->Release();
}

}  // namespace

namespace {

// Three lists for three kinds of proxy: "drop" is switched to the drop-down kind by code,
// "plainlist" stays ordinary, and "named" gets a text provider. "rowbox" holds one label, so it
// must report one child.
const char kListSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,300">
  <VerticalLayout name="root">
    <List name="drop" height="60">
      <ListLabelElement name="dropitem" text="A" height="20"/>
      <ListContainerElement name="dropbox" height="20"/>
    </List>
    <List name="plainlist" height="60">
      <ListContainerElement name="rowbox" height="20"><Label name="inrow" text="in row"/></ListContainerElement>
    </List>
    <List name="named" height="20"/>
  </VerticalLayout>
</Window>)";

// A list container element whose accessibility part names it.
class NamedRow : public CListContainerElementUI, public IAccListItemContainerImpl {
 public:
  void* GetInterface(const std::wstring& name) override {
    // The interface is the second base and has an address of its own. The cast gives exactly that
    // address, which the receiver needs when it turns the void* back.
    if (name == L"Acc_list_item_container_impl") return static_cast<IAccListItemContainerImpl*>(this);
    return CListContainerElementUI::GetInterface(name);
  }
  std::wstring GetAccName() override { return L"Row one"; }
};

class ListNames : public IListCallbackUI {
 public:
  std::wstring GetItemText(CControlUI*, int, int) override { return std::wstring(); }
  // Builds the name from the list it is given, so the test also shows that the right list was
  // passed.
  std::wstring GetAccessibleName(CControlUI* list) override { return L"Names of " + list->GetName(); }
};

TEST(AccListTest, ListKindsItemTextProvidersAndItemParts) {
  SetAccessibilityEnabled(true);
  AccWindow w(kListSkin);
  ASSERT_NE(w.Create(0, L"Lists", WS_POPUP, 0, 0, 0, 300, 300), 0u);
  // The drop-down kind is chosen when the items' proxies are made.
  static_cast<CListUI*>(w.Find(L"drop"))->GetListInfo()->nListKind = 1;
  pw::IAccessible* dropitem = w.Client(L"dropitem");
  pw::IAccessible* dropbox = w.Client(L"dropbox");
  EXPECT_NE(dynamic_cast<CAccDropListItemProxy*>(w.Find(L"dropbox")->GetAccessibleObject()), nullptr);
  EXPECT_EQ(RoleOf(dropitem), pw::ROLE_SYSTEM_LISTITEM);
  EXPECT_EQ(StateOf(dropitem), 0u);
  // The mouse event is handed straight to the control; no real pointer has to move over the
  // window.
  TEventUI enter;
  enter.Type = UIEVENT_MOUSEENTER;
  w.Find(L"dropitem")->DoEvent(enter);
  // In a drop-down list the hot item counts as focused, since the list follows the mouse.
  EXPECT_EQ(StateOf(dropitem), pw::STATE_SYSTEM_FOCUSED);  // hot
  static_cast<CListElementUI*>(w.Find(L"dropitem"))->Select(true);
  EXPECT_EQ(StateOf(dropitem), pw::STATE_SYSTEM_FOCUSED | pw::STATE_SYSTEM_SELECTED);
  static_cast<CListContainerElementUI*>(w.Find(L"dropbox"))->Select(true);
  // This row was never entered by the mouse, so it is selected without being focused. An item of
  // an ordinary list would report both.
  EXPECT_EQ(StateOf(dropbox), pw::STATE_SYSTEM_SELECTED);

  // An ordinary list's container element: its part names it, its children are its items.
  pw::IAccessible* rowbox = w.Client(L"rowbox");
  EXPECT_EQ(RoleOf(rowbox), pw::ROLE_SYSTEM_LISTITEM);
  pw::bstr name = nullptr;
  ASSERT_EQ(rowbox->get_accName(kSelf, &name), pw::S_OK);
  // Read as a raw string because NameOf could not tell null from empty.
  EXPECT_EQ(name, nullptr);  // no part: no name
  pw::hresult hr = 0;
  ValueOf(rowbox, &hr);
  EXPECT_EQ(hr, pw::E_NOTIMPL);
  int32_t count = 0;
  ASSERT_EQ(rowbox->get_accChildCount(&count), pw::S_OK);
  EXPECT_EQ(count, 1);
  // The list takes the row over when it is added, so the test does not delete it. The name is what
  // Client looks it up by.
  auto* row = new NamedRow;
  row->SetName(L"named_row");
  static_cast<CContainerUI*>(w.Find(L"plainlist"))->Add(row);
  pw::IAccessible* named_row = w.Client(L"named_row");
  EXPECT_EQ(NameOf(named_row), L"Row one");
  ValueOf(named_row, &hr);
  // Having the naming part changes the refusal as well: the row without one answered E_NOTIMPL.
  EXPECT_EQ(hr, pw::E_INVALIDARG);

  // A list with an item-text provider names itself through it, without the window's answer.
  ListNames names;
  static_cast<CListUI*>(w.Find(L"named"))->SetTextCallback(&names);
  // Offers an answer that must not be used: if the window were asked, the name below would be
  // "From the window".
  w.name_answer_for = L"named";
  pw::IAccessible* named = w.Client(L"named");
  EXPECT_NE(dynamic_cast<CAccCustomizeList*>(w.Find(L"named")->GetAccessibleObject()), nullptr);
  EXPECT_EQ(NameOf(named), L"Names of named");
  EXPECT_EQ(RoleOf(named), pw::ROLE_SYSTEM_LIST);
  pw::IAccessible* plainlist = w.Client(L"plainlist");
  // Without a text provider the list gets the ordinary list proxy.
  EXPECT_NE(dynamic_cast<CAccListPorxy*>(w.Find(L"plainlist")->GetAccessibleObject()), nullptr);
  for (pw::IAccessible* a : {dropitem, dropbox, rowbox, named_row, named, plainlist}) a->Release();
}

TEST(AccLabelTest, LabelKindsAndNativeEditFocus) {
  SetAccessibilityEnabled(true);
  AccWindow w;
  ASSERT_NE(w.Create(0, L"Labels", WS_POPUP, 0, 0, 0, 400, 600), 0u);
  pw::IAccessible* label = w.Client(L"label");
  auto* proxy = dynamic_cast<CAccLabelProxy*>(w.Find(L"label")->GetAccessibleObject());
  ASSERT_NE(proxy, nullptr);
  // The kind is set on the live proxy and governs role and state together, so the client's
  // existing pointer sees the change at once.
  proxy->SetLabelKind(CAccLabelProxy::kAlert);
  EXPECT_EQ(RoleOf(label), pw::ROLE_SYSTEM_ALERT);
  EXPECT_EQ(StateOf(label), pw::STATE_SYSTEM_ALERT_LOW);
  proxy->SetLabelKind(CAccLabelProxy::kFocusable);
  EXPECT_EQ(RoleOf(label), pw::ROLE_SYSTEM_STATICTEXT);
  // Both flags come with the kind; the label has not been given the focus.
  EXPECT_EQ(StateOf(label), pw::STATE_SYSTEM_FOCUSABLE | pw::STATE_SYSTEM_FOCUSED);
  label->Release();

  // An edit reports the focus while its native window shows over it.
  pw::IAccessible* edit = w.Client(L"edit");
  EXPECT_EQ(StateOf(edit), 0u);
  w.pm.SetFocus(w.Find(L"edit"));
  // Only the focus bit is compared, because other flags are not the point here.
  EXPECT_EQ(StateOf(edit) & pw::STATE_SYSTEM_FOCUSED, pw::STATE_SYSTEM_FOCUSED);
  w.pm.SetFocus(nullptr);
  EXPECT_EQ(StateOf(edit), 0u);
  // Typed text reaches the name masked.
  auto* pwd = static_cast<CEditUI*>(w.Find(L"password"));
  pw::IAccessible* pacc = w.Client(L"password");
  w.pm.SetFocus(pwd);
  // The native window is there because the field has just taken the focus. Without it there would
  // be nowhere to send the character.
  ASSERT_NE(pwd->GetNativeWindow(), 0u);
  pw::send_message(pwd->GetNativeWindow(), pw::WM_CHAR, L'z', 0);
  // The character went to the native window, so it must have reached the control's text: four
  // characters and one more make five.
  EXPECT_EQ(NameOf(pacc), L"*****");
  edit->Release();
  pacc->Release();
}

}  // namespace

namespace {

// The root proxy's name is taken from the nearest source: a name set by code, else the window's
// title, else that of the top-level window above it.
TEST(AccWindowTest, UntitledChildWindowGoesByItsTopLevelTitle) {
  SetAccessibilityEnabled(true);
  AccWindow top;
  ASSERT_NE(top.Create(0, L"Top title", WS_POPUP, 0, 0, 0, 300, 300), 0u);
  AccWindow child;
  ASSERT_NE(child.Create(top.GetHWND(), L"", pw::WS_CHILD, 0, 0, 0, 100, 100), 0u);
  pw::IAccessible* root = child.ClientOf(pw::OBJID_CLIENT);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NameOf(root), L"Top title");
  child.Find(L"root")->GetAccessibleObject()->SetWindowName(L"Set by code");
  // A name set by code also wins over the titles, and the held proxy shows it without being
  // fetched again.
  EXPECT_EQ(NameOf(root), L"Set by code");
  root->Release();
}

}  // namespace

// ---- the installer's own controls ----

#include "outside/uikit/ext/button_controls.h"
#include "outside/uikit/ext/layout_controls.h"
#include "outside/uikit/ext/meeting_number_edit.h"
#include "outside/uikit/ext/tab_bar.h"
#include "outside/uikit/ext/tile_item.h"

namespace {

// The two tabs share a group, so selecting one clears the other. The host starts without a window
// and the tile layout without tiles; the tests supply both.
const char kExtSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300">
  <VerticalLayout name="root">
    <HorizontalTabBar name="bar" height="30">
      <TabBarSimpleItem name="t1" group="g" width="50" selected="true" text="First"/>
      <TabBarSimpleItem name="t2" group="g" width="50" text="Second"/>
    </HorizontalTabBar>
    <MeetingNumberEdit name="num" height="30"/>
    <MeetingNumberEdit name="pw" height="30" password="true"/>
    <WinObject name="host" height="30"/>
    <TileLayout name="tiles" columns="3" height="60"/>
    <ButtonLayout name="blayout" height="30"><Label name="inlayout" text="Inside"/></ButtonLayout>
  </VerticalLayout>
</Window>)";

class AccExtTest : public ::testing::Test {
 protected:
  // The event record is not cleared here, so a test that reads events clears it first.
  void SetUp() override {
    SetAccessibilityEnabled(true);
    ASSERT_NE(w.Create(0, L"Installer controls", WS_POPUP, 0, 0, 0, 400, 300), 0u);
  }
  AccWindow w{kExtSkin};
};

TEST_F(AccExtTest, TabBarFocusEventNamesItsSelectedItem) {
  auto* bar = dynamic_cast<CHorizontalTabBarUI*>(w.Find(L"bar"));
  ASSERT_NE(bar, nullptr);
  w.ShowWindow(true);
  pw::clear_win_events_for_testing();
  // Focusing the bar goes through its NotifyAccFocus, which raises the event for the selected
  // item.
  w.pm.SetFocus(bar);
  const auto events = pw::win_events_for_testing();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].event, pw::EVENT_OBJECT_FOCUS);
  EXPECT_EQ(events[0].object_id, w.pm.GetAccObjectId(w.Find(L"t1")));
  // The bar's own id must not be used, or a client would announce the bar instead of the current
  // tab.
  EXPECT_NE(events[0].object_id, w.pm.GetAccObjectId(bar));

  pw::IAccessible* acc_bar = w.Client(L"bar");
  EXPECT_EQ(RoleOf(acc_bar), pw::ROLE_SYSTEM_PAGETABLIST);
  int32_t count = 0;
  ASSERT_EQ(acc_bar->get_accChildCount(&count), pw::S_OK);
  EXPECT_EQ(count, 2);
  pw::IAccessible* t1 = w.Client(L"t1");
  pw::IAccessible* t2 = w.Client(L"t2");
  EXPECT_EQ(RoleOf(t1), pw::ROLE_SYSTEM_PAGETAB);
  EXPECT_EQ(NameOf(t1), L"First");
  // In a focused bar only the selected item reports the focus.
  EXPECT_EQ(StateOf(t1), pw::STATE_SYSTEM_CHECKED | pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED);
  EXPECT_EQ(StateOf(t2), 0u);
  // The default action selects the second tab, and the group clears the first. The reported focus
  // moves along without any SetFocus, because items derive it from their selection.
  EXPECT_EQ(t2->accDoDefaultAction(kSelf), pw::S_OK);
  EXPECT_EQ(StateOf(t2), pw::STATE_SYSTEM_CHECKED | pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED);
  EXPECT_EQ(StateOf(t1), 0u);
  for (pw::IAccessible* a : {acc_bar, t1, t2}) a->Release();
}

TEST_F(AccExtTest, MeetingNumberEditIsATextField) {
  auto* pwd = dynamic_cast<CMeetingNumberEditUI*>(w.Find(L"pw"));
  ASSERT_NE(pwd, nullptr);
  pwd->SetText(L"1234");
  pw::IAccessible* acc = w.Client(L"pw");
  EXPECT_EQ(RoleOf(acc), pw::ROLE_SYSTEM_TEXT);
  // One mask character for each of the four digits, in the name and in the value alike.
  EXPECT_EQ(NameOf(acc), L"****");
  EXPECT_EQ(ValueOf(acc), L"****");
  pw::IAccessible* num = w.Client(L"num");
  pw::clear_win_events_for_testing();
  w.Find(L"num")->SetText(L"123-4567");
  // Text set by code is reported as it was given; the 3-4 grouping here is already in the string.
  EXPECT_EQ(ValueOf(num), L"123-4567");
  // Its text is its value: a value change names the field.
  const auto events = pw::win_events_for_testing();
  // Exactly one event, although the window was never shown: text changes are told for a hidden
  // window too.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, pw::EVENT_OBJECT_VALUECHANGE);
  EXPECT_EQ(events[0].object_id, w.pm.GetAccObjectId(w.Find(L"num")));
  EXPECT_EQ(StateOf(num), 0u);
  w.pm.SetFocus(w.Find(L"num"));
  // The native edit exists once the field has the focus, and it lies behind the focused state
  // checked next.
  ASSERT_NE(static_cast<CMeetingNumberEditUI*>(w.Find(L"num"))->GetNativeWindow(), 0u);
  EXPECT_EQ(StateOf(num) & pw::STATE_SYSTEM_FOCUSED, pw::STATE_SYSTEM_FOCUSED);
  acc->Release();
  num->Release();
}

TEST_F(AccExtTest, WindowHostShowsItsHostedWindowAsItsChild) {
  pw::IAccessible* host = w.Client(L"host");
  int32_t count = -1;
  ASSERT_EQ(host->get_accChildCount(&count), pw::S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(RoleOf(host), pw::ROLE_SYSTEM_PANE);
  // Its focus is never announced.
  w.ShowWindow(true);
  pw::clear_win_events_for_testing();
  // Called directly and with the window visible, so the silence comes from the host itself and not
  // from a hidden window.
  w.Find(L"host")->NotifyAccFocus();
  EXPECT_TRUE(pw::win_events_for_testing().empty());

  AccWindow hosted;
  ASSERT_NE(hosted.Create(0, L"Hosted", WS_POPUP, 0, 0, 0, 50, 50), 0u);
  // The attribute takes the window handle as decimal text.
  w.Find(L"host")->SetAttribute(L"winobject", std::to_wstring(hosted.GetHWND()));
  ASSERT_EQ(host->get_accChildCount(&count), pw::S_OK);
  // The proxy fetched before there was a hosted window sees it now, so the count is looked up on
  // each call.
  EXPECT_EQ(count, 1);
  // The hosted window's own object (here a kit window: its root proxy, a window by role).
  EXPECT_EQ(RoleOf(host), pw::ROLE_SYSTEM_WINDOW);
  pw::IDispatch* child = nullptr;
  ASSERT_EQ(host->get_accChild(Child(1), &child), pw::S_OK);
  EXPECT_EQ(static_cast<void*>(static_cast<pw::IAccessible*>(child)),
            static_cast<void*>(hosted.Find(L"root")->GetAccessibleObject()));
  child->Release();
  ASSERT_EQ(host->get_accChild(Child(0), &child), pw::S_OK);
  // Child 0 remains the host's own proxy, even though its role is now answered by the hosted
  // window.
  EXPECT_EQ(static_cast<void*>(static_cast<pw::IAccessible*>(child)), static_cast<void*>(host));
  child->Release();
  // There is only ever the one hosted child, so 2 is already out of range.
  EXPECT_EQ(host->get_accChild(Child(2), &child), pw::E_INVALIDARG);
  host->Release();
}

TEST_F(AccExtTest, TilesAreListItemsOfAList) {
  auto* tiles = static_cast<CTileLayoutUI*>(w.Find(L"tiles"));
  auto* tile = new CTileItemUI;
  tile->SetName(L"tile");
  // The tile joins the tree at run time, and the client can then reach it by its id like a control
  // built from the skin.
  ASSERT_TRUE(tiles->Add(tile));
  pw::IAccessible* layout = w.Client(L"tiles");
  pw::IAccessible* item = w.Client(L"tile");
  EXPECT_EQ(RoleOf(layout), pw::ROLE_SYSTEM_LIST);
  EXPECT_EQ(RoleOf(item), pw::ROLE_SYSTEM_LISTITEM);
  EXPECT_EQ(StateOf(item), 0u);
  tile->SetSelected(true);
  // As with list items, selection brings the focused flag with it.
  EXPECT_EQ(StateOf(item), pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED);
  pw::bstr name = nullptr;
  ASSERT_EQ(item->get_accName(kSelf, &name), pw::S_OK);
  // A tile without a name reports success and null, not an error.
  EXPECT_EQ(name, nullptr);
  pw::hresult hr = 0;
  ValueOf(item, &hr);
  EXPECT_EQ(hr, pw::E_NOTIMPL);
  pw::IDispatch* child = nullptr;
  ASSERT_EQ(layout->get_accChild(Child(1), &child), pw::S_OK);
  // The layout's child and the tile fetched by its id must be one and the same proxy, not two
  // objects for one control.
  EXPECT_EQ(static_cast<void*>(static_cast<pw::IAccessible*>(child)), static_cast<void*>(item));
  child->Release();
  layout->Release();
  item->Release();
}

}  // namespace

namespace {

TEST_F(AccExtTest, ButtonLayoutIsAPushButtonOrADropDown) {
  auto* layout = dynamic_cast<CButtonLayoutUI*>(w.Find(L"blayout"));
  ASSERT_NE(layout, nullptr);
  pw::IAccessible* acc = w.Client(L"blayout");
  EXPECT_EQ(RoleOf(acc), pw::ROLE_SYSTEM_PUSHBUTTON);
  layout->SetDropDown(true);
  // The pointer was fetched before the switch, so the role is worked out on each call and not
  // fixed when the proxy is made.
  EXPECT_EQ(RoleOf(acc), pw::ROLE_SYSTEM_BUTTONDROPDOWN);
  w.notes.clear();
  EXPECT_EQ(acc->accDoDefaultAction(kSelf), pw::S_OK);
  // The layout clicks as one button: the sender is the layout and not the label inside it.
  EXPECT_EQ(w.notes, std::vector<std::wstring>{L"click:blayout"});
  acc->Release();
}

}  // namespace
