// The plain RTP receive channel against real senders over loopback UDP: ffmpeg's H.264
// packetiser (single NAL units and FU-A), GStreamer's (STAP-A), ffmpeg's and GStreamer's RFC 2190
// and RFC 4629 H.263 packetisers. Each clip goes through every unpacker its markers and time
// stamps allow and through the H.264 decoder in both modes or the outside module's stand-in, and
// every delivered picture is checked against ffmpeg's own decode of the same stream.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/receive/receive_test_support.h"
#include "media/receive/video_recv_channel2.h"
#include "media/send/rtp_rtcp.h"
#include "platform/module/module.h"
#include "platform/thread/thread.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/relay.h"

namespace Pelam {
namespace video_recv_channel2_peers_test_cases {
namespace {

using rxtest::Bytes;

constexpr uint32_t kSsrc = 0x5EED0148;
constexpr int kFrames = 60;

// A loopback UDP socket whose receive buffer holds a whole clip, so a sender that runs at full
// speed loses nothing before the test reads it.
class UdpCapture {
 public:
  UdpCapture() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = 64 << 20;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    sockaddr_in address = tqn::test::loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~UdpCapture() { ::close(fd_); }
  std::string Port() const { return std::to_string(port_); }
  uint16_t PortNumber() const { return port_; }
  int Fd() const { return fd_; }
  std::vector<Bytes> Drain() {
    std::vector<Bytes> out;
    uint8_t packet[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
      if (n <= 0) break;
      out.emplace_back(packet, packet + n);
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Runs a sender to its end (bounded by the clip's frame count) and gives what it sent.
std::vector<Bytes> Capture(const std::string& program, const std::function<std::vector<std::string>(const std::string&)>& args) {
  UdpCapture capture;
  tqn::test::peer_t sender(program, args(capture.Port()));
  EXPECT_TRUE(sender.started());
  EXPECT_TRUE(sender.wait_exit(120));
  EXPECT_EQ(sender.exit_status(), 0);
  return capture.Drain();
}

std::vector<std::string> FrameMd5s(const std::string& clip) {
  const std::string sums = clip + ".md5";
  EXPECT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", clip, "-f", "framemd5", sums}), 0);
  std::vector<std::string> out;
  const std::string text = tqn::test::read_file(sums);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(' ') + 1));
    at = end + 1;
  }
  return out;
}

// The visible part of an I420 picture, plane after plane.
Bytes VisibleI420(IVideoFrame* frame, uint32_t* width, uint32_t* height) {
  VideoFormat f{};
  PelamRect r{};
  uint8_t* data = nullptr;
  frame->GetFormat(&f);
  frame->GetRect(&r);
  frame->GetData(&data);
  if (r.width == 0 || r.height == 0) r = PelamRect{0, 0, int32_t(f.width), int32_t(f.height)};
  *width = uint32_t(r.width);
  *height = uint32_t(r.height);
  Bytes out;
  const uint8_t* planes[3] = {data, data + f.width * f.height, data + f.width * f.height * 5 / 4};
  for (int p = 0; p < 3; ++p) {
    const uint32_t shift = p == 0 ? 0 : 1, stride = f.width >> shift;
    for (int32_t y = r.y >> shift; y < (r.y + r.height) >> shift; ++y) {
      const uint8_t* row = planes[p] + size_t(y) * stride + (r.x >> shift);
      out.insert(out.end(), row, row + (r.width >> shift));
    }
  }
  return out;
}

double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Every delivered picture's visible bytes, size and checksum.
class PictureLog final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    uint32_t w = 0, h = 0;
    Bytes bytes = VisibleI420(frame, &w, &h);
    std::lock_guard<std::mutex> g(mu);
    sums.push_back(rxtest::Md5Hex(bytes.data(), bytes.size()));
    sizes.emplace_back(w, h);
    pictures.push_back(std::move(bytes));
    return PELAM_OK;
  }
  std::mutex mu;
  std::vector<std::string> sums;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  std::vector<Bytes> pictures;
};

class KeyRequests final : public IVideoRecvChannel2Observer_RealTime {
 public:
  HRESULT RequestKeyFrame() override {
    ++requests;
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
  std::atomic<int> requests{0};
};

// One sender's clip: what it sends and how its pictures are checked.
struct Clip {
  std::vector<Bytes> packets;
  uint8_t payloadType = 96;
  std::vector<uint32_t> codecKinds;
  std::vector<uint32_t> unpackerKinds;
  // Exact: ffmpeg's frame checksums; else ffmpeg's decode squared to the width (bilinear).
  std::vector<std::string> md5;
  std::vector<Bytes> squared;
  uint32_t squaredWidth = 0, height = 0;
};

class RecvChannel2Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::module::testing::substitute("kjw.dll", KJW_MODULE);
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession2(clock.get(), nullptr, session.Receive()), PELAM_OK);
    sessionObj = dynamic_cast<IVideoSession2Obj*>(session.get());
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    schedule = CModuleManager::Instance().AcquireTimeSchedule();
  }
  void TearDown() override {
    CModuleManager::Instance().ReleaseTimeSchedule(schedule);
    allocator.Release();
    session.Release();
    GetContent(0)->Uninit();
    plat::module::testing::reset();
  }

