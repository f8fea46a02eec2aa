#include "tp/pkg_pdu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tp/tests/pkg/test_chain.h"
#include "util/str_util.h"

namespace tqn {
namespace pkg_pdu_test_cases {
namespace {

using testing_pkg::chain;

std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

TEST(FieldCoding, Uuid1And2IsTwoBigEndianHalves) {
  chain c(32);
  msg_db_writer_t(c.db).write_uuid(uuid_t{1, 2});
  const std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(c.bytes(), want);
  EXPECT_EQ(uuid_to_string(uuid_t{}), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(uuid_to_string(uuid_t{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}),
            "01234567-89AB-CDEF-FEDC-BA9876543210");
}

TEST(FieldCoding, U8AndRawAndStickyFailure) {
  chain c(6);
  msg_db_writer_t w(c.db);
  w.write_u8(0xAB).write_raw(nullptr, 0).write_raw("xy", 2);
  ASSERT_EQ(w.status(), 0);
  w.write_u32(0x01020304);  // 3 bytes of room: fails with 11, what fitted stays
  EXPECT_EQ(w.status(), 11);
  const std::vector<uint8_t> after_fail = c.bytes();
  c.db->reset();  // room again, but the writer stays failed
  const std::vector<uint8_t> want = {0xAB, 'x', 'y', 1, 2, 3};
  EXPECT_EQ(after_fail, want);
  w.write_u32(7);
  EXPECT_EQ(w.status(), 11);
  EXPECT_EQ(c.db->total_length(), 0u);

  msg_db_writer_t n(c.db);
  n.write_bytes(nullptr, 1);
  EXPECT_EQ(n.status(), 2);
}

TEST(FieldCoding, EmptyStringConsumesOnlyItsLength) {
  chain c(std::vector<uint8_t>{0, 0, 0, 0, 9});
  msg_db_reader_t r(c.db);
  std::string s = "keep";
  r.read_string(s);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(c.db->total_length(), 1u);
}

TEST(RequestPdu, Version1WireLayout) {
  pdu_with_length_t h;
  pdu_request_t req(&h);
  req.set_uid(uuid_t{1, 2});
  req.set_channel_id(0x11223344);
  req.set_mode(2);
  req.set_rand(0xA0A1A2A3);
  req.set_send_tick(0xB0B1B2B3);
  req.set_digest("dg");
  ASSERT_EQ(req.size(), 40u);
  h.set(kPduConnect, static_cast<uint16_t>(req.size()));
  chain c(256);
  ASSERT_EQ(req.write(c.db, nullptr), 0);

  std::vector<uint8_t> want = {1, 0, 40, 0, 1};
  append(want, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2});
  append(want, be32(0x11223344));
  append(want, be32(2));
  append(want, be32(0xA0A1A2A3));
  append(want, be32(0xB0B1B2B3));
  append(want, be32(2));
  append(want, {'d', 'g'});
  EXPECT_EQ(c.bytes(), want);
}

TEST(RequestPdu, Version3GoldenSizeAndRoundTrip) {
  pdu_with_length_t h;
  pdu_request_V3_t req(&h);
  req.set_digest(std::string(64, '\x5a'));
  req.set_retries(4);
  req.set_rlb_sizes(64, 32);
  req.set_alive_time(30000);
  req.set_uid(uuid_t{7, 8});
  ASSERT_EQ(req.size(), 184u);
  h.set(kPduConnect, static_cast<uint16_t>(req.size()));
  chain c(512);
  ASSERT_EQ(req.write(c.db, nullptr), 0);
  ASSERT_EQ(c.db->total_length(), 187u);
  // The tail: minimum 1, maximum 3, payload length 64, 64 zero bytes.
  const std::vector<uint8_t> bytes = c.bytes();
  const std::vector<uint8_t> tail_head = {0, 1, 0, 3, 0, 64};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 117, bytes.begin() + 123), tail_head);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 123, bytes.end()), std::vector<uint8_t>(64, 0));

  pdu_with_length_t rh;
  ASSERT_EQ(rh.read_header(c.db), 0);
  EXPECT_EQ(rh.type(), kPduConnect);
  EXPECT_EQ(rh.length(), 184);
  pdu_request_V3_t got(&rh);
  uint32_t consumed = 0;
  ASSERT_EQ(got.read(c.db, &consumed), 0);
  EXPECT_EQ(consumed, 184u);
  EXPECT_EQ(got.version(), 3);
  EXPECT_EQ(got.uid().first, 7u);
  EXPECT_EQ(got.digest(), req.digest());
  EXPECT_EQ(got.retries(), 4);
  EXPECT_EQ(got.rlb_rcv_size(), 64);
  EXPECT_EQ(got.rlb_snd_size(), 32);
  EXPECT_EQ(got.alive_time(), 30000u);
  EXPECT_EQ(got.min_version(), 1);
  EXPECT_EQ(got.max_version(), 3);
  EXPECT_EQ(got.payload_length(), 64);
  EXPECT_EQ(c.db->total_length(), 0u);
}

