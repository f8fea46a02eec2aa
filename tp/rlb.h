// The reliable link of the packet protocol (client form rlb_cli_t, server form rlb_svr_t).
// This header holds the link's counted release and the helpers its windows and histories use;
// the link's socket side joins it with the packet protocol.
#pragma once

#include <cstdint>
#include <string>

#include "tp/rlb_window.h"
#include "util/thread/ref_count.h"

namespace tqn {

// The link is counted by its embedded atomic counter: release is one interlocked decrement,
// delete_this at 0, the new count returned. Classes that add interfaces forward their counting
// slots to it with TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, ...).
class rlb_t : public ref_count_t<null_lock> {
 public:
  // The largest power of two not above the request (0 and 1 give themselves), limited to
  // 16..4096.
  static uint32_t round_window_size(uint32_t requested);
  // Appends one value, dropping the oldest once the history is full, and stamps the push.
  static void record_sent_seq(rlb_seq_history_t* history, uint16_t seq);
  // "[count,ms since last push]" then ",value" per value, oldest first, within 1023 characters.
  static std::string dump_seq_history(rlb_seq_history_t* history);

 protected:
  ~rlb_t() override = default;
};

}  // namespace tqn
