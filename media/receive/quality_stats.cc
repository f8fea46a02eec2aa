/*
 * Rates received video second by second and condenses the results into summaries. Both collectors
 * add up frame facts, turn them into a record when a frame arrives at least 1000 ms after the
 * period began, and keep the latest 30 records. Summarize reads the records younger than 30
 * seconds and then empties the list, so successive summaries do not overlap. EstimateQuality
 * supplies the scores for the first collector; the second also counts identities and judges
 * processing times against the frame spacing. Periods close only when frames arrive, as no timer
 * is involved.
 */
#include "media/receive/quality_stats.h"

#include <algorithm>
#include <cmath>

#include "media/receive/bitrate_model.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

constexpr uint32_t kKeepRecords = 30;
constexpr uint32_t kSummaryWindowMs = 30000;

struct Reference {
  uint32_t width, height, rate;
};
// Indexed by kind for camera streams; share streams in motion use the entry after their kind, so
// their smallest reference is 320 x 180.
constexpr Reference kReferences[5] = {{160, 90, 12}, {320, 180, 12}, {640, 360, 24}, {1280, 720, 30}, {1920, 1080, 30}};
constexpr uint32_t kShareRates[3] = {1, 5, 25};
// The rate the bit-rate model is asked at for share streams, by the kind finally used.
constexpr uint32_t kShareModelRates[5] = {1, 5, 25, 30, 0};

uint32_t RoundedAverage(uint64_t sum, uint64_t count) {
  // Rounds halves up (7 over 2 gives 4) and returns 0 for an empty period, so callers need no zero
  // check.
  return count == 0 ? 0 : static_cast<uint32_t>((sum + count / 2) / count);
}

uint32_t Round(double v) { return v <= 0 ? 0 : static_cast<uint32_t>(std::lround(v)); }

// sqrt(min(variance, 10000)) rounded; 0 for a variance of at most 1e-6.
uint32_t Deviation(const std::vector<double>& xs) {
  if (xs.empty()) return 0;
  double sum = 0, squares = 0;
  for (double x : xs) {
    sum += x;
    squares += x * x;
  }
  const double n = static_cast<double>(xs.size());
  // Mean of squares minus squared mean. Floating-point error can push this slightly below zero,
  // which the next test catches before the square root.
  const double variance = squares / n - (sum / n) * (sum / n);
  if (variance <= 1e-6) return 0;
  return Round(std::sqrt(std::min(variance, 10000.0)));
}

struct Spread {
  uint32_t average, max, min, deviation;
};
// Values must not be negative, since the results are cast to unsigned. The callers pass whole
// numbers, so truncating the sum loses nothing.
Spread SpreadOf(const std::vector<double>& xs) {
  if (xs.empty()) return {0, 0, 0, 0};
  double sum = 0;
  for (double x : xs) sum += x;
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  const uint64_t total = static_cast<uint64_t>(sum);
  return {RoundedAverage(total, xs.size()), static_cast<uint32_t>(*hi), static_cast<uint32_t>(*lo), Deviation(xs)};
}

double FrameRateScore(uint32_t f, uint32_t rate) {
  const double r = rate;
  // At least one frame keeps the logarithm finite, and the upper bound means that exceeding the
  // reference earns nothing. 12 frames against 24 score about 91.1.
  const double frames = std::min<double>(std::max<uint32_t>(f, 1), r);
  return 100.0 + 12.85 * std::log(frames / r);
}

double ResolutionScore(double referencePixels, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return 100.0;
  // How many times more pixels the reference has, held between 1 and 64; a larger picture than the
  // reference scores 100. 640 x 360 against 1280 x 720 gives 4 and a score of about 80.7.
  const double l = std::clamp(referencePixels / (static_cast<double>(w) * h), 1.0, 64.0);
  const double ln = std::log(l);
  return std::clamp(100.0 - (3.5 * ln * ln + 9.09 * ln), 1.0, 100.0);
}

uint32_t UpToEven(uint64_t v) { return static_cast<uint32_t>((v + 1) & ~uint64_t{1}); }

}  // namespace

