// simulation only: no Media Foundation, no encoder hardware
//
// plat::mf - what the codec's hardware encode path asks of the media platform: start-up and
// shut-down, the enumeration of hardware H.264 encoder transforms (activation objects with
// their friendly names), the encoder transform itself (attributes, media types on stream 0,
// messages, input, output in samples the transform provides, shut-down), its event generator
// (need-input and have-output events delivered to the caller's callback on a work-queue
// thread), the codec API values, media types, samples and memory buffers.
//
// This library declares the interfaces, keys and entry points only. The module "mfplat.dll"
// with its six entry points is not part of the product: tests register a simulated one
// (platform/mf/sim, a test-support target) with plat::module::register_builtin. Without it the
// module does not load and the caller keeps to its software path, as on a machine without
// hardware encoding.
//
// Objects are reference counted (add_ref / release; creators hand out one reference) and are
// asked for further interfaces by identifier (query_interface). Strings and arrays handed out
// by the platform are freed with free_memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::mf {

using hresult = int32_t;
constexpr hresult s_ok = 0;
constexpr hresult s_false = 1;
constexpr hresult e_notimpl = static_cast<hresult>(0x80004001u);
constexpr hresult e_nointerface = static_cast<hresult>(0x80004002u);
constexpr hresult e_pointer = static_cast<hresult>(0x80004003u);
constexpr hresult e_fail = static_cast<hresult>(0x80004005u);
constexpr hresult e_unexpected = static_cast<hresult>(0x8000FFFFu);
constexpr hresult e_outofmemory = static_cast<hresult>(0x8007000Eu);
constexpr hresult e_invalidarg = static_cast<hresult>(0x80070057u);
// The transform takes no more input until output was collected.
constexpr hresult mf_e_notaccepting = static_cast<hresult>(0xC00D36B5u);
constexpr hresult mf_e_invalidmediatype = static_cast<hresult>(0xC00D36B4u);
constexpr hresult mf_e_attributenotfound = static_cast<hresult>(0xC00D36E6u);
constexpr hresult mf_e_invalidtype = static_cast<hresult>(0xC00D36BDu);
constexpr hresult mf_e_buffertosmall = static_cast<hresult>(0xC00D36B1u);
constexpr hresult mf_e_no_events_available = static_cast<hresult>(0xC00D3E80u);
constexpr hresult mf_e_multiple_begin = static_cast<hresult>(0xC00D3E7Eu);
constexpr hresult mf_e_shutdown = static_cast<hresult>(0xC00D3E85u);
constexpr hresult mf_e_transform_type_not_set = static_cast<hresult>(0xC00D6D60u);
// The output format changed: the caller sets the output type again and retries.
constexpr hresult mf_e_transform_stream_change = static_cast<hresult>(0xC00D6D61u);
constexpr hresult mf_e_transform_need_more_input = static_cast<hresult>(0xC00D6D72u);
constexpr hresult mf_e_unsupported_d3d_type = static_cast<hresult>(0xC00D6D76u);

inline bool failed(hresult hr) { return hr < 0; }
inline bool succeeded(hresult hr) { return hr >= 0; }

// Start-up: the version the caller was built for and full start-up.
constexpr uint32_t mf_version = 0x20070;
constexpr uint32_t mfstartup_full = 0;

// Enumeration flags.
constexpr uint32_t mft_enum_flag_syncmft = 0x1;
constexpr uint32_t mft_enum_flag_asyncmft = 0x2;
constexpr uint32_t mft_enum_flag_hardware = 0x4;

// Event types of a transform's event generator.
constexpr uint32_t me_transform_need_input = 601;
constexpr uint32_t me_transform_have_output = 602;

// Callback parameters: fast I/O-bound callback, the I/O work queue.
constexpr uint32_t mfasync_fast_io_processing_callback = 0x1;
constexpr uint32_t mfasync_callback_queue_io = 3;

