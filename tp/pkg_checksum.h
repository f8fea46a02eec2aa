// The checksum prefix of the packet protocol's datagrams (checksum mode).
//
// The sender puts 4 bytes in front of each PDU: the CRC-32 step (reflected 0xEDB88320, no
// initial or final inversion) over the PDU's first 16 bytes from the connection's seed, big-
// endian, with the low 4 bits of its first byte cleared. Bit 3 of that byte, set by a sender,
// announces a padding block (a length byte and that many bytes) between prefix and PDU. Connect
// requests and responses and the bare close PDU with reason 509 travel without prefix.
#pragma once

#include <cstdint>

#include "tp/pdu.h"

namespace tqn {

constexpr uint32_t kPkgChecksumPrefixSize = 4;

// The seed of a connection: the CRC-32 step from the channel id over the identifier's
// 36-character text.
uint32_t pkg_checksum_seed(uint32_t channel_id, const uuid_t& uid);

// The 4 prefix bytes for a PDU of n bytes.
void pkg_checksum_prefix(uint32_t seed, const uint8_t* pdu, uint32_t n,
                         uint8_t (&prefix)[kPkgChecksumPrefixSize]);

// Checks a received datagram of n bytes. 0 with *pdu_offset at the PDU's first byte (0 for the
// datagrams sent without prefix; behind the prefix and any padding block otherwise), or 12 for
// a datagram to drop: a prefix that does not match, or a datagram too short for its prefix or
// padding.
int pkg_checksum_check(uint32_t seed, const uint8_t* datagram, uint32_t n, uint32_t* pdu_offset);

}  // namespace tqn
