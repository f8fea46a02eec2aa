// The skin builder: a skin's XML (a Window with its fonts, default styles and control tree)
// into controls, by element name through the kit's class table, the registered factories and
// the window's callback.
#pragma once

#include <cstdint>
#include <string>

#include "outside/uikit/controls.h"

namespace DuiLib {

class CPaintManagerUI;

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for an element name the kit does not know; null for none.
  virtual CControlUI* CreateControl(const wchar_t* class_name) = 0;
};

class CDialogBuilder {
 public:
  using ControlFactory = CControlUI* (*)();

  // A skin resource (numeric id, resource type text, e.g. "XML") of the paint manager's module.
  CControlUI* Create(uint16_t resource_id, const wchar_t* type, IDialogBuilderCallback* callback = nullptr,
                     CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  // A skin given as UTF-8 XML text.
  CControlUI* CreateFromString(const std::string& xml, IDialogBuilderCallback* callback = nullptr,
                               CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  const std::string& GetLastErrorMessage() const { return m_sError; }

  // The class table: a new control for an element name, null for a name it lacks (and for the
  // names whose classes come from the installer until their factory is registered).
  static CControlUI* CreateControlByName(const std::wstring& name);
  // Factories for the class table's installer names ("RoundButton" compared without case).
  static void RegisterControlFactory(const std::wstring& name, ControlFactory factory);
  static void UnregisterControlFactory(const std::wstring& name);

 private:
  std::string m_sError;
};

}  // namespace DuiLib
