// The video send channel over the recording codec and the fake clock, made by its session: the
// packets of each frame as the transport sees them (sizes, the frame's FEC level, the extension
// values, encryption), the send budget's drops and congestion signals, sender reports, the
// receivers' requests and lists, FEC switching with the loss reports, the one pending frame,
// and the checks of the interface. The second channel the same way on its session: its plain
// packets, the input checks, the record of an H.241 level, key-frame requests and the modes.
#include "media/send/video_send_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/testing/recording_transport.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/send_test_support.h"
#include "media/tests/picture_test_support.h"
#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace Pelam {
namespace {

using sendtest::Bytes;
using sendtest::Reports;
using sendtest::ScriptUnit;
using sendtest::Sent;

// Given to the channels and to the recording transport alike.
constexpr uint32_t kSsrc = 0x5EED0001;
constexpr uint8_t kStreamByte = 7;

// An absent element and an element without values both give an empty vector; a test that must tell
// them apart has to look for the element itself.
std::vector<uint8_t> Nibbles(const Bytes& p) {
  uint32_t block_length = 0, size = 0;
  const uint8_t* block = RtpGetExtBlock(p.data(), &block_length);
  const uint8_t* element = block != nullptr ? RtpFindExtElement(block, 1, &size) : nullptr;
  uint8_t values[16] = {};
  const uint32_t n = element != nullptr ? RtpReadExt1(element, values) : 0;
  return std::vector<uint8_t>(values, values + n);
}

// Makes one encode level, with a layer for each {width, height, bitrate} in the order given, so
// the first is layer 0. The three bitrate fields get the same value. The list must not be longer
// than the arrays of EncodeLevel.
EncodeLevel Level(std::initializer_list<std::array<uint32_t, 3>> layers) {
  EncodeLevel lv{};
  uint32_t i = 0;
  for (const auto& l : layers) {
    lv.width[i] = l[0];
    lv.height[i] = l[1];
    lv.max_fps[i] = 30.0f;
    lv.bitrate[i] = lv.bitrate2[i] = lv.bitrate3[i] = l[2];
    lv.temporal[i] = 3;
    ++i;
  }
  lv.layers = i;
  return lv;
}

// A bare NAL unit without a start code, at least one byte long. Neighbouring payload bytes differ
// by 13, so two equal bytes never follow each other there and the pattern can't be mistaken for a
// start code.
ScriptUnit Unit(uint32_t length, uint8_t layer = 0, bool key = false, bool ref_b = false, uint16_t frame = 1) {
  ScriptUnit u;
  u.layer = layer;
  u.frame_kind = key ? 1 : 0;
  u.second_flag = ref_b ? 1 : 0;
  u.frame = frame;
  u.bytes.assign(length, 0);
  u.bytes[0] = key ? 0x65 : 0x41;
  for (uint32_t i = 1; i < length; ++i) u.bytes[i] = uint8_t(i * 13 + 5);
  return u;
}

// Runs the channel with its real session and allocator, but with a scripted codec, a clock that
// moves only when told and a transport that records. The channel encodes on a thread of its own,
// so a test queues the codec's answer, hands in a frame, waits for the processed count and only
// then looks at what was sent.
class VideoSendChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession(clock.get(), &transport, session.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(8, allocator.Receive()), PELAM_OK);
    ASSERT_EQ(session->CreateSendChannel(kSsrc, kStreamByte, 0, 0, send.Receive()), PELAM_OK);
    // The same object seen as its class, to reach the ForTesting methods. It holds no reference,
    // so it dangles once send is released and must be set again after each CreateSendChannel.
    channel = static_cast<CVideoSendChannel*>(send.get());
  }
  // Some tests call this themselves to get a fresh channel: the session refuses a second send
  // channel while the first one exists.
  void TearDown() override { send.Release(); }

  // One level of the layers given, the bandwidth and the receivers; the first record comes with
  // the first frame.
  void Configure(const std::vector<EncodeLevel>& table, uint32_t bps = 2000000) {
    // The same size as the pictures Frame hands in.
    EncodeSessionSettings settings;
    settings.requested_width = 640;
    settings.requested_height = 360;
    ASSERT_EQ(send->SetLevels(table.data(), uint32_t(table.size()), &settings), PELAM_OK);
    ASSERT_EQ(send->SetBandwidth(bps, 0), PELAM_OK);
    // The limit is an index into the table, not a count, so the table must have at least one
    // level.
    ASSERT_EQ(send->SetMaxLevel(uint32_t(table.size()) - 1), PELAM_OK);
  }

  // Gives one frame with the units the codec answers and waits until it went through.
  HRESULT Frame(std::vector<ScriptUnit> units, uint32_t capture = 0, uint32_t flags = 0) {
    // Has to be queued before the frame is handed in, since the other thread may ask the codec for
    // its answer at once.
    enc.script.outputs.push_back(std::move(units));
    // Read before Receive for the same reason: read afterwards it might already include this
    // frame, and the wait would run out.
    const uint32_t before = channel->FramesProcessedForTesting();
    CTqnPtr<IVideoFrame> frame;
    frame.Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(640, 360, 80, 128, 128),
                                     {1, 0, 640, 360}));
    const VideoFrameExtraInfo info{30.0f, flags};
    // A capture time of 0 means the next one from capture_, so frames given without a time are one
    // millisecond apart, whatever the fake clock says.
    EXPECT_EQ(send->Receive(frame.get(), capture == 0 ? ++capture_ : capture, &info), PELAM_OK);
    WaitProcessed(before + 1);
    return channel->LastResultForTesting();
  }
  // Waits in real time, at least 4 seconds before it gives up. The ASSERT leaves only this method,
  // so a caller goes on after a timeout with the test already marked as failed.
  void WaitProcessed(uint32_t n) {
    for (int i = 0; i < 4000 && channel->FramesProcessedForTesting() < n; ++i) plat::thread::sleep_ms(1);
    ASSERT_GE(channel->FramesProcessedForTesting(), n);
  }
  // Picks the packets of one payload type, which keeps parity packets apart from the video: the
  // default gives the video, 111 the parity in the FEC test.
  std::vector<Bytes> Media(const std::vector<Sent>& sent, uint8_t pt = kVideoPayloadType) {
    return sendtest::MediaOfType(sent, pt);
  }

  // Declared before the interface pointers and so destroyed after them, like the codec script and
  // the transport the channel works with.
  plat::clock::fake_clock fc{5000000};
  sendtest::RecordingEncoderScope enc;
  sendtest::RecordingTransport transport{kSsrc};
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoSession> session;
  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<IVideoSendChannel> send;
  CVideoSendChannel* channel = nullptr;
  // Incremented before use, so the first frame is captured at 1001.
  uint32_t capture_ = 1000;
};

