// The AS send channel into the AS receive channel, each on its AS session, with the codec's real
// screen encoder and decoder: the test transport loses a seeded 5 % of the packets, sender
// reports and the receiver's recovery requests travel back, and every picture the receiver
// delivers is one that the AS decoder gives for the encoder's own stream decoded whole, in order;
// FEC repairs units that lost packets. Cursors given at the input come out of the receive side
// with the same shape and position, plain and Huffman-compressed messages alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/as_channels.h"
#include "media/receive/share_decoders.h"
#include "media/send/as_send_channel.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/send_test_support.h"
#include "media/share/as_session.h"
#include "platform/thread/thread.h"
#include "tools/testing/hex.h"

namespace Pelam {
namespace as_send_loop {
namespace {

constexpr uint32_t kSsrc = 4660;
constexpr uint32_t kW = 320, kH = 192;

struct SeenCursor {
  uint32_t id;
  int32_t x, y, width, height;
  uint8_t bits;
  std::string mask, color;  // checksums of the rows the shape covers
};

SeenCursor Describe(uint32_t id, const CursorImage& c, const PelamPoint& at) {
  // The bytes a shape's rows hold: 1-bit rows step by the stride in both planes; a 32-bit
  // shape's mask rows step by whole 32-bit words and its colour rows by the stride.
  const auto rows = [](const uint8_t* plane, size_t step, size_t bytes, int32_t count) {
    std::string all;
    for (int32_t r = 0; r < count; ++r) all.append(reinterpret_cast<const char*>(plane) + size_t(r) * step, bytes);
    return tqn::test::md5_hex(all.data(), all.size());
  };
  const size_t bits_row = size_t(c.width + 7) / 8, words_row = size_t((c.width + 31) / 32 * 4);
  const bool one = c.bitsPerPixel == 1;
  return {id,
          at.x,
          at.y,
          c.width,
          c.height,
          c.bitsPerPixel,
          rows(c.mask, one ? size_t(c.stride) : words_row, bits_row, c.height),
          rows(c.color, size_t(c.stride), one ? bits_row : size_t(c.width) * 4, c.height)};
}

bool operator==(const SeenCursor& a, const SeenCursor& b) {
  return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.bits == b.bits &&
         a.mask == b.mask && a.color == b.color;
}

// The receive side's output: picture checksums and cursors.
class Screen final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t id, const CursorImage* image, const PelamSize*, const PelamPoint* at,
                        uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    cursors.push_back(Describe(id, *image, *at));
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t counter, const uint8_t* data, uint32_t length, const VideoFormat* format, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(format->width, kW);
    EXPECT_EQ(format->height, kH);
    pictures.push_back(tqn::test::md5_hex(data, length));
    counters.push_back(counter);
    return PELAM_OK;
  }
  std::mutex mu;
  std::vector<std::string> pictures;
  std::vector<uint32_t> counters;  // the receiver's count of the picture (1 for its first decoded)
  std::vector<SeenCursor> cursors;
};

// Requests of the receiver go back to the sender; cursor fragments go to the receiver.
class Feedback final : public IASRecvChannelObserver_RealTime, public IASSendChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    ++requests;
    return send != nullptr ? send->ReceiveRecoveryMessage(m, length) : PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnChannelData(uint32_t, const uint8_t* data, uint32_t length) override {
    ++fragments;
    return recv != nullptr ? recv->ReceiveCursor(0, data, length, 0) : PELAM_OK;
  }
  HRESULT OnChannelEvent(const char*, int32_t) override { return PELAM_OK; }
  IASSendChannel* send = nullptr;
  IASRecvChannel* recv = nullptr;
  std::atomic<int> requests{0}, fragments{0};
};

// The encoder's own units in clear.
class OwnUnits final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo*) override {
    units.emplace_back(data, data + length);
    return PELAM_OK;
  }
  std::vector<std::vector<uint8_t>> units;
};

