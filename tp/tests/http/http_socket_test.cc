// The HTTP tunnel's header coding, the tunnelling socket, the dual tunnel's pairing and the
// server adaptor, driven through fake lower sockets on a thread of the test with the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tools/testing/chains.h"
#include "tp/socket_http.h"
#include "tp/socket_http_adaptor.h"
#include "tp/socket_http_dual.h"
#include "util/str_util.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

namespace tqn {
namespace http_socket_test_cases {
namespace {

// The halves differ from each other and between the two ids, so a swap anywhere in the coding
// shows up.
const uuid_t kUuid{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
const uuid_t kSession{0x1111222233334444ull, 0x5555666677778888ull};

// The socket below a layer: takes every byte, records closes.
class fake_lower final : public async_socket_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  // Nothing is held back here, so a given postpone object is disposed at once. The bytes are
  // copied and data is not released: it stays the caller's, and the tests release it after
  // sending.
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t*) override {
    if (postpone) postpone->dispose();
    if (!data) return 0;
    sent += test::bytes_of(data);
    return 0;
  }
  // Records the reason without calling the sink, so a test decides itself whether on_close
  // follows.
  int close(int reason) override {
    closes.push_back(reason);
    return 0;
  }
  int set_opt(int, void*) override { return 0; }
  int get_opt(int, void*) override { return 0; }
  void set_sink(async_socket_sink_it* s) override { sink = s; }
  async_socket_sink_it* get_sink() override { return sink; }

  std::string sent;
  std::vector<int> closes;
  async_socket_sink_it* sink = nullptr;
};

// code holds the connect result or the close reason and is 0 for data; bytes is filled for data
// alone. socket is a plain pointer, kept for comparison and for sending while the object is still
// held elsewhere.
struct event {
  char kind;  // 'c' connect_ex, 'd' data, 'x' close
  int code;
  async_socket_it* socket;
  std::string bytes;
};

// All three kinds go into one vector, so tests can check their order, such as the announcement
// coming before the first payload.
class upper_sink final : public async_socket_sink_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_sink_it)
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* s, thread_wrapper_t*, socket_ctx_t*) override {
    events.push_back({'c', result, s, {}});
  }
  // The chain arrives with a reference that the sink must give up, so the bytes are copied out
  // before release().
  int on_data_indicate(msg_db_t* data, async_socket_it* s, socket_ctx_t*) override {
    events.push_back({'d', 0, s, test::bytes_of(data)});
    data->release();
    return 0;
  }
  void on_send(int, async_socket_it*) override {}
  void on_close(int reason, async_socket_it* s) override { events.push_back({'x', reason, s, {}}); }
  // Joins the data events, for checks that should not depend on how the payload was cut into
  // chunks.
  std::string data() const {
    std::string all;
    for (const event& e : events)
      if (e.kind == 'd') all += e.bytes;
    return all;
  }
  std::vector<event> events;
};

// ---- header coding -------------------------------------------------------------------------------

struct decode_case {
  // name labels a failure. kind is compared just when rv is 0, so the refused cases leave it 0.
  const char* name;
  std::string header;
  int rv;
  uint32_t kind;
};

