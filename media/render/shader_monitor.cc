/*
 * Frames are timed between BeginFrame and EndFrame, and the smoothed time feeds a count of slow
 * frames. BeginFrame clears the shader mark, so index 1 must be set after it or EndFrame drops the
 * frame. At the slow limit the verdict becomes 0 and timing stops for good.
 */
#include "media/render/shader_monitor.h"

#include "platform/clock/clock.h"

namespace Pelam {

CShaderMonitor::CShaderMonitor() {
  const int64_t f = plat::clock::performance_frequency();
  m_counterFrequency = f == 0 ? 1 : f;
}

double CShaderMonitor::NowMs() const {
  const long double ticks = static_cast<long double>(plat::clock::performance_counter());
  return static_cast<double>(ticks * 1000.0L / static_cast<long double>(m_counterFrequency));
}

void CShaderMonitor::BeginFrame() {
  if (m_disabled) return;
  m_startMs = NowMs();
  m_activeIndex = 0;
}

void CShaderMonitor::EndFrame() {
  if (m_disabled || m_activeIndex != 1) return;
  m_endMs = NowMs();
  const double d = m_endMs - m_startMs;
  if (m_averageMs == 0) m_averageMs = d;
  // With smoothing 0.5, a 60 ms frame after an average of 10 gives 35, and a 20 ms frame after
  // that gives 27.5: still slow.
  m_averageMs = m_smoothing * m_averageMs + (1 - m_smoothing) * d;
  if (m_averageMs > m_thresholdMs) {
    ++m_slowCount;
    m_fastRun = 0;
  } else {
    ++m_fastRun;
  }
  // Single fast frames leave the slow count alone; 400 in a row clear it.
  if (m_fastRun >= 400) m_slowCount = 0;
  ++m_frameCount;
  if (m_slowCount >= m_slowFrameLimit) {
    m_verdict = 0;
    m_disabled = 1;
  }
}

void CShaderMonitor::SetWatchedShader(int index, const void* shaderSlot) {
  if (index == 0 || index == 1) m_watchedShaders[index] = shaderSlot;
}

void CShaderMonitor::SelectShader(const void* shaderSlot) {
  if (m_watchedShaders[1] == shaderSlot)
    m_activeIndex = 1;
  else if (m_watchedShaders[0] == shaderSlot)
    m_activeIndex = 0;
  else
    m_activeIndex = -1;
}

}  // namespace Pelam
