// libdwxshare.so: our capture engine behind "dwxshare.dll" (see dwx_engine.h for what it does
// and which parts are simulated). It exports only dwx_create_capturer and dwx_create_viewer.
#include "platform/capture/screen/dwx_engine.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"

namespace {

// Edge in pixels of the squares in which grab() compares pictures. Squares at the right and bottom
// are cut to the region: a region 150 wide gives widths 64, 64 and 22.
constexpr int kTile = 64;
// Pause between two timed grabs, counted from the end of one to the start of the next. A request
// from grab_now() does not wait for it.
constexpr int kGrabIntervalMs = 100;

// A call log as one text of lines, copied into the caller's buffer (cut to fit, terminated);
// answers the size the whole text needs.
uint32_t copy_call_log(const std::vector<std::string>& log, char* buffer, uint32_t size) {
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  if (buffer && size) {
    // One byte is kept for the terminator. With a text of 10 bytes and a buffer of 8, 7 bytes are
    // copied, buffer[7] becomes 0 and the answer is 11. A null buffer or a size of 0 just asks for
    // the size needed.
    const size_t n = std::min<size_t>(all.size(), size - 1);
    std::memcpy(buffer, all.data(), n);
    buffer[n] = 0;
  }
  return uint32_t(all.size() + 1);
}

// Puts a space before each number, so the result is appended directly to an operation's name:
// "capturer.11" with 1 and 2 becomes "capturer.11 1 2". Callers cast signed values to uint32_t
// first, so -1 is logged as 4294967295.
std::string words(std::initializer_list<uint64_t> values) {
  std::string s;
  for (uint64_t v : values) s += " " + std::to_string(v);
  return s;
}

// Remote-control sinks of presenters in this process: a viewer's input reaches them.
std::mutex g_presenters_mutex;
// Plain pointers without ownership, guarded by the mutex above. A sink is entered by
// remote_object::enable() and taken out again when it is switched off or the remote object ends,
// so a viewer does not call a presenter that has gone.
std::set<dwx_remote_control_sink*> g_presenters;

class engine_capturer;

// What a child object needs of the engine object that made it (the capturer or the viewer): a
// reference that keeps it alive, the call log, the refusal fault and word of the child's end.
struct engine_host {
  virtual int32_t add_ref() = 0;
  virtual int32_t release() = 0;
  // Takes the owner's lock itself. The lock is not recursive, so a child must not call this,
  // refusing() or child_gone() while the owner's lock is held.
  virtual void record_locked(const std::string& line) = 0;
  virtual bool refusing() = 0;
  // Called with the child's address just before the child is deleted. The owner compares it with
  // the pointers it remembers and clears the one that matches.
  virtual void child_gone(void* which) = 0;

 protected:
  // Protected and not virtual: nobody can delete an engine through this face. Its life ends in its
  // own release().
  ~engine_host() = default;
};

// A child object of the capturer or the viewer: counted on its own, keeps its owner alive.
template <class Face, class Owner = engine_capturer>
class child : public Face {
 public:
  explicit child(Owner* owner);
  int32_t add_ref() override { return ++refs_; }
  int32_t release() override;
  // Children offer no further faces: the answer is -1 for each number, and the caller's pointer is
  // cleared so that it holds no stale value.
  int32_t query(uint32_t, void** out) override {
    if (out) *out = nullptr;
    return -1;
  }

 protected:
  // Protected, so that a holder cannot delete a child directly and has to go through release(),
  // which tells the owner first.
  virtual ~child();
  // A plain pointer backed by a counted reference taken in the constructor and given back in the
  // destructor, so it is valid for the child's whole life.
  Owner* owner_;

 private:
  // Starts at 1: the reference that belongs to whoever receives the new object.
  std::atomic<int32_t> refs_{1};
};

class captured_data_object;
class misc_object;
class external_object;
class remote_object;
class mirror_object;
class annotation_object;

// ---- X11 grabbing (only on the engine's thread) ----

struct x11_grabber {
  // Null means not open; close() relies on this to know whether there is anything to undo.
  Display* display = nullptr;
  Window root = 0;
  int width = 0, height = 0;
  // True while the shared segment is attached and image describes it. When false, grab() fetches
  // each picture over the connection instead.
  bool shm = false;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool fixes = false;

  // Xlib's default handler ends the process on an error. This one is put in place around requests
  // that may fail in normal use, such as asking about a window that has just been closed.
  static int ignore_errors(Display*, XErrorEvent*) { return 0; }

  bool open() {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    root = DefaultRootWindow(display);
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    int event_base = 0, error_base = 0;
    fixes = XFixesQueryExtension(display, &event_base, &error_base);
    if (XShmQueryExtension(display)) {
      Visual* visual = DefaultVisual(display, DefaultScreen(display));
      const int depth = DefaultDepth(display, DefaultScreen(display));
      image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &info, width, height);
      if (image) {
        // The size comes from bytes_per_line and not from the width, because a row may be padded.
        // Mode 0600 limits the segment to this user.
        info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info.shmid >= 0) {
          info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
          // The server writes the picture into the segment, so it must not be attached read-only.
          info.readOnly = False;
          // The server refuses shared memory from another host or namespace: fall back then.
          auto* previous = XSetErrorHandler(ignore_errors);
          shm = info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &info);
          // X errors arrive later than the call that caused them. The sync makes the server deal
          // with the attach while errors are still ignored, and before the segment is marked for
          // removal below.
          XSync(display, False);
          XSetErrorHandler(previous);
          // Removal is requested now, after both sides had their turn to attach. The kernel keeps
          // the segment until the last detach, so it is not left behind even if the process dies
          // without calling close().
          shmctl(info.shmid, IPC_RMID, nullptr);
          if (!shm) {
            if (info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
            // The pixels belonged to the segment and not to the image, so the image gives up the
            // address before it is destroyed.
            image->data = nullptr;
          }
        }
        if (!shm) {
          XDestroyImage(image);
          image = nullptr;
        }
      }
    }
    // Missing shared memory is no failure: the display is open, and grab() has its slower way.
    return true;
  }

  void close() {
    // Makes the call harmless when open() failed or did not run, which run() needs: it calls
    // close() at its end in simulated mode too.
    if (!display) return;
    if (shm) {
      // The order matters: the server lets go of the segment first, the sync waits until it has,
      // and then this process detaches and drops the image that pointed there.
      XShmDetach(display, &info);
      XSync(display, False);
      shmdt(info.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      image = nullptr;
      shm = false;
    }
    XCloseDisplay(display);
    display = nullptr;
  }

  static void copy(const XImage* img, std::vector<uint32_t>& out, int w, int h) {
    // The result is packed, one 32-bit word a pixel and w words a row, whatever padding the X
    // image has. grab() in the capturer computes its indices on that basis.
    out.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line;
      if (img->bits_per_pixel == 32) {
        for (int x = 0; x < w; ++x) {
          uint32_t p;
          std::memcpy(&p, row + 4 * x, 4);
          // The top byte of a 32-bit X pixel need not hold anything meaningful. Setting it to 0xFF
          // makes the picture opaque and keeps that byte from counting as a change: 0x00112233
          // becomes 0xFF112233.
          out[size_t(y) * w + x] = p | 0xFF000000u;
        }
      } else {
        for (int x = 0; x < w; ++x)
          out[size_t(y) * w + x] = uint32_t(XGetPixel(const_cast<XImage*>(img), x, y)) | 0xFF000000u;
      }
    }
  }

  bool grab(std::vector<uint32_t>& out) {
    // If the shared-memory fetch fails for this picture, the code goes on to the plain XGetImage
    // below. Its image is made anew for each call and destroyed after copying.
    if (shm && XShmGetImage(display, root, image, 0, 0, AllPlanes)) {
      copy(image, out, width, height);
      return true;
    }
    XImage* img = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return false;
    copy(img, out, width, height);
    XDestroyImage(img);
    return true;
  }

  // The window's area on the screen, clipped; false when it is gone.
  bool window_rect(Window w, int32_t r[4]) {
    XWindowAttributes a;
    // The window can disappear at any moment between being selected and being asked about. Errors
    // are ignored until the sync has brought in the answers, and then the earlier handler is put
    // back.
    auto* previous = XSetErrorHandler(ignore_errors);
    Status ok = XGetWindowAttributes(display, w, &a);
    int x = 0, y = 0;
    Window child_window;
    // The attributes give a position relative to the parent window, which may be a window
    // manager's frame, so the origin is translated to root coordinates.
    if (ok) ok = XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child_window);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!ok) return false;
    // Clips to the screen. On a screen 1280 wide, a window at x = -20 with width 200 gives l = 0
    // and rr = 180, so the area is 180 wide. A window wholly outside the screen gives an empty
    // area and the answer false.
    const int l = std::max(0, x), t = std::max(0, y);
    const int rr = std::min(width, x + a.width), b = std::min(height, y + a.height);
    if (rr <= l || b <= t) return false;
    r[0] = l, r[1] = t, r[2] = rr - l, r[3] = b - t;
    return true;
  }
};

// Searches depth first, a window before its children, and answers the first whose name matches
// exactly, or 0 when there is none. X strings and child lists are freed on each path, also when
// the search ends early.
Window find_window(Display* d, Window w, const std::string& name) {
  char* text = nullptr;
  if (XFetchName(d, w, &text) && text) {
    const bool same = name == text;
    XFree(text);
    if (same) return w;
  }
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_window(d, children[i], name);
  if (children) XFree(children);
  return found;
}

std::string to_utf8(const char16_t* s, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // Joins a surrogate pair and skips its second unit: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A surrogate without its partner is left as it is and falls into the
    // three-byte case below.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    // The ranges choose one to four bytes. For example 0xE9 is below 0x800 and becomes C3 A9,
    // while 0x1F600 becomes F0 9F 98 80.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Writes in the machine's byte order. memcpy is used because the cursor messages have fields at
// offsets such as 6 and 10, which are not aligned for a 32-bit store. The caller has sized the
// vector.
void put32(std::vector<uint8_t>& m, size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); }

