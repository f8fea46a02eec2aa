// Windows, classes and per-thread message queues of plat::win.
//
// One table holds every window of the process; a handle is (generation << 16 | slot) + a fixed
// base, so a handle of a destroyed window (or one never handed out) finds nothing, also when
// another thread asks. Everything a window holds is read and written under the table's lock;
// window procedures always run without it, on the window's own thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/thread/thread.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {
namespace {

// Keeps the process's windows, classes, timers and thread queues in one table, and moves messages
// from posting or sending threads to window procedures. Creating a window fills a slot.
// Invalidating, posting, sending or setting a timer changes a record or queue and wakes the owning
// thread, whose fetch loop first runs sent calls and then picks the next message. Functions with
// the _locked suffix expect the table's mutex to be held, and it is not recursive, so callers
// release it before running a procedure. Handles that are not found here but lie in the published
// range go to the remote_ functions of other processes.
constexpr uintptr_t kHandleBase = 0x10000;
// Creation stops once the vector holds this many entries, so the highest slot is 0xFFFE and fits
// the low 16 bits of a handle.
constexpr uint32_t kMaxSlots = 0xFFFF;
// Local handles stay below 0x40010000 (14-bit generations); published top-level windows carry
// the handle their socket is named by, at 0x80000000 and above, the same in every process.
constexpr uint32_t kGenerationMask = 0x3FFF;

struct class_rec {
  wnd_class cls;
  uint16_t atom = 0;
};

struct timer_rec {
  uintptr_t id = 0;
  uint32_t interval_ms = 0;
  uint64_t due_us = 0;
};

// One window, held by value in the slot vector. A pointer to it holds only while the table's lock
// does: another thread's create_window_ex may grow the vector and move the records. After each
// unlock, look the handle up again. On destruction the record is reset except for its generation.
struct window_rec {
  uint32_t generation = 0;
  uint32_t slot = 0;
  bool alive = false;
  bool published = false;
  hwnd handle = 0;
  wndproc proc = nullptr;
  std::wstring class_name;
  std::wstring title;
  void* instance = nullptr;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  uint32_t class_style = 0;
  intptr_t user_data = 0;
  intptr_t id = 0;  // GWLP_ID: a child window's control id
  intptr_t icons[2] = {0, 0};  // WM_SETICON: ICON_SMALL, ICON_BIG
  // For a WS_CHILD window this is the parent, for any other window its owner. Code that walks
  // upwards tests WS_CHILD where the difference matters.
  hwnd parent = 0;
  bool message_only = false;
  rect screen;  // window rectangle in screen coordinates (client = window: no frame)
  uint32_t thread = 0;
  // In client coordinates and clipped to the client area when added. A non-empty list is what
  // makes next_locked produce WM_PAINT; no paint message is stored in the queue.
  std::vector<rect> update;  // the update region (rectangle list, possibly overlapping)
  bool erase = false;
  std::vector<timer_rec> timers;
  // Shared, so a reader that fetched it under the lock can go on using it after move_window has
  // replaced it or the window is gone. Message-only windows have none.
  std::shared_ptr<detail::surface_buf> surface;
  unsigned long xid = 0;
  std::map<std::wstring, intptr_t> props;  // SetProp / GetProp
  hcursor class_cursor = nullptr;
};

// A call from another thread or process, held by shared_ptr because a waiting sender and the
// receiving queue both refer to it. If the sender gives up, the queue still owns a valid record.
// result is written before done, both under the table's lock.
struct sent_call {
  msg m;
  intptr_t result = 0;
  bool done = false;
  std::function<intptr_t()> run;  // a call of another process: runs and answers it itself
};

struct thread_queue {
  // Starting the pump time at now keeps a new queue from looking hung before its thread first asks
  // for messages.
  thread_queue() : last_pump_us(plat::clock::monotonic_us()) {}
  ~thread_queue() {
    if (fd >= 0) ::close(fd);
  }
  std::condition_variable cv;
  int fd = -1;               // readable while the queue may hold work; made when first asked for
  // Mirrors whether the descriptor has an unread count, so a burst of posts costs one write and
  // clearing an idle queue costs no read.
  bool fd_signalled = false;
  uint64_t last_pump_us;      // plat::clock time the thread last looked for messages
  int waiting = 0;            // inside a wait for messages or for a send's answer
  std::deque<msg> posted;
  std::deque<std::shared_ptr<sent_call>> sent;
  // Quitting is a flag, not a queued message, so posted messages are delivered before WM_QUIT
  // whatever the order of the calls.
  bool quit = false;
  int quit_code = 0;
  // A waiter notes this number under the lock and sleeps until it differs, so a change made just
  // before the sleep is not lost.
  uint64_t wake_count = 0;  // bumped by every change another thread makes
};

struct state_t {
  std::mutex mu;
  std::vector<window_rec> slots{1};  // slot 0 is never used
  std::vector<uint32_t> free_slots;
  std::unordered_map<hwnd, uint32_t> published;  // published handle -> slot
  std::vector<class_rec> classes;
  uint16_t next_atom = 0xC000;
  // Held through shared_ptr, so a queue keeps its address when the map rehashes while its thread
  // waits on it.
  std::unordered_map<uint32_t, std::shared_ptr<thread_queue>> queues;
  // One variable for the senders of all threads: each finished call wakes them all, and each
  // checks its own done flag.
  std::condition_variable sent_cv;  // senders wait here for their calls
  std::vector<monitor_info> monitors{monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
  bool remote = false;
};

state_t& st() {
  static state_t* s = new state_t;  // lives as long as the process: windows may outlive main
  return *s;
}

// Turns a handle into its record, or null. Published handles go through the map; local ones are
// decoded. For example slot 3 in generation 1 has the handle 0x10000 + 0x10003 = 0x20003; taking
// off the base gives slot 3 and generation 1 again. Once that slot is reused its generation is 2,
// so the old handle no longer matches.
window_rec* find_locked(hwnd w) {
  if (w >= detail::kPublishedBase) {
    auto& s = st();
    auto it = s.published.find(w);
    if (it == s.published.end()) return nullptr;
    window_rec& r = s.slots[it->second];
    // The record must still carry this very handle, so a map entry alone is not enough to reach a
    // window.
    return r.alive && r.handle == w ? &r : nullptr;
  }
  if (w < kHandleBase) return nullptr;
  const uintptr_t v = w - kHandleBase;
  const uint32_t slot = static_cast<uint32_t>(v & 0xFFFF);
  const uint32_t gen = static_cast<uint32_t>(v >> 16);
  auto& s = st();
  if (slot == 0 || slot >= s.slots.size()) return nullptr;
  window_rec& r = s.slots[slot];
  if (!r.alive || r.generation != gen) return nullptr;
  return &r;
}

// Makes the queue on first use, which is how a thread becomes reachable for post_thread_message.
// The reference stays good after unlocking because the map holds the queue on the heap.
thread_queue& queue_locked(uint32_t thread) {
  auto& q = st().queues[thread];
  if (!q) q = std::make_shared<thread_queue>();
  return *q;
}

// Wakes both kinds of waiter: a thread asleep in fetch through the condition variable, and an
// outside event loop through the descriptor. The count must change before the notification, since
// the wait's predicate compares it.
void signal_locked(thread_queue& q) {
  ++q.wake_count;
  q.cv.notify_all();
  if (!q.fd_signalled && q.fd >= 0) {
    const uint64_t one = 1;
    if (::write(q.fd, &one, sizeof one) == sizeof one) q.fd_signalled = true;
  }
}

// Reading an eventfd resets its whole count, so one read is enough. Call it only when
// has_work_locked says no, or an event loop would sleep over waiting messages.
void unsignal_locked(thread_queue& q) {
  if (!q.fd_signalled) return;
  uint64_t v = 0;
  if (::read(q.fd, &v, sizeof v) == sizeof v) q.fd_signalled = false;
}

// A thread without a queue is skipped: it has no waiter to wake. create_window_ex makes the queue
// before the window can need it.
void wake_locked(uint32_t thread) {
  auto it = st().queues.find(thread);
  if (it == st().queues.end()) return;
  signal_locked(*it->second);
}

bool in_filter(const window_rec& r, hwnd filter) { return filter == 0 || r.handle == filter; }
// A range of 0 to 0 means no limit, as in GetMessage; otherwise both ends are included.
bool in_range(uint32_t message, uint32_t min, uint32_t max) {
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

uint32_t now_ms() { return plat::clock::tick32_ms(); }

// The pointer's last known screen position (x in the low 32 bits), for messages and the headless
// GetCursorPos.
std::atomic<uint64_t> g_pointer{0};
// Both coordinates sit in one atomic, so a reader never pairs the x of one move with the y of
// another. The casts through uint32_t keep negative positions: x = -1 is stored as 0xFFFFFFFF and
// comes back as -1.
point pointer_now() {
  const uint64_t v = g_pointer.load();
  return point{int32_t(uint32_t(v)), int32_t(uint32_t(v >> 32))};
}
void set_pointer(int32_t x, int32_t y) { g_pointer.store(uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32)); }
msg make_msg(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return msg{w, message, wparam, lparam, now_ms(), pointer_now()};
}
// Focus and capture are process-wide atomics outside the table's lock. They may name a window that
// has since gone, so readers check the handle before using it.
std::atomic<hwnd> g_focus{0};
std::atomic<hwnd> g_capture{0};
// What GetMessageTime and GetMessagePos answer on this thread.
thread_local uint32_t t_message_time = 0;
// Set by get_message and peek_message when they return a message. Sent calls do not change it, as
// they run inside fetch without being returned.
thread_local point t_message_pos;

// Compares names without regard to case, so "Edit" and "EDIT" are one class. The pointer goes into
// the class vector and dies with the next registration or removal.
class_rec* find_class_locked(const std::wstring& name) {
  for (auto& c : st().classes) {
    if (c.cls.class_name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = towlower(c.cls.class_name[i]) == towlower(name[i]);
    if (same) return &c;
  }
  return nullptr;
}

// Copies the procedure out under the lock so that call_proc can run it unlocked. Reading it for
// each message lets a procedure replaced through GWL_WNDPROC take effect from the next message on.
wndproc proc_of(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r ? r->proc : nullptr;
}

// Answers 0 for a window that no longer exists, so a message that was already on its way when its
// window was destroyed comes to nothing.
intptr_t call_proc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  wndproc p = proc_of(w);
  return p ? p(w, message, wparam, lparam) : 0;
}

// Runs the calls other threads sent to this thread; the lock is held on entry and exit.
void run_sent_locked(std::unique_lock<std::mutex>& lk, thread_queue& q) {
  // The call is taken off the queue before the lock is released, because the procedure may pump
  // messages itself and re-enter this loop; left in place, it would run twice. The queue is tested
  // anew after each call, so calls that arrive meanwhile run too.
  while (!q.sent.empty()) {
    auto call = q.sent.front();
    q.sent.pop_front();
    lk.unlock();
    const intptr_t r =
        call->run ? call->run() : call_proc(call->m.window, call->m.message, call->m.wparam, call->m.lparam);
    lk.lock();
    call->result = r;
    call->done = true;
    // Senders sleep on this variable and not on their queue's, so without the notification they
    // would see the answer only at their next 50 ms check.
    st().sent_cv.notify_all();
  }
}

// The next message of the calling thread's queue, in Windows' order: posted messages, then
// WM_PAINT for a window with an update region, then WM_TIMER. The lock is held.
bool next_locked(thread_queue& q, uint32_t self, msg* out, hwnd filter, uint32_t min, uint32_t max, bool remove,
                 uint64_t* next_due_us) {
  // A message posted to the thread (window 0) passes any window filter. With remove false the
  // message stays, and the next look finds the same one.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (it->window != 0 && filter != 0 && it->window != filter) continue;
    if (!in_range(it->message, min, max)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Reached only when no posted message matched. The message range is not applied to WM_QUIT, but
  // a window filter holds it back.
  if (q.quit && filter == 0) {
    *out = make_msg(0, WM_QUIT, static_cast<uintptr_t>(q.quit_code), 0);
    if (remove) q.quit = false;
    return true;
  }
  auto& s = st();
  if (in_range(WM_PAINT, min, max)) {
    for (auto& r : s.slots) {
      if (!r.alive || r.thread != self || !in_filter(r, filter) || r.update.empty()) continue;
      *out = make_msg(r.handle, WM_PAINT, 0, 0);
      return true;  // WM_PAINT stays until the update region is validated
    }
  }
  *next_due_us = UINT64_MAX;
  if (in_range(WM_TIMER, min, max)) {
    const uint64_t now = plat::clock::monotonic_us();
    // The scan ends at the first due timer. Only when none is due has the loop seen every
    // candidate, and then next_due_us holds the earliest due time for fetch to sleep until.
    for (auto& r : s.slots) {
      if (!r.alive || r.thread != self || !in_filter(r, filter)) continue;
      for (auto& t : r.timers) {
        if (t.due_us <= now) {
          *out = make_msg(r.handle, WM_TIMER, t.id, 0);
          // Counted from now and not from the missed due time, so late ticks merge. A 10 ms timer
          // due at 100 ms and taken at 135 ms gives one message and is next due at 145 ms.
          if (remove) t.due_us = now + uint64_t(t.interval_ms) * 1000;
          return true;
        }
        *next_due_us = std::min(*next_due_us, t.due_us);
      }
    }
  }
  return false;
}

// Whether the thread's queue holds anything to dispatch now (the descriptor stays readable).
bool has_work_locked(thread_queue& q, uint32_t self) {
  if (!q.sent.empty() || !q.posted.empty() || q.quit) return true;
  const uint64_t now = plat::clock::monotonic_us();
  // Unlike next_locked this takes no filter: work that the current call's filter skips must still
  // keep the descriptor readable.
  for (auto& r : st().slots) {
    if (!r.alive || r.thread != self) continue;
    if (!r.update.empty()) return true;
    for (auto& t : r.timers)
      if (t.due_us <= now) return true;
  }
  return false;
}

// rc is in client coordinates, null for the whole client area. A rectangle outside the window adds
// nothing and leaves the erase flag alone, so a window of zero size never gets a WM_PAINT from
// here.
void add_update_locked(window_rec& r, const rect* rc, bool erase) {
  rect full{0, 0, r.screen.right - r.screen.left, r.screen.bottom - r.screen.top};
  rect a = rc ? detail::intersect(*rc, full) : full;
  if (a.empty()) return;
  r.update.push_back(a);
  // Keeps many small invalidations from growing the list without end: the 33rd rectangle has the
  // list rebuilt without overlaps.
  if (r.update.size() > 32) r.update = detail::normalized(r.update).rects;
  // The flag is sticky: one request to erase holds until the region is validated as a whole, even
  // if later ones do not ask.
  r.erase = r.erase || erase;
  wake_locked(r.thread);
}

}  // namespace

namespace detail {

// Returns a share of the surface, so the caller can draw or read without the table's lock. The
// pixels have their own mutex in the surface.
std::shared_ptr<surface_buf> window_surface(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r ? r->surface : nullptr;
}

unsigned long window_xid(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r ? r->xid : 0;
}

// A child window has no X11 window of its own: what it draws goes to its top-level window's, at
// its place there, while it and every parent up to that window are visible. A top-level
// window's picture is followed by its visible children's, which the screen shows above it.
void x11_flush(hwnd w, const surface_buf& s) {
  // Gathered under the lock and drawn after it: the shared surface stays valid even if the child
  // is destroyed in between.
  struct piece {
    std::shared_ptr<surface_buf> surface;
    int32_t dx, dy;
  };
  unsigned long xid = 0;
  int32_t dx = 0, dy = 0;
  std::vector<piece> children;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r) return;
    // The top-level window with an X11 window, when every window on the way is shown.
    auto top_of = [](window_rec* c) -> window_rec* {
      while (c && !c->xid) {
        if (!(c->style & WS_CHILD) || !(c->style & WS_VISIBLE) || !c->parent) return nullptr;
        c = find_locked(c->parent);
      }
      return c;
    };
    window_rec* top = top_of(r);
    if (!top) return;
    xid = top->xid;
    dx = r->screen.left - top->screen.left;
    dy = r->screen.top - top->screen.top;
    if (r == top) {
      // Children of any depth qualify, since top_of climbs the whole chain. They are drawn in slot
      // order, later slots over earlier ones.
      for (auto& c : st().slots) {
        if (!c.alive || c.xid || !c.surface || !(c.style & WS_CHILD) || top_of(&c) != top) continue;
        children.push_back(piece{c.surface, c.screen.left - top->screen.left, c.screen.top - top->screen.top});
      }
    }
  }
  x11_put(xid, s, dx, dy);
  for (const piece& c : children) x11_put(xid, *c.surface, c.dx, c.dy);
}

// Gives the all-zero rectangle when the two do not overlap, so callers need only test empty().
rect intersect(const rect& a, const rect& b) {
  rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.empty()) return rect{};
  return r;
}

