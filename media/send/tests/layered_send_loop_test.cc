// The share-video send channel into the AS-video receive channel and the desktop-share send
// channel into the DS receive channel, with the codec's real encoder and decoder: the test's link
// loses a seeded 5 % of the RTP packets, sender reports reach the receiving session and the
// receivers' recovery requests travel back to the sender. Every picture a receive channel
// delivers is, in order, one of the pictures the channel's own decoder (made directly, with the
// channel's usage) decodes from the whole stream the sender wrote; cursor updates given to the
// sender (plain and Huffman-coded messages) come out of the receive side with the same shape
// and position.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/as_channels.h"
#include "media/receive/ds_recv_channel.h"
#include "media/send/ds_send_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/share_video_send_channel.h"
#include "media/share/as_session.h"
#include "media/share/ds_session.h"
#include "media/tests/picture_test_support.h"
#include "media/tests/share_reference_decode.h"
#include "platform/thread/thread.h"

namespace Pelam {
namespace {

using LoopBytes = std::vector<uint8_t>;

constexpr uint32_t kLoopSsrc = 4660;
// The same tag goes to both ends of the share-video test and to its reference decode; the
// desktop-share test passes 0 instead.
constexpr uint8_t kLoopTag = 3;
constexpr uint32_t kLoopW = 320, kLoopH = 192;
// At one picture per 40 ms this is at least 1.6 s of sending. It must stay above 30, because the
// last cursor is given after picture index 30.
constexpr uint32_t kLoopPictures = 40;

// What a receive channel delivers: picture checksums and cursors {width, height, hot x, hot y,
// x, y}.
class LoopConsumer final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  // A call without an image or without a position returns OK but leaves no record, so it does not
  // count towards the number ExpectCursors waits for.
  HRESULT DeliverCursor(uint32_t, const CursorImage* image, const PelamSize*, const PelamPoint* position,
                        uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    if (image != nullptr && position != nullptr) {
      cursors.push_back({image->width, image->height, image->hotX, image->hotY, position->x, position->y});
    }
    return PELAM_OK;
  }
  // Keeps a checksum instead of the pixels. The lock is needed because the test thread polls sums
  // while pictures may still be arriving.
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat*, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    sums.push_back(testing::PictureSum(data, length));
    return PELAM_OK;
  }
  std::mutex mu;
  std::vector<std::string> sums;
  std::vector<std::array<int32_t, 6>> cursors;
};

// The link between the sending AS session and the receive channel: a seeded loss of media and
// FEC packets alike; every packet the sender wrote is kept for the reference decode.
class LoopLink final : public IRtpTransport {
 public:
  // The copy for the reference decode is taken before the loss is drawn, so it also holds media
  // packets the receiver never gets. FEC packets are left out of that copy but take a draw like
  // the others. A lost packet still returns OK, so the sender learns of it only through the
  // receiver's requests.
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    std::lock_guard<std::mutex> g(mu);
    if (RtpGetPayloadType(data) != kShareFecPayloadType) written.emplace_back(data, data + length);
    if (drop(rng)) {
      ++dropped;
      return PELAM_OK;
    }
    // Runs with mu held, and std::mutex is not recursive: a receive callback that sent RTP through
    // this link on the same thread would deadlock.
    receive(data, length);
    return PELAM_OK;
  }
  // Reports are neither dropped nor recorded.
  HRESULT SendRtcp(uint32_t, const uint8_t* data, uint32_t length, uint32_t, uint32_t) override {
    report(data, length);
    return PELAM_OK;
  }
  std::mutex mu;
  // The fixed seed gives the same sequence of draws in each run; which packet a draw hits depends
  // on the order and number of packets sent.
  std::mt19937 rng{151};
  std::bernoulli_distribution drop{0.05};
  // Both must be set before the sender writes its first packet, since calling an empty
  // std::function throws.
  std::function<void(const uint8_t*, uint32_t)> receive, report;
  std::vector<LoopBytes> written;
  uint32_t dropped = 0;
};

// The sender's data observer: cursor fragments straight to the receive channel.
class LoopCursorPipe final : public IASSendChannelObserver_RealTime {
 public:
  // Kind 0 is the cursor data; other kinds are accepted and ignored, as is everything before
  // forward is set.
  HRESULT OnChannelData(uint32_t kind, const uint8_t* data, uint32_t length) override {
    if (kind == 0 && forward) forward(data, length);
    return PELAM_OK;
  }
  HRESULT OnChannelEvent(const char*, int32_t) override { return PELAM_OK; }
  std::function<void(const uint8_t*, uint32_t)> forward;
};

