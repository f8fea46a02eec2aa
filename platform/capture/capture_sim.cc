// The DirectShow face of plat::capture over the scripted test-pattern devices: enumeration,
// monikers, property bags, the global interface table, source filters with their capture pin,
// the filter graph and the capture graph builder.
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/capture/capture.h"
#include "platform/capture/filters.h"
#include "platform/capture/seam_object.h"

namespace plat::capture {

hresult v4l2_set_format(const std::string& node, const am_media_type& type);  // v4l2_linux.cc
hresult v4l2_select_input(const std::string& node, int32_t input);              // v4l2_linux.cc
hresult v4l2_get_control(const std::string& node, int32_t property, int32_t* value, int32_t* flags);
hresult v4l2_set_control(const std::string& node, int32_t property, int32_t value, int32_t flags);
struct alsa_capture;
alsa_capture* alsa_capture_open(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits);
// As stream_alsa uses the result, a positive value is the number of bytes filled, zero gives the
// sample back and reads again, and a negative value ends the stream.
int32_t alsa_capture_read(alsa_capture* capture, uint8_t* out, int32_t size);
void alsa_capture_close(alsa_capture* capture);
struct v4l2_stream;
v4l2_stream* v4l2_stream_open(const std::string& node);
// As stream_v4l2 uses the result, a positive value is the number of bytes of one frame, zero means
// nothing arrived within the timeout and is retried, and a negative value ends the stream.
int32_t v4l2_stream_read(v4l2_stream* stream, uint8_t* out, int32_t size, int timeout_ms);
void v4l2_stream_close(v4l2_stream* stream);
hresult v4l2_xu_query(const std::string& node, uint8_t unit, uint8_t selector, bool set, void* data, uint32_t size,
                      uint32_t* returned);

// A function-local static is built on first use, so objects created during static initialisation
// elsewhere still find a ready counter.
std::atomic<int>& seam_live_counter() {
  static std::atomic<int> live{0};
  return live;
}

namespace {

// Gates only the scan for the machine's microphones in create_class_enumerator; scripted audio
// devices are listed either way.
std::atomic<bool> g_alsa_listed{true};
bool alsa_listing_enabled() { return g_alsa_listed.load(); }

// Guards both registry() and frame_record(). Camera notifications and the hardware scans are made
// after it is released, so they may take their time or call back into this interface.
std::mutex& registry_lock() {
  static std::mutex m;
  return m;
}
// A device's id is its index here. Removal leaves a null slot instead of shifting the others, so
// each walk over the list has to test for null. The records are shared and const, so filters and
// monikers made from a device keep working with it after it is removed.
std::vector<std::shared_ptr<const test_device>>& registry() {
  static std::vector<std::shared_ptr<const test_device>> devices;
  return devices;
}

// `count` is the number of calls still to be affected. With `fault` set the call throws
// call_fault, otherwise it returns `code` without doing its work.
struct injection {
  bool fault;
  hresult code;
  int count;
};
std::mutex& injection_lock() {
  static std::mutex m;
  return m;
}
// Keyed by the name a method passes to take_injection, with one entry per name, so a later
// injection for the same call replaces the earlier one.
std::map<std::string, injection>& injections() {
  static std::map<std::string, injection> m;
  return m;
}

property_frame_call& frame_record() {
  static property_frame_call record;
  return record;
}

bool is_category(const test_device& d, const guid& category) {
  return d.audio ? category == clsid_audio_input_device_category : category == clsid_video_input_device_category;
}

// An explicit bit count in the record wins. Otherwise packed 4:2:2 is 16, RGB24 is 24, MJPG counts
// as its decoded 24, and what is left is taken as planar 4:2:0 at 12 bits a pixel.
uint16_t bit_count_of(const test_media_type& t) {
  if (t.bit_count) return t.bit_count;
  if (t.subtype == mediasubtype_rgb24) return 24;
  if (t.subtype == mediasubtype_yuy2 || t.subtype == mediasubtype_uyvy) return 16;
  if (t.subtype == mediasubtype_mjpg) return 24;
  return 12;
}

// Builds the type in two task-memory blocks, the record and its format block. The caller owns both
// and frees them with delete_media_type; null means an allocation failed and nothing is left
// behind.
am_media_type* make_video_type(const test_media_type& t) {
  auto* type = static_cast<am_media_type*>(co_task_mem_alloc(sizeof(am_media_type)));
  if (!type) return nullptr;
  std::memset(type, 0, sizeof *type);
  type->majortype = mediatype_video;
  type->subtype = t.subtype;
  // JPEG pictures vary in length, so they are not fixed-size samples. Their sample_size is still
  // set below to the uncompressed 24-bit size, which decide_buffer_size then uses as the least
  // buffer for a compressed picture.
  type->fixed_size_samples = t.subtype == mediasubtype_mjpg ? 0 : 1;
  type->temporal_compression = 0;
  bitmap_info_header bih{};
  bih.bi_size = sizeof bih;
  bih.bi_width = t.width;
  bih.bi_height = t.height;
  bih.bi_planes = 1;
  bih.bi_bit_count = bit_count_of(t);
  // Zero is the uncompressed RGB value (BI_RGB). For the other subtypes the first field of the
  // GUID carries the FOURCC, which is what the header wants here.
  bih.bi_compression = t.subtype == mediasubtype_rgb24 ? 0 : t.subtype.data1;
  // A negative height marks a top-down picture, so only its magnitude counts for the size.
  // Widening comes before the negation, so even the lowest int32 value does not overflow.
  const int64_t h = t.height < 0 ? -int64_t(t.height) : t.height;
  // Each row is rounded up to a multiple of four bytes. RGB24 at width 642 needs 1926 bytes, and
  // (15408 + 31) / 32 * 4 gives 1928; a 12-bit picture of 640x480 gives 960 * 480 = 460800.
  bih.bi_size_image = static_cast<uint32_t>(((int64_t(bih.bi_bit_count) * t.width + 31) / 32) * 4 * h);
  type->sample_size = bih.bi_size_image;
  if (t.videoinfo2) {
    video_info_header2 v{};
    v.avg_time_per_frame = t.avg_time_per_frame;
    v.bmi_header = bih;
    type->formattype = format_videoinfo2;
    type->cb_format = sizeof v;
    type->pb_format = static_cast<uint8_t*>(co_task_mem_alloc(sizeof v));
    if (type->pb_format) std::memcpy(type->pb_format, &v, sizeof v);
  } else {
    video_info_header v{};
    v.avg_time_per_frame = t.avg_time_per_frame;
    v.bmi_header = bih;
    type->formattype = format_videoinfo;
    type->cb_format = sizeof v;
    type->pb_format = static_cast<uint8_t*>(co_task_mem_alloc(sizeof v));
    if (type->pb_format) std::memcpy(type->pb_format, &v, sizeof v);
  }
  if (!type->pb_format) {
    co_task_mem_free(type);
    return nullptr;
  }
  return type;
}

// Derives the block and byte rates from the three scripted numbers: 48000 Hz, 2 channels and 16
// bits give a block of 4 bytes and 192000 bytes a second. Ownership is as for make_video_type.
am_media_type* make_audio_type(const test_audio_format& f) {
  auto* type = static_cast<am_media_type*>(co_task_mem_alloc(sizeof(am_media_type)));
  if (!type) return nullptr;
  std::memset(type, 0, sizeof *type);
  type->majortype = mediatype_audio;
  type->subtype = mediasubtype_pcm;
  type->fixed_size_samples = 1;
  type->sample_size = f.channels * f.bits / 8u;
  type->formattype = format_waveformatex;
  wave_format_ex w{};
  w.w_format_tag = 1;
  w.n_channels = f.channels;
  w.n_samples_per_sec = f.rate;
  w.n_block_align = static_cast<uint16_t>(f.channels * f.bits / 8);
  w.n_avg_bytes_per_sec = f.rate * w.n_block_align;
  w.w_bits_per_sample = f.bits;
  type->cb_format = sizeof w;
  type->pb_format = static_cast<uint8_t*>(co_task_mem_alloc(sizeof w));
  if (!type->pb_format) {
    co_task_mem_free(type);
    return nullptr;
  }
  std::memcpy(type->pb_format, &w, sizeof w);
  return type;
}

// Names longer than 127 characters are cut, so that the terminator always fits in the fixed array
// of 128.
void copy_name(char16_t (&target)[128], const std::u16string& name) {
  const size_t n = std::min<size_t>(name.size(), 127);
  std::memcpy(target, name.data(), n * sizeof(char16_t));
  target[n] = 0;
}

// The media types a device offers, as records of its own.
std::vector<am_media_type*> device_types(const test_device& d) {
  // An entry is null when its allocation failed. The caller owns the rest and has to delete each
  // one it does not pass on; delete_media_type accepts the nulls.
  std::vector<am_media_type*> out;
  if (d.audio) {
    for (const auto& f : d.audio_formats) out.push_back(make_audio_type(f));
  } else {
    for (const auto& t : d.media_types) out.push_back(make_video_type(t));
  }
  return out;
}

// Walks the device's scripted list directly. Unlike capture_pin::get_media_type it does not look
// at a format set through set_format, so it goes on listing all of the device's types.
class media_type_enum final : public object<enum_media_types> {
 public:
  explicit media_type_enum(std::shared_ptr<const test_device> d) : device_(std::move(d)) {}
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_enum_media_types) return hand_out(static_cast<enum_media_types*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult next(uint32_t count, am_media_type** out, uint32_t* fetched) override {
    if (!out) return e_pointer;
    uint32_t n = 0;
    const size_t total = device_->audio ? device_->audio_formats.size() : device_->media_types.size();
    while (n < count && position_ < total) {
      out[n] = device_->audio ? make_audio_type(device_->audio_formats[position_])
                              : make_video_type(device_->media_types[position_]);
      // On a failed allocation the position stays put, so the same type is tried again by the next
      // call, and this call reports the shorter count.
      if (!out[n]) break;
      ++n;
      ++position_;
    }
    if (fetched) *fetched = n;
    // s_false tells the caller that fewer than `count` types were written; those counted in
    // `fetched` are still valid and belong to the caller.
    return n == count ? s_ok : s_false;
  }
  hresult reset() override {
    position_ = 0;
    return s_ok;
  }

 private:
  std::shared_ptr<const test_device> device_;
  size_t position_ = 0;
};

class source_filter;

// The frame number drawn into rows 0-15 of a luma (or grey) picture: 32 cells, top bit first.
int32_t cap_pattern_luma(int32_t x, int32_t y, int32_t width, uint32_t number) {
  // At width 640 a cell is 20 pixels wide, so x = 30 falls in cell 1 and shows bit 30. A set bit
  // is drawn as 235 and a clear one as 16, far enough apart to survive JPEG;
  // read_test_pattern_number relies on this layout.
  if (y < 16) return (number >> (31 - (x * 32 / std::max(width, 1)))) & 1u ? 235 : 16;
  // A diagonal ramp that shifts by one level each frame and stays within 16 to 235. For x = 10, y
  // = 20 and number 225 it is 16 + (10 + 20 + 5) % 220 = 51.
  return 16 + (x + y + int32_t(number % 220u)) % 220;
}

// Draws frame `number` of a test-pattern camera in `type` into `data`; the bytes written, 0 when
// the type is not drawable or the buffer too small.
int32_t cap_draw_frame(const am_media_type& type, int jpeg_subsampling, uint32_t number, uint8_t* data, int32_t size) {
  const bitmap_info_header* bih = bitmap_header_of(&type);
  // The width must be positive, but a height of either sign is drawable; the sign matters only for
  // the row order of RGB24.
  if (!bih || bih->bi_width <= 0 || bih->bi_height == 0) return 0;
  const int32_t w = bih->bi_width;
  const int32_t h = bih->bi_height < 0 ? -bih->bi_height : bih->bi_height;
  const guid& st = type.subtype;
  if (st == mediasubtype_i420 || st == mediasubtype_iyuv || st == mediasubtype_yv12 || st == mediasubtype_nv12) {
    // Odd sizes round the chroma planes up. For 640x480 this is 307200 + 2 * 320 * 240 = 460800
    // bytes, counted in 64 bits so that large sizes are refused by the check and do not wrap.
    const int64_t need = int64_t(w) * h + 2 * int64_t((w + 1) / 2) * ((h + 1) / 2);
    if (need > size) return 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) data[int64_t(y) * w + x] = uint8_t(cap_pattern_luma(x, y, w, number));
    // 128 is neutral chroma. As each chroma byte is the same, the order or interleaving of U and V
    // makes no difference, which lets one branch serve I420, IYUV, YV12 and NV12.
    std::memset(data + int64_t(w) * h, 128, size_t(need - int64_t(w) * h));
    return int32_t(need);
  }
  if (st == mediasubtype_yuy2 || st == mediasubtype_uyvy) {
    const int32_t stride = w * 2;
    if (int64_t(stride) * h > size) return 0;
    const bool yuy2 = st == mediasubtype_yuy2;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = data + int64_t(y) * stride;
      for (int32_t x = 0; x < w; ++x) {
        // YUY2 puts luma in the even bytes and UYVY in the odd ones; the byte left over is neutral
        // chroma.
        row[2 * x + (yuy2 ? 0 : 1)] = uint8_t(cap_pattern_luma(x, y, w, number));
        row[2 * x + (yuy2 ? 1 : 0)] = 128;
      }
    }
    return stride * h;
  }
  if (st == mediasubtype_rgb24 || st == mediasubtype_mjpg) {
    const int32_t stride = (24 * w + 31) / 32 * 4;
    std::vector<uint8_t> jpeg_source;
    uint8_t* rgb = data;
    // The JPEG is compressed from a private RGB picture, because the raw rows would usually not be
    // what the caller's buffer is meant for. The size test for it comes after compression, when
    // the length is known.
    if (st == mediasubtype_mjpg) {
      jpeg_source.resize(size_t(stride) * size_t(h));
      rgb = jpeg_source.data();
    } else if (int64_t(stride) * h > size) {
      return 0;
    }
    // A positive height in an RGB bitmap means the last row comes first in memory. JPEG pictures
    // are compressed top-down whatever the sign of the height.
    const bool bottom_up = st == mediasubtype_rgb24 && bih->bi_height > 0;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = rgb + int64_t(bottom_up ? h - 1 - y : y) * stride;
      // The three colour bytes are equal, so the picture is grey and the choice between RGB and
      // BGR order does not matter to the compressor or the reader.
      for (int32_t x = 0; x < w; ++x) std::memset(row + 3 * x, cap_pattern_luma(x, y, w, number), 3);
    }
    if (st == mediasubtype_rgb24) return stride * h;
    tjhandle tj = tjInitCompress();
    if (!tj) return 0;
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    int32_t written = 0;
    // The compressor allocates its own output buffer, and the result is copied only if it fits. If
    // it does not, `written` stays 0 and the frame goes out with no data.
    if (tjCompress2(tj, rgb, w, stride, h, TJPF_RGB, &jpeg, &length, jpeg_subsampling, 90, 0) == 0 &&
        length <= unsigned(size)) {
      std::memcpy(data, jpeg, length);
      written = int32_t(length);
    }
    // Runs on the failure path too, where the pointer may still be null, which tjFree accepts.
    tjFree(jpeg);
    tjDestroy(tj);
    return written;
  }
  return 0;
}

