/*
 * Runs every open, attach, move, show and close of the video windows over one locked map from
 * identifier to window. The plain controller calls the table directly. The threaded one reserves
 * an identifier on the caller's thread and posts a thread message, which handle_thread_message
 * turns back into the same table call on the thread that owns the windows. An entry starts as a
 * reservation with a null window, is filled by add_window and is erased on removal, so look-ups
 * must tell these states apart. Thread messages are handled in posting order, and get_render
 * depends on that when it waits for a queued add.
 */
#include "skylent/app/windows/sk_video_window_controller.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Common/print_message.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"
#include "util/start.h"

namespace pw = plat::win;

#define CTL_LOG(fn, ...) print_message("..\\..\\app\\sk_video_window_controller", fn, 1, __VA_ARGS__)

namespace {

// The five int32 a request block carries: identifier, x, y, width, height.
struct request_block {
  int32_t id = 0;
  sk_window_rect rect;
};

// Static because it is read after the controller is gone; each destruction overwrites it, so it
// tells about the latest one only.
std::atomic<bool> g_last_detached{false};

}  // namespace

// ---- the table: the plain operations ----

int32_t sk_video_window_table::reserve(const sk_window_rect& r) {
  // The lock covers both the choice and the insertion, so two callers cannot be given the same
  // identifier.
  critical_section_guard g(lock);
  // There are 32767 usable identifiers; with all of them taken, the walk below would never end.
  if (windows.size() >= 32767) return 0;
  // The mask keeps the low 15 bits: 0x8005 becomes 5 and -1 becomes 32767, while 0x8000 becomes 0
  // and is drawn again.
  for (int attempt = 0;; ++attempt) {
    // Positive 15-bit identifiers; q_rand is not a secret and needs no seeding. A source that
    // keeps answering taken ones ends in a walk to the next free identifier.
    int32_t id = (id_source ? id_source() : tqn::q_rand()) & 0x7FFF;
    // Tries 0 to 63 only draw; from then on the draw is just the starting point. With 32767 taken
    // the walk goes on at 1, so it never stops at 0.
    if (attempt >= 64)
      while (id == 0 || windows.count(id)) id = id >= 32767 ? 1 : id + 1;
    if (id == 0 || windows.count(id)) continue;
    // Creates the entry with a null window, which is what marks it as a reservation.
    windows[id].rect = r;
    return id;
  }
}

void sk_video_window_table::release_reservation(int32_t id) {
  critical_section_guard g(lock);
  auto it = windows.find(id);
  // An entry that has a window is left alone, so a failed direct add on an identifier in use does
  // not drop the window already there.
  if (it != windows.end() && !it->second.window) windows.erase(it);
}

bool sk_video_window_table::add_window(int32_t* id, const sk_window_rect& r) {
  if (!window_rect_fits(r)) {
    CTL_LOG("sk_video_window_controller::add_window", "window size refused: %d, %d, %d, %d", r.x, r.y, r.width,
            r.height);
    // A threaded caller already holds this identifier; the vanished reservation is how
    // is_registered shows that the add failed.
    release_reservation(*id);
    return false;
  }
  std::unique_ptr<if_video_window> w = factory ? factory() : std::make_unique<sk_video_window>();
  const bool top = topmost.load();
  // Creation runs without the lock, so other threads can still query the table and see the
  // reservation meanwhile.
  if (!w || !w->create(r, top)) {
    // The window goes before its identifier is freed, so nobody can reserve the number while the
    // failed window still exists.
    w.reset();
    release_reservation(*id);
    return false;
  }
  CTL_LOG("sk_video_window_controller::add_window", "add video window: %d, %d, %d, %d, %d, %d", *id, top ? 1 : 0,
          r.x, r.y, r.width, r.height);
  // The render is made before the window enters the table, so no look-up finds a window that is
  // still without one.
  video_render* render = w->create_render();
  if (!render) {
    w.reset();
    release_reservation(*id);
    return false;
  }
  size_t count = 0;
  {
    critical_section_guard g(lock);
    auto it = windows.find(*id);
    if (it == windows.end() || it->second.window) {
      // Not reserved (a direct call): the next identifier that is free.
      while (windows.count(*id)) {
        CTL_LOG("sk_video_window_controller::add_window", "index exist: %d", *id);
        *id = *id >= 32767 ? 1 : *id + 1;
      }
      // An unknown identifier is inserted as given. A taken one has moved on: with 5 in use and 6
      // free, *id is now 6, and the caller reads the new number through the pointer.
      it = windows.emplace(*id, entry{}).first;
    }
    // From here has_window is true for the identifier and get_render can return its render.
    it->second.window = std::move(w);
    it->second.rect = r;
    count = 0;
    for (auto& [k, e] : windows)
      if (e.window) ++count;
  }
  CTL_LOG("sk_video_window_controller::add_window", "finish adding video window: %p, %d",
          static_cast<void*>(render), static_cast<int>(count));
  return true;
}

