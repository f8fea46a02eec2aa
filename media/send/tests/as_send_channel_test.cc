// The AS send channel over the recording codec and the fake clock, made by its AS session: the
// picture checks, the packets of a unit as the transport sees them (elements, sequence numbers,
// timestamps), sender reports, FEC switched by the loss reports, encryption by mode, the setters'
// commands reaching the encoder at the next picture, cursor fragments, statistics and the ports.
#include "media/send/as_send_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/engine/rtp_time.h"
#include "media/nodes/video_session.h"
#include "media/receive/cursor_shape.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/quality_stats.h"
#include "media/receive/video_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/testing/recording_transport.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/send_test_support.h"
#include "media/send/share_packetizer.h"
#include "media/send/wire.h"
#include "media/share/as_session.h"
#include "platform/clock/clock.h"
#include "tools/testing/hex.h"

namespace Pelam {
namespace as_send_test {
namespace {

using sendtest::Bytes;
using sendtest::ScriptUnit;
using sendtest::Sent;

// The transport expects this stream number on every RTP and RTCP packet it is given.
constexpr uint32_t kSsrc = 4660;
// Expected back in the stream id field of every media packet. It has to fit in 8 bits, since
// creation refuses 256.
constexpr uint32_t kTag = 0x5A;
constexpr uint32_t kWidth = 64, kHeight = 32;

// Stands in for the owner of the channel's data port. Fragments are copied in arrival order, so
// tests can rejoin them after the call has returned.
class DataObserver final : public IASSendChannelObserver_RealTime {
 public:
  HRESULT OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) override {
    EXPECT_EQ(kind, 0u);
    fragments.emplace_back(data, data + length);
    return PELAM_OK;
  }
  HRESULT OnChannelEvent(const char* text, int32_t length) override {
    events.emplace_back(text, static_cast<size_t>(length));
    return PELAM_OK;
  }
  std::vector<Bytes> fragments;
  std::vector<std::string> events;
};

// Gives the whole element as hex, its header byte included. A packet without an extension block
// and one without the element both give an empty string, so comparing with "" checks for absence.
std::string ElementHex(const Bytes& p, uint8_t id) {
  uint32_t block_length = 0, size = 0;
  const uint8_t* block = RtpGetExtBlock(p.data(), &block_length);
  const uint8_t* element = block != nullptr ? RtpFindExtElement(block, id, &size) : nullptr;
  return element != nullptr ? tqn::test::to_hex(element, size) : "";
}

// Builds a scripted unit of exactly `length` bytes, which must be at least 1 because the first
// byte is written unconditionally. Kind 2 makes a key unit; ref_b ends up in the frame report's
// base_layer.
ScriptUnit Unit(uint32_t length, bool ref_b = false, uint8_t kind = 0, uint16_t frame = 1, uint8_t temporal = 0) {
  ScriptUnit u;
  u.frame_kind = kind;
  u.second_flag = ref_b ? 1 : 0;
  u.first_flag = kind == 2 ? 1 : 0;
  u.frame = frame;
  u.temporal = temporal;
  u.bytes.assign(length, 0);
  // H.264 NAL header bytes: 0x65 is an IDR slice, 0x41 a non-IDR reference slice.
  u.bytes[0] = kind == 2 ? 0x65 : 0x41;
  // Neighbouring bytes differ by 13 modulo 256 (18, 31, 44 and so on), so a lost, swapped or
  // shifted byte shows up in a comparison and no run of zeros can look like a start code.
  for (uint32_t i = 1; i < length; ++i) u.bytes[i] = uint8_t(i * 13 + 5);
  return u;
}

// A 32 x 32 cursor of 32-bit pixels.
struct TestCursor {
  // One bit per pixel: 4 bytes a row for 32 rows, 128 bytes in all.
  std::vector<uint8_t> mask = std::vector<uint8_t>(4 * 32, 0x0F);
  // Four bytes per pixel: 128 bytes a row for 32 rows, 4096 bytes in all.
  std::vector<uint8_t> color = std::vector<uint8_t>(128 * 32, 0x80);
  CursorImage image{};
  TestCursor() {
    for (size_t i = 0; i < color.size(); ++i) color[i] = static_cast<uint8_t>(i * 7);
    // The image borrows the storage of the two vectors. A copied TestCursor would still point into
    // the original, so use it in place and keep it alive while its image is in use.
    image = {3, 4, 32, 32, 128, 0, 32, mask.data(), uint32_t(mask.size()), color.data(), uint32_t(color.size())};
  }
};

// Builds clock, session and channel over the recording encoder and transport. The encoder scope
// and the transport are declared before the interface pointers, so they are destroyed after them;
// encoders still write to the script when they are released.
class ASSendChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateASSession(&transport, clock.get(), session.Receive()), PELAM_OK);
  }
  // The channel goes before the session that made it, while the script and the transport still
  // exist.
  void TearDown() override {
    send.Release();
    session.Release();
  }
  // The channel with the layer switches that let the parameter set build.
  void Make(uint32_t clock_sync = 1, IASSendChannelObserver_RealTime* observer = nullptr) {
    // The observer travels as an integer, so a null pointer becomes 0, which stands for no
    // observer. A failed ASSERT in this helper only leaves Make; the test body carries on.
    ASSERT_EQ(session->CreateSendChannel(kSsrc, kTag, 0, clock_sync, reinterpret_cast<uintptr_t>(observer),
                                         send.Receive()),
              PELAM_OK);
    const uint8_t switches[3] = {1, 1, 1};
    ASSERT_EQ(send->SetLayerSwitches(3, switches), PELAM_OK);
  }
  // One picture whose encode gives `units`.
  HRESULT Picture(std::vector<ScriptUnit> units, uint32_t capture = 0, const PelamPoint* tags = nullptr) {
    // Queued before the delivery that is to consume it. If the channel drops the picture, the
    // units stay queued and the next encoded picture gets them.
    enc.script.outputs.push_back(std::move(units));
    const VideoFormat f{2, 0, kWidth, kHeight};
    const PelamRect all{0, 0, int32_t(kWidth), int32_t(kHeight)};
    const PelamPoint size{int32_t(kWidth), int32_t(kHeight)};
    // A capture of 0 means 40 ms after the last automatic one, so the first is 1040; an explicit
    // capture leaves capture_ alone. Without tags the picture's own size is passed, so this helper
    // can't deliver a null tag pointer.
    return send->Deliver(++frame_, pixels.data(), uint32_t(pixels.size()), &f, &all, &all, 1,
                         tags != nullptr ? tags : &size, capture == 0 ? (capture_ += 40) : capture);
  }
  std::vector<Bytes> Media(const std::vector<Sent>& sent, uint8_t pt = kSharePayloadType) {
    return sendtest::MediaOfType(sent, pt);
  }
  // Hides the function of the same name in sendtest, which only counts; this one returns the
  // report bytes for parsing.
  std::vector<Bytes> Reports(const std::vector<Sent>& sent) {
    std::vector<Bytes> out;
    for (const Sent& s : sent) {
      if (s.rtcp) out.push_back(s.bytes);
    }
    return out;
  }
  ASSendChannelTestInfo Info() {
    ASSendChannelTestInfo info{};
    EXPECT_TRUE(GetASSendChannelTestInfo(send.get(), &info));
    return info;
  }

  plat::clock::fake_clock fc{5000000};
  sendtest::RecordingEncoderScope enc;
  sendtest::RecordingTransport transport{kSsrc};
  CTqnPtr<IClock> clock;
  CTqnPtr<IASSession> session;
  CTqnPtr<IASSendChannel> send;
  // 64 x 32 pixels of 4 bytes, 8192 in all. No length passed to Deliver may exceed this.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight * 4, 0x40);
  uint32_t frame_ = 0;
  uint32_t capture_ = 1000;
};