class capture_pin final : public output_pin_base, public am_stream_config, public am_buffer_negotiation {
 public:
  // The pin shares the filter's recursive lock, so format changes, connection state and the
  // filter's run and stop are serialised by the same mutex.
  capture_pin(filter_base* owner, std::shared_ptr<const test_device> d)
      : output_pin_base(owner, owner->filter_lock(), u"Capture"), device_(std::move(d)) {}
  ~capture_pin() override {
    if (has_current_) free_media_type(&current_);
  }
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    // Devices scripted without stream_config fall through to the base class here, which is how a
    // camera with no format control is presented.
    if (iid == iid_am_stream_config && device_->stream_config) {
      *out = static_cast<am_stream_config*>(this);
      add_ref();
      return s_ok;
    }
    if (iid == iid_am_buffer_negotiation) {
      *out = static_cast<am_buffer_negotiation*>(this);
      add_ref();
      return s_ok;
    }
    return output_pin_base::query_interface(iid, out);
  }
  // Several bases declare the counting methods; both overrides send them all to the one count kept
  // by output_pin_base.
  uint32_t add_ref() override { return output_pin_base::add_ref(); }
  uint32_t release() override { return output_pin_base::release(); }

  // Types: the set format when there is one, else every type of the device.
  hresult check_media_type(const am_media_type* type) override {
    if (!type) return e_pointer;
    // Once a format is set the pin offers and accepts nothing else, so a connection cannot quietly
    // pick another size.
    if (has_current_) return same_picture(*type, current_) ? s_ok : vfw_e_type_not_accepted;
    for (auto* t : device_types(*device_)) {
      const bool same = t && same_picture(*type, *t);
      delete_media_type(t);
      if (same) return s_ok;
    }
    return vfw_e_type_not_accepted;
  }
  hresult get_media_type(int32_t position, am_media_type* type) override {
    if (position < 0) return e_invalidarg;
    // With a set format, position 0 is that format and position 1 already ends the list.
    if (has_current_) return position == 0 ? copy_media_type(type, &current_) : vfw_s_no_more_items;
    auto types = device_types(*device_);
    hresult hr = vfw_s_no_more_items;
    for (size_t i = 0; i < types.size(); ++i) {
      // Each generated type is deleted whether or not it is the one asked for; the caller receives
      // a separate copy with its own format block. A position past the end leaves the initial
      // vfw_s_no_more_items.
      if (int32_t(i) == position && types[i]) hr = copy_media_type(type, types[i]);
      delete_media_type(types[i]);
    }
    return hr;
  }
  hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) override {
    allocator_properties want = *request;
    if (device_->audio) {
      const auto* w = reinterpret_cast<const wave_format_ex*>(current_type().pb_format);
      if (!w || current_type().cb_format < sizeof(wave_format_ex)) return e_unexpected;
      want.buffers = std::max(want.buffers, 4);
      // One hundredth of a second of sound is the least buffer. At 48000 Hz, stereo and 16 bits
      // that is 192000 / 100 = 1920 bytes, or 480 frames.
      want.buffer_size = std::max<int32_t>(want.buffer_size, int32_t(w->n_avg_bytes_per_sec / 100));
      want.align = std::max<int32_t>(want.align, w->n_block_align);
    } else {
      want.buffers = std::max(want.buffers, 3);
      want.buffer_size = std::max<int32_t>(want.buffer_size, int32_t(current_type().sample_size));
    }
    // A suggestion made before connecting overrides both the downstream request and the minimums
    // above. Zero is a meaningful prefix, so prefix is tested with >= 0 while the other fields
    // need a positive value.
    if (suggested_.buffers > 0) want.buffers = suggested_.buffers;
    if (suggested_.buffer_size > 0) want.buffer_size = suggested_.buffer_size;
    if (suggested_.align > 0) want.align = suggested_.align;
    if (suggested_.prefix >= 0) want.prefix = suggested_.prefix;
    // An alignment of zero would be no usable answer, so it becomes 1, meaning no constraint.
    if (want.align <= 0) want.align = 1;
    allocator_properties actual{};
    if (hresult hr = allocator->set_properties(&want, &actual); failed(hr)) return hr;
    // The allocator may round the properties its own way. Larger buffers are fine, but a smaller
    // one could not hold a picture, so the connection fails here and not later while streaming.
    return actual.buffer_size >= want.buffer_size ? s_ok : e_fail;
  }

  // am_buffer_negotiation
  hresult suggest_allocator_properties(const allocator_properties* props) override {
    if (!props) return e_pointer;
    std::lock_guard<std::recursive_mutex> lock(*lock_);
    // The allocator is settled while connecting, so a later suggestion could no longer have an
    // effect and is refused.
    if (is_connected()) return vfw_e_already_connected;
    suggested_ = *props;
    return s_ok;
  }
  hresult get_allocator_properties(allocator_properties* props) override {
    if (!props) return e_pointer;
    if (!allocator_) return vfw_e_no_allocator;
    return allocator_->get_properties(props);
  }

  // am_stream_config
  hresult set_format(const am_media_type* type) override {
    hresult code;
    if (take_injection("SetFormat", &code)) return code;
    if (!type) return e_pointer;
    std::lock_guard<std::recursive_mutex> lock(*lock_);
    // A real camera has the last word: when the driver refuses the format, the stored one is left
    // as it was.
    if (!device_->v4l2_node.empty()) {
      if (hresult hr = v4l2_set_format(device_->v4l2_node, *type); failed(hr)) return hr;
    }
    // The copy is complete before the old format is released, so running out of memory keeps the
    // current format intact. It also makes it harmless for the caller to pass a type that points
    // into the old one.
    am_media_type copy;
    if (hresult hr = copy_media_type(&copy, type); failed(hr)) return hr;
    if (has_current_) free_media_type(&current_);
    current_ = copy;
    has_current_ = true;
    return s_ok;
  }
  hresult get_format(am_media_type** out) override {
    hresult code;
    if (take_injection("GetFormat", &code)) return code;
    if (!out) return e_pointer;
    std::lock_guard<std::recursive_mutex> lock(*lock_);
    if (has_current_) {
      *out = create_media_type(&current_);
    } else {
      // Before a format is set, the first type of the device stands for the default. Ownership of
      // it goes to the caller, and the others are deleted at once.
      auto types = device_types(*device_);
      if (types.empty()) return vfw_e_not_connected;
      *out = types[0];
      for (size_t i = 1; i < types.size(); ++i) delete_media_type(types[i]);
    }
    return *out ? s_ok : e_outofmemory;
  }
  hresult get_number_of_capabilities(int32_t* count, int32_t* size) override {
    hresult code;
    if (take_injection("GetNumberOfCapabilities", &code)) return code;
    if (!count || !size) return e_pointer;
    *count = static_cast<int32_t>(device_->audio ? device_->audio_formats.size() : device_->media_types.size());
    *size = device_->audio ? int32_t(sizeof(audio_stream_config_caps)) : int32_t(sizeof(video_stream_config_caps));
    return s_ok;
  }
  // Writes a whole caps record, so `caps` must have room for the size that
  // get_number_of_capabilities reports, which differs between sound and video. An index out of
  // range is s_false and not an error code, so callers must compare with s_ok.
  hresult get_stream_caps(int32_t index, am_media_type** type, uint8_t* caps) override {
    if (!type || !caps) return e_pointer;
    if (device_->audio) {
      if (index < 0 || size_t(index) >= device_->audio_formats.size()) return s_false;
      const auto& f = device_->audio_formats[size_t(index)];
      audio_stream_config_caps c{};
      c.guid_format = format_waveformatex;
      c.minimum_channels = c.maximum_channels = f.channels;
      c.minimum_bits_per_sample = c.maximum_bits_per_sample = f.bits;
      c.minimum_sample_frequency = c.maximum_sample_frequency = f.rate;
      std::memcpy(caps, &c, sizeof c);
      *type = make_audio_type(f);
    } else {
      if (index < 0 || size_t(index) >= device_->media_types.size()) return s_false;
      const auto& t = device_->media_types[size_t(index)];
      video_stream_config_caps c{};
      if (t.caps) c = *t.caps;  // without capabilities the record stays zero: not usable
      std::memcpy(caps, &c, sizeof c);
      *type = make_video_type(t);
    }
    return *type ? s_ok : e_outofmemory;
  }

  // The streaming thread: a frame (or a tone buffer) each interval until stopped.
  void stream(const std::atomic<bool>& stopping, std::mutex& wait_lock, std::condition_variable& wake) {
    // The thread works on its own copy of the type for its whole life, so it needs the filter lock
    // only while copying. end_streaming never holds that lock while it joins, which keeps the two
    // from blocking each other.
    am_media_type type{};
    {
      std::lock_guard<std::recursive_mutex> lock(*lock_);
      if (failed(copy_media_type(&type, &current_type()))) return;
    }
    // 1 is TurboJPEG's 4:2:2 and stands when no scripted type matches. Matching is by subtype and
    // width only, and of several matches the last one wins.
    int jpeg_subsampling = 1;
    for (const auto& t : device_->media_types) {
      const bitmap_info_header* bih = bitmap_header_of(&type);
      if (t.subtype == type.subtype && bih && t.width == bih->bi_width) jpeg_subsampling = t.jpeg_subsampling;
    }
    const auto* wave = device_->audio && type.cb_format >= sizeof(wave_format_ex)
                           ? reinterpret_cast<const wave_format_ex*>(type.pb_format)
                           : nullptr;
    // Intervals are in units of 100 ns: 100000 is 10 ms, and the fallback 333333 is about 30
    // frames a second. For a generated tone the value is replaced in the loop by the true length
    // of each buffer.
    int64_t interval = device_->audio ? 100000 : avg_time_per_frame_of(&type);
    if (interval <= 0) interval = 333333;
    // Real hardware takes over the thread from here, since it paces the stream by itself; the
    // timed loop below is for generated pictures and sound alone.
    if (wave && !device_->alsa_pcm.empty()) {
      stream_alsa(*wave, stopping);
      free_media_type(&type);
      return;
    }
    if (!device_->v4l2_node.empty()) {
      stream_v4l2(type, interval, stopping);
      free_media_type(&type);
      return;
    }
    // Deadlines are added up from this start instead of being measured from each delivery, so time
    // spent drawing or delivering does not slow the average rate.
    auto next = std::chrono::steady_clock::now();
    uint64_t audio_frames = 0;
    for (uint32_t number = 0; !stopping; ++number) {
      media_sample* sample = nullptr;
      // Blocks while all buffers are in use downstream. It fails once end_streaming has
      // decommitted the allocator, which is one of the ways this loop ends.
      if (failed(get_delivery_buffer(&sample, nullptr, nullptr, 0))) break;
      uint8_t* data = nullptr;
      sample->get_pointer(&data);
      int64_t start = 0, end = 0;
      if (wave) {
        const int32_t block = std::max<int32_t>(wave->n_block_align, 1);
        // Only whole frames are written. A buffer of 1922 bytes with a block of 4 holds 480
        // frames, and the last two bytes stay out of the data length.
        const int32_t frames = sample->get_size() / block;
        cap_tone(*wave, audio_frames, frames, data);
        // Both times are computed from the running frame total, not by adding up intervals, so the
        // rounding to 100 ns never accumulates and each buffer starts exactly where the last one
        // ended.
        start = int64_t(audio_frames * 10000000 / std::max<uint32_t>(wave->n_samples_per_sec, 1));
        audio_frames += uint64_t(frames);
        end = int64_t(audio_frames * 10000000 / std::max<uint32_t>(wave->n_samples_per_sec, 1));
        interval = end - start;
        sample->set_actual_data_length(frames * block);
      } else {
        sample->set_actual_data_length(cap_draw_frame(type, jpeg_subsampling, number, data, sample->get_size()));
        start = int64_t(number) * interval;
        end = start + interval;
      }
      sample->set_time(&start, &end);
      sample->set_sync_point(1);
      // Any failure downstream ends the thread, but the sample is released first, so that it finds
      // its way back to the allocator.
      const hresult hr = deliver(sample);
      sample->release();
      if (failed(hr)) break;
      // Dividing by 10 turns 100 ns units into microseconds: 333333 becomes 33333. If a delivery
      // overran its slot the deadline has already passed, the wait returns at once and the stream
      // catches up.
      next += std::chrono::microseconds(interval / 10);
      std::unique_lock<std::mutex> lock(wait_lock);
      // The wait ends early when end_streaming sets the flag. The flag is set under this same
      // mutex, so the wake-up cannot slip in between the test and the sleep.
      wake.wait_until(lock, next, [&] { return stopping.load(); });
    }
    free_media_type(&type);
  }

 private:
  // A V4L2 camera: each filled driver buffer becomes a sample; the driver sets the pace.
  void stream_v4l2(const am_media_type&, int64_t interval, const std::atomic<bool>& stopping) {
    v4l2_stream* v = v4l2_stream_open(device_->v4l2_node);
    if (!v) return;
    for (uint32_t number = 0; !stopping;) {
      media_sample* sample = nullptr;
      if (failed(get_delivery_buffer(&sample, nullptr, nullptr, 0))) break;
      uint8_t* data = nullptr;
      sample->get_pointer(&data);
      // The sample is kept while the camera is quiet. Each read gives up after 100 ms, so a stop
      // is noticed within about that time even when no frame ever comes.
      int32_t got = 0;
      while (!stopping && got == 0) got = v4l2_stream_read(v, data, sample->get_size(), 100);
      hresult hr = s_ok;
      if (got > 0) {
        sample->set_actual_data_length(got);
        // Times are nominal, frame number times interval, and only frames that were really read
        // are counted. At 333333 the third frame spans 666666 to 999999.
        const int64_t start = int64_t(number) * interval, end = start + interval;
        sample->set_time(&start, &end);
        sample->set_sync_point(1);
        hr = deliver(sample);
        ++number;
      }
      sample->release();
      // A read cut short by a stop leaves got at 0, which is not an error; the outer loop
      // condition then ends the stream.
      if (got < 0 || failed(hr)) break;
    }
    v4l2_stream_close(v);
  }
  // An ALSA microphone: the PCM sets the pace; each sample is filled with whole frames.
  void stream_alsa(const wave_format_ex& w, const std::atomic<bool>& stopping) {
    // When the microphone cannot be opened the thread simply ends: the filter stays in its running
    // state and no samples arrive.
    alsa_capture* a = alsa_capture_open(device_->alsa_pcm, w.n_channels, w.n_samples_per_sec, w.w_bits_per_sample);
    if (!a) return;
    uint64_t frames = 0;
    const uint32_t rate = std::max<uint32_t>(w.n_samples_per_sec, 1);
    const uint32_t block = std::max<uint32_t>(w.n_block_align, 1);
    while (!stopping) {
      media_sample* sample = nullptr;
      if (failed(get_delivery_buffer(&sample, nullptr, nullptr, 0))) break;
      uint8_t* data = nullptr;
      sample->get_pointer(&data);
      const int32_t got = alsa_capture_read(a, data, sample->get_size());
      hresult hr = s_ok;
      // With nothing read, the empty sample is released undelivered and the loop asks for another,
      // checking the stop flag on the way.
      if (got > 0) {
        sample->set_actual_data_length(got);
        const int64_t start = int64_t(frames * 10000000 / rate);
        // The clock counts the frames actually read, so short reads give shorter samples and the
        // times stay continuous. At 48000 Hz, 1920 bytes with a block of 4 are 480 frames, which
        // is 100000 units.
        frames += uint64_t(got) / block;
        const int64_t end = int64_t(frames * 10000000 / rate);
        sample->set_time(&start, &end);
        hr = deliver(sample);
      }
      sample->release();
      if (got < 0 || failed(hr)) break;
    }
    alsa_capture_close(a);
  }
  // Computes a 1000 Hz sine at half of full scale. The phase comes from the absolute frame index
  // `first + f`, so consecutive buffers join without a click; at 48000 Hz one cycle is 48 frames.
  static void cap_tone(const wave_format_ex& w, uint64_t first, int32_t frames, uint8_t* data) {
    const int32_t channels = std::max<int32_t>(w.n_channels, 1);
    const int32_t bytes = w.w_bits_per_sample / 8;
    for (int32_t f = 0; f < frames; ++f) {
      const double t = double(first + uint64_t(f)) / std::max<uint32_t>(w.n_samples_per_sec, 1);
      const double v = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * t);
      for (int32_t c = 0; c < channels; ++c) {
        uint8_t* at = data + (int64_t(f) * channels + c) * bytes;
        // 16-bit samples are signed, 8-bit ones are unsigned and centred on 128. Other depths are
        // filled with zero bytes, so they are silent but keep the right length and timing.
        if (bytes == 2) {
          const auto s16 = static_cast<int16_t>(std::lround(v * 32767));
          std::memcpy(at, &s16, 2);
        } else if (bytes == 1) {
          *at = static_cast<uint8_t>(128 + std::lround(v * 127));
        } else {
          std::memset(at, 0, size_t(bytes));
        }
      }
    }
  }
  // The same subtype and picture size (or, for sound, the same wave format).
  static bool same_picture(const am_media_type& a, const am_media_type& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype) return false;
    if (a.majortype == mediatype_audio) {
      // The last two bytes of the wave header are left out of the comparison, so formats that
      // differ only there count as the same. Both format blocks must be large enough before they
      // are compared.
      return a.cb_format >= sizeof(wave_format_ex) && b.cb_format >= sizeof(wave_format_ex) && a.pb_format &&
             b.pb_format && std::memcmp(a.pb_format, b.pb_format, sizeof(wave_format_ex) - 2) == 0;
    }
    // Heights are compared with their sign, so a top-down picture does not match a bottom-up one
    // of the same size. Frame rate and bit count are not compared.
    const bitmap_info_header* x = bitmap_header_of(&a);
    const bitmap_info_header* y = bitmap_header_of(&b);
    return x && y && x->bi_width == y->bi_width && x->bi_height == y->bi_height;
  }
  std::shared_ptr<const test_device> device_;
  am_media_type current_{};
  bool has_current_ = false;
  // -1 in each field means that nobody has suggested a value, and decide_buffer_size then keeps
  // its own.
  allocator_properties suggested_{-1, -1, -1, -1};
};