// Cuts s out of each rectangle, leaving up to four pieces that do not overlap: full-width strips
// above and below, and left and right pieces only as high as the cut. For example {0,0,10,10} less
// {2,2,8,8} leaves {0,0,10,2}, {0,8,10,10}, {0,2,2,8} and {8,2,10,8}.
std::vector<rect> subtract(const std::vector<rect>& a, const rect& s) {
  std::vector<rect> next;
  for (const rect& u : a) {
    const rect i = intersect(u, s);
    if (i.empty()) {
      next.push_back(u);
      continue;
    }
    if (u.top < i.top) next.push_back(rect{u.left, u.top, u.right, i.top});
    if (i.bottom < u.bottom) next.push_back(rect{u.left, i.bottom, u.right, u.bottom});
    if (u.left < i.left) next.push_back(rect{u.left, i.top, i.left, i.bottom});
    if (i.right < u.right) next.push_back(rect{i.right, i.top, u.right, i.bottom});
  }
  return next;
}

// Rebuilds the list as rectangles that do not overlap, sorted by top and then left. Every top and
// bottom edge starts a new horizontal band, and the spans within a band are merged. For example
// {0,0,10,10} and {5,5,15,15} have edges 0, 5, 10 and 15 and give {0,0,10,5}, {0,5,15,10} and
// {5,10,15,15}.
region normalized(const std::vector<rect>& rects) {
  std::vector<int32_t> ys;
  for (const rect& r : rects) {
    if (r.empty()) continue;
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  region out;
  std::vector<std::pair<int32_t, int32_t>> prev;
  size_t prev_start = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const int32_t y0 = ys[i], y1 = ys[i + 1];
    std::vector<std::pair<int32_t, int32_t>> spans;
    // No edge lies inside a band, so a rectangle either covers its full height or misses it.
    for (const rect& r : rects)
      if (!r.empty() && r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (auto& sp : spans) {
      // Touching spans join too, because the test is <=: 0 to 5 and 5 to 9 become 0 to 9.
      if (!merged.empty() && sp.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, sp.second);
      else
        merged.push_back(sp);
    }
    // A band equal to the one right above it extends those rectangles downwards.
    if (!merged.empty() && merged == prev && out.rects.size() - prev_start == prev.size() &&
        out.rects.back().bottom == y0) {
      for (size_t k = prev_start; k < out.rects.size(); ++k) out.rects[k].bottom = y1;
      continue;
    }
    // Marks where this band's rectangles begin, so that the next band can stretch just these. An
    // empty band leaves prev empty, which keeps bands on either side of a gap apart.
    prev_start = out.rects.size();
    for (auto& sp : merged) out.rects.push_back(rect{sp.first, y0, sp.second, y1});
    prev = merged;
  }
  return out;
}

// Queues work from another process behind the calls already sent to the window's thread. It does
// not wait: run delivers its own answer.
queue_result queue_remote_send(hwnd w, bool abort_if_hung, std::function<intptr_t()> run) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return queue_result::dead;
  auto& q = queue_locked(r->thread);
  // A thread asleep in a wait may have pumped long ago and is still responsive, so waiting must be
  // 0 before the age of its last pump counts. With waiting at 1 the call is queued however old
  // that time is.
  if (abort_if_hung && q.waiting == 0 && plat::clock::monotonic_us() - q.last_pump_us >= kHangThresholdUs)
    return queue_result::hung;
  auto call = std::make_shared<sent_call>();
  call->m = msg{w, 0, 0, 0, now_ms()};
  call->run = std::move(run);
  q.sent.push_back(std::move(call));
  signal_locked(q);
  return queue_result::ok;
}

