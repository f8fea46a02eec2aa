// The RTP and RTCP byte layer against real tools: tshark dissects what we write, an independent
// Python peer (tools/rtp) parses it and writes packets our readers parse, the receive
// statistics follow the reference formulas, rtpdump files read back, and the sender reports of
// ffmpeg and a GStreamer rtpbin come out of the compound walker as tshark decodes them. The
// program runs in its own network namespace, so the fixed ports are free.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/send/rtp_dump.h"
#include "media/send/rtp_rtcp.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kPort = 40000;  // RTP; RTCP on kPort + 1

// The port alone says what the bytes are: kPort marks RTP, and Dump takes any other value for
// RTCP. WritePcap puts it in both the source and the destination field of the UDP header.
struct Datagram {
  uint16_t port;
  Bytes bytes;
};

// ---- pcap files (classic format, raw IPv4 link type) ----

void Put16(std::string& s, uint16_t v) { s += char(v >> 8), s += char(v); }
// Little-endian, for the pcap headers only; the IP and UDP fields inside a record are big-endian
// and go through Put16.
void Le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

// Wraps each datagram in a made-up IPv4 and UDP header, so tshark and the Python peer can read
// bytes that never crossed a socket. The lengths are 16-bit fields, so a payload may hold at most
// 65535 - 28 = 65507 bytes. Records keep the order of the vector, which the tests rely on when
// they compare by index.
void WritePcap(const std::string& path, const std::vector<Datagram>& datagrams) {
  std::string f;
  // Written low byte first, the magic tells a reader that the remaining header fields are
  // little-endian too, with time stamps in microseconds.
  Le32(f, 0xA1B2C3D4);
  // Version 2.4 as two 16-bit values. The explicit length is needed because the literal contains
  // zero bytes, at which a plain C string conversion would stop.
  f += std::string("\x02\x00\x04\x00", 4);
  Le32(f, 0);
  Le32(f, 0);
  Le32(f, 65535);
  // The link type for raw IP: a record starts directly with the IPv4 header and has no Ethernet
  // header before it.
  Le32(f, 101);
  uint32_t i = 0;
  for (const Datagram& d : datagrams) {
    std::string ip;
    // 20 bytes of IPv4 header without options plus 8 bytes of UDP header.
    const uint16_t total = uint16_t(28 + d.bytes.size());
    ip += "\x45";
    ip += '\0';
    Put16(ip, total);
    Put16(ip, uint16_t(i));
    Put16(ip, 0);
    ip += char(64);
    ip += char(17);
    Put16(ip, 0);
    ip += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x02", 8);
    // The header checksum is summed while its own two bytes are still zero, then carries are
    // folded back in and the complement is stored at offset 10. For the first record with 20
    // payload bytes the words add up to 0x18344, which folds to 0x8345 and is stored as 0x7CBA.
    uint32_t sum = 0;
    for (size_t k = 0; k < 20; k += 2) sum += uint32_t(uint8_t(ip[k]) << 8 | uint8_t(ip[k + 1]));
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = char(~sum >> 8);
    ip[11] = char(~sum);
    Put16(ip, d.port);
    Put16(ip, d.port);
    Put16(ip, uint16_t(8 + d.bytes.size()));
    // Over IPv4 a UDP checksum of zero means that none was computed, so dissectors do not check
    // it.
    Put16(ip, 0);
    ip.append(d.bytes.begin(), d.bytes.end());
    Le32(f, 1700000000 + i);
    Le32(f, 0);
    // Captured and original length are equal because nothing is cut off.
    Le32(f, uint32_t(ip.size()));
    Le32(f, uint32_t(ip.size()));
    f += ip;
    ++i;
  }
  tqn::test::write_file(path, f);
}

// Takes the payloads out of a classic little-endian pcap whose records start with an IPv4 header
// and carry UDP. The 24-byte file header is skipped without looking at the magic or the link type,
// and records must be complete, as only the presence of the 16-byte record header is tested.
std::vector<Datagram> ReadPcap(const std::string& path) {
  const std::string f = tqn::test::read_file(path);
  std::vector<Datagram> out;
  size_t at = 24;
  auto le32 = [&](size_t k) {
    return uint32_t(uint8_t(f[k])) | uint32_t(uint8_t(f[k + 1])) << 8 | uint32_t(uint8_t(f[k + 2])) << 16 |
           uint32_t(uint8_t(f[k + 3])) << 24;
  };
  while (at + 16 <= f.size()) {
    const uint32_t incl = le32(at + 8);
    const size_t frame = at + 16;
    // The low four bits of the first byte give the IP header length in 32-bit words: 0x45 means 5
    // words, so UDP starts 20 bytes into the frame.
    const size_t udp = frame + (uint8_t(f[frame]) & 0x0F) * 4;
    // Offset 2 is the destination port, which is what decides between RTP and RTCP later.
    const uint16_t port = uint16_t(uint8_t(f[udp + 2]) << 8 | uint8_t(f[udp + 3]));
    const uint16_t length = uint16_t(uint8_t(f[udp + 4]) << 8 | uint8_t(f[udp + 5]));
    // The UDP length counts its own 8-byte header, so the payload ends at udp + length, not 8
    // bytes further on.
    out.push_back({port, Bytes(f.begin() + long(udp + 8), f.begin() + long(udp + length))});
    // Steps by the captured length rather than the UDP length, so bytes after the UDP payload
    // cannot shift the next record.
    at = frame + incl;
  }
  return out;
}

// A final newline adds no empty last element and empty text gives an empty list, so tool output
// compares directly with a vector of expected lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Two hex digits and the terminating zero of snprintf.
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// ---- our readers, in the Python peer's text form ----

std::string Join(const std::vector<uint32_t>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}

