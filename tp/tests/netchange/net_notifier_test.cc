#include "tp/net_notifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/net/net_change.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

using test::sh;

struct change_event {
  std::vector<std::string> up, down;
  uint32_t flags = 0;
};

// Collects the callback's calls (any thread).
struct recorder {
  std::mutex mu;
  std::vector<change_event> events;

  size_t size() {
    std::lock_guard<std::mutex> l(mu);
    return events.size();
  }
  change_event at(size_t i) {
    std::lock_guard<std::mutex> l(mu);
    return events.at(i);
  }
  static void callback(net_device_list up, net_device_list down, void* user, uint32_t flags) {
    auto* self = static_cast<recorder*>(user);
    change_event e;
    for (auto* r : up) e.up.push_back(r->name);
    for (auto* r : down) e.down.push_back(r->name);
    e.flags = flags;
    std::lock_guard<std::mutex> l(self->mu);
    self->events.push_back(e);
  }
};

using names = std::vector<std::string>;

class NetNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::in_private_netns());
    ASSERT_TRUE(peer_.ok());
    veth_ = "nco" + std::to_string(::getpid() % 100000);
  }
  void TearDown() override {
    if (net_notifier_t::exists()) stop_network_detect();
    sh("ip link del " + veth_ + " 2>/dev/null");
    plat::net::set_change_api_hook(0);
    plat::net::set_arm_error_hook(0);
  }
  // The observed end, down and without IPv6 link-local address; its peer up in the other
  // namespace so that the observed end gets a carrier once it is up.
  std::string add_veth() {
    return "ip link add " + veth_ + " type veth peer name ncp netns " + peer_.name() +
           " && ip link set " + veth_ + " addrgenmode none && ip -n " + peer_.name() +
           " link set ncp up";
  }

  // The far ends of the veth pairs.
  test::peer_netns peer_{"tqnnc"};
  std::string veth_;
  recorder rec_;
};

// Each step waits for its callback before the next; the lists and flags must be exactly these.
TEST_F(NetNotifierTest, RegistrationReportsEachStepExactly) {
  ASSERT_EQ(start_network_detect(&recorder::callback, &rec_, -1), 0);
  struct step {
    std::string command;
    names up, down;
    uint32_t flags;
  };
  const std::vector<step> steps = {
      {add_veth(), {}, {veth_}, 2},
      {"ip link set " + veth_ + " up", {veth_}, {}, 4},
      {"ip addr add 10.77.0.1/24 dev " + veth_, {veth_}, {}, 4},
      {"ip addr add 10.77.0.9/24 dev " + veth_, {veth_}, {}, 4},
      {"ip link set " + veth_ + " down", {}, {veth_}, 2},
      {"ip link del " + veth_, {}, {veth_}, 2},
      // Loopback reports "unknown" as its operational state: with IFF_UP it counts as up.
      {"ip link set lo down", {}, {"lo"}, 2},
      {"ip link set lo up", {"lo"}, {}, 4},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(sh(steps[i].command), 0) << steps[i].command;
    ASSERT_TRUE(test::wait_until([&] { return rec_.size() > i; })) << steps[i].command;
    change_event e = rec_.at(i);
    EXPECT_EQ(e.up, steps[i].up) << steps[i].command;
    EXPECT_EQ(e.down, steps[i].down) << steps[i].command;
    EXPECT_EQ(e.flags, steps[i].flags) << steps[i].command;
  }
  EXPECT_EQ(rec_.size(), steps.size());
  EXPECT_EQ(stop_network_detect(), 0);
  EXPECT_FALSE(net_notifier_t::exists());
}