bool sk_video_window_table::remove_window(int32_t id) {
  CTL_LOG("sk_video_window_controller::remove_window", "remove video window: %d", id);
  // 0 is never reserved, so it can stand for all windows. The hook decides how: the plain
  // controller removes at once, the threaded one posts kMsgRemoveAll.
  if (id == 0) return remove_all_request ? remove_all_request() : remove_all();
  std::unique_ptr<if_video_window> w;
  {
    critical_section_guard g(lock);
    auto it = windows.find(id);
    // A reservation is refused and stays, because the add that will fill it is still under way.
    if (it == windows.end() || !it->second.window) return false;
    // Refers into the entry, so it must be logged before the erase below.
    const sk_window_rect& r = it->second.rect;
    CTL_LOG("sk_video_window_controller::remove_window", "remove window rect: %d, %d, %d, %d", r.x, r.y, r.width,
            r.height);
    // Taking the window out of the entry lets it outlive the erase and be closed without holding
    // the lock.
    w = std::move(it->second.window);
    windows.erase(it);
  }
  // Out of the table first, so another thread's get_render no longer finds the render.
  w->attach_render(false);
  // The order counts: the player lets go of the render first, then the render is destroyed, and
  // its window last.
  w->destroy_render();
  w->destroy();
  return true;
}

bool sk_video_window_table::remove_all() {
  std::vector<std::unique_ptr<if_video_window>> gone;
  {
    critical_section_guard g(lock);
    for (auto it = windows.begin(); it != windows.end();) {
      // Erasing a reservation would free its number for another caller before the queued add has
      // used it.
      if (!it->second.window) {  // a reservation whose request is still queued stays
        ++it;
        continue;
      }
      gone.push_back(std::move(it->second.window));
      // erase returns the next entry, since the current iterator is no longer valid.
      it = windows.erase(it);
    }
  }
  // Closing happens after the lock is released, in the same order as in remove_window.
  for (auto& w : gone) {
    w->attach_render(false);
    w->destroy_render();
    w->destroy();
  }
  return true;
}

bool sk_video_window_table::show_window(int32_t id, bool show) {
  CTL_LOG("sk_video_window_controller::show_window", "show window render: %d, %d", id, show ? 1 : 0);
  critical_section_guard g(lock);
  if (id == 0) {
    // With identifier 0, hiding reaches every window but showing only the attached ones. A single
    // identifier is shown whether attached or not.
    for (auto& [k, e] : windows) {
      if (!e.window) continue;
      if (!show)
        e.window->show(false);
      else if (e.window->is_attached())
        e.window->show(true);
    }
    return true;
  }
  auto it = windows.find(id);
  if (it == windows.end() || !it->second.window) return false;
  CTL_LOG("sk_video_window_controller::show_window", "show window render in rect: %d", show ? 1 : 0);
  it->second.window->show(show);
  return true;
}

