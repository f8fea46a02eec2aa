// The RTSP, AirPlay and mirroring servers and the audio/video data server on real sockets, in
// the test's own network namespace (ports 50000, 7000 and 7100 are free of other programs;
// every test stops what it started, and the program also passes run as one process). The protocol objects are scripted (scripted_protocol.h): a request's path names
// its result code, so every reaction of the servers to every result can be checked. A second
// sender host is a client bound to 127.0.0.2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/clock/clock.h"
#include "platform/net/socket_ops.h"
#include "skylent/server/av_server.h"
#include "skylent/server/server_protocol.h"
#include "skylent/server/servers.h"
#include "skylent/server/tests/app_doubles.h"
#include "skylent/server/tests/scripted_protocol.h"
#include "skylent/server/tests/sender_socket.h"
#include "tools/testing/hex.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/shell.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/thread_wrapper.h"

namespace {

using skylent_test::recording_server_sink;
using skylent_test::script_factory;
using tqn::ref_auto_ptr;

constexpr int kRtsp = 50000;
constexpr int kAirplay = 7000;
constexpr int kMirror = 7100;

using client = skylent_test::sender_socket;

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string rtsp_request(int result, const std::string& extra = {}) {
  return "OPTIONS /r" + std::to_string(result) + " RTSP/1.0\r\nCSeq: 1\r\n" + extra + "\r\n";
}
std::string http_request(int result, const std::string& extra = {}) {
  return "POST /r" + std::to_string(result) + " HTTP/1.1\r\nContent-Length: 0\r\n" + extra + "\r\n";
}

class Servers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    skylent_test::install_app_doubles();
    reset_state();
    thread_ = tqn::test::make_owner_thread("skylent.server");
    init_.server_sink = &sink_;
    init_.flags = 1;  // no DNS-SD registration
  }
  void TearDown() override {
    for (sk_server* s : std::initializer_list<sk_server*>{airtune_.get(), airplay_.get(), mirror_.get()})
      if (s) s->stop();
    settle();
    airtune_.reset();
    airplay_.reset();
    mirror_.reset();
    sk_server_protocol::new_instance()->uninit(false);
    reset_state();
    tqn::test::settle_network();
  }
  static void reset_state() {
    sk_server_state& s = sk_server_state::instance();
    s.set_airplay(false, nullptr, "");
    s.set_airtune(false, nullptr, "");
    s.reset(false);
    sk_server::set_password_text("");
    sk_server::set_peer_address_hook(nullptr);
  }
  // Lets the server thread run what was posted to it so far. The servers post to it from this
  // thread over this thread's channel (a stop among them), and a message in the thread's own
  // queue, as run_on's, may run before a channel's: the mark takes the same channel, so a
  // server stopped at the end of a test has let its ports go before the next test starts.
  void settle() {
    tqn::test::latch ran;
    tqn::msg_it* mark = tqn::test::make_msg([ran] { ran.open(); });
    if (thread_->post_msg(mark) != 0) {
      mark->release();
      ASSERT_TRUE(tqn::test::run_on(thread_, [] {}));
      return;
    }
    ASSERT_TRUE(ran.wait());
  }

  void start_airtune(const char* password = nullptr) {
    airtune_ = new sk_airtune_server(thread_);
    ASSERT_TRUE(airtune_->start(password, "Room", init_));
    ASSERT_TRUE(tqn::test::wait_listening(kRtsp));
  }
  void start_airplay(const char* password = nullptr) {
    airplay_ = new sk_airplay_server(thread_);
    ASSERT_TRUE(airplay_->start(password, "Room", init_));
    ASSERT_TRUE(tqn::test::wait_listening(kAirplay));
  }
  void start_mirror() {
    mirror_ = new sk_airplay_mirror_server(thread_);
    ASSERT_TRUE(mirror_->start(init_));
    ASSERT_TRUE(tqn::test::wait_listening(kMirror));
  }
  // Connects an RTSP sender and waits until it is admitted (its object has its ports) and has
  // completed a first request (from then on its record holds the receiver).
  std::unique_ptr<client> admit_rtsp(const char* from = "127.0.0.1") {
    const size_t before = factory_.made();
    auto c = std::make_unique<client>(kRtsp, from);
    EXPECT_TRUE(c->ok());
    EXPECT_TRUE(tqn::test::wait_until([&] {
      auto r = factory_.last();
      if (factory_.made() != before + 1 || !r) return false;
      std::lock_guard<std::mutex> hold(r->mu);
      return r->ports_set == 1;
    }));
    EXPECT_TRUE(c->send(rtsp_request(0)));
    EXPECT_NE(c->read_until([](const std::string& got) { return got.find("X-R: 0\r\n") != std::string::npos; })
                  .find("X-R: 0"),
              std::string::npos);
    c->forget();
    settle();
    return c;
  }
  // The admitted sender's data ports, once all five are bound (the listens reach the network
  // thread after the protocol object has learnt the numbers).
  air_ports_t data_ports() {
    air_ports_t ports;
    {
      auto rec = factory_.last();
      std::lock_guard<std::mutex> hold(rec->mu);
      ports = rec->ports;
    }
    EXPECT_TRUE(tqn::test::wait_listening(static_cast<uint16_t>(ports.video_data)));
    EXPECT_TRUE(tqn::test::wait_listening(static_cast<uint16_t>(ports.video_event)));
    EXPECT_TRUE(tqn::test::wait_until([&] {
      return tqn::test::udp_receive_queue(static_cast<uint16_t>(ports.audio_data)) >= 0 &&
             tqn::test::udp_receive_queue(static_cast<uint16_t>(ports.audio_control)) >= 0 &&
             tqn::test::udp_receive_queue(static_cast<uint16_t>(ports.audio_timing)) >= 0;
    }));
    return ports;
  }
  // Sends request (withheld or not) and a known one behind it; the replies that came back.
  std::string pipelined(client& c, const std::string& request, const std::string& marker, int expected) {
    c.forget();
    EXPECT_TRUE(c.send(request + marker));
    return c.read_until([&](const std::string& got) { return occurrences(got, " 200 OK\r\n") >= static_cast<size_t>(expected); });
  }

  script_factory factory_;
  tqn::test::library lib_;
  tqn::thread_wrapper_t* thread_ = nullptr;
  recording_server_sink sink_;
  sk_server_init init_;
  ref_auto_ptr<sk_airtune_server> airtune_;
  ref_auto_ptr<sk_airplay_server> airplay_;
  ref_auto_ptr<sk_airplay_mirror_server> mirror_;
};

