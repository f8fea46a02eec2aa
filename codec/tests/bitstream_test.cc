#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/tests/bit_writer.h"

namespace bitstream_test_cases {

namespace {

using ns_avc::hvqCDecBitstream;

TEST(BitReader, FixedReadsAndAlign) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  hvqCDecBitstream bs;
  ASSERT_EQ(bs.Init(data, sizeof(data)), 0u);
  EXPECT_EQ(bs.ReadBits(4), 0x1u);
  EXPECT_EQ(bs.ReadBits(12), 0x234u);
  EXPECT_EQ(bs.ReadBits(16), 0x5678u);
  bs.ByteAlign();
  EXPECT_EQ(bs.BitPosition(), 32);
  EXPECT_EQ(bs.ReadBits(8), 0x9Au);
  EXPECT_EQ(bs.PeekBits(8), 0xBCu);
  EXPECT_FALSE(bs.Overrun());
  EXPECT_EQ(bs.Init(nullptr, 4) & 0xFFFF, 0xFFBFu);
}

TEST(BitReader, ExpGolombExamples) {
  struct Case {
    const char* bits;
    uint32_t ue;
    int32_t se;
  } cases[] = {{"1", 0, 0}, {"010", 1, 1}, {"011", 2, -1}, {"00100", 3, 2}, {"0001000", 7, 4}};
  for (const Case& c : cases) {
    codec_test::BitWriter w;
    for (const char* p = c.bits; *p; ++p) w.u(1, *p == '1');
    w.u(8, 0xFF);
    hvqCDecBitstream a, b;
    a.Init(w.bytes().data(), static_cast<int>(w.bytes().size()));
    b.Init(w.bytes().data(), static_cast<int>(w.bytes().size()));
    EXPECT_EQ(a.ReadUe(), c.ue) << c.bits;
    EXPECT_EQ(b.ReadSe(), c.se) << c.bits;
    EXPECT_EQ(a.BitPosition(), static_cast<int64_t>(strlen(c.bits)));
  }
}

TEST(BitReader, LongCodesAreExact) {
  for (uint64_t v : {65535ull, 65536ull, 131071ull, 0x7FFFFFFEull, 0xFFFFFFFEull}) {
    codec_test::BitWriter w;
    w.ue(v).ue(5).se(-3);
    hvqCDecBitstream bs;
    bs.Init(w.bytes().data(), static_cast<int>(w.bytes().size()));
    EXPECT_EQ(bs.ReadUeLong(), v);
    EXPECT_EQ(bs.ReadUe(), 5u);
    EXPECT_EQ(bs.ReadSe(), -3);
    EXPECT_FALSE(bs.Overrun());
  }
  codec_test::BitWriter w;
  w.se(-1073741824).se(1073741824);
  hvqCDecBitstream bs;
  bs.Init(w.bytes().data(), static_cast<int>(w.bytes().size()));
  EXPECT_EQ(bs.ReadSeLong(), -1073741824);
  EXPECT_EQ(bs.ReadSeLong(), 1073741824);
}

TEST(BitReader, ZerosPastTheEndAndCappedCodes) {
  const uint8_t data[] = {0x00, 0x00};
  hvqCDecBitstream bs;
  bs.Init(data, sizeof(data));
  // 32 leading zeros: refused, never a shift by 32, position keeps counting.
  EXPECT_EQ(bs.ReadUe(), 0xFFFFFFFFu);
  EXPECT_TRUE(bs.Overrun());
  EXPECT_EQ(bs.ReadSe(), INT32_MIN);  // still zero bits: a second bad code
  for (int i = 0; i < 1000; ++i) bs.ReadBits(16);
  EXPECT_GT(bs.BitPosition(), 16000);
  hvqCDecBitstream se;
  se.Init(data, sizeof(data));
  EXPECT_EQ(se.ReadSe(), INT32_MIN);

  const uint8_t one[] = {0xFF};
  hvqCDecBitstream past;
  past.Init(one, 1);
  EXPECT_EQ(past.ReadBits(8), 0xFFu);
  EXPECT_FALSE(past.Overrun());
  EXPECT_EQ(past.ReadBits(16), 0u);
  EXPECT_TRUE(past.Overrun());
}

// The arithmetic decoder's 16-bit read against ReadBits(16): from every bit position reached by
// reads (the cache full after Init, or partly used), by SetBitPosition and by ByteAlign, into
// the last bytes and past the end, both readers give the same bits and stay in the same state.
TEST(BitReader, EngineRead16ReadsWhatReadBits16Reads) {
  const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80, 0x7E, 0x96};
  enum Start { kAfterReads, kAfterSetPosition, kAfterAlign };
  for (Start start : {kAfterReads, kAfterSetPosition, kAfterAlign}) {
    for (int pos = 0; pos <= 8 * static_cast<int>(sizeof(data)) + 24; ++pos) {
      hvqCDecBitstream a, b;
      ASSERT_EQ(a.Init(data, sizeof(data)), 0u);
      ASSERT_EQ(b.Init(data, sizeof(data)), 0u);
      for (hvqCDecBitstream* r : {&a, &b}) {
        if (start == kAfterSetPosition) {
          r->SetBitPosition(pos);
        } else {
          r->SkipBits(pos);
          if (start == kAfterAlign) r->ByteAlign();
        }
      }
      const std::string at = "start " + std::to_string(start) + ", bit " + std::to_string(pos);
      for (int step = 0; step < 5; ++step) {
        ASSERT_EQ(a.Read16(), b.ReadBits(16)) << at << ", read " << step;
        ASSERT_EQ(a.BitPosition(), b.BitPosition()) << at << ", read " << step;
        ASSERT_EQ(a.cache_bits(), b.cache_bits()) << at << ", read " << step;
        ASSERT_EQ(a.Overrun(), b.Overrun()) << at << ", read " << step;
        // What follows comes out the same too.
        ASSERT_EQ(a.PeekBits(16), b.PeekBits(16)) << at << ", read " << step;
        const int odd = 1 + (pos + step) % 7;
        ASSERT_EQ(a.ReadBits(odd), b.ReadBits(odd)) << at << ", read " << step;
      }
    }
  }
}

