// DNS-SD advertising against a scripted client library (a symbol table registered as
// "dnssd.dll"); the TXT record calls come from the real client library. No daemon is involved:
// the bus named is a private path where nothing listens.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/clock/clock.h"
#include "platform/dnssd/dnssd.h"
#include "platform/module/module.h"
#include "platform/net/net.h"
#include "skylent/base/bonjour.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/app_doubles.h"
#include "tools/testing/wait.h"

namespace {

using reply_fn = void (*)(void*, uint32_t, int32_t, const char*, const char*, const char*, void*);

// Stands in for the library's service reference. fds[0] is the client's end, handed out by
// fake_sock_fd and read by fake_process; fds[1] is the daemon's end, where fake_register leaves
// its one answer byte. The object is heap-allocated by fake_register and belongs to the caller
// until fake_deallocate.
struct fake_ref {
  int fds[2] = {-1, -1};
  reply_fn reply = nullptr;
  std::string name;
};

// One call as the library saw it, with null pointers made visible as text so that a null domain
// and an empty one stay distinguishable. The port is kept as passed, in network byte order, and
// txt is the raw record including its length bytes.
struct registration {
  std::string name;  // "(null)" for a null name
  std::string type;
  std::string domain;
  uint16_t port = 0;
  std::string txt;
  uint64_t at_us = 0;
};

// Shared by the test thread and the threads that call the double. The mutex guards the call list;
// live is atomic because fake_deallocate changes it without the lock. A nonzero result makes
// fake_register refuse. The last pointer can be followed while its registration still stands,
// since deallocation does not reset it.
struct script_t {
  std::mutex mu;
  std::vector<registration> calls;
  int32_t result = 0;
  std::atomic<int> live{0};
  fake_ref* last = nullptr;
};
script_t g;

int32_t fake_register(void** ref, uint32_t, uint32_t, const char* name, const char* type,
                      const char* domain, const char*, uint16_t port, uint16_t len, const void* txt,
                      reply_fn reply, void*) {
  std::lock_guard<std::mutex> l(g.mu);
  // The TXT record is copied by its length, not as a C string, because it is a run of
  // length-prefixed strings. The time comes from the platform clock, so under a fake clock the
  // gaps between attempts are measured in fake time.
  registration r{name ? name : "(null)", type ? type : "(null)", domain ? domain : "(null)",
                 port, std::string(static_cast<const char*>(txt), len), plat::clock::monotonic_us()};
  // Recorded before the scripted result is looked at, so that refused attempts are counted too;
  // the retry case depends on finding all 50 of them.
  g.calls.push_back(r);
  if (g.result != 0) return g.result;
  auto* f = new fake_ref;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, f->fds) != 0) {
    delete f;
    return -65537;
  }
  // The callback is kept but its context argument is dropped; fake_process passes null in its
  // place.
  f->reply = reply;
  f->name = r.name;
  ++g.live;
  g.last = f;
  *ref = f;
  // The daemon's answer is waiting on the socket.
  (void)!write(f->fds[1], "x", 1);
  return 0;
}
// Closes both ends of the pair and lowers live. A live count of 0 at the end of a case therefore
// shows that every reference handed out was released.
void fake_deallocate(void* ref) {
  auto* f = static_cast<fake_ref*>(ref);
  close(f->fds[0]);
  close(f->fds[1]);
  delete f;
  --g.live;
}
int fake_sock_fd(void* ref) { return static_cast<fake_ref*>(ref)->fds[0]; }
// Takes one byte, so it succeeds once per registration: fake_register wrote a single "x". After
// that byte, a shutdown of the socket makes read return 0 and the call fails without invoking the
// callback. The reply names the RAOP type whichever service was registered.
int32_t fake_process(void* ref) {
  auto* f = static_cast<fake_ref*>(ref);
  char c;
  if (read(f->fds[0], &c, 1) != 1) return -65537;
  // Flags 2 and error 0. The log line the RAOP case waits for shows them the other way round, as
  // "0, 2, name".
  f->reply(ref, 2, 0, f->name.c_str(), "_raop._tcp.", "local.", nullptr);
  return 0;
}

