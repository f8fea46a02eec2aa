#include "media/capture/ds_filters.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace Pelam {

namespace {

template <class T>
cap::hresult DsfHand(T* face, void** out) {
  *out = face;
  face->add_ref();
  return cap::s_ok;
}

// Where the buffer pointer of the sample property record ends: callers that pass at least that
// many bytes speak about the buffer.
constexpr uint32_t kDsfBufferFieldEnd =
    offsetof(cap::am_sample2_properties, buffer) + sizeof(cap::am_sample2_properties::buffer);

template <class Filter>
cap::hresult DsfCreate(cap::filter_graph* graph, const char16_t* name, cap::base_filter** out) {
  if (!out) return cap::e_pointer;
  *out = nullptr;
  auto* filter = new (std::nothrow) Filter();
  if (!filter) return cap::e_outofmemory;
  cap::base_filter* face = nullptr;
  cap::hresult hr = filter->query_interface(cap::iid_base_filter, reinterpret_cast<void**>(&face));
  filter->release();
  if (cap::failed(hr)) return hr;
  if (graph) {
    hr = graph->add_filter(face, name);
    if (cap::failed(hr)) {
      face->release();
      return hr;
    }
  }
  *out = face;
  return cap::s_ok;
}

}  // namespace

// ---- frame-backed sample ----

CGrabberMediaSample::CGrabberMediaSample(CGrabberMediaSampleAllocator* owner, int32_t size)
    : sample_base(owner, nullptr, size) {}
CGrabberMediaSample::~CGrabberMediaSample() { ClearFrame(); }
cap::hresult CGrabberMediaSample::query_interface(const cap::guid& iid, void** out) {
  if (!out) return cap::e_pointer;
  if (iid == IID_IVideoFrameHolder) return DsfHand(static_cast<IVideoFrameHolder*>(this), out);
  return sample_base::query_interface(iid, out);
}
cap::hresult CGrabberMediaSample::get_pointer(uint8_t** buffer) {
  if (!buffer) return cap::e_pointer;
  uint8_t* data = nullptr;
  if (!m_frame || m_frame->GetData(&data) < 0 || !data) return cap::e_fail;
  *buffer = data;
  return cap::s_ok;
}
cap::hresult CGrabberMediaSample::get_properties(uint32_t size, uint8_t* properties) {
  const cap::hresult hr = sample_base::get_properties(size, properties);
  if (cap::succeeded(hr) && size >= kDsfBufferFieldEnd) {
    uint8_t* data = nullptr;
    if (m_frame) m_frame->GetData(&data);
    std::memcpy(properties + offsetof(cap::am_sample2_properties, buffer), &data, sizeof data);
  }
  return hr;
}
cap::hresult CGrabberMediaSample::set_properties(uint32_t size, const uint8_t* properties) {
  if (size > sizeof(cap::am_sample2_properties)) return cap::e_invalidarg;
  if (!properties && size >= 4) return cap::e_pointer;
  if (size < kDsfBufferFieldEnd) return sample_base::set_properties(size, properties);
  cap::am_sample2_properties p{};
  std::memcpy(&p, properties, size);
  uint8_t* data = nullptr;
  if (m_frame) m_frame->GetData(&data);
  if (p.buffer && p.buffer != data) return cap::e_invalidarg;
  p.buffer = nullptr;  // the frame stays the buffer
  return sample_base::set_properties(size, reinterpret_cast<const uint8_t*>(&p));
}
cap::hresult CGrabberMediaSample::GetFrame(IVideoFrame** out) {
  if (!out) return cap::e_pointer;
  *out = m_frame;
  if (m_frame) m_frame->AddRef();
  return cap::s_ok;
}
void CGrabberMediaSample::SetFrame(IVideoFrame* frame) {
  ClearFrame();
  m_frame = frame;
}
void CGrabberMediaSample::ClearFrame() {
  if (m_frame) m_frame->Release();
  m_frame = nullptr;
  set_pointer(nullptr, size_);
}

// ---- frame-backed allocator ----

