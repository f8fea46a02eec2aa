// The share proxy's time rules with real sockets on the fake clock: the server thread is the
// clock thread's adopted one, pumped by the test; the Python sender runs beside it. Listen
// failures on ports held by socat.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "media/share/ds_session.h"
#include "mm/machine_monitor.h"
#include "skylent/server/asproxy_server.h"
#include "skylent/server/tests/asproxy_doubles.h"
#include "tools/testing/clock_thread.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/shell.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/tick.h"

namespace {

const char kNego[] =
    "<protocol name=\\\"asp\\\" ver=\\\"1\\\" cmd=\\\"negotiate\\\"><ele name=\\\"share audio\\\" value=\\\"0\\\" "
    "/></protocol>";

class AsproxyClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    // The CPU clock is measured against the (frozen) clock: given instead.
    tqn_machine_monitor_testing::set_clock_measure_hook([] { return 2.0; });
    asproxy_test::reset_log();
    Pelam::SetDSSessionCreator(&asproxy_test::create_session);
    server_ = new asproxy_server(clock_.thread());
    init_.server_sink = &sink_;
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      pump_until([] { return asproxy_test::log_count("event 111") > 0; });
      // The listening sockets close through this (the owner) thread.
      pump_until([] {
        return !tqn::test::tcp_listening(asproxy::kCmdPort) && tqn::test::udp_receive_queue(asproxy::kDataPort) < 0;
      });
    }
    server_.reset();
    clock_.step(0);
    tqn::test::settle_network();
    Pelam::SetDSSessionCreator(nullptr);
    tqn_machine_monitor_testing::set_clock_measure_hook({});
  }
  // Runs loop passes without moving the clock until cond holds (a hang guard of about 30 s of
  // passes 1 ms apart, while the sender and the network thread work).
  bool pump_until(const std::function<bool()>& cond) {
    for (int i = 0; i < 30000; ++i) {
      if (cond()) return true;
      clock_.step(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  // Moves the clock in 10-ms passes until cond holds (at most limit_ms): the tick it held at.
  uint32_t run_until(const std::function<bool()>& cond, uint32_t limit_ms) {
    for (uint32_t t = 0; t < limit_ms && !cond(); t += 10) clock_.run_for(10);
    return tqn::get_tick();
  }
  std::unique_ptr<tqn::test::peer_process> sender(const std::string& steps, const std::string& name) {
    const std::string path = tqn::test::tmp_path(name + ".json");
    tqn::test::write_file(path, steps);
    return std::make_unique<tqn::test::peer_process>(
        std::vector<std::string>{TQN_PYTHON_PATH, ASPROXY_SENDER, "--script", path, "--out",
                                 tqn::test::tmp_path(name + ".out")},
        tqn::test::tmp_path(name + ".stdout"));
  }

  tqn::test::library lib_;
  tqn::test::clock_thread clock_;
  tqn::ref_auto_ptr<asproxy_server> server_;
  asproxy_test::event_sink sink_;
  sk_server_init init_;
};

TEST_F(AsproxyClock, AConnectionThatNeverBindsIsClosedByTheWalker) {
  server_->set_password("secret77");
  ASSERT_TRUE(server_->start("Room", init_));
  ASSERT_TRUE(pump_until([&] { return server_->cmd_port() == asproxy::kCmdPort; }));
  ASSERT_TRUE(pump_until([] { return tqn::test::tcp_listening(asproxy::kCmdPort); }));
  auto s = sender("[{\"op\": \"cmd\"}, {\"op\": \"expect_cmd_closed\"}]", "never");
  ASSERT_TRUE(pump_until([&] { return server_->pending_cmd_count() == 1; }));
  const uint32_t accepted = tqn::get_tick();
  const uint32_t closed = run_until([&] { return server_->pending_cmd_count() == 0; }, 20000);
  EXPECT_GE(closed - accepted, asproxy::kPendingLimitMs);
  EXPECT_LE(closed - accepted, asproxy::kPendingLimitMs + asproxy::kWalkerMs);
  ASSERT_TRUE(pump_until([&] { return !s->running(); }));
  const std::string out = tqn::test::read_file(tqn::test::tmp_path("never.out"));
  EXPECT_NE(out.find("closed"), std::string::npos) << out << tqn::test::read_file(tqn::test::tmp_path("never.stdout"));
}

TEST_F(AsproxyClock, ARefusedDataConnectionIsClosedAfterItsDeath) {
  ASSERT_TRUE(server_->start("Room", init_));
  ASSERT_TRUE(pump_until([] { return tqn::test::tcp_listening(asproxy::kCmdPort); }));
  auto s = sender(std::string("[{\"op\": \"cmd\"}, {\"op\": \"recv_doc\"}, {\"op\": \"send_doc\", \"doc\": \"") + kNego +
                      "\"}, {\"op\": \"recv_doc\"}, {\"op\": \"data\"}, {\"op\": \"bind\", \"token\": \"token.9\"}, "
                      "{\"op\": \"recv_data\"}, {\"op\": \"expect_cmd_closed\"}]",
                  "refused");
  ASSERT_TRUE(pump_until([&] { return server_->death_count() == 1; }));
  const uint32_t died = tqn::get_tick();
  const uint32_t closed = run_until([&] { return server_->death_count() == 0; }, 20000);
  EXPECT_GE(closed - died, asproxy::kDeathLimitMs);
  EXPECT_LE(closed - died, asproxy::kDeathLimitMs + asproxy::kWalkerMs);
  // The command connection, authenticated but never bound, goes with the pending checker.
  run_until([&] { return server_->pending_cmd_count() == 0; }, 20000);
  ASSERT_TRUE(pump_until([&] { return !s->running(); }));
  EXPECT_NE(tqn::test::read_file(tqn::test::tmp_path("refused.out")).find("data 0000"), std::string::npos);
}

TEST_F(AsproxyClock, ListenFailures) {
  // The command port held: the failure leaves it closed for good.
  {
    tqn::test::peer_t holder(SOCAT_PATH, {"TCP-LISTEN:8888,bind=0.0.0.0,reuseaddr", "/dev/null"}, "",
                             tqn::test::tmp_path("socat.err"));
    ASSERT_TRUE(tqn::test::wait_listening(asproxy::kCmdPort, 5)) << tqn::test::read_file(tqn::test::tmp_path("socat.err"))
                                                                 << tqn::test::sh_out("ss -ltnup");
    ASSERT_TRUE(server_->start("Room", init_));
    ASSERT_TRUE(pump_until([&] { return server_->listen_failures() == 1; }))
        << server_->cmd_port() << tqn::test::sh_out("ss -ltnup");
    EXPECT_EQ(server_->cmd_port(), 0);
    server_->stop();
    ASSERT_TRUE(pump_until([] { return asproxy_test::log_count("event 111") > 0; }));
  }
  ASSERT_TRUE(pump_until([] { return !tqn::test::tcp_listening(asproxy::kCmdPort); }));
  // The data port held: the next command connection tries it again.
  asproxy_test::reset_log();
  tqn::test::settle_network();
  tqn::ref_auto_ptr<asproxy_server> again(new asproxy_server(clock_.thread()));
  server_ = again;
  auto holder = std::make_unique<tqn::test::peer_t>(SOCAT_PATH, std::vector<std::string>{"-u", "UDP-RECV:8889", "/dev/null"});
  ASSERT_TRUE(pump_until([] { return tqn::test::udp_receive_queue(asproxy::kDataPort) >= 0; }));
  ASSERT_TRUE(server_->start("Room", init_));
  ASSERT_TRUE(pump_until([] { return tqn::test::tcp_listening(asproxy::kCmdPort); }));
  const std::string script = std::string("[{\"op\": \"cmd\"}, {\"op\": \"recv_doc\"}, {\"op\": \"close_cmd\"}]");
  auto first = sender(script, "first");
  ASSERT_TRUE(pump_until([&] { return !first->running(); }));
  ASSERT_TRUE(pump_until([&] { return server_->listen_failures() == 1; }));
  EXPECT_EQ(server_->data_port(), 0);
  holder.reset();
  auto second = sender(script, "second");
  ASSERT_TRUE(pump_until([&] { return !second->running(); }));
  ASSERT_TRUE(pump_until([&] { return server_->data_port() == asproxy::kDataPort; }));
}

}  // namespace
