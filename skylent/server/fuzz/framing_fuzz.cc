// The HTTP (or, with SKYLENT_FUZZ_RTSP, the RTSP) request framing of a transport fed a
// sender's bytes: the first input byte chooses how the rest is cut into reads and whether the
// upper layer resets the transport inside each delivery, as the servers do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "skylent/base/transport.h"

namespace {

class upper_t : public tqn::base_transport_t, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)
  void* query_it(uint32_t iid, int version) override {
    return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
  }
  void on_connect(int32_t, tqn::transport_t*) override {}
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t, tqn::transport_t*) override { ++closes; }
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* t) override {
    if (!data || length < 0) std::abort();
    delivered += static_cast<uint64_t>(length);
    tqn::header_map_t* headers = nullptr;
    t->get_opt(0, &headers);
    if (!headers) std::abort();
    if (reset) t->reset();
    return 0;
  }
  bool reset = true;
  uint64_t delivered = 0;
  int closes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  tqn::ref_auto_ptr<upper_t> upper(new upper_t);
  upper->reset = (mode & 0x80) == 0;
#ifdef SKYLENT_FUZZ_RTSP
  tqn::ref_auto_ptr<tqn::transport_t> t(new tqn::airtune_protocol_transport_t(upper.get()));
#else
  tqn::ref_auto_ptr<tqn::transport_t> t(new tqn::protocol_transport_t(upper.get()));
#endif
  const size_t step = 1 + (mode & 0x7F);
  for (size_t at = 0; at < size; at += step) {
    const size_t n = size - at < step ? size - at : step;
    tqn::msg_db_t* block = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n));
    block->_write(data + at, static_cast<uint32_t>(n), nullptr);
    t->on_data_indicate(block, nullptr, nullptr);
    block->release();
  }
  if (upper->delivered > size) std::abort();  // framing never makes bytes up
  t->close(0);  // no socket: releases the upper layer
  return 0;
}
