// Recording from a DirectShow microphone: a graph of the device's source filter (its format set
// and 10 ms buffers suggested), the engine's audio sample grabber and the system null renderer;
// each buffer goes to the audio output with the engine clock's time.
#pragma once

#include "media/capture/ds_audio_device.h"
#include "media/capture/ds_filters.h"
#include "media/capture/ds_video_capturer.h"

namespace Pelam {

class CDSAudioCapturer final : public CTqnUnknown, public IAudioCapturer, public CDSGraph {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  CDSAudioCapturer() = default;
  ~CDSAudioCapturer() override;
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  bool Init(IAudioCapDevice* device, const AudioCapFormat* format, IClock* clock);

  HRESULT Connect(IAudioInput* consumer) override { return m_output.Connect(consumer); }
  HRESULT Disconnect() override { return m_output.Disconnect(); }
  HRESULT GetConnected(IAudioInput** consumer) override { return m_output.GetConnected(consumer); }
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT GetFormat(AudioCapFormat* format) override;
  HRESULT GetDevice(IAudioCapDevice** device) override;

  static void OnSample(AudioGrabberSample* sample);

 private:
  CAudioOutput m_output;
  IClock* m_clock = nullptr;
  IAudioCapDevice* m_device = nullptr;
  int32_t m_channels = 0;
  int32_t m_samplesPerSec = 0;
  int32_t m_bitsPerSample = 0;
  ITeskAudioSampleGrabber* m_grabber = nullptr;
};

// 0 and the capturer; 0x80000003 for a null out, 0x80000002 without memory, 0x80000001 when
// the graph cannot be built (or the format is not one of the device's capabilities).
HRESULT CreateDSAudioCapturer(IAudioCapDevice* device, const AudioCapFormat* format, IClock* clock,
                              IAudioCapturer** out);

}  // namespace Pelam
