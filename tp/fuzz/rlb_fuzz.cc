// The reliable link's packet readers and receive path over arbitrary bytes. The first byte picks
// the link's mode (bit 0 datagram, bit 1 a version-3 peer, so the send-time field is read) and
// how many messages the link has outstanding; the rest is a sequence of packets, each a length
// byte and that many bytes, fed to the readers and then to a connected server link.
#include <cstddef>
#include <cstdint>

#include "tp/rlb.h"
#include "tp/socket_ctx.h"
#include "util/msg_db.h"

namespace {

using namespace tqn;

class null_lower_t final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  null_lower_t(bool datagram, uint16_t version) : datagram_(datagram) {
    ctx_ = socket_ctx_t::from_text("RLB://127.0.0.1:1", 0, 0);
    if (ctx_) ctx_->m_version = version;
  }
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t*, postpone_it*, async_socket_param_t*) override { return 0; }
  int close(int) override { return 0; }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int option, void* out) override {
    if (option == 3) *static_cast<socket_ctx_t**>(out) = ctx_.get();
    else if (option == 11) *static_cast<uint8_t*>(out) = datagram_;
    else if (option == 10) *static_cast<uint32_t*>(out) = 5;
    else if (option == 22) *static_cast<uint8_t*>(out) = 0;
    else return 999;
    return 0;
  }
  void set_sink(async_socket_sink_it*) override {}
  async_socket_sink_it* get_sink() override { return nullptr; }

 private:
  ~null_lower_t() override = default;
  bool datagram_;
  socket_ctx_ptr ctx_;
};

class drop_sink_t final : public async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  int on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) override {
    data->release();
    return 0;
  }
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}
};

msg_db_t* chain_of(const uint8_t* p, size_t n) {
  msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(n ? n : 1));
  if (m && n) m->_write(p, static_cast<uint32_t>(n), nullptr);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const bool datagram = data[0] & 1;
  const uint16_t version = (data[0] & 2) ? 3 : 2;
  const int outstanding = data[0] >> 2;
  drop_sink_t sink;
  ref_auto_ptr<null_lower_t> lower(new null_lower_t(datagram, version));
  ref_auto_ptr<rlb_t> link(new rlb_svr_t(1000, lower.get(), 5, &sink, nullptr, uuid_t{1, 2}));
  link->on_connect_ex(0, lower.get(), nullptr, nullptr);
  for (int i = 0; i < outstanding; ++i) {
    msg_db_t* m = chain_of(data, 1);
    async_socket_param_t p;
    if (link->send_post(m, nullptr, &p) != 19) m->release();
  }
  rlb_ack_list_t acks(256, rlb_ack_list_t::kAckKind);
  rlb_ack_list_t piggyback;
  size_t at = 1;
  while (at < size) {
    const size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
    const uint8_t* p = data + at + 1;
    at += 1 + n;
    if (msg_db_t* m = chain_of(p, n)) {
      rlb_data_header_t h;
      rlb_read_data_header(m, version == 3 && datagram, &h, &piggyback);
      m->release();
    }
    if (msg_db_t* m = chain_of(p, n)) {
      rlb_read_ranges(m, &acks, 256);
      m->release();
    }
    if (msg_db_t* m = chain_of(p, n)) link->on_data_indicate(m, lower.get(), nullptr);
  }
  link->close(0);
  return 0;
}
