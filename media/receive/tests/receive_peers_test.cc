// The receive machinery against real references: python3-zfec computes the same Reed-Solomon
// parity over the same field and rebuilds from ours (and we from its parity packets), tshark
// dissects our parity packets as RTP, an x264 stream comes back NAL for NAL through both frame
// assemblers, and a Python decoder written from the stream format reads our Huffman streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "media/engine/content.h"
#include "media/receive/as_frame_list.h"
#include "media/receive/ds_channel.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/huffman.h"
#include "media/receive/packet_fec.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/as_web_client_lite_render.h"
#include "media/receive/web_client_render_test_support.h"
#include "media/receive/share_decoders.h"
#include "media/receive/as_channels.h"
#include "media/receive/video_channels.h"
#include "media/engine/module_manager.h"
#include "media/receive/video_decoder.h"
#include "media/nodes/video_session.h"
#if defined(RECEIVE_GPU_SIM)
#include "codec/hw/hw_dec_pool.h"
#include "codec/hw/win_hw_checks.h"
#include "media/base/accel_frame.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/video_sim/video_sim.h"
#include "platform/os/os.h"
#endif
#include "media/share/ds_session.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using rxtest::Bytes;

void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }

int RunZfec(const std::string& mode, const Bytes& input, Bytes* output) {
  const std::string in = tqn::test::tmp_path("zfec_in.bin"), out = tqn::test::tmp_path("zfec_out.bin");
  tqn::test::write_file(in, input);
  const int rc = tqn::test::run_program({"/usr/bin/python3", ZFEC_PEER, mode, in, out});
  *output = tqn::test::read_bytes(out);
  return rc;
}

struct Case {
  uint32_t k, m, size;
  std::vector<Bytes> sources;  // zero-padded to size
  std::vector<uint32_t> lengths;
};