// Combines frame rate, resolution and coding scores into one quality value. Camera streams, moving
// shares and still shares differ in their references; the coding score comes from QP where there
// is one, otherwise from the bit rate.
QualityScores EstimateQuality(uint32_t kind, bool share, bool motion, uint32_t w, uint32_t h, uint32_t f, uint32_t kbps,
                              uint32_t qp) {
  QualityScores s{};
  uint32_t modelRate = f;  // camera: the stream's own rate
  if (!share) {
    const uint32_t k = std::min<uint32_t>(kind, 4);
    const Reference& ref = kReferences[k];
    s.frameRate = FrameRateScore(f, ref.rate);
    s.resolution = ResolutionScore(static_cast<double>(ref.width) * ref.height, w, h);
  } else if (motion) {
    const uint32_t k = std::min<uint32_t>(kind, 3);
    const Reference& ref = kReferences[k + 1];
    s.frameRate = FrameRateScore(f, 25);
    uint32_t refWidth = ref.width, refHeight = ref.height;
    if (w != 0 && h != 0) {
      // The reference keeps the picture's aspect.
      if (9ull * w < 16ull * h) {
        // For pictures narrower than 16:9 the reference keeps its height and shrinks in width.
        // 1024 x 768 against 1280 x 720 is compared with 960 x 720, so the shape itself costs no
        // points.
        refWidth = UpToEven(static_cast<uint64_t>(w) * ref.height / h);
      } else {
        refHeight = UpToEven(static_cast<uint64_t>(h) * ref.width / w);
      }
    }
    s.resolution = ResolutionScore(static_cast<double>(refWidth) * refHeight, w, h);
    modelRate = kShareModelRates[k];
  } else {
    const uint32_t k = std::min<uint32_t>(kind, 2);
    s.frameRate = FrameRateScore(f, kShareRates[k]);
    // Still shares are not judged by size, so only frame rate and coding can lower their quality.
    s.resolution = 100.0;
    modelRate = kShareModelRates[k];
  }
  double coding;
  if ((qp & 0x80u) != 0) {
    // No QP: the rate against the encoders' model at quality 1. The model counts bit/s, the
    // record kbit/s.
    const uint32_t model = EncodeBitrateModel(1.0, w, h, modelRate);
    // A model rate of 0 gives no penalty. Half the model's rate gives 0.5 and a coding score of
    // about 96.3.
    const double o = model == 0 ? 1.0 : std::clamp(kbps * 1000.0 / model, 0.0, 1.0);
    // A zero rate is handled apart because its logarithm is not finite.
    coding = o <= 0 ? 1.0 : 100.0 + 5.355 * std::log(o);
  } else {
    const uint32_t q = std::min<uint32_t>(qp, 51);
    // The curve meets the flat part at QP 30, where 0.22 * 32 = 7.04 leaves exactly 100. QP 36
    // gives about 92.96.
    coding = q < 30 ? 100.0 : 107.04 - 0.22 * std::pow(2.0, q / 6.0);
  }
  s.coding = std::clamp(coding, 1.0, 100.0);
  // The scores are percentages, so the product of three is divided by 10000 to get a percentage
  // again: 90, 80 and 100 give 72.
  s.quality = Round(s.coding * s.frameRate * s.resolution / 10000.0);
  return s;
}

// ---- CSubjectiveQualityAssess ----

void CSubjectiveQualityAssess::SetKind(int32_t kind) {
  // Negative kinds become 0 and anything above 3 becomes 4, which keeps the value inside the
  // tables.
  kind_ = kind < 0 ? 0 : kind > 3 ? 4 : static_cast<uint32_t>(kind);
}

void CSubjectiveQualityAssess::AddFrame(const QualityFrameFacts& facts, uint32_t height) {
  const uint32_t now = plat::clock::tick32_ms();
  if (!running_) {
    running_ = true;
    start_ = now;
  }
  // The extremes start from the period's first frame; starting from 0 would pin the minimum there.
  if (frames_ == 0) {
    maxWidth_ = minWidth_ = facts.width;
    maxHeight_ = minHeight_ = height;
  }
  ++frames_;
  sumWidth_ += facts.width;
  sumHeight_ += height;
  sumBytes_ += facts.bytes;
  sumQp_ += facts.qp;
  maxWidth_ = std::max(maxWidth_, facts.width);
  minWidth_ = std::min(minWidth_, facts.width);
  maxHeight_ = std::max(maxHeight_, height);
  minHeight_ = std::min(minHeight_, height);
  // The latest frame decides how the whole period is classed.
  share_ = facts.share;
  motion_ = facts.motion;
  // The frame that closes a period is still counted in it, so the sums must be updated before this
  // test.
  if (now - start_ >= 1000) CloseSecond(now);
}

