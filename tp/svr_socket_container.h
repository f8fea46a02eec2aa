// The server-side socket containers: channel id -> the server link that owns the channel, so a
// reconnecting client is put back onto its link. A single-thread form (one per thread, counted
// by its holders: listeners and registered links) and a process-wide form (locked, destroyed
// by the process clean-up) implement one interface; option 22 of the socket below a link says
// which one it uses.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "util/lock.h"

namespace tqn {

class async_socket_it;

class svr_socket_container_t {
 public:
  static constexpr uint32_t kBuckets = 256;
  // Byte 0 of the key OR-ed with the XOR of its other three bytes.
  static constexpr uint32_t bucket_of(uint32_t key) {
    return (key | ((key >> 8) ^ (key >> 16) ^ (key >> 24))) & 0xFFu;
  }

  virtual ~svr_socket_container_t() {}
  // Stores a counted reference under the key; 10 when the key is present already.
  virtual int insert(uint32_t key, async_socket_it* socket) = 0;
  // Drops the entry and its reference; 5 when the key is absent.
  virtual int erase(uint32_t key) = 0;
  // True and the socket with a reference added when present; the out-value is untouched else.
  virtual bool find(uint32_t key, async_socket_it** socket) = 0;
  virtual bool is_empty() = 0;
  virtual void clear() = 0;
  virtual void add_holder() = 0;
  virtual void remove_holder() = 0;
};

// The buckets both forms keep.
class svr_socket_buckets_t {
 public:
  ~svr_socket_buckets_t() { clear(); }
  int insert(uint32_t key, async_socket_it* socket);
  int erase(uint32_t key);
  bool find(uint32_t key, async_socket_it** socket);
  void clear();
  size_t size() const;

 private:
  std::unordered_map<uint32_t, async_socket_it*> buckets_[svr_socket_container_t::kBuckets];
};

// One per thread, no lock. insert and erase count a holder each, as do listeners.
class svr_socket_container_st final : public svr_socket_container_t {
 public:
  int insert(uint32_t key, async_socket_it* socket) override;
  int erase(uint32_t key) override;
  bool find(uint32_t key, async_socket_it** socket) override { return buckets_.find(key, socket); }
  bool is_empty() override { return holders_ == 0; }
  void clear() override { buckets_.clear(); }
  void add_holder() override { ++holders_; }
  void remove_holder() override {
    if (holders_) --holders_;
  }
  uint32_t holders() const { return holders_; }

 private:
  svr_socket_buckets_t buckets_;
  uint32_t holders_ = 0;
};

// One per process; every operation holds the mutex. Never empty, no holders.
class svr_socket_container_mt final : public svr_socket_container_t {
 public:
  int insert(uint32_t key, async_socket_it* socket) override;
  int erase(uint32_t key) override;
  bool find(uint32_t key, async_socket_it** socket) override;
  bool is_empty() override { return false; }
  void clear() override;
  void add_holder() override {}
  void remove_holder() override {}

 private:
  thread_mutex mutex_;
  svr_socket_buckets_t buckets_;
};

// The calling thread's container, created on first use.
svr_socket_container_st* thread_container();
// The calling thread's container if it has one (null otherwise); never creates it.
svr_socket_container_st* current_thread_container();
// Clears and deletes the calling thread's container.
void drop_thread_container();
// The process-wide container, created on first use; null after the process clean-up.
svr_socket_container_mt* process_container();
// A listener with PKG or RLB takes the calling thread's container as one holder: 10 when *held
// is set already, else 0. Leaving drops the holder and the container when nothing else holds it.
int hold_thread_container(svr_socket_container_st** held);
void leave_thread_container(svr_socket_container_st** held);
// find on the process container (process_wide != 0) or the calling thread's; false when that
// container does not exist.
bool find_link(uint8_t process_wide, uint32_t key, async_socket_it** socket);

}  // namespace tqn
