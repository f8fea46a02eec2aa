// The base of the server-side socket containers: channel id -> the server link that owns the
// channel, so a reconnecting client finds its link again. A single-thread form (one per
// thread, with a holder count) and a process-wide form (locked) implement it.
#pragma once

#include <cstdint>

namespace tqn {

class async_socket_it;

class svr_socket_container_t {
 public:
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

}  // namespace tqn
