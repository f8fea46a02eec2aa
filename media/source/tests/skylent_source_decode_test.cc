// The main road of a mirrored picture: H.264 packets pushed into the source come out as frames
// whose pictures are bit-exact with what ffmpeg decodes from the same clip.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "media/engine/content.h"
#include "media/tests/media_test_support.h"
#include "platform/paths/paths.h"
#include "tools/testing/shell.h"

namespace Pelam {
namespace {

using testing::kGenerousMs;

// Both entry points that take a record, InputData and ReleasePacket, refuse any other length
// before they touch the packet pointer.
constexpr uint32_t kRecordSize = 56;
constexpr uint32_t kDecoderH264 = 1;
// Six 4-byte words come first, 6 * 4 = 24. On a 64-bit build the pointer fills bytes 24 to 31.
constexpr size_t kPacketOffset = 24;  // the packet pointer, in the record's seventh word

// The media player's transcode plug-in in miniature, on libavcodec: the record names the
// decoder and carries the compressed packet.
class AvPlayerPlugin : public ISkylentVideoSourceTranscodePlugin,
                       public ISkylentVideoSourceObserver_RealTime {
 public:
  // The kept frame goes back through Reset before the codec objects are freed. Both free calls
  // accept null, so a plug-in whose Prepare failed or never ran is destroyed the same way.
  ~AvPlayerPlugin() {
    Reset();
    avcodec_free_context(&ctx_);
    av_frame_free(&decoded_);
  }

  // The stream's parameters (its SPS and PPS), as the player knows them from the stream set-up.
  explicit AvPlayerPlugin(const AVCodecParameters* stream) : stream_(stream) {}

  // A missing decoder leaves ctx_ null, so one check covers both failures. The stream parameters
  // must be in the context before avcodec_open2, because the decoder reads the SPS and PPS from
  // there when it opens.
  HRESULT Prepare() override {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoded_ = av_frame_alloc();
    if (ctx_ == nullptr || decoded_ == nullptr) return PELAM_E_FAIL;
    if (stream_ != nullptr && avcodec_parameters_to_context(ctx_, stream_) < 0) return PELAM_E_FAIL;
    // Packets are stamped in milliseconds, so timestamps read back from decoded frames are
    // milliseconds too.
    ctx_->pkt_timebase = AVRational{1, 1000};
    return avcodec_open2(ctx_, codec, nullptr) == 0 ? PELAM_OK : PELAM_E_FAIL;
  }

  HRESULT Reset() override {
    if (kept_ != nullptr) kept_->Release();
    kept_ = nullptr;
    return PELAM_OK;
  }

  // Takes over the packet named in the record: once the length check has passed, every path frees
  // it. A decoded picture is copied into an allocator frame, stamped, and left in kept_ for
  // FetchFrame.
  HRESULT InputData(const uint8_t* data, uint32_t length, int32_t, uint32_t pts_ms,
                    IVideoFrameAllocator* allocator) override {
    if (data == nullptr || length != kRecordSize) return PELAM_E_INVALIDARG;
    uint32_t decoder = 0;
    std::memcpy(&decoder, data, sizeof decoder);
    AVPacket* packet = TakePacket(data);
    if (decoder != kDecoderH264 || packet == nullptr) {
      av_packet_free(&packet);
      return PELAM_E_FAIL;
    }
    packet->pts = pts_ms;
    int sent = avcodec_send_packet(ctx_, packet);
    // The decoder holds its own reference to the data it needs, so the packet can go before the
    // result of the send is examined.
    av_packet_free(&packet);
    if (sent < 0 || avcodec_receive_frame(ctx_, decoded_) < 0) return PELAM_E_FAIL;
    const uint32_t w = static_cast<uint32_t>(decoded_->width);
    const uint32_t h = static_cast<uint32_t>(decoded_->height);
    // Each side is rounded up to even and then to a multiple of 16, so the halved chroma sizes
    // stay whole. The clip's 320x240 is unchanged, while a height of 270 would become 272.
    const uint32_t ws = (((w + 1) & ~1u) + 15) & ~15u;
    const uint32_t hs = (((h + 1) & ~1u) + 15) & ~15u;
    IVideoFrame* frame = nullptr;
    if (allocator->Alloc(ws * hs * 3 / 2, &frame) < 0 || frame == nullptr) {
      av_frame_unref(decoded_);
      return PELAM_E_OUTOFMEMORY;
    }
    uint8_t* dst = nullptr;
    frame->GetData(&dst);
    // Copied row by row because the decoder's line size may include padding and need not equal ws.
    for (uint32_t y = 0; y < h; ++y) {
      std::memcpy(dst + y * ws, decoded_->data[0] + y * decoded_->linesize[0], w);
    }
    for (uint32_t p = 1; p <= 2; ++p) {
      // For 320x240 the luma takes 76800 bytes, so plane 1 starts at 76800 and plane 2 at 76800 +
      // 160 * 120 = 96000.
      uint8_t* plane = dst + ws * hs + (p - 1) * (ws / 2) * (hs / 2);
      for (uint32_t y = 0; y < (h + 1) / 2; ++y) {
        std::memcpy(plane + y * (ws / 2), decoded_->data[p] + y * decoded_->linesize[p], (w + 1) / 2);
      }
    }
    // The format carries the padded size, which gives the strides and plane offsets; the rectangle
    // carries the visible size. A reader needs both to find the picture.
    VideoFormat format{VIDEO_FORMAT_I420, decoded_->colorspace == AVCOL_SPC_BT709 ? 1u : 0u, ws, hs};
    PelamRect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    frame->SetFormat(&format);
    frame->SetRect(&rect);
    frame->SetRotation(0);
    frame->SetLength(ws * hs * 3 / 2);
    // Never earlier than the previous frame's time plus its duration.
    uint32_t pts = static_cast<uint32_t>(decoded_->best_effort_timestamp);
    // The unsigned difference is read as signed so the comparison survives a wrap of the 32-bit
    // time. With a previous time of 40 and a duration of 40, a stamp of 79 gives -1 and is raised
    // to 80.
    if (have_previous_ && static_cast<int32_t>(pts - (previous_pts_ + previous_duration_)) < 0) {
      pts = previous_pts_ + previous_duration_;
    }
    previous_duration_ = decoded_->pkt_duration > 0 ? static_cast<uint32_t>(decoded_->pkt_duration) : 0;
    previous_pts_ = pts;
    have_previous_ = true;
    frame->SetTag(pts);
    av_frame_unref(decoded_);
    // A frame nobody fetched is released here, before the new one takes its place; otherwise its
    // reference would leak.
    Reset();
    kept_ = frame;
    kept_pts_ = pts;
    return PELAM_OK;
  }

  // Ownership moves to the caller, so kept_ is cleared without a Release. A second call before the
  // next decode yields a null frame.
  HRESULT FetchFrame(IVideoFrame** frame, uint32_t* pts_ms) override {
    *frame = kept_;
    *pts_ms = kept_pts_;
    kept_ = nullptr;
    return PELAM_OK;
  }

  // The counterpart of InputData for a record that is dropped. A record must reach just one of the
  // two, since both free the same packet.
  HRESULT ReleasePacket(const uint8_t* data, uint32_t length) override {
    if (data == nullptr || length != kRecordSize) return PELAM_E_INVALIDARG;
    AVPacket* packet = TakePacket(data);
    av_packet_free(&packet);
    return PELAM_OK;
  }

  HRESULT OnUpdateSyncTimestamp(uint32_t) override { return PELAM_OK; }

  // Stores the address of the packet, not its contents. From here the record owns the packet, and
  // the caller must not free it.
  static void MakeRecord(AVPacket* packet, uint8_t record[kRecordSize]) {
    std::memset(record, 0, kRecordSize);
    std::memcpy(record, &kDecoderH264, sizeof kDecoderH264);
    std::memcpy(record + kPacketOffset, &packet, sizeof packet);
  }

 private:
  // Copies the pointer out bytewise, as the record's bytes carry no alignment guarantee. The
  // record is not changed, so reading it twice gives the same pointer.
  static AVPacket* TakePacket(const uint8_t* record) {
    AVPacket* packet = nullptr;
    std::memcpy(&packet, record + kPacketOffset, sizeof packet);
    return packet;
  }

  // Borrowed from the demuxer and read only in Prepare. The test closes the demuxer while the
  // plug-in still exists, so nothing later may use it.
  const AVCodecParameters* stream_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* decoded_ = nullptr;
  IVideoFrame* kept_ = nullptr;
  uint32_t kept_pts_ = 0;
  bool have_previous_ = false;
  uint32_t previous_pts_ = 0;
  uint32_t previous_duration_ = 0;
};

// Hashes the visible picture of every frame it receives, keyed by the frame's time.
class HashingConsumer final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    VideoFormat f{};
    PelamRect r{};
    uint8_t* data = nullptr;
    frame->GetFormat(&f);
    frame->GetRect(&r);
    frame->GetData(&data);
    std::string bytes;
    // Rows are joined without padding, luma first and then both chroma planes, the byte order
    // ffmpeg hashes for yuv420p. The chroma halves round down, so the rectangle must have even
    // sides.
    for (int32_t y = 0; y < r.height; ++y) bytes.append(reinterpret_cast<char*>(data + (r.y + y) * f.width + r.x), r.width);
    for (int p = 0; p < 2; ++p) {
      const uint8_t* plane = data + f.width * f.height + p * (f.width / 2) * (f.height / 2);
      for (int32_t y = 0; y < r.height / 2; ++y) {
        bytes.append(reinterpret_cast<const char*>(plane + (r.y / 2 + y) * (f.width / 2) + r.x / 2), r.width / 2);
      }
    }
    uint8_t md5[16];
    av_md5_sum(md5, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    char hex[33];
    // Size 3 leaves room for two digits and a terminator, which the next round overwrites; the
    // last one lands in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
    {
      std::lock_guard<std::mutex> g(mu_);
      hashes_[frame->GetTag()] = hex;
    }
    arrived_.set();
    return PELAM_OK;
  }
  // The map is checked before each wait, so a frame that has already arrived is found without a
  // new signal. A wake-up for another time just loops, and the timeout applies to each wait, not
  // to the whole call.
  bool WaitForTime(uint32_t pts) {
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (hashes_.count(pts)) return true;
      }
      if (arrived_.wait(kGenerousMs) != plat::sync::wait_object_0) return false;
    }
  }
  std::map<uint32_t, std::string> Hashes() {
    std::lock_guard<std::mutex> g(mu_);
    return hashes_;
  }

 private:
  std::mutex mu_;
  std::map<uint32_t, std::string> hashes_;
  plat::sync::event arrived_{false, false};
};

