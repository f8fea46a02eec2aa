#include "tp/pkg_checksum.h"

#include <algorithm>

#include "util/msg_db.h"
#include "util/result.h"
#include "util/str_util.h"

namespace tqn {

namespace {

constexpr uint32_t kCoveredBytes = 16;

uint32_t prefix_value(uint32_t seed, const uint8_t* bytes, uint32_t n) {
  return crc32_step(seed, bytes, std::min(n, kCoveredBytes)) & 0xF0FFFFFFu;
}

bool sent_without_prefix(const uint8_t* d, uint32_t n) {
  if (n == 0) return false;
  if (d[0] == 1 || d[0] == 2) return true;
  return n == 5 && d[0] == 7 && d[1] == 0 && d[2] == 0 && d[3] == 0x01 && d[4] == 0xFD;
}

}  // namespace

uint32_t pkg_checksum_seed(uint32_t channel_id, const uuid_t& uid) {
  char text[37];
  uuid_to_string(uid, text);
  return crc32_step(channel_id, text, 36);
}

void pkg_checksum_prefix(uint32_t seed, const uint8_t* pdu, uint32_t n,
                         uint8_t (&prefix)[kPkgChecksumPrefixSize]) {
  store_u32_be(prefix, prefix_value(seed, pdu, n));
}

int pkg_checksum_check(uint32_t seed, const uint8_t* d, uint32_t n, uint32_t* pdu_offset) {
  if (!d || !pdu_offset) return rc::invalid;
  if (sent_without_prefix(d, n)) {
    *pdu_offset = 0;
    return 0;
  }
  if (n < kPkgChecksumPrefixSize) return rc::wrong_state;
  const uint32_t got = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
  const uint32_t want = prefix_value(seed, d + kPkgChecksumPrefixSize, n - kPkgChecksumPrefixSize) |
                        (uint32_t{d[0] & 0x08u} << 24);
  if (got != want) return rc::wrong_state;
  uint32_t offset = kPkgChecksumPrefixSize;
  if (d[0] & 0x08) {
    if (offset >= n) return rc::wrong_state;
    const uint32_t pad = d[offset];
    if (n - offset - 1 < pad) return rc::wrong_state;
    offset += 1 + pad;
  }
  *pdu_offset = offset;
  return 0;
}

}  // namespace tqn