class BonjourDouble : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skylent_test::install_app_doubles();
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS",
             ("unix:path=" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-bus").c_str(), 1);
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    // Has to be registered before the first bonjour_t::instance() of the process, because the
    // object keeps the functions it binds then. Later cases share these entries and change their
    // behaviour through g.
    plat::module::register_builtin(
        "dnssd.dll", {{"DNSServiceRegister", reinterpret_cast<void*>(&fake_register)},
                      {"DNSServiceRefDeallocate", reinterpret_cast<void*>(&fake_deallocate)},
                      {"DNSServiceRefSockFD", reinterpret_cast<void*>(&fake_sock_fd)},
                      {"DNSServiceProcessResult", reinterpret_cast<void*>(&fake_process)}});
  }
  // The double's script and the problem log are the process's: each test starts with no calls
  // and an empty log.
  void SetUp() override {
    common_test::fresh_larkel();
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    std::lock_guard<std::mutex> l(g.mu);
    g.calls.clear();
    g.result = 0;
    g.last = nullptr;
  }
  // A case that stopped early leaves no registration running for the next.
  void TearDown() override {
    // Stopping also matters for correctness of the next case: a start while a registration runs
    // reports success without calling the library, so that case would find no recorded call.
    bonjour_t::instance().stop_ap_service();
    bonjour_t::instance().stop_at_service();
  }
  // Builds a zeroed record, so unused bytes are 0 and snprintf cuts overlong names with a
  // terminator. The key is the pattern i * 7 + 1, from 1 up to 31 * 7 + 1 = 218, which fits a byte
  // and which pk_text repeats as hex. Bit 0 of flags decides whether the RAOP record carries "md".
  static sk_bonjour_record record(const char* mac, const char* name, uint32_t flags = 1) {
    sk_bonjour_record r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.mac, sizeof r.mac, "%s", mac);
    std::snprintf(r.service_name, sizeof r.service_name, "%s", name);
    for (int i = 0; i < 32; ++i) r.public_key[i] = static_cast<uint8_t>(i * 7 + 1);
    r.port = htons(7000);
    r.flags = flags;
    return r;
  }
  static std::vector<registration> calls() {
    std::lock_guard<std::mutex> l(g.mu);
    return g.calls;
  }
  // Counts occurrences in the whole problem log, which SetUp empties. It reads the log afresh on
  // each call, so it can serve as a condition to poll while another thread is still writing.
  static size_t count_log(const std::string& part) {
    const std::string text = common_test::problem_log();
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// Encodes strings the way a DNS TXT record stores them, one length byte before each: "vv=2"
// becomes the byte 4 and then its four characters. The length has to fit one byte, so a string may
// have at most 255.
std::string txt_of(const std::vector<std::string>& strings) {
  std::string out;
  for (const auto& s : strings) {
    out += static_cast<char>(s.size());
    out += s;
  }
  return out;
}


// The hex form of the key pattern in record(): bytes 1, 8, 15 up to 218 give "01080f" up to "da",
// 64 digits in all. The two formulas must change together.
std::string pk_text() {
  std::string out;
  char two[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(i * 7 + 1));
    out += two;
  }
  return out;
}