void CSubjectiveQualityAssess::CloseSecond(uint32_t now) {
  const uint32_t elapsed = now - start_;
  QualitySecond r{};
  r.endTime = now;
  r.frames = frames_;
  r.width = RoundedAverage(sumWidth_, frames_);
  r.height = RoundedAverage(sumHeight_, frames_);
  // Bytes times 8 over milliseconds is kbit/s: 125000 bytes in 1000 ms give 1000.
  r.kbps = elapsed == 0 ? 0 : static_cast<uint32_t>(sumBytes_ * 8 / elapsed);
  r.qp = RoundedAverage(sumQp_, frames_);
  const QualityScores s = EstimateQuality(kind_, share_ != 0, motion_ != 0, r.width, r.height, r.frames, r.kbps, r.qp);
  r.quality = s.quality;
  r.frameRateScore = Round(s.frameRate);
  r.resolutionScore = Round(s.resolution);
  r.codingScore = Round(s.coding);
  r.maxWidth = maxWidth_;
  r.maxHeight = maxHeight_;
  r.minWidth = minWidth_;
  r.minHeight = minHeight_;
  records_.push_back(r);
  while (records_.size() > kKeepRecords) records_.pop_front();
  frames_ = 0;
  sumWidth_ = sumHeight_ = sumBytes_ = sumQp_ = 0;
  maxWidth_ = maxHeight_ = minWidth_ = minHeight_ = 0;
  // The next period starts here and not at its first frame, so a pause between frames lengthens it
  // and lowers its bit rate.
  start_ = now;
}

// The records are consumed even when out is null; the result then remains in summary_.
void CSubjectiveQualityAssess::Summarize(QualitySummary* out) {
  const uint32_t now = plat::clock::tick32_ms();
  std::vector<double> frames, rates, qps, frameRate, resolution, coding, quality;
  for (const QualitySecond& r : records_) {
    // Unsigned subtraction keeps the age correct when the 32-bit tick wraps.
    if (now - r.endTime >= kSummaryWindowMs) continue;
    frames.push_back(r.frames);
    rates.push_back(r.kbps);
    qps.push_back(r.qp);
    frameRate.push_back(r.frameRateScore);
    resolution.push_back(r.resolutionScore);
    coding.push_back(r.codingScore);
    quality.push_back(r.quality);
  }
  // With no recent record, all fields stay 0.
  QualitySummary s{};
  if (!frames.empty()) {
    s.framesDeviation = Deviation(frames);
    s.bitrateDeviation = Deviation(rates);
    const Spread q = SpreadOf(qps);
    s.qpAverage = q.average;
    s.qpMax = q.max;
    s.qpMin = q.min;
    s.qpDeviation = q.deviation;
    s.frameRateScore = SpreadOf(frameRate).average;
    s.resolutionScore = SpreadOf(resolution).average;
    s.codingScore = SpreadOf(coding).average;
    const Spread y = SpreadOf(quality);
    s.qualityAverage = y.average;
    s.qualityMax = y.max;
    s.qualityMin = y.min;
    s.qualityDeviation = y.deviation;
  }
  summary_ = s;
  records_.clear();
  if (out != nullptr) *out = s;
}

// ---- CCodecInfoCollection ----

