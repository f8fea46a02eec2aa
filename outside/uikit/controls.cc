#include "outside/uikit/controls.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "outside/uikit/ext/acc_proxy.h"
#include "outside/uikit/paint_manager.h"
#include "platform/win/accessible.h"
#include "platform/win/gdi.h"

namespace DuiLib {

namespace pw = plat::win;

// ---- values of the skins ----

pw::colorref ColorRefOf(uint32_t argb) {
  return pw::rgb(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

void FillSolid(pw::hdc dc, const RECT& r, uint32_t argb) {
  if (r.empty()) return;
  pw::hbrush b = pw::create_solid_brush(ColorRefOf(argb));
  pw::fill_rect(dc, r, b);
  pw::delete_object(b);
}

void FrameRect(pw::hdc dc, const RECT& r, int size, uint32_t argb) {
  if (size <= 0 || r.empty()) return;
  FillSolid(dc, RECT{r.left, r.top, r.right, r.top + size}, argb);
  FillSolid(dc, RECT{r.left, r.bottom - size, r.right, r.bottom}, argb);
  FillSolid(dc, RECT{r.left, r.top, r.left + size, r.bottom}, argb);
  FillSolid(dc, RECT{r.right - size, r.top, r.right, r.bottom}, argb);
}

uint32_t ParseColor(const std::wstring& text) {
  std::wstring t = text;
  if (!t.empty() && t[0] == L'#') t.erase(0, 1);
  if (t.size() != 6 && t.size() != 8) return 0;
  uint32_t v = 0;
  for (wchar_t c : t) {
    if (!std::iswxdigit(c)) return 0;
    v = v * 16 + static_cast<uint32_t>(std::iswdigit(c) ? c - L'0' : (std::towlower(c) - L'a' + 10));
  }
  return t.size() == 6 ? (0xFF000000u | v) : v;
}

RECT ParseRect(const std::wstring& text) {
  int v[4] = {0, 0, 0, 0};
  const wchar_t* p = text.c_str();
  for (int i = 0; i < 4 && *p; ++i) {
    wchar_t* end = nullptr;
    v[i] = static_cast<int>(std::wcstol(p, &end, 10));
    if (end == p) break;
    p = end;
    while (*p == L',' || *p == L' ') ++p;
  }
  return RECT{v[0], v[1], v[2], v[3]};
}

bool ParseBool(const std::wstring& text) { return text == L"true" || text == L"1"; }

namespace {

int ToInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

RECT ScaledRect(const CScalable* s, const RECT& r) { return s->ScaleRect(r); }

RECT ConvertRect(const RECT& r, int o, int n) {
  return RECT{ConvertDpiValue(r.left, o, n), ConvertDpiValue(r.top, o, n), ConvertDpiValue(r.right, o, n),
              ConvertDpiValue(r.bottom, o, n)};
}
SIZE ConvertSize(SIZE s, int o, int n) { return SIZE{ConvertDpiValue(s.cx, o, n), ConvertDpiValue(s.cy, o, n)}; }

// One part of a kit image string: file='a.png' restype='TYPE' source='l,t,r,b' corner='l,t,r,b'
// dest='l,t,r,b', or a bare name.
struct image_spec {
  std::wstring file, type;
  RECT source{}, corner{}, dest{};
  bool has_source = false, has_dest = false;
};

image_spec ParseImage(const std::wstring& s) {
  image_spec spec;
  if (s.find(L'=') == std::wstring::npos) {
    spec.file = s;
    return spec;
  }
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == L' ') ++i;
    const size_t eq = s.find(L'=', i);
    if (eq == std::wstring::npos) break;
    const std::wstring key = s.substr(i, eq - i);
    size_t vstart = eq + 1;
    wchar_t quote = vstart < s.size() ? s[vstart] : 0;
    std::wstring value;
    if (quote == L'\'' || quote == L'"') {
      const size_t vend = s.find(quote, vstart + 1);
      value = s.substr(vstart + 1, vend == std::wstring::npos ? std::wstring::npos : vend - vstart - 1);
      i = vend == std::wstring::npos ? s.size() : vend + 1;
    } else {
      const size_t vend = s.find(L' ', vstart);
      value = s.substr(vstart, vend == std::wstring::npos ? std::wstring::npos : vend - vstart);
      i = vend == std::wstring::npos ? s.size() : vend;
    }
    if (key == L"file" || key == L"res") spec.file = value;
    else if (key == L"restype") spec.type = value;
    else if (key == L"source") { spec.source = ParseRect(value); spec.has_source = true; }
    else if (key == L"corner") spec.corner = ParseRect(value);
    else if (key == L"dest") { spec.dest = ParseRect(value); spec.has_dest = true; }
  }
  return spec;
}

void Blend(pw::hdc dst, const RECT& d, pw::hdc src, const RECT& s) {
  if (d.right <= d.left || d.bottom <= d.top || s.right <= s.left || s.bottom <= s.top) return;
  pw::blend_function bf;
  bf.alpha_format = pw::AC_SRC_ALPHA;
  pw::alpha_blend(dst, d.left, d.top, d.right - d.left, d.bottom - d.top, src, s.left, s.top, s.right - s.left,
                  s.bottom - s.top, bf);
}

// Nine parts: the corners keep their (scaled) size, the edges and the middle stretch.
void DrawNinePatch(pw::hdc dc, pw::hdc src, const RECT& d, const RECT& s, const RECT& sc, const RECT& dc_corner) {
  const int dx[4] = {d.left, d.left + dc_corner.left, d.right - dc_corner.right, d.right};
  const int dy[4] = {d.top, d.top + dc_corner.top, d.bottom - dc_corner.bottom, d.bottom};
  const int sx[4] = {s.left, s.left + sc.left, s.right - sc.right, s.right};
  const int sy[4] = {s.top, s.top + sc.top, s.bottom - sc.bottom, s.bottom};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      Blend(dc, RECT{dx[c], dy[r], dx[c + 1], dy[r + 1]}, src, RECT{sx[c], sy[r], sx[c + 1], sy[r + 1]});
}

// The kit's inline markup ({f 2}, {/f}, {a}, {/a}, {b}...) taken out of a text.
std::wstring StripMarkup(const std::wstring& s, int* links) {
  std::wstring out;
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'{' || s[i] == L'<') {
      const wchar_t close = s[i] == L'{' ? L'}' : L'>';
      const size_t e = s.find(close, i);
      if (e != std::wstring::npos) {
        const std::wstring tag = s.substr(i + 1, e - i - 1);
        if (tag == L"a" || tag.rfind(L"a ", 0) == 0) ++n;
        i = e;
        continue;
      }
    }
    out += s[i];
  }
  if (links) *links = n;
  return out;
}


// The runs of a showhtml text: words and single spaces with their font and link; a run with the
// text "\n" is a line break.
struct HtmlRun {
  std::wstring text;
  int font;
  int link;
};