TEST(BitReader, MoreRbspData) {
  const uint8_t a[] = {0x80};
  hvqCDecBitstream bs;
  bs.Init(a, 1);
  EXPECT_FALSE(bs.MoreRbspData());
  const uint8_t b[] = {0xC0};
  bs.Init(b, 1);
  EXPECT_TRUE(bs.MoreRbspData());
  bs.ReadBit();
  EXPECT_FALSE(bs.MoreRbspData());
  const uint8_t c[] = {0x12, 0x80};
  bs.Init(c, 2);
  EXPECT_TRUE(bs.MoreRbspData());  // more than 8 bits left
  bs.ReadBits(8);
  EXPECT_FALSE(bs.MoreRbspData());
  bs.ReadBits(8);
  EXPECT_FALSE(bs.MoreRbspData());
  EXPECT_EQ(bs.ReadTe(1), 1u);  // inverted bit of a zero past the end
}

std::vector<uint8_t> Unescape(std::vector<uint8_t> in, int strip) {
  std::vector<uint8_t> out(in.size());
  int n = -1;
  EXPECT_EQ(ns_avc::RemoveEmulationPrevention(in.data(), out.data(), &n,
                                               static_cast<int>(in.size()), strip),
            0u);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Unescape, Examples) {
  using V = std::vector<uint8_t>;
  EXPECT_EQ(Unescape({0, 0, 3, 1}, 0), (V{0, 0, 1}));
  EXPECT_EQ(Unescape({0, 0, 3, 0, 0, 3}, 0), (V{0, 0, 0, 0}));
  EXPECT_EQ(Unescape({0x11, 0, 0}, 1), (V{0x11}));
  EXPECT_EQ(Unescape({0x11, 0, 0}, 0), (V{0x11, 0, 0}));
  int n = 0;
  uint8_t buf[4];
  EXPECT_EQ(ns_avc::RemoveEmulationPrevention(nullptr, buf, &n, 4, 0) & 0xFFFF, 0xFFBFu);
  EXPECT_EQ(ns_avc::RemoveEmulationPrevention(buf, buf, &n, 0, 0) & 0xFFFF, 0xFFBDu);

  const uint8_t stream[] = {0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x41};
  uint8_t out[16];
  int len = 0, next = 0;
  ASSERT_EQ(ns_avc::UnescapeUntilStartCode(stream, out, &len, &next, sizeof(stream), 0), 0u);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(out[0], 0x65);
  EXPECT_EQ(out[1], 0x88);
  EXPECT_EQ(next, 8);
  const uint8_t four_byte[] = {0, 0, 0, 1, 0x67, 0, 0, 3, 2, 0, 0, 0, 1, 0x68};
  ASSERT_EQ(ns_avc::UnescapeUntilStartCode(four_byte, out, &len, &next, sizeof(four_byte), 0), 0u);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out[3], 2);
  EXPECT_EQ(next, 13);
}

}  // namespace