// ---- analog capture cards: a crossbar feeding the source filter's analog video input ----

class crossbar_filter;

// A pin with nothing behind it but its identity: the crossbar's pins and the source filter's
// analog input. `peer` is the pin it is connected to (not held: the owners keep both alive).
class plain_pin final : public object<pin, ks_property_set> {
 public:
  // The owner is kept as a plain pointer without a reference: filters hold their pins, and a
  // counted pointer back would keep both alive for ever.
  plain_pin(base_filter* owner, pin_direction dir, bool analog_in) : owner_(owner), dir_(dir), analog_in_(analog_in) {}
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_pin) return hand_out(static_cast<pin*>(this), out);
    if (iid == iid_ks_property_set) return hand_out(static_cast<ks_property_set*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  uint32_t add_ref() override { return object::add_ref(); }
  uint32_t release() override { return object::release(); }
  hresult connect(pin*, const am_media_type*) override { return e_notimpl; }
  hresult receive_connection(pin*, const am_media_type*) override { return e_notimpl; }
  hresult query_accept(const am_media_type*) override { return s_false; }
  hresult disconnect() override { return s_false; }
  hresult connected_to(pin** out) override {
    // The output is written even when there is no peer, so the caller sees null together with the
    // error. A peer is handed out with a reference of its own.
    if (!out) return e_pointer;
    *out = peer;
    if (!peer) return vfw_e_not_connected;
    peer->add_ref();
    return s_ok;
  }
  hresult connection_media_type(am_media_type*) override { return vfw_e_not_connected; }
  hresult query_pin_info(pin_info* out) override {
    if (!out) return e_pointer;
    // The filter in the record carries a reference, which the caller must release, as cap_owner
    // and list_graph do.
    out->filter = owner_;
    owner_->add_ref();
    out->dir = dir_;
    copy_name(out->name, analog_in_ ? u"Analog Video In" : u"Crossbar");
    return s_ok;
  }
  hresult query_direction(pin_direction* out) override {
    if (!out) return e_pointer;
    *out = dir_;
    return s_ok;
  }
  hresult enum_media_types(plat::capture::enum_media_types**) override { return e_notimpl; }
  hresult get(const guid& set, uint32_t id, void*, uint32_t, void* data, uint32_t data_length,
              uint32_t* returned) override {
    // Only the category property is known, and the caller's block must have room for a whole guid
    // before anything is copied into it.
    if (set != ampropsetid_pin || id != amproperty_pin_category || !data || data_length < sizeof(guid)) return e_invalidarg;
    // Only the analog input has a category here; crossbar pins answer none.
    if (!analog_in_) return e_notimpl;
    std::memcpy(data, &pin_category_analogvideoin, sizeof(guid));
    if (returned) *returned = sizeof(guid);
    return s_ok;
  }
  pin* peer = nullptr;

 private:
  base_filter* owner_;
  pin_direction dir_;
  bool analog_in_;
};

