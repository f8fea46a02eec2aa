// The PDU readers over arbitrary bytes: the first byte picks a field sequence, the rest is the
// chain (split into two blocks at a point the second byte picks, so reads cross blocks).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tp/pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const uint8_t mode = data[0];
  const size_t split = data[1] % (size - 1);
  data += 2;
  size -= 2;
  tqn::msg_db_t* head = tqn::msg_db_t::new_instance(static_cast<uint32_t>(split ? split : 1));
  tqn::msg_db_t* tail = tqn::msg_db_t::new_instance(static_cast<uint32_t>(size - split + 1));
  if (!head || !tail) {
    if (head) head->release();
    if (tail) tail->release();
    return 0;
  }
  if (split) head->_write(data, static_cast<uint32_t>(split), nullptr);
  if (size > split) tail->_write(data + split, static_cast<uint32_t>(size - split), nullptr);
  head->append(tail);

  switch (mode % 4) {
    case 0: {
      uint8_t tag = 0;
      if (tqn::read_tunnel_tag(head, &tag) == 0) {
        tqn::tunnel_request_t req;
        tqn::read_tunnel_request(head, &req);
      }
      break;
    }
    case 1: {
      tqn::msg_db_reader_t r(head);
      std::string a, b;
      r.read_string(a).read_string(b);
      break;
    }
    case 2: {
      tqn::msg_db_reader_t r(head);
      uint8_t u8;
      uint16_t u16;
      uint32_t u32;
      uint64_t u64;
      tqn::uuid_t id;
      for (int i = 0; i < 8 && r.status() == 0; ++i) r.read_u8(u8).read_u16(u16).read_u32(u32).read_u64(u64).read_uuid(id);
      break;
    }
    default: {
      std::string text(reinterpret_cast<const char*>(data), size);
      uint64_t a, b;
      tqn::uuid_parse(text.c_str(), &a, &b);
      break;
    }
  }
  head->release();
  return 0;
}
