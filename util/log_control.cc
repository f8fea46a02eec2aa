/*
 * Keeps a table of log modules and routes module writes to their sinks. An entry counts as
 * registered while its stored id equals its index, and the calls that change or write through one
 * entry check this first. A caller normally gets the control from instance(), registers an id, may
 * ask is_enabled, then calls write. The object's own recursive lock guards the table, while a
 * separate creation lock guards the making and deleting of the single instance. Sinks are borrowed
 * pointers: they are not deleted here and must outlive their use.
 */
#include "util/log_control.h"

#include <mutex>

namespace tqn {
namespace {

thread_mutex_recursive& creation_lock() {
  // Allocated once and not freed, so it can still be locked while static destructors run.
  static thread_mutex_recursive* const lock = new thread_mutex_recursive();
  return *lock;
}
std::atomic<log_control_t*> g_control{nullptr};
bool g_control_shut_down = false;  // guarded by the creation lock

}  // namespace

log_control_t::log_control_t() {
  static const char* const kNames[] = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "FUNC"};
  for (uint32_t i = 0; i < kLogLevels; ++i) levels_[i] = i < 6 ? kNames[i] : "N/A";
}

log_control_t* log_control_t::instance() {
  log_control_t* c = g_control.load(std::memory_order_acquire);
  if (c) return c;
  std::lock_guard<thread_mutex_recursive> hold(creation_lock());
  // Checked again under the lock, since another thread may have created the control between the
  // first load and here. The release store below pairs with the acquire load above, so a thread
  // that sees the pointer also sees a fully built object.
  c = g_control.load(std::memory_order_acquire);
  if (!c && !g_control_shut_down) {
    c = new log_control_t();
    g_control.store(c, std::memory_order_release);
  }
  return c;
}

// Pointers handed out by instance() dangle after this, so callers must have finished with them.
// The shut-down flag is set even when no control existed, which keeps a late instance() call from
// making one.
void log_control_t::destroy_instance() {
  std::lock_guard<thread_mutex_recursive> hold(creation_lock());
  delete g_control.exchange(nullptr, std::memory_order_acq_rel);
  g_control_shut_down = true;
}

void log_control_t::allow_instance() {
  std::lock_guard<thread_mutex_recursive> hold(creation_lock());
  g_control_shut_down = false;
}

int log_control_t::register_logger(uint32_t id, const char* name, int max_level, log_it* sink) {
  if (id >= kLogModules) return 2;
  std::lock_guard<const log_control_t> hold(*this);
  module& m = modules_[id];
  m.id = static_cast<int32_t>(id);
  if (name) m.name = name;
  m.max_level = max_level;
  // A module without a sink of its own writes to the default sink (the library form's
  // rolling file), also when it registers after that sink was installed.
  log_it* first = sink ? sink : ((default_flags_ & 2) ? default_sink_ : nullptr);
  // Levels above max_level keep the first sink they had. With max_level 3, levels 0 to 3 get the
  // sink and 4 to 31 change only their flags.
  for (uint32_t l = 0; l < kLogLevels; ++l) {
    m.outputs[l].flags = 3;
    if (static_cast<int>(l) <= max_level) m.outputs[l].first = first;
  }
  return 0;
}

int log_control_t::unregister_logger(uint32_t id) {
  if (id >= kLogModules) return 2;
  std::lock_guard<const log_control_t> hold(*this);
  module& m = modules_[id];
  // An id that was not registered is refused with 5 before its entry is touched.
  if (m.id != static_cast<int32_t>(id)) return 5;
  m.id = 0;
  m.name = "NN/AA";
  m.max_level = 4;
  for (output& o : m.outputs) o = output{0, nullptr, nullptr};
  return 0;
}

int log_control_t::set_sink(uint32_t id, uint32_t level, log_it* sink) {
  if (id >= kLogModules) return 2;
  if (level >= kLogLevels) return 2;
  std::lock_guard<const log_control_t> hold(*this);
  module& m = modules_[id];
  if (m.id != static_cast<int32_t>(id)) return 5;
  m.outputs[level].first = sink;
  return 0;
}

int log_control_t::set_flags(uint32_t id, uint32_t flags) {
  if (id >= kLogModules) return 2;
  std::lock_guard<const log_control_t> hold(*this);
  module& m = modules_[id];
  if (m.id != static_cast<int32_t>(id)) return 5;
  for (output& o : m.outputs) o.flags = flags;
  return 0;
}