std::vector<Case> Cases(std::mt19937& rng) {
  std::vector<Case> cases;
  for (uint32_t k = 1; k <= 64; ++k) {
    for (uint32_t m : {1u, 2u, 4u, 16u, 64u}) {
      Case c{k, m, 0, {}, {}};
      for (uint32_t i = 0; i < k; ++i) {
        Bytes s(1 + rng() % 1500);
        for (uint8_t& b : s) b = uint8_t(rng());
        c.size = std::max(c.size, uint32_t(s.size()));
        c.lengths.push_back(uint32_t(s.size()));
        c.sources.push_back(std::move(s));
      }
      for (Bytes& s : c.sources) s.resize(c.size, 0);
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

TEST(FecZfec, ParityAndLengthParityMatchAndBothSidesRebuild) {
  std::mt19937 rng(145);
  const std::vector<Case> cases = Cases(rng);
  Bytes encodeIn;
  for (const Case& c : cases) {
    encodeIn.push_back(uint8_t(c.k)), encodeIn.push_back(uint8_t(c.m)), Put16(encodeIn, c.size);
    for (const Bytes& s : c.sources) encodeIn.insert(encodeIn.end(), s.begin(), s.end());
    encodeIn.push_back(uint8_t(c.k)), encodeIn.push_back(uint8_t(c.m)), Put16(encodeIn, 2);
    for (uint32_t l : c.lengths) Put16(encodeIn, l);
  }
  Bytes theirs;
  ASSERT_EQ(RunZfec("encode", encodeIn, &theirs), 0);

  size_t at = 0;
  Bytes decodeIn;
  std::vector<std::vector<Bytes>> ourParity;
  for (const Case& c : cases) {
    FecCoder coder;
    ASSERT_TRUE(FecCoderUseMatrix(&coder, c.k, c.k + c.m));
    std::vector<const uint8_t*> sources;
    for (const Bytes& s : c.sources) sources.push_back(s.data());
    std::vector<Bytes> parity;
    for (uint32_t i = 0; i < c.m; ++i) {
      Bytes row(c.size);
      FecCombine(FecParityCoefs(coder, c.k, i), c.k, sources.data(), c.lengths.data(), row.data(), c.size);
      ASSERT_LE(at + c.size, theirs.size());
      EXPECT_TRUE(std::equal(row.begin(), row.end(), theirs.begin() + long(at))) << c.k << " " << c.m << " " << i;
      at += c.size;
      parity.push_back(std::move(row));
    }
    std::vector<uint16_t> lengthParity(c.m);
    ASSERT_EQ(FecEncodeLengths(&coder, c.lengths.data(), c.k, lengthParity.data(), c.m), 0);
    for (uint32_t i = 0; i < c.m; ++i) {
      EXPECT_EQ(lengthParity[i], theirs[at] << 8 | theirs[at + 1]) << c.k << " " << c.m << " " << i;
      at += 2;
    }
    // zfec rebuilds from our parity and the surviving media: the first min(m, k) media lost.
    const uint32_t lost = std::min(c.m, c.k);
    decodeIn.push_back(uint8_t(c.k)), decodeIn.push_back(uint8_t(c.m)), Put16(decodeIn, c.size);
    for (uint32_t i = lost; i < c.k; ++i) decodeIn.push_back(uint8_t(i));
    for (uint32_t i = 0; i < lost; ++i) decodeIn.push_back(uint8_t(c.k + i));
    for (uint32_t i = lost; i < c.k; ++i) decodeIn.insert(decodeIn.end(), c.sources[i].begin(), c.sources[i].end());
    for (uint32_t i = 0; i < lost; ++i) decodeIn.insert(decodeIn.end(), parity[i].begin(), parity[i].end());
  }
  EXPECT_EQ(at, theirs.size());
  Bytes rebuilt;
  ASSERT_EQ(RunZfec("decode", decodeIn, &rebuilt), 0);
  at = 0;
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < c.k; ++i) {
      ASSERT_LE(at + c.size, rebuilt.size());
      EXPECT_TRUE(std::equal(c.sources[i].begin(), c.sources[i].end(), rebuilt.begin() + long(at))) << c.k << " " << i;
      at += c.size;
    }
  }
}

// zfec's parity wrapped into FEC packets by the Python peer; our receive side rebuilds from them.
TEST(FecZfec, OurReceiveSideRebuildsFromTheirPackets) {
  std::mt19937 rng(146);
  struct Group {
    uint32_t k, m;
    std::vector<Bytes> media;
  };
  std::vector<Group> groups;
  uint16_t seq = 65000;
  for (uint32_t k : {1u, 3u, 17u, 40u, 64u}) {
    for (uint32_t m : {1u, 2u, 16u, 64u}) {
      Group g{k, m, {}};
      for (uint32_t i = 0; i < k; ++i) {
        RtpExtFrameFields f{};
        f.group = 1;
        rxtest::RtpSpec s;
        s.sequence = seq++;
        s.timestamp = 1234;
        s.marker = i + 1 == k;
        s.elements = {rxtest::Element1(), rxtest::Element4(f)};
        s.payload.resize(rng() % 1400);
        for (uint8_t& b : s.payload) b = uint8_t(rng());
        g.media.push_back(rxtest::MakeRtp(s));
      }
      groups.push_back(std::move(g));
    }
  }
  Bytes in;
  for (const Group& g : groups) {
    in.push_back(uint8_t(g.k)), in.push_back(uint8_t(g.m));
    for (const Bytes& p : g.media) Put16(in, uint32_t(p.size())), in.insert(in.end(), p.begin(), p.end());
  }
  Bytes packets;
  ASSERT_EQ(RunZfec("packets", in, &packets), 0);
  rxtest::BufferSource source;
  ClientRtpPacketProcess process;
  size_t at = 0;
  for (const Group& g : groups) {
    std::vector<Bytes> fec;
    for (uint32_t i = 0; i < g.m; ++i) {
      const size_t n = size_t(packets[at]) << 8 | packets[at + 1];
      fec.emplace_back(packets.begin() + long(at + 2), packets.begin() + long(at + 2 + n));
      at += 2 + n;
    }
    std::vector<uint32_t> order(g.k);
    for (uint32_t i = 0; i < g.k; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    const uint32_t lost = std::min(g.m, g.k);
    std::vector<CSimpleBuffer*> out;
    for (uint32_t i = lost; i < g.k; ++i) source.Pass(g.media[order[i]], [&](CSimpleBuffer* b) { process.Input(b, &source.pool, &out); });
    for (const Bytes& p : fec) source.Pass(p, [&](CSimpleBuffer* b) { process.Input(b, &source.pool, &out); });
    std::vector<Bytes> got;
    for (CSimpleBuffer* b : out) got.push_back(rxtest::BytesOf(b));
    ReleaseBufferList(out);
    for (uint32_t i = 0; i < lost; ++i) {
      EXPECT_NE(std::find(got.begin(), got.end(), g.media[order[i]]), got.end()) << g.k << " " << g.m;
    }
  }
}

// ---- tshark ----

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t next = text.find(sep, at);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

TEST(FecTshark, ParityPacketsDissectAsRtp) {
  std::mt19937 rng(147);
  std::vector<Bytes> media;
  for (uint32_t i = 0; i < 8; ++i) {
    RtpExtFrameFields f{};
    f.group = 1;
    rxtest::RtpSpec s;
    s.sequence = uint16_t(30000 + i);
    s.timestamp = 0x11223344;
    s.ssrc = 4660;
    s.marker = true;
    s.elements = {rxtest::Element1(), rxtest::Element4(f)};
    s.payload.resize(100 + rng() % 900);
    media.push_back(rxtest::MakeRtp(s));
  }
  std::vector<const uint8_t*> mp;
  std::vector<uint32_t> lengths;
  for (const Bytes& m : media) mp.push_back(m.data()), lengths.push_back(uint32_t(m.size()));
  FecCoder coder;
  FecSenderInit(&coder);
  std::vector<Bytes> storage(128, Bytes(1600));
  std::vector<uint8_t*> pp;
  for (Bytes& b : storage) pp.push_back(b.data());
  uint32_t total = 0, length = 0;
  ASSERT_EQ(FecBuildPackets(pp.data(), 1600, &total, &length, &coder, 30000, 8, lengths.data(), 4, mp.data(), 110), 0);
  std::vector<uint16_t> lp(total);
  ASSERT_EQ(FecEncodeLengths(&coder, lengths.data(), 8, lp.data(), total), 0);
  FecWriteLengths(pp.data(), total, lp.data());
  ASSERT_GT(total, 1u);

  std::string dump;
  for (uint32_t i = 0; i < total; ++i) {
    for (uint32_t j = 0; j < length; j += 16) {
      char line[128];
      int n = std::snprintf(line, sizeof line, "%06x", j);
      for (uint32_t b = j; b < std::min(length, j + 16); ++b) n += std::snprintf(line + n, sizeof line - size_t(n), " %02x", pp[i][b]);
      dump += std::string(line) + "\n";
    }
  }
  const std::string hex = tqn::test::tmp_path("fec.txt"), pcap = tqn::test::tmp_path("fec.pcap");
  tqn::test::write_file(hex, dump);
  ASSERT_EQ(tqn::test::run_program({TEXT2PCAP, "-q", "-u", "5004,5004", hex, pcap}), 0);
  const std::string out = tqn::test::tmp_path("tshark.txt");
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", pcap, "-d", "udp.port==5004,rtp", "-T", "fields", "-E",
                                    "separator=|", "-e", "rtp.p_type", "-e", "rtp.marker", "-e", "rtp.timestamp", "-e",
                                    "rtp.ssrc", "-e", "rtp.seq", "-e", "rtp.ext.profile", "-e", "rtp.ext.rfc5285.id",
                                    "-e", "rtp.ext.rfc5285.data", "-e", "rtp.payload", "-e", "_ws.malformed"},
                                   out),
            0);
  const std::vector<std::string> lines = Split(tqn::test::read_file(out), '\n');
  ASSERT_GE(lines.size(), total);
  const uint8_t* element1 = nullptr;
  uint32_t size1 = 0, blockLength = 0;
  element1 = RtpFindExtElement(RtpGetExtBlock(media[0].data(), &blockLength), 1, &size1);
  char e1[64] = "";
  for (uint32_t b = 1; b < size1; ++b) std::snprintf(e1 + 2 * (b - 1), 3, "%02x", element1[b]);
  // Tiers 0 .. 4 of the level table's row 0 for k = 8, in order.
  std::vector<uint32_t> tiers;
  for (uint32_t tier = 0; tier <= 4; ++tier) {
    for (uint32_t n = 0; n < FecDefaultLevelTable()[0][tier][7]; ++n) tiers.push_back(tier);
  }
  ASSERT_EQ(tiers.size(), total);
  for (uint32_t i = 0; i < total; ++i) {
    const std::vector<std::string> f = Split(lines[i], '|');
    ASSERT_EQ(f.size(), 10u) << lines[i];
    EXPECT_EQ(f[0], "110");
    EXPECT_TRUE(f[1] == "1" || f[1] == "True") << f[1];
    EXPECT_EQ(f[2], std::to_string(0x11223344));
    EXPECT_EQ(f[3], "0x00001234");
    EXPECT_EQ(f[5], "0xbede");
    EXPECT_EQ(f[6], "1,2");
    const std::vector<std::string> data = Split(f[7], ',');
    ASSERT_EQ(data.size(), 2u) << f[7];
    EXPECT_EQ(data[0], e1);
    char e2[3];
    std::snprintf(e2, sizeof e2, "%02x", tiers[i] << 4);
    EXPECT_EQ(data[1], e2);
    // FEC header: index, base 30000 (0x7530), k 8, m.
    char head[16];
    std::snprintf(head, sizeof head, "%02x7530%02x%02x", i % 64, 8, total);
    EXPECT_EQ(f[8].substr(0, 10), std::string(head)) << i;
    EXPECT_TRUE(f[9].empty()) << "malformed " << i;
  }
  // The raw first byte: version 2, extension set, no padding or CSRCs.
  EXPECT_EQ(pp[0][0], 0x90);
}

// ---- x264 through both assemblers ----