TEST_F(BonjourDouble, RaopRecordNameAndTxtBytes) {
  bonjour_t& b = bonjour_t::instance();
  ASSERT_NE(b.library(), nullptr);
  for (uint32_t flags : {1u, 0u}) {
    g.calls.clear();
    ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Room 1", flags)));
    auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "A1B2C3D4E5F6@Room 1");
    EXPECT_EQ(c[0].type, "_raop._tcp");
    EXPECT_EQ(c[0].domain, "");
    EXPECT_EQ(c[0].port, htons(7000));
    std::vector<std::string> want = {"tp=UDP", "ft=0x4A7FFFF7", "pk=" + pk_text(), "vs=200.54",
                                     "vv=2", "am=AppleTV2,1", "sf=0x44", "da=true", "et=0,3,5"};
    // The strings are compared as one block of bytes, so the position counts: "md" belongs after
    // "et" and before "cn".
    if (flags & 1) want.push_back("md=0,1,2");
    want.push_back("cn=0,1,2,3");
    want.push_back("vn=65537");
    EXPECT_EQ(c[0].txt, txt_of(want));
    // "md=0,1,2" takes 8 characters and a length byte, which is the difference of 9 between 163
    // and 172.
    EXPECT_EQ(c[0].txt.size(), (flags & 1) ? 172u : 163u);
    // A second start without a stop registers nothing.
    EXPECT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Other", flags)));
    EXPECT_EQ(calls().size(), 1u);
    // The event thread handles the daemon's answer.
    EXPECT_TRUE(tqn::test::wait_until([&] { return count_log("bonjour register callback: 0, 2, A1B2C3D4E5F6@Room 1") >= 1; }));
    // Stop ends the event thread and releases the reference. Without it the second pass of the
    // loop would count as a start while running and record nothing.
    EXPECT_EQ(b.stop_at_service(), 0);
    EXPECT_FALSE(b.at_running());
    EXPECT_FALSE(b.at_holds_reference());
    EXPECT_EQ(g.live.load(), 0);
  }
}

TEST_F(BonjourDouble, AirPlayPairsGrowOnlyWithRegistrations) {
  bonjour_t& b = bonjour_t::instance();
  // The list keeps the pairs of every registration of the process: this case's come after
  // those of the cases before it.
  const size_t before = b.ap_txt_pairs().size();
  ASSERT_TRUE(b.start_ap_service(record("A1:B2:C3:D4:E5:F6", "Room")));
  auto c = calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].type, "_airplay._tcp");
  // AirPlay passes a null domain where the RAOP start passes an empty string.
  EXPECT_EQ(c[0].domain, "(null)");
  const std::vector<std::string> first = {"deviceid=A1:B2:C3:D4:E5:F6", "features=0x4A7FFFF7",
                                          "model=AppleTV2,1", "srcvers=200.54", "pk=" + pk_text(),
                                          "vv=2", "flags=0x44"};
  EXPECT_EQ(c[0].txt, txt_of(first));
  // With a length byte each, the strings take 27 + 20 + 17 + 15 + 68 + 5 + 11 = 163 bytes.
  EXPECT_EQ(c[0].txt.size(), 163u);
  // Running: nothing registered, no pairs appended.
  EXPECT_TRUE(b.start_ap_service(record("11:22:33:44:55:66", "Room")));
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_EQ(b.ap_txt_pairs().size(), before + 7);

  EXPECT_EQ(b.stop_ap_service(), 0);
  ASSERT_TRUE(b.start_ap_service(record("11:22:33:44:55:66", "Room")));
  c = calls();
  ASSERT_EQ(c.size(), 2u);
  // Only the device id differs between the two records. Although the pair list now holds both
  // sets, the TXT record must not repeat a key.
  std::vector<std::string> second = first;
  second[0] = "deviceid=11:22:33:44:55:66";
  EXPECT_EQ(c[1].txt, txt_of(second));  // each key once, the newest values
  const auto pairs = b.ap_txt_pairs();
  ASSERT_EQ(pairs.size(), before + 14);
  // The device id is the first of the seven pairs of a registration, so the two ids sit exactly
  // seven entries apart. The older set is still there unchanged.
  EXPECT_EQ(pairs[before].second, "A1:B2:C3:D4:E5:F6");
  EXPECT_EQ(pairs[before + 7].second, "11:22:33:44:55:66");
  EXPECT_EQ(b.stop_ap_service(), 0);
  EXPECT_EQ(g.live.load(), 0);
}