std::vector<HtmlRun> ParseHtml(const std::wstring& s, int base_font) {
  std::vector<HtmlRun> runs;
  std::vector<int> fonts{base_font};
  int link = -1, links = 0;
  std::wstring word;
  auto flush = [&] {
    if (!word.empty()) runs.push_back(HtmlRun{word, fonts.back(), link});
    word.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const wchar_t c = s[i];
    if (c == L'{' || c == L'<') {
      const size_t e = s.find(c == L'{' ? L'}' : L'>', i);
      if (e != std::wstring::npos) {
        flush();
        const std::wstring tag = s.substr(i + 1, e - i - 1);
        if (tag == L"a" || tag.rfind(L"a ", 0) == 0) link = links++;
        else if (tag == L"/a") link = -1;
        else if (tag.rfind(L"f ", 0) == 0) fonts.push_back(ToInt(tag.substr(2)));
        else if (tag == L"/f" && fonts.size() > 1) fonts.pop_back();
        else if (tag == L"n") runs.push_back(HtmlRun{L"\n", fonts.back(), -1});
        i = e;
        continue;
      }
    }
    if (c == L'\r') continue;
    if (c == L' ' || c == L'\n') {
      flush();
      runs.push_back(HtmlRun{std::wstring(1, c), fonts.back(), link});
      continue;
    }
    word += c;
  }
  flush();
  return runs;
}

}  // namespace

// ---- CControlUI ----

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  ReleaseAccessibleObject();
  if (m_pManager) m_pManager->ReapObjects(this);
}

int CControlUI::GetScale() const { return m_pManager ? m_pManager->GetScale() : m_nOwnScale; }
int CControlUI::GetDpi() const { return m_pManager ? m_pManager->GetDpi() : m_nOwnDpi; }
void CControlUI::SetScale(int scale) {
  if (m_pManager) m_pManager->SetScale(scale);
  else m_nOwnScale = scale;
}
void CControlUI::SetDpi(int dpi) {
  if (m_pManager) m_pManager->SetDpi(dpi);
  else m_nOwnDpi = dpi;
}

void CControlUI::RescaleForDpi(int o, int n) {
  m_nBorderSize = ConvertDpiValue(m_nBorderSize, o, n);
  m_rcPadding = ConvertRect(m_rcPadding, o, n);
  m_cxyFixed = ConvertSize(m_cxyFixed, o, n);
  m_rcItem = ConvertRect(m_rcItem, o, n);
  m_cxyMin = ConvertSize(m_cxyMin, o, n);
  if (m_cxyMax.cx != 9999) m_cxyMax.cx = ConvertDpiValue(m_cxyMax.cx, o, n);
  if (m_cxyMax.cy != 9999) m_cxyMax.cy = ConvertDpiValue(m_cxyMax.cy, o, n);
  m_rcFocusPadding = ConvertRect(m_rcFocusPadding, o, n);
  m_cxyFocusRound = ConvertSize(m_cxyFocusRound, o, n);
  NeedUpdate();
}

void CControlUI::RescaleForParentDpi(int o, int n) { RescaleForDpi(o, n); }

std::wstring CControlUI::GetClass() const { return L"ControlUI"; }
void* CControlUI::GetInterface(const std::wstring& name) { return name == L"Control" ? this : nullptr; }

void CControlUI::SetText(const std::wstring& text) {
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
  RaiseAccTextChange(pw::EVENT_OBJECT_NAMECHANGE);
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool) {
  m_pManager = manager;
  m_pParent = parent;
}

void CControlUI::SetBkColor(uint32_t argb) { m_dwBackColor = argb; Invalidate(); }
void CControlUI::SetBkImage(const std::wstring& image) { m_sBkImage = image; Invalidate(); }
void CControlUI::SetBorderColor(uint32_t argb) { m_dwBorderColor = argb; Invalidate(); }
void CControlUI::SetBorderSize(int size) { m_nBorderSize = ScaleValue(size); Invalidate(); }

void CControlUI::SetPos(RECT rc) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  m_rcItem = rc;
}