TEST_F(VideoSendChannelTest, PacketsOfAFrameFollowItsSizeFlagAndFecLevel) {
  // A layer at 300 kbit/s is a high-rate one: its base temporal layer has FEC level 0; at
  // 100 kbit/s the level is 1. Short frames with the second reference flag at level 0 go in
  // 500-byte packets.
  struct Case {
    uint32_t bitrate;
    uint32_t length;
    bool ref_b;
    size_t packets;
    uint32_t level;
  };
  // The same 1800 bytes with the flag go in 4 packets at level 0 and in 2 at level 1: the short
  // packets need both the flag and level 0. Without the flag 1800 bytes take 2 packets at level 0
  // as well.
  for (const Case& c : std::vector<Case>{{300000, 1200, false, 1, 0},
                                         {300000, 1201, false, 2, 0},
                                         {300000, 1800, true, 4, 0},
                                         {300000, 3000, true, 5, 0},
                                         {300000, 1800, false, 2, 0},
                                         {100000, 1800, true, 2, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.bitrate << " " << c.length << " ref " << c.ref_b);
    TearDown();
    // Throws away what the previous case's channel sent, so media holds this case's packets only.
    transport.Take();
    ASSERT_EQ(session->CreateSendChannel(kSsrc, kStreamByte, 0, 0, send.Receive()), PELAM_OK);
    channel = static_cast<CVideoSendChannel*>(send.get());
    Configure({Level({{640, 360, c.bitrate}})});
    ASSERT_EQ(Frame({Unit(c.length, 0, true, c.ref_b)}), PELAM_OK);
    const auto media = Media(transport.Take());
    ASSERT_EQ(media.size(), c.packets);
    // Sum of the payload bytes over the frame. For 1201 bytes in two fragments it is 1201 - 1 + 2
    // * 2 = 1204.
    uint32_t payload = 0;
    for (size_t i = 0; i < media.size(); ++i) {
      const Bytes& p = media[i];
      EXPECT_EQ(RtpGetSsrc(p.data()), kSsrc);
      EXPECT_EQ(RtpGetMarker(p.data()), i + 1 == media.size());
      // The first number is random, so only the distance to it is known. The cast back to 16 bits
      // keeps this right when the run passes 65535.
      EXPECT_EQ(uint16_t(RtpGetSequence(p.data()) - RtpGetSequence(media[0].data())), i);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kGroup3), 1u);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kLevel3), c.level);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFlagB3), c.ref_b ? 1u : 0u);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFrameFirst3), i == 0 ? 1u : 0u);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFrameLast3), i + 1 == media.size() ? 1u : 0u);
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kStreamId), kStreamByte);
      payload += RtpGetPayloadLength(p.data(), uint32_t(p.size()));
    }
    // FU-A: indicator and header in each fragment, the NAL header byte once.
    EXPECT_EQ(payload, c.packets == 1 ? c.length : c.length - 1 + 2 * c.packets);
    EXPECT_EQ(RtpGetSequence(media[0].data()), channel->FirstSequenceForTesting());
  }
}

// The codec's access unit (start codes before its NAL units) goes as one packet run: every NAL
// unit the payload of its own packets (whole, or FU-A by its own size), element 3's frame marks on
// the run's first and last packet, the RTP marker on the last only, the protection group over the
// whole run; each unit's header stays clear under encryption.
TEST_F(VideoSendChannelTest, AnAccessUnitGoesAsItsNalUnitsInOnePacketRun) {
  const auto nal = [](uint8_t header, uint32_t length) {
    Bytes b(length);
    b[0] = header;
    for (uint32_t i = 1; i < length; ++i) b[i] = uint8_t(i * 13 + 5);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<Bytes> units;
    Bytes start_code;
    Bytes tail;  // after the last unit
    bool ref_b;
    bool encrypt;
    // Each unit is cut by its own length, so the counts are not those of the access unit as a
    // whole.
    std::vector<size_t> packets;  // per unit
  };
  const Bytes four{0, 0, 0, 1}, three{0, 0, 1};
  // In the key unit the three small units take a packet each and 3000 bytes take three. With the
  // second reference flag 900 bytes are cut at 500 into two packets while 300 stay whole. The two
  // trailing zeros must not end up in the last unit's payload.
  const std::vector<Case> cases = {
      {"key unit", {nal(0x06, 26), nal(0x67, 13), nal(0x68, 5), nal(0x65, 3000)}, four, {}, false, false,
       {1, 1, 1, 3}},
      {"short start codes, trailing zeros", {nal(0x41, 1200), nal(0x41, 1201)}, three, {0, 0}, false, false, {1, 2}},
      {"500-byte packets per unit", {nal(0x41, 900), nal(0x41, 300)}, four, {}, true, false, {2, 1}},
      {"encrypted", {nal(0x67, 13), nal(0x65, 1500)}, four, {}, false, true, {1, 2}},
  };
  sendtest::InvertCipher filter;
  uint16_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    transport.Take();
    ASSERT_EQ(session->CreateSendChannel(kSsrc, kStreamByte, 0, 0, send.Receive()), PELAM_OK);
    channel = static_cast<CVideoSendChannel*>(send.get());
    Configure({Level({{640, 360, 300000}})});
    if (c.encrypt) ASSERT_EQ(send->SetEncryption(1, &filter), PELAM_OK);
    // Only the layer, flags and frame number of this unit are kept; its single byte gives way to
    // the start codes and units of the case.
    ScriptUnit u = Unit(1, 0, true, c.ref_b, number++);
    u.bytes.clear();
    for (const Bytes& unit : c.units) {
      u.bytes.insert(u.bytes.end(), c.start_code.begin(), c.start_code.end());
      u.bytes.insert(u.bytes.end(), unit.begin(), unit.end());
    }
    u.bytes.insert(u.bytes.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(Frame({u}), PELAM_OK);
    const auto media = Media(transport.Take());
    size_t total = 0;
    for (size_t n : c.packets) total += n;
    ASSERT_EQ(media.size(), total);

    // The units back from the payloads: whole ones, and FU-A runs under their rebuilt header.
    std::vector<Bytes> units;
    // Packets seen for each rebuilt unit, compared with the case's counts at the end.
    std::vector<size_t> per_unit;
    for (size_t i = 0; i < media.size(); ++i) {
      const Bytes& p = media[i];
      EXPECT_EQ(RtpGetTimestamp(p.data()), RtpGetTimestamp(media[0].data()));
      EXPECT_EQ(uint16_t(RtpGetSequence(p.data()) - RtpGetSequence(media[0].data())), i);
      EXPECT_EQ(RtpGetMarker(p.data()), i + 1 == media.size()) << i;
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFrameFirst3), i == 0 ? 1u : 0u) << i;
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFrameLast3), i + 1 == media.size() ? 1u : 0u) << i;
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFecFirst3), i == 0 ? 1u : 0u) << i;
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kFecLast3), i + 1 == media.size() ? 1u : 0u) << i;
      EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kValue2Bits3), c.encrypt ? 1u : 0u) << i;
      const uint8_t* payload = RtpGetPayload(p.data());
      const uint32_t length = RtpGetPayloadLength(p.data(), uint32_t(p.size()));
      // The low five bits are the NAL type: 28 marks a fragment, and other types are whole units
      // that need no rebuilding.
      if ((payload[0] & 0x1F) != 28) {
        units.emplace_back(payload, payload + length);
        per_unit.push_back(1);
        continue;
      }
      // A start bit opens a new unit. Its header comes from the NRI bits of the indicator and the
      // type in the FU header: 0x7C and 0x85 give 0x60 | 5 = 0x65. The count begins at 0 because
      // the increment below counts this packet too.
      if ((payload[1] & 0x80) != 0) {
        units.push_back({uint8_t((payload[0] & 0xE0) | (payload[1] & 0x1F))});
        per_unit.push_back(0);
      }
      // A fragment without a start before it has no unit to join; stopping here keeps back() off
      // an empty vector.
      ASSERT_FALSE(units.empty());
      units.back().insert(units.back().end(), payload + 2, payload + length);
      ++per_unit.back();
    }
    EXPECT_EQ(per_unit, c.packets);
    ASSERT_EQ(units.size(), c.units.size());
    for (size_t k = 0; k < units.size(); ++k) {
      Bytes expected = c.units[k];
      if (c.encrypt) {
        // The test cipher inverts bytes, and byte 0 of each unit stays as it was. The FU bytes
        // must be in clear too, or the rebuilding above would not have found its units.
        for (size_t i = 1; i < expected.size(); ++i) expected[i] = uint8_t(~expected[i]);
      }
      EXPECT_EQ(units[k], expected) << "unit " << k;
    }
  }
}

