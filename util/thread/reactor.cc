#include "util/thread/reactor.h"

#include <algorithm>

#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

// ---- io_repo_t ----

int io_repo_t::start() {
  bool expected = true;
  if (!not_running_.compare_exchange_strong(expected, false)) return rc::running;
  if (owner_->start() != rc::ok) {
    not_running_.store(true);
    return rc::failed;
  }
  return rc::ok;
}

void io_repo_t::run() {
  ref_auto_ptr<thread_wrapper_t> keep(owner_);
  owner_->attach();
  owner_->create_timer_queue();
  while (!not_running()) {
    int total = owner_->loop_pass();
    owner_->end_pass();
    if (not_running()) break;
    if (parked_flush_failed()) {
      plat::thread::yield();
      continue;
    }
    if (!wait_once(total < 100 ? owner_->wait_time() : 0)) break;
    owner_->end_pass();
  }
  end_of_loop();
  // May free the owner, and this reactor with it: nothing of this object is touched after.
}

bool io_repo_t::parked_flush_failed() {
  return owner_->has_parked_msg() && owner_->flush_parked_msg() != rc::ok;
}

void io_repo_t::end_of_loop() {
  owner_->end_pass();
  owner_->drop_timer_queue();
  thread_wrapper_t::thread_end_cleanup();
}

// ---- events_t ----

int events_t::register_io(io_handle_t h, uint8_t mask, io_t* handler) {
  if (entries_.size() >= kMaxHandles) return rc::no_room;
  entries_.push_back({h, mask, handler});
  handlers_.fetch_add(1, std::memory_order_acq_rel);
  return rc::ok;
}

int events_t::unregister_io(io_handle_t h) {
  if (h == kInvalidHandle || entries_.empty()) return rc::ok;
  auto it = std::find_if(entries_.begin(), entries_.end(), [h](const entry& e) { return e.handle == h; });
  if (it == entries_.end()) return rc::ok;
  entries_.erase(it);  // later entries keep their order
  handlers_.fetch_sub(1, std::memory_order_acq_rel);
  return rc::ok;
}

int events_t::set_mask(io_handle_t h, uint8_t mask) {
  for (auto& e : entries_) {
    if (e.handle == h) {
      e.mask = mask;
      return rc::ok;
    }
  }
  return rc::not_found;
}

void events_t::dispatch(size_t index) {
  if (index >= entries_.size() || index >= kMaxHandles || !entries_[index].handler) return;
  const entry e = entries_[index];
  if (e.mask & 0x1D) {
    e.handler->on_read(e.handle);
  } else if (e.mask & io_mask::write) {
    e.handler->on_write(e.handle);
  } else if (e.mask & io_mask::close) {
    e.handler->on_signal(e.handle);
  }
}

bool events_t::wait_once(uint32_t timeout_ms) {
  if (entries_.empty()) {
    stop_loop();
    return false;
  }
  plat::sync::waitable* objects[kMaxHandles] = {};
  const size_t n = std::min(entries_.size(), kMaxHandles);
  for (size_t i = 0; i < n; ++i) objects[i] = to_waitable(entries_[i].handle);
  uint32_t r = plat::sync::wait_any(objects, n, timeout_ms);
  if (r != plat::sync::wait_timeout && r != plat::sync::wait_failed && r < n) dispatch(r);
  return true;
}

void timer_drv_t::run() {
  ref_auto_ptr<thread_wrapper_t> keep(owner_);
  owner_->attach();
  cached_clock::refresh();
  cached_clock::enable(true);
  plat::thread::set_current_affinity(1);
  while (!not_running()) {
    cached_clock::refresh();
    int total = owner_->loop_pass();
    owner_->end_pass();
    if (not_running()) break;
    uint32_t wait = total < 100 ? std::max<uint32_t>(owner_->wait_time() / 10, 1) : 0;
    if (!wait_once(wait)) break;
    owner_->end_pass();
  }
  cached_clock::enable(false);
  end_of_loop();
}

// ---- notifier_handler_t ----