// Each row differs from an acceptable picture in the property it names, so a wrong result points
// at one check.
TEST_F(ASSendChannelTest, PictureChecks) {
  Make();
  struct Case {
    const char* what;
    VideoFormat format;
    PelamRect rect;
    uint64_t length;  // bytes handed in (at most the buffer below)
    HRESULT result;
  };
  // 8192 bytes for 4 bytes per pixel, and 3072 for 4:2:0, where the two chroma planes add half the
  // luma size.
  const uint64_t rgb = 4 * 64 * 32, i420 = 64 * 32 * 3 / 2;
  // The odd-size rows use a rectangle that fits (62 in 63, 30 in 31), so only the odd picture size
  // can refuse them. In the huge rectangle x + width is 0xFFFFFFE0, which is -32 as a signed
  // 32-bit number and would pass a plain comparison with the width.
  const std::vector<Case> cases = {
      {"format 2", {2, 0, 64, 32}, {0, 0, 64, 32}, rgb, PELAM_OK},
      {"format 2, odd width", {2, 0, 63, 32}, {0, 0, 63, 32}, 4 * 63 * 32, PELAM_OK},
      {"format 3", {3, 1, 64, 32}, {8, 8, 16, 16}, rgb, PELAM_OK},
      {"format 1", {1, 0, 64, 32}, {0, 0, 64, 32}, i420, PELAM_OK},
      {"format 7", {7, 0, 64, 32}, {0, 0, 64, 32}, i420, PELAM_OK},
      {"format 1, odd width", {1, 0, 63, 32}, {0, 0, 62, 32}, i420, PELAM_E_INVALIDARG},
      {"format 7, odd height", {7, 0, 64, 31}, {0, 0, 64, 30}, i420, PELAM_E_INVALIDARG},
      {"format 4", {4, 0, 64, 32}, {0, 0, 64, 32}, rgb, PELAM_E_INVALIDARG},
      {"format 5", {5, 0, 64, 32}, {0, 0, 64, 32}, rgb, PELAM_E_INVALIDARG},
      {"format 0", {0, 0, 64, 32}, {0, 0, 64, 32}, rgb, PELAM_E_INVALIDARG},
      {"field flag 2", {2, 2, 64, 32}, {0, 0, 64, 32}, rgb, PELAM_E_INVALIDARG},
      {"zero width", {2, 0, 0, 32}, {0, 0, 1, 1}, rgb, PELAM_E_INVALIDARG},
      {"rectangle x + width beyond the picture", {2, 0, 64, 32}, {1, 0, 64, 32}, rgb, PELAM_E_INVALIDARG},
      {"rectangle y + height beyond the picture", {2, 0, 64, 32}, {0, 31, 8, 2}, rgb, PELAM_E_INVALIDARG},
      {"rectangle at the far corner", {2, 0, 64, 32}, {63, 31, 1, 1}, rgb, PELAM_OK},
      {"rectangle x at the width", {2, 0, 64, 32}, {64, 0, 1, 1}, rgb, PELAM_E_INVALIDARG},
      {"negative x", {2, 0, 64, 32}, {-1, 0, 8, 8}, rgb, PELAM_E_INVALIDARG},
      {"empty rectangle", {2, 0, 64, 32}, {0, 0, 0, 32}, rgb, PELAM_E_INVALIDARG},
      {"huge rectangle", {2, 0, 64, 32}, {0x7FFFFFF0, 0, 0x7FFFFFF0, 1}, rgb, PELAM_E_INVALIDARG},
      {"RGB one byte short", {2, 0, 64, 32}, {0, 0, 64, 32}, rgb - 1, PELAM_E_INVALIDARG},
      {"4:2:0 one byte short", {1, 0, 64, 32}, {0, 0, 64, 32}, i420 - 1, PELAM_E_INVALIDARG},
      // 4 x W x H is 2^34 here: in 32 bits it would be 0 and pass.
      {"a size that overflows 32 bits", {2, 0, 65536, 65536}, {0, 0, 1, 1}, rgb, PELAM_E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // The counters run on through the whole table, so each row is judged by the difference it
    // makes.
    const size_t pictures_before = enc.script.pictures.size();
    ASSendStats before{};
    ASSERT_EQ(send->GetStatistics(&before), PELAM_OK);
    const PelamRect changed{0, 0, 1, 1};
    // No unit is scripted. An accepted picture reaches the encoder, gets nothing coded back, and
    // still has to return PELAM_OK.
    EXPECT_EQ(send->Deliver(++frame_, pixels.data(), uint32_t(c.length), &c.format, &c.rect, &changed, 1, nullptr,
                            capture_ += 40),
              c.result)
        << c.what;
    ASSendStats after{};
    ASSERT_EQ(send->GetStatistics(&after), PELAM_OK);
    // A refused picture reaches neither the counters nor the encoder.
    EXPECT_EQ(after.pictures - before.pictures, c.result == PELAM_OK ? 1u : 0u) << c.what;
    EXPECT_EQ(enc.script.pictures.size() - pictures_before, c.result == PELAM_OK ? 1u : 0u) << c.what;
  }
  const VideoFormat f{2, 0, 64, 32};
  const PelamRect all{0, 0, 64, 32};
  EXPECT_EQ(send->Deliver(1, nullptr, 100, &f, &all, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->Deliver(1, pixels.data(), 0, &f, &all, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->Deliver(1, pixels.data(), 8192, nullptr, &all, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->Deliver(1, pixels.data(), 8192, &f, nullptr, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  // A null rectangle list is refused when the count says there are 2 entries.
  EXPECT_EQ(send->Deliver(1, pixels.data(), 8192, &f, &all, nullptr, 2, nullptr, 0), PELAM_E_INVALIDARG);
}

TEST_F(ASSendChannelTest, UnitPacketsOnTheWire) {
  Make();
  // The starting values are random per channel, so expected sequence numbers and timestamps are
  // worked out from them.
  const ASSendChannelTestInfo info = Info();
  const PelamPoint tags{1920, 1080};
  // 2500 bytes need three packets and the 900 of the next unit only one, which gives packets 0 to
  // 2 and packet 3 below.
  ASSERT_EQ(Picture({Unit(2500, true, 2, 7)}, 2000, &tags), PELAM_OK);
  ASSERT_EQ(Picture({Unit(900, false, 0, 8, 2)}, 2040, &tags), PELAM_OK);
  const std::vector<Bytes> media = Media(transport.Take());
  ASSERT_EQ(media.size(), 4u);
  for (size_t i = 0; i < media.size(); ++i) {
    const Bytes& p = media[i];
    ASSERT_TRUE(RtpIsValid(uint32_t(p.size()), p.data()));
    EXPECT_EQ(RtpGetSsrc(p.data()), kSsrc);
    // The first packet carries the starting value plus one. The cast keeps the comparison right
    // across the wrap, as when 65535 is followed by 0.
    EXPECT_EQ(RtpGetSequence(p.data()), uint16_t(info.firstSequence + 1 + i));
    // RTP video time runs at 90 ticks per millisecond. All packets of a unit share one timestamp,
    // and the two units are 40 x 90 = 3600 ticks apart.
    EXPECT_EQ(RtpGetTimestamp(p.data()), (info.timestampBase + (i < 3 ? 2000u : 2040u)) * 90u);
    // The marker ends a unit: packet 2 is the last of the key unit, packet 3 the whole second
    // unit.
    EXPECT_EQ(RtpGetMarker(p.data()), i == 2 || i == 3);
    // 63 is the one-byte element header, id 6 and length 4 stored as 3. Then come 0x0780 = 1920
    // and 0x0438 = 1080, high byte first.
    EXPECT_EQ(ElementHex(p, 6), "6307800438");
    EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kStreamId), kTag);
    EXPECT_EQ(ElementHex(p, 3), "");  // the AS stream has no element 3
    EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kGroup4), 0u);  // FEC off
  }
  // Element 4 of the key unit and of the temporal-layer-2 unit.
  EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kFrameKind4), 2u);
  EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kFlagA4), 1u);  // refFlagB
  EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kFlagB4), 1u);  // the first reference flag
  EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kWord1Of4), 7u);
  EXPECT_EQ(sendtest::ExtField(media[3], rtp_ext::kTemporal4), 2u);
  EXPECT_EQ(sendtest::ExtField(media[3], rtp_ext::kWord1Of4), 8u);
  // The second unit is frame 8 but points back to frame 7, the key unit sent before it.
  EXPECT_EQ(sendtest::ExtField(media[3], rtp_ext::kWord3Of4), 7u);  // the last key frame
  // The priority list: key units carry zeros, a unit of the top temporal layer may be dropped.
  uint32_t block_length = 0, size = 0;
  const uint8_t* e1 = RtpFindExtElement(RtpGetExtBlock(media[3].data(), &block_length), 1, &size);
  ASSERT_NE(e1, nullptr);
  uint8_t values[15] = {};
  // Three values are present; the first is 15 for this unit of temporal layer 2.
  ASSERT_EQ(RtpReadExt1(e1, values), 3u);
  EXPECT_EQ(values[0], 15);
  // The picture's tag values without an extra record: zeros.
  enc.script.outputs.push_back({Unit(100)});
  const VideoFormat f{2, 0, kWidth, kHeight};
  const PelamRect all{0, 0, int32_t(kWidth), int32_t(kHeight)};
  // Delivered directly, because Picture would replace the null tags with the picture's size.
  ASSERT_EQ(send->Deliver(++frame_, pixels.data(), uint32_t(pixels.size()), &f, &all, &all, 1, nullptr, 3000), PELAM_OK);
  const std::vector<Bytes> plain = Media(transport.Take());
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(ElementHex(plain[0], 6), "6300000000");
}

