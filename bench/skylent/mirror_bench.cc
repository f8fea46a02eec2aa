// The mirroring stream's assembly (on_mirror_data with the key-exchange stand-in's decode, and
// with a plain-copy decode that leaves the assembly alone) over a 1080p60 x264 clip of about
// 20 Mbit/s in random chunk sizes up to one TCP read, beside a memcpy of the same bytes in the
// same chunks and libavcodec's H.264 decode of the same clip (one thread) in the same process.
// Counters: bytes per second, and CPU seconds per second of stream; the ratios to both anchors
// are printed at the end.
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/bench_scratch.h"
#include "bench/bench_ratio.h"
#include "liveplay/liveplay.h"
#include "skylent/server/air_negotiation.h"
#include "skylent/server/plist/plist.h"
#include "skylent/server/tests/standin_sender.h"

namespace {

constexpr int kFrames = 120;
constexpr double kStreamSeconds = kFrames / 60.0;

class null_player : public liveplay_it {
 public:
  int init(liveplay_init_t*) override { return 0; }
  int play(data_t* item) override {
    bytes += static_cast<size_t>(item->size);
    return 0;
  }
  int control(int, double*) override { return 0; }
  int get(int, double*) override { return 0; }
  int set(int, void*) override { return 0; }
  int stop() override { return 0; }
  size_t bytes = 0;
};

std::vector<uint8_t> make_clip() {
  const std::string path = bench::scratch_dir() + "/skylent_mirror_bench.h264";
  const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v " +
                          std::to_string(kFrames) + " -c:v libx264 -bf 0 -b:v 20M -maxrate 20M -bufsize 20M"
                          " -bsf:v h264_metadata=aud=insert -f h264 " + path;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The clip's access units, each starting at its delimiter (00 00 00 01 09).
std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t>& clip) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 5 <= clip.size(); ++i) {
    if (clip[i] == 0 && clip[i + 1] == 0 && clip[i + 2] == 0 && clip[i + 3] == 1 && clip[i + 4] == 9) starts.push_back(i);
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : clip.size();
    units.emplace_back(clip.begin() + static_cast<long>(starts[k]), clip.begin() + static_cast<long>(end));
  }
  return units;
}

struct fixture {
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> stream;          // the encrypted mirroring packets
  std::vector<std::pair<size_t, size_t>> chunks;  // offset, length
  std::vector<uint8_t> key = std::vector<uint8_t>(16, 0x42), iv = std::vector<uint8_t>(16, 0x17);
  size_t clip_bytes = 0;