  // The clip through one channel: what it delivered and how many key frames it asked for.
  void Run(const Clip& clip, uint32_t unpackerKind, uint32_t codecKind, PictureLog* log, int* requests) {
    KeyRequests observer;
    CTqnPtr<IVideoRecvChannel2> channel;
    ASSERT_EQ(CVideoRecvChannel2Factory(kSsrc, int8_t(clip.payloadType), unpackerKind, codecKind, 0, &observer,
                                        schedule, allocator.get(), sessionObj, channel.Receive()),
              PELAM_OK);
    ASSERT_EQ(channel->Connect(log), PELAM_OK);
    auto* c = static_cast<CVideoRecvChannel2*>(channel.get());
    // H.263 and H.263+ (codec kinds 1 and 3) go to the outside module, H.264 to the codec; the
    // unpacker is the kind asked for (2: cut by time stamps).
    if (codecKind == 1 || codecKind == 3) {
      EXPECT_NE(dynamic_cast<CVideoDecoder2_H263*>(c->DecoderForTesting()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<CVideoDecoder2*>(c->DecoderForTesting()), nullptr);
    }
    if (unpackerKind == 2) EXPECT_NE(dynamic_cast<CVideoUnpacker2_NoMarker*>(c->UnpackerForTesting()), nullptr);
    uint32_t fed = 0;
    for (const Bytes& p : clip.packets) {
      const HRESULT hr = channel->ReceiveRtp(p.data(), uint32_t(p.size()), clock->GetTime());
      ASSERT_TRUE(hr == PELAM_OK || hr == PELAM_S_FALSE);  // the senders' RTCP is not ours
      if (hr == PELAM_OK) ++fed;
    }
    for (int i = 0; i < 6000; ++i) {
      if (c->PacketsUnpackedForTesting() == fed && c->FramesDoneForTesting() == c->FramesQueuedForTesting()) break;
      plat::thread::sleep_ms(5);
    }
    EXPECT_EQ(c->PacketsUnpackedForTesting(), fed);
    EXPECT_EQ(c->FramesDoneForTesting(), c->FramesQueuedForTesting());
    channel->Disconnect();
    channel.Release();
    *requests = observer.requests.load();
  }

  void Check(const char* name, const Clip& clip) {
    ASSERT_FALSE(clip.packets.empty()) << name;
    for (const uint32_t unpackerKind : clip.unpackerKinds) {
      for (const uint32_t codecKind : clip.codecKinds) {
        SCOPED_TRACE(std::string(name) + ", unpacker " + std::to_string(unpackerKind) + ", codec " +
                     std::to_string(codecKind));
        CTqnPtr<PictureLog> log;
        log.Attach(new PictureLog);
        log->AddRef();
        int requests = -1;
        Run(clip, unpackerKind, codecKind, log.get(), &requests);
        if (HasFatalFailure()) return;
        // Every frame complete: nothing asked for a key frame. The time-stamp unpacker knows
        // a frame is whole only from the next one's first packet: the last stays held.
        EXPECT_EQ(requests, 0);
        const size_t expected = unpackerKind == 2 ? kFrames - 1 : kFrames;
        std::lock_guard<std::mutex> g(log->mu);
        ASSERT_EQ(log->sums.size(), expected);
        if (!clip.md5.empty()) {
          EXPECT_EQ(log->sums, std::vector<std::string>(clip.md5.begin(), clip.md5.begin() + long(expected)));
          continue;
        }
        for (size_t i = 0; i < expected; ++i) {
          EXPECT_EQ(log->sizes[i], std::make_pair(clip.squaredWidth, clip.height)) << i;
          EXPECT_GE(Psnr(log->pictures[i], clip.squared[i]), 35.0) << i;
        }
      }
    }
  }

  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoSession2> session;
  IVideoSession2Obj* sessionObj = nullptr;
  CTqnPtr<IVideoFrameAllocator> allocator;
  ITimeSchedule* schedule = nullptr;
};

// ffmpeg's decode of a clip squared to width x height with the bilinear scaler, per picture.
std::vector<Bytes> SquaredReference(const std::string& clip, uint32_t width, uint32_t height) {
  const std::string raw = clip + ".squared.yuv";
  EXPECT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", clip, "-vf",
                                    "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear",
                                    "-f", "rawvideo", "-pix_fmt", "yuv420p", raw}),
            0);
  const Bytes all = tqn::test::read_bytes(raw);
  const size_t frame = size_t(width) * height * 3 / 2;
  std::vector<Bytes> out;
  for (size_t at = 0; at + frame <= all.size(); at += frame) out.emplace_back(all.begin() + long(at), all.begin() + long(at + frame));
  return out;
}