// The field names, their order and the separators must match what the Python peer prints, since
// the test compares the two outputs line by line. A packet that fails the validity check still
// gives one line, which keeps the lists aligned.
std::vector<std::string> DumpRtp(const Bytes& b) {
  const uint8_t* p = b.data();
  const auto n = uint32_t(b.size());
  if (!RtpIsValid(n, p)) return {"invalid rtp"};
  // The CSRC count is a four-bit field, so 15 entries are enough for the largest list.
  uint32_t csrc[15];
  const uint32_t cc = RtpReadCsrcList(p, csrc);
  std::string ext;
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(p, &blockLength);
  if (block != nullptr && RtpIsOneByteExt(block, blockLength)) {
    // In the one-byte form id 0 is padding and 15 is reserved, which leaves 1 to 14. Looking the
    // ids up in turn lists elements by ascending id, not in packet order: a packet built with {e6,
    // e1} prints id 1 first.
    for (uint8_t id = 1; id < 15; ++id) {
      uint32_t size = 0;
      const uint8_t* e = RtpFindExtElement(block, id, &size);
      // The first byte of an element holds its id and length, and size includes it, so only the
      // bytes after it are printed.
      if (e != nullptr) ext += (ext.empty() ? "" : ",") + std::to_string(id) + ":" + Hex(e + 1, size - 1);
    }
  }
  std::ostringstream o;
  // With the padding bit set, the last byte of the packet is the padding count; without it that
  // byte is payload, and 0 is printed instead.
  o << "rtp seq=" << RtpGetSequence(p) << " ts=" << RtpGetTimestamp(p) << " ssrc=" << RtpGetSsrc(p)
    << " pt=" << int(RtpGetPayloadType(p)) << " m=" << int(RtpGetMarker(p)) << " cc=" << cc
    << " csrc=" << Join(std::vector<uint32_t>(csrc, csrc + cc)) << " pad=" << (RtpGetPaddingBit(p) ? p[n - 1] : 0)
    << " len=" << RtpGetPayloadLength(p, n) << " ext=" << ext;
  return {o.str()};
}

