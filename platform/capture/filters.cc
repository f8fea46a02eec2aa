// The filter base classes of the capture seam.
#include "platform/capture/filters.h"
#include "platform/capture/seam_object.h"

#include <algorithm>

namespace plat::capture {

namespace {

// The preferred types of a pin, asked when enumerated.
class flt_type_enum final : public object<enum_media_types> {
 public:
  explicit flt_type_enum(pin_base* p) : pin_(p) { pin_->add_ref(); }
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_enum_media_types) return hand_out(static_cast<enum_media_types*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult next(uint32_t count, am_media_type** out, uint32_t* fetched) override {
    if (!out) return e_pointer;
    uint32_t n = 0;
    while (n < count) {
      am_media_type t{};
      if (pin_->get_media_type(position_, &t) != s_ok) {
        free_media_type(&t);
        break;
      }
      ++position_;
      out[n] = static_cast<am_media_type*>(co_task_mem_alloc(sizeof t));
      if (!out[n]) {
        free_media_type(&t);
        break;
      }
      *out[n] = t;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? s_ok : s_false;
  }
  hresult reset() override {
    position_ = 0;
    return s_ok;
  }

 private:
  ~flt_type_enum() override { pin_->release(); }
  pin_base* pin_;
  int32_t position_ = 0;
};

bool flt_is_null(const guid& g) { return g == guid{}; }

// A type that names major type, subtype and format kind.
bool flt_fully_specified(const am_media_type* t) {
  return t && !flt_is_null(t->majortype) && !flt_is_null(t->subtype) && !flt_is_null(t->formattype);
}
bool flt_matches_partial(const am_media_type& t, const am_media_type* partial) {
  if (!partial) return true;
  if (!flt_is_null(partial->majortype) && partial->majortype != t.majortype) return false;
  if (!flt_is_null(partial->subtype) && partial->subtype != t.subtype) return false;
  if (!flt_is_null(partial->formattype) && partial->formattype != t.formattype) return false;
  return true;
}

}  // namespace

// ---- media type helpers ----

bool is_video_info(const am_media_type* t) {
  if (!t || !t->pb_format) return false;
  if (t->formattype == format_videoinfo) return t->cb_format >= sizeof(video_info_header);
  if (t->formattype == format_videoinfo2) return t->cb_format >= sizeof(video_info_header2);
  return false;
}
bitmap_info_header* bitmap_header_of(const am_media_type* t) {
  if (!is_video_info(t)) return nullptr;
  if (t->formattype == format_videoinfo) return &reinterpret_cast<video_info_header*>(t->pb_format)->bmi_header;
  return &reinterpret_cast<video_info_header2*>(t->pb_format)->bmi_header;
}
int64_t avg_time_per_frame_of(const am_media_type* t) {
  if (!is_video_info(t)) return 0;
  if (t->formattype == format_videoinfo) return reinterpret_cast<video_info_header*>(t->pb_format)->avg_time_per_frame;
  return reinterpret_cast<video_info_header2*>(t->pb_format)->avg_time_per_frame;
}
bool media_types_equal(const am_media_type& a, const am_media_type& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
         a.cb_format == b.cb_format &&
         (a.cb_format == 0 || (a.pb_format && b.pb_format && std::memcmp(a.pb_format, b.pb_format, a.cb_format) == 0));
}

// ---- sample ----

sample_base::sample_base(allocator_base* owner, uint8_t* buffer, int32_t size)
    : owner_(owner), buffer_(buffer), size_(size) {}
sample_base::~sample_base() { delete_media_type(type_); }

hresult sample_base::query_interface(const guid& iid, void** out) {
  if (!out) return e_pointer;
  if (iid == iid_unknown || iid == iid_media_sample || iid == iid_media_sample2) {
    *out = static_cast<media_sample2*>(this);
    add_ref();
    return s_ok;
  }
  *out = nullptr;
  return e_nointerface;
}
uint32_t sample_base::add_ref() { return ++refs_; }
uint32_t sample_base::release() {
  const uint32_t left = --refs_;
  if (left == 0) owner_->release_buffer(this);
  return left;
}
hresult sample_base::get_pointer(uint8_t** buffer) {
  if (!buffer) return e_pointer;
  *buffer = buffer_;
  return s_ok;
}
int32_t sample_base::get_size() { return size_; }
hresult sample_base::get_time(int64_t* start, int64_t* end) {
  if (!start || !end) return e_pointer;
  if (!has_start_) return vfw_e_sample_time_not_set;
  *start = start_;
  if (!has_stop_) {
    *end = start_ + 1;
    return vfw_s_no_stop_time;
  }
  *end = stop_;
  return s_ok;
}
hresult sample_base::set_time(const int64_t* start, const int64_t* end) {
  has_start_ = start != nullptr;
  has_stop_ = start && end;
  if (start) start_ = *start;
  if (start && end) stop_ = *end;
  return s_ok;
}
hresult sample_base::is_sync_point() { return sync_ ? s_ok : s_false; }
hresult sample_base::set_sync_point(int32_t on) {
  sync_ = on != 0;
  return s_ok;
}
hresult sample_base::is_preroll() { return preroll_ ? s_ok : s_false; }
hresult sample_base::set_preroll(int32_t on) {
  preroll_ = on != 0;
  return s_ok;
}
int32_t sample_base::get_actual_data_length() { return actual_; }
hresult sample_base::set_actual_data_length(int32_t length) {
  if (length < 0 || length > size_) return vfw_e_buffer_overflow;
  actual_ = length;
  return s_ok;
}
hresult sample_base::get_media_type(am_media_type** type) {
  if (!type) return e_pointer;
  *type = nullptr;
  if (!type_) return s_false;
  *type = create_media_type(type_);
  return *type ? s_ok : e_outofmemory;
}
hresult sample_base::set_media_type(const am_media_type* type) {
  delete_media_type(type_);
  type_ = nullptr;
  if (!type) return s_ok;
  type_ = create_media_type(type);
  return type_ ? s_ok : e_outofmemory;
}
hresult sample_base::is_discontinuity() { return discontinuity_ ? s_ok : s_false; }
hresult sample_base::set_discontinuity(int32_t on) {
  discontinuity_ = on != 0;
  return s_ok;
}
hresult sample_base::get_media_time(int64_t* start, int64_t* end) {
  if (!start || !end) return e_pointer;
  if (!has_media_time_) return vfw_e_media_time_not_set;
  *start = media_start_;
  *end = media_stop_;
  return s_ok;
}
hresult sample_base::set_media_time(const int64_t* start, const int64_t* end) {
  has_media_time_ = start && end;
  if (has_media_time_) media_start_ = *start, media_stop_ = *end;
  return s_ok;
}
hresult sample_base::get_properties(uint32_t size, uint8_t* properties) {
  if (!properties) return e_pointer;
  am_sample2_properties p{};
  p.cb_data = sizeof p;
  p.sample_flags = (sync_ ? 1u : 0u) | (preroll_ ? 2u : 0u) | (discontinuity_ ? 4u : 0u) |
                   (has_start_ ? 0x10u : 0u) | (has_stop_ ? 0x20u : 0u) | (type_ ? 0x100u : 0u);
  p.actual_data_length = actual_;
  p.start = start_;
  p.stop = stop_;
  p.stream_id = stream_id_;
  p.media_type = type_;
  p.buffer = buffer_;
  p.buffer_length = size_;
  std::memcpy(properties, &p, std::min<size_t>(size, sizeof p));
  return s_ok;
}
hresult sample_base::set_properties(uint32_t size, const uint8_t* properties) {
  if (!properties) return e_pointer;
  am_sample2_properties p{};
  std::memcpy(&p, properties, std::min<size_t>(size, sizeof p));
  if (size >= offsetof(am_sample2_properties, stream_id) + sizeof p.stream_id) stream_id_ = p.stream_id;
  if (size >= offsetof(am_sample2_properties, actual_data_length) + sizeof(int32_t)) {
    if (hresult hr = set_actual_data_length(p.actual_data_length); failed(hr)) return hr;
  }
  if (size >= offsetof(am_sample2_properties, sample_flags) + sizeof(uint32_t)) {
    sync_ = p.sample_flags & 1u;
    preroll_ = p.sample_flags & 2u;
    discontinuity_ = p.sample_flags & 4u;
  }
  if (size >= offsetof(am_sample2_properties, stop) + sizeof(int64_t)) {
    has_start_ = p.sample_flags & 0x10u;
    has_stop_ = p.sample_flags & 0x20u;
    start_ = p.start;
    stop_ = p.stop;
  }
  if (size >= offsetof(am_sample2_properties, buffer_length) + sizeof(int32_t) && p.buffer) {
    buffer_ = p.buffer;
    size_ = p.buffer_length;
  }
  return s_ok;
}
void sample_base::set_pointer(uint8_t* buffer, int32_t size) {
  buffer_ = buffer;
  size_ = size;
}
void sample_base::reset_state() {
  actual_ = 0;
  sync_ = preroll_ = discontinuity_ = false;
  has_start_ = has_stop_ = has_media_time_ = false;
  stream_id_ = am_stream_media;
  delete_media_type(type_);
  type_ = nullptr;
}

// ---- allocators ----

allocator_base::allocator_base() { ++seam_live_counter(); }
allocator_base::~allocator_base() {
  for (sample_base* s : free_) delete s;
  --seam_live_counter();
}
hresult allocator_base::query_interface(const guid& iid, void** out) {
  if (!out) return e_pointer;
  if (iid == iid_unknown || iid == iid_mem_allocator) {
    *out = static_cast<mem_allocator*>(this);
    add_ref();
    return s_ok;
  }
  *out = nullptr;
  return e_nointerface;
}
uint32_t allocator_base::add_ref() { return ++refs_; }
uint32_t allocator_base::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}
hresult allocator_base::set_properties(const allocator_properties* request, allocator_properties* actual) {
  if (!request || !actual) return e_pointer;
  std::lock_guard<std::mutex> lock(lock_);
  if (committed_) return vfw_e_already_committed;
  if (has_outstanding()) return vfw_e_buffers_outstanding;
  if (request->align <= 0) return vfw_e_badalign;
  props_ = *request;
  props_set_ = true;
  changed_ = true;
  *actual = props_;
  return s_ok;
}
hresult allocator_base::get_properties(allocator_properties* props) {
  if (!props) return e_pointer;
  std::lock_guard<std::mutex> lock(lock_);
  *props = props_;
  return s_ok;
}
hresult allocator_base::commit() {
  std::lock_guard<std::mutex> lock(lock_);
  if (committed_) return s_ok;
  if (!props_set_) return vfw_e_size_not_set;
  if (changed_ || allocated_ == 0) {
    if (has_outstanding()) return vfw_e_buffers_outstanding;
    if (hresult hr = alloc(); failed(hr)) return hr;
    changed_ = false;
  }
  committed_ = true;
  return s_ok;
}
hresult allocator_base::decommit() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!committed_) return s_ok;
  committed_ = false;
  if (!has_outstanding()) free_samples();
  returned_.notify_all();
  return s_ok;
}
hresult allocator_base::get_buffer(media_sample** out, int64_t* start, int64_t* end, uint32_t) {
  if (!out) return e_pointer;
  *out = nullptr;
  sample_base* s = nullptr;
  {
    std::unique_lock<std::mutex> lock(lock_);
    returned_.wait(lock, [&] { return !committed_ || !free_.empty(); });
    if (!committed_) return vfw_e_not_committed;
    s = free_.back();
    free_.pop_back();
  }
  s->reset_state();
  s->refs_ = 1;
  if (start) s->set_time(start, end);
  add_ref();  // an outstanding sample keeps its allocator
  *out = s;
  return s_ok;
}
hresult allocator_base::release_buffer(media_sample* sample) {
  if (!sample) return e_pointer;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto* s = static_cast<sample_base*>(sample);
    free_.push_back(s);
    if (!committed_ && !has_outstanding()) free_samples();
    returned_.notify_all();
  }
  release();
  return s_ok;
}
hresult allocator_base::alloc() {
  if (!props_set_ || props_.buffers <= 0 || props_.buffer_size <= 0) return vfw_e_size_not_set;
  return s_ok;
}
void allocator_base::free_samples() {
  for (sample_base* s : free_) delete s;
  free_.clear();
  allocated_ = 0;
}

