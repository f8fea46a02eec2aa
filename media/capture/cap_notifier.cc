/*
 * Turns the system's device-change messages into OnDeviceChanged calls on one observer. Init makes
 * a window class, a window and a registration, in that order, and the window finds its notifier
 * through the pointer kept in its user data. WindowProc copies each matching record into the queue
 * and posts kDrainMessage, and Drain then empties the queue in order of arrival. The destructor
 * undoes whatever Init got done.
 */
#include "media/capture/cap_notifier.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace Pelam {

namespace win = plat::win;

// Runs Init's steps backwards, because a class cannot be unregistered while a window of it exists.
// Each step has its own test, as Init can stop at any of them. Windows lets only the creating
// thread destroy a window, so the last reference must be dropped there.
CVideoCapDevicesNotifier::~CVideoCapDevicesNotifier() {
  if (m_notification) win::unregister_device_notification(m_notification);
  m_notification = nullptr;
  if (m_window) win::destroy_window(m_window);
  m_window = 0;
  if (m_classRegistered) win::unregister_class(m_className, nullptr);
  m_classRegistered = 0;
  m_queue.clear();
  m_observer = nullptr;
}

bool CVideoCapDevicesNotifier::Init(IVideoCapDeviceNotificationObserver* observer) {
  if (observer == nullptr) return false;
  wchar_t name[80];
  std::swprintf(name, 80, L"CVideoCapDevicesNotifier_0x%p", static_cast<void*>(this));
  m_className = name;
  win::wnd_class c;
  c.proc = &CVideoCapDevicesNotifier::WindowProc;
  c.class_name = m_className;
  if (win::register_class(c) == 0) return false;
  m_classRegistered = 1;
  m_window = win::create_window_ex(0, m_className, L"", win::WS_OVERLAPPEDWINDOW, int32_t(0x80000000), 0,
                                   int32_t(0x80000000), 0, 0, nullptr, this);
  if (m_window == 0) return false;
  win::dev_broadcast_deviceinterface_w filter{};
  filter.size = sizeof filter;
  filter.device_type = win::DBT_DEVTYP_DEVICEINTERFACE;
  filter.class_guid = win::kVideoInterfaceClass;
  m_notification = win::register_device_notification(m_window, &filter, win::DEVICE_NOTIFY_WINDOW_HANDLE);
  if (m_notification == nullptr) return false;
  // Kept as a plain pointer with no reference taken, so the observer must outlive the notifier.
  m_observer = observer;
  return true;
}

intptr_t CVideoCapDevicesNotifier::WindowProc(win::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == win::WM_CREATE) {
    const auto* cs = reinterpret_cast<const win::create_struct*>(lparam);
    win::set_window_long_ptr(w, win::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
    return 0;
  }
  if (message == win::WM_DESTROY) {
    win::set_window_long_ptr(w, win::GWLP_USERDATA, 0);
    return 0;
  }
  // Null before WM_CREATE and after WM_DESTROY, hence the tests of self below.
  auto* self = reinterpret_cast<CVideoCapDevicesNotifier*>(win::get_window_long_ptr(w, win::GWLP_USERDATA));
  if (message == win::WM_DEVICECHANGE) {
    const auto* record = reinterpret_cast<const win::dev_broadcast_deviceinterface_w*>(lparam);
    if (self && record && (wparam == win::DBT_DEVICEARRIVAL || wparam == win::DBT_DEVICEREMOVECOMPLETE) &&
        record->size >= sizeof(win::dev_broadcast_deviceinterface_w) &&
        record->device_type == win::DBT_DEVTYP_DEVICEINTERFACE && record->class_guid == win::kVideoInterfaceClass) {
      // The record belongs to the system and is good only during this message, so its whole
      // variable length is copied.
      std::vector<uint8_t> copy(record->size);
      std::memcpy(copy.data(), record, record->size);
      self->m_queue.emplace_back(wparam == win::DBT_DEVICEARRIVAL ? 0 : 1, std::move(copy));
      win::post_message(w, kDrainMessage, 0, 0);
    }
    return win::def_window_proc(w, message, wparam, lparam);
  }
  if (message == kDrainMessage) {
    if (self) self->Drain();
    return 0;
  }
  return win::def_window_proc(w, message, wparam, lparam);
}

void CVideoCapDevicesNotifier::Drain() {
  // The observer may drop the last outside reference during its call; this one keeps the queue and
  // the members alive until the loop has ended.
  AddRef();
  while (!m_queue.empty()) {
    // Taken off the queue before the call, so a Drain nested in a message loop run by the observer
    // cannot deliver it twice.
    auto [event, bytes] = std::move(m_queue.front());
    m_queue.pop_front();
    // The name runs from its field to the record's end; it need not carry its terminator.
    const size_t offset = offsetof(win::dev_broadcast_deviceinterface_w, name);
    std::u16string name;
    for (size_t at = offset; at + 1 < bytes.size(); at += 2) {
      char16_t c;
      std::memcpy(&c, bytes.data() + at, 2);
      if (c == 0) break;
      name.push_back(c);
    }
    if (m_observer) m_observer->OnDeviceChanged(name.c_str(), event);
    // Only our own reference left: the owner let the notifier go inside the call.
    if (RefCount() == 1) break;
  }
  Release();
}

HRESULT CreateVideoCapDevicesNotifier(IVideoCapDeviceNotificationObserver* observer, ITqnUnknown** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  return CreateInstance<CVideoCapDevicesNotifier>(ITqnUnknown::kIID, reinterpret_cast<void**>(out),
                                                  [observer](CVideoCapDevicesNotifier* n) { return n->Init(observer); });
}

}  // namespace Pelam
