// The video packets against real tools: the real encoder's NAL units through the packetiser and
// the FEC sender into a capture file (media and FEC on two UDP ports), which tshark dissects as
// RTP with the one-byte extension and H.264, and whose media packets GStreamer's depayloader
// turns back into a stream that ffmpeg decodes to the same frames as the encoder's own. The same
// for the send channels: the first channel's media and FEC packets as tshark reads their
// extension values, its parity as python3-zfec computes it and its media packets through
// GStreamer and ffmpeg to the encoder's own pictures; the second channel's video and content
// streams through GStreamer and ffmpeg with every frame present; the share-video and
// desktop-share channels' packets as tshark reads their extension and their parity as
// python3-zfec computes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/ds_send_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/send_zfec_check.h"
#include "media/send/share_video_send_channel.h"
#include "media/send/video_encoders.h"
#include "media/send/video_fec.h"
#include "media/send/video_packetizer.h"
#include "media/send/video_send_channels.h"
#include "media/share/as_session.h"
#include "platform/thread/thread.h"
#include "media/tests/picture_test_support.h"
#include "tools/testing/files.h"
#include "tools/testing/pcap.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

constexpr uint16_t kMediaPort = 5004, kFecPort = 5006;

std::vector<std::string> Lines(const std::string& path) {
  const auto bytes = tqn::test::read_bytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Only the frames' checksums of ffmpeg's framemd5 output.
std::vector<std::string> FrameSums(const std::string& path) {
  std::vector<std::string> sums;
  for (const std::string& line : Lines(path)) {
    if (line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
  }
  return sums;
}

TEST(SendPeersTest, PacketsDissectDepayloadAndDecode) {
  constexpr uint32_t kW = 352, kH = 288, kFrames = 12;
  CVideoEncoder2 encoder;
  ASSERT_TRUE(encoder.Open(0, nullptr));
  EncodeParamRecord record;
  record.common.source_frame_rate = record.common.max_frame_rate = 30;
  record.common.connect_mode = 2;
  record.common.source_level = 1;
  record.common.preproc_level = 2;
  record.common.spatial_layer_num = 1;
  hvqEncSpatialParam& layer = record.layers[0];
  layer.target_width = kW;
  layer.target_height = kH;
  layer.frame_rate = 30;
  layer.profile_idx = 0;  // Baseline: CAVLC
  layer.entropy_coding_mode = 1;
  layer.level_idx = -1;
  layer.temporal_layer_num = 1;
  layer.fixqp = 30;
  layer.qos_level = 2;
  layer.complexity_level = 2;
  layer.ref_frame_num = 1;
  layer.single_ref_used = 1;
  encoder.SetParams(record);
  ASSERT_EQ(encoder.LayerCount(), 1);

  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  VideoRtpPacketizer packetizer;
  packetizer.Init(0x0BADCAFE, 40000, 3);
  VideoFecSender fec;
  fec.OnRemoteRequest(0, 300);
  CSimpleBufferPoolMostSharing pool(16);
  tqn::test::pcap_writer pcap;
  std::vector<uint8_t> own_stream;
  uint32_t media_packets = 0, fragments = 0, parity_packets = 0, coded = 0;
  for (uint32_t n = 0; n < kFrames; ++n) {
    CTqnPtr<IVideoFrame> frame;
    frame.Attach(testing::MakeFrame(allocator.get(), testing::SmoothI420(kW, kH, int(n) * 4), {1, 0, kW, kH}));
    uint32_t count = 0;
    VideoNalLayer layers[5];
    ASSERT_TRUE(encoder.Encode(frame.get(), &count, layers)) << n;
    coded += count != 0 ? 1 : 0;  // the encoder keeps to its frame rate: pictures come faster here
    for (uint32_t l = 0; l < count; ++l) {
      std::vector<CSimpleBuffer*> list;
      for (uint32_t k = 0; k < layers[l].nal_count; ++k) {
        const uint8_t* nal = layers[l].nal_data[k];
        uint32_t length = layers[l].nal_lengths[k];
        // The items may keep their start code's zero bytes at the end of the previous unit.
        while (length > 0 && nal[length - 1] == 0) --length;
        own_stream.insert(own_stream.end(), {0, 0, 0, 1});
        own_stream.insert(own_stream.end(), nal, nal + length);
        VideoPacketFrame f;
        f.timestamp = 90000 + n * 3000;
        f.key_frame = layers[l].key_frame;
        f.frame_number = uint16_t(n);
        f.has_fec_level = true;
        f.fec_level = 1;
        f.protect = true;
        const uint8_t nibbles[2] = {0, 7};
        f.priorities = nibbles;
        f.priority_count = 2;
        const size_t first = list.size();
        ASSERT_TRUE(packetizer.Packetize(nal, length, f, &pool, &list));
        const size_t made = list.size() - first;
        fragments += made > 1 ? uint32_t(made) : 0;
        media_packets += uint32_t(made);
        uint32_t bytes = 0;
        const size_t before = list.size();
        fec.Build(list, first, 0xFF, &pool, &list, &bytes);
        parity_packets += uint32_t(list.size() - before);
        for (size_t i = first; i < list.size(); ++i) {
          pcap.add(i < before ? kMediaPort : kFecPort, list[i]->Data(), list[i]->Length());
        }
      }
      for (CSimpleBuffer* b : list) b->Release();
    }
  }
  ASSERT_GT(fragments, 0u) << "the key frame should need FU-A";
  ASSERT_GT(parity_packets, 0u);
  const std::string capture = tqn::test::tmp_path("video.pcap"), own = tqn::test::tmp_path("own.h264");
  ASSERT_TRUE(tqn::test::write_file(capture, pcap.bytes()));
  ASSERT_TRUE(tqn::test::write_file(own, own_stream));

  // tshark: every media packet RTP with the one-byte extension and elements 1, 3, 5 and 7;
  // H.264 single units and FU-A without a malformed mark; the FEC port's packets payload 110.
  const std::string dissected = tqn::test::tmp_path("tshark.txt");
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", capture, "-d", "udp.port==5004,rtp", "-d", "udp.port==5006,rtp",
                                    "-d", "rtp.pt==98,h264", "-T", "fields", "-E", "separator=|", "-e",
                                    "udp.dstport", "-e", "rtp.p_type", "-e", "rtp.ext.profile", "-e",
                                    "rtp.ext.rfc5285.id", "-e", "h264.nal_unit_hdr", "-e", "_ws.malformed"},
                                   dissected),
            0);
  uint32_t media_seen = 0, fec_seen = 0, fu_seen = 0;
  for (const std::string& line : Lines(dissected)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, '|');) f.push_back(field);
    f.resize(6);
    // tshark reads the payload of an SEI unit without taking out its emulation-prevention bytes,
    // so the codec's user-data SEI runs short there; every other unit must dissect cleanly.
    EXPECT_TRUE(f[5].empty() || f[4] == "6") << line;
    EXPECT_EQ(f[2], "0xbede") << line;
    if (f[0] == "5004") {
      ++media_seen;
      EXPECT_EQ(f[1], "98") << line;
      EXPECT_EQ(f[3], "1,3,5,7") << line;
      EXPECT_FALSE(f[4].empty()) << line;
      if (f[4] == "28") ++fu_seen;
    } else {
      ++fec_seen;
      EXPECT_EQ(f[1], "110") << line;
    }
  }
  EXPECT_EQ(media_seen, media_packets);
  EXPECT_EQ(fec_seen, parity_packets);
  EXPECT_EQ(fu_seen, fragments);

  // GStreamer depayloads the media port's packets from the file; ffmpeg decodes both streams.
  const std::string depayloaded = tqn::test::tmp_path("depay.h264");
  ASSERT_EQ(tqn::test::run_program({GST_LAUNCH, "-q", "filesrc", "location=" + capture, "!", "pcapparse",
                                    "dst-port=5004", "!",
                                    "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=98",
                                    "!", "rtph264depay", "!", "h264parse", "!",
                                    "video/x-h264,stream-format=byte-stream", "!", "filesink",
                                    "location=" + depayloaded}),
            0);
  const std::string sums_depay = tqn::test::tmp_path("depay.md5"), sums_own = tqn::test::tmp_path("own.md5");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", depayloaded, "-f", "framemd5", "-"}, sums_depay), 0);
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", own, "-f", "framemd5", "-"}, sums_own), 0);
  const auto own_sums = FrameSums(sums_own);
  EXPECT_GE(coded, 2u);
  EXPECT_EQ(own_sums.size(), coded);
  EXPECT_EQ(FrameSums(sums_depay), own_sums);
}

