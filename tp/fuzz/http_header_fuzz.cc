// The HTTP tunnel's header reading over arbitrary bytes: the decoder on the whole input, then a
// client socket fed the input in two pieces (the first byte picks the split) as if it came from
// the network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tp/socket_http.h"

namespace {

// Stands in for the transport below the tunnel: connect and listen fail with 999, while sends,
// options and close report success, so the socket under test can answer or close without a
// network.
class null_lower final : public tqn::async_socket_it, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_IMPL(tqn::ref_count_t<tqn::null_lock>, tqn::async_socket_it)
  int connect(tqn::socket_ctx_t*, tqn::async_socket_sink_it*, unsigned, tqn::proxy_ctx_t*) override { return 999; }
  int listen(tqn::async_socket_sink_it*, int) override { return 999; }
  int send_post(tqn::msg_db_t*, tqn::postpone_it* p, tqn::async_socket_param_t*) override {
    // No send completes later, so the postponed object is disposed of at once.
    if (p) p->dispose();
    return 0;
  }
  int close(int) override { return 0; }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int, void*) override { return 0; }
  void set_sink(tqn::async_socket_sink_it*) override {}
  tqn::async_socket_sink_it* get_sink() override { return nullptr; }
};

class null_upper final : public tqn::async_socket_sink_it, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_IMPL(tqn::ref_count_t<tqn::null_lock>, tqn::async_socket_sink_it)
  void on_connect(int, tqn::async_socket_it*, tqn::thread_wrapper_t*) override {}
  int on_data_indicate(tqn::msg_db_t* d, tqn::async_socket_it*, tqn::socket_ctx_t*) override {
    // The sink owns the chain it is handed and has to release it.
    d->release();
    return 0;
  }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int, tqn::async_socket_it*) override {}
};

tqn::msg_db_t* chain_of(const uint8_t* p, size_t n) {
  // An empty piece still gets a block of capacity 1 with nothing written, so the socket also sees
  // zero-length messages. The result is null if allocation fails.
  tqn::msg_db_t* db = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (db && n) db->_write(p, static_cast<uint32_t>(n), nullptr);
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  // Taken before the size shrinks, so the split runs from 0 to the remaining length inclusive: 5
  // input bytes starting with 7 give 7 % 5 = 2, and the 4 bytes left are cut 2 and 2.
  const size_t split = data[0] % size;
  ++data;
  --size;
  tqn::http_header_t h;
  // The explicit length keeps embedded zero bytes in the text.
  tqn::decode_http_header(std::string(reinterpret_cast<const char*>(data), size), &h);

  tqn::ref_auto_ptr<null_upper> up(new null_upper);
  tqn::ref_auto_ptr<null_lower> low(new null_lower);
  tqn::ref_auto_ptr<tqn::socket_http_t> s(
      new tqn::socket_http_t(up.get(), nullptr, nullptr, tqn::socket_http_t::download, {}, {}));
  s->set_opt(tqn::sock_opt::attach_lower, low.get());
  const size_t first = split < size ? split : size;
  if (tqn::msg_db_t* a = chain_of(data, first)) s->on_data_indicate(a, low.get(), nullptr);
  // Goes to the same socket, so a header cut by the split resumes from the state the first piece
  // left.
  if (tqn::msg_db_t* b = chain_of(data + first, size - first)) s->on_data_indicate(b, low.get(), nullptr);
  s->close(0);
  return 0;
}
