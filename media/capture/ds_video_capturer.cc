/*
 * Builds and runs the DirectShow graph that captures from one camera and passes each picture on as
 * an engine video frame. Init does the building: it adds the camera's filter, sets the media type,
 * adds the grabber and a null renderer, and connects them. Start and Stop then drive the graph
 * through the media control. While it runs, the grabber calls OnSample, and Deliver wraps the
 * picture, crops and rotates it, and sends it to m_output. The output's lock is shared by delivery
 * and the crop and rotation setters. The graph has to stop before anything the callback uses is
 * released.
 */
#include "media/capture/ds_video_capturer.h"

#include <cstdlib>
#include <mutex>

#include "media/capture/ds_guarded.h"
#include "media/capture/ds_video_caps.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"

namespace Pelam {

namespace {

using DsvLock = std::lock_guard<plat::sync::critical_section>;

// Any other setting puts the engine's own transformer and null renderer into the graph.
constexpr uint32_t kDsvSystemMjpgDecoder = 2;  // "mjpg decode" = "ms"

// One row of the tables that translate a subtype into a capture format code. The bits are an
// average per pixel over all planes, so 4:2:0 layouts count 12.
struct DsvSubtypeCode {
  const cap::guid* subtype;
  int code;
  int bits;
};

}  // namespace

// ---- the graph ----

CDSGraph::~CDSGraph() { ReleaseGraph(); }

// A failure part way leaves the earlier pointers set; ReleaseGraph, run by the destructor, gives
// them back.
bool CDSGraph::CreateGraph() {
  if (cap::failed(cap::co_create_instance(cap::clsid_filter_graph, nullptr, cap::clsctx_inproc_server,
                                          cap::iid_graph_builder, reinterpret_cast<void**>(&m_graphBuilder))))
    return false;
  if (cap::failed(cap::co_create_instance(cap::clsid_capture_graph_builder2, nullptr, cap::clsctx_inproc_server,
                                          cap::iid_capture_graph_builder2,
                                          reinterpret_cast<void**>(&m_captureBuilder))))
    return false;
  // The capture builder needs the graph attached before it can search or render in it, as Init
  // does later.
  if (cap::failed(m_captureBuilder->set_filtergraph(m_graphBuilder))) return false;
  return cap::succeeded(
      m_graphBuilder->query_interface(cap::iid_media_control, reinterpret_cast<void**>(&m_mediaControl)));
}

// Stops the graph before dropping its interfaces. The pointers are cleared because this runs twice
// in a capturer's life: from its own destructor and again from ~CDSGraph.
void CDSGraph::ReleaseGraph() {
  int fault = 0;
  if (m_mediaControl) {
    m_mediaControl->stop();
    SehRelease(m_mediaControl, &fault);
    m_mediaControl = nullptr;
  }
  SehRelease(m_captureBuilder, &fault);
  m_captureBuilder = nullptr;
  SehRelease(m_graphBuilder, &fault);
  m_graphBuilder = nullptr;
}

// ---- the capturer ----

CDSVideoCapturer::~CDSVideoCapturer() {
  // Init can fail at many points, so members may still be null here. The camera control goes
  // first: it is aggregated with this object as its outer unknown and must not outlive it.
  int fault = 0;
  if (m_cameraControl) m_cameraControl->Release();
  m_cameraControl = nullptr;
  if (m_crossbar.crossbar) SehRelease(m_crossbar.crossbar, &fault);
  m_crossbar.crossbar = nullptr;
  m_crossbar.routableInputs.clear();
  m_crossbar.outputIndex = -1;
  // The graph stops before the grabber goes, so no picture arrives at a half-destroyed capturer.
  if (m_mediaControl) m_mediaControl->stop();
  // The allocator and the clock are released further down, after the graph, because Deliver uses
  // both for as long as pictures can arrive.
  SehRelease(m_grabber, &fault);
  m_grabber = nullptr;
  ReleaseGraph();
  if (m_device) m_device->Release();
  if (m_allocator) m_allocator->Release();
  if (m_clock) m_clock->Release();
  m_output.Disconnect();
}

HRESULT CDSVideoCapturer::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapturer::kIID || iid == IVideoOutput::kIID)
    return GetInterface(static_cast<IVideoCapturer*>(this), ppv);
  if (iid == IVideoCapCropping::kIID) return GetInterface(static_cast<IVideoCapCropping*>(this), ppv);
  if (iid == IVideoCapRotation::kIID) return GetInterface(static_cast<IVideoCapRotation*>(this), ppv);
  // The crossbar interface is offered only when Init found a crossbar, so a caller can learn from
  // this query whether the camera has one.
  if (iid == IVideoCrossBar::kIID) {
    if (!m_crossbar.Found()) {
      *ppv = nullptr;
      return PELAM_E_NOINTERFACE;
    }
    return GetInterface(static_cast<IVideoCrossBar*>(this), ppv);
  }
  // These requests go to the aggregated control object. Before it exists they fall through to the
  // base class.
  if ((iid == IVideoCameraPTZF::kIID || iid == IVideoCameraXU::kIID) && m_cameraControl)
    return m_cameraControl->QueryInterface(iid, ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Meant to run once on a new object, since it overwrites its members without releasing earlier
// values. It returns false as soon as a step fails and leaves what it has already stored to the
// destructor.
bool CDSVideoCapturer::Init(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                            IVideoFrameAllocator* allocator) {
  if (!device || !clock || !allocator) return false;
  // The accepted codes are the ones the switch further down handles, so its default branch is not
  // reached.
  if (format) {
    const int c = format->format;
    if (!((c >= 0 && c <= 6) || c == 11 || c == 13) || (format->reserved != 0 && format->reserved != 1)) return false;
  }
  // Only this module's own device class will do, because the graph needs its filter, media types
  // and capabilities. The test comes before any reference is taken.
  auto* ds = dynamic_cast<CDSVideoCapDevice*>(device);
  if (!ds) return false;
  clock->AddRef();
  m_clock = clock;
  allocator->AddRef();
  m_allocator = allocator;
  device->AddRef();
  m_device = device;

  // Read once, because three later choices must agree on it: the transformer, the subtype accepted
  // for Motion JPEG, and the kind of renderer.
  const bool ownDecoding = CModuleManager::Instance().Settings().mjpg_decoder != kDsvSystemMjpgDecoder;
  if (!CreateGraph()) return false;

  int fault = 0;
  cap::base_filter* filter = ds->BindFilter();
  if (!filter) return false;
  // Holds the filter for the rest of Init, which still needs it for rendering, the crossbar and
  // the camera controls.
  const SehFilterHold holdFilter{filter};
  if (cap::failed(SehAddFilter(m_graphBuilder, filter, ds->CapFriendlyName().c_str(), &fault)) || fault) return false;

  // The media type: set on the capture pin, which then starts the stream.
  if (cap::failed(ds->EnsureCapabilities())) return false;
  // The lists used here are filled by EnsureCapabilities above. When a type is chosen its format
  // block belongs to this function, so both paths below free it.
  CapMediaTypeChoice choice;
  if (!ChooseCaptureMediaType(ds->MediaTypes(), ds->Capabilities(), ds->HasSpecialFormat(), ds->GetDeviceKind(filter),
                              format, fps, &choice))
    return false;
  // Stays null when no type was chosen, and rendering then starts from the filter instead of a
  // pin. PinHold keeps the address of the pointer, so it sees the value assigned later.
  cap::pin* startPin = nullptr;
  struct PinHold {
    cap::pin** p;
    ~PinHold() {
      int ignored = 0;
      SehRelease(*p, &ignored);
    }
  } holdPin{&startPin};
  if (choice.chosen) {
    cap::am_stream_config* config = nullptr;
    cap::hresult hr = SehFindStreamConfig(m_captureBuilder, cap::mediatype_video, filter, &config, &fault);
    if (cap::failed(hr) || fault || !config) {
      cap::free_media_type(&choice.type);
      return false;
    }
    // The type is freed before the result is tested, so success and failure share one release. The
    // pin is queried from the same object that took the format, which makes rendering start at the
    // pin just configured.
    hr = config->set_format(&choice.type);
    cap::free_media_type(&choice.type);
    if (cap::succeeded(hr)) hr = config->query_interface(cap::iid_pin, reinterpret_cast<void**>(&startPin));
    SehRelease(config, &fault);
    if (cap::failed(hr)) return false;
  }

  cap::base_filter* transformer = nullptr;
  // Like PinHold, it watches a pointer that is still null when the holder is made, and drops this
  // function's reference on every way out.
  struct FilterPtrHold {
    cap::base_filter** p;
    ~FilterPtrHold() {
      int ignored = 0;
      SehRelease(*p, &ignored);
    }
  } holdTransformer{&transformer};
  if (ownDecoding && cap::failed(CreateTeskVideoTransformer(m_graphBuilder, &transformer))) return false;

  cap::base_filter* grabberFilter = nullptr;
  FilterPtrHold holdGrabber{&grabberFilter};
  if (cap::failed(CreateTeskVideoSampleGrabber(m_graphBuilder, &grabberFilter))) return false;
  if (cap::failed(grabberFilter->query_interface(IID_ITeskVideoSampleGrabber, reinterpret_cast<void**>(&m_grabber))))
    return false;
  // Uncompressed layouts only. Motion JPEG is absent because the grabber should receive decoded
  // pictures.
  static const cap::guid kAny[] = {cap::mediasubtype_rgb24, cap::mediasubtype_i420, cap::mediasubtype_yv12,
                                   cap::mediasubtype_yuy2,  cap::mediasubtype_uyvy, cap::mediasubtype_nv12};
  if (!format) {
    m_grabber->SetAcceptedFormats(0, 0, kAny, 6);
  } else {
    const int w = format->width, h = format->height;
    // Heights are passed as positive except for code 5, top-down RGB24, whose negative height
    // matches the one ChooseCaptureMediaType writes into the media type.
    switch (format->format) {
      case 0: m_grabber->SetAcceptedFormats(w, h, kAny, 6); break;
      case 1: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_i420, 1); break;
      case 2: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_yv12, 1); break;
      case 3: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_yuy2, 1); break;
      case 4: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_uyvy, 1); break;
      case 11: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_nv12, 1); break;
      case 5: m_grabber->SetAcceptedFormats(w, -h, &cap::mediasubtype_rgb24, 1); break;
      case 6: m_grabber->SetAcceptedFormats(w, h, &cap::mediasubtype_rgb24, 1); break;
      // A Motion JPEG request accepts the decoder's output: I420 from the engine's transformer,
      // RGB24 otherwise.
      case 13:
        m_grabber->SetAcceptedFormats(w, h, ownDecoding ? &cap::mediasubtype_i420 : &cap::mediasubtype_rgb24, 1);
        break;
      default: break;
    }
  }
  m_grabber->SetFrameAllocator(m_allocator);
  // The grabber gets a plain pointer to this object, without a reference, so the destructor must
  // stop the graph before the object goes.
  m_grabber->SetCallback(&CDSVideoCapturer::OnSample, this);

  cap::base_filter* renderer = nullptr;
  FilterPtrHold holdRenderer{&renderer};
  if (ownDecoding) {
    if (cap::failed(CreateTeskNullVideoRenderer(m_graphBuilder, &renderer))) return false;
  } else {
    if (cap::failed(cap::co_create_instance(cap::clsid_null_renderer, nullptr, cap::clsctx_inproc_server,
                                            cap::iid_base_filter, reinterpret_cast<void**>(&renderer))))
      return false;
    if (cap::failed(SehAddFilter(m_graphBuilder, renderer, u"NULL Renderer", &fault)) || fault) return false;
  }

  // A start pin already identifies the stream, so category and media type are null with it.
  // Without one, the builder picks the filter's video capture pin by those two values.
  const cap::hresult rendered =
      startPin ? SehRenderStream(m_captureBuilder, nullptr, nullptr, startPin, grabberFilter, renderer, &fault)
               : SehRenderStream(m_captureBuilder, &cap::pin_category_capture, &cap::mediatype_video, filter,
                                 grabberFilter, renderer, &fault);
  if (cap::failed(rendered) || fault) return false;

  // Follows rendering, because the capture graph builder may add a crossbar upstream of the
  // camera's filter while it connects. Not finding one does not fail Init.
  m_crossbar.Discover(filter);
  if (cap::failed(CDSVideoCapExtend::Create(filter, GetUnknown(), &m_cameraControl))) return false;

  // The decoder is prepared here, once the graph is connected, rather than during the first
  // picture.
  if (ownDecoding) {
    ITeskVideoTransformer* t = nullptr;
    if (cap::failed(transformer->query_interface(IID_ITeskVideoTransformer, reinterpret_cast<void**>(&t)))) return false;
    t->PrepareDecoder();
    t->release();
  }
  return true;
}