bool sk_video_window_table::attach_render(int32_t id, bool attach) {
  critical_section_guard g(lock);
  auto it = windows.find(id);
  // An unknown identifier and a bare reservation both give null and are logged before being
  // refused.
  if_video_window* w = it == windows.end() ? nullptr : it->second.window.get();
  CTL_LOG("sk_video_window_controller::attach_render", "attach window render: %d, %d, %p, %p, %d", id,
          attach ? 1 : 0, static_cast<void*>(w), static_cast<void*>(w), static_cast<int>(windows.size()));
  if (!w) return false;
  const sk_window_rect& r = it->second.rect;
  CTL_LOG("sk_video_window_controller::attach_render", "attach window rect: %d, %d, %d, %d", r.x, r.y, r.width,
          r.height);
  return w->attach_render(attach);
}

bool sk_video_window_table::move_window(int32_t id, const sk_window_rect& r) {
  CTL_LOG("sk_video_window_controller::move_window", "move video window: %d, %d, %d, %d, %d", id, r.x, r.y, r.width,
          r.height);
  // Refused before anything changes, so the window and its recorded rectangle stay as they were.
  if (!window_rect_fits(r)) {
    CTL_LOG("sk_video_window_controller::move_window", "window size refused: %d", id);
    return false;
  }
  critical_section_guard g(lock);
  auto it = windows.find(id);
  // A move for a window that is not there counts as done, unlike show_window and attach_render,
  // which return false.
  if (it == windows.end() || !it->second.window) return true;
  CTL_LOG("sk_video_window_controller::move_window", "move window render in rect: %d", id);
  it->second.window->move(r);
  // Keeps the entry in step with the window; attach_render and remove_window log this rectangle.
  it->second.rect = r;
  return true;
}

// ---- the plain controller ----

sk_video_window_controller::sk_video_window_controller() : table_(std::make_shared<sk_video_window_table>()) {
  // The hook is stored inside the table, so capturing the shared pointer would make the table own
  // itself and never be freed. The raw pointer is valid as long as the hook exists.
  sk_video_window_table* t = table_.get();
  table_->remove_all_request = [t] { return t->remove_all(); };
}

sk_video_window_controller::~sk_video_window_controller() {
  // table_ is null when the threaded destructor had to leave its thread running; the windows then
  // belong to that thread.
  if (table_) table_->remove_all();
}

bool sk_video_window_controller::add_window(int32_t* id, const sk_window_rect& r) {
  return id && table_->add_window(id, r);
}

int32_t sk_video_window_controller::add_window(const sk_window_rect& r) {
  int32_t id = table_->reserve(r);
  if (id == 0) return 0;
  // On failure the table has already dropped the reservation, so returning 0 is enough.
  return table_->add_window(&id, r) ? id : 0;
}

bool sk_video_window_controller::remove_window(int32_t id) { return table_->remove_window(id); }
bool sk_video_window_controller::show_window(int32_t id, bool show) { return table_->show_window(id, show); }
bool sk_video_window_controller::attach_render(int32_t id, bool attach) { return table_->attach_render(id, attach); }
bool sk_video_window_controller::move_window(int32_t id, const sk_window_rect& r) {
  return table_->move_window(id, r);
}
bool sk_video_window_controller::remove_all() { return table_->remove_all(); }

video_render* sk_video_window_controller::get_render(int32_t id) {
  critical_section_guard g(table_->lock);
  auto it = table_->windows.find(id);
  if (it == table_->windows.end() || !it->second.window) return nullptr;
  // The window keeps ownership of the render; the pointer is good only until the window is
  // removed.
  return it->second.window->get_render();
}

void sk_video_window_controller::set_top(bool topmost) {
  {
    critical_section_guard g(table_->lock);
    for (auto& [k, e] : table_->windows)
      if (e.window) e.window->set_top(topmost);
  }
  // add_window reads this value when it creates a window, so later windows follow the same
  // setting.
  table_->topmost.store(topmost);
}