// The network: a seeded loss of media and FEC packets alike; reports reach the other session.
// Element 4 of each unit's first packet is kept, to decode the encoder's stream whole.
class LossyLink final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    const bool media = RtpGetPayloadType(data) == 99;
    uint32_t block = 0, size = 0;
    const uint8_t* ext = RtpGetExtBlock(data, &block);
    const uint8_t* e4 = ext != nullptr ? RtpFindExtElement(ext, 4, &size) : nullptr;
    if (media && e4 != nullptr && RtpExtGetField(e4, rtp_ext::kFrameFirst4) == 1) firsts.emplace_back(e4, e4 + size);
    if (rng() % 100 < 5) {
      if (media && e4 != nullptr) lost_frames.insert(uint16_t(RtpExtGetField(e4, rtp_ext::kWord1Of4)));
      ++lost;
      return PELAM_OK;
    }
    fec_packets += media ? 0 : 1;
    return recv != nullptr ? recv->ReceiveRtp(data, length, 0) >= 0 ? PELAM_OK : PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t* data, uint32_t length, uint32_t, uint32_t) override {
    return back != nullptr ? back->ProcessRtcp(data, length) : PELAM_OK;
  }
  std::mt19937 rng{20261218};
  IASRecvChannel* recv = nullptr;
  IASSession* back = nullptr;
  std::vector<std::vector<uint8_t>> firsts;
  std::set<uint16_t> lost_frames;
  uint32_t lost = 0, fec_packets = 0;
};

