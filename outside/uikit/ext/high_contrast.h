// The process's high-contrast state (the system's setting, the program's own switch and the
// system colours by role) and the two small bases through which a container with a visual state
// (hot, pushed, selected) hands its highlight colour to the labels inside it.
// Kept free of the control headers: the kit's label derives from the colour user.
#pragma once

#include <cstdint>
#include <map>

namespace DuiLib {

class CControlUI;

// The colour roles and the system colour each is read from.
enum HighContrastColorRole {
  kHighContrastWindowText = 0,     // COLOR_WINDOWTEXT
  kHighContrastGrayText = 1,       // COLOR_GRAYTEXT
  kHighContrastWindow = 2,         // COLOR_WINDOW
  kHighContrastButtonText = 3,     // COLOR_BTNTEXT
  kHighContrastButtonFace = 4,     // COLOR_BTNFACE
  kHighContrastWindowFrame = 5,    // COLOR_WINDOWFRAME
  kHighContrastHighlight = 6,      // COLOR_HIGHLIGHT
  kHighContrastHighlightText = 7,  // COLOR_HIGHLIGHTTEXT
  kHighContrastHotLight = 8,       // COLOR_HOTLIGHT
};

// A COLORREF (0x00BBGGRR) with an alpha as ARGB, and back.
uint32_t ArgbFromColorRef(uint32_t colorref, uint8_t alpha = 255);
uint32_t ColorRefFromArgb(uint32_t argb);

// One per process, made on first use and never freed. UI thread only.
class HighContrastState {
 public:
  // The state, made when needed; null only when it cannot be allocated.
  static HighContrastState* Get();

  void SetEnabled(bool enabled) { m_bEnabled = enabled; }
  bool IsEnabled() const { return m_bEnabled; }
  bool IsSystemOn() const { return m_bSystemOn; }
  // The program's switch and the system's setting both on.
  bool IsActive() const { return m_bEnabled && m_bSystemOn; }
  // The ARGB colour of a role; 0 (no colour) when the map lacks it.
  uint32_t GetColor(int role) const;
  // Reads the system's flag and the role colours again.
  void Refresh();

  // Test hook: Get answers null while set, as when the state cannot be allocated.
  static void SetUnavailableForTesting(bool unavailable);

 private:
  HighContrastState() = default;

  bool m_bEnabled = false;
  bool m_bSystemOn = false;
  std::map<int, uint32_t> m_colors;
};

// The state's test and colours through a missing state: not active, no colour.
bool IsHighContrastActive();
uint32_t GetHighContrastColor(int role);

// A container whose visual state the labels inside it follow in high contrast.
class CHighContrastStateProvider {
 public:
  virtual ~CHighContrastStateProvider() = default;
  // Whether the container is in its highlighted state now.
  virtual bool IsHighContrastHighlighted() const = 0;
  // 0: a list element (its labels take the highlight text colour); 1: a button layout (the
  // highlight colour).
  virtual int GetHighContrastKind() const = 0;
  // Hands the container to its visible labels (only while it draws in high contrast).
  virtual void AttachHighContrastProvider() = 0;

  // The switch a skin sets with "highcontrast_enablesnyctextcolor".
  bool IsSyncTextColorEnabled() const { return m_bSyncTextColor; }
  void SetSyncTextColorEnabled(bool on) { m_bSyncTextColor = on; }

 protected:
  // Passes `provider` to every visible descendant of `root` that is a label or, failing that,
  // a rich edit; nothing for a null root or provider.
  static void AttachProviderToDescendants(CControlUI* root, CHighContrastStateProvider* provider);

  bool m_bSyncTextColor = false;
};

// A control that takes its high-contrast text colour from a provider around it (not owned).
class CHighContrastStateColorUser {
 public:
  virtual ~CHighContrastStateColorUser() = default;
  void SetHighContrastStateProvider(CHighContrastStateProvider* provider) { m_pHighContrastProvider = provider; }
  CHighContrastStateProvider* GetHighContrastStateProvider() const { return m_pHighContrastProvider; }
  // The provider's colour for a control that draws in high contrast (`draws`): the highlight
  // text colour inside a highlighted list element, the highlight colour inside a highlighted
  // button layout; 0 otherwise.
  uint32_t GetHighContrastProviderColor(bool draws) const;

 protected:
  CHighContrastStateProvider* m_pHighContrastProvider = nullptr;
};

}  // namespace DuiLib