// ffmpeg's frame checksums of the clip, keyed by presentation time in milliseconds.
std::map<uint32_t, std::string> ReferenceHashes(const std::string& clip, const std::string& out) {
  // Stays empty when ffmpeg fails, which the caller's size check then reports.
  std::map<uint32_t, std::string> ref;
  if (tqn::test::sh(std::string(FFMPEG_PATH) + " -v error -i '" + clip +
          "' -fps_mode passthrough -f framemd5 -y '" + out + "'") != 0) {
    return ref;
  }
  std::ifstream in(out);
  std::string line;
  int num = 1, den = 1;
  while (std::getline(in, line)) {
    if (line.rfind("#tb 0:", 0) == 0) {
      std::sscanf(line.c_str(), "#tb 0: %d/%d", &num, &den);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string field[6];
    // The fields are stream, dts, pts, duration, size and hash. Leading blanks are cut because the
    // hash is later compared as text.
    for (auto& f : field) {
      std::getline(ss, f, ',');
      f.erase(0, f.find_first_not_of(' '));
    }
    int64_t pts = std::stoll(field[2]);
    // Multiplying first keeps the precision: at a time base of 1/25, pts 3 gives 3 * 1000 / 25 =
    // 120 ms.
    ref[static_cast<uint32_t>(pts * 1000 * num / den)] = field[5];
  }
  return ref;
}

TEST(SkylentSourceDecode, FramesMatchTheReferenceDecoder) {
  const std::string dir = plat::paths::temp_dir();
  const std::string clip = plat::paths::join(dir, "clip.mkv");
  ASSERT_EQ(tqn::test::sh(std::string(FFMPEG_PATH) +
                " -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 30 -c:v libx264 "
                "-bf 0 -pix_fmt yuv420p -y '" + clip + "'"),
            0);
  std::map<uint32_t, std::string> ref = ReferenceHashes(clip, plat::paths::join(dir, "ref.txt"));
  ASSERT_EQ(ref.size(), 30u);

  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, clip.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  const AVRational tb = fmt->streams[0]->time_base;

  GContent* engine = GetContent(0);
  ASSERT_EQ(engine->Init(), PELAM_OK);
  // Declared before the source, which holds it without a reference, so it is destroyed after it.
  AvPlayerPlugin plugin(fmt->streams[0]->codecpar);
  CTqnPtr<ISkylentVideoSource> source;
  ASSERT_EQ(engine->CreateSkylentVideoSource(&plugin, &plugin, nullptr, source.Receive()), PELAM_OK);
  CTqnPtr<HashingConsumer> consumer(new HashingConsumer);
  consumer->AddRef();
  ASSERT_EQ(engine->GetHelper()->ConnectVideo(source.get(), consumer->GetUnknown()), PELAM_OK);
  // No sound position is set in this test, so frames go out without waiting for a due time.
  ASSERT_EQ(source->Start(), PELAM_OK);

  uint32_t last_pts = 0;
  for (;;) {
    AVPacket* packet = av_packet_alloc();
    if (av_read_frame(fmt, packet) < 0) {
      av_packet_free(&packet);
      break;
    }
    const uint32_t pts_ms = static_cast<uint32_t>(av_rescale_q(packet->pts, tb, AVRational{1, 1000}));
    last_pts = std::max(last_pts, pts_ms);
    uint8_t record[kRecordSize];
    AvPlayerPlugin::MakeRecord(packet, record);
    // The packet now belongs to the plug-in, which is why the loop frees it only at the end of the
    // file.
    ASSERT_EQ(source->PushData(record, kRecordSize, 0, pts_ms), PELAM_OK);
    // One picture at a time, so the one-frame mailbox never replaces one unshown (with -bf 0
    // the decoder hands out each picture for its own packet).
    ASSERT_TRUE(consumer->WaitForTime(pts_ms)) << pts_ms;
  }
  avformat_close_input(&fmt);

  ASSERT_TRUE(consumer->WaitForTime(last_pts));
  source->Stop();
  std::map<uint32_t, std::string> got = consumer->Hashes();
  EXPECT_EQ(got.size(), ref.size());
  // Equal counts plus a lookup of each received time prove that no reference frame is missing.
  for (const auto& [pts, hash] : got) {
    ASSERT_TRUE(ref.count(pts)) << "unexpected time " << pts;
    EXPECT_EQ(hash, ref[pts]) << "frame at " << pts;
  }
  EXPECT_EQ(engine->GetHelper()->DisconnectVideo(source.get(), consumer->GetUnknown()), PELAM_OK);
  source.Release();
  ASSERT_EQ(engine->Uninit(), PELAM_OK);
}

}  // namespace
}  // namespace Pelam