// Transform messages.
constexpr uint32_t mft_message_command_flush = 0x0;
constexpr uint32_t mft_message_command_drain = 0x1;
constexpr uint32_t mft_message_notify_begin_streaming = 0x10000000;
constexpr uint32_t mft_message_notify_end_streaming = 0x10000001;
constexpr uint32_t mft_message_notify_end_of_stream = 0x10000002;
constexpr uint32_t mft_message_notify_start_of_stream = 0x10000003;

// Status bits of an output buffer.
constexpr uint32_t mft_output_data_buffer_incomplete = 0x1000000;
constexpr uint32_t mft_output_data_buffer_format_change = 0x100;

// Interlace mode: progressive.
constexpr uint32_t mf_video_interlace_progressive = 2;

// Value kinds of a codec API value.
constexpr uint16_t vt_empty = 0;
constexpr uint16_t vt_bool = 11;
constexpr uint16_t vt_ui4 = 19;
constexpr uint16_t vt_ui8 = 21;
constexpr int16_t variant_true = -1;
constexpr int16_t variant_false = 0;

// The value of a codec API setting: its kind and a 64-bit value (VT_UI4 in the low half,
// VT_BOOL as variant_true / variant_false).
struct variant {
  uint16_t vt = vt_empty;
  uint64_t value = 0;
};

struct guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const guid& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  bool operator!=(const guid& o) const { return !(*this == o); }
};
static_assert(sizeof(guid) == 16);

// Identifiers of this seam: interfaces, attribute keys, types and codec API settings. Each is
// a distinct value of the seam's own family (data1 tells the group, data3 the member).
inline guid mf_seam_id(uint32_t group, uint16_t member) {
  return {group, 0x6d66, member, {0x8a, 0x31, 0x5c, 0x0e, 0x47, 0x2b, 0x90, 0xd4}};
}

// Interfaces.
inline guid iid_unknown() { return mf_seam_id(0x7f3a0001, 0); }
inline guid iid_attributes() { return mf_seam_id(0x7f3a0001, 1); }
inline guid iid_activate() { return mf_seam_id(0x7f3a0001, 2); }
inline guid iid_media_type() { return mf_seam_id(0x7f3a0001, 3); }
inline guid iid_media_buffer() { return mf_seam_id(0x7f3a0001, 4); }
inline guid iid_sample() { return mf_seam_id(0x7f3a0001, 5); }
inline guid iid_media_event() { return mf_seam_id(0x7f3a0001, 6); }
inline guid iid_async_result() { return mf_seam_id(0x7f3a0001, 7); }
inline guid iid_async_callback() { return mf_seam_id(0x7f3a0001, 8); }
inline guid iid_media_event_generator() { return mf_seam_id(0x7f3a0001, 9); }
inline guid iid_transform() { return mf_seam_id(0x7f3a0001, 10); }
inline guid iid_shutdown() { return mf_seam_id(0x7f3a0001, 11); }
inline guid iid_codec_api() { return mf_seam_id(0x7f3a0001, 12); }
inline guid iid_collection() { return mf_seam_id(0x7f3a0001, 13); }

// Categories, major types and formats.
inline guid mft_category_video_encoder() { return mf_seam_id(0x7f3a0002, 1); }
inline guid mf_media_type_video() { return mf_seam_id(0x7f3a0002, 2); }
inline guid mf_video_format_h264() { return mf_seam_id(0x7f3a0002, 3); }
inline guid mf_video_format_nv12() { return mf_seam_id(0x7f3a0002, 4); }

// Attribute keys of activation objects and transforms.
inline guid mft_friendly_name_attribute() { return mf_seam_id(0x7f3a0003, 1); }  // string
inline guid mf_transform_async_unlock() { return mf_seam_id(0x7f3a0003, 2); }    // UINT32
inline guid mft_support_dynamic_format_change() { return mf_seam_id(0x7f3a0003, 3); }  // UINT32
inline guid mf_transform_async() { return mf_seam_id(0x7f3a0003, 4); }           // UINT32
// Attribute keys of media types.
inline guid mf_mt_major_type() { return mf_seam_id(0x7f3a0004, 1); }        // GUID
inline guid mf_mt_subtype() { return mf_seam_id(0x7f3a0004, 2); }           // GUID
inline guid mf_mt_mpeg2_profile() { return mf_seam_id(0x7f3a0004, 3); }     // UINT32: 66, 77, 100
inline guid mf_mt_compressed() { return mf_seam_id(0x7f3a0004, 4); }        // UINT32
inline guid mf_mt_interlace_mode() { return mf_seam_id(0x7f3a0004, 5); }    // UINT32
inline guid mf_mt_frame_size() { return mf_seam_id(0x7f3a0004, 6); }        // UINT64 width:height
inline guid mf_mt_frame_rate() { return mf_seam_id(0x7f3a0004, 7); }        // UINT64 num:den
inline guid mf_mt_pixel_aspect_ratio() { return mf_seam_id(0x7f3a0004, 8); }  // UINT64 num:den
inline guid mf_mt_avg_bitrate() { return mf_seam_id(0x7f3a0004, 9); }       // UINT32