// The message gets its time and pointer position here, on arrival in this process.
bool queue_remote_post(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return false;
  auto& q = queue_locked(r->thread);
  q.posted.push_back(make_msg(w, message, wparam, lparam));
  signal_locked(q);
  return true;
}

intptr_t call_window(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return call_proc(w, message, wparam, lparam);
}

// Copies everything out under the lock. The reported style loses WS_VISIBLE when a window further
// up the parent chain is hidden; the stored style is not changed.
bool local_window_info(hwnd w, local_info* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return false;
  out->thread = r->thread;
  out->class_name = r->class_name;
  out->title = r->title;
  out->top_level = r->parent == 0 && !r->message_only;
  out->style = r->style;
  for (window_rec* p = r->parent ? find_locked(r->parent) : nullptr; p; p = p->parent ? find_locked(p->parent) : nullptr)
    if (!(p->style & WS_VISIBLE)) out->style &= ~WS_VISIBLE;
  return true;
}

bool is_local(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  return find_locked(w) != nullptr;
}

// Returns handles and not records, so the caller can go through them unlocked. A window may vanish
// meanwhile, and its handle then finds nothing.
std::vector<hwnd> local_top_level() {
  std::lock_guard<std::mutex> lk(st().mu);
  std::vector<hwnd> out;
  for (auto& r : st().slots)
    if (r.alive && r.parent == 0 && !r.message_only) out.push_back(r.handle);
  return out;
}

// Gives the calling thread's descriptor for use in an outside poll loop. Nothing writes to it when
// a timer falls due, so the loop must also limit its sleep by queue_next_timer_us.
int own_queue_fd() {
  std::lock_guard<std::mutex> lk(st().mu);
  const uint32_t self = current_thread_id();
  auto& q = queue_locked(self);
  if (q.fd < 0) {
    // A failed eventfd leaves fd negative, and the next call tries again.
    q.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Work queued before the descriptor existed was never written to it. Without this first signal
    // a poll would sleep over messages that are already waiting.
    if (has_work_locked(q, self)) {
      q.fd_signalled = false;
      signal_locked(q);
    }
  }
  return q.fd;
}

// Runs only the calls sent to this thread and leaves posted messages, paints and timers in place.
// The descriptor is cleared only if none of those is ready either.
void run_own_sent() {
  std::unique_lock<std::mutex> lk(st().mu);
  auto& q = queue_locked(current_thread_id());
  run_sent_locked(lk, q);
  if (!has_work_locked(q, current_thread_id())) unsignal_locked(q);
}

// Counts instead of setting a flag, so nested waits add up. Each +1 needs its -1 on the same
// thread, or the thread would never again be judged hung.
void own_queue_waiting(int delta) {
  std::lock_guard<std::mutex> lk(st().mu);
  queue_locked(current_thread_id()).waiting += delta;
}

}  // namespace detail

size_t queued_message_count_for_testing(uint32_t thread) {
  std::lock_guard<std::mutex> lk(st().mu);
  auto it = st().queues.find(thread);
  return it == st().queues.end() ? 0 : it->second->sent.size() + it->second->posted.size();
}

int queue_descriptor() { return detail::own_queue_fd(); }

// Clears the descriptor when nothing is ready, so an event loop does not spin on a stale signal.
// Testing and clearing happen under one lock, so a message posted in between cannot be lost.
bool queue_has_input() {
  std::lock_guard<std::mutex> lk(st().mu);
  const uint32_t self = current_thread_id();
  auto& q = queue_locked(self);
  if (has_work_locked(q, self)) return true;
  unsignal_locked(q);
  return false;
}

void set_waiting_for_queue(bool waiting) { detail::own_queue_waiting(waiting ? 1 : -1); }

// The earliest due time on the plat::clock scale in microseconds, possibly already past;
// UINT64_MAX when the thread has no timers.
uint64_t queue_next_timer_us() {
  std::lock_guard<std::mutex> lk(st().mu);
  const uint32_t self = current_thread_id();
  uint64_t next = UINT64_MAX;
  for (auto& r : st().slots) {
    if (!r.alive || r.thread != self) continue;
    for (auto& t : r.timers) next = std::min(next, t.due_us);
  }
  return next;
}

// Empties the queue without waiting. True means WM_QUIT was taken, and only then is quit_code
// written. A WM_PAINT comes back as long as its update region is non-empty, so a procedure that
// never validates the region keeps this loop going.
bool dispatch_queued_messages(int* quit_code) {
  msg m;
  while (peek_message(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      if (quit_code) *quit_code = static_cast<int>(m.wparam);
      return true;
    }
    translate_message(&m);
    dispatch_message(&m);
  }
  return false;
}