TEST_F(VideoSendChannelTest, BytesPerLayerAndTemporalLayerAreKeptForTheLastWholeSecond) {
  Configure({Level({{640, 360, 300000}})});
  // Counts whole RTP packets with headers and extensions, which is what the channel's figures are
  // compared with. Take empties the record, so each call covers only the packets since the one
  // before; RTCP is left out.
  const auto wire_bytes = [&] {
    uint32_t n = 0;
    for (const Sent& s : transport.Take()) n += s.rtcp ? 0 : uint32_t(s.bytes.size());
    return n;
  };
  ScriptUnit base = Unit(3000, 0, true);
  ScriptUnit upper = Unit(700, 0, false);
  // Puts this unit in temporal layer 1, which is counted apart from the base layer of the same
  // picture size.
  upper.temporal = 1;
  ASSERT_EQ(Frame({base}), PELAM_OK);
  const uint32_t base_bytes = wire_bytes();
  fc.advance_ms(400);
  ASSERT_EQ(Frame({upper}), PELAM_OK);
  const uint32_t upper_bytes = wire_bytes();
  // Nothing is reported for a second still being counted.
  EXPECT_EQ(channel->LayerBytesLastSecond(0, 0), 0u);
  fc.advance_ms(600);
  // 400 + 600 ms after the first frame the second is full. This frame closes it and belongs to the
  // next one, so its own bytes are not in the figures below.
  ASSERT_EQ(Frame({Unit(100, 0, false)}), PELAM_OK);
  EXPECT_EQ(channel->LayerBytesLastSecond(0, 0), base_bytes);
  EXPECT_EQ(channel->LayerBytesLastSecond(0, 1), upper_bytes);
  EXPECT_EQ(channel->LayerBytesLastSecond(1, 0), 0u);
  // Layer numbers out of range answer 0 and are not an error.
  EXPECT_EQ(channel->LayerBytesLastSecond(9, 9), 0u);
  // After a pause of more than a second the second before it had nothing.
  fc.advance_ms(2500);
  ASSERT_EQ(Frame({Unit(100, 0, false)}), PELAM_OK);
  // The frame before the pause did have bytes, but they belong to an earlier second than the last
  // whole one.
  EXPECT_EQ(channel->LayerBytesLastSecond(0, 0), 0u);
}

TEST_F(VideoSendChannelTest, TimestampsAreOfTheCaptureTimeAndStrictlyIncreasing) {
  Configure({Level({{640, 360, 300000}})});
  const uint32_t base = channel->TimestampBaseForTesting();
  const uint32_t captures[] = {2000, 2000, 1500, 2100};
  // A time that repeats or goes back becomes the last one plus 1: the second 2000 gives 2001, and
  // 1500 gives 2002. 2100 is ahead of that and is taken as it is.
  const uint32_t expected[] = {2000, 2001, 2002, 2100};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(Frame({Unit(100, 0, i == 0, false, uint16_t(i + 1))}, captures[i]), PELAM_OK);
    const auto media = Media(transport.Take());
    ASSERT_EQ(media.size(), 1u);
    // 90 ticks of the 90 kHz RTP clock for each millisecond. The base is added before the
    // multiplication, and the 32-bit result may wrap, as RTP time stamps do.
    EXPECT_EQ(RtpGetTimestamp(media[0].data()), (base + expected[i]) * 90u) << i;
    EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kWord1Of3), i + 1);
  }
}

TEST_F(VideoSendChannelTest, BudgetDropsFramesWithoutTheFlagAndSignalsCongestionForFlaggedOnes) {
  // 512 kbit/s: priority 0 has 64000 bytes. The first 70000-byte frame passes into an empty
  // bucket; on the same millisecond the next ones find it over the threshold.
  Configure({Level({{640, 360, 300000}})}, 512000);
  // A receiver of the layer's own size, with priority 0, whose budget is 512000 / 8 = 64000 bytes.
  const VideoReceiverInfo receiver{640, 360, 30.0f, 0};
  ASSERT_EQ(send->SetReceivers(&receiver, 1), PELAM_OK);
  ASSERT_EQ(Frame({Unit(70000, 0, true, false, 1)}), PELAM_OK);
  uint64_t sent = 0, dropped = 0;
  ASSERT_EQ(send->GetStatistics(&sent, &dropped), PELAM_OK);
  EXPECT_GT(sent, 70000u);
  EXPECT_EQ(dropped, 0u);
  // 70000 / 1200 rounded up is 59. The budget is not applied packet by packet: once the frame
  // passes, all of it goes, even beyond 64000 bytes.
  EXPECT_EQ(Media(transport.Take()).size(), 59u);

  // Without the second reference flag the frame is dropped whole. The dropped bytes include the
  // packet overhead, hence more than 5000.
  ASSERT_EQ(Frame({Unit(5000, 0, false, false, 2)}), PELAM_OK);
  EXPECT_TRUE(Media(transport.Take()).empty());
  uint64_t sent2 = 0;
  ASSERT_EQ(send->GetStatistics(&sent2, &dropped), PELAM_OK);
  EXPECT_EQ(sent2, sent);
  EXPECT_GT(dropped, 5000u);
  EXPECT_EQ(channel->FramesDroppedForTesting(), 1u);
  EXPECT_EQ(channel->CongestionSignalsForTesting(), 0u);

  // Flagged frames go all the same; the signals come at most once per 501 ms.
  const uint32_t steps[] = {0, 100, 400, 1};
  // The frames come at 0, 100, 500 and 501 ms after the first signal. At 500 ms the count is still
  // 1, and one millisecond later it is 2.
  const uint32_t signals[] = {1, 1, 1, 2};
  for (size_t i = 0; i < 4; ++i) {
    fc.advance_ms(steps[i]);
    ASSERT_EQ(Frame({Unit(70000, 0, false, true, uint16_t(3 + i))}), PELAM_OK);
    // The flag lets the frame through even when no signal is due, so sending and signalling are
    // decided apart.
    EXPECT_FALSE(Media(transport.Take()).empty()) << i;
    EXPECT_EQ(channel->CongestionSignalsForTesting(), signals[i]) << i;
  }
}