// Codec API settings (also valid as transform attribute keys, as the low-latency mode is set).
inline guid codecapi_av_low_latency_mode() { return mf_seam_id(0x7f3a0005, 1); }
inline guid codecapi_av_enc_video_temporal_layer_count() { return mf_seam_id(0x7f3a0005, 2); }
inline guid codecapi_av_enc_common_quality_vs_speed() { return mf_seam_id(0x7f3a0005, 3); }
inline guid codecapi_av_enc_video_min_qp() { return mf_seam_id(0x7f3a0005, 4); }
inline guid codecapi_av_enc_video_max_qp() { return mf_seam_id(0x7f3a0005, 5); }
inline guid codecapi_av_enc_mpv_gop_size() { return mf_seam_id(0x7f3a0005, 6); }
inline guid codecapi_av_enc_slice_control_mode() { return mf_seam_id(0x7f3a0005, 7); }  // 2: rows
inline guid codecapi_av_enc_slice_control_size() { return mf_seam_id(0x7f3a0005, 8); }  // MB rows
inline guid codecapi_av_enc_h264_cabac_enable() { return mf_seam_id(0x7f3a0005, 9); }   // VT_BOOL
// 0 constant bitrate, 3 quality (fixed QP).
inline guid codecapi_av_enc_common_rate_control_mode() { return mf_seam_id(0x7f3a0005, 10); }
inline guid codecapi_av_enc_common_mean_bit_rate() { return mf_seam_id(0x7f3a0005, 11); }
inline guid codecapi_av_enc_video_encode_qp() { return mf_seam_id(0x7f3a0005, 12); }  // VT_UI8
inline guid codecapi_av_enc_video_force_key_frame() { return mf_seam_id(0x7f3a0005, 13); }

constexpr uint32_t slice_control_mode_mb_row = 2;
constexpr uint32_t rate_control_mode_cbr = 0;
constexpr uint32_t rate_control_mode_quality = 3;

// Frees a string or array the platform handed out.
inline void free_memory(void* p) { std::free(p); }

class unknown {
 public:
  virtual hresult query_interface(const guid& iid, void** out) = 0;
  virtual uint32_t add_ref() = 0;
  virtual uint32_t release() = 0;

 protected:
  virtual ~unknown() = default;
};

// A key-value store. Strings are UTF-8; get_allocated_string hands out a copy freed with
// free_memory (its length without the terminating zero in *length when given).
class attributes : public unknown {
 public:
  virtual hresult get_uint32(const guid& key, uint32_t* value) = 0;
  virtual hresult set_uint32(const guid& key, uint32_t value) = 0;
  virtual hresult get_uint64(const guid& key, uint64_t* value) = 0;
  virtual hresult set_uint64(const guid& key, uint64_t value) = 0;
  virtual hresult get_guid(const guid& key, guid* value) = 0;
  virtual hresult set_guid(const guid& key, const guid& value) = 0;
  virtual hresult get_allocated_string(const guid& key, char** value, uint32_t* length) = 0;
  virtual hresult set_string(const guid& key, const char* value) = 0;
  virtual hresult delete_item(const guid& key) = 0;
  virtual hresult get_count(uint32_t* count) = 0;
  // An object kept under a key (one reference; get hands out another, asked for `iid`).
  virtual hresult set_unknown(const guid& key, unknown* value) {
    (void)key, (void)value;
    return e_notimpl;
  }
  virtual hresult get_unknown(const guid& key, const guid& iid, void** out) {
    (void)key, (void)iid, (void)out;
    return e_notimpl;
  }
  // Copies every item into `target`.
  virtual hresult copy_all_items(attributes* target) {
    (void)target;
    return e_notimpl;
  }
};