// Every result code on the RTSP server: the response is sent or withheld as the result says
// (a withheld one shows as the pipelined marker's reply coming first), and the events follow.
TEST_F(Servers, RtspReactionsByResult) {
  start_airtune("pw");
  auto c = admit_rtsp();
  EXPECT_EQ(sink_.count(sk_event::airtune_admitted), 1u);
  EXPECT_EQ(sink_.events()[0].type, 1);
  const std::vector<int> sent = {0, 3, 4, 5, 7, 15, 16, 17};
  for (int r = 0; r <= 17; ++r) {
    if (r == air_result::failure) continue;  // refused: closes the connection (below)
    SCOPED_TRACE(r);
    const bool send = std::find(sent.begin(), sent.end(), r) != sent.end();
    const std::string got = pipelined(*c, rtsp_request(r, r == 3 ? "X-Torn: 96\r\n" : ""), rtsp_request(0), send ? 2 : 1);
    if (send && r != 0) {
      EXPECT_LT(got.find("X-R: " + std::to_string(r) + "\r\n"), got.find("X-R: 0\r\n")) << got;
    } else {
      EXPECT_EQ(got.find("X-R: 0\r\n"), got.find("X-R: "));
      EXPECT_EQ(occurrences(got, " 200 OK"), send ? 2u : 1u) << got;
    }
  }
  settle();
  EXPECT_EQ(sink_.count(sk_event::audio_torn_down), 1u);
  EXPECT_EQ(sink_.count(sk_event::video_torn_down), 0u);
  pipelined(*c, rtsp_request(3, "X-Torn: 110\r\n"), rtsp_request(0), 2);
  pipelined(*c, rtsp_request(3, "X-Torn: -1\r\n"), rtsp_request(0), 2);
  settle();
  EXPECT_EQ(sink_.count(sk_event::video_torn_down), 1u);
  EXPECT_EQ(sink_.count(sk_event::audio_torn_down), 1u);
  for (const auto& e : sink_.events()) {
    if (e.id == sk_event::metadata) {
      EXPECT_EQ(e.data, "Title|Artist|Album");
    }
    if (e.id == sk_event::challenge) {
      EXPECT_EQ(e.data, "pw");
    }
    if (e.id == sk_event::failure_text) {
      EXPECT_EQ(e.type, 2);
      EXPECT_EQ(e.data.rfind("There is no sound.", 0), 0u) << e.data;
    }
    EXPECT_NE(e.id, 100);
  }
  EXPECT_EQ(sink_.count(sk_event::metadata), 1u);
  EXPECT_EQ(sink_.count(sk_event::challenge), 1u);
  EXPECT_EQ(sink_.count(sk_event::failure_text), 1u);
  // The object got the password and no authorisation, the ports and the display sizes.
  auto rec = factory_.last();
  std::lock_guard<std::mutex> hold(rec->mu);
  EXPECT_EQ(rec->password, "pw");
  EXPECT_NE(rec->ports.audio_data, 0);
  EXPECT_EQ(rec->ports.audio_control, rec->ports.audio_data + 1);
  EXPECT_EQ(rec->ports.audio_timing, rec->ports.audio_data + 2);
  EXPECT_EQ(rec->ports.video_data, rec->ports.audio_data + 3);
  EXPECT_EQ(rec->ports.video_event, rec->ports.audio_data + 4);
}

// A refused request (result 10) gets no reply, but its sender learns at once: the connection
// closes, one log line names the request, the sender and the reason, and the session's close
// is reported as for any ended sender. Either server, the same way.
TEST_F(Servers, RefusedRequestClosesTheConnection) {
  common_test::fresh_larkel();
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  start_airtune();
  start_airplay();
  auto rtsp = admit_rtsp();
  EXPECT_TRUE(rtsp->send(rtsp_request(air_result::failure)));
  ASSERT_TRUE(rtsp->wait_closed());
  EXPECT_EQ(occurrences(rtsp->read_until([](const std::string&) { return true; }, 0), "X-R: 10"), 0u);
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 1; }));
  std::string log = common_test::problem_log();
  EXPECT_NE(log.find("RTSP server refused "), std::string::npos) << log;
  EXPECT_NE(log.find("from 127.0.0.1: no reason given; connection closed"), std::string::npos) << log;

  client a(kAirplay);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 2; }));
  pipelined(a, http_request(0), "", 1);
  EXPECT_TRUE(a.send(http_request(air_result::failure)));
  ASSERT_TRUE(a.wait_closed());
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airplay_closed) == 1; }));
  log = common_test::problem_log();
  EXPECT_NE(log.find("AirPlay server refused "), std::string::npos) << log;
  EXPECT_FALSE(sk_server_state::instance().is_busy());
}

// The AirPlay server: which results answer, events 102 once until 117, the reverse channel.
TEST_F(Servers, AirplayReactionsAndReverseChannel) {
  start_airplay();
  client a(kAirplay);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 1; }));
  const std::vector<int> sent = {0, 2, 11, 12, 13, 14};
  for (int r : {0, 1, 3, 4, 5, 6, 7, 9, 15, 16, 17, 12, 14}) {
    SCOPED_TRACE(r);
    const bool send = std::find(sent.begin(), sent.end(), r) != sent.end();
    const std::string got = pipelined(a, http_request(r), http_request(0), send ? 2 : 1);
    EXPECT_EQ(occurrences(got, " 200 OK"), send ? 2u : 1u) << got;
  }
  settle();
  EXPECT_EQ(sink_.count(sk_event::playing), 1u);  // 12
  EXPECT_EQ(sink_.count(sk_event::stopped), 1u);  // 14
  for (int r : {13, 13}) pipelined(a, http_request(r), http_request(0), 2);
  settle();
  EXPECT_EQ(sink_.count(sk_event::playing), 2u);  // once until the next 14

  // The sender's second connection joins the session and becomes the reverse channel.
  client b(kAirplay);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_state::instance().airplay_connection() != nullptr &&
                                                 sk_server_protocol::new_instance()->airplay_contexts().size() == 1 &&
                                                 sk_server_protocol::new_instance()->airplay_contexts()[0].second; }));
  EXPECT_EQ(factory_.made(), 1u);
  pipelined(b, http_request(11, "X-Session: s1\r\nX-Reverse: s1\r\n"), http_request(0), 2);
  settle();
  b.forget();
  pipelined(a, http_request(2), http_request(0), 2);
  EXPECT_NE(b.read_until([](const std::string& g) { return g.find("X-Reverse-Event") != std::string::npos; })
                .find("X-Reverse-Event"),
            std::string::npos);
  // Closing the reverse channel, then the first connection, sends no 110.
  b.close();
  settle();
  a.close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_protocol::new_instance()->airplay_count() == 0; }));
  settle();
  EXPECT_EQ(sink_.count(sk_event::airplay_closed), 0u);
  EXPECT_FALSE(sk_server_state::instance().is_busy());
  for (const auto& e : sink_.events()) EXPECT_NE(e.id, 100);
}

