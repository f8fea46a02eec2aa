// The kit's tile layout (tag "TileLayout": "itemsize", "columns") with a selected tile that the
// arrow keys move (tile items: tile_item.h).
#pragma once

#include <string>

#include "outside/uikit/controls.h"

namespace DuiLib {

class CTileItemUI;

class CTileLayoutUI : public CContainerUI {
 public:
  ~CTileLayoutUI() override;
  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetPos(RECT rc) override;
  void DoPaint(plat::win::hdc dc, const RECT& paint) override;
  void DoEvent(TEventUI& event) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  void RescaleForDpi(int old_dpi, int new_dpi) override;
  CAccProxyObject* CreateAccessibleObject() override;
  // Names the selected tile while the index is valid, else the layout.
  void NotifyAccFocus() override;

  int GetColumns() const { return m_nColumns; }
  // Only positive counts are taken.
  void SetColumns(int columns);
  SIZE GetItemSize() const { return m_szItem; }
  void SetItemSize(SIZE unscaled);

  // The selected tile's index, -1 for none.
  int GetSelectedIndex() const { return m_iSelected; }
  CTileItemUI* GetSelectedTile() const;
  // Called by a tile that became selected: the previous one is cleared, the tile scrolled into
  // view, "itemselect" sent (wParam the new index, lParam the previous one).
  void SelectTile(CTileItemUI* tile);
  int GetScrollY() const { return m_nScrollY; }

 private:
  bool IsFocusableAt(int index) const;
  bool SelectAt(int index);

  int m_nColumns = 1;
  SIZE m_szItem{0, 0};
  int m_iSelected = -1;
  int m_nScrollY = 0, m_nContentHeight = 0;
};

}  // namespace DuiLib