// Names reach the library as valid UTF-8 labels of at most 63 bytes; an empty name as none.
TEST_F(BonjourDouble, ServiceNamesAreValidLabels) {
  bonjour_t& b = bonjour_t::instance();
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xE6\x97\xA5";  // 60 bytes of three-byte characters
  const std::string long_name(127, 'n');
  // Names and the AirPlay label expected for them. In the second one 0xFF can't occur in UTF-8,
  // and 0xC3 opens a two-byte character that "(" does not continue; each becomes the three bytes
  // of U+FFFD and "(" is kept. The 127 letters are cut to 63, while the 60 bytes of wide
  // characters fit as they are.
  struct case_t {
    std::string name;
    std::string ap_name;
  } cases[] = {
      {wide, wide},
      {"bad\xFF\xC3(name", "bad\xEF\xBF\xBD\xEF\xBF\xBD(name"},
      {long_name, std::string(63, 'n')},
      {"", "(null)"},
  };
  for (const auto& c : cases) {
    g.calls.clear();
    ASSERT_TRUE(b.start_ap_service(record("A1:B2:C3:D4:E5:F6", c.name.c_str())));
    ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", c.name.c_str())));
    const auto got = calls();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, c.ap_name);
    EXPECT_LE(got[1].name.size(), 63u);
    // RAOP puts 13 bytes of "MAC@" before the name, so the wide name grows from 60 to 73 bytes and
    // has to be cut although the AirPlay label was not. Sixteen characters give 61 bytes; a
    // seventeenth would make 64.
    EXPECT_EQ(got[1].name, dnssd_label("A1B2C3D4E5F6@" + c.name));
    EXPECT_EQ(b.stop_ap_service(), 0);
    EXPECT_EQ(b.stop_at_service(), 0);
  }
  // Cut at a character boundary: 13 bytes of "MAC@" then whole three-byte characters.
  EXPECT_EQ(dnssd_label("A1B2C3D4E5F6@" + wide).size(), 13u + 16u * 3u);
}