// The lost field packs two values: the fraction in the low 8 bits and the signed cumulative loss
// in the upper 24. The cast to a signed type before the shift keeps the sign: 0xFFFFFD19 gives
// fraction 0x19 = 25 and a loss of -3.
void DumpBlocks(const RtcpReportBlock* blocks, uint32_t count, std::vector<std::string>& out) {
  for (uint32_t i = 0; i < count; ++i) {
    const RtcpReportBlock& b = blocks[i];
    std::ostringstream o;
    o << "block ssrc=" << b.ssrc << " fraction=" << (b.lost & 0xFF) << " lost=" << (int32_t(b.lost) >> 8)
      << " highest=" << b.highestSeq << " jitter=" << b.jitter << " lsr=" << b.lsr << " dlsr=" << b.dlsr;
    out.push_back(o.str());
  }
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Receives the packets of one compound from RtcpSplitCompound and appends a line for each,
// followed by lines for its blocks, chunks, pairs or slices. Output accumulates, so Dump uses a
// fresh object for each datagram.
struct RtcpDumper final : IRtcpPacketHandler {
  std::vector<std::string> out;
  void OnRtcpPacket(const uint8_t* p, uint32_t n) override {
    // The length in the packet's own header must equal the size handed over; the cases below index
    // the packet on that basis.
    if (!RtcpHasValidHeader(p, n) || n != RtcpGetPacketLength(p)) {
      out.push_back("bad rtcp length");
      return;
    }
    // Taken from the raw last byte, while unpadded comes from the library, so the printed padding
    // and the payload bounds do not depend on the same reader.
    const uint32_t pad = (p[0] & 0x20) ? p[n - 1] : 0;
    const uint32_t unpadded = RtcpGetUnpaddedLength(p);
    const uint8_t count = RtcpGetCount(p);
    std::ostringstream o;
    RtcpReportBlock blocks[32];
    // A case that breaks ends at the "other type" line at the bottom; one that returns has printed
    // its own lines. A report, description or application packet that fails its check is therefore
    // still visible in the output.
    switch (RtcpGetPacketType(p)) {
      case 200: {
        RtcpSenderInfo info{};
        RtcpReadSenderInfo(p, &info);
        // The upper half of ntp holds the seconds and the lower half the binary fraction; the cast
        // to 32 bits drops the seconds.
        o << "sr ssrc=" << Be32(p + 4) << " ntp=" << (info.ntp >> 32) << "." << uint32_t(info.ntp) << " rtp=" << info.rtp
          << " packets=" << info.packets << " octets=" << info.octets << " pad=" << pad;
        out.push_back(o.str());
        DumpBlocks(blocks, RtcpReadSRBlocks(p, blocks), out);
        return;
      }
      case 201:
        if (!RtcpIsValidRR(p)) break;
        o << "rr ssrc=" << Be32(p + 4) << " pad=" << pad;
        out.push_back(o.str());
        DumpBlocks(blocks, RtcpReadRRBlocks(p, blocks), out);
        return;
      case 202: {
        if (!RtcpIsValidSdes(p)) break;
        out.push_back("sdes pad=" + std::to_string(pad));
        const uint8_t* at = p + 4;
        for (uint32_t c = 0; c < count; ++c) {
          const uint8_t* chunk = at;
          out.push_back("chunk ssrc=" + std::to_string(Be32(at)));
          at += 4;
          // An item is a type byte, a length byte and that many data bytes, so the step is 2 +
          // length. A zero type byte ends the chunk.
          for (; *at != 0; at += 2 + at[1]) out.push_back("item type=" + std::to_string(at[0]) + " data=" + Hex(at + 2, at[1]));
          ++at;
          // Chunks are padded to a multiple of four bytes counted from their own start. A chunk of
          // 22 bytes needs (4 - 2) % 4 = 2 more; one of 24 gives (4 - 0) % 4 = 0, and without the
          // outer modulo it would skip 4 bytes too many.
          at += (4 - (at - chunk) % 4) % 4;
        }
        return;
      }
      case 203: {
        uint32_t ssrcs[32];
        const uint32_t k = RtcpReadByeSsrcs(p, ssrcs);
        // The SSRC list ends here. If unpadded bytes remain, the next one is the length of the
        // reason text; padding must not count, or a padded good-bye without a reason would seem to
        // have one.
        const uint32_t end = 4 + 4 * k;
        o << "bye ssrcs=" << Join(std::vector<uint32_t>(ssrcs, ssrcs + k))
          << " reason=" << (unpadded > end ? Hex(p + end + 1, p[end]) : "-") << " pad=" << pad;
        out.push_back(o.str());
        return;
      }
      case 204:
        if (!RtcpIsValidApp(p)) break;
        o << "app ssrc=" << Be32(p + 4) << " subtype=" << int(count) << " name=" << Hex(p + 8, 4)
          << " data=" << Hex(p + 12, unpadded - 12) << " pad=" << pad;
        out.push_back(o.str());
        return;
      case 205:
      case 206: {
        // In feedback packets the five-bit count field holds the message format instead, so packet
        // type and format together select the kind. Format 1 means NACK under type 205 but PLI
        // under 206.
        const bool nack = p[1] == 205 && count == 1, pli = p[1] == 206 && count == 1, sli = p[1] == 206 && count == 2;
        const char* name = nack ? "nack" : pli ? "pli" : sli ? "sli" : nullptr;
        if (name == nullptr) break;
        o << name << " sender=" << Be32(p + 4) << " media=" << Be32(p + 8) << " pad=" << pad;
        out.push_back(o.str());
        if (nack) {
          // Each entry takes two slots, the packet id at 2 * i and its bit mask at 2 * i + 1, so
          // 64 slots hold the 32 entries that the loop prints at most.
          uint16_t pairs[64];
          const uint32_t k = RtcpReadNackList(p, pairs);
          for (uint32_t i = 0; i < k && i < 32; ++i)
            out.push_back("pair pid=" + std::to_string(pairs[2 * i]) + " blp=" + std::to_string(pairs[2 * i + 1]));
        } else if (sli) {
          // The reader returns the first macroblock in the low 13 bits, the number in the next 13
          // and the picture id in the top 6. That is the reverse of the wire order, which Sli
          // below builds with the first macroblock on top.
          uint32_t list[32];
          const uint32_t k = RtcpReadSliList(p, list);
          for (uint32_t i = 0; i < k && i < 32; ++i)
            out.push_back("slice first=" + std::to_string(list[i] & 0x1FFF) + " number=" +
                          std::to_string((list[i] >> 13) & 0x1FFF) + " picture=" + std::to_string(list[i] >> 26));
        }
        return;
      }
      default:
        break;
    }
    out.push_back("other type=" + std::to_string(RtcpGetPacketType(p)));
  }
};

// Produces the same text for our packets and for the peer's, so one comparison serves both
// directions. An RTP datagram gives one line, an RTCP datagram as many as its packets need.
std::vector<std::string> Dump(const std::vector<Datagram>& datagrams) {
  std::vector<std::string> out;
  for (const Datagram& d : datagrams) {
    if (d.port == kPort) {
      for (auto& l : DumpRtp(d.bytes)) out.push_back(l);
    } else {
      RtcpDumper r;
      RtcpSplitCompound(d.bytes.data(), uint32_t(d.bytes.size()), &r);
      for (auto& l : r.out) out.push_back(l);
    }
  }
  return out;
}

// ---- the packets we write ----

Bytes Element(bool (*build)(uint8_t*, uint32_t*)) {
  // The builder is a plain function pointer, so only lambdas without captures can be passed. The
  // result is cut to the size the builder reports.
  uint8_t e[kRtpExtMaxElement];
  uint32_t n = 0;
  EXPECT_TRUE(build(e, &n));
  return Bytes(e, e + n);
}

Bytes Rtp(uint16_t seq, uint32_t ts, const std::vector<uint32_t>& csrcs, const std::vector<Bytes>& elements,
          uint32_t payloadLength, uint8_t alignment, bool marker = false) {
  RtpHeaderTemplate t{};
  t.sequence = seq;
  t.timestamp = ts;
  t.ssrc = 0x0A0B0C0D;
  t.csrcCount = uint8_t(csrcs.size());
  for (size_t i = 0; i < csrcs.size(); ++i) t.csrc[i] = csrcs[i];
  // In this template field the payload type sits in the upper seven bits and the marker in bit 0:
  // type 96 gives 192, or 193 with the marker.
  t.markerAndType = uint8_t(96 << 1 | (marker ? 1 : 0));
  uint8_t block[64];
  uint32_t blockSize = 0;
  std::vector<const uint8_t*> ptrs;
  // These pointers refer into the vectors in elements and copy nothing, so elements must outlive
  // the build call.
  for (const Bytes& e : elements) ptrs.push_back(e.data());
  if (!elements.empty()) {
    EXPECT_TRUE(RtpBuildOneByteExt(block, sizeof block, ptrs.data(), uint32_t(ptrs.size()), &blockSize));
  }
  // An FU-A fragment: indicator (type 28, NRI 3), header (start, type 5), then coded bytes.
  Bytes payload(payloadLength);
  for (uint32_t i = 0; i < payloadLength; ++i) payload[i] = uint8_t(i * 7);
  // 0x7C is NRI 3 shifted left by five (0x60) plus type 28 (0x1C); 0x85 is the start bit 0x80 plus
  // type 5. Payloads shorter than two bytes have no room for both and keep the pattern.
  if (payloadLength >= 2) payload[0] = 0x7C, payload[1] = 0x85;
  uint32_t size = 0;
  const uint8_t* ext = elements.empty() ? nullptr : block;
  // The call without a buffer only measures, and the second writes into a buffer of exactly that
  // size, so a disagreement between the two fails the test. The size includes padding: for
  // sequence 102 the header is 12 + 4 CSRC + 8 extension bytes, with 1399 of payload makes 1423,
  // and alignment 8 adds 1 byte.
  EXPECT_TRUE(RtpWriteHeaderPadded(nullptr, &t, 0, ext, payload.data(), payloadLength, alignment, &size));
  Bytes out(size, 0);
  EXPECT_TRUE(RtpWriteHeaderPadded(out.data(), &t, size, ext, payload.data(), payloadLength, alignment, &size));
  return out;
}

// NTP seconds 3900000123 with fraction 0x40000000, a quarter of a second, then RTP time stamp,
// packet count and octet count. The tshark test expects these as decimal numbers, so a change here
// must be repeated there.
const RtcpSenderInfo kInfo{uint64_t(3900000123u) << 32 | 0x40000000u, 123456, 321, 654321};
// The lost words are chosen to cover both signs: the first holds a loss of -3 with fraction 25,
// the second a loss of 100 (0x64) with fraction 0.
const RtcpReportBlock kBlocks[2] = {{0x11111111, 0xFFFFFD19, 70000, 12, 0x12345678, 65536},
                                    {0x22222222, 0x00006400, 5, 0, 0, 0}};
const char kCname[] = "sender@room", kName[] = "Room", kReason[] = "stream end";

// Runs a writer twice, first without a buffer to learn the size and then into a buffer of exactly
// that capacity. The lambdas below exist because the library's writers take buffer, capacity and
// size in differing orders; each maps them to one signature.
template <class F>
Bytes Written(F write) {
  uint32_t size = 0;
  EXPECT_TRUE(write(nullptr, 0, &size));
  Bytes b(size, 0);
  EXPECT_TRUE(write(b.data(), size, &size));
  return b;
}

// In this and the following builders the argument is the alignment to pad to, and 0 adds no
// padding. Two blocks make 8 + 20 + 48 = 76 bytes, so alignment 8 pads to 80 with 4 bytes.
Bytes Sr(uint8_t a) {
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) {
    return RtcpWriteSRAligned(&kInfo, b, c, 0x0A0B0C0D, kBlocks, 2, a, s);
  });
}
Bytes Rr(uint8_t a) {
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRRAligned(s, b, c, 0x0A0B0C0D, kBlocks, 1, a); });
}
// The chunk holds a pointer to the items, so both stay local here until Written has returned.
// Header, SSRC, the two items (13 and 6 bytes) and the end byte come to 28, which alignment 8
// raises to 32.
Bytes Sdes(uint8_t a) {
  const RtcpSdesItem items[2] = {{1, uint8_t(strlen(kCname)), reinterpret_cast<const uint8_t*>(kCname)},
                                 {2, uint8_t(strlen(kName)), reinterpret_cast<const uint8_t*>(kName)}};
  const RtcpSdesChunk chunk{0x0A0B0C0D, items, 2};
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteSdes(b, s, c, &chunk, 1, a); });
}
// Header and SSRC take 8 bytes and the reason 1 + 10, rounded up to 20. With alignment 8 that
// becomes 24, hence the padding count of 4 that tshark is expected to show.
Bytes Bye(uint8_t a) {
  const uint32_t ssrc = 0x0A0B0C0D;
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) {
    return RtcpWriteBye(b, s, c, &ssrc, 1, kReason, uint32_t(strlen(kReason)), a);
  });
}
Bytes App(uint8_t a) {
  const uint8_t name[4] = {'T', 'Q', 'N', 'A'}, data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteApp(b, c, 0x0A0B0C0D, 5, name, data, 8, a, s); });
}
Bytes Nack(uint8_t a) {
  // Bit n of the mask marks packet PID + n + 1, so 0x8001 after 256 stands for 257 and 272. The
  // second entry marks only itself, at the top of the sequence range.
  const uint8_t fci[8] = {0x01, 0x00, 0x80, 0x01, 0xFF, 0xFF, 0x00, 0x00};  // PID 256 BLP 0x8001, PID 65535 BLP 0
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWriteRtpfb(b, s, c, 1, 0x0A0B0C0D, 0x11111111, fci, 8, a); });
}
Bytes Pli(uint8_t a) {
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) { return RtcpWritePli(b, s, c, 0x0A0B0C0D, 0x11111111, a); });
}
Bytes Sli(uint8_t a) {
  // First 1234, Number 4097, PictureID 42; then First 1, Number 2, PictureID 3.
  const uint32_t w = 1234u << 19 | 4097u << 6 | 42u, v = 1u << 19 | 2u << 6 | 3u;
  // Stored from the high byte down, so the fields reach the wire in network order whatever the
  // host's byte order.
  const uint8_t fci[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                          uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return Written([&](uint8_t* b, uint32_t c, uint32_t* s) {
    return RtcpWriteFeedback(b, s, c, 206, 2, 0x0A0B0C0D, 0x11111111, fci, 8, a);
  });
}
// A compound is just its packets back to back. Only the last one may be padded, so callers pass
// alignment 0 for those before it.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The order is a contract: the expected values, the padding flags and frames[9] in the tshark test
// go by index, and the rtpdump test expects the four RTP packets by sequence number. Adding or
// moving a packet means changing those as well.
std::vector<Datagram> OurPackets() {
  const Bytes e1 = [] {
    const uint8_t v[3] = {1, 2, 3};
    uint8_t e[9];
    uint32_t n = 0;
    EXPECT_TRUE(RtpBuildExt1(e, v, 3, &n));
    return Bytes(e, e + n);
  }();
  RtpExtFrameFields f{1, 5, 1, 0, 2, 1, 0, 1, 0, 1, 6, 2, 1, {0x1234, 0xBEEF, 0x0102}};
  // This lambda and the next capture f, so they cannot become the function pointer Element takes
  // and are built in place. Both encode the same fields; the expected bytes show that this one
  // carries the first two of the three final numbers and the next one all three.
  const Bytes e3 = [&] {
    uint8_t e[9];
    uint32_t n = 0;
    EXPECT_TRUE(RtpBuildExt3(e, f, &n));
    return Bytes(e, e + n);
  }();
  const Bytes e4 = [&] {
    uint8_t e[9];
    uint32_t n = 0;
    EXPECT_TRUE(RtpBuildExt4(e, f, &n));
    return Bytes(e, e + n);
  }();
  const Bytes e2 = Element([](uint8_t* e, uint32_t* n) { return RtpBuildExt2(e, 9, n); });
  const Bytes e5 = Element([](uint8_t* e, uint32_t* n) { return RtpBuildExt5(e, 2, n); });
  // The arguments come out swapped on the wire: 1920 (0x0780) precedes 1080 (0x0438), giving
  // 07800438.
  const Bytes e6 = Element([](uint8_t* e, uint32_t* n) { return RtpBuildExt6(e, 1080, 1920, n); });
  const Bytes e7 = Element([](uint8_t* e, uint32_t* n) { return RtpBuildExt7(e, 0x42, n); });
  const uint16_t r = kPort + 1;
  return {
      {kPort, Rtp(100, 1000, {}, {}, 20, 0)},
      {kPort, Rtp(101, 1000, {7, 8}, {e1, e2, e3, e4, e5, e6, e7}, 1400, 0, true)},
      {kPort, Rtp(102, 4000, {9}, {e7}, 1399, 8)},
      {kPort, Rtp(65535, 0xFFFFFFFF, {}, {e6, e1}, 1201, 4)},
      {r, Cat({Sr(0), Sdes(0), Bye(8)})},
      {r, Rr(0)},
      {r, Rr(12)},
      {r, App(0)},
      {r, App(8)},
      {r, Nack(0)},
      {r, Cat({Rr(0), Nack(8)})},
      {r, Pli(0)},
      {r, Pli(8)},
      {r, Sli(0)},
      {r, Cat({Rr(0), Sli(8)})},
      {r, Sr(8)},
      {r, Sdes(8)},
  };
}

// ---- tshark ----

const char* const kFields[] = {
    "frame.number", "_ws.malformed", "_ws.expert.severity", "rtp.seq", "rtp.timestamp", "rtp.ssrc", "rtp.csrc.item",
    "rtp.padding.count", "rtp.ext.rfc5285.id", "rtp.ext.rfc5285.data", "rtcp.pt", "rtcp.senderssrc",
    "rtcp.timestamp.ntp.msw", "rtcp.timestamp.ntp.lsw", "rtcp.timestamp.rtp", "rtcp.sender.packetcount",
    "rtcp.sender.octetcount", "rtcp.ssrc.identifier", "rtcp.ssrc.fraction", "rtcp.ssrc.cum_nr", "rtcp.ssrc.ext_high",
    "rtcp.ssrc.jitter", "rtcp.ssrc.lsr", "rtcp.ssrc.dlsr", "rtcp.sdes.type", "rtcp.sdes.text", "rtcp.padding.count",
    "rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp", "rtcp.mediassrc", "rtcp.psfb.fir.sli.first",
    "rtcp.psfb.fir.sli.number", "rtcp.psfb.fir.sli.picture_id", "rtcp.app.name", "rtcp.app.subtype", "rtcp.app.data"};

// One map of field to value per frame, as tshark decodes the file.
std::vector<std::map<std::string, std::string>> Tshark(const std::string& pcap) {
  const std::string out = tqn::test::tmp_path("tshark.txt");
  // The ports are tied to RTP and RTCP explicitly rather than left to tshark's heuristics. The
  // separator is a bar because repeated fields are already joined by commas within one column.
  std::vector<std::string> argv = {TSHARK, "-r", pcap, "-d", "udp.port==" + std::to_string(kPort) + ",rtp", "-d",
                                   "udp.port==" + std::to_string(kPort + 1) + ",rtcp", "-T", "fields", "-E", "separator=|"};
  // The column order follows kFields, and the parsing loop below walks the same array, so the two
  // cannot drift apart.
  for (const char* f : kFields) argv.insert(argv.end(), {"-e", f});
  // A fatal assertion needs a function returning void, so a failed run is recorded here and the
  // caller's check of the frame count stops the test.
  EXPECT_EQ(tqn::test::run_program(argv, out), 0);
  std::vector<std::map<std::string, std::string>> frames;
  for (const std::string& line : Lines(tqn::test::read_file(out))) {
    std::map<std::string, std::string> m;
    size_t at = 0;
    for (const char* f : kFields) {
      const size_t bar = line.find('|', at);
      m[f] = line.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      // After the last column the position rests at the end of the line, where substr is still
      // valid and yields empty strings, so a short line leaves the remaining fields empty rather
      // than throwing.
      at = bar == std::string::npos ? line.size() : bar + 1;
    }
    frames.push_back(m);
  }
  return frames;
}

// Ten characters in the form tshark prints an SSRC; CompareWithTshark depends on that width when
// it cuts one out of a list.
std::string H32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

TEST(RtpTools, TsharkDissectsWhatWeWrite) {
  const auto packets = OurPackets();
  const std::string pcap = tqn::test::tmp_path("ours.pcap");
  WritePcap(pcap, packets);
  const auto frames = Tshark(pcap);
  // Fatal, because the loop and the final check index frames by packet position.
  ASSERT_EQ(frames.size(), packets.size());
  const std::string s = H32(0x0A0B0C0D), m = H32(0x11111111);
  using F = std::map<std::string, std::string>;
  // tshark 4.0 takes the padding of a padded report, application packet or feedback packet for
  // more of its body (a profile extension, application data, feedback words) and marks the
  // frame; it handles the padding of a good-bye or source description as RFC 3550 lays it out.
  // The Python peer below reads all of them as RFC 3550 lays them out.
  const std::vector<bool> tsharkPaddingFault = {false, false, false, false, false, false, true, false,
                                                true,  false, true,  false, true,  false, true,
                                                true,  false};
  const F expected[] = {
      {{"rtp.seq", "100"}, {"rtp.timestamp", "1000"}, {"rtp.ssrc", s}, {"rtp.csrc.item", ""}, {"rtp.padding.count", ""}},
      {{"rtp.seq", "101"},
       {"rtp.csrc.item", H32(7) + "," + H32(8)},
       {"rtp.ext.rfc5285.id", "1,2,3,4,5,6,7"},
       {"rtp.ext.rfc5285.data", "3123,90,daae1234beef,daa91234beef0102,80,07800438,42"}},
      {{"rtp.seq", "102"}, {"rtp.timestamp", "4000"}, {"rtp.csrc.item", H32(9)}, {"rtp.padding.count", "1"},
       {"rtp.ext.rfc5285.id", "7"}, {"rtp.ext.rfc5285.data", "42"}},
      {{"rtp.seq", "65535"}, {"rtp.timestamp", "4294967295"}, {"rtp.padding.count", "3"},
       {"rtp.ext.rfc5285.id", "6,1"}, {"rtp.ext.rfc5285.data", "07800438,3123"}},
      {{"rtcp.pt", "200,202,203"}, {"rtcp.senderssrc", s}, {"rtcp.timestamp.ntp.msw", "3900000123"},
       {"rtcp.timestamp.ntp.lsw", "1073741824"}, {"rtcp.timestamp.rtp", "123456"}, {"rtcp.sender.packetcount", "321"},
       {"rtcp.sender.octetcount", "654321"}, {"rtcp.ssrc.identifier", m + "," + H32(0x22222222) + "," + s + "," + s},
       {"rtcp.ssrc.fraction", "25,0"}, {"rtcp.ssrc.cum_nr", "-3,100"}, {"rtcp.ssrc.ext_high", "70000,5"},
       {"rtcp.ssrc.jitter", "12,0"}, {"rtcp.ssrc.lsr", "305419896,0"}, {"rtcp.ssrc.dlsr", "65536,0"},
       {"rtcp.sdes.type", "1,2,0"}, {"rtcp.sdes.text", std::string(kCname) + "," + kName + "," + kReason},
       {"rtcp.padding.count", "4"}},
      {{"rtcp.pt", "201"}, {"rtcp.senderssrc", s}, {"rtcp.ssrc.identifier", m}, {"rtcp.ssrc.cum_nr", "-3"}, {"rtcp.padding.count", ""}},
      {{"rtcp.pt", "201"}, {"rtcp.senderssrc", s}, {"rtcp.ssrc.identifier", m}},
      {{"rtcp.pt", "204"}, {"rtcp.app.name", "TQNA"}, {"rtcp.app.subtype", "5"}, {"rtcp.app.data", "0102030405060708"}},
      {{"rtcp.pt", "204"}, {"rtcp.app.name", "TQNA"}, {"rtcp.app.subtype", "5"}, {"rtcp.padding.count", "4"}},
      {{"rtcp.pt", "205"}, {"rtcp.senderssrc", s}, {"rtcp.mediassrc", m}, {"rtcp.rtpfb.nack_blp", "0x8001,0x0000"}},
      {{"rtcp.pt", "201,205"}, {"rtcp.mediassrc", m}},
      {{"rtcp.pt", "206"}, {"rtcp.senderssrc", s}, {"rtcp.mediassrc", m}},
      {{"rtcp.pt", "206"}, {"rtcp.mediassrc", m}},
      {{"rtcp.pt", "206"}, {"rtcp.psfb.fir.sli.first", "1234,1"}, {"rtcp.psfb.fir.sli.number", "4097,2"},
       {"rtcp.psfb.fir.sli.picture_id", "42,3"}},
      {{"rtcp.pt", "201,206"}, {"rtcp.mediassrc", m}},
      {{"rtcp.pt", "200"}, {"rtcp.senderssrc", s}, {"rtcp.timestamp.ntp.msw", "3900000123"},
       {"rtcp.sender.octetcount", "654321"}},
      {{"rtcp.pt", "202"}, {"rtcp.sdes.text", std::string(kCname) + "," + kName}, {"rtcp.padding.count", "4"}},
  };
  ASSERT_EQ(std::size(expected), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frames flagged above skip only the malformed and severity checks; their listed fields are
    // still compared. The severity column can hold several values, hence the search instead of a
    // comparison.
    if (!tsharkPaddingFault[i]) {
      EXPECT_EQ(frames[i].at("_ws.malformed"), "") << "frame " << i + 1;
      EXPECT_EQ(frames[i].at("_ws.expert.severity").find("8388608"), std::string::npos) << "frame " << i + 1;
    }
    // Only the fields listed for a frame are compared, so an unlisted one may hold anything. An
    // entry with an empty value asserts that tshark found no such field.
    for (const auto& [field, value] : expected[i]) EXPECT_EQ(frames[i].at(field), value) << "frame " << i + 1 << " " << field;
  }
  // The first NACK's PIDs: 256 (and the frames its BLP marks), then 65535.
  EXPECT_EQ(frames[9].at("rtcp.rtpfb.nack_pid"), "256,257,272,65535");
}

TEST(RtpTools, PythonPeerAgreesBothWays) {
  // Ours, read by the peer.
  const auto packets = OurPackets();
  const std::string ours = tqn::test::tmp_path("ours.pcap"), out = tqn::test::tmp_path("peer.txt");
  WritePcap(ours, packets);
  // The peer parses the same pcap on its own and prints the form that Dump produces, so equality
  // means both read each field alike.
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", RTP_PEER, "dump", ours, std::to_string(kPort)}, out), 0);
  const auto peer = Lines(tqn::test::read_file(out));
  const auto mine = Dump(packets);
  EXPECT_EQ(peer, mine);
  // Keeps the comparison from passing on two empty or nearly empty lists.
  EXPECT_GT(mine.size(), 30u);
  // Theirs, read by our readers.
  const std::string theirs = tqn::test::tmp_path("theirs.pcap");
  // In this mode the peer writes the pcap and prints what it meant to encode, so the expectation
  // does not come from our readers. The output file is reused, which works because its earlier
  // content has already been read.
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", RTP_PEER, "gen", theirs, std::to_string(kPort)}, out), 0);
  const auto intended = Lines(tqn::test::read_file(out));
  EXPECT_EQ(Dump(ReadPcap(theirs)), intended);
  // And the walker dispatches every compound of theirs.
  struct Count final : IRtcpProcessCallback {
    // One sum over all callbacks: it shows that the expected number of packets was dispatched, not
    // which callback each reached. OnUnused does not count.
    int calls = 0;
    void OnSenderReport(uint32_t, const RtcpSenderInfo*, const RtcpReportBlock*, uint32_t) override { ++calls; }
    void OnReceiverReport(uint32_t, const RtcpReportBlock*, uint32_t) override { ++calls; }
    void OnUnused() override {}
    void OnBye(const uint32_t*, uint32_t, const char*) override { ++calls; }
    void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override { ++calls; }
    void OnFir(uint32_t) override { ++calls; }
    void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override { ++calls; }
    void OnPli(uint32_t, uint32_t) override { ++calls; }
    void OnPsfbList(uint32_t, uint32_t, const uint32_t*, uint32_t) override { ++calls; }
  } count;
  for (const Datagram& d : ReadPcap(theirs))
    if (d.port != kPort) RtcpProcessCompound(d.bytes.data(), uint32_t(d.bytes.size()), &count);
  EXPECT_EQ(count.calls, 7);  // SR, BYE, RR, NACK, PLI, SLI, APP
}

// ---- receive statistics against the reference formulas ----

TEST(RtpTools, ReceiveStatisticsFollowTheReference) {
  struct Arrival {
    uint32_t ms;
    uint16_t seq;
    uint32_t ts;
  };
  // 20 ms frames at 90 kHz with arrival noise; each list ends with reports in between.
  auto steady = [](uint16_t first, std::vector<int> order) {
    std::vector<Arrival> v;
    // Packet i is nominally due at 1000 + 20 * i ms, with 0 to 10 ms of noise, and 1800 ticks are
    // 20 ms at 90 kHz. For i = 3 that is 1000 + 60 + 1 = 1061 ms and time stamp 10400. The time
    // follows i and not the list position, so a reordered packet has an earlier arrival time than
    // the one before it. The cast wraps the sequence: 65530 + 6 becomes 0.
    for (int i : order) v.push_back({uint32_t(1000 + 20 * i + (i * 37) % 11), uint16_t(first + i), uint32_t(5000 + 1800 * i)});
    return v;
  };
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
  } cases[] = {
      {"in order", steady(10, {0, 1, 2, 3, 4, 5, 6, 7})},
      {"reordered", steady(10, {0, 2, 1, 3, 5, 4, 7, 6})},
      {"duplicated", steady(10, {0, 1, 1, 2, 2, 2, 3, 4})},
      {"lost", steady(10, {0, 1, 4, 5, 9, 10})},
      {"across 65535 -> 0", steady(65530, {0, 1, 2, 3, 4, 6, 5, 7, 8, 3, 9, 10})},
  };
  for (const Case& c : cases) {
    std::string input;
    std::vector<std::string> mine;
    // Fresh for each case, so no base sequence or jitter carries over from the one before.
    RtpSourceStats stats;
    size_t i = 0;
    for (const Arrival& a : c.arrivals) {
      // The peer replays this script: a "p" line is an arrival and an "r" line asks for a report.
      // Both sides must see the same events in the same order.
      input += "p " + std::to_string(a.ms) + " " + std::to_string(a.seq) + " " + std::to_string(a.ts) + "\n";
      stats.Update(a.ms, a.seq, a.ts);
      mine.push_back("jitter " + std::to_string(stats.jitter));
      // A report follows each third arrival and the last one; eight arrivals give reports after 3,
      // 6 and 8. Several reports per case matter because the fraction lost covers only the
      // interval since the previous report. The increment comes first, so the second test sees the
      // updated count.
      if (++i % 3 == 0 || i == c.arrivals.size()) {
        input += "r\n";
        RtcpReportBlock b{};
        EXPECT_TRUE(stats.MakeReportBlock(&b));
        mine.push_back("report " + std::to_string(b.highestSeq) + " " + std::to_string(int32_t(b.lost) >> 8) + " " +
                       std::to_string(b.lost & 0xFF) + " " + std::to_string(b.jitter));
      }
    }
    const std::string in = tqn::test::tmp_path("arrivals.txt"), out = tqn::test::tmp_path("stats.txt");
    tqn::test::write_file(in, input);
    ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", RTP_PEER, "stats", in}, out), 0) << c.what;
    EXPECT_EQ(Lines(tqn::test::read_file(out)), mine) << c.what;
  }
}

