// The network-change notifier: keeps two adapter snapshots and, whenever it is woken, compares
// a new one with the previous one and calls the application's callback with the adapters that
// came up (new, up again or readdressed) and those that went down (down or removed).
//
// It is woken by the kernel's interface-change registration, by a detection thread that waits
// for address changes where the registration is missing, or by a polling timer on the thread
// that started it. One process-wide lock guards the singleton, starting, stopping, the timer
// and every comparison; the callback runs under it, so it must not start or stop detection on
// another thread and wait for that.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "util/thread/observer.h"
#include "util/thread/ref_count.h"
#include "util/thread/timer.h"

namespace plat::net {
class change_registration;
}

namespace tqn {

class thread_base_t;
class thread_wrapper_t;

struct net_device_info {
  std::string name;
  int32_t type = 0;
  std::string ipv4;
  std::string ipv6;
  std::string description;
  std::string mac;  // upper-case hexadecimal, no separators
  bool up = false;
};

using net_device_list = std::vector<net_device_info*>;
// flags: 4 when the up list is not empty, 2 when the down list is not empty. The records stay
// the notifier's and are valid during the call.
using net_change_callback = void (*)(net_device_list up, net_device_list down, void* user,
                                     uint32_t flags);

class net_notifier_t : public observer_it, public timer_sink_it, public ref_count_t<null_lock> {
 public:
  static constexpr uint32_t kFlagUp = 4;
  static constexpr uint32_t kFlagDown = 2;
  static constexpr int kPollFallbackMs = 5000;
  static constexpr int kEventDriven = -1;

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, net_notifier_t)

  // The process-wide notifier, created on the first call with one reference taken.
  static net_notifier_t* instance();
  static bool exists();

  // 0 started; 2 interval 0; 4 a detection thread is running; 12 already registered.
  // interval -1: event-driven (registration, else detection thread, else a 5000-ms poll).
  int start_auto_detect(int interval, net_change_callback callback, void* user);
  // Ends every form of detection. Waits for the detection and notification threads outside
  // the process-wide lock, so a callback in progress can finish.
  void stop();
  // One comparison; a null callback or a null user value means the stored ones. 0.
  int check_device_changes(net_change_callback callback, void* user);
  // True while the polling timer exists.
  bool is_polling();
  static void device_text(const net_device_info* record, std::string* out);

  // observer_it: the detection thread's reports ("IP address changed", "launch notify failed").
  void on_notify(const char* name, uintptr_t source) override;
  // timer_sink_it: the poll.
  void on_timer(timer_it* timer) override;

 protected:
  net_notifier_t();
  ~net_notifier_t() override;

 private:
  class report_msg;
  static void thread_routine(void* self);
  static void system_callback(void* self);
  void report(const char* text);
  void refresh();
  void drop_timer();
  static void free_records(net_device_list* list);

  thread_wrapper_t* owner_ = nullptr;  // counted
  thread_base_t* detect_thread_ = nullptr;
  net_device_list previous_;
  net_device_list current_;
  timer_elem_t* timer_ = nullptr;
  net_change_callback callback_ = nullptr;
  void* user_ = nullptr;
  std::atomic<bool> stop_{false};
  bool module_loaded_ = false;
  plat::net::change_registration* registration_ = nullptr;
};

// The process-wide notifier's start and stop.
int start_network_detect(net_change_callback callback, void* user, int interval);
int stop_network_detect();

}  // namespace tqn
