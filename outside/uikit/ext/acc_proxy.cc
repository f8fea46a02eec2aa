#include "outside/uikit/ext/acc_proxy.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <new>

#include "outside/uikit/ext/button_controls.h"
#include "outside/uikit/ext/layout_controls.h"
#include "outside/uikit/ext/meeting_number_edit.h"
#include "outside/uikit/ext/tile_item.h"
#include "outside/uikit/paint_manager.h"
#include "outside/uikit/scalable.h"

namespace DuiLib {

namespace pw = plat::win;
namespace ws = plat::winsys;
using hresult = pw::hresult;
using variant = pw::variant;
using bstr = pw::bstr;

namespace {

std::atomic<bool> g_acc_enabled{true};

// The role words of "customize_acc_role", numbered 1 to 64.
constexpr const wchar_t* kRoleWords[64] = {
    L"titlebar",     L"menubar",      L"scrollbar",   L"grip",         L"sound",       L"cursor",
    L"caret",        L"alert",        L"window",      L"client",       L"menupopup",   L"menuitem",
    L"tooltip",      L"application",  L"document",    L"pane",         L"chart",       L"dialog",
    L"border",       L"grouping",     L"separator",   L"toolbar",      L"statusbar",   L"table",
    L"columnheader", L"rowheader",    L"column",      L"row",          L"cell",        L"link",
    L"helpballoon",  L"character",    L"list",        L"listitem",     L"outline",     L"outlineitem",
    L"pagetab",      L"propertypage", L"indicator",   L"graphic",      L"statictext",  L"text",
    L"pushbutton",   L"checkbutton",  L"radiobutton", L"combobox",     L"droplist",    L"progressbar",
    L"dial",         L"hotkeyfield",  L"slider",      L"spinbutton",   L"diagram",     L"animation",
    L"equation",     L"button_dropdown", L"buttonmenu", L"button_dropdown_grid", L"whitespace",
    L"pagetab_list", L"clock",        L"splitbutton", L"ipaddress",    L"outlinebutton"};

void SetI4(variant* v, int32_t value) {
  v->vt = ws::VT_I4;
  v->lVal = value;
}

pw::hwnd WindowOf(const CControlUI* c) {
  CPaintManagerUI* pm = c ? c->GetManager() : nullptr;
  return pm ? pm->GetPaintWindow() : 0;
}

// The control's rectangle on the screen; false when it has no window.
bool ScreenRect(CControlUI* c, RECT* out) {
  const pw::hwnd w = WindowOf(c);
  if (!w || !pw::is_window(w)) return false;
  const RECT& r = c->GetPos();
  pw::point p[2] = {{r.left, r.top}, {r.right, r.bottom}};
  pw::map_window_points(w, 0, p, 2);
  *out = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  return true;
}

// Removes every run from `open` to the next `close` (both included).
std::wstring StripRuns(const std::wstring& s, wchar_t open, wchar_t close) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == open) {
      const size_t e = s.find(close, i + 1);
      if (e != std::wstring::npos) {
        i = e;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::wstring NativeText(pw::hwnd w, size_t max_chars) {
  std::wstring text;
  if (!w || !pw::get_window_text_w(w, &text)) return std::wstring();
  if (text.size() > max_chars) text.resize(max_chars);
  return text;
}

// The state bits every class keeps from the base: hidden and disabled.
uint32_t VisibilityState(CControlUI* c) {
  uint32_t s = 0;
  if (!c->IsVisible()) s |= pw::STATE_SYSTEM_INVISIBLE;
  if (!c->IsEnabled()) s |= pw::STATE_SYSTEM_UNAVAILABLE;
  return s;
}

// The selected flag of a tile item ("TileItem").
bool TileItemSelected(CControlUI* c) {
  auto* tile = dynamic_cast<CTileItemUI*>(c);
  return tile && c->GetInterface(L"TileItem") && tile->IsSelected();
}

void Raise(CControlUI* c, uint32_t event) {
  if (!IsAccessibilityEnabled() || c->GetInterface(L"WinObject")) return;
  CPaintManagerUI* pm = c->GetManager();
  const pw::hwnd w = pm ? pm->GetPaintWindow() : 0;
  if (!w || !pw::is_window(w) || !pw::is_visible(w)) return;
  const int32_t id = pm->GetAccObjectId(c);
  if (id) pw::notify_win_event(event, w, id, 0);
}

}  // namespace

void SetAccessibilityEnabled(bool enabled) { g_acc_enabled = enabled; }
bool IsAccessibilityEnabled() { return g_acc_enabled; }

int AccRoleFromWord(const std::wstring& word) {
  std::wstring lower = word;
  for (auto& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
  for (int i = 0; i < 64; ++i) {
    if (lower == kRoleWords[i]) return i + 1;
  }
  return 0;
}

// ---- the control's side ----

CAccProxyObject* CControlUI::GetAccessibleObject() {
  if (!IsAccessibilityEnabled()) return nullptr;
  if (!m_pAccProxy) m_pAccProxy = CreateAccessibleObject();
  return m_pAccProxy;
}

CAccProxyObject* CControlUI::CreateAccessibleObject() { return new (std::nothrow) CAccProxyObject(this); }

void CControlUI::NotifyAccFocus() { Raise(this, pw::EVENT_OBJECT_FOCUS); }
void CControlUI::NotifyAccNameChange() { Raise(this, pw::EVENT_OBJECT_NAMECHANGE); }
void CControlUI::NotifyAccStateChange() { Raise(this, pw::EVENT_OBJECT_STATECHANGE); }

void CControlUI::RaiseAccTextChange(uint32_t event) {
  if (!IsAccessibilityEnabled() || !m_pManager) return;
  const pw::hwnd w = m_pManager->GetPaintWindow();
  if (!w || !pw::is_window(w)) return;
  const int32_t id = m_pManager->GetAccObjectId(this);
  if (id) pw::notify_win_event(event, w, id, 0);
}

void CControlUI::ReleaseAccessibleObject() {
  if (!m_pAccProxy) return;
  CAccProxyObject* proxy = m_pAccProxy;
  m_pAccProxy = nullptr;
  proxy->DetachControl();
  proxy->Release();
}

CAccProxyObject* CLabelUI::CreateAccessibleObject() { return new (std::nothrow) CAccLabelProxy(this); }
CAccProxyObject* CTextUI::CreateAccessibleObject() { return new (std::nothrow) CAccLinkProxy(this); }
CAccProxyObject* CButtonUI::CreateAccessibleObject() { return new (std::nothrow) CAccButtonProxy(this); }
CAccProxyObject* COptionUI::CreateAccessibleObject() { return new (std::nothrow) CAccOptionProxy(this); }
CAccProxyObject* CCheckBoxUI::CreateAccessibleObject() { return new (std::nothrow) CAccCheckBoxProxy(this); }
CAccProxyObject* CEditUI::CreateAccessibleObject() { return new (std::nothrow) CAccEditProxy(this); }
CAccProxyObject* CRichEditUI::CreateAccessibleObject() { return new (std::nothrow) CAccEditProxy(this); }
CAccProxyObject* CProgressUI::CreateAccessibleObject() { return new (std::nothrow) CAccProgressProxy(this); }
CAccProxyObject* CSliderUI::CreateAccessibleObject() { return new (std::nothrow) CAccSliderProxy(this); }
CAccProxyObject* CContainerUI::CreateAccessibleObject() { return new (std::nothrow) CAccContainerProxy(this); }
CAccProxyObject* CGroupBoxUI::CreateAccessibleObject() { return new (std::nothrow) CAccGroupBoxProxy(this); }
CAccProxyObject* CComboUI::CreateAccessibleObject() { return new (std::nothrow) CAccComboBoxProxy(this); }
CAccProxyObject* CTileLayoutUI::CreateAccessibleObject() { return new (std::nothrow) CAccTileLayoutPorxy(this); }

CAccProxyObject* CListUI::CreateAccessibleObject() {
  if (m_pCallback) return new (std::nothrow) CAccCustomizeList(this);
  return new (std::nothrow) CAccListPorxy(this);
}

namespace {
bool OwnedByDropList(IListItemUI* item) {
  CControlUI* owner = item->GetOwner();
  auto* list = owner ? static_cast<CListUI*>(owner->GetInterface(L"List")) : nullptr;
  return list && list->GetListInfo()->nListKind == 1;
}
}  // namespace

CAccProxyObject* CListElementUI::CreateAccessibleObject() {
  if (OwnedByDropList(this)) return new (std::nothrow) CAccDropListItemProxy(this);
  return new (std::nothrow) CAccListItemProxy(this);
}

CAccProxyObject* CListContainerElementUI::CreateAccessibleObject() {
  if (OwnedByDropList(this)) return new (std::nothrow) CAccDropListItemProxy(this);
  return new (std::nothrow) CAccListItemContainerProxy(this);
}

// ---- the window's side ----

int32_t CPaintManagerUI::GetAccObjectId(CControlUI* control) {
  if (!control) return 0;
  auto it = m_accIds.find(control);
  if (it != m_accIds.end()) return static_cast<int32_t>(it->second);
  if (m_nextAccId > kAccIdLast) return 0;  // every id of the range was handed out once
  const uint32_t id = m_nextAccId++;
  m_accIds[control] = id;
  m_accControls[id] = control;
  return static_cast<int32_t>(id);
}

namespace {
bool TreeHolds(CControlUI* node, CControlUI* wanted) {
  if (!node) return false;
  if (node == wanted) return true;
  auto* container = static_cast<CContainerUI*>(node->GetInterface(L"Container"));
  if (!container) return false;
  for (int i = 0; i < container->GetCount(); ++i) {
    if (TreeHolds(container->GetItemAt(i), wanted)) return true;
  }
  return false;
}
}  // namespace

CControlUI* CPaintManagerUI::FindAccObject(int32_t object_id) const {
  const uint32_t id = static_cast<uint32_t>(object_id);
  if (id < kAccIdFirst || id > kAccIdLast) return nullptr;
  auto it = m_accControls.find(id);
  if (it == m_accControls.end()) return nullptr;
  // Only a control of this window's tree, whatever the table still remembers.
  return TreeHolds(m_pRoot, it->second) ? it->second : nullptr;
}

void CPaintManagerUI::ForgetAccObject(CControlUI* control) {
  auto it = m_accIds.find(control);
  if (it == m_accIds.end()) return;
  m_accControls.erase(it->second);
  m_accIds.erase(it);
}

bool CPaintManagerUI::OnGetObject(uintptr_t wparam, intptr_t lparam, intptr_t& result) {
  const int32_t object_id = static_cast<int32_t>(lparam);
  CAccProxyObject* proxy = nullptr;
  if (object_id == pw::OBJID_CLIENT) {
    if (!m_pRoot) return false;
    proxy = m_pRoot->GetAccessibleObject();
    if (proxy && !proxy->IsWindowLevel()) proxy->SetWindowLevel(true);
  } else if (CControlUI* control = FindAccObject(object_id)) {
    proxy = control->GetAccessibleObject();
  }
  if (!proxy) return false;
  const intptr_t r = pw::lresult_from_object(pw::IID_IAccessible, wparam, static_cast<pw::IAccessible*>(proxy));
  if (r <= 0) return false;
  result = r;
  return true;
}

// ---- CAccProxyObject ----

CAccProxyObject::CAccProxyObject(CControlUI* control) : m_pControl(control) {}
CAccProxyObject::~CAccProxyObject() = default;

hresult CAccProxyObject::CheckAlive(const void* out) const {
  if (!m_pControl) return pw::CO_E_OBJNOTCONNECTED;
  if (!out) return pw::E_INVALIDARG;
  return pw::S_OK;
}

bool CAccProxyObject::IsSelf(const variant& child) { return child.vt == ws::VT_I4 && child.lVal == pw::CHILDID_SELF; }

bstr CAccProxyObject::MakeBstr(const std::wstring& text) {
  return ws::sys_alloc_string_len(text.data(), static_cast<uint32_t>(text.size()));
}

hresult CAccProxyObject::AnswerRole(const variant& child, variant* role, int32_t class_role) {
  ws::variant_init(role);
  if (!IsSelf(child)) return pw::S_OK;  // VT_EMPTY
  const int configured = m_pControl->GetAccRole();
  SetI4(role, configured >= 1 && configured <= 64 ? configured : class_role);
  return pw::S_OK;
}

std::wstring CAccProxyObject::QueryWindowText(const wchar_t* query) {
  CPaintManagerUI* pm = m_pControl ? m_pControl->GetManager() : nullptr;
  if (!pm) return std::wstring();
  wchar_t buffer[kAccQueryCapacity + 1] = {};
  pm->SendNotify(m_pControl, query, kAccQueryCapacity, reinterpret_cast<intptr_t>(buffer));
  buffer[kAccQueryCapacity] = L'\0';  // an answer that filled the whole buffer is cut there
  return std::wstring(buffer);
}

hresult CAccProxyObject::QueryInterface(const pw::guid_t& riid, void** out) {
  if (!out) return pw::E_INVALIDARG;
  *out = nullptr;
  if (riid == pw::IID_IAccessible || riid == pw::IID_IDispatch || riid == pw::IID_IUnknown) {
    *out = static_cast<pw::IAccessible*>(this);
    AddRef();
    return pw::S_OK;
  }
  return pw::E_NOINTERFACE;
}

uint32_t CAccProxyObject::AddRef() { return ++m_cRef; }

uint32_t CAccProxyObject::Release() {
  const uint32_t left = --m_cRef;
  if (left == 0) delete this;
  return left;
}

hresult CAccProxyObject::GetTypeInfoCount(uint32_t* count) {
  const hresult hr = CheckAlive(count);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::GetTypeInfo(uint32_t, uint32_t, pw::type_info_t** info) {
  const hresult hr = CheckAlive(info);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::GetIDsOfNames(const pw::guid_t&, wchar_t**, uint32_t, uint32_t, int32_t* dispids) {
  const hresult hr = CheckAlive(dispids);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::Invoke(int32_t, const pw::guid_t&, uint32_t, uint16_t, pw::dispparams*, variant*,
                                pw::excepinfo*, uint32_t*) {
  return m_pControl ? pw::E_NOTIMPL : pw::CO_E_OBJNOTCONNECTED;
}

hresult CAccProxyObject::get_accParent(IDispatch** parent) {
  if (const hresult hr = CheckAlive(parent); hr != pw::S_OK) return hr;
  *parent = nullptr;
  if (CControlUI* up = m_pControl->GetParent()) {
    CAccProxyObject* proxy = up->GetAccessibleObject();
    if (!proxy) return pw::S_FALSE;
    proxy->AddRef();
    *parent = static_cast<pw::IAccessible*>(proxy);
    return pw::S_OK;
  }
  const pw::hwnd w = WindowOf(m_pControl);
  if (w && pw::accessible_object_from_window(w, pw::OBJID_WINDOW, pw::IID_IDispatch,
                                             reinterpret_cast<void**>(parent)) == pw::S_OK) {
    return pw::S_OK;
  }
  *parent = nullptr;
  return pw::S_FALSE;
}

hresult CAccProxyObject::get_accChildCount(int32_t* count) {
  if (const hresult hr = CheckAlive(count); hr != pw::S_OK) return hr;
  *count = 0;
  return pw::S_OK;
}

hresult CAccProxyObject::get_accChild(variant child, IDispatch** out) {
  if (const hresult hr = CheckAlive(out); hr != pw::S_OK) return hr;
  *out = nullptr;
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  AddRef();
  *out = static_cast<pw::IAccessible*>(this);
  return pw::S_OK;
}

hresult CAccProxyObject::get_accName(variant child, bstr* name) {
  if (const hresult hr = CheckAlive(name); hr != pw::S_OK) return hr;
  *name = nullptr;
  const std::wstring asked = QueryWindowText(L"query_acc_name");
  if (!m_pControl) return pw::CO_E_OBJNOTCONNECTED;  // the window's handler may have ended it
  if (!asked.empty()) {
    *name = MakeBstr(asked);
    return pw::S_OK;
  }
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  std::wstring text = m_sPrefix;
  if (!m_sPrefix.empty()) text += L' ';
  text += m_sOverride.empty() ? GetNameText() : m_sOverride;
  if (!m_sSuffix.empty()) {
    text += L' ';
    text += m_sSuffix;
  }
  if (text.empty() && m_bWindowLevel) {
    if (!m_sWindowName.empty()) {
      text = m_sWindowName;
    } else if (pw::hwnd w = WindowOf(m_pControl)) {
      text = NativeText(w, 255);
      // A child window without a title goes by its top-level window's.
      for (pw::hwnd up = w; text.empty() && (pw::style(up) & pw::WS_CHILD) && (up = pw::get_parent(up));) {
        if (!(pw::style(up) & pw::WS_CHILD)) text = NativeText(up, 255);
      }
    }
  }
  if (!text.empty()) *name = MakeBstr(text);
  return pw::S_OK;
}

hresult CAccProxyObject::get_accValue(variant, bstr* value) {
  const hresult hr = CheckAlive(value);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::get_accDescription(variant, bstr* description) {
  const hresult hr = CheckAlive(description);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}

hresult CAccProxyObject::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  ws::variant_init(role);
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  const int configured = m_pControl->GetAccRole();
  if (configured >= 1 && configured <= 64) SetI4(role, configured);
  else SetI4(role, m_bWindowLevel ? pw::ROLE_SYSTEM_WINDOW : pw::ROLE_SYSTEM_PANE);
  return pw::S_OK;
}

hresult CAccProxyObject::get_accState(variant child, variant* state) {
  if (const hresult hr = CheckAlive(state); hr != pw::S_OK) return hr;
  ws::variant_init(state);
  if (CPaintManagerUI* pm = m_pControl->GetManager()) {
    uint32_t answered = 0, asked = 0;
    pm->SendNotify(m_pControl, L"query_acc_status", reinterpret_cast<uintptr_t>(&answered),
                   reinterpret_cast<intptr_t>(&asked));
    if (!m_pControl) return pw::CO_E_OBJNOTCONNECTED;
    if (answered) {
      SetI4(state, static_cast<int32_t>(asked));
      return pw::S_OK;
    }
  }
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  SetI4(state, static_cast<int32_t>(GetControlState(m_pControl)));
  return pw::S_OK;
}

hresult CAccProxyObject::get_accHelp(variant, bstr* help) {
  const hresult hr = CheckAlive(help);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::get_accHelpTopic(bstr* help_file, variant, int32_t* topic) {
  hresult hr = CheckAlive(help_file);
  if (hr == pw::S_OK) hr = CheckAlive(topic);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::get_accKeyboardShortcut(variant, bstr* shortcut) {
  const hresult hr = CheckAlive(shortcut);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}

hresult CAccProxyObject::get_accFocus(variant* child) {
  if (const hresult hr = CheckAlive(child); hr != pw::S_OK) return hr;
  ws::variant_init(child);
  if (m_pControl->IsFocused()) SetI4(child, pw::CHILDID_SELF);
  return pw::S_OK;
}

hresult CAccProxyObject::get_accSelection(variant* children) {
  const hresult hr = CheckAlive(children);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::get_accDefaultAction(variant, bstr* action) {
  const hresult hr = CheckAlive(action);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}
hresult CAccProxyObject::accSelect(int32_t, variant) {
  return m_pControl ? pw::E_NOTIMPL : pw::CO_E_OBJNOTCONNECTED;
}

hresult CAccProxyObject::accLocation(int32_t* left, int32_t* top, int32_t* width, int32_t* height, variant child) {
  hresult hr = CheckAlive(left);
  if (hr == pw::S_OK) hr = CheckAlive(top);
  if (hr == pw::S_OK) hr = CheckAlive(width);
  if (hr == pw::S_OK) hr = CheckAlive(height);
  if (hr != pw::S_OK) return hr;
  *left = *top = *width = *height = 0;
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  RECT r;
  if (!ScreenRect(m_pControl, &r)) return pw::S_OK;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return pw::S_OK;
}

hresult CAccProxyObject::accNavigate(int32_t, variant, variant* end) {
  const hresult hr = CheckAlive(end);
  return hr != pw::S_OK ? hr : pw::E_NOTIMPL;
}

hresult CAccProxyObject::accHitTest(int32_t x, int32_t y, variant* child) {
  if (const hresult hr = CheckAlive(child); hr != pw::S_OK) return hr;
  ws::variant_init(child);
  RECT r;
  if (ScreenRect(m_pControl, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
    SetI4(child, pw::CHILDID_SELF);
  return pw::S_OK;
}

hresult CAccProxyObject::accDoDefaultAction(variant) {
  return m_pControl ? pw::E_NOTIMPL : pw::CO_E_OBJNOTCONNECTED;
}
hresult CAccProxyObject::put_accName(variant, bstr) {
  return m_pControl ? pw::E_NOTIMPL : pw::CO_E_OBJNOTCONNECTED;
}
hresult CAccProxyObject::put_accValue(variant, bstr) {
  return m_pControl ? pw::E_NOTIMPL : pw::CO_E_OBJNOTCONNECTED;
}

uint32_t CAccProxyObject::GetControlState(CControlUI* control) {
  uint32_t s = VisibilityState(control);
  if (control->IsFocused()) s |= pw::STATE_SYSTEM_FOCUSED;
  return s;
}

std::wstring CAccProxyObject::GetNameText() {
  if (!m_pControl) return std::wstring();
  const std::wstring text = m_pControl->GetText();
  return text.empty() ? m_pControl->GetToolTip() : text;
}

hresult CAccProxyObject::ActivateControl(const variant& child, const wchar_t* iface) {
  if (!m_pControl) return pw::CO_E_OBJNOTCONNECTED;
  if (!m_pControl->GetInterface(iface)) return pw::E_NOTIMPL;
  if (IsSelf(child)) m_pControl->Activate();
  return pw::S_OK;
}

// ---- labels and links ----

hresult CAccLabelProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Label")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, m_nLabelKind == kAlert ? pw::ROLE_SYSTEM_ALERT : pw::ROLE_SYSTEM_STATICTEXT);
}

uint32_t CAccLabelProxy::GetControlState(CControlUI* control) {
  uint32_t s = CAccProxyObject::GetControlState(control);
  if (m_nLabelKind == kAlert) s |= pw::STATE_SYSTEM_ALERT_LOW;
  else if (m_nLabelKind == kFocusable) s |= pw::STATE_SYSTEM_FOCUSABLE | pw::STATE_SYSTEM_FOCUSED;
  return s;
}

std::wstring CAccLabelProxy::GetNameText() { return m_pControl ? m_pControl->GetText() : std::wstring(); }

hresult CAccLinkProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  auto* text = dynamic_cast<CTextUI*>(m_pControl);
  if (!text || !m_pControl->GetInterface(L"Text")) return CAccLabelProxy::get_accRole(child, role);
  return AnswerRole(child, role, text->GetLinkCount() > 0 ? pw::ROLE_SYSTEM_LINK : pw::ROLE_SYSTEM_STATICTEXT);
}

std::wstring CAccLinkProxy::GetNameText() {
  auto* text = dynamic_cast<CTextUI*>(m_pControl);
  if (!text || !m_pControl->GetInterface(L"Text") || !text->IsShowHtml()) return CAccLabelProxy::GetNameText();
  return StripRuns(StripRuns(text->GetText(), L'{', L'}'), L'<', L'>');
}

// ---- buttons, options, check boxes, tab items ----

hresult CAccButtonProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Button")) return CAccProxyObject::get_accRole(child, role);
  bool drop_down = false;
  if (auto* button = dynamic_cast<CButtonUI*>(m_pControl)) drop_down = button->IsDropDown();
  else if (auto* layout = dynamic_cast<CButtonLayoutUI*>(m_pControl)) drop_down = layout->IsDropDown();
  return AnswerRole(child, role, drop_down ? pw::ROLE_SYSTEM_BUTTONDROPDOWN : pw::ROLE_SYSTEM_PUSHBUTTON);
}

hresult CAccButtonProxy::accDoDefaultAction(variant child) { return ActivateControl(child, L"Button"); }

hresult CAccOptionProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Option")) return CAccButtonProxy::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_RADIOBUTTON);
}

uint32_t CAccOptionProxy::GetControlState(CControlUI* control) {
  uint32_t s = CAccProxyObject::GetControlState(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  if (option && option->IsSelected()) s |= pw::STATE_SYSTEM_CHECKED;
  return s;
}

hresult CAccCheckBoxProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_CHECKBUTTON);
}

hresult CAccTabItemProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_PAGETAB);
}

uint32_t CAccTabItemProxy::GetControlState(CControlUI* control) {
  uint32_t s = CAccOptionProxy::GetControlState(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  if (option && option->IsSelected()) s |= pw::STATE_SYSTEM_SELECTED;
  return s;
}

// ---- edits ----

namespace {
// The native window of an edit (its own) or of a meeting-number edit, 0 for anything else.
pw::hwnd NativeEditWindow(CControlUI* c) {
  if (auto* edit = dynamic_cast<CEditUI*>(c); edit && c->GetInterface(L"Edit")) return edit->GetNativeWindow();
  if (auto* field = static_cast<CMeetingNumberEditUI*>(c->GetInterface(L"MeetingNumberEdit")))
    return field->GetNativeWindow();
  return 0;
}

bool IsPasswordEdit(CControlUI* c) {
  if (auto* rich = dynamic_cast<CRichEditUI*>(c); rich && c->GetInterface(L"RichEdit"))
    return (rich->GetWinStyle() & CRichEditUI::kStylePassword) != 0;
  if (auto* edit = dynamic_cast<CEditUI*>(c); edit && c->GetInterface(L"Edit")) return edit->IsPasswordMode();
  if (auto* field = static_cast<CMeetingNumberEditUI*>(c->GetInterface(L"MeetingNumberEdit")))
    return field->IsPasswordMode();
  return false;
}
}  // namespace

hresult CAccEditProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_TEXT);
}

uint32_t CAccEditProxy::GetControlState(CControlUI* control) {
  uint32_t s = CAccProxyObject::GetControlState(control);
  auto* rich = dynamic_cast<CRichEditUI*>(control);
  if (rich && control->GetInterface(L"RichEdit") && (rich->GetWinStyle() & CRichEditUI::kStylePassword))
    s |= pw::STATE_SYSTEM_PROTECTED;
  const pw::hwnd native = NativeEditWindow(control);
  if (native && pw::is_window(native) && pw::is_visible(native)) s |= pw::STATE_SYSTEM_FOCUSED;
  return s;
}

std::wstring CAccEditProxy::GetNameText() {
  if (!m_pControl) return std::wstring();
  std::wstring text = CAccProxyObject::GetNameText();
  if (!text.empty()) {
    if (IsPasswordEdit(m_pControl)) text.assign(text.size(), L'*');
    return text;
  }
  if (m_pControl->GetInterface(L"RichEdit")) return m_pControl->GetText();
  return NativeText(NativeEditWindow(m_pControl), 254);
}

hresult CAccEditProxy::get_accValue(variant child, bstr* value) {
  if (const hresult hr = CheckAlive(value); hr != pw::S_OK) return hr;
  *value = nullptr;
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  const std::wstring text = GetNameText();
  if (!text.empty()) *value = MakeBstr(text);
  return pw::S_OK;
}

// ---- progress bars and sliders ----

hresult CAccProgressProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Progress")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_PROGRESSBAR);
}

hresult CAccProgressProxy::get_accValue(variant child, bstr* value) {
  if (const hresult hr = CheckAlive(value); hr != pw::S_OK) return hr;
  *value = nullptr;
  auto* progress = dynamic_cast<CProgressUI*>(m_pControl);
  if (!progress || !m_pControl->GetInterface(L"Progress")) return pw::E_NOTIMPL;
  std::wstring text = QueryWindowText(L"query_acc_value");
  if (!m_pControl) return pw::CO_E_OBJNOTCONNECTED;
  if (text.empty()) {
    if (!IsSelf(child)) return pw::E_FAIL;
    text = std::to_wstring(MulDiv(progress->GetValue(), 100, progress->GetMaxValue() - progress->GetMinValue())) +
           L"%";
  }
  *value = MakeBstr(text);
  return pw::S_OK;
}

hresult CAccSliderProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Slider")) return CAccProgressProxy::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_SLIDER);
}

uint32_t CAccSliderProxy::GetControlState(CControlUI* control) {
  uint32_t s = CAccProxyObject::GetControlState(control) & ~pw::STATE_SYSTEM_UNAVAILABLE;
  auto* slider = dynamic_cast<CSliderUI*>(control);
  if (!slider || !slider->IsDraggable() || !control->IsEnabled()) s |= pw::STATE_SYSTEM_UNAVAILABLE;
  return s;
}

// ---- containers ----

CContainerUI* CAccContainerProxy::Container() {
  if (!m_bLooked && m_pControl) {
    m_pContainer = static_cast<CContainerUI*>(m_pControl->GetInterface(L"Container"));
    m_bLooked = true;
  }
  return m_pControl ? m_pContainer : nullptr;
}

hresult CAccContainerProxy::get_accChildCount(int32_t* count) {
  if (const hresult hr = CheckAlive(count); hr != pw::S_OK) return hr;
  CContainerUI* container = Container();
  *count = container ? container->GetCount() : 0;
  return pw::S_OK;
}

hresult CAccContainerProxy::get_accChild(variant child, IDispatch** out) {
  if (const hresult hr = CheckAlive(out); hr != pw::S_OK) return hr;
  *out = nullptr;
  CContainerUI* container = Container();
  if (!container) return CAccProxyObject::get_accChild(child, out);
  if (child.vt != ws::VT_I4) return pw::E_INVALIDARG;
  const int32_t n = child.lVal;
  if (n < 0 || n > container->GetCount()) return pw::E_INVALIDARG;
  CAccProxyObject* proxy = this;
  if (n > 0) {
    CControlUI* item = container->GetItemAt(n - 1);
    proxy = item ? item->GetAccessibleObject() : nullptr;
    if (!proxy) return pw::E_FAIL;
  }
  proxy->AddRef();
  *out = static_cast<pw::IAccessible*>(proxy);
  return pw::S_OK;
}

hresult CAccTabBarProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_PAGETABLIST);
}

