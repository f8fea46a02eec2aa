// The capture engine "dwxshare.dll": the interface between the media engine and the engine that
// captures the presenter's screen (libdwxshare.so here).
//
// Engine objects and the media engine's sinks are tables of operations in a fixed order: 0
// add-reference, 1 release, 2 query by a 32-bit number, then each object's own operations by
// position. The classes below declare them as pure virtual operations without a virtual
// destructor, so that the position of every operation in the table is its number. Records that
// begin with a size word carry it as a version mark (20, 16, 8, 28): they hold pointer-sized
// fields here, so their real size differs.
//
// What is real and what is simulated in our engine:
//   - real: capture of an X11 display (the root window, a window found by name or id, a region)
//     with XShm (XGetImage when shared memory is refused), the pointer image from XFixes and its
//     position from XQueryPointer, 64 x 64 tile change detection, the external source, the
//     grab thread on the platform clock;
//   - simulated: a desktop held in memory (when DISPLAY is empty or the control object asks for
//     it), painted and pointed by the control object; annotation, remote control and the mirror
//     server keep what they are given and raise their events only when the control object asks;
//     audio is never captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- numbers and constants ----

// The tag of the initialisation records of the capturer, the viewer and the control translater.
inline constexpr uint32_t kDwxEngineTag = 0x44575831;  // "DWX1"
// The tag of the viewer's second record.
inline constexpr uint32_t kDwxViewerTag = 0x44575632;  // "DWV2"

// Query numbers of the engine capturer.
inline constexpr uint32_t kDwxQueryCapturedData = 0x30000000;
inline constexpr uint32_t kDwxQueryMisc = 0x10000001;
// The control object of our engine (dwx_control, below); answered by every engine object.
inline constexpr uint32_t kDwxQueryControl = 0x7E570001;

// Query numbers of the media engine's sinks.
inline constexpr uint32_t kDwxSinkSharing = 0x10000;
inline constexpr uint32_t kDwxSinkSharing2 = 0x10000003;
inline constexpr uint32_t kDwxSinkCapturedData = 0x30000001;
inline constexpr uint32_t kDwxSinkRemoteControl = 0x10002002;
inline constexpr uint32_t kDwxSinkAnnotation = 0x10001001;
inline constexpr uint32_t kDwxSinkMirror = 10000005;  // decimal: 0x989685

// Engine pixel formats of screen data.
inline constexpr int32_t kDwxFormatBgra = 513;
inline constexpr int32_t kDwxFormatI420 = 514;
inline constexpr int32_t kDwxFormatI420Alt = 515;
inline constexpr int32_t kDwxFormat7 = 516;
inline constexpr int32_t kDwxFormat7Alt = 517;

// Cursor message types, window message type.
inline constexpr uint16_t kDwxCursorShape = 202;
inline constexpr uint16_t kDwxCursorPosition = 203;
inline constexpr uint16_t kDwxWindowMessage = 200;
// The size of a cursor shape message's header (its mask follows at byte 36).
inline constexpr uint32_t kDwxCursorHeader = 36;

// Sharing events.
inline constexpr int32_t kDwxEventStarted = 250;

// ---- records ----

struct dwx_sharing_sink;

// Capturer and viewer initialisation, size word 20.
struct dwx_init_record {
  uint32_t size;
  dwx_sharing_sink* sink;
  uint32_t reserved;
  uint32_t mode;  // 1 and 2, added
  uint32_t tag;   // kDwxEngineTag
};

// Capturer start, size word 16.
struct dwx_start_record {
  uint32_t size;
  uint32_t first;
  uint32_t second;
  uint8_t flag;
  uint8_t pad[3];
};

// The viewer's second record, size word 8.
struct dwx_viewer_record {
  uint32_t size;
  uint32_t tag;  // kDwxViewerTag
};

// A window name in UTF-16.
struct dwx_text {
  const char16_t* text;
  uint32_t length;  // characters
};

// A region by its edges; four times -999999 is the whole screen.
struct dwx_edges {
  int32_t left, top, right, bottom;
};
inline constexpr int32_t kDwxWholeScreen = -999999;

