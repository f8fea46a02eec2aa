#include "tp/conn_race.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn {
namespace conn_race_test_cases {
namespace {

// A candidate socket that records what the package does with it; the test reports its
// connection results.
class fake_socket final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  int connect(socket_ctx_t*, async_socket_sink_it* sink, unsigned time_wait, proxy_ctx_t*) override {
    connect_sink = sink;
    connect_time_wait = static_cast<int>(time_wait);
    connect_tick = static_cast<int>(get_tick());
    return 17;
  }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t*, postpone_it*, async_socket_param_t*) override { return 999; }
  int close(int) override {
    ++closes;
    return 0;
  }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int option, void* out) override {
    if (option == async_sockets_pk_t::kOptProxyBusy) *static_cast<uint8_t*>(out) = proxy_busy;
    return 0;
  }
  void set_sink(async_socket_sink_it* s) override { sink = s; }
  async_socket_sink_it* get_sink() override { return sink; }

  async_socket_sink_it* connect_sink = nullptr;
  async_socket_sink_it* sink = nullptr;
  int connect_time_wait = -1;
  int connect_tick = -1;
  int closes = 0;
  uint8_t proxy_busy = 0;
};

class app_sink final : public async_socket_sink_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_sink_it)
  void on_connect(int result, async_socket_it* socket, thread_wrapper_t*) override {
    results.push_back(result);
    sockets.push_back(socket);
  }
  int on_data_indicate(msg_db_t*, async_socket_it*, socket_ctx_t*) override { return 0; }
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}
  std::vector<int> results;
  std::vector<async_socket_it*> sockets;
};

struct report {
  int at_ms;      // when the candidate reports
  int candidate;  // index
  int result;
};

struct race_case {
  const char* name;
  int mode;
  std::vector<unsigned> delays;
  unsigned timeout;
  std::vector<report> reports;
  int expect_result;
  int expect_winner;  // index, -1 for none
  int expect_at_ms;   // when the application hears on_connect
};

class ConnRaceTest : public ::testing::TestWithParam<race_case> {
 protected:
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
    start_tick_ = get_tick();
  }
  void TearDown() override {
    thread_->stop();
    thread_.reset();
  }
  int now_ms() const { return static_cast<int>(get_tick() - start_tick_); }
  void step() {
    fake_.advance_ms(10);
    thread_->loop_pass();
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
  uint32_t start_tick_ = 0;
};

