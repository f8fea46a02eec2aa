/*
 * Builds a recording graph once, in Init, and afterwards only runs and stops it. Init checks the
 * wanted format, sets it on the device's stream, suggests a buffer size and connects the pin
 * through the sample grabber to a null renderer. While the graph runs, the grabber hands each
 * buffer to OnSample, which passes it through m_output to the connected consumer. Start, Stop and
 * GetDevice need a successful Init, as they use the graph control and the device without a test.
 */
#include "media/capture/ds_audio_capturer.h"

#include "media/capture/ds_guarded.h"
#include "media/engine/engine_services.h"

namespace Pelam {

// The grabber's callback holds a bare pointer to this object, so the graph is stopped before the
// clock and the output that the callback uses are given up. The pointers are tested because Init
// may have failed early.
CDSAudioCapturer::~CDSAudioCapturer() {
  int fault = 0;
  if (m_mediaControl) m_mediaControl->stop();  // no buffer arrives once the grabber goes
  SehRelease(m_grabber, &fault);
  m_grabber = nullptr;
  ReleaseGraph();
  if (m_device) m_device->Release();
  if (m_clock) m_clock->Release();
  m_output.Disconnect();
}

HRESULT CDSAudioCapturer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IAudioCapturer::kIID || iid == IAudioOutput::kIID)
    return GetInterface(static_cast<IAudioCapturer*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

bool CDSAudioCapturer::Init(IAudioCapDevice* device, const AudioCapFormat* format, IClock* clock) {
  if (!device || !clock) return false;
  // A wanted format must equal one of the device's capabilities exactly; the search gives up when
  // GetCapability fails past the last one. A null format skips this and leaves the pin's current
  // format in force.
  if (format) {
    AudioCapFormat c{};
    for (unsigned i = 0;; ++i) {
      if (device->GetCapability(i, &c) != PELAM_OK) return false;
      if (c == *format) break;
    }
  }
  // The source filter comes from CDSAudioCapDevice::BindFilter, so another kind of IAudioCapDevice
  // is refused before a reference is taken.
  auto* ds = dynamic_cast<CDSAudioCapDevice*>(device);
  if (!ds) return false;
  clock->AddRef();
  m_clock = clock;
  device->AddRef();
  m_device = device;

  if (!CreateGraph()) return false;
  int fault = 0;
  cap::base_filter* filter = ds->BindFilter();
  if (!filter) return false;
  const SehFilterHold holdFilter{filter};
  if (cap::failed(SehAddFilter(m_graphBuilder, filter, ds->CapFriendlyName().c_str(), &fault)) || fault) return false;

  cap::am_stream_config* config = nullptr;
  if (cap::failed(SehFindStreamConfig(m_captureBuilder, cap::mediatype_audio, filter, &config, &fault)) || fault ||
      !config)
    return false;
  struct ConfigHold {
    cap::am_stream_config* c;
    ~ConfigHold() {
      int ignored = 0;
      SehRelease(c, &ignored);
    }
  } holdConfig{config};
  cap::am_media_type* type = nullptr;
  if (cap::failed(config->get_format(&type)) || !type) return false;
  if (type->formattype != cap::format_waveformatex || !type->pb_format || type->cb_format < sizeof(cap::wave_format_ex)) {
    cap::delete_media_type(type);
    return false;
  }
  auto* w = reinterpret_cast<cap::wave_format_ex*>(type->pb_format);
  if (format) {
    w->n_channels = uint16_t(format->channels);
    w->n_samples_per_sec = format->sampleRate;
    // The derived fields must agree with the three chosen ones: 2 channels of 16 bits at 48000 Hz
    // give 192000 bytes a second and blocks of 4 bytes.
    w->n_avg_bytes_per_sec = format->channels * format->bitsPerSample * format->sampleRate / 8;
    w->n_block_align = uint16_t(format->channels * format->bitsPerSample / 8);
    w->w_bits_per_sample = uint16_t(format->bitsPerSample);
  }
  // Read from the block in both cases, so a null format records the pin's own values. This must
  // come before the type is deleted, as w points into it.
  m_channels = w->n_channels;
  m_samplesPerSec = int32_t(w->n_samples_per_sec);
  m_bitsPerSample = w->w_bits_per_sample;
  const cap::hresult set = config->set_format(type);
  cap::delete_media_type(type);
  if (cap::failed(set)) return false;

  // Buffers of 10 ms.
  cap::am_buffer_negotiation* negotiation = nullptr;
  if (cap::failed(config->query_interface(cap::iid_am_buffer_negotiation, reinterpret_cast<void**>(&negotiation))))
    return false;
  // For 16-bit stereo at 48000 Hz this asks for 192000 / 100 = 1920 bytes aligned to 4; -1 leaves
  // the buffer count and the prefix open. The suggestion has to be made before the pin is
  // connected.
  const cap::allocator_properties suggestion{-1, (m_channels * m_samplesPerSec * m_bitsPerSample / 8) / 100,
                                             m_channels * m_bitsPerSample / 8, -1};
  const cap::hresult suggested = negotiation->suggest_allocator_properties(&suggestion);
  SehRelease(negotiation, &fault);
  if (cap::failed(suggested)) return false;

  cap::pin* pin = nullptr;
  if (cap::failed(config->query_interface(cap::iid_pin, reinterpret_cast<void**>(&pin)))) return false;
  struct PinHold {
    cap::pin* p;
    ~PinHold() {
      int ignored = 0;
      SehRelease(p, &ignored);
    }
  } holdPin{pin};

  cap::base_filter* grabber = nullptr;
  cap::base_filter* renderer = nullptr;
  // Holds the addresses of the two pointers, not their values, because both are still null here
  // and are filled below.
  struct FiltersHold {
    cap::base_filter** a;
    cap::base_filter** b;
    ~FiltersHold() {
      int ignored = 0;
      SehRelease(*a, &ignored);
      SehRelease(*b, &ignored);
    }
  } holdFilters{&grabber, &renderer};
  if (cap::failed(CreateTeskAudioSampleGrabber(m_graphBuilder, &grabber))) return false;
  if (cap::failed(grabber->query_interface(IID_ITeskAudioSampleGrabber, reinterpret_cast<void**>(&m_grabber))))
    return false;
  m_grabber->SetCallback(&CDSAudioCapturer::OnSample, this);
  if (cap::failed(cap::co_create_instance(cap::clsid_null_renderer, nullptr, cap::clsctx_inproc_server,
                                          cap::iid_base_filter, reinterpret_cast<void**>(&renderer))))
    return false;
  if (cap::failed(SehAddFilter(m_graphBuilder, renderer, u"NULL Renderer", &fault)) || fault) return false;
  // The null renderer throws its input away; it is there to end the chain so that buffers flow
  // through the grabber.
  const cap::hresult rendered =
      SehRenderStream(m_captureBuilder, nullptr, nullptr, pin, grabber, renderer, &fault);
  return cap::succeeded(rendered) && !fault;
}

HRESULT CDSAudioCapturer::Start() {
  if (cap::failed(m_mediaControl->run())) {
    // A failed run can leave some filters running, so the whole graph is stopped.
    Stop();
    return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

HRESULT CDSAudioCapturer::Stop() {
  m_mediaControl->stop();
  return PELAM_OK;
}

HRESULT CDSAudioCapturer::GetFormat(AudioCapFormat* format) {
  if (!format) return PELAM_E_INVALIDARG;
  *format = AudioCapFormat{uint32_t(m_channels), uint32_t(m_samplesPerSec), uint32_t(m_bitsPerSample)};
  return PELAM_OK;
}

HRESULT CDSAudioCapturer::GetDevice(IAudioCapDevice** device) {
  if (!device) return PELAM_E_INVALIDARG;
  m_device->AddRef();
  *device = m_device;
  return PELAM_OK;
}

void CDSAudioCapturer::OnSample(AudioGrabberSample* s) {
  auto* self = static_cast<CDSAudioCapturer*>(s->context);
  const AudioSampleInfo info{uint32_t(s->channels), uint32_t(s->samplesPerSec), uint32_t(s->bitsPerSample)};
  // The time is read from the engine clock at delivery, not taken from the sample.
  self->m_output.Deliver(s->data, uint32_t(s->length), &info, self->m_clock->GetTime());
}

HRESULT CreateDSAudioCapturer(IAudioCapDevice* device, const AudioCapFormat* format, IClock* clock,
                              IAudioCapturer** out) {
  if (!out) return PELAM_E_INVALIDARG;
  return CreateInstance<CDSAudioCapturer>(IAudioCapturer::kIID, reinterpret_cast<void**>(out),
                                          [&](CDSAudioCapturer* c) { return c->Init(device, format, clock); });
}

}  // namespace Pelam
