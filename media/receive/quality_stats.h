// Statistics the send and receive channels keep beside the media: an estimate of the subjective
// quality of a video stream per second and over the last 30 s, and per-frame codec facts (sizes,
// processing time, which layer or size a frame belongs to) with a judgement of whether a receive
// channel processes its frames within their expected interval. Neither changes the media and
// neither locks: the owning channel calls them under its own lock. Time is the engine's
// millisecond clock (plat::clock), so every rule runs on the fake clock in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace Pelam {

// ---- quality assessment ----

// The facts of one frame.
struct QualityFrameFacts {
  uint8_t share;   // 1: a shared screen, 0: camera video
  uint8_t motion;  // 1: a share coded as video (motion), 0: still share
  uint32_t width;
  uint32_t bytes;  // coded size
  uint8_t qp;      // quantiser; top bit set: none known
};

// One second (14 words).
struct QualitySecond {
  uint32_t endTime;
  uint32_t frames;
  uint32_t width;   // average, rounded to nearest
  uint32_t height;  // average
  uint32_t kbps;    // bytes x 8 / elapsed ms
  uint32_t qp;      // average QP byte
  uint32_t quality;
  uint32_t frameRateScore;
  uint32_t resolutionScore;
  uint32_t codingScore;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t minWidth;
  uint32_t minHeight;
};

// The 30-second summary (13 words, 52 bytes).
struct QualitySummary {
  uint32_t framesDeviation;
  uint32_t bitrateDeviation;
  uint32_t qpAverage, qpMax, qpMin, qpDeviation;
  uint32_t frameRateScore, resolutionScore, codingScore;  // averages
  uint32_t qualityAverage, qualityMax, qualityMin, qualityDeviation;
};
static_assert(sizeof(QualitySummary) == 52);

// The scores of one second; exposed for the tables that check the model.
struct QualityScores {
  double frameRate;
  double resolution;
  double coding;
  uint32_t quality;  // coding x frame rate x resolution / 10000, rounded
};
// kind 0..4; w, h average size; f frames; kbps bit rate; qp average QP byte (top bit: none).
QualityScores EstimateQuality(uint32_t kind, bool share, bool motion, uint32_t w, uint32_t h, uint32_t f, uint32_t kbps,
                              uint32_t qp);

class CSubjectiveQualityAssess {
 public:
  CSubjectiveQualityAssess() = default;
  virtual ~CSubjectiveQualityAssess() = default;

  // 0..4: negative values count as 0, values above 3 as 4.
  void SetKind(int32_t kind);
  uint32_t Kind() const { return kind_; }
  void AddFrame(const QualityFrameFacts& facts, uint32_t height);
  // Over the records younger than 30000 ms; clears the record list. A null out only clears.
  void Summarize(QualitySummary* out);

  const std::deque<QualitySecond>& Records() const { return records_; }
  const QualitySummary& LastSummary() const { return summary_; }

 private:
  void CloseSecond(uint32_t now);

  uint32_t kind_ = 0;
  bool running_ = false;
  uint32_t start_ = 0;
  uint32_t frames_ = 0;
  uint64_t sumWidth_ = 0, sumHeight_ = 0, sumBytes_ = 0, sumQp_ = 0;
  uint32_t maxWidth_ = 0, maxHeight_ = 0, minWidth_ = 0, minHeight_ = 0;
  uint8_t share_ = 0, motion_ = 0;     // of the last frame
  std::deque<QualitySecond> records_;  // at most 30
  QualitySummary summary_{};
};

// ---- codec information ----

struct CodecFrameInfo {
  uint8_t marker1, marker2, marker3;  // marker 2: camera video receive, marker 3: AS-video receive
  uint32_t value1;                    // e.g. width
  uint32_t processingMs;
  uint32_t identity;  // the layer or size a frame belongs to
};

// One second (10 words).
struct CodecSecond {
  uint32_t endTime;
  uint32_t frames;
  uint32_t value1;  // averages
  uint32_t value2;
  uint32_t processingMs;
  uint32_t slowPercent;  // frames over 33 ms, rounded
  uint32_t maxValue1, maxValue2, minValue1, minValue2;
};

// The summary (16 words, 64 bytes).
struct CodecSummary {
  uint32_t maxValue1Average, maxValue2Average;
  uint32_t frameRateAverage, frameRateMax, frameRateMin, frameRateDeviation;
  uint32_t processingAverage, processingMax, processingMin, processingDeviation;
  uint32_t slowAverage, slowMax, slowMin, slowDeviation;
  uint32_t dominantIdentity, dominantPercent;
};
static_assert(sizeof(CodecSummary) == 64);

// The frame-timing judgement of a receive channel (7 words, 28 bytes).
struct CodecTiming {
  uint32_t evaluationTime;
  uint32_t entries;
  uint32_t state;  // 0 in time, 1 some late, 2 overloaded
  uint32_t averageGap;
  uint32_t averageProcessing;
  uint32_t averageExpected;
  uint32_t averageFrames;
};
static_assert(sizeof(CodecTiming) == 28);

class CCodecInfoCollection {
 public:
  struct TimingEntry {
    uint32_t rtp, time, processing, frames, expected, gap;
  };

  CCodecInfoCollection() = default;
  virtual ~CCodecInfoCollection() = default;

  void AddFrameInfo(const CodecFrameInfo& info, uint32_t value2);
  // n frames waiting, t the newest waiting frame's timestamp (90 kHz), the frame's own
  // timestamp, the time it was processed and how long that took (ms).
  void AddFrameTiming(uint32_t n, uint32_t t, uint32_t rtp, uint32_t timeMs, uint32_t processingMs);
  void Summarize(CodecSummary* out);
  void GetTiming(CodecTiming* out) const;

  const std::deque<CodecSecond>& Records() const { return records_; }
  const std::vector<TimingEntry>& TimingEntries() const { return timing_; }

 private:
  struct Slot {
    uint32_t identity;
    uint32_t frames;
    bool used;
  };
  void CloseSecond(uint32_t now);

  bool running_ = false;
  uint32_t start_ = 0;
  uint32_t frames_ = 0;
  uint64_t sum1_ = 0, sum2_ = 0, sumProcessing_ = 0;
  uint32_t max1_ = 0, max2_ = 0, min1_ = 0, min2_ = 0;
  uint32_t slow_ = 0;
  Slot slots_[4] = {};
  uint8_t markers_[3] = {};
  std::deque<CodecSecond> records_;  // at most 30
  std::vector<TimingEntry> timing_;
  uint32_t lastEvaluation_ = 0;
  bool evaluated_ = false;
  CodecTiming timingSummary_{};
  uint32_t referenceInterval_ = 50;
};

}  // namespace Pelam