TEST_F(BonjourDouble, FailingRegistrationRetriesOnTheFakeClock) {
  plat::clock::fake_clock clock;
  g.result = -65537;
  bonjour_t& b = bonjour_t::instance();
  std::atomic<bool> done{false};
  // The start blocks its caller while it waits between attempts, so another thread has to move the
  // clock. Each real millisecond advances it by 100, which turns several seconds of retrying into
  // a short run.
  std::thread advancer([&] {
    while (!done) {
      clock.advance_ms(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool ok = b.start_at_service(record("A1B2C3D4E5F6", "Room"));
  // Must be set before the join, since the flag is what ends the advancer's loop.
  done = true;
  advancer.join();
  g.result = 0;
  EXPECT_FALSE(ok);
  const auto c = calls();
  ASSERT_EQ(c.size(), 50u);
  // At least 100 ms of fake time between neighbouring attempts, in microseconds. Fifty attempts
  // have 49 gaps, so the start gives up after no less than 4.9 s on that clock.
  for (size_t i = 1; i < c.size(); ++i) EXPECT_GE(c[i].at_us - c[i - 1].at_us, 100000u) << i;
  EXPECT_EQ(count_log("dns register service: -65537"), 50u);
  EXPECT_FALSE(b.at_running());
  EXPECT_FALSE(b.at_holds_reference());
  EXPECT_EQ(g.live.load(), 0);
}

// The daemon's connection closes: logged once, the thread ends, the reference stays until a
// stop or a new RAOP start replaces it (without a leak).
TEST_F(BonjourDouble, ClosedConnection) {
  bonjour_t& b = bonjour_t::instance();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(b.start_at_service(record("A1B2C3D4E5F6", "Room")));
    // Also 1 in the second round: the new start has released the reference left over from the
    // first, otherwise two would be alive.
    EXPECT_EQ(g.live.load(), 1);
    // Lets the event thread consume the daemon's answer first, so that the shutdown below is the
    // next thing it meets. The log is not emptied between rounds, hence round + 1.
    ASSERT_TRUE(tqn::test::wait_until([&] { return count_log("get dns service result: 0") >= static_cast<size_t>(round + 1); }));
    // Shutdown instead of close: the event thread wakes to an end of stream, while the descriptor
    // stays valid for fake_deallocate to close later.
    shutdown(g.last->fds[0], SHUT_RDWR);
    ASSERT_TRUE(tqn::test::wait_until([&] { return !b.at_running(); }));
    EXPECT_EQ(count_log("DNS-SD closed the connection!"), static_cast<size_t>(round + 1));
    EXPECT_TRUE(b.at_holds_reference());
    if (round == 0) {
      // A start in this state registers anew, releasing the old reference first.
      continue;
    }
    EXPECT_EQ(b.stop_at_service(), 0);
    EXPECT_FALSE(b.at_holds_reference());
  }
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(g.live.load(), 0);
}

// The library is bound once per process, when the object is first used: the tests of that first
// use run in a process of their own (the program re-run for this test alone).
void bonjour_first_use_in_a_fresh_process(void (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// With no bus address in the environment both starts fail, and neither library may end up loaded.
// The variable is cleared before the object is first used, because the binding is decided at that
// point. A stop with nothing started still returns 0.
void bonjour_host_bus_loads_nothing() {
  skylent_test::install_app_doubles();
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  bonjour_t& b = bonjour_t::instance();
  sk_bonjour_record r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.mac, sizeof r.mac, "A1B2C3D4E5F6");
  EXPECT_FALSE(b.start_at_service(r));
  EXPECT_FALSE(b.start_ap_service(r));
  EXPECT_EQ(b.library(), nullptr);
  EXPECT_EQ(plat::module::find_loaded("dnssd.dll"), nullptr);
  EXPECT_EQ(plat::module::find_loaded("Brevlo.dll"), nullptr);
  EXPECT_EQ(b.stop_at_service(), 0);
}

TEST(BonjourNoBus, HostBusLoadsNothing) { bonjour_first_use_in_a_fresh_process(&bonjour_host_bus_loads_nothing); }

TEST(DnsName, ReadsBoundedNames) {
  auto name = [](std::vector<uint8_t> d, size_t offset) {
    return dnssd_read_dns_name(d.data(), d.size(), offset);
  };
  EXPECT_EQ(name({0, 0, 0, 0, 0, 0, 4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0}, 6), "host.local");
  // A pointer back to "local" inside the target name.
  EXPECT_EQ(name({1, 'a', 5, 'l', 'o', 'c', 'a', 'l', 0, 1, 'b', 0xC0, 2}, 0), "a.local");
  // The top two bits of 0xC0 mark a compression pointer and the rest is an offset from the start
  // of the data. Reading takes "b", jumps to offset 4, finds length 5 there and continues with
  // "local".
  EXPECT_EQ(name({1, 'b', 0xC0, 4, 5, 'l', 'o', 'c', 'a', 'l', 0}, 0), "b.local");
  EXPECT_EQ(name({4, 'h', 'o'}, 0), "");             // label past the data
  EXPECT_EQ(name({1, 'a'}, 0), "");                  // no terminator
  EXPECT_EQ(name({0xC0, 0}, 0), "");                 // a pointer to itself
  EXPECT_EQ(name({1, 'a', 0xC0, 0}, 0), "");          // a loop
  EXPECT_EQ(name({0xC0}, 0), "");                    // half a pointer
  EXPECT_EQ(name({0xC0, 0x40}, 0), "");              // a pointer past the data
  EXPECT_EQ(name({}, 0), "");
  std::vector<uint8_t> long_name;
  // Labels of 63 bytes are the longest allowed, so each one is valid by itself. With its length
  // byte a label takes 64, and five of them plus the terminator make 321, so the limit on the
  // whole name has to refuse it.
  for (int i = 0; i < 5; ++i) {
    long_name.push_back(63);
    long_name.insert(long_name.end(), 63, 'x');
  }
  long_name.push_back(0);
  EXPECT_EQ(name(long_name, 0), "");  // more than 255 bytes
}

// One identity: the map a server hands the protocol object is the AirPlay TXT pairs plus
// "srvname"; /info and /server-info then tell the sender the advertised deviceid and key.
TEST_F(BonjourDouble, DeviceInformationCarriesTheAdvertisedIdentity) {
  bonjour_t& b = bonjour_t::instance();
  std::vector<uint8_t> seed(32, 9);
  sk_bonjour_record r = record("A1:B2:C3:D4:E5:F6", "Room");
  // Comes before the start because the record carries the key into the "pk" pair, and /info is
  // later held to that same key.
  ASSERT_TRUE(set_identity(seed.data(), r.public_key, false));
  ASSERT_TRUE(b.start_ap_service(r));
  tqn::header_map_t map;
  // The list may still hold pairs from earlier cases. Assigning them in order lets the newest
  // value of each key win, which leaves this registration's device id and key in the map.
  for (const auto& p : b.ap_txt_pairs()) map[p.first] = p.second;
  map["srvname"] = "Room";
  air_negotiation p;
  p.attach(&map, nullptr, 0);
  tqn::header_map_t h{{"MOTHEDS", "GET /server-info HTTP/1.1"}, {"CSeq", "1"}};
  char out[air_negotiation::kResponseCapacity];
  int32_t n = sizeof out;
  ASSERT_EQ(p.handle_headers(h, "", 0, out, &n), 0);
  EXPECT_NE(std::string(out, static_cast<size_t>(n)).find("<key>deviceid</key><string>A1:B2:C3:D4:E5:F6</string>"),
            std::string::npos);
  h["MOTHEDS"] = "GET /info RTSP/1.0";
  // The length is capacity on the way in and reply size on the way out, so it is set back before
  // the second request.
  n = sizeof out;
  ASSERT_EQ(p.handle_headers(h, "", 0, out, &n), 0);
  const std::string reply(out, static_cast<size_t>(n));
  const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  const boost::any info = Plist::parse(body.data(), static_cast<int64_t>(body.size()));
  const auto& d = boost::any_cast<const Plist::Dictionary&>(info);
  EXPECT_EQ(boost::any_cast<std::string>(d.at("deviceID")), "A1:B2:C3:D4:E5:F6");
  EXPECT_EQ(boost::any_cast<std::string>(d.at("name")), "Room");
  const auto& pk_text = boost::any_cast<const Plist::Data&>(d.at("pk"));
  // The parsed value still holds base64 text, so it is decoded before its length is compared with
  // the 32 bytes of a key.
  const Plist::Data pk = Plist::base64_decode(pk_text.data(), pk_text.size());
  ASSERT_EQ(pk.size(), 32u);
  std::string hex_pk;
  char two[3];
  for (char c : pk) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // print eight digits instead of two.
    std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(c));
    hex_pk += two;
  }
  EXPECT_EQ(hex_pk, map["pk"]);
  EXPECT_EQ(b.stop_ap_service(), 0);
}

// A library without the register call: every start fails at once with -65544, no attempt made.
void bonjour_missing_entry_fails_at_once() {
  skylent_test::install_app_doubles();
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS",
           ("unix:path=" + std::string(std::getenv("XDG_RUNTIME_DIR")) + "/no-bus").c_str(), 1);
  // One entry is enough for the library to count as loaded, so the starts below fail for the
  // missing register call and not for a missing library.
  plat::module::register_builtin(
      "dnssd.dll", {{"DNSServiceRefDeallocate", reinterpret_cast<void*>(&fake_deallocate)}});
  bonjour_t& b = bonjour_t::instance();
  ASSERT_NE(b.library(), nullptr);
  sk_bonjour_record r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.mac, sizeof r.mac, "A1B2C3D4E5F6");
  EXPECT_FALSE(b.start_at_service(r));
  EXPECT_FALSE(b.start_ap_service(r));
  const std::string log = common_test::problem_log();
  EXPECT_NE(log.find("register at service: -65544"), std::string::npos) << log;
  EXPECT_NE(log.find("register ap service: -65544"), std::string::npos) << log;
  // This is the line the retry case finds once per attempt; its absence shows that the retry loop
  // was not entered.
  EXPECT_EQ(log.find("dns register service:"), std::string::npos);
  EXPECT_FALSE(b.at_running());
  EXPECT_EQ(b.stop_at_service(), 0);
}

