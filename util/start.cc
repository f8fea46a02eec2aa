/*
 * Counts starts and stops so that the first start sets up the shared services and the last stop
 * tears them down. The shared-library form keeps a second count for its rolling log file and calls
 * the program form from its own start and stop, so both forms share one start count. q_rand stands
 * apart, with its own lock and a four-word state.
 */
#include "util/start.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/clock/clock.h"
#include "util/allocator.h"
#include "util/lock.h"
#include "util/log_control.h"
#include "util/log_file.h"
#include "util/singleton.h"

namespace tqn {
namespace {

std::atomic<int> g_start_count{0};
char g_banner[128];

void build_banner() {
  std::snprintf(g_banner, sizeof g_banner, "%s has been built on:%s at %s", "UTIL", __DATE__,
                __TIME__);
}

// The library form's rolling file, alive while any library-form start is active.
std::mutex g_lib_lock;
int g_lib_starts = 0;               // guarded by g_lib_lock
logger_file* g_lib_file = nullptr;  // guarded by g_lib_lock

// q_rand state. Guarded: concurrent callers neither race nor repeat a state.
spin_lock g_rand_lock;
bool g_rand_seeded = false;
uint32_t g_s[4];

// The caller holds g_rand_lock, since all four words and the seeded flag change together.
void seed_locked() {
  g_s[0] = plat::clock::tick32_ms();
  g_s[1] = static_cast<uint32_t>(plat::clock::monotonic_us());
  g_s[2] = g_s[0] ^ g_s[1];
  g_s[3] = ~g_s[1] ^ g_s[0];
  if ((g_s[0] | g_s[1] | g_s[2] | g_s[3]) == 0) g_s[3] = 1;  // xorshift never leaves all-zero
  g_rand_seeded = true;
}

}  // namespace

const char* util_banner() {
  build_banner();
  return g_banner;
}

bool util_is_initialised() { return g_start_count.load(std::memory_order_acquire) > 0; }

int util_init() {
  build_banner();
  if (g_start_count.fetch_add(1, std::memory_order_acq_rel) != 0) return 0;
  log_control_t::allow_instance();
  if (log_control_t* c = log_control_t::instance()) c->register_logger(1, "UTIL", 31, nullptr);
  // Timer resolution and the sockets layer need no start on this system.
  util_thread_mgr_create();
  tqn_allocator_t::instance();
  TQN_LOG_INFO("This " << static_cast<const char*>(g_banner) << "\n");
  return 0;
}

void util_uninit() {
  build_banner();
  int n = g_start_count.load(std::memory_order_acquire);
  // A failed exchange reloads n, so the zero test runs again and an extra stop cannot take the
  // count below 0. With a count of 2, this call leaves 1 and returns before any teardown.
  do {
    if (n <= 0) return;
  } while (!g_start_count.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel));
  if (n - 1 > 0) return;
  util_thread_mgr_destroy();
  tqn_allocator_t::destroy_instance();
  log_control_t::destroy_instance();
  singleton_life_t::instance().run_all();
}

int util_run_once() {
  if (!util_is_initialised()) return 9;
  return util_thread_run_once();
}

int util_init(int module_id, int, int, const char* ext, uint32_t size_limit,
              uint32_t highest_index) {
  (void)module_id;
  util_init();
  std::lock_guard<std::mutex> hold(g_lib_lock);
  if (g_lib_starts++ == 0) {
    g_lib_file = new logger_file();
    g_lib_file->set_extension(ext);            // an unusable extension keeps "log"
    g_lib_file->set_limits(size_limit, highest_index);  // values out of range keep the defaults
    if (log_control_t* c = log_control_t::instance()) c->set_default_sink(g_lib_file, 3);
  }
  return 0;
}

void util_uninit(int module_id) {
  {
    std::lock_guard<std::mutex> hold(g_lib_lock);
    // Returns before the program-form stop too, so an unmatched call does not use up a start made
    // by util_init().
    if (g_lib_starts == 0) return;  // no library-form start to undo
    if (log_control_t* c = log_control_t::instance()) {
      if (module_id >= 0) c->unregister_logger(static_cast<uint32_t>(module_id));
    }
    if (--g_lib_starts == 0) {
      // Detached before the delete, so the log control is not left with a pointer to a freed file.
      if (log_control_t* c = log_control_t::instance()) c->set_default_sink(nullptr, 3);
      delete g_lib_file;
      g_lib_file = nullptr;
    }
  }
  util_uninit();
}

int register_logger(int module_id, const char* name, int max_level, log_it* sink,
                    uint32_t flags) {
  // Tested while still signed: -1 cast to uint32_t would be 4294967295.
  if (module_id < 0 || module_id > 255) return 2;
  log_control_t* c = log_control_t::instance();
  if (!c || !util_is_initialised()) return 9;
  const uint32_t id = static_cast<uint32_t>(module_id);
  const int r = c->register_logger(id, name, max_level, sink);
  if (r != 0) return r;
  return c->set_flags(id, flags);
}

int q_rand() {
  std::lock_guard<spin_lock> hold(g_rand_lock);
  if (!g_rand_seeded) seed_locked();
  // From the state {1, 0, 0, 0}, t is 1 ^ 2048 = 2049 and the new last word is 2049 ^ 8 = 2057,
  // which is also the number returned.
  const uint32_t t = g_s[0] ^ (g_s[0] << 11);
  g_s[0] = g_s[1];
  g_s[1] = g_s[2];
  g_s[2] = g_s[3];
  g_s[3] = g_s[3] ^ (g_s[3] >> 19) ^ t ^ (t >> 8);
  return static_cast<int>(g_s[3] & 0x7FFF);
}

void q_rand_reseed(uint32_t words_out[4]) {
  std::lock_guard<spin_lock> hold(g_rand_lock);
  seed_locked();
  // Copied under the lock, so the words reported are the seed itself and not a state already moved
  // on by another caller.
  if (words_out) {
    for (int i = 0; i < 4; ++i) words_out[i] = g_s[i];
  }
}

}  // namespace tqn