class crossbar_filter final : public object<base_filter, am_crossbar> {
 public:
  explicit crossbar_filter(std::shared_ptr<const test_device> d) : device_(std::move(d)) {
    // Inputs are stored first and outputs after them; output_pin depends on this order to find an
    // output by its number.
    for (size_t i = 0; i < device_->crossbar_inputs.size(); ++i) pins_.push_back(new plain_pin(this, pindir_input, false));
    for (size_t i = 0; i < device_->crossbar_outputs.size(); ++i) pins_.push_back(new plain_pin(this, pindir_output, false));
    for (size_t o = 0; o < device_->crossbar_outputs.size(); ++o) {
      int32_t first = -1;
      // The first route listed for an output is its initial setting. With the routes (0, 2) and
      // (0, 1), output 0 starts on input 2; an output with no route starts at -1.
      for (auto [out, in] : device_->crossbar_routes) {
        if (out == int32_t(o) && first < 0) first = in;
      }
      routed_.push_back(first);
    }
  }
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_base_filter) return hand_out(static_cast<base_filter*>(this), out);
    if (iid == iid_am_crossbar) return hand_out(static_cast<am_crossbar*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  uint32_t add_ref() override { return object::add_ref(); }
  uint32_t release() override { return object::release(); }
  hresult enum_pins(plat::capture::enum_pins** out) override {
    if (!out) return e_pointer;
    // The enumerator takes over one reference for each pin in the list it is given, so they are
    // added here first.
    for (pin* p : pins_) p->add_ref();
    *out = new list_enum<plat::capture::enum_pins, pin>(std::vector<pin*>(pins_.begin(), pins_.end()), iid_enum_pins);
    return s_ok;
  }
  hresult query_filter_info(filter_info* out) override {
    if (!out) return e_pointer;
    copy_name(out->name, u"Crossbar");
    out->graph = nullptr;
    return s_ok;
  }
  hresult join_filter_graph(filter_graph*, const char16_t*) override { return s_ok; }
  hresult stop() override { return s_ok; }
  hresult pause() override { return s_ok; }
  hresult run(int64_t) override { return s_ok; }
  hresult get_state(uint32_t, filter_state* state) override {
    if (!state) return e_pointer;
    *state = state_stopped;
    return s_ok;
  }

  hresult get_pin_counts(int32_t* outputs, int32_t* inputs) override {
    hresult code;
    if (take_injection("get_PinCounts", &code)) return code;
    if (!outputs || !inputs) return e_pointer;
    *outputs = int32_t(device_->crossbar_outputs.size());
    *inputs = int32_t(device_->crossbar_inputs.size());
    return s_ok;
  }
  hresult can_route(int32_t output, int32_t input) override {
    for (auto [o, i] : device_->crossbar_routes) {
      if (o == output && i == input) return s_ok;
    }
    return s_false;
  }
  hresult route(int32_t output, int32_t input) override {
    hresult code;
    if (take_injection("Route", &code)) return code;
    // This is the only test of the output number before it is used as an index below, so the
    // routes of a device record must name outputs that exist.
    if (can_route(output, input) != s_ok) return e_invalidarg;
    std::lock_guard<std::mutex> lock(lock_);
    // The hardware switches first; if it refuses, the recorded route stays as it was and
    // get_is_routed_to goes on telling the truth.
    if (!device_->v4l2_node.empty()) {
      if (hresult hr = v4l2_select_input(device_->v4l2_node, input); failed(hr)) return hr;
    }
    routed_[size_t(output)] = input;
    return s_ok;
  }
  hresult get_is_routed_to(int32_t output, int32_t* input) override {
    hresult code;
    if (take_injection("get_IsRoutedTo", &code)) return code;
    if (!input) return e_pointer;
    if (output < 0 || size_t(output) >= routed_.size()) return e_invalidarg;
    std::lock_guard<std::mutex> lock(lock_);
    *input = routed_[size_t(output)];
    // An output that is routed nowhere still writes -1 to `input`, and s_false tells it apart from
    // a real route.
    return *input < 0 ? s_false : s_ok;
  }
  hresult get_crossbar_pin_info(int32_t is_input, int32_t index, int32_t* related, int32_t* physical_type) override {
    hresult code;
    if (take_injection("get_CrossbarPinInfo", &code)) return code;
    if (!related || !physical_type) return e_pointer;
    const auto& list = is_input ? device_->crossbar_inputs : device_->crossbar_outputs;
    if (index < 0 || size_t(index) >= list.size()) return e_invalidarg;
    *related = -1;
    *physical_type = list[size_t(index)];
    return s_ok;
  }
  plain_pin* output_pin(int32_t index) {
    // With three inputs, output 1 is found at position 4. The pointer comes without a reference,
    // and an index past the last pin gives null.
    const size_t at = device_->crossbar_inputs.size() + size_t(index);
    return at < pins_.size() ? pins_[at] : nullptr;
  }

 private:
  ~crossbar_filter() override {
    // Gives up the reference each pin was created with. A pin still held by someone else outlives
    // the crossbar.
    for (pin* p : pins_) p->release();
  }
  std::shared_ptr<const test_device> device_;
  std::vector<plain_pin*> pins_;
  std::mutex lock_;
  std::vector<int32_t> routed_;
};