CGrabberMediaSampleAllocator::CGrabberMediaSampleAllocator(IVideoFrameAllocator* frames) : m_frames(frames) {
  if (m_frames) m_frames->AddRef();
}
CGrabberMediaSampleAllocator::~CGrabberMediaSampleAllocator() {
  free_samples();
  if (m_frames) m_frames->Release();
}
cap::hresult CGrabberMediaSampleAllocator::query_interface(const cap::guid& iid, void** out) {
  if (!out) return cap::e_pointer;
  if (iid == IID_IGrabberMediaSampleAllocator) return DsfHand(static_cast<IGrabberMediaSampleAllocator*>(this), out);
  return allocator_base::query_interface(iid, out);
}
cap::hresult CGrabberMediaSampleAllocator::SetMaxBufferSize(int size) {
  std::lock_guard<std::mutex> lock(lock_);
  m_maxBufferSize = size;
  return cap::s_ok;
}
cap::hresult CGrabberMediaSampleAllocator::set_properties(const cap::allocator_properties* request,
                                                          cap::allocator_properties* actual) {
  if (!request || !actual) return cap::e_pointer;
  std::lock_guard<std::mutex> lock(lock_);
  if (request->align == 0) return cap::vfw_e_badalign;
  if (request->align != 1) {
    uint32_t frameAlign = 0;
    if (m_frames) m_frames->GetAlignment(&frameAlign);
    if (frameAlign == 0) frameAlign = 1;
    if (request->align < 0 || uint32_t(request->align) > frameAlign || frameAlign % uint32_t(request->align) != 0)
      return cap::vfw_e_badalign;
  }
  if (committed_) return cap::vfw_e_already_committed;
  if (has_outstanding()) return cap::vfw_e_buffers_outstanding;
  const int32_t m = m_maxBufferSize;
  const int32_t prefix = m > 0 && request->prefix > m ? m : request->prefix;
  const int32_t buffer = m > 0 && request->buffer_size > m ? m : request->buffer_size;
  const int64_t total = (int64_t(buffer) + prefix + request->align - 1) / request->align * request->align;
  props_.buffers = request->buffers;
  props_.buffer_size = int32_t(total - prefix);
  props_.align = request->align;
  props_.prefix = prefix;
  props_set_ = true;
  changed_ = true;
  *actual = props_;
  return cap::s_ok;
}
cap::hresult CGrabberMediaSampleAllocator::alloc() {
  if (cap::hresult hr = allocator_base::alloc(); cap::failed(hr)) return hr;
  free_samples();
  for (int32_t i = 0; i < props_.buffers; ++i) {
    auto* s = new (std::nothrow) CGrabberMediaSample(this, props_.buffer_size);
    if (!s) return cap::e_outofmemory;
    free_.push_back(s);
    ++allocated_;
  }
  return cap::s_ok;
}
cap::hresult CGrabberMediaSampleAllocator::get_buffer(cap::media_sample** out, int64_t* start, int64_t* end,
                                                      uint32_t flags) {
  if (cap::hresult hr = allocator_base::get_buffer(out, start, end, flags); cap::failed(hr)) return hr;
  auto* sample = static_cast<CGrabberMediaSample*>(*out);
  cap::allocator_properties p;
  {
    std::lock_guard<std::mutex> lock(lock_);
    p = props_;
  }
  const int32_t prefix = std::max(p.prefix, 0);
  const int32_t align = std::max(p.align, 1);
  const uint32_t want = uint32_t((int64_t(p.buffer_size) + prefix + align - 1) / align * align);
  IVideoFrame* frame = nullptr;
  uint8_t* data = nullptr;
  bool ok = m_frames && m_frames->Alloc(want, &frame) >= 0 && frame && frame->GetData(&data) >= 0 && data;
  if (ok && prefix > 0) ok = frame->SetData(data + prefix) >= 0 && frame->GetData(&data) >= 0;
  if (ok) ok = frame->SetLength(uint32_t(p.buffer_size)) >= 0;
  if (!ok) {
    if (frame) frame->Release();
    sample->release();
    *out = nullptr;
    return cap::e_outofmemory;
  }
  sample->SetFrame(frame);
  sample->set_pointer(data, p.buffer_size);
  return cap::s_ok;
}
cap::hresult CGrabberMediaSampleAllocator::release_buffer(cap::media_sample* sample) {
  if (!sample) return cap::e_pointer;
  static_cast<CGrabberMediaSample*>(sample)->ClearFrame();
  return allocator_base::release_buffer(sample);
}

