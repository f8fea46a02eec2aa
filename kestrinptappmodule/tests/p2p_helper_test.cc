// The P2P probing thread: the firewall gate, the detection against the scripted zone-controller
// server (tools/p2p) on loopback in this process's own network namespace, the waits on the fake
// clock, the events and their flush, the port-mapping attempts and the stop.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "Common/p2plib/tests/miniupnpd_lab.h"
#include "Common/p2plib/tests/probe_fixture.h"
#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"
#include "kestrinptappmodule/p2p/testing/FirewallUtilDouble.h"
#include "kestrinptappmodule/p2p/P2PInterfaces.h"
#include "kestrinptappmodule/p2p/PingListProvider.h"
#include "kestrinptappmodule/p2p/QPP2PHelper.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "platform/clock/clock.h"
#include "platform/net/net.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace {

using namespace p2phelper;

// Hands the helper its two probe addresses. The helper's thread calls it while the test reads the
// counters, so each method takes the lock, and the readers return copies rather than references
// into guarded data.
class PingList final : public IOrvaPingListProvider {
 public:
  explicit PingList(std::vector<Jvt::CStringW> list) : list_(std::move(list)) {}
  int32_t GetFirstTwo(Jvt::CStringW* first, Jvt::CStringW* second) override {
    std::lock_guard<std::mutex> hold(mu_);
    // Counted before the size check, so a request that a list of one address cannot serve still
    // shows in asked(); the half-second retry test relies on this.
    ++asked_;
    if (list_.size() < 2) return 0;
    *first = list_[0];
    *second = list_[1];
    return 1;
  }
  void Remove(const Jvt::CStringW& address) override {
    std::lock_guard<std::mutex> hold(mu_);
    // Recorded even when the list does not hold the address. After one removal a list of two is
    // down to one, so the next GetFirstTwo answers 0 and leaves its outputs alone.
    removed_.push_back(address);
    std::erase(list_, address);
  }
  int asked() {
    std::lock_guard<std::mutex> hold(mu_);
    return asked_;
  }
  std::vector<Jvt::CStringW> removed() {
    std::lock_guard<std::mutex> hold(mu_);
    return removed_;
  }

 private:
  std::mutex mu_;
  std::vector<Jvt::CStringW> list_;
  std::vector<Jvt::CStringW> removed_;
  int asked_ = 0;
};

struct Logged {
  int32_t type;
  std::wstring first;
  std::wstring second;
  bool operator==(const Logged&) const = default;
};

// Keeps no lock because the tests call FlushEvents and read events on the same thread.
class Logger final : public IQPP2PLogger {
 public:
  void LogP2PEvent(int32_t type, const Jvt::CStringW& first, const Jvt::CStringW& second) override {
    events.push_back({type, std::wstring(first.view()), std::wstring(second.view())});
  }
  std::vector<Logged> events;
};

// Gives each test a helper whose firewall gate is open: the module folder is /opt/room and the
// double lists /opt/room/Larkel.exe as enabled. Tests that want the gate closed clear
// enabledRules.
class P2PHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted servers use fixed ports such as 3478, so the network must not be shared with
    // other processes. A failure here also keeps the test body from running.
    ASSERT_TRUE(tqn::test::in_private_netns());
    outside::jvt::testing::set_in_memory_store(true);
    SetConfModuleFolderForTesting(L"/opt/room");
    firewall_.enabledRules.push_back(L"/opt/room/Larkel.exe");
    helper_.SetFirewallUtilForTesting(&firewall_);
  }
  void TearDown() override {
    helper_.Stop();
    SetConfModuleFolderForTesting(Jvt::CStringW());
    outside::jvt::testing::set_in_memory_store(false);
  }

  Jvt::IOrvaAppPropData* Props() { return Jvt::GetOrvaAppPropData(); }

  // The helper's events as the UI thread sees them, once `count` have been flushed.
  bool WaitForEvents(size_t count) {
    // Each poll has to flush, since that is what brings the events to logger_. One flush can
    // deliver several, hence "at least".
    return tqn::test::wait_until([&] {
      helper_.FlushEvents();
      return logger_.events.size() >= count;
    });
  }

  // Members are destroyed in reverse order, so helper_, declared last, goes before the firewall
  // double and the logger it was given pointers to.
  OrvaFirewallUtilDouble firewall_;
  Logger logger_;
  p2ptest::host_address host_{"127.0.0.1"};
  CQPP2PHelper helper_;
};