hresult CAccGroupBoxProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_GROUPING);
}

hresult CAccListPorxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"List")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LIST);
}

hresult CAccCustomizeList::get_accName(variant child, bstr* name) {
  if (const hresult hr = CheckAlive(name); hr != pw::S_OK) return hr;
  *name = nullptr;
  if (!IsSelf(child)) return pw::E_INVALIDARG;
  const std::wstring text = GetNameOverride().empty() ? GetNameText() : GetNameOverride();
  if (!text.empty()) *name = MakeBstr(text);
  return pw::S_OK;
}

hresult CAccCustomizeList::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"List")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LIST);
}

std::wstring CAccCustomizeList::GetNameText() {
  auto* list = m_pControl ? static_cast<CListUI*>(m_pControl->GetInterface(L"List")) : nullptr;
  if (!list) return CAccProxyObject::GetNameText();
  IListCallbackUI* callback = list->GetTextCallback();
  return callback ? callback->GetAccessibleName(m_pControl) : std::wstring();
}

// ---- list items ----

namespace {
IListItemUI* ListItemOf(CControlUI* c) { return static_cast<IListItemUI*>(c->GetInterface(L"ListItem")); }

uint32_t ListItemState(CControlUI* c) {
  uint32_t s = VisibilityState(c);
  IListItemUI* item = ListItemOf(c);
  if (item && item->IsSelected()) s |= pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED;
  return s;
}

std::wstring ListItemContainerName(CControlUI* c) {
  auto* part = c ? static_cast<IAccListItemContainerImpl*>(c->GetInterface(L"Acc_list_item_container_impl")) : nullptr;
  return part ? part->GetAccName() : std::wstring();
}
}  // namespace