// ---- video sample grabber ----

CTeskVideoSampleGrabberInputPin::CTeskVideoSampleGrabberInputPin(CTeskVideoSampleGrabber* grabber)
    : trans_in_place_input_pin(grabber), m_grabber(grabber) {}
cap::hresult CTeskVideoSampleGrabberInputPin::get_allocator(cap::mem_allocator** out) {
  if (!out) return cap::e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (!allocator_) {
    if (!m_grabber->FrameAllocator()) return input_pin_base::get_allocator(out);  // no pool to draw on
    allocator_ = new CGrabberMediaSampleAllocator(m_grabber->FrameAllocator());
  }
  IGrabberMediaSampleAllocator* grabberAllocator = nullptr;
  if (cap::succeeded(allocator_->query_interface(IID_IGrabberMediaSampleAllocator,
                                                 reinterpret_cast<void**>(&grabberAllocator)))) {
    const cap::bitmap_info_header* bih = cap::bitmap_header_of(&current_type());
    const int limit = bih ? 2 * (std::abs(bih->bi_height) * bih->bi_width * 4) : 0;
    grabberAllocator->SetMaxBufferSize(limit);
    grabberAllocator->release();
  }
  allocator_->add_ref();
  *out = allocator_;
  return cap::s_ok;
}

CTeskVideoSampleGrabberOutputPin::CTeskVideoSampleGrabberOutputPin(CTeskVideoSampleGrabber* grabber)
    : trans_in_place_output_pin(grabber), m_grabber(grabber) {}
cap::hresult CTeskVideoSampleGrabberOutputPin::check_media_type(const cap::am_media_type* type) {
  if (!type) return cap::e_pointer;
  if (m_grabber->uses_different_allocators() && m_grabber->state() != cap::state_stopped)
    return cap::media_types_equal(*type, current_type()) ? cap::s_ok : cap::vfw_e_type_not_accepted;
  if (cap::hresult hr = m_grabber->check_input_type(type); hr != cap::s_ok) return hr;
  cap::trans_in_place_input_pin* in = m_grabber->input_pin();
  if (in && in->is_connected() && !cap::media_types_equal(*type, in->current_type()))
    return in->connected()->query_accept(type) == cap::s_ok ? cap::s_ok : cap::vfw_e_type_not_accepted;
  return cap::s_ok;
}
cap::hresult CTeskVideoSampleGrabberOutputPin::decide_allocator(cap::mem_input_pin* input, cap::mem_allocator** out) {
  *out = nullptr;
  cap::allocator_properties wanted{0, 0, 0, 0};
  input->get_allocator_requirements(&wanted);
  if (wanted.align == 0) wanted.align = 1;
  cap::hresult hr = m_grabber->input_pin()->get_allocator(out);
  if (cap::succeeded(hr)) {
    cap::allocator_properties request = wanted;
    hr = decide_buffer_size(*out, &request);
    if (cap::succeeded(hr)) hr = input->notify_allocator(*out, 0);
    if (cap::succeeded(hr)) return cap::s_ok;
  }
  if (*out) (*out)->release();
  *out = nullptr;
  hr = input->get_allocator(out);
  if (cap::succeeded(hr)) {
    cap::allocator_properties request = wanted;
    hr = decide_buffer_size(*out, &request);
    if (cap::succeeded(hr)) hr = input->notify_allocator(*out, 0);
    if (cap::succeeded(hr)) return cap::s_ok;
  }
  if (*out) (*out)->release();
  *out = nullptr;
  return hr;
}