TEST(FrameAssemblyX264, StreamComesBackNalForNal) {
  const uint32_t w = 176, h = 144, frames = 12;
  Bytes yuv;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) yuv.push_back(uint8_t((x * 3 + y * 2 + f * 7) ^ (x * y >> 4)));
    for (uint32_t c = 0; c < w * h / 2; ++c) yuv.push_back(uint8_t(128 + ((c + f) % 32)));
  }
  const std::string in = tqn::test::tmp_path("in.yuv"), out = tqn::test::tmp_path("out.264");
  tqn::test::write_file(in, yuv);
  ASSERT_EQ(tqn::test::run_program({X264, "--quiet", "--bframes", "0", "--keyint", "5", "--input-res", "176x144", "--fps",
                                    "25", "-o", out, in}),
            0);
  const std::vector<Bytes> nals = rxtest::AnnexBUnits(tqn::test::read_bytes(out));
  ASSERT_GT(nals.size(), frames);

  std::mt19937 rng(148);
  for (uint8_t id : {uint8_t(3), uint8_t(4)}) {
    rxtest::BufferSource source;
    ExtFrameAssembler ext;
    CASFrameList as;
    std::vector<ExtFrameDescriptor> extOut;
    std::vector<ASUnit> asOut;
    uint16_t seq = 65500;
    for (size_t n = 0; n < nals.size(); ++n) {
      auto packets = rxtest::FramePackets(id, seq, uint32_t(n * 3600), nals[n], 200 + rng() % 800, uint16_t(n));
      seq = uint16_t(seq + packets.size());
      std::shuffle(packets.begin(), packets.end(), rng);
      for (const Bytes& p : packets) {
        source.Pass(p, [&](CSimpleBuffer* b) { id == 3 ? ext.Input(b) : as.AddMediaPacket(b); });
      }
      if (id == 3) {
        ext.Drain(&source.pool, &extOut);
      } else {
        as.ExtractMediaUnits(&source.pool, &asOut);
      }
    }
    std::vector<Bytes> got;
    for (auto& d : extOut) got.push_back(rxtest::BytesOf(d.data)), d.data ? d.data->Release() : 0u;
    for (auto& u : asOut) got.push_back(rxtest::BytesOf(u.data)), u.data ? u.data->Release() : 0u;
    EXPECT_EQ(got, nals) << int(id);
  }
}

// ---- Huffman streams read by an independent decoder ----

TEST(HuffmanPeer, PythonDecoderReadsOurStreams) {
  std::mt19937 rng(149);
  for (int round = 0; round < 6; ++round) {
    Bytes plain(1 + rng() % 20000);
    const uint32_t alphabet = 2 + rng() % 254;
    for (uint8_t& b : plain) b = uint8_t(std::min<uint32_t>(rng() % alphabet, rng() % alphabet));
    plain[0] = 0, plain.back() = 1;
    uint8_t* stream = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(HuffmanEncodeMemory(plain.data(), uint32_t(plain.size()), &stream, &n), 0);
    const std::string in = tqn::test::tmp_path("h.bin"), out = tqn::test::tmp_path("h.out");
    tqn::test::write_file(in, Bytes(stream, stream + n));
    std::free(stream);
    ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", HUFFMAN_PEER, in, out}), 0);
    EXPECT_EQ(tqn::test::read_bytes(out), plain) << round;
  }
}

}  // namespace
}  // namespace Pelam

// ---- x264 streams through the DS decoder and the DS receive channel, against ffmpeg ----

namespace Pelam {
namespace {

using rxtest::Md5Hex;

// A CIF x264 stream (60 pictures, key frame every 30, one slice per picture) and ffmpeg's
// checksum of every decoded picture.
struct CifStream {
  std::vector<Bytes> nals;
  std::vector<std::string> md5;
};
CifStream MakeCifStreamOnce(bool cabac);
// Each stream is made once a process: x264 and ffmpeg are the slow part of these suites.
const CifStream& MakeCifStream(bool cabac) {
  static std::mutex mu;
  static std::map<bool, CifStream> made;
  std::lock_guard<std::mutex> g(mu);
  auto it = made.find(cabac);
  if (it == made.end()) it = made.emplace(cabac, MakeCifStreamOnce(cabac)).first;
  return it->second;
}
CifStream MakeCifStreamOnce(bool cabac) {
  const uint32_t w = 352, h = 288, frames = 60;
  Bytes yuv;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) yuv.push_back(uint8_t(((x + f * 3) ^ (y * 2 + f)) + (x * y >> 6)));
    for (uint32_t c = 0; c < w * h / 2; ++c) yuv.push_back(uint8_t(128 + ((c / 7 + f) % 40)));
  }
  const std::string tag = cabac ? "cabac" : "cavlc";
  const std::string in = tqn::test::tmp_path("cif.yuv"), out = tqn::test::tmp_path("cif_" + tag + ".264"),
                    sums = tqn::test::tmp_path("cif_" + tag + ".md5");
  tqn::test::write_file(in, yuv);
  std::vector<std::string> args{X264, "--quiet", "--bframes", "0", "--keyint", "30", "--input-res", "352x288",
                                "--fps", "30", "-o", out, in};
  if (!cabac) args.insert(args.begin() + 1, "--no-cabac");
  CifStream s;
  EXPECT_EQ(tqn::test::run_program(args), 0);
  EXPECT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", out, "-f", "framemd5", sums}), 0);
  s.nals = rxtest::AnnexBUnits(tqn::test::read_bytes(out));
  const std::string text = tqn::test::read_file(sums);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] != '#') s.md5.push_back(line.substr(line.rfind(' ') + 1));
    at = end + 1;
  }
  EXPECT_EQ(s.md5.size(), frames);
  return s;
}

// Frame numbering of the x264 streams: parameter sets, SEI and IDR slices refer to themselves
// (key frames); other slices refer to the previous unit.
FrameDecodeInfo CifFrame(const Bytes& nal, uint16_t number) {
  FrameDecodeInfo f;
  f.data = nal.data();
  f.length = uint32_t(nal.size());
  const int type = nal[0] & 0x1F;
  f.keyFrame = type == 5 || type == 6 || type == 7 || type == 8;
  f.referenceFrame = 1;
  f.frameNumber = number;
  f.refFrameNumber = f.keyFrame ? number : uint16_t(number - 1);
  return f;
}

class CifDecode : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(GetContent(0)->Init(), PELAM_OK); }
  void TearDown() override { GetContent(0)->Uninit(); }
};

TEST_P(CifDecode, DSDecoderEqualsFfmpeg) {
  const CifStream s = MakeCifStream(GetParam());
  CDSDecoder decoder;
  ASSERT_TRUE(decoder.Init(0, nullptr));
  std::vector<std::string> ours;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
    ASSERT_TRUE(decoder.CheckReference(f)) << n;
    CDSDecoder::Picture p;
    bool wait = false;
    const bool picture = decoder.Decode(f, &p, &wait);
    EXPECT_FALSE(wait) << n;
    const int type = s.nals[n][0] & 0x1F;
    EXPECT_EQ(picture, type == 1 || type == 5) << n << " type " << type;
    if (picture) {
      EXPECT_EQ(p.format.width, 352u);
      EXPECT_EQ(p.format.height, 288u);
      ours.push_back(Md5Hex(p.data, p.length));
    }
  }
  EXPECT_EQ(ours, s.md5);
  decoder.Uninit();
}

// What the channel delivers, as checksums.
class ChecksumConsumer final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat*, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    sums.push_back(Md5Hex(data, length));
    return PELAM_OK;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return sums.size();
  }
  std::mutex mu;
  std::vector<std::string> sums;
};

