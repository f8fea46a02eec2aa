#include "outside/uikit/ext/tile_layout.h"

#include <new>

#include <algorithm>
#include <vector>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/ext/tile_item.h"
#include "outside/uikit/paint_manager.h"
#include "platform/win/accessible.h"
#include "platform/win/gdi.h"

namespace DuiLib {

namespace pw = plat::win;

namespace {
int TileLayoutToInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }
CTileItemUI* TileOf(CControlUI* c) { return c ? static_cast<CTileItemUI*>(c->GetInterface(L"TileItem")) : nullptr; }
}  // namespace

// ---- CTileItemUI ----

CTileItemUI::~CTileItemUI() = default;
void* CTileItemUI::GetInterface(const std::wstring& name) {
  if (name == L"TileItem") return this;
  if (name == L"Acc_list_item_container_impl") return static_cast<IAccListItemContainerImpl*>(this);
  return CContainerUI::GetInterface(name);
}
CAccProxyObject* CTileItemUI::CreateAccessibleObject() { return new (std::nothrow) CAccTileItemProxy(this); }
void CTileItemUI::DoEvent(TEventUI& event) { CContainerUI::DoEvent(event); }

void CTileItemUI::SetSelected(bool selected) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  if (selected && m_pParent) {
    if (auto* layout = static_cast<CTileLayoutUI*>(m_pParent->GetInterface(L"TileLayout"))) layout->SelectTile(this);
  }
  Invalidate();
}

// ---- CTileLayoutUI ----

CTileLayoutUI::~CTileLayoutUI() = default;
std::wstring CTileLayoutUI::GetClass() const { return L"TileLayoutUI"; }
void* CTileLayoutUI::GetInterface(const std::wstring& name) {
  return name == L"TileLayout" ? this : CContainerUI::GetInterface(name);
}

void CTileLayoutUI::SetColumns(int columns) {
  if (columns <= 0) return;
  m_nColumns = columns;
  NeedUpdate();
}

void CTileLayoutUI::SetItemSize(SIZE s) {
  m_szItem = ScaleSize(s);
  NeedUpdate();
}

void CTileLayoutUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"columns") SetColumns(TileLayoutToInt(v));
  else if (n == L"itemsize") {
    const RECT r = ParseRect(v);
    SetItemSize(SIZE{r.left, r.top});
  } else CContainerUI::SetAttribute(n, v);
}

void CTileLayoutUI::RescaleForDpi(int o, int n) {
  CContainerUI::RescaleForDpi(o, n);
  m_szItem = SIZE{ConvertDpiValue(m_szItem.cx, o, n), ConvertDpiValue(m_szItem.cy, o, n)};
}

void CTileLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  const RECT in = InnerRect(m_rcItem);
  const int width = in.right - in.left;
  const int cell_w = m_szItem.cx > 0 ? m_szItem.cx : width / m_nColumns;
  // Rows as tall as the item size, else as their tallest tile.
  int y = in.top - m_nScrollY, col = 0, row_h = 0, top = 0;
  std::vector<CControlUI*> row;
  auto finish_row = [&] {
    y += row_h + (row_h > 0 ? m_iChildPadding : 0);
    row.clear();
    row_h = 0;
    col = 0;
  };
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    const RECT& p = c->GetPadding();
    const SIZE s = c->EstimateSize(SIZE{cell_w, in.bottom - in.top});
    const int h = m_szItem.cy > 0 ? m_szItem.cy : (s.cy > 0 ? s.cy : cell_w);
    const int x = in.left + col * (cell_w + m_iChildPadding);
    c->SetPos(RECT{x + p.left, y + p.top, x + cell_w - p.right, y + h - p.bottom});
    row_h = std::max(row_h, h);
    if (++col == m_nColumns) finish_row();
  }
  if (col > 0) finish_row();
  top = in.top - m_nScrollY;
  m_nContentHeight = y - top;
}

void CTileLayoutUI::DoPaint(pw::hdc dc, const RECT& paint) {
  CControlUI::DoPaint(dc, paint);
  pw::region clip;
  clip.rects.push_back(m_rcItem);
  pw::select_clip_rgn(dc, &clip);
  for (CControlUI* c : m_items)
    if (c->IsVisible()) c->DoPaint(dc, paint);
  pw::select_clip_rgn(dc, nullptr);
}