hresult CAccListItemProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LISTITEM);
}

uint32_t CAccListItemProxy::GetControlState(CControlUI* control) { return ListItemState(control); }

hresult CAccDropListItemProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LISTITEM);
}

uint32_t CAccDropListItemProxy::GetControlState(CControlUI* control) {
  uint32_t s = VisibilityState(control);
  if (IListItemUI* item = ListItemOf(control)) {
    if (item->IsHot()) s |= pw::STATE_SYSTEM_FOCUSED;
    if (item->IsSelected()) s |= pw::STATE_SYSTEM_SELECTED;
  }
  return s;
}

hresult CAccListItemContainerProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LISTITEM);
}

uint32_t CAccListItemContainerProxy::GetControlState(CControlUI* control) { return ListItemState(control); }

std::wstring CAccListItemContainerProxy::GetNameText() { return ListItemContainerName(m_pControl); }

hresult CAccListItemContainerProxy::get_accValue(variant, bstr* value) {
  if (const hresult hr = CheckAlive(value); hr != pw::S_OK) return hr;
  *value = nullptr;
  return m_pControl->GetInterface(L"Acc_list_item_container_impl") ? pw::E_INVALIDARG : pw::E_NOTIMPL;
}

// ---- combo boxes, tiles ----

hresult CAccComboBoxProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"Combo")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_COMBOBOX);
}

