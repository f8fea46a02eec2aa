// The kit's controls as accessibility objects. The kit draws every control itself, so none of
// them is a window an accessibility client could see; each control instead hands out a proxy
// that answers IAccessible on its behalf (name, role, state, value, place, children, default
// action), its window hands the proxies out on WM_GETOBJECT, and the controls raise WinEvents
// that name themselves.
//
// Controls are named to clients by a 32-bit object id that their window hands out (see
// CPaintManagerUI::GetAccObjectId): a control's address does not fit a 32-bit object id.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "outside/uikit/controls.h"
#include "platform/win/accessible.h"

namespace DuiLib {

// The process-wide switch, on from the start: while it is off no control makes a proxy, windows
// do not answer WM_GETOBJECT for controls and no WinEvent is raised.
void SetAccessibilityEnabled(bool enabled);
bool IsAccessibilityEnabled();

// The role number of a "customize_acc_role" word (one of the 64 role words, compared without
// regard to case): 1-64, 0 for anything else.
int AccRoleFromWord(const std::wstring& word);

// The part of a list container element (or tile item) that names it to accessibility clients;
// a control answers it to the interface name "Acc_list_item_container_impl".
class IAccListItemContainerImpl {
 public:
  virtual ~IAccListItemContainerImpl() = default;
  virtual std::wstring GetAccName() = 0;
};

// Text buffers the window's "query_acc_name" and "query_acc_value" answers are written into.
constexpr int kAccQueryCapacity = 512;

class CAccProxyObject : public plat::win::IAccessible {
 public:
  using hresult = plat::win::hresult;
  using variant = plat::win::variant;
  using bstr = plat::win::bstr;
  using IDispatch = plat::win::IDispatch;

  explicit CAccProxyObject(CControlUI* control);

  // IUnknown
  hresult QueryInterface(const plat::win::guid_t& riid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // IDispatch
  hresult GetTypeInfoCount(uint32_t* count) override;
  hresult GetTypeInfo(uint32_t index, uint32_t lcid, plat::win::type_info_t** info) override;
  hresult GetIDsOfNames(const plat::win::guid_t& riid, wchar_t** names, uint32_t count, uint32_t lcid,
                        int32_t* dispids) override;
  hresult Invoke(int32_t dispid, const plat::win::guid_t& riid, uint32_t lcid, uint16_t flags,
                 plat::win::dispparams* params, variant* result, plat::win::excepinfo* exception,
                 uint32_t* arg_error) override;
  // IAccessible
  hresult get_accParent(IDispatch** parent) override;
  hresult get_accChildCount(int32_t* count) override;
  hresult get_accChild(variant child, IDispatch** out) override;
  hresult get_accName(variant child, bstr* name) override;
  hresult get_accValue(variant child, bstr* value) override;
  hresult get_accDescription(variant child, bstr* description) override;
  hresult get_accRole(variant child, variant* role) override;
  hresult get_accState(variant child, variant* state) override;
  hresult get_accHelp(variant child, bstr* help) override;
  hresult get_accHelpTopic(bstr* help_file, variant child, int32_t* topic) override;
  hresult get_accKeyboardShortcut(variant child, bstr* shortcut) override;
  hresult get_accFocus(variant* child) override;
  hresult get_accSelection(variant* children) override;
  hresult get_accDefaultAction(variant child, bstr* action) override;
  hresult accSelect(int32_t flags, variant child) override;
  hresult accLocation(int32_t* left, int32_t* top, int32_t* width, int32_t* height, variant child) override;
  hresult accNavigate(int32_t direction, variant start, variant* end) override;
  hresult accHitTest(int32_t x, int32_t y, variant* child) override;
  hresult accDoDefaultAction(variant child) override;
  hresult put_accName(variant child, bstr name) override;
  hresult put_accValue(variant child, bstr value) override;

  // Own operations.
  virtual ~CAccProxyObject();
  // The state bits of the control (the window's "query_acc_status" answer aside).
  virtual uint32_t GetControlState(CControlUI* control);
  // The text the name (and, for some classes, the value) is built from.
  virtual std::wstring GetNameText();

  CControlUI* GetControl() const { return m_pControl; }
  // Called by the control's destructor: the proxy stops speaking for it.
  void DetachControl() { m_pControl = nullptr; }
  void SetNamePrefix(const std::wstring& s) { m_sPrefix = s; }
  void SetNameSuffix(const std::wstring& s) { m_sSuffix = s; }
  void SetNameOverride(const std::wstring& s) { m_sOverride = s; }
  const std::wstring& GetNameOverride() const { return m_sOverride; }
  bool IsWindowLevel() const { return m_bWindowLevel; }
  void SetWindowLevel(bool on) { m_bWindowLevel = on; }
  void SetWindowName(const std::wstring& s) { m_sWindowName = s; }

 protected:
  // The common checks: CO_E_OBJNOTCONNECTED without a control, E_INVALIDARG for a null pointer.
  hresult CheckAlive(const void* out) const;
  static bool IsSelf(const variant& child);
  // The role answer of a class with a role of its own: another child gets VT_EMPTY and S_OK;
  // the configured role (1-64) before the class's.
  hresult AnswerRole(const variant& child, variant* role, int32_t class_role);
  // The window's answer to "query_acc_name" or "query_acc_value"; empty without one.
  std::wstring QueryWindowText(const wchar_t* query);
  static bstr MakeBstr(const std::wstring& text);
  // Activates a control answering `iface` for the child CHILDID_SELF (nothing for others);
  // E_NOTIMPL for another control.
  hresult ActivateControl(const variant& child, const wchar_t* iface);

  CControlUI* m_pControl;

 private:
  std::atomic<uint32_t> m_cRef{1};
  std::wstring m_sPrefix, m_sSuffix, m_sOverride;
  bool m_bWindowLevel = false;
  std::wstring m_sWindowName;
};

class CAccLabelProxy : public CAccProxyObject {
 public:
  enum { kPlain = 0, kAlert = 1, kFocusable = 2 };
  using CAccProxyObject::CAccProxyObject;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
  std::wstring GetNameText() override;
  int GetLabelKind() const { return m_nLabelKind; }
  void SetLabelKind(int kind) { m_nLabelKind = kind; }

