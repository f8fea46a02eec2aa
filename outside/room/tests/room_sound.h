// The room's sound file as the suites that run Skylent read it: the WAV the room writes (its
// canonical 44-byte header), and the strongest frequency of a stretch of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/testing/files.h"

namespace room_test {

// The room's WAV (the canonical 44-byte header the room writes), first channel as doubles.
struct wav_t {
  uint32_t rate = 0, channels = 0, bits = 0;
  std::vector<double> first;
};
inline bool read_wav(const std::string& path, wav_t* w) {
  const std::vector<uint8_t> b = tqn::test::read_bytes(path);
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) return false;
  auto u = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  };
  w->channels = u(22, 2);
  w->rate = u(24, 4);
  w->bits = u(34, 2);
  if (w->channels == 0 || w->bits != 16) return false;
  const size_t frame = 2 * w->channels;
  for (size_t at = 44; at + frame <= b.size(); at += frame) w->first.push_back(int16_t(u(at, 2)));
  return true;
}
// The power of one frequency in x (Goertzel).
inline double power_at(const std::vector<double>& x, size_t from, size_t n, double hz, double rate) {
  const double c = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n; ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}
// The strongest frequency of n samples from `from`: a 5-Hz scan of the audio band, then a
// 0.1-Hz scan around its peak.
inline double dominant_hz(const std::vector<double>& x, size_t from, size_t n, double rate) {
  double best = 0, best_p = -1;
  for (double hz = 50; hz < 20000 && hz < rate / 2; hz += 5) {
    const double p = power_at(x, from, std::min<size_t>(n, 4800), hz, rate);
    if (p > best_p) best_p = p, best = hz;
  }
  const double coarse = best;
  best_p = -1;
  for (double hz = coarse - 10; hz <= coarse + 10; hz += 0.1) {
    const double p = power_at(x, from, n, hz, rate);
    if (p > best_p) best_p = p, best = hz;
  }
  return best;
}

// The tone in a WAV's first channel, by 10-ms windows: how many are loud (RMS well above
// silence), the longest run of loud ones, and the strongest frequency of up to one second from
// the middle of that run (0 when the run is shorter than three windows).
struct tone_t {
  size_t windows = 0, loud = 0, best_run = 0;
  double hz = 0;
};
inline tone_t tone_of(const wav_t& w, double loud_rms = 1000) {
  tone_t t;
  const size_t win = w.rate / 100;
  if (win == 0) return t;
  t.windows = w.first.size() / win;
  size_t run = 0, best_end = 0;
  for (size_t k = 0; k < t.windows; ++k) {
    double e = 0;
    for (size_t i = k * win; i < (k + 1) * win; ++i) e += w.first[i] * w.first[i];
    const bool on = std::sqrt(e / double(win)) > loud_rms;
    t.loud += on;
    run = on ? run + 1 : 0;
    if (run > t.best_run) t.best_run = run, best_end = k + 1;
  }
  if (t.best_run < 3) return t;
  const size_t n = std::min<size_t>(t.best_run * win - 2 * win, w.rate);
  const size_t from = (best_end - t.best_run) * win + (t.best_run * win - n) / 2;
  t.hz = dominant_hz(w.first, from, n, w.rate);
  return t;
}

}  // namespace room_test
