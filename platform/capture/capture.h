// simulation of DirectShow over V4L2, ALSA and test devices
//
// plat::capture - what the engine's camera and microphone code asks of the capture platform, in
// its DirectShow form: the system device enumerator and its class enumerators (monikers with a
// property bag and a display name), the global interface table that lets a moniker travel
// between threads, source filters with pins, media types and stream capabilities, the filter
// graph and the capture graph builder, and the property-page calls.
//
// Objects are reference counted (add_ref / release; creators hand out one reference) and are
// asked for further interfaces by identifier (query_interface). Wide text crosses this seam as
// UTF-16. Memory the platform hands out (display names, format blocks, page lists) is freed
// with co_task_mem_free.
//
// Devices: test-pattern devices scripted through the test API at the end of this header are
// always present; cameras and microphones of the machine are added by their own back ends.
// Faults: a test may make any call raise `call_fault`, which only the engine's guarded calls
// catch, as a structured-exception guard catches a faulting driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::capture {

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
constexpr hresult vfw_e_no_allocator = static_cast<hresult>(0x8004020Au);
constexpr hresult vfw_e_badalign = static_cast<hresult>(0x8004020Eu);
constexpr hresult vfw_e_already_committed = static_cast<hresult>(0x8004020Fu);
constexpr hresult vfw_e_buffers_outstanding = static_cast<hresult>(0x80040210u);
constexpr hresult vfw_e_not_connected = static_cast<hresult>(0x80040209u);
constexpr hresult vfw_e_type_not_accepted = static_cast<hresult>(0x8004022Au);
constexpr hresult vfw_e_not_found = static_cast<hresult>(0x80040216u);
constexpr hresult vfw_s_no_more_items = static_cast<hresult>(0x00040103u);
constexpr hresult vfw_e_already_connected = static_cast<hresult>(0x80040204u);
constexpr hresult vfw_e_no_acceptable_types = static_cast<hresult>(0x80040207u);
constexpr hresult vfw_e_not_committed = static_cast<hresult>(0x80040211u);
constexpr hresult vfw_e_size_not_set = static_cast<hresult>(0x80040212u);
constexpr hresult vfw_e_wrong_state = static_cast<hresult>(0x80040227u);
constexpr hresult vfw_e_buffer_overflow = static_cast<hresult>(0x8004020Du);
constexpr hresult vfw_e_cannot_connect = static_cast<hresult>(0x80040217u);

inline bool failed(hresult hr) { return hr < 0; }
inline bool succeeded(hresult hr) { return hr >= 0; }

struct guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const guid& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  bool operator!=(const guid& o) const { return !(*this == o); }
};
static_assert(sizeof(guid) == 16);

namespace detail {
constexpr uint32_t hex_digit(char c) {
  return c >= '0' && c <= '9' ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "bad hexadecimal digit in a class identifier";
}
constexpr uint32_t hex(const char* s, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | hex_digit(s[i]);
  return v;
}
}  // namespace detail

