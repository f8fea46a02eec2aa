// The engine's own capture filters: the video and audio sample grabbers that hand every picture
// or sound buffer to the capturer, the null video renderer that ends a graph, the Motion JPEG to
// I420 transformer, and the allocator and media sample that carry pictures in the engine's
// pooled video frames, so that a grabber passes a frame on without copying it.
#pragma once

#include <cstdint>

#include "media/base/video_frame.h"
#include "media/capture/mjpg_decoder.h"
#include "platform/capture/filters.h"

namespace Pelam {

namespace cap = plat::capture;

// A picture handed to the video grabber's callback. kind 1: `frameOrData` is an IVideoFrame*
// holding the picture (held for the call); kind 0: a plain data pointer.
struct VideoGrabberSample {
  int32_t kind;
  void* frameOrData;
  cap::guid subtype;
  int32_t width;
  int32_t height;  // signed as the media type's biHeight
  int64_t avgTimePerFrame;
  int32_t length;
  void* context;
};
struct AudioGrabberSample {
  uint8_t* data;
  int32_t length;
  cap::guid subtype;
  int32_t channels;
  int32_t samplesPerSec;
  int32_t bitsPerSample;
  void* context;
};
using VideoGrabberCallback = void (*)(VideoGrabberSample* sample);
using AudioGrabberCallback = void (*)(AudioGrabberSample* sample);

inline constexpr cap::guid CLSID_TeskVideoSampleGrabber = cap::make_guid("20122F39-D522-4899-A5FB-A2201DFA27A9");
inline constexpr cap::guid CLSID_TeskAudioSampleGrabber = cap::make_guid("302238A4-6705-44C9-910B-82435603DA3B");
inline constexpr cap::guid CLSID_TeskVideoTransformer = cap::make_guid("604A2329-867A-4094-9F7D-C8D075375A49");
inline constexpr cap::guid IID_ITeskVideoSampleGrabber = cap::make_guid("E70EF146-4630-4573-9D3D-51FC4707CB66");
inline constexpr cap::guid IID_ITeskAudioSampleGrabber = cap::make_guid("52C6A4E7-D22E-4188-A556-DE4870342807");
inline constexpr cap::guid IID_ITeskVideoTransformer = cap::make_guid("74107E9B-7A99-4D84-9A81-EFB418D5B063");
inline constexpr cap::guid IID_IVideoFrameHolder = cap::make_guid("FD48BC68-E84D-4AF4-AC27-F6F1B0A2684D");
inline constexpr cap::guid IID_IGrabberMediaSampleAllocator = cap::make_guid("44B24677-E9D0-4FE5-94DA-8AC3F6E731DD");

class ITeskVideoSampleGrabber : public cap::unknown {
 public:
  virtual cap::hresult SetCallback(VideoGrabberCallback callback, void* context) = 0;
  // E_FAIL unless stopped. 0 width or height, or no subtypes, accept any.
  virtual cap::hresult SetAcceptedFormats(int width, int height, const cap::guid* subtypes, unsigned count) = 0;
  virtual cap::hresult SetFrameAllocator(IVideoFrameAllocator* allocator) = 0;
  virtual cap::hresult GetCurrentFormat(int* width, int* height, int64_t* avgTimePerFrame, cap::guid* subtype) = 0;
};
class ITeskAudioSampleGrabber : public cap::unknown {
 public:
  virtual cap::hresult SetCallback(AudioGrabberCallback callback, void* context) = 0;
};
class ITeskVideoTransformer : public cap::unknown {
 public:
  virtual cap::hresult PrepareDecoder() = 0;
};
class IVideoFrameHolder : public cap::unknown {
 public:
  virtual cap::hresult GetFrame(IVideoFrame** out) = 0;
};
class IGrabberMediaSampleAllocator : public cap::unknown {
 public:
  virtual cap::hresult SetMaxBufferSize(int size) = 0;
};

class CGrabberMediaSampleAllocator;

// A sample whose buffer is an engine video frame, held from GetBuffer until ReleaseBuffer.
class CGrabberMediaSample final : public cap::sample_base, public IVideoFrameHolder {
 public:
  CGrabberMediaSample(CGrabberMediaSampleAllocator* owner, int32_t size);
  ~CGrabberMediaSample() override;
  cap::hresult query_interface(const cap::guid& iid, void** out) override;
  uint32_t add_ref() override { return sample_base::add_ref(); }
  uint32_t release() override { return sample_base::release(); }
  cap::hresult get_pointer(uint8_t** buffer) override;
  cap::hresult get_properties(uint32_t size, uint8_t* properties) override;
  cap::hresult set_properties(uint32_t size, const uint8_t* properties) override;
  cap::hresult GetFrame(IVideoFrame** out) override;

  void SetFrame(IVideoFrame* frame);  // takes the reference
  IVideoFrame* Frame() const { return m_frame; }
  void ClearFrame();

 private:
  IVideoFrame* m_frame = nullptr;
};

class CGrabberMediaSampleAllocator final : public cap::allocator_base, public IGrabberMediaSampleAllocator {
 public:
  explicit CGrabberMediaSampleAllocator(IVideoFrameAllocator* frames);
  cap::hresult query_interface(const cap::guid& iid, void** out) override;
  uint32_t add_ref() override { return allocator_base::add_ref(); }
  uint32_t release() override { return allocator_base::release(); }
  cap::hresult set_properties(const cap::allocator_properties* request, cap::allocator_properties* actual) override;
  cap::hresult get_buffer(cap::media_sample** out, int64_t* start, int64_t* end, uint32_t flags) override;
  cap::hresult release_buffer(cap::media_sample* sample) override;
  cap::hresult SetMaxBufferSize(int size) override;