// Reports go out with pictures, so each step moves the clock and then delivers one picture to see
// whether a report comes along.
TEST_F(ASSendChannelTest, SenderReports) {
  struct Step {
    uint32_t advance_ms;
    size_t reports;
  };
  Make(1);
  // The first picture brings a report. After that more than 10000 ms must have passed: 5000 + 5000
  // is not enough, one more millisecond is, and the count then starts again from that report.
  const std::vector<Step> steps = {{0, 1}, {5000, 0}, {5000, 0}, {1, 1}, {10000, 0}, {1, 1}};
  // Media packets of all earlier pictures, which is what the next report has to state.
  uint32_t packets = 0;
  for (const Step& s : steps) {
    fc.advance_ms(s.advance_ms);
    ASSERT_EQ(Picture({Unit(1500)}), PELAM_OK);
    const std::vector<Sent> sent = transport.Take();
    const std::vector<Bytes> reports = Reports(sent);
    ASSERT_EQ(reports.size(), s.reports) << "after " << s.advance_ms;
    if (!reports.empty()) {
      const Bytes& r = reports[0];
      // RTCP type 200 is a sender report; the count of 0 below means it carries no reception
      // blocks.
      ASSERT_EQ(RtcpGetPacketType(r.data()), 200);
      EXPECT_EQ(RtcpGetCount(r.data()), 0);
      EXPECT_EQ(wire::Get32(r.data() + 4), kSsrc);
      RtcpSenderInfo si{};
      RtcpReadSenderInfo(r.data(), &si);
      EXPECT_EQ(si.packets, packets);  // the report goes before the picture's packets
      // With clock sync the NTP time is the capture time's milliseconds.
      EXPECT_NEAR(double(ntp_time_to_ms(si.ntp)), double(capture_), 1.0);
      // The statistics repeat the NTP and RTP times of the report just sent.
      ASSendStats stats{};
      ASSERT_EQ(send->GetStatistics(&stats), PELAM_OK);
      EXPECT_EQ(stats.reportNtp, si.ntp);
      EXPECT_EQ(stats.reportRtp, si.rtp);
    }
    // Added only after the check, since this picture's packets follow its report and belong to the
    // next one.
    packets += uint32_t(Media(sent).size());
  }
}