memory_allocator::~memory_allocator() { free_samples(); }
hresult memory_allocator::alloc() {
  if (hresult hr = allocator_base::alloc(); failed(hr)) return hr;
  free_samples();
  const int32_t align = std::max(props_.align, 1);
  const int32_t prefix = std::max(props_.prefix, 0);
  const int32_t each = (props_.buffer_size + prefix + align - 1) / align * align;
  for (int32_t i = 0; i < props_.buffers; ++i) {
    memory_.emplace_back(size_t(each) + size_t(align));
    auto* base = memory_.back().data();
    const auto misalign = reinterpret_cast<uintptr_t>(base) % uintptr_t(align);
    uint8_t* start = base + (misalign ? align - int32_t(misalign) : 0) + prefix;
    free_.push_back(new sample_base(this, start, props_.buffer_size));
    ++allocated_;
  }
  return s_ok;
}
void memory_allocator::free_samples() {
  allocator_base::free_samples();
  memory_.clear();
}

// ---- pins ----

pin_base::pin_base(filter_base* filter, std::recursive_mutex* lock, pin_direction dir, std::u16string name)
    : filter_(filter), lock_(lock), dir_(dir), name_(std::move(name)) {}
pin_base::~pin_base() {
  if (connected_) connected_->release();
  free_media_type(&type_);
}
hresult pin_base::query_interface(const guid& iid, void** out) {
  if (!out) return e_pointer;
  if (iid == iid_unknown || iid == iid_pin) {
    *out = static_cast<pin*>(this);
    add_ref();
    return s_ok;
  }
  *out = nullptr;
  return e_nointerface;
}
uint32_t pin_base::add_ref() { return filter_->add_ref(); }
uint32_t pin_base::release() { return filter_->release(); }