TEST_F(P2PHelperTest, FirewallGate) {
  EXPECT_TRUE(helper_.CanStartP2PDetect(0));
  EXPECT_TRUE(helper_.CanStartP2PDetect(1));
  firewall_.enabledRules.clear();
  EXPECT_FALSE(helper_.CanStartP2PDetect(1));
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));  // the failure flag is not set
  EXPECT_TRUE(firewall_.launches.empty());

  // Time stands still under the fake clock, so the prompt time the helper stores can be compared
  // with now for equality. The clock counts microseconds, the setting seconds.
  plat::clock::fake_clock clock;
  const int64_t now = plat::clock::real_time_us() / 1000000;
  Props()->SetBoolValue(kTriedAndFailedKey, true, kSection);
  // The limit is 240 hours. At 239 nothing is launched; at exactly 240 the installer is started,
  // the current time is stored and the failure flag is cleared. The gate answers false both times,
  // because a launch does not open it for the call that made it.
  Props()->SetInt64Value(kPromptTimeKey, now - 239 * 3600, kSection);
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));
  EXPECT_TRUE(firewall_.launches.empty());
  Props()->SetInt64Value(kPromptTimeKey, now - 240 * 3600, kSection);
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));
  ASSERT_EQ(firewall_.launches.size(), 1u);
  EXPECT_EQ(firewall_.launches[0].first, L"/opt/room/Installer.exe");
  EXPECT_EQ(firewall_.launches[0].second, L"/addfwexception --bin_home=\"/opt/room\"");
  int64_t prompted = 0;
  EXPECT_EQ(Props()->GetInt64Value(kPromptTimeKey, &prompted, kSection), 1);
  EXPECT_EQ(prompted, now);
  bool flag = true;
  Props()->GetBoolValue(kTriedAndFailedKey, &flag, kSection);
  EXPECT_FALSE(flag);
  // A failed start is logged and changes nothing else of the answer.
  Props()->SetBoolValue(kTriedAndFailedKey, true, kSection);
  // The earlier launch stored a fresh time and cleared the flag, so both have to be set again
  // before another launch can happen.
  Props()->SetInt64Value(kPromptTimeKey, now - 241 * 3600, kSection);
  firewall_.launchSucceeds = false;
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));
  EXPECT_EQ(firewall_.launches.size(), 2u);

  // A firewall that cannot be asked.
  firewall_.enabledRules.push_back(L"/opt/room/Larkel.exe");
  // The rule is enabled again at this point, so the two false answers come from the firewall
  // itself and not from a missing rule.
  firewall_.usable = false;
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));
  firewall_.usable = true;
  firewall_.queryFails = true;
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));

  // Before version 6 only an administrator probes.
  plat::os::identity_t xp;
  xp.version = {5, 1, 2600};
  xp.reported = xp.version;
  plat::os::scoped_identity old(xp);
  // queryFails is still set from above, so the true answer shows that this old version goes by the
  // privilege level and not by the firewall query.
  helper_.SetPrivilegeLevelForTesting(2);
  EXPECT_TRUE(helper_.CanStartP2PDetect(0));
  helper_.SetPrivilegeLevelForTesting(1);
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));
}

// The gate in production asks the installer's firewall helper: the rule table of the machine
// it keeps, the exact program path, and no helper at all without a machine.
TEST_F(P2PHelperTest, FirewallGateThroughTheInstallersHelper) {
  namespace ws = plat::winsys;
  tqn::test::env_pin root{ws::kRootEnv, nullptr};
  tqn::test::env_pin registry{ws::kRegistryRootEnv, nullptr};
  OrvaInstallerFirewallUtil util;
  helper_.SetFirewallUtilForTesting(&util);
  EXPECT_FALSE(util.IsUsable());
  // Three answers are kept apart: -1 when the firewall cannot be asked, 0 when no enabled rule
  // matches the path, 1 when one does. The gate opens on 1 alone.
  EXPECT_EQ(util.IsAppRuleEnabled(L"/opt/room/Larkel.exe"), -1);
  EXPECT_FALSE(helper_.CanStartP2PDetect(0));

  ASSERT_TRUE(ws::set_root(tqn::test::tmp_path("p2p_firewall_machine")));
  ws::fw_rule_fields rule;
  rule.name = L"Larkel";
  rule.application = L"/opt/room/Larkel.exe";
  rule.enabled = false;
  ASSERT_TRUE(ws::write_firewall_rules({rule}));
  EXPECT_TRUE(util.IsUsable());
  EXPECT_EQ(util.IsAppRuleEnabled(L"/opt/room/Larkel.exe"), 0);
  EXPECT_FALSE(helper_.CanStartP2PDetect(1));
  rule.enabled = true;
  ASSERT_TRUE(ws::write_firewall_rules({rule}));
  // The same util answered 0 before the rule changed, so it does not hold on to its first reading.
  // The lower-case path below gets 0 because the comparison minds case.
  EXPECT_EQ(util.IsAppRuleEnabled(L"/opt/room/Larkel.exe"), 1);
  EXPECT_EQ(util.IsAppRuleEnabled(L"/opt/room/larkel.exe"), 0);
  EXPECT_TRUE(helper_.CanStartP2PDetect(1));
  // An installer that cannot be started answers 0 with the system's error.
  uint32_t error = 0;
  EXPECT_EQ(util.LaunchAddFirewallExceptionInstaller(L"/opt/room", L"", &error), 0);
}