// The id-list record of option 107, size word 28 + 4n beyond four ids.
struct dwx_id_list {
  uint32_t size;
  uint16_t a;  // 1 or 2
  uint16_t b;  // 1 or 2
  uint32_t count;
  uint32_t ids[4];  // at least four; more follow for a longer list
};

// Id i of a list, the fifth and later ones included: those lie beyond the four-entry array, so
// they are reached from the record's address rather than by indexing the array past its end.
inline uint32_t dwx_id_at(const dwx_id_list* list, uint32_t i) {
  uint32_t id;
  std::memcpy(&id, reinterpret_cast<const unsigned char*>(list) + offsetof(dwx_id_list, ids) + sizeof(uint32_t) * i,
              sizeof id);
  return id;
}

// Screen data description: bits per pixel, engine format, picture size, region, two unused
// words, two extra words, the dirty rectangles (x, y, width, height each) and their count.
struct dwx_frame_desc {
  int32_t bits;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t region_x, region_y, region_width, region_height;
  int32_t unused[2];
  int32_t extra[2];
  const int32_t* rects;
  int32_t count;
};

// The external source's configuration (eight words).
struct dwx_external_config {
  uint32_t width, height, stride;
  uint32_t region_x, region_y, region_width, region_height;
  uint32_t format;  // 514 or 515
};

// The external source's fill callback: writes planar 4:2:0 into the engine's buffer.
using dwx_fill_fn = bool (*)(uint8_t* buffer, uint32_t size, void* context);

// ---- the media engine's sinks ----

struct dwx_unknown {
  virtual int32_t add_ref() = 0;
  virtual int32_t release() = 0;
  virtual int32_t query(uint32_t number, void** out) = 0;

 protected:
  ~dwx_unknown() = default;
};

struct dwx_sharing_sink : dwx_unknown {
  virtual int32_t on_sharing_event(int32_t event, int32_t flags, const void* data) = 0;  // 3

 protected:
  ~dwx_sharing_sink() = default;
};

struct dwx_logger_delegate : dwx_unknown {
  virtual int32_t on_log(int32_t level, const char* data, int32_t length) = 0;  // 3

 protected:
  ~dwx_logger_delegate() = default;
};

struct dwx_captured_data_sink : dwx_unknown {
  virtual int32_t on_window_message(const uint8_t* message) = 0;                         // 3
  virtual int32_t on_cursor(const uint8_t* message, int32_t kind, uint32_t last) = 0;    // 4
  virtual int32_t on_screen_data(const uint8_t* data, uint32_t length, const dwx_frame_desc* desc,
                                 uint32_t last) = 0;                                      // 5
  virtual int32_t on_audio(const uint8_t* data, uint32_t length, const uint32_t* format,
                           uint32_t last) = 0;                                            // 6
  virtual int32_t on_notify(uint32_t a, uint32_t b) = 0;                                  // 7

 protected:
  ~dwx_captured_data_sink() = default;
};

struct dwx_remote_control_sink : dwx_unknown {
  virtual int32_t on_input(uint32_t a, uint32_t b, uint32_t c) = 0;  // 3
  virtual int32_t on_state(uint32_t a, uint32_t b) = 0;              // 4

 protected:
  ~dwx_remote_control_sink() = default;
};

struct dwx_annotation_sink : dwx_unknown {
  virtual int32_t on_annotation_event(uint32_t a, uint32_t b, uint32_t c) = 0;      // 3
  virtual int32_t on_annotation_notify(uint32_t type, uint32_t a, uint32_t b) = 0;  // 4

 protected:
  ~dwx_annotation_sink() = default;
};

struct dwx_ms_sink : dwx_unknown {
  virtual int32_t on_ms_event(int32_t event, const void* data, int32_t value) = 0;  // 3
  virtual int32_t on_audio(const uint8_t* data, uint32_t length, const uint32_t* format,
                           uint32_t last) = 0;                                      // 4

 protected:
  ~dwx_ms_sink() = default;
};

// ---- engine objects ----

