// The backlog of a UDP listener's child: the datagrams that arrive for one sender while the
// reader above the child has paused. The children share the listener's descriptor, so reading
// cannot stop for one sender; what waits here is bounded instead (udp_backlog_limits_t), and
// past the bound the oldest datagrams go first: a reader that catches up wants what is newest.
// Network thread only; the state may be read on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "tp/async_socket.h"
#include "tp/socket_ctx.h"
#include "util/msg_db.h"

namespace tqn {

class udp_backlog_t {
 public:
  struct entry_t {
    msg_db_t* data = nullptr;  // owned by whoever holds the entry
    socket_ctx_ptr peer;
  };

  udp_backlog_t() = default;
  udp_backlog_t(const udp_backlog_t&) = delete;
  udp_backlog_t& operator=(const udp_backlog_t&) = delete;
  ~udp_backlog_t() { clear(); }

  // Keeps data (owned from now on) behind what is kept; drops the oldest beyond the limits, the
  // new datagram too when it alone is beyond them. The number dropped.
  uint32_t push(msg_db_t* data, socket_ctx_t* peer);
  // Hands over the oldest datagram; false when none is kept.
  bool pop(entry_t* out);
  // New limits; drops the oldest beyond them at once. The number dropped.
  uint32_t set_limits(const udp_backlog_limits_t& limits);
  // Releases what is kept (not counted as dropped).
  void clear();

  bool empty() const { return m_items.empty(); }
  udp_backlog_state_t state() const;

  // The buffers a datagram holds.
  static uint32_t held_bytes(const msg_db_t* data);

 private:
  uint32_t trim();
  void publish();

  std::deque<entry_t> m_items;
  uint64_t m_bytes = 0;
  std::atomic<uint32_t> m_limit_datagrams{udp_backlog_limits_t{}.datagrams};
  std::atomic<uint32_t> m_limit_bytes{udp_backlog_limits_t{}.bytes};
  std::atomic<uint32_t> m_queued{0};
  std::atomic<uint32_t> m_queued_bytes{0};
  std::atomic<uint32_t> m_dropped{0};
};

// Counts drops and says when to log them: at most once a second (plat::clock ticks), each time
// with the drops since the last report.
class drop_report_t {
 public:
  // Counts n more; true when a report is due, *since_last then holding the drops it covers.
  bool add(uint32_t n, uint32_t* since_last);

 private:
  bool m_reported = false;
  uint64_t m_last_ms = 0;
  uint32_t m_unreported = 0;
};

}  // namespace tqn