// A size or ratio attribute: the first value in the high half, the second in the low half.
inline hresult set_attribute_size(attributes* a, const guid& key, uint32_t first, uint32_t second) {
  return a->set_uint64(key, (uint64_t{first} << 32) | second);
}
inline hresult get_attribute_size(attributes* a, const guid& key, uint32_t* first, uint32_t* second) {
  uint64_t v = 0;
  const hresult hr = a->get_uint64(key, &v);
  if (succeeded(hr)) {
    *first = static_cast<uint32_t>(v >> 32);
    *second = static_cast<uint32_t>(v);
  }
  return hr;
}
inline hresult set_attribute_ratio(attributes* a, const guid& key, uint32_t num, uint32_t den) {
  return set_attribute_size(a, key, num, den);
}

// An activation object of an enumerated transform: its attributes carry the friendly name.
class activate : public attributes {
 public:
  // Creates the object (once; later calls hand out the same one) and asks it for `iid`.
  virtual hresult activate_object(const guid& iid, void** out) = 0;
  virtual hresult shutdown_object() = 0;
  virtual hresult detach_object() = 0;
};

class media_type : public attributes {
 public:
  virtual hresult get_major_type(guid* out) = 0;
  virtual hresult is_compressed_format(int* compressed) = 0;
};

// A memory buffer: lock hands out its start, maximum and current length until unlock.
class media_buffer : public unknown {
 public:
  virtual hresult lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) = 0;
  virtual hresult unlock() = 0;
  virtual hresult get_current_length(uint32_t* length) = 0;
  virtual hresult set_current_length(uint32_t length) = 0;
  virtual hresult get_max_length(uint32_t* length) = 0;
};

// A sample: an ordered list of buffers (add_buffer takes a reference) and its time stamps.
class sample : public attributes {
 public:
  virtual hresult add_buffer(media_buffer* buffer) = 0;
  virtual hresult remove_all_buffers() = 0;
  virtual hresult get_buffer_count(uint32_t* count) = 0;
  virtual hresult get_buffer_by_index(uint32_t index, media_buffer** out) = 0;
  // One buffer holding the bytes of all (the only buffer itself when there is one).
  virtual hresult convert_to_contiguous_buffer(media_buffer** out) = 0;
  virtual hresult get_total_length(uint32_t* length) = 0;
  virtual hresult set_sample_time(int64_t time_100ns) = 0;
  virtual hresult get_sample_time(int64_t* time_100ns) = 0;
  virtual hresult set_sample_duration(int64_t duration_100ns) = 0;
};

// What a transform asks of its input samples and gives its output samples.
struct input_stream_info {
  int64_t max_latency = 0;
  uint32_t flags = 0;
  uint32_t size = 0;  // the smallest input sample
  uint32_t max_lookahead = 0;
  uint32_t alignment = 0;
};
// Output flags: the transform provides its samples (0x100) or may (0x200).
constexpr uint32_t mft_output_stream_provides_samples = 0x100;
constexpr uint32_t mft_output_stream_can_provide_samples = 0x200;
struct output_stream_info {
  uint32_t flags = 0;
  uint32_t size = 0;
  uint32_t alignment = 0;
};

// A list of objects (the events a transform returns beside its output).
class collection : public unknown {
 public:
  virtual hresult get_element_count(uint32_t* count) = 0;
  virtual hresult get_element(uint32_t index, unknown** out) = 0;
};

class media_event : public attributes {
 public:
  virtual hresult get_type(uint32_t* type) = 0;
  virtual hresult get_status(hresult* status) = 0;
};

// The result handed to a callback's invoke.
class async_result : public unknown {
 public:
  virtual hresult get_state(unknown** state) = 0;
  virtual hresult get_status() = 0;
  virtual hresult set_status(hresult status) = 0;
};