hresult CAccComboBoxProxy::accDoDefaultAction(variant child) { return ActivateControl(child, L"Combo"); }

hresult CAccTileItemProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LISTITEM);
}

uint32_t CAccTileItemProxy::GetControlState(CControlUI* control) {
  uint32_t s = VisibilityState(control);
  if (TileItemSelected(control)) s |= pw::STATE_SYSTEM_SELECTED | pw::STATE_SYSTEM_FOCUSED;
  return s;
}

std::wstring CAccTileItemProxy::GetNameText() { return ListItemContainerName(m_pControl); }

hresult CAccTileLayoutPorxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  if (!m_pControl->GetInterface(L"TileLayout")) return CAccProxyObject::get_accRole(child, role);
  return AnswerRole(child, role, pw::ROLE_SYSTEM_LIST);
}

// ---- window hosts ----

pw::hwnd CAccWinObjectProxy::HostedWindow() {
  auto* host = m_pControl ? dynamic_cast<CWinObjectUI*>(m_pControl) : nullptr;
  if (!host || !m_pControl->GetInterface(L"WinObject")) return 0;
  const pw::hwnd hosted = host->GetHostedWindow();
  return hosted && pw::is_window(hosted) ? hosted : 0;
}

hresult CAccWinObjectProxy::get_accChildCount(int32_t* count) {
  if (const hresult hr = CheckAlive(count); hr != pw::S_OK) return hr;
  if (!HostedWindow()) return CAccProxyObject::get_accChildCount(count);
  *count = 1;
  return pw::S_OK;
}