TEST_F(NetNotifierTest, StartResults) {
  net_notifier_t* n = net_notifier_t::instance();
  EXPECT_EQ(n->start_auto_detect(0, &recorder::callback, &rec_), 2);
  EXPECT_EQ(n->start_auto_detect(-1, &recorder::callback, &rec_), 0);
  EXPECT_EQ(n->start_auto_detect(-1, &recorder::callback, &rec_), 12);
  // A comparison without differences calls nothing.
  EXPECT_EQ(n->check_device_changes(nullptr, nullptr), 0);
  EXPECT_EQ(rec_.size(), 0u);
  std::string text;
  const net_device_info lo{"lo", 24, "127.0.0.1", "::1", "lo", "", true};
  net_notifier_t::device_text(&lo, &text);
  EXPECT_EQ(text.rfind("{lo,lo,127.0.0.1,::1,", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "};");
  stop_network_detect();
}

// An adopted tqn thread as the owner: the detection thread's reports and the poll run on it,
// pass by pass, on the fake clock.
class NetNotifierOwnerTest : public NetNotifierTest {
 protected:
  void SetUp() override {
    NetNotifierTest::SetUp();
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  void TearDown() override {
    NetNotifierTest::TearDown();
    thread_->stop();
    thread_.reset();
  }
  bool pump_until(const std::function<bool()>& done) {
    return test::wait_until([&] {
      thread_->loop_pass();
      return done();
    });
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
};

TEST_F(NetNotifierOwnerTest, DetectionThreadReportsAddressChanges) {
  plat::net::set_change_api_hook(2);  // the registration call is missing
  test::log_capture log;
  ASSERT_EQ(start_network_detect(&recorder::callback, &rec_, -1), 0);
  EXPECT_EQ(log.count("WARNING", "failed to load NotifyIpInterfaceChange"), 1u);
  EXPECT_EQ(net_notifier_t::instance()->start_auto_detect(-1, &recorder::callback, &rec_), 4);
  ASSERT_EQ(sh(add_veth()), 0);
  ASSERT_TRUE(pump_until([&] { return rec_.size() >= 1; }));
  EXPECT_EQ(rec_.at(0).down, names{veth_});
  EXPECT_GE(log.count("INFO", "net_notifier_t::thread_routine address changed!"), 1u);
  ASSERT_EQ(sh("ip link set " + veth_ + " up"), 0);
  ASSERT_TRUE(pump_until([&] {
    return rec_.size() >= 2 && rec_.at(rec_.size() - 1).up == names{veth_};
  }));
  EXPECT_EQ(stop_network_detect(), 0);
}

TEST_F(NetNotifierOwnerTest, ArmingFailureFallsBackToAPreciseFiveSecondPoll) {
  plat::net::set_change_api_hook(1);  // the module is missing
  plat::net::set_arm_error_hook(50);
  ASSERT_EQ(start_network_detect(&recorder::callback, &rec_, -1), 0);
  // The report reaches the owner thread, which starts the poll there.
  ASSERT_TRUE(pump_until([&] { return net_notifier_t::instance()->is_polling(); }));
  ASSERT_EQ(sh(add_veth()), 0);
  // 4990 ms: no comparison yet (a poll cut to a multiple of 640 ms would have fired at 4480).
  for (int t = 0; t < 499; ++t) {
    fake_.advance_ms(10);
    thread_->loop_pass();
  }
  EXPECT_EQ(rec_.size(), 0u);
  fake_.advance_ms(10);
  thread_->loop_pass();
  ASSERT_EQ(rec_.size(), 1u);
  EXPECT_EQ(rec_.at(0).down, names{veth_});
  EXPECT_EQ(rec_.at(0).flags, 2u);
  ASSERT_EQ(sh("ip link set " + veth_ + " up"), 0);
  // The kernel reports the carrier a moment later; the fake clock would not wait for it.
  ASSERT_TRUE(test::wait_link_up(veth_));
  for (int t = 0; t < 500; ++t) {
    fake_.advance_ms(10);
    thread_->loop_pass();
  }
  ASSERT_EQ(rec_.size(), 2u);
  EXPECT_EQ(rec_.at(1).up, names{veth_});
  EXPECT_EQ(stop_network_detect(), 0);
}

// Stop while the notification thread is inside a comparison or waiting for its lock: stop
// must neither deadlock nor race.
TEST_F(NetNotifierTest, StopAgainstCallbacksInProgress) {
  ASSERT_EQ(sh(add_veth()), 0);
  std::atomic<bool> churn{true};
  std::thread flapper([&] {
    while (churn.load()) {
      sh("ip link set " + veth_ + " up; ip link set " + veth_ + " down");
    }
  });
  for (int round = 0; round < 5; ++round) {
    const size_t before = rec_.size();
    ASSERT_EQ(start_network_detect(&recorder::callback, &rec_, -1), 0);
    ASSERT_TRUE(test::wait_until([&] { return rec_.size() > before; }));
    EXPECT_EQ(stop_network_detect(), 0);
  }
  churn.store(false);
  flapper.join();
}

}  // namespace
}  // namespace tqn
