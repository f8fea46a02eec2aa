// Thread-local slots without limit: each slot holds, per thread, a data word and a clean-up
// routine that runs when the value is replaced or the thread ends.
#pragma once

#include <cstdint>
#include <deque>

#include "util/lock.h"
#include "util/log.h"

namespace tqn {

class tls_slots_allocator_t {
 public:
  using cleanup_t = void (*)(void* data);
  static constexpr uint32_t kEntriesPerPage = 256;

  // Created on first use; null once released (it is not created again).
  static tls_slots_allocator_t* instance();
  // Releases the process instance (library clean-up).
  static void release_instance();
  // The calling thread's clean-up: runs every routine with a non-zero data word and frees the
  // thread's pages. Does nothing when the allocator was never created.
  static void thread_end();

  // 0, or 8 when 0xFFFFFFFF indexes are in use. Released indexes are reused oldest first.
  int allocate(uint32_t* index);
  // The index joins the reuse queue; the calling thread's value is cleared (clean-up run).
  int release(uint32_t index);
  // 8 index beyond those handed out, 0. Runs the old routine on the old data first.
  int set(uint32_t index, void* data, cleanup_t cleanup);
  // 8 index beyond those handed out or beyond this thread's pages, 9 the thread has no pages,
  // 5 no data, 0.
  int get(uint32_t index, void** data);
  // Pages of the calling thread (tests).
  size_t thread_pages() const;

 private:
  tls_slots_allocator_t() = default;
  thread_mutex_recursive lock_;
  uint32_t handed_out_ = 0;
  std::deque<uint32_t> free_;
};

}  // namespace tqn
