// The room stand-in drives a real Skylent: each test case its own process in its own network
// namespace, with the lab's private bus and avahi-daemon (tools/airplay/lab.sh) and zeroconf on
// the peer side, so nothing is advertised beyond the lab.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/tests/problem_log.h"
#include "platform/os/os.h"
#include "skylent/server/tests/air_lab.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

// What Skylent logs when it finds no DNS-SD responder and runs undiscoverable.
constexpr const char* kNotDiscoverable = "] no DNS-SD responder is running (start avahi-daemon): the receiver is not discoverable";

using tqn::test::peer_t;

class RoomSkylent : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every case's receiver writes the same problem log (this process holds none of it): each
    // case starts without the log folder and reads only what its own receiver wrote.
    std::error_code ec;
    std::filesystem::remove_all(common_test::larkel_dir(), ec);
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lab.ok());
    ASSERT_TRUE(lab.start_bus()) << tqn::test::read_file(lab.dir() + "/bus.err");
  }
  // Waits until the file holds the text.
  static bool saw(const std::string& file, const std::string& text) {
    return tqn::test::wait_until([&] { return tqn::test::read_file(file).find(text) != std::string::npos; }, 120);
  }
  std::unique_ptr<peer_t> room(const std::vector<std::string>& switches, const std::string& out) {
    std::vector<std::string> args{"--skylent=" SKYLENT_PROGRAM};
    args.insert(args.end(), switches.begin(), switches.end());
    return std::make_unique<peer_t>(ROOM_PROGRAM, args, out, out + ".err");
  }
  static int exit_code(peer_t& p) {
    const int s = p.exit_status();
    return s >= 0 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  skylent_test::air_lab lab;
};

TEST_F(RoomSkylent, DrivesAReceiverThatAdvertisesInTheLabAndEndsCleanly) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string zc = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, zc);
  const std::string out = tqn::test::peer_dir("room") + "/room.out";
  const std::string secret = "Pw-Sec7";
  // An authentication code and a key of recognisable bytes as well.
  const std::string auth = "AuthCode-5511";
  std::string auth_hex, key_hex;
  for (char c : auth + std::string(1, '\0')) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    auth_hex += two;
  }
  for (int i = 0; i < 128; ++i) key_hex += "4b";          // 'K' x 128
  key_hex += "10000000";                                  // key length 16
  for (int i = 0; i < 128; ++i) key_hex += "56";          // 'V' x 128
  key_hex += "10000000";                                  // IV length 16
  auto r = room({"--pass-type=1", "--password=" + secret, "--caps=55:" + auth_hex, "--caps=62:" + key_hex,
                 "--out=" + tqn::test::peer_dir("room") + "/run"}, out);
  ASSERT_TRUE(r->started());
  const std::string name = "Dovena-" + plat::os::user_name();
  ASSERT_TRUE(saw(out, "room: 773 service: wifi \"\" name \"" + name.substr(0, 62) + "\" password length 7"))
      << tqn::test::read_file(out) << tqn::test::read_file(out + ".err");
  const std::string text = tqn::test::read_file(out);
  EXPECT_NE(text.find("room: skylent is ready"), std::string::npos);
  EXPECT_NE(text.find("room: 769 created: skylent pid "), std::string::npos);
  EXPECT_NE(text.find("room: 770 started: main window "), std::string::npos);
  EXPECT_NE(text.find("room: 772 start result 1"), std::string::npos);
  // Both services are seen on the peer side under the receiver's name.
  EXPECT_TRUE(saw(zc, "added " + name + "._airplay._tcp.local. 7000 ")) << tqn::test::read_file(zc);
  EXPECT_TRUE(saw(zc, "@" + name + "._raop._tcp.local. 50000 ")) << tqn::test::read_file(zc);
  // Ctrl-C: stop, destroy, the exit event, Skylent's end.
  ASSERT_TRUE(r->signal(SIGINT));
  ASSERT_TRUE(r->wait_exit(120));
  EXPECT_EQ(exit_code(*r), 0) << tqn::test::read_file(out);
  const std::string all = tqn::test::read_file(out);
  EXPECT_NE(all.find("room: stop: 1"), std::string::npos) << all;
  EXPECT_NE(all.find("room: destroy: 1"), std::string::npos);
  EXPECT_NE(all.find("room: skylent ended: 0"), std::string::npos);
  EXPECT_TRUE(saw(zc, "removed " + name + "._airplay._tcp.local.")) << tqn::test::read_file(zc);
  EXPECT_NE(common_test::problem_log().find("] skylent exe quit: 0\r\n"), std::string::npos);
  // avahi-daemon answered on the lab's bus: no responder of Skylent's own was started.
  EXPECT_EQ(common_test::problem_log().find("start own bonjour server."), std::string::npos);
  EXPECT_EQ(common_test::problem_log().find(kNotDiscoverable), std::string::npos);
  // The password is in neither the log folder nor what Skylent and the room printed.
  for (const std::string& s : {secret, auth, std::string(16, 'K'), std::string(16, 'V')}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(common_test::larkel_dir())) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(tqn::test::read_file(e.path().string()).find(s), std::string::npos) << e.path() << " " << s;
    }
    EXPECT_EQ(all.find(s), std::string::npos) << s;
    EXPECT_EQ(tqn::test::read_file(out + ".err").find(s), std::string::npos) << s;
  }
}