// A callback of the caller; invoke runs on a work-queue thread of the platform.
class async_callback : public unknown {
 public:
  virtual hresult get_parameters(uint32_t* flags, uint32_t* queue) = 0;
  virtual hresult invoke(async_result* result) = 0;
};

// Events of an asynchronous transform. begin_get_event asks for the next event: the callback
// is invoked once when it is there (at once when one is queued), and end_get_event in that
// invoke hands it out. Only one request may be outstanding (mf_e_multiple_begin).
class media_event_generator : public unknown {
 public:
  virtual hresult get_event(uint32_t flags, media_event** out) = 0;
  virtual hresult begin_get_event(async_callback* callback, unknown* state) = 0;
  virtual hresult end_get_event(async_result* result, media_event** out) = 0;
  virtual hresult queue_event(uint32_t type, hresult status) = 0;
};

// One output stream's buffer of process_output: the transform provides the sample when the
// caller leaves it null; events it returns come in `events`.
struct output_data_buffer {
  uint32_t stream_id = 0;
  sample* out_sample = nullptr;
  uint32_t status = 0;
  collection* events = nullptr;
};

class transform : public unknown {
 public:
  // The transform's own attributes (a reference).
  virtual hresult get_attributes(attributes** out) = 0;
  virtual hresult set_input_type(uint32_t stream, media_type* type, uint32_t flags) = 0;
  virtual hresult set_output_type(uint32_t stream, media_type* type, uint32_t flags) = 0;
  virtual hresult get_input_current_type(uint32_t stream, media_type** out) = 0;
  virtual hresult get_output_current_type(uint32_t stream, media_type** out) = 0;
  virtual hresult process_message(uint32_t message, uintptr_t param) = 0;
  virtual hresult process_input(uint32_t stream, sample* input, uint32_t flags) = 0;
  virtual hresult process_output(uint32_t flags, uint32_t count, output_data_buffer* buffers,
                                 uint32_t* status) = 0;
  // Stream identifiers; e_notimpl when the streams are numbered from 0.
  virtual hresult get_stream_ids(uint32_t input_size, uint32_t* inputs, uint32_t output_size, uint32_t* outputs) {
    (void)input_size, (void)inputs, (void)output_size, (void)outputs;
    return e_notimpl;
  }
  virtual hresult get_input_stream_info(uint32_t stream, struct input_stream_info* info);
  virtual hresult get_output_stream_info(uint32_t stream, struct output_stream_info* info);
};

inline hresult transform::get_input_stream_info(uint32_t, input_stream_info*) { return e_notimpl; }
inline hresult transform::get_output_stream_info(uint32_t, output_stream_info*) { return e_notimpl; }

// Offered by transforms that hold resources until they are shut down.
class shutdown_iface : public unknown {
 public:
  virtual hresult shutdown() = 0;
  virtual hresult get_shutdown_status(uint32_t* status) = 0;
};

// The encoder's settings (the keys above).
class codec_api : public unknown {
 public:
  virtual hresult is_supported(const guid& api) = 0;
  virtual hresult get_value(const guid& api, variant* value) = 0;
  virtual hresult set_value(const guid& api, const variant* value) = 0;
};

// A type of a transform's input or output in an enumeration.
struct register_type_info {
  guid major_type;
  guid subtype;
};

// The entry points of "mfplat.dll", looked up by these names.
inline const char* mf_startup_name() { return "MFStartup"; }
inline const char* mf_shutdown_name() { return "MFShutdown"; }
inline const char* mft_enum_ex_name() { return "MFTEnumEx"; }
inline const char* mf_create_media_type_name() { return "MFCreateMediaType"; }
inline const char* mf_create_memory_buffer_name() { return "MFCreateMemoryBuffer"; }
inline const char* mf_create_sample_name() { return "MFCreateSample"; }
inline const char* mfplat_module_name() { return "mfplat.dll"; }

