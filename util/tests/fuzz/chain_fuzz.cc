// Byte-driven operations on data chains, checked against a plain byte model. Offsets and
// lengths come straight from the input (any 32-bit value), as they would from the wire.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/msg_db.h"

namespace {

struct reader {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
};

std::string content(const tqn::msg_db_t* c) {
  std::string s;
  for (; c; c = c->next()) s.append(c->rd(), c->length());
  return s;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader r{data, size};
  std::string model;
  tqn::msg_db_t* chain = tqn::msg_db_t::new_instance(r.u8());
  if (!chain) return 0;
  for (int step = 0; step < 64 && r.n; ++step) {
    switch (r.u8() % 8) {
      case 0: {  // append a header with some bytes
        if (chain->block_count() > 32) break;
        const uint8_t cap = r.u8();
        tqn::msg_db_t* h = tqn::msg_db_t::new_instance(cap);
        std::string bytes(r.u8() % (cap + 1u), 0);
        for (char& c : bytes) c = static_cast<char>(r.u8());
        check(h->_write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr) == 0);
        chain->append(h);
        model += bytes;
        break;
      }
      case 1: {  // peek with any offset and length
        const uint32_t off = r.u32(), len = r.u32();
        std::vector<char> buf(len <= 4096 ? len : 0);
        const int res = chain->peek(buf.data(), static_cast<uint32_t>(buf.size()), off);
        const bool fits = !buf.empty() && static_cast<uint64_t>(off) + buf.size() <= model.size();
        check((res == 0) == fits);
        if (fits) check(std::memcmp(buf.data(), model.data() + off, buf.size()) == 0);
        const int wrapped = chain->peek(buf.data(), len, off);
        if (static_cast<uint64_t>(off) + len > model.size()) check(wrapped == 2);
        break;
      }
      case 2: {  // read and consume
        const uint32_t len = r.u8();
        std::vector<char> buf(len);
        uint32_t got = 0;
        chain->_read(buf.data(), len, &got, true);
        check(got == (len < model.size() ? len : model.size()));
        check(got == 0 || std::memcmp(buf.data(), model.data(), got) == 0);
        model.erase(0, got);
        break;
      }
      case 3: {  // skip any count
        const uint32_t n = r.u32();
        const int res = chain->skip(n);
        check((res == 0) == (n <= model.size()));
        model.erase(0, n < model.size() ? n : model.size());
        break;
      }
      case 4: {  // split the front off
        const uint32_t n = r.u8();
        tqn::msg_db_t* front = chain->split_front(n);
        if (n == 0 || n > model.size()) {
          check(front == nullptr);
        } else {
          check(front && content(front) == model.substr(0, n));
          model.erase(0, n);
          front->release();
        }
        break;
      }
      case 5: {  // overwrite with any offset
        const uint32_t off = r.u32();
        const char bytes[3] = {'o', 'v', 'w'};
        const int res = chain->overwrite(off, bytes, 3);
        if (static_cast<uint64_t>(off) + 3 <= model.size()) {
          check(res == 0);
          model.replace(off, 3, bytes, 3);
        } else {
          check(res == 2);
        }
        break;
      }
      case 6: {  // copies
        tqn::msg_db_t* c = (r.u8() & 1) ? chain->duplicate() : chain->clone();
        check(c && content(c) == model);
        tqn::msg_db_t* l = c->linearize();
        check(l && content(l) == model);
        l->release();
        c->release();
        break;
      }
      case 7: {  // unread any count
        (void)chain->unread(r.u32());
        model = content(chain);  // consumed bytes come back in front
        break;
      }
    }
    check(content(chain) == model);
  }
  chain->release();
  return 0;
}