TEST_P(ConnRaceTest, DecidesOnce) {
  const race_case& c = GetParam();
  ref_auto_ptr<async_sockets_pk_t> pk(async_sockets_pk_t::new_instance(c.mode));
  ref_auto_ptr<app_sink> app(new app_sink);
  std::vector<ref_auto_ptr<fake_socket>> socks;
  for (unsigned d : c.delays) {
    socks.emplace_back(new fake_socket);
    ASSERT_EQ(pk->add(socks.back().get(), nullptr, 800, nullptr, d), 0);
  }
  ASSERT_EQ(pk->start(app.get(), c.timeout), 0);
  int heard_at = -1;
  for (int t = 0; t <= static_cast<int>(c.timeout) + 100 && heard_at < 0; t += 10) {
    for (const report& r : c.reports) {
      if (r.at_ms != t) continue;
      fake_socket* s = socks[r.candidate].get();
      ASSERT_NE(s->connect_sink, nullptr) << c.name << ": candidate " << r.candidate << " not started";
      s->connect_sink->on_connect(r.result, s, thread_.get());
    }
    if (!app->results.empty()) heard_at = t;
    else step();
  }
  ASSERT_EQ(app->results.size(), 1u) << c.name;
  EXPECT_EQ(app->results[0], c.expect_result) << c.name;
  EXPECT_EQ(heard_at, c.expect_at_ms) << c.name;
  for (size_t i = 0; i < socks.size(); ++i) {
    const bool winner = static_cast<int>(i) == c.expect_winner;
    EXPECT_EQ(app->sockets[0] == socks[i].get(), winner) << c.name << " " << i;
    EXPECT_EQ(socks[i]->sink == app.get(), winner) << c.name << " " << i;
    // Losers still in the race are closed; a candidate that failed has left it already.
    bool failed = false;
    for (const report& r : c.reports) failed = failed || (r.candidate == static_cast<int>(i) && r.result != 0);
    EXPECT_EQ(socks[i]->closes, winner || failed ? 0 : 1) << c.name << " " << i;
  }
  EXPECT_FALSE(pk->started());
  EXPECT_EQ(pk->candidate_count(), 0u);
  // Nothing more is reported, whatever the losers and the timers do later.
  for (int t = 0; t < 200; t += 10) step();
  EXPECT_EQ(app->results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ConnRaceTest,
    ::testing::Values(
        // Preferred order: B connects first while A is pending: wait; A fails: B wins.
        race_case{"preferred_b_then_a_fails", 0, {0, 0}, 3000,
                  {{100, 1, 0}, {200, 0, 500}}, 0, 1, 200},
        // Preferred order: B first, then A connects: A wins.
        race_case{"preferred_a_wins_late", 0, {0, 0}, 3000, {{100, 1, 0}, {300, 0, 0}}, 0, 0, 300},
        // Preferred order: A connects first: it wins at once.
        race_case{"preferred_a_first", 0, {0, 500}, 3000, {{100, 0, 0}}, 0, 0, 100},
        // First success: B (delayed 500 ms) connects first and wins at once.
        race_case{"first_success_b", 1, {0, 500}, 3000, {{600, 1, 0}}, 0, 1, 600},
        // Preferred order: B connected, A silent: the overall time-out picks B.
        race_case{"preferred_timeout_picks_connected", 0, {0, 0}, 1000, {{100, 1, 0}}, 0, 1, 1000},
        // All fail, one with a rejected certificate: 610.
        race_case{"all_fail_certificate", 1, {0, 0}, 3000, {{100, 0, 610}, {200, 1, 500}}, 610, -1, 200},
        // All fail: 500.
        race_case{"all_fail", 0, {0, 0}, 3000, {{100, 0, 500}, {200, 1, 500}}, 500, -1, 200},
        // Nobody connects: 16 at the overall time-out.
        race_case{"timeout", 1, {0, 0}, 1000, {}, 16, -1, 1000}),
    [](const ::testing::TestParamInfo<race_case>& i) { return std::string(i.param.name); });

class ConnRaceRulesTest : public ConnRaceTest {};

TEST_F(ConnRaceRulesTest, DelaysAndWaitsAreCutToTheTimeOut) {
  ref_auto_ptr<async_sockets_pk_t> pk(async_sockets_pk_t::new_instance(0));
  ref_auto_ptr<app_sink> app(new app_sink);
  ref_auto_ptr<fake_socket> a(new fake_socket), b(new fake_socket);
  ASSERT_EQ(pk->add(a.get(), nullptr, 800, nullptr, 1500), 0);
  ASSERT_EQ(pk->add(b.get(), nullptr, 800, nullptr, 400), 0);
  ASSERT_EQ(pk->start(app.get(), 1000), 0);
  EXPECT_EQ(pk->add(a.get(), nullptr, 1, nullptr, 0), 12);
  EXPECT_EQ(pk->start(app.get(), 1000), 12);
  for (int t = 0; t < 990; t += 10) step();
  EXPECT_EQ(b->connect_tick - static_cast<int>(start_tick_), 400);
  EXPECT_EQ(b->connect_time_wait, 600);
  EXPECT_EQ(a->connect_tick, -1);
  step();
  // The overall timer comes first at 1000 ms and ends the race before A's start.
  ASSERT_EQ(app->results.size(), 1u);
  EXPECT_EQ(app->results[0], 16);
}

TEST_F(ConnRaceRulesTest, DelayCutToTimeOutGivesNoWait) {
  ref_auto_ptr<async_sockets_pk_t> pk(async_sockets_pk_t::new_instance(0));
  ref_auto_ptr<app_sink> app(new app_sink);
  ref_auto_ptr<fake_socket> a(new fake_socket);
  ASSERT_EQ(pk->add(a.get(), nullptr, 800, nullptr, 1500), 0);
  ASSERT_EQ(pk->start(app.get(), 100000), 0);  // room for the delay: nothing cut
  pk->close(0);
  ref_auto_ptr<async_sockets_pk_t> pk2(async_sockets_pk_t::new_instance(0));
  ASSERT_EQ(pk2->add(a.get(), nullptr, 800, nullptr, 1500), 0);
  ASSERT_EQ(pk2->start(app.get(), 1000), 0);
  // The start timer (cut to 1000 ms, time_wait 0) was scheduled after the overall timer, so
  // the time-out is reported first and the candidate never connects.
  for (int t = 0; t < 1000; t += 10) step();
  EXPECT_EQ(app->results, std::vector<int>{16});
  EXPECT_EQ(a->connect_tick, -1);
}

TEST_F(ConnRaceRulesTest, StartRefusals) {
  ref_auto_ptr<async_sockets_pk_t> pk(async_sockets_pk_t::new_instance(0));
  ref_auto_ptr<app_sink> app(new app_sink);
  EXPECT_EQ(pk->start(app.get(), 1000), 2);  // no candidates
  ref_auto_ptr<fake_socket> a(new fake_socket);
  ASSERT_EQ(pk->add(a.get(), nullptr, 800, nullptr, 0), 0);
  EXPECT_EQ(pk->start(nullptr, 1000), 2);
  EXPECT_EQ(pk->close(0), 0);
  EXPECT_EQ(a->closes, 1);
}

TEST_F(ConnRaceRulesTest, ProxyHandshakeHoldsTheTimers) {
  ref_auto_ptr<async_sockets_pk_t> pk(async_sockets_pk_t::new_instance(1));
  ref_auto_ptr<app_sink> app(new app_sink);
  ref_auto_ptr<fake_socket> a(new fake_socket);
  ref_auto_ptr<proxy_ctx_t> proxy(proxy_ctx_t::create(PROXY_HTTP_CONNECT, "127.0.0.1", 3128, nullptr, nullptr));
  ASSERT_NE(proxy.get(), nullptr);
  ASSERT_EQ(pk->add(a.get(), nullptr, 800, proxy.get(), 0), 0);
  a->proxy_busy = 1;
  ASSERT_EQ(pk->start(app.get(), 500), 0);
  for (int t = 0; t < 600; t += 10) step();
  EXPECT_TRUE(app->results.empty());  // the overall timer looked and let it be
  a->proxy_busy = 0;
  for (int t = 0; t < 500 && app->results.empty(); t += 10) step();
  EXPECT_EQ(app->results, std::vector<int>{16});
}

}  // namespace
}  // namespace conn_race_test_cases
}  // namespace tqn