hresult pin_base::attempt_connection(pin* receive, const am_media_type* type) {
  if (hresult hr = check_connect(receive); failed(hr)) {
    break_connect();
    return hr;
  }
  if (check_media_type(type) != s_ok) {
    break_connect();
    return vfw_e_type_not_accepted;
  }
  connected_ = receive;
  connected_->add_ref();
  if (hresult hr = set_media_type(type); failed(hr)) {
    disconnect();
    return hr;
  }
  hresult hr = receive->receive_connection(this, type);
  if (succeeded(hr)) {
    hr = complete_connect(receive);
    if (succeeded(hr)) return s_ok;
    receive->disconnect();
  }
  break_connect();
  connected_->release();
  connected_ = nullptr;
  free_media_type(&type_);
  return hr;
}

hresult pin_base::try_types(pin* receive, const am_media_type* partial, plat::capture::enum_media_types* types) {
  hresult last = vfw_e_no_acceptable_types;
  am_media_type* t = nullptr;
  uint32_t got = 0;
  while (types->next(1, &t, &got) == s_ok && got == 1) {
    hresult hr = vfw_e_no_acceptable_types;
    if (flt_matches_partial(*t, partial)) hr = attempt_connection(receive, t);
    delete_media_type(t);
    if (succeeded(hr)) return s_ok;
    if (hr != vfw_e_no_acceptable_types) last = hr;
  }
  return last;
}

