/*
 * Implements rows and columns of options with one moving selection, their keyboard handling, and
 * the painting of a bar whose tabs overlap. Each bar derives from a layout and from a shared
 * helper that points back to that same layout, so one body of selection code serves both
 * directions. An arrow key runs from DoEvent through HandleEvent and SelectAdjacentItem to
 * SelectItem, where the option is selected with notification. The paint manager's Ctrl+Tab entry
 * first picks a bar, then joins that path at SelectAdjacentItem. Items derive their focus from
 * their selection and their parent bar, so focus events name the selected item.
 */
#include "outside/uikit/ext/tab_bar.h"

#include <algorithm>
#include <new>
#include <vector>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/ext/layout_controls.h"
#include "outside/uikit/paint_manager.h"
#include "platform/win/accessible.h"
#include "platform/win/gdi.h"

namespace DuiLib {

namespace pw = plat::win;

namespace {

// The overlap must have positive width and height: rectangles that only share an edge (right 50,
// left 50) do not meet, and an empty one meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// Accepts null, so GetItemAt's result can go straight in. The cast back from void* needs a class
// that answers "Option" to return exactly a COptionUI address.
COptionUI* OptionOf(CControlUI* c) { return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr; }

// Replaces the clip instead of narrowing it, which lets DoPaint widen from the inset back to the
// whole bar.
void ClipTo(pw::hdc dc, const RECT& r) {
  pw::region rgn;
  rgn.rects.push_back(r);
  pw::select_clip_rgn(dc, &rgn);
}

}  // namespace

// ---- items ----

CTabBarSimpleItemUI::CTabBarSimpleItemUI() {
  // The bar is the tab stop, never an item by itself; in high contrast a tab draws neither the
  // button's frame nor the option's selection frame.
  SetKeyboardEnabled(false);
  SetShowHighContrastBorder(false);
  SetHighContrastRadio(false);
}
CTabBarSimpleItemUI::~CTabBarSimpleItemUI() = default;
std::wstring CTabBarSimpleItemUI::GetClass() const { return L"TabBarSimpleItemUI"; }
void* CTabBarSimpleItemUI::GetInterface(const std::wstring& name) {
  return name == L"Option" ? static_cast<COptionUI*>(this) : COptionUI::GetInterface(name);
}

// Worked out on each call, so moving the selection moves the reported focus with no flag to
// update. An item without a parent reports false.
bool CTabBarSimpleItemUI::IsFocused() const {
  return IsSelected() && m_pParent && m_pParent->IsFocused() && m_pParent->IsEnabled();
}

CAccProxyObject* CTabBarSimpleItemUI::CreateAccessibleObject() { return new (std::nothrow) CAccTabItemProxy(this); }

CTabBarBubbleItemUI::CTabBarBubbleItemUI() { SetKeyboardEnabled(false); }
CTabBarBubbleItemUI::~CTabBarBubbleItemUI() = default;
std::wstring CTabBarBubbleItemUI::GetClass() const { return L"TabBarSimpleItemUI"; }
void* CTabBarBubbleItemUI::GetInterface(const std::wstring& name) {
  return name == L"Option" ? static_cast<COptionUI*>(this) : CBubbleOptionUI::GetInterface(name);
}
bool CTabBarBubbleItemUI::IsFocused() const {
  return IsSelected() && m_pParent && m_pParent->IsFocused() && m_pParent->IsEnabled();
}
CAccProxyObject* CTabBarBubbleItemUI::CreateAccessibleObject() { return new (std::nothrow) CAccTabItemProxy(this); }

// ---- shared bar operations ----

COptionUI* CTabBarOps::GetSelectedItem() const {
  for (int i = 0; i < m_pBar->GetCount(); ++i) {
    COptionUI* o = OptionOf(m_pBar->GetItemAt(i));
    if (o && o->IsSelected()) return o;
  }
  return nullptr;
}

bool CTabBarOps::SelectItem(COptionUI* option) {
  // Without this test a null argument would equal OptionOf's null for the first child that is no
  // option, and the call below would go through a null pointer.
  if (!option) return false;
  for (int i = 0; i < m_pBar->GetCount(); ++i) {
    if (OptionOf(m_pBar->GetItemAt(i)) != option) continue;
    // Nothing here deselects the other items; that is left to the option's own Selected.
    option->Selected(true, true);
    m_pBar->Invalidate();
    return true;
  }
  return false;
}

// Scans from the selected index for the nearest qualifying item, then with wrap once more from the
// far end. Forward from index 3 of 4, the first loop finds nothing and the second starts at 0.
bool CTabBarOps::SelectAdjacentItem(bool forward, bool wrap) {
  const int n = m_pBar->GetCount();
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i) {
    COptionUI* o = OptionOf(m_pBar->GetItemAt(i));
    if (o && o->IsSelected()) at = i;
  }
  // With nothing selected there is no starting point, so the keys do nothing.
  if (at < 0) return false;
  auto qualifies = [&](int i) {
    COptionUI* o = OptionOf(m_pBar->GetItemAt(i));
    return o && o->IsEnabled() && o->IsVisible();
  };
  int found = -1;
  if (forward) {
    for (int i = at + 1; i < n && found < 0; ++i)
      if (qualifies(i)) found = i;
    for (int i = 0; wrap && found < 0 && i < n; ++i)
      if (qualifies(i)) found = i;
  } else {
    for (int i = at - 1; i >= 0 && found < 0; --i)
      if (qualifies(i)) found = i;
    for (int i = n - 1; wrap && found < 0 && i >= 0; --i)
      if (qualifies(i)) found = i;
  }
  // A wrap comes back to the start when no other item qualifies; selecting it again would repeat
  // its notification.
  if (found < 0 || found == at) return false;
  return SelectItem(OptionOf(m_pBar->GetItemAt(found)));
}