// Port 7100 reached through an admitted RTSP session after reset(false): result 0 answers,
// others are withheld, result 4 switches to stream mode (no response, event 103, every later
// byte, those of the same read included, to on_mirror_data).
TEST_F(Servers, MirrorStreamMode) {
  start_airtune();
  start_mirror();
  auto rtsp = admit_rtsp();
  sk_server_state::instance().reset(false);
  client m(kMirror);
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] {
    auto list = sk_server_protocol::new_instance()->rtsp_contexts();
    return list.size() == 1 && list[0].second != nullptr;
  }));
  for (int r : {0, 1, 3, 5, 9, 10, 12}) {
    SCOPED_TRACE(r);
    const std::string got = pipelined(m, http_request(r), http_request(0), r == 0 ? 2 : 1);
    EXPECT_EQ(occurrences(got, " 200 OK"), r == 0 ? 2u : 1u) << got;
  }
  EXPECT_TRUE(m.send(http_request(4) + "STREAM1"));
  auto rec = factory_.last();
  auto mirrored = [&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->mirror_bytes;
  };
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored() == "STREAM1"; })) << mirrored();
  EXPECT_TRUE(m.send(http_request(0) + "MORE"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored() == "STREAM1" + http_request(0) + "MORE"; })) << mirrored();
  settle();
  EXPECT_EQ(sink_.count(sk_event::video_data), 1u);
  EXPECT_EQ(m.got().find("X-R: 4"), std::string::npos);
  m.close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::mirror_closed) == 1; }));
}

// One sender at a time: another host is refused while the first is busy, the sender's own
// further RTSP connection is refused while its session is open (session, ports and record stay),
// the mirroring server refuses anyone while someone is busy, and reset(true) keeps all out.
TEST_F(Servers, OneSenderAtATime) {
  start_airtune();
  start_airplay();
  start_mirror();
  auto first = admit_rtsp();
  tqn::transport_t* admitted = sk_server_state::instance().airtune_connection();
  ASSERT_NE(admitted, nullptr);
  const air_ports_t ports = data_ports();
  client other(kRtsp, "127.0.0.2");
  EXPECT_TRUE(other.wait_closed());
  client other_airplay(kAirplay, "127.0.0.2");
  EXPECT_TRUE(other_airplay.wait_closed());
  client mirror(kMirror);
  EXPECT_TRUE(mirror.wait_closed());
  client again(kRtsp);
  EXPECT_TRUE(again.wait_closed());
  settle();
  EXPECT_EQ(factory_.made(), 1u);
  EXPECT_EQ(sk_server_state::instance().airtune_connection(), admitted);
  EXPECT_TRUE(tqn::test::udp_receive_queue(static_cast<uint16_t>(ports.audio_data)) >= 0);
  EXPECT_TRUE(tqn::test::tcp_listening(static_cast<uint16_t>(ports.video_data)));
  EXPECT_EQ(sk_server_protocol::new_instance()->rtsp_count(), 1u);
  // The share proxy takes over: nobody new gets in.
  sk_server_state::instance().reset(true);
  client after(kRtsp);
  EXPECT_TRUE(after.wait_closed());
  client after_airplay(kAirplay);
  EXPECT_TRUE(after_airplay.wait_closed());
  sk_server_state::instance().reset(false);
}

// Closing: the admitted RTSP connection gives 109 and frees the record and the data ports; the
// servers' close gives 109, 110 and 108 with the reason.
TEST_F(Servers, ClosingConnectionsAndServers) {
  start_airtune();
  start_airplay();
  start_mirror();
  auto c = admit_rtsp();
  const air_ports_t ports = data_ports();
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 1; }));
  EXPECT_FALSE(sk_server_state::instance().is_busy());
  EXPECT_EQ(sink_.events().back().type, 0);
  EXPECT_FALSE(tqn::test::tcp_listening(static_cast<uint16_t>(ports.video_data)));
  EXPECT_EQ(sk_server_protocol::new_instance()->rtsp_count(), 0u);

  client a(kAirplay);
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 2; }));
  settle();
  EXPECT_TRUE(airplay_->close(3));
  EXPECT_TRUE(a.wait_closed());
  EXPECT_FALSE(airplay_->close(3));  // nothing left: no event
  mirror_->close(4);
  airtune_->close(2);
  auto events = sink_.events();
  std::vector<std::pair<int, int>> closes;
  for (const auto& e : events)
    if (e.id == 108 || e.id == 109 || e.id == 110) closes.emplace_back(e.id, e.type);
  EXPECT_EQ(closes, (std::vector<std::pair<int, int>>{{109, 0}, {110, 3}, {108, 4}, {109, 2}}));
}

