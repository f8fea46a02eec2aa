// The video send channel into the video receive channel, both on their sessions with the real
// encoder and decoder: the test transport loses a seeded 5 % of the packets, sender reports and
// the receiver's recovery requests travel back, and every picture the receiver delivers is one
// that ffmpeg decodes from the encoder's own stream, in order; FEC repairs frames that lost
// packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/video_channels.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/send_budget.h"
#include "media/send/send_test_support.h"
#include "media/send/video_send_channels.h"
#include "media/tests/picture_test_support.h"
#include "platform/thread/thread.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

constexpr uint32_t kSsrc = 0x10CA1;
constexpr uint32_t kW = 320, kH = 192;

// The receive channel's pictures as checksums of their planes.
class Pictures final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    VideoFormat f{};
    uint8_t* data = nullptr;
    frame->GetFormat(&f);
    frame->GetData(&data);
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(f.format, 1u);
    EXPECT_EQ(f.width, int32_t(kW));
    EXPECT_EQ(f.height, int32_t(kH));
    sums.push_back(tqn::test::md5_hex(data, size_t(kW) * kH * 3 / 2));
    return PELAM_OK;
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(mu);
    return sums;
  }
  std::mutex mu;
  std::vector<std::string> sums;
};

// Requests of the receiver go back to the sender as they would over the network.
class Feedback final : public IVideoRecvChannelObserver_RealTime {
 public:
  HRESULT RequestRecovery(const uint8_t* m, uint32_t length) override {
    ++requests;
    return send != nullptr ? send->OnRecoveryMessage(m, length) : PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
  IVideoSendChannel* send = nullptr;
  std::atomic<int> requests{0};
};

// The encoder's own units, as the observer sees the top layer.
class OwnStream final : public IBitstreamObserver_RealTime {
 public:
  HRESULT OnBitstream(const uint8_t* data, uint32_t length, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo* info) override {
    bytes.insert(bytes.end(), data, data + length);
    frames.push_back(info->frameNumber);
    return PELAM_OK;
  }
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> frames;  // the frame number of each access unit
};

// The network: a seeded loss of media and FEC packets alike; reports reach the other session.
class LossyLink final : public IRtpTransport {
 public:
  HRESULT SendRtp(uint32_t, const uint8_t* data, uint32_t length) override {
    const bool media = RtpGetPayloadType(data) == kVideoPayloadType;
    uint32_t block = 0, size = 0;
    const uint8_t* ext = RtpGetExtBlock(data, &block);
    const uint8_t* e3 = ext != nullptr ? RtpFindExtElement(ext, 3, &size) : nullptr;
    if (rng() % 100 < 5) {
      if (media && e3 != nullptr) lost_frames.insert(uint16_t(RtpExtGetField(e3, rtp_ext::kWord1Of3)));
      ++lost;
      return PELAM_OK;
    }
    fec_packets += media ? 0 : 1;
    return recv != nullptr ? recv->ReceiveRtp(data, length, 0) >= 0 ? PELAM_OK : PELAM_E_FAIL : PELAM_OK;
  }
  HRESULT SendRtcp(uint32_t, const uint8_t* data, uint32_t length, uint32_t, uint32_t) override {
    return back != nullptr ? back->ReceiveRtcp(data, length) : PELAM_OK;
  }
  std::mt19937 rng{20261218};
  IVideoRecvChannel* recv = nullptr;
  IVideoSession* back = nullptr;
  std::set<uint16_t> lost_frames;
  uint32_t lost = 0, fec_packets = 0;
};

std::vector<std::string> LoopFrameSums(const std::string& path) {
  const auto bytes = tqn::test::read_bytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> sums;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
    while (!sums.back().empty() && (sums.back().front() == ' ')) sums.back().erase(0, 1);
  }
  return sums;
}