bool get_class_info(void* instance, const std::wstring& name, wnd_class* out) {
  detail::register_system_classes();  // a superclass may ask for "Edit" before any window exists
  std::lock_guard<std::mutex> lk(st().mu);
  class_rec* c = find_class_locked(name);
  // The instance is compared only when both sides name one; a class registered without an instance
  // is found by any caller.
  if (!c || (instance && c->cls.instance && c->cls.instance != instance)) return false;
  if (out) *out = c->cls;
  return true;
}

uint32_t current_thread_id() { return static_cast<uint32_t>(plat::thread::current_id()); }

// Returns the atom, or 0 for a missing procedure, an empty name or a name already taken in any
// case. Atoms count up from 0xC000.
uint16_t register_class(const wnd_class& c) {
  if (c.proc == nullptr || c.class_name.empty()) return 0;
  std::lock_guard<std::mutex> lk(st().mu);
  if (find_class_locked(c.class_name)) return 0;
  st().classes.push_back(class_rec{c, st().next_atom++});
  return st().classes.back().atom;
}

bool unregister_class(const std::wstring& name, void*) {
  std::lock_guard<std::mutex> lk(st().mu);
  auto& cls = st().classes;
  class_rec* c = find_class_locked(name);
  if (!c) return false;
  // Windows copy the registered spelling of the name, so an exact comparison is enough here
  // although the lookup ignores case.
  for (auto& r : st().slots)
    if (r.alive && r.class_name == c->cls.class_name) return false;  // still in use
  cls.erase(cls.begin() + (c - cls.data()));
  return true;
}

// Works in stages: publish a top-level window's socket, fill a slot under the lock, run
// WM_NCCREATE and WM_CREATE without it, then make the X11 window, mark the first paint and send
// WM_SIZE. Each stage that follows an unlock looks its class or window up again. Returns 0 on
// failure.
hwnd create_window_ex(uint32_t ex_style, const std::wstring& class_name, const std::wstring& title, uint32_t style,
                      int32_t x, int32_t y, int32_t width, int32_t height, hwnd parent, void* instance,
                      void* param) {
  const uint32_t self = current_thread_id();
  detail::register_system_classes();
  hwnd h = 0;
  create_struct cs;
  // A top-level window is found from other processes: its socket is bound before the window
  // exists, so its procedure sees the handle every process knows it by.
  hwnd published = 0;
  // Looks for the class before binding a socket, so a misspelt name costs nothing. The check is
  // repeated below because the lock is released in between.
  if (parent == 0) {
    std::lock_guard<std::mutex> lk(st().mu);
    if (!find_class_locked(class_name)) return 0;
  }
  if (parent == 0) published = detail::xproc_publish();
  // Gives the socket back on the early returns below. It is declared outside the locked block, so
  // its destructor runs after the lock has been released.
  struct unpublish_guard {
    hwnd& h;
    ~unpublish_guard() {
      if (h) detail::xproc_unpublish(h);
    }
  } guard{published};
  {
    std::lock_guard<std::mutex> lk(st().mu);
    class_rec* c = find_class_locked(class_name);
    if (!c) return 0;
    const bool message_only = parent == HWND_MESSAGE;
    if (!message_only && parent != 0 && !find_locked(parent)) return 0;
    auto& s = st();
    uint32_t slot;
    if (!s.free_slots.empty()) {
      slot = s.free_slots.back();
      s.free_slots.pop_back();
    } else {
      if (s.slots.size() >= kMaxSlots) return 0;
      slot = static_cast<uint32_t>(s.slots.size());
      s.slots.emplace_back();
    }
    window_rec& r = s.slots[slot];
    // Generations run from 1 to 0x3FFF: after 0x3FFF the mask gives 0, which is turned into 1. The
    // old number is read before the record is reset in the next statement.
    const uint32_t gen = (r.generation + 1) & kGenerationMask;
    r = window_rec{};
    r.generation = gen == 0 ? 1 : gen;
    r.slot = slot;
    r.alive = true;
    r.handle = kHandleBase + ((uintptr_t(r.generation) << 16) | slot);
    // Without a published handle the window keeps its local one and works within this process
    // only.
    if (published) {
      r.handle = published;
      r.published = true;
      s.published[published] = slot;
      // h refers to published, so this also clears that variable. From here on destroy_window
      // withdraws the handle, and leaving the guard armed would do so while the window is alive.
      guard.h = 0;  // the window owns its socket from here
    }
    r.proc = c->cls.proc;
    r.class_name = c->cls.class_name;
    r.class_style = c->cls.style;
    r.class_cursor = c->cls.cursor;
    r.title = title;
    r.instance = instance;
    r.style = message_only ? (style & ~WS_VISIBLE) : style;
    r.ex_style = ex_style;
    r.parent = message_only ? 0 : parent;
    r.message_only = message_only;
    // Negative sizes count as 0, which also keeps the pixel count below from turning into a huge
    // unsigned number.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A child's position is in its parent's client area; an owned popup's is on the screen.
    int32_t ox = 0, oy = 0;
    if (window_rec* p = (r.parent && (style & WS_CHILD)) ? find_locked(r.parent) : nullptr) {
      ox = p->screen.left;
      oy = p->screen.top;
    }
    r.screen = rect{ox + x, oy + y, ox + x + width, oy + y + height};
    r.thread = self;
    if (!message_only) {
      r.surface = std::make_shared<detail::surface_buf>();
      r.surface->width = width;
      r.surface->height = height;
      // Opaque black: alpha is 0xFF and the colour bytes are 0.
      r.surface->pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    }
    h = r.handle;
    // Makes the queue now, so that wakes and thread messages find it even before the thread first
    // pumps.
    queue_locked(self);
    cs = create_struct{param, instance, parent, height, width, y, x, style, nullptr, nullptr, ex_style};
  }
  const std::wstring cls_copy = class_name;
  // Pointers into title and cls_copy, valid only during the two creation messages. A procedure
  // that needs the text later must copy it.
  cs.name = title.c_str();
  cs.class_name = cls_copy.c_str();
  // A 0 from WM_NCCREATE or a -1 from WM_CREATE cancels the creation. def_window_proc answers 1 to
  // the first, so a procedure that returns 0 for messages it does not know never gets a window.
  // The cancelled window still receives WM_DESTROY and WM_NCDESTROY.
  if (!call_proc(h, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&cs)) ||
      call_proc(h, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
    destroy_window(h);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(h);
    // The procedure may have destroyed its own window during WM_CREATE.
    if (!r) return 0;
    if (!r->message_only && (r->parent == 0 || !(r->style & WS_CHILD)) && detail::x11_active()) {
      // Properties set during the creation messages had no X11 window to go to, so they are handed
      // over together here.
      std::vector<std::pair<std::wstring, intptr_t>> props(r->props.begin(), r->props.end());
      r->xid = detail::x11_create(h, r->screen.left, r->screen.top, width, height, r->title, r->class_name, props);
    }
    if (r->style & WS_VISIBLE) {
      add_update_locked(*r, nullptr, true);
      if (r->xid) detail::x11_show(r->xid, true);
    }
  }
  // Width in the low word and height in the high word: 800 x 600 gives 0x02580320.
  call_proc(h, WM_SIZE, SIZE_RESTORED, intptr_t((uint32_t(height) << 16) | (uint32_t(width) & 0xFFFF)));
  return h;
}

// Only the thread that created the window may destroy it; other callers get false. The procedure
// still finds a complete window during both messages, and the record is cleared afterwards.
bool destroy_window(hwnd w) {
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r || r->thread != current_thread_id()) return false;
  }
  hwnd expected = w;
  // Gives up focus and capture only if this window holds them. A failed exchange writes the
  // current holder into expected, so expected must be set again before the second one.
  g_focus.compare_exchange_strong(expected, 0);
  expected = w;
  g_capture.compare_exchange_strong(expected, 0);
  call_proc(w, WM_DESTROY, 0, 0);
  call_proc(w, WM_NCDESTROY, 0, 0);
  unsigned long xid = 0;
  bool was_published = false;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    // A procedure may call destroy_window again from within WM_DESTROY. The inner call has then
    // cleared the record, and this one has nothing left to do.
    if (!r) return true;
    xid = r->xid;
    auto& q = queue_locked(r->thread);
    // Drops posted messages for the dead handle. Sent calls stay queued and are answered with 0 by
    // call_proc.
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [w](const msg& m) { return m.window == w; }),
                   q.posted.end());
    const uint32_t slot = r->slot;
    const uint32_t gen = r->generation;
    was_published = r->published;
    if (was_published) st().published.erase(w);
    *r = window_rec{};
    // The generation must outlive the reset: the next window in this slot counts up from it, which
    // is what makes old handles fail.
    r->generation = gen;
    st().free_slots.push_back(slot);
  }
  // Done after unlocking, from copies taken before the record was reset.
  if (was_published) detail::xproc_unpublish(w);
  if (xid) detail::x11_destroy(xid);
  return true;
}