void CCodecInfoCollection::AddFrameInfo(const CodecFrameInfo& info, uint32_t value2) {
  const uint32_t now = plat::clock::tick32_ms();
  if (!running_) {
    running_ = true;
    start_ = now;
  }
  if (frames_ == 0) {
    max1_ = min1_ = info.value1;
    max2_ = min2_ = value2;
  }
  ++frames_;
  sum1_ += info.value1;
  sum2_ += value2;
  sumProcessing_ += info.processingMs;
  if (info.processingMs > 33) ++slow_;
  max1_ = std::max(max1_, info.value1);
  min1_ = std::min(min1_, info.value1);
  max2_ = std::max(max2_, value2);
  min2_ = std::min(min2_, value2);
  // The latest frame's markers stay in force across periods, and AddFrameTiming reads them for its
  // limits.
  markers_[0] = info.marker1;
  markers_[1] = info.marker2;
  markers_[2] = info.marker3;
  // Only four identities are told apart in one collection period; a fifth is not counted.
  Slot* slot = nullptr;
  for (Slot& s : slots_) {
    if (s.used && s.identity == info.identity) {
      slot = &s;
      break;
    }
  }
  // A free slot is taken only after the search for a match has failed, so one identity never
  // occupies two slots.
  if (slot == nullptr) {
    for (Slot& s : slots_) {
      if (!s.used) {
        s = Slot{info.identity, 0, true};
        slot = &s;
        break;
      }
    }
  }
  if (slot != nullptr) ++slot->frames;
  if (now - start_ >= 1000) CloseSecond(now);
}

void CCodecInfoCollection::CloseSecond(uint32_t now) {
  CodecSecond r{};
  r.endTime = now;
  r.frames = frames_;
  r.value1 = RoundedAverage(sum1_, frames_);
  r.value2 = RoundedAverage(sum2_, frames_);
  r.processingMs = RoundedAverage(sumProcessing_, frames_);
  // Widened before the multiplication to avoid 32-bit overflow. 3 slow frames of 40 give 7.5,
  // rounded to 8.
  r.slowPercent = RoundedAverage(uint64_t{slow_} * 100, frames_);
  r.maxValue1 = max1_;
  r.maxValue2 = max2_;
  r.minValue1 = min1_;
  r.minValue2 = min2_;
  records_.push_back(r);
  while (records_.size() > kKeepRecords) records_.pop_front();
  frames_ = slow_ = 0;
  sum1_ = sum2_ = sumProcessing_ = 0;
  max1_ = max2_ = min1_ = min2_ = 0;
  start_ = now;
}

void CCodecInfoCollection::Summarize(CodecSummary* out) {
  // A null out returns before anything is consumed, so records and slots remain for the next call.
  if (out == nullptr) return;
  const uint32_t now = plat::clock::tick32_ms();
  std::vector<double> max1, max2, frames, processing, slow;
  for (const CodecSecond& r : records_) {
    if (now - r.endTime >= kSummaryWindowMs) continue;
    max1.push_back(r.maxValue1);
    max2.push_back(r.maxValue2);
    frames.push_back(r.frames);
    processing.push_back(r.processingMs);
    slow.push_back(r.slowPercent);
  }
  CodecSummary s{};
  if (!frames.empty()) {
    s.maxValue1Average = SpreadOf(max1).average;
    s.maxValue2Average = SpreadOf(max2).average;
    const Spread f = SpreadOf(frames), p = SpreadOf(processing), w = SpreadOf(slow);
    s.frameRateAverage = f.average;
    s.frameRateMax = f.max;
    s.frameRateMin = f.min;
    s.frameRateDeviation = f.deviation;
    s.processingAverage = p.average;
    s.processingMax = p.max;
    s.processingMin = p.min;
    s.processingDeviation = p.deviation;
    s.slowAverage = w.average;
    s.slowMax = w.max;
    s.slowMin = w.min;
    s.slowDeviation = w.deviation;
  }
  // Slots count from the previous summary onwards and ignore the 30-second window. The share is
  // taken of the counted frames, and on a tie the earlier slot wins.
  uint64_t counted = 0;
  const Slot* dominant = nullptr;
  for (const Slot& slot : slots_) {
    if (!slot.used) continue;
    counted += slot.frames;
    if (dominant == nullptr || slot.frames > dominant->frames) dominant = &slot;
  }
  if (dominant != nullptr && counted != 0) {
    s.dominantIdentity = dominant->identity;
    s.dominantPercent = RoundedAverage(uint64_t{dominant->frames} * 100, counted);
  }
  *out = s;
  records_.clear();
  for (Slot& slot : slots_) slot = Slot{};
}