TEST_P(CifDecode, DSChannelDeliversFfmpegsPictures) {
  const CifStream s = MakeCifStream(GetParam());
  ITqnUnknown* out = nullptr;
  ASSERT_EQ(GetContent(0)->CreateDSSession(nullptr, &out), PELAM_OK);
  auto* session = static_cast<IDSSession*>(out);
  IDSRecvChannel* channel = nullptr;
  ASSERT_EQ(session->CreateRecvChannel(4660, 0, nullptr, &channel), PELAM_OK);
  auto* consumer = new ChecksumConsumer;
  consumer->AddRef();
  ASSERT_EQ(channel->Connect(consumer), PELAM_OK);
  channel->SetAvSyncDisabled(1);
  ASSERT_EQ(channel->SetFec(2, 110), PELAM_OK);
  uint16_t seq = 65000;
  uint32_t ts = 90000;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
    for (const Bytes& p : rxtest::DsUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyFrame != 0, &seq, ts)) {
      ASSERT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size()), 0), PELAM_OK);
    }
    ts += 3000;
  }
  for (int i = 0; i < 3000 && consumer->Count() < s.md5.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  channel->Release();
  session->Release();
  EXPECT_EQ(consumer->sums, s.md5);
  consumer->Release();
}

// The camera-video decoder over the same units: every picture is an engine frame lent to the
// codec, handed out without a copy; all of them are held to the end, so a frame the codec still
// wrote into after handing it out would show in its checksum.
std::string VisibleI420Md5(IVideoFrame* frame) {
  VideoFormat f{};
  PelamRect r{};
  uint8_t* data = nullptr;
  frame->GetFormat(&f);
  frame->GetRect(&r);
  frame->GetData(&data);
  EXPECT_EQ(f.format, uint32_t(VIDEO_FORMAT_I420));
  Bytes out;
  const uint8_t* planes[3] = {data, data + f.width * f.height, data + f.width * f.height * 5 / 4};
  for (int p = 0; p < 3; ++p) {
    const uint32_t shift = p == 0 ? 0 : 1, stride = f.width >> shift;
    for (int32_t y = r.y >> shift; y < (r.y + r.height) >> shift; ++y) {
      const uint8_t* row = planes[p] + size_t(y) * stride + (r.x >> shift);
      out.insert(out.end(), row, row + (r.width >> shift));
    }
  }
  return Md5Hex(out.data(), out.size());
}

TEST_P(CifDecode, VideoDecoderEqualsFfmpeg) {
  const CifStream s = MakeCifStream(GetParam());
  // Frames released at once go back to the allocator and are lent again: the codec's counts
  // must keep its reference pictures out of that. Frames held to the end must not change.
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "released at once");
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    CVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(allocator.get(), 0, nullptr));
    std::vector<CTqnPtr<IVideoFrame>> frames;
    std::vector<std::string> ours;
    for (size_t n = 0; n < s.nals.size(); ++n) {
      const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
      ASSERT_TRUE(decoder.CanAccept(f)) << n;
      ASSERT_TRUE(decoder.CheckAndRecord(f)) << n;
      CVideoDecoder::Result r;
      const bool picture = decoder.Decode(f, &r);
      CTqnPtr<IVideoFrame> frame(r.frame);
      EXPECT_FALSE(r.needKeyFrame) << n;
      EXPECT_EQ(r.accelFrame, nullptr);
      const int type = s.nals[n][0] & 0x1F;
      EXPECT_EQ(picture, type == 1 || type == 5) << n << " type " << type;
      if (picture) {
        PelamRect rect{};
        frame->GetRect(&rect);
        EXPECT_EQ(rect.width, 352);
        EXPECT_EQ(rect.height, 288);
        if (hold) {
          frames.push_back(std::move(frame));
        } else {
          ours.push_back(VisibleI420Md5(frame.get()));
        }
      }
    }
    for (auto& frame : frames) ours.push_back(VisibleI420Md5(frame.get()));
    EXPECT_EQ(ours, s.md5);
    frames.clear();
    decoder.Uninit();
    EXPECT_EQ(decoder.LentBuffers(), 0u);
  }
}

// The application-share decoders over the same units as one layer: parameter sets, SEI and IDR
// slices are key frames of all layers, P slices ordinary frames of the last IDR slice's key.
std::vector<ASFrameInfo> AsFrames(const CifStream& s) {
  std::vector<ASFrameInfo> out;
  uint16_t key = 0;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo d = CifFrame(s.nals[n], uint16_t(n));
    ASFrameInfo f;
    f.data = d.data;
    f.length = d.length;
    f.kind = d.keyFrame ? 2 : 0;
    f.referenceFlag = 1;
    f.frameNumber = d.frameNumber;
    f.refFrameNumber = d.refFrameNumber;
    if ((s.nals[n][0] & 0x1F) == 5) key = d.frameNumber;
    f.keyRefNumber = key;
    out.push_back(f);
  }
  return out;
}

TEST_P(CifDecode, ASDecodersFollowFfmpeg) {
  const CifStream s = MakeCifStream(GetParam());
  struct Sink final : CASDecoder::IASDecoderSink {
    void OnRecoveryRequest(const ASRecoveryRequest&) override { ++requests; }
    void OnDecoderPath(int32_t) override {}
    void OnDecoderEvent(const char*, uint32_t) override {}
    int requests = 0;
  } sink;
  CASDecoder decoder;
  ASSERT_TRUE(decoder.Init(0, false, &sink));
  CASParseDecoder parser;
  ASSERT_TRUE(parser.Init(&sink));
  std::vector<std::string> ours;
  int parsed = 0;
  for (const ASFrameInfo& f : AsFrames(s)) {
    CDSDecoder::Picture p;
    bool wait = false;
    if (decoder.Decode(f, &p, &wait)) ours.push_back(Md5Hex(p.data, p.length));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(parser.Decode(f, &w, &h)) << f.frameNumber;
    if (w == 352 && h == 288) ++parsed;
  }
  EXPECT_EQ(ours, s.md5);
  EXPECT_EQ(parsed, 60);
  EXPECT_EQ(sink.requests, 0);
}

// The parse-only decoder gives every picture's size; it lends the codec no picture memory, so
// no pixels are made.
TEST_P(CifDecode, BitstreamParserGivesEverySize) {
  const CifStream s = MakeCifStream(GetParam());
  VideoBitstreamParser parser;
  ASSERT_TRUE(parser.Create());
  int pictures = 0;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
    ASSERT_TRUE(parser.CanAccept(f));
    int32_t w = -1, h = -1;
    bool error = true;
    ASSERT_TRUE(parser.Parse(f, &w, &h, &error)) << n;
    EXPECT_FALSE(error);
    const int type = s.nals[n][0] & 0x1F;
    if (type == 1 || type == 5) {
      ++pictures;
      EXPECT_EQ(w, 352) << n;
      EXPECT_EQ(h, 288) << n;
    }
  }
  EXPECT_EQ(pictures, 60);
  EXPECT_EQ(parser.Tracker().LastGood(), uint16_t(s.nals.size() - 1));
}

// ---- the video session's channels over the CIF stream ----

