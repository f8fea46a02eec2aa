// The 1080p x264 stream and the pieces the receive channels' benchmarks share: the stream (one
// slice a picture, key frame every 30, about 20 Mbit/s), a codec that decodes nothing (the
// channel's own cost) and libavcodec decoding the same access units on one thread (the anchor).
// Included by one benchmark source each; nothing here is product code.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "media/receive/receive_test_support.h"

namespace h264bench {

using Pelam::rxtest::Bytes;

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 60;

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One picture of the stream: the units before it that give no picture (parameter sets, SEI)
// and its slice, with a running number of the units and whether each is a key unit.
struct Picture {
  std::vector<Bytes> units;
  std::vector<uint16_t> numbers;
  std::vector<bool> keys;
  Bytes annexB;  // the access unit for libavcodec
  size_t packetBytes = 0;
};

struct Stream {
  std::vector<Picture> pictures;
  bool ok = false;
  double megabits = 0;
};

inline bool IsKey(const Bytes& nal) {
  const int type = nal[0] & 0x1F;
  return type == 5 || type == 6 || type == 7 || type == 8;
}

// Moving gradients under noise that x264 cannot predict away, so the rate holds near 20 Mbit/s
// (x264 overshoots the rate it is given by about a sixth on this content: asked for 17).
inline Stream MakeStream(const char* x264, const char* tag) {
  Stream out;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (std::string(tag) + "_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string raw = (dir / "in.yuv").string(), coded = (dir / "out.264").string();
  {
    std::ofstream f(raw, std::ios::binary);
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2);
    uint32_t noise = 12345;
    for (int n = 0; n < kPictures; ++n) {
      uint8_t* y = picture.data();
      for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
          noise = noise * 1664525u + 1013904223u;
          y[size_t(r) * kWidth + c] = uint8_t(((c + 4 * n) ^ (r + 2 * n)) / 2 + (noise >> 28));
        }
      uint8_t* uv = y + size_t(kWidth) * kHeight;
      for (size_t i = 0; i < size_t(kWidth) * kHeight / 2; ++i) uv[i] = uint8_t(128 + ((i / 11 + size_t(n)) % 48));
      f.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    }
  }
  const std::string command = std::string(x264) +
                              " --quiet --preset veryfast --bframes 0 --keyint 30 --bitrate 17000 --vbv-maxrate 17000 "
                              "--vbv-bufsize 17000 --fps 30 --input-res 1920x1080 -o " +
                              coded + " " + raw + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return out;
  std::ifstream in(coded, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  out.megabits = double(bytes.size()) * 8 / 1e6 / (kPictures / 30.0);
  Picture p;
  uint16_t number = 0;
  for (Bytes& nal : Pelam::rxtest::AnnexBUnits(bytes)) {
    if (nal.empty()) continue;
    const int type = nal[0] & 0x1F;
    p.keys.push_back(IsKey(nal));
    p.numbers.push_back(number++);
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    p.annexB.insert(p.annexB.end(), kStart, kStart + 4);
    p.annexB.insert(p.annexB.end(), nal.begin(), nal.end());
    p.units.push_back(std::move(nal));
    if (type == 1 || type == 5) {
      out.pictures.push_back(std::move(p));
      p = Picture{};
    }
  }
  out.ok = out.pictures.size() == size_t(kPictures);
  return out;
}

// A codec that decodes nothing: each slice gets a fresh 1080p picture from the lent memory
// (untouched), the previous one released before, as a decoder that keeps one reference would; other
// units complete no picture. The channel over it costs everything but the decode.
class NullDecoder final : public hvqIDecoder {
 public:
  hvq::Result Init(void* params, int) override {
    pool_ = static_cast<hvqInitRecord*>(params)->pool;
    return 0;
  }
  hvq::Result Uninit() override {
    if (held_ != 0 && pool_ != nullptr) pool_->Release(held_);
    held_ = 0;
    return 0;
  }
  hvq::Result DecodeFrame(void* input, void* output) override { return Decode(input, output); }
  hvq::Result Decode(void* input, void* output) override {
    const ns_avc::hvqDecInputItem& item = static_cast<ns_avc::hvqDecInput*>(input)->items[0];
    const int type = item.length > 0 ? item.data[0] & 0x1F : 0;
    if (type != 1 && type != 5) return 0;
    // The previous picture goes back first: a pool whose delivered picture took the codec's
    // reference may lend the same memory again, which must not be released afterwards.
    if (pool_ != nullptr && held_ != 0) pool_->Release(held_);
    held_ = 0;
    uintptr_t handle = 0;
    const int size = kWidth * kHeight * 3 / 2;
    if (pool_ == nullptr || pool_->GetBuffer(&handle, size, 32) != 0 || handle == 0) return static_cast<hvq::Result>(-16);
    held_ = handle;
    auto* out = static_cast<hvqPictureRecord*>(output);
    uint8_t* base = reinterpret_cast<uint8_t*>(handle);
    out->width = kWidth;
    out->height = kHeight;
    out->regionX = out->regionY = 0;
    out->regionWidth = kWidth;
    out->regionHeight = kHeight;
    out->stride[0] = kWidth;
    out->stride[1] = out->stride[2] = kWidth / 2;
    out->plane[0] = base;
    out->plane[1] = base + kWidth * kHeight;
    out->plane[2] = base + kWidth * kHeight * 5 / 4;
    return 0;
  }
  hvq::Result SetParam(int, void*) override { return 0; }
  hvq::Result GetParam(int type, void* value) override {
    static const uint8_t kQp[4] = {27, 0, 0, 0};
    if (type == 16) *static_cast<const uint8_t**>(value) = kQp;
    if (type == 10) std::memset(value, 0, 24);
    return 0;
  }
  hvq::Result Configure(int, void*, void*) override { return 0; }

 private:
  hvqIBufferCallBack* pool_ = nullptr;
  uintptr_t held_ = 0;
};

inline hvqIDecoder* MakeNullDecoder(int) { return new NullDecoder; }

// The codec a benchmark's channel gets: the one that decodes nothing when asked, and the real
// decoder again when the scope ends.
class DecoderChoice {
 public:
  explicit DecoderChoice(bool decodeNothing) : nothing_(decodeNothing) {
    if (nothing_) hvq::InstallDecoderFactory(&MakeNullDecoder);
  }
  ~DecoderChoice() {
    if (nothing_) hvq::InstallDecoderFactory(&ns_avc::CreateDecoderWrapper);
  }
  DecoderChoice(const DecoderChoice&) = delete;
  DecoderChoice& operator=(const DecoderChoice&) = delete;

 private:
  bool nothing_;
};

// libavcodec, one thread, each access unit one packet; CPU per picture.
inline void AnchorLibavcodec(benchmark::State& state, const Stream& s) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (!s.ok || ctx == nullptr) {
    state.SkipWithError("no stream or no libavcodec decoder");
    return;
  }
  ctx->thread_count = 1;
  ctx->thread_type = 0;
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    avcodec_free_context(&ctx);
    state.SkipWithError("libavcodec decoder did not open");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  size_t at = 0;
  for (auto _ : state) {
    Picture const& p = s.pictures[at++ % s.pictures.size()];
    const double cpu = ProcessCpuSeconds();
    packet->data = const_cast<uint8_t*>(p.annexB.data());
    packet->size = int(p.annexB.size());
    avcodec_send_packet(ctx, packet);
    while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
    state.SetIterationTime(ProcessCpuSeconds() - cpu);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
}

}  // namespace h264bench
