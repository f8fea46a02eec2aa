// The transports without a network: request framing fed straight into them at every split
// point, the bounds on what a sender can make them hold, the operations a server calls, replies
// a busy socket refuses, and the adaptors that hand accepted sockets to a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skylent/base/server_adaptors.h"
#include "skylent/base/transport.h"
#include "skylent/server/tests/framing_cases.h"
#include "skylent/server/tests/upper_sink.h"
#include "tools/testing/chains.h"

namespace {

using skylent_test::describe;
using skylent_test::fake_socket;
using skylent_test::framing_case;
using skylent_test::recording_upper;
using skylent_test::seen_t;
using tqn::ref_auto_ptr;

enum kind_t { http, rtsp, raw };

tqn::transport_t* make(kind_t k, tqn::base_transport_t* upper) {
  switch (k) {
    case http: return new tqn::protocol_transport_t(upper);
    case rtsp: return new tqn::airtune_protocol_transport_t(upper);
    default: return new tqn::raw_transport_t(upper);
  }
}

void feed(tqn::transport_t* t, const std::string& bytes) {
  tqn::msg_db_t* m = tqn::test::chain_of(bytes);
  t->on_data_indicate(m, nullptr, nullptr);
  m->release();
}

// A chain of two headers (a read cut over two receive buffers).
void feed_chain(tqn::transport_t* t, const std::string& a, const std::string& b) {
  tqn::msg_db_t* m = tqn::test::chain_of(a);
  m->append(tqn::test::chain_of(b));
  t->on_data_indicate(m, nullptr, nullptr);
  m->release();
}

// What the upper layer sees when the reads are the given pieces.
seen_t run(kind_t k, const std::vector<std::string>& reads, bool reset = true) {
  ref_auto_ptr<recording_upper> upper(new recording_upper);
  upper->reset_requests = reset;
  ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
  for (const auto& r : reads) feed(t.get(), r);
  EXPECT_EQ(t->close(0), 505);
  return upper->seen();
}

class Framing : public ::testing::TestWithParam<framing_case> {};

// Every case, as one read, at every split point into two reads, as a two-piece chain at every
// split point, and byte by byte: the same requests, bodies and stream bytes each time.
TEST_P(Framing, SameDeliveriesAtEverySplitPoint) {
  const framing_case& c = GetParam();
  for (kind_t k : {http, rtsp}) {
    if (!(k == http ? c.http : c.rtsp)) continue;
    SCOPED_TRACE(k == http ? "http" : "rtsp");
    const seen_t whole = run(k, {c.bytes});
    EXPECT_EQ(whole, c.expected) << describe(whole);
    for (size_t i = 1; i < c.bytes.size(); ++i) {
      const seen_t two = run(k, {c.bytes.substr(0, i), c.bytes.substr(i)});
      EXPECT_EQ(two, c.expected) << "split at " << i << ": " << describe(two);
      ref_auto_ptr<recording_upper> upper(new recording_upper);
      ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
      feed_chain(t.get(), c.bytes.substr(0, i), c.bytes.substr(i));
      t->close(0);
      EXPECT_EQ(upper->seen(), c.expected) << "chain cut at " << i << ": " << describe(upper->seen());
    }
    std::vector<std::string> bytewise;
    for (char ch : c.bytes) bytewise.emplace_back(1, ch);
    const seen_t each = run(k, bytewise);
    EXPECT_EQ(each, c.expected) << "byte by byte: " << describe(each);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(skylent_test::framing_cases()),
                         [](const auto& info) { return info.param.name; });

// Without a reset (a server that switched the connection to a stream) every later read is
// delivered unchanged and at once; the raw transport does the same from the start.
TEST(Transport, StreamBytesPassThroughUnchanged) {
  const std::string stream("\x00\x01\r\n\r\nGET / HTTP/1.1\r\n\r\n\xff", 24);
  ref_auto_ptr<recording_upper> upper(new recording_upper);
  ref_auto_ptr<tqn::transport_t> t(make(http, upper.get()));
  feed(t.get(), "POST /stream HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
  feed(t.get(), stream);
  feed_chain(t.get(), "x", "yz");
  seen_t s = upper->seen();
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].body, "ab");
  EXPECT_EQ(s.stream, stream + "xyz");
  t->close(0);

  ref_auto_ptr<recording_upper> up2(new recording_upper);
  up2->reset_requests = false;
  ref_auto_ptr<tqn::transport_t> r(make(raw, up2.get()));
  std::string got;
  up2->on_delivery = [&](tqn::transport_t*) {};
  tqn::msg_db_t* m = tqn::test::chain_of(stream);
  EXPECT_EQ(r->on_data_indicate(m, nullptr, nullptr), 0);
  m->release();
  EXPECT_EQ(r->on_data_indicate(nullptr, nullptr, nullptr), 2);
  r->close(0);
  // Without an upper layer: 25 (raw), 6 (protocol transports).
  m = tqn::test::chain_of("x");
  EXPECT_EQ(r->on_data_indicate(m, nullptr, nullptr), 25);
  EXPECT_EQ(t->on_data_indicate(m, nullptr, nullptr), 6);
  m->release();
}

// A server may close the transport and drop it from its table inside a delivery: framing stops
// there, the bytes after it are never delivered, and nothing is touched after the transport is
// gone.
TEST(Transport, ServerClosesAndDropsTheTransportInsideADelivery) {
  for (kind_t k : {http, rtsp}) {
    ref_auto_ptr<recording_upper> upper(new recording_upper);
    ref_auto_ptr<fake_socket> sock(new fake_socket);
    tqn::transport_t* t = make(k, upper.get());
    t->add_ref();  // the server's table (the recording server keeps none here)
    upper->keep_transports = false;
    t->on_connect_ex(0, sock.get(), nullptr, nullptr);
    upper->on_delivery = [&](tqn::transport_t* tr) {
      tr->close(0);
      tr->close(0);  // without a socket now: releases the server
      tr->release();  // dropped from the table
    };
    const std::string two = "GET /a HTTP/1.1\r\nCSeq: 1\r\n\r\nGET /b HTTP/1.1\r\nCSeq: 2\r\n\r\n";
    tqn::msg_db_t* m = tqn::test::chain_of(two);
    t->on_data_indicate(m, nullptr, nullptr);  // the block's own reference keeps nothing alive
    m->release();
    EXPECT_EQ(upper->seen().requests.size(), 1u) << describe(upper->seen());
    EXPECT_EQ(sock->closes, std::vector<int>{0});
  }
}

// A one-piece block reaches the upper layer without a copy (pass-through and raw).
TEST(Transport, OnePieceBlocksAreNotCopied) {
  for (kind_t k : {raw, http}) {
    ref_auto_ptr<recording_upper> upper(new recording_upper);
    ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
    if (k == http) feed(t.get(), "POST /stream HTTP/1.1\r\n\r\n");
    tqn::msg_db_t* m = tqn::test::chain_of("payload");
    const char* where = nullptr;
    upper->on_delivery = [&](tqn::transport_t*) {};
    struct spy_t : recording_upper {
      const char** at;
      int32_t on_data_indicate(const char* d, int32_t n, tqn::transport_t* tr) override {
        *at = d;
        return recording_upper::on_data_indicate(d, n, tr);
      }
    };
    ref_auto_ptr<spy_t> spy(new spy_t);
    spy->at = &where;
    ref_auto_ptr<tqn::transport_t> t2(make(k, spy.get()));
    if (k == http) feed(t2.get(), "POST /stream HTTP/1.1\r\n\r\n");
    t2->on_data_indicate(m, nullptr, nullptr);
    EXPECT_EQ(where, m->rd());
    m->release();
    t->close(0);
    t2->close(0);
  }
}

// Header parsing: request line, trimming, the last of a repeated key, lines without ':', a
// block without "\r\n", case-sensitive keys.
TEST(Transport, HeaderBlockParsing) {
  struct row {
    std::string block;
    tqn::header_map_t fields;
  };
  const std::vector<row> rows = {
      {"GET /info HTTP/1.1\r\nCSeq:  3 \r\nX-A: 1\r\nX-A: 2\r\nno colon here\r\n Key :v:w",
       {{"MOTHEDS", "GET /info HTTP/1.1"}, {"CSeq", "3"}, {"X-A", "2"}, {"Key", "v:w"}}},
      {"GET / HTTP/1.1", {}},
      {"Host: only", {{"Host", "only"}}},
      {"OPTIONS * RTSP/1.0\r\n", {{"MOTHEDS", "OPTIONS * RTSP/1.0"}}},
  };
  for (const auto& r : rows) {
    tqn::header_map_t got;
    tqn::protocol_transport_t::parse_header_block(r.block.data(), r.block.size(), &got);
    EXPECT_EQ(got, r.fields) << r.block;
  }
  // "content-length" is not "Content-Length": no body, the bytes after are the next request.
  const seen_t s = run(rtsp, {"A / RTSP/1.0\r\ncontent-length: 3\r\n\r\nB / RTSP/1.0\r\nCSeq: 2\r\n\r\n"});
  ASSERT_EQ(s.requests.size(), 2u) << describe(s);
  EXPECT_EQ(s.requests[0].body, "");
  EXPECT_EQ(s.requests[1].line, "B / RTSP/1.0");
}

TEST(Transport, ContentLengthValues) {
  const int64_t over = tqn::protocol_transport_t::kMaxBody + 1;
  const std::vector<std::pair<std::string, int64_t>> rows = {
      {"0", 0}, {"12", 12}, {"-5", 0}, {"+7", 7}, {" 9x", 9}, {"abc", 0}, {"", 0},
      {"16777216", 16777216}, {"16777217", over}, {"1073741824", over},
      {"99999999999999999999999999", over}, {"-99999999999999999999999999", 0}};
  for (const auto& [text, want] : rows) {
    EXPECT_EQ(tqn::protocol_transport_t::parse_content_length(text), want) << text;
  }
}

// More than 16 KiB without the header's end, in several reads: the connection is closed, and
// the buffer never held more than the bound plus one read.
TEST(Transport, HeaderWithoutEndPastTheBoundCloses) {
  for (kind_t k : {http, rtsp}) {
    ref_auto_ptr<recording_upper> upper(new recording_upper);
    ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
    auto* p = static_cast<tqn::protocol_transport_t*>(t.get());
    const size_t read = 1000;
    const size_t total = tqn::protocol_transport_t::kMaxHeader + 1;
    std::string header = "GET / HTTP/1.1\r\nX: " + std::string(total, 'a');
    header.resize(total);
    size_t most = 0;
    for (size_t at = 0; at < header.size(); at += read) {
      feed(t.get(), header.substr(at, read));
      most = std::max(most, p->buffered());
    }
    EXPECT_LE(most, tqn::protocol_transport_t::kMaxHeader + read);
    EXPECT_EQ(upper->close_reasons(), std::vector<int>{24});
    EXPECT_TRUE(upper->seen().requests.empty());
    EXPECT_EQ(p->buffered(), 0u);
    feed(t.get(), "\r\n\r\n");  // nothing more is framed
    EXPECT_TRUE(upper->seen().requests.empty());
    t->close(0);
  }
}

// A "Content-Length" above 16 MiB closes the connection right after its header block, with a
// socket: the socket is closed too, and the upper layer hears of it once.
TEST(Transport, ContentLengthPastTheBoundCloses) {
  for (kind_t k : {http, rtsp}) {
    ref_auto_ptr<recording_upper> upper(new recording_upper);
    ref_auto_ptr<fake_socket> sock(new fake_socket);
    ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
    t->on_connect_ex(0, sock.get(), nullptr, nullptr);
    feed(t.get(), "POST /x HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n");
    EXPECT_EQ(upper->close_reasons(), std::vector<int>{24});
    EXPECT_EQ(sock->closes, std::vector<int>{24});
    EXPECT_EQ(t->socket(), nullptr);
    EXPECT_TRUE(upper->seen().requests.empty());
    upper->drop_transports();
  }
}

// The operations a server calls.
TEST(Transport, Operations) {
  ref_auto_ptr<recording_upper> upper(new recording_upper);
  for (kind_t k : {http, rtsp, raw}) {
    ref_auto_ptr<tqn::transport_t> t(make(k, upper.get()));
    EXPECT_EQ(t->connect(nullptr, nullptr, 0, nullptr), 12);
    EXPECT_EQ(t->listen(nullptr, 0), 12);
    EXPECT_EQ(t->send_bytes("x", 1), 6);
    EXPECT_EQ(t->set_opt(27, nullptr), 6);
    uint32_t v = 0;
    EXPECT_EQ(t->get_opt(2, &v), 6);
    tqn::msg_db_t* m = tqn::test::chain_of("x");
    EXPECT_EQ(t->send_post(m, nullptr, nullptr), 6);
    m->release();
    tqn::header_map_t* headers = nullptr;
    if (k != raw) {
      feed(t.get(), "GET /info HTTP/1.1\r\nCSeq: 7\r\n\r\n");
      EXPECT_EQ(t->get_opt(0, &headers), 0);
      ASSERT_NE(headers, nullptr);
      // The server reset it inside the delivery.
      EXPECT_TRUE(headers->empty());
    } else {
      EXPECT_EQ(t->get_opt(0, &headers), 6);
    }
    ref_auto_ptr<fake_socket> sock(new fake_socket);
    t->on_connect_ex(0, sock.get(), nullptr, nullptr);
    EXPECT_EQ(t->send_bytes("hello", 5), 0);
    EXPECT_EQ(sock->sent, "hello");
    EXPECT_EQ(t->send_bytes("", 0), k == raw ? 2 : 12);
    uint32_t seconds = 60;
    EXPECT_EQ(t->set_opt(27, &seconds), 0);
    EXPECT_EQ(sock->options[27], 60u);
    // close with a socket closes it (0); without one it releases the upper layer (505).
    const int before = upper->count();
    EXPECT_EQ(t->close(3), 0);
    EXPECT_EQ(sock->closes, std::vector<int>{3});
    EXPECT_EQ(t->upper(), upper.get());
    EXPECT_EQ(t->close(0), 505);
    EXPECT_EQ(t->upper(), nullptr);
    EXPECT_EQ(upper->count(), before - 1);
    EXPECT_EQ(t->close(0), 505);
  }
}

// Replies the busy socket refuses (11: send cache not empty; 3: channel full) are kept and sent
// in order once it has room; past 16 MiB the connection closes.
TEST(Transport, RefusedRepliesAreSentInOrderLater) {
  for (int refusal : {11, 3}) {
    ref_auto_ptr<recording_upper> upper(new recording_upper);
    ref_auto_ptr<fake_socket> sock(new fake_socket);
    ref_auto_ptr<tqn::transport_t> t(make(http, upper.get()));
    t->on_connect_ex(0, sock.get(), nullptr, nullptr);
    EXPECT_EQ(t->send_bytes("one,", 4), 0);
    sock->refuse = refusal;
    EXPECT_EQ(t->send_bytes("two,", 4), 0);
    char reply[] = "three,";
    tqn::msg_db_t* wrapped = tqn::msg_db_t::new_instance(sizeof reply, reply, 6, tqn::kDbWrapsBuffer, nullptr);
    EXPECT_EQ(t->send_post(wrapped, nullptr, nullptr), 0);
    wrapped->release();
    std::memcpy(reply, "XXXXXX", 6);  // the caller reuses its buffer at once
    EXPECT_EQ(t->pending_send_bytes(), 10u);
    sock->refuse = 0;
    EXPECT_EQ(t->send_bytes("four", 4), 0);  // behind the kept ones
    EXPECT_EQ(sock->sent, "one,");
    t->on_send(0, sock.get());
    EXPECT_EQ(sock->sent, "one,two,three,four");
    EXPECT_EQ(t->pending_send_bytes(), 0u);
    upper->drop_transports();
    t->close(0);
  }
  ref_auto_ptr<recording_upper> upper(new recording_upper);
  ref_auto_ptr<fake_socket> sock(new fake_socket);
  ref_auto_ptr<tqn::transport_t> t(make(rtsp, upper.get()));
  t->on_connect_ex(0, sock.get(), nullptr, nullptr);
  sock->refuse = 11;
  const std::string mib(1 << 20, 'm');
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t->send_bytes(mib.data(), static_cast<int32_t>(mib.size())), 0);
  EXPECT_TRUE(upper->close_reasons().empty());
  EXPECT_EQ(t->send_bytes("x", 1), 24);
  EXPECT_EQ(upper->close_reasons(), std::vector<int>{24});
  EXPECT_EQ(sock->closes, std::vector<int>{24});
  EXPECT_EQ(t->pending_send_bytes(), 0u);
  upper->drop_transports();
  t->close(0);
}