TEST_F(ASSendChannelTest, ClockBaseOnlyWithoutClockSync) {
  for (const uint32_t sync : {0u, 1u}) {
    // Clock sync is fixed at creation, so each round needs a new channel.
    send.Release();
    Make(sync);
    transport.Take();
    // 64-bit NTP time with whole seconds in the high word and the fraction in the low word;
    // 0x80000000 is half a second.
    const uint64_t ntp = (uint64_t{3900000000u} << 32) | 0x80000000u;
    // The low word goes first. The call succeeds with clock sync as well, but there the base has
    // no effect on the report.
    ASSERT_EQ(send->SetClockBase(uint32_t(ntp), uint32_t(ntp >> 32)), PELAM_OK);
    fc.advance_ms(250);
    ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
    const std::vector<Bytes> reports = Reports(transport.Take());
    ASSERT_EQ(reports.size(), 1u) << sync;
    RtcpSenderInfo si{};
    RtcpReadSenderInfo(reports[0].data(), &si);
    if (sync == 0) {
      // The owner's base, 250 ms on.
      EXPECT_NEAR(double(ntp_time_to_ms(si.ntp)), double(ntp_time_to_ms(ntp) + 250), 1.0);
    } else {
      EXPECT_NEAR(double(ntp_time_to_ms(si.ntp)), double(capture_), 1.0);
    }
  }
  // Without clock sync and without a base no report goes.
  send.Release();
  Make(0);
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  EXPECT_TRUE(Reports(transport.Take()).empty());
}

