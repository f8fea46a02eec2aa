// The receive machinery beside its anchors, measured in the same run:
//   parity encoding and rebuild (MB/s of media) for k = 8, 32, 64 and m = 4, 16 beside a plain
//     table-lookup-and-XOR loop doing the same lookups (one lookup and XOR per byte per row, the
//     physical limit of this code), and python3-zfec's rates on the same k and m, timed by a
//     /usr/bin/python3 child with blocks large enough that its call overhead vanishes;
//   frame assembly of 1080p-sized frames (in order and shuffled) beside a memcpy of their
//     packets' payloads into one unit (the one copy per unit that assembly makes).
// After the table, the ratios (our time / anchor time) and the rates are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/base/buffer_pool.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/fec_code.h"
#include "media/send/rtp_rtcp.h"

namespace {

using namespace Pelam;

// Sources and parity blocks all have this one length, so the lengths filled for the sources also
// fit parity blocks in BM_Rebuild, and main can turn seconds into MB/s from k * kBlock.
constexpr uint32_t kBlock = 1400;

// One protection group: k source blocks, their m parity blocks and the coder set up for them. The
// entries of ptrs point into the inner vectors' heap storage, which stays put when sources grows
// and moves its elements. A copy of the struct would still point into the original's blocks.
struct FecData {
  uint32_t k, m;
  std::vector<std::vector<uint8_t>> sources, parity;
  std::vector<const uint8_t*> ptrs;
  std::vector<uint32_t> lengths;
  FecCoder coder;
  FecData(uint32_t k_, uint32_t m_) : k(k_), m(m_) {
    // Seeding from the sizes gives the same bytes in every run: k 8, m 4 seeds with 804.
    std::mt19937 rng(k * 100 + m);
    for (uint32_t i = 0; i < k; ++i) {
      sources.emplace_back(kBlock);
      for (uint8_t& b : sources.back()) b = uint8_t(rng());
      ptrs.push_back(sources.back().data());
      lengths.push_back(kBlock);
    }
    // The coder needs its matrix before FecParityCoefs can take rows from it. The last argument is
    // the total number of rows, media plus parity.
    FecCoderUseMatrix(&coder, k, k + m);
    for (uint32_t i = 0; i < m; ++i) {
      parity.emplace_back(kBlock);
      FecCombine(FecParityCoefs(coder, k, i), k, ptrs.data(), lengths.data(), parity.back().data(), kBlock);
    }
  }
};

void BM_Encode(benchmark::State& state) {
  FecData d(uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    // All m rows go into the same buffer, each replacing the last, so DoNotOptimize has to follow
    // every row and not just the final one.
    for (uint32_t i = 0; i < d.m; ++i) {
      FecCombine(FecParityCoefs(d.coder, d.k, i), d.k, d.ptrs.data(), d.lengths.data(), out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Only media bytes count, not the parity made from them. With k 8 and m 4 an iteration counts
  // 11200 bytes although it combines 4 * 8 * 1400 = 44800, so the rate falls as m grows.
  state.SetBytesProcessed(int64_t(state.iterations()) * d.k * kBlock);
}

// The lost packets are the first min(m, k) media; the rows are the survivors and as many parity.
void BM_Rebuild(benchmark::State& state) {
  FecData d(uint32_t(state.range(0)), uint32_t(state.range(1)));
  // No more than k packets can be lost. With k 8 and m 16 all 8 media blocks go and parity rows 8
  // to 15 stand in; with k 32 and m 4 the rows are 4 to 31, then 32 to 35.
  const uint32_t lost = std::min(d.m, d.k);
  std::vector<uint8_t> rows;
  std::vector<const uint8_t*> src;
  // rows and src are filled in step, so src[n] is the block that rows[n] names, and together the
  // two loops give exactly k entries. Numbers below k mean media and k + i means parity i; the
  // largest here is below 80, so uint8_t holds it.
  for (uint32_t i = lost; i < d.k; ++i) rows.push_back(uint8_t(i)), src.push_back(d.sources[i].data());
  for (uint32_t i = 0; i < lost; ++i) rows.push_back(uint8_t(d.k + i)), src.push_back(d.parity[i].data());
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    // The inversion is timed with the rebuild, once for each iteration. The anchor has no
    // counterpart to it, so its cost shows in the ratio.
    FecInvertRows(&d.coder, d.k, rows.data());
    for (uint32_t j = 0; j < lost; ++j) {
      // Row j of the inverse yields media block j, and the lost blocks are 0 to lost - 1, so j
      // runs over just those.
      FecCombine(FecInverseRow(d.coder, d.k, j), d.k, src.data(), d.lengths.data(), out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * d.k * kBlock);
}

// The anchor: rows x k x kBlock table lookups and XORs with a fixed coefficient.
void LookupXor(benchmark::State& state, uint32_t rows) {
  const uint32_t k = uint32_t(state.range(0));
  // Only the source pointers are used here, so a single parity row is enough to set the data up.
  FecData d(k, 1);
  const uint8_t* table = GfMulRow(0x53);
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    for (uint32_t r = 0; r < rows; ++r) {
      // The inner loop accumulates by XOR, so each row has to start from zeros.
      std::memset(out.data(), 0, kBlock);
      for (uint32_t j = 0; j < k; ++j) {
        const uint8_t* s = d.ptrs[j];
        for (uint32_t i = 0; i < kBlock; ++i) out[i] ^= table[s[i]];
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * k * kBlock);
}
void BM_AnchorEncode(benchmark::State& state) { LookupXor(state, uint32_t(state.range(1))); }
void BM_AnchorRebuild(benchmark::State& state) {
  // The same min as in BM_Rebuild keeps the row counts equal: k 8 with m 16 gives 8 rows on both
  // sides.
  LookupXor(state, std::min(uint32_t(state.range(1)), uint32_t(state.range(0))));
}

// The list starts without an arrow because each use writes "->" before it. Sharing it gives
// measurement and anchor the same "/k/m" name endings, which main relies on to pair them; a size
// added here also needs its entries there.
#define FEC_SIZES Args({8, 4})->Args({8, 16})->Args({32, 4})->Args({32, 16})->Args({64, 4})->Args({64, 16})
BENCHMARK(BM_Encode)->Name("fec/encode")->FEC_SIZES;
BENCHMARK(BM_AnchorEncode)->Name("anchor/encode")->FEC_SIZES;
BENCHMARK(BM_Rebuild)->Name("fec/rebuild")->FEC_SIZES;
BENCHMARK(BM_AnchorRebuild)->Name("anchor/rebuild")->FEC_SIZES;

// ---- assembly ----

constexpr uint32_t kFrameBytes = 150000;  // a 1080p frame's NAL unit
// The 149999 bytes after the NAL header byte make 125 packets: 124 full ones and a last one of
// 1199 bytes.
constexpr uint32_t kFragment = 1200;

// One H.264 NAL unit cut into FU-A packets in RTP, with an extension element on each. The packets
// are built once and reused by every iteration of a benchmark.
struct Frame {
  CSimpleBufferPoolMostSharing pool{16};
  std::vector<CSimpleBuffer*> packets;
  uint32_t payloadBytes = 0;
  explicit Frame(bool shuffled) {
    std::vector<uint8_t> nal(kFrameBytes);
    for (size_t i = 0; i < nal.size(); ++i) nal[i] = uint8_t(i * 7);
    // 0x65 is the header of an IDR slice. It is not sent as such: the loop starts at byte 1, and
    // the two FU-A bytes before each fragment carry its reference bits and type.
    nal[0] = 0x65;
    uint16_t seq = 0;
    for (uint32_t at = 1; at < nal.size(); at += kFragment, ++seq) {
      const uint32_t n = std::min<uint32_t>(kFragment, uint32_t(nal.size()) - at);
      const bool first = at == 1, last = at + n == nal.size();
      RtpExtFrameFields f{};
      f.frameFirst = first, f.frameLast = last;
      uint8_t element[kRtpExtMaxElement], block[16];
      uint32_t size = 0, blockSize = 0;
      RtpBuildExt3(element, f, &size);
      const uint8_t* elements[1] = {element};
      RtpBuildOneByteExt(block, sizeof block, elements, 1, &blockSize);
      // The second byte is the FU header, type 5 plus the start and end bits: 0x85 on the first
      // packet, 0x05 in the middle, 0x45 on the last.
      std::vector<uint8_t> payload{uint8_t(0x7C), uint8_t(0x05 | (first ? 0x80 : 0) | (last ? 0x40 : 0))};
      payload.insert(payload.end(), nal.begin() + at, nal.begin() + at + n);
      RtpHeaderTemplate h{};
      h.sequence = seq;
      h.markerAndType = 98 << 1;
      // Room for the 12-byte fixed RTP header, the extension block and the payload, so blockSize
      // must be known before this point.
      CSimpleBuffer* b = pool.Alloc(12 + blockSize + uint32_t(payload.size()));
      uint32_t length = 0;
      RtpWriteHeader(b->Data(), &h, b->Size(), block, payload.data(), uint32_t(payload.size()), &length);
      b->SetLength(length);
      packets.push_back(b);
      payloadBytes += uint32_t(payload.size());
    }
    if (shuffled) std::shuffle(packets.begin(), packets.end(), std::mt19937(5));
  }
  // The destructor body runs before the members are destroyed, so the buffers are released while
  // the pool still exists.
  ~Frame() { ReleaseBufferList(packets); }
};

void BM_Assembly(benchmark::State& state) {
  Frame frame(state.range(0) != 0);
  ExtFrameAssembler assembler;
  std::vector<ExtFrameDescriptor> out;
  uint32_t timestamp = 0;
  for (auto _ : state) {
    // The packets and their sequence numbers repeat in each iteration; the new time stamp, 3000
    // ticks on, is what marks them as another frame. Writing it into every packet is part of the
    // measured time.
    timestamp += 3000;
    for (CSimpleBuffer* p : frame.packets) {
      RtpSetTimestamp(p->Data(), timestamp);
      assembler.Input(p);
    }
    assembler.Drain(&frame.pool, &out);
    // A descriptor may carry no data, hence the test; 0u only gives the other branch a value.
    // Releasing each unit here keeps them from piling up over the iterations.
    for (auto& d : out) d.data ? d.data->Release() : 0u;
    out.clear();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frame.packets.size()));
}
BENCHMARK(BM_Assembly)->Name("assembly/in_order")->Arg(0);
BENCHMARK(BM_Assembly)->Name("assembly/shuffled")->Arg(1);

// The anchor: the payload of every packet of the frame copied into one unit.
void BM_AnchorMemcpy(benchmark::State& state) {
  Frame frame(false);
  // The payloads are copied with their two FU-A bytes, so the unit needs two more bytes for each
  // packet: 150000 + 250 holds the 150249 written.
  std::vector<uint8_t> unit(kFrameBytes + 2 * frame.packets.size());
  for (auto _ : state) {
    uint8_t* w = unit.data();
    for (CSimpleBuffer* p : frame.packets) {
      const uint32_t n = p->Length() - RtpGetPayloadOffset(p->Data());
      std::memcpy(w, p->Data() + RtpGetPayloadOffset(p->Data()), n);
      w += n;
    }
    benchmark::DoNotOptimize(unit.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frame.packets.size()));
}
BENCHMARK(BM_AnchorMemcpy)->Name("anchor/memcpy_payloads");

// zfec's encode and decode rates (MB/s of media) from a python3 child.
std::string ZfecRates(uint32_t k, uint32_t m) {
  const std::string command = std::string(TQN_PYTHON_BENCH) + " " + ZFEC_PEER + " rate " + std::to_string(k) + " " +
                              std::to_string(m) + " 65536 0.5";
  // popen starts a shell, so a missing interpreter or script usually shows as empty output and not
  // as a null pointer. Both cases end in the same "(zfec not run)" text.
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "(zfec not run)";
  char line[128] = "";
  if (std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
  pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s.empty() ? "(zfec not run)" : s;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Keeps the measured seconds by benchmark name; the ratios and the table below look them up
  // there.
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(
      rep,
      {
          {"encode k8 m4 vs lookup-XOR (aim: 1.5)", "fec/encode/8/4", "anchor/encode/8/4"},
          {"encode k8 m16 vs lookup-XOR (aim: 1.5)", "fec/encode/8/16", "anchor/encode/8/16"},
          {"encode k32 m4 vs lookup-XOR (aim: 1.5)", "fec/encode/32/4", "anchor/encode/32/4"},
          {"encode k32 m16 vs lookup-XOR (aim: 1.5)", "fec/encode/32/16", "anchor/encode/32/16"},
          {"encode k64 m4 vs lookup-XOR (aim: 1.5)", "fec/encode/64/4", "anchor/encode/64/4"},
          {"encode k64 m16 vs lookup-XOR (aim: 1.5)", "fec/encode/64/16", "anchor/encode/64/16"},
          {"rebuild k8 m4 vs lookup-XOR (aim: 1.5)", "fec/rebuild/8/4", "anchor/rebuild/8/4"},
          {"rebuild k8 m16 vs lookup-XOR (aim: 1.5)", "fec/rebuild/8/16", "anchor/rebuild/8/16"},
          {"rebuild k32 m4 vs lookup-XOR (aim: 1.5)", "fec/rebuild/32/4", "anchor/rebuild/32/4"},
          {"rebuild k32 m16 vs lookup-XOR (aim: 1.5)", "fec/rebuild/32/16", "anchor/rebuild/32/16"},
          {"rebuild k64 m4 vs lookup-XOR (aim: 1.5)", "fec/rebuild/64/4", "anchor/rebuild/64/4"},
          {"rebuild k64 m16 vs lookup-XOR (aim: 1.5)", "fec/rebuild/64/16", "anchor/rebuild/64/16"},
          {"assembly in order vs memcpy (aim: 2)", "assembly/in_order/0", "anchor/memcpy_payloads"},
          {"assembly shuffled vs memcpy (aim: 2)", "assembly/shuffled/1", "anchor/memcpy_payloads"},
      },
      "ours");
  std::printf("\nMB/s of media (ours encode, rebuild | zfec encode, decode; aim: within 2x zfec):\n");
  for (uint32_t k : {8u, 32u, 64u}) {
    for (uint32_t m : {4u, 16u}) {
      // Must match the names made by FEC_SIZES, such as "fec/encode/8/4". A benchmark left out by
      // a filter is not found and prints as 0.0.
      const std::string suffix = "/" + std::to_string(k) + "/" + std::to_string(m);
      const auto enc = rep.seconds.find("fec/encode" + suffix), reb = rep.seconds.find("fec/rebuild" + suffix);
      const double bytes = double(k) * kBlock;
      std::printf("  k %2u m %2u  %8.1f %8.1f | %s\n", k, m,
                  enc != rep.seconds.end() ? bytes / enc->second / 1e6 : 0.0,
                  reb != rep.seconds.end() ? bytes / reb->second / 1e6 : 0.0, ZfecRates(k, m).c_str());
    }
  }
  benchmark::Shutdown();
  return 0;
}