// Many cases start from a request the builders made and spoil one thing, so the refusal can be put
// down to that change. Refusals give 15.
std::vector<decode_case> decode_cases() {
  const std::string get = http_get_request("tunnel.example", kUuid, kSession);
  const std::string post = http_post_request("tunnel.example", kUuid, kSession);
  const std::string conn = http_connect_request("10.1.2.3", 443, kUuid);
  // Removes the first occurrence. If the builders stop writing the text, find gives npos and erase
  // throws, so a case cannot quietly turn into a valid header.
  auto without = [](std::string s, const std::string& what) { return s.erase(s.find(what), what.size()); };
  return {
      {"get", get, 0, http_header_t::get},
      {"post", post, 0, http_header_t::post},
      {"connect", conn, 0, http_header_t::connect},
      {"connect_without_version",
       "CONNECT a:1\r\nProxy-Connection: keep-alive\r\nUser-Agent: x\r\nCookie: uuid=" +
           uuid_to_string(kUuid) + ";HttpOnly\r\n\r\n",
       15, 0},
      {"response_10", "HTTP/1.0 200 OK\r\n\r\n", 0, http_header_t::response},
      {"response_proxy", "HTTP/1.1 200 Connection established\r\n\r\n", 0, http_header_t::response},
      {"response_404", "HTTP/1.1 404 Not Found\r\n\r\n", 15, 0},
      {"response_2000", "HTTP/1.1 2000 Odd\r\n\r\n", 15, 0},
      {"no_host", without(get, "Host: tunnel.example\r\n"), 15, 0},
      {"no_agent", without(get, "User-Agent: Mozilla/5.0 Orva.App\r\n"), 15, 0},
      {"no_cookie", get.substr(0, get.find("Cookie:")) + "\r\n", 15, 0},
      {"no_session", without(get, ";session-id=" + uuid_to_string(kSession)), 15, 0},
      {"bad_uuid", "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\nCookie: uuid=zz;session-id=" +
                       uuid_to_string(kSession) + "\r\n\r\n",
       15, 0},
      {"short_uuid", "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\nCookie: uuid=12\r\n\r\n", 15, 0},
      {"other_method", "PUT / HTTP/1.1\r\n\r\n", 15, 0},
      // Fields and cookies count by their own names, not by text found inside others.
      {"version_only_in_a_field", "GET /\r\nX: HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\nCookie: uuid=" +
                                      uuid_to_string(kUuid) + ";session-id=" + uuid_to_string(kSession) + "\r\n\r\n",
       15, 0},
      {"host_only_inside_another_field", std::string(get).insert(get.find("Host:"), "X-"), 15, 0},
      {"two_hosts", get.substr(0, get.find("Host:")) + "Host: other\r\n" + get.substr(get.find("Host:")), 15, 0},
      {"uuid_only_inside_a_cookie_name",
       "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\nCookie: myuuid=" + uuid_to_string(kUuid) +
           ";session-id=" + uuid_to_string(kSession) + "\r\n\r\n",
       15, 0},
      {"uuid_only_in_another_field",
       "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: u\r\nCookie: session-id=" + uuid_to_string(kSession) +
           "\r\nX-Note: uuid=" + uuid_to_string(kUuid) + "\r\n\r\n",
       15, 0},
      {"empty", "", 15, 0},
      {"binary", std::string("\x16\x03\x01\x00\x00GET HTTP/1.1\r\n\r\n", 22), 15, 0},
  };
}

TEST(HttpHeader, DecodesWhatThePeersSendAndRefusesTheRest) {
  for (const decode_case& c : decode_cases()) {
    http_header_t h;
    EXPECT_EQ(decode_http_header(c.header, &h), c.rv) << c.name;
    if (c.rv == 0) {
      EXPECT_EQ(h.kind, c.kind) << c.name;
    }
  }
}

TEST(HttpHeader, IdentifiersRoundTripAndFurtherCookieTextIsIgnored) {
  http_header_t h;
  ASSERT_EQ(decode_http_header(http_post_request("h", kUuid, kSession), &h), 0);
  EXPECT_EQ(h.uuid.first, kUuid.first);
  EXPECT_EQ(h.uuid.second, kUuid.second);
  EXPECT_EQ(h.session_id.first, kSession.first);
  EXPECT_EQ(h.session_id.second, kSession.second);
  EXPECT_EQ(h.host, "h");
  EXPECT_EQ(h.user_agent, "Mozilla/5.0 Orva.App");
  EXPECT_EQ(h.target, "/__post__?id=" + uuid_to_string(kUuid) + "&session_id=" + uuid_to_string(kSession) +
                          "&post=1");
  // An IPv6 host is put in brackets to keep its colons apart from the port's; the 34 characters
  // compared end right after "Host:".
  const std::string conn = http_connect_request("::1", 8443, kUuid);
  EXPECT_EQ(conn.substr(0, 34), "CONNECT [::1]:8443 HTTP/1.1\r\nHost:");
  // 253 characters is the longest a DNS name can be, so this is the largest POST request a host
  // name can lead to.
  EXPECT_LE(http_post_request(std::string(253, 'h'), kUuid, kSession).size(), kHttpHeaderMaxOwn);
}

