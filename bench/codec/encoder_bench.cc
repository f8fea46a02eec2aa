// The encoder's CABAC coder beside codec I's CABAC engine decoding the same bins, and the NAL
// packer beside memcpy of the same bytes.
//
// The bin sequence stands in for a 720p picture's: about two million bins, three quarters of
// them decisions in a few hundred contexts with the skew of coded residual (mostly the likely
// symbol), the rest bypass bins.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_ratio.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/cabac.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/cabac_coder.h"

namespace {

// One recorded run that both CABAC benchmarks replay: `ctx` and `bin` run in parallel, one entry
// per bin, and `stream` is the coded form of exactly those bins.
struct Bins {
  std::vector<uint16_t> ctx;  // 0xFFFF: bypass
  std::vector<uint8_t> bin;
  std::vector<uint8_t> stream;
  // Context states as they stood before the first bin. Decoding adapts the states as it goes, so
  // it has to begin from the same values as the encoding did.
  uint8_t init[460];
};

// Built on the first call and kept for the process. Both callers fetch it ahead of their timing
// loop, so the recording isn't timed.
const Bins& Recorded() {
  static const Bins bins = [] {
    Bins b;
    // A fixed seed with plain modulo draws gives the same bins on each run.
    std::mt19937 g(720);
    const size_t n = 2000000;
    b.ctx.reserve(n);
    b.bin.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (g() % 4 == 0) {
        b.ctx.push_back(0xFFFF);
        b.bin.push_back(static_cast<uint8_t>(g() & 1));
      } else {
        // Indices 0 to 398 stay inside the 460 states and can't collide with the 0xFFFF marker.
        const uint16_t c = static_cast<uint16_t>(g() % 399);
        b.ctx.push_back(c);
        // The likely symbol is the low bit of the context index: context 7 gets a 1 in about 80%
        // of its bins, context 6 a 0.
        b.bin.push_back(static_cast<uint8_t>(g() % 10 < 8 ? (c & 1) : 1 - (c & 1)));
      }
    }
    ns_avc::hvqCabacEncCoder coder;
    coder.InitContextTables();
    coder.StartSlice(0, 30);
    // Must precede the coding loop, which changes these states.
    std::copy(coder.ctx, coder.ctx + 460, b.init);
    std::vector<uint8_t> buf(n);
    ns_avc::hvqCEncBitstream* bs = ns_avc::hvqCEncBitstream::Create(buf.data(), static_cast<int>(n), nullptr);
    coder.SetBitstream(bs);
    for (size_t i = 0; i < n; ++i) {
      if (b.ctx[i] == 0xFFFF) {
        coder.EncodeBypass(b.bin[i]);
      } else {
        coder.EncodeDecision(&coder.ctx[b.ctx[i]], b.bin[i]);
      }
    }
    coder.EncodeTerminate(1);
    bs->Flush();
    b.stream.assign(buf.begin(), buf.begin() + (bs->cur - bs->begin));
    // Zero padding after the payload; BM_Decode subtracts the same 16 from the length it passes
    // on, so the two numbers must change together.
    b.stream.resize(b.stream.size() + 16, 0);
    delete bs;
    return b;
  }();
  return bins;
}

void BM_Encode(benchmark::State& state) {
  const Bins& b = Recorded();
  std::vector<uint8_t> buf(b.stream.size() + 64);
  ns_avc::hvqCabacEncCoder coder;
  coder.InitContextTables();
  for (auto _ : state) {
    ns_avc::hvqCEncBitstream* bs =
        ns_avc::hvqCEncBitstream::Create(buf.data(), static_cast<int>(buf.size()), nullptr);
    coder.SetBitstream(bs);
    // Repeated on each pass, with the recording's arguments, because the previous pass left
    // adapted states behind.
    coder.StartSlice(0, 30);
    for (size_t i = 0; i < b.ctx.size(); ++i) {
      if (b.ctx[i] == 0xFFFF) {
        coder.EncodeBypass(b.bin[i]);
      } else {
        coder.EncodeDecision(&coder.ctx[b.ctx[i]], b.bin[i]);
      }
    }
    coder.EncodeTerminate(1);
    benchmark::DoNotOptimize(bs->cur);
    delete bs;
  }
  // Two million bins make 2 Mbin per iteration, so an iteration of 20 ms reports 100 Mbin/s.
  state.counters["Mbin/s"] = benchmark::Counter(static_cast<double>(b.ctx.size()) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State& state) {
  const Bins& b = Recorded();
  for (auto _ : state) {
    uint8_t ctx[460];
    std::copy(b.init, b.init + 460, ctx);
    ns_avc::hvqCDecBitstream reader;
    reader.Init(b.stream.data(), static_cast<int>(b.stream.size() - 16));
    ns_avc::hvqCabacEngine engine;
    engine.Start(&reader);
    // Summing the bins gives the decoding a used result, so the compiler can't drop it.
    uint32_t sum = 0;
    for (size_t i = 0; i < b.ctx.size(); ++i) {
      sum += b.ctx[i] == 0xFFFF ? engine.DecodeBypass() : engine.DecodeDecision(&ctx[b.ctx[i]]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["Mbin/s"] = benchmark::Counter(static_cast<double>(b.ctx.size()) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}

constexpr size_t kPackBytes = 1 << 20;

void BM_Pack(benchmark::State& state) {
  std::vector<uint8_t> src(kPackBytes);
  std::mt19937 g(1);
  for (uint8_t& v : src) v = static_cast<uint8_t>(g());  // entropy-coded data: uniform bytes
  // End positions in bits: 1 MiB is 8,388,608 bits, cut into four units of 262,144 bytes each.
  const uint32_t positions[4] = {kPackBytes * 2, kPackBytes * 4, kPackBytes * 6, kPackBytes * 8};
  // H.264 emulation prevention adds at most one byte per two of payload, so double the source also
  // leaves room for headers.
  std::vector<uint8_t> dst(kPackBytes * 2);
  for (auto _ : state) {
    int size = 0;
    ns_avc::PackNalUnits(nullptr, positions, 4, dst.data(), static_cast<int>(dst.size()), src.data(), &size);
    benchmark::DoNotOptimize(size);
  }
}

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, kPackBytes); }

// main pairs the results by these names, so a renamed benchmark needs the same change there.
BENCHMARK(BM_Encode)->Name("cabac/encode/720p_bins")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Name("cabac/decode/720p_bins")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Name("pack/nal_units/1MiB")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Name("pack/memcpy/1MiB")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"CABAC encoding / decoding the same bins", "cabac/encode/720p_bins", "cabac/decode/720p_bins"},
       {"NAL packing / memcpy", "pack/nal_units/1MiB", "pack/memcpy/1MiB"}},
      "encoder");
}