// The captured-data object (query 0x30000000).
struct dwx_captured_data : dwx_unknown {
  virtual int32_t set_sink(dwx_captured_data_sink* sink) = 0;     // 3
  virtual int32_t set_logger(dwx_logger_delegate* logger) = 0;    // 4

 protected:
  ~dwx_captured_data() = default;
};

// The misc object (query 0x10000001).
struct dwx_misc : dwx_unknown {
  virtual int32_t set_rect(const int32_t* rect) = 0;  // 3

 protected:
  ~dwx_misc() = default;
};

struct dwx_external_source : dwx_unknown {
  virtual int32_t configure(const dwx_external_config* config) = 0;  // 3
  virtual int32_t push(dwx_fill_fn fill, void* context) = 0;         // 4

 protected:
  ~dwx_external_source() = default;
};

struct dwx_remote_control : dwx_unknown {
  virtual int32_t set_sink(uint32_t zero, dwx_remote_control_sink* sink, uint32_t value) = 0;  // 3
  virtual int32_t shutdown() = 0;                                                             // 4
  virtual int32_t op5() = 0;                                                                  // 5
  virtual int32_t op6() = 0;                                                                  // 6
  virtual int32_t op7(uint32_t a, uint32_t b) = 0;                                            // 7
  virtual int32_t enable(uint32_t on) = 0;                                                    // 8

 protected:
  ~dwx_remote_control() = default;
};

// A window message as the viewer hands it to remote control: the window, the message, its two
// parameters, the message time and the pointer's screen position.
struct dwx_input_message {
  uintptr_t window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  uint32_t time;
  int32_t x, y;
};

// The viewer's remote-control object (viewer operation 8): the viewer's side of remote control,
// which translates between the shared area and the viewer's local area. A viewing window starts
// it with its window (9), asks whether it is active (10, 0 when it is) and enables its input and
// its output (11, 12); its window's mouse and keyboard messages, focus changes and commands
// follow (13-16).
struct dwx_viewer_remote_control : dwx_unknown {
  virtual int32_t set_sink(uint32_t zero, dwx_remote_control_sink* sink, uint32_t value) = 0;  // 3
  virtual int32_t shutdown() = 0;                                                             // 4
  virtual int32_t enable() = 0;                                                               // 5
  virtual int32_t stop() = 0;                                                                 // 6
  virtual int32_t op7(uint32_t a, uint32_t b) = 0;                                            // 7
  // The shared area and the local area, {x, y, width, height} each.
  virtual int32_t set_mapping(const int32_t* shared, const int32_t* local) = 0;               // 8
  virtual int32_t start(uintptr_t window, dwx_remote_control_sink* sink, uint32_t option) = 0;  // 9
  virtual int32_t is_active() = 0;                                                            // 10
  virtual int32_t enable_input(uint32_t on) = 0;                                              // 11
  virtual int32_t enable_output(uint32_t on) = 0;                                             // 12
  virtual int32_t on_mouse(const dwx_input_message* message) = 0;                             // 13
  virtual int32_t on_keyboard(const dwx_input_message* message) = 0;                          // 14
  virtual int32_t on_focus(uint32_t gained) = 0;                                              // 15
  virtual int32_t command(uint32_t code, uint32_t a, uint32_t b) = 0;                         // 16

 protected:
  ~dwx_viewer_remote_control() = default;
};

struct dwx_mirror : dwx_unknown {
  virtual int32_t set_sink(dwx_ms_sink* sink) = 0;                                             // 3
  virtual int32_t set_property(uint32_t id, uint32_t value, const void* data, uint32_t size) = 0;  // 4
  virtual int32_t set_pair(uint32_t a, uint32_t b) = 0;                                        // 5
  virtual int32_t op6(const int32_t* rect) = 0;                                                // 6
  virtual int32_t op7(uintptr_t* out, const int32_t* rect) = 0;                                // 7
  virtual int32_t op8(uint32_t w) = 0;                                                         // 8
  virtual int32_t op9(uint32_t w) = 0;                                                         // 9
  virtual int32_t op10(uint32_t w) = 0;                                                        // 10
  virtual int32_t op11(uint32_t w, const int32_t* rect) = 0;                                   // 11
  virtual int32_t op12(uint32_t flag) = 0;                                                     // 12
  virtual int32_t op13(uint32_t w) = 0;                                                        // 13
  virtual int32_t op14(uint32_t v) = 0;                                                        // 14
  virtual int32_t op15() = 0;                                                                  // 15
  virtual int32_t stop() = 0;                                                                  // 16

