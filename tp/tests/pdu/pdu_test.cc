#include "tp/pdu.h"
#include "tp/qos_pdu.h"
#include "tools/testing/chains.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tqn {
namespace {

// A chain owner for tests.
struct chain {
  explicit chain(uint32_t size) : db(msg_db_t::new_instance(size)) {}
  chain(const void* data, uint32_t n) : db(test::chain_of(data, n)) {}
  ~chain() {
    if (db) db->release();
  }
  std::vector<uint8_t> bytes() const {
    const std::string s = test::bytes_of(db);
    return {s.begin(), s.end()};
  }
  msg_db_t* db;
};

TEST(PduWriter, IntegersAreBigEndianAndReadBack) {
  chain c(64);
  msg_db_writer_t w(c.db);
  w.write_u16(0x0102).write_u32(0x03040506u).write_u64(0x0708090A0B0C0D0Eull);
  ASSERT_EQ(w.status(), 0);
  const std::vector<uint8_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(c.bytes(), want);

  msg_db_reader_t r(c.db);
  uint16_t a = 0;
  uint32_t b = 0;
  uint64_t d = 0;
  r.read_u16(a).read_u32(b).read_u64(d);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(b, 0x03040506u);
  EXPECT_EQ(d, 0x0708090A0B0C0D0Eull);
  EXPECT_EQ(c.db->total_length(), 0u);
}

TEST(PduWriter, StatusIsStickyWhenTheChainIsFull) {
  chain c(6);
  msg_db_writer_t w(c.db);
  w.write_u32(1).write_u32(2).write_u16(3);
  EXPECT_EQ(w.status(), 11);
  // The failed field wrote the two bytes that fitted; nothing after it was written.
  EXPECT_EQ(c.db->total_length(), 6u);
}

TEST(PduWriter, EmptyStringIsFourZeroBytes) {
  chain c(16);
  msg_db_writer_t w(c.db);
  w.write_string("");
  EXPECT_EQ(w.status(), 0);
  EXPECT_EQ(c.bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
  chain d(16);
  msg_db_writer_t(d.db).write_string("ab");
  EXPECT_EQ(d.bytes(), (std::vector<uint8_t>{0, 0, 0, 2, 'a', 'b'}));
}

TEST(PduReader, ShortDataSetsElevenAndLaterReadsDoNothing) {
  const uint8_t data[] = {1, 2, 3};
  chain c(data, 3);
  msg_db_reader_t r(c.db);
  uint32_t v = 0xAAAAAAAA;
  r.read_u32(v);
  EXPECT_EQ(r.status(), 11);
  EXPECT_EQ(v, 0xAAAAAAAAu);
  EXPECT_EQ(c.db->total_length(), 0u);  // consumed all the same
  uint8_t b = 7;
  r.read_u8(b);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(r.status(), 11);
}

TEST(PduReader, StringLongerThanDataConsumesOnlyTheLength) {
  const uint8_t data[] = {0, 0, 0, 10, 'a', 'b', 'c', 'd'};
  chain c(data, sizeof data);
  msg_db_reader_t r(c.db);
  std::string text = "kept";
  r.read_string(text);
  EXPECT_EQ(r.status(), 11);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(c.db->total_length(), 4u);
}

TEST(PduReader, ZeroLengthStringLeavesTheText) {
  const uint8_t data[] = {0, 0, 0, 0, 0, 0, 0, 1, 'z'};
  chain c(data, sizeof data);
  msg_db_reader_t r(c.db);
  std::string a = "old", b;
  r.read_string(a).read_string(b);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(a, "old");
  EXPECT_EQ(b, "z");
}

TEST(PduReader, ReadsAcrossBlocksOfAChain) {
  const uint8_t p1[] = {0x11, 0x22};
  const uint8_t p2[] = {0x33, 0x44, 0x55};
  chain c(p1, 2);
  msg_db_t* second = msg_db_t::new_instance(3);
  second->_write(p2, 3, nullptr);
  c.db->append(second);
  msg_db_reader_t r(c.db);
  uint32_t v = 0;
  uint8_t b = 0;
  r.read_u32(v).read_u8(b);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(b, 0x55);
}

TEST(Uuid, WireRoundTripKeepsMemoryBytes) {
  const uuid_t id = uuid_create();
  chain c(32);
  msg_db_writer_t(c.db).write_uuid(id);
  // Each half goes most significant first: the 8th memory byte of a half leads.
  uint8_t mem[16];
  std::memcpy(mem, &id.first, 8);
  std::memcpy(mem + 8, &id.second, 8);
  const std::vector<uint8_t> wire = c.bytes();
  ASSERT_EQ(wire.size(), 16u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(wire[i], mem[7 - i]);
    EXPECT_EQ(wire[8 + i], mem[15 - i]);
  }
  uuid_t back;
  msg_db_reader_t r(c.db);
  r.read_uuid(back);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(std::memcmp(&back.first, &id.first, 8), 0);
  EXPECT_EQ(std::memcmp(&back.second, &id.second, 8), 0);
  EXPECT_EQ(uuid_compare(back, id), 0);
}

TEST(Uuid, CreateGivesDistinctVersionFourIds) {
  const uuid_t a = uuid_create(), b = uuid_create();
  EXPECT_NE(uuid_compare(a, b), 0);
  EXPECT_EQ((a.first >> 52) & 0xF, 4u);  // byte 6, high nibble
  // Printed with the library's identifier text.
  EXPECT_EQ(uuid_to_string(a).size(), 36u);
}

TEST(Uuid, CompareOrderOfWords) {
  // Words in memory order w0..w3; the second word decides first.
  uuid_t a{0x0000000100000009ull, 0}, b{0x0000000200000001ull, 0};
  EXPECT_EQ(uuid_compare(a, b), 1);
  EXPECT_EQ(uuid_compare(b, a), -1);
  uuid_t c{0, 0x00000000000000FFull}, d{0, 0x0000000100000000ull};
  EXPECT_EQ(uuid_compare(c, d), 1);  // fourth word before third
}

TEST(Uuid, ParseText) {
  uint64_t a = 1, b = 1;
  EXPECT_EQ(uuid_parse("01234567-89AB-CDEF-0123-456789abcdef", &a, &b), 0);
  EXPECT_EQ(a, 0x0123456789ABCDEFull);
  EXPECT_EQ(b, 0x0123456789ABCDEFull);
  EXPECT_EQ(uuid_parse("01234567-89AB-CDEF-0123-456789abcde", &a, &b), -1);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
  // No dash at position 18: the first value stays set, the result is -1.
  EXPECT_EQ(uuid_parse("01234567-89AB-CDEFx0123-456789abcdef", &a, &b), -1);
  EXPECT_EQ(a, 0x0123456789ABCDEFull);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(uuid_parse(nullptr, &a, &b), -1);
}

TEST(Uuid, Primitives) {
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  reverse8(b);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b[7], 1);
  uint8_t out[4];
  store_u32_be(out, 0xA1B2C3D4u);
  EXPECT_EQ(out[0], 0xA1);
  EXPECT_EQ(out[3], 0xD4);
}

TEST(TunnelRequest, GoldenBytes) {
  chain c(kTunnelRequestSize);
  ASSERT_EQ(write_tunnel_request(c.db, "TCP://h:1", 7), 0);
  std::vector<uint8_t> want = {'C', 0, 0, 0, 0, 0, 0, 0, 9, 'T', 'C', 'P', ':', '/', '/', 'h', ':',
                               '1', 0, 0, 0, 16, 0, 0, 0, 7};
  want.resize(want.size() + 15 * 4, 0);
  EXPECT_EQ(c.bytes(), want);
  EXPECT_EQ(want.size(), 9u + 4 * 16 + 13);

  uint8_t tag = 0;
  ASSERT_EQ(read_tunnel_tag(c.db, &tag), 0);
  EXPECT_EQ(tag, 'C');
  tunnel_request_t req;
  ASSERT_EQ(read_tunnel_request(c.db, &req), 0);
  EXPECT_EQ(req.addr_text, "TCP://h:1");
  ASSERT_EQ(req.values.size(), 16u);
  EXPECT_EQ(req.values[0], 7u);
}

TEST(TunnelRequest, TooLongAddressWritesNothing) {
  // 1024 - 77 bytes of address fit exactly; one more does not.
  chain ok(kTunnelRequestSize), big(kTunnelRequestSize);
  EXPECT_EQ(write_tunnel_request(ok.db, std::string(kTunnelRequestSize - 77, 'a'), 1), 0);
  EXPECT_EQ(ok.db->total_length(), kTunnelRequestSize);
  EXPECT_EQ(write_tunnel_request(big.db, std::string(kTunnelRequestSize - 76, 'a'), 1), 2);
  EXPECT_EQ(big.db->total_length(), 0u);
}

TEST(TunnelRequest, ReaderErrors) {
  chain empty(4);
  uint8_t tag = 0;
  EXPECT_EQ(read_tunnel_tag(empty.db, &tag), 2);
  // Count far larger than the data: 507, and no huge allocation.
  const uint8_t data[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1};
  chain c(data, sizeof data);
  tunnel_request_t req;
  EXPECT_EQ(read_tunnel_request(c.db, &req), 507);
}

TEST(HttpTunnelHeader, EmptyWhenCreated) {
  http_tunnel_header_t h;
  EXPECT_TRUE(h.first_line.empty());
  EXPECT_EQ(h.client_uuid[0] | h.client_uuid[1] | h.session_id[0] | h.session_id[1], 0u);
}

// A PDU answers the main and the PDU interface with itself, at their versions only, and is
// destroyed through its base.
TEST(PduBase, AnswersMainAndPduInterfacesOnly) {
  static int destroyed = 0;
  struct probe final : pdu_base_t {
    ~probe() override { ++destroyed; }
  };
  pdu_base_t* p = new probe;
  EXPECT_EQ(p->query_it(kIidMain, 0), p);
  EXPECT_EQ(p->query_it(0x8202069Eu, 10), p);
  EXPECT_EQ(p->query_it(kIidMain, 1), nullptr);
  EXPECT_EQ(p->query_it(0x8202069Eu, 9), nullptr);
  EXPECT_EQ(p->query_it(kIidRefCount, kIidRefCountVersion), nullptr);
  delete p;
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace tqn