hresult pin_base::connect(pin* receive, const am_media_type* type) {
  if (!receive) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (connected_) return vfw_e_already_connected;
  if (filter_->state() != state_stopped) return vfw_e_wrong_state;
  if (flt_fully_specified(type)) return attempt_connection(receive, type);
  // The receiving pin's types first, then this pin's own.
  hresult last = vfw_e_no_acceptable_types;
  for (int side = 0; side < 2; ++side) {
    plat::capture::enum_media_types* types = nullptr;
    if (failed(side == 0 ? receive->enum_media_types(&types) : enum_media_types(&types)) || !types) continue;
    const hresult hr = try_types(receive, type, types);
    types->release();
    if (succeeded(hr)) return s_ok;
    if (hr != vfw_e_no_acceptable_types) last = hr;
  }
  return last;
}

hresult pin_base::receive_connection(pin* connector, const am_media_type* type) {
  if (!connector || !type) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (connected_) return vfw_e_already_connected;
  if (filter_->state() != state_stopped) return vfw_e_wrong_state;
  if (hresult hr = check_connect(connector); failed(hr)) {
    break_connect();
    return hr;
  }
  if (check_media_type(type) != s_ok) {
    break_connect();
    return vfw_e_type_not_accepted;
  }
  connected_ = connector;
  connected_->add_ref();
  hresult hr = set_media_type(type);
  if (succeeded(hr)) hr = complete_connect(connector);
  if (succeeded(hr)) return s_ok;
  break_connect();
  connected_->release();
  connected_ = nullptr;
  free_media_type(&type_);
  return hr;
}

hresult pin_base::disconnect() {
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (!connected_) return s_false;
  break_connect();
  connected_->release();
  connected_ = nullptr;
  free_media_type(&type_);
  return s_ok;
}
hresult pin_base::connected_to(pin** out) {
  if (!out) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  *out = connected_;
  if (!connected_) return vfw_e_not_connected;
  connected_->add_ref();
  return s_ok;
}
hresult pin_base::connection_media_type(am_media_type* out) {
  if (!out) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (!connected_) {
    std::memset(out, 0, sizeof *out);
    return vfw_e_not_connected;
  }
  return copy_media_type(out, &type_);
}
hresult pin_base::query_pin_info(pin_info* out) {
  if (!out) return e_pointer;
  out->filter = filter_;
  filter_->add_ref();
  out->dir = dir_;
  const size_t n = std::min<size_t>(name_.size(), 127);
  std::memcpy(out->name, name_.data(), n * sizeof(char16_t));
  out->name[n] = 0;
  return s_ok;
}
hresult pin_base::query_direction(pin_direction* out) {
  if (!out) return e_pointer;
  *out = dir_;
  return s_ok;
}
hresult pin_base::query_accept(const am_media_type* type) {
  if (!type) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  return check_media_type(type) == s_ok ? s_ok : s_false;
}
hresult pin_base::enum_media_types(plat::capture::enum_media_types** out) {
  if (!out) return e_pointer;
  *out = new flt_type_enum(this);
  return s_ok;
}
hresult pin_base::get_media_type(int32_t position, am_media_type*) {
  return position < 0 ? e_invalidarg : vfw_s_no_more_items;
}
hresult pin_base::set_media_type(const am_media_type* type) {
  free_media_type(&type_);
  return copy_media_type(&type_, type);
}
hresult pin_base::check_connect(pin* peer) {
  pin_direction d;
  if (failed(peer->query_direction(&d))) return e_fail;
  return d == dir_ ? vfw_e_cannot_connect : s_ok;
}
hresult pin_base::complete_connect(pin*) { return s_ok; }
hresult pin_base::break_connect() { return s_ok; }
hresult pin_base::active() { return s_ok; }
hresult pin_base::inactive() { return s_ok; }

