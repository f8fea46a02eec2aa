// The share-video and desktop-share send channels over the recording codec and the fake clock:
// the share-video channel made by its AS session, the DS channel by its factory. What the
// transport sees of each picture (the layered extension elements, the tag pair, the budget's
// drops and the always-send rules), the loss each channel passes on, key-frame and recovery
// requests, sender reports and the controllers' per-second reports, the picture checks both
// share with the AS channel, cursor messages through the data observer, and all of it from
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/ds_send_channel.h"
#include "media/send/testing/recording_transport.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/send_test_support.h"
#include "media/send/share_video_send_channel.h"
#include "media/share/as_session.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using sendtest::Bytes;
using sendtest::Reports;
using sendtest::ScriptUnit;

constexpr uint32_t kLayeredSsrc = 0x5EED0002;
// Appears in the packets as the stream id of share video; the DS channel has no such parameter and
// writes 0.
constexpr uint8_t kLayeredTag = 5;
constexpr uint32_t kPicW = 640, kPicH = 360;

// Has no lock: the tests read the records after the delivering call returns or after the
// delivering thread is joined.
class DataObserver final : public IASSendChannelObserver_RealTime {
 public:
  HRESULT OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) override {
    // Copied, so the record does not depend on the sender's buffer after the call.
    fragments.push_back({kind, Bytes(data, data + length)});
    return PELAM_OK;
  }
  HRESULT OnChannelEvent(const char* text, int32_t length) override {
    events.emplace_back(text, size_t(length));
    return PELAM_OK;
  }
  std::vector<std::pair<uint32_t, Bytes>> fragments;
  std::vector<std::string> events;
};

// The result points into p, so p must outlive it. It is null when the packet has no extension
// block or the block lacks the element; without a block, size is not written, which is why callers
// start it at 0.
const uint8_t* LayeredElement(const Bytes& p, uint8_t id, uint32_t* size) {
  uint32_t block_length = 0;
  const uint8_t* block = RtpGetExtBlock(p.data(), &block_length);
  return block != nullptr ? RtpFindExtElement(block, id, size) : nullptr;
}

// A missing element gives 0xFFFFFFFF, a value none of the tests expects, so absence fails the
// comparison instead of passing as 0.
uint32_t LayeredField(const Bytes& p, RtpExtField field) {
  uint32_t size = 0;
  const uint8_t* e = LayeredElement(p, field.id, &size);
  return e != nullptr ? RtpExtGetField(e, field) : 0xFFFFFFFFu;
}

// Each layer is half the width and height of the one above, with the top layer last. For 640x360
// and two layers, layer 0 is 640 >> 1 by 360 >> 1, so 320x180, and layer 1 is 640x360. The bitrate
// is not divided: every layer gets the full figure.
EncodeLevel OneLayer(uint32_t w, uint32_t h, uint32_t bitrate, uint32_t layers = 1) {
  EncodeLevel lv{};
  for (uint32_t i = 0; i < layers; ++i) {
    lv.width[i] = w >> (layers - 1 - i);
    lv.height[i] = h >> (layers - 1 - i);
    lv.max_fps[i] = 30.0f;
    lv.bitrate[i] = lv.bitrate2[i] = lv.bitrate3[i] = bitrate;
    lv.temporal[i] = 3;
  }
  lv.layers = layers;
  return lv;
}

// A unit the codec answers: AS-video key frames are the codec's kind 1, DS key frames kind 2.
ScriptUnit Coded(uint32_t length, uint8_t key_kind, bool ref_b = false, uint16_t frame = 1, uint8_t layer = 0) {
  // The length must be at least 1, because the first byte is the H.264 NAL header: 0x65 is type 5
  // (an IDR slice), 0x41 type 1 (a non-IDR slice). The rest is a pattern, 10, 17, 24 and so on
  // modulo 256; neighbours always differ by 7, so no start code can appear in it.
  ScriptUnit u;
  u.layer = layer;
  u.frame_kind = key_kind;
  u.second_flag = ref_b ? 1 : 0;
  u.frame = frame;
  u.bytes.assign(length, 0);
  u.bytes[0] = key_kind != 0 ? 0x65 : 0x41;
  for (uint32_t i = 1; i < length; ++i) u.bytes[i] = uint8_t(i * 7 + 3);
  return u;
}

