// DNS-SD advertising against real avahi: each test case has its own lab (tools/airplay/lab.sh)
// in the program's own network namespace, its own bus and avahi-daemon; python3-
// zeroconf on the peer side sees what the receiver registers. Multicast never leaves the lab.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/clock/clock.h"
#include "skylent/base/bonjour.h"
#include "skylent/server/tests/air_lab.h"
#include "skylent/server/tests/app_doubles.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/wait.h"

namespace {

sk_bonjour_record record(const char* mac, const char* name, uint16_t port, uint32_t flags = 1) {
  sk_bonjour_record r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.mac, sizeof r.mac, "%s", mac);
  std::snprintf(r.service_name, sizeof r.service_name, "%s", name);
  for (int i = 0; i < 32; ++i) r.public_key[i] = static_cast<uint8_t>(0xA0 + i);
  r.port = htons(port);
  r.flags = flags;
  return r;
}

std::string pk_text() {
  std::string out;
  char two[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(two, sizeof two, "%02x", 0xA0 + i);
    out += two;
  }
  return out;
}

std::string txt_hex(const std::vector<std::string>& strings) {
  std::string out;
  char two[3];
  for (const auto& s : strings) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(s.size()));
    out += two;
    for (unsigned char c : s) {
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
  }
  return out;
}

std::vector<std::string> ap_txt(const std::string& mac) {
  return {"deviceid=" + mac, "features=0x4A7FFFF7", "model=AppleTV2,1", "srcvers=200.54",
          "pk=" + pk_text(), "vv=2", "flags=0x44"};
}

class DnssdLab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lab.ok());
    skylent_test::install_app_doubles();
    // The problem log is the process's: each test reads only what it wrote.
    common_test::fresh_larkel();
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    ASSERT_TRUE(lab.start_bus()) << tqn::test::read_file(lab.dir() + "/bus.err")
                                 << tqn::test::read_file(lab.dir() + "/bus.conf");
  }
  // The registrations are the process's: a case that ends early leaves none running for the
  // next one.
  void TearDown() override {
    bonjour_t::instance().stop_ap_service();
    bonjour_t::instance().stop_at_service();
  }
  // Waits until the zeroconf output holds the line.
  bool saw(const std::string& file, const std::string& line) {
    return tqn::test::wait_until(
        [&] { return tqn::test::read_file(file).find(line + "\n") != std::string::npos; }, 60);
  }
  skylent_test::air_lab lab;
};

TEST_F(DnssdLab, ZeroconfResolvesBothServicesAndSeesThemGo) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string out = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, out);
  bonjour_t& b = bonjour_t::instance();
  ASSERT_NE(b.library(), nullptr);
  const size_t pairs_before = b.ap_txt_pairs().size();
  ASSERT_TRUE(b.start_ap_service(record("A1:B2:C3:D4:E5:F6", "Room 1", 7000)));
  ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Room 1", 50000)));
  EXPECT_TRUE(saw(out, "added Room 1._airplay._tcp.local. 7000 " + txt_hex(ap_txt("A1:B2:C3:D4:E5:F6"))))
      << tqn::test::read_file(out);
  const std::vector<std::string> raop = {"tp=UDP", "ft=0x4A7FFFF7", "pk=" + pk_text(), "vs=200.54",
                                         "vv=2", "am=AppleTV2,1", "sf=0x44", "da=true", "et=0,3,5",
                                         "md=0,1,2", "cn=0,1,2,3", "vn=65537"};
  EXPECT_TRUE(saw(out, "added A1B2C3D4E5F6@Room 1._raop._tcp.local. 50000 " + txt_hex(raop)))
      << tqn::test::read_file(out);
  EXPECT_TRUE(tqn::test::wait_until([] {
    return common_test::problem_log().find(", Room 1, _airplay._tcp") != std::string::npos;
  })) << common_test::problem_log();

  EXPECT_EQ(b.stop_ap_service(), 0);
  EXPECT_EQ(b.stop_at_service(), 0);
  EXPECT_TRUE(saw(out, "removed Room 1._airplay._tcp.local.")) << tqn::test::read_file(out);
  EXPECT_TRUE(saw(out, "removed A1B2C3D4E5F6@Room 1._raop._tcp.local.")) << tqn::test::read_file(out);

  // A new start with another MAC text: the record holds each key once with the new values.
  // The pairs list keeps every start's seven pairs, those of other cases' starts before them.
  ASSERT_TRUE(b.start_ap_service(record("11:22:33:44:55:66", "Room 1", 7000)));
  EXPECT_TRUE(saw(out, "added Room 1._airplay._tcp.local. 7000 " + txt_hex(ap_txt("11:22:33:44:55:66"))))
      << tqn::test::read_file(out);
  const auto pairs = b.ap_txt_pairs();
  ASSERT_EQ(pairs.size(), pairs_before + 14);
  EXPECT_EQ(pairs[pairs_before].second, "A1:B2:C3:D4:E5:F6");
  EXPECT_EQ(pairs[pairs_before + 7].second, "11:22:33:44:55:66");
  EXPECT_EQ(b.stop_ap_service(), 0);
}