// A loopback UDP port nothing is bound to right now.
uint16_t FreeUdpPort() {
  UdpCapture probe;
  return probe.PortNumber();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A stream through the shared seeded relay (2 % loss, 5 % reordering, the first ten datagrams
// untouched so both bookkeepings start at the same first packet): the channel's receiver report
// has tshark's extended highest sequence number and cumulative loss of the packets it received,
// and the RTP toolkit's reference jitter over the same arrivals.
TEST_F(RecvChannel2Peers, ReceiverReportAgreesWithTsharkAndTheReference) {
  constexpr int kReportFrames = 150;
  UdpCapture server;
  const uint16_t relayPort = FreeUdpPort();
  tqn::test::udp_relay_t relay(relayPort, server.PortNumber(), 148, tqn::test::relay_impairment{0.02, 0, 0.05, 10});
  KeyRequests observer;
  CTqnPtr<IVideoRecvChannel2> channel;
  ASSERT_EQ(CVideoRecvChannel2Factory(kSsrc, 96, 0, 0, 0, &observer, schedule, allocator.get(), sessionObj,
                                      channel.Receive()),
            PELAM_OK);
  CTqnPtr<PictureLog> log;
  log.Attach(new PictureLog);
  log->AddRef();
  ASSERT_EQ(channel->Connect(log.get()), PELAM_OK);
  struct Arrival {
    uint32_t ms;
    Bytes packet;
  };
  std::vector<Arrival> arrivals;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    uint8_t packet[65536];
    while (!stop.load()) {
      pollfd p{server.Fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(server.Fd(), packet, sizeof packet, MSG_DONTWAIT);
      if (n <= 0) continue;
      const uint32_t now = clock->GetTime();
      if (channel->ReceiveRtp(packet, uint32_t(n), now) == PELAM_OK) arrivals.push_back({now, Bytes(packet, packet + n)});
    }
  });
  {
    // At the clip's own pace, so arrivals spread as a live stream's do.
    tqn::test::peer_t sender(FFMPEG, {"-v", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
                                      "testsrc=size=352x288:rate=30", "-frames:v", std::to_string(kReportFrames),
                                      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf", "0", "-g", "30", "-ssrc",
                                      std::to_string(int32_t(kSsrc)), "-pkt_size", "300", "-f", "rtp",
                                      "rtp://127.0.0.1:" + std::to_string(relayPort)});
    ASSERT_TRUE(sender.started());
    EXPECT_TRUE(sender.wait_exit(120));
  }
  plat::thread::sleep_ms(300);  // what the relay still holds
  stop = true;
  reader.join();
  ASSERT_GT(arrivals.size(), size_t(kReportFrames));
  EXPECT_GT(relay.dropped(), 0);
  RtcpReportBlock block{};
  ASSERT_TRUE(static_cast<CVideoRecvChannel2*>(channel.get())->GetReceiverReport(&block));
  EXPECT_EQ(block.ssrc, kSsrc);
  const int32_t lost = static_cast<int32_t>(block.lost) >> 8;

  // The reference over the same arrivals.
  std::string in;
  for (const Arrival& a : arrivals) {
    in += "p " + std::to_string(a.ms) + " " + std::to_string(RtpGetSequence(a.packet.data())) + " " +
          std::to_string(RtpGetTimestamp(a.packet.data())) + "\n";
  }
  in += "r\n";
  const std::string statsIn = tqn::test::tmp_path("recv2_arrivals.txt"), statsOut = tqn::test::tmp_path("recv2_stats.txt");
  tqn::test::write_file(statsIn, in);
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", RTP_PEER, "stats", statsIn}, statsOut), 0);
  const std::vector<std::string> lines = Lines(tqn::test::read_file(statsOut));
  ASSERT_FALSE(lines.empty());
  std::istringstream report(lines.back());
  std::string word;
  uint32_t highest = 0, fraction = 0, jitter = 0;
  int32_t referenceLost = 0;
  report >> word >> highest >> referenceLost >> fraction >> jitter;
  ASSERT_EQ(word, "report");
  EXPECT_EQ(block.jitter, jitter);
  EXPECT_EQ(block.highestSeq, highest);
  EXPECT_EQ(lost, referenceLost);
  EXPECT_EQ(block.lost & 0xFF, fraction);

  // tshark over a capture of what the channel took.
  std::string dump;
  for (const Arrival& a : arrivals) {
    dump += "000000";
    char hex[4];
    for (const uint8_t b : a.packet) std::snprintf(hex, sizeof hex, " %02x", b), dump += hex;
    dump += "\n";
  }
  const std::string text = tqn::test::tmp_path("recv2_rr.txt"), pcap = tqn::test::tmp_path("recv2_rr.pcap");
  tqn::test::write_file(text, dump);
  ASSERT_EQ(tqn::test::run_program({TEXT2PCAP, "-q", "-u", "5004,5004", text, pcap}), 0);
  const std::string streams = tqn::test::tmp_path("recv2_streams.txt"), seqs = tqn::test::tmp_path("recv2_seqs.txt");
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", pcap, "-d", "udp.port==5004,rtp", "-q", "-z", "rtp,streams"}, streams),
            0);
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", pcap, "-d", "udp.port==5004,rtp", "-T", "fields", "-e", "rtp.extseq"},
                                   seqs),
            0);
  // The stream's line: ... SSRC, payload, packets, "lost (share%)" ...
  int sharkPackets = -1, sharkLost = -1;
  for (const std::string& line : Lines(tqn::test::read_file(streams))) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    for (size_t i = 0; i + 2 < w.size(); ++i) {
      if (w[i].rfind("RTPType-", 0) == 0 || w[i] == "H264") {
        sharkPackets = std::stoi(w[i + 1]);
        sharkLost = std::stoi(w[i + 2]);
      }
    }
  }
  EXPECT_EQ(sharkPackets, int(arrivals.size()));
  EXPECT_EQ(lost, sharkLost);
  // Wireshark numbers the extended sequence from 65536 (its first packet's cycle).
  uint32_t sharkHighest = 0;
  for (const std::string& line : Lines(tqn::test::read_file(seqs))) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      sharkHighest = std::max<uint32_t>(sharkHighest, uint32_t(std::stoul(line)) - 65536u);
    }
  }
  EXPECT_EQ(block.highestSeq, sharkHighest);

  channel->Disconnect();
  channel.Release();
  std::lock_guard<std::mutex> g(log->mu);
  EXPECT_LE(log->sums.size(), size_t(kReportFrames));
  EXPECT_GT(observer.requests.load(), 0);  // frames lost to the relay ask for key frames
}