CTeskVideoSampleGrabber::CTeskVideoSampleGrabber() : trans_in_place_filter(CLSID_TeskVideoSampleGrabber) {}
CTeskVideoSampleGrabber::~CTeskVideoSampleGrabber() {
  if (m_frames) m_frames->Release();
  delete[] m_subtypes;
}
bool CTeskVideoSampleGrabber::make_pins() {
  input_ = new (std::nothrow) CTeskVideoSampleGrabberInputPin(this);
  if (!input_) return false;
  output_ = new (std::nothrow) CTeskVideoSampleGrabberOutputPin(this);
  if (!output_) {
    delete input_;
    input_ = nullptr;
    return false;
  }
  return true;
}
cap::hresult CTeskVideoSampleGrabber::query_interface(const cap::guid& iid, void** out) {
  if (!out) return cap::e_pointer;
  if (iid == IID_ITeskVideoSampleGrabber) return DsfHand(static_cast<ITeskVideoSampleGrabber*>(this), out);
  return trans_in_place_filter::query_interface(iid, out);
}
cap::hresult CTeskVideoSampleGrabber::SetCallback(VideoGrabberCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  m_callback = callback;
  m_context = context;
  return cap::s_ok;
}
cap::hresult CTeskVideoSampleGrabber::SetAcceptedFormats(int width, int height, const cap::guid* subtypes,
                                                         unsigned count) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state() != cap::state_stopped) return cap::e_fail;
  m_width = width;
  m_height = height;
  delete[] m_subtypes;
  m_subtypes = nullptr;
  m_subtypeCount = 0;
  if (count && subtypes) {
    m_subtypes = new (std::nothrow) cap::guid[count];
    if (!m_subtypes) return cap::e_outofmemory;
    std::copy(subtypes, subtypes + count, m_subtypes);
    m_subtypeCount = int32_t(count);
  }
  return cap::s_ok;
}
cap::hresult CTeskVideoSampleGrabber::SetFrameAllocator(IVideoFrameAllocator* allocator) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state() != cap::state_stopped) return cap::e_fail;
  if (allocator) allocator->AddRef();
  if (m_frames) m_frames->Release();
  m_frames = allocator;
  return cap::s_ok;
}
cap::hresult CTeskVideoSampleGrabber::GetCurrentFormat(int* width, int* height, int64_t* avgTimePerFrame,
                                                       cap::guid* subtype) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!input_ || !input_->is_connected()) return cap::e_fail;
  const cap::am_media_type& t = input_->current_type();
  const cap::bitmap_info_header* bih = cap::bitmap_header_of(&t);
  if (!bih) return cap::e_fail;
  if (width) *width = bih->bi_width;
  if (height) *height = bih->bi_height;
  if (avgTimePerFrame) *avgTimePerFrame = cap::avg_time_per_frame_of(&t);
  if (subtype) *subtype = t.subtype;
  return cap::s_ok;
}
cap::hresult CTeskVideoSampleGrabber::check_input_type(const cap::am_media_type* type) {
  if (!type || type->majortype != cap::mediatype_video || !type->pb_format) return cap::vfw_e_type_not_accepted;
  const cap::bitmap_info_header* bih = nullptr;
  if (type->formattype == cap::format_videoinfo && type->cb_format >= sizeof(cap::video_info_header)) {
    bih = &reinterpret_cast<const cap::video_info_header*>(type->pb_format)->bmi_header;
  } else if (type->formattype == cap::format_videoinfo2 && type->cb_format >= sizeof(cap::video_info_header2)) {
    const auto* v2 = reinterpret_cast<const cap::video_info_header2*>(type->pb_format);
    if (v2->dw_interlace_flags != 0) return cap::vfw_e_type_not_accepted;
    bih = &v2->bmi_header;
  }
  if (!bih) return cap::vfw_e_type_not_accepted;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (m_width && m_width != bih->bi_width) return cap::vfw_e_type_not_accepted;
  if (m_height && m_height != bih->bi_height) return cap::vfw_e_type_not_accepted;
  if (m_subtypes && std::find(m_subtypes, m_subtypes + m_subtypeCount, type->subtype) == m_subtypes + m_subtypeCount)
    return cap::vfw_e_type_not_accepted;
  return cap::s_ok;
}
void CTeskVideoSampleGrabber::RunCallback(cap::media_sample* sample) {
  VideoGrabberSample info{};
  VideoGrabberCallback callback;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    callback = m_callback;
    info.context = m_context;
    if (!callback || sample->get_actual_data_length() == 0) return;
    const cap::am_media_type& t = input_->current_type();
    info.subtype = t.subtype;
    if (const cap::bitmap_info_header* bih = cap::bitmap_header_of(&t)) {
      info.width = bih->bi_width;
      info.height = bih->bi_height;
    }
    info.avgTimePerFrame = cap::avg_time_per_frame_of(&t);
  }
  info.length = sample->get_actual_data_length();
  IVideoFrameHolder* holder = nullptr;
  IVideoFrame* frame = nullptr;
  if (cap::succeeded(sample->query_interface(IID_IVideoFrameHolder, reinterpret_cast<void**>(&holder)))) {
    holder->GetFrame(&frame);
    holder->release();
  }
  if (frame) {
    info.kind = 1;
    info.frameOrData = frame;
  } else {
    uint8_t* data = nullptr;
    sample->get_pointer(&data);
    info.kind = 0;
    info.frameOrData = data;
  }
  callback(&info);
  if (frame) frame->Release();
}
cap::hresult CTeskVideoSampleGrabber::receive(cap::media_sample* sample) {
  cap::am_sample2_properties p{};
  cap::media_sample2* s2 = nullptr;
  if (cap::succeeded(sample->query_interface(cap::iid_media_sample2, reinterpret_cast<void**>(&s2)))) {
    s2->get_properties(sizeof p, reinterpret_cast<uint8_t*>(&p));
    s2->release();
  }
  if (p.stream_id != cap::am_stream_media) return output_->deliver(sample);
  RunCallback(sample);
  return trans_in_place_filter::receive(sample);
}