 protected:
  ~dwx_mirror() = default;
};

// Annotation start, size word 28: role 0 from a viewer, 1 from a presenter; version 10.
struct dwx_anno_start {
  uint16_t size;
  uint8_t role;
  uint8_t version;
  uint32_t reserved;
  uint32_t first;
  const char16_t* name;  // null when none
  uint32_t second;
  dwx_annotation_sink* sink;
  uint32_t reserved2;
};

// A colour as the engine keeps it: opacity and three 16-bit channels.
struct dwx_anno_color {
  float opacity;
  uint16_t c0, c1, c2;
};

// The three records of a tool style.
struct dwx_anno_style_a {
  uint32_t kind;
  uint32_t flags;  // (style + 1) | (mode 1 + 1) << 4 | (mode 2 + 1) << 8
  uint32_t value;
  dwx_anno_color color;
};
struct dwx_anno_style_b {
  uint32_t kind;
  dwx_anno_color color;
};
struct dwx_anno_style_c {
  uint32_t kind;
  uint32_t bits;
  dwx_anno_color color;
  uint8_t data[512];
  float factor;
  uint16_t size;
};

// The engine's annotation object (capturer operation 20, viewer operation 7).
struct dwx_annotation : dwx_unknown {
  virtual int32_t check() = 0;                                                            // 3
  virtual int32_t shutdown() = 0;                                                         // 4
  virtual int32_t start(const dwx_anno_start* record, uint32_t option) = 0;               // 5
  virtual int32_t stop() = 0;                                                             // 6
  virtual int32_t start2(const dwx_anno_start* record, uint32_t option) = 0;              // 7
  virtual int32_t stop2() = 0;                                                            // 8
  virtual int32_t op9(uint32_t a, uint32_t b) = 0;                                        // 9
  virtual int32_t set_viewport(uint32_t word, int32_t x, int32_t y, int32_t width, int32_t height,
                               float scale, int32_t px, int32_t py) = 0;                   // 10
  virtual int32_t reserved11() = 0;                                                       // 11
  virtual int32_t reserved12() = 0;                                                       // 12
  virtual int32_t set_tool(uint32_t tool) = 0;                                            // 13
  virtual int32_t get_tool(uint32_t* tool) = 0;                                           // 14
  virtual int32_t get_tool_mode(uint32_t tool, uint32_t* mode) = 0;                       // 15
  virtual int32_t set_tool_style(uint32_t tool, const dwx_anno_style_a* a, const dwx_anno_style_b* b,
                                 const dwx_anno_style_c* c, const int32_t* rect) = 0;       // 16
  virtual int32_t get_tool_style(uint32_t tool, dwx_anno_style_a* a, dwx_anno_style_b* b,
                                 dwx_anno_style_c* c, int32_t* rect) = 0;                  // 17
  virtual int32_t set_tool_color(uint32_t mask, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) = 0;  // 18
  virtual int32_t get_tool_color(uint32_t mask, uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) = 0;  // 19
  virtual int32_t op20(uint32_t w) = 0;                                                   // 20
  virtual int32_t op21(int32_t x, int32_t y, int32_t width, int32_t height) = 0;          // 21
  virtual int32_t op22(uint32_t w) = 0;                                                   // 22
  virtual int32_t op23(uint32_t a, uint32_t b) = 0;                                       // 23
  virtual int32_t op24() = 0;                                                             // 24
  virtual int32_t op25() = 0;                                                             // 25
  virtual int32_t op26() = 0;                                                             // 26
  virtual int32_t op27(uint32_t w) = 0;                                                   // 27
  virtual int32_t op28(uint32_t w) = 0;                                                   // 28
  // Three colours, each as three 32-bit words (the 12 bytes of a dwx_anno_color).
  virtual int32_t set_colors(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2,
                             uint32_t c0, uint32_t c1, uint32_t c2) = 0;                   // 29
  virtual int32_t get_colors(uint8_t* b, uint32_t* w1, uint32_t* w2, float* opacity) = 0;  // 30
  virtual int32_t op31(uint32_t w) = 0;                                                   // 31
  virtual int32_t op32(uint32_t w) = 0;                                                   // 32
  virtual int32_t reserved33() = 0;                                                       // 33
  virtual int32_t reserved34() = 0;                                                       // 34
  virtual int32_t reserved35() = 0;                                                       // 35
  virtual int32_t reserved36() = 0;                                                       // 36
  virtual int32_t op37(uint32_t w) = 0;                                                   // 37
  virtual int32_t op38(uint32_t a, uint32_t b) = 0;                                       // 38
  virtual int32_t op39() = 0;                                                             // 39
  virtual int32_t op40(uint32_t w) = 0;                                                   // 40
  virtual int32_t op41() = 0;                                                             // 41
  virtual int32_t op42() = 0;                                                             // 42
  virtual int32_t op43(uint32_t w) = 0;                                                   // 43
  virtual int32_t op44(uint32_t a, uint32_t b, uint32_t c, uint8_t* o1, uint32_t* o2, uint32_t* o3) = 0;  // 44
  virtual int32_t op45() = 0;                                                             // 45
  virtual int32_t op46(uint32_t w) = 0;                                                   // 46
  virtual int32_t op47(uint32_t w) = 0;                                                   // 47
  virtual int32_t op48(uint32_t w) = 0;                                                   // 48

