// The packet layer's client and server joined by fake transports on the fake clock: handshakes
// of every transport form, data both ways, the datagram retransmission schedule, the silent-peer
// drop, keepalive round trips, refusals and the size limits of send_post.
#include <gtest/gtest.h>

#include <cstring>

#include "tp/pkg_checksum.h"
#include "tp/tests/pkg/pkg_pair.h"

namespace tqn {
namespace pkg_layer_test_cases {
namespace {

using test::sink_event_t;

struct form_case {
  const char* name;
  const char* text;
  bool udp;
  bool checksum;
  bool cipher;
  bool preamble;
};

class PkgForms : public test::PkgPairTest, public ::testing::WithParamInterface<form_case> {};

TEST_P(PkgForms, HandshakeThenDataBothWays) {
  const form_case& c = GetParam();
  start(c.text, c.text);
  pump();
  ASSERT_EQ(csink_.count(sink_event_t::connect_ex), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::connect_ex)->code, 0);
  ASSERT_EQ(ssink_.count(sink_event_t::connect_ex), 1u);
  EXPECT_EQ(ssink_.first(sink_event_t::connect_ex)->code, 0);
  EXPECT_EQ(cli_->status().second, 3u);
  EXPECT_EQ(svr_->status().second, 3u);
  EXPECT_EQ(cli_->is_udp(), c.udp);
  EXPECT_EQ(cli_->checksum_mode(), c.checksum);
  EXPECT_EQ(svr_->checksum_mode(), c.checksum);
  EXPECT_EQ(cli_->cipher_on(), c.cipher);
  EXPECT_EQ(svr_->cipher_on(), c.cipher);
  EXPECT_EQ(uuid_compare(cli_->uid(), svr_->uid()), 0);
  // The handshake gave the first round-trip sample.
  EXPECT_EQ(csink_.count(sink_event_t::rtt), 1u);

  const std::string first = ct_->sent.at(0).bytes;
  if (c.preamble) {
    ASSERT_GE(first.size(), 97u);
    EXPECT_EQ(first.substr(0, 24), "GET /orva.jpg HTTP/1.1\r\n");
    EXPECT_EQ(first.substr(92, 4), "\r\n\r\n");
    EXPECT_EQ(first[96], 1);  // the request follows the preamble
    EXPECT_EQ(st_->sent.at(0).bytes.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(st_->sent.at(0).bytes[92], 2);
  } else {
    EXPECT_EQ(first[0], 1);
  }

  const size_t before = ct_->sent.size();
  ASSERT_EQ(send(cli_.get(), "hello server"), 0);
  ASSERT_EQ(send(svr_.get(), std::string(1500, 'r')), 0);
  pump();
  ASSERT_EQ(ssink_.count(sink_event_t::data), 1u);
  EXPECT_EQ(ssink_.first(sink_event_t::data)->bytes, "hello server");
  ASSERT_EQ(csink_.count(sink_event_t::data), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::data)->bytes, std::string(1500, 'r'));