intptr_t def_window_proc(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_SETICON:
    case WM_GETICON: {
      // The value indexes a two-element array, so anything else is turned away first. Both
      // messages return the icon stored before the call.
      if (wparam != ICON_SMALL && wparam != ICON_BIG) return 0;
      std::lock_guard<std::mutex> lk(st().mu);
      window_rec* r = find_locked(w);
      if (!r) return 0;
      intptr_t old = r->icons[wparam];
      if (message == WM_SETICON) r->icons[wparam] = lparam;
      return old;
    }
    case WM_PAINT: {
      paint_struct ps;
      begin_paint(w, &ps);
      end_paint(w, &ps);
      return 0;
    }
    case WM_CLOSE:
      destroy_window(w);
      return 0;
    case WM_SETCURSOR: {
      // Returns 1 only if the class has a cursor, telling the sender that the cursor was set.
      const hcursor c = get_class_cursor(w);
      if (!c) return 0;
      set_cursor(c);
      return 1;
    }
    default:
      return 0;
  }
}

hcursor get_class_cursor(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r ? r->class_cursor : nullptr;
}

// 0 can be a stored value, a missing window or an unknown index; the caller cannot tell these
// apart.
intptr_t get_window_long_ptr(hwnd w, int index) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<intptr_t>(r->style);
    case GWL_EXSTYLE:
      return static_cast<intptr_t>(r->ex_style);
    case GWLP_USERDATA:
      return r->user_data;
    case GWLP_ID:
      return r->id;
    case GWL_WNDPROC:
      return reinterpret_cast<intptr_t>(r->proc);
    default:
      return 0;
  }
}

intptr_t set_window_long_ptr(hwnd w, int index, intptr_t value) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_STYLE:
      old = r->style;
      // Stores the bits and nothing more. show_window and enable_window are the functions that
      // also send messages, and show_window updates the X11 window.
      r->style = static_cast<uint32_t>(value);
      break;
    case GWL_EXSTYLE:
      old = r->ex_style;
      r->ex_style = static_cast<uint32_t>(value);
      break;
    case GWLP_USERDATA:
      old = r->user_data;
      r->user_data = value;
      break;
    case GWLP_ID:
      old = r->id;
      r->id = value;
      break;
    case GWL_WNDPROC:
      // A null procedure is refused, since call_proc would then silently drop every message. The
      // old pointer is returned so that a replacement can pass messages on to it.
      if (!value) return 0;
      old = reinterpret_cast<intptr_t>(r->proc);
      r->proc = reinterpret_cast<wndproc>(value);
      break;
    default:
      break;
  }
  return old;
}

bool get_client_rect(hwnd w, rect* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r || !out) return false;
  *out = rect{0, 0, r->screen.right - r->screen.left, r->screen.bottom - r->screen.top};
  return true;
}

// Handle 0 stands for the screen. From a window at (100, 50) to the screen the offset is (100,
// 50), each point grows by it, and the result is 0x00320064 with dy in the high word. A result of
// 0 means either no offset or an unknown window. With null points only the offset is worked out.
int32_t map_window_points(hwnd from, hwnd to, point* points, uint32_t count) {
  std::lock_guard<std::mutex> lk(st().mu);
  int32_t fx = 0, fy = 0, tx = 0, ty = 0;
  if (from) {
    window_rec* r = find_locked(from);
    if (!r) return 0;
    fx = r->screen.left;
    fy = r->screen.top;
  }
  if (to) {
    window_rec* r = find_locked(to);
    if (!r) return 0;
    tx = r->screen.left;
    ty = r->screen.top;
  }
  const int32_t dx = fx - tx, dy = fy - ty;
  for (uint32_t i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int32_t>((uint32_t(uint16_t(dy)) << 16) | uint16_t(dx));
}

// Returns whether the window was visible before. The style changes under the lock; the X11 call
// and the message follow outside it, because send_notify_message takes the lock itself and may run
// the procedure at once.
bool show_window(hwnd w, int command) {
  unsigned long xid = 0;
  bool was = false, now = false;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r) return false;
    was = (r->style & WS_VISIBLE) != 0;
    if (r->message_only) return was;
    now = command != SW_HIDE;
    if (now)
      r->style |= WS_VISIBLE;
    else
      r->style &= ~WS_VISIBLE;
    // Only a change from hidden to shown asks for a full paint; showing a visible window again
    // does not.
    if (now && !was) add_update_locked(*r, nullptr, true);
    xid = r->xid;
  }
  if (xid && was != now) detail::x11_show(xid, now);
  // WM_SHOWWINDOW when the visibility changes, on the window's own thread.
  if (was != now) send_notify_message(w, WM_SHOWWINDOW, now ? 1 : 0, 0);
  return was;
}

// For a child x and y count from its parent's client area, for other windows from the screen.
// Moving without resizing keeps the surface and, unless repaint is set, the update region.
bool move_window(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  bool resized = false;
  unsigned long xid = 0;
  width = std::max(width, 0);
  height = std::max(height, 0);
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r) return false;
    int32_t ox = 0, oy = 0;
    if (window_rec* p = (r->parent && (r->style & WS_CHILD)) ? find_locked(r->parent) : nullptr) {
      ox = p->screen.left;
      oy = p->screen.top;
    }
    resized = width != r->screen.right - r->screen.left || height != r->screen.bottom - r->screen.top;
    r->screen = rect{ox + x, oy + y, ox + x + width, oy + y + height};
    if (resized && r->surface) {
      // Builds a new surface instead of resizing the old one, since others may hold a share of it
      // and read its size and pixels under another mutex. The old picture is not copied over.
      auto s = std::make_shared<detail::surface_buf>();
      s->width = width;
      s->height = height;
      s->pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
      r->surface = s;
    }
    if (repaint || resized) {
      // The old rectangles were clipped to the old size, so they are replaced by the whole new
      // client area.
      r->update.clear();
      add_update_locked(*r, nullptr, true);
    }
    xid = r->xid;
  }
  if (xid) detail::x11_resize(xid, x, y, width, height);
  if (resized)
    call_proc(w, WM_SIZE, SIZE_RESTORED, intptr_t((uint32_t(height) << 16) | (uint32_t(width) & 0xFFFF)));
  return true;
}

bool invalidate_rect(hwnd w, const rect* r, bool erase) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* rec = find_locked(w);
  if (!rec || rec->message_only) return false;
  add_update_locked(*rec, r, erase);
  return true;
}

bool validate_rect(hwnd w, const rect* r) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* rec = find_locked(w);
  if (!rec) return false;
  // No rectangle validates everything and drops the erase request. A partial validation below
  // leaves that request standing even if nothing remains of the region.
  if (!r) {
    rec->update.clear();
    rec->erase = false;
    return true;
  }
  std::vector<rect> left = detail::subtract(rec->update, *r);
  rec->update = std::move(left);
  return true;
}

// Gives the box around the whole update region, which may cover area that needs no painting. The
// result is false when the region is empty.
bool get_update_rect(hwnd w, rect* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* rec = find_locked(w);
  if (!rec) return false;
  region rg{rec->update};
  rect box;
  const int type = region_box(&rg, &box);
  if (out) *out = box;
  return type != kNullRegion && type != kRegionError;
}

// Paints now by calling the procedure directly, ahead of anything queued. An empty update region
// counts as success and sends nothing.
bool update_window(hwnd w) {
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* rec = find_locked(w);
    if (!rec) return false;
    if (rec->update.empty()) return true;
  }
  call_proc(w, WM_PAINT, 0, 0);
  return true;
}