 protected:
  ~dwx_annotation() = default;
};

// The engine capturer (dwx_create_capturer). Operations 7-11 and 13-16 answer non-zero on
// success; 12, 20, 21 and 22 answer the object they hand out (null on failure).
struct dwx_capturer : dwx_unknown {
  virtual int32_t initialize(const dwx_init_record* record) = 0;           // 3
  virtual int32_t uninitialize() = 0;                                     // 4
  virtual int32_t start(const dwx_start_record* record) = 0;               // 5
  virtual int32_t stop() = 0;                                             // 6
  virtual int32_t set_option(uint32_t id, uintptr_t value) = 0;           // 7
  virtual int32_t select_window_name(const dwx_text* name) = 0;           // 8
  virtual int32_t select_window(uintptr_t id) = 0;                        // 9
  virtual int32_t select_region(const dwx_edges* edges) = 0;              // 10
  virtual int32_t select_display(uint32_t a, uint32_t b) = 0;             // 11
  virtual dwx_external_source* external_source() = 0;                     // 12
  virtual int32_t select_mirror(dwx_mirror* mirror) = 0;                  // 13
  virtual int32_t op14() = 0;                                             // 14
  virtual int32_t op15() = 0;                                             // 15
  virtual int32_t op16(uint32_t word) = 0;                                // 16
  virtual int32_t reserved17() = 0;                                       // 17
  virtual int32_t reserved18() = 0;                                       // 18
  virtual int32_t reserved19() = 0;                                       // 19
  virtual dwx_annotation* annotation() = 0;                               // 20
  virtual dwx_remote_control* remote_control() = 0;                       // 21
  virtual dwx_mirror* mirror() = 0;                                       // 22

 protected:
  ~dwx_capturer() = default;
};

// The engine viewer (dwx_create_viewer). Its annotation object (7) is its own, made afresh at each
// call like the capturer's (null on failure); its control object keeps its own call log and
// raises its annotation events, and the capture-only control operations do nothing there.
struct dwx_viewer : dwx_unknown {
  virtual int32_t initialize(const dwx_init_record* record) = 0;        // 3
  virtual int32_t uninitialize() = 0;                                   // 4
  virtual int32_t configure(const dwx_viewer_record* record) = 0;       // 5
  virtual int32_t stop() = 0;                                           // 6
  virtual dwx_annotation* annotation() = 0;                             // 7
  virtual dwx_viewer_remote_control* remote_control() = 0;              // 8