// Reaches every entry, registered or not, and fills one slot per output: flags 3 or 2 replace the
// first sink, flags 1 the second. The outputs' own flags stay as they are; the stored values serve
// later registrations and apply_defaults_locked.
void log_control_t::set_default_sink(log_it* sink, uint32_t flags) {
  std::lock_guard<const log_control_t> hold(*this);
  default_sink_ = sink;
  default_flags_ = flags;
  for (module& m : modules_) {
    for (output& o : m.outputs) {
      if (flags & 2) o.first = sink;
      else if (flags & 1) o.second = sink;
    }
  }
}

int log_control_t::set_level_name(uint32_t level, const char* name) {
  if (level >= kLogLevels) return 8;
  std::lock_guard<const log_control_t> hold(*this);
  levels_[level] = name ? name : "N/A";
  return 0;
}

// The value -1 switches is_enabled off for every module; otherwise levels above the value are
// refused. write does not look at the threshold.
void log_control_t::set_threshold(int value) {
  std::lock_guard<const log_control_t> hold(*this);
  disabled_ = value == -1;
  threshold_ = value;
}

// Runs its body once per control, from the first is_enabled that passes its checks, and replaces
// the outputs of all entries. Outputs set after that stay. The caller holds the lock.
void log_control_t::apply_defaults_locked() {
  if (defaults_applied_) return;
  defaults_applied_ = 1;
  for (module& m : modules_) {
    for (output& o : m.outputs) {
      o.flags = default_flags_;
      o.first = (default_flags_ & 2) ? default_sink_ : nullptr;
      o.second = nullptr;
    }
  }
}

bool log_control_t::is_enabled(uint32_t id, uint32_t level, std::string* module_name,
                               std::string* level_name) {
  if (id >= kLogModules) return false;
  std::lock_guard<const log_control_t> hold(*this);
  // The test against 31 also catches values that turn negative in the cast: 0xFFFFFFFF becomes -1
  // and passes the threshold, but must not index levels_.
  if (disabled_ || static_cast<int>(level) > threshold_ || level > 31) return false;
  const module& m = modules_[id];
  if (m.id != static_cast<int32_t>(id) || m.max_level < static_cast<int>(level)) return false;
  apply_defaults_locked();
  if (module_name) *module_name = m.name;
  if (level_name) *level_name = levels_[level];
  return true;
}

// A level above the module's maximum is dropped and still gives 0. A given target replaces both
// sinks, ignores the flags, and its result is returned; results of the module's own sinks are
// discarded. Sinks run with the control's lock held, so their writes are serialised and a slow
// sink delays other users of the control.
int log_control_t::write(uint32_t id, uint32_t level, const char* data, uint32_t length,
                         log_it* target) {
  if (id >= kLogModules) return 2;
  if (level > 31) return 2;
  std::lock_guard<const log_control_t> hold(*this);
  const module& m = modules_[id];
  if (m.id != static_cast<int32_t>(id)) return 5;
  if (m.max_level < static_cast<int>(level)) return 0;
  if (target) return target->write(static_cast<int>(id), static_cast<int>(level), data, length);
  const output& o = m.outputs[level];
  if (o.first && (o.flags & 2)) o.first->write(static_cast<int>(id), static_cast<int>(level), data, length);
  // A sink set in both slots gets the line at most once.
  if (o.second && o.second != o.first && (o.flags & 1)) {
    o.second->write(static_cast<int>(id), static_cast<int>(level), data, length);
  }
  return 0;
}

bool log_control_t::is_registered(uint32_t id) const {
  std::lock_guard<const log_control_t> hold(*this);
  return id < kLogModules && modules_[id].id == static_cast<int32_t>(id);
}

log_control_t::module log_control_t::entry(uint32_t id) const {
  std::lock_guard<const log_control_t> hold(*this);
  // An id out of range yields a default entry, whose id is -1.
  return id < kLogModules ? modules_[id] : module{};
}

std::string log_control_t::level_name(uint32_t level) const {
  std::lock_guard<const log_control_t> hold(*this);
  return level < kLogLevels ? levels_[level] : std::string();
}

}  // namespace tqn