TEST_F(P2PHelperTest, OneAddressRetriesEveryHalfSecond) {
  plat::clock::fake_clock clock;
  PingList list({L"udp://127.0.0.1:3478"});
  helper_.Start(nullptr, &list, &logger_, 0);
  // Makes sure the helper's thread is already waiting on the fake clock. Advancing earlier could
  // move time before the wait begins, and the thread would then sleep past the expected moment.
  clock.wait_for_waiters(1);  // the first 100 ms
  EXPECT_EQ(list.asked(), 0);
  clock.advance_ms(100);
  ASSERT_TRUE(tqn::test::wait_until([&] { return list.asked() == 1; }));
  clock.wait_for_waiters(1);
  clock.advance_ms(499);
  // With 499 ms gone the thread must be waiting and the count still 1; the next single millisecond
  // completes the 500.
  clock.wait_for_waiters(1);
  EXPECT_EQ(list.asked(), 1);
  clock.advance_ms(1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return list.asked() == 2; }));
  // 5 is also the answer before a detection has finished, so IsNatDetected is needed to tell the
  // two states apart.
  EXPECT_EQ(helper_.GetNatResult(), 5);
  EXPECT_EQ(helper_.IsNatDetected(), 0);
  // The stop waits in 50 ms steps on the same clock.
  std::atomic<bool> stopped{false};
  // Stop waits on a clock that moves only when this test advances it, so calling it directly here
  // would block for good. It runs on its own thread while the loop below feeds it time.
  std::thread stopper([&] {
    helper_.Stop();
    stopped = true;
  });
  while (!stopped) {
    clock.advance_ms(50);
    std::this_thread::yield();
  }
  stopper.join();
  EXPECT_FALSE(helper_.IsRunning());
}

TEST_F(P2PHelperTest, AddressesThatCannotBeProbed) {
  struct Case {
    std::vector<Jvt::CStringW> list;
    Logged event;
    Jvt::CStringW removed;
  };
  const Case cases[] = {
      {{L"udp://10.0.0.1:3478", L"10.0.0.1"}, {2, L"QCSame", L"10.0.0.1"}, L"udp://10.0.0.1:3478"},
      {{L"udp://10.0.0.1:3478", L"10.0.0.2:3478"}, {2, L"QCAddress", L"10.0.0.2:3478"}, L"10.0.0.2:3478"},
      {{L"", L"10.0.0.2"}, {2, L"QCAddress", L""}, L""},
      {{L"udp://" + Jvt::CStringW(L'h', 21) + L":1,x", L"10.0.0.2"},
       {2, L"QCAddress", L"udp://hhhhhhhhhhhhhhhhhhhhh:1,x"}, L"udp://hhhhhhhhhhhhhhhhhhhhh:1,x"},
  };
  for (const Case& c : cases) {
    logger_.events.clear();
    CQPP2PHelper helper;
    helper.SetFirewallUtilForTesting(&firewall_);
    PingList list(c.list);
    helper.Start(nullptr, &list, &logger_, 0);
    ASSERT_TRUE(tqn::test::wait_until([&] {
      helper.FlushEvents();
      return !logger_.events.empty();
    }));
    // list is declared after helper and therefore destroyed before it, so the thread has to end
    // here, while the list still exists.
    helper.Stop();
    EXPECT_EQ(logger_.events[0], c.event) << std::string(c.list[0].GetLength(), 'x');
    EXPECT_EQ(helper.IsNatDetected(), 0);
    if (!c.removed.IsEmpty()) {
      ASSERT_FALSE(list.removed().empty());
      EXPECT_EQ(list.removed()[0], c.removed);
    }
  }
}

