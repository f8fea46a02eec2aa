#include "tp/conn_race.h"

#include <new>

#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

async_sockets_pk_t* async_sockets_pk_t::new_instance(int mode) {
  return new (std::nothrow) async_sockets_pk_t(mode);
}

async_sockets_pk_t::async_sockets_pk_t(int mode) : mode_(mode), thread_(thread_wrapper_t::current()) {}

async_sockets_pk_t::~async_sockets_pk_t() {
  overall_timer_.cancel();
  for (auto& c : candidates_) c->start_timer.cancel();
}

void* async_sockets_pk_t::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == kIidMainVersion) return static_cast<async_sockets_pk_it*>(this);
  return ref_count_t<null_lock>::query_it(iid, version);
}

int async_sockets_pk_t::dispose() {
  if (count() > 0) return release();
  delete_this();
  return 0;
}

int async_sockets_pk_t::add(async_socket_it* socket, socket_ctx_t* remote, unsigned time_wait,
                            proxy_ctx_t* proxy, unsigned delay) {
  if (started_) return rc::wrong_state;
  auto c = std::make_unique<candidate>();
  c->socket = socket;
  c->remote = remote;
  c->proxy = proxy;
  c->time_wait = time_wait;
  c->delay = delay;
  candidates_.push_back(std::move(c));
  return rc::ok;
}

int async_sockets_pk_t::start(async_socket_sink_it* sink, unsigned timeout_ms) {
  if (!sink) return rc::invalid;
  if (started_) return rc::wrong_state;
  if (candidates_.empty()) return rc::invalid;
  started_ = 1;
  sink_ = sink;
  timeout_ = timeout_ms;
  overall_timer_.schedule(this, timeout_, 0xFFFFFFFFu, true);
  for (auto& c : candidates_) {
    if (c->delay > timeout_) c->delay = timeout_;
    if (c->delay + c->time_wait > timeout_) c->time_wait = timeout_ - c->delay;
    c->start_timer.schedule(this, c->delay, 1, true);
  }
  return rc::ok;
}

int async_sockets_pk_t::close(int) {
  overall_timer_.cancel();
  started_ = 0;
  sink_.reset();
  // Taken out first: closing a socket may call back into the package.
  candidate_list dropped;
  dropped.swap(candidates_);
  for (auto& c : dropped) {
    c->start_timer.cancel();
    if (c->socket) c->socket->close(0);
  }
  return rc::ok;
}

async_sockets_pk_t::candidate_list::iterator async_sockets_pk_t::find(async_socket_it* socket) {
  for (auto it = candidates_.begin(); it != candidates_.end(); ++it) {
    if ((*it)->socket.get() == socket) return it;
  }
  return candidates_.end();
}

bool async_sockets_pk_t::any_pending() const {
  for (const auto& c : candidates_) {
    if (!c->connected) return true;
  }
  return false;
}

void async_sockets_pk_t::win(candidate_list::iterator it, thread_wrapper_t* thread) {
  async_socket_ptr socket = (*it)->socket;
  interface_ref_ptr<async_socket_sink_it> sink((sink_.get()));
  socket->set_sink(sink.get());
  (*it)->start_timer.cancel();
  candidates_.erase(it);
  sink->on_connect(rc::ok, socket.get(), thread);
  close(0);
}

void async_sockets_pk_t::fail(int code) {
  interface_ref_ptr<async_socket_sink_it> sink((sink_.get()));
  sink->on_connect(code, nullptr, nullptr);
  close(0);
}

void async_sockets_pk_t::on_timer(timer_it* timer) {
  if (!started_ || !sink_) return;
  for (const auto& c : candidates_) {
    if (c->connected || !c->proxy || !c->socket) continue;
    uint8_t busy = 0;
    c->socket->get_opt(kOptProxyBusy, &busy);
    if (busy) return;  // a proxy hand-shake is under way: look again next time
  }
  ref_auto_ptr<async_sockets_pk_t> hold(this);
  if (timer == &overall_timer_) {
    overall_timer_.cancel();
    for (auto it = candidates_.begin(); it != candidates_.end(); ++it) {
      if ((*it)->connected) {
        win(it, nullptr);
        return;
      }
    }
    fail(final_code_ == kFailed ? rc::timeout : final_code_);
    return;
  }
  for (auto& c : candidates_) {
    if (&c->start_timer != timer) continue;
    async_socket_ptr socket = c->socket;
    socket->connect(c->remote.get(), this, c->time_wait, c->proxy.get());
    return;
  }
}

void async_sockets_pk_t::on_connect(int result, async_socket_it* socket, thread_wrapper_t* thread) {
  if (candidates_.empty() || !sink_) return;
  ref_auto_ptr<async_sockets_pk_t> hold(this);
  if (result == kCertificateRejected) final_code_ = kCertificateRejected;
  auto it = find(socket);
  if (it == candidates_.end()) return;
  if (result != rc::ok) {
    (*it)->start_timer.cancel();
    candidates_.erase(it);
    if (any_pending()) return;
    if (!candidates_.empty()) {
      win(candidates_.begin(), thread);
      return;
    }
    fail(final_code_);
    return;
  }
  if (mode_ != kPreferredOrder || it == candidates_.begin()) {
    win(it, thread);
    return;
  }
  (*it)->connected = 1;
  if (any_pending()) return;
  win(candidates_.begin(), thread);
}

}  // namespace tqn