void CControlUI::SetPadding(RECT r) { m_rcPadding = ScaledRect(this, r); NeedParentUpdate(); }
void CControlUI::SetFixedWidth(int v) { if (v >= 0) { m_cxyFixed.cx = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetFixedHeight(int v) { if (v >= 0) { m_cxyFixed.cy = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetFixedHeightScaled(int v) { if (v >= 0) { m_cxyFixed.cy = v; NeedParentUpdate(); } }
void CControlUI::SetMinWidth(int v) { if (v >= 0) { m_cxyMin.cx = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetMinHeight(int v) { if (v >= 0) { m_cxyMin.cy = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetMaxWidth(int v) { if (v >= 0) { m_cxyMax.cx = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetMaxHeight(int v) { if (v >= 0) { m_cxyMax.cy = ScaleValue(v); NeedParentUpdate(); } }
void CControlUI::SetFocusPadding(RECT r) { m_rcFocusPadding = ScaledRect(this, r); }
void CControlUI::SetFocusRound(SIZE s) { m_cxyFocusRound = ScaleSize(s); }

SIZE CControlUI::ClampSize(SIZE s) const {
  if (s.cx != 0) s.cx = std::min(std::max(s.cx, m_cxyMin.cx), m_cxyMax.cx);
  if (s.cy != 0) s.cy = std::min(std::max(s.cy, m_cxyMin.cy), m_cxyMax.cy);
  return s;
}

SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::SetVisible(bool visible) {
  if (m_bVisible == visible) return;
  m_bVisible = visible;
  if (!IsVisible() && m_bFocused && m_pManager) m_pManager->SetFocus(nullptr);
  NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) { m_bInternVisible = visible; }

void CControlUI::SetEnabled(bool enabled) {
  m_bEnabled = enabled;
  if (enabled) m_uButtonState &= ~UISTATE_DISABLED;
  else m_uButtonState |= UISTATE_DISABLED;
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}

CControlUI* CControlUI::FindControlByName(const std::wstring& name) { return m_sName == name ? this : nullptr; }

CControlUI* CControlUI::FindControlAt(POINT pt) {
  if (!IsVisible()) return nullptr;
  if (pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom) return this;
  return nullptr;
}

void CControlUI::CollectTabStops(std::vector<CControlUI*>* out) {
  if (IsVisible() && IsEnabled() && IsKeyboardEnabled() &&
      (m_bTabStop || WantsFocus() || (GetControlFlags() & UIFLAG_TABSTOP)))
    out->push_back(this);
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::RequestOnScreenKeyboard(bool show) {
  if (m_bShowVirtualKeyboard && m_pManager) pw::request_on_screen_keyboard(m_pManager->GetPaintWindow(), show);
}

void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
  } else if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
  }
}

void CControlUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"name") m_sName = v;
  else if (n == L"text") SetText(v);
  else if (n == L"tooltip") SetToolTip(v);
  else if (n == L"customize_acc_role") SetAccRole(AccRoleFromWord(v));
  else if (n == L"pos") {
    RECT r = ParseRect(v);
    SetFixedWidth(r.right - r.left);
    SetFixedHeight(r.bottom - r.top);
  } else if (n == L"padding") SetPadding(ParseRect(v));
  else if (n == L"width") SetFixedWidth(ToInt(v));
  else if (n == L"height") SetFixedHeight(ToInt(v));
  else if (n == L"minwidth") SetMinWidth(ToInt(v));
  else if (n == L"minheight") SetMinHeight(ToInt(v));
  else if (n == L"maxwidth") SetMaxWidth(ToInt(v));
  else if (n == L"maxheight") SetMaxHeight(ToInt(v));
  else if (n == L"bkcolor") SetBkColor(ParseColor(v));
  else if (n == L"bkimage") SetBkImage(v);
  else if (n == L"bordercolor") SetBorderColor(ParseColor(v));
  else if (n == L"focusbordercolor") m_dwFocusBorderColor = ParseColor(v);
  else if (n == L"bordersize") SetBorderSize(ToInt(v));
  else if (n == L"visible") SetVisible(ParseBool(v));
  else if (n == L"enabled") SetEnabled(ParseBool(v));
  else if (n == L"keyboard") SetKeyboardEnabled(ParseBool(v));
  else if (n == L"tabstop") SetTabStop(ParseBool(v));
  else if (n == L"focusframe") SetFocusFrame(ParseBool(v));
  else if (n == L"showvirtualkeyboard") m_bShowVirtualKeyboard = ParseBool(v);
  else if (n == L"focuspadding") SetFocusPadding(ParseRect(v));
  else if (n == L"focusround") {
    RECT r = ParseRect(v);
    SetFocusRound(SIZE{r.left, r.top});
  } else if (n == L"style" && m_pManager) {
    ApplyAttributeList(m_pManager->GetDefaultAttributeList(v));
  } else if (n == L"mouse") SetMouseEnabled(ParseBool(v));
  else if (n == L"menu") SetContextMenuUsed(ParseBool(v));
}

bool CControlUI::DrawsHighContrast() const { return !m_bHighContrastOptOut && IsHighContrastActive(); }

void CControlUI::ApplyAttributeList(const std::wstring& list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && std::iswspace(list[i])) ++i;
    const size_t eq = list.find(L'=', i);
    if (eq == std::wstring::npos) break;
    std::wstring name = list.substr(i, eq - i);
    while (!name.empty() && std::iswspace(name.back())) name.pop_back();
    size_t q = eq + 1;
    while (q < list.size() && std::iswspace(list[q])) ++q;
    if (q >= list.size() || list[q] != L'"') break;
    const size_t end = list.find(L'"', q + 1);
    if (end == std::wstring::npos) break;
    SetAttribute(name, list.substr(q + 1, end - q - 1));
    i = end + 1;
  }
}

void CControlUI::DoPaint(pw::hdc dc, const RECT&) {
  PaintBkColor(dc);
  PaintBkImage(dc);
  PaintStatusImage(dc);
  PaintText(dc);
  PaintBorder(dc);
}

void CControlUI::PaintBkColor(pw::hdc dc) {
  if (m_dwBackColor >> 24) FillSolid(dc, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(pw::hdc dc) {
  if (!m_sBkImage.empty()) DrawImage(dc, m_sBkImage);
}

void CControlUI::PaintStatusImage(pw::hdc) {}
void CControlUI::PaintText(pw::hdc) {}

void CControlUI::PaintBorder(pw::hdc dc) {
  if (m_nBorderSize > 0 && (m_dwBorderColor >> 24)) FrameRect(dc, m_rcItem, m_nBorderSize, m_dwBorderColor);
  if (m_bFocused && m_bFocusFrame) {
    RECT r = m_rcItem;
    r.left += m_rcFocusPadding.left;
    r.top += m_rcFocusPadding.top;
    r.right -= m_rcFocusPadding.right;
    r.bottom -= m_rcFocusPadding.bottom;
    FrameRect(dc, r, 1, 0xFF808080);
  }
}

void CControlUI::Invalidate() {
  if (m_pManager && IsVisible()) m_pManager->Invalidate(m_rcItem);
}
void CControlUI::NeedUpdate() {
  if (m_pManager) m_pManager->NeedUpdate();
}
void CControlUI::NeedParentUpdate() {
  if (m_pManager) m_pManager->NeedUpdate();
}

bool CControlUI::DrawImage(pw::hdc dc, const std::wstring& image) {
  if (!m_pManager) return false;
  const image_spec spec = ParseImage(image);
  const TImageInfo* info = m_pManager->GetImage(spec.file, spec.type);
  if (!info || !info->hBitmap) return false;
  RECT src = spec.has_source ? spec.source : RECT{0, 0, info->nX, info->nY};
  src.right = std::min(src.right, info->nX);
  src.bottom = std::min(src.bottom, info->nY);
  RECT dst = m_rcItem;
  if (spec.has_dest) {
    const RECT d = ScaleRect(spec.dest);
    dst = RECT{m_rcItem.left + d.left, m_rcItem.top + d.top, m_rcItem.left + d.right, m_rcItem.top + d.bottom};
    dst.right = std::min(dst.right, m_rcItem.right);
    dst.bottom = std::min(dst.bottom, m_rcItem.bottom);
  }
  pw::hdc mem = pw::create_compatible_dc(dc);
  pw::hbitmap old = pw::select_bitmap(mem, info->hBitmap);
  DrawNinePatch(dc, mem, dst, src, spec.corner, ScaleRect(spec.corner));
  pw::select_bitmap(mem, old);
  pw::delete_dc(mem);
  return true;
}

// ---- CLabelUI ----

CLabelUI::CLabelUI() : m_uTextStyle(pw::DT_VCENTER | pw::DT_SINGLELINE) {}

std::wstring CLabelUI::GetClass() const { return L"LabelUI"; }
void* CLabelUI::GetInterface(const std::wstring& name) {
  return name == L"Label" ? this : CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(uint32_t style) { m_uTextStyle = style; Invalidate(); }
void CLabelUI::SetTextColor(uint32_t argb) { m_dwTextColor = argb; Invalidate(); }
void CLabelUI::SetDisabledTextColor(uint32_t argb) { m_dwDisabledTextColor = argb; Invalidate(); }
void CLabelUI::SetFont(int index) { m_iFont = index; NeedParentUpdate(); }
void CLabelUI::SetTextPadding(RECT r) { m_rcTextPadding = ScaleRect(r); NeedParentUpdate(); }
void CLabelUI::SetShowHtml(bool show) { m_bShowHtml = show; Invalidate(); }
void CLabelUI::SetAutoCalcWidth(bool on) { m_bAutoCalcWidth = on; NeedParentUpdate(); }

void CLabelUI::SetText(const std::wstring& text) {
  CControlUI::SetText(text);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

std::wstring CLabelUI::PlainText() const { return m_bShowHtml ? StripMarkup(m_sText, nullptr) : m_sText; }

std::vector<CLabelUI::HtmlPiece> CLabelUI::LayoutHtml(const RECT& box) const {
  std::vector<HtmlPiece> pieces;
  if (!m_pManager) return pieces;
  const bool wrap = (m_uTextStyle & pw::DT_WORDBREAK) && !(m_uTextStyle & pw::DT_SINGLELINE);
  const int width = box.right - box.left;
  pw::hdc dc = pw::get_dc(0);
  struct Line {
    size_t first = 0, end = 0;
    int width = 0, height = 0;
  };
  std::vector<Line> lines(1);
  int x = 0;
  auto height_of = [&](int font) {
    pw::select_font(dc, m_pManager->GetFont(font < 0 ? m_iFont : font));
    pw::size ext;
    pw::get_text_extent_point32_w(dc, L" ", 1, &ext);
    return ext.cy;
  };
  lines.back().height = height_of(-1);
  auto new_line = [&] {
    lines.back().end = pieces.size();
    lines.push_back(Line{pieces.size(), pieces.size(), 0, height_of(-1)});
    x = 0;
  };
  for (const HtmlRun& run : ParseHtml(m_sText, -1)) {
    if (run.text == L"\n") {
      if (m_uTextStyle & pw::DT_SINGLELINE) continue;
      new_line();
      continue;
    }
    pw::select_font(dc, m_pManager->GetFont(run.font < 0 ? m_iFont : run.font));
    pw::size ext;
    pw::get_text_extent_point32_w(dc, run.text.c_str(), static_cast<int>(run.text.size()), &ext);
    const bool space = run.text == L" ";
    if (wrap && !space && x > 0 && x + ext.cx > width) new_line();
    if (space && x == 0 && lines.size() > 1) continue;  // a wrapped line starts with its word
    HtmlPiece p;
    p.text = run.text;
    p.font = run.font;
    p.link = run.link;
    p.rc = RECT{x, 0, x + ext.cx, ext.cy};
    pieces.push_back(p);
    x += ext.cx;
    if (!space) lines.back().width = x;  // trailing spaces take no room
    lines.back().height = std::max(lines.back().height, static_cast<int>(ext.cy));
  }
  lines.back().end = pieces.size();
  pw::select_font(dc, nullptr);
  pw::release_dc(0, dc);
  int total = 0;
  for (const Line& l : lines) total += l.height;
  int y = box.top;
  if ((m_uTextStyle & pw::DT_SINGLELINE) && (m_uTextStyle & pw::DT_VCENTER)) y += (box.bottom - box.top - total) / 2;
  else if ((m_uTextStyle & pw::DT_SINGLELINE) && (m_uTextStyle & pw::DT_BOTTOM)) y = box.bottom - total;
  for (const Line& l : lines) {
    int left = box.left;
    if (m_uTextStyle & pw::DT_CENTER) left += (width - l.width) / 2;
    else if (m_uTextStyle & pw::DT_RIGHT) left = box.right - l.width;
    for (size_t i = l.first; i < l.end; ++i) {
      RECT& r = pieces[i].rc;
      r = RECT{left + r.left, y, left + r.right, y + r.bottom};
    }
    y += l.height;
  }
  return pieces;
}

RECT CLabelUI::TextBox() const {
  return RECT{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
}

SIZE CLabelUI::MeasureText(int width_bound, int height_bound) const {
  if (m_bShowHtml && m_pManager) {
    RECT bounds{0, 0, width_bound, 0};
    SIZE out{0, 0};
    for (const HtmlPiece& p : LayoutHtml(bounds)) {
      out.cx = std::max(out.cx, p.rc.right);
      out.cy = std::max(out.cy, p.rc.bottom);
    }
    out.cy = std::min(out.cy, height_bound);
    return out;
  }
  const std::wstring text = PlainText();
  pw::hdc dc = pw::get_dc(0);
  pw::hfont old = pw::select_font(dc, m_pManager ? m_pManager->GetFont(m_iFont) : nullptr);
  RECT r{0, 0, width_bound, height_bound};
  pw::draw_text_w(dc, text.c_str(), static_cast<int>(text.size()), &r, m_uTextStyle | pw::DT_CALCRECT);
  pw::select_font(dc, old);
  pw::release_dc(0, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void CLabelUI::RescaleForDpi(int o, int n) {
  CControlUI::RescaleForDpi(o, n);
  m_rcTextPadding = ConvertRect(m_rcTextPadding, o, n);
}

SIZE CLabelUI::EstimateSize(SIZE available) {
  SIZE s = m_cxyFixed;
  if (m_bAutoCalcWidth) {
    const SIZE t = MeasureText(9999, s.cy > 0 ? s.cy : 9999);
    s.cx = t.cx + m_rcTextPadding.left + m_rcTextPadding.right;
    if (s.cx < m_cxyMin.cx) s.cx = m_cxyMin.cx;
  }
  (void)available;
  return ClampSize(s);
}

void CLabelUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"align") {
    m_uTextStyle &= ~(pw::DT_CENTER | pw::DT_RIGHT);
    if (v.find(L"center") != std::wstring::npos) m_uTextStyle |= pw::DT_CENTER;
    if (v.find(L"right") != std::wstring::npos) m_uTextStyle |= pw::DT_RIGHT;
  } else if (n == L"valign") {
    m_uTextStyle &= ~(pw::DT_VCENTER | pw::DT_BOTTOM);
    if (v.find(L"center") != std::wstring::npos) m_uTextStyle |= pw::DT_VCENTER;
    if (v.find(L"bottom") != std::wstring::npos) m_uTextStyle |= pw::DT_BOTTOM;
  } else if (n == L"multiline" || n == L"wordbreak") {
    if (ParseBool(v)) m_uTextStyle = (m_uTextStyle & ~pw::DT_SINGLELINE) | pw::DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~pw::DT_WORDBREAK) | pw::DT_SINGLELINE;
  } else if (n == L"singleline") {
    if (ParseBool(v)) m_uTextStyle = (m_uTextStyle & ~pw::DT_WORDBREAK) | pw::DT_SINGLELINE;
    else m_uTextStyle = (m_uTextStyle & ~pw::DT_SINGLELINE) | pw::DT_WORDBREAK;
  } else if (n == L"endellipsis") {
    if (ParseBool(v)) m_uTextStyle |= 0x8000;  // DT_END_ELLIPSIS
    else m_uTextStyle &= ~0x8000u;
  } else if (n == L"font") SetFont(ToInt(v));
  else if (n == L"textcolor") SetTextColor(ParseColor(v));
  else if (n == L"disabledtextcolor") SetDisabledTextColor(ParseColor(v));
  else if (n == L"textpadding") SetTextPadding(ParseRect(v));
  else if (n == L"showhtml") SetShowHtml(ParseBool(v));
  else if (n == L"autowidth" || n == L"autocalcwidth") SetAutoCalcWidth(ParseBool(v));
  else CControlUI::SetAttribute(n, v);
}

uint32_t CLabelUI::HighContrastTextColor() const {
  if (uint32_t c = GetHighContrastProviderColor(true)) return c;
  return GetHighContrastColor(IsEnabled() ? kHighContrastWindowText : kHighContrastGrayText);
}

void CLabelUI::PaintText(pw::hdc dc) {
  const std::wstring text = PlainText();
  if (text.empty()) return;
  uint32_t colour = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
  if (colour == 0) colour = IsEnabled() ? 0xFF000000 : 0xFFA7A6AA;
  if (DrawsHighContrast()) {
    if (uint32_t c = HighContrastTextColor()) colour = c;
  }
  RECT r = TextBox();
  if (m_bShowHtml && m_pManager) {
    // Each run in its own font ({f 2} is the skin's underlined link font).
    pw::set_bk_mode(dc, pw::TRANSPARENT);
    pw::set_text_color(dc, ColorRefOf(colour));
    pw::hfont old = pw::select_font(dc, nullptr);
    for (const HtmlPiece& p : LayoutHtml(r)) {
      if (p.rc.top >= r.bottom) break;
      pw::select_font(dc, m_pManager->GetFont(p.font < 0 ? m_iFont : p.font));
      pw::text_out_w(dc, p.rc.left, p.rc.top, p.text.c_str(), static_cast<int>(p.text.size()));
    }
    pw::select_font(dc, old);
    return;
  }
  pw::hfont old = pw::select_font(dc, m_pManager ? m_pManager->GetFont(m_iFont) : nullptr);
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::set_text_color(dc, ColorRefOf(colour));
  pw::draw_text_w(dc, text.c_str(), static_cast<int>(text.size()), &r, m_uTextStyle);
  pw::select_font(dc, old);
}

// ---- CTextUI ----

CTextUI::CTextUI() { m_uTextStyle = pw::DT_WORDBREAK; }
std::wstring CTextUI::GetClass() const { return L"TextUI"; }
void* CTextUI::GetInterface(const std::wstring& name) { return name == L"Text" ? this : CLabelUI::GetInterface(name); }

int CTextUI::GetLinkCount() const {
  if (!m_bShowHtml) return 0;
  int n = 0;
  StripMarkup(m_sText, &n);
  return n;
}

int CTextUI::LinkAt(POINT pt) const {
  if (!m_bShowHtml) return -1;
  for (const HtmlPiece& p : LayoutHtml(TextBox()))
    if (p.link >= 0 && pt.x >= p.rc.left && pt.x < p.rc.right && pt.y >= p.rc.top && pt.y < p.rc.bottom) return p.link;
  return -1;
}

RECT CTextUI::GetLinkRect(int index) const {
  if (m_bShowHtml)
    for (const HtmlPiece& p : LayoutHtml(TextBox()))
      if (p.link == index) return p.rc;
  return RECT{};
}

void CTextUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && m_pManager && FindControlAt(event.ptMouse) == this) {
    const int link = LinkAt(event.ptMouse);
    if (link >= 0) m_pManager->SendNotify(this, L"link", static_cast<uintptr_t>(link), 0);
    return;
  }
  CLabelUI::DoEvent(event);
}

// ---- CButtonUI ----

CButtonUI::CButtonUI() { m_uTextStyle = pw::DT_SINGLELINE | pw::DT_VCENTER | pw::DT_CENTER; }
std::wstring CButtonUI::GetClass() const { return L"ButtonUI"; }
void* CButtonUI::GetInterface(const std::wstring& name) {
  return name == L"Button" ? this : CLabelUI::GetInterface(name);
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"click");
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  if (!enabled) m_uButtonState &= ~(UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED);
}

void CButtonUI::DoEvent(TEventUI& event) {
  const bool inside = FindControlAt(event.ptMouse) == this;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (inside && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (inside) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_SPACE && IsKeyboardEnabled()) Activate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"normalimage") m_sNormalImage = v;
  else if (n == L"hotimage") m_sHotImage = v;
  else if (n == L"pushedimage") m_sPushedImage = v;
  else if (n == L"focusedimage") m_sFocusedImage = v;
  else if (n == L"disabledimage") m_sDisabledImage = v;
  else if (n == L"hotbkcolor") SetHotBkColor(ParseColor(v));
  else if (n == L"pushedbkcolor") SetPushedBkColor(ParseColor(v));
  else if (n == L"focusedbkcolor") SetFocusedBkColor(ParseColor(v));
  else CLabelUI::SetAttribute(n, v);
}

SIZE CButtonUI::EstimateSize(SIZE available) { return CLabelUI::EstimateSize(available); }

uint32_t CButtonUI::HighContrastTextColor() const {
  if (uint32_t c = GetHighContrastProviderColor(true)) return c;
  if (!IsEnabled()) return GetHighContrastColor(kHighContrastGrayText);
  if (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED)) return GetHighContrastColor(kHighContrastHighlight);
  return GetHighContrastColor(kHighContrastButtonText);
}

void CButtonUI::PaintBkColor(pw::hdc dc) {
  if (DrawsHighContrast()) {
    if (uint32_t face = GetHighContrastColor(kHighContrastButtonFace)) FillSolid(dc, m_rcItem, face);
    return;
  }
  uint32_t state_colour = 0;
  if (m_uButtonState & UISTATE_PUSHED) state_colour = m_dwPushedBkColor;
  else if (m_uButtonState & UISTATE_HOT) state_colour = m_dwHotBkColor;
  else if (m_bFocused) state_colour = m_dwFocusedBkColor;
  if (state_colour >> 24) {
    FillSolid(dc, m_rcItem, state_colour);
    return;
  }
  CLabelUI::PaintBkColor(dc);
}

void CButtonUI::PaintBorder(pw::hdc dc) {
  if (DrawsHighContrast()) {
    if (m_bShowHighContrastBorder) {
      const int role = !IsEnabled() ? kHighContrastGrayText
                                    : ((m_uButtonState & UISTATE_HOT) ? kHighContrastHighlight : kHighContrastButtonText);
      FrameRect(dc, m_rcItem, ScaleValue(m_nHighContrastBorderSize), GetHighContrastColor(role));
    }
    return;
  }
  CLabelUI::PaintBorder(dc);
}

void CButtonUI::PaintStatusImage(pw::hdc dc) {
  // Skin images carry the skin's colours: in high contrast only when asked for.
  if (DrawsHighContrast() && !m_bShowHighContrastImage) return;
  if (!IsEnabled()) {
    if (!m_sDisabledImage.empty() && DrawImage(dc, m_sDisabledImage)) return;
  } else if (m_uButtonState & UISTATE_PUSHED) {
    if (!m_sPushedImage.empty() && DrawImage(dc, m_sPushedImage)) return;
  } else if (m_uButtonState & UISTATE_HOT) {
    if (!m_sHotImage.empty() && DrawImage(dc, m_sHotImage)) return;
  } else if (m_bFocused) {
    if (!m_sFocusedImage.empty() && DrawImage(dc, m_sFocusedImage)) return;
  }
  if (!m_sNormalImage.empty()) DrawImage(dc, m_sNormalImage);
}

// ---- COptionUI, CCheckBoxUI ----

std::wstring COptionUI::GetClass() const { return L"OptionUI"; }
void* COptionUI::GetInterface(const std::wstring& name) {
  return name == L"Option" ? this : CButtonUI::GetInterface(name);
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  if (!m_sGroupName.empty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

namespace {
// The selected options of a group in the tree, other than `keep`.
void CollectGroup(CControlUI* c, const std::wstring& group, COptionUI* keep, std::vector<COptionUI*>* out) {
  if (!c) return;
  auto* o = static_cast<COptionUI*>(c->GetInterface(L"Option"));
  if (o && o != keep && o->IsSelected() && o->GetGroup() == group) out->push_back(o);
  if (auto* box = static_cast<CContainerUI*>(c->GetInterface(L"Container")))
    for (int i = 0; i < box->GetCount(); ++i) CollectGroup(box->GetItemAt(i), group, keep, out);
}
}  // namespace

void COptionUI::Selected(bool selected, bool notify) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  if (selected) m_uButtonState |= UISTATE_SELECTED;
  else m_uButtonState &= ~UISTATE_SELECTED;
  // One selected option per group in a window.
  if (selected && !m_sGroupName.empty() && m_pManager) {
    std::vector<COptionUI*> others;
    CollectGroup(m_pManager->GetRoot(), m_sGroupName, this, &others);
    for (COptionUI* o : others) o->Selected(false, notify);
  }
  if (notify && m_pManager) m_pManager->SendNotify(this, L"selectchanged");
  Invalidate();
  if (IsFocused()) NotifyAccFocus();
  NotifyAccStateChange();
}

void COptionUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"group") m_sGroupName = v;
  else if (n == L"selected") Selected(ParseBool(v), false);
  else if (n == L"selectedimage") m_sSelectedImage = v;
  else if (n == L"selectedhotimage") m_sSelectedHotImage = v;
  else if (n == L"selecteddisabledimage") m_sSelectedDisabledImage = v;
  else CButtonUI::SetAttribute(n, v);
}

void COptionUI::PaintStatusImage(pw::hdc dc) {
  if (m_bSelected) {
    if (!IsEnabled() && !m_sSelectedDisabledImage.empty() && DrawImage(dc, m_sSelectedDisabledImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.empty() && DrawImage(dc, m_sSelectedHotImage)) return;
    if (!m_sSelectedImage.empty() && DrawImage(dc, m_sSelectedImage)) return;
  }
  CButtonUI::PaintStatusImage(dc);
}

void COptionUI::PaintBorder(pw::hdc dc) {
  CButtonUI::PaintBorder(dc);
  if (m_bSelected && m_bHighContrastRadio && DrawsHighContrast())
    FrameRect(dc, m_rcItem, ScaleValue(1), GetHighContrastColor(kHighContrastHighlight));
}

std::wstring CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }
void* CCheckBoxUI::GetInterface(const std::wstring& name) {
  return name == L"CheckBox" ? this : COptionUI::GetInterface(name);
}

// ---- CEditUI ----

CEditUI::CEditUI() { m_uTextStyle = pw::DT_SINGLELINE | pw::DT_VCENTER; }

CEditUI::~CEditUI() {
  if (m_hEdit) pw::destroy_window(m_hEdit);
  if (m_hBkBrush) pw::delete_object(m_hBkBrush);
  WipeText();
}

std::wstring CEditUI::GetClass() const { return L"EditUI"; }
void* CEditUI::GetInterface(const std::wstring& name) { return name == L"Edit" ? this : CLabelUI::GetInterface(name); }

namespace {
constexpr const wchar_t* kEditProp = L"DuiLibEditUI";
}

CEditUI* CEditUI::FromNativeWindow(pw::hwnd edit) {
  return edit ? reinterpret_cast<CEditUI*>(pw::get_prop(edit, kEditProp)) : nullptr;
}

bool CEditUI::EnsureNative() {
  if (m_hEdit) return true;
  if (!m_pManager || !m_pManager->GetPaintWindow()) return false;
  const RECT r = TextBox();
  uint32_t style = pw::WS_CHILD | pw::ES_AUTOHSCROLL;
  if (m_bPasswordMode) style |= pw::ES_PASSWORD;
  if (m_bReadOnly) style |= pw::ES_READONLY;
  m_hEdit = pw::create_window_ex(0, L"Edit", m_sText, style, r.left, r.top, std::max(r.right - r.left, 1),
                                 std::max(r.bottom - r.top, 1), m_pManager->GetPaintWindow(), nullptr, nullptr);
  if (!m_hEdit) return false;
  pw::set_prop(m_hEdit, kEditProp, reinterpret_cast<intptr_t>(this));
  pw::send_message(m_hEdit, pw::EM_LIMITTEXT, static_cast<uintptr_t>(m_uMaxChar), 0);
  if (m_bPasswordMode) pw::send_message(m_hEdit, pw::EM_SETPASSWORDCHAR, m_cPasswordChar, 0);
  pw::send_message(m_hEdit, pw::WM_SETFONT, reinterpret_cast<uintptr_t>(m_pManager->GetFont(m_iFont)), 0);
  return true;
}

void CEditUI::ShowNative(bool show) {
  if (!m_hEdit) return;
  if (show) {
    const RECT r = TextBox();
    pw::move_window(m_hEdit, r.left, r.top, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1), false);
  }
  pw::show_window(m_hEdit, show ? pw::SW_SHOW : pw::SW_HIDE);
  pw::send_message(m_hEdit, show ? pw::WM_SETFOCUS : pw::WM_KILLFOCUS, 0, 0);
}

void CEditUI::SetPos(RECT rc) {
  CLabelUI::SetPos(rc);
  if (!EnsureNative()) return;
  // The font follows the window's DPI; the place follows the layout.
  pw::send_message(m_hEdit, pw::WM_SETFONT, reinterpret_cast<uintptr_t>(m_pManager->GetFont(m_iFont)), 0);
  const RECT r = TextBox();
  pw::move_window(m_hEdit, r.left, r.top, std::max(r.right - r.left, 1), std::max(r.bottom - r.top, 1), false);
}

void CEditUI::SetVisible(bool visible) {
  CLabelUI::SetVisible(visible);
  if (!IsVisible()) ShowNative(false);
}

void CEditUI::SetInternVisible(bool visible) {
  CLabelUI::SetInternVisible(visible);
  if (!IsVisible()) ShowNative(false);
}

void CEditUI::WipeText() {
  std::fill(m_sText.begin(), m_sText.end(), L'\0');
  m_sText.clear();
}

void CEditUI::SetText(const std::wstring& text) {
  if (text == m_sText) return;
  WipeText();
  m_sText = text;
  if (m_hEdit) {
    m_bSyncing = true;
    pw::send_message(m_hEdit, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(m_sText.c_str()));
    m_bSyncing = false;
  }
  Invalidate();
  RaiseAccTextChange(pw::EVENT_OBJECT_VALUECHANGE);
}

void CEditUI::OnNativeChange() {
  if (m_bSyncing || !m_hEdit) return;
  const intptr_t n = pw::send_message(m_hEdit, pw::WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const intptr_t got = pw::send_message(m_hEdit, pw::WM_GETTEXT, text.size(), reinterpret_cast<intptr_t>(&text[0]));
  text.resize(static_cast<size_t>(std::max<intptr_t>(got, 0)));
  WipeText();
  m_sText.swap(text);
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, L"textchanged");
}

pw::hbrush CEditUI::NativeBkBrush() {
  if (!m_hBkBrush) m_hBkBrush = pw::create_solid_brush(ColorRefOf(m_dwEditbkColor));
  return m_hBkBrush;
}

void CEditUI::SetReadOnly(bool read_only) {
  m_bReadOnly = read_only;
  if (read_only) m_uButtonState |= UISTATE_READONLY;
  else m_uButtonState &= ~UISTATE_READONLY;
  if (m_hEdit) pw::send_message(m_hEdit, pw::EM_SETREADONLY, read_only ? 1 : 0, 0);
  Invalidate();
}

void CEditUI::SetPasswordMode(bool on) {
  m_bPasswordMode = on;
  if (m_hEdit) pw::send_message(m_hEdit, pw::EM_SETPASSWORDCHAR, on ? m_cPasswordChar : 0, 0);
  Invalidate();
}

void CEditUI::SetNativeEditBkColor(uint32_t argb) {
  m_dwEditbkColor = argb;
  if (m_hBkBrush) pw::delete_object(m_hBkBrush);
  m_hBkBrush = nullptr;
  if (m_hEdit) pw::invalidate_rect(m_hEdit, nullptr, true);
  Invalidate();
}

void CEditUI::SetMaxChar(int n) {
  m_uMaxChar = n;
  if (m_hEdit) pw::send_message(m_hEdit, pw::EM_LIMITTEXT, static_cast<uintptr_t>(n), 0);
}

void CEditUI::ClearText() {
  if (m_hEdit) {
    m_bSyncing = true;
    pw::send_message(m_hEdit, pw::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L""));
    m_bSyncing = false;
  }
  WipeText();
  Invalidate();
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      if (EnsureNative()) ShowNative(true);
      break;
    case UIEVENT_KILLFOCUS:
      ShowNative(false);
      break;
    case UIEVENT_CHAR:
      // Typed text goes to the native window, which keeps the caret, the limit and the modes.
      if (IsEnabled() && EnsureNative()) pw::send_message(m_hEdit, pw::WM_CHAR, event.chKey, 0);
      return;
    case UIEVENT_KEYDOWN:
      if (IsEnabled() && EnsureNative()) {
        const uintptr_t vk = event.chKey;
        if (vk == pw::VK_LEFT || vk == pw::VK_RIGHT || vk == pw::VK_HOME || vk == pw::VK_END || vk == pw::VK_DELETE) {
          pw::send_message(m_hEdit, pw::WM_KEYDOWN, vk, 0);
          return;
        }
      }
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"readonly") SetReadOnly(ParseBool(v));
  else if (n == L"password") SetPasswordMode(ParseBool(v));
  else if (n == L"nativebkcolor") SetNativeEditBkColor(ParseColor(v));
  else if (n == L"maxchar") SetMaxChar(ToInt(v));
  else if (n == L"inset") SetTextPadding(ParseRect(v));
  else if (n == L"autohscroll") {
  } else CLabelUI::SetAttribute(n, v);
}

