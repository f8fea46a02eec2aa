#include "tp/net_notifier.h"

#include <cstring>

#include "platform/net/net_change.h"
#include "tp/net_adaptors.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {
namespace {

constexpr uint32_t kObserverType = 0;
const char kAddressChanged[] = "IP address changed";
const char kLaunchFailed[] = "launch notify failed";

thread_mutex_recursive& process_lock() {
  static thread_mutex_recursive* lock = new thread_mutex_recursive();  // outlives every user
  return *lock;
}

net_notifier_t* g_notifier = nullptr;

}  // namespace

// A detection-thread report, run on the owner thread.
class net_notifier_t::report_msg final : public msg_it {
 public:
  report_msg(net_notifier_t* n, const char* text) : msg_it(0), notifier_(n), text_(text) {}
  void execute() override { notifier_->on_notify(text_, reinterpret_cast<uintptr_t>(notifier_.get())); }

 private:
  ref_auto_ptr<net_notifier_t> notifier_;
  const char* text_;
};

net_notifier_t* net_notifier_t::instance() {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  if (!g_notifier) {
    g_notifier = new net_notifier_t();
    g_notifier->add_ref();
  }
  return g_notifier;
}

bool net_notifier_t::exists() {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  return g_notifier != nullptr;
}

net_notifier_t::net_notifier_t() : observer_it(kObserverType) {
  refresh();
  refresh();
  module_loaded_ = plat::net::change_api_hook() != 1;
  if (!module_loaded_) {
    TQN_LOG_WARNING("net_notifier_t::thread_routine failed to load Iphlpapi.dll"
                    << ", this = " << static_cast<const void*>(this) << "\n");
  }
}

net_notifier_t::~net_notifier_t() {
  drop_timer();
  callback_ = nullptr;
  free_records(&previous_);
  free_records(&current_);
  {
    auto_lock<thread_mutex_recursive> guard(process_lock());
    if (g_notifier == this) g_notifier = nullptr;
  }
  if (owner_) owner_->release();
}

void net_notifier_t::free_records(net_device_list* list) {
  for (net_device_info* r : *list) delete r;
  list->clear();
}

void net_notifier_t::refresh() {
  free_records(&previous_);
  previous_.swap(current_);
  net_adaptors_t* list = net_adaptors_t::enum_netadaptors();
  for (const net_adaptors_t* a = list; a; a = a->next()) {
    auto* r = new (std::nothrow) net_device_info();
    if (!r) break;
    r->name = a->m_name;
    r->type = a->m_type;
    r->ipv4 = a->m_ipv4;
    r->ipv6 = a->m_ipv6;
    r->description = a->m_description;
    r->mac = net_adaptors_t::get_mac_string(a);
    r->up = a->m_status == 1;
    current_.push_back(r);
  }
  net_adaptors_t::free_list(&list);
}

void net_notifier_t::drop_timer() {
  if (!timer_) return;
  timer_->cancel();
  delete timer_;
  timer_ = nullptr;
}

int net_notifier_t::start_auto_detect(int interval, net_change_callback callback, void* user) {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  if (interval == 0) return rc::invalid;
  thread_wrapper_t* caller = thread_wrapper_t::current();
  if (caller != owner_) {
    if (caller) caller->add_ref();
    if (owner_) owner_->release();
    owner_ = caller;
  }
  if (interval == kEventDriven) {
    if (module_loaded_) {
      if (registration_) return rc::wrong_state;
      if (plat::net::change_api_hook() == 2) {
        TQN_LOG_WARNING("net_notifier_t::start_auto_detect failed to load NotifyIpInterfaceChange"
                        << ", this = " << static_cast<const void*>(this) << "\n");
      } else {
        // Stored before the registration, whose thread may call back at once.
        callback_ = callback;
        user_ = user;
        registration_ = plat::net::register_interface_change(&system_callback, this);
        if (registration_) return rc::ok;
        TQN_LOG_WARNING("net_notifier_t::start_auto_detect failed to register callback"
                        << ", this = " << static_cast<const void*>(this) << "\n");
      }
      module_loaded_ = false;
    }
    if (owner_) {
      if (detect_thread_) return 4;
      callback_ = callback;
      user_ = user;
      stop_.store(false);
      add_ref();  // the detection thread's
      detect_thread_ = thread_base_t::create(&thread_routine, this, "net.detect");
      if (!detect_thread_) {
        release();
        return 999;
      }
      return rc::ok;
    }
    interval = kPollFallbackMs;
  }
  drop_timer();
  callback_ = callback;
  user_ = user;
  timer_ = new timer_elem_t();
  timer_->schedule(this, static_cast<uint32_t>(interval), 0xFFFFFFFFu, true);
  return rc::ok;
}