// Keeps about 3 seconds of frame timings, estimates the spacing expected for the new frame, and at
// intervals rates the whole set. timeMs must come from the same tick clock that is read here,
// because entry ages are computed against it.
void CCodecInfoCollection::AddFrameTiming(uint32_t n, uint32_t t, uint32_t rtp, uint32_t timeMs,
                                          uint32_t processingMs) {
  const uint32_t now = plat::clock::tick32_ms();
  // The second condition keeps entries stamped slightly ahead of now: their age wraps to a huge
  // number and would otherwise look expired.
  timing_.erase(
      std::remove_if(timing_.begin(), timing_.end(),
                     [now](const TimingEntry& e) { return now - e.time > 3000 && now - e.time < 0x80000000u; }),
      timing_.end());
  uint32_t expected = 33, gap = 0;
  if (timing_.size() >= 2) {
    const uint32_t oldest = timing_.front().rtp, newest = timing_.back().rtp;
    uint32_t span;
    // When n and t are both set, the span reaches to t, and gap is the distance from the newest
    // entry to it. Otherwise only stored entries count and gap stays 0. Dividing by 90 turns ticks
    // into milliseconds.
    if (n > 0 && t > 0) {
      span = (t - oldest) / 90;
      gap = (t - newest) / 90;
    } else {
      span = (newest - oldest) / 90;
    }
    // Stored entries enclose one interval fewer than their number, and n adds to that. Four
    // entries spanning 120 ms with n 0 give 120 / 3 = 40, before the cap and the lower limit of
    // 15.
    const uint32_t divisor = static_cast<uint32_t>(timing_.size()) + n - 1;
    const double cap = referenceInterval_ * (markers_[2] != 0 ? 1.3 : 1.0);
    const double interval = std::min<double>(divisor == 0 ? span : static_cast<double>(span / divisor), cap);
    expected = static_cast<uint32_t>(interval);
    if (expected <= 15) expected = 15;
  }
  timing_.push_back(TimingEntry{rtp, timeMs, processingMs, n, expected, gap});
  // Rated at most once in 3 seconds and with two or more entries, which also keeps count above 0
  // in the divisions below. Between ratings GetTiming returns the previous result.
  if (timing_.size() < 2 || now - lastEvaluation_ <= 3000) return;
  lastEvaluation_ = now;
  uint64_t late = 0, longGaps = 0, sumGap = 0, sumProcessing = 0, sumExpected = 0, sumFrames = 0;
  for (const TimingEntry& e : timing_) {
    // The limit is 10 percent over the expected spacing, cut to whole milliseconds: for 33 it is
    // 36, so 37 is late.
    if (e.processing > static_cast<uint32_t>(e.expected * 1.1)) ++late;
    if (e.gap >= 1001) ++longGaps;
    sumGap += e.gap;
    sumProcessing += e.processing;
    sumExpected += e.expected;
    sumFrames += e.frames;
  }
  const uint64_t count = timing_.size();
  const uint64_t latePercent = late * 100 / count, gapPercent = longGaps * 100 / count;
  const bool m2 = markers_[1] != 0, m3 = markers_[2] != 0;
  uint32_t state = 0;
  // State 2 needs many late frames together with many long gaps, or with m2 more than 80 percent
  // long gaps alone. Of 10 entries with m3 set, 5 late and 7 long gaps (50 and 70 percent) reach
  // it. One late entry is enough for state 1.
  if (((m2 || m3) && latePercent > 40 && gapPercent > 60) || (m2 && gapPercent > 80)) {
    state = 2;
  } else if (late > 0 || (m2 && gapPercent >= 40)) {
    state = 1;
  }
  timingSummary_ = CodecTiming{now,
                               static_cast<uint32_t>(count),
                               state,
                               static_cast<uint32_t>(sumGap / count),
                               static_cast<uint32_t>(sumProcessing / count),
                               static_cast<uint32_t>(sumExpected / count),
                               static_cast<uint32_t>(sumFrames / count)};
}

void CCodecInfoCollection::GetTiming(CodecTiming* out) const {
  if (out != nullptr) *out = timingSummary_;
}

}  // namespace Pelam