  // What went on the wire for the client's message.
  const std::string wire = ct_->sent.at(before).bytes;
  uint32_t offset = 0;
  if (c.checksum) {
    ASSERT_EQ(pkg_checksum_check(pkg_checksum_seed(cli_->channel_id(), cli_->uid()),
                                 reinterpret_cast<const uint8_t*>(wire.data()),
                                 static_cast<uint32_t>(wire.size()), &offset), 0);
    EXPECT_EQ(offset, 4u);
  }
  EXPECT_EQ(wire[offset], 5);
  const std::string body = wire.substr(offset + (c.udp ? 1 : 3));
  if (c.cipher) {
    EXPECT_EQ(body.size(), 16u);
    EXPECT_EQ(body.find("hello"), std::string::npos);
  } else {
    EXPECT_EQ(body, "hello server");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PkgForms,
    ::testing::Values(form_case{"tcp", "PKG|TCP://127.0.0.1:7000", false, false, false, false},
                      form_case{"fhttp", "FHTTP|TCP://127.0.0.1:7000", false, false, false, true},
                      form_case{"stcp", "STCP|PKG|TCP://127.0.0.1:7000", false, false, true, false},
                      form_case{"udp", "PKG|UDP://127.0.0.1:7000", true, false, false, false},
                      form_case{"udpv", "UDPV|UDP://127.0.0.1:7000", true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

using PkgLayer = test::PkgPairTest;

// Only the client: its transport reads and discards. The request is sent again after 100,
// 200, 400, 800 and then every 1000 ms.
TEST_F(PkgLayer, DatagramHandshakeRetransmitSchedule) {
  start("PKG|UDP://127.0.0.1:7000", "PKG|UDP://127.0.0.1:7000", false);
  for (int i = 0; i < 400; ++i) step();
  std::vector<uint32_t> gaps;
  for (size_t i = 1; i < ct_->sent.size(); ++i) {
    ASSERT_EQ(ct_->sent[i].bytes[0], 1);
    gaps.push_back(ct_->sent[i].tick - ct_->sent[i - 1].tick);
  }
  ASSERT_GE(gaps.size(), 6u);
  const std::vector<uint32_t> want = {100, 200, 400, 800, 1000, 1000};
  EXPECT_EQ(std::vector<uint32_t>(gaps.begin(), gaps.begin() + 6), want);
  EXPECT_EQ(cli_->handshake_interval(), 1000u);
  EXPECT_EQ(csink_.count(sink_event_t::connect_ex), 0u);
}

// A peer that answered once and then went silent is dropped with 16 once nothing was received
// for the alive time, not before.
TEST_F(PkgLayer, SilentPeerIsDroppedAfterAliveTime) {
  start("PKG|UDP://127.0.0.1:7000", "PKG|UDP://127.0.0.1:7000");
  pump();
  ASSERT_EQ(cli_->status().second, 3u);
  ct_->peer = nullptr;  // the server hears nothing more, so it says nothing
  st_->queue = nullptr;
  const uint32_t alive = cli_->alive();
  EXPECT_EQ(alive, 30000u);
  const uint32_t t0 = get_tick();
  while (csink_.count(sink_event_t::close) == 0 && get_tick() - t0 < alive + 20000) step(10);
  ASSERT_EQ(csink_.count(sink_event_t::close), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::close)->code, 16);
  EXPECT_GE(get_tick() - t0, alive);
  // The silence notice came first, after 6 s.
  ASSERT_GE(csink_.count(sink_event_t::send), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::send)->code, 514);
}

// Keepalives are answered; a response with the connection's channel gives a round-trip sample
// that the sink hears through option 9.
TEST_F(PkgLayer, KeepaliveRoundTripSamples) {
  start("PKG|UDP://127.0.0.1:7000", "PKG|UDP://127.0.0.1:7000", false);
  // Answer the request as a server would, with channel 77.
  ASSERT_FALSE(ct_->sent.empty());
  const std::string req = ct_->sent[0].bytes;
  tp_pdu_base_t rh;
  pdu_request_V2_t r(&rh);  // the context's default version 2
  ASSERT_EQ(parse(req, 1, r), 0);
  step(40);
  tp_pdu_base_t th;
  pdu_response_t resp(&th, r.send_tick(), 1);
  resp.set_uid(r.uid());
  resp.set_channel_id(77);
  th.set(kPduConnectResp, 0);
  msg_db_t* out = msg_db_t::new_instance(512);
  ASSERT_EQ(resp.write(out, 0, nullptr), 0);
  std::string bytes(out->total_length(), '\0');
  out->peek(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  out->release();
  ct_->deliver(bytes);
  ASSERT_EQ(cli_->status().second, 3u);
  EXPECT_EQ(cli_->channel_id(), 77u);
  ASSERT_EQ(csink_.count(sink_event_t::rtt), 1u);
  EXPECT_GE(csink_.first(sink_event_t::rtt)->code, 40);

  // The next keepalive goes out within a period; answer it 30 ms later.
  const size_t before = ct_->sent.size();
  for (int i = 0; i < 1000 && ct_->sent.size() == before; ++i) step();
  ASSERT_GT(ct_->sent.size(), before);
  const std::string ka = ct_->sent.back().bytes;
  ASSERT_EQ(ka.size(), 13u);
  ASSERT_EQ(ka[0], kPduKeepalive);
  step(30);
  std::string answer = ka;
  answer[0] = kPduKeepaliveResp;
  ct_->deliver(answer);
  ASSERT_EQ(csink_.count(sink_event_t::rtt), 2u);
  EXPECT_EQ(csink_.events.back().code, 30);
  EXPECT_EQ(cli_->last_rtt(), 30u);
  EXPECT_LE(cli_->min_rtt(), 30u);

  // A keepalive from the peer is answered with the same count and tick.
  std::string peer_ka = ka;
  peer_ka[4] = 9;
  const size_t n = ct_->sent.size();
  ct_->deliver(peer_ka);
  ASSERT_EQ(ct_->sent.size(), n + 1);
  EXPECT_EQ(ct_->sent.back().bytes[0], kPduKeepaliveResp);
  EXPECT_EQ(ct_->sent.back().bytes.substr(1), peer_ka.substr(1));
}

TEST_F(PkgLayer, ServerRefusesAWrongDigestWith507) {
  start("PKG|TCP://127.0.0.1:7000", "PKG|TCP://127.0.0.1:7000", false);
  // Hand the client's request to a server with one digest byte changed.
  ref_auto_ptr<test::fake_transport> st;
  ref_auto_ptr<pkg_svr_t> svr = lone_server("PKG|TCP://127.0.0.1:7000", &st);
  std::string req = ct_->sent.at(0).bytes;
  req[3 + 38 + 10] ^= 1;  // inside the digest of the version 2 request
  st->deliver(req);
  ASSERT_EQ(st->sent.size(), 1u);
  tp_pdu_base_t h;
  pdu_response_t resp(&h, 0);
  const std::string& b = st->sent[0].bytes;
  ASSERT_EQ(parse(b, 3, resp), 0);
  EXPECT_EQ(resp.result(), 507u);
  EXPECT_TRUE(st->closed);
  EXPECT_EQ(ssink_.count(sink_event_t::connect_ex), 0u);
  // The client hears the refusal.
  ct_->deliver(b);
  ASSERT_EQ(csink_.count(sink_event_t::connect_ex), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::connect_ex)->code, 507);
  step();
  svr->close(0);
}

// The server checks the client's group and public value before computing with them.
TEST_F(PkgLayer, ServerRefusesAnUnsafeGroupWith507) {
  const std::string text = "STCP|PKG|TCP://127.0.0.1:7000";
  start(text, text, false);
  const std::string req = ct_->sent.at(0).bytes;
  pdu_with_length_t rh;
  pdu_request_V3_t r(&rh);
  ASSERT_EQ(parse(req, 3, r), 0);
  struct group_case {
    const char* p;
    const char* g;
    const char* y;
  } cases[] = {
      {"FFFB", "02", "05"},                           // far too small a prime
      {"DB245008168CCF7F", "01", "6597605BFCA723F9"},  // generator 1
      {"DB245008168CCF7F", "02", "01"},                // public value 1
      {"DB245008168CCF7F", "02", "DB245008168CCF7E"},  // public value p - 1
  };
  for (const group_case& c : cases) {
    pdu_with_length_t th;
    th.add_flag(2);
    const char* texts[3] = {c.p, c.g, c.y};
    for (uint8_t tag = 0; tag < 3; ++tag) {
      pdu_extension_t e;
      e.tag = tag;
      e.length = static_cast<uint8_t>(std::strlen(texts[tag]));
      std::memcpy(e.data, texts[tag], e.length);
      th.add_extension(e);
    }
    pdu_request_V3_t forged(&th);
    forged.set_uid(r.uid());
    forged.set_mode(r.mode());
    forged.set_rand(r.rand());
    forged.set_digest(r.digest());
    forged.set_retries(3);
    forged.payload_from_header();
    th.set(kPduConnect, static_cast<uint16_t>(forged.size()));
    msg_db_t* out = msg_db_t::new_instance(1024);
    ASSERT_EQ(forged.write(out, nullptr), 0);
    std::string bytes(out->total_length(), '\0');
    out->peek(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    out->release();

    ref_auto_ptr<test::fake_transport> st;
    ref_auto_ptr<pkg_svr_t> svr = lone_server(text, &st);
    st->deliver(bytes);
    ASSERT_EQ(st->sent.size(), 1u) << c.p << " " << c.g << " " << c.y;
    pdu_with_length_t h;
    pdu_response_V3_t resp(&h, 0);
    ASSERT_EQ(parse(st->sent[0].bytes, 3, resp), 0);
    EXPECT_EQ(resp.result(), 507u) << c.p << " " << c.g << " " << c.y;
    EXPECT_FALSE(svr->cipher_on());
    EXPECT_TRUE(st->closed);
    svr->close(0);
  }
  EXPECT_EQ(ssink_.count(sink_event_t::connect_ex), 0u);
}

TEST_F(PkgLayer, ReceivedCloseEndsTheConnectionWithItsReason) {
  start("PKG|TCP://127.0.0.1:7000", "PKG|TCP://127.0.0.1:7000");
  pump();
  ASSERT_EQ(cli_->status().second, 3u);
  ct_->deliver(std::string("\x07\x00\x04\x00\x00\x00\x18", 7));
  ASSERT_EQ(csink_.count(sink_event_t::close), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::close)->code, 24);
  EXPECT_TRUE(ct_->closed);
  EXPECT_EQ(cli_->status().second, 0u);
}

TEST_F(PkgLayer, MalformedStreamEndsWith15AndDatagramsAreCounted) {
  start("PKG|TCP://127.0.0.1:7000", "PKG|TCP://127.0.0.1:7000");
  pump();
  ct_->deliver(std::string("\x09\x00\x01\x00", 4));
  ASSERT_EQ(csink_.count(sink_event_t::close), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::close)->code, 15);
  EXPECT_EQ(ct_->close_reason, 15);
}

TEST_F(PkgLayer, DatagramGarbageIsCountedAndTheConnectionLives) {
  start("UDPV|UDP://127.0.0.1:7000", "UDPV|UDP://127.0.0.1:7000");
  pump();
  ASSERT_TRUE(cli_->checksum_mode());
  ct_->deliver(std::string("\x50\x00\x00\x00\x05hello", 10));  // bad prefix
  ct_->deliver(std::string("\x03\x00", 2));                     // no prefix, not a handshake
  EXPECT_EQ(cli_->checksum_errors(), 2u);
  EXPECT_EQ(csink_.count(sink_event_t::close), 0u);
  // The bare close with 509 travels without prefix.
  ct_->deliver(std::string("\x07\x00\x00\x01\xFD", 5));
  ASSERT_EQ(csink_.count(sink_event_t::close), 1u);
  EXPECT_EQ(csink_.first(sink_event_t::close)->code, 509);
}

TEST_F(PkgLayer, SendPostLimits) {
  start("STCP|PKG|TCP://127.0.0.1:7000", "STCP|PKG|TCP://127.0.0.1:7000");
  pump();
  ASSERT_TRUE(cli_->cipher_on());
  EXPECT_EQ(send(cli_.get(), std::string(65520, 'x')), 12);
  EXPECT_EQ(send(cli_.get(), std::string(65519, 'x')), 0);
  pump();
  ASSERT_EQ(ssink_.count(sink_event_t::data), 1u);
  EXPECT_EQ(ssink_.events.back().bytes, std::string(65519, 'x'));
  EXPECT_EQ(ct_->sent.back().bytes.size(), 3u + 65520u);
  // An empty message becomes one cipher block.
  EXPECT_EQ(send(cli_.get(), std::string()), 0);
  EXPECT_EQ(ct_->sent.back().bytes.size(), 3u + 16u);
  // A null message or a zero length.
  async_socket_param_t p;
  EXPECT_EQ(cli_->send_post(nullptr, nullptr, &p), 2);
}

TEST(PkgMessageSize, Limits) {
  struct row {
    uint32_t n;
    bool cipher, datagram, checksum, link;
    int want;
  } rows[] = {
      {65535, false, false, false, false, 0},  {65536, false, false, false, false, 12},
      {65519, true, false, false, false, 0},   {65520, true, false, false, false, 12},
      {2046, false, true, false, false, 0},    {2047, false, true, false, false, 12},
      {2042, false, true, true, false, 0},     {2043, false, true, true, false, 12},
      {2020, false, true, true, true, 0},      {2021, false, true, true, true, 12},
      {2015, true, true, true, false, 0},      {2031, true, true, false, false, 0},
      {2032, true, true, false, false, 12},
  };
  for (const row& r : rows)
    EXPECT_EQ(pkg_check_message_size(r.n, r.cipher, r.datagram, r.checksum, r.link), r.want)
        << r.n << " cipher " << r.cipher << " datagram " << r.datagram;
}

TEST_F(PkgLayer, NotConnectedSendIsRefusedWith17) {
  start("PKG|UDP://127.0.0.1:7000", "PKG|UDP://127.0.0.1:7000", false);
  EXPECT_EQ(send(cli_.get(), "early"), 17);
}

TEST_F(PkgLayer, KeepaliveOptions) {
  start("PKG|TCP://127.0.0.1:7000", "PKG|TCP://127.0.0.1:7000");
  pump();
  EXPECT_EQ(cli_->set_keepalive_interval(9999), 12);
  EXPECT_EQ(cli_->set_opt(pkg_opt::alive, reinterpret_cast<void*>(uintptr_t{5000})), 0);
  EXPECT_EQ(cli_->alive(), 10000u);
  EXPECT_EQ(cli_->keepalive_period(), 3000u);
  // The server doubles the alive time the client announced.
  EXPECT_EQ(svr_->alive(), 60000u);
  uint32_t v = 0;
  EXPECT_EQ(cli_->get_opt(pkg_opt::channel_id, &v), 0);
  EXPECT_EQ(cli_->get_opt(13, &v), 12);
}

}  // namespace
}  // namespace pkg_layer_test_cases
}  // namespace tqn