// ---- rtpdump ----

TEST(RtpTools, RtpdumpReadsBackAndDissects) {
  const std::string path = tqn::test::tmp_path("s.rtpdump");
  RtpDumpWriter w;
  ASSERT_TRUE(w.open(path.c_str()));
  const auto packets = OurPackets();
  // Milliseconds since the epoch. The file header splits the first time into 1700000000 seconds
  // and 250000 microseconds, and records then carry only the offset from it: 0, 33, 66 and so on.
  uint64_t now = 1700000000250ull;
  std::vector<std::string> expected = {"line #!rtpplay1.0 0.0.0.0/0", "header sec=1700000000 usec=250000 source=0 port=0 pad=0"};
  for (const Datagram& d : packets) {
    const bool rtp = d.port == kPort;
    ASSERT_TRUE(rtp ? w.WriteRtp(now, d.bytes.data(), uint32_t(d.bytes.size()))
                    : w.WriteRtcp(now, d.bytes.data(), uint32_t(d.bytes.size())));
    // A packet length of 0 is how the rtpdump format marks a record as RTCP; for RTP it equals the
    // data length.
    expected.push_back(std::string(rtp ? "rtp" : "rtcp") + " len=" + std::to_string(d.bytes.size()) +
                       " plen=" + std::to_string(rtp ? d.bytes.size() : 0) + " offset=" + std::to_string(now - 1700000000250ull));
    now += 33;
  }
  // Closed before the peer opens the same path, so that it reads a finished file.
  w.close();
  const std::string pcap = tqn::test::tmp_path("dump.pcap"), out = tqn::test::tmp_path("dump.txt");
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", RTP_PEER, "rtpdump", path, pcap, std::to_string(kPort)}, out), 0);
  EXPECT_EQ(Lines(tqn::test::read_file(out)), expected);
  const auto frames = Tshark(pcap);
  // Of the 17 packets only the four RTP ones are in the pcap the peer makes from the dump.
  ASSERT_EQ(frames.size(), 4u);
  const char* seqs[] = {"100", "101", "102", "65535"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].at("rtp.seq"), seqs[i]);
    EXPECT_EQ(frames[i].at("_ws.malformed"), "");
  }
}

