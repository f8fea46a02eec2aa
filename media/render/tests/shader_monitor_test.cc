#include <gtest/gtest.h>

#include <vector>

#include "media/render/shader_monitor.h"
#include "platform/clock/clock.h"

using Pelam::CShaderMonitor;

namespace {

// Runs frames of the given lengths (ms) that used the costly stage; the frame number (1-based) at
// which the verdict turned 0, or 0 when it did not.
int RunFrames(CShaderMonitor& m, plat::clock::fake_clock& clock, const std::vector<int>& lengths, int active = 1) {
  for (size_t i = 0; i < lengths.size(); ++i) {
    m.BeginFrame();
    clock.advance_ms(uint64_t(lengths[i]));
    if (active != 0) m.SetActiveIndex(active);
    m.EndFrame();
    if (m.GetVerdict() == 0) return int(i + 1);
  }
  return 0;
}

}  // namespace

TEST(ShaderMonitor, VerdictsOnTheFakeClock) {
  plat::clock::fake_clock clock;
  {
    CShaderMonitor m;
    EXPECT_EQ(RunFrames(m, clock, std::vector<int>(40, 40)), 30);
    // Final: BeginFrame no longer touches the active index, EndFrame does nothing.
    m.SetActiveIndex(-1);
    m.BeginFrame();
    EXPECT_EQ(m.ActiveIndex(), -1);
  }
  {
    CShaderMonitor m;
    std::vector<int> alt;
    for (int i = 0; i < 80; ++i) alt.push_back(i % 2 == 0 ? 40 : 5);
    EXPECT_EQ(RunFrames(m, clock, alt), 59);
  }
  {
    CShaderMonitor m;
    std::vector<int> v(29, 40);
    v.insert(v.end(), 400, 5);
    v.insert(v.end(), 29, 40);
    EXPECT_EQ(RunFrames(m, clock, v), 0) << "400 fast frames forgive the slow ones";
    EXPECT_EQ(m.GetVerdict(), -1);
  }
  {
    CShaderMonitor m;
    EXPECT_EQ(RunFrames(m, clock, std::vector<int>(100, 200), 0), 0) << "plain frames are not timed";
    const int slot = 0, costly = 0;
    m.SetWatchedShader(0, &slot);
    m.SetWatchedShader(1, &costly);
    for (int i = 0; i < 100; ++i) {
      m.BeginFrame();
      clock.advance_ms(200);
      m.SelectShader(&slot);
      m.EndFrame();
    }
    EXPECT_EQ(m.GetVerdict(), -1);
    EXPECT_EQ(m.AverageMs(), 0);
    m.SelectShader(&costly);
    EXPECT_EQ(m.ActiveIndex(), 1);
    m.SelectShader(&clock);
    EXPECT_EQ(m.ActiveIndex(), -1);
  }
}

TEST(ShaderMonitor, ACounterFrequencyOfZeroCountsAsOne) {
  plat::clock::fake_clock clock;
  const int64_t f = plat::clock::performance_frequency();
  plat::clock::set_performance_frequency_for_testing(0);
  CShaderMonitor m;
  // The counter then counts microseconds, read as seconds: 1 us of frame = 1000 ms.
  m.BeginFrame();
  clock.advance_us(1);
  m.SetActiveIndex(1);
  m.EndFrame();
  EXPECT_DOUBLE_EQ(m.AverageMs(), 1000.0);
  plat::clock::set_performance_frequency_for_testing(f);
}