void CEditUI::PaintBkColor(pw::hdc dc) {
  CLabelUI::PaintBkColor(dc);
  if (m_dwEditbkColor >> 24) {
    RECT r = m_rcItem;
    r.left += m_nBorderSize;
    r.top += m_nBorderSize;
    r.right -= m_nBorderSize;
    r.bottom -= m_nBorderSize;
    FillSolid(dc, r, m_dwEditbkColor);
  }
}

void CEditUI::PaintText(pw::hdc dc) {
  if (m_sText.empty()) return;
  std::wstring shown = m_bPasswordMode ? std::wstring(m_sText.size(), m_cPasswordChar) : m_sText;
  RECT r{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
         m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  pw::hfont old = pw::select_font(dc, m_pManager ? m_pManager->GetFont(m_iFont) : nullptr);
  pw::set_bk_mode(dc, pw::TRANSPARENT);
  pw::set_text_color(dc, ColorRefOf(m_dwTextColor ? m_dwTextColor : 0xFF000000));
  pw::draw_text_w(dc, shown.c_str(), static_cast<int>(shown.size()), &r, m_uTextStyle);
  pw::select_font(dc, old);
  std::fill(shown.begin(), shown.end(), L'\0');
}

void CEditUI::PaintBorder(pw::hdc dc) { CLabelUI::PaintBorder(dc); }

// ---- CProgressUI ----

std::wstring CProgressUI::GetClass() const { return L"ProgressUI"; }
void* CProgressUI::GetInterface(const std::wstring& name) {
  return name == L"Progress" ? this : CLabelUI::GetInterface(name);
}
void CProgressUI::SetMinValue(int v) { m_nMin = v; Invalidate(); }
void CProgressUI::SetMaxValue(int v) { m_nMax = v; Invalidate(); }
void CProgressUI::SetValue(int v) {
  if (v == m_nValue || v < m_nMin || v > m_nMax) return;
  m_nValue = v;
  Invalidate();
}

void CProgressUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"hor") m_bHorizontal = ParseBool(v);
  else if (n == L"min") SetMinValue(ToInt(v));
  else if (n == L"max") SetMaxValue(ToInt(v));
  else if (n == L"value") SetValue(ToInt(v));
  else if (n == L"forecolor") SetForeColor(ParseColor(v));
  else if (n == L"foreimage") m_sForeImage = v;
  else CLabelUI::SetAttribute(n, v);
}