  fixture() {
    const std::vector<uint8_t> clip = make_clip();
    clip_bytes = clip.size();
    units = access_units(clip);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
    uint64_t ntp = uint64_t{3900000000} << 32;
    for (const auto& u : units) {
      std::vector<uint8_t> header(128, 0);
      const auto n = static_cast<uint32_t>(u.size());
      for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
      header[4] = 1;
      for (int i = 0; i < 8; ++i) header[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(ntp >> (8 * i));
      ntp += (uint64_t{1} << 32) / 60;
      stream.insert(stream.end(), header.begin(), header.end());
      const size_t at = stream.size();
      stream.resize(at + u.size());
      int out = 0;
      EVP_EncryptUpdate(c, stream.data() + at, &out, u.data(), static_cast<int>(u.size()));
    }
    EVP_CIPHER_CTX_free(c);
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> size(1, 16 * 2047);
    for (size_t at = 0; at < stream.size();) {
      const size_t n = std::min(size(rng), stream.size() - at);
      chunks.emplace_back(at, n);
      at += n;
    }
  }
};

const fixture& data() {
  static const fixture f;
  return f;
}

// A protocol object with an open mirroring session keyed for the fixture's stream.
bool open_session(air_negotiation& p, const fixture& f) {
  skylent_test::standin_sender s;
  auto call = [&](const char* line, const std::vector<uint8_t>& body, std::string* reply) {
    tqn::header_map_t h{{"MOTHEDS", line}, {"CSeq", "1"}};
    char out[air_negotiation::kResponseCapacity];
    int32_t n = sizeof out;
    const int r = p.handle_headers(h, reinterpret_cast<const char*>(body.data()), static_cast<int32_t>(body.size()), out, &n);
    if (reply) reply->assign(out, n > 0 ? static_cast<size_t>(n) : 0);
    return r;
  };
  const auto one = s.step1();
  std::string reply;
  if (call("POST /fp-setup RTSP/1.0", one, &reply) != 0 || !s.take_reply1(one, reply)) return false;
  if (call("POST /fp-setup RTSP/1.0", s.step2(), nullptr) != 0) return false;
  const auto wrapped = s.wrap(f.key);
  Plist::Dictionary d{{"ekey", Plist::Data(wrapped.begin(), wrapped.end())},
                      {"eiv", Plist::Data(f.iv.begin(), f.iv.end())},
                      {"streams", Plist::Array{boost::any(Plist::Dictionary{{"type", int64_t{110}}})}}};
  std::vector<char> body;
  Plist::serialize_binary(boost::any(d), body);
  return call("SETUP rtsp://1.2.3.4/1 RTSP/1.0", std::vector<uint8_t>(body.begin(), body.end()), nullptr) ==
         air_result::raw_mirroring;
}

void set_counters(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["cpu_s_per_stream_s"] =
      benchmark::Counter(kStreamSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A decode that copies the payload: what assembling costs without the cipher.
int plain_copy(plat::fairplay::context_t*, const void*, uint8_t*, const uint8_t*, uint32_t*, uint32_t*,
               const uint8_t* packet, size_t packet_length, uint8_t* out, size_t* room, bool* complete) {
  const size_t payload = packet_length - plat::fairplay::kHeaderSize;
  if (packet_length < plat::fairplay::kHeaderSize || payload > *room) return 1;
  std::memcpy(out, packet + plat::fairplay::kHeaderSize, payload);
  *room = payload;
  *complete = (packet[plat::fairplay::kFrameEndByte] & 1) != 0;
  return 0;
}

void assemble(benchmark::State& state, air_mirror_decode_fn decode) {
  const fixture& f = data();
  air_set_mirror_decode_for_bench(decode);
  null_player player;
  air_negotiation p;
  p.attach(nullptr, &player, 0);
  for (auto _ : state) {
    state.PauseTiming();
    if (!open_session(p, f)) {
      state.SkipWithError("session set-up failed");
      break;
    }
    state.ResumeTiming();
    for (const auto& [at, n] : f.chunks) {
      p.on_mirror_data(reinterpret_cast<const char*>(f.stream.data() + at), static_cast<int32_t>(n));
    }
  }
  air_set_mirror_decode_for_bench(nullptr);
  if (player.bytes != state.iterations() * f.clip_bytes) state.SkipWithError("frames lost");
  set_counters(state, f.stream.size());
}

void BM_MirrorAssembly(benchmark::State& state) { assemble(state, nullptr); }
void BM_MirrorAssemblyPlainCopy(benchmark::State& state) { assemble(state, &plain_copy); }

void BM_MemcpyAnchor(benchmark::State& state) {
  const fixture& f = data();
  std::vector<uint8_t> out(f.stream.size());
  for (auto _ : state) {
    for (const auto& [at, n] : f.chunks) std::memcpy(out.data() + at, f.stream.data() + at, n);
    benchmark::DoNotOptimize(out.data());
  }
  set_counters(state, f.stream.size());
}

void BM_LavcDecode(benchmark::State& state) {
  const fixture& f = data();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    for (const auto& u : f.units) {
      pkt->data = const_cast<uint8_t*>(u.data());
      pkt->size = static_cast<int>(u.size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
    avcodec_free_context(&ctx);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  set_counters(state, f.stream.size());
}

BENCHMARK(BM_MirrorAssembly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorAssemblyPlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavcDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"assembly with the stand-in / memcpy", "BM_MirrorAssembly", "BM_MemcpyAnchor"},
       {"assembly with a plain copy / memcpy", "BM_MirrorAssemblyPlainCopy", "BM_MemcpyAnchor"},
       {"assembly with the stand-in / H.264 decode", "BM_MirrorAssembly", "BM_LavcDecode"},
       {"assembly with a plain copy / H.264 decode", "BM_MirrorAssemblyPlainCopy", "BM_LavcDecode"}},
      "mirroring");
}