// ---- audio sample grabber ----

CTeskAudioSampleGrabber::CTeskAudioSampleGrabber() : trans_in_place_filter(CLSID_TeskAudioSampleGrabber) {}
cap::hresult CTeskAudioSampleGrabber::query_interface(const cap::guid& iid, void** out) {
  if (!out) return cap::e_pointer;
  if (iid == IID_ITeskAudioSampleGrabber) return DsfHand(static_cast<ITeskAudioSampleGrabber*>(this), out);
  return trans_in_place_filter::query_interface(iid, out);
}
cap::hresult CTeskAudioSampleGrabber::SetCallback(AudioGrabberCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  m_callback = callback;
  m_context = context;
  return cap::s_ok;
}
cap::hresult CTeskAudioSampleGrabber::check_input_type(const cap::am_media_type* type) {
  if (!type || type->majortype != cap::mediatype_audio || type->formattype != cap::format_waveformatex ||
      type->cb_format < sizeof(cap::wave_format_ex) || !type->pb_format)
    return cap::vfw_e_type_not_accepted;
  return cap::s_ok;
}
cap::hresult CTeskAudioSampleGrabber::transform(cap::media_sample* sample) {
  AudioGrabberSample info{};
  AudioGrabberCallback callback;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    callback = m_callback;
    info.context = m_context;
    if (!callback || sample->get_actual_data_length() == 0) return cap::s_ok;
    const cap::am_media_type& t = input_->current_type();
    const auto* w = reinterpret_cast<const cap::wave_format_ex*>(t.pb_format);
    info.subtype = t.subtype;
    info.channels = w->n_channels;
    info.samplesPerSec = int32_t(w->n_samples_per_sec);
    info.bitsPerSample = w->w_bits_per_sample;
  }
  sample->get_pointer(&info.data);
  info.length = sample->get_actual_data_length();
  callback(&info);
  return cap::s_ok;
}

// ---- null video renderer ----

CTeskNullRendererInputPin::CTeskNullRendererInputPin(CTeskNullVideoRenderer* renderer)
    : renderer_input_pin(renderer, u"In") {}