// A 60-frame CIF H.264 clip (x264 through ffmpeg, no B-frames), written once a process.
const std::string& H264Clip() {
  static const std::string clip = [] {
    const std::string path = tqn::test::tmp_path("recv2_cif.264");
    EXPECT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=352x288:rate=30", "-frames:v", std::to_string(kFrames), "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "30", "-f", "h264", path}),
              0);
    return path;
  }();
  return clip;
}

TEST_F(RecvChannel2Peers, FfmpegH264SingleNalAndFuA) {
  Clip clip;
  const std::string& file = H264Clip();
  clip.packets = Capture(FFMPEG, [&](const std::string& port) {
    return std::vector<std::string>{"-v", "error", "-nostdin", "-r", "30", "-i", file, "-c:v", "copy", "-ssrc",
                                    std::to_string(int32_t(kSsrc)), "-pkt_size", "400", "-f", "rtp",
                                    "rtp://127.0.0.1:" + port};
  });
  int fuA = 0, single = 0;
  for (const Bytes& p : clip.packets) {
    if (!RtpIsValid(uint32_t(p.size()), p.data()) || RtpGetPayloadType(p.data()) != 96) continue;
    const int type = p[12] & 0x1F;
    fuA += type == 28;
    single += type >= 1 && type <= 23;
  }
  EXPECT_GT(fuA, 0);
  EXPECT_GT(single, 0);  // (the parameter sets come aggregated)
  clip.codecKinds = {0, 2};
  clip.unpackerKinds = {0, 1, 2};
  clip.md5 = FrameMd5s(file);
  ASSERT_EQ(clip.md5.size(), size_t(kFrames));
  Check("ffmpeg H.264", clip);
}

