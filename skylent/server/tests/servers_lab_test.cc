// The servers in the receiver's lab (tools/airplay/lab.sh): this test process is the receiver's
// namespace with its own bus and avahi-daemon; the project's test sender runs in the peer
// namespace, finds the services with zeroconf, and talks to the real servers and protocol
// objects. Each test case is its own process with its own lab.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "media/engine/rtp_time.h"
#include "platform/net/socket_ops.h"
#include "skylent/server/server_protocol.h"
#include "skylent/server/servers.h"
#include "skylent/server/tests/air_lab.h"
#include "skylent/server/tests/servers_lab.h"
#include "skylent/server/tests/app_doubles.h"
#include "skylent/server/tests/mirror_clip.h"
#include "skylent/server/tests/recording_player.h"
#include "skylent/server/tests/scripted_protocol.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace {

using skylent_test::ServersLab;
using skylent_test::g_player;

int local_port_of(const std::string& output) {
  const size_t at = output.find("local ");
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 6);
}

// A sender finds both services, pairs and reads GET /info; it is admitted (113) with keep-alive
// on its connection; a second host is refused while it is busy, and so is a mirroring
// connection; its leaving gives 109 and frees the receiver.
TEST_F(ServersLab, SenderFindsPairsAndHoldsTheReceiver) {
  start_all();
  auto* first = sender({"discover", "hold"}, "first");
  ASSERT_TRUE(first->wait_output("holding", 120)) << first->output();
  EXPECT_NE(first->output().find("found raop 10.77.0.1 50000"), std::string::npos) << first->output();
  EXPECT_NE(first->output().find("found airplay 10.77.0.1 7000"), std::string::npos) << first->output();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_admitted) == 1; }));
  EXPECT_EQ(sink_.events()[0].type, 1);
  EXPECT_TRUE(sk_server_state::instance().is_airtune_peer("10.77.0.2"));
  const int port = local_port_of(first->output());
  ASSERT_GT(port, 0) << first->output();
  int fd = -1;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    fd = tqn::test::connected_tcp_fd(50000, static_cast<uint16_t>(port));
    return fd >= 0 && plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE) == 60;
  }));
  EXPECT_EQ(plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);

  ASSERT_TRUE(lab_.add_peer_address("10.77.0.3"));
  auto* second = sender({"discover", "--bind=10.77.0.3"}, "second");
  ASSERT_TRUE(second->wait_exit(120));
  // Refused at once: closed or reset before pairing, depending on when the close met the data.
  EXPECT_NE(second->output().find("fail discover: "), std::string::npos) << second->output();
  EXPECT_EQ(second->output().find("info ok"), std::string::npos) << second->output();
  EXPECT_EQ(sink_.count(sk_event::airtune_admitted), 1u);

  first->close_stdin();
  ASSERT_TRUE(first->wait_exit(60));
  EXPECT_NE(first->output().find("ok discover"), std::string::npos) << first->output();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 1; }));
  EXPECT_FALSE(sk_server_state::instance().is_busy());
}

// The whole mirroring road through the servers: discovery, pairing, fp-setup, SETUP, then the
// clip streamed to the audio/video server's data port; the player receives exactly the clip's
// access units in order with their time stamps, and event 103 comes once.
TEST_F(ServersLab, MirroringThroughTheServers) {
  const std::string clip = tqn::test::tmp_path("clip.h264");
  const std::string clip_bytes = skylent_test::make_mirror_clip(FFMPEG_PATH, clip);
  ASSERT_FALSE(clip_bytes.empty());
  // The sender in the peer namespace reads the clip from a folder it can reach.
  const std::string shared = tqn::test::peer_dir("clip") + "/clip.h264";
  tqn::test::write_file(shared, clip_bytes);
  start_all();
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << std::endl;
  auto* s = sender({"discover", "mirror", shared, "iPhone10,4", "13A452", std::to_string(seed)}, "mirror");
  ASSERT_TRUE(s->wait_output("streamed", 180)) << s->output();
  const std::string out = s->output();
  const std::vector<uint64_t> stamps = skylent_test::sender_frame_stamps(out);
  ASSERT_EQ(stamps.size(), 60u);
  ASSERT_NE(g_player, nullptr);
  ASSERT_TRUE(tqn::test::wait_until([&] { return g_player->played_copy().size() >= stamps.size(); }, 60))
      << g_player->played_copy().size();
  const std::vector<skylent_test::recording_player::played_t> played = g_player->played_copy();
  std::string joined;
  for (size_t i = 0; i < stamps.size(); ++i) {
    const auto& f = played[i];
    EXPECT_EQ(f.kind, 256);
    EXPECT_EQ(f.flags, 8);
    EXPECT_EQ(f.timestamp, static_cast<int64_t>(static_cast<uint32_t>(ntp_time_to_ms(stamps[i])))) << i;
    joined += f.data;
  }
  EXPECT_TRUE(joined == clip_bytes) << "the frames joined differ from the clip";
  EXPECT_EQ(sink_.count(sk_event::video_data), 1u);
  s->close_stdin();
  ASSERT_TRUE(s->wait_exit(60));
  EXPECT_NE(s->output().find("ok discover"), std::string::npos) << s->output();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 1; }));
}