TEST_F(RoomSkylent, ASecondClientsDeathRunsDownOnlyItsInstance) {
  const size_t log_start = common_test::problem_log().size();
  auto log = [log_start] { return common_test::problem_log().substr(log_start); };
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string out_a = tqn::test::peer_dir("a") + "/room.out";
  auto a = room({}, out_a);
  ASSERT_TRUE(saw(out_a, "room: 772 start result 1")) << tqn::test::read_file(out_a);
  const std::string text = tqn::test::read_file(out_a);
  const size_t at = text.find("room: started skylent, pid ");
  ASSERT_NE(at, std::string::npos);
  const std::string pid = text.substr(at + 27, text.find('\n', at) - at - 27);
  // B attaches to the same Skylent with an instance of its own, then dies.
  const std::string out_b = tqn::test::peer_dir("b") + "/room.out";
  auto b = room({"--attach=" + pid, "--instance=2", "--create-only"}, out_b);
  ASSERT_TRUE(saw(out_b, "room: create: instance made")) << tqn::test::read_file(out_b);
  ASSERT_TRUE(saw(out_b, "room: 769 created: skylent pid " + pid));
  ASSERT_TRUE(b->signal(SIGKILL));
  ASSERT_TRUE(b->wait_exit(60));
  ASSERT_TRUE(tqn::test::wait_until([&] { return log().find("rundown: ") != std::string::npos; }, 60));
  // Only B's instance went: Skylent serves A on.
  EXPECT_TRUE(a->running());
  EXPECT_EQ(log().find("skylent exe quit"), std::string::npos);
  ASSERT_TRUE(a->signal(SIGINT));
  ASSERT_TRUE(a->wait_exit(120));
  EXPECT_EQ(exit_code(*a), 0) << tqn::test::read_file(out_a);
  EXPECT_NE(tqn::test::read_file(out_a).find("room: skylent ended: 0"), std::string::npos);
}