void sk_video_window_controller::set_id_source(std::function<int32_t()> source) {
  // reserve calls the source with this lock held.
  critical_section_guard g(table_->lock);
  table_->id_source = std::move(source);
}

void sk_video_window_controller::set_window_factory(window_factory factory) {
  // With an empty factory, add_window makes an sk_video_window.
  critical_section_guard g(table_->lock);
  table_->factory = std::move(factory);
}

size_t sk_video_window_controller::window_count() {
  critical_section_guard g(table_->lock);
  size_t n = 0;
  for (auto& [k, e] : table_->windows)
    if (e.window) ++n;
  return n;
}

bool sk_video_window_controller::has_window(int32_t id) {
  critical_section_guard g(table_->lock);
  auto it = table_->windows.find(id);
  return it != table_->windows.end() && it->second.window;
}

// True here while has_window is false means the window is still being made, the case get_render
// waits for.
bool sk_video_window_controller::is_registered(int32_t id) {
  critical_section_guard g(table_->lock);
  return table_->windows.count(id) != 0;
}

size_t sk_video_window_controller::registered_count() {
  critical_section_guard g(table_->lock);
  return table_->windows.size();
}

// ---- the threaded controller ----

namespace {

// A flush request's event, set and let go of.
void release_flush(uintptr_t wparam) {
  // Takes over the heap copy of the shared pointer that flush posted. The event outlives a waiter
  // that has timed out, because this copy keeps it alive.
  std::unique_ptr<std::shared_ptr<plat::sync::event>> done(reinterpret_cast<std::shared_ptr<plat::sync::event>*>(wparam));
  if (done && *done) (*done)->set();
}

// Handles the controller's thread messages over the table; false for every other message.
bool handle_thread_message(sk_video_window_table& t, const pw::msg& m) {
  switch (m.message) {
    case sk_video_window_controller_win::kMsgQuit:
      pw::post_quit_message(0);
      return true;
    case sk_video_window_controller_win::kMsgAdd:
    case sk_video_window_controller_win::kMsgMove: {
      // The block now belongs to this handler and is freed even if the table refuses the request.
      // The result is not sent back to the poster.
      std::unique_ptr<request_block> b(reinterpret_cast<request_block*>(m.wparam));
      if (b) {
        if (m.message == sk_video_window_controller_win::kMsgAdd)
          t.add_window(&b->id, b->rect);
        else
          t.move_window(b->id, b->rect);
      }
      return true;
    }
    case sk_video_window_controller_win::kMsgRemove:
      // Identifier 0 makes a second trip: the hook posts kMsgRemoveAll, which runs behind the
      // messages already queued.
      t.remove_window(static_cast<int32_t>(m.wparam));
      return true;
    case sk_video_window_controller_win::kMsgShow:
      t.show_window(static_cast<int32_t>(m.wparam), m.lparam != 0);
      return true;
    case sk_video_window_controller_win::kMsgRemoveAll:
      t.remove_all();
      return true;
    case sk_video_window_controller_win::kMsgAttach:
      t.attach_render(static_cast<int32_t>(m.wparam), m.lparam != 0);
      return true;
    case sk_video_window_controller_win::kMsgFlush:
      release_flush(m.wparam);
      return true;
    default:
      // Lets the message loop carry on with messages that are not requests, such as those of the
      // windows.
      return false;
  }
}

// Holds the table and not the controller, so it keeps working when the controller is gone before
// the thread.
class table_filter final : public CMessageFilter {
 public:
  explicit table_filter(std::shared_ptr<sk_video_window_table> t) : t_(std::move(t)) {}
  bool PreTranslateMessage(pw::msg* m) override { return m && handle_thread_message(*t_, *m); }

 private:
  std::shared_ptr<sk_video_window_table> t_;
};

}  // namespace