// The second channel's transport: every RTP packet into the capture file, with the frame
// boundaries (marker) and whether each frame starts with an IDR unit.
class CaptureTransport final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    pcap.add(kMediaPort, data, length);
    const uint8_t* payload = RtpGetPayload(data);
    const uint8_t type = (payload[0] & 0x1F) == 28 ? (payload[1] & 0x1F) : (payload[0] & 0x1F);
    idr = idr || type == 5;
    if (RtpGetMarker(data)) {
      frames.push_back(idr);
      idr = false;
    }
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
  size_t Frames() {
    std::lock_guard<std::mutex> g(mu);
    return frames.size();
  }
  std::mutex mu;
  tqn::test::pcap_writer pcap;
  std::vector<bool> frames;  // per frame: has an IDR unit
  bool idr = false;
};

TEST(SendPeersTest, SecondChannelVideoAndContentDecodeWithEveryFrame) {
  constexpr uint8_t kPayloadType = 109;
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  CaptureTransport transport;
  CTqnPtr<IVideoSession2> session;
  ASSERT_EQ(CreateVideoSession2(clock.get(), &transport, session.Receive()), PELAM_OK);
  CTqnPtr<IVideoSendChannel2> send;
  ASSERT_EQ(session->CreateSendChannel(0x2BADF00D, kPayloadType, 0, 0, send.Receive()), PELAM_OK);
  auto* channel = static_cast<CVideoSendChannel2*>(send.get());
  H241Capabilities caps;
  caps.profile = 0x40;  // Baseline
  caps.level = 36;      // level 1.3: CIF
  ASSERT_EQ(send->SetCapabilities(&caps), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);

  // Video, content, video again: each switch must start with a key frame.
  struct Phase {
    uint32_t flags;
    uint32_t pictures;
    uint32_t gap_ms;
  };
  std::vector<size_t> switch_at;
  uint32_t n = 0;
  for (const Phase& phase : std::vector<Phase>{{0, 12, 34}, {1, 6, 210}, {0, 8, 34}}) {
    switch_at.push_back(transport.Frames());
    for (uint32_t i = 0; i < phase.pictures; ++i, ++n) {
      CTqnPtr<IVideoFrame> frame;
      frame.Attach(testing::MakeFrame(allocator.get(), testing::SmoothI420(640, 360, int(n) * 5), {1, 0, 640, 360}));
      const VideoFrameExtraInfo info{30.0f, phase.flags};
      const uint32_t before = channel->FramesProcessedForTesting();
      ASSERT_EQ(send->Receive(frame.get(), clock->GetTime(), &info), PELAM_OK);
      for (int k = 0; k < 3000 && channel->FramesProcessedForTesting() == before; ++k) plat::thread::sleep_ms(1);
      ASSERT_EQ(channel->LastResultForTesting(), PELAM_OK) << n;
      plat::thread::sleep_ms(phase.gap_ms);
    }
  }
  send.Release();
  const std::vector<bool> frames = transport.frames;
  std::printf("second channel: %zu frames sent, switches at %zu, %zu, %zu\n", frames.size(), switch_at[0],
              switch_at[1], switch_at[2]);
  ASSERT_GE(frames.size(), 12u);
  for (size_t at : switch_at) {
    ASSERT_LT(at, frames.size());
    EXPECT_TRUE(frames[at]) << "the frame after a switch at " << at << " is a key frame";
  }

  const std::string capture = tqn::test::tmp_path("video2.pcap");
  ASSERT_TRUE(tqn::test::write_file(capture, transport.pcap.bytes()));
  const std::string depayloaded = tqn::test::tmp_path("video2.h264");
  ASSERT_EQ(tqn::test::run_program({GST_LAUNCH, "-q", "filesrc", "location=" + capture, "!", "pcapparse",
                                    "dst-port=5004", "!",
                                    "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=" +
                                        std::to_string(kPayloadType),
                                    "!", "rtph264depay", "!", "h264parse", "!",
                                    "video/x-h264,stream-format=byte-stream", "!", "filesink",
                                    "location=" + depayloaded}),
            0);
  const std::string sums = tqn::test::tmp_path("video2.md5");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", depayloaded, "-f", "framemd5", "-"}, sums), 0);
  EXPECT_EQ(FrameSums(sums).size(), frames.size());
}

