// The base classes filters of the capture seam derive from: a filter with its pins and run state,
// input and output pins with type negotiation and allocator negotiation, the allocator and its
// samples, the in-place and copying transforms and the video renderer. Derived filters override
// the type checks and the processing and leave connection, allocators and state to the bases.
//
// Reference counting: a filter counts for its pins (a pin's add_ref and release are the
// filter's), so a pin lives as long as its filter. One lock per filter guards its state and its
// pins' connections; samples arrive on the source's streaming thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/capture.h"

PLAT_API_BEGIN

namespace plat::capture {

class allocator_base;

// A sample of an allocator over a buffer it is given; the last release hands it back.
class sample_base : public media_sample2 {
 public:
  sample_base(allocator_base* owner, uint8_t* buffer, int32_t size);
  virtual ~sample_base();
  hresult query_interface(const guid& iid, void** out) override;
  uint32_t add_ref() override;
  uint32_t release() override;
  hresult get_pointer(uint8_t** buffer) override;
  int32_t get_size() override;
  hresult get_time(int64_t* start, int64_t* end) override;
  hresult set_time(const int64_t* start, const int64_t* end) override;
  hresult is_sync_point() override;
  hresult set_sync_point(int32_t on) override;
  hresult is_preroll() override;
  hresult set_preroll(int32_t on) override;
  int32_t get_actual_data_length() override;
  hresult set_actual_data_length(int32_t length) override;
  hresult get_media_type(am_media_type** type) override;
  hresult set_media_type(const am_media_type* type) override;
  hresult is_discontinuity() override;
  hresult set_discontinuity(int32_t on) override;
  hresult get_media_time(int64_t* start, int64_t* end) override;
  hresult set_media_time(const int64_t* start, const int64_t* end) override;
  hresult get_properties(uint32_t size, uint8_t* properties) override;
  hresult set_properties(uint32_t size, const uint8_t* properties) override;

  void set_pointer(uint8_t* buffer, int32_t size);
  // Back to a free sample: flags, times and type cleared.
  void reset_state();

 protected:
  friend class allocator_base;
  allocator_base* owner_;
  uint8_t* buffer_;
  int32_t size_;
  int32_t actual_ = 0;
  std::atomic<uint32_t> refs_{0};
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  bool has_start_ = false, has_stop_ = false, has_media_time_ = false;
  int64_t start_ = 0, stop_ = 0, media_start_ = 0, media_stop_ = 0;
  am_media_type* type_ = nullptr;
  uint32_t stream_id_ = am_stream_media;
};

// Lends its samples out one at a time; get_buffer waits while all are out.
class allocator_base : public mem_allocator {
 public:
  allocator_base();
  hresult query_interface(const guid& iid, void** out) override;
  uint32_t add_ref() override;
  uint32_t release() override;
  hresult set_properties(const allocator_properties* request, allocator_properties* actual) override;
  hresult get_properties(allocator_properties* props) override;
  hresult commit() override;
  hresult decommit() override;
  hresult get_buffer(media_sample** out, int64_t* start, int64_t* end, uint32_t flags) override;
  hresult release_buffer(media_sample* sample) override;

 protected:
  virtual ~allocator_base();
  // Makes the samples of the agreed properties (the lock is held). The base checks the
  // properties were set; derived allocators call it first.
  virtual hresult alloc();
  // Deletes the free samples once all are back (the lock is held).
  virtual void free_samples();
  bool has_outstanding() const { return allocated_ != int32_t(free_.size()); }

  std::mutex lock_;
  std::condition_variable returned_;
  allocator_properties props_{0, 0, 0, 0};
  bool props_set_ = false;
  bool committed_ = false;
  bool changed_ = false;
  int32_t allocated_ = 0;  // samples made
  std::vector<sample_base*> free_;

 private:
  std::atomic<uint32_t> refs_{1};
};

// An allocator with memory of its own for each sample.
class memory_allocator : public allocator_base {
 protected:
  hresult alloc() override;
  void free_samples() override;
  ~memory_allocator() override;

 private:
  std::vector<std::vector<uint8_t>> memory_;
};

class filter_base;

class pin_base : public pin {
 public:
  pin_base(filter_base* filter, std::recursive_mutex* lock, pin_direction dir, std::u16string name);
  virtual ~pin_base();
  hresult query_interface(const guid& iid, void** out) override;
  uint32_t add_ref() override;
  uint32_t release() override;
  hresult connect(pin* receive, const am_media_type* type) override;
  hresult receive_connection(pin* connector, const am_media_type* type) override;
  hresult disconnect() override;
  hresult connected_to(pin** out) override;
  hresult connection_media_type(am_media_type* out) override;
  hresult query_pin_info(pin_info* out) override;
  hresult query_direction(pin_direction* out) override;
  hresult query_accept(const am_media_type* type) override;
  hresult enum_media_types(plat::capture::enum_media_types** out) override;