// The request-framing adaptors: a failure goes to the server as on_connect(result, null); an
// accepted socket becomes the socket of a new transport of the server's kind, which is the
// socket's sink; a transport the server does not keep is closed.
TEST(Adaptors, HandAcceptedSocketsToTheServer) {
  ref_auto_ptr<recording_upper> server(new recording_upper);
  ref_auto_ptr<tqn::protocol_server_adaptor_t> a1(new tqn::sk_airtune_server_adaptor(server.get()));
  ref_auto_ptr<tqn::protocol_server_adaptor_t> a2(new tqn::sk_airplay_server_adaptor(server.get()));
  ref_auto_ptr<tqn::protocol_server_adaptor_t> a3(new tqn::sk_airplay_mirror_server_adaptor(server.get()));
  for (auto* a : {a1.get(), a2.get(), a3.get()}) {
    a->on_connect_ex(501, nullptr, nullptr, nullptr);
    ref_auto_ptr<fake_socket> sock(new fake_socket);
    a->on_connect_ex(0, sock.get(), nullptr, nullptr);
    ASSERT_NE(sock->get_sink(), nullptr);
    auto* t = dynamic_cast<tqn::transport_t*>(sock->get_sink());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->socket(), sock.get());
    EXPECT_EQ(a == a1.get(), dynamic_cast<tqn::airtune_protocol_transport_t*>(t) != nullptr);
    EXPECT_NE(dynamic_cast<tqn::protocol_transport_t*>(t), nullptr);
  }
  EXPECT_EQ(server->connect_results(), (std::vector<int>{501, 0, 501, 0, 501, 0}));
  server->drop_transports();

  server->keep_transports = false;  // a refusing server
  ref_auto_ptr<fake_socket> sock(new fake_socket);
  a2->on_connect_ex(0, sock.get(), nullptr, nullptr);
  EXPECT_EQ(sock->closes, std::vector<int>{0});
  EXPECT_EQ(sock->get_sink(), nullptr);
}

