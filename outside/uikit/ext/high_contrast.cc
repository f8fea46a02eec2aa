/*
 * Caches the system's high-contrast flag and role colours in one process-wide object and answers
 * colour queries from that cache. Nothing is read from the system until Refresh runs: before that
 * the state is inactive and each role answers 0. Containers hand themselves to the labels below
 * them, and a label later asks its provider for the colour to draw with, where 0 means no
 * override.
 */
#include "outside/uikit/ext/high_contrast.h"

#include <new>

#include "outside/uikit/controls.h"
#include "platform/win/win.h"

namespace DuiLib {

namespace pw = plat::win;

namespace {

// Role -> system colour index, in role order.
constexpr int kRoleColors[] = {pw::COLOR_WINDOWTEXT, pw::COLOR_GRAYTEXT,  pw::COLOR_WINDOW,
                               pw::COLOR_BTNTEXT,    pw::COLOR_BTNFACE,   pw::COLOR_WINDOWFRAME,
                               pw::COLOR_HIGHLIGHT,  pw::COLOR_HIGHLIGHTTEXT, pw::COLOR_HOTLIGHT};

bool g_unavailable = false;

}  // namespace

// Swaps the red and blue bytes and leaves green in place: 0x00332211 with alpha 255 becomes
// 0xFF112233.
uint32_t ArgbFromColorRef(uint32_t c, uint8_t alpha) {
  return (uint32_t(alpha) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t ColorRefFromArgb(uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16); }

HighContrastState* HighContrastState::Get() {
  // Tested before the static is reached, so clearing the flag brings the same object back with its
  // contents. A failed allocation is kept too: the initializer runs once and is not retried.
  if (g_unavailable) return nullptr;
  static HighContrastState* state = new (std::nothrow) HighContrastState();
  return state;
}

void HighContrastState::SetUnavailableForTesting(bool unavailable) { g_unavailable = unavailable; }

uint32_t HighContrastState::GetColor(int role) const {
  auto it = m_colors.find(role);
  return it == m_colors.end() ? 0 : it->second;
}

void HighContrastState::Refresh() {
  pw::high_contrast hc;
  hc.size = 12;
  m_bSystemOn = pw::system_parameters_info(pw::SPI_GETHIGHCONTRAST, hc.size, &hc, 0) &&
                (hc.flags & pw::HCF_HIGHCONTRASTON) != 0;
  // The colours are read even when the system's setting is off; the program's own switch is left
  // as it was.
  m_colors.clear();
  for (int role = 0; role < static_cast<int>(sizeof(kRoleColors) / sizeof(kRoleColors[0])); ++role) {
    uint32_t argb = ArgbFromColorRef(pw::get_sys_color(kRoleColors[role]), 255);
    // Opaque black would read as "no colour" to code that tests the colour part alone.
    if (argb == 0xFF000000u) argb = 0xFF010101u;
    m_colors[role] = argb;
  }
}

bool IsHighContrastActive() {
  const HighContrastState* s = HighContrastState::Get();
  return s && s->IsActive();
}

uint32_t GetHighContrastColor(int role) {
  const HighContrastState* s = HighContrastState::Get();
  return s ? s->GetColor(role) : 0;
}

void CHighContrastStateProvider::AttachProviderToDescendants(CControlUI* root, CHighContrastStateProvider* provider) {
  if (!root || !provider) return;
  auto* container = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
  if (!container) return;
  for (int i = 0; i < container->GetCount(); ++i) {
    CControlUI* c = container->GetItemAt(i);
    // A hidden child is skipped with its whole subtree, so labels shown later need another attach.
    if (!c || !c->IsVisible()) continue;
    CHighContrastStateColorUser* user = nullptr;
    if (c->GetInterface(L"Label") || c->GetInterface(L"RichEdit")) user = c->GetHighContrastColorUser();
    if (user) user->SetHighContrastStateProvider(provider);
    AttachProviderToDescendants(c, provider);
  }
}

uint32_t CHighContrastStateColorUser::GetHighContrastProviderColor(bool draws) const {
  if (!draws || !m_pHighContrastProvider || !m_pHighContrastProvider->IsHighContrastHighlighted()) return 0;
  switch (m_pHighContrastProvider->GetHighContrastKind()) {
    case 0:
      return GetHighContrastColor(kHighContrastHighlightText);
    case 1:
      return GetHighContrastColor(kHighContrastHighlight);
    default:
      return 0;
  }
}

}  // namespace DuiLib