// Decoys whose names end in the real ones come first and carry other values, so a plain text
// search would pick evil, no or the id {1, 2}. Lower-case field names and a space after a cookie's
// semicolon must be accepted.
TEST(HttpHeader, FieldsAndCookiesAreReadByTheirOwnNames) {
  const uuid_t other{1, 2};
  const std::string h = "GET /t HTTP/1.1\r\nX-Host: evil\r\nhost: real\r\nX-User-Agent: no\r\nuser-agent: ua\r\n"
                        "X-Cookie: uuid=" + uuid_to_string(other) + "\r\nCookie: xuuid=" + uuid_to_string(other) +
                        "; uuid=" + uuid_to_string(kUuid) + "; my-session-id=" + uuid_to_string(other) +
                        "; session-id=" + uuid_to_string(kSession) + "\r\n\r\n";
  http_header_t r;
  ASSERT_EQ(decode_http_header(h, &r), 0);
  EXPECT_EQ(r.target, "/t");
  EXPECT_EQ(r.host, "real");
  EXPECT_EQ(r.user_agent, "ua");
  EXPECT_EQ(r.uuid.first, kUuid.first);
  EXPECT_EQ(r.uuid.second, kUuid.second);
  EXPECT_EQ(r.session_id.first, kSession.first);
  EXPECT_EQ(r.session_id.second, kSession.second);
}

// An empty string is the builders' refusal. A line break would start a new field and a space would
// end the request target; an IPv6 address passes with or without brackets.
TEST(HttpHeader, HostsThatWouldAddOrEndFieldsMakeNoRequest) {
  for (const char* bad : {"evil\r\nX-Injected: 1", "a b", "a/b", "a?b", "a#b", "user@host", "a\\b", "a\"b",
                          "tab\there"}) {
    EXPECT_EQ(http_connect_request(bad, 80, kUuid), "") << bad;
    EXPECT_EQ(http_get_request(bad, kUuid, kSession), "") << bad;
    EXPECT_EQ(http_post_request(bad, kUuid, kSession), "") << bad;
  }
  for (const char* good : {"tunnel.example", "10.1.2.3", "::1", "[::1]", "xn--bcher-kva.example"})
    EXPECT_NE(http_connect_request(good, 80, kUuid), "") << good;
}

// ---- sockets on a thread of the test -----------------------------------------------------------

class HttpSocket : public ::testing::Test {
 protected:
  // The thread wrapper runs on the test's own thread: its work is done when advance() calls
  // loop_pass, so timers need no real waiting.
  void SetUp() override {
    cached_clock::enable(false);
    thread_ = new thread_wrapper_t(thread_flag::adopt, 0, nullptr, true);
  }
  // The limits are static, so a test that lowers them would change later ones without this reset.
  // The sockets are dropped before the thread they ran on is stopped.
  void TearDown() override {
    socket_http_dual_t::set_limits(socket_http_dual_t::kDefaultCacheCap, socket_http_dual_t::kDefaultPairingMs);
    held_.clear();
    thread_->stop();
    thread_.reset();
  }
  // Moves in steps of 10 ms with a pass after each, so timers fire close to their due time and in
  // order. A value that is no multiple of 10 is rounded up: 15 moves 20 ms.
  void advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      fake_.advance_ms(10);
      thread_->loop_pass();
    }
  }
  // A server socket above a fake connection, connected.
  socket_http_t* server(upper_sink* up, fake_lower* low) {
    // held_ owns the socket until TearDown, so the returned plain pointer is good for the whole
    // test. Calling on_connect_ex with result 0 plays the part of a lower connection that has just
    // been established.
    socket_http_t* s = new socket_http_t(up, nullptr, nullptr, socket_http_t::server, {}, {});
    held_.emplace_back(s);
    low->set_sink(s);
    s->on_connect_ex(0, low, nullptr, nullptr);
    return s;
  }
  void feed(async_socket_sink_it* s, fake_lower* low, const std::string& bytes) {
    s->on_data_indicate(test::chain_of(bytes), low, nullptr);
  }

  plat::clock::fake_clock fake_;
  ref_auto_ptr<thread_wrapper_t> thread_;
  std::vector<socket_http_ptr> held_;
};

