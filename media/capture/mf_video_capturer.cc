/*
 * Drives one Media Foundation camera from a chosen media type to engine frames. Init activates the
 * source, settles the media type and picks the Motion JPEG decoder, and must succeed before either
 * reading mode starts. Start runs a thread that blocks in read_sample; StartAsync has the reader
 * call back, and each callback asks for the next picture. Both end in DeliverSample, which copies
 * or decodes the sample into an allocated frame and passes it on under the output lock. The
 * cropping and rotation setters share that lock; each reading mode guards its stop flag with its
 * own.
 */
#include "media/capture/mf_video_capturer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "media/capture/ds_camera_controls.h"
#include "media/capture/ds_guarded.h"
#include "media/capture/mf_video_device.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"

namespace Pelam {

namespace mf = plat::mf;

namespace {

using MfvLock = std::lock_guard<plat::sync::critical_section>;

constexpr uint32_t kMfvSystemMjpgDecoder = 2;  // "mjpg decode" = "ms"
constexpr uint32_t kFirstVideo = mf::mf_source_reader_first_video_stream;

// A rate is stored like a frame size, as two 32-bit halves of one value, so the size getter reads
// it: 30000 over 1001 gives about 29.97. A missing attribute or a zero denominator leaves *rate
// untouched.
bool ReadRate(mf::media_type* type, const mf::guid& key, double* rate) {
  uint32_t n = 0, d = 0;
  if (mf::failed(mf::get_attribute_size(type, key, &n, &d)) || d == 0) return false;
  *rate = double(n) / double(d);
  return true;
}

// Same size, and unless the request's format is 0 the same format and reserved value.
bool MatchesRequest(const VideoCapFormat& c, const VideoCapFormat& request) {
  return c.width == request.width && c.height == request.height &&
         (request.format == 0 || (c.format == request.format && c.reserved == request.reserved));
}

// Bytes of a picture without row padding: at 640 by 480, code 1 gives 460800, 3 gives 614400, 5
// gives 921600 and 9 gives 1228800. An unlisted code gives 0, and DeliverSample then goes by the
// buffer's own length.
uint32_t ExpectedSize(int format, uint32_t w, uint32_t h) {
  switch (format) {
    case 1: case 2: case 11: case 12: return w * h * 3 / 2;
    case 3: case 4: return w * h * 2;
    case 5: case 6: case 7: case 8: return w * h * 3;
    case 9: case 10: return w * h * 4;
    default: return 0;
  }
}

}  // namespace

CMFVideoCapturer::CMFVideoCapturer() { m_state.capturer = this; }

// Both reading modes end first, because their threads use the source, decoders and output released
// below. Init can stop at any step, so pointers are tested before release.
CMFVideoCapturer::~CMFVideoCapturer() {
  Stop();
  m_async.Stop();
  if (m_mediaSource) {
    if (auto* d = dynamic_cast<CMFVideoCapDevice*>(m_device)) {
      if (mf::activate* a = d->TakeActivate()) {
        a->shutdown_object();
        a->release();
      }
    }
    // The readers only disconnect from the source, so shutting it down is left to this line.
    m_mediaSource->shutdown();
    m_mediaSource->release();
    m_mediaSource = nullptr;
  }
  if (m_transform) m_transform->release();
  m_transform = nullptr;
  if (m_outputSample) {
    m_outputSample->remove_all_buffers();
    m_outputSample->release();
  }
  if (m_outputBuffer) m_outputBuffer->release();
  m_outputSample = nullptr;
  m_outputBuffer = nullptr;
  m_inputStreamId = m_outputStreamId = 0;
  m_softwareMjpg = 1;
  m_transformProvidesSamples = 0;
  if (m_mediaType) m_mediaType->release();
  m_mediaType = nullptr;
  if (m_cameraControl) m_cameraControl->Release();
  m_cameraControl = nullptr;
  if (m_device) m_device->Release();
  if (m_allocator) m_allocator->Release();
  if (m_clock) m_clock->Release();
  if (m_module) CModuleManager::Instance().ReleaseMediaFoundation(m_module);
  m_mjpgDecoder.Reset();
  m_output.Disconnect();
}

HRESULT CMFVideoCapturer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapturer::kIID || iid == IVideoOutput::kIID)
    return GetInterface(static_cast<IVideoCapturer*>(this), ppv);
  if (iid == IVideoCapCropping::kIID) return GetInterface(static_cast<IVideoCapCropping*>(this), ppv);
  if (iid == IVideoCapRotation::kIID) return GetInterface(static_cast<IVideoCapRotation*>(this), ppv);
  if ((iid == IVideoCameraPTZF::kIID || iid == IVideoCameraXU::kIID) && m_cameraControl)
    return m_cameraControl->QueryInterface(iid, ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Returns false at the first failure and leaves what it already holds to the destructor. A null
// format leaves the choice to ChooseMediaType.
bool CMFVideoCapturer::Init(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                            IVideoFrameAllocator* allocator) {
  m_module = CModuleManager::Instance().AcquireMediaFoundation();
  if (!m_module || !device || !clock || !allocator) return false;
  if (format) {
    const int c = format->format;
    // Codes 1 to 6, 11 and 13 are the ones MFCapFormatOfType can produce; 0 asks for any format of
    // the given size.
    if (!((c >= 0 && c <= 6) || c == 11 || c == 13) || (format->reserved != 0 && format->reserved != 1)) return false;
  }
  auto* mfDevice = dynamic_cast<CMFVideoCapDevice*>(device);
  if (!mfDevice) return false;
  clock->AddRef();
  m_clock = clock;
  allocator->AddRef();
  m_allocator = allocator;
  device->AddRef();
  m_device = device;

  mf::activate* activate = mfDevice->TakeActivate();
  if (!activate) return false;
  const bool activated = mf::succeeded(activate->activate_object(mf::iid_media_source(),
                                                                 reinterpret_cast<void**>(&m_mediaSource))) &&
                         m_mediaSource;
  activate->detach_object();
  activate->release();
  if (!activated) return false;
  mf::media_type_handler* handler = MFFirstSelectedHandler(m_mediaSource);
  if (!handler) return false;

  mf::media_type* chosen = nullptr;
  bool ok = ChooseMediaType(format, fps, &chosen);
  mf::media_type* type = nullptr;
  if (ok && chosen) {
    mf::media_type* closest = nullptr;
    // A handler that refuses the type may offer a near one, which then replaces it. If it refuses
    // without an offer the chosen type is kept, and set_current_media_type in CreateReader
    // decides.
    if (mf::failed(handler->is_media_type_supported(chosen, &closest)) && closest) {
      m_mediaType = closest;
      chosen->release();
    } else {
      if (closest) closest->release();
      m_mediaType = chosen;
    }
    m_mediaType->add_ref();
    type = m_mediaType;
  } else if (ok) {
    // No type was chosen, so the source's current one is only read. m_mediaType stays null, and
    // CreateReader then sets no type.
    ok = mf::succeeded(handler->get_current_media_type(&type)) && type;
  }
  handler->release();
  if (!ok) return false;
  VideoCapFormat f{};
  double rate = 0;
  ok = MFCapFormatOfType(type, &f) && f.format != 0 && ReadRate(type, mf::mf_mt_frame_rate(), &rate);
  if (ok) {
    m_captureFormat = VideoCapFormat{f.format, f.reserved, f.width, f.height, 0, 0};
    m_frameRate = float(rate);
  }
  if (!ok) {
    type->release();
    return false;
  }

  // Camera controls go to the camera's DirectShow filter when the device was paired with one.
  if (cap::base_filter* filter = mfDevice->BindFilter()) {
    CDSVideoCapExtend::Create(filter, GetUnknown(), &m_cameraControl);
    int fault = 0;
    SehRelease(filter, &fault);
  }

  // 0 selects the system transform, 1 the engine's decoder. The transform is set up only for
  // Motion JPEG, and if that fails the engine's decoder takes over, so Init still succeeds.
  m_softwareMjpg = CModuleManager::Instance().Settings().mjpg_decoder == kMfvSystemMjpgDecoder ? 0 : 1;
  if (m_captureFormat.format == 13 && m_softwareMjpg == 0 && !SetUpSystemDecoder(type)) m_softwareMjpg = 1;
  type->release();
  return true;
}

// Finds the media type that matches the request and comes nearest to the wanted rate, and hands
// back a copy with that rate set. True with a null *out means that the source keeps its current
// type; false means that nothing fits or a step failed.
bool CMFVideoCapturer::ChooseMediaType(const VideoCapFormat* format, float fps, mf::media_type** out) {
  *out = nullptr;
  auto* d = static_cast<CMFVideoCapDevice*>(dynamic_cast<CMFVideoCapDevice*>(m_device));
  VideoCapFormat request{};
  double wanted = fps;
  if (!format) {
    if (!d->HasSpecialFormat()) return true;
    if (Failed(d->EnsureCapabilities())) return false;
    if (d->Capabilities().empty()) return true;
    request = d->Capabilities()[0];
    wanted = request.maxFps;
  } else {
    if (Failed(d->EnsureCapabilities())) return false;
    request = *format;
    const auto& caps = d->Capabilities();
    // The capability list has been filtered, while the loop below walks the unfiltered media
    // types. Without this test a format removed by the settings could still be opened.
    if (std::none_of(caps.begin(), caps.end(), [&](const VideoCapFormat& c) { return MatchesRequest(c, request); }))
      return false;
  }
  mf::media_type* best = nullptr;
  double bestRate = 0;
  for (mf::media_type* candidate : d->MediaTypes()) {
    VideoCapFormat f{};
    if (!MFCapFormatOfType(candidate, &f) || !MatchesRequest(f, request)) continue;
    double lo = 0, hi = 0;
    if (!ReadRate(candidate, mf::mf_mt_frame_rate_range_max(), &hi) ||
        !ReadRate(candidate, mf::mf_mt_frame_rate_range_min(), &lo))
      continue;
    // Clamps the wanted rate into the type's range. With 30 wanted, a range of 5 to 25 gives 25,
    // 50 to 60 gives 50, and 15 to 60 gives 30 itself.
    const double achievable = hi < wanted ? hi : (wanted < lo ? lo : wanted);
    if (!best) {
      best = candidate;
      bestRate = achievable;
      if (std::fabs(bestRate - wanted) <= 0.01) break;
      continue;
    }
    const double before = bestRate;
    if (std::fabs(achievable - wanted) < std::fabs(bestRate - wanted)) {
      best = candidate;
      bestRate = achievable;
    }
    // The test looks at the rate held before this candidate, so the search ends one step after a
    // match within 0.01. Only a strictly closer rate replaces the best, so on a tie the earlier
    // type stays.
    if (std::fabs(before - wanted) <= 0.01) break;
  }
  if (!best) return false;
  auto createType = reinterpret_cast<mf::mf_create_media_type_fn>(m_module->MFCreateMediaType);
  mf::media_type* made = nullptr;
  if (mf::failed(createType(&made)) || !made) return false;
  best->copy_all_items(made);
  // The rate is written in thousandths and the rest is cut off: 30 becomes 30000 over 1000, and
  // 29.97003 becomes 29970 over 1000.
  mf::set_attribute_ratio(made, mf::mf_mt_frame_rate(), uint32_t(std::trunc(bestRate * 1000.0)), 1000);
  *out = made;
  return true;
}

bool CMFVideoCapturer::SetUpSystemDecoder(mf::media_type* inputType) {
  auto enumTransforms = reinterpret_cast<mf::mft_enum_ex_fn>(m_module->MFTEnumEx);
  const mf::register_type_info in{mf::mf_media_type_video(), mf::mf_video_format_fourcc(mf::mf_fourcc('M', 'J', 'P', 'G'))};
  const mf::register_type_info out{mf::mf_media_type_video(), mf::mf_video_format_fourcc(mf::mf_fourcc('Y', 'U', 'Y', '2'))};
  mf::activate** list = nullptr;
  uint32_t count = 0;
  // Only synchronous transforms are asked for, because DecodeBySystem calls process_input and
  // process_output in turn without waiting for transform events.
  if (mf::failed(enumTransforms(mf::mft_category_video_decoder(), mf::mft_enum_flag_syncmft, &in, &out, &list, &count)))
    return false;
  if (count > 0 && mf::failed(list[0]->activate_object(mf::iid_transform(), reinterpret_cast<void**>(&m_transform))))
    m_transform = nullptr;
  for (uint32_t i = 0; i < count; ++i) list[i]->release();
  mf::free_memory(list);
  if (!m_transform) return false;
  const mf::hresult ids = m_transform->get_stream_ids(1, &m_inputStreamId, 1, &m_outputStreamId);
  // A transform with fixed stream numbers answers e_notimpl, and its streams count from 0.
  if (ids == mf::e_notimpl) m_inputStreamId = m_outputStreamId = 0;
  else if (mf::failed(ids)) return false;
  auto createType = reinterpret_cast<mf::mf_create_media_type_fn>(m_module->MFCreateMediaType);
  mf::media_type* outputType = nullptr;
  if (mf::failed(createType(&outputType)) || !outputType) return false;
  const uint32_t w = uint32_t(m_captureFormat.width), h = uint32_t(m_captureFormat.height);
  inputType->copy_all_items(outputType);
  outputType->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_fourcc(mf::mf_fourcc('Y', 'U', 'Y', '2')));
  outputType->set_uint32(mf::mf_mt_all_samples_independent(), 1);
  outputType->set_uint32(mf::mf_mt_sample_size(), w * h * 2);
  bool ok = mf::succeeded(m_transform->set_input_type(m_inputStreamId, inputType, 0)) &&
            mf::succeeded(m_transform->set_output_type(m_outputStreamId, outputType, 0));
  outputType->release();
  mf::input_stream_info inInfo{};
  uint32_t inputSize = 0;
  ok = ok && mf::succeeded(m_transform->get_input_stream_info(m_inputStreamId, &inInfo)) &&
       mf::succeeded(inputType->get_uint32(mf::mf_mt_sample_size(), &inputSize)) && inputSize >= inInfo.size;
  mf::output_stream_info outInfo{};
  ok = ok && mf::succeeded(m_transform->get_output_stream_info(m_outputStreamId, &outInfo));
  // A transform that can supply its own output samples is left to do so. Otherwise one sample with
  // one buffer is made here and reused for each picture.
  if (ok && (outInfo.flags & (mf::mft_output_stream_provides_samples | mf::mft_output_stream_can_provide_samples))) {
    m_transformProvidesSamples = 1;
  } else if (ok) {
    auto createSample = reinterpret_cast<mf::mf_create_sample_fn>(m_module->MFCreateSample);
    auto createBuffer = reinterpret_cast<mf::mf_create_aligned_memory_buffer_fn>(m_module->MFCreateAlignedMemoryBuffer);
    // The buffer function takes the alignment minus one, so 16 is passed as 15; 0 stays 0.
    ok = mf::succeeded(createSample(&m_outputSample)) && m_outputSample &&
         mf::succeeded(createBuffer(outInfo.size, outInfo.alignment ? outInfo.alignment - 1 : 0, &m_outputBuffer)) &&
         m_outputBuffer && mf::succeeded(m_outputSample->add_buffer(m_outputBuffer));
  }
  if (!ok) {
    if (m_transform) m_transform->release();
    m_transform = nullptr;
    if (m_outputSample) m_outputSample->release();
    if (m_outputBuffer) m_outputBuffer->release();
    m_outputSample = nullptr;
    m_outputBuffer = nullptr;
  }
  return ok;
}

