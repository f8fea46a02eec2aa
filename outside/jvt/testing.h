// Test hooks of the host library (all off by default; tests only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Jvt {
class IOrvaCryptoUtil;
}

namespace outside::jvt::testing {

// Seeded, non-secret randomness for GUIDs and other ids (0: back to OpenSSL's RAND).
void set_random_seed(uint64_t seed);
// Makes the store getters (GetOrvaAppPropData, GetOrvaAccountManager, GetOrvaClientActionData,
// GetAppContext) answer null while on.
void set_null_getters(bool on);
// Runs the main store on an in-memory database (not shared with other processes) while on;
// switching closes the current connection.
void set_in_memory_store(bool on);
// Closes the main store's connection (the next use reopens it).
void close_main_store();
// Pushes a forced policy change as the administrator's file would: ids and values as JSON text
// ({"5": true}); observers are told as on a refresh.
bool push_policies(const char* json);
// Every log line the library writes, also when filtered out by no level (null: off).
void set_log_capture(std::function<void(int level, const char* line)> fn);
// What a crypto utility's caches of derived keys hold and how often they answered: the wrap
// keys of DH values (key copies), with their sealing contexts, and the keyed contexts of
// session keys (messages). Zeros for a utility that is not the library's.
struct crypto_cache_counts {
  size_t wrap_keys = 0;
  size_t wrap_contexts = 0;  // wrap keys kept with a keyed sealing context
  uint64_t wrap_hits = 0;
  uint64_t wrap_misses = 0;
  size_t message_contexts = 0;
  uint64_t message_hits = 0;
  uint64_t message_misses = 0;
};
crypto_cache_counts crypto_caches(Jvt::IOrvaCryptoUtil* util);
// A further crypto utility besides the process's one (a second device in one test).
std::shared_ptr<Jvt::IOrvaCryptoUtil> new_crypto_util();
// What CFileName::HasEnoughDiskSpace takes as the free bytes of every disk (negative: the
// disk's own figure again).
void set_free_disk_space(int64_t bytes);
// Resets MM_Now's server offset.
void reset_server_time();
// Drops the loop MessageLoop::current() made for this thread (if it made one), so the next loop
// constructed here becomes the thread's loop again.
void drop_thread_loop();

}  // namespace outside::jvt::testing
