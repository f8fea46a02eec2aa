// The encoder's CABAC coder against the bit-by-bit reference encoder of the tests and codec I's
// decoding engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac.h"
#include "codec/encoder/cabac_coder.h"
#include "codec/tests/cabac_encoder.h"

namespace ns_avc {
// The first index picks the slice table, the second the context; the last holds the two numbers
// that go to InitContext together with the QP. It is declared here so that the tests can compute
// the initial states without the encoder.
extern const int8_t kCabacInitMn[4][460][2];  // codec/avc/cabac_tables.cc
}

namespace codec_test {
namespace {

using ns_avc::hvqCabacEncCoder;

// One coding step, replayed by both encoders and checked by the decoder. ctx matters only for kind
// 0 and k only for kind 3; value is a single bin for kinds 0 and 1 and the whole number for kind
// 3.
struct Bin {
  int kind;  // 0 decision, 1 bypass, 2 terminate 0, 3 Exp-Golomb suffix
  int ctx;
  uint32_t value;
  int k;
};

// Draws r from 0 to 99: 60 % decisions, 25 % bypass bins, 7 % terminate bins and 8 % suffixes.
// With long_ones, r below 8 becomes a run of 33 to 96 bypass ones instead of a decision, so the
// list may hold more than n steps. n = 0 gives an empty list.
std::vector<Bin> RandomBins(std::mt19937& g, int n, bool long_ones) {
  std::vector<Bin> bins;
  const int skew = static_cast<int>(g() % 4);
  for (int i = 0; i < n; ++i) {
    const int r = static_cast<int>(g() % 100);
    if (long_ones && r < 8) {
      // A run of ones long enough for whole 0xFFFF chunks.
      const int len = 33 + static_cast<int>(g() % 64);
      for (int j = 0; j < len; ++j) bins.push_back({1, 0, 1, 0});
    } else if (r < 60) {
      const int ctx = static_cast<int>(g() % 24);
      // Skewed bins drive states far from equiprobable.
      const uint32_t bin = skew > 0 && g() % 8 != 0 ? static_cast<uint32_t>(ctx & 1) : g() & 1;
      bins.push_back({0, ctx, bin, 0});
    } else if (r < 85) {
      bins.push_back({1, 0, static_cast<uint32_t>(g() & 1), 0});
    } else if (r < 92) {
      bins.push_back({2, 0, 0, 0});
    } else {
      const int k = g() % 2 ? 0 : 3;
      bins.push_back({3, 0, static_cast<uint32_t>(g() % 300), k});
    }
  }
  return bins;
}

// Each prefix one takes 2^k off v and raises k; a zero ends the prefix and the rest follows in k
// bits, highest first. For k = 0, v = 5: subtract 1, then 2, leaving 2 with k = 2, which gives 11
// 0 10.
void RefEg(Encoder* e, int k, uint32_t v) {
  while (v >= (1u << k)) {
    e->EncodeBypass(1);
    v -= 1u << k;
    ++k;
  }
  e->EncodeBypass(0);
  for (int i = k - 1; i >= 0; --i) e->EncodeBypass((v >> i) & 1);
}

struct Result {
  std::vector<uint8_t> bytes;
  int bits;
  // Steps that ended a run of held-back chunks, split by whether a carry came. EncodeReference
  // leaves both at 0.
  int carries_with_run = 0, runs_without_carry = 0;
};

// Codes the list as one complete slice. The checks are EXPECT because gtest's fatal ASSERT needs a
// function returning void.
Result EncodeOurs(const std::vector<Bin>& bins, int qp, int table) {
  std::vector<uint8_t> buf(1 << 16);
  hvq::Result r = 0;
  ns_avc::hvqCEncBitstream* bs = ns_avc::hvqCEncBitstream::Create(buf.data(), 1 << 16, &r);
  hvqCabacEncCoder c;
  EXPECT_EQ(c.InitContextTables(), 0u);
  c.SetBitstream(bs);
  c.StartSlice(table, qp);
  Result out;
  for (const Bin& b : bins) {
    const int before = c.outstanding;
    switch (b.kind) {
      case 0: c.EncodeDecision(&c.ctx[b.ctx], static_cast<int>(b.value)); break;
      case 1: c.EncodeBypass(static_cast<int>(b.value)); break;
      case 2: c.EncodeTerminate(0); break;
      default: c.EncodeExpGolombBypass(b.k, b.value); break;
    }
    // The step released the held-back run. hasChunk still set counts as a release without a carry,
    // hasChunk clear as one with a carry.
    if (before > 0 && c.outstanding == 0) {
      (c.hasChunk ? out.runs_without_carry : out.carries_with_run) += 1;
    }
  }
  c.EncodeTerminate(1);
  // The position is read before Flush writes out the last partial byte, so it counts coded bits
  // and no padding.
  out.bits = static_cast<int>(bs->BitPosition());
  bs->Flush();
  out.bytes.assign(buf.begin(), buf.begin() + (bs->cur - bs->begin));
  delete bs;
  return out;
}

// The starting states are copied from our own coder, so a mismatch with EncodeOurs points at the
// arithmetic coding; InitialStatesAreTheDecodersOnes covers the states themselves.
Result EncodeReference(const std::vector<Bin>& bins, int qp, int table) {
  Encoder e;
  uint8_t ctx[460];
  hvqCabacEncCoder init;
  EXPECT_EQ(init.InitContextTables(), 0u);
  init.StartSlice(table, qp);
  std::memcpy(ctx, init.ctx, sizeof(ctx));
  for (const Bin& b : bins) {
    switch (b.kind) {
      case 0: e.EncodeDecision(&ctx[b.ctx], static_cast<int>(b.value)); break;
      case 1: e.EncodeBypass(static_cast<int>(b.value)); break;
      case 2: e.EncodeTerminate(0); break;
      default: RefEg(&e, b.k, b.value); break;
    }
  }
  e.EncodeTerminate(1);
  return {e.bytes(), e.bits()};
}

TEST(EncCabac, InitialStatesAreTheDecodersOnes) {
  hvqCabacEncCoder c;
  ASSERT_EQ(c.InitContextTables(), 0u);
  for (int qp : {0, 12, 26, 51}) {
    for (int t = 0; t < 4; ++t) {
      c.StartSlice(t, qp);
      for (int i = 0; i < 460; ++i) {
        ASSERT_EQ(c.ctx[i], ns_avc::hvqCabacEngine::InitContext(
                                ns_avc::kCabacInitMn[t][i][0], ns_avc::kCabacInitMn[t][i][1], qp))
            << qp << " " << t << " " << i;
      }
    }
  }
}

TEST(EncCabac, RandomBinsMatchTheReferenceAndDecode) {
  std::mt19937 g(125);
  int carries = 0, no_carries = 0;
  for (int run = 0; run < 400; ++run) {
    SCOPED_TRACE(run);
    // The first twenty runs have lengths 0 to 19, so the empty slice and very short ones are
    // certain to occur.
    const int n = run < 20 ? run : static_cast<int>(g() % 3000);
    const bool long_ones = run % 5 == 4;
    const std::vector<Bin> bins = RandomBins(g, n, long_ones);
    const int qp = static_cast<int>(g() % 52), table = static_cast<int>(g() % 4);
    const Result ours = EncodeOurs(bins, qp, table);
    const Result ref = EncodeReference(bins, qp, table);
    ASSERT_EQ(ours.bits, ref.bits);
    ASSERT_EQ(ours.bytes, ref.bytes);
    carries += ours.carries_with_run;
    no_carries += ours.runs_without_carry;

    // Codec I's engine reads the same bins back.
    std::vector<uint8_t> data = ours.bytes;
    // Eight zero bytes lie behind the stream for reads past its end, while Init still gets the
    // true coded length.
    data.resize(data.size() + 8, 0);
    ns_avc::hvqCDecBitstream reader;
    reader.Init(data.data(), static_cast<int>(ours.bytes.size()));
    ns_avc::hvqCabacEngine engine;
    engine.Start(&reader);
    hvqCabacEncCoder init;
    ASSERT_EQ(init.InitContextTables(), 0u);
    init.StartSlice(table, qp);
    uint8_t ctx[460];
    std::memcpy(ctx, init.ctx, sizeof(ctx));
    for (const Bin& b : bins) {
      if (b.kind == 0) {
        ASSERT_EQ(engine.DecodeDecision(&ctx[b.ctx]), b.value);
      } else if (b.kind == 1) {
        ASSERT_EQ(engine.DecodeBypass(), b.value);
      } else if (b.kind == 2) {
        ASSERT_EQ(engine.DecodeTerminate(), 0u);
      } else {
        int k = b.k;
        uint32_t v = 0;
        // Undoes RefEg: each prefix one adds 2^k before k grows. For 11 0 10 with k = 0 that is 1
        // + 2, and the two suffix bits add 2, giving 5.
        while (engine.DecodeBypass()) {
          v += 1u << k;
          ++k;
        }
        for (int i = k - 1; i >= 0; --i) v += engine.DecodeBypass() << i;
        ASSERT_EQ(v, b.value);
      }
    }
    ASSERT_EQ(engine.DecodeTerminate(), 1u);
  }
  // Both ends of a run of held-back 0xFFFF chunks happened.
  EXPECT_GT(carries, 0);
  EXPECT_GT(no_carries, 0);
}

TEST(EncCabac, RestoringTheSavedStateDropsTheLastMacroblock) {
  std::mt19937 g(7);
  for (int run = 0; run < 100; ++run) {
    const std::vector<Bin> prefix = RandomBins(g, static_cast<int>(g() % 500), false);
    const std::vector<Bin> extra = RandomBins(g, 1 + static_cast<int>(g() % 200), run % 3 == 0);
    const Result want = EncodeOurs(prefix, 26, 0);

    std::vector<uint8_t> buf(1 << 16);
    ns_avc::hvqCEncBitstream* bs = ns_avc::hvqCEncBitstream::Create(buf.data(), 1 << 16, nullptr);
    hvqCabacEncCoder c;
    ASSERT_EQ(c.InitContextTables(), 0u);
    c.SetBitstream(bs);
    c.StartSlice(0, 26);
    auto code = [&](const std::vector<Bin>& bins) {
      for (const Bin& b : bins) {
        if (b.kind == 0) c.EncodeDecision(&c.ctx[b.ctx], static_cast<int>(b.value));
        if (b.kind == 1) c.EncodeBypass(static_cast<int>(b.value));
        if (b.kind == 2) c.EncodeTerminate(0);
        if (b.kind == 3) c.EncodeExpGolombBypass(b.k, b.value);
      }
    };
    code(prefix);
    c.SaveState();
    const uint32_t pos = bs->BitPosition();
    code(extra);
    // Both halves must go back: the bitstream to its position, and the coder to its saved state,
    // since held-back chunks live in the coder and not in the buffer.
    bs->Rewind(pos);
    c.RestoreState();
    c.EncodeTerminate(1);
    ASSERT_EQ(static_cast<int>(bs->BitPosition()), want.bits) << run;
    bs->Flush();
    ASSERT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + (bs->cur - bs->begin)), want.bytes);
    delete bs;
  }
}

TEST(EncCabac, UnaryUsesTwoContexts) {
  hvqCabacEncCoder c;
  ASSERT_EQ(c.InitContextTables(), 0u);
  c.StartSlice(3, 30);
  uint8_t a[2] = {c.ctx[60], c.ctx[61]};
  c.EncodeUnary(&c.ctx[60], 0);
  EXPECT_NE(c.ctx[60], a[0]);  // the zero went to the first context
  EXPECT_EQ(c.ctx[61], a[1]);
  // A new StartSlice brings the states back to those in a, so the second comparison sees only the
  // effect of coding 3.
  c.StartSlice(3, 30);
  c.EncodeUnary(&c.ctx[60], 3);
  EXPECT_NE(c.ctx[61], a[1]);
}

}  // namespace
}  // namespace codec_test
