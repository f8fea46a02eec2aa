// Start and stop of the tqn base library, q_rand, and the library form's interface.
//
// Start and stop nest through one start count: only the first util_init and the matching last
// util_uninit act. The first start registers log module 1 "UTIL", creates the thread manager
// (adopting the calling thread) and the process allocator; the last stop destroys the thread
// manager, empties the allocator's caches, destroys the log control and runs the clean-up list
// of singletons. Log statements keep reaching the process logger after the last stop.
#pragma once

#include <cstdint>

#include "util/export.h"
#include "util/log.h"

namespace tqn {

// Program form.
int util_init();
void util_uninit();
bool util_is_initialised();
const char* util_banner();
// One pass of the adopted main thread's message loop, run from the caller: 9 when the library
// is not started or has no thread manager, 12 when the caller is not the adopted thread.
int util_run_once();

// Shared-library form (exported). module_id: the caller's log module; reserved1/reserved2 must
// be 0 (nothing else is defined for them); ext, size_limit and highest_index set up the rolling
// log file of the library form (see docs/architecture.md). Nests with the program form.
TQN_UTIL_API int util_init(int module_id, int reserved1, int reserved2, const char* ext,
                           uint32_t size_limit, uint32_t highest_index);
TQN_UTIL_API void util_uninit(int module_id);
// Registers a log module (id up to 255) with its name, maximum level, sink (may be null) and
// the output flags of all its levels. 2 for a bad id, 9 when the library is stopped.
TQN_UTIL_API int register_logger(int module_id, const char* name, int max_level, log_it* sink,
                                 uint32_t flags);

// Next pseudo-random number, 0 to 32767 (xorshift128, low 15 bits); not for secrets. Safe to
// call from several threads: no two calls see the same state.
TQN_UTIL_API int q_rand();
// Seeds q_rand from the clocks now (it seeds itself on first use) and reports the four words.
void q_rand_reseed(uint32_t words_out[4]);

// Provided by the thread manager: create it (adopting the calling thread), destroy it (stopping
// its threads), and run one pass of the adopted thread's loop.
int util_thread_mgr_create();
void util_thread_mgr_destroy();
int util_thread_run_once();

}  // namespace tqn
