// Test support for the packet layer: a client and a server layer over fake transports on an
// adopted thread driven by the fake clock. What a transport sends is recorded and, when the
// transport is linked to a peer, queued for delivery to the peer's sink by pump().
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/chains.h"
#include "tp/pkg_cli.h"
#include "tp/pkg_svr.h"
#include "util/thread/thread_wrapper.h"

namespace tqn::test {

class fake_transport final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  struct sent_t {
    uint32_t tick;
    std::string bytes;
  };
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  fake_transport(socket_ctx_t* local, socket_ctx_t* remote) : local_(local), remote_(remote) {}

  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* data, postpone_it*, async_socket_param_t* param) override {
    if (closed) return 9;
    const std::string bytes = test::bytes_of(data);
    sent.push_back({get_tick(), bytes});
    if (queue && peer) queue->push_back({peer, bytes});
    if (param) param->m_send_len = static_cast<uint32_t>(bytes.size());
    return 0;
  }
  int close(int reason) override {
    closed = true;
    close_reason = reason;
    return 0;
  }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int option, void* out) override {
    if (option == sock_opt::local_ctx) *static_cast<socket_ctx_t**>(out) = local_.get();
    else if (option == sock_opt::remote_ctx) *static_cast<socket_ctx_t**>(out) = remote_.get();
    else return 999;
    return 0;
  }
  void set_sink(async_socket_sink_it* sink) override { sink_ = sink; }
  async_socket_sink_it* get_sink() override { return sink_.get(); }

  // Delivers bytes to this transport's sink as one received chain.
  int deliver(const std::string& bytes) {
    if (!sink_) return 0;
    msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(bytes.size() + 1));
    db->_write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    async_socket_ptr keep(this);
    return sink_->on_data_indicate(db, this, nullptr);
  }

  struct delivery_t {
    fake_transport* to;
    std::string bytes;
  };
  std::vector<sent_t> sent;
  fake_transport* peer = nullptr;
  std::deque<delivery_t>* queue = nullptr;
  bool closed = false;
  int close_reason = -1;

 private:
  ~fake_transport() override = default;
  socket_ctx_ptr local_;
  socket_ctx_ptr remote_;
  sink_ref sink_;
};

struct sink_event_t {
  enum kind_t { connect_ex, data, send, close, rtt } kind;
  int code = 0;
  std::string bytes;
  async_socket_it* socket = nullptr;
};

class event_sink final : public async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int r, async_socket_it* s, thread_wrapper_t*, socket_ctx_t*) override {
    events.push_back({sink_event_t::connect_ex, r, {}, s});
  }
  int on_data_indicate(msg_db_t* data, async_socket_it* s, socket_ctx_t*) override {
    std::string b(data->total_length(), '\0');
    if (!b.empty()) data->peek(b.data(), static_cast<uint32_t>(b.size()), 0);
    data->release();
    events.push_back({sink_event_t::data, 0, b, s});
    if (echo && s) {
      msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(b.size() + 1));
      m->_write(b.data(), static_cast<uint32_t>(b.size()), nullptr);
      async_socket_param_t p;
      p.m_send_len = static_cast<uint32_t>(b.size());
      s->send_post(m, nullptr, &p);
      m->release();
    }
    return 0;
  }
  void on_send(int code, async_socket_it* s) override { events.push_back({sink_event_t::send, code, {}, s}); }
  void on_close(int reason, async_socket_it* s) override {
    events.push_back({sink_event_t::close, reason, {}, s});
  }
  int set_opt(int option, void* value) override {
    if (option == 9) events.push_back({sink_event_t::rtt, static_cast<int>(*static_cast<uint32_t*>(value)), {}, nullptr});
    return 0;
  }
  size_t count(sink_event_t::kind_t k) const {
    size_t n = 0;
    for (auto& e : events) n += e.kind == k;
    return n;
  }
  const sink_event_t* first(sink_event_t::kind_t k) const {
    for (auto& e : events)
      if (e.kind == k) return &e;
    return nullptr;
  }
  std::vector<sink_event_t> events;
  bool echo = false;
};