input_pin_base::input_pin_base(filter_base* filter, std::recursive_mutex* lock, std::u16string name)
    : pin_base(filter, lock, pindir_input, std::move(name)) {}
input_pin_base::~input_pin_base() {
  if (allocator_) allocator_->release();
}
hresult input_pin_base::query_interface(const guid& iid, void** out) {
  if (!out) return e_pointer;
  if (iid == iid_mem_input_pin) {
    *out = static_cast<mem_input_pin*>(this);
    add_ref();
    return s_ok;
  }
  return pin_base::query_interface(iid, out);
}
uint32_t input_pin_base::add_ref() { return pin_base::add_ref(); }
uint32_t input_pin_base::release() { return pin_base::release(); }
hresult input_pin_base::get_allocator(mem_allocator** out) {
  if (!out) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  if (!allocator_) allocator_ = new memory_allocator;
  allocator_->add_ref();
  *out = allocator_;
  return s_ok;
}
hresult input_pin_base::notify_allocator(mem_allocator* allocator, int32_t read_only) {
  if (!allocator) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(*lock_);
  allocator->add_ref();
  if (allocator_) allocator_->release();
  allocator_ = allocator;
  read_only_ = read_only != 0;
  return s_ok;
}
hresult input_pin_base::get_allocator_requirements(allocator_properties*) { return e_notimpl; }
hresult input_pin_base::receive(media_sample* sample) {
  if (!sample) return e_pointer;
  if (!connected_) return vfw_e_not_connected;
  if (filter_->state() == state_stopped) return vfw_e_wrong_state;
  return s_ok;
}
hresult input_pin_base::receive_can_block() { return s_ok; }
hresult input_pin_base::break_connect() {
  if (allocator_) allocator_->release();
  allocator_ = nullptr;
  return s_ok;
}
hresult input_pin_base::inactive() {
  if (!allocator_) return vfw_e_no_allocator;
  return allocator_->decommit();
}

output_pin_base::output_pin_base(filter_base* filter, std::recursive_mutex* lock, std::u16string name)
    : pin_base(filter, lock, pindir_output, std::move(name)) {}
output_pin_base::~output_pin_base() {
  if (allocator_) allocator_->release();
  if (input_) input_->release();
}
hresult output_pin_base::check_connect(pin* peer) {
  if (hresult hr = pin_base::check_connect(peer); failed(hr)) return hr;
  mem_input_pin* input = nullptr;
  if (failed(peer->query_interface(iid_mem_input_pin, reinterpret_cast<void**>(&input)))) return e_nointerface;
  if (input_) input_->release();
  input_ = input;
  return s_ok;
}
hresult output_pin_base::complete_connect(pin*) {
  if (!input_) return e_unexpected;
  mem_allocator* allocator = nullptr;
  if (hresult hr = decide_allocator(input_, &allocator); failed(hr)) return hr;
  if (allocator_) allocator_->release();
  allocator_ = allocator;
  return s_ok;
}
hresult output_pin_base::break_connect() {
  if (allocator_) {
    allocator_->decommit();
    allocator_->release();
  }
  allocator_ = nullptr;
  if (input_) input_->release();
  input_ = nullptr;
  return s_ok;
}
hresult output_pin_base::active() { return allocator_ ? allocator_->commit() : vfw_e_no_allocator; }
hresult output_pin_base::inactive() { return allocator_ ? allocator_->decommit() : vfw_e_no_allocator; }
hresult output_pin_base::decide_allocator(mem_input_pin* input, mem_allocator** out) {
  *out = nullptr;
  allocator_properties wanted{0, 0, 0, 0};
  input->get_allocator_requirements(&wanted);
  if (wanted.align == 0) wanted.align = 1;
  hresult hr = input->get_allocator(out);
  if (succeeded(hr)) {
    allocator_properties request = wanted;
    hr = decide_buffer_size(*out, &request);
    if (succeeded(hr)) hr = input->notify_allocator(*out, 0);
    if (succeeded(hr)) return s_ok;
  }
  if (*out) (*out)->release();
  *out = nullptr;
  hr = init_allocator(out);
  if (succeeded(hr)) {
    allocator_properties request = wanted;
    hr = decide_buffer_size(*out, &request);
    if (succeeded(hr)) hr = input->notify_allocator(*out, 0);
    if (succeeded(hr)) return s_ok;
  }
  if (*out) (*out)->release();
  *out = nullptr;
  return hr;
}
hresult output_pin_base::init_allocator(mem_allocator** out) {
  *out = new memory_allocator;
  return s_ok;
}
hresult output_pin_base::get_delivery_buffer(media_sample** out, int64_t* start, int64_t* end, uint32_t flags) {
  mem_allocator* allocator = allocator_;
  if (!allocator) return vfw_e_no_allocator;
  return allocator->get_buffer(out, start, end, flags);
}
hresult output_pin_base::deliver(media_sample* sample) {
  mem_input_pin* input = input_;
  if (!input) return vfw_e_not_connected;
  return input->receive(sample);
}