// The stream framed with element 3 (one unit per frame, numbered as CifFrame does, 400 ms of RTP
// time apart so the playout controller never holds a picture back), in FEC groups of eight
// media packets followed by two parity packets that python3-zfec computes.
// Units' packets in FEC groups of eight media packets followed by two parity packets that
// python3-zfec computes; `groups` gives, per group, the index of its first packet's unit.
std::vector<Bytes> WithZfecParity(const std::vector<Bytes>& media) {
  constexpr size_t kGroup = 8, kParity = 2;
  Bytes in;
  for (size_t at = 0; at < media.size(); at += kGroup) {
    const size_t k = std::min(kGroup, media.size() - at);
    in.push_back(uint8_t(k)), in.push_back(uint8_t(kParity));
    for (size_t i = 0; i < k; ++i) Put16(in, uint32_t(media[at + i].size())), in.insert(in.end(), media[at + i].begin(), media[at + i].end());
  }
  Bytes parity;
  EXPECT_EQ(RunZfec("packets", in, &parity), 0);
  std::vector<Bytes> out;
  size_t p = 0;
  for (size_t at = 0; at < media.size(); at += kGroup) {
    const size_t k = std::min(kGroup, media.size() - at);
    for (size_t i = 0; i < k; ++i) out.push_back(media[at + i]);
    for (size_t i = 0; i < kParity && p + 2 <= parity.size(); ++i) {
      const size_t n = size_t(parity[p]) << 8 | parity[p + 1];
      out.emplace_back(parity.begin() + long(p + 2), parity.begin() + long(p + 2 + n));
      p += 2 + n;
    }
  }
  EXPECT_EQ(p, parity.size());
  return out;
}

// The stream framed with element 3 (one unit per frame, numbered as CifFrame does, 400 ms of RTP
// time apart so the playout controller never holds a picture back), with zfec parity.
std::vector<Bytes> CifVideoPackets(const CifStream& s, uint32_t ssrc) {
  uint16_t seq = 64000;
  uint32_t ts = 90000;
  std::vector<Bytes> media;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
    for (Bytes& p : rxtest::VideoUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyFrame != 0, ssrc, &seq, ts)) {
      media.push_back(std::move(p));
    }
    ts += 36000;
  }
  return WithZfecParity(media);
}

class ChecksumVideoConsumer final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    std::lock_guard<std::mutex> g(mu);
    sums.push_back(VisibleI420Md5(frame));
    return PELAM_OK;
  }
  std::mutex mu;
  std::vector<std::string> sums;
};

class UnitLog final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo* info) override {
    std::lock_guard<std::mutex> g(mu);
    units.push_back(*info);
    return PELAM_OK;
  }
  std::mutex mu;
  std::vector<BitstreamFrameInfo> units;
};