// Needs a successful Init, as m_mediaControl is used without a test. A failed run is followed by a
// stop, because some filters may already have started.
HRESULT CDSVideoCapturer::Start() {
  if (cap::failed(m_mediaControl->run())) {
    Stop();
    return PELAM_E_FAIL;
  }
  return PELAM_OK;
}

HRESULT CDSVideoCapturer::Stop() {
  m_mediaControl->stop();
  return PELAM_OK;
}

// Either pointer may be null, but not both. The answer is what reaches the grabber, not what was
// requested, so a Motion JPEG camera normally reports the decoded layout.
HRESULT CDSVideoCapturer::GetFormat(VideoCapFormat* format, float* fps) {
  if (!format && !fps) return PELAM_E_INVALIDARG;
  int w = 0, h = 0;
  int64_t interval = 0;
  cap::guid subtype{};
  if (!m_grabber || cap::failed(m_grabber->GetCurrentFormat(&w, &h, &interval, &subtype))) return PELAM_E_FAIL;
  // An unknown interval of 0 is reported as about 30 fps, the same fallback Deliver uses.
  const float rate = 10000000.0f / float(interval ? interval : 333333);
  if (fps) *fps = rate;
  if (format) {
    format->width = w;
    format->height = std::abs(h);
    // The height is returned as a positive number, so for RGB24 the row order survives only in the
    // code: 5 for top-down, 6 for bottom-up. A subtype missing from the table leaves the caller's
    // format and reserved fields unchanged.
    const DsvSubtypeCode codes[] = {{&cap::mediasubtype_rgb24, h < 0 ? 5 : 6, 24}, {&cap::mediasubtype_i420, 1, 12},
                                    {&cap::mediasubtype_yv12, 2, 12},  {&cap::mediasubtype_yuy2, 3, 16},
                                    {&cap::mediasubtype_uyvy, 4, 16},  {&cap::mediasubtype_mjpg, 13, 24},
                                    {&cap::mediasubtype_nv12, 11, 12}};
    for (const auto& c : codes) {
      if (*c.subtype == subtype) {
        format->format = c.code;
        format->reserved = 0;
      }
    }
  }
  return PELAM_OK;
}

