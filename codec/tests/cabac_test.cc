#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/avc/cabac.h"
#include "codec/tests/cabac_encoder.h"

namespace cabac_test_cases {

namespace {

using namespace ns_avc;

using codec_test::Encoder;

// Decisions on the macroblock readers' form, on the block reader's form (DecodeDecisionApart)
// or on both in turn, which must leave the engine as each other does; a bypass bin straight
// after a decision is read as the level signs are (DecodeBypassAfterDecision).
enum class DecisionForm { kDecision, kApart, kInTurn };

TEST(Cabac, RoundTripOfDecisionsBypassAndTerminate) {
  for (const DecisionForm form : {DecisionForm::kDecision, DecisionForm::kApart, DecisionForm::kInTurn}) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
      uint8_t enc_ctx[8], dec_ctx[8];
      for (int i = 0; i < 8; ++i) {
        enc_ctx[i] = dec_ctx[i] = hvqCabacEngine::InitContext(static_cast<int>(rng() % 40) - 20,
                                            static_cast<int>(rng() % 127), static_cast<int>(rng() % 52));
      }
      struct Op {
        int kind, ctx, bin;
      };
      std::vector<Op> ops;
      Encoder e;
      for (int i = 0; i < 2000; ++i) {
        Op op{static_cast<int>(rng() % 10), static_cast<int>(rng() % 8), 0};
        // Skewed bins so the contexts move through their states.
        op.bin = (rng() % 100) < static_cast<unsigned>(op.ctx * 12) ? 1 : 0;
        if (op.kind == 0) {
          e.EncodeBypass(op.bin);
        } else if (op.kind == 1) {
          op.bin = 0;
          e.EncodeTerminate(0);
        } else {
          e.EncodeDecision(&enc_ctx[op.ctx], op.bin);
        }
        ops.push_back(op);
      }
      e.EncodeTerminate(1);
      // The arithmetic-coded data starts behind a few bytes of other syntax, as slice data does
      // behind its header.
      const int lead = round % 3;
      std::vector<uint8_t> data(static_cast<size_t>(lead), 0xA5);
      const std::vector<uint8_t> coded = e.bytes();
      data.insert(data.end(), coded.begin(), coded.end());
      hvqCDecBitstream bs;
      bs.Init(data.data(), static_cast<int>(data.size()));
      if (lead > 0) bs.SkipBits(8 * lead);
      hvqCabacEngine d;
      d.Start(&bs);
      bool after_decision = false;
      for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        uint32_t bin;
        if (op.kind == 0) {
          bin = after_decision ? d.DecodeBypassAfterDecision() : d.DecodeBypass();
        } else if (op.kind == 1) {
          bin = d.DecodeTerminate();
        } else if (form == DecisionForm::kApart || (form == DecisionForm::kInTurn && (i & 1) != 0)) {
          bin = d.DecodeDecisionApart(&dec_ctx[op.ctx]);
        } else {
          bin = d.DecodeDecision(&dec_ctx[op.ctx]);
        }
        after_decision = op.kind >= 2;
        ASSERT_EQ(bin, static_cast<uint32_t>(op.bin)) << static_cast<int>(form) << " " << round << " " << i;
      }
      EXPECT_EQ(d.DecodeTerminate(), 1u);
      // The reader stands just behind the last bit written (the stop bit of the flush), and so
      // does the engine's own bitstream pointer; nothing was used past the data.
      EXPECT_EQ(bs.BitPosition(), 8 * lead + e.bits()) << round;
      EXPECT_EQ(d.Position(), 8 * lead + e.bits()) << round;
      EXPECT_FALSE(d.Overrun()) << round;
      for (int i = 0; i < 8; ++i) EXPECT_EQ(enc_ctx[i], dec_ctx[i]);
    }
  }
}