TEST_F(RoomSkylent, AnsweringTheCreateMessageWithAFailureGivesNoInstance) {
  const size_t log_start = common_test::problem_log().size();
  // 769 answered -9999 ("not delivered"): Skylent refuses the instance; the room says so and ends.
  const std::string out = tqn::test::peer_dir("room") + "/room.out";
  auto r = room({"--answer=769:-9999"}, out);
  ASSERT_TRUE(r->wait_exit(120));
  EXPECT_EQ(exit_code(*r), 1);
  const std::string text = tqn::test::read_file(out);
  EXPECT_NE(text.find("room: 769 created: skylent pid"), std::string::npos) << text;
  EXPECT_NE(text.find("room: create: failed"), std::string::npos) << text;
  EXPECT_NE(text.find("room: skylent ended: 0"), std::string::npos) << text;
  EXPECT_NE(common_test::problem_log().substr(log_start).find("fail to send back: -9999"), std::string::npos);
  // No avahi-daemon on this private bus: Skylent ran the responder library's stand-in, and said
  // that it cannot be found.
  EXPECT_NE(common_test::problem_log().substr(log_start).find("start own bonjour server."), std::string::npos);
  EXPECT_NE(common_test::problem_log().substr(log_start).find(kNotDiscoverable), std::string::npos);
}

size_t count_in(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// publish(false) alone withdraws both services while the receiver goes on; publish(true) brings
// them back.
TEST_F(RoomSkylent, PublishFalseWithdrawsTheServicesAndPublishTrueBringsThemBack) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string zc = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, zc);
  const std::string out = tqn::test::peer_dir("room") + "/room.out";
  auto r = room({}, out);
  ASSERT_TRUE(saw(out, "room: show: ")) << tqn::test::read_file(out) << tqn::test::read_file(out + ".err");
  const std::string name = ("Dovena-" + plat::os::user_name()).substr(0, 62);
  const std::string ap_added = "added " + name + "._airplay._tcp.local. 7000 ";
  const std::string raop_added = "@" + name + "._raop._tcp.local. 50000 ";
  ASSERT_TRUE(saw(zc, ap_added)) << tqn::test::read_file(zc);
  ASSERT_TRUE(saw(zc, raop_added)) << tqn::test::read_file(zc);

  ASSERT_TRUE(r->signal(SIGUSR1));
  ASSERT_TRUE(saw(out, "room: publish 0: 1")) << tqn::test::read_file(out);
  EXPECT_TRUE(saw(zc, "removed " + name + "._airplay._tcp.local.")) << tqn::test::read_file(zc);
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const std::string t = tqn::test::read_file(zc);
    const size_t at = t.find("removed ");
    return at != std::string::npos && t.find("@" + name + "._raop._tcp.local.", at) != std::string::npos;
  }, 120)) << tqn::test::read_file(zc);
  EXPECT_TRUE(r->running()) << "the receiver goes on unpublished";
  EXPECT_EQ(tqn::test::read_file(out).find("skylent ended"), std::string::npos);

  ASSERT_TRUE(r->signal(SIGUSR2));
  ASSERT_TRUE(saw(out, "room: publish 1: 1")) << tqn::test::read_file(out);
  EXPECT_TRUE(tqn::test::wait_until([&] { return count_in(tqn::test::read_file(zc), ap_added) == 2; }, 120))
      << tqn::test::read_file(zc);

  ASSERT_TRUE(r->signal(SIGINT));
  ASSERT_TRUE(r->wait_exit(120));
  EXPECT_EQ(exit_code(*r), 0) << tqn::test::read_file(out);
}