void CProgressUI::PaintStatusImage(pw::hdc dc) {
  if (m_nMax <= m_nMin || (m_dwForeColor >> 24) == 0) return;
  RECT r = m_rcItem;
  if (m_bHorizontal) r.right = r.left + MulDiv(m_nValue - m_nMin, GetWidth(), m_nMax - m_nMin);
  else r.top = r.bottom - MulDiv(m_nValue - m_nMin, GetHeight(), m_nMax - m_nMin);
  if (!r.empty()) FillSolid(dc, r, m_dwForeColor);
}

// ---- CContainerUI ----

CContainerUI::~CContainerUI() { RemoveAll(); }

std::wstring CContainerUI::GetClass() const { return L"ContainerUI"; }
void* CContainerUI::GetInterface(const std::wstring& name) {
  return name == L"Container" ? this : CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > GetCount()) return false;
  m_items.insert(m_items.begin() + index, control);
  control->SetManager(m_pManager, this);
  control->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  delete control;
  NeedUpdate();
  return true;
}

bool CContainerUI::RemoveAt(int index) {
  CControlUI* c = GetItemAt(index);
  return c ? Remove(c) : false;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* c : items) delete c;
  NeedUpdate();
}

void CContainerUI::SetInset(RECT r) { m_rcInset = ScaleRect(r); NeedUpdate(); }
void CContainerUI::SetChildPadding(int v) { m_iChildPadding = ScaleValue(v); NeedUpdate(); }

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  for (CControlUI* c : m_items) c->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::RescaleForDpi(int o, int n) {
  CControlUI::RescaleForDpi(o, n);
  m_rcInset = ConvertRect(m_rcInset, o, n);
  m_iChildPadding = ConvertDpiValue(m_iChildPadding, o, n);
  for (CControlUI* c : m_items) c->RescaleForDpi(o, n);
}

