// Multi-connection sockets with scripted sub-sockets: the client's event rules (first success,
// all failed, all done, closes), sends spread over the ready sub-sockets, the server's grouping
// by host value and group id in the process's container, the preamble, and an accepted MULTI
// connection's hand-over to its group's multi server in the single-thread wrapper.
#include "tp/multi_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tp/async_socket_st.h"
#include "tp/socket_ctx.h"
#include "util/msg_db.h"

namespace tqn {
namespace multi_socket_test_cases {
namespace {

struct event_t {
  char kind;  // c connect, s send, x close, d data
  int code;
};

class app_sink_t final : public async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int r, async_socket_it* s, thread_wrapper_t*) override {
    events.push_back({'c', r});
    last_socket = s;
  }
  void on_connect_ex(int r, async_socket_it* s, thread_wrapper_t*, socket_ctx_t*) override {
    events.push_back({'c', r});
    last_socket = s;
  }
  int on_data_indicate(msg_db_t*, async_socket_it*, socket_ctx_t*) override {
    events.push_back({'d', 0});
    return 0;
  }
  void on_send(int code, async_socket_it*) override { events.push_back({'s', code}); }
  void on_close(int r, async_socket_it*) override { events.push_back({'x', r}); }
  std::string text() const {
    std::string s;
    for (auto& e : events) s += std::string(1, e.kind) + std::to_string(e.code) + " ";
    return s;
  }
  std::vector<event_t> events;
  async_socket_it* last_socket = nullptr;
};

// A sub-socket whose connection results the test reports by hand.
class script_socket_t final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)
  int connect(socket_ctx_t*, async_socket_sink_it* sink, unsigned, proxy_ctx_t*) override {
    sink_ = sink;
    ++connects;
    return 0;
  }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t*, postpone_it*, async_socket_param_t*) override {
    ++sends;
    return answer;
  }
  int close(int reason) override {
    closes.push_back(reason);
    return 0;
  }
  int set_opt(int option, void*) override {
    options.push_back(option);
    return 0;
  }
  int get_opt(int, void*) override { return 0; }
  void set_sink(async_socket_sink_it* sink) override { sink_ = sink; }
  async_socket_sink_it* get_sink() override { return sink_.get(); }

  void report(int result) { sink_->on_connect_ex(result, this, nullptr, nullptr); }
  void report_close(int reason) { sink_->on_close(reason, this); }

  int connects = 0;
  int sends = 0;
  int answer = 0;
  std::vector<int> closes;
  std::vector<int> options;

 private:
  ~script_socket_t() override = default;
  sink_ref sink_;
};

class MultiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = socket_ctx_t::from_text("MULTI://127.0.0.1:5000", 0, 0);
    ASSERT_TRUE(ctx_);
    client_ = new multi_client_t(ctx_.get());
    for (int i = 0; i < 4; ++i) {
      subs_.push_back(new script_socket_t);
      ASSERT_EQ(static_cast<multi_client_t*>(client_.get())->add_socket(subs_.back().get()), 0);
    }
    ASSERT_EQ(client_->connect(ctx_.get(), &app_, 0, nullptr), 0);
  }
  void TearDown() override { client_->close(0); }
  multi_client_t* client() { return static_cast<multi_client_t*>(client_.get()); }

  socket_ctx_ptr ctx_;
  async_socket_ptr client_;
  std::vector<ref_auto_ptr<script_socket_t>> subs_;
  app_sink_t app_;
};

TEST_F(MultiClientTest, ConnectsEverySubSocketAndRefusesAFifth) {
  for (auto& s : subs_) EXPECT_EQ(s->connects, 1);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(client()->state_of(i), multi_socket_t::busy);
  ref_auto_ptr<script_socket_t> fifth(new script_socket_t);
  EXPECT_EQ(client()->add_socket(fifth.get()), 2);
  EXPECT_EQ(client()->add_socket(nullptr), 2);
}

// Three sub-connections fail before the fourth succeeds: one on_connect(0), then 523.
TEST_F(MultiClientTest, ThreeFailuresThenOneSuccessGiveOneConnect) {
  subs_[0]->report(502);
  subs_[1]->report(16);
  subs_[2]->report(502);
  EXPECT_TRUE(app_.events.empty()) << app_.text();
  subs_[3]->report(0);
  EXPECT_EQ(app_.text(), "c0 s523 ");
  EXPECT_EQ(app_.last_socket, client_.get());
}

TEST_F(MultiClientTest, AllFailingGivesOneConnectWithTheLastCode) {
  subs_[0]->report(502);
  subs_[1]->report(500);
  subs_[2]->report(16);
  subs_[3]->report(504);
  EXPECT_EQ(app_.text(), "c504 ");
}

