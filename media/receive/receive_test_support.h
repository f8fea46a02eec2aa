// Packets for the receive-side tests: RTP packets with one-byte extension elements, pooled
// buffers made from bytes, and cursor packets.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "media/base/buffer_pool.h"
#include "media/nodes/video_session.h"
#include "media/send/rtp_rtcp.h"

namespace Pelam::rxtest {

using Bytes = std::vector<uint8_t>;

struct RtpSpec {
  uint8_t payloadType = 99;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 4660;
  bool marker = false;
  std::vector<Bytes> elements;  // each element's bytes, header first
  Bytes payload;
};

inline Bytes Element1() {
  const uint8_t values[2] = {3, 5};
  Bytes e(kRtpExtMaxElement);
  uint32_t size = 0;
  RtpBuildExt1(e.data(), values, 2, &size);
  e.resize(size);
  return e;
}

// The bytes of one element from its builder (RtpBuildExt3, RtpBuildExt4, RtpBuildExt7 ...).
template <class Builder, class Value>
Bytes BuiltElement(Builder build, const Value& value) {
  Bytes e(kRtpExtMaxElement);
  uint32_t size = 0;
  build(e.data(), value, &size);
  e.resize(size);
  return e;
}
inline Bytes Element3(const RtpExtFrameFields& f) { return BuiltElement(RtpBuildExt3, f); }
inline Bytes Element4(const RtpExtFrameFields& f) { return BuiltElement(RtpBuildExt4, f); }
inline Bytes Element7(uint8_t id) { return BuiltElement(RtpBuildExt7, id); }

inline Bytes MakeRtp(const RtpSpec& s) {
  std::vector<const uint8_t*> elements;
  for (const Bytes& e : s.elements) elements.push_back(e.data());
  uint8_t block[256];
  uint32_t blockSize = 0;
  if (!elements.empty()) RtpBuildOneByteExt(block, sizeof block, elements.data(), uint32_t(elements.size()), &blockSize);
  RtpHeaderTemplate h{};
  h.timestamp = s.timestamp;
  h.ssrc = s.ssrc;
  h.sequence = s.sequence;
  h.markerAndType = uint8_t(s.payloadType << 1 | (s.marker ? 1 : 0));
  Bytes out(12 + blockSize + s.payload.size() + 16);
  uint32_t length = 0;
  RtpWriteHeader(out.data(), &h, uint32_t(out.size()), elements.empty() ? nullptr : block, s.payload.data(),
                 uint32_t(s.payload.size()), &length);
  out.resize(length);
  return out;
}

// A pooled buffer holding the bytes, with one reference.
inline CSimpleBuffer* NewBuffer(CSimpleBufferPoolBase& pool, const Bytes& bytes) {
  CSimpleBuffer* b = pool.Alloc(uint32_t(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(b->Data(), bytes.data(), bytes.size());
  b->SetLength(uint32_t(bytes.size()));
  return b;
}

// A pool and the buffers made from it; every buffer handed out is released at the end.
class BufferSource {
 public:
  ~BufferSource() { ReleaseBufferList(made_); }
  CSimpleBuffer* Make(const Bytes& bytes) {
    CSimpleBuffer* b = NewBuffer(pool, bytes);
    made_.push_back(b);
    return b;
  }
  // Hands a new buffer to fn and drops this reference afterwards: whatever fn kept is what the
  // pool still counts as handed out.
  template <class Fn>
  void Pass(const Bytes& bytes, Fn fn) {
    CSimpleBuffer* b = NewBuffer(pool, bytes);
    fn(b);
    b->Release();
  }
  CSimpleBufferPoolMostSharing pool{16};

 private:
  std::vector<CSimpleBuffer*> made_;
};

inline Bytes BytesOf(const CSimpleBuffer* b) { return b == nullptr ? Bytes{} : Bytes(b->Data(), b->Data() + b->Length()); }

}  // namespace Pelam::rxtest

namespace Pelam::rxtest {

// An RTP packet of a framed stream: element 3 (id 3) or element 4 (id 4) with the frame marks
// and frame number, optionally element 7 with a stream id and more elements.
inline Bytes FramedPacket(uint8_t id, uint16_t sequence, uint32_t timestamp, bool start, bool end, const Bytes& payload,
                          uint16_t frame = 1, int streamId = -1, std::vector<Bytes> more = {}) {
  RtpExtFrameFields f{};
  f.frameFirst = start;
  f.frameLast = end;
  f.words[0] = frame;
  RtpSpec s;
  s.payloadType = id == 3 ? 98 : 99;
  s.sequence = sequence;
  s.timestamp = timestamp;
  s.elements = {id == 3 ? Element3(f) : Element4(f)};
  if (streamId >= 0) s.elements.push_back(Element7(uint8_t(streamId)));
  for (Bytes& e : more) s.elements.push_back(std::move(e));
  s.payload = payload;
  return MakeRtp(s);
}

// The FU-A fragments of a NAL unit, at most `size` body bytes each.
inline std::vector<Bytes> FuA(const Bytes& nal, size_t size) {
  std::vector<Bytes> out;
  for (size_t at = 1; at < nal.size(); at += size) {
    const size_t n = std::min(size, nal.size() - at);
    Bytes frag{uint8_t((nal[0] & 0xE0) | 28), uint8_t((nal[0] & 0x1F) | (at == 1 ? 0x80 : 0) |
                                                       (at + n == nal.size() ? 0x40 : 0))};
    frag.insert(frag.end(), nal.begin() + long(at), nal.begin() + long(at + n));
    out.push_back(frag);
  }
  return out;
}

// The packets of one NAL unit as one frame: whole when it fits, else FU-A fragments.
inline std::vector<Bytes> FramePackets(uint8_t id, uint16_t firstSequence, uint32_t timestamp, const Bytes& nal,
                                       size_t size, uint16_t frame = 1) {
  std::vector<Bytes> payloads = nal.size() <= size ? std::vector<Bytes>{nal} : FuA(nal, size);
  std::vector<Bytes> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    out.push_back(FramedPacket(id, uint16_t(firstSequence + i), timestamp, i == 0, i + 1 == payloads.size(),
                               payloads[i], frame));
  }
  return out;
}

inline Bytes CursorPacket(uint16_t sequence, uint32_t timestamp, bool start, bool end, const Bytes& fragment) {
  Bytes p{uint8_t((start ? 0x20 : 0) | (end ? 0x10 : 0)), 0, uint8_t(sequence >> 8), uint8_t(sequence),
          uint8_t(timestamp >> 24), uint8_t(timestamp >> 16), uint8_t(timestamp >> 8), uint8_t(timestamp)};
  p.insert(p.end(), fragment.begin(), fragment.end());
  return p;
}

// The NAL units of an Annex B byte stream, without their start codes (and without the zero
// byte of a four-byte start code).
inline std::vector<Bytes> AnnexBUnits(const Bytes& stream) {
  std::vector<Bytes> units;
  const size_t none = static_cast<size_t>(-1);
  size_t i = 0, start = none;
  while (i + 3 <= stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (start != none) {
        size_t end = i;
        while (end > start && stream[end - 1] == 0) --end;
        units.emplace_back(stream.begin() + long(start), stream.begin() + long(end));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != none) units.emplace_back(stream.begin() + long(start), stream.end());
  return units;
}

// One DS unit as the send channel packetises it: whole up to 1000 bytes, else FU-A fragments,
// elements 1 (empty), 3, 4, 6 and 7 = 0; every unit a reference frame.
inline std::vector<Bytes> DsUnitPackets(const Bytes& nal, uint16_t number, uint16_t ref, bool key, uint16_t* seq,
                                        uint32_t ts) {
  std::vector<Bytes> payloads = nal.size() <= 1000 ? std::vector<Bytes>{nal} : FuA(nal, 1000);
  std::vector<Bytes> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    RtpExtFrameFields e{};
    e.frameFirst = i == 0;
    e.frameLast = i + 1 == payloads.size();
    e.flagA = key;
    e.flagB = 1;
    e.words[0] = number;
    e.words[1] = ref;
    RtpSpec s;
    s.payloadType = 99;
    s.sequence = (*seq)++;
    s.timestamp = ts;
    s.marker = i + 1 == payloads.size();
    Bytes e1(kRtpExtMaxElement);
    uint32_t n1 = 0;
    RtpBuildExt1(e1.data(), nullptr, 0, &n1);
    e1.resize(n1);
    Bytes e6(kRtpExtMaxElement);
    uint32_t n6 = 0;
    RtpBuildExt6(e6.data(), 0, 0, &n6);
    e6.resize(n6);
    s.elements = {e1, Element3(e), Element4(e), e6, Element7(0)};
    s.payload = payloads[i];
    out.push_back(MakeRtp(s));
  }
  return out;
}

// One unit of an extension-framed video stream as a video send channel packetises it: whole up
// to 1000 bytes, else FU-A fragments, element 3 with the frame marks, key and reference flags,
// layer, frame number and reference frame number, in FEC group 1 (payload type 98).
inline std::vector<Bytes> VideoUnitPackets(const Bytes& nal, uint16_t number, uint16_t ref, bool key, uint32_t ssrc,
                                           uint16_t* seq, uint32_t ts, uint8_t layer = 0) {
  std::vector<Bytes> payloads = nal.size() <= 1000 ? std::vector<Bytes>{nal} : FuA(nal, 1000);
  std::vector<Bytes> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    RtpExtFrameFields e{};
    e.group = 1;
    e.frameFirst = i == 0;
    e.frameLast = i + 1 == payloads.size();
    e.flagA = key;
    e.flagB = 1;
    e.value3 = layer;
    e.words[0] = number;
    e.words[1] = ref;
    RtpSpec s;
    s.payloadType = 98;
    s.sequence = (*seq)++;
    s.timestamp = ts;
    s.ssrc = ssrc;
    s.marker = i + 1 == payloads.size();
    s.elements = {Element3(e)};
    s.payload = payloads[i];
    out.push_back(MakeRtp(s));
  }
  return out;
}

// A marked (plain) cursor shape message of the AS (type 0) or DS (type 2) layout: position
// (10, 20), the identifier, for DS the display size 640 x 480, hot spot (1, 2), the size, stride
// 4, one bit per pixel, mask and colour bytes.
inline Bytes ShapeMessage(uint8_t type, uint32_t id, const Bytes& mask, const Bytes& color, uint32_t width = 8,
                          uint32_t height = 2) {
  Bytes m{0, type};
  const auto put32 = [&m](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) m.push_back(uint8_t(v >> s));
  };
  put32(10), put32(20), put32(id);
  if (type == 2) put32(640), put32(480);
  put32(1), put32(2), put32(width), put32(height), put32(4);
  m.push_back(0), m.push_back(1);
  put32(uint32_t(mask.size()));
  m.insert(m.end(), mask.begin(), mask.end());
  put32(uint32_t(color.size()));
  m.insert(m.end(), color.begin(), color.end());
  return m;
}