 private:
  int m_nLabelKind = kPlain;
};

class CAccLinkProxy : public CAccLabelProxy {
 public:
  using CAccLabelProxy::CAccLabelProxy;
  hresult get_accRole(variant child, variant* role) override;
  std::wstring GetNameText() override;
};

class CAccButtonProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accRole(variant child, variant* role) override;
  hresult accDoDefaultAction(variant child) override;
};

class CAccOptionProxy : public CAccButtonProxy {
 public:
  using CAccButtonProxy::CAccButtonProxy;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
};

class CAccCheckBoxProxy : public CAccOptionProxy {
 public:
  using CAccOptionProxy::CAccOptionProxy;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccTabItemProxy : public CAccOptionProxy {
 public:
  using CAccOptionProxy::CAccOptionProxy;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
};

class CAccEditProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accValue(variant child, bstr* value) override;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
  std::wstring GetNameText() override;
};

class CAccProgressProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accValue(variant child, bstr* value) override;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccSliderProxy : public CAccProgressProxy {
 public:
  using CAccProgressProxy::CAccProgressProxy;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
};

class CAccContainerProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accChildCount(int32_t* count) override;
  hresult get_accChild(variant child, IDispatch** out) override;

 protected:
  // The control's container interface, looked up once.
  CContainerUI* Container();

 private:
  bool m_bLooked = false;
  CContainerUI* m_pContainer = nullptr;
};

class CAccTabBarProxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccGroupBoxProxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccListPorxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccCustomizeList : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accName(variant child, bstr* name) override;
  hresult get_accRole(variant child, variant* role) override;
  std::wstring GetNameText() override;
};

class CAccListItemProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
};

class CAccDropListItemProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
};

class CAccListItemContainerProxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accValue(variant child, bstr* value) override;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
  std::wstring GetNameText() override;
};

class CAccComboBoxProxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
  hresult accDoDefaultAction(variant child) override;
};

class CAccTileItemProxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
  uint32_t GetControlState(CControlUI* control) override;
  std::wstring GetNameText() override;
};

class CAccTileLayoutPorxy : public CAccContainerProxy {
 public:
  using CAccContainerProxy::CAccContainerProxy;
  hresult get_accRole(variant child, variant* role) override;
};

class CAccWinObjectProxy : public CAccProxyObject {
 public:
  using CAccProxyObject::CAccProxyObject;
  hresult get_accChildCount(int32_t* count) override;
  hresult get_accChild(variant child, IDispatch** out) override;
  hresult get_accRole(variant child, variant* role) override;

 private:
  // The hosted window of a "WinObject" control, 0 without one.
  plat::win::hwnd HostedWindow();
};

}  // namespace DuiLib