// The first channel's transport: media and FEC packets into the capture file on their ports.
class SplitCapture final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    const bool media = RtpGetPayloadType(data) == kVideoPayloadType;
    pcap.add(media ? kMediaPort : kFecPort, data, length);
    (media ? media_packets : parity_packets) += 1;
    (media ? media_list : parity_list).emplace_back(data, data + length);
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
  std::mutex mu;
  tqn::test::pcap_writer pcap;
  uint32_t media_packets = 0, parity_packets = 0;
  std::vector<std::vector<uint8_t>> media_list, parity_list;
};

class OwnUnits final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo*) override {
    bytes.insert(bytes.end(), data, data + length);
    ++units;
    return PELAM_OK;
  }
  std::vector<uint8_t> bytes;
  uint32_t units = 0;
};

TEST(SendPeersTest, FirstChannelPacketsDissectParityIsZfecsAndFramesDepayload) {
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  SplitCapture transport;
  CTqnPtr<IVideoSession> session;
  ASSERT_EQ(CreateVideoSession(clock.get(), &transport, session.Receive()), PELAM_OK);
  CTqnPtr<IVideoSendChannel> send;
  ASSERT_EQ(session->CreateSendChannel(0x0BADCAFE, 3, 0, 0, send.Receive()), PELAM_OK);
  auto* channel = static_cast<CVideoSendChannel*>(send.get());
  OwnUnits own;
  ASSERT_EQ(send->SetBitstreamObserver(&own), PELAM_OK);
  ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
  EncodeLevel level{};
  level.layers = 1;
  level.width[0] = 320;
  level.height[0] = 192;
  level.max_fps[0] = 30.0f;
  level.bitrate[0] = level.bitrate2[0] = level.bitrate3[0] = 800000;
  level.temporal[0] = 3;
  EncodeSessionSettings settings;
  settings.requested_width = 320;
  settings.requested_height = 192;
  ASSERT_EQ(send->SetLevels(&level, 1, &settings), PELAM_OK);
  ASSERT_EQ(send->SetBandwidth(2000000, 60), PELAM_OK);
  ASSERT_EQ(send->SetMaxLevel(0), PELAM_OK);
  const VideoReceiverInfo receivers[2] = {{320, 192, 30.0f, 0}, {320, 192, 15.0f, 0}};
  ASSERT_EQ(send->SetReceivers(receivers, 2), PELAM_OK);
  CTqnPtr<IVideoFrameAllocator> allocator;
  ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  for (uint32_t n = 0; n < 24; ++n) {
    CTqnPtr<IVideoFrame> frame;
    frame.Attach(testing::MakeFrame(allocator.get(), testing::SmoothI420(320, 192, int(n) * 4), {1, 0, 320, 192},
                                    {0, 0, 0, 0}, 90));
    const VideoFrameExtraInfo info{30.0f, 0};
    ASSERT_EQ(send->Receive(frame.get(), clock->GetTime(), &info), PELAM_OK);
    for (int k = 0; k < 3000 && channel->FramesProcessedForTesting() <= n; ++k) plat::thread::sleep_ms(1);
    ASSERT_EQ(channel->LastResultForTesting(), PELAM_OK) << n;
    plat::thread::sleep_ms(34);
  }
  uint64_t sent = 0, dropped = 0;
  ASSERT_EQ(send->GetStatistics(&sent, &dropped), PELAM_OK);
  EXPECT_EQ(dropped, 0u) << "the budget let every frame go: the media packets hold the whole stream";
  send.Release();
  ASSERT_GE(own.units, 12u);
  ASSERT_GT(transport.parity_packets, 0u);

  const std::string capture = tqn::test::tmp_path("channel.pcap"), own_file = tqn::test::tmp_path("channel_own.264");
  ASSERT_TRUE(tqn::test::write_file(capture, transport.pcap.bytes()));
  ASSERT_TRUE(tqn::test::write_file(own_file, own.bytes));
  // Every media packet: the extension with elements 1, 3, 5 and 7, two receivers' nibbles, the
  // rotation code 1 of a 90-degree picture and the stream byte; every FEC packet payload 110.
  const std::string dissected = tqn::test::tmp_path("channel_tshark.txt");
  ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", capture, "-d", "udp.port==5004,rtp", "-d", "udp.port==5006,rtp",
                                    "-d", "rtp.pt==98,h264", "-T", "fields", "-E", "separator=|", "-e",
                                    "udp.dstport", "-e", "rtp.p_type", "-e", "rtp.ext.profile", "-e",
                                    "rtp.ext.rfc5285.id", "-e", "rtp.ext.rfc5285.data", "-e", "h264.nal_unit_hdr",
                                    "-e", "_ws.malformed"},
                                   dissected),
            0);
  uint32_t media_seen = 0, fec_seen = 0;
  for (const std::string& line : Lines(dissected)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string field; std::getline(s, field, '|');) f.push_back(field);
    f.resize(7);
    EXPECT_TRUE(f[6].empty() || f[5] == "6") << line;
    EXPECT_EQ(f[2], "0xbede") << line;
    if (f[0] == "5004") {
      ++media_seen;
      EXPECT_EQ(f[1], "98") << line;
      // A payload is a NAL unit or its fragment, never a start code's zero byte.
      EXPECT_FALSE(f[5].empty() || f[5] == "0") << line;
      EXPECT_EQ(f[3], "1,3,5,7") << line;
      std::vector<std::string> data;
      std::stringstream d(f[4]);
      for (std::string v; std::getline(d, v, ',');) data.push_back(v);
      ASSERT_EQ(data.size(), 4u) << line;
      EXPECT_EQ(data[0].size(), 4u) << "the count and two nibbles: " << line;
      EXPECT_EQ(data[0][0], '2') << line;
      EXPECT_EQ(data[2], "40") << "rotation code 1 in the top bits: " << line;
      EXPECT_EQ(data[3], "03") << line;
    } else {
      ++fec_seen;
      EXPECT_EQ(f[1], "110") << line;
    }
  }
  EXPECT_EQ(media_seen, transport.media_packets);
  EXPECT_EQ(fec_seen, transport.parity_packets);

  sendtest::ExpectParityIsZfecs(transport.media_list, transport.parity_list, "channel");

  // Each NAL unit of a layer is its own payload: GStreamer's depayloader rebuilds the access units
  // from the media port's packets alone, and ffmpeg decodes them to the same pictures as the
  // encoder's own units, every one present (no frame was left to the send budget).
  const std::string depayloaded = tqn::test::tmp_path("channel_depay.h264");
  ASSERT_EQ(tqn::test::run_program({GST_LAUNCH, "-q", "filesrc", "location=" + capture, "!", "pcapparse",
                                    "dst-port=5004", "!",
                                    "application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=98",
                                    "!", "rtph264depay", "!", "h264parse", "!",
                                    "video/x-h264,stream-format=byte-stream", "!", "filesink",
                                    "location=" + depayloaded}),
            0);
  const std::string sums_own = tqn::test::tmp_path("channel_own.md5"),
                    sums_depay = tqn::test::tmp_path("channel_depay.md5");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", own_file, "-f", "framemd5", "-"}, sums_own), 0);
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", depayloaded, "-f", "framemd5", "-"}, sums_depay),
            0);
  const auto own_sums = FrameSums(sums_own);
  EXPECT_EQ(own_sums.size(), own.units);
  EXPECT_EQ(FrameSums(sums_depay), own_sums);
}