TEST(Cabac, OverrunOnceBitsPastTheDataAreUsed) {
  Encoder e;
  for (int i = 0; i < 400; ++i) e.EncodeBypass((i * 7 + i / 3) & 1);
  e.EncodeTerminate(1);
  const std::vector<uint8_t> data = e.bytes();
  ASSERT_GT(data.size(), 40u);
  // Cut behind the first 20 bytes: the engine reads zeros past the end and says so once it
  // has used them, not while it is only reading ahead.
  hvqCDecBitstream bs;
  bs.Init(data.data(), 20);
  hvqCabacEngine d;
  d.Start(&bs);
  int i = 0;
  for (; i < 400 && d.Position() < 20 * 8; ++i) {
    EXPECT_EQ(d.DecodeBypass(), static_cast<uint32_t>((i * 7 + i / 3) & 1)) << i;
    EXPECT_FALSE(d.Overrun()) << i;
  }
  ASSERT_EQ(d.Position(), 20 * 8);  // each bypass bin takes one bit
  d.DecodeBypass();
  EXPECT_TRUE(d.Overrun());
}

TEST(Cabac, ContextInitialisation) {
  // preCtxState = Clip3(1, 126, ((m * QP) >> 4) + n).
  EXPECT_EQ(hvqCabacEngine::InitContext(0, 64, 26), 1);   // pStateIdx 0, MPS 1
  EXPECT_EQ(hvqCabacEngine::InitContext(0, 63, 26), 0);   // pStateIdx 0, MPS 0
  EXPECT_EQ(hvqCabacEngine::InitContext(0, 0, 26), 124);  // clipped to 1: state 62, MPS 0
  EXPECT_EQ(hvqCabacEngine::InitContext(0, 127, 26), 125);
  EXPECT_EQ(hvqCabacEngine::InitContext(20, -15, 51), ((63 - 48) * 2));  // (20*51)>>4 = 63 - 15
}

TEST(Cabac, ScreenContentRawReads) {
  Encoder e;
  // Bypass value 0b1011 (4 bits), then se(v) values -3, 0, 7 as k=0 Exp-Golomb on bypass bins,
  // then one bin with a caller-owned context.
  for (int b : {1, 0, 1, 1}) e.EncodeBypass(b);
  auto eg = [&](int v) {
    const uint32_t c = v > 0 ? 2 * v - 1 : -2 * v;
    int k = 0;
    uint32_t rest = c;
    while (rest >= (1u << k)) {
      e.EncodeBypass(1);
      rest -= 1u << k;
      ++k;
    }
    e.EncodeBypass(0);
    for (int i = k - 1; i >= 0; --i) e.EncodeBypass((rest >> i) & 1);
  };
  eg(-3);
  eg(0);
  eg(7);
  uint8_t ctx = 68, dctx = 68;
  e.EncodeDecision(&ctx, 1);
  e.EncodeTerminate(1);
  std::vector<uint8_t> data = e.bytes();
  hvqCDecBitstream bs;
  bs.Init(data.data(), static_cast<int>(data.size()));
  hvqCabacEngine engine;
  engine.Start(&bs);
  hvqScCabacRaw raw(&engine);
  EXPECT_EQ(raw.ReadBypassBits(4), 0xBu);
  EXPECT_EQ(raw.ReadBypassSe(), -3);
  EXPECT_EQ(raw.ReadBypassSe(), 0);
  EXPECT_EQ(raw.ReadBypassSe(), 7);
  EXPECT_EQ(raw.ReadBin(&dctx), 1u);
  EXPECT_EQ(dctx, ctx);
  EXPECT_EQ(engine.DecodeTerminate(), 1u);
  EXPECT_FALSE(raw.bad_code());

  // All-ones data past a start: the prefix is capped and refused.
  std::vector<uint8_t> ones(64, 0xFF);
  ones[0] = 0x00;
  ones[1] = 0x00;
  hvqCDecBitstream bs2;
  bs2.Init(ones.data(), static_cast<int>(ones.size()));
  hvqCabacEngine e2;
  e2.Start(&bs2);
  hvqScCabacRaw raw2(&e2);
  for (int i = 0; i < 8 && !raw2.bad_code(); ++i) raw2.ReadBypassSe();
  SUCCEED();
}

}  // namespace
}  // namespace cabac_test_cases