class source_filter final : public filter_base,
                            public specify_property_pages,
                            public am_camera_control,
                            public ks_control,
                            public ks_topology_info {
 public:
  // The controls and nodes are copied from the shared const record, so a value set on this filter
  // is not seen by another filter bound to the same device, and binding again starts from the
  // scripted values.
  explicit source_filter(std::shared_ptr<const test_device> d)
      : filter_base(guid{}), device_(std::move(d)), controls_(device_->camera_controls), nodes_(device_->nodes) {
    pin_ = new capture_pin(this, device_);
    // Only devices with crossbar inputs get the second filter. The source filter holds the
    // crossbar, and the two joined pins know each other by plain pointers, which the destructor
    // has to undo.
    if (!device_->crossbar_inputs.empty()) {
      crossbar_ = new crossbar_filter(device_);
      analog_in_ = new plain_pin(this, pindir_input, true);
      if (plain_pin* feed = crossbar_->output_pin(device_->crossbar_feed)) {
        analog_in_->peer = feed;
        feed->peer = analog_in_;
      }
    }
  }
  // Optional interfaces are answered only when the device record asks for them, so one class can
  // play many kinds of camera. The external transport query is met with the base_filter face and
  // so serves as a test for presence.
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_base_filter) return hand(static_cast<base_filter*>(this), out);
    if (iid == iid_specify_property_pages && !device_->property_pages.empty())
      return hand(static_cast<specify_property_pages*>(this), out);
    if (iid == iid_am_ext_transport && device_->ext_transport) return hand(static_cast<base_filter*>(this), out);
    if (iid == iid_am_camera_control && !device_->camera_controls.empty())
      return hand(static_cast<am_camera_control*>(this), out);
    if (iid == iid_ks_control && device_->ks_control) return hand(static_cast<ks_control*>(this), out);
    if (iid == iid_ks_topology_info && device_->topology) return hand(static_cast<ks_topology_info*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  uint32_t add_ref() override { return filter_base::add_ref(); }
  uint32_t release() override { return filter_base::release(); }
  // The pin base code sees the capture pin alone. The analog input is added only in enum_pins, as
  // it has no media types and never streams.
  int32_t get_pin_count() override { return 1; }
  pin_base* get_pin(int32_t index) override { return index == 0 ? pin_ : nullptr; }

  // Running starts the streaming thread of a connected capture pin; stopping ends it before the
  // pin's allocator is decommitted for good.
  hresult run(int64_t start) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (hresult hr = filter_base::run(start); failed(hr)) return hr;
    // A thread that ended by itself, for instance after a failed delivery, is still joinable, so
    // running again does not start another until stop() has joined the old one. An unconnected pin
    // gets no thread at all.
    if (!streamer_.joinable() && pin_->is_connected()) {
      // Cleared before the thread exists; otherwise the flag left over from the last stop would
      // end the new stream at once.
      stopping_ = false;
      streamer_ = std::thread([this] { pin_->stream(stopping_, wait_lock_, wake_); });
    }
    return s_ok;
  }
  hresult stop() override {
    // Comes before the base class stop so that no sample is in flight when the pin is shut down.
    end_streaming();
    return filter_base::stop();
  }

  // am_camera_control
  hresult get_range(int32_t property, int32_t* min, int32_t* max, int32_t* step, int32_t* def, int32_t* caps) override {
    if (!min || !max || !step || !def || !caps) return e_pointer;
    std::lock_guard<std::mutex> lock(control_lock_);
    const auto* c = find_control(property);
    if (!c) return e_invalidarg;
    *min = c->min, *max = c->max, *step = c->step, *def = c->def, *caps = c->caps;
    return s_ok;
  }
  hresult set(int32_t property, int32_t value, int32_t flags) override {
    hresult code;
    if (take_injection("CameraControlSet", &code)) return code;
    std::lock_guard<std::mutex> lock(control_lock_);
    auto* c = find_control(property);
    if (!c) return e_invalidarg;
    if (!(flags & camera_control_flags_relative) && (value < c->min || value > c->max)) return e_invalidarg;
    // With a real camera the value lives in its driver. The scripted list then only decides which
    // properties exist and supplies the limits checked above.
    if (!device_->v4l2_node.empty()) return v4l2_set_control(device_->v4l2_node, property, value, flags);
    c->value = (flags & camera_control_flags_relative) ? c->value + value : value;
    // The relative flag describes this one call and not the state of the control, so it is not
    // stored and get() does not report it.
    c->flags = flags & ~camera_control_flags_relative;
    return s_ok;
  }
  hresult get(int32_t property, int32_t* value, int32_t* flags) override {
    if (!value || !flags) return e_pointer;
    std::lock_guard<std::mutex> lock(control_lock_);
    const auto* c = find_control(property);
    if (!c) return e_invalidarg;
    if (!device_->v4l2_node.empty()) return v4l2_get_control(device_->v4l2_node, property, value, flags);
    *value = c->value;
    *flags = c->flags;
    return s_ok;
  }

  // ks_topology_info
  hresult get_num_nodes(uint32_t* count) override {
    hresult code;
    if (take_injection("get_NumNodes", &code)) return code;
    if (!count) return e_pointer;
    *count = static_cast<uint32_t>(nodes_.size());
    return s_ok;
  }
  hresult get_node_type(uint32_t index, guid* type) override {
    if (!type) return e_pointer;
    if (index >= nodes_.size()) return e_invalidarg;
    *type = nodes_[index].type;
    return s_ok;
  }

  // ks_control: extension-unit properties of the topology's nodes.
  hresult ks_property(void* property, uint32_t property_length, void* data, uint32_t data_length,
                      uint32_t* bytes_returned) override {
    // bytes_returned is required even for a set. The request is copied out below instead of being
    // read in place, so the caller's buffer needs no particular alignment.
    if (!property || property_length < sizeof(ksp_node) || !bytes_returned) return e_invalidarg;
    ksp_node request;
    std::memcpy(&request, property, sizeof request);
    *bytes_returned = 0;
    if (!(request.flags & ksproperty_type_topology)) return e_invalidarg;
    std::lock_guard<std::mutex> lock(control_lock_);
    if (request.node_id >= nodes_.size()) return e_invalidarg;
    auto& node = nodes_[request.node_id];
    if (!node.unit || *node.unit != request.set) return static_cast<hresult>(0x80070490u);  // not found
    const uint32_t kind = request.flags & ~ksproperty_type_topology;
    // Asks only whether the node knows this property set, which the test above has settled, so the
    // selector is not looked at.
    if (kind == ksproperty_type_setsupport) return s_ok;
    // A node with a unit number on a real camera goes to the driver, which supports get and set
    // alone; the scripted controls below serve the other nodes.
    if (node.uvc_unit != 0 && !device_->v4l2_node.empty()) {
      if (kind != ksproperty_type_get && kind != ksproperty_type_set) return e_invalidarg;
      return v4l2_xu_query(device_->v4l2_node, node.uvc_unit, uint8_t(request.id), kind == ksproperty_type_set, data,
                           data_length, bytes_returned);
    }
    for (auto& [selector, bytes] : node.controls) {
      if (selector != request.id) continue;
      if (kind == ksproperty_type_get) {
        if (!data) return e_pointer;
        // The answer is cut to the caller's buffer and then shortened by the scripted amount. With
        // a buffer of 10, 8 stored bytes and short_by 3, five bytes are returned; a short_by of 8
        // or more returns none.
        uint32_t n = std::min<uint32_t>(data_length, uint32_t(bytes.size()));
        n = n > node.short_by ? n - node.short_by : 0;
        std::memcpy(data, bytes.data(), n);
        *bytes_returned = n;
        return s_ok;
      }
      if (kind == ksproperty_type_set) {
        if (!data) return e_pointer;
        // A set replaces the whole value, length included, so a later get can return more or fewer
        // bytes than the device was scripted with.
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + data_length);
        return s_ok;
      }
      return e_invalidarg;
    }
    return static_cast<hresult>(0x80070490u);
  }

  hresult enum_pins(plat::capture::enum_pins** out) override {
    if (!out) return e_pointer;
    std::vector<pin*> pins = {pin_};
    if (analog_in_) pins.push_back(analog_in_);
    for (pin* p : pins) p->add_ref();
    *out = new list_enum<plat::capture::enum_pins, pin>(std::move(pins), iid_enum_pins);
    return s_ok;
  }
  hresult query_filter_info(filter_info* out) override {
    if (!out) return e_pointer;
    // The name given by the graph wins over the device's friendly name; a device without one gives
    // an empty name.
    copy_name(out->name, name_.empty() ? device_->friendly_name.value_or(u"") : name_);
    out->graph = graph_;
    // Although the filter keeps its graph without a reference, the pointer handed out has one,
    // which the caller must release.
    if (graph_) graph_->add_ref();
    return s_ok;
  }
  hresult join_filter_graph(filter_graph* graph, const char16_t* name) override {
    graph_ = graph;  // weak, as a graph's filters hold their graph
    name_ = name ? name : u"";
    return s_ok;
  }
  hresult get_pages(cauuid* pages) override {
    if (!pages) return e_pointer;
    pages->count = static_cast<uint32_t>(device_->property_pages.size());
    // The array belongs to the caller, who frees it with co_task_mem_free.
    pages->elems = static_cast<guid*>(co_task_mem_alloc(sizeof(guid) * pages->count));
    if (!pages->elems) return e_outofmemory;
    std::memcpy(pages->elems, device_->property_pages.data(), sizeof(guid) * pages->count);
    return s_ok;
  }

 private:
  ~source_filter() override {
    // The thread uses the pin, the locks and the condition variable, so it must be gone before any
    // of them is destroyed.
    end_streaming();
    // The filter owns its capture pin outright and deletes it, whereas the analog pin and the
    // crossbar are counted objects and are released.
    delete pin_;
    if (analog_in_) {
      // The crossbar may outlive this filter in its user's hands: its pin forgets the input.
      if (analog_in_->peer) static_cast<plain_pin*>(analog_in_->peer)->peer = nullptr;
      analog_in_->release();
    }
    if (crossbar_) crossbar_->release();
  }
  test_device::control* find_control(int32_t property) {
    for (auto& c : controls_) {
      if (c.property == property) return &c;
    }
    return nullptr;
  }
  std::shared_ptr<const test_device> device_;
  std::mutex control_lock_;
  std::vector<test_device::control> controls_;
  std::vector<test_device::node> nodes_;
  capture_pin* pin_;
  crossbar_filter* crossbar_ = nullptr;
  plain_pin* analog_in_ = nullptr;
  std::thread streamer_;
  std::atomic<bool> stopping_{false};
  std::mutex wait_lock_;
  std::condition_variable wake_;

  // Shared by stop() and the destructor, and harmless when nothing is streaming. The order
  // matters: take the thread, raise the flag, wake the timed wait, free a blocked buffer request,
  // then join.
  void end_streaming() {
    std::thread ending;
    {
      // The thread object is moved out under the lock and joined without it, because the streaming
      // thread takes the same lock when it starts. A second caller finds nothing to join and
      // returns.
      std::lock_guard<std::recursive_mutex> lock(lock_);
      if (!streamer_.joinable()) return;
      ending = std::move(streamer_);
    }
    {
      // Holding the wait mutex while the flag changes means the thread either sees it before it
      // sleeps or is already waiting and gets the notification.
      std::lock_guard<std::mutex> lock(wait_lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (mem_allocator* a = pin_->allocator()) a->decommit();  // wakes a thread waiting for a buffer
    ending.join();
  }
  template <class T>
  hresult hand(T* face, void** out) {
    *out = face;
    add_ref();
    return s_ok;
  }
};

class device_property_bag final : public object<property_bag> {
 public:
  explicit device_property_bag(std::shared_ptr<const test_device> d) : device_(std::move(d)) {}
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_property_bag) return hand_out(static_cast<property_bag*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult read(const char16_t* name, variant* value) override {
    if (!name || !value) return e_pointer;
    const std::u16string key(name);
    // Each property exists only when the record has a value for it, so a device without a path
    // fails the read just as an unknown name does.
    if (key == u"FriendlyName" && device_->friendly_name) {
      value->vt = vt_bstr;
      value->bstr = *device_->friendly_name;
      return s_ok;
    }
    if (key == u"DevicePath" && device_->device_path) {
      value->vt = vt_bstr;
      value->bstr = *device_->device_path;
      return s_ok;
    }
    if (key == u"WaveInId" && device_->wave_in_id) {
      value->vt = vt_i4;
      value->i4 = *device_->wave_in_id;
      return s_ok;
    }
    return e_invalidarg;
  }

 private:
  std::shared_ptr<const test_device> device_;
};

class device_moniker final : public object<moniker> {
 public:
  device_moniker(std::shared_ptr<const test_device> d, std::u16string display)
      : device_(std::move(d)), display_(std::move(display)) {}
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_moniker) return hand_out(static_cast<moniker*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult bind_to_object(void*, moniker*, const guid& iid, void** out) override {
    hresult code;
    if (take_injection("BindToObject", &code)) return code;
    if (!out) return e_pointer;
    *out = nullptr;
    // Plays a device that is listed but cannot be opened; its property bag can still be read.
    if (device_->bind_fails) return e_fail;
    // Each bind makes a new filter with its own pin, controls and thread, sharing only the device
    // record.
    return hand_new(static_cast<base_filter*>(new source_filter(device_)), iid, out);
  }
  hresult bind_to_storage(void*, moniker*, const guid& iid, void** out) override {
    hresult code;
    if (take_injection("BindToStorage", &code)) return code;
    if (!out) return e_pointer;
    *out = nullptr;
    // Plays a device whose moniker can be bound to a filter but tells nothing about itself.
    if (device_->no_property_bag) return e_fail;
    return hand_new(new device_property_bag(device_), iid, out);
  }
  hresult get_display_name(void*, moniker*, char16_t** out) override {
    hresult code;
    if (take_injection("GetDisplayName", &code)) return code;
    if (!out) return e_pointer;
    *out = static_cast<char16_t*>(co_task_mem_alloc((display_.size() + 1) * sizeof(char16_t)));
    if (!*out) return e_outofmemory;
    std::memcpy(*out, display_.c_str(), (display_.size() + 1) * sizeof(char16_t));
    return s_ok;
  }

 private:
  std::shared_ptr<const test_device> device_;
  std::u16string display_;
};

std::u16string display_name_of(const test_device& d, size_t index) {
  // A name in the record is used as it stands. Otherwise one is made from the registry index, so a
  // camera in slot 2 ends in "test-pattern-2", and removing another device does not change it.
  if (!d.display_name.empty()) return d.display_name;
  std::string text = d.audio ? "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:test"
                             : "@device:pnp:test-pattern-";
  text += std::to_string(index);
  // Copies character by character, which is a correct widening only because the text is plain
  // ASCII.
  return std::u16string(text.begin(), text.end());
}

class device_enumerator final : public object<create_dev_enum> {
 public:
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_create_dev_enum) return hand_out(static_cast<create_dev_enum*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult create_class_enumerator(const guid& category, enum_moniker** out, uint32_t) override {
    hresult code;
    if (take_injection("CreateClassEnumerator", &code)) return code;
    if (!out) return e_pointer;
    *out = nullptr;
    std::vector<moniker*> list;
    {
      // The lock covers just the scripted list. The hardware scans below run without it, so other
      // threads can add or remove devices meanwhile.
      std::lock_guard<std::mutex> lock(registry_lock());
      const auto& devices = registry();
      for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] && is_category(*devices[i], category)) list.push_back(new device_moniker(devices[i], display_name_of(*devices[i], i)));
      }
    }
    // The machine's microphones and cameras follow the scripted devices.
    if (category == clsid_audio_input_device_category && alsa_listing_enabled()) {
      for (auto& mic : scan_alsa_microphones()) {
        // Scanned hardware is wrapped in the same kind of record as a scripted device, so
        // monikers, bags and filters need no second code path. The record lives as long as
        // something made from it.
        auto d = std::make_shared<const test_device>(std::move(mic));
        list.push_back(new device_moniker(d, d->display_name));
      }
    }
    if (category == clsid_video_input_device_category) {
      for (auto& camera : scan_v4l2_cameras()) {
        auto d = std::make_shared<const test_device>(std::move(camera));
        list.push_back(new device_moniker(d, d->display_name));
      }
    }
    // As in DirectShow, an empty category is s_false with a null enumerator, which is still a
    // success code. Callers must compare with s_ok before using the pointer.
    if (list.empty()) return s_false;
    *out = new list_enum<enum_moniker, moniker>(std::move(list), iid_enum_moniker);
    return s_ok;
  }
};