// Every delivered picture is ffmpeg's picture of its access unit, with all packets and with 5 %
// of them dropped (FEC rebuilds most; frames whose reference is lost are not decoded); the parse
// channel's observer gets every good unit with its parsed size.
TEST_P(CifDecode, VideoChannelsFollowFfmpeg) {
  const CifStream s = MakeCifStream(GetParam());
  constexpr uint32_t kRecv = 0x0A0B0C0D, kParse = 0x01020304;
  const std::vector<Bytes> recvPackets = CifVideoPackets(s, kRecv), parsePackets = CifVideoPackets(s, kParse);
  // The picture index of each unit: slices count, parameter sets and SEI do not.
  std::map<uint16_t, size_t> pictureOf;
  for (size_t n = 0, pictures = 0; n < s.nals.size(); ++n) {
    const int type = s.nals[n][0] & 0x1F;
    if (type == 1 || type == 5) pictureOf[uint16_t(n)] = pictures++;
  }
  for (const double loss : {0.0, 0.05}) {
    SCOPED_TRACE(loss);
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    CTqnPtr<IVideoSession> session;
    ASSERT_EQ(CreateVideoSession(clock.get(), nullptr, session.Receive()), PELAM_OK);
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    CTqnPtr<IVideoRecvChannel> recv;
    CTqnPtr<IVideoParseChannel> parse;
    ASSERT_EQ(session->CreateRecvChannel(kRecv, 0, 0, 0, allocator.get(), recv.Receive()), PELAM_OK);
    ASSERT_EQ(session->CreateParseChannel(kParse, 0, 0, parse.Receive()), PELAM_OK);
    auto* consumer = new ChecksumVideoConsumer;
    consumer->AddRef();
    ASSERT_EQ(recv->Connect(consumer), PELAM_OK);
    UnitLog decoded, parsed;
    recv->SetBitstreamObserver(&decoded);
    parse->SetBitstreamObserver(&parsed);
    ASSERT_EQ(recv->SetFec(1, 110), PELAM_OK);
    ASSERT_EQ(parse->SetFec(1, 110), PELAM_OK);
    SetVideoChannelInlineTasksForTesting(true);
    std::mt19937 rng(147);
    std::bernoulli_distribution drop(loss);
    // The packet task runs on this thread; the decode thread finishes what it was given.
    auto* channel = static_cast<CVideoRecvChannel*>(recv.get());
    const auto decodeCatchesUp = [channel] {
      for (int i = 0; i < 2000 && channel->DecodeAttemptsForTesting() < channel->FramesQueuedForTesting(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return channel->DecodeAttemptsForTesting() == channel->FramesQueuedForTesting();
    };
    // Each packet waits until the frames before it are decoded, as a stream at its own pace
    // would: a backlog lets the channel skip deliveries to a busy consumer (by design), which on
    // a loaded machine would drop pictures this comparison needs.
    for (size_t i = 0; i < recvPackets.size(); ++i) {
      if (!drop(rng)) ASSERT_EQ(recv->ReceiveRtp(recvPackets[i].data(), uint32_t(recvPackets[i].size()), 0), PELAM_OK);
      if (!drop(rng)) ASSERT_EQ(parse->ReceiveRtp(parsePackets[i].data(), uint32_t(parsePackets[i].size())), PELAM_OK);
      ASSERT_TRUE(decodeCatchesUp());
    }
    SetVideoChannelInlineTasksForTesting(false);
    // The statistics give the visible size of the last picture, not its buffer's (the codec
    // may decode CIF into a frame with borders).
    VideoChannelStats stats{};
    ASSERT_EQ(recv->GetStats(&stats), PELAM_OK);
    EXPECT_EQ(stats.width, 352u);
    EXPECT_EQ(stats.height, 288u);
    recv->Disconnect();
    recv.Release();
    parse.Release();
    session.Release();
    std::vector<std::string> sums;
    {
      std::lock_guard<std::mutex> g(consumer->mu);
      sums = consumer->sums;
    }
    consumer->Release();
    std::lock_guard<std::mutex> g(decoded.mu);
    ASSERT_EQ(sums.size(), decoded.units.size());  // no picture skipped on the way out
    for (size_t i = 0; i < sums.size(); ++i) {
      const auto it = pictureOf.find(decoded.units[i].frameNumber);
      ASSERT_NE(it, pictureOf.end()) << i;
      EXPECT_EQ(sums[i], s.md5[it->second]) << "unit " << decoded.units[i].frameNumber;
    }
    if (loss == 0) {
      EXPECT_EQ(sums, s.md5);
      std::lock_guard<std::mutex> p(parsed.mu);
      EXPECT_EQ(parsed.units.size(), s.nals.size());
    } else {
      EXPECT_GE(sums.size(), 20u);  // FEC repairs most of the losses
    }
    std::lock_guard<std::mutex> p(parsed.mu);
    // Decoded and parsed units alike carry the visible size.
    for (const std::vector<BitstreamFrameInfo>* units : {&decoded.units, &parsed.units}) {
      for (const BitstreamFrameInfo& u : *units) {
        if (pictureOf.count(u.frameNumber) != 0) {
          EXPECT_EQ(u.width, 352u) << u.frameNumber;
          EXPECT_EQ(u.height, 288u) << u.frameNumber;
        }
      }
    }
  }
}

// The AS receive channel (element 4: parameter sets, SEI and IDR units of kind 2, P units with
// the IDR's number as key reference) and the AS-video receive channel (element 3) of an AS
// session over the CIF stream with zfec parity, one unit at a time: every delivered image is
// ffmpeg's picture of its access unit, with all packets and with 5 % of them dropped.
TEST_P(CifDecode, ASChannelsFollowFfmpeg) {
  const CifStream s = MakeCifStream(GetParam());
  constexpr uint32_t kSsrc = 4660;
  std::map<uint16_t, size_t> pictureOf;
  for (size_t n = 0, pictures = 0; n < s.nals.size(); ++n) {
    const int type = s.nals[n][0] & 0x1F;
    if (type == 1 || type == 5) pictureOf[uint16_t(n)] = pictures++;
  }
  // Per unit its packets (with the group's parity after the group's last media packet).
  std::vector<std::vector<Bytes>> asUnits, videoUnits;
  {
    uint16_t seq = 100;
    uint32_t ts = 90000;
    const std::vector<ASFrameInfo> frames = AsFrames(s);
    for (size_t n = 0; n < frames.size(); ++n) {
      const ASFrameInfo& f = frames[n];
      asUnits.push_back(rxtest::ASUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyRefNumber, f.kind, kSsrc,
                                              &seq, ts));
      ts += 90;  // 1 ms apart: pacing waits stay short
    }
    seq = 100;
    ts = 90000;
    for (size_t n = 0; n < s.nals.size(); ++n) {
      const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
      videoUnits.push_back(
          rxtest::VideoUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyFrame != 0, kSsrc, &seq, ts));
      ts += 90;
    }
  }
  // zfec parity per eight media packets, placed after the unit holding a group's last packet.
  const auto withParity = [](const std::vector<std::vector<Bytes>>& units) {
    std::vector<Bytes> media;
    std::vector<size_t> unitOf;
    for (size_t u = 0; u < units.size(); ++u) {
      for (const Bytes& p : units[u]) media.push_back(p), unitOf.push_back(u);
    }
    const std::vector<Bytes> all = WithZfecParity(media);
    std::vector<std::vector<Bytes>> out(units.size());
    size_t m = 0, last = 0;
    for (const Bytes& p : all) {
      if (RtpGetPayloadType(p.data()) == 110) {
        out[last].push_back(p);
      } else {
        last = unitOf[m++];
        out[last].push_back(p);
      }
    }
    return out;
  };
  const std::vector<std::vector<Bytes>> asPackets = withParity(asUnits), videoPackets = withParity(videoUnits);

  struct Numbers final : IBitstreamObserver_RealTime {
    HRESULT OnBitstream(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t, uint64_t,
                        const BitstreamFrameInfo* info) override {
      std::lock_guard<std::mutex> g(mu);
      numbers.push_back(info->frameNumber);
      return PELAM_OK;
    }
    std::mutex mu;
    std::vector<uint16_t> numbers;
  };
  SetASChannelInlineTasksForTesting(true);
  for (const bool video : {false, true}) {
    for (const double loss : {0.0, 0.05}) {
      SCOPED_TRACE(std::string(video ? "AS-video " : "AS ") + std::to_string(loss));
      IASSession* session = nullptr;
      ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
      IASRecvChannel* as = nullptr;
      IASVideoRecvChannel* asv = nullptr;
      if (video) {
        ASSERT_EQ(session->CreateVideoRecvChannel(kSsrc, 0, 0, 0, &asv), PELAM_OK);
      } else {
        ASSERT_EQ(session->CreateRecvChannel(kSsrc, 0, 0, 0, 0, &as), PELAM_OK);
      }
      auto* consumer = new ChecksumConsumer;
      consumer->AddRef();
      Numbers numbers;
      if (video) {
        asv->Connect(consumer);
        asv->SetBitstreamObserver(&numbers);
        asv->SetFec(1, 110);
        asv->SetAudioClock(0, 1000);  // ready at once
      } else {
        as->Connect(consumer);
        as->SetBitstreamObserver(&numbers);
        as->SetFec(1, 110);
      }
      const auto done = [&] {
        return video ? static_cast<CASVideoRecvChannel*>(asv)->RecordsDoneForTesting() ==
                           static_cast<CASVideoRecvChannel*>(asv)->RecordsQueuedForTesting()
                     : static_cast<CASRecvChannel*>(as)->RecordsDoneForTesting() ==
                           static_cast<CASRecvChannel*>(as)->RecordsQueuedForTesting();
      };
      std::mt19937 rng(147);
      std::bernoulli_distribution drop(loss);
      for (const std::vector<Bytes>& unit : video ? videoPackets : asPackets) {
        for (const Bytes& p : unit) {
          if (drop(rng)) continue;
          const HRESULT hr = video ? asv->ReceiveRtp(p.data(), uint32_t(p.size()), 0)
                                   : as->ReceiveRtp(p.data(), uint32_t(p.size()), 0);
          ASSERT_EQ(hr, PELAM_OK);
        }
        // One unit at a time: no backlog, so nothing is skipped on the way out.
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(done());
      }
      if (video) {
        asv->Disconnect();
        asv->Release();
      } else {
        as->Disconnect();
        as->Release();
      }
      session->Release();
      std::vector<std::string> sums;
      {
        std::lock_guard<std::mutex> g(consumer->mu);
        sums = consumer->sums;
      }
      consumer->Release();
      std::lock_guard<std::mutex> g(numbers.mu);
      // The AS receive channel tells its observer of every decoded unit, the AS-video channel of
      // every image it is about to deliver; slices only make images.
      std::vector<uint16_t> pictures;
      for (uint16_t n : numbers.numbers) {
        if (pictureOf.count(n) != 0) pictures.push_back(n);
      }
      ASSERT_EQ(sums.size(), pictures.size());
      for (size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(sums[i], s.md5[pictureOf[pictures[i]]]) << "unit " << pictures[i];
      }
      if (loss == 0) {
        EXPECT_EQ(sums, s.md5);
      } else {
        EXPECT_GT(sums.size(), 0u);
        RecordProperty(std::string(video ? "as_video" : "as") + "_images_with_loss", int(sums.size()));
      }
    }
  }
  SetASChannelInlineTasksForTesting(false);
}