// The request arrives as bytes 0 to 9, 10 to 39 and the rest, with payload glued to the end. The
// first two pieces must stay silent; the third yields the announcement and then the payload
// without the header.
TEST_F(HttpSocket, SplitHeaderIsAssembledAndTrailingPayloadFollowsTheAnnouncement) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* s = server(up.get(), low.get());
  const std::string req = http_connect_request("dest", 80, kUuid);
  feed(s, low.get(), req.substr(0, 10));
  feed(s, low.get(), req.substr(10, 30));
  EXPECT_TRUE(up->events.empty());
  feed(s, low.get(), req.substr(40) + "payload");
  ASSERT_EQ(up->events.size(), 2u);
  EXPECT_EQ(up->events[0].kind, 'c');
  EXPECT_EQ(up->events[0].code, 0);
  EXPECT_EQ(up->events[1].bytes, "payload");
  EXPECT_EQ(low->sent.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(s->mode(), socket_http_t::server);
  // Payload from now on passes unchanged, both ways.
  feed(s, low.get(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(up->data(), "payloadGET / HTTP/1.1\r\n\r\n");
  low->sent.clear();
  async_socket_param_t p;
  msg_db_t* out = test::chain_of("reply");
  EXPECT_EQ(s->send_post(out, nullptr, &p), 0);
  out->release();
  EXPECT_EQ(low->sent, "reply");
}

TEST_F(HttpSocket, FourThousandNinetyFiveBytesWaitOneMoreCloses) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* s = server(up.get(), low.get());
  // 5 + 4090 = 4095 bytes without an end of header are still kept; the single b makes 4096 and
  // closes with 15.
  feed(s, low.get(), "GET /" + std::string(4090, 'a'));
  EXPECT_TRUE(low->closes.empty());
  EXPECT_TRUE(up->events.empty());
  feed(s, low.get(), "b");
  EXPECT_EQ(low->closes, std::vector<int>{15});
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].code, 15);
  // Nothing more is reported, also when the header timer's time comes.
  feed(s, low.get(), "\r\n\r\n");
  advance(61000);
  EXPECT_EQ(up->events.size(), 1u);
}

TEST_F(HttpSocket, NoHeaderWithinSixtySecondsCloses16) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* s = server(up.get(), low.get());
  feed(s, low.get(), "GET ");
  // 59000 ms lies inside the limit and 59000 + 1100 = 60100 ms past it, even though part of a
  // header had arrived.
  advance(59000);
  EXPECT_TRUE(low->closes.empty());
  advance(1100);
  EXPECT_EQ(low->closes, std::vector<int>{16});
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].code, 16);
}

