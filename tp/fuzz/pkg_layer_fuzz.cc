// The packet layer's receive path over arbitrary bytes: a server waiting for its connect request
// (requests of every version, the key exchange with the client's group and public value, the
// checksum mode) or a client whose request is out (responses, then data, keepalives and close
// PDUs once a byte-stream response was taken), over a byte stream or datagrams. The first byte
// picks the side, the transport and the context flags; the rest is cut into receive calls at
// the positions the following bytes give.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tp/pkg_cli.h"
#include "tp/pkg_svr.h"

namespace {

class null_transport final : public tqn::async_socket_it, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_IMPL(tqn::ref_count_t<tqn::null_lock>, tqn::async_socket_it)
  null_transport(tqn::socket_ctx_t* local, tqn::socket_ctx_t* remote) : local_(local), remote_(remote) {}
  int connect(tqn::socket_ctx_t*, tqn::async_socket_sink_it*, unsigned, tqn::proxy_ctx_t*) override { return 999; }
  int listen(tqn::async_socket_sink_it*, int) override { return 999; }
  int send_post(tqn::msg_db_t*, tqn::postpone_it*, tqn::async_socket_param_t*) override { return 0; }
  int close(int) override { return 0; }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int option, void* out) override {
    if (option == tqn::sock_opt::local_ctx) *static_cast<tqn::socket_ctx_t**>(out) = local_.get();
    else if (option == tqn::sock_opt::remote_ctx) *static_cast<tqn::socket_ctx_t**>(out) = remote_.get();
    else return 999;
    return 0;
  }
  void set_sink(tqn::async_socket_sink_it* sink) override { sink_ = sink; }
  tqn::async_socket_sink_it* get_sink() override { return sink_.get(); }
  void deliver(const uint8_t* data, size_t n) {
    if (!sink_ || n == 0) return;
    tqn::msg_db_t* m = tqn::msg_db_t::new_instance(static_cast<uint32_t>(n));
    if (!m) return;
    m->_write(data, static_cast<uint32_t>(n), nullptr);
    sink_->on_data_indicate(m, this, nullptr);
  }

 private:
  ~null_transport() override = default;
  tqn::socket_ctx_ptr local_;
  tqn::socket_ctx_ptr remote_;
  tqn::sink_ref sink_;
};

class null_sink final : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int, tqn::async_socket_it*, tqn::thread_wrapper_t*) override {}
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it*, tqn::socket_ctx_t*) override {
    if (data) data->release();
    return 0;
  }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int, tqn::async_socket_it*) override {}
};

const char* const kTexts[] = {
    "PKG|TCP://127.0.0.1:1",      "PKG|UDP://127.0.0.1:1",   "FHTTP|TCP://127.0.0.1:1",
    "STCP|PKG|TCP://127.0.0.1:1", "UDPV|UDP://127.0.0.1:1",  "MULTI|PKG|TCP://127.0.0.1:1",
    "MULTI|PKG|UDP://127.0.0.1:1", "STCP|FHTTP|TCP://127.0.0.1:1",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 17) return 0;
  const uint8_t pick = data[0];
  const uint8_t c1 = data[1], c2 = data[2];
  data += 3;
  size -= 3;
  const size_t cut1 = c1 % (size + 1);
  const size_t cut2 = cut1 + c2 % (size - cut1 + 1);
  const std::string text = kTexts[(pick >> 1) % (sizeof kTexts / sizeof kTexts[0])];
  const unsigned options = tqn::kOptBindLocal | tqn::kOptKeepNagle;
  tqn::socket_ctx_ptr local(tqn::socket_ctx_t::from_text(text, options, 3));
  tqn::socket_ctx_ptr remote(tqn::socket_ctx_t::from_text(text, options, 3));
  if (!local || !remote) return 0;
  null_sink sink;
  tqn::ref_auto_ptr<null_transport> t(new null_transport(local.get(), remote.get()));
  tqn::ref_auto_ptr<tqn::pkg_t> layer;
  if (pick & 1) {
    auto* svr = new tqn::pkg_svr_t(0);
    layer = svr;
    svr->set_sink(&sink);
    svr->set_opt(tqn::sock_opt::attach_lower, static_cast<tqn::async_socket_it*>(t.get()));
    t->set_sink(svr);
    svr->on_connect_ex(0, t.get(), nullptr, remote.get());
  } else {
    auto* cli = new tqn::pkg_cli_t(nullptr, 0);
    layer = cli;
    cli->set_sink(&sink);
    cli->set_opt(tqn::sock_opt::attach_lower, static_cast<tqn::async_socket_it*>(t.get()));
    t->set_sink(cli);
    cli->on_connect_ex(0, t.get(), nullptr, remote.get());
  }
  t->deliver(data, cut1);
  t->deliver(data + cut1, cut2 - cut1);
  t->deliver(data + cut2, size - cut2);
  layer->close(0);
  return 0;
}