// ---- filter ----

filter_base::filter_base(const guid& clsid) : clsid_(clsid) { ++seam_live_counter(); }
filter_base::~filter_base() { --seam_live_counter(); }
hresult filter_base::query_interface(const guid& iid, void** out) {
  if (!out) return e_pointer;
  if (iid == iid_unknown || iid == iid_base_filter) {
    *out = static_cast<base_filter*>(this);
    add_ref();
    return s_ok;
  }
  *out = nullptr;
  return e_nointerface;
}
uint32_t filter_base::add_ref() { return ++refs_; }
uint32_t filter_base::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}
hresult filter_base::stop() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == state_stopped) return s_ok;
  state_ = state_stopped;
  hresult result = s_ok;
  for (int32_t i = 0; i < get_pin_count(); ++i) {
    pin_base* p = get_pin(i);
    if (p && p->is_connected()) {
      const hresult hr = p->inactive();
      if (failed(hr) && succeeded(result)) result = hr;
    }
  }
  return result;
}
hresult filter_base::pause() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == state_stopped) {
    for (int32_t i = 0; i < get_pin_count(); ++i) {
      pin_base* p = get_pin(i);
      if (p && p->is_connected()) {
        if (hresult hr = p->active(); failed(hr)) return hr;
      }
    }
  }
  state_ = state_paused;
  return s_ok;
}
hresult filter_base::run(int64_t) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == state_stopped) {
    if (hresult hr = pause(); failed(hr)) return hr;
  }
  state_ = state_running;
  return s_ok;
}
hresult filter_base::get_state(uint32_t, filter_state* state) {
  if (!state) return e_pointer;
  *state = state_.load();
  return s_ok;
}
hresult filter_base::enum_pins(plat::capture::enum_pins** out) {
  if (!out) return e_pointer;
  std::vector<pin*> pins;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (int32_t i = 0; i < get_pin_count(); ++i) {
      if (pin_base* p = get_pin(i)) {
        p->add_ref();
        pins.push_back(p);
      }
    }
  }
  *out = new list_enum<plat::capture::enum_pins, pin>(std::move(pins), iid_enum_pins);
  return s_ok;
}
hresult filter_base::query_filter_info(filter_info* out) {
  if (!out) return e_pointer;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const size_t n = std::min<size_t>(name_.size(), 127);
  std::memcpy(out->name, name_.data(), n * sizeof(char16_t));
  out->name[n] = 0;
  out->graph = graph_;
  if (graph_) graph_->add_ref();
  return s_ok;
}
hresult filter_base::join_filter_graph(filter_graph* graph, const char16_t* name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  graph_ = graph;
  name_ = name ? name : u"";
  return s_ok;
}

// ---- in-place transform ----

trans_in_place_input_pin::trans_in_place_input_pin(trans_in_place_filter* filter)
    : input_pin_base(filter, filter->filter_lock(), u"Input"), owner_(filter) {}
hresult trans_in_place_input_pin::check_media_type(const am_media_type* type) {
  if (hresult hr = owner_->check_input_type(type); hr != s_ok) return hr == s_false ? vfw_e_type_not_accepted : hr;
  // A connected output must be able to pass the type on unchanged.
  trans_in_place_output_pin* out = owner_->output_pin();
  if (out && out->is_connected() && out->connected()->query_accept(type) != s_ok) return vfw_e_type_not_accepted;
  return s_ok;
}
hresult trans_in_place_input_pin::get_allocator_requirements(allocator_properties* props) {
  trans_in_place_output_pin* out = owner_->output_pin();
  if (out && out->input()) return out->input()->get_allocator_requirements(props);
  return e_notimpl;
}
hresult trans_in_place_input_pin::receive(media_sample* sample) {
  if (hresult hr = input_pin_base::receive(sample); hr != s_ok) return hr;
  return owner_->receive(sample);
}

