// A tile of the kit's tile layout: a container with a selected flag, created by code.
#pragma once

#include <string>

#include "outside/uikit/controls.h"
#include "outside/uikit/ext/acc_proxy.h"

namespace DuiLib {

class CTileItemUI : public CContainerUI, public IAccListItemContainerImpl {
 public:
  ~CTileItemUI() override;
  void* GetInterface(const std::wstring& name) override;
  void DoEvent(TEventUI& event) override;
  CAccProxyObject* CreateAccessibleObject() override;
  virtual bool IsSelected() const { return m_bSelected; }
  // Selecting a tile inside a tile layout makes it the layout's selected tile.
  virtual void SetSelected(bool selected);
  virtual bool IsFocusable() const { return IsVisible() && IsEnabled(); }
  // The list-item-container part: tiles carry no accessible name of their own.
  std::wstring GetAccName() override { return std::wstring(); }

 private:
  bool m_bSelected = false;
};

}  // namespace DuiLib