// The receivers' recovery requests, to the sender.
class LoopDsRequests final : public IDSRecvChannelObserver_RealTime {
 public:
  // Counts the request even while no sender is set, and turns the bool into the 1 or 0 that the
  // sender's method takes.
  HRESULT RequestRecovery(uint8_t layer, uint16_t frame, uint16_t lastGood, bool hasLastGood) override {
    ++count;
    return sender != nullptr ? sender->RequestRecovery(layer, frame, lastGood, hasLastGood ? 1 : 0) : PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT Reserved4() override { return PELAM_OK; }
  // Borrowed, without a reference: the test sets it once the sender exists and clears it before
  // releasing the sender.
  IDSSendChannel* sender = nullptr;
  std::atomic<uint32_t> count{0};
};

// Same role for the share-video pair; here the last-good flag already has the sender's type and is
// passed on as it is.
class LoopVideoRequests final : public IASVideoRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(uint8_t layer, uint16_t frame, uint16_t lastGood, uint8_t hasLastGood) override {
    ++count;
    return sender != nullptr ? sender->RequestRecovery(layer, frame, lastGood, hasLastGood) : PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnDelayEstimate(uint32_t) override { return PELAM_OK; }
  IASVideoSendChannel* sender = nullptr;
  std::atomic<uint32_t> count{0};
};

// Every delivered picture is a reference picture, in the reference's order.
void ExpectInOrderWithin(const std::vector<std::string>& delivered, const std::vector<std::string>& reference) {
  // One past the last match, so a reference picture is used at most once and skipped ones are
  // allowed. With reference A B C D, delivered A C moves this 0, 1, 3 and passes; delivered C A
  // sets it to 3 after C, and A is then not found. An empty delivery passes here, which is why the
  // callers also check the count.
  size_t at = 0;
  for (size_t i = 0; i < delivered.size(); ++i) {
    const auto it = std::find(reference.begin() + long(at), reference.end(), delivered[i]);
    ASSERT_NE(it, reference.end()) << "delivered picture " << i << " is none of the encoder's own, in order";
    at = size_t(it - reference.begin()) + 1;
  }
}

// The image points into the fixture's mask and colour vectors, so those must not be resized once
// the cursors are built.
struct LoopCursor {
  uint32_t picture;  // given after this picture
  uint32_t id;
  CursorImage image;
  PelamPoint at;
};

class LayeredLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    // Borrowed from the module manager; TearDown does not release it.
    clock = CModuleManager::Instance().Clock();
    ASSERT_EQ(CreateASSession(&link, clock, send_session.Receive()), PELAM_OK);
    consumer = new LoopConsumer;
    // The fixture's own reference, given back in TearDown, so that the results stay readable
    // whatever the receive channel does with its pointer.
    consumer->AddRef();
    // A small 1-bit cursor (a plain message), a 32-bit one whose rows repeat (a Huffman-coded
    // message) and the same again at another place (a plain position message).
    mask1.assign(8, 0);
    color1.assign(8, 0);
    for (size_t i = 0; i < mask1.size(); ++i) mask1[i] = uint8_t(i * 37), color1[i] = uint8_t(i * 11);
    mask2.assign(4 * 32, 0);
    color2.assign(32 * 32 * 4, 0);
    // A row is 128 bytes: 0 to 63 are 0x20, 64 to 127 are 0xE0, and byte 128 starts the same row
    // again.
    for (size_t i = 0; i < color2.size(); ++i) color2[i] = uint8_t((i % 128) < 64 ? 0x20 : 0xE0);
    const CursorImage small{1, 0, 8, 2, 4, 0, 1, mask1.data(), uint32_t(mask1.size()), color1.data(),
                            uint32_t(color1.size())};
    const CursorImage large{5, 6, 32, 32, 128, 0, 32, mask2.data(), uint32_t(mask2.size()), color2.data(),
                            uint32_t(color2.size())};
    cursors = {{5, 1, small, {40, 50}}, {20, 2, large, {300, 20}}, {30, 2, large, {10, 150}}};
  }
  // The session goes before the content is uninitialised, the reverse of the order in SetUp.
  void TearDown() override {
    consumer->Release();
    send_session.Release();
    GetContent(0)->Uninit();
  }

  // The pictures, one every 40 ms of capture time, paced in real time so the receive side's
  // playout keeps up; the cursors between them.
  void Drive(IASInput* input) {
    const VideoFormat format{1, 0, kLoopW, kLoopH};
    const PelamRect whole{0, 0, int32_t(kLoopW), int32_t(kLoopH)};
    const PelamPoint space{int32_t(kLoopW), int32_t(kLoopH)};
    const PelamSize drawn{0, 0};
    for (uint32_t n = 0; n < kLoopPictures; ++n) {
      // The argument steps 0, 3, 6 and so on: the in-order check can tell pictures apart only if
      // their checksums differ.
      const auto pixels = testing::SmoothI420(kLoopW, kLoopH, int(n) * 3);
      ASSERT_EQ(input->Deliver(n + 1, pixels.data(), uint32_t(pixels.size()), &format, &whole, &whole, 1, &space,
                               clock->GetTime()),
                PELAM_OK)
          << n;
      for (const LoopCursor& c : cursors) {
        // Cursor positions in the table count pictures from 0, while the number given to Deliver
        // starts at 1.
        if (c.picture == n) {
          ASSERT_EQ(input->DeliverCursor(c.id, &c.image, &drawn, &c.at, clock->GetTime()), PELAM_OK);
        }
      }
      plat::thread::sleep_ms(40);
    }
  }
  void ExpectCursors() {
    // Waits up to 300 x 10 ms, about 3 s. The lock is dropped before each sleep so that the
    // receive side can append.
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard<std::mutex> g(consumer->mu);
        if (consumer->cursors.size() >= cursors.size()) break;
      }
      plat::thread::sleep_ms(10);
    }
    std::lock_guard<std::mutex> g(consumer->mu);
    // An exact count, so a cursor delivered twice fails as well as a missing one.
    ASSERT_EQ(consumer->cursors.size(), cursors.size());
    for (size_t i = 0; i < cursors.size(); ++i) {
      const LoopCursor& c = cursors[i];
      EXPECT_EQ(consumer->cursors[i], (std::array<int32_t, 6>{c.image.width, c.image.height, c.image.hotX,
                                                              c.image.hotY, c.at.x, c.at.y}))
          << i;
    }
  }
  std::vector<std::string> Delivered(size_t atLeast) {
    // Waits up to about 5 s, then returns a copy of whatever has arrived; too few pictures is left
    // for the caller to judge.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> g(consumer->mu);
        if (consumer->sums.size() >= atLeast) break;
      }
      plat::thread::sleep_ms(10);
    }
    std::lock_guard<std::mutex> g(consumer->mu);
    return consumer->sums;
  }

  IClock* clock = nullptr;
  // Declared before send_session, so it is destroyed after the session that holds its address.
  LoopLink link;
  LoopCursorPipe pipe;
  CTqnPtr<IASSession> send_session;
  LoopConsumer* consumer = nullptr;
  LoopBytes mask1, color1, mask2, color2;
  std::vector<LoopCursor> cursors;
};

