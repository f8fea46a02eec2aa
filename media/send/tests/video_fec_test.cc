// The video FEC sender: levels from loss reports and remote requests, and parity packets over
// the packetiser's protection groups that the receive side rebuilds lost packets from.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/receive/packet_fec.h"
#include "media/receive/receive_test_support.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/video_fec.h"
#include "media/send/video_packetizer.h"

namespace Pelam {
namespace {

TEST(VideoFecSenderTest, LevelsFromLossReports) {
  struct Report {
    uint32_t at;
    uint32_t loss;
    int remote;  // 1: a remote request with this loss instead of a report
    uint8_t level;
  };
  struct Case {
    const char* what;
    std::vector<Report> reports;
  };
  std::vector<Report> heavy, medium;
  // Eleven reports in 10 s: the average counts.
  for (uint32_t i = 0; i <= 10; ++i) heavy.push_back({i * 1000, 300, 0, 3});
  heavy.back().level = 6;  // the average of 300 is heavy: the average's own level
  heavy.push_back({11000, 100, 0, 6});
  for (uint32_t i = 0; i <= 10; ++i) medium.push_back({i * 1000, 200, 0, 3});
  medium.back().level = 5;  // medium caps the window's largest at 5, not 3
  medium.push_back({11000, 400, 0, 5});
  const std::vector<Case> cases = {
      {"the window's largest loss, capped at 3",
       {{0, 100, 0, 3}, {1000, 30, 0, 3}, {2000, 500, 0, 3}, {11999, 40, 0, 3}, {12000, 10, 0, 1}}},
      {"the runner-up takes over after 10 s", {{0, 50, 0, 2}, {3000, 30, 0, 2}, {10000, 5, 0, 1}}},
      {"heavy loss", heavy},
      {"medium loss", medium},
      {"a remote request holds for 5 s, then the windows start afresh",
       {{0, 10, 0, 0}, {100, 500, 1, 8}, {1000, 10, 0, 8}, {5099, 10, 0, 8}, {5100, 40, 0, 1}}},
  };
  for (const Case& c : cases) {
    VideoFecSender fec;
    for (const Report& r : c.reports) {
      if (r.remote != 0) {
        fec.OnRemoteRequest(r.at, r.loss);
      } else {
        fec.OnBandwidthReport(r.at, r.loss);
      }
      EXPECT_EQ(fec.Level(), r.level) << c.what << " at " << r.at;
    }
  }
  VideoFecSender fec;
  EXPECT_FALSE(fec.SetPayloadType(128));
  EXPECT_EQ(fec.PayloadType(), 110);
  EXPECT_TRUE(fec.SetPayloadType(127));
}

// The frame's media packets, parity built over them, one media packet lost: the receive side's
// FEC process gives it back.
TEST(VideoFecSenderTest, ParityRebuildsLostPackets) {
  for (const uint32_t packets : {2u, 3u, 70u}) {
    VideoRtpPacketizer packetizer;
    packetizer.Init(0x5151, 1000, 0);
    VideoPacketFrame f;
    f.has_fec_level = true;
    f.fec_level = 3;
    f.protect = true;
    CSimpleBufferPoolMostSharing pool(16);
    std::vector<CSimpleBuffer*> list;
    std::vector<uint8_t> nal(packets * 1200 - 100);
    for (size_t i = 0; i < nal.size(); ++i) nal[i] = static_cast<uint8_t>(i * 13 + 1);
    nal[0] = 0x41;
    ASSERT_TRUE(packetizer.Packetize(nal.data(), uint32_t(nal.size()), f, &pool, &list));
    ASSERT_EQ(list.size(), packets);
    VideoFecSender fec;
    fec.OnRemoteRequest(0, 650);  // level 9: every tier, so that one packet gets parity too
    uint32_t fec_bytes = 0;
    ASSERT_TRUE(fec.Build(list, 0, 0xFF, &pool, &list, &fec_bytes)) << packets;
    ASSERT_GT(list.size(), packets);
    uint32_t parity_bytes = 0;
    for (size_t i = packets; i < list.size(); ++i) {
      EXPECT_EQ(RtpGetPayloadType(list[i]->Data()), 110);
      parity_bytes += list[i]->Length();
    }
    EXPECT_EQ(fec_bytes, parity_bytes);

    rxtest::BufferSource source;
    ClientRtpPacketProcess process;
    std::vector<CSimpleBuffer*> out;
    const size_t lost = packets / 2;
    const rxtest::Bytes missing(list[lost]->Data(), list[lost]->Data() + list[lost]->Length());
    for (size_t i = 0; i < list.size(); ++i) {
      if (i == lost) continue;
      const rxtest::Bytes bytes(list[i]->Data(), list[i]->Data() + list[i]->Length());
      source.Pass(bytes, [&](CSimpleBuffer* b) { process.Input(b, &source.pool, &out); });
    }
    bool rebuilt = false;
    for (CSimpleBuffer* b : out) {
      rebuilt = rebuilt || rxtest::Bytes(b->Data(), b->Data() + b->Length()) == missing;
    }
    EXPECT_TRUE(rebuilt) << packets << " packets";
    ReleaseBufferList(out);
    for (CSimpleBuffer* b : list) b->Release();
  }
}

TEST(VideoFecSenderTest, PacketsWithoutGroupMarksGetNoParity) {
  VideoRtpPacketizer packetizer;
  packetizer.Init(1, 0, 0);
  VideoPacketFrame f;
  f.has_fec_level = true;
  f.fec_level = 1;  // protect not set: no group marks
  f.protect = false;
  CSimpleBufferPoolMostSharing pool(16);
  std::vector<CSimpleBuffer*> list;
  std::vector<uint8_t> nal(3000, 0x41);
  ASSERT_TRUE(packetizer.Packetize(nal.data(), 3000, f, &pool, &list));
  f.has_fec_level = false;
  ASSERT_TRUE(packetizer.Packetize(nal.data(), 3000, f, &pool, &list));
  VideoFecSender fec;
  const size_t before = list.size();
  uint32_t bytes = 0;
  EXPECT_FALSE(fec.Build(list, 3, 0xFF, &pool, &list, &bytes));
  EXPECT_EQ(list.size(), before);
  EXPECT_EQ(bytes, 0u);
  for (CSimpleBuffer* b : list) b->Release();
}

}  // namespace
}  // namespace Pelam