void RunLoop(bool encrypt) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    LossyLink link;
    CTqnPtr<IVideoSession> sender, receiver;
    ASSERT_EQ(CreateVideoSession(clock.get(), &link, sender.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession(clock.get(), nullptr, receiver.Receive()), PELAM_OK);
    link.back = receiver.get();
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);

    Feedback feedback;
    CTqnPtr<IVideoRecvChannel> recv;
    ASSERT_EQ(receiver->CreateRecvChannel(kSsrc, 5, 0, reinterpret_cast<uintptr_t>(&feedback), allocator.get(),
                                          recv.Receive()),
              PELAM_OK);
    ASSERT_EQ(recv->SetFec(1, 110), PELAM_OK);
    CTqnPtr<Pictures> pictures;
    pictures.Attach(new Pictures);
    pictures->AddRef();
    ASSERT_EQ(recv->Connect(pictures.get()), PELAM_OK);
    link.recv = recv.get();
    sendtest::InvertCipher cipher;
    if (encrypt) ASSERT_EQ(recv->SetEncryptionFilter(&cipher), PELAM_OK);

    CTqnPtr<IVideoSendChannel> send;
    ASSERT_EQ(sender->CreateSendChannel(kSsrc, 5, 0, 0, send.Receive()), PELAM_OK);
    feedback.send = send.get();
    OwnStream own;
    ASSERT_EQ(send->SetBitstreamObserver(&own), PELAM_OK);
    ASSERT_EQ(send->SetFec(1, 110), PELAM_OK);
    if (encrypt) ASSERT_EQ(send->SetEncryption(kVideoEncryptAll, &cipher), PELAM_OK);
    EncodeLevel level{};
    level.layers = 1;
    level.width[0] = kW;
    level.height[0] = kH;
    level.max_fps[0] = 30.0f;
    level.bitrate[0] = level.bitrate2[0] = level.bitrate3[0] = 600000;
    level.temporal[0] = 3;
    EncodeSessionSettings settings;
    settings.requested_width = kW;
    settings.requested_height = kH;
    ASSERT_EQ(send->SetLevels(&level, 1, &settings), PELAM_OK);
    ASSERT_EQ(send->SetBandwidth(2000000, 50), PELAM_OK);  // 5 % loss: FEC at work
    ASSERT_EQ(send->SetMaxLevel(0), PELAM_OK);
    const uint64_t ntp = NtpTimeNow();
    ASSERT_EQ(send->SetNtpReference(uint32_t(ntp), uint32_t(ntp >> 32)), PELAM_OK);

    auto* channel = static_cast<CVideoSendChannel*>(send.get());
    constexpr uint32_t kFrames = 90;
    for (uint32_t n = 0; n < kFrames; ++n) {
      CTqnPtr<IVideoFrame> frame;
      frame.Attach(testing::MakeFrame(allocator.get(), testing::SmoothI420(kW, kH, int(n) * 3), {1, 0, kW, kH}));
      const VideoFrameExtraInfo info{30.0f, 0};
      ASSERT_EQ(send->Receive(frame.get(), clock->GetTime(), &info), PELAM_OK);
      for (int k = 0; k < 2000 && channel->FramesProcessedForTesting() <= n; ++k) plat::thread::sleep_ms(1);
      ASSERT_EQ(channel->FramesProcessedForTesting(), n + 1);
      ASSERT_EQ(channel->LastResultForTesting(), PELAM_OK) << n;
      plat::thread::sleep_ms(33);
    }
    // The receiver paces its pictures: wait until it has dealt with what it has.
    auto* rc = static_cast<CVideoRecvChannel*>(recv.get());
    for (int k = 0; k < 400; ++k) {
      if (rc->FramesQueuedForTesting() != 0 && rc->DecodeAttemptsForTesting() == rc->FramesQueuedForTesting()) break;
      plat::thread::sleep_ms(10);
    }
    plat::thread::sleep_ms(200);
    send.Release();
    recv->Disconnect();
    recv.Release();

    const std::string stream = tqn::test::tmp_path("loop_own.264"), sums = tqn::test::tmp_path("loop_own.md5");
    ASSERT_TRUE(tqn::test::write_file(stream, own.bytes));
    ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-i", stream, "-f", "framemd5", "-pix_fmt", "yuv420p",
                                      "-"},
                                     sums),
              0);
    const auto reference = LoopFrameSums(sums);
    ASSERT_EQ(reference.size(), own.frames.size()) << "ffmpeg decodes every access unit of the encoder";
    ASSERT_GE(reference.size(), 30u);

    // Each delivered picture is one of ffmpeg's, in order; some of them are frames that lost a
    // packet on the way, which only FEC could have brought back.
    const auto delivered = pictures->Get();
    size_t at = 0, repaired = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
      const auto it = std::find(reference.begin() + at, reference.end(), delivered[i]);
      ASSERT_NE(it, reference.end()) << "delivered picture " << i << " is not the encoder's";
      at = size_t(it - reference.begin());
      repaired += link.lost_frames.count(own.frames[at]);
      ++at;
    }
    std::printf("loop back%s: %zu units, %zu pictures delivered, %u packets lost, %u FEC packets through, "
                "%zu frames repaired, %d requests\n",
                encrypt ? " (encrypted)" : "", reference.size(), delivered.size(), link.lost, link.fec_packets, repaired, feedback.requests.load());
    EXPECT_GE(delivered.size(), reference.size() / 2);
    EXPECT_GT(link.lost, 0u);
    EXPECT_GT(repaired, 0u);
  }
  GetContent(0)->Uninit();
}

TEST(SendLoopTest, EveryDeliveredPictureIsTheEncodersOwnAndFecRepairs) { RunLoop(false); }

// Every unit of an access unit is encrypted on its own; the receiver decrypts them one by one.
TEST(SendLoopTest, EncryptedAccessUnitsOfSeveralUnitsDecodeToTheEncodersOwn) { RunLoop(true); }

}  // namespace
}  // namespace Pelam
