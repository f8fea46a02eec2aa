/*
 * Lists the DirectShow microphones and answers questions about each one. The maker's Init walks
 * the audio input category and turns monikers into CDSAudioCapDevice objects, holding one
 * reference to each until the maker is destroyed. A device collects its formats when GetCapability
 * first needs them, by binding its filter and opening a capture pin. Its USB ids are parsed from
 * the wave-in path that ReadProperties stores.
 */
#include "media/capture/ds_audio_device.h"

#include <algorithm>

#include "media/capture/ds_guarded.h"

namespace Pelam {

HRESULT CDSAudioCapDevice::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IAudioCapDevice::kIID) return GetInterface(static_cast<IAudioCapDevice*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CDSAudioCapDevice::Create(cap::moniker* moniker, IAudioCapDevice** out) {
  return CreateInstance<CDSAudioCapDevice>(IAudioCapDevice::kIID, reinterpret_cast<void**>(out),
                                           [moniker](CDSAudioCapDevice* d) { return d->Init(moniker); });
}

// A failure to find the wave-in path is not reported here: each early return leaves m_waveInPath
// unset, and GetUsbIds then fails while the rest of the device still works.
void CDSAudioCapDevice::ReadProperties(cap::property_bag* bag) {
  CDSCapDevice::ReadProperties(bag);
  cap::variant id;
  if (cap::failed(bag->read(u"WaveInId", &id)) || id.vt != cap::vt_i4) return;
  uint32_t size = 0;
  if (cap::wave_in_message(uint32_t(id.i4), cap::drv_query_device_interface_size, reinterpret_cast<uintptr_t>(&size), 0) !=
          cap::mmsyserr_noerror ||
      size < sizeof(char16_t))
    return;
  // The driver gives the size in bytes, so 200 bytes make a string of 100 char16_t.
  std::u16string path(size / sizeof(char16_t), u'\0');
  if (cap::wave_in_message(uint32_t(id.i4), cap::drv_query_device_interface, reinterpret_cast<uintptr_t>(path.data()),
                           size) != cap::mmsyserr_noerror)
    return;
  path.resize(std::char_traits<char16_t>::length(path.c_str()));  // the text ends at its terminator
  m_waveInPath = std::move(path);
}

HRESULT CDSAudioCapDevice::GetCapability(unsigned index, AudioCapFormat* format) {
  if (format == nullptr) return PELAM_E_INVALIDARG;
  if (HRESULT hr = EnsureCapabilities(); Failed(hr)) return hr;
  // Indices run from 0 without gaps, and this failure past the end is what stops the format search
  // in CDSAudioCapturer::Init.
  if (index >= m_capabilities.size()) return PELAM_E_FAIL;
  *format = m_capabilities[index];
  return PELAM_OK;
}

HRESULT CDSAudioCapDevice::GetUsbIds(int* vendorId, int* productId) {
  if (vendorId == nullptr || productId == nullptr) return PELAM_E_INVALIDARG;
  EnsureProperties();
  // Parsed into locals so that the caller's values stay untouched when the path is missing or
  // holds no ids.
  int v = 0, p = 0;
  if (!m_waveInPath || !ParseUsbIds(*m_waveInPath, &v, &p)) return PELAM_E_FAIL;
  *vendorId = v;
  *productId = p;
  return PELAM_OK;
}

HRESULT CDSAudioCapDevice::EnsureCapabilities() {
  // The filled list serves as the cache. An empty one is read again on the next call, so a
  // microphone that could not be opened once gets another try.
  if (!m_capabilities.empty()) return PELAM_OK;
  cap::base_filter* filter = BindFilter();
  if (filter == nullptr) return PELAM_E_FAIL;
  int fault = 0;
  DSCapturePinGraph g;
  cap::am_stream_config* config = nullptr;
  bool ok = g.Open(filter, CapFriendlyName(), cap::mediatype_audio) &&
            cap::succeeded(g.pin->query_interface(cap::iid_am_stream_config, reinterpret_cast<void**>(&config)));
  int32_t count = 0, size = 0;
  if (ok) ok = cap::succeeded(config->get_number_of_capabilities(&count, &size));
  // get_stream_caps fills caps with a structure of the reported size, so a size other than ours
  // skips the loop. The call still succeeds then, with an empty list.
  if (ok && count > 0 && size == int32_t(sizeof(cap::audio_stream_config_caps))) {
    for (int32_t i = 0; i < count; ++i) {
      cap::am_media_type* type = nullptr;
      cap::audio_stream_config_caps caps{};
      if (cap::failed(config->get_stream_caps(i, &type, reinterpret_cast<uint8_t*>(&caps))) || type == nullptr) continue;
      if (type->majortype == cap::mediatype_audio && type->formattype == cap::format_waveformatex &&
          type->pb_format != nullptr && type->cb_format >= sizeof(cap::wave_format_ex)) {
        const auto* w = reinterpret_cast<const cap::wave_format_ex*>(type->pb_format);
        const AudioCapFormat f{w->n_channels, w->n_samples_per_sec, w->w_bits_per_sample};
        // The ranges in caps are not looked at, so entries that differ only there fall together:
        // two entries of 2 channels, 44100 Hz and 16 bits become one.
        if (std::find(m_capabilities.begin(), m_capabilities.end(), f) == m_capabilities.end())
          m_capabilities.push_back(f);
      }
      // The type is the caller's to free; f already holds copies of its values.
      cap::delete_media_type(type);
    }
  }
  if (config) SehRelease(config, &fault);
  SehRelease(filter, &fault);
  return ok ? PELAM_OK : PELAM_E_FAIL;
}

// ---- maker ----

CDSAudioCapDeviceMaker::~CDSAudioCapDeviceMaker() {
  for (IAudioCapDevice* d : m_devices) d->Release();
}

HRESULT CDSAudioCapDeviceMaker::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IAudioCapDeviceMaker::kIID) return GetInterface(static_cast<IAudioCapDeviceMaker*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CDSAudioCapDeviceMaker::Create(IAudioCapDeviceMaker** out) {
  return CreateInstance<CDSAudioCapDeviceMaker>(IAudioCapDeviceMaker::kIID, reinterpret_cast<void**>(out),
                                                [](CDSAudioCapDeviceMaker* m) { return m->Init(); });
}

bool CDSAudioCapDeviceMaker::Init() {
  cap::create_dev_enum* devEnum = nullptr;
  if (cap::failed(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                          cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum))))
    return false;
  int fault = 0;
  cap::enum_moniker* monikers = nullptr;
  const cap::hresult hr = SehCreateClassEnumerator(devEnum, cap::clsid_audio_input_device_category, &monikers, &fault);
  SehRelease(devEnum, &fault);
  if (cap::failed(hr) || fault) {
    if (monikers) SehRelease(monikers, &fault);
    return false;
  }
  // An empty category gives S_FALSE, which passes the failure test above, together with a null
  // enumerator that the loop must not touch.
  if (monikers == nullptr) return true;  // no microphone
  cap::moniker* m = nullptr;
  uint32_t got = 0;
  while (monikers->next(1, &m, &got) == cap::s_ok && got == 1) {
    IAudioCapDevice* device = nullptr;
    // A microphone whose device cannot be made is skipped, so indices count devices and not
    // monikers: three monikers with one failure give indices 0 and 1.
    if (Succeeded(CDSAudioCapDevice::Create(m, &device))) m_devices.push_back(device);
    m->release();
  }
  monikers->release();
  return true;
}

HRESULT CDSAudioCapDeviceMaker::GetDevice(unsigned index, IAudioCapDevice** device) {
  if (device == nullptr) return PELAM_E_INVALIDARG;
  if (index >= m_devices.size()) return PELAM_E_FAIL;
  *device = m_devices[index];
  (*device)->AddRef();
  // The caller owns the reference added here and must release it; the device can therefore outlive
  // the maker.
  return PELAM_OK;
}

HRESULT CDSAudioCapDeviceMaker::GetDeviceCount(int* count) {
  if (count == nullptr) return PELAM_E_INVALIDARG;
  *count = static_cast<int>(m_devices.size());
  return PELAM_OK;
}

}  // namespace Pelam