// ---- real senders ----

// The two sockets a sender sends to, on loopback in this program's own namespace.
class Receiver {
 public:
  // Binds both ports on construction, so a sender started afterwards finds them open and its first
  // report is not lost. The object owns the descriptors and closes them when destroyed, so it is
  // passed by reference and not copied.
  Receiver() {
    for (int i = 0; i < 2; ++i) {
      fds_[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(kPort + i));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // A single failure leaves ok_ false for good, and RunSender checks it before starting a
      // sender.
      ok_ = ok_ && fds_[i] >= 0 && ::bind(fds_[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~Receiver() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  bool ok() const { return ok_; }
  // Reads until the sender has ended and nothing more arrives (a hang guard stops a sender
  // that never ends; its exit status then fails the test). With `quietAfter`, a sender that has
  // sent that many RTP packets and then nothing for three seconds is done: it is stopped and
  // answers true (the caller then does not ask for its exit status).
  bool Run(tqn::test::peer_t& sender, int quietAfter = 0) {
    bool ended = false;
    auto lastRtp = std::chrono::steady_clock::now();
    const auto guard = lastRtp + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < guard) {
      pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
      const int n = ::poll(p, 2, ended ? 200 : 100);
      // This test comes before the flag is set, so after the sender is found to have ended one
      // more silent wait of 200 ms is required. Datagrams still queued at its exit are read first.
      if (n == 0 && ended) return false;
      if (n == 0 && !sender.running()) ended = true;
      // Tested only when a poll stayed empty. RTCP does not reset lastRtp, so reports that keep
      // coming do not prolong the three seconds of RTP silence.
      if (n == 0 && !ended && quietAfter > 0 && rtpPackets >= quietAfter &&
          std::chrono::steady_clock::now() - lastRtp > std::chrono::seconds(3)) {
        sender.stop();
        return true;
      }
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        // Larger than the largest UDP datagram, so recv does not truncate one.
        uint8_t buf[65536];
        const ssize_t got = ::recv(fds_[i], buf, sizeof buf, 0);
        if (got <= 0) continue;
        // RTP packets are only counted. RTCP datagrams are kept whole, labelled with the RTCP port
        // so that tshark decodes them as such once they are written to a pcap.
        if (i == 0) {
          ++rtpPackets;
          lastRtp = std::chrono::steady_clock::now();
        } else {
          rtcp.push_back({uint16_t(kPort + 1), Bytes(buf, buf + got)});
        }
      }
    }
    // Reached only when the time limit runs out; the caller then asks for the exit status as after
    // a normal end.
    return false;
  }
  int rtpPackets = 0;
  std::vector<Datagram> rtcp;

 private:
  // Starts at -1 so the destructor can tell a socket that was not opened.
  int fds_[2] = {-1, -1};
  bool ok_ = true;
};

// What the walker hands over, in the form tshark prints: one line per datagram with the
// sender SSRC, NTP seconds and fraction, RTP time stamp, packet and octet counts of its sender
// reports, the SDES texts and whether a good-bye came.
struct SenderView final : IRtcpProcessCallback {
  std::string sr, bye;
  void OnSenderReport(uint32_t ssrc, const RtcpSenderInfo* i, const RtcpReportBlock*, uint32_t) override {
    sr += (sr.empty() ? "" : ",") + H32(ssrc) + " " + std::to_string(i->ntp >> 32) + " " + std::to_string(uint32_t(i->ntp)) +
          " " + std::to_string(i->rtp) + " " + std::to_string(i->packets) + " " + std::to_string(i->octets);
  }
  void OnReceiverReport(uint32_t, const RtcpReportBlock*, uint32_t) override {}
  void OnUnused() override {}
  void OnBye(const uint32_t* ssrcs, uint32_t count, const char*) override {
    // A good-bye that lists no SSRC leaves the text empty, which CompareWithTshark would report as
    // a missing good-bye.
    for (uint32_t k = 0; k < count; ++k) bye += (bye.empty() ? "" : ",") + H32(ssrcs[k]);
  }
  void OnApp(uint32_t, uint8_t, const uint8_t*, const uint8_t*, uint32_t) override {}
  void OnFir(uint32_t) override {}
  void OnNack(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
  void OnPli(uint32_t, uint32_t) override {}
  void OnPsfbList(uint32_t, uint32_t, const uint32_t*, uint32_t) override {}
};

// SDES texts through the source description check and the item layout.
std::string SdesTexts(const Bytes& compound) {
  struct Texts final : IRtcpPacketHandler {
    std::string out;
    void OnRtcpPacket(const uint8_t* p, uint32_t n) override {
      // The size test comes first because the length and type are read from the four header bytes.
      // Other packets of the compound are passed over.
      if (n < 4 || n != RtcpGetPacketLength(p) || RtcpGetPacketType(p) != 202 || !RtcpIsValidSdes(p)) return;
      const uint8_t* at = p + 4;
      for (uint32_t c = 0; c < RtcpGetCount(p); ++c) {
        const uint8_t* chunk = at;
        at += 4;
        // The text has a length and no terminating zero, so the string is built from both. The
        // comma matches how tshark joins repeated fields.
        for (; *at != 0; at += 2 + at[1]) out += (out.empty() ? "" : ",") + std::string(reinterpret_cast<const char*>(at + 2), at[1]);
        ++at;
        at += (4 - (at - chunk) % 4) % 4;
      }
    }
  } t;
  RtcpSplitCompound(compound.data(), uint32_t(compound.size()), &t);
  return t.out;
}

// Each RTCP datagram as the walker sees it and as tshark decodes it; returns the datagrams with
// a sender report and those with a good-bye.
std::pair<int, int> CompareWithTshark(const std::vector<Datagram>& rtcp, const char* name) {
  // The sender's name goes into the file name, which keeps the captures of the two sender tests
  // apart.
  const std::string pcap = tqn::test::tmp_path(std::string(name) + ".pcap");
  WritePcap(pcap, rtcp);
  const auto frames = Tshark(pcap);
  EXPECT_EQ(frames.size(), rtcp.size()) << name;
  int reports = 0, byes = 0;
  // A frame count mismatch is not fatal here, so the loop stops at the shorter of the two lists.
  for (size_t i = 0; i < rtcp.size() && i < frames.size(); ++i) {
    SenderView v;
    RtcpProcessCompound(rtcp[i].bytes.data(), uint32_t(rtcp[i].bytes.size()), &v);
    const auto& f = frames[i];
    EXPECT_EQ(f.at("_ws.malformed"), "") << name << " " << i;
    std::string shark;
    // The field lists the types of the whole compound, such as "200,202". All are three digits, so
    // the search cannot match across a comma.
    if (f.at("rtcp.pt").find("200") != std::string::npos) {
      ++reports;
      // The field can hold one SSRC per packet; the first ten characters are the first of them,
      // "0x" and eight digits.
      shark = f.at("rtcp.senderssrc").substr(0, 10) + " " + f.at("rtcp.timestamp.ntp.msw") + " " +
              f.at("rtcp.timestamp.ntp.lsw") + " " + f.at("rtcp.timestamp.rtp") + " " + f.at("rtcp.sender.packetcount") +
              " " + f.at("rtcp.sender.octetcount");
    }
    // Without a sender report both strings are empty, so this also catches a report that only one
    // side saw.
    EXPECT_EQ(v.sr, shark) << name << " " << i;
    // tshark puts the reason of a good-bye in the same field, after the SDES texts, so only the
    // part as long as our own text is compared.
    EXPECT_EQ(SdesTexts(rtcp[i].bytes), f.at("rtcp.sdes.text").substr(0, SdesTexts(rtcp[i].bytes).size()))
        << name << " " << i;
    if (f.at("rtcp.pt").find("203") != std::string::npos) {
      ++byes;
      EXPECT_FALSE(v.bye.empty()) << name << " " << i;
    } else {
      EXPECT_TRUE(v.bye.empty()) << name << " " << i;
    }
  }
  return {reports, byes};
}

// Runs a sender to its end (it is bounded by its frame count) and collects what it sent.
// `quietAfter`: see Receiver::Run.
void RunSender(Receiver& r, const std::string& program, const std::vector<std::string>& args, int quietAfter = 0) {
  // The ports are fixed, so outside a private namespace another process could hold them or send to
  // them. A fatal assertion leaves only this function, which is why the callers test
  // HasFatalFailure afterwards.
  ASSERT_TRUE(tqn::test::in_private_netns());
  ASSERT_TRUE(r.ok());
  tqn::test::peer_t sender(program, args);
  ASSERT_TRUE(sender.started());
  // A sender that was stopped for being quiet has no meaningful exit status, so it is asked for
  // only after the other outcomes.
  if (!r.Run(sender, quietAfter)) {
    EXPECT_EQ(sender.exit_status(), 0);
  }
  // Fatal because the comparison would pass on an empty list and the ffmpeg test reads the first
  // element.
  ASSERT_FALSE(r.rtcp.empty());
}

TEST(RtpSenders, FfmpegReportsComeThroughTheWalker) {
  Receiver r;
  RunSender(r, FFMPEG,
            {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "150", "-c:v",
             "libx264", "-bf", "0", "-f", "rtp", "-rtpflags", "send_bye", "rtp://127.0.0.1:" + std::to_string(kPort)});
  if (HasFatalFailure()) return;
  // 150 frames give at least one packet each, and more than 150 shows that some frames took
  // several.
  EXPECT_GT(r.rtpPackets, 150);
  const auto [reports, byes] = CompareWithTshark(r.rtcp, "ffmpeg");
  EXPECT_GE(reports, 1);
  EXPECT_EQ(byes, 1);  // at the end
  SenderView first;
  RtcpProcessCompound(r.rtcp[0].bytes.data(), uint32_t(r.rtcp[0].bytes.size()), &first);
  EXPECT_FALSE(first.sr.empty());  // with its first packet
}

TEST(RtpSenders, GstreamerRtpbinReportsComeThroughTheWalker) {
  Receiver r;
  const std::string rtp = "port=" + std::to_string(kPort), rtcp = "port=" + std::to_string(kPort + 1);
  // 300 frames of a live source at 30 per second: ten seconds, past rtpbin's first report.
  // About one run in eight, rtpbin never passes the end of the stream on to its RTCP pad and
  // gst-launch does not end: once the 300 frames are through and the stream is quiet, the
  // sender is stopped.
  RunSender(r, GST_LAUNCH,
            {"-q", "rtpbin", "name=rb", "videotestsrc", "is-live=true", "num-buffers=300", "!",
             "video/x-raw,format=RGB,width=32,height=24,framerate=30/1", "!", "rtpvrawpay", "!", "rb.send_rtp_sink_0",
             "rb.send_rtp_src_0", "!", "udpsink", "host=127.0.0.1", rtp, "rb.send_rtcp_src_0", "!", "udpsink",
             "host=127.0.0.1", rtcp, "sync=false", "async=false"},
            300);
  if (HasFatalFailure()) return;
  EXPECT_GE(r.rtpPackets, 300);
  // Only the sender reports are required here. The good-bye count is ignored, since a run that had
  // to be stopped need not have sent one.
  EXPECT_GE(CompareWithTshark(r.rtcp, "gstreamer").first, 1);
}

}  // namespace
}  // namespace Pelam