TEST_F(VideoSendChannelTest, SenderReportsWithTheFirstFrameThenAfterMoreThan5000Ms) {
  Configure({Level({{640, 360, 300000}})});
  ASSERT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 0u) << "no NTP reference yet";
  ASSERT_EQ(send->SetNtpReference(0, 3900000000u), PELAM_OK);
  const uint32_t steps[] = {0, 10, 4990, 1, 5000, 1};
  // The first report goes with the first frame after the reference is known. The next frames come
  // 10, 5000 and 5001 ms later, and only the last is past the interval; then the same is seen once
  // more from the new report.
  const size_t reports[] = {1, 0, 0, 1, 0, 1};
  for (size_t i = 0; i < 6; ++i) {
    fc.advance_ms(steps[i]);
    ASSERT_EQ(Frame({Unit(100, 0, false, false, uint16_t(2 + i))}), PELAM_OK);
    const auto sent = transport.Take();
    ASSERT_EQ(Reports(sent), reports[i]) << i;
    if (reports[i] == 0) continue;
    // The step has a report, as checked above, so the search finds one. sr refers into sent and is
    // valid only within this turn of the loop.
    const Bytes& sr = std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return s.rtcp; })->bytes;
    EXPECT_EQ(RtcpGetPacketType(sr.data()), 200u);
    VideoSendFrameStats stats;
    ASSERT_EQ(send->GetFrameStatistics(&stats), PELAM_OK);
    // The upper 32 bits of an NTP time are seconds. The steps add up to 10002 ms, so the last
    // report is about 10 seconds after the reference.
    EXPECT_GE(stats.report_ntp >> 32, 3900000000u);
    EXPECT_LE(stats.report_ntp >> 32, 3900000011u);
    // The frame sent before the reference was known counts too. The report is made before the
    // packets of its own frame, so the first one says 1 and the one at i = 3 says 4.
    EXPECT_EQ(stats.report_packets, 1u + i);  // the media packets before this report
  }
}

TEST_F(VideoSendChannelTest, ReceiversOverridesAndKeyFrameRequestsFollowTheLists) {
  Configure({Level({{320, 180, 100000}, {640, 360, 300000}})});
  const VideoReceiverInfo two[2] = {{320, 180, 30.0f, 0}, {640, 360, 30.0f, 0}};
  ASSERT_EQ(send->SetReceivers(two, 2), PELAM_OK);
  // Gives both layers a unit small enough for one packet each, so media[0] is layer 0 and media[1]
  // layer 1.
  const auto frame = [&](uint16_t n) {
    EXPECT_EQ(Frame({Unit(100, 0, n == 1, false, n), Unit(100, 1, n == 1, false, n)}), PELAM_OK);
    return Media(transport.Take());
  };
  auto media = frame(1);
  ASSERT_EQ(media.size(), 2u);
  // One value for each receiver, in the order of the list: its priority, here 0, on the layer of
  // its size and 15 on the other layer.
  EXPECT_EQ(Nibbles(media[0]), (std::vector<uint8_t>{0, 15}));
  EXPECT_EQ(Nibbles(media[1]), (std::vector<uint8_t>{15, 0}));

  // Counts of 0 and 9 and an override list of 6 leave things as they were.
  std::vector<VideoReceiverInfo> nine(9, VideoReceiverInfo{320, 180, 30.0f, 0});
  ASSERT_EQ(send->SetReceivers(nine.data(), 0), PELAM_OK);
  ASSERT_EQ(send->SetReceivers(nine.data(), 9), PELAM_OK);
  // Entry i names the receiver whose size receiver i takes. The array is used with counts of 6, 1
  // and 0: the first is ignored, the second maps receiver 0 to receiver 1, the third ends the
  // override.
  const uint8_t six[6] = {1, 0, 0, 0, 0, 0};
  ASSERT_EQ(send->SetLayerOverride(six, 6), PELAM_OK);
  media = frame(2);
  EXPECT_EQ(Nibbles(media[1]), (std::vector<uint8_t>{15, 0}));
  // Receiver 0 takes receiver 1's size.
  ASSERT_EQ(send->SetLayerOverride(six, 1), PELAM_OK);
  media = frame(3);
  EXPECT_EQ(Nibbles(media[0]), (std::vector<uint8_t>{15, 15}));
  EXPECT_EQ(Nibbles(media[1]), (std::vector<uint8_t>{0, 0}));

  // Four places for receiver key-frame requests: a fifth one is lost. The 640x360 receiver's
  // request comes fifth, so only layer 0 hears a request.
  ASSERT_EQ(send->SetLayerOverride(six, 0), PELAM_OK);
  // Marks where the codec's calls stand, so that key frames asked for earlier are not counted.
  const size_t calls = enc.script.params.size();
  // Four requests for the same size fill all the places, yet layer 0 is asked only once for the
  // next frame.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(send->RequestReceiverKeyFrame(320, 180), PELAM_OK);
  ASSERT_EQ(send->RequestReceiverKeyFrame(640, 360), PELAM_OK);
  frame(4);
  std::vector<int32_t> key_layers;
  for (size_t i = calls; i < enc.script.params.size(); ++i) {
    // A call of type 4 asks for a key frame, and its a is the layer.
    if (enc.script.params[i].type == 4) key_layers.push_back(enc.script.params[i].a);
  }
  EXPECT_EQ(key_layers, (std::vector<int32_t>{0}));
  ASSERT_EQ(send->RequestReceiverKeyFrame(640, 360), PELAM_OK);
  ASSERT_EQ(send->ForceKeyFrame(), PELAM_OK);  // all layers; the receiver's request waits
  frame(5);
  key_layers.clear();
  for (const auto& p : enc.script.ParamsOf(4)) key_layers.push_back(p.a);
  // ParamsOf goes back to the start of the test, so only the two newest entries belong to this
  // frame. One request per layer shows that the receiver's own request was not added to the forced
  // one.
  EXPECT_EQ(std::vector<int32_t>(key_layers.end() - 2, key_layers.end()), (std::vector<int32_t>{0, 1}));
}

