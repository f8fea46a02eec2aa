// QoS PDUs, the parameter table, the packet header and the loss window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tp/qos_loss_window.h"
#include "tp/qos_pdu.h"

namespace tqn {
namespace {

// Gives the PDU's wire bytes as a copy, so the buffer can be released before the return. With
// body_only the type and version header is left out. A failed write gives an empty string, and a
// written size that differs from size() fails the test, except for the two report types.
std::string encode(pdu_base_t& pdu, bool body_only = false) {
  msg_db_t* db = msg_db_t::new_instance(pdu.size(body_only) + 1);
  msg_db_writer_t w(db);
  const int r = pdu.write(w, body_only);
  std::string out = r == 0 ? test::bytes_of(db) : std::string();
  db->release();
  // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that returns
  // a value. The test goes on after a failed write, with an empty string.
  EXPECT_EQ(r, 0);
  // Reports size their entries as the largest ones (an upper bound for the buffer).
  if (r == 0 && pdu.type() != kPduRecvReports && pdu.type() != kPduRecvReport) {
    EXPECT_EQ(out.size(), pdu.size(body_only)) << "type " << pdu.type();
  }
  return out;
}

// Reads bytes as one PDU: the result and the PDU (null for an unknown type or a header error).
struct decoded_t {
  // 0 when the PDU was read, -1 when a field is out of range, above 0 when the bytes ran out. The
  // tests below rely on this difference.
  int result = 0;
  std::unique_ptr<pdu_base_t> pdu;
  uint32_t left = 0;  // bytes the read did not consume
};
// The reader consumes the chain as it goes, so the chain's length after the read is what was left
// over. It has to be taken before the release. The returned decoded_t owns the PDU, and pointers
// cast from it are good only while it lives.
decoded_t decode(const std::string& bytes) {
  decoded_t d;
  msg_db_t* db = test::chain_of(bytes);
  msg_db_reader_t r(db);
  d.pdu = read_qos_pdu(r, &d.result);
  d.left = db->total_length();
  db->release();
  return d;
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: with a signed char, a byte such as 0xBE would be negative and index
  // before the digit table. As unsigned it gives digits 11 and 14, "be".
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A type up to 127 takes one byte. A larger one takes two, high byte first, with the top bit of
// the first byte set as the mark: 0x1234 becomes 92 34 and 128 becomes 80 80. The 01 that ends
// each string is the version byte.
TEST(QosPdu, TypeCodesOfOneAndTwoBytes) {
  pdu_base_t a(127), b(128), c(0x1234), d(0x8001);
  EXPECT_EQ(hex(encode(a)), "7f01");
  EXPECT_EQ(hex(encode(b)), "808001");
  EXPECT_EQ(hex(encode(c)), "923401");
  // The type is held at the largest value and not masked: clearing bit 15 of 0x8001 would give 1.
  EXPECT_EQ(d.type(), 0x7FFF);  // bit 15 cannot be carried
  // The smallest and largest type of each form: 0 and 127 in one byte, 128 and 0x7FFF in two.
  for (uint16_t type : {uint16_t{0}, uint16_t{127}, uint16_t{128}, uint16_t{0x7FFF}}) {
    pdu_base_t p(type);
    p.set_version_byte(0xA3);
    msg_db_t* db = test::chain_of(encode(p));
    msg_db_reader_t r(db);
    pdu_base_t back;
    EXPECT_EQ(back.read(r, false), 0);
    EXPECT_EQ(back.type(), type);
    EXPECT_EQ(back.version_byte(), 0xA3);
    db->release();
  }
  pdu_base_t v;
  v.set_version_byte(0xE7);
  // 0xE7 is 1110 0111. The top three bits stay, bits 1 and 2 are cleared and bit 0 remains, which
  // gives 1110 0001.
  v.set_version();
  EXPECT_EQ(v.version_byte(), 0xE1);  // flags kept, version 1
}

// A value is a kind byte, a big-endian u16 count and the elements. A scalar has count 0 and still
// carries one element, so 0xBEEF is 02 0000 beef, while the array of three is 02 0003 and then six
// bytes. The value without a kind is three zero bytes.
TEST(QosPdu, ParameterValuesEncodeByKindAndCount) {
  const uint64_t three[] = {0x0102, 0x0304, 0x0506};
  struct row {
    dyna_para_value_t value;
    std::string wire;
  } rows[] = {
      {dyna_para_value_t(), "000000"},
      {dyna_para_value_t::of_u8(7), "01000007"},
      {dyna_para_value_t::of_u16(0xBEEF), "020000beef"},
      {dyna_para_value_t::of_u32(0x01020304), "03000001020304"},
      {dyna_para_value_t::of_u64(0x0102030405060708ull), "0400000102030405060708"},
      {dyna_para_value_t::of_array(2, three, 3), "020003010203040506"},
  };
  for (const row& r : rows) {
    msg_db_t* db = msg_db_t::new_instance(64);
    msg_db_writer_t w(db);
    r.value.write(w);
    EXPECT_EQ(hex(test::bytes_of(db)), r.wire);
    // Two hex digits stand for one byte: the u8 value has 8 digits and a size of 4.
    EXPECT_EQ(r.value.encoded_size() * 2, r.wire.size());
    msg_db_reader_t rd(db);
    dyna_para_value_t back;
    back.read(rd);
    EXPECT_EQ(rd.status(), 0);
    EXPECT_EQ(back.kind(), r.value.kind());
    EXPECT_EQ(back.count(), r.value.count());
    EXPECT_EQ(back.encoded_size(), r.value.encoded_size());
    db->release();
  }
  const dyna_para_value_t arr = dyna_para_value_t::of_array(2, three, 3);
  ASSERT_NE(arr.u16_array(), nullptr);
  EXPECT_EQ(arr.u16_array()[2], 0x0506);
  EXPECT_EQ(arr.u16(), 0);         // not a scalar
  EXPECT_EQ(arr.u8_array(), nullptr);  // another kind
  const dyna_para_value_t copy = arr;
  EXPECT_NE(copy.u16_array(), arr.u16_array());  // copying copies the array
  EXPECT_EQ(copy.u16_array()[1], 0x0304);
}

// The kind gives the width of an element, so with an unknown kind the three claimed elements
// cannot be skipped. Only the 3-byte prefix is consumed, AA BB stay in the chain, and the reader
// reports no error.
TEST(QosPdu, UnknownValueKindReadsNothingMore) {
  // kind 9, count 3, then bytes that belong to whatever follows.
  const std::string wire("\x09\x00\x03\xAA\xBB", 5);
  msg_db_t* db = test::chain_of(wire);
  msg_db_reader_t r(db);
  // Starts as a u8 so that kind 0 after the read proves that the old value was cleared.
  dyna_para_value_t v = dyna_para_value_t::of_u8(1);
  v.read(r);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(v.kind(), 0);
  EXPECT_EQ(db->total_length(), 2u);
  db->release();
}

TEST(QosPdu, TableWritesInKeyOrderAndARepeatedKeyKeepsItsFirstValue) {
  dyna_para_table_t* t = dyna_para_table_t::create();
  t->set("b", dyna_para_value_t::of_u8(2));
  t->set("a", dyna_para_value_t::of_u8(1));
  t->set("b", dyna_para_value_t::of_u8(3));  // replaces
  EXPECT_EQ(t->count(), 2u);
  msg_db_t* db = msg_db_t::new_instance(64);
  msg_db_writer_t w(db);
  t->write(w);
  // The layout is a u32 entry count, then per entry a u32 key length, the key and its value. Key a
  // comes first although b was set first, and b carries 3 from the second set.
  EXPECT_EQ(hex(test::bytes_of(db)), "00000002" "0000000161" "01000001" "0000000162" "01000003");
  EXPECT_EQ(t->encoded_size(), test::bytes_of(db).size());
  db->release();

  // Cursor and interface queries.
  dyna_para_value_t v;
  // The cursor walks in key order. Past the last entry it returns null and also resets the value
  // it was given, so a caller does not keep the previous entry's value.
  EXPECT_STREQ(t->first(&v), "a");
  EXPECT_EQ(v.u8(), 1);
  EXPECT_STREQ(t->next(&v), "b");
  EXPECT_EQ(t->next(&v), nullptr);
  EXPECT_EQ(v.kind(), 0);
  EXPECT_EQ(t->query_it(kIidDynaParaTable, kIidDynaParaTableVersion), static_cast<dyna_para_table_it*>(t));
  EXPECT_NE(t->query_it(kIidRefCount, kIidRefCountVersion), nullptr);
  t->remove("a");
  // A key that is not there gives a value of kind 0, not an error.
  EXPECT_EQ(t->get("a").kind(), 0);

  // Two entries under one key: the first stays.
  const std::string dup = std::string("\0\0\0\2", 4) + std::string("\0\0\0\1k\1\0\0\x05", 9) +
                          std::string("\0\0\0\1k\1\0\0\x06", 9);
  msg_db_t* in = test::chain_of(dup);
  msg_db_reader_t r(in);
  EXPECT_EQ(t->read(r), 0);
  // The table still held b before this read, so a count of 1 shows that read replaces the old
  // contents as well as folding the duplicate. Note the contrast with set, where the later value
  // wins.
  EXPECT_EQ(t->count(), 1u);
  EXPECT_EQ(t->get("k").u8(), 5);
  in->release();
  t->release();
}

TEST(QosPdu, PaddingAbove1600IsRefusedOnWriteAndOnRead) {
  qos_packet_header_t h;
  qos_probe_dummy_data_pdu_t big(h, 1601, nullptr);
  msg_db_t* db = msg_db_t::new_instance(4096);
  msg_db_writer_t w(db);
  EXPECT_EQ(big.write(w, false), -1);
  db->release();

  // 1600 is the largest length accepted, and a null padding pointer does not make the write fail.
  qos_probe_dummy_data_pdu_t ok(h, 1600, nullptr);
  std::string wire = encode(ok);
  // The padding length sits behind the 2-byte header and the 9-byte packet header.
  wire[11 + 3] = 0x41;  // 1600 = 0x640 -> 0x641
  // The changed byte is the lowest of the big-endian u32 length that starts at offset 11. The
  // result is -1 for the limit, not the positive value that missing bytes give.
  EXPECT_EQ(decode(wire).result, -1);
}

// The writer takes up to seven entries and the reader fewer, so a full report from add_entry does
// not survive our own decode. Code that builds reports to be read back by this reader has to stay
// below seven.
TEST(QosPdu, SevenEntryReportIsWrittenButRefusedByTheReader) {
  qos_recv_report_pdu_t rep(kPduRecvReports);
  qos_report_entry_t e;
  for (uint8_t i = 0; i < 7; ++i) ASSERT_TRUE(rep.add_entry(i, 0xAA, 0, i % 7, e));
  EXPECT_FALSE(rep.add_entry(7, 0xAA, 0, 0, e));
  const std::string wire = encode(rep);
  ASSERT_FALSE(wire.empty());
  // Offset 2 is the entry count, behind the one-byte type and the version.
  EXPECT_EQ(static_cast<uint8_t>(wire[2]), 7);
  EXPECT_EQ(decode(wire).result, -1);
  // A bitmap of 1400 bytes cannot be written in a type-0 report.
  qos_recv_report_pdu_t bad(kPduRecvReports);
  e.bitmap_length = 1400;
  bad.add_entry(0, 0xAA, 0, 1, e);
  msg_db_t* db = msg_db_t::new_instance(bad.size(false));
  msg_db_writer_t w(db);
  // The bitmap limit is checked when the report is written. The return value of add_entry is not
  // looked at here.
  EXPECT_EQ(bad.write(w, false), -1);
  db->release();
}

TEST(QosPdu, VersionZeroIsReadWithoutItsTable) {
  qos_set_remote_bw_pdu_t p(2, 123456);
  p.table()->set("x", dyna_para_value_t::of_u8(1));
  std::string wire = encode(p);
  // The type fits in one byte, so the version is at offset 1. Setting it to 0 tells the reader
  // that no table follows, though the bytes are still there.
  wire[1] = 0;  // version 0
  decoded_t d = decode(wire);
  EXPECT_EQ(d.result, 0);
  ASSERT_TRUE(d.pdu);
  EXPECT_EQ(static_cast<qos_set_remote_bw_pdu_t*>(d.pdu.get())->bandwidth(), 123456u);
  EXPECT_EQ(d.pdu->table()->count(), 0u);
  // 13 bytes: 4 for the count, 4 for the key length, 1 for the key and 4 for the u8 value.
  EXPECT_EQ(d.left, p.table()->encoded_size());  // the table stays unread
  // An empty table is written all the same: u32 0.
  pdu_base_t header(kPduSetRemoteBw);
  qos_set_remote_bw_pdu_t empty(header);
  // The body alone: one byte of media index, the u32 bandwidth, then the table's count of 0.
  EXPECT_EQ(hex(encode(empty, true)), "00" "00000000" "00000000");
}

// One PDU of every class, built for sending.
std::vector<std::function<std::unique_ptr<pdu_base_t>()>> all_pdus() {
  static const uint16_t seqs[] = {7, 9, 65535};
  static const uint8_t pad[5] = {1, 1, 1, 1, 1};
  qos_packet_header_t ph{0x0B, 0x85, 0x8003, 0xDEADBEEF, 2};
  // The numbers agree with one another: the pattern 15 + 2 + 2 + 1 adds up to the 20 expected, the
  // two bits of 0x81 and the one of 0x40 match the 3 lost, and three bitmap bytes have room for a
  // span of 21.
  qos_report_entry_t e;
  e.kind = 0;
  e.duration = 300;
  e.received_rate = 0xFFFFFFFF;
  e.expected = 20;
  e.lost = 3;
  e.pattern[0] = 15;
  e.pattern[1] = 2;
  e.pattern[2] = 2;
  e.pattern[3] = 1;
  e.span = 21;
  e.bitmap_length = 3;
  e.bitmap[0] = 0x81;
  e.bitmap[2] = 0x40;
  // The order is part of the contract: EveryClassRoundTrips picks makers 2, 4, 6 and 8 by
  // position, so a new class belongs at the end. The lambdas run after this function has returned,
  // so they hold copies of ph and e; the static arrays need no capture.
  return {
      [=] {
        auto p = std::make_unique<qos_recv_report_pdu_t>(kPduRecvReports);
        p->add_entry(0, 0xAA, 0, 1, e);
        p->add_entry(1, 0xAA, 2, 3, e);
        return p;
      },
      [=] {
        // The single-report type is filled by set_entry, the several-entry type above by
        // add_entry.
        auto p = std::make_unique<qos_recv_report_pdu_t>(kPduRecvReport);
        p->set_entry(4, 2, e);
        return p;
      },
      [=] { return std::make_unique<nack_t>(3, 3, seqs); },
      [=] { return std::make_unique<qos_probe_end_pdu_t>(2, 77, 1); },
      [=] { return std::make_unique<qos_probe_dummy_data_pdu_t>(ph, 5, pad); },
      [=] { return std::make_unique<qos_monitor_pdu_t>(3, "id,UPLINK_NETWORK,1"); },
      [=] {
        auto p = std::make_unique<qos_network_info_pdu_t>();
        p->add({1, 64000, 40, 5}, 2);
        p->add({3, 900000, 41, 3}, 1);
        return p;
      },
      [=] { return std::make_unique<qos_set_remote_bw_pdu_t>(3, 512000); },
      [=] { return std::make_unique<qos_retrans_info_pdu_t>(3, 2); },
      [=] { return std::make_unique<qos_receiver_capability_pdu_t>(1, 1); },
      [=] { return std::make_unique<qos_loss_congestion_confirm_request_pdu_t>(2); },
      [=] { return std::make_unique<qos_loss_congestion_confirm_notification_pdu_t>(2); },
  };
}

// Every class, built for sending, reads back to the same bytes.
TEST(QosPdu, EveryClassRoundTrips) {
  const auto makers = all_pdus();
  for (auto& make : makers) {
    auto p = make();
    const std::string wire = encode(*p);
    decoded_t d = decode(wire);
    ASSERT_EQ(d.result, 0) << "type " << p->type();
    ASSERT_TRUE(d.pdu);
    EXPECT_EQ(d.left, 0u);
    EXPECT_EQ(d.pdu->type(), p->type());
    if (p->type() == kPduProbeDummyData) {
      // The reader skips the padding bytes: written again they are zeros of the same length.
      EXPECT_EQ(encode(*d.pdu).size(), wire.size());
    } else {
      EXPECT_EQ(hex(encode(*d.pdu)), hex(wire)) << "type " << p->type();
    }
  }
  // Field checks on a few.
  auto nack = decode(encode(*makers[2]()));
  auto* n = static_cast<nack_t*>(nack.pdu.get());
  ASSERT_EQ(n->count(), 3);
  EXPECT_EQ(n->sequences()[2], 65535);
  auto info = decode(encode(*makers[6]()));
  auto* ni = static_cast<qos_network_info_pdu_t*>(info.pdu.get());
  // The level is looked up by media index and not by position: the entry for index 1 was added
  // with level 2.
  EXPECT_EQ(ni->bw_level(1), 2);
  EXPECT_EQ(ni->bw_level(3), 1);
  EXPECT_EQ(ni->bw_level(2), 255);  // not listed
  auto ri = decode(encode(*makers[8]()));
  EXPECT_EQ(static_cast<qos_retrans_info_pdu_t*>(ri.pdu.get())->max_ack_num(), 3);
  EXPECT_EQ(qos_retrans_info_pdu_t(2, 1).max_ack_num(), 255);
  auto pad_back = decode(encode(*makers[4]()));
  EXPECT_EQ(static_cast<qos_probe_dummy_data_pdu_t*>(pad_back.pdu.get())->packet_header().send_time, 0xDEADBEEF);
}

// An independent codec, written from the protocol's tables, reads what we write and writes it
// again byte for byte; what it writes we read and write again byte for byte.
TEST(QosPdu, ThePythonCodecAndOursAgreeByteForByte) {
  // A round trip through our own code alone would miss a mistake made the same way in the writer
  // and the reader. The files hold one PDU per line in hex.
  std::string ours;
  std::vector<std::string> lines;
  for (auto& make : all_pdus()) {
    auto p = make();
    lines.push_back(hex(encode(*p)));
    ours += lines.back() + "\n";
  }
  const std::string in = test::tmp_path("ours.hex"), out = test::tmp_path("recoded.hex");
  ASSERT_TRUE(test::write_file(in, ours));
  ASSERT_EQ(test::run_program({TQN_PYTHON_PATH, TQN_QOS_CODEC, "recode", in, out}), 0);
  EXPECT_EQ(test::read_file(out), ours);

  const std::string theirs = test::tmp_path("theirs.hex");
  ASSERT_EQ(test::run_program({TQN_PYTHON_PATH, TQN_QOS_CODEC, "samples", theirs}), 0);
  const std::string text = test::read_file(theirs);
  size_t at = 0, n = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // For a last line without a newline, end is npos and substr stops at the end of the text. The
    // next line then moves the position there, which ends the loop.
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.empty()) continue;
    std::string bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    decoded_t d = decode(bytes);
    ASSERT_EQ(d.result, 0) << line;
    ASSERT_TRUE(d.pdu) << line;
    EXPECT_EQ(d.left, 0u) << line;
    // Our reader skips padding and writes zeros back, so for the probe dummy data this holds only
    // while the codec's sample has zero padding.
    EXPECT_EQ(hex(encode(*d.pdu)), line);
    ++n;
  }
  // Also keeps the loop from passing on an empty sample file. A new PDU type in the codec's
  // samples changes this number.
  EXPECT_EQ(n, 12u);  // one of every type
}

TEST(QosPdu, OutOfRangeFieldsGiveMinusOne) {
  const uint16_t s[] = {1};
  std::vector<std::unique_ptr<pdu_base_t>> bad;
  bad.push_back(std::make_unique<nack_t>(7, 1, s));
  bad.push_back(std::make_unique<qos_probe_end_pdu_t>(7, 0, 0));
  bad.push_back(std::make_unique<qos_set_remote_bw_pdu_t>(9, 0));
  bad.push_back(std::make_unique<qos_retrans_info_pdu_t>(7, 1));
  for (auto& p : bad) {
    // The buffer is as large as the PDU asks for, so the bad field and not a lack of room stops
    // the write.
    msg_db_t* db = msg_db_t::new_instance(p->size(false));
    msg_db_writer_t w(db);
    EXPECT_EQ(p->write(w, false), -1) << p->type();
    db->release();
  }
  // On read: a media index of 7 in a NACK, an entry count of 7 in network information.
  EXPECT_EQ(decode(std::string("\x02\x01\x07\x00\x00\0\0\0\0", 9)).result, -1);
  // The data ends right after the count, yet the result is -1 and not a read error: the count is
  // checked before an entry is read.
  EXPECT_EQ(decode(std::string("\x35\x01\x07", 3)).result, -1);
}

// Counts and lengths from the wire are checked against the bytes present: a short PDU is a read
// error whatever it claims, and nothing is read past it.
TEST(QosPdu, ClaimsBeyondTheDataAreReadErrors) {
  // The explicit lengths keep the zero bytes, at which a plain string literal would end. The
  // claims go far past the data: 512 sequences need 1024 bytes where 2 are present, and 65535 u64
  // values need 524280 where none is. The 1600 padding bytes are within the limit, so only the
  // shortage can fail that case.
  const std::vector<std::string> cases = {
      std::string("\x02\x01\x01\x02\x00\x00\x01", 7),                 // NACK of 512 with one sequence
      std::string("\x36\x01\x01\0\0\0\x01" "\0\0\0\x01" "\0\0\0\x01k\x04\xFF\xFF", 19),  // u64 array of 65535
      std::string("\x34\x01\x01\xFF\xFF\xFF\xF0x", 8),                // monitor text of 4 GiB
      std::string("\x33\x01\0\0\0\0\0\0\0\0\0\0\0\x06\x40\x01", 16),  // 1600 padding bytes, 1 present
      std::string("\x01\x01\x00\x01", 4),                             // report cut short
      std::string("\x80", 1),                                         // two-byte type cut short
  };
  for (const std::string& c : cases) EXPECT_GT(decode(c).result, 0) << hex(c);
}

TEST(QosPdu, PacketHeaderFields) {
  const uint8_t raw[9] = {0x6B, 0x85, 0x80, 0x05, 0x01, 0x02, 0x03, 0x04, 0x03};
  const qos_packet_header_t h = qos_packet_header_t::load(raw);
  EXPECT_TRUE(h.padding());
  EXPECT_TRUE(h.in_burst());
  EXPECT_EQ(h.media_index(), 2);
  EXPECT_EQ(h.controller_id(), 3);
  EXPECT_EQ(h.sequence, 0x8005);
  EXPECT_EQ(h.send_time, 0x01020304u);
  EXPECT_TRUE(h.retransmission());
  EXPECT_TRUE(h.nack_protected());
  uint8_t back[9];
  h.store(back);
  // Comparing all nine bytes also covers bits that no check above reads.
  EXPECT_EQ(std::memcmp(raw, back, 9), 0);
}

// Loss is in thousandths: lost * 1000 / expected over the kept samples, with a divisor of at least
// 50 and a result of at most 1000. So 5 lost of 10 gives 5000 / 50 = 100, and 40 of 60 gives 666,
// rounded down. An old sample goes only if the rest still expect 50 or more: 30 + 30 + 30 drops
// the first, 40 + 20 keeps both.
TEST(LossWindow, Table) {
  struct sample {
    uint32_t expected, lost;
  };
  struct row {
    const char* what;
    std::vector<sample> samples;
    uint32_t loss;
    size_t kept;
  } rows[] = {
      {"empty", {}, 0, 0},
      {"expected 0 and 65535 are ignored", {{0, 5}, {65535, 10}}, 0, 0},
      {"below 50 divides by 50", {{10, 5}}, 100, 1},
      {"the drop keeps the sum at 50 or more", {{30, 30}, {30, 0}, {30, 0}}, 0, 2},
      {"a sample that would take it below 50 stays", {{40, 40}, {20, 0}}, 666, 2},
      {"a large sample alone", {{40, 40}, {100, 10}}, 100, 1},
      {"at most 1000", {{10, 200}}, 1000, 1},
      {"cleared above 50 samples", std::vector<sample>(51, {1, 1}), 0, 0},
      {"50 samples stay", std::vector<sample>(50, {1, 1}), 1000, 50},
  };
  for (const row& r : rows) {
    loss_window_t w;
    // The sample count is checked before old samples are dropped. With 51 samples of 1, dropping
    // one would leave a valid 50 and a loss of 1000, but the expected result is an empty window.
    for (const sample& s : r.samples) w.add(s.expected, s.lost);
    EXPECT_EQ(w.loss(), r.loss) << r.what;
    EXPECT_EQ(w.samples(), r.kept) << r.what;
  }
}

}  // namespace
}  // namespace tqn