// Without DBUS_SYSTEM_BUS_ADDRESS the library would reach the host's own bus at its default
// path; here that path is bound to the lab's bus (in a mount namespace of the room's own), so a
// registration would be seen. Without the opt-in, a start with flags 0 advertises nothing; with
// --publish the same set-up advertises, which shows the path really led to the responder.
TEST_F(RoomSkylent, TheDefaultBusPathWithoutTheOptInAdvertisesNothing) {
  ASSERT_TRUE(lab.start_avahi()) << tqn::test::read_file(lab.dir() + "/avahi.err");
  const std::string zc = tqn::test::peer_dir("zc") + "/watch.out";
  lab.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, zc);
  const std::string socket = lab.dir() + "/system_bus_socket";
  // The room and Skylent see a /run of their own whose system bus socket is the lab's.
  const std::string script =
      "mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -p /run/dbus && "
      "ln -s \"$0\" /run/dbus/system_bus_socket && exec env -u DBUS_SYSTEM_BUS_ADDRESS \"$@\"";
  auto start = [&](const std::vector<std::string>& switches, const std::string& out) {
    std::vector<std::string> args{"--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                  socket, ROOM_PROGRAM, "--skylent=" SKYLENT_PROGRAM};
    args.insert(args.end(), switches.begin(), switches.end());
    return std::make_unique<peer_t>(UNSHARE_PATH, args, out, out + ".err");
  };
  const std::string name = ("Dovena-" + plat::os::user_name()).substr(0, 62);
  const std::string ap_added = "added " + name + "._airplay._tcp.local. 7000 ";

  const size_t log_start = common_test::problem_log().size();
  const std::string out1 = tqn::test::peer_dir("unpublished") + "/room.out";
  auto r1 = start({}, out1);
  ASSERT_TRUE(saw(out1, "room: 772 start result 1")) << tqn::test::read_file(out1) << tqn::test::read_file(out1 + ".err");
  EXPECT_TRUE(saw(out1, "room: 773 service: ")) << tqn::test::read_file(out1);
  // The client library was refused: Skylent ran its own responder's stand-in and registered nothing.
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const std::string log = common_test::problem_log().substr(log_start);
    return log.find("register ap service: -65544") != std::string::npos &&
           log.find("register at service: -65544") != std::string::npos;
  }, 120)) << common_test::problem_log().substr(log_start);
  const std::string log1 = common_test::problem_log().substr(log_start);
  EXPECT_NE(log1.find("] publish on the host bus: 0\r\n"), std::string::npos) << log1;
  EXPECT_NE(log1.find("start own bonjour server."), std::string::npos) << log1;
  EXPECT_NE(log1.find(kNotDiscoverable), std::string::npos) << log1;
  ASSERT_TRUE(r1->signal(SIGINT));
  ASSERT_TRUE(r1->wait_exit(120));
  EXPECT_EQ(exit_code(*r1), 0) << tqn::test::read_file(out1);

  const std::string out2 = tqn::test::peer_dir("published") + "/room.out";
  auto r2 = start({"--publish"}, out2);
  ASSERT_TRUE(saw(out2, "room: 772 start result 1")) << tqn::test::read_file(out2) << tqn::test::read_file(out2 + ".err");
  ASSERT_TRUE(saw(zc, ap_added)) << tqn::test::read_file(zc);
  // What zeroconf saw before the published receiver came: nothing of the first one.
  const std::string seen = tqn::test::read_file(zc);
  EXPECT_EQ(count_in(seen, ap_added), 1u) << seen;
  EXPECT_EQ(seen.find("removed " + name), std::string::npos) << seen;
  EXPECT_LT(seen.find(ap_added), seen.size());
  ASSERT_TRUE(r2->signal(SIGINT));
  ASSERT_TRUE(r2->wait_exit(120));
  EXPECT_EQ(exit_code(*r2), 0) << tqn::test::read_file(out2);
}

// A per-sender window needs four numbers and some size; anything else ends the room at once,
// before Skylent is started.
TEST_F(RoomSkylent, RefusesAMalformedRenderWindowRectangle) {
  const std::string dir = tqn::test::peer_dir("room-bad-window");
  int n = 0;
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,0,10,10", "0,0,0,10", "0,0,10,-1", "0,0,10,99999999999"}) {
    const std::string out = dir + "/room" + std::to_string(n++) + ".out";
    auto r = room({std::string("--render-window=") + bad}, out);
    ASSERT_TRUE(r->wait_exit(120)) << bad;
    EXPECT_EQ(exit_code(*r), 2) << bad;
    EXPECT_NE(tqn::test::read_file(out + ".err").find("--render-window"), std::string::npos) << bad;
    EXPECT_EQ(tqn::test::read_file(out).find("started skylent"), std::string::npos) << bad;
  }
}

}  // namespace