HRESULT CDSVideoCapturer::GetDevice(IVideoCapDevice** device) {
  if (!device) return PELAM_E_INVALIDARG;
  // The caller receives its own reference and has to release it.
  m_device->AddRef();
  *device = m_device;
  return PELAM_OK;
}

HRESULT CDSVideoCapturer::GetInputName(unsigned index, char* buffer, int* length) {
  return m_crossbar.GetInputName(index, buffer, length);
}
HRESULT CDSVideoCapturer::GetOutputName(unsigned index, char* buffer, int* length) {
  return m_crossbar.GetOutputName(index, buffer, length);
}
HRESULT CDSVideoCapturer::SelectInput(unsigned index, int reserved) { return m_crossbar.SelectInput(index, reserved); }
HRESULT CDSVideoCapturer::GetSelectedInput(int* index, int* reserved) {
  return m_crossbar.GetSelectedInput(index, reserved);
}

HRESULT CDSVideoCapturer::SetMode(uint32_t mode) {
  // Deliver crops under this same lock, so a new mode takes effect between two pictures and not in
  // the middle of one.
  DsvLock g(m_output.Lock());
  m_cropping.SetMode(mode);  // marks the crop for recomputing
  return PELAM_OK;
}
HRESULT CDSVideoCapturer::GetMode(uint32_t* mode) {
  if (!mode) return PELAM_E_INVALIDARG;
  DsvLock g(m_output.Lock());
  *mode = m_cropping.GetMode();
  return PELAM_OK;
}
HRESULT CDSVideoCapturer::SetRotation(uint32_t mode) {
  DsvLock g(m_output.Lock());
  // Values outside 1 to 3 become 0, so a mode of 4 is stored as 0 and the call still succeeds.
  m_rotation.SetRotation(mode >= 1 && mode <= 3 ? mode : 0);
  return PELAM_OK;
}
HRESULT CDSVideoCapturer::GetRotation(uint32_t* mode) {
  if (!mode) return PELAM_E_INVALIDARG;
  DsvLock g(m_output.Lock());
  *mode = m_rotation.GetRotation();
  return PELAM_OK;
}

