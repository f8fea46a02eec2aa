// plat::win accessibility: the accessible-object interfaces (IUnknown, IDispatch, IAccessible),
// the hand-over of an object through a window message (WM_GETOBJECT with LresultFromObject and
// ObjectFromLresult), the standard object of any window (AccessibleObjectFromWindow) and the
// WinEvents a program raises (NotifyWinEvent).
//
// Objects cross no process here: LresultFromObject keeps a reference in a table of this process
// and answers a positive key for it, which ObjectFromLresult takes out again (once). So a window
// of this process answers WM_GETOBJECT with its own objects; a window of another process gets
// the standard object. WinEvents are recorded (event, window, object id, child) for tests; no
// event hook of another program receives them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/api.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

PLAT_API_BEGIN

namespace plat::win {

using hresult = plat::winsys::hresult;
using variant = plat::winsys::variant;
using bstr = plat::winsys::bstr;
using guid_t = plat::winsys::guid_t;

// Results the accessible objects answer (the COM basics hold the common ones).
using plat::winsys::E_FAIL;
using plat::winsys::E_INVALIDARG;
using plat::winsys::E_NOINTERFACE;
using plat::winsys::E_NOTIMPL;
using plat::winsys::S_FALSE;
using plat::winsys::S_OK;
// The object's control or window is gone.
inline constexpr hresult CO_E_OBJNOTCONNECTED = static_cast<hresult>(0x800401FDu);
inline constexpr hresult DISP_E_MEMBERNOTFOUND = static_cast<hresult>(0x80020003u);

// Interface ids (inline, so a program that compares with them keeps no copy of its own).
inline constexpr guid_t IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr guid_t IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr guid_t IID_IAccessible{0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The type information and call arguments of IDispatch; nothing here describes types, so they
// are only passed through.
struct type_info_t;
struct dispparams;
struct excepinfo;

// The slots of the interfaces, in their order. Objects are freed by their last Release, never
// through these classes.
class IUnknown {
 public:
  virtual hresult QueryInterface(const guid_t& riid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  virtual hresult GetTypeInfoCount(uint32_t* count) = 0;
  virtual hresult GetTypeInfo(uint32_t index, uint32_t lcid, type_info_t** info) = 0;
  virtual hresult GetIDsOfNames(const guid_t& riid, wchar_t** names, uint32_t count, uint32_t lcid,
                                int32_t* dispids) = 0;
  virtual hresult Invoke(int32_t dispid, const guid_t& riid, uint32_t lcid, uint16_t flags, dispparams* params,
                         variant* result, excepinfo* exception, uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

class IAccessible : public IDispatch {
 public:
  virtual hresult get_accParent(IDispatch** parent) = 0;
  virtual hresult get_accChildCount(int32_t* count) = 0;
  virtual hresult get_accChild(variant child, IDispatch** out) = 0;
  virtual hresult get_accName(variant child, bstr* name) = 0;
  virtual hresult get_accValue(variant child, bstr* value) = 0;
  virtual hresult get_accDescription(variant child, bstr* description) = 0;
  virtual hresult get_accRole(variant child, variant* role) = 0;
  virtual hresult get_accState(variant child, variant* state) = 0;
  virtual hresult get_accHelp(variant child, bstr* help) = 0;
  virtual hresult get_accHelpTopic(bstr* help_file, variant child, int32_t* topic) = 0;
  virtual hresult get_accKeyboardShortcut(variant child, bstr* shortcut) = 0;
  virtual hresult get_accFocus(variant* child) = 0;
  virtual hresult get_accSelection(variant* children) = 0;
  virtual hresult get_accDefaultAction(variant child, bstr* action) = 0;
  virtual hresult accSelect(int32_t flags, variant child) = 0;
  virtual hresult accLocation(int32_t* left, int32_t* top, int32_t* width, int32_t* height, variant child) = 0;
  virtual hresult accNavigate(int32_t direction, variant start, variant* end) = 0;
  virtual hresult accHitTest(int32_t x, int32_t y, variant* child) = 0;
  virtual hresult accDoDefaultAction(variant child) = 0;
  virtual hresult put_accName(variant child, bstr name) = 0;
  virtual hresult put_accValue(variant child, bstr value) = 0;

 protected:
  ~IAccessible() = default;
};

// The message a window gets when a client asks for one of its objects: wparam the client's
// flags, lparam the object id (a 32-bit number, sign-extended: OBJID_CLIENT arrives as -4).
// A window that answers returns what lresult_from_object gave it; 0 means "not answered".
constexpr uint32_t WM_GETOBJECT = 0x003D;

// Object ids and the child id of the object itself.
constexpr int32_t OBJID_WINDOW = 0;
constexpr int32_t OBJID_CLIENT = -4;
constexpr int32_t CHILDID_SELF = 0;

// WinEvents.
constexpr uint32_t EVENT_OBJECT_FOCUS = 0x8005;
constexpr uint32_t EVENT_OBJECT_STATECHANGE = 0x800A;
constexpr uint32_t EVENT_OBJECT_NAMECHANGE = 0x800C;
constexpr uint32_t EVENT_OBJECT_VALUECHANGE = 0x800E;

// Roles (1-64, in the system's order).
constexpr int32_t ROLE_SYSTEM_TITLEBAR = 1;
constexpr int32_t ROLE_SYSTEM_ALERT = 8;
constexpr int32_t ROLE_SYSTEM_WINDOW = 9;
constexpr int32_t ROLE_SYSTEM_CLIENT = 10;
constexpr int32_t ROLE_SYSTEM_PANE = 16;
constexpr int32_t ROLE_SYSTEM_GROUPING = 20;
constexpr int32_t ROLE_SYSTEM_LINK = 30;
constexpr int32_t ROLE_SYSTEM_LIST = 33;
constexpr int32_t ROLE_SYSTEM_LISTITEM = 34;
constexpr int32_t ROLE_SYSTEM_PAGETAB = 37;
constexpr int32_t ROLE_SYSTEM_STATICTEXT = 41;
constexpr int32_t ROLE_SYSTEM_TEXT = 42;
constexpr int32_t ROLE_SYSTEM_PUSHBUTTON = 43;
constexpr int32_t ROLE_SYSTEM_CHECKBUTTON = 44;
constexpr int32_t ROLE_SYSTEM_RADIOBUTTON = 45;
constexpr int32_t ROLE_SYSTEM_COMBOBOX = 46;
constexpr int32_t ROLE_SYSTEM_PROGRESSBAR = 48;
constexpr int32_t ROLE_SYSTEM_SLIDER = 51;
constexpr int32_t ROLE_SYSTEM_BUTTONDROPDOWN = 56;
constexpr int32_t ROLE_SYSTEM_PAGETABLIST = 60;
constexpr int32_t ROLE_SYSTEM_OUTLINEBUTTON = 64;

// States.
constexpr uint32_t STATE_SYSTEM_UNAVAILABLE = 0x1;
constexpr uint32_t STATE_SYSTEM_SELECTED = 0x2;
constexpr uint32_t STATE_SYSTEM_FOCUSED = 0x4;
constexpr uint32_t STATE_SYSTEM_CHECKED = 0x10;
constexpr uint32_t STATE_SYSTEM_INVISIBLE = 0x8000;
constexpr uint32_t STATE_SYSTEM_FOCUSABLE = 0x100000;
constexpr uint32_t STATE_SYSTEM_ALERT_LOW = 0x4000000;
constexpr uint32_t STATE_SYSTEM_PROTECTED = 0x20000000;

// LresultFromObject: a reference to the object (queried for riid) kept in this process's table;
// the positive key a window returns for WM_GETOBJECT, or a negative result (E_INVALIDARG for a
// null object, the object's QueryInterface failure).
intptr_t lresult_from_object(const guid_t& riid, uintptr_t wparam, IUnknown* object);
// ObjectFromLresult: the object a key stands for, queried for riid; the key is used up. E_INVALIDARG
// for a key that is not (or no longer) in the table, or a null out pointer.
hresult object_from_lresult(intptr_t result, const guid_t& riid, uintptr_t wparam, void** out);
// The keys waiting in the table (handed out and not yet taken).
size_t pending_lresults_for_testing();

// AccessibleObjectFromWindow: a window of this process is asked with WM_GETOBJECT (wparam 0,
// lparam the object id) and its answer is taken; otherwise, and for windows of other processes,
// the standard object for OBJID_WINDOW (role ROLE_SYSTEM_WINDOW) or OBJID_CLIENT (role
// ROLE_SYSTEM_CLIENT), named by the window's title, placed at the window's or the client area's
// screen rectangle, invisible while the window is hidden. E_FAIL for no window, E_INVALIDARG for
// other object ids and a null out pointer. Once the window is gone its standard object answers
// CO_E_OBJNOTCONNECTED.
hresult accessible_object_from_window(hwnd w, int32_t object_id, const guid_t& riid, void** out);

// NotifyWinEvent: recorded in order (the newest 4096 are kept).
void notify_win_event(uint32_t event, hwnd w, int32_t object_id, int32_t child);
struct win_event_record {
  uint32_t event = 0;
  hwnd window = 0;
  int32_t object_id = 0;
  int32_t child = 0;
};
std::vector<win_event_record> win_events_for_testing();
void clear_win_events_for_testing();

}  // namespace plat::win

PLAT_API_END