// "MFStartup" (mf_version, mfstartup_full); "MFShutdown" ends one start-up.
using mf_startup_fn = hresult (*)(uint32_t version, uint32_t flags);
using mf_shutdown_fn = hresult (*)();
// "MFTEnumEx": the matching transforms' activation objects, in an array freed with free_memory
// after each object was released (null with a count of 0 when none matches). A null type
// matches every type.
using mft_enum_ex_fn = hresult (*)(const guid& category, uint32_t flags,
                                   const register_type_info* input_type,
                                   const register_type_info* output_type, activate*** activates,
                                   uint32_t* count);
using mf_create_media_type_fn = hresult (*)(media_type** out);
using mf_create_memory_buffer_fn = hresult (*)(uint32_t max_length, media_buffer** out);
using mf_create_sample_fn = hresult (*)(sample** out);

// Asks `object` for interface I by its identifier.
template <class I>
hresult query(unknown* object, const guid& iid, I** out) {
  *out = nullptr;
  if (object == nullptr) return e_pointer;
  void* p = nullptr;
  const hresult hr = object->query_interface(iid, &p);
  if (succeeded(hr)) *out = static_cast<I*>(p);
  return hr;
}

// Releases *p when it is set and clears it.
template <class I>
void safe_release(I** p) {
  if (*p != nullptr) {
    (*p)->release();
    *p = nullptr;
  }
}


// ---- Camera capture (the face plat::capture provides: platform/capture/mf_capture.h) ----

inline guid iid_media_source() { return mf_seam_id(0x7f3a0001, 14); }
inline guid iid_presentation_descriptor() { return mf_seam_id(0x7f3a0001, 15); }
inline guid iid_stream_descriptor() { return mf_seam_id(0x7f3a0001, 16); }
inline guid iid_media_type_handler() { return mf_seam_id(0x7f3a0001, 17); }
inline guid iid_source_reader() { return mf_seam_id(0x7f3a0001, 18); }
inline guid iid_source_reader_callback() { return mf_seam_id(0x7f3a0001, 19); }
inline guid iid_2d_buffer() { return mf_seam_id(0x7f3a0001, 20); }