TEST_F(VideoSendChannelTest, FecFollowsTheSwitchAndStopsAfterAMinuteWithoutLoss) {
  Configure({Level({{640, 360, 300000}})});
  ASSERT_EQ(send->SetFec(1, 111), PELAM_OK);
  // Counts the parity packets of one 3000-byte frame by their payload type. Each call also takes
  // the transport's record, so the counts don't add up over frames.
  const auto parity = [&](uint16_t n) {
    EXPECT_EQ(Frame({Unit(3000, 0, n == 1, false, n)}), PELAM_OK);
    return Media(transport.Take(), 111).size();
  };
  EXPECT_GT(parity(1), 0u);
  // Loss-free reports from now on: FEC goes on for 60000 ms.
  ASSERT_EQ(send->SetBandwidth(2000000, 0), PELAM_OK);
  fc.advance_ms(30000);
  // A second loss-free report must not start the minute again: 30000 + 30000 ms is the last moment
  // with parity, and 1 ms more ends it.
  ASSERT_EQ(send->SetBandwidth(2000000, 0), PELAM_OK);
  fc.advance_ms(30000);
  EXPECT_GT(parity(2), 0u);
  fc.advance_ms(1);
  EXPECT_EQ(parity(3), 0u);
  // Once stopped, FEC is not brought back by a further loss-free report; it takes a report with
  // loss, such as the 30 thousandths below.
  ASSERT_EQ(send->SetBandwidth(2000000, 0), PELAM_OK);
  EXPECT_EQ(parity(4), 0u);
  ASSERT_EQ(send->SetBandwidth(2000000, 30), PELAM_OK);
  EXPECT_GT(parity(5), 0u);
  ASSERT_EQ(send->SetFec(0, 111), PELAM_OK);
  EXPECT_EQ(parity(6), 0u);
  uint32_t on = 9;
  uint8_t pt = 0;
  // Either output may be null, so the two values can be asked for one at a time. The payload type
  // is kept while FEC is off. The starting value of 9 shows that a 0 was really written.
  ASSERT_EQ(send->GetFec(&on, nullptr), PELAM_OK);
  ASSERT_EQ(send->GetFec(nullptr, &pt), PELAM_OK);
  EXPECT_EQ(on, 0u);
  EXPECT_EQ(pt, 111);
}

TEST_F(VideoSendChannelTest, FecLevelFollowsLossReportsAndRemoteRequests) {
  // Loss in thousandths; each report is applied before the next frame.
  Configure({Level({{640, 360, 300000}})});
  struct Step {
    uint32_t advance;
    int32_t loss;       // a bandwidth report's loss, or -1
    int32_t requested;  // a remote request's loss, or -1
    uint8_t level;
  };
  uint16_t n = 1;
  // The request comes 200 ms into the test. At 4200 ms it still outweighs a report of 10, and at
  // 5200 ms it has run out. The earlier loss of 300 no longer counts then, so a loss of 10 gives
  // level 0.
  for (const Step& s : std::vector<Step>{{0, 100, -1, 3},      // the window's largest loss, at most 3
                                         {100, 300, -1, 3},
                                         {100, -1, 500, 8},    // a remote request holds for 5000 ms
                                         {4000, 10, -1, 8},
                                         {1000, 10, -1, 0}}) {  // then the windows start afresh
    fc.advance_ms(s.advance);
    // A loss of 0 would be a real report, so -1 stands for no report in this step.
    if (s.loss >= 0) {
      ASSERT_EQ(send->SetBandwidth(2000000, uint16_t(s.loss)), PELAM_OK);
    }
    if (s.requested >= 0) {
      ASSERT_EQ(send->RequestFecLevel(uint32_t(s.requested)), PELAM_OK);
    }
    ASSERT_EQ(Frame({Unit(100, 0, n == 1, false, n)}), PELAM_OK);
    ++n;
    EXPECT_EQ(channel->FecLevelForTesting(), s.level) << "step " << n - 1;
  }
}

TEST_F(VideoSendChannelTest, OnlyTheNewestWaitingFrameIsEncoded) {
  Configure({Level({{640, 360, 300000}})});
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> entered{0};
  // Runs on the encoding thread and holds it inside the codec, so frames handed in meanwhile have
  // to wait. entered goes up before the wait, which tells the test that the thread has really
  // arrived.
  enc.script.on_encode = [&] {
    ++entered;
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return release; });
  };
  // There are answers for all five frames, so a wrongly encoded one would show up as an extra
  // picture and not as a codec without output.
  for (int i = 0; i < 5; ++i) enc.script.outputs.push_back({Unit(100, 0, i == 0, false, uint16_t(i + 1))});
  // The test keeps the frames alive until the end, so no buffer is handed out again and an address
  // stands for one frame.
  std::vector<CTqnPtr<IVideoFrame>> frames(5);
  for (int i = 0; i < 5; ++i) {
    frames[i].Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(640, 360, uint8_t(i * 40), 128, 128),
                                        {1, 0, 640, 360}));
    ASSERT_EQ(send->Receive(frames[i].get(), 100 + i, nullptr), PELAM_OK);
    if (i == 0) {
      // The first frame must have left the waiting place before the second arrives, or the second
      // would replace it and the first would never be encoded. Frames 1 to 4 then follow one
      // another into that place, and only the last stays.
      for (int k = 0; k < 4000 && entered.load() == 0; ++k) plat::thread::sleep_ms(1);
      ASSERT_EQ(entered.load(), 1);
    }
  }
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the waiting thread's
    // check and its sleep.
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  WaitProcessed(2);
  // Lets the channel come to rest, so that a third picture, if one were made, would be seen below.
  for (int k = 0; k < 200 && !channel->IdleForTesting(); ++k) plat::thread::sleep_ms(1);
  ASSERT_EQ(enc.script.pictures.size(), 2u);
  uint8_t* first = nullptr;
  uint8_t* last = nullptr;
  frames[0]->GetData(&first);
  frames[4]->GetData(&last);
  // Equal addresses show that the codec reads the frame's own memory and that no copy is made on
  // the way.
  EXPECT_EQ(enc.script.pictures[0].plane[0], first);
  EXPECT_EQ(enc.script.pictures[1].plane[0], last);
  EXPECT_EQ(channel->FramesProcessedForTesting(), 2u);
  // The callback refers to locals of this test, so it has to go before they do.
  enc.script.on_encode = nullptr;
}