// Every admitted RTSP connection has TCP keep-alive: 60 s idle, 15 s between probes.
TEST_F(Servers, AdmittedRtspConnectionKeepsAlive) {
  start_airtune();
  auto c = admit_rtsp();
  int fd = -1;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    fd = tqn::test::connected_tcp_fd(kRtsp, c->local_port());
    return fd >= 0 && plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE) == 60;
  }));
  EXPECT_EQ(plat::net::get_int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(plat::net::get_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
}

// The audio/video data ports: audio and control datagrams of the sender reach the object and
// raise 101 once per reset; timing datagrams never; stream bytes raise 103; another host
// reaches nothing; a second video connection of the sender replaces the first.
TEST_F(Servers, AudioVideoDataFromTheSenderOnly) {
  start_airtune();
  auto c = admit_rtsp();
  auto rec = factory_.last();
  const air_ports_t ports = data_ports();
  auto packets = [&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->audio_packets;
  };
  client audio(ports.audio_data, "127.0.0.1", false);
  client control(ports.audio_control, "127.0.0.1", false);
  client timing(ports.audio_timing, "127.0.0.1", false);
  client stranger(ports.audio_data, "127.0.0.2", false);
  ASSERT_TRUE(timing.send("T1"));
  ASSERT_TRUE(stranger.send("S1"));
  ASSERT_TRUE(control.send("C1"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return packets().size() == 1; }));
  ASSERT_TRUE(audio.send("A1"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return packets().size() == 2; }));
  // The datagrams before the audio datagram have been read; nothing else arrived.
  EXPECT_EQ(packets(), (std::vector<std::string>{"C1", "A1"}));
  settle();
  tqn::test::run_on(airtune_->av_server()->thread(), [] {});
  EXPECT_EQ(sink_.count(sk_event::audio_data), 1u);
  // An audio SETUP clears the flag: the next datagram raises 101 again.
  pipelined(*c, rtsp_request(5), rtsp_request(0), 2);
  tqn::test::run_on(airtune_->av_server()->thread(), [] {});
  ASSERT_TRUE(audio.send("A2"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::audio_data) == 2; }));

  client video(ports.video_data);
  client other_video(ports.video_data, "127.0.0.2");
  EXPECT_TRUE(other_video.wait_closed());
  ASSERT_TRUE(video.send("V1"));
  auto mirrored = [&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->mirror_bytes;
  };
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored() == "V1"; }));
  client video2(ports.video_data);
  EXPECT_TRUE(video.wait_closed());
  ASSERT_TRUE(video2.send("V2"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored() == "V1V2"; }));
  tqn::test::run_on(airtune_->av_server()->thread(), [] {});
  EXPECT_EQ(sink_.count(sk_event::video_data), 1u);
  EXPECT_EQ(packets().size(), 3u);
}

// Two starts within one second of the (fake) clock draw the same offset: the second range is
// the first moved by one port.
TEST_F(Servers, DataPortsFollowTheStartCounter) {
  tqn::thread_wrapper_t* av_thread = tqn::test::make_owner_thread("skylent.av");
  ref_auto_ptr<sk_av_server> av(new sk_av_server(av_thread));
  plat::sync::event ready(false, false);
  int32_t first = 0, second = 0;
  {
    plat::clock::fake_clock clock;
    const int32_t base = sk_av_server::port_base();
    ASSERT_TRUE(av->start(&ready, init_));
    ASSERT_EQ(ready.wait(30000), plat::sync::wait_object_0);
    tqn::test::run_on(av_thread, [&] { first = av->audio_data_port(); });
    EXPECT_GE(first, base);
    EXPECT_LT(first, base + 10000);
    ASSERT_TRUE(av->start(&ready, init_));
    ASSERT_EQ(ready.wait(30000), plat::sync::wait_object_0);
    tqn::test::run_on(av_thread, [&] { second = av->audio_data_port(); });
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(sk_av_server::port_base(), base + 2);
  }
  // The new video ports listen (one of them was the old video event port).
  EXPECT_TRUE(tqn::test::wait_listening(static_cast<uint16_t>(second + 3)));
  EXPECT_TRUE(tqn::test::wait_listening(static_cast<uint16_t>(second + 4)));
  EXPECT_TRUE(av->stop());
  EXPECT_TRUE(tqn::test::wait_until([&] { return !tqn::test::tcp_listening(static_cast<uint16_t>(second + 3)); }));
  av_thread->stop();
}

// A listener on a port (any address) that a test holds until it ends, so that the servers find
// the port in use. Bound with SO_REUSEADDR as the servers' own sockets are: connections that
// earlier tests of the program closed on these ports linger in TIME_WAIT and must not keep the
// test from holding the port, while a listening socket still holds it against the servers.
class held_port {
 public:
  explicit held_port(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) {
      release();
    }
  }
  ~held_port() { release(); }
  held_port(const held_port&) = delete;
  held_port& operator=(const held_port&) = delete;
  bool ok() const { return fd_ >= 0; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A port in use: the RTSP and AirPlay servers move to the next one, the mirroring server
// reports 116 (type 1, text 60051) and stays down.
TEST_F(Servers, ListenFailuresMoveOrReport) {
  held_port held[3] = {held_port(kRtsp), held_port(kAirplay), held_port(kMirror)};
  for (const held_port& h : held) ASSERT_TRUE(h.ok());
  airtune_ = new sk_airtune_server(thread_);
  airplay_ = new sk_airplay_server(thread_);
  mirror_ = new sk_airplay_mirror_server(thread_);
  ASSERT_TRUE(airtune_->start(nullptr, "Room", init_));
  ASSERT_TRUE(airplay_->start(nullptr, "Room", init_));
  ASSERT_TRUE(mirror_->start(init_));
  EXPECT_TRUE(tqn::test::wait_listening(kRtsp + 1));
  EXPECT_TRUE(tqn::test::wait_listening(kAirplay + 1));
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::failure_text) == 1; }));
  const auto e = sink_.events().back();
  EXPECT_EQ(e.type, 1);
  EXPECT_NE(e.data.find("TCP port 7100 is in use"), std::string::npos) << e.data;
  // A sender finds the moved RTSP server.
  auto c = std::make_unique<client>(kRtsp + 1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 1; }));
}

// A failure on every port stops at the bound: 20 moves, then the server stays down with one
// log line.
TEST_F(Servers, PortWalkIsBounded) {
  common_test::fresh_larkel();
  dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
  std::vector<std::unique_ptr<held_port>> held;
  for (int p = kAirplay; p <= kAirplay + sk_front_server::kMaxPortMoves + 1; ++p) {
    held.push_back(std::make_unique<held_port>(p));
    ASSERT_TRUE(held.back()->ok()) << p;
  }
  airplay_ = new sk_airplay_server(thread_);
  ASSERT_TRUE(airplay_->start(nullptr, "Room", init_));
  int32_t port = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    tqn::test::run_on(thread_, [&] { port = airplay_->listen_port(); });
    return port == kAirplay + sk_front_server::kMaxPortMoves;
  }));
  for (int i = 0; i < 3; ++i) {
    tqn::test::settle_network();
    settle();
  }
  tqn::test::run_on(thread_, [&] { port = airplay_->listen_port(); });
  EXPECT_EQ(port, kAirplay + sk_front_server::kMaxPortMoves);
  held.clear();
  EXPECT_FALSE(tqn::test::tcp_listening(kAirplay + sk_front_server::kMaxPortMoves + 2));
  const std::string log = common_test::problem_log();
  EXPECT_EQ(occurrences(log, "the server stays down"), 1u) << log.size();
  // 7000 and the 20 ports after it failed, each logged; the give-up line names the text too.
  EXPECT_EQ(occurrences(log, "airplay listen fail: "), static_cast<size_t>(sk_front_server::kMaxPortMoves + 2));
}

