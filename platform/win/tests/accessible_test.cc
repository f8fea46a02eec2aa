// Accessibility of plat::win: the one-shot hand-over table behind WM_GETOBJECT, the standard
// objects of a window and its client area, and the recorded WinEvents.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/win/accessible.h"
#include "platform/win/win.h"

namespace pw = plat::win;
namespace ws = plat::winsys;

namespace {

// A minimal object that counts its references; it answers IUnknown and IDispatch only.
class counted final : public pw::IDispatch {
 public:
  // Clears *out before looking at the interface id, so a refused query leaves null there. A
  // successful one adds a reference that the caller has to release.
  pw::hresult QueryInterface(const pw::guid_t& riid, void** out) override {
    if (!out) return pw::E_INVALIDARG;
    *out = nullptr;
    if (riid != pw::IID_IUnknown && riid != pw::IID_IDispatch) return pw::E_NOINTERFACE;
    *out = static_cast<pw::IDispatch*>(this);
    AddRef();
    return pw::S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }  // lives on the test's stack
  pw::hresult GetTypeInfoCount(uint32_t*) override { return pw::E_NOTIMPL; }
  pw::hresult GetTypeInfo(uint32_t, uint32_t, pw::type_info_t**) override { return pw::E_NOTIMPL; }
  pw::hresult GetIDsOfNames(const pw::guid_t&, wchar_t**, uint32_t, uint32_t, int32_t*) override {
    return pw::E_NOTIMPL;
  }
  pw::hresult Invoke(int32_t, const pw::guid_t&, uint32_t, uint16_t, pw::dispparams*, pw::variant*, pw::excepinfo*,
                     uint32_t*) override {
    return pw::E_NOTIMPL;
  }
  // Starts at 1 for the test's own hold, so a count of 2 means exactly one reference is held
  // elsewhere.
  std::atomic<uint32_t> refs{1};
};

// Borrowed, without a reference of its own. While it is null, answer_proc leaves WM_GETOBJECT to
// the default procedure.
counted* g_answer = nullptr;

// Answers WM_GETOBJECT for the client area with g_answer, and nothing else.
intptr_t answer_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // Object ids are negative 32-bit numbers. Narrowing lp makes the comparison work whether the id
  // arrived sign-extended or zero-extended: 0xFFFFFFFC is -4 either way.
  if (m == pw::WM_GETOBJECT && static_cast<int32_t>(lp) == pw::OBJID_CLIENT && g_answer)
    return pw::lresult_from_object(pw::IID_IDispatch, wp, g_answer);
  return pw::def_window_proc(w, m, wp, lp);
}

// Names the object itself rather than one of its children. The VT_I4 tag has to be set along with
// lVal, as it tells the callee which member of the variant to read.
pw::variant Self() {
  pw::variant v;
  v.vt = ws::VT_I4;
  v.lVal = pw::CHILDID_SELF;
  return v;
}

// Takes ownership of s and frees it, so the caller must not use it afterwards. The length comes
// from the string's own count, which keeps embedded zeros; null gives an empty string.
std::wstring Take(pw::bstr s) {
  std::wstring out = s ? std::wstring(s, ws::sys_string_len(s)) : std::wstring();
  ws::sys_free_string(s);
  return out;
}

// Keeps the window class registered for one scope. The destructor also runs when a failed ASSERT
// returns early from the test, so the name is free again for later registrations.
struct answer_class {
  answer_class() {
    pw::wnd_class c;
    c.proc = answer_proc;
    c.class_name = L"AccAnswerTest";
    pw::register_class(c);
  }
  ~answer_class() { pw::unregister_class(L"AccAnswerTest", nullptr); }
};

// Follows the reference count through the table: 1 at the start, 2 while a key is pending, 1 after
// a failed take, then 2 again once the caller holds the object.
TEST(PlatWinAccessible, LresultKeysAreTakenOnceAndHoldAReference) {
  counted obj;
  const intptr_t key = pw::lresult_from_object(pw::IID_IDispatch, 0, &obj);
  ASSERT_GT(key, 0);
  EXPECT_EQ(obj.refs, 2u);
  // Keys are positive and errors negative, so one return value carries both. Neither of these two
  // refused calls may leave an entry or a reference behind, which the later counts confirm.
  EXPECT_EQ(pw::lresult_from_object(pw::IID_IAccessible, 0, &obj), pw::E_NOINTERFACE);
  EXPECT_EQ(pw::lresult_from_object(pw::IID_IDispatch, 0, nullptr), pw::E_INVALIDARG);
  void* out = nullptr;
  // Even a take that fails for the wrong interface consumes the key, so a retry with the right
  // interface has nothing left to find.
  EXPECT_EQ(pw::object_from_lresult(key, pw::IID_IAccessible, 0, &out), pw::E_NOINTERFACE);
  EXPECT_EQ(obj.refs, 1u);  // the table's reference went with the failed take
  EXPECT_EQ(pw::object_from_lresult(key, pw::IID_IDispatch, 0, &out), pw::E_INVALIDARG);  // used up
  const intptr_t again = pw::lresult_from_object(pw::IID_IUnknown, 0, &obj);
  ASSERT_GT(again, 0);
  // A used key is not handed out again here, so a stale copy of the first one cannot reach the
  // second entry.
  EXPECT_NE(again, key);
  ASSERT_EQ(pw::object_from_lresult(again, pw::IID_IDispatch, 0, &out), pw::S_OK);
  EXPECT_EQ(out, static_cast<pw::IDispatch*>(&obj));
  // One reference is the test's and one belongs to out. The table's own is gone, otherwise this
  // would be 3.
  EXPECT_EQ(obj.refs, 2u);
  static_cast<pw::IDispatch*>(out)->Release();
  // A number that was not issued as a key is refused with the same error as a used-up one.
  EXPECT_EQ(pw::object_from_lresult(12345678, pw::IID_IDispatch, 0, &out), pw::E_INVALIDARG);
  EXPECT_EQ(pw::pending_lresults_for_testing(), 0u);
}

