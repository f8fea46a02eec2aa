#include "tp/pdu_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/testing/chains.h"
#include "tp/tests/pkg/test_chain.h"

namespace tqn {
namespace pdu_header_test_cases {
namespace {

using testing_pkg::chain;

struct seen_pdu {
  uint32_t type;
  std::vector<uint8_t> body;
  bool operator==(const seen_pdu&) const = default;
};

// Feeds each piece to a receive chain as a transport would and records what is dispatched.
class cutter {
 public:
  explicit cutter(tp_pdu_base_t& header) : header_(header) {}
  ~cutter() {
    if (rx_) rx_->release();
  }
  size_t feed(const std::vector<uint8_t>& piece) {
    msg_db_t* m = test::chain_of(piece.data(), piece.size());
    if (rx_) rx_->append(m);
    else rx_ = m;
    const size_t before = seen.size();
    EXPECT_EQ(cut_pdus(&rx_, header_, [this](tp_pdu_base_t& h, msg_db_t* body) {
                const std::string b = test::bytes_of(body);
                seen.push_back({h.type(), std::vector<uint8_t>(b.begin(), b.end())});
                return 0;
              }),
              0);
    return seen.size() - before;
  }
  std::vector<seen_pdu> seen;

 private:
  tp_pdu_base_t& header_;
  msg_db_t* rx_ = nullptr;
};

TEST(Framing, StreamHeaderNeedsThreeBytes) {
  pdu_with_length_t h;
  cutter c(h);
  EXPECT_EQ(c.feed({5, 0}), 0u);
  EXPECT_EQ(h.type(), 0u);  // a partial header is not consumed
  EXPECT_EQ(c.feed({2}), 0u);
  EXPECT_EQ(h.type(), 5u);  // header parsed, body awaited
  EXPECT_EQ(c.feed({'h'}), 0u);
  EXPECT_EQ(c.feed({'i'}), 1u);
  EXPECT_EQ(c.seen.back(), (seen_pdu{5, {'h', 'i'}}));
  EXPECT_EQ(h.type(), 0u);
}

TEST(Framing, EmptyBodyAndTwoPdusInOneReceive) {
  pdu_with_length_t h;
  cutter c(h);
  EXPECT_EQ(c.feed({3, 0, 0, 7, 0, 4, 0, 0, 1, 0xFD, 5}), 2u);
  EXPECT_EQ(c.seen[0], (seen_pdu{3, {}}));
  EXPECT_EQ(c.seen[1], (seen_pdu{7, {0, 0, 1, 0xFD}}));
  // The trailing byte starts the next PDU.
  EXPECT_EQ(c.feed({0, 1}), 0u);
  EXPECT_EQ(c.feed({0xAA}), 1u);
  EXPECT_EQ(c.seen[2], (seen_pdu{5, {0xAA}}));
}

TEST(Framing, DatagramHeaderTakesTheRestAsBody) {
  tp_pdu_base_t h;
  cutter c(h);
  EXPECT_EQ(c.feed({5, 1, 2, 3}), 1u);
  EXPECT_EQ(c.seen[0], (seen_pdu{5, {1, 2, 3}}));
  EXPECT_EQ(c.feed({7}), 1u);
  EXPECT_EQ(c.seen[1], (seen_pdu{7, {}}));
}

TEST(Framing, DispatcherFailureStopsTheCut) {
  pdu_with_length_t h;
  msg_db_t* rx = msg_db_t::new_instance(8);
  const uint8_t two[] = {1, 0, 0, 2, 0, 0};
  rx->_write(two, sizeof two, nullptr);
  int calls = 0;
  EXPECT_EQ(cut_pdus(&rx, h, [&](tp_pdu_base_t&, msg_db_t*) { return ++calls == 1 ? 512 : 0; }),
            512);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(rx->total_length(), 3u);
  rx->release();
}

TEST(Extensions, EncodeGolden) {
  tp_pdu_base_t h;
  h.add_flag(0x02);
  pdu_extension_t e;
  e.tag = 2;
  e.length = 2;
  e.data[0] = 0x61;
  e.data[1] = 0x62;
  h.add_extension(e);
  uint8_t buf[16] = {};
  ASSERT_EQ(h.encode_extensions(buf, sizeof buf), 6u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{2, 1, 2, 2, 0x61, 0x62}));
  uint8_t small[3] = {};
  EXPECT_EQ(h.encode_extensions(small, sizeof small), 3u);  // cut off silently
}

TEST(Extensions, DecodeContinuedFlagsAndFirstOfTwinTags) {
  tp_pdu_base_t h;
  const uint8_t enc[] = {0x85, 0x01, 2, 9, 1, 'x', 9, 2, 'y', 'z'};
  ASSERT_EQ(h.decode_extensions(enc, sizeof enc), 0);
  EXPECT_EQ(h.flags(), (std::vector<uint8_t>{0x85, 0x01}));
  ASSERT_EQ(h.extensions().size(), 2u);
  pdu_extension_t out;
  ASSERT_TRUE(h.find_extension(9, &out));
  EXPECT_EQ(out.length, 1);
  EXPECT_EQ(out.data[0], 'x');
  EXPECT_EQ(out.data[1], 0);
  EXPECT_FALSE(h.find_extension(3, &out));
}

TEST(Extensions, TruncatedEncodingsStopAtTheEnd) {
  struct {
    std::vector<uint8_t> enc;
    size_t flags;
    size_t extensions;
  } cases[] = {
      {{0x80}, 1, 0},                      // announced successor missing
      {{0x01}, 1, 0},                      // no count
      {{0x01, 2, 4, 3, 'a', 'b', 'c'}, 1, 1},  // second extension missing
      {{0x01, 1, 4, 200, 'a'}, 1, 0},      // data shorter than its length
      {{0x01, 1, 4}, 1, 0},                // length byte missing
  };
  for (const auto& c : cases) {
    tp_pdu_base_t h;
    std::vector<uint8_t> exact(c.enc);  // exact-size heap copy: ASan sees an overread
    EXPECT_EQ(h.decode_extensions(exact.data(), static_cast<uint32_t>(exact.size())), 0);
    EXPECT_EQ(h.flags().size(), c.flags);
    EXPECT_EQ(h.extensions().size(), c.extensions);
  }
}

TEST(HeaderObjects, WriteAndReadFailures) {
  pdu_with_length_t h;
  h.set(5, 0x1234);
  chain one(1);
  EXPECT_EQ(h.write_header(one.db), 999);  // the length did not fit
  chain none(std::vector<uint8_t>{});
  none.db->reset();
  tp_pdu_base_t b;
  EXPECT_EQ(b.read_header(none.db), 11);
  chain short_len(std::vector<uint8_t>{5, 0});
  EXPECT_EQ(h.read_header(short_len.db), 999);
  EXPECT_EQ(h.header_size(), 3u);
  EXPECT_EQ(b.header_size(), 1u);
}

}  // namespace
}  // namespace pdu_header_test_cases
}  // namespace tqn