// The process's one table: cookies to objects, each holding one reference.
struct git_state {
  std::mutex lock;
  std::map<uint32_t, std::pair<unknown*, guid>> entries;
  uint32_t next_cookie = 0x100;
};
git_state& git() {
  static git_state* state = new git_state;  // lives to the end of the process
  return *state;
}

class interface_table final : public object<global_interface_table> {
 public:
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_global_interface_table)
      return hand_out(static_cast<global_interface_table*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult register_interface_in_global(unknown* object, const guid& iid, uint32_t* cookie) override {
    hresult code;
    if (take_injection("RegisterInterfaceInGlobal", &code)) return code;
    if (!object || !cookie) return e_invalidarg;
    void* face = nullptr;
    // The reference gained by this query is the one the table keeps until revocation. It is taken
    // before the lock, so the object's code does not run while the table is held.
    if (hresult hr = object->query_interface(iid, &face); failed(hr)) return hr;
    std::lock_guard<std::mutex> lock(git().lock);
    *cookie = git().next_cookie++;
    git().entries[*cookie] = {static_cast<unknown*>(face), iid};
    return s_ok;
  }
  hresult revoke_interface_from_global(uint32_t cookie) override {
    unknown* held = nullptr;
    {
      std::lock_guard<std::mutex> lock(git().lock);
      auto it = git().entries.find(cookie);
      if (it == git().entries.end()) return e_invalidarg;
      held = it->second.first;
      git().entries.erase(it);
    }
    // Released outside the lock, since the last release runs the object's destructor, and that
    // might use the table itself.
    held->release();
    return s_ok;
  }
  hresult get_interface_from_global(uint32_t cookie, const guid& iid, void** out) override {
    hresult code;
    if (take_injection("GetInterfaceFromGlobal", &code)) return code;
    if (!out) return e_pointer;
    *out = nullptr;
    // The lock is held through the query, so a revocation on another thread cannot release the
    // object between the lookup and the new reference.
    std::lock_guard<std::mutex> lock(git().lock);
    auto it = git().entries.find(cookie);
    if (it == git().entries.end()) return e_invalidarg;
    return it->second.first->query_interface(iid, out);
  }
};

// Breaks every connection of a filter's pins, both sides.
void cap_disconnect_all(base_filter* f) {
  enum_pins* pins = nullptr;
  if (failed(f->enum_pins(&pins)) || !pins) return;
  pin* p = nullptr;
  uint32_t got = 0;
  while (pins->next(1, &p, &got) == s_ok && got == 1) {
    pin* peer = nullptr;
    // Both sides have to be told: each pin keeps its own record of the connection, and
    // disconnecting one does not clear the other.
    if (succeeded(p->connected_to(&peer)) && peer) {
      peer->disconnect();
      peer->release();
    }
    p->disconnect();
    p->release();
  }
  pins->release();
}

// A filter none of whose input pins is connected starts a stream.
bool cap_is_source(base_filter* f) {
  enum_pins* pins = nullptr;
  // A filter whose pins cannot be listed counts as a source, so it still gets a place in the start
  // and stop order.
  if (failed(f->enum_pins(&pins)) || !pins) return true;
  bool source = true;
  pin* p = nullptr;
  uint32_t got = 0;
  while (pins->next(1, &p, &got) == s_ok && got == 1) {
    pin_direction d;
    pin* peer = nullptr;
    if (succeeded(p->query_direction(&d)) && d == pindir_input && succeeded(p->connected_to(&peer)) && peer)
      source = false;
    // Released for outputs as well as inputs; the pointer stays null when the pin was never asked
    // for its peer.
    if (peer) peer->release();
    p->release();
  }
  pins->release();
  return source;
}

class graph final : public object<filter_graph, media_control> {
 public:
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_filter_graph || iid == iid_graph_builder)
      return hand_out(static_cast<filter_graph*>(this), out);
    if (iid == iid_media_control) return hand_out(static_cast<media_control*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  uint32_t add_ref() override { return object::add_ref(); }
  uint32_t release() override { return object::release(); }
  hresult add_filter(base_filter* filter, const char16_t* name) override {
    hresult code;
    if (take_injection("AddFilter", &code)) return code;
    if (!filter) return e_pointer;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The graph's own reference, given back in remove_filter or in the destructor.
    filter->add_ref();
    filters_.push_back(filter);
    filter->join_filter_graph(this, name);
    return s_ok;
  }
  hresult remove_filter(base_filter* filter) override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (*it == filter) {
        // The filter is stopped before its pins are taken apart, so no thread is delivering while
        // connections disappear.
        filter->stop();
        cap_disconnect_all(filter);
        filter->join_filter_graph(nullptr, nullptr);
        // This may destroy the filter, so nothing after it uses the pointer; erasing needs only
        // the iterator.
        filter->release();
        filters_.erase(it);
        return s_ok;
      }
    }
    return vfw_e_not_found;
  }
  hresult connect_direct(pin* out, pin* in, const am_media_type* type) override {
    if (!out || !in) return e_pointer;
    return out->connect(in, type);
  }

  // media_control: downstream filters move first on the way up, sources first on the way down.
  hresult run() override {
    hresult code;
    if (take_injection("Run", &code)) return code;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Order is taken once and used for both passes. All filters are paused before any of them
    // runs, so the receiving side is ready when the first source starts its thread.
    const auto order = upstream_last();
    for (base_filter* f : order) {
      if (hresult hr = f->pause(); failed(hr)) {
        // A failure part of the way stops every filter, including those not started yet, so the
        // graph is never left half running.
        stop_all();
        return hr;
      }
    }
    for (base_filter* f : order) {
      if (hresult hr = f->run(0); failed(hr)) {
        stop_all();
        return hr;
      }
    }
    state_ = state_running;
    return s_ok;
  }
  hresult pause() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (base_filter* f : upstream_last()) {
      if (hresult hr = f->pause(); failed(hr)) return hr;
    }
    state_ = state_paused;
    return s_ok;
  }
  hresult stop() override {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    stop_all();
    return s_ok;
  }
  hresult get_state(int32_t, filter_state* state) override {
    if (!state) return e_pointer;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    *state = state_;
    return s_ok;
  }

  // Returns a copy taken under the lock, without extra references. cap_connect_intelligent can
  // therefore add a filter to the graph after walking it without upsetting the loop.
  std::vector<base_filter*> filters() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return filters_;
  }

 private:
  ~graph() override {
    stop_all();
    // Connections are all broken before the first filter is released, as a pin may still point to
    // a pin of a filter that would already be gone.
    for (base_filter* f : filters_) cap_disconnect_all(f);
    for (base_filter* f : filters_) {
      f->join_filter_graph(nullptr, nullptr);
      f->release();
    }
  }
  std::vector<base_filter*> upstream_last() {
    // Makes just two groups, filters fed by others and then sources. Within a group the order of
    // adding is kept, so this is not a full sort along the stream.
    std::vector<base_filter*> order;
    for (base_filter* f : filters_)
      if (!cap_is_source(f)) order.push_back(f);
    for (base_filter* f : filters_)
      if (cap_is_source(f)) order.push_back(f);
    return order;
  }
  void stop_all() {
    auto order = upstream_last();
    // Walking the list backwards stops the sources first, so that nothing new flows into filters
    // that are already stopped.
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->stop();
    state_ = state_stopped;
  }
  // Recursive because stopping or joining a filter can lead back into the graph on the same
  // thread.
  std::recursive_mutex lock_;
  std::vector<base_filter*> filters_;
  filter_state state_ = state_stopped;
};

// The system's null renderer: takes any type and drops every sample.
class null_renderer final : public video_renderer_base {
 public:
  null_renderer() : video_renderer_base(clsid_null_renderer) {}
  hresult check_media_type(const am_media_type* type) override { return type ? s_ok : e_pointer; }
  hresult do_render_sample(media_sample*) override { return s_ok; }
};

// The system's Motion JPEG decoder: MJPG pictures to bottom-up RGB24 of the same size.
class mjpeg_decoder final : public transform_filter {
 public:
  mjpeg_decoder() : transform_filter(clsid_mjpeg_decompressor) {}
  hresult check_input_type(const am_media_type* type) override {
    if (!type || type->majortype != mediatype_video || type->subtype != mediasubtype_mjpg) return vfw_e_type_not_accepted;
    const bitmap_info_header* bih = bitmap_header_of(type);
    return bih && bih->bi_width > 0 && bih->bi_height != 0 ? s_ok : vfw_e_type_not_accepted;
  }
  hresult check_transform(const am_media_type* in, const am_media_type* out) override {
    // The input test comes first and guarantees that its bitmap header exists, so `a` below needs
    // no null test of its own.
    if (check_input_type(in) != s_ok || !out || out->subtype != mediasubtype_rgb24) return vfw_e_type_not_accepted;
    const bitmap_info_header* a = bitmap_header_of(in);
    const bitmap_info_header* b = bitmap_header_of(out);
    // The output height must be positive, that is bottom-up, whatever the sign on the input side;
    // transform() writes rows in that order.
    if (!b || b->bi_width != a->bi_width || b->bi_height != std::abs(a->bi_height)) return vfw_e_type_not_accepted;
    return s_ok;
  }
  hresult get_media_type(int32_t position, am_media_type* type) override {
    // The output type is derived from the connected input, so the input has to be connected first.
    // cap_connect_through connects in that order.
    if (!input_ || !input_->is_connected()) return e_unexpected;
    if (position < 0) return e_invalidarg;
    if (position > 0) return vfw_s_no_more_items;
    const bitmap_info_header* in = bitmap_header_of(&input_->current_type());
    if (!in) return e_unexpected;
    test_media_type t;
    t.subtype = mediasubtype_rgb24;
    t.width = in->bi_width;
    t.height = std::abs(in->bi_height);
    t.avg_time_per_frame = avg_time_per_frame_of(&input_->current_type());
    am_media_type* made = make_video_type(t);
    if (!made) return e_outofmemory;
    *type = *made;
    // Only the outer record is freed. Its format block now belongs to the caller's record through
    // the shallow copy, so delete_media_type would be wrong here.
    co_task_mem_free(made);
    return s_ok;
  }
  hresult decide_buffer_size(mem_allocator* allocator, allocator_properties* request) override {
    allocator_properties want = *request;
    want.buffers = std::max(want.buffers, 1);
    // The picture size replaces whatever the other side asked for, since one decoded RGB24 picture
    // is exactly this large.
    want.buffer_size = int32_t(output_->current_type().sample_size);
    want.align = std::max(want.align, 1);
    allocator_properties actual{};
    if (hresult hr = allocator->set_properties(&want, &actual); failed(hr)) return hr;
    return actual.buffer_size >= want.buffer_size ? s_ok : e_fail;
  }
  hresult transform(media_sample* in, media_sample* out) override {
    const bitmap_info_header* b = bitmap_header_of(&output_->current_type());
    uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    if (!b || failed(in->get_pointer(&src)) || failed(out->get_pointer(&dst))) return e_unexpected;
    const int stride = (24 * b->bi_width + 31) / 32 * 4;
    if (int64_t(stride) * b->bi_height > out->get_size()) return s_false;
    // Created on the first picture and kept for the life of the filter. If creation fails, this
    // picture is dropped and the next one tries again.
    if (!tj_) tj_ = tjInitDecompress();
    if (!tj_) return s_false;
    int w = 0, h = 0, sub = 0, space = 0;
    // The header is read before decoding, because the output buffer was sized for the connected
    // type and a larger picture would not fit in it.
    if (tjDecompressHeader3(tj_, src, static_cast<unsigned long>(in->get_actual_data_length()), &w, &h, &sub, &space) != 0 ||
        w != b->bi_width || h != b->bi_height)
      return s_false;  // a picture of another size is dropped
    // BGR with the bottom-up flag is the memory layout of RGB24 with a positive height. A damaged
    // picture gives s_false, which drops that one sample without ending the stream.
    if (tjDecompress2(tj_, src, static_cast<unsigned long>(in->get_actual_data_length()), dst, w, stride, h, TJPF_BGR,
                      TJFLAG_BOTTOMUP) != 0)
      return s_false;
    out->set_actual_data_length(stride * h);
    int64_t start = 0, end = 0;
    // Times are passed on only when the input has them; an untimed picture stays untimed.
    if (in->get_time(&start, &end) == s_ok) out->set_time(&start, &end);
    out->set_sync_point(1);
    return s_ok;
  }

