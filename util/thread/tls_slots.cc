/*
 * Keeps per-thread values in pages of 256 entries that each thread allocates for itself as set()
 * needs them. Only the index bookkeeping and the instance are shared; page access needs no lock,
 * since t_pages is thread_local. Index 600 is entry 88 of page 2. A clean-up routine runs when its
 * value is replaced, when the same thread releases its index, or when thread_end() frees the
 * pages.
 */
#include "util/thread/tls_slots.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "util/result.h"
#include "util/singleton.h"

namespace tqn {

namespace {

struct tls_entry {
  tls_slots_allocator_t::cleanup_t cleanup;
  void* data;
};
struct tls_page {
  tls_entry entries[tls_slots_allocator_t::kEntriesPerPage];
};
using page_vector = std::vector<tls_page*>;

thread_local page_vector* t_pages = nullptr;

std::mutex g_create_lock;
std::atomic<tls_slots_allocator_t*> g_instance{nullptr};
std::atomic<bool> g_released{false};

}  // namespace

tls_slots_allocator_t* tls_slots_allocator_t::instance() {
  if (auto* a = g_instance.load(std::memory_order_acquire)) return a;
  std::lock_guard<std::mutex> g(g_create_lock);
  // Checked under the lock, because a release or another creator may have come in since the
  // unlocked load.
  if (g_released.load()) return nullptr;
  if (auto* a = g_instance.load(std::memory_order_acquire)) return a;
  auto* a = new tls_slots_allocator_t;
  g_instance.store(a, std::memory_order_release);
  singleton_life_t::instance().add(&tls_slots_allocator_t::release_instance);
  return a;
}

void tls_slots_allocator_t::release_instance() {
  singleton_life_t::instance().remove(&tls_slots_allocator_t::release_instance);
  std::lock_guard<std::mutex> g(g_create_lock);
  delete g_instance.exchange(nullptr);
  // Set under the creation lock, so instance() cannot make a new allocator afterwards.
  g_released.store(true);
}

void tls_slots_allocator_t::thread_end() {
  // Returns early while no allocator has been created; after a release, pages left on this thread
  // are still cleaned.
  if (!g_instance.load(std::memory_order_acquire) && !g_released.load()) return;
  page_vector* pages = t_pages;
  if (!pages) return;
  for (tls_page* p : *pages) {
    for (tls_entry& e : p->entries) {
      if (e.cleanup && e.data) e.cleanup(e.data);
    }
    delete p;
  }
  delete pages;
  t_pages = nullptr;
}

int tls_slots_allocator_t::allocate(uint32_t* index) {
  std::lock_guard<thread_mutex_recursive> g(lock_);
  if (!free_.empty()) {
    *index = free_.front();
    free_.pop_front();
    return rc::ok;
  }
  // handed_out_ counts fresh indexes and never falls; released ones come back through free_.
  if (handed_out_ == 0xFFFFFFFFu) return rc::no_room;
  *index = handed_out_++;
  return rc::ok;
}

int tls_slots_allocator_t::release(uint32_t index) {
  {
    std::lock_guard<thread_mutex_recursive> g(lock_);
    free_.push_back(index);
  }
  // Other threads keep their values under this index until they replace them or end.
  page_vector* pages = t_pages;
  if (pages && index / kEntriesPerPage < pages->size()) {
    tls_entry& e = (*pages)[index / kEntriesPerPage]->entries[index % kEntriesPerPage];
    if (e.cleanup && e.data) e.cleanup(e.data);
    e = {nullptr, nullptr};
  }
  return rc::ok;
}

int tls_slots_allocator_t::set(uint32_t index, void* data, cleanup_t cleanup) {
  {
    std::lock_guard<thread_mutex_recursive> g(lock_);
    if (index > handed_out_) return rc::no_room;
  }
  if (!t_pages) {
    t_pages = new page_vector;
    t_pages->reserve(16);
  }
  while (index / kEntriesPerPage >= t_pages->size()) t_pages->push_back(new tls_page{});
  tls_entry& e = (*t_pages)[index / kEntriesPerPage]->entries[index % kEntriesPerPage];
  if (e.cleanup && e.data) e.cleanup(e.data);
  e = {cleanup, data};
  return rc::ok;
}

int tls_slots_allocator_t::get(uint32_t index, void** data) {
  {
    std::lock_guard<thread_mutex_recursive> g(lock_);
    if (index > handed_out_) return rc::no_room;
  }
  page_vector* pages = t_pages;
  if (!pages) return rc::not_init;
  if (index / kEntriesPerPage >= pages->size()) return rc::no_room;
  void* d = (*pages)[index / kEntriesPerPage]->entries[index % kEntriesPerPage].data;
  // A stored null reads the same as a slot never set.
  if (!d) return rc::not_found;
  *data = d;
  return rc::ok;
}

size_t tls_slots_allocator_t::thread_pages() const { return t_pages ? t_pages->size() : 0; }

}  // namespace tqn