TEST_F(ASSendChannelTest, FecFollowsTheLossReports) {
  Make();
  // Starts at a value that is not expected back, so the check proves GetFec wrote it.
  uint32_t mode = 9;
  uint8_t pt = 0;
  ASSERT_EQ(send->GetFec(&mode, &pt), PELAM_OK);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(pt, 110);
  // An RTP payload type has 7 bits, so 127 is the largest.
  EXPECT_EQ(send->SetFec(1, 128), PELAM_E_INVALIDARG);
  ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
  mode = 0;
  // Either output may be left out; mode is reset above so that the value read must come from the
  // second call.
  ASSERT_EQ(send->GetFec(nullptr, &pt), PELAM_OK);
  ASSERT_EQ(send->GetFec(&mode, nullptr), PELAM_OK);
  EXPECT_EQ(mode, 1u);

  struct Step {
    uint32_t advance_ms;
    int loss;  // -1: no report before the picture
    bool parity;
  };
  // Loss switches parity on, and a zero report does not end it at once. The zero report comes at
  // 2000 ms; at 62000 parity still goes, at 62001 it has stopped. A further zero report does not
  // revive it, but a loss of 40 does, and the last step again ends it 60001 ms after a zero
  // report.
  const std::vector<Step> steps = {
      {0, 400, true},     {1000, 400, true},  {1000, 0, true},    {30000, -1, true},
      {30000, -1, true},  {1, -1, false},     {5000, 0, false},   {1000, 40, true},
      {1000, 0, true},    {60001, -1, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    fc.advance_ms(s.advance_ms);
    if (s.loss >= 0) {
      // The bitrate stays the same in every step, so only the loss value can change the outcome.
      ASSERT_EQ(send->SetNetworkStatus(1000000, uint32_t(s.loss)), PELAM_OK);
    }
    // 4800 bytes make five media packets, so the first and last marks of the group fall on
    // different packets.
    ASSERT_EQ(Picture({Unit(4800)}), PELAM_OK);
    const std::vector<Sent> sent = transport.Take();
    // Parity packets are told from media by their payload type, 110 as set above.
    const std::vector<Bytes> media = Media(sent), parity = Media(sent, 110);
    ASSERT_EQ(media.size(), 5u);
    EXPECT_EQ(!parity.empty(), s.parity) << "step " << i;
    // The group marks go whenever FEC is on.
    EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kFecFirst4), 1u);
    EXPECT_EQ(sendtest::ExtField(media[4], rtp_ext::kFecLast4), 1u);
    EXPECT_EQ(sendtest::ExtField(media[0], rtp_ext::kLevel4), 1u);
  }
  // FEC mode 0: no marks, no parity.
  ASSERT_EQ(send->SetFec(0, 110), PELAM_OK);
  // The same loss that started parity in the first step, so only the mode can be holding it back.
  ASSERT_EQ(send->SetNetworkStatus(1000000, 400), PELAM_OK);
  ASSERT_EQ(Picture({Unit(4800)}), PELAM_OK);
  const std::vector<Sent> sent = transport.Take();
  EXPECT_TRUE(Media(sent, 110).empty());
  EXPECT_EQ(sendtest::ExtField(Media(sent)[0], rtp_ext::kGroup4), 0u);
}