cap::hresult CTeskNullRendererInputPin::get_allocator(cap::mem_allocator** out) {
  if (!out) return cap::e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  *out = allocator_;
  if (!allocator_) return cap::vfw_e_no_allocator;
  allocator_->add_ref();
  return cap::s_ok;
}

CTeskNullVideoRenderer::CTeskNullVideoRenderer() : video_renderer_base(cap::guid{}) {}
cap::renderer_input_pin* CTeskNullVideoRenderer::make_input_pin() {
  return new (std::nothrow) CTeskNullRendererInputPin(this);
}
cap::hresult CTeskNullVideoRenderer::get_sample_times(cap::media_sample* sample, int64_t* start, int64_t* end) {
  const cap::hresult hr = video_renderer_base::get_sample_times(sample, start, end);
  *start = 0;
  *end = 0;
  return hr;
}

// ---- Motion JPEG to I420 transformer ----

CTeskVideoTransformer::CTeskVideoTransformer() : transform_filter(CLSID_TeskVideoTransformer) {}
CTeskVideoTransformer::~CTeskVideoTransformer() { m_decoder.Reset(); }
cap::hresult CTeskVideoTransformer::query_interface(const cap::guid& iid, void** out) {
  if (!out) return cap::e_pointer;
  if (iid == IID_ITeskVideoTransformer) return DsfHand(static_cast<ITeskVideoTransformer*>(this), out);
  return transform_filter::query_interface(iid, out);
}
cap::hresult CTeskVideoTransformer::PrepareDecoder() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!input_ || !output_ || !input_->is_connected() || !output_->is_connected()) return cap::s_false;
  return m_decoder.EnsureReady() ? cap::s_ok : cap::e_fail;
}
cap::hresult CTeskVideoTransformer::check_input_type(const cap::am_media_type* type) {
  if (!type || type->majortype != cap::mediatype_video || type->subtype != cap::mediasubtype_mjpg || !type->pb_format)
    return cap::vfw_e_type_not_accepted;
  if (type->formattype == cap::format_videoinfo && type->cb_format >= sizeof(cap::video_info_header)) return cap::s_ok;
  if (type->formattype == cap::format_videoinfo2 && type->cb_format >= sizeof(cap::video_info_header2) &&
      reinterpret_cast<const cap::video_info_header2*>(type->pb_format)->dw_interlace_flags == 0)
    return cap::s_ok;
  return cap::vfw_e_type_not_accepted;
}
cap::hresult CTeskVideoTransformer::check_transform(const cap::am_media_type* in, const cap::am_media_type*) {
  return check_input_type(in);
}
cap::hresult CTeskVideoTransformer::get_media_type(int32_t position, cap::am_media_type* type) {
  if (!input_ || !input_->is_connected()) return cap::e_unexpected;
  if (position < 0) return cap::e_invalidarg;
  if (position > 0) return cap::vfw_s_no_more_items;
  if (!type) return cap::e_pointer;
  const cap::bitmap_info_header* in = cap::bitmap_header_of(&input_->current_type());
  if (!in) return cap::e_unexpected;
  cap::video_info_header v{};
  v.bmi_header.bi_size = sizeof(cap::bitmap_info_header);
  v.bmi_header.bi_width = in->bi_width;
  v.bmi_header.bi_height = std::abs(in->bi_height);
  v.bmi_header.bi_planes = 1;
  v.bmi_header.bi_bit_count = 12;
  v.bmi_header.bi_compression = cap::mediasubtype_i420.data1;
  v.bmi_header.bi_size_image = uint32_t(int64_t(v.bmi_header.bi_width) * v.bmi_header.bi_height * 3 / 2);
  v.avg_time_per_frame = cap::avg_time_per_frame_of(&input_->current_type());
  if (v.avg_time_per_frame == 0) v.avg_time_per_frame = 333333;
  v.dw_bit_rate = uint32_t(10000000 / v.avg_time_per_frame * v.bmi_header.bi_size_image * 8);
  std::memset(type, 0, sizeof *type);
  type->majortype = cap::mediatype_video;
  type->subtype = cap::mediasubtype_i420;
  type->fixed_size_samples = 1;
  type->temporal_compression = 0;
  type->sample_size = v.bmi_header.bi_size_image;
  type->formattype = cap::format_videoinfo;
  type->pb_format = static_cast<uint8_t*>(cap::co_task_mem_alloc(sizeof v));
  if (!type->pb_format) return cap::e_outofmemory;
  std::memcpy(type->pb_format, &v, sizeof v);
  type->cb_format = sizeof v;
  return cap::s_ok;
}
cap::hresult CTeskVideoTransformer::decide_buffer_size(cap::mem_allocator* allocator,
                                                       cap::allocator_properties* request) {
  if (!input_ || !input_->is_connected()) return cap::e_unexpected;
  const cap::bitmap_info_header* in = cap::bitmap_header_of(&input_->current_type());
  if (!in) return cap::e_unexpected;
  cap::allocator_properties want = *request;
  want.buffers = 1;
  want.buffer_size = int32_t(int64_t(in->bi_width) * std::abs(in->bi_height) * 3);
  want.align = 1;
  cap::allocator_properties actual{};
  if (cap::hresult hr = allocator->set_properties(&want, &actual); cap::failed(hr)) return hr;
  if (actual.buffers < want.buffers || actual.buffer_size < want.buffer_size || actual.align < want.align)
    return cap::e_fail;
  return cap::s_ok;
}
cap::hresult CTeskVideoTransformer::transform(cap::media_sample* in, cap::media_sample* out) {
  if (!in || !out) return cap::e_pointer;
  int64_t a = 0, b = 0;
  if (in->get_time(&a, &b) == cap::s_ok) out->set_time(&a, &b);
  if (in->get_media_time(&a, &b) == cap::s_ok) out->set_media_time(&a, &b);
  struct Flag {
    cap::hresult (cap::media_sample::*get)();
    cap::hresult (cap::media_sample::*set)(int32_t);
  };
  for (const Flag& f : {Flag{&cap::media_sample::is_sync_point, &cap::media_sample::set_sync_point},
                        Flag{&cap::media_sample::is_preroll, &cap::media_sample::set_preroll},
                        Flag{&cap::media_sample::is_discontinuity, &cap::media_sample::set_discontinuity}}) {
    const cap::hresult hr = (in->*f.get)();
    if (hr != cap::s_ok && hr != cap::s_false) return cap::e_unexpected;
    (out->*f.set)(hr == cap::s_ok);
  }
  if (!m_decoder.EnsureReady()) return cap::s_false;
  const cap::bitmap_info_header* o = cap::bitmap_header_of(&output_->current_type());
  uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  if (!o || cap::failed(in->get_pointer(&src)) || cap::failed(out->get_pointer(&dst))) return cap::s_false;
  if (!m_decoder.Decode(src, uint32_t(in->get_actual_data_length()), o->bi_width, o->bi_height, dst,
                        uint32_t(out->get_size())))
    return cap::s_false;
  out->set_actual_data_length(int32_t(o->bi_size_image));
  return cap::s_ok;
}

// ---- creation ----

cap::hresult CreateTeskVideoSampleGrabber(cap::filter_graph* graph, cap::base_filter** out) {
  return DsfCreate<CTeskVideoSampleGrabber>(graph, u"Tesk Video Sample Grabber", out);
}
cap::hresult CreateTeskAudioSampleGrabber(cap::filter_graph* graph, cap::base_filter** out) {
  return DsfCreate<CTeskAudioSampleGrabber>(graph, u"Tesk Audio Sample Grabber", out);
}
cap::hresult CreateTeskNullVideoRenderer(cap::filter_graph* graph, cap::base_filter** out) {
  return DsfCreate<CTeskNullVideoRenderer>(graph, u"Tesk Null Video Renderer", out);
}
cap::hresult CreateTeskVideoTransformer(cap::filter_graph* graph, cap::base_filter** out) {
  return DsfCreate<CTeskVideoTransformer>(graph, u"Tesk Video Transformer", out);
}

}  // namespace Pelam