inline guid mft_category_video_decoder() { return mf_seam_id(0x7f3a0002, 5); }
// Uncompressed and Motion JPEG camera formats: the four-character code in the first field, as
// the system spells them.
inline guid mf_video_format_fourcc(uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr uint32_t mf_fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline guid mf_video_format_rgb24() { return mf_video_format_fourcc(20); }

// Keys of device sources.
inline guid mf_devsource_attribute_source_type() { return mf_seam_id(0x7f3a0006, 1); }        // GUID
inline guid mf_devsource_attribute_source_type_vidcap_guid() { return mf_seam_id(0x7f3a0006, 2); }
inline guid mf_devsource_attribute_friendly_name() { return mf_seam_id(0x7f3a0006, 3); }      // string
inline guid mf_devsource_attribute_source_type_vidcap_symbolic_link() { return mf_seam_id(0x7f3a0006, 4); }
// Keys of media types (frame-rate range UINT64 num:den, stride a signed UINT32, sizes UINT32).
inline guid mf_mt_frame_rate_range_max() { return mf_seam_id(0x7f3a0004, 10); }
inline guid mf_mt_frame_rate_range_min() { return mf_seam_id(0x7f3a0004, 11); }
inline guid mf_mt_default_stride() { return mf_seam_id(0x7f3a0004, 12); }
inline guid mf_mt_sample_size() { return mf_seam_id(0x7f3a0004, 13); }
inline guid mf_mt_all_samples_independent() { return mf_seam_id(0x7f3a0004, 14); }
// Keys of a source reader's attributes.
inline guid mf_readwrite_disable_converters() { return mf_seam_id(0x7f3a0007, 1); }           // UINT32
inline guid mf_source_reader_disconnect_mediasource_on_shutdown() { return mf_seam_id(0x7f3a0007, 2); }
inline guid mf_source_reader_async_callback() { return mf_seam_id(0x7f3a0007, 3); }           // unknown

constexpr uint32_t mf_source_reader_first_video_stream = 0xFFFFFFFCu;
// Stream flags of a read.
constexpr uint32_t mf_source_readerf_error = 0x1;
constexpr uint32_t mf_source_readerf_endofstream = 0x2;
constexpr uint32_t mf_source_readerf_streamtick = 0x100;

class media_type_handler : public unknown {
 public:
  // s_ok when the handler takes `type`; otherwise mf_e_invalidmediatype and, when `closest` is
  // given, the nearest type it offers (a reference) or null.
  virtual hresult is_media_type_supported(media_type* type, media_type** closest) = 0;
  virtual hresult get_media_type_count(uint32_t* count) = 0;
  virtual hresult get_media_type_by_index(uint32_t index, media_type** out) = 0;
  virtual hresult set_current_media_type(media_type* type) = 0;
  virtual hresult get_current_media_type(media_type** out) = 0;
  virtual hresult get_major_type(guid* out) = 0;
};

class stream_descriptor : public attributes {
 public:
  virtual hresult get_stream_identifier(uint32_t* id) = 0;
  virtual hresult get_media_type_handler(media_type_handler** out) = 0;
};

class presentation_descriptor : public attributes {
 public:
  virtual hresult get_stream_descriptor_count(uint32_t* count) = 0;
  virtual hresult get_stream_descriptor_by_index(uint32_t index, int* selected, stream_descriptor** out) = 0;
};

class media_source : public unknown {
 public:
  virtual hresult create_presentation_descriptor(presentation_descriptor** out) = 0;
  virtual hresult shutdown() = 0;
};

// A buffer holding a picture in rows: its bytes without padding on request.
class buffer_2d : public unknown {
 public:
  virtual hresult lock_2d(uint8_t** scanline0, int32_t* pitch) = 0;
  virtual hresult unlock_2d() = 0;
  virtual hresult get_contiguous_length(uint32_t* length) = 0;
  virtual hresult contiguous_copy_to(uint8_t* target, uint32_t length) = 0;
};

class source_reader_callback : public unknown {
 public:
  virtual hresult on_read_sample(hresult status, uint32_t stream_index, uint32_t stream_flags, int64_t timestamp,
                                 sample* sample) = 0;
  virtual hresult on_flush(uint32_t stream_index) = 0;
  virtual hresult on_event(uint32_t stream_index, media_event* event) = 0;
};

// Pictures of a media source. Synchronous: read_sample waits for the next picture (a null
// sample with a flag when there is none). With a callback (mf_source_reader_async_callback)
// read_sample returns at once and the picture reaches on_read_sample on a thread of the reader;
// flush ends pending reads and calls on_flush.
class source_reader : public unknown {
 public:
  virtual hresult read_sample(uint32_t stream, uint32_t control_flags, uint32_t* actual_stream,
                              uint32_t* stream_flags, int64_t* timestamp, sample** out) = 0;
  virtual hresult flush(uint32_t stream) = 0;
  virtual hresult set_current_media_type(uint32_t stream, uint32_t* reserved, media_type* type) = 0;
  virtual hresult get_current_media_type(uint32_t stream, media_type** out) = 0;
};

// Entry points: "mfplat.dll" "MFCreateAttributes", "MFCreateAlignedMemoryBuffer"; "mf.dll"
// "MFEnumDeviceSources", "MFCreateDeviceSourceActivate"; "mfreadwrite.dll"
// "MFCreateSourceReaderFromMediaSource".
inline const char* mf_module_name() { return "mf.dll"; }
inline const char* mfreadwrite_module_name() { return "mfreadwrite.dll"; }
using mf_create_attributes_fn = hresult (*)(attributes** out, uint32_t initial_size);
using mf_create_aligned_memory_buffer_fn = hresult (*)(uint32_t max_length, uint32_t alignment, media_buffer** out);
// The activation objects of the cameras (an array freed with free_memory after each object was
// released).
using mf_enum_device_sources_fn = hresult (*)(attributes* attributes, activate*** sources, uint32_t* count);
using mf_create_device_source_activate_fn = hresult (*)(attributes* attributes, activate** out);
using mf_create_source_reader_from_media_source_fn = hresult (*)(media_source* source, attributes* attributes,
                                                                  source_reader** out);

}  // namespace plat::mf

PLAT_API_END