#if defined(RECEIVE_GPU_SIM)
// The hardware path through the codec's simulated video decoder (simulation only: no GPU is
// used): whole access units (the hardware path takes over at an access unit holding the
// parameter sets and an IDR picture) decode into NV12 surfaces, which the decoder copies into
// accelerated frames of the surface's device. The Direct3D 11 frames hold ffmpeg's pictures;
// the Direct3D 9 ones are the renderer's A8R8G8B8 copies.
class HardwareDecode : public ::testing::TestWithParam<uint32_t> {
 protected:
  static plat::os::identity_t Windows10() {
    plat::os::identity_t id;
    id.version = {10, 0, 19045};
    id.reported = id.version;
    return id;
  }
  static plat::gpu::adapter_config Adapter() {
    plat::gpu::adapter_config a;
    a.desc.description = "Intel(R) UHD Graphics 620";  // a make the vendor check accepts
    a.desc.vendor_id = 0x8086;
    a.desc.device_id = 0x5917;
    a.desc.luid = 0x0000000100002345ull;
    a.monitors = {1};
    a.driver_version = (uint64_t{26} << 48) | (uint64_t{20} << 32) | (uint64_t{100} << 16) | 7323;
    return a;
  }
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    gpusim::install();
    plat::gpu::set_adapters_for_testing({Adapter()});
    ns_avc::UnloadHwDecodeLibraries();
    ns_avc::HwDecPool().ResetForTest();
    ns_avc::hvqCHwDecManager::SetPlatform(nullptr);
  }
  void TearDown() override {
    ns_avc::HwDecPool().ResetForTest();
    ns_avc::UnloadHwDecodeLibraries();
    gpusim::uninstall();
    plat::gpu::set_adapters_for_testing({});
    GetContent(0)->Uninit();
  }
  plat::os::scoped_identity os_{Windows10()};  // the pool's probe asks for more than 5.x
};

// The visible part of an NV12 texture as I420 bytes.
Bytes ReadNv12(plat::gpu::d3d11_texture2d* texture, const PelamRect& r) {
  namespace gpu = plat::gpu;
  gpu::d3d11_device* device = nullptr;
  texture->get_device(&device);
  gpu::d3d11_device_context* context = nullptr;
  device->get_immediate_context(&context);
  gpu::texture2d_desc td;
  texture->get_desc(&td);
  td.usage = gpu::d3d11_usage_staging;
  td.cpu_access_flags = gpu::d3d11_cpu_access_read;
  td.bind_flags = 0;
  td.misc_flags = 0;
  gpu::d3d11_texture2d* staging = nullptr;
  Bytes out;
  gpu::mapped_subresource m;
  if (!gpu::failed(device->create_texture2d(td, nullptr, &staging))) {
    context->copy_resource(staging, texture);
    if (!gpu::failed(context->map(staging, 0, gpu::d3d11_map_read, 0, &m))) {
      const auto* bits = static_cast<const uint8_t*>(m.data);
      const uint8_t* chroma = bits + size_t(td.height) * m.row_pitch;
      for (int32_t y = r.y; y < r.y + r.height; ++y) out.insert(out.end(), bits + y * m.row_pitch + r.x, bits + y * m.row_pitch + r.x + r.width);
      for (int c = 0; c < 2; ++c)
        for (int32_t y = r.y / 2; y < (r.y + r.height) / 2; ++y)
          for (int32_t x = r.x / 2; x < (r.x + r.width) / 2; ++x) out.push_back(chroma[y * m.row_pitch + 2 * x + c]);
      context->unmap(staging, 0);
    }
    staging->release();
  }
  context->release();
  device->release();
  return out;
}

TEST_P(HardwareDecode, AccessUnitsBecomeAcceleratedFrames) {
  const uint32_t kind = GetParam();
  const std::string in = tqn::test::tmp_path("hw.yuv"), out = tqn::test::tmp_path("hw.264"),
                    sums = tqn::test::tmp_path("hw.md5");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=640x360:rate=25", "-frames:v", "12", "-pix_fmt", "yuv420p", "-f",
                                    "rawvideo", in}),
            0);
  ASSERT_EQ(tqn::test::run_program({X264, "--quiet", "--bframes", "0", "--keyint", "6", "--scenecut", "0", "--profile",
                                    "baseline", "--input-res", "640x360", "--fps", "25", "-o", out, in}),
            0);
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", out, "-f", "framemd5", sums}), 0);
  std::vector<std::string> md5;
  {
    const std::string text = tqn::test::read_file(sums);
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && line[0] != '#') md5.push_back(line.substr(line.rfind(' ') + 1));
      at = end + 1;
    }
  }
  // Access units: the units up to and including each picture's slice, with start codes.
  std::vector<Bytes> aus(1);
  for (const Bytes& nal : rxtest::AnnexBUnits(tqn::test::read_bytes(out))) {
    aus.back().insert(aus.back().end(), {0, 0, 0, 1});
    aus.back().insert(aus.back().end(), nal.begin(), nal.end());
    const int type = nal[0] & 0x1F;
    if (type == 1 || type == 5) aus.emplace_back();
  }
  aus.pop_back();
  ASSERT_EQ(aus.size(), 12u);
  ASSERT_EQ(md5.size(), 12u);

  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  struct Sink final : CVideoDecoder::IVideoDecoderSink {
    void OnDecoderText(const char* text, uint32_t) override { texts.emplace_back(text); }
    void OnDecoderPath(int32_t path) override { paths.push_back(path); }
    std::vector<std::string> texts;
    std::vector<int32_t> paths;
  } sink;
  CVideoDecoder decoder;
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, &sink));
  ASSERT_TRUE(decoder.SetOutputKind(kind));
  // The codec takes parameter 19 as the adapter a described surface must live on.
  const uint64_t luid = Adapter().desc.luid;
  decoder.SetOutputSize(int32_t(luid & 0xFFFFFFFFu), int32_t(luid >> 32));
  std::vector<std::string> ours;
  for (size_t n = 0; n < aus.size(); ++n) {
    FrameDecodeInfo f;
    f.data = aus[n].data();
    f.length = uint32_t(aus[n].size());
    f.keyFrame = n % 6 == 0;
    f.referenceFrame = 1;
    f.frameNumber = uint16_t(n);
    f.refFrameNumber = f.keyFrame ? uint16_t(n) : uint16_t(n - 1);
    CVideoDecoder::Result r;
    const bool decoded = decoder.Decode(f, &r);
    CTqnPtr<IVideoFrame> software(r.frame);
    CTqnPtr<IVideoAccelFrame> accel(r.accelFrame);
    ASSERT_TRUE(decoded) << n;
    EXPECT_EQ(r.frame, nullptr) << n;
    ASSERT_NE(r.accelFrame, nullptr) << n;
    VideoFormat fmt{};
    PelamRect rect{};
    r.accelFrame->GetFormat(&fmt);
    r.accelFrame->GetRect(&rect);
    EXPECT_EQ(fmt.format, kind == 2 ? uint32_t(VIDEO_FORMAT_NV12) : uint32_t(VIDEO_FORMAT_BGRA32));
    EXPECT_EQ(rect, (PelamRect{0, 0, 640, 360}));
    if (kind == 2) {
      auto* impl = dynamic_cast<CVideoAccelFrame_D3d11*>(r.accelFrame);
      ASSERT_NE(impl, nullptr);
      const Bytes i420 = ReadNv12(impl->Texture(), rect);
      ours.push_back(Md5Hex(i420.data(), i420.size()));
    }
  }
  if (kind == 2) EXPECT_EQ(ours, md5);
  // The codec found the simulated device once and decoded every unit there.
  EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "[hwD-is]=0_0"), 1);
  EXPECT_EQ(std::count(sink.texts.begin(), sink.texts.end(), "[hwD-ws]=" + std::to_string(kind == 2 ? 32 : 16) + ",0_0"), 1);
  EXPECT_EQ(decoder.LentBuffers(), 0u);
  decoder.Uninit();
}

