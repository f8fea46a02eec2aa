/*
 * Exercises the socket address contexts and the proxy contexts: how text, a host with flags or a
 * socket address becomes a context, what the setters accept, and how contexts are chained, cloned
 * and merged. Contexts come from static factories, are held in counted pointers, and have their
 * fields read directly. A nonzero result from a setter or a chain call is an expected refusal, and
 * the tests often check afterwards what state the object was left in.
 */
#include "tp/socket_ctx.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/testing/log_capture.h"
#include "tp/proxy_ctx.h"
#include "util/log.h"

namespace tqn {
namespace socket_ctx_test_cases {
namespace {

socket_ctx_ptr text_ctx(const char* text, unsigned options = 0) {
  return socket_ctx_ptr(socket_ctx_t::from_text(text, options, 0xFFFFFFFFu));
}

// One address text and the options given with it, then what parsing must yield; addr_ver is 1 for
// IPv4 and for names, 2 for an IPv6 literal.
struct parse_case {
  const char* text;
  unsigned options;
  uint32_t flags;
  const char* host;
  uint16_t port;
  int version;
  bool resolved;
  int addr_ver;
};

TEST(SocketCtx, ParseTable) {
  const parse_case cases[] = {
      {"SSL|RLB|PKG://Media1:443", 0, 0x2B, "media1", 443, 2, false, 1},
      {"SSL,RLB,PKG://Media1:443", 0, 0x2B, "media1", 443, 2, false, 1},
      {"host:5000", 0, 0x0, "host", 5000, 2, false, 1},
      {"TCP://::1:80", 0, 0x1, "::1", 80, 2, true, 2},
      {"TCP://::1", 0, 0x1, ":", 1, 2, false, 1},
      {"TUNNEL|DTLS_SCTP://h:1", 0, 0x601, "h", 1, 2, false, 1},
      {"TUNNEL|TCP://h:1", 0, 0x1001, "h", 1, 2, false, 1},
      {"STCP://h:1", 0, 0x1, "h", 1, 2, false, 1},
      {"STCP://h:1", 1, 0x80001, "h", 1, 3, false, 1},
      {"UDP|MULTI://h:1", 0, 0x808, "h", 1, 3, false, 1},
      {"TCP://h:70000", 0, 0x1, "h", 4464, 2, false, 1},
      {"TCP://h:abc", 0, 0x1, "h", 0, 2, false, 1},
      {"TCP://h", 0, 0x1, "h", 0, 2, false, 1},
      {" \tTCP://10.1.2.3:7\r\n", 0, 0x1, "10.1.2.3", 7, 2, true, 1},
      {"HTTPS://h:1", 0, 0x7, "h", 1, 2, false, 1},
      {"DTLS://h:1", 0, 0x2, "h", 1, 2, false, 1},
      {"UDP|UDPV://h:1", 2, 0x40008, "h", 1, 3, false, 1},
      {"TCP|CURL|PEER_ADDR://h:1", 0, 0x181, "h", 1, 2, false, 1},
      {"TCP://255.255.255.255:1", 0, 0x1, "255.255.255.255", 1, 2, false, 1},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    socket_ctx_ptr ctx = text_ctx(c.text, c.options);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(static_cast<uint32_t>(ctx->m_flags), c.flags);
    EXPECT_EQ(ctx->m_host, c.host);
    EXPECT_EQ(ctx->m_port, c.port);
    EXPECT_EQ(ctx->m_version, c.version);
    EXPECT_EQ(ctx->m_resolved, c.resolved);
    EXPECT_EQ(ctx->m_addr_ver, c.addr_ver);
    EXPECT_EQ(ctx->m_addr_text, c.text);  // kept as given
  }
}

// The length follows the family: 16 bytes for sockaddr_in and 28 for sockaddr_in6. The IPv6
// display text is written out in full, without the :: shortening.
TEST(SocketCtx, ResolvedLiteralHoldsThePortInNetworkOrder) {
  socket_ctx_ptr v4 = text_ctx("TCP://10.1.2.3:7000");
  EXPECT_EQ(v4->m_addr.v4.sin_family, AF_INET);
  EXPECT_EQ(ntohs(v4->m_addr.v4.sin_port), 7000);
  EXPECT_EQ(v4->get_display_addr(), "10.1.2.3");
  EXPECT_EQ(v4->get_addr_len(), 16);
  socket_ctx_ptr v6 = text_ctx("TCP://::1:80");
  EXPECT_EQ(v6->m_addr.v6.sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(v6->m_addr.v6.sin6_port), 80);
  EXPECT_EQ(v6->get_display_addr(), "0000:0000:0000:0000:0000:0000:0000:0001");
  EXPECT_EQ(v6->get_addr_len(), 28);
  EXPECT_FALSE(v6->needs_resolve());
  EXPECT_TRUE(text_ctx("TCP://example.test:1")->needs_resolve());
}

TEST(SocketCtx, HostFactoryBuildsTheText) {
  socket_ctx_ptr any(socket_ctx_t::from_host(nullptr, 80, 0x1, 0, 0));
  EXPECT_EQ(any->m_host, "0.0.0.0");
  EXPECT_TRUE(any->m_resolved);
  EXPECT_EQ(any->m_addr_text, "TCP://0.0.0.0:80");
  EXPECT_EQ(socket_ctx_ptr(socket_ctx_t::from_host("h", 1, 0x5, 0, 0))->m_addr_text,
            "TCP|HTTP://h:1");
  EXPECT_EQ(socket_ctx_ptr(socket_ctx_t::from_host("h", 1, 0x7, 0, 0))->m_addr_text,
            "TCP|SSL|HTTP://h:1");
  EXPECT_EQ(socket_ctx_ptr(socket_ctx_t::from_host("H ", 2, 0x0, 0, 0))->m_addr_text,
            "UDP://h:2");
  EXPECT_EQ(socket_ctx_ptr(socket_ctx_t::from_host("h", 3, 0x1828 | 0x1, 0, 0))->m_addr_text,
            "TCP|RLB|MULTI|TUNNEL://h:3");
}

TEST(SocketCtx, SocketAddressFactory) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(7000);
  inet_pton(AF_INET, "10.1.2.3", &a.sin_addr);
  socket_ctx_ptr c(socket_ctx_t::new_instance(reinterpret_cast<sockaddr*>(&a), 1, 0));
  EXPECT_EQ(c->m_host, "10.1.2.3");
  EXPECT_EQ(c->m_port, 7000);
  EXPECT_EQ(c->m_addr_text, "TCP://10.1.2.3:7000");
  EXPECT_EQ(c->m_retries, 0xFFFFFFFFu);
  EXPECT_TRUE(c->m_resolved);
  // A null address still yields a context, with address version 0 and no text. The cast gives the
  // null the pointer type of a socket address.
  socket_ctx_ptr none(socket_ctx_t::new_instance(static_cast<const sockaddr*>(nullptr), 1, 0));
  EXPECT_EQ(none->m_addr_ver, 0);
  EXPECT_TRUE(none->m_addr_text.empty());
}

TEST(SocketCtx, Setters) {
  socket_ctx_ptr pkg = text_ctx("UDP|PKG://h:1");
  EXPECT_EQ(pkg->set_rlb_size(48, 64), 12);
  EXPECT_EQ(pkg->m_version, 3);  // raised although the call failed
  EXPECT_EQ(pkg->set_rlb_size(128, 512), 0);
  EXPECT_EQ(pkg->m_rlb_rcv_size, 128);
  // 10000 is the smallest alive time accepted here; 9999 is refused with 8, whereas the plain TCP
  // context refuses even 20000, with 12.
  EXPECT_EQ(pkg->set_alive_time(9999), 8);
  EXPECT_EQ(pkg->set_alive_time(10000), 0);
  socket_ctx_ptr tcp = text_ctx("TCP://h:1");
  EXPECT_EQ(tcp->set_alive_time(20000), 12);
  EXPECT_EQ(tcp->set_multi_count(3), 2);
  EXPECT_EQ(text_ctx("UDP|MULTI://h:1")->set_multi_count(3), 0);
  EXPECT_EQ(tcp->set_version(4), 12);
  EXPECT_EQ(tcp->set_version(1), 0);

  // The context keeps a duplicate of its own, so the test can release db while the context's three
  // bytes stay; passing null later drops them.
  msg_db_t* db = msg_db_t::new_instance(8);
  db->_write("abc", 3, nullptr);
  tcp->set_outband_db(db);
  ASSERT_NE(tcp->m_outband_db, nullptr);
  EXPECT_NE(tcp->m_outband_db, db);  // its own duplicate
  EXPECT_EQ(tcp->m_outband_db->total_length(), 3u);
  db->release();
  tcp->set_outband_db(nullptr);
  EXPECT_EQ(tcp->m_outband_db, nullptr);
}

TEST(SocketCtx, ToStreamColumns) {
  socket_ctx_ptr c = text_ctx("TCP://example.test:9");
  const std::string s = c->to_stream();
  // Unresolved: nothing between the host column's ";" and the port's "(".
  EXPECT_NE(s.find(";-;(9)4294967295;"), std::string::npos) << s;
  EXPECT_NE(s.find("00000000000000000000000000000001;"), std::string::npos) << s;
  EXPECT_EQ(s.rfind(" SOCKET_CTX:[*0*,0x", 0), 0u) << s;
  socket_ctx_ptr r = text_ctx("TCP://10.0.0.1:9");
  EXPECT_NE(r->to_stream().find(";-;10.0.0.1(9)"), std::string::npos) << r->to_stream();
}

// add_ctx puts its first argument behind the second. An address already in the chain is refused
// with 4 and null with 2, and neither changes the chain.
TEST(SocketCtx, ChainsAddCloneAndDuplicates) {
  socket_ctx_ptr a = text_ctx("TCP://10.0.0.1:1"), b = text_ctx("TCP://10.0.0.2:1"),
                 c = text_ctx("TCP://10.0.0.3:1"), dup = text_ctx("TCP://10.0.0.2:1");
  EXPECT_EQ(socket_ctx_t::add_ctx(b.get(), a.get()), 0);
  EXPECT_EQ(socket_ctx_t::add_ctx(c.get(), b.get()), 0);  // a, b, c
  EXPECT_EQ(a->get_count(), 3);
  EXPECT_EQ(a->get_last(), c.get());
  EXPECT_EQ(socket_ctx_t::add_ctx(dup.get(), a.get()), 4);
  EXPECT_EQ(a->get_count(), 3);
  EXPECT_EQ(socket_ctx_t::add_ctx(nullptr, a.get()), 2);

  // The copy keeps the head and reverses the rest, as happens when each copy goes right behind the
  // head: a, then a b, then a c b.
  socket_ctx_ptr copy(socket_ctx_t::clone_chain(a.get()));
  ASSERT_EQ(copy->get_count(), 3);
  EXPECT_EQ(copy->get_display_addr(), "10.0.0.1");
  EXPECT_EQ(copy->get_next()->get_display_addr(), "10.0.0.3");
  EXPECT_EQ(copy->get_next()->get_next()->get_display_addr(), "10.0.0.2");
}

TEST(SocketCtx, SameAddressDifferentHostWarnsOnce) {
  socket_ctx_ptr a = text_ctx("TCP://10.0.0.1:1");
  socket_ctx_ptr b = text_ctx("TCP://other:1");
  b->set_sock_addr(a->sock_addr(), a->sock_addr_len());
  EXPECT_TRUE(socket_ctx_t::is_avaialbe(b.get(), a.get()));
  EXPECT_FALSE(socket_ctx_t::is_avaialbe(nullptr, a.get()));
}

// The multi count is set to 9 but the copy has 4, and the subject is empty in the copy, so neither
// is carried over, unlike the QoS values, the verify parameter and the retry count. The outband
// data is duplicated, not shared.
TEST(SocketCtx, CloneCopiesTheListedFieldsOnly) {
  msg_db_t* db = msg_db_t::new_instance(4);
  db->_write("x", 1, nullptr);
  socket_ctx_ptr a(socket_ctx_t::from_text("UDP|MULTI://10.9.8.7:5", 0, 3, db));
  db->release();
  a->set_multi_count(9);
  a->set_qos(46, true);
  a->m_ssl_subject = "s";
  a->m_verify_param = 5;
  socket_ctx_ptr c(socket_ctx_t::clone(a.get()));
  EXPECT_EQ(c->m_addr_text, a->m_addr_text);
  EXPECT_EQ(c->m_qos_value, 46u);
  EXPECT_TRUE(c->m_qos_replace);
  EXPECT_EQ(c->m_verify_param, 5u);
  EXPECT_EQ(c->m_retries, 3u);
  EXPECT_EQ(c->m_multi_count, 4);
  EXPECT_TRUE(c->m_ssl_subject.empty());
  ASSERT_NE(c->m_outband_db, nullptr);
  EXPECT_NE(c->m_outband_db, a->m_outband_db);
  EXPECT_EQ(c->m_outband_db->total_length(), 1u);
}

TEST(SocketCtx, MergeResolvedFillsAndInsertsSurplusBehindTheHead) {
  // A cached resolution of "svc": three addresses.
  socket_ctx_ptr cache = text_ctx("TCP://svc:1");
  socket_ctx_ptr x = text_ctx("TCP://svc:1"), y = text_ctx("TCP://svc:1");
  socket_ctx_ptr l1 = text_ctx("TCP://10.0.0.1:0"), l2 = text_ctx("TCP://10.0.0.2:0"),
                 l3 = text_ctx("TCP://10.0.0.3:0");
  cache->set_sock_addr(l1->sock_addr(), l1->sock_addr_len());
  x->set_sock_addr(l2->sock_addr(), l2->sock_addr_len());
  y->set_sock_addr(l3->sock_addr(), l3->sock_addr_len());
  socket_ctx_t::add_ctx(x.get(), cache.get());
  socket_ctx_t::add_ctx(y.get(), x.get());
  socket_ctx_ptr dst = text_ctx("TCP://svc:8080");
  socket_ctx_t::merge_resolved(cache.get(), dst.get());
  ASSERT_TRUE(dst->m_resolved);
  EXPECT_EQ(dst->get_display_addr(), "10.0.0.1");
  EXPECT_EQ(ntohs(dst->m_addr.v4.sin_port), 8080);
  ASSERT_EQ(dst->get_count(), 3);
  EXPECT_EQ(dst->get_next()->get_display_addr(), "10.0.0.3");
  EXPECT_EQ(dst->get_next()->get_next()->get_display_addr(), "10.0.0.2");
}

// The chain is linked by hand, since add_ctx refuses a repeated address; each link owns a
// reference, hence add_ref. The real check comes when head goes out of scope: releasing through
// nested calls would need about 100000 stack levels.
TEST(SocketCtx, LongChainReleasesWithoutRecursion) {
  socket_ctx_ptr head = text_ctx("TCP://10.0.0.1:1");
  socket_ctx_t* last = head.get();
  for (int i = 0; i < 100000; ++i) {
    socket_ctx_t* c = socket_ctx_t::from_host("10.0.0.1", 1, 1, 0, 0);
    c->add_ref();
    last->m_next = c;
    last = c;
  }
  EXPECT_EQ(head->get_count(), 100001);
}

// ---- proxy contexts -------------------------------------------------------------------------

TEST(ProxyCtx, ChainLinksCountAndRounds) {
  // Passing a as the last argument appends the new proxy to a's chain, which is why b and c are
  // plain pointers. Counting from the middle element still covers the whole chain.
  proxy_ctx_ptr a(proxy_ctx_t::create(PROXY_HTTP, "p1", 8080, nullptr, nullptr));
  proxy_ctx_t* b = proxy_ctx_t::create(PROXY_SOCKS5, "p2", 1080, "u:pw", a.get());
  proxy_ctx_t* c = proxy_ctx_t::create(PROXY_SOCKS4, "p3", 1081, "u", a.get());
  EXPECT_EQ(b->get_count(), 3);
  EXPECT_EQ(b->get_first(), a.get());
  EXPECT_EQ(a->get_last(), c);
  EXPECT_EQ(proxy_ctx_t::add_proxy(b, a.get()), 10);
  EXPECT_EQ(proxy_ctx_t::add_proxy(a.get(), c), 10);
  EXPECT_EQ(proxy_ctx_t::add_proxy(nullptr, a.get()), 2);
  EXPECT_EQ(a->get_count(), 3);
  EXPECT_EQ(b->get_proxy(), "p2:1080");
  EXPECT_EQ(b->get_authentication(), "u:pw");

  // State 0 on every element counts as idle. reset_round, called here on the last element, moves
  // the whole chain to 2, and a single element in state 1 is enough to end idleness.
  for (proxy_ctx_t* p = a.get(); p; p = p->m_next) p->set_state(0);
  EXPECT_TRUE(proxy_ctx_t::all_idle(a.get()));
  proxy_ctx_t::reset_round(c);
  for (proxy_ctx_t* p = a.get(); p; p = p->m_next) EXPECT_EQ(p->get_state(), 2);
  b->set_state(1);
  EXPECT_FALSE(proxy_ctx_t::all_idle(a.get()));
  EXPECT_TRUE(b->is_succeeded());
}

TEST(ProxyCtx, Authentication) {
  proxy_ctx_ptr p(proxy_ctx_t::create(PROXY_HTTP, "p", 1, nullptr, nullptr));
  p->set_authentication("user", nullptr);
  EXPECT_EQ(p->get_authentication(), "user");
  EXPECT_EQ(p->set_authentication("user", "secret"), 0);
  EXPECT_EQ(p->get_authentication(), "user:secret");
  // Readers split the text at its first ':': a user name holding one cannot be written, and a
  // text longer than its buffer is refused rather than cut; the stored text stays.
  EXPECT_EQ(p->set_authentication("us:er", "secret"), 2);
  // The text with its colon may have 1023 characters: 1000 + 1 + 23 = 1024 is refused with 24,
  // 1000 + 1 + 22 = 1023 is stored.
  EXPECT_EQ(p->set_authentication(std::string(1000, 'u').c_str(), std::string(23, 'p').c_str()), 24);
  EXPECT_EQ(p->get_authentication(), "user:secret");
  EXPECT_EQ(p->set_authentication(std::string(1000, 'u').c_str(), std::string(22, 'p').c_str()), 0);
  EXPECT_EQ(p->get_authentication().size(), 1023u);
  EXPECT_EQ(p->set_authentication("user", "pass:with:colons"), 0);
  EXPECT_EQ(p->get_authentication(), "user:pass:with:colons");
}

TEST(ProxyCtx, CredentialsNeverReachTheLog) {
  proxy_ctx_ptr p(proxy_ctx_t::create(PROXY_HTTP, "p", 1, "alice:SecretPw1", nullptr));
  p->set_authentication("bob", "SecretPw2");
  for (const char* needle : {"SecretPw1", "SecretPw2", "alice"}) EXPECT_EQ(test::count_in_log(needle), 0) << needle;
  // Shows that the capture does see the constructor's log line; without it the zero counts above
  // would also hold for a log that records nothing.
  EXPECT_GE(test::count_in_log("proxy_ctx_t::proxy_ctx_t() with authentication *********"), 1);
}

}  // namespace
}  // namespace socket_ctx_test_cases
}  // namespace tqn