// The two client halves act differently on connect. Upload sends its POST and is announced at
// once, since the server answers on the GET connection; download sends its GET and is announced
// when the response header is complete. The event count therefore goes 1, still 1, then 3 with the
// two bytes behind the header.
TEST_F(HttpSocket, ClientSidesSendTheirRequestsAndReadTheResponse) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> post_low(new fake_lower), get_low(new fake_lower);
  socket_ctx_ptr remote(socket_ctx_t::from_text("HTTPDT://127.0.0.1:8080", 0, 0));
  socket_http_ptr post(new socket_http_t(up.get(), nullptr, remote.get(), socket_http_t::upload, kUuid, kSession));
  socket_http_ptr get(new socket_http_t(up.get(), nullptr, remote.get(), socket_http_t::download, kUuid, kSession));
  post->on_connect_ex(0, post_low.get(), nullptr, remote.get());
  EXPECT_EQ(post_low->sent, http_post_request("127.0.0.1", kUuid, kSession));
  ASSERT_EQ(up->events.size(), 1u);  // the upload side is announced before any byte arrives
  EXPECT_EQ(up->events[0].socket, post.get());
  get->on_connect_ex(0, get_low.get(), nullptr, remote.get());
  EXPECT_EQ(get_low->sent, http_get_request("127.0.0.1", kUuid, kSession));
  EXPECT_EQ(up->events.size(), 1u);
  feed(get.get(), get_low.get(), "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nab");
  ASSERT_EQ(up->events.size(), 3u);
  EXPECT_EQ(up->events[1].socket, get.get());
  EXPECT_EQ(up->events[2].bytes, "ab");
  // A request where a response belongs is refused.
  ref_auto_ptr<fake_lower> low2(new fake_lower);
  socket_http_ptr get2(new socket_http_t(up.get(), nullptr, remote.get(), socket_http_t::download, kUuid, kSession));
  get2->on_connect_ex(0, low2.get(), nullptr, remote.get());
  feed(get2.get(), low2.get(), http_get_request("x", kUuid, kSession));
  EXPECT_EQ(low2->closes, std::vector<int>{15});
  EXPECT_EQ(up->events.back().code, 15);
}

TEST_F(HttpSocket, ClientWithAHostThatCannotStandInARequestFailsWithoutSending) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_ctx_ptr remote(socket_ctx_t::from_text("HTTPDT://127.0.0.1:8080", 0, 0));
  // Set after parsing, so the bad host reaches the request builder directly. The builder returns
  // an empty string, and the socket closes the lower connection with 2 and reports a failed
  // connect.
  remote->m_host = "tunnel.example\r\nX-Injected: 1";
  socket_http_ptr get(new socket_http_t(up.get(), nullptr, remote.get(), socket_http_t::download, kUuid, kSession));
  get->on_connect_ex(0, low.get(), nullptr, remote.get());
  EXPECT_EQ(low->sent, "");
  EXPECT_EQ(low->closes, std::vector<int>{2});
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].kind, 'c');
  EXPECT_EQ(up->events[0].code, 2);
  // Nothing more follows when the header timer's time comes.
  advance(61000);
  EXPECT_EQ(up->events.size(), 1u);
}

// The lower socket closes with reason 0, yet the upper sink hears a failed connect with 505 and
// not a close, because the tunnel had not been announced.
TEST_F(HttpSocket, ClosedBeforeTheHeaderReports505) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* s = server(up.get(), low.get());
  s->on_close(0, low.get());
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].kind, 'c');
  EXPECT_EQ(up->events[0].code, 505);
}

// ---- dual tunnel pairing ------------------------------------------------------------------------

struct pair_case {
  // name becomes the suffix of the test's name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  bool get_first;
};

class HttpDual : public HttpSocket, public ::testing::WithParamInterface<pair_case> {};