TEST_F(VideoSendChannelTest, EncryptionKeepsTheNalHeaderInClear) {
  Configure({Level({{640, 360, 300000}})});
  sendtest::InvertCipher filter;
  // A mode that encrypts needs a filter, and modes above 2 are refused.
  EXPECT_EQ(send->SetEncryption(1, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->SetEncryption(3, &filter), PELAM_E_INVALIDARG);
  struct Case {
    uint32_t mode;
    bool ref_b;
    uint32_t code;
  };
  uint16_t n = 1;
  // Mode 1 encrypts every frame here, mode 2 only the one with the second reference flag, and mode
  // 0 none, flag or not.
  for (const Case& c : std::vector<Case>{{1, false, 1}, {2, false, 0}, {2, true, 1}, {0, true, 0}}) {
    ASSERT_EQ(send->SetEncryption(c.mode, &filter), PELAM_OK);
    const ScriptUnit u = Unit(300, 0, n == 1, c.ref_b, n);
    ASSERT_EQ(Frame({u}), PELAM_OK);
    ++n;
    const auto media = Media(transport.Take());
    ASSERT_EQ(media.size(), 1u);
    const uint8_t* payload = RtpGetPayload(media[0].data());
    EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kValue2Bits3), c.code) << c.mode;
    EXPECT_EQ(payload[0], u.bytes[0]);
    // Byte 1 of the pattern is 13 + 5 = 18, or 0x12, and it goes out as 0xED when encrypted.
    EXPECT_EQ(payload[1], c.code != 0 ? uint8_t(~u.bytes[1]) : u.bytes[1]) << c.mode;
  }
  // A failing cipher abandons the frame; the next one starts afresh.
  filter.fail_encrypt = true;
  ASSERT_EQ(send->SetEncryption(1, &filter), PELAM_OK);
  // The error reaches the frame's result, and not even one packet of the frame is sent. The test
  // counts the number on all the same, as the codec did produce the frame.
  EXPECT_EQ(Frame({Unit(300, 0, false, false, n++)}), PELAM_E_FAIL);
  EXPECT_TRUE(Media(transport.Take()).empty());
  filter.fail_encrypt = false;
  EXPECT_EQ(Frame({Unit(300, 0, false, false, n++)}), PELAM_OK);
  EXPECT_EQ(Media(transport.Take()).size(), 1u);
}

TEST_F(VideoSendChannelTest, TheObserverGetsTheTopLayer) {
  Configure({Level({{320, 180, 100000}, {640, 360, 300000}})});
  sendtest::BitstreamRecorder observer;
  ASSERT_EQ(send->SetBitstreamObserver(&observer), PELAM_OK);
  // Two units for one picture: the observer must get only the second, which differs from the first
  // in length, width and reference flag.
  ASSERT_EQ(Frame({Unit(100, 0, true, false, 1), Unit(120, 1, true, true, 1)}), PELAM_OK);
  ASSERT_EQ(observer.seen.size(), 1u);
  EXPECT_EQ(observer.seen[0].bytes.size(), 120u);
  EXPECT_EQ(observer.seen[0].info.width, 640u);
  EXPECT_EQ(observer.seen[0].info.layer, 1);
  EXPECT_EQ(observer.seen[0].info.keyFrame, 1);
  EXPECT_EQ(observer.seen[0].info.referenceFrame, 1);
  EXPECT_EQ(observer.seen[0].known, 0);
  VideoSendFrameStats stats;
  ASSERT_EQ(send->GetFrameStatistics(&stats), PELAM_OK);
  // The picture counts once, although it was coded in two layers.
  EXPECT_EQ(stats.frames_encoded, 1u);
  EXPECT_EQ(stats.frames_sent, 1u);
  EXPECT_EQ(stats.top_width, 640u);
  EXPECT_EQ(stats.source_width, 640u);
  int32_t level = -1;
  uint32_t w = 0, h = 0, bps = 0;
  float fps = 0;
  ASSERT_EQ(send->GetCurrentEncoding(&level, &w, &h, &fps, &bps), PELAM_OK);
  // The index of the level in use. The table has only one, and the starting value of -1 tells a
  // written 0 from an untouched variable.
  EXPECT_EQ(level, 0);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 360u);
}

TEST_F(VideoSendChannelTest, InterfaceChecks) {
  EXPECT_EQ(send->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  // No width, no height, and a width of 20000: each has one bad dimension and the other in range.
  for (const VideoFormat& f : std::vector<VideoFormat>{{1, 0, 0, 16}, {1, 0, 16, 0}, {1, 0, 20000, 16}}) {
    CTqnPtr<IVideoFrame> bad;
    bad.Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(16, 16, 0, 128, 128), f));
    EXPECT_EQ(send->Receive(bad.get(), 0, nullptr), PELAM_E_INVALIDARG) << f.width << "x" << f.height;
  }
  const uint8_t five[5] = {};
  EXPECT_EQ(send->OnRecoveryMessage(five, 5), PELAM_E_FAIL);
  // A null message is refused even when its length would be enough.
  EXPECT_EQ(send->OnRecoveryMessage(nullptr, 6), PELAM_E_FAIL);
  struct CpuCase {
    CpuReport report;
    HRESULT want;
  };
  CpuReport good;
  good.cores = 4;
  // Each copy has one bad field, so a refusal can come only from that field.
  CpuReport no_cores = good, negative = good, bad_float = good;
  no_cores.cores = 0;
  // All bits set, which is -1 when the value is read as signed.
  negative.system_load = uint32_t(-1);
  bad_float.carried = -1.0f;
  for (const CpuCase& c : std::vector<CpuCase>{{good, PELAM_OK},
                                               {no_cores, PELAM_E_INVALIDARG},
                                               {negative, PELAM_E_INVALIDARG},
                                               {bad_float, PELAM_E_INVALIDARG}}) {
    EXPECT_EQ(send->SetCpuReport(&c.report), c.want);
  }
  // An RTP payload type has seven bits, so 127 is the largest.
  EXPECT_EQ(send->SetFec(1, 128), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->SetLevels(nullptr, 1, nullptr), PELAM_E_INVALIDARG);
  // At least one output is needed; a call that asks for nothing is a failure.
  EXPECT_EQ(send->GetCurrentEncoding(nullptr, nullptr, nullptr, nullptr, nullptr), PELAM_E_FAIL);
  EXPECT_EQ(CreateVideoSendChannel(1, 0, 0, nullptr, nullptr, nullptr), PELAM_E_INVALIDARG);
  CTqnPtr<IVideoSendChannel> second;
  // The session has its one send channel already, and the other SSRC makes no difference.
  EXPECT_EQ(session->CreateSendChannel(1, 0, 0, 0, second.Receive()), PELAM_E_FAIL);

  // Interfaces the channel answers, each as the send channel for the video input.
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(send->QueryInterface(IVideoInput::kIID, reinterpret_cast<void**>(input.Receive())), PELAM_OK);
  EXPECT_EQ(static_cast<void*>(input.get()), static_cast<void*>(send.get()));
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(send->QueryInterface(IVideoInputGuard::kIID, reinterpret_cast<void**>(guard.Receive())), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  // The guard lets one source connect at a time. A second connection fails until the first has
  // gone.
  EXPECT_NE(guard->OnConnect(), PELAM_OK);
  EXPECT_EQ(guard->OnDisconnect(), PELAM_OK);

  // Frames before any level are dropped unprocessed, and nothing is sent.
  EXPECT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_TRUE(transport.Take().empty());
  // Frame returned normally because the processed count goes on even for a dropped frame. The
  // missing picture shows that the codec was not reached.
  EXPECT_TRUE(enc.script.pictures.empty());
  // Unknown bandwidth of 0: no frame is processed either.
  Configure({Level({{640, 360, 300000}})}, 0);
  EXPECT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_TRUE(enc.script.pictures.empty());
}

