// The AS send channel's packets against real tools: what its session hands the transport goes
// into a capture file (text2pcap) that tshark dissects as RTP with the one-byte extension, the
// media packets with elements 1, 4, 6 and 7 holding the unit's values and the FEC packets with
// elements 1 and 2; each parity packet equals python3-zfec's share for its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/send/as_send_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/send_zfec_check.h"
#include "media/send/send_test_support.h"
#include "media/share/as_session.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace as_send_peers {
namespace {

using sendtest::Bytes;
using sendtest::ScriptUnit;

constexpr uint32_t kSsrc = 4660;
constexpr uint8_t kTag = 0x21;

class Capture final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    packets.emplace_back(data, data + length);
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
  std::mutex mu;
  std::vector<Bytes> packets;
};

std::vector<std::string> SplitText(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string part; std::getline(s, part, sep);) out.push_back(part);
  return out;
}

// One scripted unit and the element values its packets must carry.
struct UnitCase {
  uint32_t length;
  uint8_t kind, temporal;
  bool ref_b;
  uint16_t frame;
};

TEST(ASSendPeersTest, PacketsDissectAndParityIsZfecs) {
  sendtest::RecordingEncoderScope enc;
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  Capture transport;
  CTqnPtr<IASSession> session;
  ASSERT_EQ(CreateASSession(&transport, clock.get(), session.Receive()), PELAM_OK);
  CTqnPtr<IASSendChannel> send;
  ASSERT_EQ(session->CreateSendChannel(kSsrc, kTag, 0, 1, 0, send.Receive()), PELAM_OK);
  const uint8_t switches[3] = {1, 1, 1};
  ASSERT_EQ(send->SetLayerSwitches(3, switches), PELAM_OK);
  ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
  ASSERT_EQ(send->SetNetworkStatus(1000000, 600), PELAM_OK);
  ASSERT_EQ(send->SetNetworkStatus(1000000, 600), PELAM_OK);  // the second report sets the level
  // Turns the bytes over: the element 4 of encrypted units carries the cipher kind.
  sendtest::InvertCipher filter;
  ASSERT_EQ(send->SetEncryption(2, &filter), PELAM_OK);

  const std::vector<UnitCase> units = {
      {4200, 2, 0, true, 10}, {1500, 1, 1, false, 11}, {700, 0, 2, false, 12}, {66000, 0, 2, true, 13}};
  std::vector<uint8_t> pixels(320 * 192 * 4, 0x30);
  const VideoFormat format{2, 0, 320, 192};
  const PelamRect all{0, 0, 320, 192};
  const PelamPoint tags{1920, 1080};
  // Which unit each media packet belongs to, by sequence number.
  std::map<uint16_t, size_t> unit_of;
  for (size_t u = 0; u < units.size(); ++u) {
    ScriptUnit s;
    s.frame_kind = units[u].kind;
    s.temporal = units[u].temporal;
    s.second_flag = units[u].ref_b ? 1 : 0;
    s.first_flag = units[u].kind == 2 ? 1 : 0;
    s.frame = units[u].frame;
    s.reference = uint16_t(units[u].frame - 1);
    s.bytes.assign(units[u].length, uint8_t(u + 1));
    s.bytes[0] = 0x41;
    enc.script.outputs.push_back({s});
    const size_t before = transport.packets.size();
    ASSERT_EQ(send->Deliver(uint32_t(u + 1), pixels.data(), uint32_t(pixels.size()), &format, &all, &all, 1, &tags,
                            uint32_t(1000 + 40 * u)),
              PELAM_OK);
    for (size_t i = before; i < transport.packets.size(); ++i) {
      if (RtpGetPayloadType(transport.packets[i].data()) == 99) unit_of[RtpGetSequence(transport.packets[i].data())] = u;
    }
  }
  send.Release();

  std::string dump;
  std::vector<Bytes> media, parity;
  for (const Bytes& p : transport.packets) {
    (RtpGetPayloadType(p.data()) == 99 ? media : parity).push_back(p);
    for (size_t j = 0; j < p.size(); j += 16) {
      char line[128];
      int n = std::snprintf(line, sizeof line, "%06zx", j);
      for (size_t b = j; b < std::min(p.size(), j + 16); ++b) n += std::snprintf(line + n, sizeof line - size_t(n), " %02x", p[b]);
      dump += std::string(line) + "\n";
    }
  }
  ASSERT_GT(parity.size(), 0u);
  const std::string hex = tqn::test::tmp_path("as_send.txt"), capture = tqn::test::tmp_path("as_send.pcap");
  ASSERT_TRUE(tqn::test::write_file(hex, dump));
  ASSERT_EQ(tqn::test::run_program({TEXT2PCAP, "-q", "-u", "5004,5004", hex, capture}), 0);
  const std::string dissected = tqn::test::tmp_path("as_send_tshark.txt");
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", capture, "-d", "udp.port==5004,rtp", "-T", "fields", "-E",
                                    "separator=|", "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "rtp.marker", "-e",
                                    "rtp.ext.profile", "-e", "rtp.ext.rfc5285.id", "-e", "rtp.ext.rfc5285.data", "-e",
                                    "_ws.malformed"},
                                   dissected),
            0);
  const std::vector<std::string> lines = SplitText(tqn::test::read_file(dissected), '\n');
  ASSERT_EQ(lines.size(), transport.packets.size());

  // The packets of each unit in order, for the frame and group marks.
  std::map<size_t, std::vector<uint16_t>> sequences;
  for (const auto& [seq, u] : unit_of) sequences[u].push_back(seq);
  uint32_t media_seen = 0, parity_seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> f = SplitText(lines[i], '|');
    f.resize(7);
    // tshark may read a second payload type inside the payload; the header's is the first.
    f[0] = SplitText(f[0], ',').front();
    const Bytes& p = transport.packets[i];
    EXPECT_TRUE(f[6].empty()) << "malformed: " << lines[i];
    EXPECT_EQ(f[3], "0xbede") << lines[i];
    EXPECT_EQ(f[1], std::to_string(RtpGetSequence(p.data())));
    const std::vector<std::string> data = SplitText(f[5], ',');
    // Element 1 as our own bytes hold it.
    uint32_t block_length = 0, size1 = 0;
    const uint8_t* e1 = RtpFindExtElement(RtpGetExtBlock(p.data(), &block_length), 1, &size1);
    ASSERT_NE(e1, nullptr);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], tqn::test::to_hex(e1 + 1, size1 - 1)) << lines[i];
    if (f[0] == "99") {
      ++media_seen;
      ASSERT_EQ(f[4], "1,4,6,7") << lines[i];
      ASSERT_EQ(data.size(), 4u) << lines[i];
      const uint16_t seq = RtpGetSequence(p.data());
      const size_t u = unit_of.at(seq);
      const UnitCase& c = units[u];
      const std::vector<uint16_t>& run = sequences[u];
      const size_t at = size_t(std::find(run.begin(), run.end(), seq) - run.begin());
      const size_t n = run.size();
      // One group per 64 packets: the first ceil(n / 64) groups share the packets evenly.
      const size_t groups = (n + 63) / 64, base = n / groups, larger = n % groups;
      size_t start = 0, length = 0;
      for (size_t g = 0, from = 0; g < groups; ++g) {
        const size_t len = base + (g < larger ? 1 : 0);
        if (at >= from && at < from + len) start = from, length = len;
        from += len;
      }
      const bool first = at == 0, last = at + 1 == n;
      const uint8_t cipher = c.ref_b ? 1 : 0;
      const uint8_t b1 = uint8_t(0x80 | 1 << 4 | (at == start ? 8 : 0) | (at == start + length - 1 ? 4 : 0) | cipher);
      const uint8_t b2 = uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | (c.ref_b ? 0x20 : 0) |
                                 (c.kind == 2 ? 0x10 : 0) | c.kind << 2 | c.temporal);
      const uint16_t key = 10;  // the last key frame of every unit here
      char e4[32];
      std::snprintf(e4, sizeof e4, "%02x%02x%04x%04x%04x", b1, b2, c.frame, uint16_t(c.frame - 1), key);
      EXPECT_EQ(data[1], e4) << "unit " << u << " packet " << at << ": " << lines[i];
      EXPECT_EQ(data[2], "07800438") << lines[i];
      EXPECT_EQ(data[3], "21") << lines[i];
      EXPECT_EQ(f[2] == "1" || f[2] == "True", last) << lines[i];
    } else {
      ++parity_seen;
      EXPECT_EQ(f[0], "110") << lines[i];
      EXPECT_EQ(f[4], "1,2") << lines[i];
    }
  }
  EXPECT_EQ(media_seen, media.size());
  EXPECT_EQ(parity_seen, parity.size());
  EXPECT_GT(sequences[3].size(), 64u) << "the last unit spans two FEC groups";

  // Each parity packet against python3-zfec's share k + index of its group.
  sendtest::ExpectParityIsZfecs(media, parity, "as");
}

}  // namespace
}  // namespace as_send_peers
}  // namespace Pelam