trans_in_place_output_pin::trans_in_place_output_pin(trans_in_place_filter* filter)
    : output_pin_base(filter, filter->filter_lock(), u"Output"), owner_(filter) {}
hresult trans_in_place_output_pin::check_media_type(const am_media_type* type) {
  if (hresult hr = owner_->check_input_type(type); hr != s_ok) return hr == s_false ? vfw_e_type_not_accepted : hr;
  trans_in_place_input_pin* in = owner_->input_pin();
  if (in && in->is_connected() && !media_types_equal(*type, in->current_type()))
    return in->connected()->query_accept(type) == s_ok ? s_ok : vfw_e_type_not_accepted;
  return s_ok;
}
hresult trans_in_place_output_pin::get_media_type(int32_t position, am_media_type* type) {
  if (position < 0) return e_invalidarg;
  trans_in_place_input_pin* in = owner_->input_pin();
  if (!in || !in->is_connected()) return vfw_s_no_more_items;
  if (position > 0) return vfw_s_no_more_items;
  return copy_media_type(type, &in->current_type());
}
hresult trans_in_place_output_pin::decide_allocator(mem_input_pin* input, mem_allocator** out) {
  // The input's allocator where the downstream pin takes it: no copy in the filter.
  *out = nullptr;
  allocator_properties wanted{0, 0, 0, 0};
  input->get_allocator_requirements(&wanted);
  if (wanted.align == 0) wanted.align = 1;
  trans_in_place_input_pin* in = owner_->input_pin();
  if (in && in->allocator()) {
    mem_allocator* a = in->allocator();
    allocator_properties request = wanted;
    if (succeeded(decide_buffer_size(a, &request)) && succeeded(input->notify_allocator(a, 0))) {
      a->add_ref();
      *out = a;
      return s_ok;
    }
  }
  return output_pin_base::decide_allocator(input, out);
}
hresult trans_in_place_output_pin::decide_buffer_size(mem_allocator* allocator, allocator_properties* request) {
  // As the upstream side agreed, else one buffer of the type's sample size.
  allocator_properties want = *request;
  trans_in_place_input_pin* in = owner_->input_pin();
  allocator_properties upstream{0, 0, 0, 0};
  if (in && in->allocator() && succeeded(in->allocator()->get_properties(&upstream)) && upstream.buffer_size > 0) {
    want.buffers = std::max(want.buffers, upstream.buffers);
    want.buffer_size = std::max(want.buffer_size, upstream.buffer_size);
    want.align = std::max(want.align, upstream.align);
    want.prefix = std::max(want.prefix, upstream.prefix);
  }
  if (want.buffers <= 0) want.buffers = 1;
  if (want.buffer_size <= 0) want.buffer_size = int32_t(std::max<uint32_t>(current_type().sample_size, 1));
  if (want.align <= 0) want.align = 1;
  allocator_properties actual{};
  if (hresult hr = allocator->set_properties(&want, &actual); failed(hr)) {
    // Already committed by its owner: taken as it is when big enough.
    if (hr == vfw_e_already_committed && succeeded(allocator->get_properties(&actual)) &&
        actual.buffer_size >= want.buffer_size)
      return s_ok;
    return hr;
  }
  return actual.buffer_size >= want.buffer_size ? s_ok : e_fail;
}

trans_in_place_filter::trans_in_place_filter(const guid& clsid) : filter_base(clsid) {}
trans_in_place_filter::~trans_in_place_filter() {
  delete input_;
  delete output_;
}
bool trans_in_place_filter::make_pins() {
  input_ = new trans_in_place_input_pin(this);
  output_ = new trans_in_place_output_pin(this);
  return true;
}
pin_base* trans_in_place_filter::get_pin(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!input_ && !make_pins()) return nullptr;
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}
bool trans_in_place_filter::uses_different_allocators() {
  return input_ && output_ && input_->allocator() != output_->allocator();
}
media_sample* trans_in_place_filter::copy(media_sample* source) {
  media_sample* out = nullptr;
  if (failed(output_->get_delivery_buffer(&out, nullptr, nullptr, 0))) return nullptr;
  const int32_t length = source->get_actual_data_length();
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  if (length > out->get_size() || failed(source->get_pointer(&from)) || failed(out->get_pointer(&to))) {
    out->release();
    return nullptr;
  }
  if (length > 0) std::memcpy(to, from, size_t(length));
  out->set_actual_data_length(length);
  int64_t start = 0, end = 0;
  const hresult times = source->get_time(&start, &end);
  if (times == s_ok) out->set_time(&start, &end);
  else if (times == vfw_s_no_stop_time) out->set_time(&start, nullptr);
  if (source->get_media_time(&start, &end) == s_ok) out->set_media_time(&start, &end);
  out->set_sync_point(source->is_sync_point() == s_ok);
  out->set_preroll(source->is_preroll() == s_ok);
  out->set_discontinuity(source->is_discontinuity() == s_ok);
  return out;
}
hresult trans_in_place_filter::receive(media_sample* sample) {
  if (uses_different_allocators()) {
    media_sample* out = copy(sample);
    if (!out) return e_unexpected;
    hresult hr = transform(out);
    if (hr == s_ok) hr = output_->deliver(out);
    out->release();
    return hr == s_false ? s_ok : hr;
  }
  hresult hr = transform(sample);
  if (hr == s_ok) hr = output_->deliver(sample);
  return hr == s_false ? s_ok : hr;
}