// The context is the capturer that Init registered with SetCallback.
void CDSVideoCapturer::OnSample(VideoGrabberSample* sample) {
  static_cast<CDSVideoCapturer*>(sample->context)->Deliver(sample);
}

// Checks the picture, obtains a frame for it, describes it, then crops, rotates and delivers it. A
// picture that fails a check is dropped silently, since the streaming thread has no caller to
// tell.
void CDSVideoCapturer::Deliver(VideoGrabberSample* s) {
  const DsvSubtypeCode codes[] = {{&cap::mediasubtype_rgb24, s->height < 0 ? 5 : 6, 24}, {&cap::mediasubtype_i420, 1, 12},
                                  {&cap::mediasubtype_yv12, 2, 12},    {&cap::mediasubtype_yuy2, 3, 16},
                                  {&cap::mediasubtype_uyvy, 4, 16},    {&cap::mediasubtype_nv12, 11, 12}};
  const DsvSubtypeCode* code = nullptr;
  for (const auto& c : codes)
    if (*c.subtype == s->subtype) code = &c;
  // Motion JPEG is not in this table, so a picture still compressed ends here.
  if (!code) return;
  const int64_t height = std::abs(int64_t(s->height));
  // A lower bound without row padding: 640x480 in I420 needs 640 * 480 * 12 / 8 = 460800 bytes.
  // Longer buffers pass. The 64-bit arithmetic keeps large sizes from overflowing.
  if (s->length < 0 || int64_t(s->length) < int64_t(s->width) * height * code->bits / 8) return;
  IVideoFrame* frame = nullptr;
  // For kind 1 the pointer is already an engine frame, and the added reference balances the
  // Release at the end. For other kinds it is raw bytes, copied into a frame from the allocator.
  if (s->kind == 1) {
    frame = static_cast<IVideoFrame*>(s->frameOrData);
    frame->AddRef();
  } else {
    if (m_allocator->Alloc(uint32_t(s->length), &frame) < 0 || !frame) return;
    uint8_t* data = nullptr;
    frame->GetData(&data);
    std::memcpy(data, s->frameOrData, size_t(s->length));
  }
  frame->SetLength(uint32_t(s->length));
  // The height is positive here; a top-down RGB24 picture is told apart by its code alone.
  const VideoFormat f{uint32_t(code->code), 0, uint32_t(s->width), uint32_t(height)};
  frame->SetFormat(&f);
  const PelamRect whole{0, 0, 0, 0};
  frame->SetRect(&whole);
  {
    // Held through delivery, so the crop and rotation setters wait until m_output.Deliver returns.
    // Cropping comes before rotation and therefore works on the picture as the camera delivered
    // it.
    DsvLock g(m_output.Lock());
    m_cropping.Apply(frame);
    m_rotation.Apply(frame);
    const VideoFrameExtraInfo info{10000000.0f / float(s->avgTimePerFrame ? s->avgTimePerFrame : 333333), 0};
    // The time is read from the engine's clock at delivery; no time stamp of the sample is used.
    m_output.Deliver(frame, m_clock->GetTime(), &info);
  }
  // Gives up this function's reference, so a consumer that keeps the frame needs one of its own.
  frame->Release();
}

HRESULT CreateDSVideoCapturer(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                              IVideoFrameAllocator* allocator, IVideoCapturer** out) {
  if (!out) return PELAM_E_INVALIDARG;
  // Init runs inside this call, which is why the lambda may capture the arguments by reference.
  return CreateInstance<CDSVideoCapturer>(
      IVideoCapturer::kIID, reinterpret_cast<void**>(out),
      [&](CDSVideoCapturer* c) { return c->Init(device, format, fps, clock, allocator); });
}

}  // namespace Pelam