TEST(ASSendLoopTest, DeliveredPicturesAreTheEncodersOwnAndCursorsArrive) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    LossyLink link;
    CTqnPtr<IASSession> sender, receiver;
    ASSERT_EQ(CreateASSession(&link, clock.get(), sender.Receive()), PELAM_OK);
    ASSERT_EQ(CreateASSession(nullptr, clock.get(), receiver.Receive()), PELAM_OK);
    link.back = receiver.get();

    Feedback feedback;
    CTqnPtr<IASRecvChannel> recv;
    const auto* recv_observer = static_cast<IASRecvChannelObserver_RealTime*>(&feedback);
    ASSERT_EQ(receiver->CreateRecvChannel(kSsrc, 0, 0, 0, reinterpret_cast<uintptr_t>(recv_observer), recv.Receive()),
              PELAM_OK);
    ASSERT_EQ(recv->SetFec(1, 110), PELAM_OK);
    // The units the receiver decoded to a picture, in its order: its n-th picture came from the
    // n-th (read once its threads are gone).
    sendtest::BitstreamRecorder decoded_units;
    ASSERT_EQ(recv->SetBitstreamObserver(&decoded_units), PELAM_OK);
    CTqnPtr<Screen> screen;
    screen.Attach(new Screen);
    screen->AddRef();
    ASSERT_EQ(recv->Connect(screen.get()), PELAM_OK);
    link.recv = recv.get();
    feedback.recv = recv.get();

    CTqnPtr<IASSendChannel> send;
    const auto* send_observer = static_cast<IASSendChannelObserver_RealTime*>(&feedback);
    ASSERT_EQ(sender->CreateSendChannel(kSsrc, 0, 0, 1, reinterpret_cast<uintptr_t>(send_observer), send.Receive()),
              PELAM_OK);
    feedback.send = send.get();
    OwnUnits own;
    ASSERT_EQ(send->SetBitstreamObserver(&own), PELAM_OK);
    ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
    const uint8_t switches[3] = {1, 1, 1};
    ASSERT_EQ(send->SetLayerSwitches(3, switches), PELAM_OK);
    ASSERT_EQ(send->SetNetworkStatus(2000000, 200), PELAM_OK);  // 5 % loss: FEC at work
    ASSERT_EQ(send->SetNetworkStatus(2000000, 200), PELAM_OK);

    // Cursors: a small 1-bit shape (a plain message), a 32-bit one (compressed), and the first
    // moved (the short form).
    std::vector<uint8_t> small_mask(4 * 8), small_color(4 * 8);
    for (size_t i = 0; i < small_mask.size(); ++i) small_mask[i] = uint8_t(0xF0 >> (i % 4)), small_color[i] = uint8_t(i);
    const CursorImage small{1, 1, 8, 8, 4, 0, 1, small_mask.data(), uint32_t(small_mask.size()), small_color.data(),
                            uint32_t(small_color.size())};
    std::vector<uint8_t> big_mask(4 * 32, 0), big_color(128 * 32);
    for (size_t i = 0; i < big_color.size(); ++i) big_color[i] = uint8_t((i % 128) < 64 ? 0xFF : i * 5);
    const CursorImage big{4, 4, 32, 32, 128, 0, 32, big_mask.data(), uint32_t(big_mask.size()), big_color.data(),
                          uint32_t(big_color.size())};
    struct CursorStep {
      uint32_t at_picture, id;
      const CursorImage* image;
      PelamPoint position;
    };
    const std::vector<CursorStep> cursor_steps = {
        {5, 1, &small, {10, 20}}, {15, 2, &big, {100, 50}}, {25, 2, &big, {120, 60}}, {35, 1, &small, {-3, 7}}};
    std::vector<SeenCursor> given;

    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    std::mt19937 noise(7);
    const VideoFormat format{2, 0, kW, kH};
    const PelamRect all{0, 0, int32_t(kW), int32_t(kH)};
    const PelamPoint size{int32_t(kW), int32_t(kH)};
    constexpr uint32_t kPictures = 75;
    for (uint32_t n = 0; n < kPictures; ++n) {
      // Most units span several packets: FEC groups of one packet get no parity at this loss.
      sendtest::PaintMovingScreen(&pixels, kW, kH, n, &noise);
      ASSERT_EQ(send->Deliver(n + 1, pixels.data(), uint32_t(pixels.size()), &format, &all, &all, 1, &size,
                              clock->GetTime()),
                PELAM_OK)
          << n;
      for (const CursorStep& c : cursor_steps) {
        if (c.at_picture != n) continue;
        ASSERT_EQ(send->DeliverCursor(c.id, c.image, nullptr, &c.position, clock->GetTime()), PELAM_OK);
        given.push_back(Describe(c.id, *c.image, c.position));
      }
      plat::thread::sleep_ms(40);
    }
    // The receiver paces its pictures: wait until it has dealt with what it has.
    auto* rc = static_cast<CASRecvChannel*>(recv.get());
    for (int k = 0; k < 500; ++k) {
      if (rc->RecordsQueuedForTesting() != 0 && rc->RecordsDoneForTesting() == rc->RecordsQueuedForTesting()) break;
      plat::thread::sleep_ms(10);
    }
    plat::thread::sleep_ms(300);
    feedback.send = nullptr;
    send.Release();
    recv->Disconnect();
    feedback.recv = nullptr;
    link.recv = nullptr;
    recv.Release();

    // The encoder's stream decoded whole by the AS decoder over the codec's screen-content
    // decoder (usage 4, the channel's), each unit with the element 4 values it was sent with.
    ASSERT_EQ(own.units.size(), link.firsts.size());
    ASSERT_GE(own.units.size(), 20u);
    std::vector<std::string> reference;
    std::vector<uint16_t> reference_frames;
    {
      CASDecoder decoder;
      ASSERT_TRUE(decoder.Init(0, false, nullptr));
      for (size_t i = 0; i < own.units.size(); ++i) {
        const uint8_t* e4 = link.firsts[i].data();
        ASFrameInfo f;
        f.data = own.units[i].data();
        f.length = uint32_t(own.units[i].size());
        f.referenceFlag = (e4[2] >> 5) & 1;
        f.kind = (e4[2] >> 2) & 3;
        f.layer = e4[2] & 3;
        f.frameNumber = uint16_t(RtpExtGetField(e4, rtp_ext::kWord1Of4));
        f.refFrameNumber = uint16_t(RtpExtGetField(e4, rtp_ext::kWord2Of4));
        f.keyRefNumber = uint16_t(RtpExtGetField(e4, rtp_ext::kWord3Of4));
        CDSDecoder::Picture p;
        bool waiting = false;
        if (decoder.Decode(f, &p, &waiting)) {
          reference.push_back(tqn::test::md5_hex(p.data, p.length));
          reference_frames.push_back(f.frameNumber);
        }
      }
      decoder.Uninit();
    }
    ASSERT_GE(reference.size(), own.units.size() / 2);

    // Each delivered picture is one of the reference's, in order; some are units that lost a
    // packet on the way, which only FEC could have brought back.
    std::vector<std::string> delivered;
    std::vector<uint32_t> counters;
    std::vector<SeenCursor> cursors;
    {
      std::lock_guard<std::mutex> g(screen->mu);
      delivered = screen->pictures;
      counters = screen->counters;
      cursors = screen->cursors;
    }
    std::vector<uint16_t> decoded;
    for (const auto& u : decoded_units.seen) decoded.push_back(u.info.frameNumber);
    // Why a delivered picture is not the encoder's: the frame it came from, the declared
    // reference of that frame, and the frames before it that the receiver never decoded (lost
    // and not repaired, or refused).
    const auto explain = [&](size_t i) {
      std::string why;
      const uint32_t c = counters[i];
      if (c == 0 || c > decoded.size()) return std::string(" (no decoded unit for it)");
      const uint16_t frame = decoded[c - 1];
      why += " (frame " + std::to_string(frame);
      for (size_t u = 0; u < link.firsts.size(); ++u) {
        if (uint16_t(RtpExtGetField(link.firsts[u].data(), rtp_ext::kWord1Of4)) != frame) continue;
        why += ", declared reference " + std::to_string(RtpExtGetField(link.firsts[u].data(), rtp_ext::kWord2Of4));
      }
      std::string missing;
      for (uint16_t f = 0; f < frame; ++f) {
        if (std::find(decoded.begin(), decoded.begin() + long(c), f) == decoded.begin() + long(c)) {
          missing += " " + std::to_string(f) + (link.lost_frames.count(f) != 0 ? "(lost a packet)" : "");
        }
      }
      why += "; frames not decoded before it:" + (missing.empty() ? std::string(" none") : missing) + ")";
      return why;
    };
    size_t at = 0, repaired = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
      const auto it = std::find(reference.begin() + long(at), reference.end(), delivered[i]);
      ASSERT_NE(it, reference.end()) << "delivered picture " << i << " is not the encoder's" << explain(i);
      at = size_t(it - reference.begin());
      repaired += link.lost_frames.count(reference_frames[at]);
      ++at;
    }
    std::printf("AS loop: %zu units, %zu reference pictures, %zu delivered, %u packets lost, %u FEC packets "
                "through, %zu units repaired, %d requests, %d cursor fragments\n",
                own.units.size(), reference.size(), delivered.size(), link.lost, link.fec_packets, repaired,
                feedback.requests.load(), feedback.fragments.load());
    EXPECT_GE(delivered.size(), reference.size() / 2);
    EXPECT_GT(link.lost, 0u);
    EXPECT_GT(repaired, 0u);
    // The cursors as given, in order.
    EXPECT_EQ(cursors.size(), given.size());
    for (size_t i = 0; i < std::min(cursors.size(), given.size()); ++i) {
      EXPECT_TRUE(cursors[i] == given[i]) << "cursor " << i << ": id " << cursors[i].id << " at " << cursors[i].x
                                          << "," << cursors[i].y << " size " << cursors[i].width << "x"
                                          << cursors[i].height;
    }
  }
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace as_send_loop
}  // namespace Pelam
