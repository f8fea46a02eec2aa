// Pelam::CShaderMonitor - decides once whether a costly pixel-shader stage is fast enough: frames
// that ran it are timed with the performance counter, smoothed, and after enough slow frames the
// stage is given up for the life of the owner.
#pragma once

#include <cstdint>

namespace Pelam {

class CShaderMonitor {
 public:
  CShaderMonitor();
  virtual ~CShaderMonitor() = default;

  void BeginFrame();
  void EndFrame();
  void SetWatchedShader(int index, const void* shaderSlot);
  void SelectShader(const void* shaderSlot);
  int GetVerdict() const { return m_verdict; }
  // Owners running their costly stage mark the frame directly.
  void SetActiveIndex(int index) { m_activeIndex = index; }
  int ActiveIndex() const { return m_activeIndex; }
  double AverageMs() const { return m_averageMs; }

 private:
  double NowMs() const;

  int32_t m_slowFrameLimit = 30;
  const void* m_watchedShaders[2] = {nullptr, nullptr};
  int32_t m_disabled = 0;
  int32_t m_frameCount = 0;
  int32_t m_slowCount = 0;
  int32_t m_fastRun = 0;
  int32_t m_verdict = -1;
  int32_t m_activeIndex = -1;
  double m_startMs = 0;
  double m_endMs = 0;
  double m_averageMs = 0;
  double m_smoothing = 0.5;
  double m_thresholdMs = 25.0;
  int64_t m_counterFrequency = 1;
};

}  // namespace Pelam