// Both halves carry the same uuid and session id. With the POST first, "early" and "-more" are
// held until the GET arrives, and the registry lists one waiting tunnel; with the GET first, the
// POST completes the pair and "early" follows at once.
TEST_P(HttpDual, HalvesPairInEitherOrderAndEarlyDataFollowsTheAnnouncement) {
  const bool get_first = GetParam().get_first;
  ref_auto_ptr<upper_sink> up_get(new upper_sink), up_post(new upper_sink);
  ref_auto_ptr<fake_lower> get_low(new fake_lower), post_low(new fake_lower);
  socket_http_t* g = server(up_get.get(), get_low.get());
  socket_http_t* p = server(up_post.get(), post_low.get());
  const std::string get_req = http_get_request("h", kUuid, kSession);
  const std::string post_req = http_post_request("h", kUuid, kSession);
  if (get_first) {
    feed(g, get_low.get(), get_req);
    feed(p, post_low.get(), post_req + "early");
  } else {
    feed(p, post_low.get(), post_req + "early");
    feed(p, post_low.get(), "-more");
    EXPECT_EQ(http_dual_container::listed(), 1u);
    feed(g, get_low.get(), get_req);
  }
  upper_sink* first = get_first ? up_get.get() : up_post.get();
  upper_sink* second = get_first ? up_post.get() : up_get.get();
  // One tunnel, announced once to the first connection's sink; the second hears 26.
  ASSERT_GE(first->events.size(), 1u);
  EXPECT_EQ(first->events[0].kind, 'c');
  EXPECT_EQ(first->events[0].code, 0);
  // The announced socket serves both directions: what is sent through it leaves on the GET
  // connection, and what the POST connection receives reaches the first sink.
  auto* tunnel = first->events[0].socket;
  ASSERT_EQ(second->events.size(), 1u);
  EXPECT_EQ(second->events[0].code, 26);
  EXPECT_EQ(first->data(), get_first ? "early" : "early-more");
  // Modes are seen from the server: the GET connection is the one it sends on, hence upload, and
  // the POST connection the one it receives on.
  EXPECT_EQ(g->mode(), socket_http_t::upload);
  EXPECT_EQ(p->mode(), socket_http_t::download);
  // The GET connection got the response and carries what the server sends; the POST got none.
  EXPECT_EQ(get_low->sent, http_tunnel_response(kUuid, kSession));
  EXPECT_EQ(post_low->sent, "");
  msg_db_t* out = test::chain_of("down");
  async_socket_param_t prm;
  EXPECT_EQ(tunnel->send_post(out, nullptr, &prm), 0);
  out->release();
  EXPECT_EQ(get_low->sent.substr(get_low->sent.size() - 4), "down");
  feed(p, post_low.get(), "up");
  EXPECT_EQ(first->data().substr(first->data().size() - 2), "up");
  tunnel->close(0);
  EXPECT_EQ(http_dual_container::listed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, HttpDual,
                         ::testing::Values(pair_case{"get_first", true}, pair_case{"post_first", false}),
                         [](const ::testing::TestParamInfo<pair_case>& i) { return std::string(i.param.name); });

// The uuid and the session id together identify a tunnel, so a GET and a POST that share just the
// session wait as two entries. a is closed by hand and b is left to outlast its pairing time; both
// entries must then be gone.
TEST_F(HttpSocket, SameSessionKeyOtherUuidMakesAnotherTunnel) {
  ref_auto_ptr<upper_sink> u1(new upper_sink), u2(new upper_sink);
  ref_auto_ptr<fake_lower> l1(new fake_lower), l2(new fake_lower);
  socket_http_t* a = server(u1.get(), l1.get());
  socket_http_t* b = server(u2.get(), l2.get());
  feed(a, l1.get(), http_get_request("h", kUuid, kSession));
  feed(b, l2.get(), http_post_request("h", uuid_t{1, 2}, kSession));
  EXPECT_EQ(http_dual_container::listed(), 2u);
  EXPECT_TRUE(u1->events.empty());
  EXPECT_TRUE(u2->events.empty());
  a->close(0);
  advance(socket_http_dual_t::kDefaultPairingMs + 100);
  EXPECT_EQ(http_dual_container::listed(), 0u);
}

TEST_F(HttpSocket, UnpairedHalfIsCutAtTheCapAndTheRegistryForgetsIt) {
  // With a cap of 1000, 600 waiting bytes fit and 600 + 600 = 1200 do not, so the half closes with
  // 15. The 5000 ms play no part, as the clock is not moved.
  socket_http_dual_t::set_limits(1000, 5000);
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* p = server(up.get(), low.get());
  feed(p, low.get(), http_post_request("h", kUuid, kSession) + std::string(600, 'x'));
  EXPECT_TRUE(low->closes.empty());
  feed(p, low.get(), std::string(600, 'y'));
  EXPECT_EQ(low->closes, std::vector<int>{15});
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].code, 15);
  EXPECT_EQ(http_dual_container::listed(), 0u);
}