const char* const kKeyA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

bool unreadable_peer(tqn::transport_t*, std::string*) { return false; }

// Fixed-password mode: a proof of the password is remembered together with the key the
// connection's pair-verify proved; only that key stands in for the password later. A password
// change, a connection that did not pair, and an unreadable peer address get nothing.
TEST_F(Servers, PasswordMemoryNeedsTheVerifiedKey) {
  sink_.password_mode = 1;
  start_airtune("pw");
  auto remembered = [&](const std::shared_ptr<skylent_test::script_record>& r) {
    std::lock_guard<std::mutex> hold(r->mu);
    return r->has_remembered_key ? tqn::test::to_hex(r->remembered_key, 32) : std::string();
  };
  auto authorized = [&](const std::shared_ptr<skylent_test::script_record>& r) {
    std::lock_guard<std::mutex> hold(r->mu);
    return r->authorized;
  };
  // Proves the password and pairs with key A.
  auto c = admit_rtsp();
  EXPECT_FALSE(authorized(factory_.last()));
  pipelined(*c, rtsp_request(0, std::string("X-Auth: 1\r\nX-Key: ") + kKeyA + "\r\n"), rtsp_request(0), 2);
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 1; }));
  EXPECT_EQ(sink_.count(sk_event::password_mode), 1u);
  EXPECT_EQ(sk_server::auth_table_size(), 1u);
  // Back again: asked for the password, with key A remembered; proving A authorises.
  c = admit_rtsp();
  EXPECT_FALSE(authorized(factory_.last()));
  EXPECT_EQ(remembered(factory_.last()), kKeyA);
  pipelined(*c, rtsp_request(0, std::string("X-Key: ") + kKeyA + "\r\n"), rtsp_request(0), 2);
  EXPECT_TRUE(authorized(factory_.last()));
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 2; }));
  // A connection that proves the password without pairing leaves no key behind.
  c = admit_rtsp();
  pipelined(*c, rtsp_request(0, "X-Auth: 1\r\n"), rtsp_request(0), 2);
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 3; }));
  c = admit_rtsp();
  EXPECT_EQ(remembered(factory_.last()), "");
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 4; }));
  // A password change empties the memory.
  c = admit_rtsp();
  pipelined(*c, rtsp_request(0, std::string("X-Auth: 1\r\nX-Key: ") + kKeyA + "\r\n"), rtsp_request(0), 2);
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 5; }));
  ASSERT_EQ(sk_server::auth_table_size(), 1u);
  ASSERT_TRUE(airtune_->set_password("new"));
  settle();
  EXPECT_EQ(sk_server::auth_table_size(), 0u);
  c = admit_rtsp();
  EXPECT_EQ(remembered(factory_.last()), "");
  {
    auto r = factory_.last();
    std::lock_guard<std::mutex> hold(r->mu);
    EXPECT_EQ(r->password, "new");
  }
  c->close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sink_.count(sk_event::airtune_closed) == 6; }));
  // Without a readable peer address nothing is remembered or used.
  sk_server::set_peer_address_hook(&unreadable_peer);
  auto unknown = admit_rtsp();
  EXPECT_FALSE(authorized(factory_.last()));
  EXPECT_EQ(remembered(factory_.last()), "");
}

// The password text is shared by the process: a server started again without a password must
// not go on asking senders for the one its earlier start had.
TEST_F(Servers, RestartWithoutPasswordAsksForNone) {
  start_airtune("pw");
  {
    auto c = admit_rtsp();
    auto r = factory_.last();
    {
      std::lock_guard<std::mutex> hold(r->mu);
      EXPECT_EQ(r->password, "pw");
      EXPECT_FALSE(r->authorized);
    }
    c->close();
    ASSERT_TRUE(tqn::test::wait_until([&] { return !sk_server_state::instance().is_busy(); }));
  }
  airtune_->stop();
  settle();
  ASSERT_TRUE(airtune_->start(nullptr, "Room", init_));
  settle();
  ASSERT_TRUE(tqn::test::wait_listening(kRtsp));
  EXPECT_EQ(sk_server::password_text(), "");
  auto c = admit_rtsp();
  auto r = factory_.last();
  std::lock_guard<std::mutex> hold(r->mu);
  EXPECT_EQ(r->password, "");
  EXPECT_TRUE(r->authorized);
}

// Event 113 of type 2: another host arrives while the earlier sender's connection is still in
// the table (the share proxy reset the record); the application ends that session from inside
// the event (close, uninit, init) and the new sender is admitted.
TEST_F(Servers, NewDeviceTakesOverFromInsideTheEvent) {
  start_airtune();
  auto first = admit_rtsp();
  sk_server_state::instance().reset(false);
  sink_.hook = [&](int32_t id, int32_t type) {
    if (id != sk_event::airtune_admitted || type != 2) return;
    airtune_->close(2);
    sk_server_protocol::new_instance()->uninit(false);
    sk_server_protocol::new_instance()->init(nullptr, nullptr);
  };
  auto second = admit_rtsp("127.0.0.2");
  sink_.hook = nullptr;
  EXPECT_TRUE(first->wait_closed());
  std::vector<std::pair<int, int>> seen;
  for (const auto& e : sink_.events())
    if (e.id == 113 || e.id == 109) seen.emplace_back(e.id, e.type);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{113, 1}, {113, 2}, {109, 2}}));
  EXPECT_EQ(sk_server_protocol::new_instance()->rtsp_count(), 1u);
  EXPECT_TRUE(sk_server_state::instance().is_airtune_peer("127.0.0.2"));
  // The new sender's stream reaches its own object.
  auto rec = factory_.last();
  const air_ports_t ports = data_ports();
  client video(ports.video_data, "127.0.0.2");
  ASSERT_TRUE(video.send("NEW"));
  ASSERT_TRUE(tqn::test::wait_until([&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->mirror_bytes == "NEW";
  }));
}

// A sender looping port-7000 connections (two at a time, closed again) leaves at most one
// context behind.
TEST_F(Servers, LoopingAirplayConnectionsLeaveNoContexts) {
  start_airplay();
  for (int i = 0; i < 10; ++i) {
    client a(kAirplay), b(kAirplay);
    ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() >= static_cast<size_t>(i + 1); }));
    settle();
  }
  // Every client has closed: once the server has seen the closes, nothing is left.
  size_t entries = 0;
  EXPECT_TRUE(tqn::test::wait_until([&] {
    tqn::test::run_on(thread_, [&] { entries = airplay_->connection_count(); });
    return sk_server_protocol::new_instance()->airplay_count() == 0 && entries == 0;
  })) << sk_server_protocol::new_instance()->airplay_count() << " contexts, " << entries << " entries";
}