TEST_F(P2PHelperTest, DetectionFillsTheAccessorsAndDropsUnreachableAddresses) {
  const std::string x = "203.0.113.5:40000";
  // The endpoints are the first address, the second address, and the second address on another
  // port. All three report the same mapped address, which gives MappedIpSame and result 5.
  auto server = p2ptest::start_server({{"127.0.0.1", 3478, "map", x}, {"127.0.0.2", 3478, "map", x},
                                       {"127.0.0.2", 3479, "map", x}}, {});
  ASSERT_TRUE(server != nullptr);
  PingList list({L"udp://127.0.0.1:3478", L"udp://127.0.0.2:3478,tcp"});
  EXPECT_EQ(helper_.GetNatResult(), 5);
  helper_.Start(nullptr, &list, &logger_, 0);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(logger_.events[0], (Logged{1, L"5", L"MappedIpSame"}));
  EXPECT_EQ(helper_.IsNatDetected(), 1);
  EXPECT_EQ(helper_.GetNatResult(), 5);
  EXPECT_EQ(helper_.GetPublicAddress(), L"203.0.113.5");
  EXPECT_TRUE(list.removed().empty());
  // No port is mapped: the addresses are not handed out.
  EXPECT_FALSE(helper_.HasMappedPort());
  EXPECT_TRUE(helper_.GetAddress(0).IsEmpty());

  // A new request with only A1 answering: A2 leaves the ping list, and the next detection runs.
  server.reset();
  server = p2ptest::start_server({{"127.0.0.1", 3478, "map", x}, {"127.0.0.2", 3478, "silent"},
                                  {"127.0.0.2", 3479, "silent"}}, {});
  ASSERT_TRUE(server != nullptr);
  helper_.RequestDetection();
  ASSERT_TRUE(tqn::test::wait_until([&] { return !list.removed().empty(); }));
  // The removal must use the text exactly as listed, with its scheme, port and suffix, or the
  // provider would find no equal entry to erase.
  EXPECT_EQ(list.removed()[0], L"udp://127.0.0.2:3478,tcp");
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(logger_.events[1], (Logged{1, L"7", L"MappedIpNotSame"}));
  EXPECT_EQ(helper_.GetNatResult(), 7);
  helper_.Stop();
  EXPECT_FALSE(helper_.IsRunning());
}

TEST_F(P2PHelperTest, PortMappingOnlyWhenEnabledAndFailuresAreReported) {
  auto server = p2ptest::start_server({{"127.0.0.1", 3478, "source"}, {"127.0.0.2", 3478, "source"},
                                       {"127.0.0.2", 3479, "source"}}, {});
  ASSERT_TRUE(server != nullptr);
  PingList list({L"udp://127.0.0.1:3478", L"udp://127.0.0.2:3478"});
  // A recognisable old value, which must survive while mapping is not enabled and be replaced by 0
  // once an attempt fails.
  Props()->SetIntValue(kUpnpPortKey, 31000, kSection);
  helper_.Start(nullptr, &list, &logger_, 0);
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(logger_.events[0], (Logged{1, L"2", L"NotNat"}));
  // Unset: a request detects again and maps nothing.
  helper_.RequestDetection();
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(logger_.events[1].type, 1);
  int32_t port = -1;
  EXPECT_EQ(Props()->GetIntValue(kUpnpPortKey, &port, kSection), 1);
  EXPECT_EQ(port, 31000);

  // Enabled, without a gateway on this network: each attempt fails twice, 0 is written and
  // event 4 names the reason; three attempts per request.
  Props()->SetStringValue(kEnableUpnpKey, L"yes", kSection, 0);
  // The setting was changed while the thread was running, so this request also shows that it is
  // not read just once at the start.
  helper_.RequestDetection();
  ASSERT_TRUE(tqn::test::wait_until([&] {
    helper_.FlushEvents();
    size_t failures = 0;
    // Detection events arrive among the failures, so the total number of events would not do as a
    // count.
    for (const Logged& e : logger_.events) failures += e.type == 4 ? 1 : 0;
    return failures == 3;
  }, 60));
  for (const Logged& e : logger_.events) {
    if (e.type == 4) {
      EXPECT_EQ(e, (Logged{4, L"NoUPnP", L""}));
    }
  }
  EXPECT_EQ(Props()->GetIntValue(kUpnpPortKey, &port, kSection), 1);
  EXPECT_EQ(port, 0);
  EXPECT_FALSE(helper_.HasMappedPort());
  EXPECT_EQ(helper_.GetPort(), 0);
  helper_.Stop();
}