namespace {

// The heart of the message loop. Each round pumps X11, runs sent calls, looks for a message and,
// if wait is set, sleeps until the queue changes or a timer falls due, then starts over. The lock
// is held from the last look to the sleep, so no wake falls between them.
bool fetch(msg* m, hwnd filter, uint32_t min, uint32_t max, bool remove, bool wait) {
  const uint32_t self = current_thread_id();
  std::unique_lock<std::mutex> lk(st().mu);
  auto q = st().queues[self];
  if (!q) q = st().queues[self] = std::make_shared<thread_queue>();
  for (;;) {
    if (detail::x11_active()) {
      // The pump runs without the lock, because functions it may need, such as queue_remote_post
      // or route_pointer, take it themselves.
      lk.unlock();
      detail::x11_pump();
      lk.lock();
    }
    // Renewed in every round; queue_remote_send judges by it whether this thread has stopped
    // responding.
    q->last_pump_us = plat::clock::monotonic_us();
    run_sent_locked(lk, *q);
    uint64_t next_due = UINT64_MAX;
    if (next_locked(*q, self, m, filter, min, max, remove, &next_due)) return true;
    if (!has_work_locked(*q, self)) unsignal_locked(*q);
    if (!wait) return false;
    const uint64_t seen = q->wake_count;
    ++q->waiting;
    // Lowers the count at the end of each round, on every continue, so the count is above 0 only
    // while this thread sleeps or is about to.
    struct waiting_scope {
      thread_queue& q;
      ~waiting_scope() { --q.waiting; }
    } waiting{*q};
    if (detail::x11_active()) {
      // X events arrive on the display connection, not through the queue: look again soon.
      q->cv.wait_for(lk, std::chrono::milliseconds(10), [&] { return q->wake_count != seen; });
      continue;
    }
    if (next_due == UINT64_MAX) {
      q->cv.wait(lk, [&] { return q->wake_count != seen; });
      continue;
    }
    if (plat::clock::is_fake()) {
      // The fake clock moves only when the test advances it: re-check after every change.
      lk.unlock();
      {
        plat::clock::change_watch watch([q] {
          std::lock_guard<std::mutex> g(st().mu);
          ++q->wake_count;
          q->cv.notify_all();
        });
        std::unique_lock<std::mutex> lk2(st().mu);
        q->cv.wait(lk2, [&] { return q->wake_count != seen || plat::clock::monotonic_us() >= next_due; });
      }
      lk.lock();
      continue;
    }
    const uint64_t now = plat::clock::monotonic_us();
    // Sleeps for exactly the time left until the nearest timer. A timer that fell due meanwhile
    // skips the sleep and is found in the next round.
    if (next_due > now)
      q->cv.wait_for(lk, std::chrono::microseconds(next_due - now), [&] { return q->wake_count != seen; });
  }
}

}  // namespace

// Blocks until a message arrives. Returns 0 for WM_QUIT, -1 for a null m and 1 otherwise, so a
// loop must test for > 0, not merely for non-zero.
int get_message(msg* m, hwnd filter, uint32_t min, uint32_t max) {
  if (!m) return -1;
  fetch(m, filter, min, max, true, true);
  t_message_time = m->time;
  t_message_pos = m->pt;
  return m->message == WM_QUIT ? 0 : 1;
}

// Does not block, yet still runs calls sent by other threads even when it returns false. A null m
// only asks whether a message is there.
bool peek_message(msg* m, hwnd filter, uint32_t min, uint32_t max, uint32_t remove) {
  msg tmp;
  msg* out = m ? m : &tmp;
  if (!fetch(out, filter, min, max, (remove & PM_REMOVE) != 0, false)) return false;
  t_message_time = out->time;
  t_message_pos = out->pt;
  return true;
}

uint32_t get_message_time() { return t_message_time; }

// y in the high word and x in the low word, each cut to 16 bits: x = -5 appears as 0xFFFB, so
// callers must read the words as signed.
uint32_t get_message_pos() {
  return (uint32_t(uint16_t(t_message_pos.y)) << 16) | uint16_t(t_message_pos.x);
}

// Thread messages have no window and are dropped here; a loop that uses them must handle them
// before dispatching.
intptr_t dispatch_message(const msg* m) {
  if (!m || m->window == 0) return 0;
  return call_proc(m->window, m->message, m->wparam, m->lparam);
}

// Makes no character messages from key messages and leaves the message as it is.
bool translate_message(const msg*) { return false; }

// Takes one of three ways. A window of this thread is called directly, one of another thread gets
// a queued call whose answer is awaited, and one of another process goes through remote_send. A
// result of 0 may also mean that the call could not be delivered.
intptr_t send_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const uint32_t self = current_thread_id();
  std::shared_ptr<sent_call> call;
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) {
    lk.unlock();
    intptr_t result = 0;
    if (w >= detail::kPublishedBase &&
        detail::remote_send(w, message, wparam, lparam, 0, detail::default_send_timeout_ms(), &result))
      return result;
    return 0;
  }
  if (r->thread == self) {
    lk.unlock();
    return call_proc(w, message, wparam, lparam);
  }
  call = std::make_shared<sent_call>();
  call->m = msg{w, message, wparam, lparam, now_ms()};
  auto& q = queue_locked(r->thread);
  q.sent.push_back(call);
  signal_locked(q);
  auto own = st().queues[self];
  if (!own) own = st().queues[self] = std::make_shared<thread_queue>();
  // While waiting, answer calls sent to this thread so two threads sending to each other go on.
  for (;;) {
    run_sent_locked(lk, *own);
    if (call->done) return call->result;
    // A window destroyed meanwhile answers 0 (its thread may never pump again).
    if (!find_locked(w)) return 0;
    // The wait is limited because two events do not notify this variable: a call arriving for this
    // thread signals only its queue, and a destroyed window signals nobody. Both are therefore
    // noticed within about 50 ms.
    st().sent_cv.wait_for(lk, std::chrono::milliseconds(50));
  }
}

bool send_notify_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_COPYDATA) {  // its data would not outlive the call
    detail::set_last_error(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) {
    lk.unlock();
    if (w >= detail::kPublishedBase) return detail::remote_post(w, message, wparam, lparam);
    detail::set_last_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // On the window's own thread the message is handled before this returns, so the caller must not
  // hold locks that the procedure needs.
  if (r->thread == current_thread_id()) {
    lk.unlock();
    call_proc(w, message, wparam, lparam);
    return true;
  }
  // Queued as a sent message (ahead of posted ones), and nobody waits for its answer.
  auto call = std::make_shared<sent_call>();
  call->m = msg{w, message, wparam, lparam, now_ms()};
  auto& q = queue_locked(r->thread);
  q.sent.push_back(call);
  signal_locked(q);
  return true;
}

int broadcast_display_change(uint32_t bits_per_pixel, int32_t width, int32_t height) {
  // Width in the low word, height in the high word: 1920 x 1080 gives 0x04380780.
  const intptr_t lparam = intptr_t((uint32_t(width) & 0xFFFFu) | ((uint32_t(height) & 0xFFFFu) << 16));
  int sent = 0;
  for (hwnd w : detail::local_top_level())
    if (send_notify_message(w, WM_DISPLAYCHANGE, bits_per_pixel, lparam)) ++sent;
  return sent;
}

// Before the X11 window exists xid is 0 and the value is only stored; create_window_ex hands it
// over later.
bool set_prop(hwnd w, const std::wstring& name, intptr_t value) {
  unsigned long xid = 0;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r || name.empty()) return false;
    r->props[name] = value;
    xid = r->xid;
  }
  if (xid) detail::x11_set_prop(xid, name, value, false);
  return true;
}

// Changes the stored title directly; the window's procedure gets no message about it.
bool set_window_text(hwnd w, const std::wstring& text) {
  unsigned long xid = 0;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r) return false;
    r->title = text;
    xid = r->xid;
  }
  if (xid) detail::x11_set_title(xid, text);
  return true;
}

bool get_window_text_w(hwnd w, std::wstring* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r || !out) return false;
  *out = r->title;
  return true;
}

// 0 stands for a missing window, a missing property or a stored 0.
intptr_t get_prop(hwnd w, const std::wstring& name) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return 0;
  auto it = r->props.find(name);
  return it == r->props.end() ? 0 : it->second;
}

intptr_t remove_prop(hwnd w, const std::wstring& name) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return 0;
  auto it = r->props.find(name);
  if (it == r->props.end()) return 0;
  const intptr_t v = it->second;
  r->props.erase(it);
  if (r->xid) detail::x11_set_prop(r->xid, name, 0, true);  // the server lock nests inside this one
  return v;
}