// One application-share unit as the AS send channel packetises it: whole up to 1000 bytes, else
// FU-A fragments, element 4 with the frame marks, the reference flag, kind, layer, frame number,
// reference frame number and key reference, in FEC group 1 (payload type 99).
inline std::vector<Bytes> ASUnitPackets(const Bytes& nal, uint16_t number, uint16_t ref, uint16_t keyRef, uint8_t kind,
                                        uint32_t ssrc, uint16_t* seq, uint32_t ts, uint8_t layer = 0) {
  std::vector<Bytes> payloads = nal.size() <= 1000 ? std::vector<Bytes>{nal} : FuA(nal, 1000);
  std::vector<Bytes> out;
  for (size_t i = 0; i < payloads.size(); ++i) {
    RtpExtFrameFields e{};
    e.group = 1;
    e.frameFirst = i == 0;
    e.frameLast = i + 1 == payloads.size();
    e.flagA = 1;
    e.kind = kind;
    e.temporal = layer;
    e.words[0] = number;
    e.words[1] = ref;
    e.words[2] = keyRef;
    RtpSpec s;
    s.payloadType = 99;
    s.sequence = (*seq)++;
    s.timestamp = ts;
    s.ssrc = ssrc;
    s.marker = i + 1 == payloads.size();
    s.elements = {Element4(e)};
    s.payload = payloads[i];
    out.push_back(MakeRtp(s));
  }
  return out;
}

// A session's transport that records what it is asked to send.
class RecordingTransport final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t stream, const uint8_t*, uint32_t length) override {
    rtp.push_back({stream, length, 0, 0});
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t stream, const uint8_t*, uint32_t length, uint32_t w1, uint32_t w2) override {
    rtcp.push_back({stream, length, w1, w2});
    return PELAM_OK;
  }
  std::vector<std::array<uint32_t, 4>> rtp, rtcp;
};

// An RTCP sender report of one SSRC.
inline Bytes SenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtp) {
  Bytes b(28);
  uint32_t size = 0;
  const RtcpSenderInfo info{ntp, rtp, 1, 2};
  if (!RtcpWriteSR(ssrc, &size, b.data(), uint32_t(b.size()), &info, nullptr, 0)) b.clear();
  return b;
}

// The MD5 of the bytes in lower-case hex, as ffmpeg's framemd5 writes it.
inline std::string Md5Hex(const uint8_t* data, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, n, digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) s += hex[digest[i] >> 4], s += hex[digest[i] & 15];
  return s;
}

}  // namespace Pelam::rxtest