notifier_handler_t::notifier_handler_t(io_repo_t* reactor, notifier_it* notifier)
    : reactor_(reactor), notifier_(notifier) {
  if (reactor_ && notifier_ && notifier_->is_open()) {
    handle_ = notifier_->handle();
    reactor_->register_io(handle_, io_mask::read | io_mask::close, this);
  }
}

notifier_handler_t::~notifier_handler_t() {
  if (reactor_ && notifier_ && handle_ != kInvalidHandle) reactor_->unregister_io(handle_);
}

int notifier_handler_t::on_read(io_handle_t) {
  if (!notifier_) return rc::not_init;
  if (notifier_->wait(0, false) == rc::failed) {
    // The notifier broke: make a new one and watch it instead.
    reactor_->unregister_io(handle_);
    handle_ = kInvalidHandle;
    notifier_->close();
    if (notifier_->open() == rc::ok) {
      handle_ = notifier_->handle();
      reactor_->register_io(handle_, io_mask::read | io_mask::close, this);
    }
  }
  return rc::ok;
}

int notifier_handler_t::on_write(io_handle_t) { return notifier_ ? notifier_->wake() : rc::not_init; }

int notifier_handler_t::on_close(io_handle_t, uint8_t) {
  if (!notifier_) return rc::not_init;
  reactor_->unregister_io(handle_);
  handle_ = kInvalidHandle;
  notifier_ = nullptr;
  return rc::ok;
}

}  // namespace tqn

// ---- select_t ----

#include <cerrno>

#include "platform/net/net.h"

namespace tqn {

namespace {

// A busy reactor looks for descriptors closed behind its back every 64th pass, or every n-th
// with n sockets: a look costs a poll() over all of them, so it stays a small share of a pass.
constexpr int kSweepEvery = 64;

uint32_t want_of(uint8_t mask) {
  uint32_t want = 0;
  if (mask & 0x19) want |= plat::net::kPollRead;
  if (mask & 0x12) want |= plat::net::kPollWrite;
  return want;
}

// A handle as poll() takes it; negative ones are never ready there, and never watched here.
plat::net::socket_t fd_of(io_handle_t s) { return static_cast<plat::net::socket_t>(s); }

uint64_t token_of(plat::net::socket_t fd, uint32_t tag) {
  return (uint64_t{tag} << 32) | static_cast<uint32_t>(fd);
}

}  // namespace

struct select_t::hit {
  plat::net::socket_t fd;
  uint32_t got;
};

struct select_t::readiness {
  std::unique_ptr<plat::net::poll_set> set;  // null or not open: every pass polls every socket
  bool reopen = false;     // a new set before the next wait: none was had, or one holds stale entries
  // The last wait found nothing, the last pass found closed descriptors, or a handler's own
  // call found its descriptor closed: the next pass looks at every descriptor before its wait.
  bool sweep_next = true;
  int passes = 0;
  uint32_t next_tag = 0;
  int live = 0;  // registered entries with a handler: what one poll() would have watched
  int unwatchable = 0;
  std::vector<io_handle_t> changes;
  // The set's answers and the descriptors asked with poll(): plain arrays of the reactor's
  // capacity (every registered descriptor, and a few stale set entries besides), so that this
  // library instantiates no standard container over the platform's records (that code would
  // be a private copy beside the platform library's).
  plat::net::poll_set::ready events[kCapacity + 16];
  plat::net::poll_entry asks[kCapacity];
  size_t ask_count = 0;
  std::vector<hit> hits;