TEST(RequestPdu, OutOfBandBytesFollowTheBody) {
  pdu_with_length_t h;
  pdu_request_V2_t req(&h);
  req.set_retries(9);
  chain oob(std::vector<uint8_t>{0xEE, 0xFF});
  h.set(kPduConnect, static_cast<uint16_t>(req.size() + 2));
  chain c(256);
  ASSERT_EQ(req.write(c.db, oob.db), 0);
  const std::vector<uint8_t> bytes = c.bytes();
  ASSERT_EQ(bytes.size(), 3u + 42 + 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 6, bytes.end()),
            (std::vector<uint8_t>{0, 0, 0, 9, 0xEE, 0xFF}));
  EXPECT_EQ(oob.db->total_length(), 2u);  // the caller's chain is only duplicated
}

TEST(RequestPdu, TruncatedInsideModeKeepsLaterFields) {
  pdu_with_length_t h;
  pdu_request_t full(&h);
  full.set_mode(5);
  full.set_rand(77);
  full.set_digest("abc");
  chain c(256);
  ASSERT_EQ(full.write(c.db, nullptr), 0);
  std::vector<uint8_t> bytes = c.bytes();
  bytes.erase(bytes.begin(), bytes.begin() + 3);  // header
  bytes.resize(24);                               // ends inside m_mode
  chain cut(bytes);
  pdu_request_t got(&h);
  got.set_send_tick(1234);
  uint32_t consumed = 0;
  EXPECT_EQ(got.read(cut.db, &consumed), 11);
  EXPECT_EQ(got.rand(), 0u);
  EXPECT_EQ(got.send_tick(), 1234u);
  EXPECT_EQ(got.digest(), "");
  EXPECT_EQ(got.mode(), 0u);
}

TEST(RequestPdu, DigestLongerThanDataIsNotConsumed) {
  std::vector<uint8_t> body(34, 0);
  append(body, be32(100));
  append(body, {1, 2, 3});
  chain c(body);
  pdu_with_length_t h;
  pdu_request_t got(&h);
  EXPECT_EQ(got.read(c.db, nullptr), 11);
  EXPECT_EQ(c.db->total_length(), 3u);
}

TEST(RequestPdu, PayloadCarriesFlagsAndExtensions) {
  pdu_with_length_t h;
  h.add_flag(0x02);
  pdu_extension_t e;
  e.tag = 2;
  e.length = 2;
  e.data[0] = 'a';
  e.data[1] = 'b';
  h.add_extension(e);
  pdu_request_V3_t req(&h);
  ASSERT_EQ(req.payload_from_header(), 0);
  ASSERT_EQ(req.payload_length(), 6);
  EXPECT_EQ(std::vector<uint8_t>(req.payload(), req.payload() + 6),
            (std::vector<uint8_t>{2, 1, 2, 2, 'a', 'b'}));

  pdu_with_length_t other;
  pdu_request_V3_t got(&other);
  got.set_payload(req.payload(), req.payload_length());
  ASSERT_EQ(got.header_from_payload(), 0);
  EXPECT_EQ(other.first_flag(), 2);
  pdu_extension_t found;
  ASSERT_TRUE(other.find_extension(2, &found));
  EXPECT_EQ(found.length, 2);
  EXPECT_EQ(found.data[1], 'b');

  got.set_payload(nullptr, 0);
  EXPECT_EQ(got.header_from_payload(), 999);
  pdu_request_V2_t v2(&h);
  EXPECT_EQ(v2.payload_from_header(), 999);
}