// "860BB310-5D01-11D0-BD3B-00A0C911CE86" (no braces) -> the identifier.
constexpr guid make_guid(const char (&s)[37]) {
  guid g{};
  g.data1 = detail::hex(s, 8);
  g.data2 = static_cast<uint16_t>(detail::hex(s + 9, 4));
  g.data3 = static_cast<uint16_t>(detail::hex(s + 14, 4));
  g.data4[0] = static_cast<uint8_t>(detail::hex(s + 19, 2));
  g.data4[1] = static_cast<uint8_t>(detail::hex(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.data4[2 + i] = static_cast<uint8_t>(detail::hex(s + 24 + 2 * i, 2));
  return g;
}
// The identifier of a four-character code as media subtypes carry it.
constexpr guid fourcc_guid(uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Classes and categories the engine names.
inline constexpr guid clsid_system_device_enum = make_guid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86");
inline constexpr guid clsid_video_input_device_category = make_guid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
inline constexpr guid clsid_audio_input_device_category = make_guid("33D9A762-90C8-11D0-BD43-00A0C911CE86");
inline constexpr guid clsid_std_global_interface_table = make_guid("00000323-0000-0000-C000-000000000046");
inline constexpr guid clsid_filter_graph = make_guid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
inline constexpr guid clsid_capture_graph_builder2 = make_guid("BF87B6E1-8C27-11D0-B3F0-00AA003761C5");
inline constexpr guid clsid_null_renderer = make_guid("C1F400A4-3F08-11D3-9F0B-006008039E37");
inline constexpr guid clsid_mjpeg_decompressor = make_guid("301056D0-6DFF-11D2-9EEB-006008039E37");
inline constexpr guid pin_category_capture = make_guid("FB6C4281-0353-11D1-905F-0000C0CC16BA");
inline constexpr guid pin_category_analogvideoin = make_guid("FB6C4283-0353-11D1-905F-0000C0CC16BA");
inline constexpr guid ampropsetid_pin = make_guid("9B00F101-1567-11D1-B3F1-00AA003761C5");
inline constexpr guid ksnodetype_dev_specific = make_guid("941C7AC0-C559-11D0-8A2B-00A0C9255AC1");

// Major types, subtypes and format kinds.
inline constexpr guid mediatype_video = fourcc_guid(make_fourcc('v', 'i', 'd', 's'));
inline constexpr guid mediatype_audio = fourcc_guid(make_fourcc('a', 'u', 'd', 's'));
inline constexpr guid mediatype_interleaved = fourcc_guid(make_fourcc('i', 'a', 'v', 's'));
inline constexpr guid mediasubtype_i420 = fourcc_guid(make_fourcc('I', '4', '2', '0'));
inline constexpr guid mediasubtype_iyuv = fourcc_guid(make_fourcc('I', 'Y', 'U', 'V'));
inline constexpr guid mediasubtype_yv12 = fourcc_guid(make_fourcc('Y', 'V', '1', '2'));
inline constexpr guid mediasubtype_yuy2 = fourcc_guid(make_fourcc('Y', 'U', 'Y', '2'));
inline constexpr guid mediasubtype_uyvy = fourcc_guid(make_fourcc('U', 'Y', 'V', 'Y'));
inline constexpr guid mediasubtype_nv12 = fourcc_guid(make_fourcc('N', 'V', '1', '2'));
inline constexpr guid mediasubtype_mjpg = fourcc_guid(make_fourcc('M', 'J', 'P', 'G'));
inline constexpr guid mediasubtype_rgb24 = make_guid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr guid mediasubtype_pcm = fourcc_guid(1);
inline constexpr guid format_videoinfo = make_guid("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr guid format_videoinfo2 = make_guid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
inline constexpr guid format_waveformatex = make_guid("05589F81-C356-11CE-BF01-00AA0055595A");

// Interfaces. Those the engine names by their system identifiers keep them; the rest are of this
// seam's own family.
constexpr guid capture_seam_id(uint16_t member) {
  return {0x5c3a7e00, 0x4341, member, {0x9d, 0x12, 0x6e, 0x41, 0x0b, 0x57, 0xa8, 0x3c}};
}
inline constexpr guid iid_unknown = capture_seam_id(0);
inline constexpr guid iid_moniker = capture_seam_id(1);
inline constexpr guid iid_property_bag = capture_seam_id(2);
inline constexpr guid iid_enum_moniker = capture_seam_id(3);
inline constexpr guid iid_create_dev_enum = capture_seam_id(4);
inline constexpr guid iid_global_interface_table = capture_seam_id(5);
inline constexpr guid iid_base_filter = capture_seam_id(6);
inline constexpr guid iid_pin = capture_seam_id(7);
inline constexpr guid iid_enum_pins = capture_seam_id(8);
inline constexpr guid iid_enum_media_types = capture_seam_id(9);
inline constexpr guid iid_am_stream_config = capture_seam_id(10);
inline constexpr guid iid_filter_graph = capture_seam_id(11);
inline constexpr guid iid_graph_builder = capture_seam_id(12);
inline constexpr guid iid_capture_graph_builder2 = capture_seam_id(13);
inline constexpr guid iid_media_control = capture_seam_id(14);
inline constexpr guid iid_specify_property_pages = capture_seam_id(15);
inline constexpr guid iid_am_ext_transport = capture_seam_id(16);
inline constexpr guid iid_am_camera_control = capture_seam_id(17);
inline constexpr guid iid_ks_control = capture_seam_id(18);
inline constexpr guid iid_ks_topology_info = capture_seam_id(19);
inline constexpr guid iid_am_crossbar = capture_seam_id(20);
inline constexpr guid iid_ks_property_set = capture_seam_id(21);
inline constexpr guid iid_media_sample = capture_seam_id(22);
inline constexpr guid iid_mem_allocator = capture_seam_id(23);
inline constexpr guid iid_mem_input_pin = capture_seam_id(24);
inline constexpr guid iid_am_buffer_negotiation = capture_seam_id(25);
inline constexpr guid iid_media_sample2 = capture_seam_id(26);

// ---- Records ----

// A media type. The format block (cb_format bytes at pb_format) is owned by whoever owns the
// record: free it with free_media_type, copy it with copy_media_type.
struct am_media_type {
  guid majortype;
  guid subtype;
  int32_t fixed_size_samples;
  int32_t temporal_compression;
  uint32_t sample_size;
  guid formattype;
  void* unk;  // always null here
  uint32_t cb_format;
  uint8_t* pb_format;
};
void free_media_type(am_media_type* type);
void delete_media_type(am_media_type* type);  // frees the block and the record (co_task_mem_free)
hresult copy_media_type(am_media_type* target, const am_media_type* source);
// A new record on the platform's heap with a copy of `source`; null without memory.
am_media_type* create_media_type(const am_media_type* source);

struct rect32 {
  int32_t left, top, right, bottom;
};
struct size32 {
  int32_t cx, cy;
};

#pragma pack(push, 2)
struct bitmap_info_header {  // 40 bytes
  uint32_t bi_size;
  int32_t bi_width;
  int32_t bi_height;
  uint16_t bi_planes;
  uint16_t bi_bit_count;
  uint32_t bi_compression;
  uint32_t bi_size_image;
  int32_t bi_x_pels_per_meter;
  int32_t bi_y_pels_per_meter;
  uint32_t bi_clr_used;
  uint32_t bi_clr_important;
};
struct wave_format_ex {  // 18 bytes
  uint16_t w_format_tag;
  uint16_t n_channels;
  uint32_t n_samples_per_sec;
  uint32_t n_avg_bytes_per_sec;
  uint16_t n_block_align;
  uint16_t w_bits_per_sample;
  uint16_t cb_size;
};
#pragma pack(pop)
static_assert(sizeof(bitmap_info_header) == 40);
static_assert(sizeof(wave_format_ex) == 18);

struct video_info_header {  // 88 bytes
  rect32 rc_source;
  rect32 rc_target;
  uint32_t dw_bit_rate;
  uint32_t dw_bit_error_rate;
  int64_t avg_time_per_frame;
  bitmap_info_header bmi_header;
};
static_assert(sizeof(video_info_header) == 88);

struct video_info_header2 {  // 112 bytes
  rect32 rc_source;
  rect32 rc_target;
  uint32_t dw_bit_rate;
  uint32_t dw_bit_error_rate;
  int64_t avg_time_per_frame;
  uint32_t dw_interlace_flags;
  uint32_t dw_copy_protect_flags;
  uint32_t dw_picture_aspect_ratio_x;
  uint32_t dw_picture_aspect_ratio_y;
  uint32_t dw_control_flags;
  uint32_t dw_reserved2;
  bitmap_info_header bmi_header;
};
static_assert(sizeof(video_info_header2) == 112);

struct video_stream_config_caps {  // 128 bytes
  guid guid_format;
  uint32_t video_standard;
  size32 input_size;
  size32 min_cropping_size;
  size32 max_cropping_size;
  int32_t crop_granularity_x;
  int32_t crop_granularity_y;
  int32_t crop_align_x;
  int32_t crop_align_y;
  size32 min_output_size;
  size32 max_output_size;
  int32_t output_granularity_x;
  int32_t output_granularity_y;
  int32_t stretch_taps_x;
  int32_t stretch_taps_y;
  int32_t shrink_taps_x;
  int32_t shrink_taps_y;
  int64_t min_frame_interval;
  int64_t max_frame_interval;
  int32_t min_bits_per_second;
  int32_t max_bits_per_second;
};
static_assert(sizeof(video_stream_config_caps) == 128);

struct audio_stream_config_caps {  // 52 bytes
  guid guid_format;
  uint32_t minimum_channels;
  uint32_t maximum_channels;
  uint32_t channels_granularity;
  uint32_t minimum_bits_per_sample;
  uint32_t maximum_bits_per_sample;
  uint32_t bits_per_sample_granularity;
  uint32_t minimum_sample_frequency;
  uint32_t maximum_sample_frequency;
  uint32_t sample_frequency_granularity;
};
static_assert(sizeof(audio_stream_config_caps) == 52);

// A property value: empty, a 32-bit integer or a string.
constexpr uint16_t vt_empty = 0;
constexpr uint16_t vt_i4 = 3;
constexpr uint16_t vt_bstr = 8;
struct variant {
  uint16_t vt = vt_empty;
  int32_t i4 = 0;
  std::u16string bstr;
};

// ---- Interfaces ----

class unknown {
 public:
  virtual hresult query_interface(const guid& iid, void** out) = 0;
  virtual uint32_t add_ref() = 0;
  virtual uint32_t release() = 0;

 protected:
  virtual ~unknown() = default;
};

class property_bag : public unknown {
 public:
  // Reads a named value; e_invalidarg when there is none.
  virtual hresult read(const char16_t* name, variant* value) = 0;
};

class moniker : public unknown {
 public:
  // The object behind the moniker (a source filter), asked for `iid`. Bind context and left
  // moniker are always null here.
  virtual hresult bind_to_object(void* bind_ctx, moniker* left, const guid& iid, void** out) = 0;
  // The storage behind the moniker: iid_property_bag.
  virtual hresult bind_to_storage(void* bind_ctx, moniker* left, const guid& iid, void** out) = 0;
  // A UTF-16 copy freed with co_task_mem_free.
  virtual hresult get_display_name(void* bind_ctx, moniker* left, char16_t** out) = 0;
};

class enum_moniker : public unknown {
 public:
  // s_false when fewer than `count` were left.
  virtual hresult next(uint32_t count, moniker** out, uint32_t* fetched) = 0;
  virtual hresult reset() = 0;
};

class create_dev_enum : public unknown {
 public:
  // s_false (and a null enumerator) when the category has no device.
  virtual hresult create_class_enumerator(const guid& category, enum_moniker** out, uint32_t flags) = 0;
};

class global_interface_table : public unknown {
 public:
  virtual hresult register_interface_in_global(unknown* object, const guid& iid, uint32_t* cookie) = 0;
  virtual hresult revoke_interface_from_global(uint32_t cookie) = 0;
  virtual hresult get_interface_from_global(uint32_t cookie, const guid& iid, void** out) = 0;
};

class enum_media_types : public unknown {
 public:
  // Each type is a record of its own, freed with delete_media_type.
  virtual hresult next(uint32_t count, am_media_type** out, uint32_t* fetched) = 0;
  virtual hresult reset() = 0;
};

enum pin_direction : int32_t { pindir_input = 0, pindir_output = 1 };

class base_filter;
struct pin_info {
  base_filter* filter;  // one reference
  pin_direction dir;
  char16_t name[128];
};

class pin : public unknown {
 public:
  // Output side: connects to `receive` with `type`, or with the first type of the receiving pin,
  // then of this pin, that both accept when `type` is null or partly given.
  virtual hresult connect(pin* receive, const am_media_type* type) = 0;
  // Input side: the connecting output pin offers `type`.
  virtual hresult receive_connection(pin* connector, const am_media_type* type) = 0;
  virtual hresult disconnect() = 0;
  virtual hresult connected_to(pin** out) = 0;
  virtual hresult connection_media_type(am_media_type* out) = 0;
  virtual hresult query_pin_info(pin_info* out) = 0;
  virtual hresult query_direction(pin_direction* out) = 0;
  // s_ok when the pin would take `type`, s_false when not.
  virtual hresult query_accept(const am_media_type* type) = 0;
  virtual hresult enum_media_types(enum_media_types** out) = 0;
};

class enum_pins : public unknown {
 public:
  virtual hresult next(uint32_t count, pin** out, uint32_t* fetched) = 0;
  virtual hresult reset() = 0;
};

class filter_graph;
struct filter_info {
  char16_t name[128];
  filter_graph* graph;  // one reference, or null
};

enum filter_state : int32_t { state_stopped = 0, state_paused = 1, state_running = 2 };

class base_filter : public unknown {
 public:
  virtual hresult stop() = 0;
  virtual hresult pause() = 0;
  virtual hresult run(int64_t start) = 0;
  virtual hresult get_state(uint32_t timeout_ms, filter_state* state) = 0;
  virtual hresult enum_pins(enum_pins** out) = 0;
  virtual hresult query_filter_info(filter_info* out) = 0;
  virtual hresult join_filter_graph(filter_graph* graph, const char16_t* name) = 0;
};

class am_stream_config : public unknown {
 public:
  virtual hresult set_format(const am_media_type* type) = 0;
  virtual hresult get_format(am_media_type** out) = 0;
  virtual hresult get_number_of_capabilities(int32_t* count, int32_t* size) = 0;
  virtual hresult get_stream_caps(int32_t index, am_media_type** type, uint8_t* caps) = 0;
};

// Page identifiers of a filter's property sheet; `elems` freed with co_task_mem_free.
struct cauuid {
  uint32_t count;
  guid* elems;
};
class specify_property_pages : public unknown {
 public:
  virtual hresult get_pages(cauuid* pages) = 0;
};

// Camera-control properties: pan 0, tilt 1, roll 2, zoom 3, exposure 4, iris 5, focus 6, and the
// relative forms 10-16. Flags: automatic 1, manual 2, relative 0x10.
constexpr int32_t camera_control_flags_auto = 0x1;
constexpr int32_t camera_control_flags_manual = 0x2;
constexpr int32_t camera_control_flags_relative = 0x10;
class am_camera_control : public unknown {
 public:
  virtual hresult get_range(int32_t property, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                            int32_t* caps) = 0;
  virtual hresult set(int32_t property, int32_t value, int32_t flags) = 0;
  virtual hresult get(int32_t property, int32_t* value, int32_t* flags) = 0;
};

// A kernel-streaming property request addressed to one node of a device's topology.
struct ksp_node {  // 32 bytes
  guid set;
  uint32_t id;
  uint32_t flags;
  uint32_t node_id;
  uint32_t reserved;
};
static_assert(sizeof(ksp_node) == 32);
constexpr uint32_t ksproperty_type_get = 0x1;
constexpr uint32_t ksproperty_type_set = 0x2;
constexpr uint32_t ksproperty_type_setsupport = 0x100;
constexpr uint32_t ksproperty_type_topology = 0x10000000;
class ks_control : public unknown {
 public:
  virtual hresult ks_property(void* property, uint32_t property_length, void* data, uint32_t data_length,
                              uint32_t* bytes_returned) = 0;
};
class ks_topology_info : public unknown {
 public:
  virtual hresult get_num_nodes(uint32_t* count) = 0;
  virtual hresult get_node_type(uint32_t index, guid* type) = 0;
};

// An analog capture card's crossbar: input pins (physical connectors) routed to output pins.
class am_crossbar : public unknown {
 public:
  virtual hresult get_pin_counts(int32_t* outputs, int32_t* inputs) = 0;
  // s_ok when the input can be routed to the output, s_false when not.
  virtual hresult can_route(int32_t output, int32_t input) = 0;
  virtual hresult route(int32_t output, int32_t input) = 0;
  // s_false (input -1) when nothing is routed to the output.
  virtual hresult get_is_routed_to(int32_t output, int32_t* input) = 0;
  virtual hresult get_crossbar_pin_info(int32_t is_input, int32_t index, int32_t* related, int32_t* physical_type) = 0;
};

// Pin properties; the engine asks for the pin category (ampropsetid_pin, property 0).
constexpr uint32_t amproperty_pin_category = 0;
class ks_property_set : public unknown {
 public:
  virtual hresult get(const guid& set, uint32_t id, void* instance, uint32_t instance_length, void* data,
                      uint32_t data_length, uint32_t* returned) = 0;
};

class filter_graph : public unknown {
 public:
  virtual hresult add_filter(base_filter* filter, const char16_t* name) = 0;
  virtual hresult remove_filter(base_filter* filter) = 0;
  // Connects two pins with no filter between them.
  virtual hresult connect_direct(pin* out, pin* in, const am_media_type* type) = 0;
};

// The graph's run state (asked of the graph as iid_media_control): each call moves every filter,
// sources last on the way up and first on the way down.
class media_control : public unknown {
 public:
  virtual hresult run() = 0;
  virtual hresult pause() = 0;
  virtual hresult stop() = 0;
  virtual hresult get_state(int32_t timeout_ms, filter_state* state) = 0;
};

// ---- Streaming ----

struct allocator_properties {
  int32_t buffers;
  int32_t buffer_size;
  int32_t align;
  int32_t prefix;
};

// One buffer of a stream, lent by an allocator: releasing the last reference hands it back.
class media_sample : public unknown {
 public:
  virtual hresult get_pointer(uint8_t** buffer) = 0;
  virtual int32_t get_size() = 0;
  // s_ok with both times, vfw_s_no_stop_time with the start only, vfw_e_sample_time_not_set.
  virtual hresult get_time(int64_t* start, int64_t* end) = 0;
  virtual hresult set_time(const int64_t* start, const int64_t* end) = 0;
  virtual hresult is_sync_point() = 0;  // s_ok set, s_false not
  virtual hresult set_sync_point(int32_t on) = 0;
  virtual hresult is_preroll() = 0;
  virtual hresult set_preroll(int32_t on) = 0;
  virtual int32_t get_actual_data_length() = 0;
  virtual hresult set_actual_data_length(int32_t length) = 0;
  virtual hresult get_media_type(am_media_type** type) = 0;  // s_false when unchanged
  virtual hresult set_media_type(const am_media_type* type) = 0;
  virtual hresult is_discontinuity() = 0;
  virtual hresult set_discontinuity(int32_t on) = 0;
  virtual hresult get_media_time(int64_t* start, int64_t* end) = 0;
  virtual hresult set_media_time(const int64_t* start, const int64_t* end) = 0;
};
constexpr hresult vfw_s_no_stop_time = static_cast<hresult>(0x00040270u);
constexpr hresult vfw_e_sample_time_not_set = static_cast<hresult>(0x80040249u);
constexpr hresult vfw_e_media_time_not_set = static_cast<hresult>(0x80040251u);

// The sample's properties as one record (44 bytes on 32-bit Windows; here the pointers are
// native): the stream id tells media data (0) from other streams.
struct am_sample2_properties {
  uint32_t cb_data;
  uint32_t type_specific_flags;
  uint32_t sample_flags;
  int32_t actual_data_length;
  int64_t start;
  int64_t stop;
  uint32_t stream_id;
  am_media_type* media_type;
  uint8_t* buffer;
  int32_t buffer_length;
};
constexpr uint32_t am_stream_media = 0;
class media_sample2 : public media_sample {
 public:
  virtual hresult get_properties(uint32_t size, uint8_t* properties) = 0;
  virtual hresult set_properties(uint32_t size, const uint8_t* properties) = 0;
};

class mem_allocator : public unknown {
 public:
  virtual hresult set_properties(const allocator_properties* request, allocator_properties* actual) = 0;
  virtual hresult get_properties(allocator_properties* props) = 0;
  virtual hresult commit() = 0;
  virtual hresult decommit() = 0;
  // Waits for a free buffer; vfw_e_not_committed once the allocator is decommitted.
  virtual hresult get_buffer(media_sample** out, int64_t* start, int64_t* end, uint32_t flags) = 0;
  virtual hresult release_buffer(media_sample* sample) = 0;
};

// The receiving side of a pin: the allocator it offers or is told, and the samples it gets.
class mem_input_pin : public unknown {
 public:
  virtual hresult get_allocator(mem_allocator** out) = 0;
  virtual hresult notify_allocator(mem_allocator* allocator, int32_t read_only) = 0;
  virtual hresult get_allocator_requirements(allocator_properties* props) = 0;
  virtual hresult receive(media_sample* sample) = 0;
  virtual hresult receive_can_block() = 0;
};

// A capture pin's buffer suggestion, applied when its allocator is decided (-1: no preference).
class am_buffer_negotiation : public unknown {
 public:
  virtual hresult suggest_allocator_properties(const allocator_properties* props) = 0;
  virtual hresult get_allocator_properties(allocator_properties* props) = 0;
};

class capture_graph_builder2 : public unknown {
 public:
  virtual hresult set_filtergraph(filter_graph* graph) = 0;
  // The interface `iid` of the first pin (or the filter itself when category is null) of the
  // source that matches category and major type.
  virtual hresult find_interface(const guid* category, const guid* type, base_filter* filter, const guid& iid,
                                 void** out) = 0;
  // Connects `source` (an output pin, or the source filter's pin of category and type) through
  // `intermediate` (may be null) to `sink`. Where two pins take no common type, a filter of the
  // graph with a free input pin that bridges them is put between them, else the system Motion
  // JPEG decoder (MJPG to RGB24).
  virtual hresult render_stream(const guid* category, const guid* type, unknown* source, base_filter* intermediate,
                                base_filter* sink) = 0;
  virtual hresult find_pin(unknown* source, pin_direction dir, const guid* category, const guid* type,
                           int32_t unconnected, int32_t index, pin** out) = 0;
};

// The filters of a graph by name and each connection as "<filter>.<pin> -> <filter>.<pin>
// <subtype fourcc> <width>x<height>" (the hook the tests check a built graph with).
struct graph_listing {
  std::vector<std::u16string> filters;
  std::vector<std::string> connections;
};
graph_listing list_graph(filter_graph* graph);

// ---- Entry points ----

constexpr uint32_t clsctx_inproc_server = 0x1;
constexpr uint32_t clsctx_all = 0x17;

// Creates an object of one of the classes above (device enumerator, global interface table,
// filter graph, capture graph builder, null renderer). e_nointerface ("class not registered")
// for any other class.
hresult co_create_instance(const guid& clsid, unknown* outer, uint32_t context, const guid& iid, void** out);
void co_task_mem_free(void* block);
void* co_task_mem_alloc(size_t size);

// Shows the property sheet of `objects` modally. Headless here: the call records itself for the
// tests (last_property_frame) and returns as a closed sheet would.
hresult ole_create_property_frame(void* owner, uint32_t x, uint32_t y, const char16_t* caption, uint32_t object_count,
                                  unknown** objects, uint32_t page_count, const guid* pages, uint32_t locale,
                                  uint32_t reserved, void* reserved2);
uint32_t get_user_default_lcid();

// Wave-in driver messages: the size, then the text, of a device's interface path.
constexpr uint32_t drv_query_device_interface = 0x80C;
constexpr uint32_t drv_query_device_interface_size = 0x80D;
constexpr uint32_t mmsyserr_noerror = 0;
constexpr uint32_t mmsyserr_baddeviceid = 2;
constexpr uint32_t mmsyserr_invalparam = 11;
uint32_t wave_in_message(uint32_t device_id, uint32_t message, uintptr_t param1, uintptr_t param2);

// ---- Faults ----
//
// Calls are named by their system names ("RegisterInterfaceInGlobal", "BindToObject",
// "AddFilter", "RenderStream", "CreateClassEnumerator", "FindInterface", "FindPin", ...). A
// call scripted with inject_call_fault raises `call_fault` the next `count` times; one scripted
// with inject_call_result answers the given code instead.
struct call_fault {};
void inject_call_fault(const std::string& call, int count = 1);
void inject_call_result(const std::string& call, hresult code, int count = 1);
void clear_injections();
// Used by the calls: throws call_fault, or answers true with the scripted code.
bool take_injection(const char* call, hresult* code);

// ---- Test-pattern devices ----

// One media type of a scripted device, with its stream capabilities when it has any.
struct test_media_type {
  guid subtype;
  int32_t width = 0;
  int32_t height = 0;  // negative for a top-down RGB picture
  int64_t avg_time_per_frame = 333333;
  bool videoinfo2 = false;
  uint16_t bit_count = 0;  // 0: from the subtype
  std::optional<video_stream_config_caps> caps;
  int jpeg_subsampling = 1;  // MJPG frames: TurboJPEG's subsampling (0 4:4:4, 1 4:2:2, 2 4:2:0, 3 grey, 4 4:4:0, 5 4:1:1)
};
struct test_audio_format {
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
};

struct test_device {
  bool audio = false;                        // a microphone instead of a camera
  std::optional<std::u16string> friendly_name;  // none: "FriendlyName" cannot be read
  std::optional<std::u16string> device_path;    // none: a software source
  std::u16string display_name;               // empty: made from the category and an index
  bool no_property_bag = false;              // the storage cannot be bound
  bool bind_fails = false;                   // the filter cannot be bound
  bool ext_transport = false;                // the filter answers IAMExtTransport
  bool stream_config = true;                 // the capture pin answers IAMStreamConfig
  std::vector<test_media_type> media_types;  // video
  std::vector<test_audio_format> audio_formats;  // audio: the stream capabilities, the first is current
  std::vector<guid> property_pages;          // none: the filter has no pages interface
  std::optional<int32_t> wave_in_id;         // audio: the "WaveInId" property
  std::optional<std::u16string> wave_in_interface;  // the wave-in driver's interface path
  // Camera controls (none: the filter has no camera-control interface). Each bound filter starts
  // from these values.
  struct control {
    int32_t property, min, max, step, def, caps, value, flags;
  };
  std::vector<control> camera_controls;
  bool ks_control = false;  // the filter answers the kernel-streaming property interface
  bool topology = false;    // ... and the topology interface
  // Topology nodes: their type, and for extension units the property set and its controls
  // (selector -> bytes); a node may answer `short_by` bytes fewer than asked.
  struct node {
    guid type;
    std::optional<guid> unit;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> controls;
    uint32_t short_by = 0;
    uint8_t uvc_unit = 0;  // a V4L2 camera's extension unit: its unit id (controls go to the driver)
  };
  std::vector<node> nodes;
  std::string v4l2_node;  // the /dev/video* node of a V4L2 camera, empty for test-pattern devices
  uint32_t frame_short_by = 0;  // Media Foundation reads: each picture arrives this many bytes short
  std::string alsa_pcm;   // the ALSA PCM of a microphone of the machine, empty for the test tone
  // An analog capture card: a crossbar whose output pin `crossbar_feed` feeds the source filter's
  // analog video input pin (none without crossbar inputs). Routes are (output, input) pairs; each
  // output starts routed to the first input it can take.
  std::vector<int32_t> crossbar_inputs;   // physical connector types
  std::vector<int32_t> crossbar_outputs;  // physical connector types
  std::vector<std::pair<int32_t, int32_t>> crossbar_routes;
  int32_t crossbar_feed = 0;
};

// Frames of a running test-pattern camera: a luma ramp moving one step a frame, chroma grey, and
// the frame number (from 0) drawn into rows 0-15 as 32 cells across the width, most significant
// bit first, white (235) for 1 and black (16) for 0; MJPG frames are that picture compressed by
// TurboJPEG. Frames follow each other at the set format's frame interval. A microphone sends a
// 1 kHz tone in buffers of the suggested size (10 ms without a suggestion).
// The frame number drawn into a luma plane (top row first).
uint32_t read_test_pattern_number(const uint8_t* luma, int32_t width, int32_t stride);

// Adds a device after those already listed; returns its id.
int add_test_device(const test_device& device);
void clear_test_devices();
// Takes a device away (its id stays unused); a camera's removal is reported as a device change.
void remove_test_device(int id);

// The last call of ole_create_property_frame: caption, object count, pages.
struct property_frame_call {
  int calls = 0;
  std::u16string caption;
  uint32_t object_count = 0;
  std::vector<guid> pages;
  void* owner = nullptr;
};
property_frame_call last_property_frame();

// Objects of this seam alive now (a test checks that nothing leaked).
int live_objects();

// ---- V4L2 cameras ----
//
// Cameras of the machine are the /dev/video* nodes with the capture capability, listed after the
// test-pattern devices: the card name is the friendly name; the USB vendor and product ids and
// the interface number come from sysfs and make a device path of the form the engine parses
// ("\\?\usb#vid_xxxx&pid_xxxx&mi_xx#<bus>#{capture interface class}\global"); every pixel
// format and size becomes a media type (stepwise sizes one type with stream capabilities of that
// granularity, discrete sizes one type each) with its frame intervals; several inputs make a
// crossbar, pan/tilt/zoom/focus the camera controls, and the UVC extension units of the USB
// descriptors topology nodes whose properties go to the driver. A running camera streams from
// mapped driver buffers on the source's streaming thread. The back end reaches the
// kernel through this table of calls, which tests replace with a scripted device.
struct v4l2_calls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  // A sysfs file's text without its line end, empty when it cannot be read.
  std::string (*read_text)(const std::string& path);
  // A sysfs file's bytes (the USB descriptors), empty when it cannot be read.
  std::string (*read_bytes)(const std::string& path);
  // Streaming: mapping the driver's buffers, and waiting for a filled one (above 0 when one is
  // ready, 0 after the timeout, -1 on an error). A table without them cannot stream.
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, int64_t offset);
  int (*munmap)(void* addr, size_t length);
  int (*poll)(int fd, int timeout_ms);
};
// Null puts the kernel's calls back.
void set_v4l2_calls_for_testing(const v4l2_calls* calls);
// The V4L2 cameras as the enumerator lists them (device nodes /dev/video0 .. /dev/video63).
std::vector<test_device> scan_v4l2_cameras();

// ---- ALSA microphones ----
//
// Every capture device of every sound card is a microphone, listed after the test-pattern ones and
// named "<card> (<device>)", with the formats (16-bit; 2 or 1 channels; 48000, 44100, 32000 or
// 16000 Hz) its hardware takes; a running one reads interleaved frames from its PCM.
std::vector<test_device> scan_alsa_microphones();
// Tests without the machine's microphones turn the listing off (on by default).
void set_alsa_listing_for_testing(bool listed);

}  // namespace plat::capture

PLAT_API_END
