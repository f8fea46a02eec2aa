// The statistics the channels keep beside the media, on the fake clock: one-second records, the
// quality model's scores by stream kind, the 30-second summaries, identity counting and the
// receive side's frame-timing judgement.
#include "media/receive/quality_stats.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/receive/bitrate_model.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

QualityFrameFacts Camera(uint32_t width, uint32_t bytes, uint8_t qp) {
  return QualityFrameFacts{0, 0, width, bytes, qp};
}

// f frames spread over one second of fake clock; the last one closes the second.
void FeedSecond(CSubjectiveQualityAssess& q, plat::clock::fake_clock& fc, uint32_t f, const QualityFrameFacts& facts,
                uint32_t height) {
  for (uint32_t i = 0; i < f; ++i) {
    q.AddFrame(facts, height);
    fc.advance_ms(i + 1 < f ? 1000 / f : 1000 - (f - 1) * (1000 / f));
  }
  q.AddFrame(facts, height);  // at 1000 ms: closes the second (and is counted in it)
}

TEST(QualityAssess, ARecordOnlyForAFrameAtLeastOneSecondIntoIt) {
  plat::clock::fake_clock fc;
  CSubjectiveQualityAssess q;
  q.AddFrame(Camera(640, 1000, 20), 360);
  fc.advance_ms(999);
  q.AddFrame(Camera(642, 1000, 22), 362);
  EXPECT_TRUE(q.Records().empty());
  fc.advance_ms(1);
  q.AddFrame(Camera(644, 1000, 23), 364);
  ASSERT_EQ(q.Records().size(), 1u);
  const QualitySecond& r = q.Records()[0];
  EXPECT_EQ(r.frames, 3u);
  EXPECT_EQ(r.width, 642u);
  EXPECT_EQ(r.height, 362u);
  EXPECT_EQ(r.kbps, 24u);  // 3000 bytes x 8 / 1000 ms
  EXPECT_EQ(r.qp, 22u);    // (65 + 1) / 3
  EXPECT_EQ(r.maxWidth, 644u);
  EXPECT_EQ(r.minWidth, 640u);
  EXPECT_EQ(r.maxHeight, 364u);
  EXPECT_EQ(r.minHeight, 360u);
  // The next second starts with the closing frame's time.
  fc.advance_ms(999);
  q.AddFrame(Camera(640, 1000, 20), 360);
  EXPECT_EQ(q.Records().size(), 1u);
}