// Against the real gateway (miniupnpd on this PC's LAN, reached through the web-service
// module's synchronous request): a requested mapping is made, verified and handed out, and the
// stop deletes it from the gateway.
TEST_F(P2PHelperTest, StopDeletesTheRunsMappingFromTheGateway) {
  p2ptest::gateway_lan lan;
  ASSERT_TRUE(lan.ok());
  p2ptest::miniupnpd_gateway gateway(lan);
  ASSERT_TRUE(gateway.ok()) << gateway.log();
  p2ptest::host_address pc(p2ptest::kPcAddress);  // the mapping's internal client
  auto server = p2ptest::start_server({{"127.0.0.1", 3478, "source"}, {"127.0.0.2", 3478, "source"},
                                       {"127.0.0.2", 3479, "source"}}, {});
  ASSERT_TRUE(server != nullptr);
  Props()->SetStringValue(kEnableUpnpKey, L"yes", kSection, 0);
  outside::websvc::WebService ws;
  PingList list({L"udp://127.0.0.1:3478", L"udp://127.0.0.2:3478"});
  helper_.Start(&ws, &list, &logger_, 0);
  ASSERT_TRUE(WaitForEvents(1));
  helper_.RequestDetection();
  // Ends on success or failure alike, so a failed mapping is reported at once with the logs by the
  // HasMappedPort check below.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    helper_.FlushEvents();
    for (const Logged& e : logger_.events) {
      if (e.type == kEventPortMapped || e.type == kEventMapFailed) return true;
    }
    return false;
  }, 60)) << gateway.log();
  ASSERT_TRUE(helper_.HasMappedPort()) << tqn::test::memory_log() << gateway.log();
  const uint16_t port = helper_.GetMappedPort();
  EXPECT_EQ(logger_.events.back(),
            (Logged{kEventPortMapped, plat::text::utf8_to_wide(p2ptest::kWanAddress),
                    plat::text::utf8_to_wide(p2ptest::kPcAddress)}));
  int32_t saved = 0;
  EXPECT_EQ(Props()->GetIntValue(kUpnpPortKey, &saved, kSection), 1);
  EXPECT_EQ(saved, port);
  // The closing space ends the port number; without it, port 3100 would also be found in a line
  // for 31000.
  const std::string mapping =
      "Orva UDP at " + std::string(p2ptest::kPcAddress) + ":" + std::to_string(port) + " ";
  // Asks the gateway through a separate client, so the result does not rest on the helper's own
  // word.
  const std::string listed = tqn::test::sh_out("upnpc -l 2>&1");
  EXPECT_NE(listed.find(mapping), std::string::npos) << listed;

  helper_.Stop();
  EXPECT_FALSE(helper_.IsRunning());
  const std::string after = tqn::test::sh_out("upnpc -l 2>&1");
  EXPECT_EQ(after.find("Orva UDP at"), std::string::npos) << after;
}

// When the gate refuses, the run ends by itself without asking for addresses, and a later Stop
// must still be accepted.
TEST_F(P2PHelperTest, ANoStartGateLeavesTheHelperIdle) {
  firewall_.enabledRules.clear();
  PingList list({L"udp://127.0.0.1:3478", L"udp://127.0.0.2:3478"});
  helper_.Start(nullptr, &list, &logger_, 1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return !helper_.IsRunning(); }));
  EXPECT_EQ(list.asked(), 0);
  EXPECT_EQ(helper_.GetNatResult(), 5);
  helper_.Stop();
}

int FailingStart(uint16_t, uint16_t*) { return plat::net::kWsaEinval; }
// Reports success but grants version 1.1, so the helper has to check the granted version as well
// as the return code.
int OtherVersion(uint16_t, uint16_t* granted) {
  *granted = 0x0101;
  return 0;
}

// Each statement runs in a child process, so the hook it sets does not reach the other tests. The
// fixture is not used because its helper_ would start the socket layer in the parent too.
TEST(P2PHelperDeathTest, ASocketLayerThatDoesNotStartEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::net::set_startup_hook(&FailingStart);
        CQPP2PHelper helper;
      },
      ::testing::ExitedWithCode(1), "Error: Failed to load winsock");
  EXPECT_EXIT(
      {
        plat::net::set_startup_hook(&OtherVersion);
        CQPP2PHelper helper;
      },
      ::testing::ExitedWithCode(1), "Error: winsock version is not correct.");
}

}  // namespace