void CContainerUI::RescaleForParentDpi(int o, int n) {
  CControlUI::RescaleForDpi(o, n);
  m_rcInset = ConvertRect(m_rcInset, o, n);
  m_iChildPadding = ConvertDpiValue(m_iChildPadding, o, n);
  for (CControlUI* c : m_items) c->RescaleForParentDpi(o, n);
}

CControlUI* CContainerUI::FindControlByName(const std::wstring& name) {
  if (m_sName == name) return this;
  for (CControlUI* c : m_items) {
    if (CControlUI* f = c->FindControlByName(name)) return f;
  }
  return nullptr;
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
  if (!CControlUI::FindControlAt(pt)) return nullptr;
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (CControlUI* f = (*it)->FindControlAt(pt)) return f;
  }
  return this;
}

void CContainerUI::CollectTabStops(std::vector<CControlUI*>* out) {
  if (!IsVisible()) return;
  CControlUI::CollectTabStops(out);
  for (CControlUI* c : m_items) c->CollectTabStops(out);
}

RECT CContainerUI::InnerRect(RECT rc) const {
  rc.left += m_rcInset.left + m_nBorderSize;
  rc.top += m_rcInset.top + m_nBorderSize;
  rc.right -= m_rcInset.right + m_nBorderSize;
  rc.bottom -= m_rcInset.bottom + m_nBorderSize;
  return rc;
}

void CContainerUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  const RECT in = InnerRect(m_rcItem);
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    const RECT& p = c->GetPadding();
    SIZE s = c->EstimateSize(SIZE{in.right - in.left, in.bottom - in.top});
    RECT r{in.left + p.left, in.top + p.top, in.right - p.right, in.bottom - p.bottom};
    if (s.cx > 0) {
      const int free = (in.right - in.left) - s.cx;
      r.left = in.left + (m_uChildAlign & pw::DT_CENTER ? free / 2 : (m_uChildAlign & pw::DT_RIGHT ? free : p.left));
      r.right = r.left + s.cx;
    }
    if (s.cy > 0) {
      const int free = (in.bottom - in.top) - s.cy;
      r.top = in.top + (m_uChildVAlign & pw::DT_VCENTER ? free / 2 : (m_uChildVAlign & pw::DT_BOTTOM ? free : p.top));
      r.bottom = r.top + s.cy;
    }
    c->SetPos(r);
  }
}

void CContainerUI::DoPaint(pw::hdc dc, const RECT& paint) {
  CControlUI::DoPaint(dc, paint);
  for (CControlUI* c : m_items) {
    if (c->IsVisible()) c->DoPaint(dc, paint);
  }
}

void CContainerUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"inset") SetInset(ParseRect(v));
  else if (n == L"childpadding") SetChildPadding(ToInt(v));
  else if (n == L"arrowloop") SetArrowLoop(v == L"true");
  else if (n == L"childalign") m_uChildAlign = v == L"center" ? pw::DT_CENTER : (v == L"right" ? pw::DT_RIGHT : 0);
  else if (n == L"childvalign" || n == L"valign")
    m_uChildVAlign = (v == L"center" || v == L"vcenter") ? pw::DT_VCENTER : (v == L"bottom" ? pw::DT_BOTTOM : 0);
  else CControlUI::SetAttribute(n, v);
}

// ---- layouts ----

