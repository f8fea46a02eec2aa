#include "util/sysinfo.h"

#include <atomic>

#include "platform/thread/thread.h"

namespace tqn {

uint32_t get_process_id() {
  static std::atomic<uint32_t> pid{0};
  uint32_t p = pid.load(std::memory_order_relaxed);
  if (p == 0) {
    p = plat::thread::current_process_id();
    pid.store(p, std::memory_order_relaxed);
  }
  return p;
}

uint32_t current_thread_id() {
  thread_local uint32_t tid = 0;
  if (tid == 0) tid = static_cast<uint32_t>(plat::thread::current_id());
  return tid;
}

}  // namespace tqn