// The share-video and desktop-share channels' transport: media packets and FEC packets (payload
// type 110) into the capture file on their ports.
class ShareSplitCapture final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    const bool media = RtpGetPayloadType(data) != kShareFecPayloadType;
    pcap.add(media ? kMediaPort : kFecPort, data, length);
    (media ? media_list : parity_list).emplace_back(data, data + length);
    return PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
  std::mutex mu;
  tqn::test::pcap_writer pcap;
  std::vector<std::vector<uint8_t>> media_list, parity_list;
};

std::string ElementHex(const std::vector<uint8_t>& packet, uint8_t id) {
  uint32_t block_length = 0, size = 0;
  const uint8_t* block = RtpGetExtBlock(packet.data(), &block_length);
  const uint8_t* e = block != nullptr ? RtpFindExtElement(block, id, &size) : nullptr;
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 1; e != nullptr && i < size; ++i) s += {kHex[e[i] >> 4], kHex[e[i] & 15]};
  return s;
}

// Both layered share channels with the real encoder over pictures that change: every media
// packet dissects in tshark as RTP (payload type 98 for share video, 99 for desktop share) with
// the one-byte extension and elements 1, 3, 4, 6 and 7 whose bytes are the packet's own (the tag
// pair of a 1920 x 1080 picture, the stream byte; the DS channel's empty priority list and stream
// byte 0), every FEC packet as payload type 110, and each parity packet is python3-zfec's for
// its group.
TEST(SendPeersTest, LayeredShareChannelsDissectAndTheirParityIsZfecs) {
  constexpr uint32_t kShareW = 320, kShareH = 192;
  constexpr uint8_t kTag = 9;
  CTqnPtr<IClock> clock;
  ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
  for (const bool ds : {false, true}) {
    SCOPED_TRACE(ds ? "desktop share" : "share video");
    ShareSplitCapture transport;
    CTqnPtr<IASSession> session;
    ASSERT_EQ(CreateASSession(&transport, clock.get(), session.Receive()), PELAM_OK);
    auto* obj = dynamic_cast<IASSessionObj*>(session.get());
    CTqnPtr<IASVideoSendChannel> video;
    CTqnPtr<IDSSendChannel> desktop;
    IASInput* input = nullptr;
    if (ds) {
      ASSERT_EQ(CreateDSSendChannel(0x0D5CAFE, 0, 1, 0, obj, desktop.Receive()), PELAM_OK);
      ASSERT_EQ(desktop->SetFec(1, 110), PELAM_OK);
      ASSERT_EQ(desktop->SetNetworkStatus(2000000, 180), PELAM_OK);
      input = desktop.get();
    } else {
      ASSERT_EQ(session->CreateVideoSendChannel(0x0D5CAFE, kTag, 1, 1, 0, video.Receive()), PELAM_OK);
      ASSERT_EQ(video->SetFec(1, 110), PELAM_OK);
      EncodeLevel level{};
      level.layers = 1;
      level.width[0] = kShareW;
      level.height[0] = kShareH;
      level.max_fps[0] = 30.0f;
      level.bitrate[0] = level.bitrate2[0] = level.bitrate3[0] = 800000;
      level.temporal[0] = 3;
      EncodeSessionSettings settings;
      settings.usage_kind = 3;
      settings.requested_width = kShareW;
      settings.requested_height = kShareH;
      ASSERT_EQ(video->SetLevels(&level, 1, &settings), PELAM_OK);
      ASSERT_EQ(video->SetNetworkStatus(2000000, 60), PELAM_OK);
      ASSERT_EQ(video->SetMaxLevel(0), PELAM_OK);
      const VideoReceiverInfo receivers[2] = {{int32_t(kShareW), int32_t(kShareH), 30.0f, 0},
                                              {int32_t(kShareW), int32_t(kShareH), 15.0f, 0}};
      ASSERT_EQ(video->SetReceivers(receivers, 2), PELAM_OK);
      input = video.get();
    }
    const VideoFormat format{1, 0, kShareW, kShareH};
    const PelamRect whole{0, 0, int32_t(kShareW), int32_t(kShareH)};
    const PelamPoint space{1920, 1080};
    for (uint32_t n = 0; n < 16; ++n) {
      const auto pixels = testing::SmoothI420(kShareW, kShareH, int(n) * 4);
      ASSERT_EQ(input->Deliver(n + 1, pixels.data(), uint32_t(pixels.size()), &format, &whole, &whole, 1, &space,
                               1000 + n * 40),
                PELAM_OK)
          << n;
      plat::thread::sleep_ms(20);
    }
    video.Release();
    desktop.Release();
    ASSERT_GE(transport.media_list.size(), 16u);
    ASSERT_GT(transport.parity_list.size(), 0u);

    const std::string name = ds ? "ds_share" : "video_share";
    const std::string capture = tqn::test::tmp_path(name + ".pcap");
    ASSERT_TRUE(tqn::test::write_file(capture, transport.pcap.bytes()));
    const std::string dissected = tqn::test::tmp_path(name + "_tshark.txt");
    ASSERT_EQ(tqn::test::run_program({TSHARK, "-r", capture, "-d", "udp.port==5004,rtp", "-d", "udp.port==5006,rtp",
                                      "-d", "rtp.pt==98,h264", "-d", "rtp.pt==99,h264", "-T", "fields", "-E",
                                      "separator=|", "-e", "udp.dstport", "-e", "rtp.p_type", "-e", "rtp.ext.profile",
                                      "-e", "rtp.ext.rfc5285.id", "-e", "rtp.ext.rfc5285.data", "-e", "rtp.seq", "-e",
                                      "_ws.malformed"},
                                     dissected),
              0);
    std::map<uint16_t, const std::vector<uint8_t>*> by_sequence;
    for (const auto& p : transport.media_list) by_sequence[RtpGetSequence(p.data())] = &p;
    size_t media_seen = 0, fec_seen = 0;
    for (const std::string& line : Lines(dissected)) {
      std::vector<std::string> f;
      std::stringstream in(line);
      for (std::string field; std::getline(in, field, '|');) f.push_back(field);
      f.resize(7);
      EXPECT_TRUE(f[6].empty()) << line;
      EXPECT_EQ(f[2], "0xbede") << line;
      if (f[0] != "5004") {
        ++fec_seen;
        EXPECT_EQ(f[1], "110") << line;
        continue;
      }
      ++media_seen;
      EXPECT_EQ(f[1], ds ? "99" : "98") << line;
      EXPECT_EQ(f[3], "1,3,4,6,7") << line;
      const auto it = by_sequence.find(uint16_t(std::stoul(f[5])));
      ASSERT_NE(it, by_sequence.end()) << line;
      std::vector<std::string> data;
      std::stringstream d(f[4]);
      for (std::string v; std::getline(d, v, ',');) data.push_back(v);
      ASSERT_EQ(data.size(), 5u) << line;
      const uint8_t ids[5] = {1, 3, 4, 6, 7};
      for (int e = 0; e < 5; ++e) EXPECT_EQ(data[e], ElementHex(*it->second, ids[e])) << "element " << int(ids[e]);
      if (ds) {
        EXPECT_EQ(data[0], "00") << "an empty priority list: " << line;
      }
      EXPECT_EQ(data[3], "07800438") << line;
      EXPECT_EQ(data[4], ds ? "00" : "09") << line;
    }
    EXPECT_EQ(media_seen, transport.media_list.size());
    EXPECT_EQ(fec_seen, transport.parity_list.size());
    sendtest::ExpectParityIsZfecs(transport.media_list, transport.parity_list, name);
  }
}

}  // namespace
}  // namespace Pelam