// The controller thread's record, shared by the controller and the thread itself.
struct sk_video_window_controller_win::thread_data {
  // Must be joined or detached before the record is freed, as destroying a joinable std::thread
  // terminates the process.
  std::thread thread;
  std::atomic<uint32_t> thread_id{0};
  std::string name = "video window controller thread";
  std::mutex mu;
  std::condition_variable cv;
  // This flag and ended are guarded by mu and announced through cv; thread_id is atomic because
  // posters read it without the mutex.
  bool queue_ready = false;
  bool ended = false;
  int exit_code = 0;
};

sk_video_window_controller_win::sk_video_window_controller_win() : thread_(std::make_shared<thread_data>()) {
  // The thread captures copies of these two pointers and never the controller itself, so it may
  // outlive the controller.
  auto rec = thread_;
  auto table = table_;
  rec->thread = std::thread([rec, table] {
    plat::thread::set_current_name("video window");
    pw::msg m;
    pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE);  // the queue exists from here on
    // Stored before queue_ready is set, so the constructor reads the real identifier once its wait
    // ends.
    rec->thread_id.store(pw::current_thread_id());
    {
      std::lock_guard<std::mutex> g(rec->mu);
      rec->queue_ready = true;
    }
    rec->cv.notify_all();
    CMessageLoop loop;
    table_filter filter(table);
    loop.AddMessageFilter(&filter);
    const int code = loop.Run();
    // Windows still open are detached from the player and freed here, on their own thread,
    // before anyone can deliver frames into their renders.
    int32_t open = 0;
    {
      critical_section_guard g(table->lock);
      for (const auto& [id, e] : table->windows)
        if (e.window) ++open;
    }
    // Called directly because the loop has ended and a posted kMsgRemoveAll would not be handled.
    // Reservations survive this and are released below.
    table->remove_all();
    CTL_LOG("sk_video_window_controller_win::thread", "video window controller thread end: %d windows freed", open);
    // Requests that came after the quit message: their blocks and reservations are let go.
    while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) {
      // Only thread messages carry a block or event in wparam; a window message with the same
      // number must not be cast to one.
      if (m.window != 0) continue;
      if (m.message == kMsgAdd || m.message == kMsgMove) {
        std::unique_ptr<request_block> b(reinterpret_cast<request_block*>(m.wparam));
        if (b && m.message == kMsgAdd) table->release_reservation(b->id);
      } else if (m.message == kMsgFlush) {
        // Wakes a caller waiting in flush, which would otherwise sit out its whole timeout.
        release_flush(m.wparam);
      }
    }
    std::lock_guard<std::mutex> g(rec->mu);
    rec->exit_code = code;
    rec->ended = true;
    rec->cv.notify_all();
  });
  // Requests made as soon as the controller exists must not fail for want of a queue.
  std::unique_lock<std::mutex> lk(rec->mu);
  // The predicate also covers a thread that was ready before this wait began.
  rec->cv.wait(lk, [&] { return rec->queue_ready; });
  lk.unlock();
  const uint32_t tid = rec->thread_id.load();
  // Replaces the direct removal set by the base constructor, so identifier 0 is handled on the
  // window thread too. Only the thread number is captured.
  table_->remove_all_request = [tid] { return pw::post_thread_message(tid, kMsgRemoveAll, 0, 0); };
}

sk_video_window_controller_win::~sk_video_window_controller_win() {
  auto rec = thread_;
  // Posted like any request, so those queued earlier are still carried out first.
  pw::post_thread_message(rec->thread_id.load(), kMsgQuit, 0, 0);
  bool ended = false;
  {
    std::unique_lock<std::mutex> lk(rec->mu);
    ended = rec->cv.wait_for(lk, std::chrono::milliseconds(stop_wait_ms_), [&] { return rec->ended; });
  }
  g_last_detached.store(!ended);
  if (ended) {
    // ended is the last thing the thread sets, so this join is short.
    rec->thread.join();
    return;  // the base destructor finds an empty table
  }
  // Never terminated: the thread keeps its record and the table (shared), which stay alive as
  // long as it runs; this object lets go of both.
  CTL_LOG("sk_video_window_controller_win::~sk_video_window_controller_win",
          "video window controller thread did not end: %u", rec->thread_id.load());
  rec->thread.detach();
  // Keeps the base destructor from closing windows on the wrong thread.
  table_.reset();
}