TEST(ResponsePdu, GoldenSizes) {
  pdu_with_length_t h;
  pdu_response_t v1(&h, 0x01020304);
  EXPECT_EQ(v1.size(), 34u);
  pdu_response_V3_t v3(&h, 5);
  EXPECT_EQ(v3.size(), 104u);

  h.set(kPduConnectResp, 34);
  v1.set_uid(uuid_t{3, 4});
  v1.set_channel_id(42);
  chain c(128);
  ASSERT_EQ(v1.write(c.db, 508, nullptr), 0);
  std::vector<uint8_t> want = {2, 0, 34, 0, 1};
  append(want, {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4});
  append(want, be32(42));
  append(want, be32(0x01020304));
  append(want, be32(508));
  append(want, be32(0));
  EXPECT_EQ(c.bytes(), want);
}

TEST(ResponsePdu, Version3RoundTripTakesOverOutOfBand) {
  pdu_with_length_t h;
  pdu_response_V3_t resp(&h, 99);
  resp.set_rlb_sizes(16, 8);
  msg_db_t* oob = msg_db_t::new_instance(3);
  oob->_write("OOB", 3, nullptr);
  h.set(kPduConnectResp, static_cast<uint16_t>(resp.size() + 3));
  chain c(256);
  ASSERT_EQ(resp.write(c.db, 0, oob), 0);  // the chain owns oob now
  ASSERT_EQ(c.db->total_length(), 3u + 104 + 3);

  pdu_with_length_t rh;
  pdu_response_V3_t got(&rh, 0);
  ASSERT_EQ(got.read_header(c.db), 0);
  uint32_t consumed = 0;
  ASSERT_EQ(got.read(c.db, &consumed), 0);
  EXPECT_EQ(consumed, 104u);
  EXPECT_EQ(got.echo_tick(), 99u);
  EXPECT_EQ(got.rlb_rcv_size(), 16);
  EXPECT_EQ(got.rlb_snd_size(), 8);
  EXPECT_EQ(c.bytes(), (std::vector<uint8_t>{'O', 'O', 'B'}));
}

TEST(KeepaliveAndClose, WireBytes) {
  tp_pdu_base_t dgram;
  dgram.set(kPduClose, 0);
  chain c(16);
  ASSERT_EQ(dgram.write_header(c.db), 0);
  ASSERT_EQ(write_close(c.db, 509), 0);
  EXPECT_EQ(c.bytes(), (std::vector<uint8_t>{7, 0, 0, 1, 0xFD}));
  tp_pdu_base_t rh;
  ASSERT_EQ(rh.read_header(c.db), 0);
  pdu_close_t cl;
  ASSERT_EQ(read_close(c.db, &cl), 0);
  EXPECT_EQ(cl.reason, 509u);
  EXPECT_EQ(read_close(c.db, &cl), 999);

  pdu_with_length_t h;
  h.set(kPduKeepalive, pdu_keepalive_t::size());
  chain k(32);
  ASSERT_EQ(write_keepalive(k.db, &h, /*tick=*/0x10, /*count=*/0x20, /*channel=*/0x30), 0);
  std::vector<uint8_t> want = {3, 0, 12};
  append(want, be32(0x20));
  append(want, be32(0x10));
  append(want, be32(0x30));
  EXPECT_EQ(k.bytes(), want);
  k.db->skip(3);
  pdu_keepalive_t ka;
  ASSERT_EQ(read_keepalive(k.db, &ka), 0);
  pdu_keepalive_resp_t resp(ka);
  EXPECT_EQ(resp.count, 0x20u);
  EXPECT_EQ(resp.tick, 0x10u);
  EXPECT_EQ(resp.m_channel_id, 0x30u);

  chain tiny(2);
  EXPECT_EQ(write_keepalive(tiny.db, &h, 1, 2, 3), 999);
}

}  // namespace
}  // namespace pkg_pdu_test_cases
}  // namespace tqn