void net_notifier_t::stop() {
  thread_base_t* thread = nullptr;
  plat::net::change_registration* registration = nullptr;
  {
    auto_lock<thread_mutex_recursive> guard(process_lock());
    drop_timer();
    stop_.store(true);
    thread = std::exchange(detect_thread_, nullptr);
    registration = std::exchange(registration_, nullptr);
    module_loaded_ = false;
  }
  // Both threads may be inside a comparison, waiting for the process-wide lock.
  if (thread) {
    thread->join();
    thread->timed_stop(2000);
    delete thread;
  }
  plat::net::cancel_interface_change(registration);
}

bool net_notifier_t::is_polling() {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  return timer_ != nullptr;
}

void net_notifier_t::system_callback(void* self) {
  static_cast<net_notifier_t*>(self)->check_device_changes(nullptr, nullptr);
}

void net_notifier_t::on_timer(timer_it*) {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  check_device_changes(nullptr, nullptr);
}

void net_notifier_t::thread_routine(void* arg) {
  auto* self = static_cast<net_notifier_t*>(arg);
  plat::net::addr_change_t change;
  while (!self->stop_.load()) {
    const int armed = change.arm();
    if (armed != plat::net::addr_change_t::kPending) {
      self->report(kLaunchFailed);
      break;
    }
    bool fired = false;
    while (!fired && !self->stop_.load()) fired = change.wait(500);
    if (fired) {
      TQN_LOG_INFO("net_notifier_t::thread_routine address changed!"
                   << ", _handle = " << static_cast<const void*>(&change)
                   << ", this = " << static_cast<const void*>(self) << "\n");
      self->report(kAddressChanged);
    }
  }
  change.close();
  self->release();
}

void net_notifier_t::report(const char* text) {
  thread_wrapper_t* owner;
  {
    auto_lock<thread_mutex_recursive> guard(process_lock());
    owner = owner_;
    if (owner) owner->add_ref();
  }
  if (!owner) {
    on_notify(text, reinterpret_cast<uintptr_t>(this));
    return;
  }
  auto* msg = new report_msg(this, text);
  if (owner->post_msg(msg) != rc::ok) msg->release();
  owner->release();
}

void net_notifier_t::on_notify(const char* name, uintptr_t) {
  // A report still queued when detection was stopped must not wake it again.
  if (!name || stop_.load()) return;
  if (std::strcmp(name, kAddressChanged) == 0) {
    check_device_changes(callback_, user_);
  } else {
    start_auto_detect(kPollFallbackMs, callback_, user_);
  }
}

int net_notifier_t::check_device_changes(net_change_callback callback, void* user) {
  auto_lock<thread_mutex_recursive> guard(process_lock());
  if (!callback) callback = callback_;
  if (!user) user = user_;
  refresh();
  net_device_list up, down;
  for (net_device_info* n : current_) {
    const net_device_info* o = nullptr;
    for (const net_device_info* p : previous_) {
      if (p->name == n->name) {
        o = p;
        break;
      }
    }
    if (!o || o->up != n->up) {
      (n->up ? up : down).push_back(n);
    } else if (n->up && (n->ipv4 != o->ipv4 || n->ipv6 != o->ipv6)) {
      up.push_back(n);
    }
  }
  for (net_device_info* o : previous_) {
    bool found = false;
    for (const net_device_info* n : current_) found = found || n->name == o->name;
    if (!found) down.push_back(o);
  }
  if (!down.empty()) {
    TQN_LOG_INFO("net_notifier_t::check_device_changes some devce down"
                 << ", _down_list.size() = " << static_cast<uint32_t>(down.size())
                 << ", this = " << static_cast<const void*>(this) << "\n");
  }
  if (!up.empty()) {
    TQN_LOG_INFO("net_notifier_t::check_device_changes some device up"
                 << ", _up_list.size() = " << static_cast<uint32_t>(up.size())
                 << ", this = " << static_cast<const void*>(this) << "\n");
  }
  if (callback && (!up.empty() || !down.empty())) {
    const uint32_t flags = (up.empty() ? 0 : kFlagUp) | (down.empty() ? 0 : kFlagDown);
    callback(up, down, user, flags);
  }
  return rc::ok;
}

void net_notifier_t::device_text(const net_device_info* r, std::string* out) {
  *out += "{" + r->name + "," + r->description + "," + r->ipv4 + "," + r->ipv6 + "," +
          net_adaptors_t::type_name(r->type) + "};";
}

int start_network_detect(net_change_callback callback, void* user, int interval) {
  return net_notifier_t::instance()->start_auto_detect(interval, callback, user);
}

int stop_network_detect() {
  // The process's reference is dropped once: the notifier leaves the process slot as it is
  // stopped, so a second stop (or a stop without a start) finds nothing to release. A report still
  // queued on the owner thread keeps its own reference until it has run.
  net_notifier_t* n = nullptr;
  {
    auto_lock<thread_mutex_recursive> guard(process_lock());
    n = g_notifier;
    g_notifier = nullptr;
  }
  if (n == nullptr) return rc::ok;
  n->stop();
  n->release();
  return rc::ok;
}

}  // namespace tqn