TEST_F(RecvChannel2Peers, GStreamerH264StapA) {
  Clip clip;
  const std::string& file = H264Clip();
  clip.packets = Capture(GST_LAUNCH, [&](const std::string& port) {
    return std::vector<std::string>{"-q", "filesrc", "location=" + file, "!", "h264parse", "!", "rtph264pay",
                                    "aggregate-mode=zero-latency", "pt=96", "ssrc=" + std::to_string(kSsrc), "!",
                                    "udpsink", "host=127.0.0.1", "port=" + port, "sync=false"};
  });
  int stapA = 0;
  for (const Bytes& p : clip.packets) stapA += (p[12] & 0x1F) == 24;
  EXPECT_GT(stapA, 0);
  clip.codecKinds = {0, 2};
  clip.unpackerKinds = {1};  // from a file GStreamer stamps every packet alike: markers only
  clip.md5 = FrameMd5s(file);
  Check("GStreamer H.264", clip);
}

// Non-square pixels: a 720x576 clip at 16:15 (a smooth source, so scalers agree closely) is
// shown 768 wide, within 35 dB of ffmpeg's bilinear squaring of its own decode.
TEST_F(RecvChannel2Peers, NonSquarePixelsAreSquared) {
  constexpr int kSarFrames = 10;
  const std::string file = tqn::test::tmp_path("recv2_sar.264");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "gradients=size=720x576:rate=25:speed=0.05", "-frames:v",
                                    std::to_string(kSarFrames), "-vf", "setsar=16/15", "-pix_fmt", "yuv420p", "-c:v",
                                    "libx264", "-bf", "0", "-f", "h264", file}),
            0);
  Clip clip;
  clip.packets = Capture(FFMPEG, [&](const std::string& port) {
    return std::vector<std::string>{"-v", "error", "-nostdin", "-r", "25", "-i", file, "-c:v", "copy", "-ssrc",
                                    std::to_string(int32_t(kSsrc)), "-f", "rtp", "rtp://127.0.0.1:" + port};
  });
  const std::vector<Bytes> squared = SquaredReference(file, 768, 576);
  ASSERT_EQ(squared.size(), size_t(kSarFrames));
  for (const uint32_t codecKind : {0u, 2u}) {
    SCOPED_TRACE(codecKind);
    CTqnPtr<PictureLog> log;
    log.Attach(new PictureLog);
    log->AddRef();
    int requests = -1;
    Run(clip, 0, codecKind, log.get(), &requests);
    EXPECT_EQ(requests, 0);
    std::lock_guard<std::mutex> g(log->mu);
    ASSERT_EQ(log->pictures.size(), size_t(kSarFrames));
    for (size_t i = 0; i < squared.size(); ++i) {
      EXPECT_EQ(log->sizes[i], std::make_pair(768u, 576u)) << i;
      EXPECT_GE(Psnr(log->pictures[i], squared[i]), 35.0) << i;
    }
  }
}

