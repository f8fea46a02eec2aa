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

#include "platform/net/net.h"

namespace tqn {

int select_t::register_io(io_handle_t s, uint8_t mask, io_t* handler) {
  auto it = entries_.find(s);
  if (it != entries_.end()) {
    if (!it->second.removed) return rc::invalid;
    it->second = {false, mask, handler};
    handlers_.fetch_add(1, std::memory_order_acq_rel);
    return rc::ok;
  }
  if (entries_.size() >= capacity_) return rc::no_room;
  entries_[s] = {false, mask, handler};
  handlers_.fetch_add(1, std::memory_order_acq_rel);
  return rc::ok;
}

int select_t::unregister_io(io_handle_t s) {
  if (s == kInvalidHandle) return rc::ok;
  auto it = entries_.find(s);
  if (it == entries_.end() || it->second.removed) return rc::ok;
  it->second.removed = true;
  purge_needed_ = true;
  handlers_.fetch_sub(1, std::memory_order_acq_rel);
  return rc::ok;
}

int select_t::set_mask(io_handle_t s, uint8_t mask) {
  auto it = entries_.find(s);
  if (it == entries_.end() || it->second.removed) return rc::not_found;
  it->second.mask = mask;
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

int select_t::poll_once(uint32_t timeout_ms) {
  if (purge_needed_) {
    purge_needed_ = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second.removed ? entries_.erase(it) : std::next(it);
    }
  }
  std::vector<plat::net::poll_entry> set;
  set.reserve(entries_.size());
  for (auto& [s, e] : entries_) {
    if (e.removed || !e.handler) continue;
    plat::net::poll_entry p;
    p.fd = static_cast<plat::net::socket_t>(s);
    if (e.mask & 0x19) p.want |= plat::net::kPollRead;
    if (e.mask & 0x12) p.want |= plat::net::kPollWrite;
    set.push_back(p);
  }
  if (set.empty()) return -1;
  int n = plat::net::poll(set, static_cast<int>(timeout_ms));
  if (n <= 0) return 0;
  int hits = n;
  const bool was_running = !not_running();
  for (const auto& p : set) {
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
      io_t* h = it->second.handler;
      unregister_io(p.fd);
      h->on_close(p.fd, io_mask::close);
      continue;
    }
    const uint8_t mask = it->second.mask;
    const bool broken = (p.got & (plat::net::kPollError | plat::net::kPollHangup)) != 0;
    if ((mask & 0x19) && ((p.got & plat::net::kPollRead) || broken)) {
      dispatch(p.fd, io_mask::read);
    } else if ((mask & 0x12) && ((p.got & plat::net::kPollWrite) || broken)) {
      dispatch(p.fd, io_mask::write);
    } else if (broken) {
      dispatch(p.fd, io_mask::close);
    }
  }
  return n;
}

bool select_t::wait_once(uint32_t timeout_ms) {
  if (poll_once(timeout_ms) < 0) plat::thread::sleep_ms(10);
  return true;
}

}  // namespace tqn