// ---- the capturer ----

class engine_capturer final : public dwx_capturer, public dwx_control, public engine_host {
 public:
  engine_capturer() {
    const char* display = std::getenv("DISPLAY");
    simulated_ = display == nullptr || *display == 0;
    // Gives the simulated desktop a picture even when a display is set, so that paint() and the
    // other control calls have something to work on.
    use_simulated_desktop(1280, 1024);
    // Set again because use_simulated_desktop() has just switched simulation on. With a usable
    // DISPLAY value it must be off here, or start() would not open the X display.
    simulated_ = display == nullptr || *display == 0;
  }

  // dwx_unknown
  int32_t add_ref() override { return ++refs_; }
  int32_t release() override {
    // The decrement is atomic and its result is used, so exactly one caller sees 0 and deletes the
    // object. The children hold references too, so the engine outlives them.
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int32_t query(uint32_t number, void** out) override;

  // dwx_capturer
  int32_t initialize(const dwx_init_record* r) override {
    std::lock_guard<std::mutex> l(m_);
    // Logged before the checks, so that a refused call shows in the log as well.
    record("capturer.3" + (r ? words({r->size, r->mode, r->tag}) : std::string(" null")));
    if (!r || r->size != 20 || r->tag != kDwxEngineTag || r->mode > 3) return -1;
    sharing_ = r->sink;
    return 0;
  }
  int32_t uninitialize() override {
    // The engine thread is ended first and without m_, which it needs to finish. After that it can
    // no longer raise events through the sharing sink that is forgotten below.
    stop_thread();
    std::lock_guard<std::mutex> l(m_);
    record("capturer.4");
    sharing_ = nullptr;
    return 0;
  }
  int32_t start(const dwx_start_record* r) override {
    {
      std::lock_guard<std::mutex> l(m_);
      record("capturer.5" + (r ? words({r->size, r->first, r->second, r->flag}) : std::string(" null")));
      if (!r || r->size != 16) return -1;
      // The answer set by set_start_answer(): anything but 0 is returned and no thread is made.
      if (start_answer_ != 0) return start_answer_;
      // A second start while running succeeds and changes nothing. Going on would assign to a
      // std::thread that is still joinable, which ends the process.
      if (running_) return 0;
      running_ = true;
      ready_ = false;
      // A new start owes its sink everything: the whole picture, the pointer's shape and its
      // position, even if nothing has changed since the last run.
      force_whole_ = true;
      shape_sent_ = false;
      pointer_sent_ = false;
    }
    // Made after the lock is released, since run() begins by taking m_.
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> l(m_);
    // Returns once run() has raised its started event and written its log line, so both reach the
    // sinks before start() answers. m_ is free during those sink calls.
    cv_.wait(l, [this] { return ready_; });
    return 0;
  }
  int32_t stop() override {
    record_locked("capturer.6");
    stop_thread();
    return 0;
  }
  int32_t set_option(uint32_t id, uintptr_t value) override {
    std::lock_guard<std::mutex> l(m_);
    std::string line = "capturer.7 " + std::to_string(id);
    // For this option the value is the address of a list, so the log shows its header words and
    // then its ids. For other options, and for a null list, the value itself is logged as a
    // number.
    if (id == 107 && value) {
      const auto* list = reinterpret_cast<const dwx_id_list*>(value);
      line += words({list->size, list->a, list->b, list->count});
      for (uint32_t i = 0; i < list->count; ++i) line += " " + std::to_string(dwx_id_at(list, i));
    } else {
      line += " " + std::to_string(value);
    }
    record(line);
    // Ids 100 to 115 are accepted with 1, or 0 while refusing; others answer 0. The option has no
    // effect beyond the log.
    if (id < 100 || id > 115) return 0;
    return refuse_ ? 0 : 1;
  }
  int32_t select_window_name(const dwx_text* name) override;
  int32_t select_window(uintptr_t id) override {
    std::lock_guard<std::mutex> l(m_);
    record("capturer.9 " + std::to_string(id));
    // A simulated window must exist already. An X window's id is accepted as it is and looked at
    // in each grab, which fails once the window is gone.
    if (refuse_ || id == 0 || (simulated_ && !sim_window(id))) return 0;
    source_ = source::window;
    window_ = id;
    // The next grab sends its whole region, because the tiles the sink has belong to another
    // source.
    force_whole_ = true;
    return 1;
  }
  int32_t select_region(const dwx_edges* e) override {
    std::lock_guard<std::mutex> l(m_);
    record("capturer.10" + (e ? words({uint32_t(e->left), uint32_t(e->top), uint32_t(e->right),
                                       uint32_t(e->bottom)})
                              : std::string(" null")));
    if (refuse_ || !e) return 0;
    // All four edges must carry the marker to mean the whole screen. If only some do, they are
    // treated as ordinary coordinates.
    if (e->left == kDwxWholeScreen && e->top == kDwxWholeScreen && e->right == kDwxWholeScreen &&
        e->bottom == kDwxWholeScreen) {
      source_ = source::screen;
    } else {
      // An empty or inverted area is refused and the earlier source stays in force. Edges beyond
      // the screen are accepted here and clipped by grab().
      if (e->right <= e->left || e->bottom <= e->top) return 0;
      source_ = source::region;
      edges_ = *e;
    }
    force_whole_ = true;
    return 1;
  }
  int32_t select_display(uint32_t a, uint32_t b) override {
    std::lock_guard<std::mutex> l(m_);
    record("capturer.11" + words({a, b}));
    if (refuse_) return 0;
    // The two numbers are logged but choose nothing: any display means the whole screen.
    source_ = source::screen;
    force_whole_ = true;
    return 1;
  }
  dwx_external_source* external_source() override;
  int32_t select_mirror(dwx_mirror* mirror) override {
    std::lock_guard<std::mutex> l(m_);
    record(std::string("capturer.13 ") + (mirror ? "mirror" : "null"));
    return refuse_ ? 0 : 1;
  }
  int32_t op14() override { return simple("capturer.14"); }
  int32_t op15() override { return simple("capturer.15"); }
  int32_t op16(uint32_t word) override { return simple("capturer.16 " + std::to_string(word)); }
  int32_t reserved17() override { return 0; }
  int32_t reserved18() override { return 0; }
  int32_t reserved19() override { return 0; }
  dwx_annotation* annotation() override;
  dwx_remote_control* remote_control() override;
  dwx_mirror* mirror() override;

  // dwx_control
  void use_simulated_desktop(int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> l(m_);
    simulated_ = true;
    // At least 1 x 1, so the picture is not empty. It starts as opaque black. A thread that
    // already grabs from an X display goes on doing so until the next start.
    sim_w_ = std::max(1, width);
    sim_h_ = std::max(1, height);
    sim_.assign(size_t(sim_w_) * sim_h_, 0xFF000000u);
    force_whole_ = true;
  }
  void paint(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgra) override {
    std::lock_guard<std::mutex> l(m_);
    // Clipped to the desktop: x = -10 with w = 30 paints columns 0 to 19. The colour is stored as
    // given, and a running capture picks it up at its next grab.
    for (int32_t r = std::max(0, y); r < std::min(sim_h_, y + h); ++r)
      for (int32_t c = std::max(0, x); c < std::min(sim_w_, x + w); ++c) sim_[size_t(r) * sim_w_ + c] = bgra;
  }
  void move_pointer(int32_t x, int32_t y) override {
    std::lock_guard<std::mutex> l(m_);
    sim_px_ = x, sim_py_ = y;
  }
  void set_pointer_shape(const uint32_t* bgra, int32_t w, int32_t h, int32_t hx, int32_t hy) override {
    std::lock_guard<std::mutex> l(m_);
    // Copies w * h pixels, which the caller must provide. The new serial makes grab() send the
    // shape again even if the pixels are the same.
    sim_shape_.assign(bgra, bgra + size_t(w) * h);
    sim_sw_ = w, sim_sh_ = h, sim_hx_ = hx, sim_hy_ = hy;
    ++sim_serial_;
  }
  bool grab_now() override {
    std::unique_lock<std::mutex> l(m_);
    if (!running_) return false;
    // Takes a ticket. If 4 requests were made before, this one is 5, and it is served by a grab
    // that starts after this point; one already under way counts for 4 at most.
    const uint64_t want = ++grab_requests_;
    cv_.notify_all();
    // Gives up after 10 seconds, or when the capture stops. Do not call this from a sink on the
    // engine thread: that thread would be waiting for a grab it has to make itself.
    cv_.wait_for(l, std::chrono::seconds(10), [&] { return grabs_done_ >= want || !running_; });
    return grabs_done_ >= want && last_grab_ok_;
  }
  void set_start_answer(int32_t answer) override {
    std::lock_guard<std::mutex> l(m_);
    start_answer_ = answer;
  }
  void refuse_options(bool refuse) override {
    std::lock_guard<std::mutex> l(m_);
    refuse_ = refuse;
  }
  void fail_query(uint32_t number) override {
    std::lock_guard<std::mutex> l(m_);
    // 0 switches the fault off again, since query() does not let the number 0 match.
    failing_query_ = number;
  }
  int32_t call_screen_data(const uint8_t* d, uint32_t n, const dwx_frame_desc* f, uint32_t last) override {
    // This and the calls below hand their arguments to the registered sink on the caller's own
    // thread, without m_, and pass its answer back. With no sink the answer is -1.
    dwx_captured_data_sink* s = data_sink_.load();
    return s ? s->on_screen_data(d, n, f, last) : -1;
  }
  int32_t call_cursor(const uint8_t* m, int32_t kind, uint32_t last) override {
    dwx_captured_data_sink* s = data_sink_.load();
    return s ? s->on_cursor(m, kind, last) : -1;
  }
  int32_t call_window_message(const uint8_t* m) override {
    dwx_captured_data_sink* s = data_sink_.load();
    return s ? s->on_window_message(m) : -1;
  }
  int32_t call_audio(const uint8_t* d, uint32_t n, const uint32_t* f, uint32_t last) override {
    dwx_captured_data_sink* s = data_sink_.load();
    return s ? s->on_audio(d, n, f, last) : -1;
  }
  int32_t call_notify(uint32_t a, uint32_t b) override {
    dwx_captured_data_sink* s = data_sink_.load();
    return s ? s->on_notify(a, b) : -1;
  }
  int32_t raise_sharing_event(int32_t event, int32_t flags, const void* data) override {
    dwx_sharing_sink* s = sharing_sink();
    return s ? s->on_sharing_event(event, flags, data) : -1;
  }
  int32_t log(int32_t level, const char* text, int32_t length) override {
    dwx_logger_delegate* s = logger_.load();
    return s ? s->on_log(level, text, length) : -1;
  }
  int32_t raise_remote_input(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t raise_annotation_event(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t raise_annotation_notify(uint32_t type, uint32_t a, uint32_t b) override;
  int32_t raise_mirror_event(int32_t event, const void* data, int32_t value) override;
  int32_t call_mirror_audio(const uint8_t* d, uint32_t n, const uint32_t* f, uint32_t last) override;
  uint32_t call_log(char* buffer, uint32_t size) override {
    std::lock_guard<std::mutex> l(m_);
    return copy_call_log(log_, buffer, size);
  }
  void clear_call_log() override {
    std::lock_guard<std::mutex> l(m_);
    log_.clear();
  }
  uint32_t external_picture(uint8_t* buffer, uint32_t size) override {
    std::lock_guard<std::mutex> l(m_);
    // Copies no more than fits, but the answer is the full size, so a caller can pass null first
    // to learn how much room it needs.
    if (buffer) std::memcpy(buffer, external_.data(), std::min<size_t>(size, external_.size()));
    return uint32_t(external_.size());
  }
  uint32_t configure_count() override {
    std::lock_guard<std::mutex> l(m_);
    return configures_;
  }
  uintptr_t add_window(const char* name, int32_t x, int32_t y, int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> l(m_);
    // The first window gets 0x400001, the next 0x400002. Windows are not removed from the list, so
    // ids do not repeat, and none is 0, which select_window() refuses.
    const uintptr_t id = 0x400001 + sim_windows_.size();
    sim_windows_.push_back({id, name ? name : "", {x, y, std::max(0, width), std::max(0, height)}});
    return id;
  }

  // For the children.
  void record_locked(const std::string& line) override {
    std::lock_guard<std::mutex> l(m_);
    record(line);
  }
  bool refusing() override {
    std::lock_guard<std::mutex> l(m_);
    return refuse_;
  }
  // Atomic and without m_: the sink is read by the engine thread and by callers of the control
  // face. The capturer keeps the pointer without taking a reference.
  void set_data_sink(dwx_captured_data_sink* s) { data_sink_.store(s); }
  void set_logger(dwx_logger_delegate* s) { logger_.store(s); }
  void external_configured(const dwx_external_config& c) {
    std::lock_guard<std::mutex> l(m_);
    ++configures_;
    external_config_ = c;
  }
  bool external_push(dwx_fill_fn fill, void* context);
  void child_gone(void* which) override;

  // The last object of each kind handed out, so that the raise calls can find its sink. These are
  // no references: child_gone() clears them when the object ends.
  std::atomic<remote_object*> remote_{nullptr};
  std::atomic<mirror_object*> mirror_{nullptr};
  std::atomic<annotation_object*> annotation_{nullptr};

 private:
  enum class source { screen, window, region };

  // Private, so that release() is the one way to end the object. The thread must be joined here
  // because destroying a joinable std::thread ends the process.
  ~engine_capturer() { stop_thread(); }

  // The caller must hold m_. Children and code without the lock use record_locked().
  void record(const std::string& line) { log_.push_back(line); }
  int32_t simple(const std::string& line) {
    std::lock_guard<std::mutex> l(m_);
    record(line);
    // 1 means done and 0 refused, as in the select calls. The children's operations answer the
    // other way round, with 0 for done and -1 for refused.
    return refuse_ ? 0 : 1;
  }
  dwx_sharing_sink* sharing_sink() {
    std::lock_guard<std::mutex> l(m_);
    return sharing_;
  }

  void stop_thread() {
    {
      // The flag changes under the lock and the notify wakes both run() in its pause and a caller
      // waiting in grab_now().
      std::lock_guard<std::mutex> l(m_);
      if (!running_) return;
      running_ = false;
      cv_.notify_all();
    }
    // Joined without the lock, because run() takes m_ again before it ends. Must not be reached
    // from the engine thread, for instance from inside a sink call: a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
  }

  void run();
  bool grab(x11_grabber* x);

  std::atomic<int32_t> refs_{1};
  // Not recursive, and not held while a sink is called, so that a sink may use the control face
  // from inside its call.
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  dwx_sharing_sink* sharing_ = nullptr;
  std::atomic<dwx_captured_data_sink*> data_sink_{nullptr};
  std::atomic<dwx_logger_delegate*> logger_{nullptr};
  int32_t start_answer_ = 0;
  bool refuse_ = false;
  uint32_t failing_query_ = 0;

  bool running_ = false;
  bool ready_ = false;
  std::thread thread_;
  // Tickets given out by grab_now() and the highest ticket served. A request is open while
  // grabs_done_ is below it.
  uint64_t grab_requests_ = 0;
  uint64_t grabs_done_ = 0;
  bool last_grab_ok_ = false;

  source source_ = source::screen;
  dwx_edges edges_{};
  uintptr_t window_ = 0;

  bool simulated_ = true;
  int32_t sim_w_ = 0, sim_h_ = 0;
  std::vector<uint32_t> sim_;
  int32_t sim_px_ = 0, sim_py_ = 0;
  std::vector<uint32_t> sim_shape_;
  int32_t sim_sw_ = 0, sim_sh_ = 0, sim_hx_ = 0, sim_hy_ = 0;
  uint64_t sim_serial_ = 0;
  struct sim_window_t {
    uintptr_t id;
    std::string name;
    int32_t area[4];  // x, y, width, height on the simulated screen
  };
  std::vector<sim_window_t> sim_windows_;
  // Under m_: the simulated window of that id or name, null when there is none.
  const sim_window_t* sim_window(uintptr_t id) const {
    // The answer points into the vector, which add_window() may move, so it must not be used after
    // m_ is released.
    for (const sim_window_t& w : sim_windows_)
      if (w.id == id) return &w;
    return nullptr;
  }
  const sim_window_t* sim_window(const std::string& name) const {
    for (const sim_window_t& w : sim_windows_)
      if (w.name == name) return &w;
    return nullptr;
  }

  // Engine thread only.
  std::vector<uint32_t> frame_;
  // The previous picture of the whole screen, not just of the region, so the same index fits both
  // pictures when tiles are compared.
  std::vector<uint32_t> prev_;
  bool force_whole_ = true;  // under m_: the next grab sends the whole region
  // x, y, width and height of the previous grab's region. A difference makes the next picture a
  // whole one.
  int32_t prev_region_[4] = {};
  bool shape_sent_ = false;
  uint64_t shape_serial_ = 0;
  bool pointer_sent_ = false;
  int32_t pointer_[2] = {};

  dwx_external_config external_config_{};
  std::vector<uint8_t> external_;
  uint32_t configures_ = 0;
  external_object* external_object_ = nullptr;
};

template <class Face, class Owner>
child<Face, Owner>::child(Owner* owner) : owner_(owner) {
  // Keeps the engine alive for as long as the child exists, even after the caller has released the
  // engine itself.
  owner_->add_ref();
}
template <class Face, class Owner>
child<Face, Owner>::~child() {
  // May be the last reference and delete the owner, so nothing here may touch the owner
  // afterwards.
  owner_->release();
}
template <class Face, class Owner>
int32_t child<Face, Owner>::release() {
  const int32_t left = --refs_;
  if (left == 0) {
    // Before the delete, so that the owner forgets the address while the object still exists. The
    // owner takes its lock for this, hence a child must not be released with that lock held.
    owner_->child_gone(this);
    delete this;
  }
  return left;
}

class captured_data_object final : public child<dwx_captured_data> {
 public:
  using child::child;
  int32_t set_sink(dwx_captured_data_sink* sink) override {
    owner_->record_locked(std::string("data.3 ") + (sink ? "sink" : "null"));
    // The sink is kept by the capturer, so it stays in force after this object is released. Null
    // takes it away.
    owner_->set_data_sink(sink);
    return 0;
  }
  int32_t set_logger(dwx_logger_delegate* logger) override {
    owner_->record_locked(std::string("data.4 ") + (logger ? "logger" : "null"));
    owner_->set_logger(logger);
    return 0;
  }
};

class misc_object final : public child<dwx_misc> {
 public:
  using child::child;
  int32_t set_rect(const int32_t* r) override {
    owner_->record_locked("misc.3" + (r ? words({uint32_t(r[0]), uint32_t(r[1]), uint32_t(r[2]), uint32_t(r[3])})
                                       : std::string(" null")));
    return 0;
  }
};

class external_object final : public child<dwx_external_source> {
 public:
  using child::child;
  int32_t configure(const dwx_external_config* c) override {
    if (!c) return -1;
    owner_->record_locked("external.3" + words({c->width, c->height, c->stride, c->region_x, c->region_y,
                                                c->region_width, c->region_height, c->format}));
    // The sums are made in 64 bits: in 32 bits a region_x of 4294967295 plus a width of 2 would
    // wrap to 1 and pass. A refused call leaves the earlier configuration in place.
    if (owner_->refusing() || c->width == 0 || c->height == 0 || (c->format != 514 && c->format != 515) ||
        uint64_t(c->region_x) + c->region_width > c->width || uint64_t(c->region_y) + c->region_height > c->height)
      return -1;
    config_ = *c;
    configured_ = true;
    owner_->external_configured(*c);
    return 0;
  }
  int32_t push(dwx_fill_fn fill, void* context) override {
    owner_->record_locked("external.4");
    if (!configured_ || !fill) return -1;
    // 12 bits a pixel: 1280 x 720 gives 921600 * 3 / 2 = 1382400 bytes. The size is taken from the
    // last accepted configuration.
    buffer_.resize(size_t(config_.width) * config_.height * 3 / 2);
    if (!fill(buffer_.data(), uint32_t(buffer_.size()), context)) return -1;
    // The picture is already in buffer_, so no fill function is passed on. The object itself
    // travels as the context and external_push() reads its fields.
    return owner_->external_push(nullptr, this) ? 0 : -1;
  }
  dwx_external_config config_{};
  bool configured_ = false;
  std::vector<uint8_t> buffer_;
};

class remote_object final : public child<dwx_remote_control> {
 public:
  using child::child;
  int32_t set_sink(uint32_t zero, dwx_remote_control_sink* sink, uint32_t value) override {
    owner_->record_locked(std::string("remote.3 ") + std::to_string(zero) + (sink ? " sink " : " null ") +
                          std::to_string(value));
    // A null sink is stored as well, which stops the input, although the answer is then -1.
    sink_.store(sink);
    return sink ? 0 : -1;
  }
  int32_t shutdown() override {
    owner_->record_locked("remote.4");
    // Takes the sink off the presenters' list before it is forgotten. The log therefore shows
    // "remote.8 0" after "remote.4".
    enable(0);
    sink_.store(nullptr);
    return 0;
  }
  int32_t op5() override { return rec("remote.5"); }
  int32_t op6() override { return rec("remote.6"); }
  int32_t op7(uint32_t a, uint32_t b) override { return rec("remote.7" + words({a, b})); }
  int32_t enable(uint32_t on) override {
    owner_->record_locked("remote.8 " + std::to_string(on));
    std::lock_guard<std::mutex> l(g_presenters_mutex);
    dwx_remote_control_sink* s = sink_.load();
    if (on && s)
      g_presenters.insert(s);
    else if (registered_)
      g_presenters.erase(registered_);
    // Remembers the sink that was entered in the list, because set_sink() may replace sink_ later
    // and switching off must still take out the one that is there.
    registered_ = on ? s : nullptr;
    return 0;
  }
  std::atomic<dwx_remote_control_sink*> sink_{nullptr};

 private:
  ~remote_object() override {
    // An object released without shutdown() still leaves the list, so a viewer's input does not
    // reach its sink afterwards.
    std::lock_guard<std::mutex> l(g_presenters_mutex);
    if (registered_) g_presenters.erase(registered_);
  }
  int32_t rec(const std::string& s) {
    owner_->record_locked(s);
    return owner_->refusing() ? -1 : 0;
  }
  dwx_remote_control_sink* registered_ = nullptr;
};

class mirror_object final : public child<dwx_mirror> {
 public:
  using child::child;
  int32_t set_sink(dwx_ms_sink* sink) override {
    owner_->record_locked(std::string("mirror.3 ") + (sink ? "sink" : "null"));
    sink_.store(sink);
    return 0;
  }
  int32_t set_property(uint32_t id, uint32_t value, const void* data, uint32_t size) override {
    std::string line = "mirror.4" + words({id, value, size});
    // The data is added as two hex digits a byte without gaps: the bytes 01, ab and ff appear as "
    // 01abff". Four characters are enough for two digits and the terminator.
    if (data && size) {
      line += " ";
      for (uint32_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<const uint8_t*>(data)[i]);
        line += hex;
      }
    }
    return rec(line);
  }
  int32_t set_pair(uint32_t a, uint32_t b) override { return rec("mirror.5" + words({a, b})); }
  int32_t op6(const int32_t* r) override { return rec("mirror.6" + rect(r)); }
  int32_t op7(uintptr_t* out, const int32_t* r) override {
    // Filled before the refusal is looked at, so the caller gets a value even when the answer is
    // -1.
    if (out) *out = 77;
    return rec("mirror.7" + rect(r));
  }
  int32_t op8(uint32_t w) override { return rec("mirror.8 " + std::to_string(w)); }
  int32_t op9(uint32_t w) override { return rec("mirror.9 " + std::to_string(w)); }
  int32_t op10(uint32_t w) override { return rec("mirror.10 " + std::to_string(w)); }
  int32_t op11(uint32_t w, const int32_t* r) override { return rec("mirror.11 " + std::to_string(w) + rect(r)); }
  int32_t op12(uint32_t f) override { return rec("mirror.12 " + std::to_string(f)); }
  int32_t op13(uint32_t w) override { return rec("mirror.13 " + std::to_string(w)); }
  int32_t op14(uint32_t v) override { return rec("mirror.14 " + std::to_string(v)); }
  int32_t op15() override { return rec("mirror.15"); }
  int32_t stop() override {
    owner_->record_locked("mirror.16");
    // The mirror's events and audio answer -1 from here until a sink is set again. Stopping
    // succeeds even while options are refused.
    sink_.store(nullptr);
    return 0;
  }
  std::atomic<dwx_ms_sink*> sink_{nullptr};

 private:
  static std::string rect(const int32_t* r) {
    return r ? words({uint32_t(r[0]), uint32_t(r[1]), uint32_t(r[2]), uint32_t(r[3])}) : std::string(" null");
  }
  int32_t rec(const std::string& s) {
    owner_->record_locked(s);
    return owner_->refusing() ? -1 : 0;
  }
};

// Keeps what it is given and answers its getters from it; every call is in the call log of the
// capturer or viewer that handed it out.
class annotation_object final : public child<dwx_annotation, engine_host> {
 public:
  using child::child;
  int32_t check() override { return rec("annotation.3"); }
  int32_t shutdown() override {
    // Cleared before the answer is worked out, so events end even if the call itself is refused.
    // stop() does the same, while stop2() leaves the sink alone.
    sink_.store(nullptr);
    return rec("annotation.4");
  }
  int32_t start(const dwx_anno_start* r, uint32_t option) override { return begin("annotation.5", r, option); }
  int32_t stop() override {
    sink_.store(nullptr);
    return rec("annotation.6");
  }
  int32_t start2(const dwx_anno_start* r, uint32_t option) override { return begin("annotation.7", r, option); }
  int32_t stop2() override { return rec("annotation.8"); }
  int32_t op9(uint32_t a, uint32_t b) override { return rec("annotation.9" + words({a, b})); }
  int32_t set_viewport(uint32_t w, int32_t x, int32_t y, int32_t cx, int32_t cy, float scale, int32_t px,
                       int32_t py) override {
    return rec("annotation.10" + words({w, uint32_t(x), uint32_t(y), uint32_t(cx), uint32_t(cy)}) + " " +
               std::to_string(scale) + words({uint32_t(px), uint32_t(py)}));
  }
  int32_t reserved11() override { return -1; }
  int32_t reserved12() override { return -1; }
  int32_t set_tool(uint32_t tool) override {
    tool_ = tool;
    return rec("annotation.13 " + std::to_string(tool));
  }
  int32_t get_tool(uint32_t* tool) override {
    if (tool) *tool = tool_;
    return rec("annotation.14");
  }
  int32_t get_tool_mode(uint32_t tool, uint32_t* mode) override {
    // Made up from the tool's number and not stored: tool 0 answers 7, tool 6 answers 6 % 4 = 2.
    if (mode) *mode = tool == 0 ? 7 : tool % 4;
    return rec("annotation.15 " + std::to_string(tool));
  }
  int32_t set_tool_style(uint32_t tool, const dwx_anno_style_a* a, const dwx_anno_style_b* b,
                         const dwx_anno_style_c* c, const int32_t* r) override {
    // Incomplete calls are turned away without a line in the log. The rectangle is optional, and
    // without one the stored rectangle stays.
    if (!a || !b || !c) return -1;
    // The remainder keeps the index inside the table of 64, so tools 1 and 65 share one entry.
    // get_tool_style() folds the number in the same way.
    style& s = styles_[tool % 64];
    s.a = *a, s.b = *b, s.c = *c;
    if (r) std::memcpy(s.rect, r, sizeof s.rect);
    char factor[32];
    // %g gives the short form, 1.5 as "1.5" and 2 as "2", where std::to_string would add zeros up
    // to six decimals.
    std::snprintf(factor, sizeof factor, "%g", double(c->factor));
    return rec("annotation.16" + words({tool, a->kind, a->flags, a->value, b->kind, c->kind, c->bits, c->size}) + " " +
               factor);
  }
  int32_t get_tool_style(uint32_t tool, dwx_anno_style_a* a, dwx_anno_style_b* b, dwx_anno_style_c* c,
                         int32_t* r) override {
    const style& s = styles_[tool % 64];
    if (a) *a = s.a;
    if (b) *b = s.b;
    if (c) *c = s.c;
    if (r) std::memcpy(r, s.rect, sizeof s.rect);
    return rec("annotation.17 " + std::to_string(tool));
  }
  int32_t set_tool_color(uint32_t mask, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) override {
    // Bits 0 to 2 of the mask choose the colours, and several may be set at once: a mask of 5 sets
    // entries 0 and 2.
    for (int i = 0; i < 3; ++i)
      if (mask & (1u << i)) colors_[i][0] = b0, colors_[i][1] = b1, colors_[i][2] = b2, colors_[i][3] = b3;
    return rec("annotation.18" + words({mask, b0, b1, b2, b3}));
  }
  int32_t get_tool_color(uint32_t mask, uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) override {
    // Reading takes one colour at a time: mask 4 means entry 2, mask 2 entry 1, and any other
    // value entry 0. The four bytes are written together or, if one pointer is null, not at all.
    const int i = mask == 4 ? 2 : mask == 2 ? 1 : 0;
    if (b0 && b1 && b2 && b3) *b0 = colors_[i][0], *b1 = colors_[i][1], *b2 = colors_[i][2], *b3 = colors_[i][3];
    return rec("annotation.19 " + std::to_string(mask));
  }
  int32_t op20(uint32_t w) override { return rec("annotation.20 " + std::to_string(w)); }
  int32_t op21(int32_t x, int32_t y, int32_t w, int32_t h) override {
    return rec("annotation.21" + words({uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h)}));
  }
  int32_t op22(uint32_t w) override { return rec("annotation.22 " + std::to_string(w)); }
  int32_t op23(uint32_t a, uint32_t b) override { return rec("annotation.23" + words({a, b})); }
  int32_t op24() override { return rec("annotation.24"); }
  int32_t op25() override { return rec("annotation.25"); }
  int32_t op26() override { return rec("annotation.26"); }
  int32_t op27(uint32_t w) override { return rec("annotation.27 " + std::to_string(w)); }
  int32_t op28(uint32_t w) override { return rec("annotation.28 " + std::to_string(w)); }
  int32_t set_colors(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t c0,
                     uint32_t c1, uint32_t c2) override {
    const uint32_t w[9] = {a0, a1, a2, b0, b1, b2, c0, c1, c2};
    std::memcpy(palette_, w, sizeof w);
    return rec("annotation.29" + words({a0, a1, a2, b0, b1, b2, c0, c1, c2}));
  }
  // The first colour: its first channel's byte, the other two channels, its opacity.
  int32_t get_colors(uint8_t* b, uint32_t* w1, uint32_t* w2, float* opacity) override {
    dwx_anno_color c;
    // Reads the first nine bytes and one more of the words set_colors() stored: four for the
    // opacity as a float, then three channels of two bytes. On a little-endian machine a second
    // word of 0x00220011 gives c0 = 0x11 and c1 = 0x22.
    std::memcpy(&c.opacity, &palette_[0], 4);
    std::memcpy(&c.c0, reinterpret_cast<const uint8_t*>(palette_) + 4, 2);
    std::memcpy(&c.c1, reinterpret_cast<const uint8_t*>(palette_) + 6, 2);
    std::memcpy(&c.c2, reinterpret_cast<const uint8_t*>(palette_) + 8, 2);
    if (b) *b = uint8_t(c.c0);
    if (w1) *w1 = c.c1;
    if (w2) *w2 = c.c2;
    if (opacity) *opacity = c.opacity;
    return rec("annotation.30");
  }
  int32_t op31(uint32_t w) override { return rec("annotation.31 " + std::to_string(w)); }
  int32_t op32(uint32_t w) override { return rec("annotation.32 " + std::to_string(w)); }
  int32_t reserved33() override { return -1; }
  int32_t reserved34() override { return -1; }
  int32_t reserved35() override { return -1; }
  int32_t reserved36() override { return -1; }
  int32_t op37(uint32_t w) override { return rec("annotation.37 " + std::to_string(w)); }
  int32_t op38(uint32_t a, uint32_t b) override { return rec("annotation.38" + words({a, b})); }
  int32_t op39() override { return rec("annotation.39"); }
  int32_t op40(uint32_t w) override { return rec("annotation.40 " + std::to_string(w)); }
  int32_t op41() override { return rec("annotation.41"); }
  int32_t op42() override { return rec("annotation.42"); }
  int32_t op43(uint32_t w) override { return rec("annotation.43 " + std::to_string(w)); }
  int32_t op44(uint32_t a, uint32_t b, uint32_t c, uint8_t* o1, uint32_t* o2, uint32_t* o3) override {
    // Hands the arguments back; the first is cut to a byte, so 0x1FF comes back as 0xFF.
    if (o1) *o1 = uint8_t(a);
    if (o2) *o2 = b;
    if (o3) *o3 = c;
    return rec("annotation.44" + words({a, b, c}));
  }
  int32_t op45() override { return rec("annotation.45"); }
  int32_t op46(uint32_t w) override { return rec("annotation.46 " + std::to_string(w)); }
  int32_t op47(uint32_t w) override { return rec("annotation.47 " + std::to_string(w)); }
  int32_t op48(uint32_t w) override { return rec("annotation.48 " + std::to_string(w)); }

  std::atomic<dwx_annotation_sink*> sink_{nullptr};

 private:
  struct style {
    dwx_anno_style_a a{};
    dwx_anno_style_b b{};
    dwx_anno_style_c c{};
    int32_t rect[4] = {};
  };
  int32_t rec(const std::string& s) {
    owner_->record_locked(s);
    return owner_->refusing() ? -1 : 0;
  }
  int32_t begin(const char* op, const dwx_anno_start* r, uint32_t option) {
    // A missing record is logged and answered like a plain operation; the sink does not change.
    if (!r) return rec(std::string(op) + " null");
    // A null name appears as "-" in the log. The length is counted up to the terminating zero, so
    // a name must have one.
    const std::string name = r->name ? to_utf8(r->name, uint32_t(std::char_traits<char16_t>::length(r->name))) : "-";
    const int32_t answer = rec(std::string(op) + words({r->size, r->role, r->version, r->first, r->second, option}) +
                               " " + name);
    // Checked after logging, so that a record of the wrong size or version can be seen in the log.
    // The sink is taken over only if the record fits and the call is not refused; otherwise an
    // earlier sink stays.
    if (r->size != 28 || r->version != 10) return -1;
    if (answer == 0) sink_.store(r->sink);
    return answer;
  }
  uint32_t tool_ = 0;
  uint8_t colors_[3][4] = {};
  uint32_t palette_[9] = {};
  style styles_[64];
};

int32_t engine_capturer::query(uint32_t number, void** out) {
  if (!out) return -1;
  *out = nullptr;
  {
    std::lock_guard<std::mutex> l(m_);
    record("capturer.2 " + std::to_string(number));
    // The fault set by fail_query(). The caller's pointer has been cleared by then, so it is null
    // whenever the answer is -1.
    if (number == failing_query_ && number != 0) return -1;
  }
  if (number == kDwxQueryControl) {
    // The control face is this same object with the same count, so the caller gets a further
    // reference and must release it. The cast below is needed because the faces of one object have
    // different addresses and out carries no type.
    add_ref();
    *out = static_cast<dwx_control*>(this);
    return 0;
  }
  // A new object is made for each query, with one reference that belongs to the caller.
  if (number == kDwxQueryCapturedData) {
    *out = static_cast<dwx_captured_data*>(new captured_data_object(this));
    return 0;
  }
  if (number == kDwxQueryMisc) {
    *out = static_cast<dwx_misc*>(new misc_object(this));
    return 0;
  }
  return -1;
}

int32_t engine_capturer::select_window_name(const dwx_text* name) {
  std::string utf8 = name && name->text ? to_utf8(name->text, name->length) : std::string();
  bool sim;
  {
    std::lock_guard<std::mutex> l(m_);
    record("capturer.8 " + utf8);
    if (refuse_ || !name || !name->text) return 0;
    sim = simulated_;
    if (sim) {
      // Looked up and used under one lock, since the pointer leads into the list of windows.
      const sim_window_t* w = sim_window(utf8);
      if (!w) return 0;
      source_ = source::window;
      window_ = w->id;
      force_whole_ = true;
      return 1;
    }
  }
  // The search may ask about many windows, so it runs without m_ and does not hold up the engine
  // thread. It has a connection of its own because the grabber's connection is used on the engine
  // thread alone.
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const Window w = find_window(d, DefaultRootWindow(d), utf8);
  XCloseDisplay(d);
  if (!w) return 0;
  std::lock_guard<std::mutex> l(m_);
  source_ = source::window;
  window_ = w;
  force_whole_ = true;
  return 1;
}

dwx_external_source* engine_capturer::external_source() {
  record_locked("capturer.12");
  if (refusing()) return nullptr;
  // The object's add_ref of the capturer happens in its constructor; m_ is not held there.
  auto* e = new external_object(this);
  std::lock_guard<std::mutex> l(m_);
  external_object_ = e;
  return e;
}

void engine_capturer::child_gone(void* which) {
  std::lock_guard<std::mutex> l(m_);
  // Compared one by one, so that the end of an older object leaves a newer one of the same kind
  // registered. The addresses can be compared as plain pointers because each child class has a
  // single line of bases.
  if (which == external_object_) external_object_ = nullptr;
  if (which == static_cast<void*>(remote_.load())) remote_.store(nullptr);
  if (which == static_cast<void*>(mirror_.load())) mirror_.store(nullptr);
  if (which == static_cast<void*>(annotation_.load())) annotation_.store(nullptr);
}

bool engine_capturer::external_push(dwx_fill_fn, void* context) {
  auto* ext = static_cast<external_object*>(context);
  const dwx_external_config& c = ext->config_;
  {
    // A copy for external_picture(), which may be called from another thread while the object
    // fills its buffer again.
    std::lock_guard<std::mutex> l(m_);
    external_ = ext->buffer_;
  }
  dwx_captured_data_sink* s = data_sink_.load();
  // Without a sink the push still counts as done: the picture is kept and can be read back.
  if (!s) return true;
  // One rectangle for the whole region, measured from the region's own corner as the tiles in
  // grab() are.
  const int32_t rect[4] = {0, 0, int32_t(c.region_width), int32_t(c.region_height)};
  dwx_frame_desc d{};
  d.bits = 12;
  d.format = int32_t(c.format);
  d.width = int32_t(c.width);
  d.height = int32_t(c.height);
  d.region_x = int32_t(c.region_x), d.region_y = int32_t(c.region_y);
  d.region_width = int32_t(c.region_width), d.region_height = int32_t(c.region_height);
  d.extra[0] = int32_t(c.width), d.extra[1] = int32_t(c.height);
  d.rects = rect;
  d.count = 1;
  // Runs on the thread that called push(), without m_. The sink gets the object's own buffer,
  // which the next push overwrites.
  s->on_screen_data(ext->buffer_.data(), uint32_t(ext->buffer_.size()), &d, plat::clock::tick32_ms());
  return true;
}

dwx_remote_control* engine_capturer::remote_control() {
  record_locked("capturer.21");
  if (refusing()) return nullptr;
  auto* r = new remote_object(this);
  // The newest object takes the place of an earlier one, so raise_remote_input() reaches the one
  // handed out last.
  remote_.store(r);
  return r;
}

dwx_annotation* engine_capturer::annotation() {
  record_locked("capturer.20");
  if (refusing()) return nullptr;
  auto* a = new annotation_object(this);
  annotation_.store(a);
  return a;
}

int32_t engine_capturer::raise_annotation_event(uint32_t a, uint32_t b, uint32_t c) {
  annotation_object* o = annotation_.load();
  // No object or no sink gives -1, which a caller can tell from a sink that was reached and
  // answered 0.
  dwx_annotation_sink* s = o ? o->sink_.load() : nullptr;
  return s ? s->on_annotation_event(a, b, c) : -1;
}

int32_t engine_capturer::raise_annotation_notify(uint32_t type, uint32_t a, uint32_t b) {
  annotation_object* o = annotation_.load();
  dwx_annotation_sink* s = o ? o->sink_.load() : nullptr;
  return s ? s->on_annotation_notify(type, a, b) : -1;
}

dwx_mirror* engine_capturer::mirror() {
  record_locked("capturer.22");
  if (refusing()) return nullptr;
  auto* m = new mirror_object(this);
  mirror_.store(m);
  return m;
}

int32_t engine_capturer::raise_remote_input(uint32_t a, uint32_t b, uint32_t c) {
  remote_object* r = remote_.load();
  dwx_remote_control_sink* s = r ? r->sink_.load() : nullptr;
  return s ? s->on_input(a, b, c) : -1;
}

int32_t engine_capturer::raise_mirror_event(int32_t event, const void* data, int32_t value) {
  mirror_object* m = mirror_.load();
  dwx_ms_sink* s = m ? m->sink_.load() : nullptr;
  return s ? s->on_ms_event(event, data, value) : -1;
}

int32_t engine_capturer::call_mirror_audio(const uint8_t* d, uint32_t n, const uint32_t* f, uint32_t last) {
  mirror_object* m = mirror_.load();
  dwx_ms_sink* s = m ? m->sink_.load() : nullptr;
  return s ? s->on_audio(d, n, f, last) : -1;
}

void engine_capturer::run() {
  bool sim;
  {
    std::lock_guard<std::mutex> l(m_);
    // Read once: whether this run uses the display is settled here and holds until the thread
    // ends.
    sim = simulated_;
  }
  // Local to the thread, so the X connection is opened, used and closed on this thread.
  x11_grabber x;
  const bool x_ok = !sim && x.open();
  // Raised before ready_ is set and without the lock; start() is still waiting at this point.
  if (dwx_sharing_sink* s = sharing_sink()) s->on_sharing_event(kDwxEventStarted, 0, nullptr);
  if (dwx_logger_delegate* lg = logger_.load()) {
    const char* text = x_ok ? "capture started on the X display" : sim ? "capture started on the simulated desktop"
                                                                      : "capture started without a display";
    lg->on_log(2, text, int32_t(std::strlen(text)));
  }
  // Held from here to the end of the loop except during the pause and the grab itself.
  std::unique_lock<std::mutex> l(m_);
  ready_ = true;
  cv_.notify_all();
  uint64_t next = plat::clock::tick_ms();  // the first picture at once
  while (running_) {
    const uint64_t requested = grab_requests_;
    // Pauses only when no request is open; an unserved ticket goes straight to the grab.
    if (grabs_done_ >= requested) {
      const uint64_t now = plat::clock::tick_ms();
      if (now < next) {
        cv_.wait_for(l, std::chrono::milliseconds(std::min<uint64_t>(next - now, kGrabIntervalMs)));
        // The wait may end early for no reason or for a notify meant for others. Without a new
        // request or the time being reached, the loop starts again, which also checks running_.
        if (grab_requests_ == requested && plat::clock::tick_ms() < next) continue;
      }
    }
    // stop_thread() may have cleared the flag during the pause; no picture should follow a stop.
    if (!running_) break;
    // Noted before the lock is released. A request that arrives during the grab gets a higher
    // ticket and is served by the next one, so its caller sees a picture taken after asking.
    const uint64_t serving = grab_requests_;
    l.unlock();
    const bool ok = grab(x_ok ? &x : nullptr);
    l.lock();
    // A grab counts as good only if this run had a source from its start, either the simulated
    // desktop or an open display.
    if (sim || x_ok) last_grab_ok_ = ok;
    else last_grab_ok_ = false;
    grabs_done_ = std::max(grabs_done_, serving);
    // Counted from the end of the grab: one that takes 30 ms gives a picture about every 130 ms,
    // and a slow grab does not cause a burst of late ones.
    next = plat::clock::tick_ms() + kGrabIntervalMs;
    cv_.notify_all();
  }
  // Marks the open tickets as served, so that nobody stays in grab_now() after the last round.
  grabs_done_ = grab_requests_;
  cv_.notify_all();
  l.unlock();
  x.close();
}

// One grab: the picture, its changed tiles and the pointer, delivered through the sinks.
bool engine_capturer::grab(x11_grabber* x) {
  int32_t w, h, region[4];
  bool whole;
  std::vector<uint32_t> shape;
  int32_t sw = 0, sh = 0, hx = 0, hy = 0, px = 0, py = 0;
  uint64_t serial = 0;
  source src;
  uintptr_t window;
  dwx_edges edges;
  int32_t sim_area[4] = {0, 0, 0, 0};
  {
    std::lock_guard<std::mutex> l(m_);
    // Without a previous picture there is nothing to compare with, so the region is sent whole.
    // The flag is taken and cleared under one lock, so a selection made from now on applies to the
    // next grab.
    whole = force_whole_ || prev_.empty();
    force_whole_ = false;
    src = source_, window = window_, edges = edges_;
    if (!x) {
      // No grabber and no simulation means the display could not be opened: there is no picture.
      if (!simulated_) return false;
      w = sim_w_, h = sim_h_;
      // A full copy under the lock, so that paint() can go on while the tiles are compared and the
      // sink is called.
      frame_ = sim_;
      px = sim_px_, py = sim_py_;
      if (!sim_shape_.empty()) shape = sim_shape_;
      sw = sim_sw_, sh = sim_sh_, hx = sim_hx_, hy = sim_hy_, serial = sim_serial_;
      if (src == source::window) {
        const sim_window_t* win = sim_window(window);
        if (!win) return false;
        std::memcpy(sim_area, win->area, sizeof sim_area);
      }
    }
  }
  if (x) {
    w = x->width, h = x->height;
    if (!x->grab(frame_)) return false;
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned int mask;
    if (XQueryPointer(x->display, x->root, &r, &c, &rx, &ry, &wx, &wy, &mask)) px = rx, py = ry;
    if (x->fixes) {
      if (XFixesCursorImage* ci = XFixesGetCursorImage(x->display)) {
        sw = ci->width, sh = ci->height, hx = ci->xhot, hy = ci->yhot;
        serial = ci->cursor_serial + 1;
        shape.resize(size_t(sw) * sh);
        // XFixes delivers the pixels as unsigned long, which has 8 bytes on 64-bit Linux, so they
        // are narrowed one by one and not copied as a block.
        for (size_t i = 0; i < shape.size(); ++i) shape[i] = uint32_t(ci->pixels[i]);
        XFree(ci);
      }
    }
  }
  // The region of this grab.
  region[0] = 0, region[1] = 0, region[2] = w, region[3] = h;
  // Edges are clipped to the screen and turned into a position and a size: with w = 1280, left =
  // -50 and right = 300 give x = 0 and width 300.
  if (src == source::region) {
    region[0] = std::clamp(edges.left, 0, w), region[1] = std::clamp(edges.top, 0, h);
    region[2] = std::clamp(edges.right, 0, w) - region[0], region[3] = std::clamp(edges.bottom, 0, h) - region[1];
  } else if (src == source::window && x) {
    if (!x->window_rect(Window(window), region)) return false;
  } else if (src == source::window) {
    // A simulated window, clipped to the screen as an X window's area is.
    region[0] = std::clamp(sim_area[0], 0, w), region[1] = std::clamp(sim_area[1], 0, h);
    // The right edge is computed from the window's unclipped position. A window at x = -100 with
    // width 300 ends at 200, so the region is 200 wide and not 300.
    region[2] = std::clamp(sim_area[0] + sim_area[2], 0, w) - region[0];
    region[3] = std::clamp(sim_area[1] + sim_area[3], 0, h) - region[1];
  }
  // Nothing of the selected area lies on the screen. No sink is called, and grab_now() answers
  // false.
  if (region[2] <= 0 || region[3] <= 0) return false;
  // Another picture size would make the indices below wrong for prev_, and after a change of
  // region the sink lacks the tiles that did not change.
  if (prev_.size() != frame_.size() || std::memcmp(prev_region_, region, sizeof region) != 0) whole = true;
  std::vector<int32_t> rects;
  // Tile positions are relative to the region. A region of 150 x 100 gives three columns and two
  // rows, with the last tile 22 x 36.
  for (int32_t ty = 0; ty < region[3]; ty += kTile) {
    for (int32_t tx = 0; tx < region[2]; tx += kTile) {
      const int32_t tw = std::min(kTile, region[2] - tx), th = std::min(kTile, region[3] - ty);
      bool changed = whole;
      // Stops at the first row that differs. With whole set the loop does not run, so prev_ may be
      // empty or of another size.
      for (int32_t yy = 0; yy < th && !changed; ++yy) {
        // The index is that of the full screen, whose rows are w pixels long, so the region's
        // corner is added to the tile's.
        const size_t at = size_t(region[1] + ty + yy) * w + region[0] + tx;
        changed = std::memcmp(&frame_[at], &prev_[at], size_t(tw) * 4) != 0;
      }
      if (changed) rects.insert(rects.end(), {tx, ty, tw, th});
    }
  }
  {
    std::lock_guard<std::mutex> l(m_);
    // Stored before delivery, and also when there is no sink, so the next grab compares with this
    // picture.
    prev_ = frame_;
    std::memcpy(prev_region_, region, sizeof region);
  }
  dwx_captured_data_sink* sink = data_sink_.load();
  // The grab itself worked, so the answer is true although nobody received it.
  if (!sink) return true;
  const uint32_t now = plat::clock::tick32_ms();
  // An unchanged picture is not sent; the pointer may still have news below.
  if (!rects.empty()) {
    dwx_frame_desc d{};
    d.bits = 32;
    d.format = kDwxFormatBgra;
    d.width = w, d.height = h;
    d.region_x = region[0], d.region_y = region[1], d.region_width = region[2], d.region_height = region[3];
    d.extra[0] = w, d.extra[1] = h;
    d.rects = rects.data();
    d.count = int32_t(rects.size() / 4);
    // The buffer is the full screen even if one tile changed, 1280 * 1024 * 4 = 5242880 bytes for
    // the default desktop; the rectangles tell which parts are new. The memory is reused by the
    // next grab.
    sink->on_screen_data(reinterpret_cast<const uint8_t*>(frame_.data()), uint32_t(frame_.size() * 4), &d, now);
  }
  // Sent at the first grab that has a shape, and again when its serial changes. A moving pointer
  // of the same shape gives position messages only.
  if (!shape.empty() && sw > 0 && sh > 0 && (!shape_sent_ || serial != shape_serial_)) {
    // Type 202, 32-bit colour with an AND mask built from the alpha (1 where transparent).
    const uint32_t mask_row = uint32_t((sw + 31) / 32) * 4;
    // A mask row has one bit a pixel and is filled up to four bytes: 32 pixels take 4 bytes, 33
    // take 8.
    const uint32_t mask_len = mask_row * uint32_t(sh);
    const uint32_t stride = uint32_t(sw) * 4;
    // Header, mask and colours in one block. A shape of 32 x 32 has 128 bytes of mask and 4096 of
    // colour after the header. The zero fill means opaque until a bit is set.
    std::vector<uint8_t> m(kDwxCursorHeader + mask_len + size_t(stride) * sh, 0);
    put32(m, 0, uint32_t(m.size()));
    const uint16_t type = kDwxCursorShape;
    // The type takes two bytes at offset 4, which is why the fields after it start at 6 and go on
    // in steps of four.
    std::memcpy(&m[4], &type, 2);
    put32(m, 6, uint32_t(serial));
    put32(m, 10, uint32_t(hx));
    put32(m, 14, uint32_t(hy));
    put32(m, 18, uint32_t(sw));
    put32(m, 22, uint32_t(sh));
    put32(m, 26, stride);
    m[30] = 0;
    m[31] = 32;
    // The highest bit stands for the leftmost pixel: xx = 10 falls in byte 1 of the row with the
    // bit 0x80 >> 2 = 0x20.
    for (int32_t yy = 0; yy < sh; ++yy)
      for (int32_t xx = 0; xx < sw; ++xx)
        if ((shape[size_t(yy) * sw + xx] >> 24) == 0)
          m[kDwxCursorHeader + yy * mask_row + xx / 8] |= uint8_t(0x80 >> (xx % 8));
    std::memcpy(&m[kDwxCursorHeader + mask_len], shape.data(), size_t(stride) * sh);
    // The message lives until the end of this block, so a sink that needs it longer must copy it.
    sink->on_cursor(m.data(), 0, now);
    shape_sent_ = true;
    shape_serial_ = serial;
  }
  // Sent the first time and then only on a move. The coordinates are those of the screen, also
  // when a region or window is captured.
  if (!pointer_sent_ || px != pointer_[0] || py != pointer_[1]) {
    // 14 bytes: the size at 0, the type at 4, x at 6 and y at 10.
    std::vector<uint8_t> m(14, 0);
    put32(m, 0, 14);
    const uint16_t type = kDwxCursorPosition;
    std::memcpy(&m[4], &type, 2);
    put32(m, 6, uint32_t(px));
    put32(m, 10, uint32_t(py));
    sink->on_cursor(m.data(), 0, now);
    pointer_sent_ = true;
    pointer_[0] = px, pointer_[1] = py;
  }
  return true;
}

// ---- the viewer ----

// The control operations that only a capturer can carry out answer "nothing done" on a viewer.
struct viewer_control_defaults : dwx_control {
  void use_simulated_desktop(int32_t, int32_t) override {}
  void paint(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  void move_pointer(int32_t, int32_t) override {}
  void set_pointer_shape(const uint32_t*, int32_t, int32_t, int32_t, int32_t) override {}
  bool grab_now() override { return false; }
  int32_t call_screen_data(const uint8_t*, uint32_t, const dwx_frame_desc*, uint32_t) override { return -1; }
  int32_t call_cursor(const uint8_t*, int32_t, uint32_t) override { return -1; }
  int32_t call_window_message(const uint8_t*) override { return -1; }
  int32_t call_audio(const uint8_t*, uint32_t, const uint32_t*, uint32_t) override { return -1; }
  int32_t call_notify(uint32_t, uint32_t) override { return -1; }
  int32_t log(int32_t, const char*, int32_t) override { return -1; }
  int32_t raise_mirror_event(int32_t, const void*, int32_t) override { return -1; }
  int32_t call_mirror_audio(const uint8_t*, uint32_t, const uint32_t*, uint32_t) override { return -1; }
  uint32_t external_picture(uint8_t*, uint32_t) override { return 0; }
  uint32_t configure_count() override { return 0; }
  uintptr_t add_window(const char*, int32_t, int32_t, int32_t, int32_t) override { return 0; }

 protected:
  // Protected, as in engine_host: a viewer cannot be deleted through this face.
  ~viewer_control_defaults() = default;
};

class viewer_remote;
class engine_viewer;

// The last viewer made, while it lives: tests reach a viewer that the media engine keeps to
// itself through it (dwx_last_viewer_control).
std::mutex g_last_viewer_mutex;
// No reference, so it does not keep the viewer alive. The viewer's destructor clears it.
engine_viewer* g_last_viewer = nullptr;
// Faults the next viewer starts with (dwx_next_viewer_faults), under the same lock.
bool g_next_viewer_refuses = false;
// The faults are used up by the next viewer's constructor, so the viewers after it start without
// them.
int32_t g_next_viewer_start_answer = 0;

// The engine viewer. Its operations and those of its children go to its own call log
// ("viewer.3 20 1 <tag>", "annotation.5 ...", "remote.7 40 41"); its annotation object is its own,
// separate from any capturer's, and raises its events through the viewer's control object.
class engine_viewer final : public dwx_viewer, public viewer_control_defaults, public engine_host {
 public:
  engine_viewer() {
    // One lock covers the registration and the faults, so a caller of dwx_last_viewer_control()
    // cannot get the viewer before its faults are in place.
    std::lock_guard<std::mutex> l(g_last_viewer_mutex);
    g_last_viewer = this;
    refuse_ = g_next_viewer_refuses;
    start_answer_ = g_next_viewer_start_answer;
    g_next_viewer_refuses = false;
    g_next_viewer_start_answer = 0;
  }
  int32_t add_ref() override { return ++refs_; }
  int32_t release() override {
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // A reference for the registry's reader unless the viewer is already on its way out.
  bool add_ref_if_alive() {
    // The count reaches 0 before the destructor clears the registry, and in between the pointer
    // can still be found there. A plain increment would revive an object that is being deleted. A
    // failed exchange loads the current count into n and the loop tests it again.
    int32_t n = refs_.load();
    while (n > 0) {
      if (refs_.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
  }
  int32_t query(uint32_t number, void** out) override {
    if (!out) return -1;
    *out = nullptr;
    {
      std::lock_guard<std::mutex> l(m_);
      record("viewer.2 " + std::to_string(number));
      if (number == failing_query_ && number != 0) return -1;
    }
    // A viewer offers just the control face; its other objects come from annotation() and
    // remote_control().
    if (number != kDwxQueryControl) return -1;
    add_ref();
    *out = static_cast<dwx_control*>(this);
    return 0;
  }

  // dwx_viewer
  int32_t initialize(const dwx_init_record* r) override {
    std::lock_guard<std::mutex> l(m_);
    record("viewer.3" + (r ? words({r->size, r->mode, r->tag}) : std::string(" null")));
    // The mode is logged but not checked, unlike in the capturer.
    if (!r || r->size != 20 || r->tag != kDwxEngineTag) return -1;
    sharing_ = r->sink;
    return 0;
  }
  int32_t uninitialize() override {
    std::lock_guard<std::mutex> l(m_);
    record("viewer.4");
    sharing_ = nullptr;
    return 0;
  }
  int32_t configure(const dwx_viewer_record* r) override {
    std::lock_guard<std::mutex> l(m_);
    record("viewer.5" + (r ? words({r->size, r->tag}) : std::string(" null")));
    return r && r->size == 8 && r->tag == kDwxViewerTag ? 0 : -1;
  }
  int32_t stop() override {
    // A viewer has no thread of its own, so there is nothing to end.
    record_locked("viewer.6");
    return 0;
  }
  dwx_annotation* annotation() override;
  dwx_viewer_remote_control* remote_control() override;

  // dwx_control: the call log, the faults that apply to a viewer, annotation events.
  void set_start_answer(int32_t answer) override {
    std::lock_guard<std::mutex> l(m_);
    start_answer_ = answer;
  }
  // Used by the viewer's remote control as the answer of its set_sink() and start().
  int32_t start_answer() {
    std::lock_guard<std::mutex> l(m_);
    return start_answer_;
  }
  int32_t raise_remote_input(uint32_t a, uint32_t b, uint32_t c) override;
  void refuse_options(bool refuse) override {
    std::lock_guard<std::mutex> l(m_);
    refuse_ = refuse;
  }
  void fail_query(uint32_t number) override {
    std::lock_guard<std::mutex> l(m_);
    failing_query_ = number;
  }
  int32_t raise_sharing_event(int32_t event, int32_t flags, const void* data) override {
    dwx_sharing_sink* s;
    {
      std::lock_guard<std::mutex> l(m_);
      // Read under the lock and called after it is released, so the sink may call the viewer back.
      s = sharing_;
    }
    return s ? s->on_sharing_event(event, flags, data) : -1;
  }
  int32_t raise_annotation_event(uint32_t a, uint32_t b, uint32_t c) override;
  int32_t raise_annotation_notify(uint32_t type, uint32_t a, uint32_t b) override;
  uint32_t call_log(char* buffer, uint32_t size) override {
    std::lock_guard<std::mutex> l(m_);
    return copy_call_log(log_, buffer, size);
  }
  void clear_call_log() override {
    std::lock_guard<std::mutex> l(m_);
    log_.clear();
  }

  // engine_host
  void record_locked(const std::string& line) override {
    std::lock_guard<std::mutex> l(m_);
    record(line);
  }
  bool refusing() override {
    std::lock_guard<std::mutex> l(m_);
    return refuse_;
  }
  void child_gone(void* which) override {
    std::lock_guard<std::mutex> l(m_);
    // Only the object still remembered is cleared; if a newer one was handed out since, it stays.
    if (which == static_cast<void*>(annotation_)) annotation_ = nullptr;
    if (which == static_cast<void*>(remote_)) remote_ = nullptr;
  }

 private:
  friend class viewer_remote;
  ~engine_viewer() {
    std::lock_guard<std::mutex> l(g_last_viewer_mutex);
    // A newer viewer may have taken the place already and must stay registered.
    if (g_last_viewer == this) g_last_viewer = nullptr;
  }
  void record(const std::string& line) { log_.push_back(line); }
  annotation_object* current_annotation() {
    std::lock_guard<std::mutex> l(m_);
    return annotation_;
  }

  std::atomic<int32_t> refs_{1};
  std::mutex m_;
  std::vector<std::string> log_;
  dwx_sharing_sink* sharing_ = nullptr;
  bool refuse_ = false;
  uint32_t failing_query_ = 0;
  annotation_object* annotation_ = nullptr;  // the last one handed out, while it lives
  viewer_remote* remote_ = nullptr;          // likewise
  int32_t start_answer_ = 0;
};

// The viewer's remote control: its input goes to every presenter of this process.
class viewer_remote final : public child<dwx_viewer_remote_control, engine_viewer> {
 public:
  using child::child;
  int32_t set_sink(uint32_t zero, dwx_remote_control_sink* sink, uint32_t value) override {
    owner_->record_locked(std::string("remote.3 ") + std::to_string(zero) + (sink ? " sink " : " null ") +
                          std::to_string(value));
    const int32_t answer = owner_->start_answer();
    // A failing start keeps the earlier sink, as a refused call should change nothing.
    if (answer == 0) sink_.store(sink);
    return answer;
  }
  int32_t shutdown() override {
    owner_->record_locked("remote.4");
    sink_.store(nullptr);
    return 0;
  }
  int32_t enable() override { return rec("remote.5"); }
  int32_t stop() override { return rec("remote.6"); }
  // Input from the viewer's window: handed to the presenters' remote-control sinks.
  int32_t op7(uint32_t a, uint32_t b) override {
    owner_->record_locked("remote.7" + words({a, b}));
    // Held during the calls, so a presenter cannot leave the list halfway through. For the same
    // reason a sink must not call enable() or shutdown() of a remote control from on_input(), as
    // they take this lock.
    std::lock_guard<std::mutex> l(g_presenters_mutex);
    for (dwx_remote_control_sink* s : g_presenters) s->on_input(a, b, 0);
    return 0;
  }
  int32_t set_mapping(const int32_t* shared, const int32_t* local) override {
    if (!shared || !local) return rec("remote.8 null");
    std::string line = "remote.8";
    for (const int32_t* r : {shared, local})
      for (int i = 0; i < 4; ++i) line += " " + std::to_string(r[i]);
    return rec(line);
  }
  // A viewing window's start: the window is kept as a number, the sink as set_sink keeps it.
  int32_t start(uintptr_t window, dwx_remote_control_sink* sink, uint32_t option) override {
    // The log tells whether a window was given and not its value, so the line is the same from run
    // to run.
    owner_->record_locked(std::string("remote.9 ") + (window ? "window" : "0") + (sink ? " sink " : " null ") +
                          std::to_string(option));
    const int32_t answer = owner_->start_answer();
    if (answer == 0) sink_.store(sink);
    return answer;
  }
  int32_t is_active() override { return rec("remote.10"); }
  int32_t enable_input(uint32_t on) override { return rec("remote.11 " + std::to_string(on)); }
  int32_t enable_output(uint32_t on) override { return rec("remote.12 " + std::to_string(on)); }
  // Window messages: "remote.13 <message> <wparam> <lparam> <x> <y>" (the time varies, so it is
  // left out).
  int32_t on_mouse(const dwx_input_message* m) override { return rec(message_line("remote.13", m)); }
  int32_t on_keyboard(const dwx_input_message* m) override { return rec(message_line("remote.14", m)); }
  int32_t on_focus(uint32_t gained) override { return rec("remote.15 " + std::to_string(gained)); }
  int32_t command(uint32_t code, uint32_t a, uint32_t b) override { return rec("remote.16" + words({code, a, b})); }

  std::atomic<dwx_remote_control_sink*> sink_{nullptr};

 private:
  int32_t rec(const std::string& s) {
    owner_->record_locked(s);
    // Does not look at the refusal fault: once this object has been handed out, its plain
    // operations succeed.
    return 0;
  }
  static std::string message_line(const char* op, const dwx_input_message* m) {
    if (!m) return std::string(op) + " null";
    return std::string(op) + " " + std::to_string(m->message) + " " + std::to_string(m->wparam) + " " +
           std::to_string(m->lparam) + " " + std::to_string(m->x) + " " + std::to_string(m->y);
  }
};

dwx_viewer_remote_control* engine_viewer::remote_control() {
  record_locked("viewer.8");
  if (refusing()) return nullptr;
  auto* r = new viewer_remote(this);
  // Taken after the object is made, just to store the pointer; recording and the refusal check
  // above have each taken and released it.
  std::lock_guard<std::mutex> l(m_);
  remote_ = r;
  return r;
}

// Like the annotation events: the sink is read under the viewer's lock and called without it.
int32_t engine_viewer::raise_remote_input(uint32_t a, uint32_t b, uint32_t c) {
  // Stays null if no remote control was handed out or the last one has ended, and the answer is
  // then -1.
  dwx_remote_control_sink* s = nullptr;
  {
    std::lock_guard<std::mutex> l(m_);
    if (remote_) s = remote_->sink_.load();
  }
  return s ? s->on_input(a, b, c) : -1;
}

dwx_annotation* engine_viewer::annotation() {
  record_locked("viewer.7");
  if (refusing()) return nullptr;
  // The object's add_ref of the viewer happens in its constructor; m_ is not held there.
  auto* a = new annotation_object(this);
  std::lock_guard<std::mutex> l(m_);
  annotation_ = a;
  return a;
}

// The sink is read under the viewer's lock so that the object cannot go in between; it is
// called without it, as the engine's own threads do.
int32_t engine_viewer::raise_annotation_event(uint32_t a, uint32_t b, uint32_t c) {
  dwx_annotation_sink* s = nullptr;
  {
    std::lock_guard<std::mutex> l(m_);
    if (annotation_) s = annotation_->sink_.load();
  }
  return s ? s->on_annotation_event(a, b, c) : -1;
}

int32_t engine_viewer::raise_annotation_notify(uint32_t type, uint32_t a, uint32_t b) {
  dwx_annotation_sink* s = nullptr;
  {
    std::lock_guard<std::mutex> l(m_);
    if (annotation_) s = annotation_->sink_.load();
  }
  return s ? s->on_annotation_notify(type, a, b) : -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t dwx_create_capturer(dwx_capturer** out) {
  if (!out) return -1;
  *out = new engine_capturer();
  // The object starts with one reference, which is the caller's; release() gives it back.
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t dwx_create_viewer(dwx_viewer** out) {
  if (!out) return -1;
  *out = new engine_viewer();
  return 0;
}

extern "C" __attribute__((visibility("default"))) void dwx_next_viewer_faults(int32_t refuse, int32_t start_answer) {
  std::lock_guard<std::mutex> l(g_last_viewer_mutex);
  // Overwrites faults that no viewer has taken yet. Calling with two zeros clears them.
  g_next_viewer_refuses = refuse != 0;
  g_next_viewer_start_answer = start_answer;
}

extern "C" __attribute__((visibility("default"))) int32_t dwx_last_viewer_control(dwx_control** out) {
  if (!out) return -1;
  *out = nullptr;
  std::lock_guard<std::mutex> l(g_last_viewer_mutex);
  // The lock makes the destructor of a viewer on its way out wait, so its count can still be read
  // here. If that count is already 0 the answer is -1 and the pointer stays null; otherwise the
  // caller owns a reference.
  if (!g_last_viewer || !g_last_viewer->add_ref_if_alive()) return -1;
  *out = static_cast<dwx_control*>(g_last_viewer);
  return 0;
}