TEST(PlatWinAccessible, WindowsAnswerTheirObjectOrGetTheStandardOne) {
  answer_class cls;
  const pw::hwnd w = pw::create_window_ex(0, L"AccAnswerTest", L"Main title", pw::WS_POPUP, 10, 20, 200, 100, 0,
                                          nullptr, nullptr);
  ASSERT_NE(w, 0u);
  counted obj;
  g_answer = &obj;
  void* out = nullptr;
  // The request reaches answer_proc as WM_GETOBJECT, which returns a key for obj, and that key is
  // exchanged for the pointer. Getting the very same address back shows that the window's own
  // answer wins over the standard object.
  ASSERT_EQ(pw::accessible_object_from_window(w, pw::OBJID_CLIENT, pw::IID_IDispatch, &out), pw::S_OK);
  EXPECT_EQ(out, static_cast<pw::IDispatch*>(&obj));
  static_cast<pw::IDispatch*>(out)->Release();
  // Has to be cleared before the loop, or the client area would keep answering with obj, which
  // refuses IAccessible.
  g_answer = nullptr;

  // Without an answer: the standard objects, by their role and the window's title.
  struct {
    int32_t id;
    int32_t role;
  } cases[] = {{pw::OBJID_CLIENT, pw::ROLE_SYSTEM_CLIENT}, {pw::OBJID_WINDOW, pw::ROLE_SYSTEM_WINDOW}};
  for (const auto& c : cases) {
    pw::IAccessible* acc = nullptr;
    ASSERT_EQ(pw::accessible_object_from_window(w, c.id, pw::IID_IAccessible, reinterpret_cast<void**>(&acc)),
              pw::S_OK);
    pw::variant role;
    ASSERT_EQ(acc->get_accRole(Self(), &role), pw::S_OK);
    EXPECT_EQ(role.vt, ws::VT_I4);
    EXPECT_EQ(role.lVal, c.role);
    pw::bstr name = nullptr;
    ASSERT_EQ(acc->get_accName(Self(), &name), pw::S_OK);
    EXPECT_EQ(Take(name), L"Main title");
    pw::variant state;
    ASSERT_EQ(acc->get_accState(Self(), &state), pw::S_OK);
    EXPECT_EQ(static_cast<uint32_t>(state.lVal), pw::STATE_SYSTEM_INVISIBLE);  // never shown
    int32_t l = 0, t = 0, wd = 0, h = 0;
    ASSERT_EQ(acc->accLocation(&l, &t, &wd, &h, Self()), pw::S_OK);
    EXPECT_EQ(wd, 200);
    // Child id 1 is refused because the standard object answers here only for itself. The null out
    // pointer below gives the same error.
    pw::variant other;
    other.vt = ws::VT_I4;
    other.lVal = 1;
    EXPECT_EQ(acc->get_accName(other, &name), pw::E_INVALIDARG);
    EXPECT_EQ(acc->get_accName(Self(), nullptr), pw::E_INVALIDARG);
    if (c.id == pw::OBJID_CLIENT) {
      pw::IDispatch* parent = nullptr;
      ASSERT_EQ(acc->get_accParent(&parent), pw::S_OK);  // the window object
      // The parent comes back as IDispatch, so its role can be read only after a query for
      // IAccessible. Both pointers hold a reference, hence the two releases.
      pw::IAccessible* pacc = nullptr;
      ASSERT_EQ(parent->QueryInterface(pw::IID_IAccessible, reinterpret_cast<void**>(&pacc)), pw::S_OK);
      ASSERT_EQ(pacc->get_accRole(Self(), &role), pw::S_OK);
      EXPECT_EQ(role.lVal, pw::ROLE_SYSTEM_WINDOW);
      pacc->Release();
      parent->Release();
      // A held object outlives its window and then says so.
      ASSERT_TRUE(pw::destroy_window(w));
      EXPECT_EQ(acc->get_accRole(Self(), &role), pw::CO_E_OBJNOTCONNECTED);
      EXPECT_EQ(acc->get_accName(Self(), &name), pw::CO_E_OBJNOTCONNECTED);
    }
    // The reference taken at the top of the pass is still owed, even though the window is already
    // destroyed.
    acc->Release();
    if (c.id == pw::OBJID_CLIENT) break;
  }
  void* none = nullptr;
  // The window was destroyed inside the loop, so w is now a stale handle and no standard object is
  // made for it.
  EXPECT_EQ(pw::accessible_object_from_window(w, pw::OBJID_CLIENT, pw::IID_IAccessible, &none), pw::E_FAIL);
  EXPECT_EQ(none, nullptr);
}

// Clears the record first, so that events left by earlier tests do not count towards the expected
// two. No window is created for handle 7: the values are recorded just as they were passed.
TEST(PlatWinAccessible, WinEventsAreRecordedInOrder) {
  pw::clear_win_events_for_testing();
  pw::notify_win_event(pw::EVENT_OBJECT_FOCUS, 7, 0x10000, 0);
  pw::notify_win_event(pw::EVENT_OBJECT_NAMECHANGE, 7, 0x10001, 0);
  const auto events = pw::win_events_for_testing();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, pw::EVENT_OBJECT_FOCUS);
  EXPECT_EQ(events[1].object_id, 0x10001);
  EXPECT_EQ(events[1].window, 7u);
  pw::clear_win_events_for_testing();
  EXPECT_TRUE(pw::win_events_for_testing().empty());
}

}  // namespace
