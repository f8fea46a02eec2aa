#include "tp/pkg_checksum.h"

#include <gtest/gtest.h>

#include <vector>

#include "util/msg_db.h"

namespace tqn {
namespace pkg_checksum_test_cases {
namespace {

std::vector<uint8_t> with_prefix(uint32_t seed, const std::vector<uint8_t>& pdu) {
  uint8_t p[kPkgChecksumPrefixSize];
  pkg_checksum_prefix(seed, pdu.data(), static_cast<uint32_t>(pdu.size()), p);
  std::vector<uint8_t> out(p, p + 4);
  out.insert(out.end(), pdu.begin(), pdu.end());
  return out;
}

TEST(PkgChecksum, SeedIsCrcOfTheIdentifierText) {
  const uuid_t uid{0, 0};
  const char* text = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(pkg_checksum_seed(77, uid), crc32_step(77, text, 36));
  EXPECT_NE(pkg_checksum_seed(78, uid), pkg_checksum_seed(77, uid));
}

TEST(PkgChecksum, PrefixCoversSixteenBytesAndClearsLowBits) {
  const uint32_t seed = pkg_checksum_seed(5, uuid_t{1, 2});
  std::vector<uint8_t> pdu(40);
  for (size_t i = 0; i < pdu.size(); ++i) pdu[i] = static_cast<uint8_t>(i + 3);
  const std::vector<uint8_t> d = with_prefix(seed, pdu);
  EXPECT_EQ(d[0] & 0x0F, 0);
  const uint32_t crc = crc32_step(seed, pdu.data(), 16);
  EXPECT_EQ(d[1], static_cast<uint8_t>(crc >> 16));
  EXPECT_EQ(d[3], static_cast<uint8_t>(crc));
  uint32_t off = 99;
  ASSERT_EQ(pkg_checksum_check(seed, d.data(), static_cast<uint32_t>(d.size()), &off), 0);
  EXPECT_EQ(off, 4u);

  std::vector<uint8_t> tail_changed = d;
  tail_changed.back() ^= 1;  // beyond the covered 16 bytes
  EXPECT_EQ(pkg_checksum_check(seed, tail_changed.data(), 44, &off), 0);
  std::vector<uint8_t> head_changed = d;
  head_changed[10] ^= 1;
  EXPECT_EQ(pkg_checksum_check(seed, head_changed.data(), 44, &off), 12);
  EXPECT_EQ(pkg_checksum_check(seed + 1, d.data(), 44, &off), 12);

  const std::vector<uint8_t> short_pdu = with_prefix(seed, {3, 9});
  ASSERT_EQ(pkg_checksum_check(seed, short_pdu.data(), 6, &off), 0);
  EXPECT_EQ(pkg_checksum_check(seed, short_pdu.data(), 3, &off), 12);
}

TEST(PkgChecksum, DatagramsWithoutPrefix) {
  uint32_t off = 9;
  const uint8_t close509[] = {7, 0, 0, 1, 0xFD};
  EXPECT_EQ(pkg_checksum_check(123, close509, 5, &off), 0);
  EXPECT_EQ(off, 0u);
  const uint8_t request[] = {1, 0, 3};
  EXPECT_EQ(pkg_checksum_check(123, request, 3, &off), 0);
  const uint8_t response[] = {2};
  EXPECT_EQ(pkg_checksum_check(123, response, 1, &off), 0);
  const uint8_t close508[] = {7, 0, 0, 1, 0xFC};
  EXPECT_EQ(pkg_checksum_check(123, close508, 5, &off), 12);
}

TEST(PkgChecksum, PaddingBlockIsSkipped) {
  const uint32_t seed = 0xCAFEBABE;
  // The covered bytes are the 16 that follow the prefix, padding included.
  std::vector<uint8_t> after = {2, 0xAA, 0xBB, 5, 0, 0, 0, 1, 'x'};
  uint8_t p[4];
  pkg_checksum_prefix(seed, after.data(), static_cast<uint32_t>(after.size()), p);
  p[0] |= 0x08;
  std::vector<uint8_t> d(p, p + 4);
  d.insert(d.end(), after.begin(), after.end());
  uint32_t off = 0;
  ASSERT_EQ(pkg_checksum_check(seed, d.data(), static_cast<uint32_t>(d.size()), &off), 0);
  EXPECT_EQ(off, 7u);
  EXPECT_EQ(d[off], 5);
  // A padding length beyond the datagram is dropped, not read past.
  std::vector<uint8_t> bad(p, p + 4);
  std::vector<uint8_t> long_pad = {200, 1, 2};
  pkg_checksum_prefix(seed, long_pad.data(), 3, p);
  p[0] |= 0x08;
  bad.assign(p, p + 4);
  bad.insert(bad.end(), long_pad.begin(), long_pad.end());
  EXPECT_EQ(pkg_checksum_check(seed, bad.data(), static_cast<uint32_t>(bad.size()), &off), 12);
}

}  // namespace
}  // namespace pkg_checksum_test_cases
}  // namespace tqn
