// ICommunicationInterface: how the engine window reaches the installer manager. The first five
// virtual slots of the manager, in this order.
#pragma once

#include <cstdint>

namespace installer {

class ICommunicationInterface {
 public:
  virtual ~ICommunicationInterface() = default;
  // An engine message forwarded by the window with its two parameters.
  virtual void NotifyDataHandler(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
  // The window's support button, and the end of a finished run.
  virtual void NotifyOKButtonClicked() = 0;
  virtual void NotifyRetryButtonClicked() = 0;
  // The window received WM_CLOSE; answers whether that ended the run.
  virtual bool NotifyWindowClosing() = 0;
  // One timer tick.
  virtual void ProcessCommand() = 0;
};

// Engine messages.
constexpr uint32_t WM_INSTALLER_SECOND_INSTANCE = 2024;
constexpr uint32_t WM_ADD_FW_COMPLETE = 2034;
constexpr uint32_t WM_INSTALL_SERVICE_COMPLETE = 2044;
constexpr uint32_t WM_INSTALL_ROOM_CHILD_COMPLETE = 2045;
constexpr uint32_t WM_INSTALLER_UNINSTALL_COMPLETE = 2124;
constexpr uint32_t WM_INSTALLER_INSTALL_COMPLETE = 2125;
constexpr uint32_t WM_INSTALLER_SET_STATUS = 2126;
constexpr uint32_t WM_INSTALLER_SET_PROGRESS = 2128;
constexpr uint32_t WM_INSTALLER_SHOW_ACTIONS = 2129;
constexpr uint32_t WM_INSTALLER_STEP_PROGRESS = 2130;

}  // namespace installer