bool CTabBarOps::HandleEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      // The control base sets or clears the focused flag and repaints.
      return false;
    case UIEVENT_KEYDOWN:
      if (event.chKey == keys::VK_LEFT || event.chKey == keys::VK_UP) SelectAdjacentItem(false, m_pBar->IsArrowLoop());
      else if (event.chKey == keys::VK_RIGHT || event.chKey == keys::VK_DOWN) SelectAdjacentItem(true, m_pBar->IsArrowLoop());
      // Each key-down is consumed, arrow or not, so the base layout does not see it.
      return true;
    default:
      return false;
  }
}

void CTabBarOps::RaiseSelectedFocus() {
  COptionUI* item = GetSelectedItem();
  CPaintManagerUI* pm = m_pBar->GetManager();
  // The item's IsFocused already covers a bar that is unfocused or disabled.
  if (!item || !item->IsFocused() || !pm || !IsAccessibilityEnabled()) return;
  const pw::hwnd w = pm->GetPaintWindow();
  if (!w || !pw::is_window(w) || !pw::is_visible(w)) return;
  if (const int32_t id = pm->GetAccObjectId(item)) pw::notify_win_event(pw::EVENT_OBJECT_FOCUS, w, id, 0);
}

// ---- vertical and horizontal bars ----

CVerticalTabBarUI::CVerticalTabBarUI() : CTabBarOps(this) {}
CVerticalTabBarUI::~CVerticalTabBarUI() = default;
std::wstring CVerticalTabBarUI::GetClass() const { return L"VerticalTabBarUI"; }
// Use the "TabBar" answer only as a yes or no: its type differs between the two bars. OpsOf asks
// by the specific name before it casts.
void* CVerticalTabBarUI::GetInterface(const std::wstring& name) {
  if (name == L"VerticalTabBar" || name == L"TabBar") return this;
  return CVerticalLayoutUI::GetInterface(name);
}
uint32_t CVerticalTabBarUI::GetControlFlags() const { return IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0; }
void CVerticalTabBarUI::DoEvent(TEventUI& event) {
  if (!HandleEvent(event)) CVerticalLayoutUI::DoEvent(event);
}
CAccProxyObject* CVerticalTabBarUI::CreateAccessibleObject() { return new (std::nothrow) CAccTabBarProxy(this); }
void CVerticalTabBarUI::NotifyAccFocus() { RaiseSelectedFocus(); }

// The layout base is constructed before the helper, so this can already be converted to the
// container pointer the helper keeps.
CHorizontalTabBarUI::CHorizontalTabBarUI() : CTabBarOps(this) {}
CHorizontalTabBarUI::~CHorizontalTabBarUI() = default;
std::wstring CHorizontalTabBarUI::GetClass() const { return L"HorizontalTabBarUI"; }
void* CHorizontalTabBarUI::GetInterface(const std::wstring& name) {
  if (name == L"HorizontalTabBar" || name == L"TabBar") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}
uint32_t CHorizontalTabBarUI::GetControlFlags() const { return IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0; }
void CHorizontalTabBarUI::DoEvent(TEventUI& event) {
  if (!HandleEvent(event)) CHorizontalLayoutUI::DoEvent(event);
}
CAccProxyObject* CHorizontalTabBarUI::CreateAccessibleObject() { return new (std::nothrow) CAccTabBarProxy(this); }
void CHorizontalTabBarUI::NotifyAccFocus() { RaiseSelectedFocus(); }

// ---- the overlapping bar ----

CHorizontalTabBarExUI::~CHorizontalTabBarExUI() = default;
std::wstring CHorizontalTabBarExUI::GetClass() const { return L"HorizontalTabBarExUI"; }
void* CHorizontalTabBarExUI::GetInterface(const std::wstring& name) {
  if (name == L"HorizontalTabExBar") return this;
  return CHorizontalTabBarUI::GetInterface(name);
}
void CHorizontalTabBarExUI::SetPos(RECT rc) { CHorizontalTabBarUI::SetPos(rc); }
CControlUI* CHorizontalTabBarExUI::FindControlAt(POINT pt) { return CHorizontalTabBarUI::FindControlAt(pt); }