// Time moves only when a test advances fc, and the codec answers with the units a test has
// scripted. Setters queue their change for the next picture, so tests usually set a value, send a
// picture with Picture and then look at what the transport or the script recorded.
class LayeredSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateASSession(&transport, clock.get(), session.Receive()), PELAM_OK);
    // A second view of the session without a reference of its own, valid as long as session holds
    // it.
    obj = dynamic_cast<IASSessionObj*>(session.get());
    ASSERT_NE(obj, nullptr);
    // 640 x 360 x 3 / 2 = 345600 bytes, one grey 4:2:0 picture that all calls share.
    pixels.assign(kPicW * kPicH * 3 / 2, 128);
  }
  // The channels go before the session, transport and observer they were made with. A test may
  // already have released them.
  void TearDown() override {
    video.Release();
    ds.Release();
  }

  // video_channel is the same object seen as its concrete class, for the accessors meant for
  // tests; video owns it.
  void MakeVideo(uint32_t clock_sync = 1) {
    ASSERT_EQ(session->CreateVideoSendChannel(kLayeredSsrc, kLayeredTag, 1, clock_sync,
                                              reinterpret_cast<uintptr_t>(&data), video.Receive()),
              PELAM_OK);
    video_channel = static_cast<CASVideoSendChannel*>(video.get());
  }
  // One level of `layers` layers; the bandwidth; one receiver of the picture's size.
  void ConfigureVideo(uint32_t bps, uint32_t layers = 1, uint32_t level_rate = 0) {
    // Without an explicit level_rate the level asks for half the bandwidth, e.g. 1000000 of
    // 2000000, which leaves headroom so that the budget does not interfere with tests about other
    // things.
    const std::vector<EncodeLevel> table{OneLayer(kPicW, kPicH, level_rate != 0 ? level_rate : bps / 2, layers)};
    EncodeSessionSettings settings;
    settings.usage_kind = 3;
    settings.requested_width = kPicW;
    settings.requested_height = kPicH;
    ASSERT_EQ(video->SetLevels(table.data(), 1, &settings), PELAM_OK);
    ASSERT_EQ(video->SetNetworkStatus(bps, 0), PELAM_OK);
    ASSERT_EQ(video->SetMaxLevel(0), PELAM_OK);
    const VideoReceiverInfo receiver{int32_t(kPicW), int32_t(kPicH), 30.0f, 0};
    ASSERT_EQ(video->SetReceivers(&receiver, 1), PELAM_OK);
  }
  // Made by the free factory, which takes the session's object interface; the video channel comes
  // from a method of the session.
  void MakeDs(uint32_t clock_sync = 1) {
    ASSERT_EQ(CreateDSSendChannel(kLayeredSsrc, 0, clock_sync, reinterpret_cast<uintptr_t>(&data), obj, ds.Receive()),
              PELAM_OK);
    ds_channel = static_cast<CDSSendChannel*>(ds.get());
  }

  // The units are scripted before Deliver, because the codec is asked for them during that call.
  // Picture numbers start at 1 and capture times run 1040, 1080, 1120 and so on. These do not move
  // the fake clock: two calls in a row happen at the same instant for the budget, the reports and
  // the FEC period.
  HRESULT Picture(IASInput* input, std::vector<ScriptUnit> units, PelamPoint space = {int32_t(kPicW), int32_t(kPicH)}) {
    enc.script.outputs.push_back(std::move(units));
    const VideoFormat f{1, 0, kPicW, kPicH};
    const PelamRect visible{0, 0, int32_t(kPicW), int32_t(kPicH)};
    const PelamRect changed{0, 0, 16, 16};
    ++frame_;
    return input->Deliver(frame_, pixels.data(), uint32_t(pixels.size()), &f, &visible, &changed, 1, &space,
                          1000 + frame_ * 40);
  }
  // The media packets: every RTP packet but the FEC ones.
  std::vector<Bytes> Media(const std::vector<sendtest::Sent>& sent) {
    std::vector<Bytes> out;
    for (const sendtest::Sent& s : sent) {
      // RTCP is excluded first, since the payload type is read from an RTP header.
      if (!s.rtcp && RtpGetPayloadType(s.bytes.data()) != kShareFecPayloadType) out.push_back(s.bytes);
    }
    return out;
  }

  // Declared first, so it exists before the clock, session and channels are made and outlives
  // them.
  plat::clock::fake_clock fc{5000000};
  sendtest::RecordingEncoderScope enc;
  sendtest::RecordingTransport transport{kLayeredSsrc};
  DataObserver data;
  CTqnPtr<IClock> clock;
  CTqnPtr<IASSession> session;
  IASSessionObj* obj = nullptr;
  CTqnPtr<IASVideoSendChannel> video;
  CTqnPtr<IDSSendChannel> ds;
  CASVideoSendChannel* video_channel = nullptr;
  CDSSendChannel* ds_channel = nullptr;
  Bytes pixels;
  uint32_t frame_ = 0;
};