// Returns as soon as the message is queued; true does not mean that it was handled. The window may
// be destroyed first, and the message is then removed with it.
bool post_message(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_COPYDATA) {  // a pointer cannot wait in a queue
    detail::set_last_error(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) {
    lk.unlock();
    if (w >= detail::kPublishedBase) return detail::remote_post(w, message, wparam, lparam);
    detail::set_last_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto& q = queue_locked(r->thread);
  q.posted.push_back(make_msg(w, message, wparam, lparam));
  signal_locked(q);
  return true;
}

bool post_thread_message(uint32_t thread, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_COPYDATA) {
    detail::set_last_error(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  std::lock_guard<std::mutex> lk(st().mu);
  auto it = st().queues.find(thread);
  // A thread has a queue once it has created a window, looked for messages or asked for its queue
  // descriptor. Until then posting to it fails, so a new worker must do one of these before others
  // post to it.
  if (thread == 0 || it == st().queues.end() || !it->second) {
    detail::set_last_error(ERROR_INVALID_THREAD_ID);
    return false;
  }
  it->second->posted.push_back(make_msg(0, message, wparam, lparam));
  signal_locked(*it->second);
  return true;
}

// Acts on the calling thread only. A second call before WM_QUIT is taken replaces the exit code.
void post_quit_message(int exit_code) {
  std::lock_guard<std::mutex> lk(st().mu);
  auto& q = queue_locked(current_thread_id());
  q.quit = true;
  q.quit_code = exit_code;
  signal_locked(q);
}

// Only the window's own thread may set a timer. An id already in use is restarted with the new
// interval instead of being added twice. The result is non-zero on success even for id 0, because
// 0 means failure.
uintptr_t set_timer(hwnd w, uintptr_t id, uint32_t ms) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r || r->thread != current_thread_id()) return 0;
  // A request for 5 ms becomes 10 ms and is first due 10000 microseconds from now.
  ms = std::max<uint32_t>(ms, 10);  // USER_TIMER_MINIMUM
  const uint64_t due = plat::clock::monotonic_us() + uint64_t(ms) * 1000;
  for (auto& t : r->timers) {
    if (t.id == id) {
      t.interval_ms = ms;
      t.due_us = due;
      return id ? id : 1;
    }
  }
  r->timers.push_back(timer_rec{id, ms, due});
  wake_locked(r->thread);
  return id ? id : 1;
}

// A timer's message is made only when the queue is read, so a removed timer leaves no WM_TIMER
// waiting behind it.
bool kill_timer(hwnd w, uintptr_t id) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return false;
  auto it = std::find_if(r->timers.begin(), r->timers.end(), [id](const timer_rec& t) { return t.id == id; });
  if (it == r->timers.end()) return false;
  r->timers.erase(it);
  return true;
}

// ---- queries of the window seam ----

bool is_window(hwnd w) {
  {
    std::lock_guard<std::mutex> lk(st().mu);
    if (find_locked(w)) return true;
  }
  return w >= detail::kPublishedBase && detail::remote_is_window(w);
}

namespace {

// Characters outside ASCII become '?', one for each wchar_t.
std::string ascii_of(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

}  // namespace

// Clears out first, so a failed call leaves an empty string and not an old name. Windows of other
// processes are asked without the lock.
bool class_name(hwnd w, std::string* out) {
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (out) out->clear();
  if (!r) {
    lk.unlock();
    std::wstring cls;
    if (w < detail::kPublishedBase || !detail::remote_info(w, nullptr, nullptr, &cls, nullptr)) return false;
    if (out) *out = ascii_of(cls);
    return true;
  }
  if (out)
    for (wchar_t c : r->class_name) out->push_back(c < 0x80 ? char(c) : '?');
  return true;
}

bool window_text(hwnd w, std::string* out) {
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (out) out->clear();
  if (!r) {
    lk.unlock();
    std::wstring title;
    if (w < detail::kPublishedBase || !detail::remote_info(w, nullptr, nullptr, nullptr, &title)) return false;
    if (out) *out = ascii_of(title);
    return true;
  }
  if (out)
    for (wchar_t c : r->title) out->push_back(c < 0x80 ? char(c) : '?');
  return true;
}

// Knows this process's windows only; for other handles it returns false and leaves out as it was.
bool window_rect(hwnd w, rect* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return false;
  if (out) *out = r->screen;
  return true;
}

bool is_visible(hwnd w) {
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) {
    lk.unlock();
    uint32_t remote = 0;
    return w >= detail::kPublishedBase && detail::remote_style(w, &remote) && (remote & WS_VISIBLE);
  }
  if (!(r->style & WS_VISIBLE)) return false;
  // Only a child's parents hide it; an owned popup (the parent of a popup is its owner) shows
  // by itself, as on Windows.
  for (window_rec* c = r; c->style & WS_CHILD;) {
    window_rec* p = c->parent ? find_locked(c->parent) : nullptr;
    if (!p) break;
    if (!(p->style & WS_VISIBLE)) return false;
    c = p;
  }
  return true;
}

bool is_iconic(hwnd) { return false; }

// These three answer 0 for a handle that is not a window of this process.
uint32_t style(hwnd w) { return static_cast<uint32_t>(get_window_long_ptr(w, GWL_STYLE)); }
uint32_t ex_style(hwnd w) { return static_cast<uint32_t>(get_window_long_ptr(w, GWL_EXSTYLE)); }
uint32_t class_style(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r ? r->class_style : 0;
}

uint32_t window_thread_process_id(hwnd w, uint32_t* pid) {
  std::unique_lock<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) {
    lk.unlock();
    uint32_t p = 0, t = 0;
    // A failed query may have filled in one of the two, so both are set back to 0.
    if (w < detail::kPublishedBase || !detail::remote_info(w, &p, &t, nullptr, nullptr)) p = t = 0;
    if (pid) *pid = p;
    return t;
  }
  if (pid) *pid = plat::thread::current_process_id();
  return r->thread;
}

// Climbs through parents and owners alike, so a button in a popup leads to the popup's owner. A
// parent that has gone ends the walk at the last window found.
hwnd root_owner(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  if (!r) return 0;
  while (r->parent) {
    window_rec* p = find_locked(r->parent);
    if (!p) break;
    r = p;
  }
  return r->handle;
}

// For an owned popup this is its owner, since both are kept in the same field.
hwnd get_parent(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r && !r->message_only ? r->parent : 0;
}

// Returns the previous holder. A handle that is not a window, 0 included, changes nothing;
// release_capture is the way to let go.
hwnd set_capture(hwnd w) {
  if (!is_window(w)) return g_capture.load();
  return g_capture.exchange(w);
}

bool release_capture() {
  g_capture.store(0);
  return true;
}

hwnd get_capture() {
  const hwnd w = g_capture.load();
  return is_window(w) ? w : 0;
}

// ---- focus, enabling, the pointer and input routing ----

namespace {

// Climbs while the window is a child and fails at the first hidden one. The visibility of a
// popup's owner does not count.
bool shown_locked(const window_rec* r) {
  while (r) {
    if (!(r->style & WS_VISIBLE)) return false;
    if (!r->parent || !(r->style & WS_CHILD)) return true;
    r = find_locked(r->parent);
  }
  return false;
}

// The right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10, so
// neighbouring windows never both claim a point.
bool contains(const rect& r, point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible window at p from r down; a disabled child stops the search at its parent.
window_rec* descend_locked(window_rec* r, point p) {
  for (;;) {
    window_rec* next = nullptr;
    for (auto& c : st().slots) {
      if (!c.alive || c.message_only || c.parent != r->handle || !(c.style & WS_CHILD) || !(c.style & WS_VISIBLE) ||
          !contains(c.screen, p))
        continue;
      next = &c;  // later windows lie above earlier ones
    }
    if (!next || (next->style & WS_DISABLED)) return r;
    r = next;
  }
}

}  // namespace

// Searches direct children in slot order, starting behind after, so passing each result back in
// lists them one by one. An after that is not among the children ends in 0.
hwnd find_child_window(hwnd parent, hwnd after, const wchar_t* class_name, const wchar_t* title) {
  std::lock_guard<std::mutex> lk(st().mu);
  bool passed = after == 0;
  for (auto& r : st().slots) {
    if (!r.alive || r.message_only || r.parent != parent || !(r.style & WS_CHILD)) continue;
    if (!passed) {
      passed = r.handle == after;
      continue;
    }
    // Compares the class records and not the names, which makes the match ignore case. An
    // unregistered name gives null and so matches no window of a registered class.
    if (class_name && find_class_locked(class_name) != find_class_locked(r.class_name)) continue;
    if (title && r.title != title) continue;
    return r.handle;
  }
  return 0;
}

// Returns the previous holder, or 0 if w is missing, message-only or disabled; 0 as w drops the
// focus. The new holder is stored before either message goes out, so get_focus already answers
// with it inside WM_KILLFOCUS.
hwnd set_focus(hwnd w) {
  if (w != 0) {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r || r->message_only || (r->style & WS_DISABLED)) return 0;
  }
  const hwnd old = g_focus.exchange(w);
  if (old == w) return old;
  // Like SendNotifyMessageW: a window of another thread hears of it when its thread takes its
  // messages, so a caller that holds its own locks never waits for that thread.
  if (old != 0 && is_window(old)) send_notify_message(old, WM_KILLFOCUS, w, 0);
  if (w != 0) send_notify_message(w, WM_SETFOCUS, old, 0);
  return old;
}

