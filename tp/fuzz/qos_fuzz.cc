// The QoS PDU readers and the receiver's entries over arbitrary bytes. The first byte picks the
// mode: even, the bytes are one PDU read through read_qos_pdu (split into two blocks at a point
// the second byte picks, so reads cross blocks) and, when it reads, written again; odd, they are
// a sequence of records for a receiver on an adopted thread with timers: a kind byte, a length
// byte and that many bytes. An even kind hands the bytes to on_sender_pdu, an odd one makes a
// media packet (its first nine bytes the QoS header); the kind also moves the clock and runs the
// thread's timers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/testing/clock_thread.h"
#include "tp/qos_receiver.h"
#include "util/thread/tick.h"

namespace {

using namespace tqn;

class null_sink_t final : public qos_receiver_sink_it {
 public:
  int on_qos_command(uint8_t, qos_command_block_t*) override { return 0; }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
};

msg_db_t* chain_of(const uint8_t* data, size_t n) {
  msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (m && n) m->_write(data, static_cast<uint32_t>(n), nullptr);
  return m;
}

void read_one(const uint8_t* data, size_t size) {
  const size_t split = size > 1 ? data[0] % size : 0;
  msg_db_t* head = chain_of(data, split);
  msg_db_t* tail = chain_of(data + split, size - split);
  if (!head || !tail) {
    if (head) head->release();
    if (tail) tail->release();
    return;
  }
  head->append(tail);
  msg_db_reader_t r(head);
  int result = 0;
  std::unique_ptr<pdu_base_t> pdu = read_qos_pdu(r, &result);
  if (pdu && result == 0) {
    msg_db_t* out = encode_pdu(*pdu);
    if (out) out->release();
  }
  head->release();
}

void run_receiver(const uint8_t* data, size_t size) {
  test::clock_thread clock(50000);
  {
    null_sink_t sink;
    qos_receiver_t rx(&sink);
    size_t at = 0;
    while (at + 2 <= size) {
      const uint8_t kind = data[at];
      size_t n = data[at + 1];
      at += 2;
      if (n > size - at) n = size - at;
      const uint8_t* body = data + at;
      at += n;
      clock.step(kind);
      uint32_t count = 0;
      msg_db_t** array = nullptr;
      if (kind % 2 == 0) {
        msg_db_t* m = chain_of(body, n);
        if (m) {
          rx.on_sender_pdu(get_tick(), m, &count, &array);
          m->release();
        }
        continue;
      }
      uint8_t raw[kQosPacketHeaderSize] = {};
      std::memcpy(raw, body, n < sizeof raw ? n : sizeof raw);
      const size_t rest = n > sizeof raw ? n - sizeof raw : 0;
      msg_db_t* p = rest ? chain_of(body + sizeof raw, rest) : nullptr;
      uint8_t drop = 0;
      rx.on_media_packet(get_tick(), qos_packet_header_t::load(raw), p, &drop, &count, &array, static_cast<uint32_t>(n));
      for (uint32_t i = 0; i < count; ++i)
        if (array[i]) array[i]->total_length();
      if (p) p->release();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  if (data[0] % 2 == 0) read_one(data + 1, size - 1);
  else run_receiver(data + 1, size - 1);
  return 0;
}