hresult CAccWinObjectProxy::get_accChild(variant child, IDispatch** out) {
  if (const hresult hr = CheckAlive(out); hr != pw::S_OK) return hr;
  *out = nullptr;
  const pw::hwnd hosted = HostedWindow();
  if (!hosted) return CAccProxyObject::get_accChild(child, out);
  if (child.vt != ws::VT_I4 || child.lVal < 0 || child.lVal > 1) return pw::E_INVALIDARG;
  if (child.lVal == 0) {
    AddRef();
    *out = static_cast<pw::IAccessible*>(this);
    return pw::S_OK;
  }
  if (pw::accessible_object_from_window(hosted, pw::OBJID_CLIENT, pw::IID_IDispatch, reinterpret_cast<void**>(out)) !=
          pw::S_OK ||
      !*out) {
    *out = nullptr;
    return pw::E_FAIL;
  }
  return pw::S_OK;
}

hresult CAccWinObjectProxy::get_accRole(variant child, variant* role) {
  if (const hresult hr = CheckAlive(role); hr != pw::S_OK) return hr;
  const pw::hwnd hosted = HostedWindow();
  if (hosted && IsSelf(child)) {
    pw::IAccessible* acc = nullptr;
    if (pw::accessible_object_from_window(hosted, pw::OBJID_CLIENT, pw::IID_IAccessible,
                                          reinterpret_cast<void**>(&acc)) == pw::S_OK && acc) {
      const hresult hr = acc->get_accRole(child, role);
      acc->Release();
      return hr;
    }
  }
  return CAccProxyObject::get_accRole(child, role);
}

}  // namespace DuiLib