// A port held by another program: the RTSP and AirPlay servers move on and their registrations
// follow; zeroconf resolves the new ports. The mirroring server reports 116 and stays down.
TEST_F(ServersLab, MovedPortsAreAdvertised) {
  const std::string held_out = tqn::test::tmp_path("socat.out");
  tqn::test::peer_t rtsp_holder(SOCAT_PATH, {"TCP-LISTEN:50000,reuseaddr", "SYSTEM:true"}, held_out, held_out);
  tqn::test::peer_t airplay_holder(SOCAT_PATH, {"TCP-LISTEN:7000,reuseaddr", "SYSTEM:true"}, held_out, held_out);
  tqn::test::peer_t mirror_holder(SOCAT_PATH, {"TCP-LISTEN:7100,reuseaddr", "SYSTEM:true"}, held_out, held_out);
  ASSERT_TRUE(tqn::test::wait_listening(50000));
  ASSERT_TRUE(tqn::test::wait_listening(7000));
  ASSERT_TRUE(tqn::test::wait_listening(7100));
  const std::string watch = tqn::test::peer_dir("zc") + "/watch.out";
  lab_.zeroconf({"watch", "_airplay._tcp", "_raop._tcp"}, watch);
  airtune_ = new sk_airtune_server(thread_);
  airplay_ = new sk_airplay_server(thread_);
  mirror_ = new sk_airplay_mirror_server(thread_);
  ASSERT_TRUE(airtune_->start(nullptr, "Room 6", init_));
  ASSERT_TRUE(airplay_->start(nullptr, "Room 6", init_));
  ASSERT_TRUE(mirror_->start(init_));
  EXPECT_TRUE(tqn::test::wait_listening(50001));
  EXPECT_TRUE(tqn::test::wait_listening(7001));
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::failure_text) == 1; }));
  EXPECT_EQ(sink_.events().back().type, 1);
  EXPECT_TRUE(tqn::test::wait_until([&] {
    const std::string w = tqn::test::read_file(watch);
    return w.find("Room 6._airplay._tcp.local. 7001 ") != std::string::npos &&
           w.find("@Room 6._raop._tcp.local. 50001 ") != std::string::npos;
  }, 120)) << tqn::test::read_file(watch);
}

// Request logging with a password in force: the problem log holds the requests' framing, but
// no Authorization value and no key bytes.
TEST_F(ServersLab, LogHoldsNoSecrets) {
  start_all("secret1");
  auto* s = sender({"discover", "hold"}, "log");
  ASSERT_TRUE(s->wait_output("holding", 120)) << s->output();
  s->close_stdin();
  ASSERT_TRUE(s->wait_exit(60));
  // A Digest login on the RTSP port, its header in the request.
  tqn::test::env_pin host("AIR_RECEIVER_HOST", "10.77.0.1");
  auto* d = lab_.python_peer(AIR_SENDER, {"digest", "50000", "secret1", "good"},
                             tqn::test::peer_dir("sender") + "/digest.out");
  (void)d;
  ASSERT_TRUE(d->wait_exit(60));
  ASSERT_TRUE(tqn::test::wait_until([] {
    return common_test::problem_log().find("--------------------receive end") != std::string::npos;
  }));
  const std::string log = common_test::problem_log();
  EXPECT_NE(log.find("Head: Authorization, <redacted>"), std::string::npos);
  EXPECT_EQ(log.find("response=\""), std::string::npos);
  EXPECT_EQ(log.find("Digest username"), std::string::npos);
  EXPECT_EQ(log.find("secret1"), std::string::npos);
}

}  // namespace