// The byte-by-byte rule the unescaping routines follow, as a reference for their fast paths.
namespace {
std::vector<uint8_t> ReferenceUnescape(const std::vector<uint8_t>& in, int strip, bool stop, int* next) {
  std::vector<uint8_t> out;
  int zeros = 0;
  bool payload = false;
  *next = static_cast<int>(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const uint8_t b = in[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    if (stop && zeros >= 2 && b == 1) {
      out.resize(out.size() >= static_cast<size_t>(zeros) ? out.size() - zeros : 0);
      zeros = 0;
      if (!payload && out.empty()) continue;
      *next = static_cast<int>(i) + 1;
      break;
    }
    out.push_back(b);
    if (b == 0) {
      ++zeros;
    } else {
      zeros = 0;
      payload = true;
    }
  }
  if (strip) {
    while (!out.empty() && out.back() == 0) out.pop_back();
  }
  return out;
}
}  // namespace

TEST(Unescape, RunsCopiedAtOnceFollowTheByteRule) {
  uint32_t seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> in(1 + rnd() % 200);
    const unsigned zero_share = rnd() % 4;  // none, some, many, mostly zeros
    for (auto& b : in) {
      const unsigned r = rnd() % 8;
      b = r < zero_share * 2 ? 0 : (r == 7 ? static_cast<uint8_t>(rnd() % 4) : static_cast<uint8_t>(rnd()));
    }
    for (int strip = 0; strip < 2; ++strip) {
      for (int stop = 0; stop < 2; ++stop) {
        int want_next = 0;
        const std::vector<uint8_t> want = ReferenceUnescape(in, strip, stop != 0, &want_next);
        std::vector<uint8_t> out(in.size() + 8);
        int n = -1, next = -1;
        const int len = static_cast<int>(in.size());
        if (stop) {
          ASSERT_EQ(ns_avc::UnescapeUntilStartCode(in.data(), out.data(), &n, &next, len, strip), 0u);
          EXPECT_EQ(next, want_next);
        } else {
          ASSERT_EQ(ns_avc::RemoveEmulationPrevention(in.data(), out.data(), &n, len, strip), 0u);
        }
        out.resize(static_cast<size_t>(n));
        ASSERT_EQ(out, want) << "round " << round << " strip " << strip << " stop " << stop;
        // In place: the output never runs ahead of the input.
        std::vector<uint8_t> same = in;
        same.resize(in.size() + 8);
        ASSERT_EQ(ns_avc::RemoveEmulationPrevention(same.data(), same.data(), &n, len, strip), 0u);
        if (!stop) {
          same.resize(static_cast<size_t>(n));
          ASSERT_EQ(same, want);
        }
      }
    }
  }
}
}  // namespace bitstream_test_cases