inline socket_ctx_t* ctx_of(const std::string& text) {
  // Both permissions: STCP and UDPV are honoured where the text asks for them.
  return socket_ctx_t::from_text(text, kOptBindLocal | kOptKeepNagle, 3);
}

// A client and a server packet layer joined by fake transports, on an adopted thread.
class PkgPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  void TearDown() override {
    if (cli_) cli_->close(0);
    if (svr_) svr_->close(0);
    cli_.reset();
    svr_.reset();
    for (int i = 0; i < 3; ++i) step();
    ct_.reset();
    st_.reset();
    thread_->stop();
    thread_.reset();
  }
  void step(uint32_t ms = 10) {
    fake_.advance_ms(ms);
    thread_->loop_pass();
  }
  // Delivers queued bytes until none are left.
  void pump() {
    for (int guard = 0; guard < 1000 && !queue_.empty(); ++guard) {
      auto d = queue_.front();
      queue_.pop_front();
      d.to->deliver(d.bytes);
    }
  }
  // The client over a transport of the client text; the server too when linked.
  void start(const std::string& cli_text, const std::string& svr_text, bool linked = true) {
    socket_ctx_ptr cl(ctx_of(cli_text)), cr(ctx_of(svr_text));
    socket_ctx_ptr sl(ctx_of(svr_text)), sr(ctx_of(cli_text));
    ct_ = new fake_transport(cl.get(), cr.get());
    st_ = new fake_transport(sl.get(), sr.get());
    if (linked) {
      ct_->peer = st_.get();
      st_->peer = ct_.get();
      ct_->queue = &queue_;
      st_->queue = &queue_;
      svr_ = new pkg_svr_t(0);
      svr_->set_sink(&ssink_);
      svr_->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(st_.get()));
      st_->set_sink(svr_.get());
      svr_->on_connect_ex(0, st_.get(), thread_.get(), sr.get());
    }
    cli_ = new pkg_cli_t(nullptr, 0);
    cli_->set_sink(&csink_);
    cli_->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(ct_.get()));
    ct_->set_sink(cli_.get());
    cli_->on_connect_ex(0, ct_.get(), thread_.get(), cr.get());
  }
  // A server alone over a fresh transport of the text, waiting for its request.
  ref_auto_ptr<pkg_svr_t> lone_server(const std::string& text, ref_auto_ptr<fake_transport>* st) {
    socket_ctx_ptr sl(ctx_of(text)), sr(ctx_of(text));
    *st = new fake_transport(sl.get(), sr.get());
    ref_auto_ptr<pkg_svr_t> svr(new pkg_svr_t(0));
    svr->set_sink(&ssink_);
    svr->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(st->get()));
    (*st)->set_sink(svr.get());
    svr->on_connect_ex(0, st->get(), thread_.get(), sr.get());
    return svr;
  }
  // Reads a PDU body (request or response) from the bytes after skip: the reader's status.
  template <class Pdu>
  static int parse(const std::string& bytes, uint32_t skip, Pdu& pdu) {
    msg_db_t* in = msg_db_t::new_instance(static_cast<uint32_t>(bytes.size()));
    in->_write(bytes.data() + skip, static_cast<uint32_t>(bytes.size() - skip), nullptr);
    const int r = pdu.read(in, nullptr);
    in->release();
    return r;
  }
  int send(async_socket_it* s, const std::string& bytes) {
    msg_db_t* m = msg_db_t::new_instance(static_cast<uint32_t>(bytes.size() + 1));
    m->_write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    async_socket_param_t p;
    p.m_send_len = static_cast<uint32_t>(bytes.size());
    const int r = s->send_post(m, nullptr, &p);
    m->release();
    return r;
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
  std::deque<fake_transport::delivery_t> queue_;
  ref_auto_ptr<fake_transport> ct_, st_;
  ref_auto_ptr<pkg_cli_t> cli_;
  ref_auto_ptr<pkg_svr_t> svr_;
  event_sink csink_, ssink_;
};

}  // namespace tqn::test
