// Device notifications: windows registered for a device interface class are told of the capture
// platform's camera arrivals and removals with WM_DEVICECHANGE.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/mf_capture.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"

namespace plat::win {

namespace {

// Keeps a process-wide list of window registrations and turns camera changes into window messages.
// Registering checks the filter, adds an entry and hands out its address as the handle;
// unregistering finds the entry by that address. The capture layer's listener is installed when
// the list stops being empty and removed when it becomes empty again. One mutex guards the list.
struct registration {
  hwnd window;
  device_class_id class_guid;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::unique_ptr<registration>>& registrations() {
  static std::vector<std::unique_ptr<registration>> list;
  return list;
}

// A camera came or went: every window registered for the video class gets the record, sent
// through its thread's queue (the sender waits, so the record outlives the handler).
void on_camera_change(const std::u16string& path, bool removed) {
  // The windows are collected under the lock and messaged after it is released, so a handler may
  // register or unregister without blocking on the mutex.
  std::vector<hwnd> targets;
  {
    std::lock_guard<std::mutex> l(registry_mutex());
    for (const auto& r : registrations())
      if (r->class_guid == kVideoInterfaceClass) targets.push_back(r->window);
  }
  if (targets.empty()) return;
  const size_t size = sizeof(dev_broadcast_deviceinterface_w) + path.size() * sizeof(char16_t);
  // Zero filling leaves a terminator after the path, which is copied without one.
  std::vector<uint8_t> bytes(size, 0);
  auto* record = reinterpret_cast<dev_broadcast_deviceinterface_w*>(bytes.data());
  record->size = uint32_t(size);
  record->device_type = DBT_DEVTYP_DEVICEINTERFACE;
  record->class_guid = kVideoInterfaceClass;
  std::memcpy(bytes.data() + offsetof(dev_broadcast_deviceinterface_w, name), path.data(),
              path.size() * sizeof(char16_t));
  for (hwnd w : targets)
    send_message(w, WM_DEVICECHANGE, removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL,
                 reinterpret_cast<intptr_t>(record));
}

}  // namespace

hdevnotify register_device_notification(hwnd recipient, const void* filter, uint32_t flags) {
  const auto* f = static_cast<const dev_broadcast_deviceinterface_w*>(filter);
  if (f == nullptr || flags != DEVICE_NOTIFY_WINDOW_HANDLE || f->size < sizeof(dev_broadcast_deviceinterface_w) ||
      f->device_type != DBT_DEVTYP_DEVICEINTERFACE || !is_window(recipient)) {
    detail::set_last_error(87);  // ERROR_INVALID_PARAMETER
    return nullptr;
  }
  auto r = std::make_unique<registration>(registration{recipient, f->class_guid});
  // The address is taken before the move. It stays valid as the list grows, because the vector
  // moves the owning pointers and not the entries.
  registration* handle = r.get();
  bool first = false;
  {
    std::lock_guard<std::mutex> l(registry_mutex());
    first = registrations().empty();
    registrations().push_back(std::move(r));
  }
  if (first) plat::capture::set_camera_change_listener(&on_camera_change);
  return handle;
}

bool unregister_device_notification(hdevnotify handle) {
  bool last = false;
  {
    std::lock_guard<std::mutex> l(registry_mutex());
    auto& list = registrations();
    // The handle is only compared, never dereferenced, so null or an unknown value ends in error
    // 87 and false.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == handle; });
    if (it == list.end()) {
      detail::set_last_error(87);
      return false;
    }
    list.erase(it);
    last = list.empty();
  }
  if (last) plat::capture::set_camera_change_listener(nullptr);
  return true;
}

}  // namespace plat::win