size_t count_in(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The bus runs but no responder: 50 attempts 100 ms apart on the fake clock, then false, and
// nothing is left behind.
TEST_F(DnssdLab, WithoutDaemonFiftyAttemptsOnTheFakeClock) {
  bonjour_t& b = bonjour_t::instance();
  ASSERT_NE(b.library(), nullptr);
  plat::clock::fake_clock clock;
  std::atomic<bool> done{false};
  std::thread advancer([&] {
    while (!done) {
      clock.advance_ms(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool ok = b.start_at_service(record("A1B2C3D4E5F6", "Room", 50000));
  done = true;
  advancer.join();
  EXPECT_FALSE(ok);
  const std::string log = common_test::problem_log();
  EXPECT_EQ(count_in(log, "dns register service: "), 50u) << log;
  EXPECT_EQ(count_in(log, "dns register service: 0"), 0u);
  EXPECT_FALSE(b.at_running());
  EXPECT_FALSE(b.at_holds_reference());
}

// Names as zeroconf sees them: valid UTF-8 labels of at most 63 bytes; an empty AirPlay name
// registers under the host's name.
TEST_F(DnssdLab, NamesRegisterAsValidLabels) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string out = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, out);
  bonjour_t& b = bonjour_t::instance();
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xE6\x97\xA5";
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  struct case_t {
    std::string name;
    std::string ap_label;
  } cases[] = {
      {wide, wide},
      {"bad\xFF(name", "bad\xEF\xBF\xBD(name"},
      {std::string(127, 'n'), std::string(63, 'n')},
      {"", host},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(b.start_ap_service(record("A1:B2:C3:D4:E5:F6", c.name.c_str(), 7000)));
    ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", c.name.c_str(), 50000)));
    EXPECT_TRUE(saw(out, "added " + c.ap_label + "._airplay._tcp.local. 7000 " +
                             txt_hex(ap_txt("A1:B2:C3:D4:E5:F6"))))
        << tqn::test::read_file(out);
    const std::string raop = dnssd_label("A1B2C3D4E5F6@" + c.name);
    EXPECT_LE(raop.size(), 63u);
    EXPECT_TRUE(tqn::test::wait_until([&] {
      return tqn::test::read_file(out).find("added " + raop + "._raop._tcp.local. 50000 ") != std::string::npos;
    }, 60)) << tqn::test::read_file(out);
    EXPECT_EQ(b.stop_ap_service(), 0);
    EXPECT_EQ(b.stop_at_service(), 0);
    EXPECT_TRUE(saw(out, "removed " + c.ap_label + "._airplay._tcp.local."));
  }
}

// The responder dies: the register callback reports it and nothing crashes; once it is back, a
// stop and a start register again.
TEST_F(DnssdLab, ResponderDiesAndComesBack) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string out = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_raop._tcp"}, out);
  bonjour_t& b = bonjour_t::instance();
  ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Room", 50000)));
  ASSERT_TRUE(saw(out, "added A1B2C3D4E5F6@Room._raop._tcp.local. 50000 " +
                           txt_hex({"tp=UDP", "ft=0x4A7FFFF7", "pk=" + pk_text(), "vs=200.54", "vv=2",
                                    "am=AppleTV2,1", "sf=0x44", "da=true", "et=0,3,5", "md=0,1,2",
                                    "cn=0,1,2,3", "vn=65537"})));
  lab.kill_avahi();
  EXPECT_TRUE(tqn::test::wait_until([] {
    return common_test::problem_log().find("bonjour register callback: -65537, ") != std::string::npos;
  })) << common_test::problem_log();
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  EXPECT_EQ(b.stop_at_service(), 0);
  EXPECT_FALSE(b.at_holds_reference());
  ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Room", 50000)));
  // Registered again: the new responder confirms it (zeroconf may still hold the old entry,
  // since a killed responder says no goodbye).
  EXPECT_EQ(count_in(common_test::problem_log(), "register at service: 0"), 2u);
  EXPECT_TRUE(tqn::test::wait_until([&] {
    return count_in(common_test::problem_log(), "bonjour register callback: 0, ") >= 2;
  }, 60)) << common_test::problem_log();
  EXPECT_EQ(b.stop_at_service(), 0);
}

// The test queue the browse events are posted to.
struct event_queue {
  std::mutex mu;
  std::vector<std::unique_ptr<dnssd_service_event>> events;
  static void post(void* context, dnssd_service_event* ev) {
    auto* q = static_cast<event_queue*>(context);
    std::lock_guard<std::mutex> l(q->mu);
    q->events.emplace_back(ev);
  }
  dnssd_service_event* find(const std::string& name) {
    std::lock_guard<std::mutex> l(mu);
    for (auto& e : events) {
      if (e->added && e->service_name == name) return e.get();
    }
    return nullptr;
  }
};

// Browse finds what zeroconf publishes on the peer side; resolve and the record query read it.
TEST_F(DnssdLab, BrowseResolveAndQueryAPeerService) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string out = tqn::test::peer_dir("zc") + "/publish.out";
  lab.zeroconf({"publish", "Peer Svc", "_peer._tcp", "4321", "peerhost", "03613d6205783d797a31"}, out);
  ASSERT_TRUE(saw(out, "published")) << tqn::test::read_file(out + ".err");
  event_queue queue;
  dnssd_set_post_hook(&event_queue::post);
  bonjour_t& b = bonjour_t::instance();
  ASSERT_TRUE(b.browse("_peer._tcp", &queue));
  dnssd_service_event* ev = nullptr;
  ASSERT_TRUE(tqn::test::wait_until([&] { return (ev = queue.find("Peer Svc")) != nullptr; }, 60));
  EXPECT_EQ(ev->type, "_peer._tcp.");
  EXPECT_EQ(ev->domain, "local.");

  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(ev->resolve([&](const std::string& h, uint16_t p) {
    host = h;
    port = p;
    return true;
  }));
  EXPECT_EQ(host, "peerhost.local.");
  EXPECT_EQ(port, 4321);
  // The TXT bytes as published, in the order the responder keeps its strings.
  EXPECT_EQ(ev->txt.size(), 10u);
  EXPECT_NE(ev->txt.find(std::string("\x03" "a=b")), std::string::npos);
  EXPECT_NE(ev->txt.find(std::string("\x05" "x=yz1")), std::string::npos);
  EXPECT_EQ(ev->full_name, "Peer\\032Svc._peer._tcp.local.");

  ASSERT_TRUE(ev->query_address());
  EXPECT_TRUE(tqn::test::wait_until([&] {
    tqn::auto_lock<tqn::thread_mutex_recursive> hold(ev->get_lock());
    return ev->host_name == "peerhost.local";
  }, 60));
  b.stop_browse();
  dnssd_set_post_hook(nullptr);
}

// The real client library with no bus where DBUS_SYSTEM_BUS_ADDRESS points: 50 attempts on the
// fake clock, then false.
TEST(DnssdNoBus, FiftyAttemptsThenFalse) {
  skylent_test::install_app_doubles();
  common_test::fresh_larkel();
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  // The bus library reads the system bus's address once per process and keeps it: this case
  // names the address the labs of the other cases use (the same folder), with no bus behind it.
  const std::string no_bus = "unix:path=" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/lab/system_bus_socket";
  tqn::test::env_pin bus("DBUS_SYSTEM_BUS_ADDRESS", no_bus.c_str());
  tqn::test::env_pin nowarn("AVAHI_COMPAT_NOWARN", "1");
  bonjour_t& b = bonjour_t::instance();
  ASSERT_NE(b.library(), nullptr);
  plat::clock::fake_clock clock;
  std::atomic<bool> done{false};
  std::thread advancer([&] {
    while (!done) {
      clock.advance_ms(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool ok = b.start_ap_service(record("A1:B2:C3:D4:E5:F6", "Room", 7000));
  done = true;
  advancer.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(count_in(common_test::problem_log(), "dns register service: "), 50u);
  EXPECT_FALSE(b.ap_running());
  EXPECT_FALSE(b.ap_holds_reference());
}

}  // namespace