// Start, use and stop again and again: no listening socket, thread or descriptor stays.
TEST_F(Servers, StartStopCyclesLeaveNothing) {
  // Warm up what lives for the process (the network thread, the DNS-SD binding, logs).
  start_airtune();
  start_airplay();
  start_mirror();
  for (sk_server* s : std::initializer_list<sk_server*>{airtune_.get(), airplay_.get(), mirror_.get()}) s->stop();
  // Stopped and at once started again: once both have run, the RTSP server admits senders.
  ASSERT_TRUE(airtune_->start(nullptr, "Room", init_));
  settle();
  ASSERT_TRUE(tqn::test::wait_listening(kRtsp));
  {
    auto c = admit_rtsp();
    c->close();
    ASSERT_TRUE(tqn::test::wait_until([&] { return !sk_server_state::instance().is_busy(); }));
  }
  airtune_->stop();
  settle();
  tqn::test::settle_network();
  const int threads = tqn::test::thread_count();
  const int sockets = tqn::test::open_socket_count();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    // The same servers again, as the application restarts them; the starts are posted right
    // behind the stops.
    ASSERT_TRUE(airtune_->start(nullptr, "Room", init_));
    ASSERT_TRUE(airplay_->start(nullptr, "Room", init_));
    ASSERT_TRUE(mirror_->start(init_));
    settle();
    ASSERT_TRUE(tqn::test::wait_listening(kRtsp));
    ASSERT_TRUE(tqn::test::wait_listening(kAirplay));
    ASSERT_TRUE(tqn::test::wait_listening(kMirror));
    {
      // An RTSP session with its data ports, closed; then an AirPlay connection left open.
      auto c = admit_rtsp();
      c->close();
      ASSERT_TRUE(tqn::test::wait_until([&] { return !sk_server_state::instance().is_busy(); }));
      client a(kAirplay);
      ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_protocol::new_instance()->airplay_count() == 1; }));
    }
    for (sk_server* s : std::initializer_list<sk_server*>{airtune_.get(), airplay_.get(), mirror_.get()}) s->stop();
    settle();
    tqn::test::settle_network();
    EXPECT_FALSE(tqn::test::tcp_listening(kRtsp));
    EXPECT_FALSE(tqn::test::tcp_listening(kAirplay));
    EXPECT_FALSE(tqn::test::tcp_listening(kMirror));
    EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::thread_count() == threads; })) << tqn::test::thread_count();
    EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::open_socket_count() == sockets; }))
        << tqn::test::open_socket_count();
    reset_state();
    sk_server_protocol::new_instance()->uninit(false);
  }
}

}  // namespace

namespace {

// Audio datagrams and stream bytes keep arriving on the audio/video thread while the sender's
// connection closes, the server stops and the contexts are uninitialised on other threads.
TEST_F(Servers, DataWhileTheSessionEnds) {
  start_airtune();
  auto c = admit_rtsp();
  const air_ports_t ports = data_ports();
  client video(ports.video_data);
  ASSERT_TRUE(video.ok());
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    client audio(ports.audio_data, "127.0.0.1", false);
    client control(ports.audio_control, "127.0.0.1", false);
    const std::string chunk(1000, 'v');
    while (!done.load()) {
      audio.send("audio");
      control.send("control");
      if (!video.send(chunk)) break;
    }
  });
  auto rec = factory_.last();
  ASSERT_TRUE(tqn::test::wait_until([&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->mirror_bytes.size() > 10000 && !rec->audio_packets.empty();
  }));
  std::thread closer([&] { c->close(); });
  std::thread uninit([&] { sk_server_protocol::new_instance()->uninit(false); });
  closer.join();
  uninit.join();
  airtune_->stop();
  settle();
  done = true;
  feeder.join();
  EXPECT_FALSE(tqn::test::tcp_listening(kRtsp));
  EXPECT_FALSE(tqn::test::tcp_listening(static_cast<uint16_t>(ports.video_data)));
}

}  // namespace


namespace {

// The AirPlay connection that became the reverse channel closes while a newer connection of the
// sender holds the record: the reverse channel is forgotten all the same, and a request on the
// newer connection that would use it is answered without reaching the closed one. A new
// reverse channel then carries the events again.
TEST_F(Servers, ReverseChannelClosesWhileANewerConnectionHoldsTheRecord) {
  start_airplay();
  client a(kAirplay);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 1; }));
  pipelined(a, http_request(11, "X-Session: s1\r\nX-Reverse: s1\r\n"), http_request(0), 2);
  auto reverse = [&] {
    tqn::transport_t* r = nullptr;
    tqn::test::run_on(thread_, [&] { r = airplay_->reverse(); });
    return r;
  };
  ASSERT_NE(reverse(), nullptr);
  client b(kAirplay);
  ASSERT_TRUE(b.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] {
    auto list = sk_server_protocol::new_instance()->airplay_contexts();
    return list.size() == 1 && list[0].second != nullptr;
  }));
  settle();
  a.close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return reverse() == nullptr; }));
  const std::string got = pipelined(b, http_request(2), http_request(0), 2);
  EXPECT_EQ(occurrences(got, " 200 OK"), 2u) << got;
  EXPECT_EQ(sink_.count(sk_event::airplay_closed), 0u);

  // The sender's next connection becomes the reverse channel and gets the events.
  client c(kAirplay);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return factory_.made() == 2; }));
  pipelined(c, http_request(11, "X-Session: s2\r\nX-Reverse: s2\r\n"), http_request(0), 2);
  ASSERT_NE(reverse(), nullptr);
  c.forget();
  pipelined(b, http_request(2), http_request(0), 2);
  EXPECT_NE(c.read_until([](const std::string& g) { return g.find("X-Reverse-Event") != std::string::npos; })
                .find("X-Reverse-Event"),
            std::string::npos);
  b.close();
  c.close();
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_protocol::new_instance()->airplay_count() == 0; }));
}