TEST_F(MultiClientTest, LaterSuccessesFailuresAndClosesAreEvents) {
  subs_[0]->report(0);
  subs_[1]->report(0);
  subs_[2]->report(500);
  subs_[3]->report(0);
  EXPECT_EQ(app_.text(), "c0 s520 s521 s520 s523 ");
  app_.events.clear();
  subs_[0]->report_close(502);
  subs_[1]->report_close(502);
  EXPECT_EQ(app_.text(), "s522 s522 ");
  subs_[3]->report_close(15);
  EXPECT_EQ(app_.text(), "s522 s522 x15 ");
}

TEST_F(MultiClientTest, SendsGoRoundTheReadySubSockets) {
  msg_db_t* m = msg_db_t::new_instance(8);
  async_socket_param_t p;
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 6);  // nothing ready yet
  subs_[0]->report(0);
  subs_[2]->report(0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(client_->send_post(m, nullptr, &p), 0);
  EXPECT_EQ(subs_[0]->sends, 2);
  EXPECT_EQ(subs_[2]->sends, 2);
  EXPECT_EQ(subs_[1]->sends + subs_[3]->sends, 0);
  // A sub-socket that does not take the chain passes it on to the next ready one.
  subs_[0]->answer = 11;
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 0);
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 0);
  EXPECT_EQ(subs_[2]->sends, 4);
  // All blocked: 6.
  subs_[2]->answer = 11;
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 6);
  // 509 marks a sub-socket busy; 0 ready again.
  subs_[2]->answer = 0;
  static_cast<async_socket_sink_it*>(client())->on_send(509, subs_[2].get());
  EXPECT_EQ(client()->state_of(2), multi_socket_t::busy);
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 6);
  static_cast<async_socket_sink_it*>(client())->on_send(0, subs_[2].get());
  EXPECT_EQ(client_->send_post(m, nullptr, &p), 0);
  m->release();
}

TEST_F(MultiClientTest, KeptBufferSizesReachNewAndResumedSubSockets) {
  EXPECT_EQ(client_->set_opt(28, reinterpret_cast<void*>(uintptr_t{65536})), 0);
  for (auto& s : subs_) EXPECT_EQ(s->options, std::vector<int>({28}));
  subs_[1]->report(0);
  EXPECT_EQ(subs_[1]->options, std::vector<int>({28, 28}));
  static_cast<async_socket_sink_it*>(client())->on_send(510, subs_[1].get());
  EXPECT_EQ(subs_[1]->options, std::vector<int>({28, 28, 28}));
}

TEST_F(MultiClientTest, ThePreambleNamesHostGroupAndCount) {
  ASSERT_NE(ctx_->m_multi_outband_db, nullptr);
  ASSERT_EQ(ctx_->m_multi_outband_db->total_length(), 25u);
  uint8_t b[25];
  ctx_->m_multi_outband_db->peek(b, 25, 0);
  uint64_t host = 0;
  for (int i = 0; i < 8; ++i) host = (host << 8) | b[i];
  EXPECT_EQ(host, client()->host_value());
  EXPECT_NE(host, 0u);
  uint64_t first = 0;
  for (int i = 8; i < 16; ++i) first = (first << 8) | b[i];
  EXPECT_EQ(first, client()->group_id().first);
  EXPECT_EQ(b[24], 4);
  multi_preamble_t p;
  ASSERT_EQ(parse_multi_preamble(ctx_->m_multi_outband_db, &p), 0);
  EXPECT_EQ(p.count, 4);
  EXPECT_EQ(p.group.second, client()->group_id().second);
  msg_db_t* shorter = ctx_->m_multi_outband_db->split_front(24);
  EXPECT_EQ(parse_multi_preamble(shorter, &p), 507);
  shorter->release();
}

socket_ctx_t* remote_with_preamble(uint64_t host, uuid_t group, uint8_t count, uint32_t size = 25) {
  socket_ctx_t* c = socket_ctx_t::from_text("MULTI://127.0.0.1:6000", 0, 0);
  c->add_ref();
  msg_db_t* p = write_multi_preamble({host, group, count});
  if (size < 25) {
    msg_db_t* cut = p->split_front(size);
    p->release();
    p = cut;
  }
  c->m_multi_outband_db = p;
  return c;
}

