// The probe datagram: the writer's bytes and the reader's rules on whole, short, long and
// damaged datagrams.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/p2plib/P2PMessage.h"

namespace {

// Builds the 20-byte header: type and length with the high byte first, then the id bytes 0xA0 to
// 0xAF. Tests that add attributes pass length 0 and let FixLength fill it in.
std::vector<uint8_t> Header(uint16_t type, uint16_t length) {
  std::vector<uint8_t> d{static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  for (int i = 0; i < 16; ++i) d.push_back(static_cast<uint8_t>(0xA0 + i));
  return d;
}
// Appends type, length and value without padding. The length is taken from the value, so an
// attribute that lies about its size has to be written by hand.
void Attr(std::vector<uint8_t>* d, uint16_t type, std::vector<uint8_t> value) {
  d->push_back(static_cast<uint8_t>(type >> 8));
  d->push_back(static_cast<uint8_t>(type));
  d->push_back(static_cast<uint8_t>(value.size() >> 8));
  d->push_back(static_cast<uint8_t>(value.size()));
  d->insert(d->end(), value.begin(), value.end());
}
// The length field counts what follows the 20-byte header, so this is called after the last
// attribute, and d must already hold a header or the subtraction wraps. One mapped address gives 4
// + 8 = 12.
void FixLength(std::vector<uint8_t>* d) {
  const size_t n = d->size() - 20;
  (*d)[2] = static_cast<uint8_t>(n >> 8);
  (*d)[3] = static_cast<uint8_t>(n);
}
const std::vector<uint8_t> kMapped{0, 1, 0x9C, 0x40, 203, 0, 113, 5};  // 203.0.113.5:40000

TEST(P2PMessage, TestRequestBytes) {
  uint8_t id[16];
  for (int i = 0; i < 16; ++i) id[i] = static_cast<uint8_t>(i);
  uint8_t token[20] = "1234567890123456789";
  const std::vector<uint8_t> bytes = p2p::MakeTestRequest(id, token).Write();
  // The length 24 is one attribute head of 4 bytes and the 20 bytes of the token.
  std::vector<uint8_t> want{0, 1, 0, 24};
  want.insert(want.end(), id, id + 16);
  want.insert(want.end(), {0x01, 0x01, 0, 20});
  want.insert(want.end(), token, token + 20);
  EXPECT_EQ(bytes, want);
}

// The attributes are out of numeric order, and the skipped type 40000 stands before the token, so
// finding the token shows that the walk went on past it.
TEST(P2PMessage, ReadsEveryAttributeInAnyOrder) {
  std::vector<uint8_t> d = Header(2, 0);
  Attr(&d, 262, {0, 0, 1, 2});
  Attr(&d, 260, {'a', 'b'});
  Attr(&d, 259, kMapped);
  Attr(&d, 258, {0x01, 0x90, 7, 8, 'e', 'r', 'r', 0});
  Attr(&d, 261, {'z'});
  Attr(&d, 40000, {1, 2, 3});  // skipped
  uint8_t token[20] = "0000000000000000001";
  Attr(&d, 257, std::vector<uint8_t>(token, token + 20));
  FixLength(&d);
  P2P_Message m;
  ASSERT_TRUE(m.Read(d.data(), d.size()));
  EXPECT_EQ(m.type, 2);
  EXPECT_EQ(m.transactionId[15], 0xAF);
  EXPECT_TRUE(m.hasNumber);
  // The value bytes 0, 0, 1, 2 read with the high byte first are 1 * 256 + 2.
  EXPECT_EQ(m.number, 258u);
  EXPECT_EQ(m.text260, "ab");
  EXPECT_EQ(m.text261, "z");
  ASSERT_TRUE(m.hasMappedAddress);
  EXPECT_EQ(m.mappedPort, 40000);
  EXPECT_EQ(m.mappedAddress, 0xCB007105u);
  // 0x0190 is 400. The text begins at the fifth byte of the value, so 7 and 8 do not show in it,
  // and the closing zero is left out.
  EXPECT_EQ(m.errorCode, 400);
  EXPECT_EQ(m.errorText, "err");
  EXPECT_TRUE(m.hasClientToken);
  EXPECT_EQ(0, std::memcmp(m.clientToken, token, 20));
  // What is written reads back the same.
  P2P_Message again;
  const std::vector<uint8_t> w = m.Write();
  ASSERT_TRUE(again.Read(w.data(), w.size()));
  EXPECT_EQ(again.mappedPort, 40000);
  EXPECT_EQ(again.errorText, "err");
  EXPECT_EQ(again.number, 258u);
}

// A refused datagram still sets the type, so callers have to go by the return value before they
// use the message.
TEST(P2PMessage, RefusesBadSizesButKeepsTheType) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> good = Header(2, 0);
  Attr(&good, 259, kMapped);
  FixLength(&good);
  // The good message has length 12. These copies claim 13 and 11 over the same bytes, so the
  // length must match exactly.
  std::vector<uint8_t> longer = good;
  longer[3] += 1;  // length one too large
  std::vector<uint8_t> shorter = good;
  shorter[3] -= 1;
  std::vector<uint8_t> zero = Header(2, 0);
  std::vector<uint8_t> huge = Header(2, 0);
  // The attribute takes 2104 bytes and is of a type that is otherwise skipped, and its length
  // field is right, so only the size limit can refuse it.
  Attr(&huge, 40000, std::vector<uint8_t>(2100, 1));
  FixLength(&huge);
  const Case cases[] = {{"length too large", longer},
                        {"length too small", shorter},
                        {"zero length", zero},
                        {"above 2048", huge}};
  for (const Case& c : cases) {
    P2P_Message m;
    EXPECT_FALSE(m.Read(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(m.type, 2) << c.name;
    EXPECT_FALSE(m.hasMappedAddress) << c.name;
  }
  P2P_Message m;
  const uint8_t tiny[3] = {0, 2, 0};
  EXPECT_FALSE(m.Read(tiny, sizeof(tiny)));
  EXPECT_FALSE(m.Read(nullptr, 0));
}

// Each case puts the bad attribute between a good 262 and a good 261. Read returns true, the first
// is kept and the second is never reached, so a true return does not mean that every attribute was
// read and callers must check the has flags.
TEST(P2PMessage, StopsAtABadAttributeAndKeepsWhatCameBefore) {
  struct Case {
    const char* name;
    uint16_t type;
    std::vector<uint8_t> value;
  };
  const Case cases[] = {
      {"token of 19 bytes", 257, std::vector<uint8_t>(19, '1')},
      {"mapped of 7 bytes", 259, {0, 1, 0, 1, 1, 2, 3}},
      {"mapped family 2", 259, {0, 2, 0, 1, 1, 2, 3, 4}},
      {"number of 3 bytes", 262, {1, 2, 3}},
      {"error of 260 bytes", 258, std::vector<uint8_t>(260, 'e')},
      {"error without text", 258, {0, 1, 2, 3}},
      {"text of 256 bytes", 260, std::vector<uint8_t>(256, 't')},
      {"text 261 of 256 bytes", 261, std::vector<uint8_t>(256, 't')},
      {"unknown type below 32768", 300, {1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = Header(2, 0);
    Attr(&d, 262, {0, 0, 0, 9});
    Attr(&d, c.type, c.value);
    Attr(&d, 261, {'x'});
    FixLength(&d);
    P2P_Message m;
    EXPECT_TRUE(m.Read(d.data(), d.size())) << c.name;
    EXPECT_TRUE(m.hasNumber) << c.name;
    EXPECT_FALSE(m.hasText261) << c.name;
  }
  // A value running past the declared length stops the walk there.
  std::vector<uint8_t> d = Header(2, 0);
  Attr(&d, 262, {0, 0, 0, 9});
  // Attribute 259 claims 8 bytes but only 2 follow. FixLength counts the bytes really present, so
  // the datagram's own length is right and just the inner one is wrong.
  d.insert(d.end(), {0x01, 0x03, 0x00, 0x08, 0, 1});
  FixLength(&d);
  P2P_Message m;
  EXPECT_TRUE(m.Read(d.data(), d.size()));
  EXPECT_TRUE(m.hasNumber);
  EXPECT_FALSE(m.hasMappedAddress);
}

}  // namespace