TEST_F(VideoSendChannelTest, RandomStartingValuesDifferBetweenChannels) {
  // The sequence number and time-stamp base come from the random source: sixteen channels do
  // not all draw the same ones.
  std::vector<uint32_t> bases{channel->TimestampBaseForTesting()};
  // Together with the sixteen below this makes 17 draws.
  std::vector<uint16_t> sequences{channel->FirstSequenceForTesting()};
  for (int i = 0; i < 16; ++i) {
    TearDown();
    ASSERT_EQ(session->CreateSendChannel(kSsrc, kStreamByte, 0, 0, send.Receive()), PELAM_OK);
    channel = static_cast<CVideoSendChannel*>(send.get());
    bases.push_back(channel->TimestampBaseForTesting());
    sequences.push_back(channel->FirstSequenceForTesting());
  }
  std::sort(bases.begin(), bases.end());
  std::sort(sequences.begin(), sequences.end());
  // unique removes only neighbours that are equal, hence the sorting. Two different values are
  // enough: some draws may be equal by chance, and that must not fail the test.
  EXPECT_GT(std::unique(bases.begin(), bases.end()) - bases.begin(), 1);
  EXPECT_GT(std::unique(sequences.begin(), sequences.end()) - sequences.begin(), 1);
}

// ---- the second-generation channel ----

TEST(VideoPacketizer2Test, NalUnitsUpTo1400BytesGoWholeLongerOnesInEvenFragments) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> payloads;  // per packet
  };
  // After the header byte 1401 leaves 1400, so 700 and the two FU bytes make 702. 2801 leaves 2800
  // = 3 * 933 + 1, so the first payload is 934 + 2 and the others are 933 + 2.
  for (const Case& c : std::vector<Case>{{1400, {1400}}, {1401, {702, 702}}, {2801, {936, 935, 935}}, {2, {2}}}) {
    std::vector<uint8_t> nal(c.length);
    nal[0] = 0x65;
    for (uint32_t i = 1; i < c.length; ++i) nal[i] = uint8_t(i * 11);
    CSimpleBufferPoolMostSharing pool(16);
    std::vector<CSimpleBuffer*> out;
    // Read and advanced by the call, so the caller can go on with the next unit. From 65535 it
    // wraps to 0 after one packet.
    uint16_t sequence = 65535;
    ASSERT_TRUE(PacketizeNal2(nal.data(), c.length, kSsrc, 104, 9000, true, &sequence, &pool, &out));
    ASSERT_EQ(out.size(), c.payloads.size()) << c.length;
    std::vector<uint8_t> rebuilt;
    for (size_t i = 0; i < out.size(); ++i) {
      const uint8_t* p = out[i]->Data();
      // Unlike the first channel's packets these have no header extension.
      EXPECT_FALSE(RtpGetExtensionBit(p));
      EXPECT_EQ(RtpGetPayloadType(p), 104);
      EXPECT_EQ(RtpGetSequence(p), uint16_t(65535 + i));
      EXPECT_EQ(RtpGetMarker(p), i + 1 == out.size());
      const uint32_t n = RtpGetPayloadLength(p, out[i]->Length());
      EXPECT_EQ(n, c.payloads[i]) << c.length << " packet " << i;
      const uint8_t* payload = RtpGetPayload(p);
      if (out.size() == 1) {
        rebuilt.assign(payload, payload + n);
      } else {
        EXPECT_EQ(payload[0], 0x60 | 28);
        // Start on the first and end on the last fragment; one in between has neither bit, so its
        // FU header is just 5.
        EXPECT_EQ(payload[1], (i == 0 ? 0x80 : 0) | (i + 1 == out.size() ? 0x40 : 0) | 5);
        if (i == 0) rebuilt.push_back(uint8_t((payload[0] & 0xE0) | (payload[1] & 0x1F)));
        rebuilt.insert(rebuilt.end(), payload + 2, payload + n);
      }
    }
    EXPECT_EQ(rebuilt, nal);
    EXPECT_EQ(sequence, uint16_t(65535 + out.size()));
    // The caller owns one reference for each packet and gives it back while the pool still exists.
    for (CSimpleBuffer* b : out) b->Release();
  }
  // Not the frame's last unit: no marker anywhere.
  CSimpleBufferPoolMostSharing pool(16);
  std::vector<CSimpleBuffer*> out;
  uint16_t sequence = 1;
  const uint8_t unit[3] = {0x67, 1, 2};
  ASSERT_TRUE(PacketizeNal2(unit, 3, kSsrc, 104, 0, false, &sequence, &pool, &out));
  EXPECT_FALSE(RtpGetMarker(out[0]->Data()));
  out[0]->Release();
  // A unit of no bytes is refused, as there is no header byte to send.
  EXPECT_FALSE(PacketizeNal2(unit, 0, kSsrc, 104, 0, true, &sequence, &pool, &out));
}

// Works as the first fixture does, with the scripted codec, the fake clock and the recording
// transport. This channel has no level table: it encodes nothing until Capabilities has been
// called, and the payload type, 104, is fixed when the channel is made.
class VideoSendChannel2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession2(clock.get(), &transport, session.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(8, allocator.Receive()), PELAM_OK);
    ASSERT_EQ(session->CreateSendChannel(kSsrc, 104, 0, 0, send.Receive()), PELAM_OK);
    channel = static_cast<CVideoSendChannel2*>(send.get());
  }
  void TearDown() override { send.Release(); }
  // Baseline at level 1.3 (H.241 code 36): CIF.
  void Capabilities(uint32_t level = 36) {
    H241Capabilities caps;
    caps.profile = 0x40;
    caps.level = level;
    ASSERT_EQ(send->SetCapabilities(&caps), PELAM_OK);
  }
  HRESULT Frame(std::vector<ScriptUnit> units, uint32_t flags = 0, uint32_t format = 1) {
    enc.script.outputs.push_back(std::move(units));
    const uint32_t before = channel->FramesProcessedForTesting();
    CTqnPtr<IVideoFrame> frame;
    frame.Attach(testing::MakeFrame(allocator.get(), testing::FlatI420(640, 360, 80, 128, 128),
                                     {format, 0, 640, 360}));
    const VideoFrameExtraInfo info{30.0f, flags};
    const HRESULT hr = send->Receive(frame.get(), ++capture_, &info);
    // A refused frame never reaches the processed count, so waiting for it would only time out.
    // The answer queued above stays in the script.
    if (hr != PELAM_OK) return hr;
    for (int i = 0; i < 4000 && channel->FramesProcessedForTesting() <= before; ++i) plat::thread::sleep_ms(1);
    EXPECT_EQ(channel->FramesProcessedForTesting(), before + 1);
    return channel->LastResultForTesting();
  }
  // All key requests since the start of the test, so tests compare how the list grows.
  std::vector<int32_t> KeyRequests() {
    std::vector<int32_t> layers;
    for (const auto& p : enc.script.ParamsOf(4)) layers.push_back(p.a);
    return layers;
  }

  plat::clock::fake_clock fc{5000000};
  sendtest::RecordingEncoderScope enc;
  sendtest::RecordingTransport transport{kSsrc};
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoSession2> session;
  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<IVideoSendChannel2> send;
  CVideoSendChannel2* channel = nullptr;
  uint32_t capture_ = 1000;
};