  // Checks a type for a connection: s_ok accepts it.
  virtual hresult check_media_type(const am_media_type* type) = 0;
  // The preferred types: s_ok fills `type`, vfw_s_no_more_items past the last.
  virtual hresult get_media_type(int32_t position, am_media_type* type);
  virtual hresult set_media_type(const am_media_type* type);
  virtual hresult check_connect(pin* peer);
  virtual hresult complete_connect(pin* peer);
  virtual hresult break_connect();
  // The filter leaves or enters the stopped state.
  virtual hresult active();
  virtual hresult inactive();

  bool is_connected() const { return connected_ != nullptr; }
  pin* connected() const { return connected_; }
  const am_media_type& current_type() const { return type_; }
  filter_base* filter() const { return filter_; }
  const std::u16string& name() const { return name_; }

 protected:
  hresult attempt_connection(pin* receive, const am_media_type* type);
  hresult try_types(pin* receive, const am_media_type* partial, plat::capture::enum_media_types* types);

  filter_base* filter_;
  std::recursive_mutex* lock_;
  pin_direction dir_;
  std::u16string name_;
  pin* connected_ = nullptr;  // one reference
  am_media_type type_{};
};

class input_pin_base : public pin_base, public mem_input_pin {
 public:
  input_pin_base(filter_base* filter, std::recursive_mutex* lock, std::u16string name);
  ~input_pin_base() override;
  hresult query_interface(const guid& iid, void** out) override;
  uint32_t add_ref() override;
  uint32_t release() override;
  // A memory allocator of the pin's own unless one was notified.
  hresult get_allocator(mem_allocator** out) override;
  hresult notify_allocator(mem_allocator* allocator, int32_t read_only) override;
  hresult get_allocator_requirements(allocator_properties* props) override;
  // The base checks the filter is not stopped: vfw_e_wrong_state.
  hresult receive(media_sample* sample) override;
  hresult receive_can_block() override;
  hresult break_connect() override;
  hresult inactive() override;
  mem_allocator* allocator() const { return allocator_; }

 protected:
  mem_allocator* allocator_ = nullptr;  // one reference
  bool read_only_ = false;
};

class output_pin_base : public pin_base {
 public:
  output_pin_base(filter_base* filter, std::recursive_mutex* lock, std::u16string name);
  ~output_pin_base() override;
  hresult check_connect(pin* peer) override;
  hresult complete_connect(pin* peer) override;
  hresult break_connect() override;
  hresult active() override;
  hresult inactive() override;
  // The downstream pin's allocator, else one of this pin's own (init_allocator), each sized by
  // decide_buffer_size and notified downstream; the last failure when neither works.
  virtual hresult decide_allocator(mem_input_pin* input, mem_allocator** out);
  virtual hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) = 0;
  virtual hresult init_allocator(mem_allocator** out);
  hresult get_delivery_buffer(media_sample** out, int64_t* start, int64_t* end, uint32_t flags);
  hresult deliver(media_sample* sample);
  mem_allocator* allocator() const { return allocator_; }
  mem_input_pin* input() const { return input_; }

 protected:
  mem_allocator* allocator_ = nullptr;  // one reference
  mem_input_pin* input_ = nullptr;      // one reference
};

class filter_base : public base_filter {
 public:
  explicit filter_base(const guid& clsid);
  hresult query_interface(const guid& iid, void** out) override;
  uint32_t add_ref() override;
  uint32_t release() override;
  hresult stop() override;
  hresult pause() override;
  hresult run(int64_t start) override;
  hresult get_state(uint32_t timeout_ms, filter_state* state) override;
  hresult enum_pins(plat::capture::enum_pins** out) override;
  hresult query_filter_info(filter_info* out) override;
  hresult join_filter_graph(filter_graph* graph, const char16_t* name) override;

  virtual int32_t get_pin_count() = 0;
  virtual pin_base* get_pin(int32_t index) = 0;

  filter_state state() const { return state_.load(); }
  std::recursive_mutex* filter_lock() { return &lock_; }
  const guid& clsid() const { return clsid_; }

 protected:
  virtual ~filter_base();
  std::recursive_mutex lock_;
  std::atomic<filter_state> state_{state_stopped};
  guid clsid_;
  filter_graph* graph_ = nullptr;  // not held: the graph holds its filters
  std::u16string name_;

 private:
  std::atomic<uint32_t> refs_{1};
};

class trans_in_place_filter;

class trans_in_place_input_pin : public input_pin_base {
 public:
  explicit trans_in_place_input_pin(trans_in_place_filter* filter);
  hresult check_media_type(const am_media_type* type) override;
  hresult get_allocator_requirements(allocator_properties* props) override;
  hresult receive(media_sample* sample) override;