TEST(QualityAssess, CameraAtTheReferenceSizeAndRateWithLowQpScores100) {
  const struct {
    uint32_t kind, w, h, f;
  } cases[] = {{0, 160, 90, 12},   {1, 320, 180, 12},   {2, 640, 360, 24},
               {3, 1280, 720, 30}, {4, 1920, 1080, 30}, {7, 1920, 1080, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const QualityScores s = EstimateQuality(c.kind, false, false, c.w, c.h, c.f, 500, 29);
    EXPECT_EQ(s.quality, 100u);
  }
  // The same through the running record.
  plat::clock::fake_clock fc;
  CSubjectiveQualityAssess q;
  q.SetKind(3);
  FeedSecond(q, fc, 29, Camera(1280, 4000, 25), 720);  // 30 frames counted in the second
  ASSERT_EQ(q.Records().size(), 1u);
  EXPECT_EQ(q.Records()[0].frames, 30u);
  EXPECT_EQ(q.Records()[0].quality, 100u);
}

TEST(QualityAssess, ScoresFollowTheModel) {
  const double ln2 = std::log(2.0);
  const struct {
    const char* name;
    uint32_t kind;
    bool share, motion;
    uint32_t w, h, f, qp;
    double frameRate, resolution, coding;
  } cases[] = {
      // Half the reference rate and a quarter of its pixels.
      {"camera half rate", 3, false, false, 1280, 720, 15, 20, 100 - 12.85 * ln2, 100, 100},
      {"camera quarter size", 3, false, false, 640, 360, 30, 20, 100,
       100 - (3.5 * std::log(4.0) * std::log(4.0) + 9.09 * std::log(4.0)), 100},
      {"camera no size", 3, false, false, 0, 0, 30, 20, 100, 100, 100},
      {"camera no frames", 0, false, false, 160, 90, 0, 20, 100 - 12.85 * std::log(12.0), 100, 100},
      {"camera qp 36", 3, false, false, 1280, 720, 30, 36, 100, 100, 107.04 - 0.22 * 64},
      {"camera qp clamped to 51", 3, false, false, 1280, 720, 30, 60, 100, 100, 107.04 - 0.22 * std::pow(2.0, 8.5)},
      // Kinds above 3 count as 4.
      {"kinds above 4", 9, false, false, 1920, 1080, 30, 20, 100, 100, 100},
      // Still share: the rate of kind 0..2 (1, 5, 25), full resolution.
      {"still share kind 1", 1, true, false, 64, 64, 5, 20, 100, 100, 100},
      {"still share kind 4 as 2", 4, true, false, 64, 64, 5, 20, 100 + 12.85 * std::log(5.0 / 25), 100, 100},
      // Motion share: rate 25; reference size of kind + 1 in the picture's aspect.
      {"motion share wide", 2, true, true, 1280, 720, 25, 20, 100, 100, 100},
      {"motion share tall", 2, true, true, 720, 1280, 25, 20, 100, 100, 100},
      {"motion share 4:3", 3, true, true, 1440, 1080, 25, 20, 100, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QualityScores s = EstimateQuality(c.kind, c.share, c.motion, c.w, c.h, c.f, 100, c.qp);
    EXPECT_NEAR(s.frameRate, c.frameRate, 1e-6);
    EXPECT_NEAR(s.resolution, c.resolution, 1e-6);
    EXPECT_NEAR(s.coding, c.coding, 1e-6);
    EXPECT_EQ(s.quality, static_cast<uint32_t>(std::lround(c.frameRate * c.resolution * c.coding / 10000)));
  }
}

TEST(QualityAssess, WithoutQpTheCodingScoreComparesTheRateWithTheModel) {
  const uint32_t model = EncodeBitrateModel(1.0, 1280, 720, 30);  // bit/s
  const struct {
    double share;  // of the model's rate
    double coding;
  } cases[] = {
      {1.0, 100}, {2.0, 100}, {0.5, 100 + 5.355 * std::log(0.5)}, {0.1, 100 + 5.355 * std::log(0.1)}, {0.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    const uint32_t kbps = static_cast<uint32_t>(model * c.share / 1000);
    const QualityScores s = EstimateQuality(3, false, false, 1280, 720, 30, kbps, 0x80);
    // kbit/s truncation moves the ratio by at most 1/1800.
    EXPECT_NEAR(s.coding, c.coding, 0.01);
  }
  // A still share's model rate is that of its kind (kind 0: 1 frame per second).
  const uint32_t shareModel = EncodeBitrateModel(1.0, 1920, 1080, 1);
  EXPECT_NEAR(EstimateQuality(0, true, false, 1920, 1080, 1, shareModel / 2000, 0xFF).coding,
              100 + 5.355 * std::log(0.5), 0.05);
}

TEST(QualityAssess, SummaryOverTheLastThirtySecondsClearsTheRecords) {
  plat::clock::fake_clock fc;
  CSubjectiveQualityAssess q;
  q.SetKind(3);
  // Ten seconds at 10 fps, then five at 20 fps, QP 20 and 30.
  for (int s = 0; s < 10; ++s) FeedSecond(q, fc, 9, Camera(1280, 1000, 20), 720);
  for (int s = 0; s < 5; ++s) FeedSecond(q, fc, 19, Camera(1280, 1000, 30), 720);
  ASSERT_EQ(q.Records().size(), 15u);
  QualitySummary s{};
  q.Summarize(&s);
  EXPECT_TRUE(q.Records().empty());
  // frames 10 x10 and 20 x5: mean 13.33, variance 22.2 -> 4.71
  EXPECT_EQ(s.framesDeviation, 5u);
  EXPECT_EQ(s.qpMax, 30u);
  EXPECT_EQ(s.qpMin, 20u);
  EXPECT_EQ(s.qpAverage, 23u);  // 350 / 15
  EXPECT_EQ(s.qpDeviation, 5u);
  EXPECT_EQ(s.resolutionScore, 100u);
  EXPECT_GE(s.qualityMax, s.qualityAverage);
  EXPECT_LE(s.qualityMin, s.qualityAverage);
  // Records of 30 s and more ago are left out; with none, everything is 0.
  for (int i = 0; i < 3; ++i) FeedSecond(q, fc, 9, Camera(1280, 1000, 20), 720);
  fc.advance_ms(30000);
  q.Summarize(&s);
  EXPECT_EQ(s.qpAverage, 0u);
  EXPECT_EQ(s.qualityMax, 0u);
  // Kinds: negative 0, above 3 four.
  q.SetKind(-2);
  EXPECT_EQ(q.Kind(), 0u);
  q.SetKind(9);
  EXPECT_EQ(q.Kind(), 4u);
}

TEST(QualityAssess, KeepsThirtyRecords) {
  plat::clock::fake_clock fc;
  CSubjectiveQualityAssess q;
  for (int s = 0; s < 35; ++s) FeedSecond(q, fc, 1, Camera(320, 100, 20), 180);
  EXPECT_EQ(q.Records().size(), 30u);
}

// ---- codec information ----

CodecFrameInfo Info(uint32_t value1, uint32_t processing, uint32_t identity, uint8_t marker2 = 0, uint8_t marker3 = 0) {
  return CodecFrameInfo{0, marker2, marker3, value1, processing, identity};
}

TEST(CodecInfo, RecordsAndSummaryWithTheDominantIdentity) {
  plat::clock::fake_clock fc;
  CCodecInfoCollection c;
  // Second 1: four frames, one slow; identities 7, 7, 8, 9.
  const uint32_t ids[] = {7, 7, 8, 9};
  const uint32_t processing[] = {10, 40, 20, 30};
  for (int i = 0; i < 4; ++i) {
    c.AddFrameInfo(Info(100 + i, processing[i], ids[i]), 50 + i);
    fc.advance_ms(i < 3 ? 300 : 0);
  }
  fc.advance_ms(100);
  c.AddFrameInfo(Info(104, 0, 7), 54);  // 1000 ms: closes the second
  ASSERT_EQ(c.Records().size(), 1u);
  const CodecSecond& r = c.Records()[0];
  EXPECT_EQ(r.frames, 5u);
  EXPECT_EQ(r.value1, 102u);
  EXPECT_EQ(r.value2, 52u);
  EXPECT_EQ(r.processingMs, 20u);
  EXPECT_EQ(r.slowPercent, 20u);
  EXPECT_EQ(r.maxValue1, 104u);
  EXPECT_EQ(r.minValue2, 50u);
  // The fifth identity of the period is not counted: 7 x3, 8, 9, 10 counted; 11 not.
  c.AddFrameInfo(Info(100, 0, 10), 50);
  c.AddFrameInfo(Info(100, 0, 11), 50);
  CodecSummary s{};
  c.Summarize(&s);
  EXPECT_EQ(s.maxValue1Average, 104u);
  EXPECT_EQ(s.frameRateAverage, 5u);
  EXPECT_EQ(s.frameRateDeviation, 0u);
  EXPECT_EQ(s.slowAverage, 20u);
  EXPECT_EQ(s.dominantIdentity, 7u);
  EXPECT_EQ(s.dominantPercent, 50u);  // 3 of 6 counted frames
  EXPECT_TRUE(c.Records().empty());
  // Slots are cleared: a new period counts afresh; no records: the first fourteen are 0.
  c.AddFrameInfo(Info(100, 0, 12), 50);
  c.Summarize(&s);
  EXPECT_EQ(s.frameRateAverage, 0u);
  EXPECT_EQ(s.dominantIdentity, 12u);
  EXPECT_EQ(s.dominantPercent, 100u);
  c.Summarize(nullptr);  // nothing happens
}

TEST(CodecInfo, ExpectedIntervalAndGap) {
  const struct {
    const char* name;
    uint8_t marker3;
    uint32_t stepMs;    // between timestamps
    uint32_t expected;  // of the third entry
  } cases[] = {
      {"spaced 40 ms", 0, 40, 40},
      {"capped at 50", 0, 200, 50},
      {"capped at 65 with marker 3", 1, 200, 65},
      {"never below 15", 0, 5, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::clock::fake_clock fc;
    CCodecInfoCollection info;
    info.AddFrameInfo(Info(100, 1, 0, 0, c.marker3), 50);
    const uint32_t now = plat::clock::tick32_ms();
    for (uint32_t i = 0; i < 3; ++i) info.AddFrameTiming(0, 0, i * c.stepMs * 90, now, 1);
    const auto& e = info.TimingEntries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].expected, 33u);  // fewer than two entries
    EXPECT_EQ(e[1].expected, 33u);
    EXPECT_EQ(e[1].gap, 0u);
    EXPECT_EQ(e[2].expected, c.expected);
  }
  // With waiting frames the span and gap run to the newest waiting timestamp.
  plat::clock::fake_clock fc;
  CCodecInfoCollection info;
  const uint32_t now = plat::clock::tick32_ms();
  info.AddFrameTiming(0, 0, 0, now, 1);
  info.AddFrameTiming(0, 0, 30 * 90, now, 1);
  info.AddFrameTiming(2, 90 * 90, 60 * 90, now, 1);
  EXPECT_EQ(info.TimingEntries()[2].gap, 60u);       // 90 - 30
  EXPECT_EQ(info.TimingEntries()[2].expected, 30u);  // 90 / (2 + 2 - 1)
}

TEST(CodecInfo, TimingStateAfterThreeSeconds) {
  const struct {
    const char* name;
    uint8_t marker2, marker3;
    uint32_t processing;  // ms per frame; the expected interval is at most 65 ms
    uint32_t gapFrom;     // frames from this one on have a waiting frame 1100 ms ahead (of 20;
                          // the first two never have a gap)
    uint32_t state;
  } cases[] = {
      {"in time", 0, 0, 10, 20, 0},
      {"late", 0, 0, 80, 20, 1},
      {"late with long gaps, marker 3", 0, 1, 80, 2, 2},
      {"late with long gaps, no marker", 0, 0, 80, 2, 1},
      {"80 % long gaps, marker 2", 1, 0, 10, 4, 1},
      {"90 % long gaps, marker 2", 1, 0, 10, 2, 2},
      {"40 % long gaps, marker 2", 1, 0, 10, 12, 1},
      {"30 % long gaps, marker 2", 1, 0, 10, 14, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::clock::fake_clock fc;  // 1000 ms: no evaluation before 3000 ms have passed
    CCodecInfoCollection info;
    info.AddFrameInfo(Info(100, 1, 0, c.marker2, c.marker3), 50);
    uint32_t ts = 0;
    for (uint32_t i = 0; i < 20; ++i) {
      if (i == 19) fc.set_tick_ms(3100);  // the last one is evaluated with all twenty
      const uint32_t now = plat::clock::tick32_ms();
      const bool gap = i >= c.gapFrom;
      info.AddFrameTiming(gap ? 1 : 0, gap ? ts + 1100 * 90 : 0, ts, now, c.processing);
      ts += 40 * 90;
      fc.advance_ms(40);
    }
    CodecTiming t{};
    info.GetTiming(&t);
    EXPECT_EQ(t.evaluationTime, 3100u);
    EXPECT_EQ(t.entries, 20u);
    EXPECT_EQ(t.state, c.state);
  }
}

TEST(CodecInfo, OldTimingEntriesLeave) {
  plat::clock::fake_clock fc;
  CCodecInfoCollection info;
  const uint32_t t0 = plat::clock::tick32_ms();
  info.AddFrameTiming(0, 0, 0, t0, 1);
  info.AddFrameTiming(0, 0, 90, t0, 1);
  fc.advance_ms(3001);
  info.AddFrameTiming(0, 0, 180, plat::clock::tick32_ms(), 1);
  ASSERT_EQ(info.TimingEntries().size(), 1u);
  EXPECT_EQ(info.TimingEntries()[0].expected, 33u);
}

}  // namespace
}  // namespace Pelam
