// Reports camera arrivals and removals: a hidden window of the creating thread registered for
// device notifications of the video interface class queues each change and posts itself a
// message, whose handler tells the observer, so the observer never runs inside the system's
// notification. The creating thread must run a message loop.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "media/capture/cap_device.h"
#include "platform/win/win.h"

namespace Pelam {

class CVideoCapDevicesNotifier : public CTqnUnknown {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  static constexpr uint32_t kDrainMessage = 0x9025;

  ~CVideoCapDevicesNotifier() override;
  bool Init(IVideoCapDeviceNotificationObserver* observer);

  static intptr_t WindowProc(plat::win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam);

 private:
  void Drain();

  IVideoCapDeviceNotificationObserver* m_observer = nullptr;
  plat::win::hwnd m_window = 0;
  plat::win::hdevnotify m_notification = nullptr;
  int m_classRegistered = 0;
  std::wstring m_className;
  // Event (0 arrival, 1 removal) and a copy of the whole record.
  std::deque<std::pair<int, std::vector<uint8_t>>> m_queue;
};

// 0 and the notifier (as ITqnUnknown); 0x80000003 for a null out, 0x80000002 without memory,
// 0x80000001 for a null observer or when the window or registration cannot be made.
HRESULT CreateVideoCapDevicesNotifier(IVideoCapDeviceNotificationObserver* observer, ITqnUnknown** out);

}  // namespace Pelam