// Connections of one host and group share a server; another group or host gets its own.
TEST(MultiServer, GroupsByHostAndGroupId) {
  app_sink_t app;
  socket_ctx_ptr a1(remote_with_preamble(7, {1, 2}, 3));
  socket_ctx_ptr a2(remote_with_preamble(7, {1, 2}, 3));
  socket_ctx_ptr b(remote_with_preamble(7, {1, 3}, 3));
  socket_ctx_ptr c(remote_with_preamble(8, {1, 2}, 3));
  a1->release();
  a2->release();
  b->release();
  c->release();
  ref_auto_ptr<multi_server_t> s1, s2, s3, s4;
  s1 = multi_server_for(a1.get(), &app);
  s1->release();
  s2 = multi_server_for(a2.get(), &app);
  s2->release();
  s3 = multi_server_for(b.get(), &app);
  s3->release();
  s4 = multi_server_for(c.get(), &app);
  s4->release();
  EXPECT_EQ(s1.get(), s2.get());
  EXPECT_NE(s1.get(), s3.get());
  EXPECT_NE(s1.get(), s4.get());
  EXPECT_NE(s3.get(), s4.get());
  ASSERT_NE(multi_socket_container::existing(), nullptr);
  EXPECT_EQ(multi_socket_container::existing()->host_count(), 2u);
  s1.reset();
  s2.reset();
  s3.reset();
  EXPECT_EQ(multi_socket_container::existing()->host_count(), 1u);
  s4.reset();
  EXPECT_EQ(multi_socket_container::existing(), nullptr);  // gone with its last server
  socket_ctx_ptr bad(remote_with_preamble(7, {1, 2}, 3, 20));
  bad->release();
  EXPECT_EQ(multi_server_for(bad.get(), &app), nullptr);
}

TEST(MultiServer, ReportsFirstConnectThenMoreUntilAllThenCloses) {
  app_sink_t app;
  socket_ctx_ptr r(remote_with_preamble(9, {4, 5}, 3));
  r->release();
  ref_auto_ptr<multi_server_t> server(multi_server_for(r.get(), &app));
  server->release();
  std::vector<ref_auto_ptr<script_socket_t>> subs;
  for (int i = 0; i < 3; ++i) {
    subs.push_back(new script_socket_t);
    subs.back()->set_sink(server.get());
    subs.back()->report(0);
  }
  EXPECT_EQ(app.text(), "c0 s520 s523 ");
  EXPECT_EQ(server->entry_count(), 3u);
  app.events.clear();
  subs[0]->report_close(15);
  EXPECT_EQ(subs[0]->closes, std::vector<int>({15}));
  subs[1]->report_close(15);
  subs[2]->report_close(502);
  EXPECT_EQ(app.text(), "s522 s522 x502 ");
  EXPECT_EQ(server->entry_count(), 0u);
  for (auto& s : subs) s->set_sink(nullptr);
}

// A lower socket for the single-thread wrapper.
class stub_lower_t final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t*, postpone_it*, async_socket_param_t*) override { return 0; }
  int close(int reason) override {
    closes.push_back(reason);
    return 0;
  }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int, void*) override { return 9; }
  void set_sink(async_socket_sink_it* sink) override { sink_ = sink; }
  async_socket_sink_it* get_sink() override { return sink_.get(); }
  std::vector<int> closes;

 private:
  ~stub_lower_t() override = default;
  sink_ref sink_;
};

TEST(MultiAccepted, WrapperHandsTheConnectionToItsGroupServer) {
  app_sink_t app;
  socket_ctx_ptr local(socket_ctx_t::from_text("MULTI://0.0.0.0:6000", 0, 0));
  socket_ctx_ptr r1(remote_with_preamble(11, {6, 7}, 2));
  socket_ctx_ptr r2(remote_with_preamble(11, {6, 7}, 2));
  r1->release();
  r2->release();
  ref_auto_ptr<stub_lower_t> low1(new stub_lower_t), low2(new stub_lower_t);
  async_socket_ptr w1(new async_socket_st(local.get(), nullptr, true, nullptr));
  async_socket_ptr w2(new async_socket_st(local.get(), nullptr, true, nullptr));
  w1->set_sink(&app);
  w2->set_sink(&app);
  static_cast<async_socket_st*>(w1.get())->on_connect_ex(0, low1.get(), nullptr, r1.get());
  static_cast<async_socket_st*>(w2.get())->on_connect_ex(0, low2.get(), nullptr, r2.get());
  // One logical connection: on_connect once, then all of the group up.
  EXPECT_EQ(app.text(), "c0 s523 ");
  async_socket_it* server = app.last_socket;
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(w1->get_sink(), static_cast<async_socket_sink_it*>(static_cast<multi_server_t*>(server)));
  EXPECT_EQ(w1->get_sink(), w2->get_sink());
  server->close(0);
  w1->close(0);
  w2->close(0);
}

TEST(MultiAccepted, TruncatedPreambleClosesWith507AndIsNeverReported) {
  app_sink_t app;
  socket_ctx_ptr local(socket_ctx_t::from_text("MULTI://0.0.0.0:6000", 0, 0));
  socket_ctx_ptr r(remote_with_preamble(11, {6, 8}, 2, 24));
  r->release();
  ref_auto_ptr<stub_lower_t> low(new stub_lower_t);
  async_socket_ptr w(new async_socket_st(local.get(), nullptr, true, nullptr));
  w->set_sink(&app);
  static_cast<async_socket_st*>(w.get())->on_connect_ex(0, low.get(), nullptr, r.get());
  EXPECT_TRUE(app.events.empty()) << app.text();
  EXPECT_EQ(low->closes, std::vector<int>({507}));
}

}  // namespace
}  // namespace multi_socket_test_cases
}  // namespace tqn