INSTANTIATE_TEST_SUITE_P(Devices, HardwareDecode, ::testing::Values(1u, 2u),
                         [](const auto& info) { return info.param == 2 ? "D3d11" : "D3d9"; });
#endif

// The share sender of the proxy's tests packetises in Python (tools/share/ds_packets.py): its
// packets equal this suite's packetiser byte for byte, FU-A fragments included.
TEST_P(CifDecode, PythonSenderPacketsEqualOurs) {
  const CifStream s = MakeCifStream(GetParam());
  const std::string tag = GetParam() ? "cabac" : "cavlc";
  const std::string out = tqn::test::tmp_path("ds_packets_" + tag + ".bin");
  // The stream again as Annex B with four-byte start codes.
  Bytes annexb;
  for (const Bytes& nal : s.nals) {
    annexb.insert(annexb.end(), {0, 0, 0, 1});
    annexb.insert(annexb.end(), nal.begin(), nal.end());
  }
  const std::string stream = tqn::test::tmp_path("ds_stream_" + tag + ".264");
  tqn::test::write_file(stream, annexb);
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", DS_PACKETS, stream, out}), 0);
  const Bytes theirs = tqn::test::read_bytes(out);
  std::vector<Bytes> python;
  for (size_t at = 0; at + 2 <= theirs.size();) {
    const size_t n = size_t(theirs[at]) << 8 | theirs[at + 1];
    ASSERT_LE(at + 2 + n, theirs.size());
    python.emplace_back(theirs.begin() + long(at + 2), theirs.begin() + long(at + 2 + n));
    at += 2 + n;
  }
  std::vector<Bytes> ours;
  uint16_t seq = 1000;
  size_t fragmented = 0;
  for (size_t n = 0; n < s.nals.size(); ++n) {
    const FrameDecodeInfo f = CifFrame(s.nals[n], uint16_t(n));
    const std::vector<Bytes> p =
        rxtest::DsUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyFrame != 0, &seq, uint32_t(90000 + 3000 * n));
    fragmented += p.size() > 1 ? 1 : 0;
    ours.insert(ours.end(), p.begin(), p.end());
  }
  EXPECT_GT(fragmented, 0u);
  ASSERT_EQ(python.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(python[i], ours[i]) << "packet " << i;
}

// The web-client lite renderer behind the AS receive channel over the CIF stream: each picture's
// tiles decode (djpeg) close to the picture the channel delivered; the high-quality re-sends
// within JPEG's tolerance.
TEST_P(CifDecode, WebClientRendererTilesTheASChannelsPictures) {
  const CifStream s = MakeCifStream(GetParam());
  constexpr uint32_t kSsrc = 4660;
  // Keeps a copy of each picture and passes it on to the renderer.
  class Keeper final : public CTqnUnknown, public IASInput {
   public:
    PELAM_DECLARE_TQN_UNKNOWN()
    explicit Keeper(IASInput* next) : next_(next) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
      return CTqnUnknown::QueryInterface(iid, ppv);
    }
    HRESULT DeliverCursor(uint32_t, const CursorImage*, const PelamSize*, const PelamPoint*, uint32_t) override {
      return PELAM_OK;
    }
    HRESULT Deliver(uint32_t id, const uint8_t* data, uint32_t length, const VideoFormat* format,
                    const PelamRect* visible, const PelamRect* changed, uint32_t count, const PelamPoint* space,
                    uint32_t time) override {
      {
        std::lock_guard<std::mutex> g(mu);
        last = webtest::Picture{format->format, format->width, format->height, Bytes(data, data + length)};
        ++pictures;
        result = next_->Deliver(id, data, length, format, visible, changed, count, space, time);
      }
      return result;
    }
    std::mutex mu;
    webtest::Picture last;
    int pictures = 0;
    HRESULT result = PELAM_OK;

   private:
    IASInput* next_;
  };
  webtest::RecordingCallback callback;
  CTqnPtr<ITqnUnknown> renderer;
  ASSERT_EQ(CreateASWebClientLiteRender(&callback, renderer.Receive()), PELAM_OK);
  CTqnPtr<IASInput> rendererInput;
  ASSERT_EQ(QueryInterfaceAs(renderer.get(), rendererInput.Receive()), PELAM_OK);
  auto* keeper = new Keeper(rendererInput.get());
  keeper->AddRef();

  SetASChannelInlineTasksForTesting(true);
  IASSession* session = nullptr;
  ASSERT_EQ(CreateASSession(nullptr, CModuleManager::Instance().Clock(), &session), PELAM_OK);
  IASRecvChannel* as = nullptr;
  ASSERT_EQ(session->CreateRecvChannel(kSsrc, 0, 0, 0, 0, &as), PELAM_OK);
  as->Connect(keeper);
  uint16_t seq = 100;
  uint32_t ts = 90000;
  const std::vector<ASFrameInfo> frames = AsFrames(s);
  int checkedPictures = 0, tiles = 0;
  std::vector<webtest::Tile> headers;
  for (size_t n = 0; n < frames.size(); ++n) {
    const ASFrameInfo& f = frames[n];
    for (const Bytes& p : rxtest::ASUnitPackets(s.nals[n], f.frameNumber, f.refFrameNumber, f.keyRefNumber, f.kind,
                                                kSsrc, &seq, ts)) {
      ASSERT_EQ(as->ReceiveRtp(p.data(), uint32_t(p.size()), 0), PELAM_OK);
    }
    ts += 90;
    auto* channel = static_cast<CASRecvChannel*>(as);
    for (int i = 0; i < 2000 && channel->RecordsDoneForTesting() != channel->RecordsQueuedForTesting(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> g(keeper->mu);
    EXPECT_EQ(keeper->result, PELAM_OK) << n;
    if (callback.tiles.empty()) continue;
    // Each level's header goes once; later tiles decode after it. Low-quality tiles of this busy
    // pattern only show that they are the right picture.
    std::vector<webtest::Tile> withHeaders(headers.begin(), headers.end());
    withHeaders.insert(withHeaders.end(), callback.tiles.begin(), callback.tiles.end());
    tiles += webtest::CheckTiles(withHeaders, keeper->last, 30, 12);
    for (const webtest::Tile& t : callback.tiles)
      if (t.info.type == kASWebTileHeader) headers.push_back(t);
    callback.tiles.clear();
    ++checkedPictures;
  }
  as->Disconnect();
  as->Release();
  session->Release();
  SetASChannelInlineTasksForTesting(false);
  EXPECT_EQ(keeper->pictures, 60);
  // The moving pattern changes every block of every picture: each goes whole at quality 40.
  EXPECT_EQ(checkedPictures, 60);
  EXPECT_EQ(tiles, 60);
  keeper->Release();
}

INSTANTIATE_TEST_SUITE_P(Entropy, CifDecode, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cabac" : "Cavlc"; });

}  // namespace
}  // namespace Pelam
