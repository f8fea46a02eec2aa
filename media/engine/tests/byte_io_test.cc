#include "media/engine/byte_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace Pelam {
namespace byte_io_test_cases {
namespace {

TEST(ByteWriter, WritesBigEndianUnlessHostOrder) {
  std::array<uint8_t, 16> buf{};
  CByteWriter w(buf.data(), buf.size());
  w.PutU16(0x1234);
  w.PutU32(0xA1B2C3D4u);
  w.PutU8(0x7F);
  EXPECT_EQ(buf[0], 0x12);
  EXPECT_EQ(buf[1], 0x34);
  EXPECT_EQ(buf[2], 0xA1);
  EXPECT_EQ(buf[5], 0xD4);
  EXPECT_EQ(buf[6], 0x7F);
  EXPECT_EQ(w.Position(), 7u);

  std::array<uint8_t, 2> host{};
  CByteWriter h(host.data(), host.size(), /*host_order=*/true);
  h.PutU16(0x1234);
  uint16_t back;
  std::memcpy(&back, host.data(), 2);
  EXPECT_EQ(back, 0x1234);
}

TEST(ByteWriter, OverflowIsStickyAndWritesNothing) {
  std::array<uint8_t, 6> buf{};
  CByteWriter w(buf.data(), buf.size());
  w.PutU32(1);
  w.PutU32(0xFFFFFFFFu);  // needs 4, only 2 left
  EXPECT_TRUE(w.HasError());
  EXPECT_EQ(w.Position(), 4u);
  EXPECT_EQ(buf[4], 0);
  w.PutU8(9);  // would fit, but the error is sticky
  EXPECT_EQ(w.Position(), 4u);
  EXPECT_EQ(buf[4], 0);

  CByteWriter p(buf.data(), buf.size());
  EXPECT_EQ(p.SetPosition(7), 0u);
  EXPECT_TRUE(p.HasError());
  CByteWriter q(buf.data(), buf.size());
  EXPECT_EQ(q.SetPosition(6), 0u);
  EXPECT_FALSE(q.HasError());
  q.PutBytes(0, nullptr);
  EXPECT_FALSE(q.HasError());
}

TEST(ByteReader, MirrorsWriterAndFailsPastTheEnd) {
  std::array<uint8_t, 15> buf{};
  CByteWriter w(buf.data(), buf.size());
  w.PutU64(0x0102030405060708ull);
  w.PutU16(0xBEEF);
  w.PutBytes(3, "abc");
  ASSERT_FALSE(w.HasError());

  CByteReader r(buf.data(), w.Position());
  EXPECT_EQ(r.GetU64(), 0x0102030405060708ull);
  EXPECT_EQ(r.GetU16(), 0xBEEF);
  char text[4] = {};
  r.GetBytes(3, text);
  EXPECT_STREQ(text, "abc");
  EXPECT_FALSE(r.HasError());
  EXPECT_EQ(r.Remaining(), 0u);

  EXPECT_EQ(r.GetU32(), 0u);
  EXPECT_TRUE(r.HasError());

  CByteReader short_read(buf.data(), 3);
  EXPECT_EQ(short_read.GetU32(), 0u);  // partial data is not consumed
  EXPECT_TRUE(short_read.HasError());
  EXPECT_EQ(short_read.GetU8(), 0u);  // sticky
  EXPECT_EQ(short_read.Position(), 0u);

  char out[8];
  std::memset(out, 'x', sizeof out);
  CByteReader tiny(buf.data(), 2);
  tiny.GetBytes(8, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[7], 0);

  CByteReader none(nullptr, 100);
  EXPECT_EQ(none.GetU8(), 0u);
  EXPECT_TRUE(none.HasError());
}

TEST(ByteOrder, ReverseBytes) {
  uint8_t b[5] = {1, 2, 3, 4, 5};
  ReverseBytes(5, b);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[4], 1);
}

TEST(Sequence, WrapAroundComparisons) {
  EXPECT_TRUE(SeqNewer16(1, 65535));
  EXPECT_FALSE(SeqNewer16(65535, 1));
  EXPECT_FALSE(SeqNewer16(7, 7));
  EXPECT_TRUE(SeqNewer16(0x8000, 0));  // d = 0x8000 is not backward
  EXPECT_FALSE(SeqNewer16(0x8001, 0));
  EXPECT_TRUE(TsNewer32(5, 0xFFFFFFF0u));
  EXPECT_FALSE(TsNewer32(0xFFFFFFF0u, 5));
  EXPECT_FALSE(TsNewer32(9, 9));
  EXPECT_TRUE(TsNewer32(0x80000000u, 0));
  EXPECT_FALSE(TsNewer32(0x80000001u, 0));
}

TEST(MonotonicStamp, NeverRepeatsOrStepsBack) {
  CMonotonicStamp s;
  EXPECT_EQ(s.Next(100), 100u);
  EXPECT_EQ(s.Next(100), 101u);
  EXPECT_EQ(s.Next(99), 102u);
  EXPECT_EQ(s.Next(105), 105u);
  s.Reset();
  EXPECT_EQ(s.Next(3), 3u);
  EXPECT_EQ(s.Next(0xFFFFFFFFu), 4u);  // older by wrap-around
}

}  // namespace
}  // namespace byte_io_test_cases
}  // namespace Pelam