std::wstring CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }
void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
  return name == L"VerticalLayout" ? this : CContainerUI::GetInterface(name);
}
SIZE CVerticalLayoutUI::EstimateSize(SIZE available) { return CControlUI::EstimateSize(available); }

void CVerticalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  const RECT in = InnerRect(m_rcItem);
  const int width = in.right - in.left, height = in.bottom - in.top;
  int fixed = 0, flexible = 0, visible = 0;
  std::vector<SIZE> sizes(m_items.size());
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    ++visible;
    sizes[i] = c->EstimateSize(SIZE{width, height});
    const RECT& p = c->GetPadding();
    fixed += p.top + p.bottom;
    if (sizes[i].cy == 0) ++flexible;
    else fixed += sizes[i].cy;
  }
  if (visible > 1) fixed += (visible - 1) * m_iChildPadding;
  const int share = flexible > 0 ? std::max(0, (height - fixed) / flexible) : 0;
  int y = in.top;
  if (flexible == 0 && (m_uChildVAlign & pw::DT_VCENTER)) y += std::max(0, (height - fixed) / 2);
  if (flexible == 0 && (m_uChildVAlign & pw::DT_BOTTOM)) y += std::max(0, height - fixed);
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    const RECT& p = c->GetPadding();
    const int h = sizes[i].cy == 0 ? share : sizes[i].cy;
    int cw = sizes[i].cx == 0 ? width - p.left - p.right : std::min(sizes[i].cx, width - p.left - p.right);
    int x = in.left + p.left;
    if (sizes[i].cx != 0 && (m_uChildAlign & pw::DT_CENTER)) x = in.left + (width - cw) / 2;
    else if (sizes[i].cx != 0 && (m_uChildAlign & pw::DT_RIGHT)) x = in.right - p.right - cw;
    y += p.top;
    c->SetPos(RECT{x, y, x + cw, y + h});
    y += h + p.bottom + m_iChildPadding;
  }
}

std::wstring CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }
void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
  return name == L"HorizontalLayout" ? this : CContainerUI::GetInterface(name);
}
SIZE CHorizontalLayoutUI::EstimateSize(SIZE available) { return CControlUI::EstimateSize(available); }

void CHorizontalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  const RECT in = InnerRect(m_rcItem);
  const int width = in.right - in.left, height = in.bottom - in.top;
  int fixed = 0, flexible = 0, visible = 0;
  std::vector<SIZE> sizes(m_items.size());
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    ++visible;
    sizes[i] = c->EstimateSize(SIZE{width, height});
    const RECT& p = c->GetPadding();
    fixed += p.left + p.right;
    if (sizes[i].cx == 0) ++flexible;
    else fixed += sizes[i].cx;
  }
  if (visible > 1) fixed += (visible - 1) * m_iChildPadding;
  const int share = flexible > 0 ? std::max(0, (width - fixed) / flexible) : 0;
  int x = in.left;
  if (flexible == 0 && (m_uChildAlign & pw::DT_CENTER)) x += std::max(0, (width - fixed) / 2);
  if (flexible == 0 && (m_uChildAlign & pw::DT_RIGHT)) x += std::max(0, width - fixed);
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* c = m_items[i];
    if (!c->IsVisible()) continue;
    const RECT& p = c->GetPadding();
    const int w = sizes[i].cx == 0 ? share : sizes[i].cx;
    const int ch = sizes[i].cy == 0 ? height - p.top - p.bottom : std::min(sizes[i].cy, height - p.top - p.bottom);
    int y = in.top + p.top;
    if (sizes[i].cy != 0 && (m_uChildVAlign & pw::DT_VCENTER)) y = in.top + (height - ch) / 2;
    else if (sizes[i].cy != 0 && (m_uChildVAlign & pw::DT_BOTTOM)) y = in.bottom - p.bottom - ch;
    x += p.left;
    c->SetPos(RECT{x, y, x + w, y + ch});
    x += w + p.right + m_iChildPadding;
  }
}

// ---- lists and their elements, sliders, rich edits ----

void* CListUI::GetInterface(const std::wstring& name) {
  return name == L"List" ? this : CVerticalLayoutUI::GetInterface(name);
}

namespace {
// The list an element belongs to: the one set by code, else the nearest enclosing list.
CControlUI* OwnerList(CControlUI* element, CControlUI* set) {
  if (set) return set;
  for (CControlUI* up = element->GetParent(); up; up = up->GetParent()) {
    if (up->GetInterface(L"List")) return up;
  }
  return nullptr;
}

// Both kinds of list item keep their selection in the selected flag and the selected state bit.
void SelectListItem(CControlUI& item, bool& selected, uint32_t& state, bool select) {
  if (select == selected) return;
  selected = select;
  if (select) state |= UISTATE_SELECTED;
  else state &= ~UISTATE_SELECTED;
  item.Invalidate();
}

// The events both kinds of list item answer alike (hot while the mouse is over it, selected on a
// press); false for any other event, which the item's base class takes.
bool ListItemEvent(CControlUI& item, IListItemUI& as_item, uint32_t& state, const TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (item.IsEnabled()) state |= UISTATE_HOT;
      item.Invalidate();
      return true;
    case UIEVENT_MOUSELEAVE:
      state &= ~UISTATE_HOT;
      item.Invalidate();
      return true;
    case UIEVENT_BUTTONDOWN:
      if (item.IsEnabled()) as_item.Select(true);
      return true;
    default:
      return false;
  }
}
}  // namespace

void* CListElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  if (name == L"ListElement") return this;
  return CLabelUI::GetInterface(name);
}

CControlUI* CListElementUI::GetOwner() { return OwnerList(this, m_pOwner); }

void CListElementUI::Select(bool select) { SelectListItem(*this, m_bSelected, m_uButtonState, select); }

void CListElementUI::DoEvent(TEventUI& event) {
  if (!ListItemEvent(*this, *this, m_uButtonState, event)) CLabelUI::DoEvent(event);
}

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  if (name == L"ListContainerElement") return this;
  return CContainerUI::GetInterface(name);
}

CControlUI* CListContainerElementUI::GetOwner() { return OwnerList(this, m_pOwner); }

void CListContainerElementUI::Select(bool select) { SelectListItem(*this, m_bSelected, m_uButtonState, select); }

void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (!ListItemEvent(*this, *this, m_uButtonState, event)) CContainerUI::DoEvent(event);
}

void* CSliderUI::GetInterface(const std::wstring& name) {
  return name == L"Slider" ? this : CProgressUI::GetInterface(name);
}

void* CRichEditUI::GetInterface(const std::wstring& name) {
  return name == L"RichEdit" ? this : CContainerUI::GetInterface(name);
}

void CRichEditUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"password") {
    if (ParseBool(v)) m_lTwhStyle |= kStylePassword;
    else m_lTwhStyle &= ~kStylePassword;
  } else {
    CContainerUI::SetAttribute(n, v);
  }
}

void CListContainerElementUI::SetAttribute(const std::wstring& n, const std::wstring& v) {
  if (n == L"selected") Select(ParseBool(v));
  else if (n == L"highcontrast_enablesnyctextcolor") {
    std::wstring lower = v;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    SetSyncTextColorEnabled(lower == L"true");
  } else CContainerUI::SetAttribute(n, v);
}

void CListContainerElementUI::AttachHighContrastProvider() {
  if (m_bSyncTextColor && DrawsHighContrast()) AttachProviderToDescendants(this, this);
}

void CListContainerElementUI::DoPaint(pw::hdc dc, const RECT& paint) {
  AttachHighContrastProvider();
  CContainerUI::DoPaint(dc, paint);
}

}  // namespace DuiLib