// Another host trickles the first bytes of its requests on the RTSP and AirPlay ports: its
// connections never completed a request, so they hold nobody out. A real sender is admitted at
// once and the trickling RTSP connection gives way; once the sender has completed a request the
// receiver is held, and the other host is refused on both ports.
TEST_F(Servers, TricklingConnectionsHoldNobody) {
  start_airtune();
  start_airplay();
  client slow_rtsp(kRtsp, "127.0.0.2");
  ASSERT_TRUE(slow_rtsp.send("OPTIONS * RT"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_state::instance().is_airtune_peer("127.0.0.2"); }));
  client slow_airplay(kAirplay, "127.0.0.2");
  ASSERT_TRUE(slow_airplay.send("GET /in"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_state::instance().is_airplay_peer("127.0.0.2"); }));
  settle();
  EXPECT_TRUE(sk_server_state::instance().is_busy());
  EXPECT_FALSE(sk_server_state::instance().holds_sender());

  auto sender = admit_rtsp();
  EXPECT_TRUE(slow_rtsp.wait_closed());
  EXPECT_TRUE(sk_server_state::instance().is_airtune_peer("127.0.0.1"));
  EXPECT_TRUE(sk_server_state::instance().holds_sender());

  client refused_rtsp(kRtsp, "127.0.0.2");
  EXPECT_TRUE(refused_rtsp.wait_closed());
  client refused_airplay(kAirplay, "127.0.0.2");
  EXPECT_TRUE(refused_airplay.wait_closed());
  EXPECT_EQ(occurrences(pipelined(*sender, rtsp_request(0), rtsp_request(0), 2), " 200 OK"), 2u);
  std::vector<std::pair<int, int>> seen;
  for (const auto& e : sink_.events())
    if (e.id == 113 || e.id == 109) seen.emplace_back(e.id, e.type);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{113, 1}, {109, 0}, {113, 1}}));
}

// The time bounds of connections, on plat::clock: one that trickles a request and one that
// says nothing are closed once the request bound has passed; one that completed requests idles
// up to the idle bound (without bound while a photo is shown); the admitted RTSP connection,
// whose life the keep-alive governs, stays however long it idles.
TEST_F(Servers, SlowAndIdleConnectionsAreClosedOnTheClock) {
  start_airtune();
  start_airplay();
  // The fake clock starts where the real one is, so no stamp lies ahead of it.
  auto clock = std::make_unique<plat::clock::fake_clock>(plat::clock::monotonic_us() / 1000 + 1);
  client airplay(kAirplay);
  ASSERT_TRUE(airplay.ok());
  EXPECT_EQ(occurrences(pipelined(airplay, http_request(0), http_request(0), 2), " 200 OK"), 2u);
  client trickling(kAirplay);
  ASSERT_TRUE(trickling.send("GET /playback-in"));
  client silent(kAirplay);
  ASSERT_TRUE(silent.ok());
  size_t entries = 0;
  auto count = [&](sk_server* server) {
    tqn::test::run_on(thread_, [&] { entries = server->connection_count(); });
    return entries;
  };
  ASSERT_TRUE(tqn::test::wait_until([&] { return count(airplay_.get()) == 3; })) << entries;
  auto sweep = [&] {
    tqn::test::run_on(thread_, [&] {
      airplay_->sweep_connections();
      airtune_->sweep_connections();
    });
  };
  clock->advance_ms(sk_server::kDefaultRequestTimeoutMs - 10);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 3u);
  clock->advance_ms(20);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 1u);
  EXPECT_TRUE(trickling.wait_closed());
  EXPECT_TRUE(silent.wait_closed());
  // The idle bound counts from the last completed request, at the start.
  clock->advance_ms(sk_server::kDefaultIdleTimeoutMs - sk_server::kDefaultRequestTimeoutMs - 20);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 1u);
  clock->advance_ms(20);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 0u);
  EXPECT_TRUE(airplay.wait_closed());
  ASSERT_TRUE(tqn::test::wait_until([] { return !sk_server_state::instance().is_busy(); }));

  // While a photo is shown the sender may idle; once it stopped, the idle bound holds again.
  client showing(kAirplay);
  ASSERT_TRUE(showing.ok());
  EXPECT_EQ(occurrences(pipelined(showing, http_request(12), http_request(0), 2), " 200 OK"), 2u);
  clock->advance_ms(sk_server::kDefaultIdleTimeoutMs + sk_server::kDefaultRequestTimeoutMs);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 1u);
  EXPECT_EQ(occurrences(pipelined(showing, http_request(14), http_request(0), 2), " 200 OK"), 2u);
  clock->advance_ms(sk_server::kDefaultIdleTimeoutMs);
  sweep();
  EXPECT_EQ(count(airplay_.get()), 0u);
  EXPECT_TRUE(showing.wait_closed());
  ASSERT_TRUE(tqn::test::wait_until([] { return !sk_server_state::instance().is_busy(); }));

  // The RTSP sender idles past both bounds and is still served.
  auto sender = admit_rtsp();
  clock->advance_ms(sk_server::kDefaultIdleTimeoutMs + sk_server::kDefaultRequestTimeoutMs);
  sweep();
  EXPECT_EQ(count(airtune_.get()), 1u);
  EXPECT_EQ(sink_.count(sk_event::airtune_closed), 0u);
  EXPECT_EQ(occurrences(pipelined(*sender, rtsp_request(0), rtsp_request(0), 2), " 200 OK"), 2u);
  EXPECT_TRUE(sk_server_state::instance().is_airtune_peer("127.0.0.1"));
  // The close-all pause of the teardown runs on the real clock again.
  clock.reset();
}