 private:
  ~mjpeg_decoder() override {
    if (tj_) tjDestroy(tj_);
  }
  tjhandle tj_ = nullptr;
};

// The first pin of a filter in a direction, unconnected only when asked.
pin* cap_first_pin(base_filter* f, pin_direction dir, bool unconnected) {
  enum_pins* pins = nullptr;
  if (!f || failed(f->enum_pins(&pins)) || !pins) return nullptr;
  pin* found = nullptr;
  pin* p = nullptr;
  uint32_t got = 0;
  while (!found && pins->next(1, &p, &got) == s_ok && got == 1) {
    pin_direction d;
    pin* peer = nullptr;
    const bool connected = succeeded(p->connected_to(&peer)) && peer;
    if (peer) peer->release();
    // A match leaves the loop still holding the reference from the enumerator, and the caller must
    // release it. Pins passed over are released at once.
    if (succeeded(p->query_direction(&d)) && d == dir && !(unconnected && connected)) found = p;
    else p->release();
  }
  pins->release();
  return found;
}

base_filter* cap_owner(pin* p) {
  pin_info info{};
  if (failed(p->query_pin_info(&info))) return nullptr;
  // The pointer is returned without a reference, so it is good for comparing and must not be kept
  // or called through.
  if (info.filter) info.filter->release();  // identity only
  return info.filter;
}

// Connects through `middle` (its free input, then its output): true when both connections hold.
bool cap_connect_through(pin* out, base_filter* middle, pin* in) {
  // The input side is connected first because a filter such as the decoder has no output type to
  // offer until it knows its input.
  pin* mid_in = cap_first_pin(middle, pindir_input, true);
  if (!mid_in) return false;
  bool ok = false;
  if (succeeded(out->connect(mid_in, nullptr))) {
    pin* mid_out = cap_first_pin(middle, pindir_output, true);
    ok = mid_out && succeeded(mid_out->connect(in, nullptr));
    if (!ok) {
      // The first connection is undone on both ends, so a failed attempt leaves `out` free for the
      // next candidate.
      mid_in->disconnect();
      out->disconnect();
    }
    if (mid_out) mid_out->release();
  }
  mid_in->release();
  return ok;
}

// Connects two pins directly, else through a filter of the graph, else through the system
// Motion JPEG decoder.
hresult cap_connect_intelligent(graph* g, pin* out, pin* in) {
  hresult hr = out->connect(in, nullptr);
  if (succeeded(hr)) return s_ok;
  base_filter* skip_a = cap_owner(out);
  base_filter* skip_b = cap_owner(in);
  // Filters are tried in the order they were added. The owners of the two pins are left out, as
  // going through either would loop the stream back into itself.
  for (base_filter* f : g->filters()) {
    if (f == skip_a || f == skip_b) continue;
    if (cap_connect_through(out, f, in)) return s_ok;
  }
  // `new` gives a reference here and add_filter takes another. This one is released on all paths,
  // so after success only the graph keeps the decoder alive.
  auto* decoder = new mjpeg_decoder;
  if (succeeded(g->add_filter(decoder, u"MJPEG Decompressor"))) {
    if (cap_connect_through(out, decoder, in)) {
      decoder->release();
      return s_ok;
    }
    g->remove_filter(decoder);
  }
  decoder->release();
  // Reports why the direct connection failed, which tells the caller more than the failure of the
  // last detour.
  return hr;
}

bool pin_matches_type(pin* p, const guid* type) {
  if (!type) return true;
  enum_media_types* types = nullptr;
  if (failed(p->enum_media_types(&types))) return false;
  bool match = false;
  am_media_type* t = nullptr;
  uint32_t got = 0;
  // Looks at the first type only, so a pin that offers several major types is judged by the one it
  // lists first. A pin with no types matches only when no type is asked for.
  if (types->next(1, &t, &got) == s_ok && got == 1) {
    match = t->majortype == *type;
    delete_media_type(t);
  }
  types->release();
  return match;
}

class graph_builder final : public object<capture_graph_builder2> {
 public:
  hresult query_interface(const guid& iid, void** out) override {
    if (!out) return e_pointer;
    if (iid == iid_unknown || iid == iid_capture_graph_builder2)
      return hand_out(static_cast<capture_graph_builder2*>(this), out);
    *out = nullptr;
    return e_nointerface;
  }
  hresult set_filtergraph(filter_graph* g) override {
    if (!g) return e_pointer;
    // The graph can be set once; a second call fails even with the same graph.
    if (graph_) return e_unexpected;
    graph_ = g;
    graph_->add_ref();
    return s_ok;
  }
  hresult find_interface(const guid* category, const guid* type, base_filter* filter, const guid& iid,
                         void** out) override {
    hresult code;
    if (take_injection("FindInterface", &code)) return code;
    if (!out || !filter) return e_pointer;
    *out = nullptr;
    // Without a category the question goes to the filter itself; with one it goes to the first
    // matching output pin, connected or not.
    if (!category) return filter->query_interface(iid, out);
    pin* p = nullptr;
    if (hresult hr = find(filter, pindir_output, category, type, false, 0, &p); failed(hr)) return e_nointerface;
    const hresult hr = p->query_interface(iid, out);
    p->release();
    return hr;
  }
  hresult render_stream(const guid* category, const guid* type, unknown* source, base_filter* intermediate,
                        base_filter* sink) override {
    hresult code;
    if (take_injection("RenderStream", &code)) return code;
    if (!source) return e_pointer;
    // Connecting needs the filter list of this implementation, so another kind of filter_graph is
    // refused, and so is a builder that was never given a graph.
    auto* g = dynamic_cast<graph*>(graph_);
    if (!g) return e_unexpected;
    pin* out = nullptr;
    // The source may be a pin or a filter. A pin is used as it is and `category` and `type` are
    // ignored; a filter is searched for its first free output that matches.
    if (failed(source->query_interface(iid_pin, reinterpret_cast<void**>(&out)))) {
      base_filter* filter = nullptr;
      if (failed(source->query_interface(iid_base_filter, reinterpret_cast<void**>(&filter)))) return e_nointerface;
      const hresult hr = find(filter, pindir_output, category, type, true, 0, &out);
      filter->release();
      if (failed(hr)) return hr;
    }
    hresult hr = s_ok;
    // `out` always holds the one reference this method owns. Each round connects it to the next
    // filter, releases it and takes that filter's free output in its place; a null entry is
    // skipped.
    for (base_filter* next : {intermediate, sink}) {
      if (!next) continue;
      pin* in = cap_first_pin(next, pindir_input, true);
      hr = in ? cap_connect_intelligent(g, out, in) : vfw_e_not_found;
      if (in) in->release();
      out->release();
      out = nullptr;
      if (failed(hr)) break;
      out = cap_first_pin(next, pindir_output, true);
      if (!out) break;  // the sink ends the stream
    }
    // Still set when the last filter has a free output of its own, or when neither filter was
    // given and nothing was connected.
    if (out) out->release();
    return hr;
  }
  hresult find_pin(unknown* source, pin_direction dir, const guid* category, const guid* type, int32_t unconnected,
                   int32_t index, pin** out) override {
    hresult code;
    if (take_injection("FindPin", &code)) return code;
    if (!out || !source) return e_pointer;
    *out = nullptr;
    base_filter* filter = nullptr;
    if (failed(source->query_interface(iid_base_filter, reinterpret_cast<void**>(&filter)))) return e_nointerface;
    // Any nonzero `unconnected` restricts the search to free pins, and `index` counts among the
    // matches alone.
    const hresult hr = find(filter, dir, category, type, unconnected != 0, index, out);
    filter->release();
    return hr;
  }

 private:
  ~graph_builder() override {
    if (graph_) graph_->release();
  }
  // Source filters' output pins are all capture pins.
  hresult find(base_filter* filter, pin_direction dir, const guid* category, const guid* type, bool unconnected,
               int32_t index, pin** out) {
    if (category && *category != pin_category_capture) return e_fail;
    enum_pins* pins = nullptr;
    if (failed(filter->enum_pins(&pins))) return e_fail;
    pin* p = nullptr;
    uint32_t got = 0;
    int32_t seen = 0;
    hresult result = e_fail;
    while (pins->next(1, &p, &got) == s_ok && got == 1) {
      pin_direction d;
      p->query_direction(&d);
      pin* other = nullptr;
      const bool connected = succeeded(p->connected_to(&other)) && other;
      if (other) other->release();
      // The counter comes last in the chain, so it advances only for pins that pass the other
      // tests. With index 1 the first match is passed over and the second is returned, its
      // reference going to the caller.
      if (d == dir && !(unconnected && connected) && pin_matches_type(p, type) && seen++ == index) {
        *out = p;
        result = s_ok;
        break;
      }
      p->release();
    }
    pins->release();
    return result;
  }
  filter_graph* graph_ = nullptr;
};

}  // namespace

// malloc may return null for zero bytes. Asking for one byte instead means null always stands for
// a failed allocation.
void* co_task_mem_alloc(size_t size) { return std::malloc(size ? size : 1); }
void co_task_mem_free(void* block) { std::free(block); }