TEST_F(VideoSendChannel2Test, InputChecksAndTheCifRecordOfLevel13) {
  EXPECT_EQ(send->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  // Content is planar 4:2:0 only.
  EXPECT_EQ(Frame({}, 1, 3), PELAM_E_INVALIDARG);
  H241Capabilities bad;
  bad.mode = 2;
  EXPECT_EQ(send->SetCapabilities(&bad), PELAM_E_FAIL);
  EXPECT_EQ(send->GetCurrentEncoding(nullptr, nullptr, nullptr, nullptr), PELAM_E_FAIL);
  CpuReport report;
  report.cores = 0;
  EXPECT_EQ(send->SetCpuReport(&report), PELAM_E_INVALIDARG);
  // No capabilities: nothing is encoded.
  EXPECT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_TRUE(enc.script.pictures.empty());
  // Two answers were left over, one from the refused frame and one from the frame that was not
  // encoded. The next picture would otherwise be answered with those.
  enc.script.outputs.clear();

  Capabilities(36);
  ASSERT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  uint32_t w = 0, h = 0, bps = 0;
  float fps = 0;
  ASSERT_EQ(send->GetCurrentEncoding(&w, &h, &fps, &bps), PELAM_OK);
  // The level decides the size: the source is 640x360, and the record of this level is CIF.
  EXPECT_EQ(w, 352u);
  EXPECT_EQ(h, 288u);
  EXPECT_GT(bps, 0u);
  const auto sent = transport.Take();
  ASSERT_FALSE(sent.empty());
  const Bytes& p = sent[0].bytes;
  EXPECT_EQ(RtpGetPayloadType(p.data()), 104);
  EXPECT_EQ(RtpGetSsrc(p.data()), kSsrc);
  EXPECT_EQ(RtpGetSequence(p.data()), channel->FirstSequenceForTesting());
  // For a first frame the capture time is used unchanged, and capture_ still holds it.
  EXPECT_EQ(RtpGetTimestamp(p.data()), (channel->TimestampBaseForTesting() + capture_) * 90u);
  // The session reads the sender information it reports: known once the session told the
  // channel the NTP time at creation and a frame went.
  RtcpSenderInfo info{};
  // The interface through which the session, and here the test, reads the report values and passes
  // on key-frame requests.
  auto* obj = static_cast<IVideoSendChannel2Obj*>(channel);
  ASSERT_TRUE(obj->GetSenderInfo(&info));
  EXPECT_EQ(info.packets, 1u);
  // Octets are those of the payload alone, without the RTP header, as in an RTCP sender report.
  EXPECT_EQ(info.octets, 100u);
  EXPECT_EQ(obj->GetSsrc(), kSsrc);
}

TEST_F(VideoSendChannel2Test, KeyFrameRequestsActOncePer500Ms) {
  Capabilities();
  ASSERT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  auto* obj = static_cast<IVideoSendChannel2Obj*>(channel);
  // Taken after the first frame, so requests made while the encoder started don't count.
  const size_t before = KeyRequests().size();
  struct Step {
    uint32_t advance;
    size_t requests;  // key requests the encoder has heard since the start
  };
  size_t expected = before;
  // The requests come at 0, 499, 500, 600 and 1100 ms. Those at 0, 500 and 1100 act. The refused
  // one at 499 does not start the interval again, or the one a millisecond later would be refused
  // too.
  for (const Step& s : std::vector<Step>{{0, 1}, {499, 0}, {1, 1}, {100, 0}, {500, 1}}) {
    fc.advance_ms(s.advance);
    obj->RequestKeyFrame();
    expected += s.requests;
    // No frame is given in between, so an accepted request has reached the encoder by the time the
    // call returns.
    EXPECT_EQ(KeyRequests().size(), expected) << s.advance;
  }
  // A frame asking for a key frame goes through the same rule.
  ASSERT_EQ(Frame({Unit(100, 0, false)}, 4), PELAM_OK);
  // The last request acted at this same moment of the fake clock, so the frame's flag adds nothing
  // until 500 ms have passed.
  EXPECT_EQ(KeyRequests().size(), expected);
  fc.advance_ms(500);
  ASSERT_EQ(Frame({Unit(100, 0, false)}, 4), PELAM_OK);
  EXPECT_EQ(KeyRequests().size(), expected + 1);
}

TEST_F(VideoSendChannel2Test, LossThatStepsTheControllerDownEmptiesTheBudget) {
  Capabilities();
  // Small frames fit the budget: it is never found empty after a frame.
  for (int i = 0; i < 40; ++i) {
    // 200 bytes every 33 ms is about 48 kbit/s.
    ASSERT_EQ(Frame({Unit(200, 0, i == 0)}), PELAM_OK);
    EXPECT_GT(channel->VideoBudgetLevelForTesting(), 0u) << i;
    fc.advance_ms(33);
  }
  // Frames far over the rate fail the budget, the delivery ratio falls, the controller steps
  // down and the budget starts again from empty on that report.
  int emptied_at = -1;
  for (int i = 0; i < 120 && emptied_at < 0; ++i) {
    // 20000 bytes every 33 ms is about 4.8 Mbit/s, a hundred times the rate above. 120 such frames
    // give the controller about four seconds to react.
    ASSERT_EQ(Frame({Unit(20000, 0, false)}), PELAM_OK);
    // The loop above never saw a level of 0, so finding one now tells that the budget was started
    // again.
    if (channel->VideoBudgetLevelForTesting() == 0) emptied_at = i;
    fc.advance_ms(33);
  }
  EXPECT_GE(emptied_at, 0);
}

TEST_F(VideoSendChannel2Test, ModesSwitchOnTheFramesFlag) {
  Capabilities();
  ASSERT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_EQ(channel->ModeForTesting(), 1u);
  // Flag 1 on a frame selects mode 2 for it, and the next frame without the flag goes back to mode
  // 1.
  ASSERT_EQ(Frame({Unit(100, 0, true)}, 1), PELAM_OK);
  EXPECT_EQ(channel->ModeForTesting(), 2u);
  uint32_t w = 0, h = 0;
  ASSERT_EQ(send->GetCurrentEncoding(&w, &h, nullptr, nullptr), PELAM_OK);
  EXPECT_GT(w, 0u);
  ASSERT_EQ(Frame({Unit(100, 0, true)}), PELAM_OK);
  EXPECT_EQ(channel->ModeForTesting(), 1u);
  // Every frame of both modes went out on the one stream, in sequence.
  const auto sent = transport.Take();
  std::vector<uint16_t> sequences;
  for (const Sent& s : sent) {
    if (!s.rtcp) sequences.push_back(RtpGetSequence(s.bytes.data()));
  }
  ASSERT_EQ(sequences.size(), 3u);
  // With three packets in all, a distance of 2 between first and last means that neither change of
  // mode restarted or skipped the numbering. The cast allows for a wrap, as the first number is
  // random.
  EXPECT_EQ(uint16_t(sequences[2] - sequences[0]), 2);
}

}  // namespace
}  // namespace Pelam
