// The send peers' check of the FEC parity packets against python3-zfec, for the test programs
// built with ZFEC_PEER (the peer script). Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/send/rtp_rtcp.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam::sendtest {

// Each parity packet (index, base sequence, k, m, length parity, parity) against python3-zfec's
// share k + index of the same group: the media packets zero-padded to the longest, and their
// lengths.
inline void ExpectParityIsZfecs(const std::vector<std::vector<uint8_t>>& media_list,
                         const std::vector<std::vector<uint8_t>>& parity_list, const std::string& name) {
  std::map<uint16_t, const std::vector<uint8_t>*> by_sequence;
  for (const auto& p : media_list) by_sequence[RtpGetSequence(p.data())] = &p;
  std::vector<uint8_t> cases;
  std::vector<std::pair<const std::vector<uint8_t>*, uint32_t>> expected;  // parity packet, block length
  for (const auto& fec : parity_list) {
    const uint8_t* payload = RtpGetPayload(fec.data());
    const uint32_t n = RtpGetPayloadLength(fec.data(), uint32_t(fec.size()));
    ASSERT_GE(n, 7u);
    const uint8_t index = payload[0], k = payload[3];
    const uint16_t base = uint16_t(payload[1] << 8 | payload[2]);
    const uint32_t longest = n - 7;
    const uint32_t size = longest;
    cases.insert(cases.end(), {k, uint8_t(index + 1), uint8_t(size >> 8), uint8_t(size)});
    std::vector<uint8_t> lengths{k, uint8_t(index + 1), 0, 2};
    for (uint32_t i = 0; i < k; ++i) {
      const auto it = by_sequence.find(uint16_t(base + i));
      ASSERT_NE(it, by_sequence.end()) << "media packet " << base + i << " of a group";
      std::vector<uint8_t> block = *it->second;
      ASSERT_LE(block.size(), size);
      lengths.insert(lengths.end(), {uint8_t(block.size() >> 8), uint8_t(block.size())});
      block.resize(size, 0);
      cases.insert(cases.end(), block.begin(), block.end());
    }
    // The lengths are protected the same way, as 16-bit blocks.
    cases.insert(cases.end(), lengths.begin(), lengths.end());
    expected.emplace_back(&fec, size);
  }
  const std::string zin = tqn::test::tmp_path(name + "_zfec_in.bin");
  const std::string zout = tqn::test::tmp_path(name + "_zfec_out.bin");
  ASSERT_TRUE(tqn::test::write_file(zin, cases));
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", ZFEC_PEER, "encode", zin, zout}), 0);
  const auto answers = tqn::test::read_bytes(zout);
  size_t at = 0;
  for (const auto& [fec, size] : expected) {
    const uint8_t* payload = RtpGetPayload(fec->data());
    const uint8_t index = payload[0];
    // The answer holds shares k .. k + index; the last is this packet's.
    at += size_t(index) * size;
    ASSERT_LE(at + size, answers.size());
    EXPECT_TRUE(std::equal(payload + 7, payload + 7 + size, answers.begin() + long(at)))
        << "parity of index " << int(index) << " from " << RtpGetSequence(fec->data());
    at += size + size_t(index) * 2;
    ASSERT_LE(at + 2, answers.size());
    EXPECT_TRUE(std::equal(payload + 5, payload + 7, answers.begin() + long(at))) << "length parity " << int(index);
    at += 2;
  }
  EXPECT_EQ(at, answers.size());
}

}  // namespace Pelam::sendtest