// Frees the format block and leaves the record itself, so it suits types held by value. The
// pointer and size are cleared, so a second call does no harm.
void free_media_type(am_media_type* type) {
  if (!type) return;
  co_task_mem_free(type->pb_format);
  type->pb_format = nullptr;
  type->cb_format = 0;
}
void delete_media_type(am_media_type* type) {
  if (!type) return;
  free_media_type(type);
  co_task_mem_free(type);
}
// Makes a deep copy. What the target held before is overwritten and not freed, so the caller has
// to free an old format first.
hresult copy_media_type(am_media_type* target, const am_media_type* source) {
  if (!target || !source) return e_pointer;
  *target = *source;
  target->pb_format = nullptr;
  if (source->cb_format && source->pb_format) {
    target->pb_format = static_cast<uint8_t*>(co_task_mem_alloc(source->cb_format));
    // Pointer and size are cleared together, so after a failure the target can still be passed to
    // free_media_type.
    if (!target->pb_format) {
      target->cb_format = 0;
      return e_outofmemory;
    }
    std::memcpy(target->pb_format, source->pb_format, source->cb_format);
  } else {
    // A size without a block, or a block without a size, is normalised to no format at all, so the
    // copy never claims bytes it does not have.
    target->cb_format = 0;
  }
  return s_ok;
}
am_media_type* create_media_type(const am_media_type* source) {
  auto* type = static_cast<am_media_type*>(co_task_mem_alloc(sizeof(am_media_type)));
  if (!type) return nullptr;
  if (failed(copy_media_type(type, source))) {
    co_task_mem_free(type);
    return nullptr;
  }
  return type;
}

hresult co_create_instance(const guid& clsid, unknown* outer, uint32_t, const guid& iid, void** out) {
  hresult code;
  if (take_injection("CoCreateInstance", &code)) return code;
  if (!out) return e_pointer;
  *out = nullptr;
  // The output is already null at this point, so a refused call never leaves a stale pointer
  // behind.
  if (outer) return e_nointerface;  // no class here aggregates
  unknown* made = nullptr;
  // Each object is cast to one definite interface first, because a class with several interfaces
  // has more than one `unknown` base and a direct conversion would be ambiguous.
  if (clsid == clsid_system_device_enum) made = static_cast<create_dev_enum*>(new device_enumerator);
  else if (clsid == clsid_std_global_interface_table) made = static_cast<global_interface_table*>(new interface_table);
  else if (clsid == clsid_filter_graph) made = static_cast<filter_graph*>(new graph);
  else if (clsid == clsid_capture_graph_builder2) made = static_cast<capture_graph_builder2*>(new graph_builder);
  else if (clsid == clsid_null_renderer) made = static_cast<base_filter*>(new null_renderer);
  else if (clsid == clsid_mjpeg_decompressor) made = static_cast<base_filter*>(new mjpeg_decoder);
  else return e_nointerface;
  return hand_new(made, iid, out);
}

graph_listing list_graph(filter_graph* fg) {
  graph_listing listing;
  // Only graphs made here can be listed; null or a foreign implementation gives an empty listing.
  auto* g = dynamic_cast<graph*>(fg);
  if (!g) return listing;
  auto name_of = [](base_filter* f) {
    filter_info info{};
    f->query_filter_info(&info);
    // query_filter_info hands the graph out with a reference, and without this release the graph
    // would never be destroyed.
    if (info.graph) info.graph->release();
    return std::u16string(info.name);
  };
  auto narrow = [](const std::u16string& text) {
    std::string out;
    // For plain text listings: characters outside ASCII become question marks, so an accented
    // letter shows as one "?".
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
  };
  for (base_filter* f : g->filters()) {
    listing.filters.push_back(name_of(f));
    enum_pins* pins = nullptr;
    if (failed(f->enum_pins(&pins)) || !pins) continue;
    pin* p = nullptr;
    uint32_t got = 0;
    while (pins->next(1, &p, &got) == s_ok && got == 1) {
      pin_direction d;
      pin* peer = nullptr;
      // Connections are reported from the output side alone, so each appears once, although both
      // filters are visited.
      if (succeeded(p->query_direction(&d)) && d == pindir_output && succeeded(p->connected_to(&peer)) && peer) {
        pin_info mine{}, theirs{};
        p->query_pin_info(&mine);
        peer->query_pin_info(&theirs);
        am_media_type t{};
        p->connection_media_type(&t);
        // RGB24 has no readable code, so it is spelled out. For the FOURCC subtypes the first four
        // bytes of the GUID are the letters themselves, as with "MJPG".
        std::string fourcc = t.subtype == mediasubtype_rgb24 ? "RGB24" : std::string(reinterpret_cast<const char*>(&t.subtype.data1), 4);
        std::string size;
        if (const bitmap_info_header* bih = bitmap_header_of(&t))
          size = " " + std::to_string(bih->bi_width) + "x" + std::to_string(bih->bi_height);
        listing.connections.push_back(narrow(name_of(f)) + "." + narrow(mine.name) + " -> " +
                                      narrow(name_of(theirs.filter)) + "." + narrow(theirs.name) + " " + fourcc + size);
        // `t` lives on the stack, but connection_media_type gave it a format block of its own,
        // which has to be freed here.
        free_media_type(&t);
        if (mine.filter) mine.filter->release();
        if (theirs.filter) theirs.filter->release();
      }
      if (peer) peer->release();
      p->release();
    }
    pins->release();
  }
  return listing;
}

uint32_t read_test_pattern_number(const uint8_t* luma, int32_t width, int32_t stride) {
  uint32_t n = 0;
  for (int32_t cell = 0; cell < 32; ++cell) {
    // Samples row 8, the middle of the 16 rows, near the middle of each cell, away from edges
    // blurred by compression or scaling. At width 640 the cells are read at x = 10, 30 and so on
    // up to 630.
    const int32_t x = cell * width / 32 + width / 64;
    // 125 lies about halfway between the drawn levels 16 and 235. The first cell becomes the top
    // bit, the reverse of how cap_pattern_luma lays them out.
    n = (n << 1) | (luma[int64_t(8) * stride + x] > 125 ? 1u : 0u);
  }
  return n;
}

// No dialog is shown; the call is recorded for last_property_frame and returns at once. `pages`
// must hold `page_count` entries, and the record keeps copies, so the caller's arrays may go away.
hresult ole_create_property_frame(void* owner, uint32_t, uint32_t, const char16_t* caption, uint32_t object_count,
                                  unknown**, uint32_t page_count, const guid* pages, uint32_t, uint32_t, void*) {
  hresult code;
  if (take_injection("OleCreatePropertyFrame", &code)) return code;
  std::lock_guard<std::mutex> lock(registry_lock());
  auto& r = frame_record();
  ++r.calls;
  r.caption = caption ? caption : u"";
  r.object_count = object_count;
  r.pages.assign(pages, pages + page_count);
  r.owner = owner;
  return s_ok;
}

uint32_t get_user_default_lcid() { return 0x0409; }

uint32_t wave_in_message(uint32_t device_id, uint32_t message, uintptr_t param1, uintptr_t param2) {
  // Holds its own share of the record, so the device may be removed by another thread while the
  // rest of the call runs without the lock.
  std::shared_ptr<const test_device> found;
  {
    std::lock_guard<std::mutex> lock(registry_lock());
    for (const auto& d : registry()) {
      // The search does not stop at a match, so when two devices share a wave-in id the one added
      // last answers.
      if (d && d->audio && d->wave_in_id && uint32_t(*d->wave_in_id) == device_id) found = d;
    }
  }
  if (!found) return mmsyserr_baddeviceid;
  if (!found->wave_in_interface) return mmsyserr_invalparam;
  const std::u16string& path = *found->wave_in_interface;
  // Size in bytes with the terminator: a path of 10 characters is reported as 22. The caller asks
  // for the size first and then passes a buffer at least that large in param2.
  const size_t bytes = (path.size() + 1) * sizeof(char16_t);
  if (message == drv_query_device_interface_size) {
    if (!param1) return mmsyserr_invalparam;
    *reinterpret_cast<uint32_t*>(param1) = static_cast<uint32_t>(bytes);
    return mmsyserr_noerror;
  }
  if (message == drv_query_device_interface) {
    if (!param1 || param2 < bytes) return mmsyserr_invalparam;
    std::memcpy(reinterpret_cast<void*>(param1), path.c_str(), bytes);
    return mmsyserr_noerror;
  }
  return mmsyserr_invalparam;
}

void inject_call_fault(const std::string& call, int count) {
  std::lock_guard<std::mutex> lock(injection_lock());
  injections()[call] = {true, e_fail, count};
}
// The next `count` calls of that name return `code`. Success codes are allowed too, and the call
// then reports success without having done its work or filled its outputs.
void inject_call_result(const std::string& call, hresult code, int count) {
  std::lock_guard<std::mutex> lock(injection_lock());
  injections()[call] = {false, code, count};
}
void clear_injections() {
  std::lock_guard<std::mutex> lock(injection_lock());
  injections().clear();
}
// Methods call this before they look at their arguments, so a scripted result wins over any
// argument error. True means that the caller must return `code` at once; false leaves `code`
// untouched.
bool take_injection(const char* call, hresult* code) {
  bool fault = false;
  {
    std::lock_guard<std::mutex> lock(injection_lock());
    auto it = injections().find(call);
    if (it == injections().end()) return false;
    fault = it->second.fault;
    *code = it->second.code;
    // The entry goes when its count is used up. A count of 1 affects one call, and so does 0 or
    // less, because the test follows the decrement.
    if (--it->second.count <= 0) injections().erase(it);
  }
  // Thrown after the lock is released, from a flag copied out earlier, because the entry may
  // already have been erased.
  if (fault) throw call_fault{};
  return true;
}

int add_test_device(const test_device& device) {
  int id;
  {
    std::lock_guard<std::mutex> lock(registry_lock());
    registry().push_back(std::make_shared<const test_device>(device));
    id = static_cast<int>(registry().size() - 1);
  }
  // Sent after the lock is released, so a listener can enumerate devices at once and find the new
  // camera. Sound devices and cameras without a path cause no notification.
  if (!device.audio && device.device_path) seam_notify_camera_change(*device.device_path, false);
  return id;
}
void remove_test_device(int id) {
  std::shared_ptr<const test_device> gone;
  {
    std::lock_guard<std::mutex> lock(registry_lock());
    // An unknown id is ignored. An id removed before passes this test but yields a null record, so
    // nothing is notified twice.
    if (id < 0 || size_t(id) >= registry().size()) return;
    gone = std::move(registry()[size_t(id)]);
  }
  if (gone && !gone->audio && gone->device_path) seam_notify_camera_change(*gone->device_path, true);
}

std::vector<std::shared_ptr<const test_device>> seam_cameras() {
  // Scripted cameras come first in order of adding, then the machine's own, the same order as the
  // video category of the enumerator.
  std::vector<std::shared_ptr<const test_device>> list;
  {
    std::lock_guard<std::mutex> lock(registry_lock());
    for (const auto& d : registry())
      if (d && !d->audio) list.push_back(d);
  }
  for (auto& camera : scan_v4l2_cameras()) list.push_back(std::make_shared<const test_device>(std::move(camera)));
  return list;
}
am_media_type* seam_make_video_type(const test_media_type& type) { return make_video_type(type); }
int32_t seam_draw_frame(const am_media_type& type, int jpeg_subsampling, uint32_t number, uint8_t* data,
                        int32_t size) {
  return cap_draw_frame(type, jpeg_subsampling, number, data, size);
}
// Ids start again from 0 afterwards, so earlier ones must not be used any more. Unlike
// remove_test_device this sends no notifications, and it forgets the recorded property frame as
// well.
void clear_test_devices() {
  std::lock_guard<std::mutex> lock(registry_lock());
  registry().clear();
  frame_record() = {};
}
// Returns a copy, so the caller can examine it while later calls update the record.
property_frame_call last_property_frame() {
  std::lock_guard<std::mutex> lock(registry_lock());
  return frame_record();
}
void set_alsa_listing_for_testing(bool listed) { g_alsa_listed = listed; }

int live_objects() { return seam_live_counter().load(); }

}  // namespace plat::capture