// Mirroring data that reaches the data server around its set-up reply raises 103 once per
// set-up, whatever the order of the reply and the data; a refused stream ends its connection
// without 103.
TEST_F(Servers, VideoDataRaisesItsEventOncePerSetUp) {
  start_airtune();
  auto c = admit_rtsp();
  auto rec = factory_.last();
  const air_ports_t ports = data_ports();
  auto mirrored = [&] {
    std::lock_guard<std::mutex> hold(rec->mu);
    return rec->mirror_bytes;
  };
  client video(ports.video_data);
  ASSERT_TRUE(video.send("V1"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored() == "V1"; }));
  for (int setup = 2; setup <= 4; ++setup) {
    // The stream goes on the moment the reply is there.
    c->forget();
    ASSERT_TRUE(c->send(rtsp_request(4)));
    c->read_until([](const std::string& got) { return got.find("X-R: 4") != std::string::npos; });
    const std::string bytes = "V" + std::to_string(setup);
    ASSERT_TRUE(video.send(bytes + "a"));
    ASSERT_TRUE(video.send(bytes + "b"));
    ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored().size() >= 2 + 6 * static_cast<size_t>(setup - 1); }));
    tqn::test::run_on(airtune_->av_server()->thread(), [] {});
    EXPECT_EQ(sink_.count(sk_event::video_data), static_cast<size_t>(setup)) << mirrored();
  }
  // The object refuses the stream: the connection ends, and no event comes for it.
  const size_t events = sink_.count(sk_event::video_data);
  c->forget();
  ASSERT_TRUE(c->send(rtsp_request(4)));
  c->read_until([](const std::string& got) { return got.find("X-R: 4") != std::string::npos; });
  ASSERT_TRUE(video.send("REFUSE"));
  EXPECT_TRUE(video.wait_closed());
  tqn::test::run_on(airtune_->av_server()->thread(), [] {});
  EXPECT_EQ(sink_.count(sk_event::video_data), events);
  // The sender streams again on a new connection.
  client again(ports.video_data);
  ASSERT_TRUE(again.send("V9"));
  ASSERT_TRUE(tqn::test::wait_until([&] { return mirrored().find("V9") != std::string::npos; }));
  tqn::test::run_on(airtune_->av_server()->thread(), [] {});
  EXPECT_EQ(sink_.count(sk_event::video_data), events + 1);
}

}  // namespace


namespace {

// The adapters of a real namespace: lo (type 24, 127.0.0.1), a veth named "Loopback1" with a
// real address, a veth that is down, a tun held open (up, no hardware address) and a plain veth,
// in that order; the plain veth is chosen.
TEST(MacAddressNamespace, FirstRealAdapterIsChosen) {
  ASSERT_TRUE(tqn::test::in_private_netns());
  tqn::test::peer_netns far("skmac");
  ASSERT_TRUE(far.ok());
  const std::string ns = far.name();
  ASSERT_EQ(tqn::test::sh("ip link add Loopback1 address 02:00:00:00:00:11 type veth peer name p1 netns " + ns), 0);
  ASSERT_EQ(tqn::test::sh("ip link add vdown address 02:00:00:00:00:22 type veth peer name p2 netns " + ns), 0);
  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  ASSERT_GE(tun, 0);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, "sktun0", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(tun, TUNSETIFF, &ifr), 0);
  ASSERT_EQ(tqn::test::sh("ip link add vnorm address 02:ab:cd:ef:01:23 type veth peer name p3 netns " + ns), 0);
  ASSERT_EQ(tqn::test::sh("ip link set Loopback1 up && ip -n " + ns + " link set p1 up && "
                          "ip link set sktun0 up && ip addr add 10.9.0.1/24 dev sktun0 && "
                          "ip link set vnorm up && ip -n " + ns + " link set p3 up && "
                          "ip addr add 10.7.0.1/24 dev vnorm && ip addr add 10.6.0.1/24 dev Loopback1"), 0);
  std::string colon, plain;
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server::get_mac_address(&colon, true); }));
  EXPECT_EQ(colon, "02:AB:CD:EF:01:23");
  EXPECT_TRUE(sk_server::get_mac_address(&plain, false));
  EXPECT_EQ(plain, "02ABCDEF0123");
  // Without the plain veth nothing qualifies; the text is the last adapter's (the tun's zeros).
  ASSERT_EQ(tqn::test::sh("ip link del vnorm"), 0);
  EXPECT_FALSE(sk_server::get_mac_address(&colon, true));
  EXPECT_EQ(colon, "00:00:00:00:00:00");
  ::close(tun);
}

}  // namespace

namespace {

// Port 7000 with a password and the real protocol object: OPTIONS is a challenge the AirPlay
// server does not send (the pipelined GET /server-info answers first), and a Digest header on a
// guessed nonce authorises nothing.
TEST_F(Servers, AirplayPasswordWithoutNonce) {
  sk_set_protocol_factory(nullptr, nullptr);  // the real object
  start_airplay("pw");
  client a(kAirplay);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(tqn::test::wait_until([&] { return sk_server_protocol::new_instance()->airplay_count() == 1; }));
  const std::string info = "GET /server-info HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
  const std::string guessed =
      "Digest username=\"AirPlay\", realm=\"itunes\", nonce=\"00112233445566778899AABBCCDDEEFF\", uri=\"*\", "
      "response=\"00000000000000000000000000000000\"";
  for (const std::string& options : {std::string("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"),
                                     "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\nAuthorization: " + guessed + "\r\n\r\n"}) {
    a.forget();
    ASSERT_TRUE(a.send(options + info));
    const std::string got = a.read_until([](const std::string& g) { return g.find("</plist>") != std::string::npos; });
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml", 0), 0u) << got;
    EXPECT_EQ(got.find("Public:"), std::string::npos) << got;
  }
  auto p = sk_server_protocol::new_instance()->find_protocol(sk_server_state::instance().airplay_connection());
  ASSERT_NE(p, nullptr);
  bool authorized = true;
  p->get_authorized(&authorized);
  EXPECT_FALSE(authorized);
}

}  // namespace

namespace {

// The wait for the data ports runs on plat::clock: with the audio/video thread held, the RTSP
// connection is admitted once the fake clock passes 5000 ms, with the ports the audio/video
// server holds then (none yet).
TEST_F(Servers, PortsReadyWaitRunsOnTheClock) {
  start_airtune();
  sk_av_server* av = nullptr;
  tqn::test::run_on(thread_, [&] { av = airtune_->av_server(); });
  ASSERT_NE(av, nullptr);
  auto clock = std::make_unique<plat::clock::fake_clock>();
  {
    tqn::test::thread_hold hold(av->thread());
    client c(kRtsp);
    ASSERT_TRUE(c.ok());
    clock->wait_for_waiters(1);
    EXPECT_EQ(factory_.made(), 1u);
    {
      auto rec = factory_.last();
      std::lock_guard<std::mutex> g(rec->mu);
      EXPECT_EQ(rec->ports_set, 0);
    }
    // Other waiters on the clock may be counted too: move it on until the wait has ended.
    ASSERT_TRUE(tqn::test::wait_until([&] {
      clock->advance_ms(1000);
      auto rec = factory_.last();
      std::lock_guard<std::mutex> g(rec->mu);
      return rec->ports_set == 1;
    }));
    auto rec = factory_.last();
    std::lock_guard<std::mutex> g(rec->mu);
    EXPECT_EQ(rec->ports.audio_data, 0);
    EXPECT_EQ(rec->ports.video_data, 0);
  }
  // The close-all pause of the teardown runs on the real clock again.
  clock.reset();
}

}  // namespace
