// Repair of NACK-protected media packets.
//
// Receiving side: loss_control_receiver_t (one per media index) finds sequence gaps, asks for the
// missing packets with NACKs, repeats the requests on a 50-ms timer, gives a packet up after a
// bounded number of requests and releases packets in sequence order through its reorder buffer.
// Sending side: loss_control_sender_t keeps the recently sent protected packets of one media
// index and answers NACKs with rate-limited retransmissions.
//
// Sequences are the 16-bit media sequence of the QoS packet header; "newer" is a forward
// distance below 0x8000 modulo 65536. Both sides run on their owner's thread and take no locks.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "tp/qos_pdu.h"
#include "util/msg_db.h"
#include "util/thread/timer.h"

namespace tqn {

inline bool seq_newer(uint16_t a, uint16_t b) {
  const uint16_t d = static_cast<uint16_t>(a - b);
  return d != 0 && d < 0x8000;
}

class loss_control_receiver_sink_it {
 public:
  // The NACK is valid only during the call.
  virtual void send_nack(nack_t* nack) = 0;
  virtual int reserved() = 0;

 protected:
  virtual ~loss_control_receiver_sink_it() = default;
};

// Holds packets until they can leave in sequence order. Buffered packets are duplicates (shared
// data blocks) owned by the buffer; the output array's references stay valid until the next take.
class reorder_buffer_t {
 public:
  static constexpr uint32_t kMaxOut = 1024;
  ~reorder_buffer_t();
  // Restarts at seq. Packets still buffered leave in order through the output array of the next
  // take instead of being dropped: they were accepted, and only a gap held them back.
  void restart(uint16_t seq);
  // drop 0: the caller delivers this packet now; 255: not now (buffered or dropped). The
  // packets released in order are in out().
  void take(uint16_t seq, msg_db_t* packet, bool flush, uint8_t* drop);
  // The sequence will never come: delivery goes on past it.
  void skip(uint16_t seq);
  void clear();

  uint16_t next() const { return next_; }
  uint16_t high() const { return high_; }
  size_t buffered() const { return list_.size(); }
  uint32_t out_count() const { return static_cast<uint32_t>(out_.size()); }
  msg_db_t** out() { return out_.empty() ? nullptr : out_.data(); }

 private:
  struct entry_t {
    uint16_t seq;
    msg_db_t* packet;
  };
  void release_out();
  void release_in_order();
  void insert(uint16_t seq, msg_db_t* packet);

  uint16_t next_ = 0;
  uint16_t high_ = 0;
  std::list<entry_t> list_;
  std::vector<msg_db_t*> out_;
  bool keep_out_ = false;  // out_ holds what a restart released: the next take keeps it
};

class loss_control_receiver_t final : public timer_sink_it {
 public:
  static constexpr uint32_t kSlots = 1024;
  static constexpr uint32_t kTimerMs = 50;
  static constexpr uint32_t kMaxGap = 50;
  static constexpr uint32_t kSilenceMs = 5000;
  static constexpr uint8_t kGiveUpCount = 15;

  // Schedules the 50-ms timer on the calling thread's timer queue; timer_result() tells whether
  // that worked (0) or not (9 or 12: the thread has no timer queue).
  loss_control_receiver_t(loss_control_receiver_sink_it* sink, uint8_t media_index, uint8_t max_nacks);
  ~loss_control_receiver_t() override;

  // false: duplicate or unexpected (drop 255, the caller does not count it). true: drop 0 means
  // deliver this packet now; count and array are further packets released in order, valid
  // until the next call.
  bool on_packet(uint32_t now, uint16_t seq, bool retransmission, msg_db_t* packet, uint8_t* drop,
                 uint32_t* count, msg_db_t*** array);
  void on_timer(timer_it* timer) override;
  // One timer pass at now (what on_timer runs).
  void timer_work(uint32_t now);

  void set_timing(uint8_t timing) { timing_ = timing; }
  void set_max_nacks(uint8_t n) { max_nacks_ = n; }
  void set_copies(uint8_t n) {
    if (n >= 1 && n <= 5) copies_ = n;
  }
  // The request time-out from the timing byte: about 1.25 round trips.
  static uint32_t timeout_ms(uint8_t timing);

  int timer_result() const { return timer_result_; }
  uint32_t accepted() const { return accepted_; }
  uint32_t duplicates() const { return duplicates_; }
  uint32_t given_up() const { return given_up_; }
  uint32_t pending() const { return pending_; }
  uint8_t copies() const { return copies_; }
  uint8_t max_nacks() const { return max_nacks_; }
  const reorder_buffer_t& reorder() const { return reorder_; }

 private:
  struct slot_t {
    int32_t seq = -1;
    uint8_t nacks = 0;
    uint32_t last_nack = 0;
  };
  slot_t& slot(uint16_t seq) { return missing_[seq & (kSlots - 1)]; }
  void free_all();
  void add_to_list(uint16_t seq);
  void send_list();

  loss_control_receiver_sink_it* sink_;
  uint8_t media_index_;
  slot_t missing_[kSlots];
  timer_elem_t timer_;
  int timer_result_ = 0;
  uint16_t highest_ = 0;
  uint32_t last_arrival_ = 0;
  bool seen_ = false;
  uint16_t list_[kSlots];
  uint32_t list_count_ = 0;
  uint32_t pending_ = 0;
  uint8_t timing_ = 100;
  reorder_buffer_t reorder_;
  uint32_t accepted_ = 0;
  uint32_t duplicates_ = 0;
  uint32_t given_up_ = 0;
  bool fresh_ = false;
  uint8_t max_nacks_;
  uint8_t copies_ = 1;
};

class loss_control_sender_sink_it {
 public:
  virtual void retransmit(uint8_t media_index, const qos_packet_header_t& header, msg_db_t* packet, uint32_t size,
                          uint8_t timing, uint32_t now) = 0;

 protected:
  virtual ~loss_control_sender_sink_it() = default;
};

// The retransmission store of one media index.
class loss_control_sender_t {
 public:
  static constexpr uint32_t kBankSlots = 512;
  static constexpr uint32_t kExpiryMs = 2000;
  static constexpr uint32_t kMinRetransmitGapMs = 35;

  // capacity: 1..511 as asked, anything else 512.
  loss_control_sender_t(loss_control_sender_sink_it* sink, uint8_t media_index, uint32_t capacity);
  ~loss_control_sender_t();
  loss_control_sender_t(const loss_control_sender_t&) = delete;
  loss_control_sender_t& operator=(const loss_control_sender_t&) = delete;

  // Keeps a duplicate of the packet (not retransmissions, null packets or size 0).
  void store(const qos_packet_header_t& header, msg_db_t* packet, uint32_t size, uint8_t timing, uint32_t now);
  void on_nack(const nack_t* nack, uint32_t now);
  // Sends the stored packet of seq at once; false when none is stored.
  bool resend(uint16_t seq, uint32_t now);

  uint32_t capacity() const { return capacity_; }
  // The stored packet of seq in a bank (null when none): for tests.
  const msg_db_t* stored(int bank, uint16_t seq) const;

 private:
  struct slot_t {
    uint16_t seq = 0;
    qos_packet_header_t header;
    msg_db_t* packet = nullptr;
    uint32_t size = 0;
    uint8_t timing = 0;
    uint32_t stored_at = 0;
    uint16_t retransmissions = 0;
    uint32_t last_retransmission = 0;
    void release();
  };
  slot_t* find(uint16_t seq);

  uint8_t media_index_;
  loss_control_sender_sink_it* sink_;
  uint32_t capacity_;
  slot_t banks_[2][kBankSlots];
};

}  // namespace tqn