// H.263 at CIF has 12:11 pixels: the channel shows 384 x 288.
struct H263Case {
  const char* name;
  const char* codec;     // ffmpeg's encoder
  bool gstreamer;        // GStreamer packetises the raw clip ffmpeg wrote
  const char* payloader;
  uint32_t codecKind;
};

class H263Senders : public RecvChannel2Peers, public ::testing::WithParamInterface<H263Case> {};

TEST_P(H263Senders, PicturesFollowFfmpegSquared) {
  const H263Case& c = GetParam();
  const std::string file = tqn::test::tmp_path(std::string("recv2_") + c.codec + ".h263");
  const std::vector<std::string> encode = {"-frames:v", std::to_string(kFrames), "-c:v", c.codec, "-g", "30",
                                           "-qscale:v", "4"};
  Clip clip;
  if (c.gstreamer) {
    std::vector<std::string> argv = {FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=30"};
    argv.insert(argv.end(), encode.begin(), encode.end());
    argv.insert(argv.end(), {"-f", "h263", file});
    ASSERT_EQ(tqn::test::run_program(argv), 0);
    // The payloader for RFC 2190 takes only caps that name the H.263 version, which the parser
    // leaves out.
    clip.packets = Capture(GST_LAUNCH, [&](const std::string& port) {
      return std::vector<std::string>{"-q", "filesrc", "location=" + file, "!", "h263parse", "!",
                                      "video/x-h263,variant=itu,h263version=h263", "!", c.payloader,
                                      "ssrc=" + std::to_string(kSsrc), "!", "udpsink", "host=127.0.0.1",
                                      "port=" + port, "sync=false"};
    });
  } else {
    // The same encode twice: once sent, once written for the reference (a constant quantiser
    // keeps the two equal).
    clip.packets = Capture(FFMPEG, [&](const std::string& port) {
      std::vector<std::string> argv = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=352x288:rate=30", "-map", "0"};
      argv.insert(argv.end(), encode.begin(), encode.end());
      if (c.codecKind == 1) argv.insert(argv.end(), {"-rtpflags", "rfc2190"});
      argv.insert(argv.end(), {"-ssrc", std::to_string(int32_t(kSsrc)), "-f", "rtp", "rtp://127.0.0.1:" + port,
                               "-map", "0"});
      argv.insert(argv.end(), encode.begin(), encode.end());
      argv.insert(argv.end(), {"-f", "h263", file});
      return argv;
    });
  }
  ASSERT_FALSE(clip.packets.empty());
  clip.payloadType = RtpGetPayloadType(clip.packets.front().data());
  EXPECT_EQ(clip.payloadType, c.codecKind == 1 ? 34 : 96);
  clip.codecKinds = {c.codecKind};
  // From a file GStreamer stamps every packet alike: there only the markers cut frames.
  clip.unpackerKinds = c.gstreamer ? std::vector<uint32_t>{1} : std::vector<uint32_t>{0, 1, 2};
  clip.squaredWidth = 384;
  clip.height = 288;
  clip.squared = SquaredReference(file, 384, 288);
  ASSERT_EQ(clip.squared.size(), size_t(kFrames));
  Check(c.name, clip);
}

INSTANTIATE_TEST_SUITE_P(Senders, H263Senders,
                         ::testing::Values(H263Case{"ffmpeg RFC 2190", "h263", false, "", 1},
                                           H263Case{"ffmpeg RFC 4629", "h263p", false, "", 3},
                                           H263Case{"GStreamer RFC 2190", "h263", true, "rtph263pay", 1},
                                           H263Case{"GStreamer RFC 4629", "h263", true, "rtph263ppay", 3}),
                         [](const ::testing::TestParamInfo<H263Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace video_recv_channel2_peers_test_cases
}  // namespace Pelam
