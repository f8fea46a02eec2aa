// Cost of the public decoder object over its decode core: 1080p decoding through
// hvqIDecoder::Decode (whole access units as byte streams, I420 output into a caller's pool, no
// post-processing tools) beside the decode core alone on the same stream (through the tests'
// driver, which hands it unescaped NAL units), and the object's NAL splitting with unescaping
// beside a memcpy of the same bytes. The stream (1080p, 30 frames, High profile CAVLC, one slice
// per picture) is made with x264 at start-up; the ratios printed at the end are time ours /
// time anchor (the aim: the object within 5 % of the core).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_scratch.h"
#include "bench/bench_ratio.h"
#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/yuv_picture.h"

namespace {

constexpr int kFrames = 30;

std::vector<uint8_t> MakeStream() {
  const std::string base = bench::scratch_dir() + "/codec_decoder_bench_1080p";
  const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                          std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo " + base + ".yuv && " + X264 +
                          " --quiet --bframes 0 --profile high --no-cabac --8x8dct --weightp 0 --input-res 1920x1080"
                          " --fps 30 -o " + base + ".264 " + base + ".yuv 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(base + ".264", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<codec_test::AccessUnit> units;  // unescaped, for the core
  std::vector<std::vector<uint8_t>> annexb;   // each access unit in byte-stream form
};

const Stream& GetStream() {
  static Stream s;
  if (s.units.empty()) {
    s.bytes = MakeStream();
    s.units = codec_test::SplitAccessUnits(s.bytes);
    for (const auto& au : s.units) s.annexb.push_back(codec_test::ToAnnexB(au.nals));
  }
  return s;
}

// A media-engine-like pool that keeps its buffers for reuse.
class ReusingPool : public hvqIBufferCallBack {
 public:
  ~ReusingPool() override {
    for (void* p : free_) std::free(p);
  }
  hvq::Result GetBuffer(uintptr_t* handle, int size, int) override {
    if (size != size_) {
      for (void* p : free_) std::free(p);
      free_.clear();
      size_ = size;
    }
    void* p = nullptr;
    if (!free_.empty()) {
      p = free_.back();
      free_.pop_back();
    } else {
      p = std::aligned_alloc(32, (static_cast<size_t>(size) + 31) & ~size_t{31});
    }
    *handle = reinterpret_cast<uintptr_t>(p);
    return p ? 0 : 0xffffffefu;
  }
  hvq::Result AddRef(uintptr_t) override { return 0; }
  hvq::Result Release(uintptr_t handle) override {
    free_.push_back(reinterpret_cast<void*>(handle));
    return 0;
  }

 private:
  std::vector<void*> free_;
  int size_ = 0;
};

void BM_Object(benchmark::State& state) {
  const Stream& s = GetStream();
  ReusingPool pool;
  hvqIDecoder* decoder = nullptr;
  hvqCreateDecoder(&decoder, 0);
  hvqInitRecord init{0, &pool, nullptr, 0, 0};
  decoder->Init(&init, 0);
  ns_util::hvqDecodeSettings settings{2, 0, 0, 2, 0, 0};  // connect mode 2, level 2, no tools
  decoder->SetParam(7, &settings);
  for (auto _ : state) {
    for (const auto& au : s.annexb) {
      ns_avc::hvqDecInputItem item{};
      item.data = au.data();
      item.length = static_cast<int32_t>(au.size());
      ns_avc::hvqDecInput input{&item, 1, 1};
      hvqPictureRecord out{};
      out.format = I420;
      decoder->Decode(&input, &out);
      if (out.plane[0] != nullptr) pool.Release(reinterpret_cast<uintptr_t>(out.plane[0]));
    }
  }
  hvqRelease(decoder);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.annexb.size()));
}

void BM_Core(benchmark::State& state) {
  const Stream& s = GetStream();
  ns_avc::hvqDecodeBlock block;
  block.threads = 0;  // as the object's settings ask (the thread table's entry)
  ns_avc::hvqCDecodeCore core(block);
  for (auto _ : state) {
    for (const auto& au : s.units) {
      codec_test::DecodeAu(&core, au);
      benchmark::DoNotOptimize(core.output());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.units.size()));
}

void BM_Split(benchmark::State& state) {
  const Stream& s = GetStream();
  std::vector<uint8_t> work(s.bytes.size() + 8);
  for (auto _ : state) {
    int pos = 0, out = 0;
    const int n = static_cast<int>(s.bytes.size());
    while (n - pos > 0) {
      int len = 0, consumed = 0;
      if (hvq::Failed(ns_avc::SplitNextNal(s.bytes.data() + pos, n - pos, work.data() + out, &len, &consumed, 0))) break;
      out += len;
      pos += consumed;
    }
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.bytes.size()));
}

void BM_Memcpy(benchmark::State& state) {
  bench::memcpy_anchor(state, GetStream().bytes.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetStream().bytes.size()));
}

BENCHMARK(BM_Object)->Name("decoder/object/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Core)->Name("decoder/core/1080p")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Name("decoder/split_unescape")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Name("decoder/memcpy")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"1080p object / core (aim <= 1.05)", "decoder/object/1080p", "decoder/core/1080p"},
       {"NAL splitting / memcpy", "decoder/split_unescape", "decoder/memcpy"}},
      "decoder");
}