TEST(BonjourMissingEntry, StartFailsAtOnce) { bonjour_first_use_in_a_fresh_process(&bonjour_missing_entry_fails_at_once); }

// The socket holder over loopback: connect by name, send everything, wait, receive; a datagram
// socket "connects" by binding.
TEST(DnsSocket, StreamAndDatagramOverLoopback) {
  plat::net::startup();
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 1 lets the connect below finish before accept is called, so one thread can do
  // both in turn. The port was left at 0 for the system to choose and is read back with
  // getsockname.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t n = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);

  dns_socket_t s;
  EXPECT_EQ(s.wait_readable(0), -1);  // no socket yet
  EXPECT_FALSE(s.send_all("x", 1));
  ASSERT_TRUE(s.connect("127.0.0.1", ntohs(a.sin_port), AF_INET));
  EXPECT_EQ(s.type, SOCK_STREAM);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // One mebibyte, meant to be more than the socket takes in one go. On the non-blocking socket
  // send_all then has to cope with partial writes, and the peer must be drained by another thread
  // meanwhile.
  const std::string big(1 << 20, 'q');
  std::thread reader([&] {
    std::string got;
    char buf[65536];
    while (got.size() < big.size()) {
      const ssize_t r = read(peer, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    EXPECT_EQ(got, big);
    (void)!write(peer, "ok", 2);
  });
  ASSERT_TRUE(s.set_blocking(false));
  EXPECT_TRUE(s.send_all(big.data(), big.size()));
  // The reader writes "ok" before it ends, so after the join the answer is already on its way and
  // the wait below has something to return for.
  reader.join();
  EXPECT_EQ(s.wait_readable(-1), 1);
  char reply[4] = {};
  EXPECT_EQ(s.receive(reply, sizeof reply), 2);
  EXPECT_STREQ(reply, "ok");
  s.close();
  EXPECT_EQ(s.fd, -1);
  close(peer);
  close(listener);

  dns_socket_t d;
  ASSERT_TRUE(d.make(SOCK_DGRAM, AF_INET));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free one. The nonzero port read back afterwards shows that the
  // socket was really bound.
  ASSERT_TRUE(d.connect(reinterpret_cast<sockaddr*>(&any), sizeof any));
  n = sizeof any;
  getsockname(d.fd, reinterpret_cast<sockaddr*>(&any), &n);
  EXPECT_NE(any.sin_port, 0);
  // The destination is the socket's own bound address, so one socket serves as both sender and
  // receiver.
  EXPECT_TRUE(d.send_all_to("ping", 4, reinterpret_cast<sockaddr*>(&any), sizeof any));
  EXPECT_EQ(d.wait_readable(-1), 1);
  char dg[8] = {};
  EXPECT_EQ(d.receive(dg, sizeof dg), 4);
  // The cast selects the overload that takes a host name; a null name is refused.
  EXPECT_FALSE(dns_socket_t().connect(static_cast<const char*>(nullptr), 1));
}

}  // namespace
