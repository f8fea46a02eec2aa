// Tab bars: a row or a column of options of which one is selected. While a bar has the keyboard
// focus the arrow keys move its selection; Ctrl+Tab does so from anywhere in the window (the
// paint manager's pre-translation). An item is any child that answers "Option"; other children
// are skipped.
#pragma once

#include <string>

#include "outside/uikit/controls.h"
#include "outside/uikit/ext/button_controls.h"

namespace DuiLib {

class CTabBarSimpleItemUI : public COptionUI {
 public:
  CTabBarSimpleItemUI();
  ~CTabBarSimpleItemUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  // Only the selected item of a focused, enabled bar reports the focus.
  bool IsFocused() const override;
  CAccProxyObject* CreateAccessibleObject() override;
};

// A tab with a count bubble or dot. It answers the simple item's class name, so an Ex bar paints
// it last as well while it is selected.
class CTabBarBubbleItemUI : public CBubbleOptionUI {
 public:
  CTabBarBubbleItemUI();
  ~CTabBarBubbleItemUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool IsFocused() const override;
  CAccProxyObject* CreateAccessibleObject() override;
};

// The operations the vertical and horizontal bars share.
class CTabBarOps {
 public:
  explicit CTabBarOps(CContainerUI* bar) : m_pBar(bar) {}
  // The first selected item in child order, or null.
  COptionUI* GetSelectedItem() const;
  // Selects an item of this bar (with notification); false for anything else.
  bool SelectItem(COptionUI* option);
  // One enabled, visible item forward or back, wrapping when asked; false when nothing changed.
  bool SelectAdjacentItem(bool forward, bool wrap);
  // Focus, arrow keys; false for events the base layout handles.
  bool HandleEvent(TEventUI& event);
  // The focus event names the selected item while it reports the focus.
  void RaiseSelectedFocus();

 private:
  CContainerUI* m_pBar;
};

class CVerticalTabBarUI : public CVerticalLayoutUI, public CTabBarOps {
 public:
  CVerticalTabBarUI();
  ~CVerticalTabBarUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;
  void NotifyAccFocus() override;
};

class CHorizontalTabBarUI : public CHorizontalLayoutUI, public CTabBarOps {
 public:
  CHorizontalTabBarUI();
  ~CHorizontalTabBarUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  uint32_t GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;
  void NotifyAccFocus() override;
};

// A horizontal bar whose tabs overlap: each is drawn over its right-hand neighbour and the
// selected one over both, even into the bar's inset.
class CHorizontalTabBarExUI : public CHorizontalTabBarUI {
 public:
  ~CHorizontalTabBarExUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
};

// The builder's classes for the tab bars, the flow layout, the window host, the animated image
// and the icon, by element name; null for other names.
CControlUI* CreateNavigationControl(const std::wstring& name);
// The builder makes these classes by name itself; nothing is left to register. Kept for
// callers written when they came through factories.
inline void RegisterTabBarAndLayoutControls() {}

}  // namespace DuiLib