 protected:
  ~dwx_viewer() = default;
};

using dwx_create_capturer_fn = int32_t (*)(dwx_capturer** out);
using dwx_create_viewer_fn = int32_t (*)(dwx_viewer** out);
// Our engine's test hook: the control object of the last viewer made while it lives (with a
// reference for the caller), so a test reaches a viewer the media engine keeps to itself.
struct dwx_control;
using dwx_last_viewer_control_fn = int32_t (*)(dwx_control** out);
// And the faults the next viewer made starts with (refuse_options, set_start_answer), for a
// viewer that the media engine makes and starts within one call.
using dwx_next_viewer_faults_fn = void (*)(int32_t refuse, int32_t start_answer);

// ---- the control object of our engine (query kDwxQueryControl) ----

// What tests use to drive the engine: paint the simulated desktop, trigger grabs, inject
// faults, raise events and read the call log. Answered by the capturer and the viewer.
struct dwx_control : dwx_unknown {
  // The simulated desktop of the given size in place of the X11 display (before start).
  virtual void use_simulated_desktop(int32_t width, int32_t height) = 0;
  virtual void paint(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t bgra) = 0;
  virtual void move_pointer(int32_t x, int32_t y) = 0;
  // A 32-bit pointer image (BGRA, width x height) with its hot spot.
  virtual void set_pointer_shape(const uint32_t* bgra, int32_t width, int32_t height, int32_t hot_x,
                                 int32_t hot_y) = 0;
  // One grab on the engine's thread; false when not started or the grab failed.
  virtual bool grab_now() = 0;
  // Faults: the next starts answer `answer`; option and selection operations answer 0; the
  // query of `number` fails.
  virtual void set_start_answer(int32_t answer) = 0;
  virtual void refuse_options(bool refuse) = 0;
  virtual void fail_query(uint32_t number) = 0;
  // Crafted callbacks through the sinks the engine holds.
  virtual int32_t call_screen_data(const uint8_t* data, uint32_t length, const dwx_frame_desc* desc,
                                   uint32_t last) = 0;
  virtual int32_t call_cursor(const uint8_t* message, int32_t kind, uint32_t last) = 0;
  virtual int32_t call_window_message(const uint8_t* message) = 0;
  virtual int32_t call_audio(const uint8_t* data, uint32_t length, const uint32_t* format,
                             uint32_t last) = 0;
  virtual int32_t call_notify(uint32_t a, uint32_t b) = 0;
  virtual int32_t raise_sharing_event(int32_t event, int32_t flags, const void* data) = 0;
  virtual int32_t log(int32_t level, const char* text, int32_t length) = 0;
  // On a viewer: the input goes to the sink of the last remote-control object handed out (the
  // viewer's starts answer set_start_answer's value in its set_sink).
  virtual int32_t raise_remote_input(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual int32_t raise_annotation_event(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual int32_t raise_annotation_notify(uint32_t type, uint32_t a, uint32_t b) = 0;
  virtual int32_t raise_mirror_event(int32_t event, const void* data, int32_t value) = 0;
  virtual int32_t call_mirror_audio(const uint8_t* data, uint32_t length, const uint32_t* format,
                                    uint32_t last) = 0;
  // The call log: one line per engine operation called by the media engine ("capturer.5",
  // "capturer.7 101 1", "annotation.13 0", ...), lines joined by '\n'; `clear` empties it.
  virtual uint32_t call_log(char* buffer, uint32_t size) = 0;
  virtual void clear_call_log() = 0;
  // The last picture handed to the external source (I420 bytes) and its configuration.
  virtual uint32_t external_picture(uint8_t* buffer, uint32_t size) = 0;
  virtual uint32_t configure_count() = 0;
  // A named window of the simulated desktop covering the given area (the test paints it):
  // selectable by its name or by the id answered (never 0); 0 on a viewer.
  virtual uintptr_t add_window(const char* name, int32_t x, int32_t y, int32_t width, int32_t height) = 0;

 protected:
  ~dwx_control() = default;
};