hwnd get_focus() {
  const hwnd w = g_focus.load();
  return is_window(w) ? w : 0;
}

bool enable_window(hwnd w, bool enable) {
  bool was_disabled;
  {
    std::lock_guard<std::mutex> lk(st().mu);
    window_rec* r = find_locked(w);
    if (!r) return false;
    was_disabled = (r->style & WS_DISABLED) != 0;
    if (enable)
      r->style &= ~WS_DISABLED;
    else
      r->style |= WS_DISABLED;
  }
  // The two flags have opposite senses, so equality means a change: disabled and now enabled, or
  // enabled and now disabled. In the other cases no message is sent.
  if (was_disabled == enable) {
    hwnd expected = w;
    if (!enable && g_focus.compare_exchange_strong(expected, 0)) send_notify_message(w, WM_KILLFOCUS, 0, 0);
    send_notify_message(w, WM_ENABLE, enable ? 1 : 0, 0);
  }
  return was_disabled;
}

bool is_window_enabled(hwnd w) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* r = find_locked(w);
  return r && !(r->style & WS_DISABLED);
}

// Asks the X server when it can answer and remembers the position for later messages. Otherwise
// the last known position is given.
bool get_cursor_pos(point* out) {
  if (!out) return false;
  int32_t x = 0, y = 0;
  if (detail::x11_pointer(&x, &y)) {
    set_pointer(x, y);
    *out = point{x, y};
    return true;
  }
  *out = pointer_now();
  return true;
}

bool set_cursor_pos(int32_t x, int32_t y) {
  set_pointer(x, y);
  detail::x11_warp(x, y);
  return true;
}

// Finds the last shown top-level window or popup in slot order that holds the point, then goes
// down into its children. A disabled child yields its parent; a disabled top-level window yields
// 0.
hwnd window_from_point(point p) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* top = nullptr;
  for (auto& r : st().slots) {
    if (!r.alive || r.message_only || (r.parent && (r.style & WS_CHILD)) || !shown_locked(&r) ||
        !contains(r.screen, p))
      continue;
    top = &r;
  }
  if (!top) return 0;
  window_rec* hit = descend_locked(top, p);
  return (hit->style & WS_DISABLED) ? 0 : hit->handle;
}

namespace detail {

// Chooses the window for a pointer event that arrived at top, and converts x and y to its client
// area. With top at (100, 100), the point (30, 40) is (130, 140) on the screen, and a child at
// (120, 130) gets (10, 10). A captured window receives everything, so its coordinates may be
// negative or beyond its size.
hwnd route_pointer(hwnd top, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
  std::lock_guard<std::mutex> lk(st().mu);
  window_rec* t = find_locked(top);
  if (!t) return 0;
  const point p{t->screen.left + x, t->screen.top + y};
  set_pointer(p.x, p.y);
  window_rec* target = find_locked(g_capture.load());
  if (!target) target = descend_locked(t, p);
  *cx = p.x - target->screen.left;
  *cy = p.y - target->screen.top;
  return target->handle;
}

// Keys that arrive at top go to the focus window if that is top itself or a child below it at any
// depth; otherwise to top. The climb stops at a window that is not a child, so focus in an owned
// popup does not draw its owner's keys.
hwnd route_key(hwnd top) {
  std::lock_guard<std::mutex> lk(st().mu);
  for (window_rec* r = find_locked(g_focus.load()); r; r = r->parent ? find_locked(r->parent) : nullptr) {
    if (r->handle == top) return g_focus.load();
    if (!(r->style & WS_CHILD)) break;
  }
  return top;
}

}  // namespace detail

// Returns whether the window exists, where show_window returns its earlier visibility.
bool show_window_async(hwnd w, int command) {
  if (!is_window(w)) return false;
  show_window(w, command);
  return true;
}

// No stacking order or foreground window is recorded: both functions only say whether the handle
// names a window.
bool set_window_pos_top(hwnd w) { return is_window(w); }
bool set_foreground_window(hwnd w) { return is_window(w); }

// ---- monitors ----

hmonitor monitor_from_rect(const rect& r, uint32_t flags) {
  std::lock_guard<std::mutex> lk(st().mu);
  const auto& mons = st().monitors;
  hmonitor best = 0;
  int64_t best_area = 0;
  for (size_t i = 0; i < mons.size(); ++i) {
    const rect x = detail::intersect(mons[i].monitor, r);
    // Widened to 64 bits before multiplying, since the area of large rectangles can exceed 32
    // bits.
    const int64_t area = x.empty() ? 0 : int64_t(x.right - x.left) * (x.bottom - x.top);
    if (area > best_area) {
      best_area = area;
      best = i + 1;
    }
  }
  if (best) return best;
  if (flags == MONITOR_DEFAULTTONULL) return 0;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    int64_t best_d = INT64_MAX;
    for (size_t i = 0; i < mons.size(); ++i) {
      const rect& m = mons[i].monitor;
      // Adds 1 because right edges are exclusive, so a rectangle that merely touches is at
      // distance 1 and not 0. For a monitor from 0 to 1920 and a rectangle starting at 2000, dx is
      // 81. The squares are compared, which saves the root.
      const int64_t dx = r.right <= m.left ? m.left - r.right + 1 : r.left >= m.right ? r.left - m.right + 1 : 0;
      const int64_t dy = r.bottom <= m.top ? m.top - r.bottom + 1 : r.top >= m.bottom ? r.top - m.bottom + 1 : 0;
      if (dx * dx + dy * dy < best_d) {
        best_d = dx * dx + dy * dy;
        best = i + 1;
      }
    }
    if (best) return best;
  }
  for (size_t i = 0; i < mons.size(); ++i)
    if (mons[i].primary) return i + 1;
  return mons.empty() ? 0 : 1;
}

hmonitor monitor_from_window(hwnd w, uint32_t flags) {
  rect r;
  if (!window_rect(w, &r)) return flags == MONITOR_DEFAULTTONULL ? 0 : monitor_from_rect(rect{}, flags);
  // An empty rectangle overlaps nothing, so a window without area is treated as one pixel at its
  // top left corner.
  if (r.empty()) r.right = r.left + 1, r.bottom = r.top + 1;
  return monitor_from_rect(r, flags);
}

bool get_monitor_info(hmonitor m, monitor_info* out) {
  std::lock_guard<std::mutex> lk(st().mu);
  if (m == 0 || m > st().monitors.size() || !out) return false;
  *out = st().monitors[m - 1];
  return true;
}

// The screen size is that of the first primary monitor, 0 if there is none. Indexes not handled
// here also give 0.
int32_t get_system_metrics(int index) {
  std::lock_guard<std::mutex> lk(st().mu);
  const monitor_info* primary = nullptr;
  for (const auto& m : st().monitors)
    if (m.primary) {
      primary = &m;
      break;
    }
  switch (index) {
    case SM_CXSCREEN:
      return primary ? primary->monitor.right - primary->monitor.left : 0;
    case SM_CYSCREEN:
      return primary ? primary->monitor.bottom - primary->monitor.top : 0;
    case SM_REMOTESESSION:
      return st().remote ? 1 : 0;
    default:
      return 0;
  }
}

void set_monitors_for_testing(const std::vector<monitor_info>& monitors) {
  std::lock_guard<std::mutex> lk(st().mu);
  st().monitors = monitors;
}

void set_remote_session_for_testing(bool remote) {
  std::lock_guard<std::mutex> lk(st().mu);
  st().remote = remote;
}

// Takes the two locks one after the other, never together: window_surface has released the table's
// lock by the time the pixels are locked. The result is a copy, so later drawing does not change
// it. Fails for message-only windows, which have no surface.
bool window_pixels(hwnd w, std::vector<uint32_t>* out, int32_t* width, int32_t* height) {
  auto s = detail::window_surface(w);
  if (!s) return false;
  std::lock_guard<std::mutex> pixels(s->mu);
  if (out) *out = s->pixels;
  if (width) *width = s->width;
  if (height) *height = s->height;
  return true;
}

}  // namespace plat::win