  bool open() const { return set && set->is_open(); }
};

// The set is made before anything is registered, so that its descriptor cannot take the
// number of a registered one closed behind the reactor's back.
select_t::select_t(thread_wrapper_t* owner)
    : io_repo_t(owner, kCapacity), set_(std::make_unique<readiness>()) {
  set_->set = std::make_unique<plat::net::poll_set>();
  set_->reopen = !set_->set->is_open();
}

select_t::~select_t() = default;

void select_t::queue(io_handle_t s, entry& e) {
  if (e.queued || fd_of(s) < 0) return;
  e.queued = true;
  set_->changes.push_back(s);
}

void select_t::forget(io_handle_t s, entry& e) {
  if (e.in_set && set_->open()) {
    // Fails when the descriptor was closed already: the set then dropped it by itself, or
    // keeps it for a living duplicate, and its events come as stale ones (a new set sheds it).
    set_->set->remove(fd_of(s));
  }
  e.in_set = false;
  e.watched = 0;
  if (e.unwatchable) {
    e.unwatchable = false;
    --set_->unwatchable;
  }
}

int select_t::register_io(io_handle_t s, uint8_t mask, io_t* handler) {
  auto it = entries_.find(s);
  if (it != entries_.end()) {
    if (!it->second.removed) return rc::invalid;
  } else {
    if (entries_.size() >= capacity_) return rc::no_room;
    it = entries_.emplace(s, entry{}).first;
  }
  entry& e = it->second;
  e.removed = false;
  e.mask = mask;
  e.handler = handler;
  handlers_.fetch_add(1, std::memory_order_acq_rel);
  if (handler) {
    ++set_->live;
    queue(s, e);
  }
  return rc::ok;
}

int select_t::unregister_io(io_handle_t s) {
  if (s == kInvalidHandle) return rc::ok;
  auto it = entries_.find(s);
  if (it == entries_.end() || it->second.removed) return rc::ok;
  entry& e = it->second;
  e.removed = true;
  purge_needed_ = true;
  handlers_.fetch_sub(1, std::memory_order_acq_rel);
  if (e.handler) --set_->live;
  // Out of the set now, while the caller's descriptor is still open: it may close it next.
  forget(s, e);
  return rc::ok;
}

int select_t::set_mask(io_handle_t s, uint8_t mask) {
  auto it = entries_.find(s);
  if (it == entries_.end() || it->second.removed) return rc::not_found;
  entry& e = it->second;
  e.mask = mask;
  if (e.handler && want_of(mask) != e.watched) queue(s, e);
  return rc::ok;
}

void select_t::dispatch(io_handle_t s, uint8_t event) {
  auto it = entries_.find(s);
  if (it == entries_.end() || it->second.removed || !it->second.handler) return;
  io_t* h = it->second.handler;
  const uint8_t m = event & it->second.mask;
  if (m & 0x19) {
    h->on_read(s);
  } else if (m & io_mask::write) {
    h->on_write(s);
  } else if (m & io_mask::close) {
    h->on_close(s, event);
  } else {
    h->on_signal(s);
  }
}

void select_t::reopen_set() {
  readiness& r = *set_;
  r.reopen = false;
  // The new set is made while the old one still holds its number, and its entries go with it.
  auto fresh = std::make_unique<plat::net::poll_set>();
  r.set = std::move(fresh);
  if (!r.set->is_open()) r.reopen = true;  // polled this pass, tried again on the next
  r.changes.clear();
  for (auto& [s, e] : entries_) {
    e.in_set = false;
    e.queued = false;
    e.watched = 0;
    if (!e.removed && e.handler) queue(s, e);
  }
}

// Brings the set up to the registrations made since the last wait.
void select_t::apply_changes() {
  readiness& r = *set_;
  size_t retry = 0;
  for (size_t i = 0; i < r.changes.size(); ++i) {
    const io_handle_t s = r.changes[i];
    auto it = entries_.find(s);
    if (it == entries_.end() || !it->second.queued) continue;
    entry& e = it->second;
    e.queued = false;
    if (e.removed || !e.handler) continue;
    const plat::net::socket_t fd = fd_of(s);
    const uint32_t want = want_of(e.mask);
    if (fd == r.set->descriptor()) {
      r.sweep_next = true;  // its number was closed and given to the set: the sweep reports it
      continue;
    }
    if (e.unwatchable) {
      e.watched = want;
      continue;
    }
    bool done = false;
    if (e.in_set) {
      if (want == e.watched) continue;
      done = r.set->modify(fd, want, token_of(fd, e.tag));
      // Not in the set though it was added: it was closed, and the number is open again for
      // another descriptor. poll() would watch whatever the number holds: so does the set.
      if (!done && plat::net::last_error() == ENOENT) e.in_set = false;
    }
    if (!e.in_set) {
      e.tag = ++r.next_tag;
      done = r.set->add(fd, want, token_of(fd, e.tag));
      if (!done && plat::net::last_error() == EEXIST) done = r.set->modify(fd, want, token_of(fd, e.tag));
      e.in_set = done;
    }
    if (done) {
      e.watched = want;
      continue;
    }
    const int err = plat::net::last_error();
    if (err == plat::net::kWsaEacces) {
      // A regular file, say: poll() answers for it on every pass.
      e.unwatchable = true;
      e.watched = want;
      ++r.unwatchable;
    } else if (err == plat::net::kWsaEbadf) {
      r.sweep_next = true;  // closed before it could be watched: the sweep of this pass reports it
    } else {
      // Out of room in the kernel: tried again before the next wait.
      r.changes[retry++] = s;
      e.queued = true;
    }
  }
  r.changes.resize(retry);
}

// Asks poll() about every registered descriptor: the ones closed behind the reactor's back,
// which the set dropped without a word, come back invalid and join the pass's hits.
void select_t::sweep() {
  readiness& r = *set_;
  r.ask_count = 0;
  const plat::net::socket_t own = r.open() ? r.set->descriptor() : plat::net::kInvalidSocket;
  for (auto& [s, e] : entries_) {
    if (e.removed || !e.handler || fd_of(s) < 0) continue;
    if (fd_of(s) == own) {
      r.hits.push_back({own, plat::net::kPollInvalid});
      continue;
    }
    r.asks[r.ask_count++] = {fd_of(s), 0, 0};
  }
  if (r.ask_count == 0 || plat::net::poll({r.asks, r.ask_count}, 0) <= 0) return;
  for (size_t i = 0; i < r.ask_count; ++i) {
    const plat::net::poll_entry& a = r.asks[i];
    if (a.got & plat::net::kPollInvalid) r.hits.push_back({a.fd, plat::net::kPollInvalid});
  }
}

int select_t::collect(uint32_t timeout_ms) {
  readiness& r = *set_;
  r.hits.clear();
  if (r.reopen) reopen_set();
  if (!r.open()) {
    // No set to be had: one poll() over every registered socket, as before the set.
    r.ask_count = 0;
    for (auto& [s, e] : entries_) {
      if (e.removed || !e.handler) continue;
      r.asks[r.ask_count++] = {fd_of(s), want_of(e.mask), 0};
    }
    if (plat::net::poll({r.asks, r.ask_count}, static_cast<int>(timeout_ms)) <= 0) return 0;
    for (size_t i = 0; i < r.ask_count; ++i) {
      if (r.asks[i].got != 0) r.hits.push_back({r.asks[i].fd, r.asks[i].got});
    }
    return static_cast<int>(r.hits.size());
  }
  apply_changes();
  bool swept = false;
  if (r.sweep_next || ++r.passes >= std::max(kSweepEvery, r.live)) {
    sweep();
    swept = true;
    r.passes = 0;
  }
  r.sweep_next = false;
  // Descriptors the set cannot watch are asked with poll() below.
  r.ask_count = 0;
  if (r.unwatchable > 0) {
    for (auto& [s, e] : entries_) {
      if (e.unwatchable && !e.removed) r.asks[r.ask_count++] = {fd_of(s), e.watched, 0};
    }
  }
  const bool now = !r.hits.empty() || r.ask_count > 0;  // poll() would not have waited
  // Room for every watched descriptor, and for a few stale entries besides.
  const int n = r.set->wait({r.events, static_cast<size_t>(r.live) + 16}, now ? 0 : static_cast<int>(timeout_ms));
  for (int i = 0; i < n; ++i) {
    const plat::net::socket_t fd = static_cast<plat::net::socket_t>(r.events[i].token & 0xFFFFFFFFu);
    const uint32_t tag = static_cast<uint32_t>(r.events[i].token >> 32);
    auto it = entries_.find(fd);
    if (it == entries_.end() || it->second.removed || !it->second.in_set || it->second.tag != tag) {
      // An entry of a descriptor closed while a duplicate lives on: no remove reaches it.
      r.reopen = true;
      continue;
    }
    // The set asks each descriptor as poll() does: its answer is poll's. A number closed
    // while a duplicate lives on still reports here; see the dispatch.
    r.hits.push_back({fd, r.events[i].got});
  }
  if (n <= 0) {
    r.sweep_next = true;
    if (!swept && r.hits.empty() && r.ask_count == 0) sweep();
  }
  if (r.ask_count > 0 && plat::net::poll({r.asks, r.ask_count}, 0) > 0) {
    for (size_t i = 0; i < r.ask_count; ++i) {
      if (r.asks[i].got != 0) r.hits.push_back({r.asks[i].fd, r.asks[i].got});
    }
  }
  if (r.hits.empty()) return 0;
  // Descriptor order; a closed descriptor whose duplicate keeps it reporting is found twice,
  // and is only what poll() says of it: not an open descriptor.
  std::sort(r.hits.begin(), r.hits.end(), [](const hit& a, const hit& b) {
    const bool a_closed = (a.got & plat::net::kPollInvalid) != 0, b_closed = (b.got & plat::net::kPollInvalid) != 0;
    return a.fd != b.fd ? a.fd < b.fd : a_closed > b_closed;
  });
  r.hits.erase(std::unique(r.hits.begin(), r.hits.end(), [](const hit& a, const hit& b) { return a.fd == b.fd; }),
               r.hits.end());
  return static_cast<int>(r.hits.size());
}

int select_t::poll_once(uint32_t timeout_ms) {
  if (purge_needed_) {
    purge_needed_ = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second.removed ? entries_.erase(it) : std::next(it);
    }
  }
  readiness& r = *set_;
  if (r.live == 0) return -1;
  const int n = collect(timeout_ms);
  if (n <= 0) return 0;
  int hits = n;
  const bool was_running = !not_running();
  for (const hit& p : r.hits) {
    if (hits == 0 || (was_running && not_running())) break;
    if (p.got == 0) continue;
    --hits;
    auto it = entries_.find(p.fd);
    if (it == entries_.end() || it->second.removed) continue;
    if (p.got & plat::net::kPollInvalid) {
      // A descriptor that was closed behind the reactor's back: report it once and forget it,
      // instead of finding it "ready" again on every wait.
      TQN_LOG_ERROR("select_t::poll_once socket " << p.fd
                                      << " is not an open descriptor, removed, this = " << static_cast<void*>(this) << "\n");
      r.sweep_next = true;  // one left undispatched is found again on the next pass
      io_t* h = it->second.handler;
      unregister_io(p.fd);
      h->on_close(p.fd, io_mask::close);
      continue;
    }
    const uint8_t mask = it->second.mask;
    const bool broken = (p.got & (plat::net::kPollError | plat::net::kPollHangup)) != 0;
    plat::net::set_last_error(0);
    if ((mask & 0x19) && ((p.got & plat::net::kPollRead) || broken)) {
      dispatch(p.fd, io_mask::read);
    } else if ((mask & 0x12) && ((p.got & plat::net::kPollWrite) || broken)) {
      dispatch(p.fd, io_mask::write);
    } else if (broken) {
      dispatch(p.fd, io_mask::close);
    }
    // The handler's own call found a descriptor closed: one closed behind the reactor's back
    // while a duplicate keeps the set reporting it. The next pass looks at every descriptor.
    if (plat::net::last_error() == plat::net::kWsaEbadf) r.sweep_next = true;
  }
  return n;
}

bool select_t::wait_once(uint32_t timeout_ms) {
  if (poll_once(timeout_ms) < 0) plat::thread::sleep_ms(10);
  return true;
}

}  // namespace tqn