TEST_F(LayeredLoopTest, DesktopShareThroughLossDeliversTheEncodersOwnPictures) {
  ITqnUnknown* out = nullptr;
  ASSERT_EQ(CreateDSSession(clock, nullptr, &out), PELAM_OK);
  auto* receive_session = static_cast<IDSSession*>(out);
  LoopDsRequests requests;
  IDSRecvChannel* receiver = nullptr;
  ASSERT_EQ(receive_session->CreateRecvChannel(kLoopSsrc, 0, &requests, &receiver), PELAM_OK);
  ASSERT_EQ(receiver->Connect(consumer), PELAM_OK);
  // This test supplies no audio clock for playout to follow; the share-video test sets one
  // instead.
  receiver->SetAvSyncDisabled(1);
  ASSERT_EQ(receiver->SetFec(2, 110), PELAM_OK);
  link.receive = [&](const uint8_t* d, uint32_t n) { receiver->ReceiveRtp(d, n, clock->GetTime()); };
  link.report = [&](const uint8_t* d, uint32_t n) { receive_session->ProcessRtcp(d, n); };
  pipe.forward = [&](const uint8_t* d, uint32_t n) { receiver->ReceiveCursor(0, d, n, 0); };

  // A failed cast would give null, which the factory answers with PELAM_E_FAIL, so the next
  // assertion covers it.
  auto* obj = dynamic_cast<IASSessionObj*>(send_session.get());
  CTqnPtr<IDSSendChannel> sender;
  ASSERT_EQ(CreateDSSendChannel(kLoopSsrc, 0, 1, reinterpret_cast<uintptr_t>(&pipe), obj, sender.Receive()),
            PELAM_OK);
  // Only now can requests reach the sender; earlier ones would just be counted.
  requests.sender = sender.get();
  ASSERT_EQ(sender->SetFec(1, 110), PELAM_OK);
  // The reported loss must not be 0, or the sender would stop adding FEC packets after its
  // loss-free period.
  ASSERT_EQ(sender->SetNetworkStatus(2000000, 150), PELAM_OK);
  Drive(sender.get());
  ExpectCursors();

  const auto reference = testing::ShareReferenceDecode<CDSDecoder>(link.written, 0, 0);
  // Guards the comparison itself: with a nearly empty reference, waiting for half of it would
  // prove little.
  ASSERT_GE(reference.size(), kLoopPictures / 2);
  const auto delivered = Delivered(reference.size() / 2);
  // Cut first, because the receiver is still live and a late request must not reach a sender about
  // to be released.
  requests.sender = nullptr;
  receiver->Disconnect();
  receiver->Release();
  receive_session->Release();
  sender.Release();
  EXPECT_GT(link.dropped, 0u);
  EXPECT_GE(delivered.size(), reference.size() / 2);
  ExpectInOrderWithin(delivered, reference);
}

