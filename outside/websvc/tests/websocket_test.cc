/*
 * Drives WebService's web socket calls against scripted peers on loopback and checks the callbacks
 * that come back. The WebSockets fixture registers a socket_sink, which appends callbacks to one
 * list in order of arrival. A test opens a channel, runs the message loop with PumpUntil until the
 * awaited event is in the list, and then asserts on the list and on SocketCount. The calls return
 * at once with 1 or 0 for accepted or refused; how an accepted one ended is told by a later event.
 * Tests that try several URLs clear the list before each, because the waits count events from the
 * start of the list.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/websocket.h"
#include "tools/testing/netns.h"
#include "tools/testing/wait.h"

namespace {

using outside::websvc::WebService;

// One recorded callback. The meaning of value follows kind: the connect result, the close code,
// the send result, or the binary flag of received data. The data text is filled for kind d and
// empty otherwise.
struct event_t {
  char kind;  // c connect, x close, s send, d data
  int channel;
  int value;
  std::string data;
  // True when the callback ran on the thread that built the sink, which is the one that pumps the
  // loop.
  bool on_ui;
};

// Records callbacks for later checks. The list has no lock: it relies on callbacks arriving on the
// thread that runs the test, which on_ui records and the echo test asserts.
class socket_sink : public KV_webservice::IKVWebSocketSink {
 public:
  void OnConnect(int channel, int result) override { Add('c', channel, result, {}); }
  void OnClose(int channel, int code) override { Add('x', channel, code, {}); }
  void OnSend(int channel, int result) override { Add('s', channel, result, {}); }
  void OnData(int channel, const uint8_t* data, size_t size, int binary) override {
    // Built from pointer and size, so zero bytes inside a binary message are kept.
    Add('d', channel, binary, std::string(reinterpret_cast<const char*>(data), size));
  }
  size_t Count(char kind) const {
    size_t n = 0;
    for (const auto& e : events) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // The pointer goes into the events vector, so it is good until the next event is added or the
  // list is cleared. It is null when no such event has arrived.
  const event_t* First(char kind) const {
    for (const auto& e : events) {
      if (e.kind == kind) return &e;
    }
    return nullptr;
  }
  std::vector<event_t> events;

 private:
  void Add(char kind, int channel, int value, std::string data) {
    events.push_back({kind, channel, value, std::move(data), std::this_thread::get_id() == ui_});
  }
  // Set at construction, so the sink has to be built on the thread that later runs the loop; the
  // fixture does so as a member.
  std::thread::id ui_ = std::this_thread::get_id();
};

class WebSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests open real sockets, so set-up stops here unless the process has a network namespace
    // to itself.
    ASSERT_TRUE(tqn::test::in_private_netns());
    websvc_test::certs();
    loop_ = Jvt::MessageLoop::current();
    ws_.SetWebSocketSink(&sink_);
  }
  // Runs a turn of the loop before each look at the condition, since callbacks reach the sink
  // through the loop. Sleeping without pumping would wait for events that cannot arrive.
  bool PumpUntil(const std::function<bool()>& cond) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return cond();
    });
  }
  // Starts an attempt and returns its channel number. The 1 checked here says that the attempt was
  // accepted; whether it connected comes with OnConnect. The number stays 0 if nothing was stored.
  int Open(const std::string& url) {
    int id = 0;
    EXPECT_EQ(ws_.OpenWebSocket(url.c_str(), &id), 1) << url;
    return id;
  }
  // Hands over pointer and length, so the text may hold zero bytes. The result is 1 when the
  // message was taken and 0 when it was refused; a taken message is followed up by OnSend.
  int Send(int id, const std::string& data, bool binary) {
    return ws_.SendWebSocket(id, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                             binary ? 1 : 0);
  }

  Jvt::MessageLoop* loop_ = nullptr;
  WebService ws_;
  socket_sink sink_;
};

TEST_F(WebSockets, EchoAndTheServersCloseOverTls) {
  const auto& c = websvc_test::certs();
  websvc_test::script_peer peer(WEBSVC_WS_PEER, "wss",
                                {"--cert", c.server.cert_file, "--key", c.server.key_file});
  ASSERT_NE(peer.port(), 0);
  // The URL uses the host name because the certificate is issued to localhost; the address would
  // fail the name check.
  const int id = Open("wss://localhost:" + std::to_string(peer.port()) + "/echo");
  // Nothing can be sent before the upgrade was reported.
  EXPECT_EQ(Send(id, "early", false), 0);
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count('c') == 1; }));
  EXPECT_EQ(sink_.First('c')->value, 0);
  // The length is given because the first byte is zero; without it the string would be empty.
  const std::string binary("\x00\x01\xfe\xff", 4);
  // Longer than 65,535 bytes, the most a 16-bit frame length can hold, so sent as one frame it
  // needs the 64-bit length form.
  const std::string large(200000, 'L');
  EXPECT_EQ(Send(id, "hello \xE5\xBC\xA0", false), 1);
  EXPECT_EQ(Send(id, binary, true), 1);
  EXPECT_EQ(Send(id, large, true), 1);
  // Echoes and send results may interleave, so the wait is for all six events and assumes no order
  // between the two kinds.
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count('d') == 3 && sink_.Count('s') == 3; }));
  std::vector<std::pair<std::string, int>> data;
  for (const auto& e : sink_.events) {
    EXPECT_TRUE(e.on_ui) << e.kind;
    EXPECT_EQ(e.channel, id);
    if (e.kind == 's') {
      EXPECT_EQ(e.value, 0);
    } else if (e.kind == 'd') {
      data.emplace_back(e.data, e.value);
    }
  }
  // Compares content, order and text or binary flag in one step: the text comes back with 0, the
  // two binary messages with 1.
  EXPECT_EQ(data, (std::vector<std::pair<std::string, int>>{
                      {"hello \xE5\xBC\xA0", 0}, {binary, 1}, {large, 1}}));
  // This text makes the peer close the channel with code 4001, from the range that the WebSocket
  // standard leaves to applications.
  EXPECT_EQ(Send(id, "close-me", false), 1);
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count('x') == 1; }));
  EXPECT_EQ(sink_.First('x')->value, 4001);
  // The close has to be the last event, after the send result of "close-me" if that was reported.
  EXPECT_TRUE(sink_.events.back().kind == 'x');
  // The channel is already gone once its close has been reported, so its number is refused by the
  // send and the close below.
  EXPECT_EQ(ws_.SocketCount(), 0u);
  EXPECT_EQ(Send(id, "after", false), 0);
  EXPECT_EQ(ws_.CloseWebSocket(id), 0);
}

TEST_F(WebSockets, TheClientsCloseIsAnswered) {
  const auto& c = websvc_test::certs();
  websvc_test::script_peer plain(WEBSVC_WS_PEER, "ws_close", {});
  websvc_test::script_peer tls(WEBSVC_WS_PEER, "wss_close",
                               {"--cert", c.server.cert_file, "--key", c.server.key_file});
  ASSERT_NE(plain.port(), 0);
  ASSERT_NE(tls.port(), 0);
  // Over TLS the close also ends the TLS session before the socket goes.
  for (const std::string& url : {"ws://127.0.0.1:" + std::to_string(plain.port()) + "/",
                                 "wss://localhost:" + std::to_string(tls.port()) + "/"}) {
    SCOPED_TRACE(url);
    // Without this the second round would find the first round's connect and stop waiting at once.
    sink_.events.clear();
    const int id = Open(url);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count('c') == 1; }));
    ASSERT_EQ(sink_.First('c')->value, 0);
    // The 1 means that closing has begun. The end of the channel is the close event awaited next.
    EXPECT_EQ(ws_.CloseWebSocket(id), 1);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count('x') == 1; }));
    EXPECT_EQ(sink_.First('x')->value, 0);  // a clean close
    EXPECT_EQ(ws_.SocketCount(), 0u);
  }
}

// How an attempt ends before any message: its connect result.
TEST_F(WebSockets, ConnectResults) {
  const auto& c = websvc_test::certs();
  websvc_test::script_peer tls(WEBSVC_WS_PEER, "wss_results",
                               {"--cert", c.server.cert_file, "--key", c.server.key_file});
  websvc_test::script_peer untrusted(WEBSVC_WS_PEER, "wss_untrusted",
                                     {"--cert", c.untrusted.cert_file, "--key", c.untrusted.key_file});
  websvc_test::script_peer plain(WEBSVC_WS_PEER, "ws_results", {});
  ASSERT_NE(tls.port(), 0);
  ASSERT_NE(untrusted.port(), 0);
  ASSERT_NE(plain.port(), 0);
  const std::string t = std::to_string(tls.port()), u = std::to_string(untrusted.port()),
                    p = std::to_string(plain.port());
  // A server that answers the upgrade with an HTTP error passes its status through, here 429.
  // Attempts that get no usable HTTP answer, whether through trust, host name or a protocol
  // mismatch, share the one code kSocketConnectFailed.
  const struct {
    std::string url;
    int result;
  } cases[] = {
      {"ws://127.0.0.1:" + p + "/refuse", 429},
      {"wss://localhost:" + t + "/refuse", 429},
      {"wss://localhost:" + u + "/", outside::websvc::kSocketConnectFailed},
      // The certificate names localhost, not the address.
      {"wss://127.0.0.1:" + t + "/", outside::websvc::kSocketConnectFailed},
      // TLS spoken to a plain server.
      {"wss://localhost:" + p + "/", outside::websvc::kSocketConnectFailed},
      {"ws://localhost:" + t + "/", outside::websvc::kSocketConnectFailed},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    sink_.events.clear();
    const int id = Open(k.url);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count('c') == 1; }));
    // A failed connect is the whole story of a channel: no close event follows it, and the channel
    // is no longer counted.
    EXPECT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.First('c')->channel, id);
    EXPECT_EQ(sink_.First('c')->value, k.result);
    EXPECT_EQ(ws_.SocketCount(), 0u);
  }
  int id = 0;
  // These are refused by the call itself, before there is a channel: other schemes, an empty host,
  // port 0, a port above 65535, a user name, and an IPv6 bracket left open.
  for (const char* url : {"http://127.0.0.1/", "file:///etc/hostname", "ws://", "ws://h:0/",
                          "ws://h:99999/", "ws://user@h/", "wss://[::1/"}) {
    EXPECT_EQ(ws_.OpenWebSocket(url, &id), 0) << url;
  }
  // The URL is acceptable here; the call is refused because there is nowhere to store the channel
  // number.
  EXPECT_EQ(ws_.OpenWebSocket("ws://127.0.0.1/", nullptr), 0);
}

// A server that takes the connection and never answers: the TLS handshake and the upgrade each
// end at the connect limit with a failed connect.
TEST_F(WebSockets, TheConnectLimitEndsAStalledAttempt) {
  // The kernel completes the TCP connects on the listener's backlog; nothing accepts them.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  outside::websvc::transfer_settings s;
  s.connect_timeout_ms = 400;
  ws_.SetTransferSettings(s);
  for (const std::string& url : {"wss://localhost:" + port + "/", "ws://127.0.0.1:" + port + "/"}) {
    SCOPED_TRACE(url);
    sink_.events.clear();
    const auto start = std::chrono::steady_clock::now();
    const int id = Open(url);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count('c') == 1; }));
    // The lower bound shows that the limit ended the attempt and not an early refusal. The clock
    // starts before Open, so the measured time includes the full 400 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.First('c')->channel, id);
    EXPECT_EQ(sink_.First('c')->value, outside::websvc::kSocketConnectFailed);
    EXPECT_EQ(ws_.SocketCount(), 0u);
  }
  close(fd);
}

// Frames a client must refuse end the channel with a close event.
TEST_F(WebSockets, ForbiddenFramesEndTheChannel) {
  websvc_test::script_peer raw(WEBSVC_WS_PEER, "raw", {"--mode", "raw"});
  ASSERT_NE(raw.port(), 0);
  outside::websvc::transfer_settings s;
  // A low limit lets /big break it with a small message.
  s.socket_max_message = 1024;
  ws_.SetTransferSettings(s);
  const struct {
    const char* path;
    // A set, because /huge may be turned down either for its length field or for its size, and
    // both codes are accepted.
    std::set<int> codes;
  } cases[] = {
      {"/badop", {outside::websvc::kSocketProtocolError}},
      {"/rsv", {outside::websvc::kSocketProtocolError}},
      {"/masked", {outside::websvc::kSocketProtocolError}},
      {"/huge", {outside::websvc::kSocketProtocolError, outside::websvc::kSocketTooBig}},
      {"/big", {outside::websvc::kSocketTooBig}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    sink_.events.clear();
    const int id = Open("ws://127.0.0.1:" + std::to_string(raw.port()) + k.path);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count('x') == 1; }));
    // The upgrade itself succeeds, so the close is due to the frame that follows. Nothing of the
    // forbidden frame may reach the sink as data.
    ASSERT_NE(sink_.First('c'), nullptr);
    EXPECT_EQ(sink_.First('c')->value, 0);
    EXPECT_EQ(sink_.Count('d'), 0u);
    EXPECT_EQ(sink_.First('x')->channel, id);
    EXPECT_EQ(k.codes.count(sink_.First('x')->value), 1u) << sink_.First('x')->value;
    EXPECT_EQ(ws_.SocketCount(), 0u);
  }
  // The same peer's good frame arrives (the peer itself is sound).
  sink_.events.clear();
  const int id = Open("ws://127.0.0.1:" + std::to_string(raw.port()) + "/ok");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count('d') == 1; }));
  EXPECT_EQ(sink_.First('d')->data, "hi");
  EXPECT_EQ(ws_.CloseWebSocket(id), 1);
}

// A detach ends open channels at once: nothing reaches the sink afterwards.
TEST_F(WebSockets, DetachEndsOpenChannelsSilently) {
  websvc_test::script_peer peer(WEBSVC_WS_PEER, "ws_detach", {});
  ASSERT_NE(peer.port(), 0);
  const int id = Open("ws://127.0.0.1:" + std::to_string(peer.port()) + "/");
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count('c') == 1; }));
  // Echoes in flight when the client goes.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Send(id, "m" + std::to_string(i), false), 1);
  EXPECT_EQ(ws_.Detach(0), 1);
  // Counted after Detach has returned, so the loop turns below reveal events that arrive late.
  const size_t seen = sink_.events.size();
  for (int i = 0; i < 30; ++i) loop_->RunOnce(10);
  EXPECT_EQ(sink_.events.size(), seen);
  EXPECT_EQ(ws_.SocketCount(), 0u);
}

}  // namespace