void CHorizontalTabBarExUI::DoPaint(pw::hdc dc, const RECT& paint) {
  if (!Meets(paint, m_rcItem)) return;
  ClipTo(dc, m_rcItem);
  // The plain control's painting, not the container's, because the children are drawn below in an
  // order of their own.
  CControlUI::DoPaint(dc, paint);
  if (!m_items.empty()) {
    const RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
                     m_rcItem.bottom - m_rcInset.bottom};
    if (Meets(paint, inner)) {
      ClipTo(dc, inner);
      CControlUI* last = nullptr;
      // From the last to the first: each tab lies over its right-hand neighbour.
      for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        CControlUI* c = *it;
        if (!c->IsVisible() || !Meets(paint, c->GetPos())) continue;
        COptionUI* o = OptionOf(c);
        // The name comparison picks out the tab to hold back; a selected option of another class
        // is painted in its turn.
        if (!last && c->GetClass() == L"TabBarSimpleItemUI" && o && o->IsSelected()) {
          last = c;
          continue;
        }
        if (Meets(inner, c->GetPos())) c->DoPaint(dc, paint);
      }
      // The selected tab over both neighbours, free to reach into the inset.
      ClipTo(dc, m_rcItem);
      if (last) last->DoPaint(dc, paint);
    }
  }
  // Removes the clip entirely; a clip set before this call is not restored.
  pw::select_clip_rgn(dc, nullptr);
}

// ---- Ctrl+Tab ----

namespace {

int Depth(CControlUI* c) {
  int n = 0;
  for (CControlUI* p = c->GetParent(); p; p = p->GetParent()) ++n;
  return n;
}

// A hidden or disabled control ends the search of its whole subtree, so a bar on a hidden page is
// not a candidate.
void CollectByClass(CControlUI* c, const std::wstring& cls, std::vector<CControlUI*>* out) {
  if (!c || !c->IsVisible() || !c->IsEnabled()) return;
  if (c->GetClass() == cls) out->push_back(c);
  if (auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container")))
    for (int i = 0; i < box->GetCount(); ++i) CollectByClass(box->GetItemAt(i), cls, out);
}

CControlUI* Shallowest(const std::vector<CControlUI*>& v) {
  CControlUI* best = nullptr;
  int depth = 0;
  for (CControlUI* c : v) {
    const int d = Depth(c);
    // The strict comparison keeps the first control in tree order when depths are equal.
    if (!best || d < depth) {
      best = c;
      depth = d;
    }
  }
  return best;
}

// The concrete type is needed first: the helper is a second base, and converting to it adjusts the
// address.
CTabBarOps* OpsOf(CControlUI* bar) {
  if (auto* v = static_cast<CVerticalTabBarUI*>(bar->GetInterface(L"VerticalTabBar"))) return v;
  if (auto* h = static_cast<CHorizontalTabBarUI*>(bar->GetInterface(L"HorizontalTabBar"))) return h;
  return nullptr;
}

void MoveIn(CPaintManagerUI* pm, CControlUI* bar, bool forward) {
  pm->SetFocusIndicator(true);
  auto* box = static_cast<CContainerUI*>(bar->GetInterface(L"Container"));
  if (CTabBarOps* ops = OpsOf(bar)) ops->SelectAdjacentItem(forward, box && box->IsArrowLoop());
}

}  // namespace

void CPaintManagerUI::SelectTabBarByKeyboard(bool forward) {
  if (!m_pRoot) return;
  // The focused control or its nearest ancestor that is a bar wins, even when its selection cannot
  // move.
  for (CControlUI* c = m_pFocus; c; c = c->GetParent()) {
    if (c->GetInterface(L"TabBar")) {
      MoveIn(this, c, forward);
      return;
    }
  }
  std::vector<CControlUI*> vertical, horizontal;
  CollectByClass(m_pRoot, L"VerticalTabBarUI", &vertical);
  // Matches the exact class name, so an Ex bar is reached only through the focus walk above.
  CollectByClass(m_pRoot, L"HorizontalTabBarUI", &horizontal);
  CControlUI* v = Shallowest(vertical);
  CControlUI* h = Shallowest(horizontal);
  CControlUI* chosen = h;
  // The horizontal bar wins a tie: at depths 2 and 2 the comparison is false.
  if (v && (!h || Depth(v) < Depth(h))) chosen = v;
  if (chosen) MoveIn(this, chosen, forward);
}

// ---- the builder's classes ----

CControlUI* CreateNavigationControl(const std::wstring& n) {
  if (n == L"TabBarSimpleItem") return new CTabBarSimpleItemUI;
  if (n == L"TabBarBubbleItem") return new CTabBarBubbleItemUI;
  if (n == L"VerticalTabBar") return new CVerticalTabBarUI;
  if (n == L"HorizontalTabBar") return new CHorizontalTabBarUI;
  if (n == L"HorizontalTabExBar") return new CHorizontalTabBarExUI;
  return CreateLayoutControl(n);
}

}  // namespace DuiLib
