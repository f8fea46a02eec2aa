// The QoS sender over arbitrary receiver PDUs, the twin of the receiver's target. The bytes are
// records: a kind byte, a length byte and that many bytes. An even kind hands the bytes to
// on_receiver_pdu; kind % 4 == 1 sends a media packet of that length (media index and protect
// flag from its first byte); kind % 4 == 3 moves the clock by the length in 10-ms passes, so the
// pacing, probe-burst and 5-s timers run. The sender carries audio and video on the shared entity
// (audio direct, video queued) and desktop on an own entity.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/testing/clock_thread.h"
#include "tp/qos_sender.h"
#include "util/thread/tick.h"

namespace {

using namespace tqn;

class null_sink_t final : public qos_sender_sink_it {
 public:
  int on_qos_command(uint8_t, qos_command_block_t* b) override {
    // Touch the block's data, so a length beyond it shows under ASan.
    const uint8_t* d = static_cast<const uint8_t*>(b->data());
    for (uint32_t i = 0; d && i < b->length(); ++i) sum += d[i];
    return 0;
  }
  uint32_t sum = 0;
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t, uint32_t) override {}
};

class null_transport_t final : public qos_sender_transport {
 public:
  int send(uint8_t, const qos_packet_header_t&, msg_db_t* p, uint32_t) override {
    return p && p->total_length() % 7 == 6 ? 11 : 0;  // now and then a refusal
  }
};

msg_db_t* chain_of(const uint8_t* data, size_t n) {
  msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (m && n) m->_write(data, static_cast<uint32_t>(n), nullptr);
  return m;
}

void add(qos_sender_t& s, uint8_t index, uint32_t kind, uint32_t mode, null_transport_t* t) {
  qos_media_desc_t d;
  d.set_word(0, kind);
  d.set_word(4, mode);
  d.set_word(8, 300);
  d.set_word(12, 2000);
  d.bytes[20] = 2;
  qos_command_block_t* b = qos_command_block_t::create(qos_sender_cmd::add_media, qos_media_desc_t::kSize, d.bytes);
  s.on_command(index, b);
  b->release();
  s.set_transport(index, t, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  test::clock_thread clock(400000);
  {
    null_sink_t sink;
    null_transport_t transport;
    qos_sender_t sender(&sink);
    add(sender, 1, 0, 1, &transport);
    add(sender, 3, 0, 0, &transport);
    add(sender, 2, 2, 0, &transport);
    size_t at = 0;
    while (at + 2 <= size) {
      const uint8_t kind = data[at];
      size_t n = data[at + 1];
      at += 2;
      if (n > size - at) n = size - at;
      const uint8_t* body = data + at;
      at += n;
      if (kind % 2 == 0) {
        msg_db_t* m = chain_of(body, n);
        if (m) {
          sender.on_receiver_pdu(get_tick(), m);
          m->release();
        }
      } else if (kind % 4 == 1) {
        const uint8_t index = n ? body[0] % 7 : 3;
        msg_db_t* p = chain_of(body, n);
        if (p) {
          sender.send_media(index, 0, get_tick(), p, static_cast<uint32_t>(n ? n : 1), n && (body[0] & 0x80));
          p->release();
        }
      } else {
        clock.run_for(static_cast<uint32_t>(n) * 10);
      }
    }
  }
  return 0;
}