 protected:
  ~CGrabberMediaSampleAllocator() override;
  cap::hresult alloc() override;

 private:
  IVideoFrameAllocator* m_frames;  // one reference
  int32_t m_maxBufferSize = 0;
};

class CTeskVideoSampleGrabber;

class CTeskVideoSampleGrabberInputPin final : public cap::trans_in_place_input_pin {
 public:
  explicit CTeskVideoSampleGrabberInputPin(CTeskVideoSampleGrabber* grabber);
  cap::hresult get_allocator(cap::mem_allocator** out) override;

 private:
  CTeskVideoSampleGrabber* m_grabber;
};

class CTeskVideoSampleGrabberOutputPin final : public cap::trans_in_place_output_pin {
 public:
  explicit CTeskVideoSampleGrabberOutputPin(CTeskVideoSampleGrabber* grabber);
  cap::hresult check_media_type(const cap::am_media_type* type) override;
  cap::hresult decide_allocator(cap::mem_input_pin* input, cap::mem_allocator** out) override;

 private:
  CTeskVideoSampleGrabber* m_grabber;
};

class CTeskVideoSampleGrabber final : public cap::trans_in_place_filter, public ITeskVideoSampleGrabber {
 public:
  CTeskVideoSampleGrabber();
  cap::hresult query_interface(const cap::guid& iid, void** out) override;
  uint32_t add_ref() override { return trans_in_place_filter::add_ref(); }
  uint32_t release() override { return trans_in_place_filter::release(); }

  cap::hresult SetCallback(VideoGrabberCallback callback, void* context) override;
  cap::hresult SetAcceptedFormats(int width, int height, const cap::guid* subtypes, unsigned count) override;
  cap::hresult SetFrameAllocator(IVideoFrameAllocator* allocator) override;
  cap::hresult GetCurrentFormat(int* width, int* height, int64_t* avgTimePerFrame, cap::guid* subtype) override;

  cap::hresult check_input_type(const cap::am_media_type* type) override;
  cap::hresult transform(cap::media_sample*) override { return cap::s_ok; }
  cap::hresult receive(cap::media_sample* sample) override;
  IVideoFrameAllocator* FrameAllocator() const { return m_frames; }

 protected:
  ~CTeskVideoSampleGrabber() override;
  bool make_pins() override;

 private:
  void RunCallback(cap::media_sample* sample);
  VideoGrabberCallback m_callback = nullptr;
  void* m_context = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  cap::guid* m_subtypes = nullptr;
  int32_t m_subtypeCount = 0;
  IVideoFrameAllocator* m_frames = nullptr;
};

class CTeskAudioSampleGrabber final : public cap::trans_in_place_filter, public ITeskAudioSampleGrabber {
 public:
  CTeskAudioSampleGrabber();
  cap::hresult query_interface(const cap::guid& iid, void** out) override;
  uint32_t add_ref() override { return trans_in_place_filter::add_ref(); }
  uint32_t release() override { return trans_in_place_filter::release(); }
  cap::hresult SetCallback(AudioGrabberCallback callback, void* context) override;
  cap::hresult check_input_type(const cap::am_media_type* type) override;
  cap::hresult transform(cap::media_sample* sample) override;

 private:
  AudioGrabberCallback m_callback = nullptr;
  void* m_context = nullptr;
};

class CTeskNullVideoRenderer;

class CTeskNullRendererInputPin final : public cap::renderer_input_pin {
 public:
  explicit CTeskNullRendererInputPin(CTeskNullVideoRenderer* renderer);
  // Only the allocator the upstream pin notified; never one of its own.
  cap::hresult get_allocator(cap::mem_allocator** out) override;
};

class CTeskNullVideoRenderer final : public cap::video_renderer_base {
 public:
  CTeskNullVideoRenderer();
  cap::hresult check_media_type(const cap::am_media_type*) override { return cap::s_ok; }
  cap::hresult do_render_sample(cap::media_sample*) override { return cap::s_ok; }
  cap::hresult get_sample_times(cap::media_sample* sample, int64_t* start, int64_t* end) override;

 protected:
  cap::renderer_input_pin* make_input_pin() override;
};

class CTeskVideoTransformer final : public cap::transform_filter, public ITeskVideoTransformer {
 public:
  CTeskVideoTransformer();
  cap::hresult query_interface(const cap::guid& iid, void** out) override;
  uint32_t add_ref() override { return transform_filter::add_ref(); }
  uint32_t release() override { return transform_filter::release(); }
  cap::hresult PrepareDecoder() override;

  cap::hresult check_input_type(const cap::am_media_type* type) override;
  cap::hresult check_transform(const cap::am_media_type* in, const cap::am_media_type* out) override;
  cap::hresult decide_buffer_size(cap::mem_allocator* allocator, cap::allocator_properties* request) override;
  cap::hresult get_media_type(int32_t position, cap::am_media_type* type) override;
  cap::hresult transform(cap::media_sample* in, cap::media_sample* out) override;

 protected:
  ~CTeskVideoTransformer() override;

 private:
  CMjpgToI420Decoder m_decoder;
};

// Each makes its filter and adds it to the graph under its name: 0 and one reference to the
// filter, E_OUTOFMEMORY, or AddFilter's failure (the filter is released).
cap::hresult CreateTeskVideoSampleGrabber(cap::filter_graph* graph, cap::base_filter** out);
cap::hresult CreateTeskAudioSampleGrabber(cap::filter_graph* graph, cap::base_filter** out);
cap::hresult CreateTeskNullVideoRenderer(cap::filter_graph* graph, cap::base_filter** out);
cap::hresult CreateTeskVideoTransformer(cap::filter_graph* graph, cap::base_filter** out);

}  // namespace Pelam
