// The NAT probe's datagram: a 20-byte header (type, attributes length, 16-byte transaction id)
// and type-length-value attributes, every number in network byte order. The reader is bounded
// by the datagram and by the declared length; it never reads past either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace p2p {

constexpr size_t kMessageHeaderSize = 20;
constexpr size_t kMaxDatagramSize = 2048;

constexpr uint16_t kMsgTestRequest = 1;
constexpr uint16_t kMsgResponse = 2;

constexpr uint16_t kAttrClientToken = 257;    // exactly 20 bytes
constexpr uint16_t kAttrError = 258;          // code, two bytes, text; shorter than 260 bytes
constexpr uint16_t kAttrMappedAddress = 259;  // exactly 8 bytes, family 1
constexpr uint16_t kAttrText260 = 260;        // shorter than 256 bytes
constexpr uint16_t kAttrText261 = 261;        // shorter than 256 bytes
constexpr uint16_t kAttrNumber = 262;         // exactly 4 bytes
constexpr uint16_t kFirstSkippableAttr = 32768;

constexpr size_t kClientTokenSize = 20;

}  // namespace p2p

struct P2P_Message {
  uint16_t type = 0;
  uint16_t length = 0;  // of the attributes
  uint8_t transactionId[16] = {};

  bool hasClientToken = false;
  uint8_t clientToken[p2p::kClientTokenSize] = {};

  bool hasMappedAddress = false;
  uint8_t mappedReserved = 0;
  uint8_t mappedFamily = 0;
  uint16_t mappedPort = 0;
  uint32_t mappedAddress = 0;  // host byte order

  bool hasError = false;
  uint16_t errorCode = 0;
  uint8_t errorByte1 = 0;
  uint8_t errorByte2 = 0;
  std::string errorText;  // up to its first NUL

  bool hasText260 = false;
  std::string text260;
  bool hasText261 = false;
  std::string text261;

  bool hasNumber = false;
  uint32_t number = 0;

  // Reads a datagram. The type (and the rest of the header, as far as the datagram holds it) is
  // taken whatever follows; the answer is true only when the size lies in 20 to 2048, equals the
  // length field plus 20 and the length is not 0. Then the attributes are read in order until
  // the length is used up; a malformed or unknown (below 32768) attribute stops the walk and
  // what was read before it stays; unknown types from 32768 on are skipped.
  bool Read(const uint8_t* data, size_t size);

  // The datagram of this message: the header (with the length computed) and every attribute
  // that is present, in type order.
  std::vector<uint8_t> Write() const;
};

namespace p2p {

// A test request: type 1, the given transaction id and only the client token attribute.
P2P_Message MakeTestRequest(const uint8_t transactionId[16],
                            const uint8_t token[kClientTokenSize]);

}  // namespace p2p