mf::source_reader* CMFVideoCapturer::CreateReader(mf::source_reader_callback* callback) {
  auto createAttributes = reinterpret_cast<mf::mf_create_attributes_fn>(m_module->MFCreateAttributes);
  auto createReader =
      reinterpret_cast<mf::mf_create_source_reader_from_media_source_fn>(m_module->MFCreateSourceReaderFromMediaSource);
  mf::attributes* attributes = nullptr;
  if (mf::failed(createAttributes(&attributes, callback ? 3 : 2)) || !attributes) return nullptr;
  // With converters off the reader hands over samples in the camera's own format, so Motion JPEG
  // arrives still compressed for the decoders here.
  attributes->set_uint32(mf::mf_readwrite_disable_converters(), 1);
  // Releasing a reader would otherwise shut the source down as well. Disconnecting keeps
  // m_mediaSource usable for the next reader.
  attributes->set_uint32(mf::mf_source_reader_disconnect_mediasource_on_shutdown(), 1);
  if (callback) attributes->set_unknown(mf::mf_source_reader_async_callback(), callback);
  mf::source_reader* reader = nullptr;
  bool ok = mf::succeeded(createReader(m_mediaSource, attributes, &reader)) && reader;
  attributes->release();
  if (ok && m_mediaType) ok = mf::succeeded(reader->set_current_media_type(kFirstVideo, nullptr, m_mediaType));
  if (!ok && reader) {
    reader->release();
    reader = nullptr;
  }
  return reader;
}

