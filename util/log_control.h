// Log control: the registered log modules (id, name, maximum level, outputs per level) and the
// level names. Module writes (write) reach a module's sinks or a given target; the log
// statements of log.h never consult it.
#pragma once

#include <cstdint>
#include <string>

#include "util/lock.h"
#include "util/log.h"

namespace tqn {

constexpr uint32_t kLogModules = 256;
constexpr uint32_t kLogLevels = 32;

class log_control_t : public safe_class<log_control_t, thread_mutex_recursive>,
                      public safe_obj<log_control_t, thread_mutex_recursive> {
 public:
  struct output {
    uint32_t flags = 1;  // bit 1: first sink active; bit 0: second sink active
    log_it* first = nullptr;
    log_it* second = nullptr;
  };
  struct module {
    int32_t id = -1;
    std::string name = "N/A";
    int32_t max_level = 4;
    output outputs[kLogLevels];
  };

  // The process log control, made on first use; null after destroy_instance until
  // allow_instance (library start) permits a new one.
  static log_control_t* instance();
  static void destroy_instance();
  static void allow_instance();

  // Module ids above 255 give 2 everywhere.
  int register_logger(uint32_t id, const char* name, int max_level, log_it* sink);
  // Resets the entry (id 0, name "NN/AA", maximum level 4, outputs cleared); 5 for another id.
  int unregister_logger(uint32_t id);
  int set_sink(uint32_t id, uint32_t level, log_it* sink);
  int set_flags(uint32_t id, uint32_t flags);
  void set_default_sink(log_it* sink, uint32_t flags);
  int set_level_name(uint32_t level, const char* name);
  void set_threshold(int value);
  // On success fills the module's and the level's name (copies, safe after the call).
  bool is_enabled(uint32_t id, uint32_t level, std::string* module_name = nullptr,
                  std::string* level_name = nullptr);
  int write(uint32_t id, uint32_t level, const char* data, uint32_t length,
            log_it* target = nullptr);

  bool is_registered(uint32_t id) const;
  // Copy of an entry, for diagnostics and tests.
  module entry(uint32_t id) const;
  std::string level_name(uint32_t level) const;

 private:
  log_control_t();
  void apply_defaults_locked();

  std::string levels_[kLogLevels];
  module modules_[kLogModules];
  uint8_t disabled_ = 0;
  int threshold_ = 32;
  uint8_t defaults_applied_ = 0;
  log_it* default_sink_ = nullptr;
  uint32_t default_flags_ = 3;
};

}  // namespace tqn