TEST_F(ASSendChannelTest, EncryptionByMode) {
  Make();
  sendtest::InvertCipher filter;
  // A mode that encrypts needs a cipher, and modes above 2 are refused.
  EXPECT_EQ(send->SetEncryption(1, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->SetEncryption(3, &filter), PELAM_E_INVALIDARG);
  struct Case {
    uint32_t mode;
    bool ref_b;
    bool encrypted;
  };
  // Mode 0 encrypts nothing, mode 1 every unit, and mode 2 only units with the second reference
  // flag, hence both flag values for modes 1 and 2.
  for (const Case& c : std::vector<Case>{{0, true, false},
                                         {1, false, true},
                                         {1, true, true},
                                         {2, false, false},
                                         {2, true, true}}) {
    ASSERT_EQ(send->SetEncryption(c.mode, &filter), PELAM_OK);
    // 300 bytes fit one packet, so its payload is the NAL unit itself and can be compared byte for
    // byte.
    const ScriptUnit u = Unit(300, c.ref_b);
    ASSERT_EQ(Picture({u}), PELAM_OK);
    const std::vector<Bytes> media = Media(transport.Take());
    ASSERT_EQ(media.size(), 1u);
    const Bytes& p = media[0];
    const uint8_t* payload = RtpGetPayload(p.data());
    EXPECT_EQ(payload[0], u.bytes[0]) << "the NAL header stays in clear";
    // The expectation leaves out the NAL header, which was checked on its own, and inverts the
    // rest as the test cipher does.
    Bytes expect(u.bytes.begin() + 1, u.bytes.end());
    if (c.encrypted) {
      for (uint8_t& b : expect) b = uint8_t(~b);
    }
    EXPECT_EQ(Bytes(payload + 1, p.data() + p.size()), expect) << c.mode << " " << c.ref_b;
    // The element carries a mark for encrypted units, so it must follow the actual result and not
    // just the mode.
    EXPECT_EQ(sendtest::ExtField(p, rtp_ext::kValue2Bits4), c.encrypted ? 1u : 0u) << c.mode << " " << c.ref_b;
  }
  // The cipher sees the value 1 even for the unit encrypted under channel mode 2.
  for (const uint8_t kind : filter.modes) EXPECT_EQ(kind, 1);
  // A cipher that fails ends the picture.
  filter.fail_encrypt = true;
  ASSERT_EQ(send->SetEncryption(1, &filter), PELAM_OK);
  // The failure comes back from Deliver, and no media packet leaves, not even in clear.
  EXPECT_EQ(Picture({Unit(300)}), PELAM_E_FAIL);
  EXPECT_TRUE(Media(transport.Take()).empty());
}

// The setters only queue work. The test compares the codec's parameter calls before and after the
// following picture to show when the work is done.
TEST_F(ASSendChannelTest, CommandsReachTheEncoderAtTheNextPicture) {
  Make();
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  const uint8_t message[10] = {1, 0, 5, 1, 0, 3, 1, 0, 2, 1};
  // The message must be exactly 10 bytes: 9 and 11 both fail. A null pointer gets the argument
  // error instead.
  EXPECT_EQ(send->ReceiveRecoveryMessage(message, 9), PELAM_E_FAIL);
  EXPECT_EQ(send->ReceiveRecoveryMessage(nullptr, 10), PELAM_E_INVALIDARG);
  EXPECT_EQ(send->ReceiveRecoveryMessage(message, 11), PELAM_E_FAIL);
  EXPECT_EQ(send->ReceiveRecoveryMessage(message, 10), PELAM_OK);
  EXPECT_EQ(send->SetLayerSwitches(2, nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(send->RequestKeyFrame(), PELAM_OK);
  ASSERT_EQ(send->SetLayerOption(0, 7), PELAM_OK);
  // Queued only: nothing reached the codec yet.
  const size_t params_before = enc.script.params.size();
  // The first picture has already been encoded, so this also shows that it sent no type 4
  // parameter by itself.
  EXPECT_TRUE(enc.script.ParamsOf(4).empty());
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  EXPECT_GT(enc.script.params.size(), params_before);
  EXPECT_EQ(enc.script.ParamsOf(4).size(), 1u);  // the key frame

  // Without a bitrate pictures are taken and dropped.
  ASSERT_EQ(send->SetNetworkStatus(0, 0), PELAM_OK);
  const size_t pictures = enc.script.pictures.size();
  // Returns PELAM_OK although nothing is encoded. Its scripted unit stays in the queue and serves
  // the next encoded picture.
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  EXPECT_EQ(enc.script.pictures.size(), pictures);
  transport.Take();
  ASSERT_EQ(send->SetNetworkStatus(500000, 0), PELAM_OK);
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  // Exactly one more: the picture dropped at zero bitrate is not encoded later.
  EXPECT_EQ(enc.script.pictures.size(), pictures + 1);

  // A failing encode ends the picture.
  enc.script.encode_result = 5;
  // The codec's own error number, 5, is not passed on; the caller sees PELAM_E_FAIL.
  EXPECT_EQ(Picture({Unit(100)}), PELAM_E_FAIL);
}

// Creates the channel without Make, which would set the layer switches.
TEST_F(ASSendChannelTest, NothingIsEncodedBeforeTheLayerSwitches) {
  ASSERT_EQ(session->CreateSendChannel(kSsrc, kTag, 0, 1, 0, send.Receive()), PELAM_OK);
  uint32_t width = 0;
  // No parameter set exists yet, so there is no encode size to report.
  EXPECT_EQ(send->GetEncodeParams(nullptr, &width, nullptr, nullptr, nullptr), PELAM_E_FAIL);
  ASSERT_EQ(Picture({Unit(100)}), PELAM_OK);
  EXPECT_TRUE(enc.script.pictures.empty());
  // Not even a sender report goes out, although clock sync is on.
  EXPECT_TRUE(transport.Take().empty());
}

TEST_F(ASSendChannelTest, StatisticsCountersAndObservers) {
  sendtest::BitstreamRecorder bitstream;
  Make();
  ASSERT_EQ(send->SetBitstreamObserver(&bitstream), PELAM_OK);
  sendtest::InvertCipher filter;
  ASSERT_EQ(send->SetEncryption(1, &filter), PELAM_OK);
  ASSERT_EQ(Picture({Unit(1200, true, 2, 4)}), PELAM_OK);
  ASSERT_EQ(Picture({Unit(300, false, 0, 5)}), PELAM_OK);
  const std::vector<Sent> sent = transport.Take();
  uint64_t bytes = 0;
  // The byte counter covers whole RTP packets, headers included, and leaves out RTCP.
  for (const Sent& s : sent) bytes += s.rtcp ? 0 : s.bytes.size();
  uint64_t counted = 0, second = 9;
  ASSERT_EQ(send->GetByteCounters(&counted, &second), PELAM_OK);
  EXPECT_EQ(counted, bytes);
  EXPECT_EQ(second, 0u);

  ASSendStats stats{};
  ASSERT_EQ(send->GetStatistics(&stats), PELAM_OK);
  EXPECT_EQ(stats.rectWidth, kWidth);
  EXPECT_EQ(stats.rectHeight, kHeight);
  EXPECT_EQ(stats.topWidth, kWidth);
  EXPECT_EQ(stats.topHeight, kHeight);
  EXPECT_EQ(stats.pictures, 2u);
  // Picture passes one changed rectangle covering the whole picture, so both pictures count here.
  EXPECT_EQ(stats.picturesWithRects, 2u);
  EXPECT_EQ(stats.topUnitsEncoded, 2u);
  EXPECT_EQ(stats.topUnitsSent, 2u);
  EXPECT_EQ(send->GetStatistics(nullptr), PELAM_E_INVALIDARG);

  // Starts at 9 so that the expected 0 must have been written by the call.
  uint32_t zero = 9, width = 0, height = 0, bitrate = 0;
  float rate = 0;
  ASSERT_EQ(send->GetEncodeParams(&zero, &width, &height, &rate, &bitrate), PELAM_OK);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_GT(rate, 0.0f);

  // The observer saw both units in clear, with the top layer's size.
  ASSERT_EQ(bitstream.seen.size(), 2u);
  // Encryption mode 1 is on, so equal bytes show that the observer is given the unit before the
  // cipher changes it.
  EXPECT_EQ(bitstream.seen[0].bytes, Unit(1200, true, 2, 4).bytes);
  EXPECT_EQ(bitstream.seen[0].info.keyFrame, 1);
  // Comes from ref_b, which was true for the first unit; keyFrame comes from its kind, 2.
  EXPECT_EQ(bitstream.seen[0].info.referenceFrame, 1);
  EXPECT_EQ(bitstream.seen[0].info.frameNumber, 4);
  EXPECT_EQ(bitstream.seen[0].info.width, kWidth);
  EXPECT_EQ(bitstream.seen[0].known, 1);
  EXPECT_EQ(bitstream.seen[1].info.keyFrame, 0);

  CodecSummary summary{};
  EXPECT_EQ(send->CollectCodecInfo(&summary), PELAM_OK);
  EXPECT_EQ(send->CollectCodecInfo(nullptr), PELAM_E_INVALIDARG);
}

// Checks the fragments twice: against the message a separate writer produces, and by decoding the
// rejoined bytes with the receiver's decoder.
TEST_F(ASSendChannelTest, CursorFragmentsGoToTheObserver) {
  DataObserver observer;
  Make(1, &observer);
  TestCursor cursor;
  const PelamPoint at{100, 200};
  ASSERT_EQ(send->DeliverCursor(9, &cursor.image, nullptr, &at, 0x01020304), PELAM_OK);
  // The same message a fresh writer gives, fragmented with the caller's timestamp.
  CursorMessageWriter writer;
  const uint8_t* message = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(WriteCursorMessage(at, cursor.image, &writer, 9, &message, &length));
  ASSERT_FALSE(observer.fragments.empty());
  Bytes joined;
  // Cursor fragments have their own random starting sequence number, apart from the media packets.
  const uint16_t first = Info().firstCursorSequence;
  for (size_t i = 0; i < observer.fragments.size(); ++i) {
    const Bytes& f = observer.fragments[i];
    ASSERT_GT(f.size(), kShareFragmentHeader);
    // 0x20 marks the first fragment and 0x10 the last, so a message that fits one fragment carries
    // 0x30.
    EXPECT_EQ(f[0], (i == 0 ? 0x20 : 0) | (i + 1 == observer.fragments.size() ? 0x10 : 0));
    // As with media, the first number sent is the starting value plus one, wrapping at 16 bits.
    EXPECT_EQ(wire::Get16(&f[2]), uint16_t(first + 1 + i));
    EXPECT_EQ(wire::Get32(&f[4]), 0x01020304u);
    // Only the part behind the fragment header belongs to the message.
    joined.insert(joined.end(), f.begin() + kShareFragmentHeader, f.end());
  }
  EXPECT_EQ(joined, Bytes(message, message + length));
  CursorShapeDecoder shapes;
  PelamPoint got_at{};
  uint32_t id = 0;
  CursorImage got{};
  ASSERT_TRUE(shapes.DecodeAs(joined.data(), uint32_t(joined.size()), &got_at, &id, &got));
  EXPECT_EQ(std::tie(got_at.x, got_at.y, id, got.width, got.height), std::make_tuple(100, 200, 9u, 32, 32));

  // The same cursor moved: the short form.
  observer.fragments.clear();
  const PelamPoint moved{5, 6};
  ASSERT_EQ(send->DeliverCursor(9, &cursor.image, nullptr, &moved, 7), PELAM_OK);
  ASSERT_EQ(observer.fragments.size(), 1u);
  EXPECT_EQ(observer.fragments[0][0], 0x30);
  // Same id and image as before, so 14 bytes of message are enough for the move.
  EXPECT_EQ(observer.fragments[0].size(), kShareFragmentHeader + 14);

  // A cursor that fails the image check, or no position.
  CursorImage bad = cursor.image;
  // The mask really has 128 bytes; the claimed 3 cannot cover 32 rows.
  bad.maskLength = 3;
  EXPECT_EQ(send->DeliverCursor(10, &bad, nullptr, &at, 0), PELAM_E_FAIL);
  EXPECT_EQ(send->DeliverCursor(10, nullptr, nullptr, &at, 0), PELAM_E_FAIL);
  // A missing position is an argument error, while a bad or missing image is a plain failure.
  EXPECT_EQ(send->DeliverCursor(10, &cursor.image, nullptr, nullptr, 0), PELAM_E_INVALIDARG);
  // Still only the fragment of the move: none of the refused calls sent anything.
  EXPECT_EQ(observer.fragments.size(), 1u);
}

// A missing observer is not an error, and the cursor is not sent over the RTP transport instead.
TEST_F(ASSendChannelTest, WithoutObserverCursorsGoNowhere) {
  Make();
  TestCursor cursor;
  const PelamPoint at{1, 2};
  EXPECT_EQ(send->DeliverCursor(1, &cursor.image, nullptr, &at, 0), PELAM_OK);
  EXPECT_TRUE(transport.Take().empty());
}

TEST_F(ASSendChannelTest, InterfacesAndCreation) {
  Make();
  CTqnPtr<IASInput> input;
  ASSERT_EQ(send->QueryInterface(IASInput::kIID, reinterpret_cast<void**>(input.Receive())), PELAM_OK);
  // The input interface has the same address as the channel itself.
  EXPECT_EQ(static_cast<void*>(input.get()), static_cast<void*>(send.get()));
  CTqnPtr<IASInputGuard> guard;
  ASSERT_EQ(send->QueryInterface(IASInputGuard::kIID, reinterpret_cast<void**>(guard.Receive())), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  // Only one connection is held at a time; after OnDisconnect a new one is accepted.
  EXPECT_EQ(guard->OnConnect(), PELAM_E_ALREADY_CONNECTED);
  EXPECT_EQ(guard->OnDisconnect(), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  CTqnPtr<IDumpInfo> dump;
  ASSERT_EQ(send->QueryInterface(IDumpInfo::kIID, reinterpret_cast<void**>(dump.Receive())), PELAM_OK);
  EXPECT_EQ(dump->SetDumpOption(1), PELAM_OK);
  EXPECT_EQ(send->Lock(), PELAM_OK);
  EXPECT_EQ(send->Unlock(), PELAM_OK);

  // Creation results.
  IASSendChannel* out = nullptr;
  EXPECT_EQ(CreateASSendChannel(1, 0, 0, 0, 0, nullptr, nullptr), PELAM_E_INVALIDARG);
  // With a valid output pointer but no session, creation fails and the output stays null.
  EXPECT_EQ(CreateASSendChannel(1, 0, 0, 0, 0, nullptr, &out), PELAM_E_FAIL);
  EXPECT_EQ(out, nullptr);
  // 256 does not fit the 8-bit tag. The session pointer is made up, so this relies on the tag
  // being checked before the session is used.
  EXPECT_EQ(CreateASSendChannel(1, 256, 0, 0, 0, reinterpret_cast<IASSessionObj*>(8), &out), PELAM_E_INVALIDARG);
  // The random starting values differ from channel to channel.
  input.Release();
  // Each of these pointers holds a reference to the channel, so all must go before releasing send
  // can destroy it.
  guard.Release();
  dump.Release();
  std::vector<uint32_t> bases;
  for (int i = 0; i < 3; ++i) {
    send.Release();
    Make();
    bases.push_back(Info().timestampBase);
  }
  // Fails only if all three values agree, so two equal random bases do not break the test.
  EXPECT_FALSE(bases[0] == bases[1] && bases[1] == bases[2]);
}

}  // namespace
}  // namespace as_send_test
}  // namespace Pelam