TEST_F(LayeredLoopTest, ShareVideoThroughLossDeliversTheEncodersOwnPictures) {
  // Switched on before the receive session exists and off again once both channels and that
  // session are released.
  SetASChannelInlineTasksForTesting(true);
  CTqnPtr<IASSession> receive_session;
  // No transport: this session only receives.
  ASSERT_EQ(CreateASSession(nullptr, clock, receive_session.Receive()), PELAM_OK);
  LoopVideoRequests requests;
  CTqnPtr<IASVideoRecvChannel> receiver;
  ASSERT_EQ(receive_session->CreateVideoRecvChannel(kLoopSsrc, kLoopTag, 0, reinterpret_cast<uintptr_t>(&requests),
                                                    receiver.Receive()),
            PELAM_OK);
  ASSERT_EQ(receiver->Connect(consumer), PELAM_OK);
  ASSERT_EQ(receiver->SetFec(1, 110), PELAM_OK);
  receiver->SetAudioClock(0, 1000);  // ready at once
  link.receive = [&](const uint8_t* d, uint32_t n) { receiver->ReceiveRtp(d, n, clock->GetTime()); };
  link.report = [&](const uint8_t* d, uint32_t n) { receive_session->ProcessRtcp(d, n); };
  pipe.forward = [&](const uint8_t* d, uint32_t n) { receiver->ReceiveCursor(0, d, n, 0); };

  CTqnPtr<IASVideoSendChannel> sender;
  ASSERT_EQ(send_session->CreateVideoSendChannel(kLoopSsrc, kLoopTag, 0, 1, reinterpret_cast<uintptr_t>(&pipe),
                                                 sender.Receive()),
            PELAM_OK);
  requests.sender = sender.get();
  ASSERT_EQ(sender->SetFec(1, 110), PELAM_OK);
  EncodeLevel level{};
  level.layers = 1;
  level.width[0] = kLoopW;
  level.height[0] = kLoopH;
  level.max_fps[0] = 30.0f;
  level.bitrate[0] = level.bitrate2[0] = level.bitrate3[0] = 800000;
  level.temporal[0] = 3;
  EncodeSessionSettings settings;
  settings.usage_kind = 3;
  settings.requested_width = kLoopW;
  settings.requested_height = kLoopH;
  ASSERT_EQ(sender->SetLevels(&level, 1, &settings), PELAM_OK);
  // Levels, bandwidth, maximum level and receivers are all given before the first picture, because
  // a picture delivered without parameters does not reach the codec.
  ASSERT_EQ(sender->SetNetworkStatus(4000000, 50), PELAM_OK);
  ASSERT_EQ(sender->SetMaxLevel(0), PELAM_OK);
  const VideoReceiverInfo receiverInfo{int32_t(kLoopW), int32_t(kLoopH), 30.0f, 0};
  ASSERT_EQ(sender->SetReceivers(&receiverInfo, 1), PELAM_OK);
  Drive(sender.get());
  ExpectCursors();

  const auto reference = testing::ShareReferenceDecode<CASVideoDecoder>(link.written, kLoopTag, 0);
  ASSERT_GE(reference.size(), kLoopPictures / 2);
  const auto delivered = Delivered(reference.size() / 2);
  requests.sender = nullptr;
  receiver->Disconnect();
  receiver.Release();
  receive_session.Release();
  sender.Release();
  SetASChannelInlineTasksForTesting(false);
  EXPECT_GT(link.dropped, 0u);
  EXPECT_GE(delivered.size(), reference.size() / 2);
  ExpectInOrderWithin(delivered, reference);
}

}  // namespace
}  // namespace Pelam