 protected:
  trans_in_place_filter* owner_;
};

class trans_in_place_output_pin : public output_pin_base {
 public:
  explicit trans_in_place_output_pin(trans_in_place_filter* filter);
  hresult check_media_type(const am_media_type* type) override;
  hresult get_media_type(int32_t position, am_media_type* type) override;
  hresult decide_allocator(mem_input_pin* input, mem_allocator** out) override;
  hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) override;

 protected:
  trans_in_place_filter* owner_;
};

// Passes each sample on after transforming it where it is; when its pins use different
// allocators the sample is first copied into one of the output's.
class trans_in_place_filter : public filter_base {
 public:
  explicit trans_in_place_filter(const guid& clsid);
  int32_t get_pin_count() override { return 2; }
  pin_base* get_pin(int32_t index) override;
  virtual hresult check_input_type(const am_media_type* type) = 0;
  virtual hresult transform(media_sample* sample) = 0;
  virtual hresult receive(media_sample* sample);
  bool uses_different_allocators();
  trans_in_place_input_pin* input_pin() { return input_; }
  trans_in_place_output_pin* output_pin() { return output_; }

 protected:
  ~trans_in_place_filter() override;
  // Makes both pins (the lock is held); false when they cannot be made.
  virtual bool make_pins();
  media_sample* copy(media_sample* source);
  trans_in_place_input_pin* input_ = nullptr;
  trans_in_place_output_pin* output_ = nullptr;
};

class transform_filter;

class transform_input_pin : public input_pin_base {
 public:
  explicit transform_input_pin(transform_filter* filter);
  hresult check_media_type(const am_media_type* type) override;
  hresult receive(media_sample* sample) override;

 protected:
  transform_filter* owner_;
};

class transform_output_pin : public output_pin_base {
 public:
  explicit transform_output_pin(transform_filter* filter);
  hresult check_media_type(const am_media_type* type) override;
  hresult get_media_type(int32_t position, am_media_type* type) override;
  hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) override;

 protected:
  transform_filter* owner_;
};

// Transforms each input sample into a new output sample of the output pin's allocator; a
// transform answering s_false drops the sample.
class transform_filter : public filter_base {
 public:
  explicit transform_filter(const guid& clsid);
  int32_t get_pin_count() override { return 2; }
  pin_base* get_pin(int32_t index) override;
  virtual hresult check_input_type(const am_media_type* type) = 0;
  virtual hresult check_transform(const am_media_type* in, const am_media_type* out) = 0;
  virtual hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) = 0;
  virtual hresult get_media_type(int32_t position, am_media_type* type) = 0;
  virtual hresult transform(media_sample* in, media_sample* out) = 0;
  virtual hresult receive(media_sample* sample);
  transform_input_pin* input_pin() { return input_; }
  transform_output_pin* output_pin() { return output_; }

 protected:
  ~transform_filter() override;
  virtual bool make_pins();
  transform_input_pin* input_ = nullptr;
  transform_output_pin* output_ = nullptr;
};

class video_renderer_base;

class renderer_input_pin : public input_pin_base {
 public:
  explicit renderer_input_pin(video_renderer_base* renderer, std::u16string name = u"In");
  hresult check_media_type(const am_media_type* type) override;
  hresult receive(media_sample* sample) override;

 protected:
  video_renderer_base* renderer_;
};

// Ends a stream: each sample is rendered when it arrives (the graph has no reference clock, so
// no sample waits for its time).
class video_renderer_base : public filter_base {
 public:
  explicit video_renderer_base(const guid& clsid);
  int32_t get_pin_count() override { return 1; }
  pin_base* get_pin(int32_t index) override;
  virtual hresult check_media_type(const am_media_type* type) = 0;
  virtual hresult do_render_sample(media_sample* sample) = 0;
  // The sample's times: s_ok with them, s_false when it carries none.
  virtual hresult get_sample_times(media_sample* sample, int64_t* start, int64_t* end);
  virtual hresult receive(media_sample* sample);

 protected:
  ~video_renderer_base() override;
  // The input pin, made on first request (the lock is held); null when it cannot be made.
  virtual renderer_input_pin* make_input_pin();
  renderer_input_pin* input_ = nullptr;
};

// Helpers of media types for filters.
bool is_video_info(const am_media_type* type);    // a video-info format block of its full size
bitmap_info_header* bitmap_header_of(const am_media_type* type);  // null unless a video-info kind
int64_t avg_time_per_frame_of(const am_media_type* type);        // 0 unless a video-info kind
bool media_types_equal(const am_media_type& a, const am_media_type& b);

}  // namespace plat::capture

PLAT_API_END