TEST_F(HttpSocket, UnpairedHalfWaitsAtMostThePairingTime) {
  socket_http_dual_t::set_limits(socket_http_dual_t::kDefaultCacheCap, 5000);
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  socket_http_t* g = server(up.get(), low.get());
  feed(g, low.get(), http_get_request("h", kUuid, kSession));
  // 4900 ms is short of the 5000 set above, 4900 + 200 = 5100 ms is past it.
  advance(4900);
  EXPECT_TRUE(low->closes.empty());
  advance(200);
  EXPECT_EQ(low->closes, std::vector<int>{16});
  ASSERT_EQ(up->events.size(), 1u);
  EXPECT_EQ(up->events[0].code, 16);
  EXPECT_EQ(http_dual_container::listed(), 0u);
}

// ---- the adaptor --------------------------------------------------------------------------------

TEST_F(HttpSocket, AdaptorPassesPlainConnectionsIntactAndStopsItsTimer) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower);
  ref_auto_ptr<socket_http_adaptor_t> a(new socket_http_adaptor_t(up.get(), nullptr));
  low->set_sink(a.get());
  a->on_connect_ex(0, low.get(), nullptr, nullptr);
  EXPECT_TRUE(a->timer_armed());
  // Four bytes are too few for a decision, so nothing goes up yet. The GET that the next chunk
  // completes sits at offset 2, not at the start, and must not count as HTTP.
  feed(a.get(), low.get(), "\x01\x02GE");
  EXPECT_TRUE(up->events.empty());
  feed(a.get(), low.get(), "T plain bytes");
  ASSERT_EQ(up->events.size(), 2u);
  // A plain connection is announced as the lower socket itself, and the withheld bytes come back
  // in one event with those that followed.
  EXPECT_EQ(up->events[0].socket, low.get());
  EXPECT_EQ(up->events[1].bytes, "\x01\x02GET plain bytes");
  EXPECT_FALSE(a->timer_armed());
  advance(61000);
  EXPECT_TRUE(low->closes.empty());
  EXPECT_EQ(up->events.size(), 2u);
}

TEST_F(HttpSocket, AdaptorHandsHttpToATunnelSocketAndClosesSilentOnes) {
  ref_auto_ptr<upper_sink> up(new upper_sink);
  ref_auto_ptr<fake_lower> low(new fake_lower), quiet(new fake_lower);
  ref_auto_ptr<socket_http_adaptor_t> a(new socket_http_adaptor_t(up.get(), nullptr));
  low->set_sink(a.get());
  a->on_connect_ex(0, low.get(), nullptr, nullptr);
  feed(a.get(), low.get(), http_connect_request("d", 1, kUuid) + "x");
  // The lower socket's sink has been exchanged for another, so later bytes no longer pass through
  // the adaptor.
  ASSERT_NE(low->sink, a.get());
  ASSERT_EQ(up->events.size(), 2u);
  EXPECT_EQ(up->events[0].code, 0);
  EXPECT_NE(up->events[0].socket, low.get());  // the tunnelling socket
  EXPECT_EQ(up->events[1].bytes, "x");
  ref_auto_ptr<upper_sink> up2(new upper_sink);
  ref_auto_ptr<socket_http_adaptor_t> b(new socket_http_adaptor_t(up2.get(), nullptr));
  quiet->set_sink(b.get());
  b->on_connect_ex(0, quiet.get(), nullptr, nullptr);
  // Three bytes decide nothing, so the time limit runs on. 59000 ms is inside it, 60100 ms past
  // it, and the connection closes with 16, reported as a close rather than as a failed connect.
  feed(b.get(), quiet.get(), "GET");
  advance(59000);
  EXPECT_TRUE(quiet->closes.empty());
  advance(1100);
  EXPECT_EQ(quiet->closes, std::vector<int>{16});
  ASSERT_EQ(up2->events.size(), 1u);
  EXPECT_EQ(up2->events[0].kind, 'x');
  EXPECT_EQ(up2->events[0].code, 16);
}

}  // namespace
}  // namespace http_socket_test_cases
}  // namespace tqn