// Returns only after the first read has finished, so a camera that cannot deliver is reported
// here. While m_state.reader is set a further call changes nothing, even if the thread has since
// ended on a failed read; Stop clears it.
HRESULT CMFVideoCapturer::Start() {
  if (m_state.reader) return PELAM_OK;
  mf::source_reader* reader = CreateReader(nullptr);
  if (!reader) return PELAM_E_FAIL;
  m_state.reader = reader;
  plat::sync::event startEvent(false, false);
  m_state.startEvent = &startEvent;
  m_state.waiting = 1;
  {
    MfvLock g(m_state.lock);
    m_state.stop = 0;
  }
  // The event is still set from an earlier run. Left so, it would end the flush loop in Stop
  // before the thread is done.
  m_state.ended.reset();
  if (!start_thread(&m_state.thread, &CMFVideoCapturer::CaptureThread, &m_state, "mf capture")) {
    m_state.startEvent = nullptr;
    reader->release();
    m_state.reader = nullptr;
    return PELAM_E_FAIL;
  }
  startEvent.wait(plat::sync::kInfinite);
  m_state.startEvent = nullptr;
  if (mf::failed(m_state.firstResult)) {
    // A failed first read makes the thread leave its loop by itself, so joining is enough and no
    // flush is needed.
    m_state.thread.Join();
    m_state.reader->release();
    m_state.reader = nullptr;
    return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

void CMFVideoCapturer::CaptureThread(void* arg) {
  auto* state = static_cast<ReaderState*>(arg);
  for (;;) {
    uint32_t actual = 0, flags = 0;
    int64_t time = 0;
    mf::sample* sample = nullptr;
    const mf::hresult hr = state->reader->read_sample(kFirstVideo, 0, &actual, &flags, &time, &sample);
    if (state->waiting) {
      state->waiting = 0;
      state->firstResult = hr;
      state->startEvent->set();
    }
    if (mf::failed(hr)) break;
    if (sample) {
      state->capturer->DeliverSample(sample);
      sample->release();
    }
    MfvLock g(state->lock);
    if (state->stop) break;
  }
  state->ended.set();
}

// Must not be called on the capture thread, since it waits for that thread to end. The reader is
// released only after the join, because the loop uses it without taking the lock.
HRESULT CMFVideoCapturer::Stop() {
  if (!m_state.reader) return PELAM_OK;
  {
    MfvLock g(m_state.lock);
    m_state.stop = 1;
  }
  // A flush cancels only a read that is pending: one the thread enters just after it (past its
  // look at the stop flag) would wait for its sample, a whole frame interval of a slow camera.
  // So the flush is repeated until the thread has ended.
  m_state.reader->flush(kFirstVideo);
  while (!m_state.ended.is_set()) {
    m_state.ended.wait(20);
    if (!m_state.ended.is_set()) m_state.reader->flush(kFirstVideo);
  }
  m_state.thread.Join();
  m_state.reader->release();
  m_state.reader = nullptr;
  return PELAM_OK;
}

HRESULT CMFVideoCapturer::StartAsync() { return m_async.Start() ? PELAM_OK : PELAM_E_FAIL; }
HRESULT CMFVideoCapturer::StopAsync() {
  m_async.Stop();
  return PELAM_OK;
}

HRESULT CMFVideoCapturer::GetFormat(VideoCapFormat* format, float* fps) {
  if (!format && !fps) return PELAM_E_INVALIDARG;
  if (format) {
    *format = m_captureFormat;
    if (format->format == 13) format->format = 1;
  }
  if (fps) *fps = m_frameRate;
  return PELAM_OK;
}

HRESULT CMFVideoCapturer::GetDevice(IVideoCapDevice** device) {
  if (!device) return PELAM_E_INVALIDARG;
  m_device->AddRef();
  *device = m_device;
  return PELAM_OK;
}

// DeliverSample holds the same lock while it crops and delivers, so a new mode takes effect
// between two pictures, not within one.
HRESULT CMFVideoCapturer::SetMode(uint32_t mode) {
  MfvLock g(m_output.Lock());
  m_cropping.SetMode(mode);
  return PELAM_OK;
}
HRESULT CMFVideoCapturer::GetMode(uint32_t* mode) {
  if (!mode) return PELAM_E_INVALIDARG;
  MfvLock g(m_output.Lock());
  *mode = m_cropping.GetMode();
  return PELAM_OK;
}
HRESULT CMFVideoCapturer::SetRotation(uint32_t mode) {
  MfvLock g(m_output.Lock());
  m_rotation.SetRotation(mode >= 1 && mode <= 3 ? mode : 0);
  return PELAM_OK;
}
HRESULT CMFVideoCapturer::GetRotation(uint32_t* mode) {
  if (!mode) return PELAM_E_INVALIDARG;
  MfvLock g(m_output.Lock());
  *mode = m_rotation.GetRotation();
  return PELAM_OK;
}

// Treats each Motion JPEG picture as a stream of its own: begin, one input, one output, end,
// drain. Returns a buffer that the caller must release, or null when the input, output or drain
// fails.
mf::media_buffer* CMFVideoCapturer::DecodeBySystem(mf::sample* sample) {
  m_transform->process_message(mf::mft_message_notify_begin_streaming, 0);
  if (mf::failed(m_transform->process_input(m_inputStreamId, sample, 0))) return nullptr;
  mf::output_data_buffer out{};
  out.stream_id = m_outputStreamId;
  out.out_sample = m_transformProvidesSamples ? nullptr : m_outputSample;
  uint32_t status = 0;
  mf::hresult hr = m_transform->process_output(0, 1, &out, &status);
  if (out.events) out.events->release();
  m_transform->process_message(mf::mft_message_notify_end_of_stream, 0);
  m_transform->process_message(mf::mft_message_command_drain, 0);
  if (mf::succeeded(hr)) {
    mf::output_data_buffer drain{};
    drain.stream_id = m_outputStreamId;
    drain.out_sample = m_transformProvidesSamples ? nullptr : m_outputSample;
    const mf::hresult second = m_transform->process_output(0, 1, &drain, &status);
    if (drain.events) drain.events->release();
    if (m_transformProvidesSamples && drain.out_sample) drain.out_sample->release();
    // After a drain, need_more_input is the normal sign that nothing is left. Any other failure
    // drops the picture already decoded.
    if (mf::failed(second) && second != mf::mf_e_transform_need_more_input) hr = second;
  }
  mf::media_buffer* buffer = nullptr;
  if (mf::succeeded(hr) && out.out_sample) out.out_sample->convert_to_contiguous_buffer(&buffer);
  if (m_transformProvidesSamples && out.out_sample) out.out_sample->release();
  return buffer;
}

// Runs on the capture thread or in the reader's callback. When a buffer, an allocation or the
// decoding fails, the picture is dropped and reading goes on. The sample stays the caller's.
void CMFVideoCapturer::DeliverSample(mf::sample* sample) {
  VideoFormat picture{uint32_t(m_captureFormat.format), uint32_t(m_captureFormat.reserved),
                      uint32_t(m_captureFormat.width), uint32_t(m_captureFormat.height)};
  const uint32_t w = picture.width, h = picture.height;
  mf::media_buffer* buffer = nullptr;
  if (picture.format == 13 && m_softwareMjpg == 0) {
    buffer = DecodeBySystem(sample);
    picture.format = 3;
  } else if (mf::failed(sample->convert_to_contiguous_buffer(&buffer))) {
    buffer = nullptr;
  }
  if (!buffer) return;
  IVideoFrame* frame = nullptr;
  bool ok = false;
  if (picture.format == 13) {
    uint8_t* src = nullptr;
    uint32_t length = 0;
    // The decoder gets room for three bytes per pixel, though the I420 result takes half of that:
    // at 1280 by 720, 2764800 bytes are allotted and the length is then cut to 1382400.
    if (Succeeded(m_allocator->Alloc(w * h * 3, &frame)) && frame && mf::succeeded(buffer->lock(&src, nullptr, &length))) {
      frame->SetLength(w * h * 3);
      uint8_t* dst = nullptr;
      frame->GetData(&dst);
      ok = m_mjpgDecoder.Decode(src, length, int(w), int(h), dst, w * h * 3);
      buffer->unlock();
      if (ok) {
        picture.format = 1;
        frame->SetLength(w * h * 3 / 2);
      }
    }
  } else {
    const uint32_t expected = ExpectedSize(int(picture.format), w, h);
    mf::buffer_2d* b2 = nullptr;
    if (mf::succeeded(buffer->query_interface(mf::iid_2d_buffer(), reinterpret_cast<void**>(&b2))) && b2) {
      uint32_t contiguous = 0;
      b2->get_contiguous_length(&contiguous);
      // The frame takes the larger of the two sizes. If 460800 bytes are expected and the buffer
      // holds 460000, the last 800 are set to zero instead of showing whatever the memory held.
      const uint32_t size = std::max(expected, contiguous);
      uint8_t* dst = nullptr;
      if (Succeeded(m_allocator->Alloc(size, &frame)) && frame) {
        frame->GetData(&dst);
        ok = mf::succeeded(b2->contiguous_copy_to(dst, size));
        if (ok) {
          std::memset(dst + contiguous, 0, size - contiguous);
          frame->SetLength(size);
        }
      }
      b2->release();
    } else {
      uint8_t* src = nullptr;
      uint32_t length = 0;
      if (mf::succeeded(buffer->lock(&src, nullptr, &length))) {
        const uint32_t size = std::max(expected, length);
        if (Succeeded(m_allocator->Alloc(size, &frame)) && frame) {
          uint8_t* dst = nullptr;
          frame->GetData(&dst);
          std::memcpy(dst, src, length);
          std::memset(dst + length, 0, size - length);
          frame->SetLength(size);
          ok = true;
        }
        buffer->unlock();
      }
    }
  }
  buffer->release();
  if (!ok) {
    if (frame) frame->Release();
    return;
  }
  frame->SetFormat(&picture);
  const PelamRect whole{0, 0, 0, 0};
  frame->SetRect(&whole);
  {
    // One lock spans cropping, rotation and delivery, so the setters cannot fall between them.
    // Cropping comes first and works on the picture as the camera laid it out. The time is read at
    // delivery; the sample's own timestamp is not used.
    MfvLock g(m_output.Lock());
    m_cropping.Apply(frame);
    m_rotation.Apply(frame);
    const VideoFrameExtraInfo info{m_frameRate, 0};
    m_output.Deliver(frame, m_clock->GetTime(), &info);
  }
  frame->Release();
}

// ---- the asynchronous reader ----

CMFVideoCapturer::CMFSourceReaderAsync::~CMFSourceReaderAsync() { Stop(); }

// No reference is counted: the object is a member of the capturer and lives exactly as long, so
// add_ref and release return a fixed 1.
mf::hresult CMFVideoCapturer::CMFSourceReaderAsync::query_interface(const mf::guid& iid, void** out) {
  if (!out) return mf::e_pointer;
  if (iid == mf::iid_unknown() || iid == mf::iid_source_reader_callback()) {
    *out = static_cast<mf::source_reader_callback*>(this);
    return mf::s_ok;
  }
  *out = nullptr;
  return mf::e_nointerface;
}

bool CMFVideoCapturer::CMFSourceReaderAsync::Start() {
  if (m_reader) return true;
  mf::source_reader* reader = m_capturer->CreateReader(this);
  if (!reader) return false;
  plat::sync::event startEvent(false, false);
  {
    MfvLock g(m_lock);
    m_reader = reader;
    m_startEvent = &startEvent;
    m_waiting = 1;
    m_stopping = false;
  }
  // In asynchronous mode the output pointers must be null, as the result arrives in
  // on_read_sample. This request starts the chain that each good callback continues.
  if (mf::failed(reader->read_sample(kFirstVideo, 0, nullptr, nullptr, nullptr, nullptr))) {
    MfvLock g(m_lock);
    m_startEvent = nullptr;
    m_reader = nullptr;
    reader->release();
    return false;
  }
  startEvent.wait(plat::sync::kInfinite);
  HRESULT first;
  {
    // The callback sets the event while holding this lock, so once the lock is won here it has
    // finished with the local event, which may then go out of scope.
    MfvLock g(m_lock);
    m_startEvent = nullptr;
    first = m_firstResult;
  }
  if (mf::failed(first)) {
    Stop();
    return false;
  }
  return true;
}

void CMFVideoCapturer::CMFSourceReaderAsync::Stop() {
  mf::source_reader* reader;
  {
    MfvLock g(m_lock);
    reader = m_reader;
    if (!reader) return;
    // From here on no callback asks for another read, so the flush below has only the last request
    // to cancel.
    m_stopping = true;
  }
  plat::sync::event flushed(false, false);
  {
    MfvLock g(m_lock);
    m_flushEvent = &flushed;
  }
  // The wait is for on_flush, which takes m_lock, so the lock must not be held here. If the flush
  // is refused, the wait is skipped, as it could last forever.
  if (mf::succeeded(reader->flush(kFirstVideo))) flushed.wait(plat::sync::kInfinite);
  {
    MfvLock g(m_lock);
    m_flushEvent = nullptr;
    m_reader = nullptr;
  }
  reader->release();
}

mf::hresult CMFVideoCapturer::CMFSourceReaderAsync::on_read_sample(mf::hresult status, uint32_t, uint32_t, int64_t,
                                                                  mf::sample* sample) {
  {
    MfvLock g(m_lock);
    if (m_waiting) {
      m_waiting = 0;
      m_firstResult = status;
      if (m_startEvent) m_startEvent->set();
    }
  }
  // A failed read ends the chain: no further sample is asked for, and m_reader stays set until
  // Stop releases it.
  if (mf::failed(status)) return 0;
  if (sample) m_capturer->DeliverSample(sample);
  // The lock is free during delivery, so Stop can set its flag meanwhile. Asking for the next read
  // under the lock means that it comes before the flag is set or not at all.
  MfvLock g(m_lock);
  if (!m_stopping && m_reader) m_reader->read_sample(kFirstVideo, 0, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

mf::hresult CMFVideoCapturer::CMFSourceReaderAsync::on_flush(uint32_t) {
  MfvLock g(m_lock);
  if (m_flushEvent) m_flushEvent->set();
  return 0;
}

HRESULT CreateMFVideoCapturer(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                              IVideoFrameAllocator* allocator, IVideoCapturer** out) {
  if (!out) return PELAM_E_INVALIDARG;
  return CreateInstance<CMFVideoCapturer>(IVideoCapturer::kIID, reinterpret_cast<void**>(out),
                                          [&](CMFVideoCapturer* c) { return c->Init(device, format, fps, clock, allocator); });
}

}  // namespace Pelam