// ---- copying transform ----

transform_input_pin::transform_input_pin(transform_filter* filter)
    : input_pin_base(filter, filter->filter_lock(), u"XForm In"), owner_(filter) {}
hresult transform_input_pin::check_media_type(const am_media_type* type) {
  const hresult hr = owner_->check_input_type(type);
  if (hr != s_ok) return hr == s_false ? vfw_e_type_not_accepted : hr;
  transform_output_pin* out = owner_->output_pin();
  if (out && out->is_connected()) return owner_->check_transform(type, &out->current_type());
  return s_ok;
}
hresult transform_input_pin::receive(media_sample* sample) {
  if (hresult hr = input_pin_base::receive(sample); hr != s_ok) return hr;
  return owner_->receive(sample);
}

transform_output_pin::transform_output_pin(transform_filter* filter)
    : output_pin_base(filter, filter->filter_lock(), u"XForm Out"), owner_(filter) {}
hresult transform_output_pin::check_media_type(const am_media_type* type) {
  transform_input_pin* in = owner_->input_pin();
  if (!in || !in->is_connected()) return e_unexpected;
  return owner_->check_transform(&in->current_type(), type);
}
hresult transform_output_pin::get_media_type(int32_t position, am_media_type* type) {
  return owner_->get_media_type(position, type);
}
hresult transform_output_pin::decide_buffer_size(mem_allocator* allocator, allocator_properties* request) {
  return owner_->decide_buffer_size(allocator, request);
}

transform_filter::transform_filter(const guid& clsid) : filter_base(clsid) {}
transform_filter::~transform_filter() {
  delete input_;
  delete output_;
}
bool transform_filter::make_pins() {
  input_ = new transform_input_pin(this);
  output_ = new transform_output_pin(this);
  return true;
}
pin_base* transform_filter::get_pin(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!input_ && !make_pins()) return nullptr;
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}
hresult transform_filter::receive(media_sample* sample) {
  media_sample* out = nullptr;
  if (hresult hr = output_->get_delivery_buffer(&out, nullptr, nullptr, 0); failed(hr)) return hr;
  hresult hr = transform(sample, out);
  if (hr == s_ok) hr = output_->deliver(out);
  out->release();
  return hr == s_false ? s_ok : hr;
}

// ---- renderer ----

renderer_input_pin::renderer_input_pin(video_renderer_base* renderer, std::u16string name)
    : input_pin_base(renderer, renderer->filter_lock(), std::move(name)), renderer_(renderer) {}
hresult renderer_input_pin::check_media_type(const am_media_type* type) { return renderer_->check_media_type(type); }
hresult renderer_input_pin::receive(media_sample* sample) {
  if (hresult hr = input_pin_base::receive(sample); hr != s_ok) return hr;
  return renderer_->receive(sample);
}

video_renderer_base::video_renderer_base(const guid& clsid) : filter_base(clsid) {}
video_renderer_base::~video_renderer_base() { delete input_; }
renderer_input_pin* video_renderer_base::make_input_pin() { return new renderer_input_pin(this); }
pin_base* video_renderer_base::get_pin(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (index != 0) return nullptr;
  if (!input_) input_ = make_input_pin();
  return input_;
}
hresult video_renderer_base::get_sample_times(media_sample* sample, int64_t* start, int64_t* end) {
  const hresult hr = sample->get_time(start, end);
  if (hr == vfw_e_sample_time_not_set) return s_false;
  return succeeded(hr) ? s_ok : hr;
}
hresult video_renderer_base::receive(media_sample* sample) {
  int64_t start = 0, end = 0;
  if (hresult hr = get_sample_times(sample, &start, &end); failed(hr)) return hr;
  return do_render_sample(sample);
}

}  // namespace plat::capture