// A null result pointer is an invalid argument, whereas a null session is a failure that leaves
// the result empty. The tag must fit in 8 bits, so 256 is refused.
TEST_F(LayeredSendTest, CreationResults) {
  EXPECT_EQ(CreateDSSendChannel(kLayeredSsrc, 0, 0, 0, obj, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateDSSendChannel(kLayeredSsrc, 0, 0, 0, nullptr, ds.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(ds.get(), nullptr);
  EXPECT_EQ(CreateASVideoSendChannel(kLayeredSsrc, 0, 0, 0, 0, obj, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateASVideoSendChannel(kLayeredSsrc, 256, 0, 0, 0, obj, video.Receive()), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateASVideoSendChannel(kLayeredSsrc, 0, 0, 0, 0, nullptr, video.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(video.get(), nullptr);
  // The channels answer for their own interface, the AS input, the guard and the dump options.
  MakeDs();
  for (const IID& iid : {IDSSendChannel::kIID, IASInput::kIID, IASInputGuard::kIID, IDumpInfo::kIID}) {
    ITqnUnknown* face = nullptr;
    EXPECT_EQ(ds->QueryInterface(iid, reinterpret_cast<void**>(&face)), PELAM_OK);
    // A successful query adds a reference, which has to be given back or the channel would outlive
    // the test.
    if (face != nullptr) face->Release();
  }
  ITqnUnknown* face = nullptr;
  EXPECT_EQ(ds->QueryInterface(IASVideoSendChannel::kIID, reinterpret_cast<void**>(&face)), PELAM_E_NOINTERFACE);
}

// ---- the picture checks both channels share with the AS channel ----

TEST_F(LayeredSendTest, PictureChecksOfBothChannels) {
  MakeVideo();
  MakeDs();
  struct Case {
    const char* what;
    VideoFormat format;
    PelamRect visible;
    uint32_t length;
    bool accepted;
  };
  // 64 x 32 x 3 / 2 = 3072 bytes.
  const uint32_t i420 = 64 * 32 * 3 / 2;
  // The rectangle cases sit on the edge: 16 + 48 = 64 and 8 + 24 = 32 still fit a 64x32 picture,
  // while 17 + 48 = 65 and 9 + 24 = 33 do not. The 4:2:0 formats need even sides, the 32-bit ones
  // do not.
  const std::vector<Case> cases = {
      {"format 1", {1, 0, 64, 32}, {0, 0, 64, 32}, i420, true},
      {"format 1 odd width", {1, 0, 63, 32}, {0, 0, 63, 32}, i420, false},
      {"format 7 odd height", {7, 0, 64, 31}, {0, 0, 64, 31}, i420, false},
      {"format 2 odd width", {2, 0, 63, 32}, {0, 0, 63, 32}, 4 * 63 * 32, true},
      {"format 3", {3, 0, 64, 32}, {0, 0, 64, 32}, 4 * 64 * 32, true},
      {"format 4", {4, 0, 64, 32}, {0, 0, 64, 32}, 4 * 64 * 32, false},
      {"format 5", {5, 0, 64, 32}, {0, 0, 64, 32}, 4 * 64 * 32, false},
      {"format 6", {6, 0, 64, 32}, {0, 0, 64, 32}, 4 * 64 * 32, false},
      {"a field", {1, 1, 64, 32}, {0, 0, 64, 32}, i420, true},
      {"field flag 2", {1, 2, 64, 32}, {0, 0, 64, 32}, i420, false},
      {"zero width", {1, 0, 0, 32}, {0, 0, 0, 32}, i420, false},
      {"rectangle inside", {1, 0, 64, 32}, {16, 8, 48, 24}, i420, true},
      {"x + width beyond", {1, 0, 64, 32}, {17, 0, 48, 32}, i420, false},
      {"y + height beyond", {1, 0, 64, 32}, {0, 9, 64, 24}, i420, false},
      {"rectangle wider", {1, 0, 64, 32}, {0, 0, 65, 32}, i420, false},
      {"empty rectangle", {1, 0, 64, 32}, {0, 0, 0, 32}, i420, false},
      {"negative x", {1, 0, 64, 32}, {-2, 0, 32, 32}, i420, false},
      {"data one byte short (4:2:0)", {1, 0, 64, 32}, {0, 0, 64, 32}, i420 - 1, false},
      {"data one byte short (32-bit)", {2, 0, 64, 32}, {0, 0, 64, 32}, 4 * 64 * 32 - 1, false},
      {"huge sides, short data", {2, 0, 16384, 16384}, {0, 0, 16384, 16384}, 4096, false},
  };
  // 8192 bytes, at least as long as the longest length in the table, so no case claims more data
  // than there is.
  Bytes buffer(4 * 64 * 32, 90);
  for (IASInput* input : {static_cast<IASInput*>(video.get()), static_cast<IASInput*>(ds.get())}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const PelamRect changed{0, 0, 8, 8};
      // Neither channel has been configured, so an accepted picture returns OK without being
      // encoded, and the checks can be tested on their own.
      const HRESULT hr = input->Deliver(1, buffer.data(), c.length, &c.format, &c.visible, &changed, 1, nullptr, 0);
      EXPECT_EQ(hr, c.accepted ? PELAM_OK : PELAM_E_INVALIDARG);
    }
    const VideoFormat f{1, 0, 64, 32};
    const PelamRect r{0, 0, 64, 32};
    // The four calls that follow fail for a null picture, a length of 0, a count of 2 changed
    // rectangles with no list, and a null format.
    EXPECT_EQ(input->Deliver(1, nullptr, i420, &f, &r, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
    EXPECT_EQ(input->Deliver(1, buffer.data(), 0, &f, &r, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
    EXPECT_EQ(input->Deliver(1, buffer.data(), i420, &f, &r, nullptr, 2, nullptr, 0), PELAM_E_INVALIDARG);
    EXPECT_EQ(input->Deliver(1, buffer.data(), i420, nullptr, &r, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  }
  // Nothing of the refused pictures reached the codec (the accepted ones had no parameters yet).
  EXPECT_TRUE(enc.script.pictures.empty());
}

// ---- share video ----

TEST_F(LayeredSendTest, VideoUnitsCarryTheLayeredElementsAndTheTagPair) {
  MakeVideo();
  ConfigureVideo(2000000);
  // 2500 bytes need three packets, which gives a first, a middle and a last one to tell apart.
  ASSERT_EQ(Picture(video.get(), {Coded(2500, 1, true, 7)}, {1920, 1080}), PELAM_OK);
  const auto media = Media(transport.Take());
  ASSERT_EQ(media.size(), 3u);
  for (size_t i = 0; i < media.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& p = media[i];
    EXPECT_EQ(RtpGetSsrc(p.data()), kLayeredSsrc);
    EXPECT_EQ(RtpGetPayloadType(p.data()), 98);  // video RTP, as the AS-video receive channels take it
    // The marker ends the picture, so it belongs on the last packet alone. The first and last
    // flags below follow the same positions, and the middle packet has neither.
    EXPECT_EQ(RtpGetMarker(p.data()), i + 1 == media.size());
    EXPECT_EQ(LayeredField(p, rtp_ext::kStreamId), kLayeredTag);
    EXPECT_EQ(LayeredField(p, rtp_ext::kFrameFirst3), i == 0 ? 1u : 0u);
    EXPECT_EQ(LayeredField(p, rtp_ext::kFrameLast3), i + 1 == media.size() ? 1u : 0u);
    EXPECT_EQ(LayeredField(p, rtp_ext::kFlagA3), 1u);  // the key mark
    EXPECT_EQ(LayeredField(p, rtp_ext::kFlagB3), 1u);  // the second reference flag
    EXPECT_EQ(LayeredField(p, rtp_ext::kFrameKind4), 2u);
    EXPECT_EQ(LayeredField(p, rtp_ext::kWord1Of3), 7u);
    // The one shared vector of element 6: 1920 x 1080.
    uint32_t size = 0;
    const uint8_t* e6 = LayeredElement(p, 6, &size);
    ASSERT_NE(e6, nullptr);
    ASSERT_EQ(size, 5u);
    // After the header byte come the two sides as big-endian 16-bit numbers: 0x0780 is 1920 and
    // 0x0438 is 1080.
    EXPECT_EQ(Bytes(e6, e6 + 5), (Bytes{0x63, 0x07, 0x80, 0x04, 0x38}));
    uint32_t e1 = 0;
    EXPECT_NE(LayeredElement(p, 1, &e1), nullptr);  // one receiver: one priority
  }
  // The cast keeps the comparison right when the first number is 65535 and the next wraps to 0.
  EXPECT_EQ(RtpGetSequence(media[0].data()), uint16_t(video_channel->FirstSequenceForTesting() + 1));
}

// The bitstream observer sees each top-layer unit before encryption, with the mapped sender
// time and the unit's description; the display size fields carry the first two tag values.
TEST_F(LayeredSendTest, VideoObserverSeesTopLayerUnitsBeforeEncryption) {
  sendtest::BitstreamRecorder units;
  sendtest::InvertCipher flip;
  MakeVideo();
  ConfigureVideo(2000000);
  ASSERT_EQ(video->SetBitstreamObserver(&units), PELAM_OK);
  // The cipher turns over every bit, so plain and encrypted bytes are easy to tell apart.
  ASSERT_EQ(video->SetEncryption(1, &flip), PELAM_OK);
  const ScriptUnit unit = Coded(1200, 1, true, 21);
  ASSERT_EQ(Picture(video.get(), {unit}, {1920, 1080}), PELAM_OK);
  ASSERT_EQ(units.seen.size(), 1u);
  const auto& s = units.seen[0];
  // Equal to the scripted unit, which shows that the observer is called before the cipher has
  // touched the data.
  EXPECT_EQ(s.bytes, unit.bytes);
  EXPECT_EQ(s.known, 1u);
  EXPECT_NE(s.ms, 0u);
  EXPECT_EQ(s.info.width, kPicW);
  EXPECT_EQ(s.info.height, kPicH);
  EXPECT_EQ(s.info.frameNumber, 21);
  EXPECT_EQ(s.info.keyFrame, 1);
  EXPECT_EQ(s.info.referenceFrame, 1);
  EXPECT_EQ(s.info.displayWidth, 1920u);
  // Not the 1080 of the space passed in, which travels in element 6 instead.
  EXPECT_EQ(s.info.displayHeight, 0u);
  // On the wire the unit is encrypted.
  const auto media = Media(transport.Take());
  ASSERT_EQ(media.size(), 2u);
  // The unit is split into FU-A packets, so two header bytes come before the data and index 2
  // holds the unit's byte 1. That byte is 1 x 7 + 3 = 10 (0x0A) and goes out as 0xF5.
  EXPECT_EQ(RtpGetPayload(media[0].data())[2], uint8_t(~unit.bytes[1]));
  // The recorder is a local that ends before TearDown releases the channel, so it is taken off
  // here.
  ASSERT_EQ(video->SetBitstreamObserver(nullptr), PELAM_OK);
}

TEST_F(LayeredSendTest, VideoBudgetDropsWhatNoReceiverMustHaveButNeverASecondReferenceUnit) {
  // 100 kbit/s: the bucket takes 12500 bytes before priority 0 fails. The first unit fills it;
  // at the same instant a plain unit over budget is dropped and counted, a unit with the second
  // reference flag goes out anyway.
  MakeVideo();
  // 100000 bits per second are 12500 bytes per second. The clock is never advanced in this test,
  // so nothing drains from the bucket between the pictures.
  ConfigureVideo(100000, 1, 90000);
  ASSERT_EQ(Picture(video.get(), {Coded(20000, 1, false, 1)}), PELAM_OK);
  const size_t first = Media(transport.Take()).size();
  EXPECT_EQ(first, 20u);
  uint64_t sent = 0, dropped = 0;
  ASSERT_EQ(video->GetByteCounters(&sent, &dropped), PELAM_OK);
  EXPECT_EQ(dropped, 0u);
  const uint64_t sent_first = sent;

  ASSERT_EQ(Picture(video.get(), {Coded(3000, 0, false, 2)}), PELAM_OK);
  EXPECT_TRUE(Media(transport.Take()).empty());
  ASSERT_EQ(video->GetByteCounters(&sent, &dropped), PELAM_OK);
  EXPECT_EQ(sent, sent_first);
  // More than the unit's 3000 bytes, so the count covers more than the payload alone.
  EXPECT_GT(dropped, 3000u);

  ASSERT_EQ(Picture(video.get(), {Coded(3000, 0, true, 3)}), PELAM_OK);
  EXPECT_EQ(Media(transport.Take()).size(), 3u);
  EXPECT_EQ(video_channel->CongestionSignalsForTesting(), 1u);
  ASSendStats stats{};
  ASSERT_EQ(video->GetStatistics(&stats), PELAM_OK);
  // All three pictures were encoded, but just two were sent: the dropped unit counts as encoded
  // and not as sent.
  EXPECT_EQ(stats.pictures, 3u);
  EXPECT_EQ(stats.topUnitsEncoded, 3u);
  EXPECT_EQ(stats.topUnitsSent, 2u);

  // The controller option that sends everything.
  ASSERT_EQ(video->SetControllerFlagC(1), PELAM_OK);
  ASSERT_EQ(Picture(video.get(), {Coded(3000, 0, false, 4)}), PELAM_OK);
  EXPECT_EQ(Media(transport.Take()).size(), 3u);
}

TEST_F(LayeredSendTest, VideoLossReachesTheControllerSoftened) {
  MakeVideo();
  ConfigureVideo(2000000);
  struct Case {
    uint32_t loss;
    uint8_t controller_tenths;  // the status record's loss figure / 10
  };
  // The step lies just above 100: 100 still gives 0 and 101 gives 1. Far larger values, even
  // 70000, which does not fit in 16 bits, stay at 1.
  for (const Case& c : std::vector<Case>{{0, 0}, {100, 0}, {101, 1}, {600, 1}, {70000, 1}}) {
    SCOPED_TRACE(c.loss);
    ASSERT_EQ(video->SetNetworkStatus(2000000, c.loss), PELAM_OK);
    // The new loss is queued and takes effect with a picture, so the status is read only after
    // one.
    ASSERT_EQ(Picture(video.get(), {Coded(500, 0)}), PELAM_OK);
    EncodeStatus st{};
    ASSERT_EQ(video->GetStatus(&st), PELAM_OK);
    EXPECT_EQ(st.loss[0], c.controller_tenths);
  }
}

TEST_F(LayeredSendTest, VideoTakesFourReceiverKeyRequestsAndKeyFramesOnEveryLayer) {
  MakeVideo();
  ConfigureVideo(2000000, 2);
  // With the budget's rate at 0 a picture only runs the commands: the places stay as filled.
  ASSERT_EQ(video->SetNetworkStatus(0, 0), PELAM_OK);
  // There are four places. The fifth request also returns OK but takes none, hence the count of 4
  // below.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(video->RequestReceiverKeyFrame(int32_t(kPicW), int32_t(kPicH)), PELAM_OK);
  ASSERT_EQ(Picture(video.get(), {}), PELAM_OK);
  EXPECT_EQ(video_channel->PendingReceiverRequestsForTesting(), 4u);
  EXPECT_TRUE(enc.script.pictures.empty());

  ASSERT_EQ(video->SetNetworkStatus(2000000, 0), PELAM_OK);
  ASSERT_EQ(Picture(video.get(), {Coded(500, 1)}), PELAM_OK);
  // The first picture that is really encoded answers all the waiting requests at once.
  EXPECT_EQ(video_channel->PendingReceiverRequestsForTesting(), 0u);
  // Forgets the parameters set so far, so that the key-frame calls found below can come only from
  // the message.
  enc.script.params.clear();

  // The AS receivers' 10-byte message: a key frame on every layer at the next picture.
  const uint8_t message[10] = {0, 0, 5, 1, 0, 4, 1, 0, 0, 0};
  EXPECT_EQ(video->ReceiveRecoveryMessage(nullptr, 10), PELAM_E_INVALIDARG);
  // One byte short is a failure, unlike the null message, which is an invalid argument.
  EXPECT_EQ(video->ReceiveRecoveryMessage(message, 9), PELAM_E_FAIL);
  EXPECT_TRUE(enc.script.ParamsOf(4).empty());
  ASSERT_EQ(video->ReceiveRecoveryMessage(message, 10), PELAM_OK);
  EXPECT_TRUE(enc.script.ParamsOf(4).empty());  // queued, not yet applied
  ASSERT_EQ(Picture(video.get(), {Coded(500, 1)}), PELAM_OK);
  const auto keys = enc.script.ParamsOf(4);
  // One key-frame call for each of the two configured layers, lowest first.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].a, 0);
  EXPECT_EQ(keys[1].a, 1);
}

TEST_F(LayeredSendTest, VideoSenderReportsAndOwnDeliveryReportsEverySecond) {
  MakeVideo();
  ConfigureVideo(2000000);
  ASSERT_EQ(Picture(video.get(), {Coded(500, 1)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 1u);  // the first picture, clock sync given
  // The interval must be exceeded, not just reached: at exactly 1000 ms nothing is sent, and one
  // more millisecond brings the next report.
  fc.advance_ms(1000);
  ASSERT_EQ(Picture(video.get(), {Coded(500, 0)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 0u);
  EXPECT_EQ(video_channel->ControllerForTesting()->StepLimit(), 2u);  // no own report yet
  fc.advance_ms(1);
  ASSERT_EQ(Picture(video.get(), {Coded(500, 0)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 1u);
  // The window of more than 1000 ms went to the controller: an encoded rate far below the
  // bandwidth gives the widest step limit.
  EXPECT_EQ(video_channel->ControllerForTesting()->StepLimit(), 4u);
  ASSendStats stats{};
  ASSERT_EQ(video->GetStatistics(&stats), PELAM_OK);
  EXPECT_NE(stats.reportNtp, 0u);
}

TEST_F(LayeredSendTest, WithoutClockSyncReportsWaitForTheClockBase) {
  // Clock sync is off, so the sender has no time to put in a report and sends none, even for the
  // first picture.
  MakeVideo(0);
  ConfigureVideo(2000000);
  ASSERT_EQ(Picture(video.get(), {Coded(500, 1)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 0u);
  ASSERT_EQ(video->SetClockBase(0x80000000u, 0xE0000000u), PELAM_OK);
  // The clock base alone is enough: the report goes out with the next picture although the fake
  // clock has not moved.
  ASSERT_EQ(Picture(video.get(), {Coded(500, 0)}), PELAM_OK);
  EXPECT_EQ(Reports(transport.Take()), 1u);
}

TEST_F(LayeredSendTest, VideoSettersRefuseWhatTheyCannotQueue) {
  MakeVideo();
  CpuReport report;
  EXPECT_EQ(video->SetCpuReport(nullptr), PELAM_E_INVALIDARG);
  report.cores = 0;
  EXPECT_EQ(video->SetCpuReport(&report), PELAM_E_INVALIDARG);
  // Reset to the defaults so that the next bad field is the only reason for the refusal.
  report = {};
  report.carried = -1.0f;
  EXPECT_EQ(video->SetCpuReport(&report), PELAM_E_INVALIDARG);
  report = {};
  EXPECT_EQ(video->SetCpuReport(&report), PELAM_OK);
  EncodeSessionSettings settings;
  const EncodeLevel level = OneLayer(kPicW, kPicH, 500000);
  EXPECT_EQ(video->SetLevels(nullptr, 1, &settings), PELAM_E_INVALIDARG);
  EXPECT_EQ(video->SetLevels(&level, 1, nullptr), PELAM_E_INVALIDARG);
  // An RTP payload type has 7 bits, so 127 is the largest value possible.
  EXPECT_EQ(video->SetFec(1, 128), PELAM_E_INVALIDARG);
  ASSERT_EQ(video->SetFec(1, 111), PELAM_OK);
  uint32_t mode = 0;
  uint8_t pt = 0;
  // Either result pointer may be null; the other value is still written.
  EXPECT_EQ(video->GetFec(nullptr, &pt), PELAM_OK);
  EXPECT_EQ(pt, 111);
  EXPECT_EQ(video->GetFec(&mode, nullptr), PELAM_OK);
  EXPECT_EQ(mode, 1u);
  // Turning encryption on needs a cipher, turning it off does not.
  EXPECT_EQ(video->SetEncryption(1, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(video->SetEncryption(0, nullptr), PELAM_OK);
  uint32_t w = 0;
  EXPECT_EQ(video->GetEncodeParams(nullptr, &w, nullptr, nullptr, nullptr), PELAM_E_FAIL);  // no record yet
  ITqnUnknown* guard = nullptr;
  ASSERT_EQ(video->QueryInterface(IASInputGuard::kIID, reinterpret_cast<void**>(&guard)), PELAM_OK);
  auto* g = static_cast<IASInputGuard*>(guard);
  // The guard admits one connection at a time: a second connect is refused while the first still
  // holds.
  EXPECT_EQ(g->OnConnect(), PELAM_OK);
  EXPECT_EQ(g->OnConnect(), PELAM_E_ALREADY_CONNECTED);
  EXPECT_EQ(g->OnDisconnect(), PELAM_OK);
  guard->Release();
}

// ---- desktop share ----

TEST_F(LayeredSendTest, DsSendsEveryUnitOverBudgetAndOnlyTheCongestionLevelReacts) {
  MakeDs();
  ASSERT_EQ(ds->SetNetworkStatus(100000, 0), PELAM_OK);
  // Ten 6000-byte units a second at 100 kbit/s: far over budget, all sent.
  size_t packets = 0;
  // Thirty units, one per 100 ms, cover 3 s of fake time. At 6000 bytes each that is 480 kbit/s,
  // nearly five times the bandwidth.
  for (uint16_t i = 0; i < 30; ++i) {
    ASSERT_EQ(Picture(ds.get(), {Coded(6000, i == 0 ? 2 : 0, false, i)}), PELAM_OK);
    packets += Media(transport.Take()).size();
    fc.advance_ms(100);
  }
  // Six packets per unit, 180 in all: not one was dropped, where the share-video channel would
  // have dropped plain units.
  EXPECT_EQ(packets, 30u * 6);
  // The overload does show elsewhere: windows are evaluated and the congestion level rises.
  EXPECT_GE(ds_channel->WindowsEvaluatedForTesting(), 2u);
  EXPECT_GE(ds_channel->CongestionLevelForTesting(), 1u);
}

TEST_F(LayeredSendTest, DsPacketsHaveAnEmptyPriorityListAndStreamByteZero) {
  MakeDs();
  ASSERT_EQ(ds->SetNetworkStatus(2000000, 0), PELAM_OK);
  ASSERT_EQ(Picture(ds.get(), {Coded(2500, 2, true, 3)}, {1920, 1080}), PELAM_OK);
  ASSERT_EQ(Picture(ds.get(), {Coded(400, 0, false, 4)}, {1920, 1080}), PELAM_OK);
  const auto media = Media(transport.Take());
  // Three packets for the 2500-byte unit and one for the 400-byte unit, so index 3 below is the
  // second picture.
  ASSERT_EQ(media.size(), 4u);
  for (const Bytes& p : media) {
    EXPECT_EQ(RtpGetPayloadType(p.data()), kSharePayloadType);
    uint32_t size = 0;
    const uint8_t* e1 = LayeredElement(p, 1, &size);
    ASSERT_NE(e1, nullptr);
    uint8_t values[16];
    // The element is present but lists no priorities, which differs from having no element at all.
    EXPECT_EQ(RtpReadExt1(e1, values), 0u);
    EXPECT_EQ(LayeredField(p, rtp_ext::kStreamId), 0u);
    const uint8_t* e6 = LayeredElement(p, 6, &size);
    ASSERT_NE(e6, nullptr);
    EXPECT_EQ(Bytes(e6, e6 + 5), (Bytes{0x63, 0x07, 0x80, 0x04, 0x38}));
  }
  // The codec's key kind 2 for DS and kind 1 for share video both appear as 2 in this field.
  EXPECT_EQ(LayeredField(media[0], rtp_ext::kFrameKind4), 2u);
  EXPECT_EQ(LayeredField(media[3], rtp_ext::kFrameKind4), 0u);
}

TEST_F(LayeredSendTest, DsPassesAThirdOfTheLossAtMost200) {
  MakeDs();
  struct Case {
    uint32_t loss;
    uint32_t passed;
  };
  // Integer division, then the limit: 299 / 3 = 99, 600 / 3 = 200, and both 601 and 70000 end at
  // 200.
  for (const Case& c : std::vector<Case>{{0, 0}, {299, 99}, {600, 200}, {601, 200}, {70000, 200}}) {
    SCOPED_TRACE(c.loss);
    ASSERT_EQ(ds->SetNetworkStatus(2000000, c.loss), PELAM_OK);
    ASSERT_EQ(Picture(ds.get(), {Coded(500, 0)}), PELAM_OK);
    EXPECT_EQ(ds_channel->LastLossForTesting(), c.passed);
  }
}

TEST_F(LayeredSendTest, DsRequestsReachTheEncoder) {
  MakeDs();
  ASSERT_EQ(ds->SetNetworkStatus(2000000, 0), PELAM_OK);
  ASSERT_EQ(Picture(ds.get(), {Coded(500, 2)}), PELAM_OK);
  // Drops the parameters set by the first picture, so the checks below see just what the requests
  // cause.
  enc.script.params.clear();
  // A receiver that holds frame 4 recovers from it; the request waits for the next picture.
  ASSERT_EQ(ds->RequestRecovery(0, 9, 4, 1), PELAM_OK);
  EXPECT_TRUE(enc.script.params.empty());
  ASSERT_EQ(Picture(ds.get(), {Coded(500, 0, false, 9)}), PELAM_OK);
  const auto recoveries = enc.script.ParamsOf(2);
  ASSERT_EQ(recoveries.size(), 1u);
  EXPECT_EQ(recoveries[0].ref, 4);
  // Recovery from a frame the receiver holds replaces the key frame, so none is asked for.
  EXPECT_TRUE(enc.script.ParamsOf(4).empty());
  ASSERT_EQ(ds->RequestKeyFrame(), PELAM_OK);
  ASSERT_EQ(Picture(ds.get(), {Coded(500, 2, false, 10)}), PELAM_OK);
  ASSERT_EQ(enc.script.ParamsOf(4).size(), 1u);
  EXPECT_EQ(enc.script.ParamsOf(4)[0].a, 0);
  CpuReport bad;
  bad.cores = 0;
  EXPECT_EQ(ds->SetCpuReport(&bad), PELAM_E_INVALIDARG);
}

// ---- what both channels share ----

// Both channels: FEC packets while loss is reported, and for 60000 ms after a loss-free report,
// then none until a report with loss; with encryption mode 2 only units with the second
// reference flag are encrypted (header byte clear, cipher kind 1 in elements 3 and 4).
TEST_F(LayeredSendTest, FecFollowsTheLossReportsAndEncryptionTheReferenceFlag) {
  MakeVideo();
  MakeDs();
  ConfigureVideo(2000000);
  sendtest::InvertCipher flip;
  // The two send interfaces are called through separate pointers, so the calls the test needs are
  // wrapped in functions and one body can run on both.
  struct Channel {
    const char* what;
    IASInput* input;
    std::function<HRESULT(uint32_t, uint32_t)> status;
    std::function<HRESULT(uint32_t, uint32_t)> fec;
    std::function<HRESULT(uint32_t)> encrypt;
    uint8_t key_kind;
  };
  const std::vector<Channel> channels = {
      {"share video", video.get(), [&](uint32_t b, uint32_t l) { return video->SetNetworkStatus(b, l); },
       [&](uint32_t m, uint32_t pt) { return video->SetFec(m, pt); },
       [&](uint32_t m) { return video->SetEncryption(m, &flip); }, 1},
      {"desktop share", ds.get(), [&](uint32_t b, uint32_t l) { return ds->SetNetworkStatus(b, l); },
       [&](uint32_t m, uint32_t pt) { return ds->SetFec(m, pt); },
       [&](uint32_t m) { return ds->SetEncryption(m, &flip); }, 2}};
  for (const Channel& c : channels) {
    SCOPED_TRACE(c.what);
    // Empties the record, so that packets left from the previous channel are not counted for this
    // one.
    transport.Take();
    ASSERT_EQ(c.fec(1, 110), PELAM_OK);
    // Sends one picture and counts its FEC packets; frame 1 is the key frame. It uses EXPECT
    // because a fatal assertion cannot be used in a function that returns a value.
    const auto parity = [&](uint16_t frame) {
      EXPECT_EQ(Picture(c.input, {Coded(3000, frame == 1 ? c.key_kind : 0, false, frame)}), PELAM_OK);
      size_t n = 0;
      for (const sendtest::Sent& p : transport.Take()) {
        n += !p.rtcp && RtpGetPayloadType(p.bytes.data()) == kShareFecPayloadType ? 1 : 0;
      }
      return n;
    };
    ASSERT_EQ(c.status(2000000, 600), PELAM_OK);
    EXPECT_GT(parity(1), 0u);
    // The period starts with this report. At exactly 60000 ms FEC still runs, and at 60001 it has
    // ended.
    ASSERT_EQ(c.status(2000000, 0), PELAM_OK);
    EXPECT_GT(parity(2), 0u);
    fc.advance_ms(60000);
    EXPECT_GT(parity(3), 0u);
    fc.advance_ms(1);
    EXPECT_EQ(parity(4), 0u);
    ASSERT_EQ(c.status(2000000, 0), PELAM_OK);  // another loss-free report does not restart the period
    EXPECT_EQ(parity(5), 0u);
    // Loss brings FEC back at once, with the next picture.
    ASSERT_EQ(c.status(2000000, 600), PELAM_OK);
    EXPECT_GT(parity(6), 0u);
    // FEC is switched off so that it plays no part in the encryption checks.
    ASSERT_EQ(c.fec(0, 110), PELAM_OK);

    ASSERT_EQ(c.encrypt(2), PELAM_OK);
    for (const bool ref_b : {false, true}) {
      SCOPED_TRACE(ref_b);
      // The bool adds 0 or 1, so the plain unit is frame 7 and the reference unit frame 8.
      const ScriptUnit unit = Coded(1500, 0, ref_b, uint16_t(7 + ref_b));
      ASSERT_EQ(Picture(c.input, {unit}), PELAM_OK);
      const auto media = Media(transport.Take());
      ASSERT_EQ(media.size(), 2u);
      for (const Bytes& p : media) {
        EXPECT_EQ(LayeredField(p, rtp_ext::kValue2Bits3), ref_b ? 1u : 0u);
        EXPECT_EQ(LayeredField(p, rtp_ext::kValue2Bits4), ref_b ? 1u : 0u);
      }
      // FU-A: indicator, header, then the piece; the unit's bytes after its header are turned
      // over when encrypted.
      const uint8_t* payload = RtpGetPayload(media[0].data());
      EXPECT_EQ(payload[0] & 0x1F, 28);
      // 0x41 & 0x1F is 1, the type of a non-IDR slice; it stays readable in both modes because the
      // header is not encrypted.
      EXPECT_EQ(payload[1] & 0x1F, unit.bytes[0] & 0x1F);
      // Byte 1 of the unit is 10, so this is 10 for the plain unit and 245 for the encrypted one.
      EXPECT_EQ(payload[2], ref_b ? uint8_t(~unit.bytes[1]) : unit.bytes[1]);
    }
    // The cipher is a local of this test, so the channel stops using it before the test ends.
    ASSERT_EQ(c.encrypt(0), PELAM_OK);
  }
}

// ---- cursors ----

TEST_F(LayeredSendTest, CursorsGoToTheDataObserverAsFragmentsOfTheSecondForm) {
  MakeVideo();
  MakeDs();
  Bytes mask(4 * 32, 0), color(32 * 32 * 4, 0x7F);
  const CursorImage image{2, 3, 32, 32, 128, 0, 32, mask.data(), uint32_t(mask.size()), color.data(),
                          uint32_t(color.size())};
  const PelamSize drawn{32, 32};
  const PelamPoint at{100, 200};
  for (IASInput* input : {static_cast<IASInput*>(video.get()), static_cast<IASInput*>(ds.get())}) {
    data.fragments.clear();
    // A copy with one bad field. It must be refused before anything is written, so no partial
    // message reaches the observer.
    CursorImage broken = image;
    broken.width = -1;
    EXPECT_EQ(input->DeliverCursor(1, &broken, &drawn, &at, 2000), PELAM_E_FAIL);
    EXPECT_TRUE(data.fragments.empty());
    ASSERT_EQ(input->DeliverCursor(1, &image, &drawn, &at, 2000), PELAM_OK);
    ASSERT_FALSE(data.fragments.empty());
    const Bytes& first = data.fragments.front().second;
    EXPECT_EQ(data.fragments.front().first, 0u);
    // Bit 0x20 is expected on the first fragment and 0x10 on the last; a message that fits in one
    // fragment would need both.
    EXPECT_EQ(first[0] & 0x20, 0x20);
    EXPECT_EQ(data.fragments.back().second[0] & 0x10, 0x10);
  }
  // The fragments' time is the stream's 90 kHz time of the cursor's time.
  const Bytes& f = data.fragments.front().second;
  // Bytes 4 to 7 hold the time, most significant first. The cursor's 2000 ms add 2000 x 90 =
  // 180000 ticks to the base, and the sum wraps in 32 bits as RTP times do.
  const uint32_t ts = uint32_t(f[4]) << 24 | uint32_t(f[5]) << 16 | uint32_t(f[6]) << 8 | f[7];
  EXPECT_EQ(ts, (ds_channel->TimestampBaseForTesting() + 2000) * 90u);
}


// ---- threads (run under ThreadSanitizer by `make tsan`) ----

// Pictures and cursors from the producer's thread while an owner thread queues commands and
// another reads the statistics; the last release after the threads end.
TEST_F(LayeredSendTest, PicturesCommandsAndStatisticsFromSeveralThreads) {
  MakeVideo();
  MakeDs();
  ConfigureVideo(2000000, 2);
  ASSERT_EQ(ds->SetNetworkStatus(2000000, 0), PELAM_OK);
  ASSERT_EQ(video->SetFec(1, 110), PELAM_OK);
  ASSERT_EQ(ds->SetFec(1, 110), PELAM_OK);
  constexpr uint16_t kPictures = 120;
  // Filled before the threads start; only the producer's thread encodes afterwards.
  for (uint16_t i = 1; i <= 2 * kPictures; ++i) {
    // Sizes run from 637 bytes up to at most 3099, so units take one or several packets. For i =
    // 100, 3700 % 2500 = 1200 gives 1800 bytes. Every fourth unit has the second reference flag
    // and is never dropped.
    enc.script.outputs.push_back({Coded(600 + i * 37 % 2500, i == 1 ? 1 : 0, i % 4 == 0, i)});
  }
  Bytes mask(4 * 16, 0), color(16 * 16 * 4, 0x33);
  const CursorImage image{0, 0, 16, 16, 64, 0, 32, mask.data(), uint32_t(mask.size()), color.data(),
                          uint32_t(color.size())};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    const VideoFormat f{1, 0, kPicW, kPicH};
    const PelamRect visible{0, 0, int32_t(kPicW), int32_t(kPicH)};
    const PelamRect changed{0, 0, 32, 32};
    const PelamSize drawn{16, 16};
    for (uint16_t i = 1; i <= kPictures; ++i) {
      const PelamPoint at{int32_t(i), int32_t(2 * i)};
      for (IASInput* input : {static_cast<IASInput*>(video.get()), static_cast<IASInput*>(ds.get())}) {
        // Any success code will do, because the owner's changes make the outcome of a single
        // picture depend on timing.
        EXPECT_GE(input->Deliver(i, pixels.data(), uint32_t(pixels.size()), &f, &visible, &changed, 1, nullptr,
                                 1000 + i * 40),
                  0);
        EXPECT_EQ(input->DeliverCursor(i % 3, &image, &drawn, &at, 1000 + i * 40), PELAM_OK);
      }
    }
    // Ends the other two loops; both test this flag before each round.
    done = true;
  });
  std::thread owner([&] {
    const VideoReceiverInfo receivers[2] = {{int32_t(kPicW), int32_t(kPicH), 30.0f, 0}, {320, 180, 15.0f, 0}};
    const uint8_t switches[3] = {1, 0, 1};
    for (uint32_t i = 0; !done; ++i) {
      // The loss runs from 0 to 299, so it keeps crossing both the FEC condition and the step at
      // 100 while pictures are being sent.
      EXPECT_EQ(video->SetNetworkStatus(1500000 + i % 7 * 10000, uint16_t(i % 300)), PELAM_OK);
      EXPECT_EQ(video->RequestReceiverKeyFrame(320, 180), PELAM_OK);
      EXPECT_EQ(video->SetReceivers(receivers, 1 + i % 2), PELAM_OK);
      EXPECT_EQ(video->SetLayerSwitches(3, switches), PELAM_OK);
      // In the first rounds i - 3 wraps, so i = 0 gives frame 65533; the channel has to take such
      // numbers as well.
      EXPECT_EQ(video->RequestRecovery(uint8_t(i % 2), uint16_t(i), uint16_t(i - 3), 1), PELAM_OK);
      EXPECT_EQ(ds->SetNetworkStatus(1500000, uint16_t(i % 700)), PELAM_OK);
      EXPECT_EQ(ds->RequestRecovery(0, uint16_t(i), uint16_t(i - 2), 1), PELAM_OK);
      if (i % 16 == 0) {
        EXPECT_EQ(video->RequestKeyFrame(), PELAM_OK);
        EXPECT_EQ(ds->RequestKeyFrame(), PELAM_OK);
      }
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    while (!done) {
      ASSendStats stats{};
      uint64_t sent = 0, dropped = 0;
      EncodeStatus status{};
      CodecSummary summary{};
      uint32_t mode = 0;
      uint8_t pt = 0;
      EXPECT_EQ(video->GetStatistics(&stats), PELAM_OK);
      EXPECT_EQ(video->GetByteCounters(&sent, &dropped), PELAM_OK);
      EXPECT_EQ(video->GetStatus(&status), PELAM_OK);
      EXPECT_EQ(video->CollectCodecInfo(&summary), PELAM_OK);
      EXPECT_EQ(ds->GetFec(&mode, &pt), PELAM_OK);
      // The result is not checked, because the call fails until the first record exists, and that
      // depends on timing.
      video->GetEncodeParams(nullptr, nullptr, nullptr, nullptr, nullptr);
      std::this_thread::yield();
    }
  });
  // All threads are joined before the records are read and the channels released, since the
  // threads use the pointers without a reference of their own.
  producer.join();
  owner.join();
  reader.join();
  ASSendStats stats{};
  ASSERT_EQ(video->GetStatistics(&stats), PELAM_OK);
  // Exact despite the races: each delivered picture is counted, whether or not its units were
  // sent.
  EXPECT_EQ(stats.pictures, kPictures);
  EXPECT_GT(ds_channel->BytesSentForTesting(), 0u);
  EXPECT_FALSE(data.fragments.empty());
  video.Release();
  ds.Release();
}

}  // namespace
}  // namespace Pelam