uint32_t sk_video_window_controller_win::thread_id() const { return thread_->thread_id.load(); }

bool sk_video_window_controller_win::last_thread_detached_for_testing() { return g_last_detached.load(); }

bool sk_video_window_controller_win::post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return pw::post_thread_message(thread_->thread_id.load(), message, wparam, lparam);
}

bool sk_video_window_controller_win::PreTranslateMessage(pw::msg* m) {
  return m && handle_thread_message(*table_, *m);
}

// Returns before the window exists: the reservation makes the number valid at once, and later
// requests for it queue up behind the add.
int32_t sk_video_window_controller_win::add_window(const sk_window_rect& r) {
  const int32_t id = table_->reserve(r);
  if (id == 0) return 0;
  CTL_LOG("sk_video_window_controller_win::add_window", "controller add win: %d, %d, %d, %d, %d", id, r.x, r.y,
          r.width, r.height);
  auto* b = new request_block{id, r};
  // Once posted, the block belongs to the controller thread and must not be touched here; only a
  // failed post leaves it to this method.
  if (!post(kMsgAdd, reinterpret_cast<uintptr_t>(b), 0)) {
    delete b;
    table_->release_reservation(id);
    return 0;
  }
  return id;
}

bool sk_video_window_controller_win::remove_window(int32_t id) {
  // True means queued, not removed. The cast through uint32_t avoids sign extension, and the
  // handler's cast restores the value.
  return post(kMsgRemove, static_cast<uintptr_t>(static_cast<uint32_t>(id)), 0);
}

bool sk_video_window_controller_win::show_window(int32_t id, bool show) {
  return post(kMsgShow, static_cast<uintptr_t>(static_cast<uint32_t>(id)), show ? 1 : 0);
}

bool sk_video_window_controller_win::attach_render(int32_t id, bool attach) {
  return post(kMsgAttach, static_cast<uintptr_t>(static_cast<uint32_t>(id)), attach ? 1 : 0);
}

bool sk_video_window_controller_win::move_window(int32_t id, const sk_window_rect& r) {
  auto* b = new request_block{id, r};
  if (!post(kMsgMove, reinterpret_cast<uintptr_t>(b), 0)) {
    delete b;
    return false;
  }
  return true;
}

bool sk_video_window_controller_win::remove_all() { return post(kMsgRemoveAll, 0, 0); }

bool sk_video_window_controller_win::flush(uint32_t wait_ms) {
  // Waiting here on the controller thread would block the very thread that has to set the event.
  if (pw::current_thread_id() == thread_id()) return true;
  auto done = std::make_shared<plat::sync::event>(true, false);
  // The message needs its own reference, since this call may time out and return before the thread
  // gets to it.
  auto* held = new std::shared_ptr<plat::sync::event>(done);
  if (!post(kMsgFlush, reinterpret_cast<uintptr_t>(held), 0)) {
    delete held;
    return false;
  }
  return done->wait(wait_ms) == plat::sync::wait_object_0;
}

video_render* sk_video_window_controller_win::get_render(int32_t id) {
  // If add_window just returned 7, then 7 is registered without a window, and the flush lands
  // behind its kMsgAdd. Unknown identifiers are not waited for.
  if (is_registered(id) && !has_window(id)) {
    const bool flushed = flush(kFlushWaitMs);
    CTL_LOG("sk_video_window_controller_win::get_render", "wait for video window: %d, %d", id, flushed ? 1 : 0);
  }
  // Still null if the add failed or the wait ran out.
  return sk_video_window_controller::get_render(id);
}
