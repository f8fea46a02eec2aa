#include "Common/p2plib/P2PMessage.h"

#include <cstring>

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}
std::string TextUpToNul(const uint8_t* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p),
                     nul != nullptr ? static_cast<const uint8_t*>(nul) - p : n);
}
void PutAttr(std::vector<uint8_t>* out, uint16_t type, const void* value, size_t len) {
  Put16(out, type);
  Put16(out, static_cast<uint16_t>(len));
  const auto* v = static_cast<const uint8_t*>(value);
  out->insert(out->end(), v, v + len);
}

}  // namespace

bool P2P_Message::Read(const uint8_t* data, size_t size) {
  *this = P2P_Message();
  if (data == nullptr) return false;
  if (size >= 2) type = Get16(data);
  if (size >= 4) length = Get16(data + 2);
  if (size >= p2p::kMessageHeaderSize) std::memcpy(transactionId, data + 4, 16);
  if (size < p2p::kMessageHeaderSize || size > p2p::kMaxDatagramSize || length == 0 ||
      size != static_cast<size_t>(length) + p2p::kMessageHeaderSize) {
    return false;
  }
  size_t at = p2p::kMessageHeaderSize;
  const size_t end = size;
  while (end - at >= 4) {
    const uint16_t attr = Get16(data + at);
    const uint16_t len = Get16(data + at + 2);
    at += 4;
    if (len > end - at) break;  // the value runs past the declared length
    const uint8_t* v = data + at;
    switch (attr) {
      case p2p::kAttrClientToken:
        if (len != p2p::kClientTokenSize) return true;
        std::memcpy(clientToken, v, len);
        hasClientToken = true;
        break;
      case p2p::kAttrMappedAddress:
        if (len != 8 || v[1] != 1) return true;
        mappedReserved = v[0];
        mappedFamily = v[1];
        mappedPort = Get16(v + 2);
        mappedAddress = Get32(v + 4);
        hasMappedAddress = true;
        break;
      case p2p::kAttrError:
        if (len < 5 || len >= 260) return true;
        errorCode = Get16(v);
        errorByte1 = v[2];
        errorByte2 = v[3];
        errorText = TextUpToNul(v + 4, len - 4);
        hasError = true;
        break;
      case p2p::kAttrText260:
      case p2p::kAttrText261:
        if (len >= 256) return true;
        if (attr == p2p::kAttrText260) {
          text260 = TextUpToNul(v, len);
          hasText260 = true;
        } else {
          text261 = TextUpToNul(v, len);
          hasText261 = true;
        }
        break;
      case p2p::kAttrNumber:
        if (len != 4) return true;
        number = Get32(v);
        hasNumber = true;
        break;
      default:
        if (attr < p2p::kFirstSkippableAttr) return true;
        break;
    }
    at += len;
  }
  return true;
}

std::vector<uint8_t> P2P_Message::Write() const {
  std::vector<uint8_t> out;
  Put16(&out, type);
  Put16(&out, 0);
  out.insert(out.end(), transactionId, transactionId + 16);
  if (hasClientToken) PutAttr(&out, p2p::kAttrClientToken, clientToken, p2p::kClientTokenSize);
  if (hasError) {
    std::vector<uint8_t> v;
    Put16(&v, errorCode);
    v.push_back(errorByte1);
    v.push_back(errorByte2);
    v.insert(v.end(), errorText.begin(), errorText.end());
    v.push_back(0);
    PutAttr(&out, p2p::kAttrError, v.data(), v.size());
  }
  if (hasMappedAddress) {
    std::vector<uint8_t> v{mappedReserved, mappedFamily};
    Put16(&v, mappedPort);
    Put32(&v, mappedAddress);
    PutAttr(&out, p2p::kAttrMappedAddress, v.data(), v.size());
  }
  if (hasText260) PutAttr(&out, p2p::kAttrText260, text260.data(), text260.size());
  if (hasText261) PutAttr(&out, p2p::kAttrText261, text261.data(), text261.size());
  if (hasNumber) {
    std::vector<uint8_t> v;
    Put32(&v, number);
    PutAttr(&out, p2p::kAttrNumber, v.data(), v.size());
  }
  const size_t attrs = out.size() - p2p::kMessageHeaderSize;
  out[2] = static_cast<uint8_t>(attrs >> 8);
  out[3] = static_cast<uint8_t>(attrs);
  return out;
}

namespace p2p {

P2P_Message MakeTestRequest(const uint8_t transactionId[16],
                            const uint8_t token[kClientTokenSize]) {
  P2P_Message m;
  m.type = kMsgTestRequest;
  std::memcpy(m.transactionId, transactionId, 16);
  m.hasClientToken = true;
  std::memcpy(m.clientToken, token, kClientTokenSize);
  return m;
}

}  // namespace p2p