bool CTileLayoutUI::AddAt(CControlUI* control, int index) {
  if (!CContainerUI::AddAt(control, index)) return false;
  if (m_iSelected >= 0 && index <= m_iSelected) ++m_iSelected;
  return true;
}

bool CTileLayoutUI::Remove(CControlUI* control) {
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  if (index == m_iSelected) m_iSelected = -1;
  else if (index < m_iSelected) --m_iSelected;
  return CContainerUI::Remove(control);
}

void CTileLayoutUI::RemoveAll() {
  m_iSelected = -1;
  CContainerUI::RemoveAll();
}

CTileItemUI* CTileLayoutUI::GetSelectedTile() const { return TileOf(GetItemAt(m_iSelected)); }

bool CTileLayoutUI::IsFocusableAt(int index) const {
  CTileItemUI* t = TileOf(GetItemAt(index));
  return t && t->IsFocusable();
}

void CTileLayoutUI::SelectTile(CTileItemUI* tile) {
  const int index = GetItemIndex(tile);
  if (index < 0) return;
  const int previous = m_iSelected;
  if (previous != index) {
    if (CTileItemUI* old = GetSelectedTile()) old->SetSelected(false);
  }
  m_iSelected = index;
  // The least scroll that shows the tile; the bottom decides when both edges are out.
  const RECT in = InnerRect(m_rcItem);
  const RECT r = tile->GetPos();
  int dy = 0;
  if (r.bottom > in.bottom) dy = r.bottom - in.bottom;
  else if (r.top < in.top) dy = r.top - in.top;
  if (dy != 0) {
    const int range = std::max(0, m_nContentHeight - (in.bottom - in.top));
    const int target = std::clamp(m_nScrollY + dy, 0, range);
    if (target != m_nScrollY) {
      m_nScrollY = target;
      SetPos(m_rcItem);
      Invalidate();
    }
  }
  if (m_pManager) m_pManager->SendNotify(this, L"itemselect", static_cast<uintptr_t>(index), previous);
  if (tile->IsFocused() || IsFocused()) NotifyAccFocus();
}

void CTileLayoutUI::NotifyAccFocus() {
  CTileItemUI* tile = GetSelectedTile();
  if (!tile) {
    CContainerUI::NotifyAccFocus();
    return;
  }
  if (!IsAccessibilityEnabled() || !m_pManager) return;
  const pw::hwnd w = m_pManager->GetPaintWindow();
  if (!w || !pw::is_window(w) || !pw::is_visible(w)) return;
  if (const int32_t id = m_pManager->GetAccObjectId(tile)) pw::notify_win_event(pw::EVENT_OBJECT_FOCUS, w, id, 0);
}

bool CTileLayoutUI::SelectAt(int index) {
  CTileItemUI* t = TileOf(GetItemAt(index));
  if (!t || index == m_iSelected) return false;
  t->SetSelected(true);
  return true;
}

void CTileLayoutUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN) {
    const int n = GetCount();
    const uintptr_t key = event.chKey;
    if (key == VK_RETURN && m_iSelected >= 0) {
      if (CTileItemUI* t = GetSelectedTile()) t->Activate();
      return;
    }
    const bool arrow = key == keys::VK_LEFT || key == keys::VK_RIGHT || key == keys::VK_UP || key == keys::VK_DOWN;
    if (arrow && (m_iSelected >= 0 || key == keys::VK_RIGHT || key == keys::VK_DOWN)) {
      int found = -1;
      if (key == keys::VK_RIGHT || (key == keys::VK_DOWN && m_iSelected < 0)) {
        for (int i = m_iSelected + 1; i < n && found < 0; ++i)
          if (IsFocusableAt(i)) found = i;
      } else if (key == keys::VK_LEFT) {
        for (int i = m_iSelected - 1; i >= 0 && found < 0; --i)
          if (IsFocusableAt(i)) found = i;
      } else {
        // Down and Up: the next focusable tile in the same column.
        const int step = key == keys::VK_DOWN ? m_nColumns : -m_nColumns;
        for (int i = m_iSelected + step; i >= 0 && i < n && found < 0; i += step)
          if (IsFocusableAt(i)) found = i;
      }
      if (found >= 0) SelectAt(found);
      if (m_iSelected >= 0) return;
    }
  }
  CContainerUI::DoEvent(event);
}

}  // namespace DuiLib