// The audio/video adaptor keeps the newest raw transport as its current one, forwards the
// listening socket's data to it (6 without one) and passes failures to it.
TEST(Adaptors, AudioVideoAdaptorKeepsTheCurrentTransport) {
  ref_auto_ptr<recording_upper> server(new recording_upper);
  server->reset_requests = false;
  ref_auto_ptr<tqn::sk_av_server_adaptor> av(new tqn::sk_av_server_adaptor(server.get(), 103));
  tqn::msg_db_t* m = tqn::test::chain_of("data");
  EXPECT_EQ(av->on_data_indicate(m, nullptr, nullptr), 6);
  av->on_connect_ex(501, nullptr, nullptr, nullptr);  // nothing to pass it to
  EXPECT_TRUE(server->connect_results().empty());
  ref_auto_ptr<fake_socket> s1(new fake_socket), s2(new fake_socket);
  av->on_connect_ex(0, s1.get(), nullptr, nullptr);
  tqn::transport_t* first = av->current();
  ASSERT_NE(dynamic_cast<tqn::raw_transport_t*>(first), nullptr);
  av->on_connect_ex(0, s2.get(), nullptr, nullptr);
  EXPECT_NE(av->current(), first);
  EXPECT_EQ(av->current()->socket(), s2.get());
  EXPECT_EQ(av->on_data_indicate(m, nullptr, nullptr), 0);
  m->release();
  av->on_close(9, nullptr);
  EXPECT_EQ(server->close_reasons(), std::vector<int>{9});
  server->drop_transports();
  av.reset();  // closes its current transport
  EXPECT_FALSE(s2->closes.empty());
}

}  // namespace
