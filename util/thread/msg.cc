/*
 * Times messages from creation to release and carries the handshake of a blocking send. The sender
 * waits on an event while the reader executes the wrapped message, releases it and signals. Sender
 * and reader each hold a count on the wrapper, and the last to drop it deletes it.
 */
#include "util/thread/msg.h"

#include "util/result.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/thread/tick.h"

namespace tqn {

msg_it::msg_it(int32_t type, uint8_t flag) : type_(type), created_(get_tick()), flag_(flag) {}

void msg_it::release() {
  uint32_t used = tick_diff(get_tick(), created_);
  if (used > 5000) {
    TQN_LOG_WARNING("msg_it::release the message stay in message queue over 5s, used = "
                                      << used << " m_ticks =" << created_ << ", now = " << raw_tick()
                                      << ", type = " << type_ << ", this = " << static_cast<void*>(this) << "\n");
  }
  delete this;
}

bool msg_it::is_expired() { return tick_diff(get_tick(), created_) > timeout_; }

namespace {
std::shared_ptr<plat::sync::event> send_event() {
  thread_local std::shared_ptr<plat::sync::event> cached;
  // A count of 1 means no earlier wrapper still holds the event, so no late reader can signal it
  // during this send.
  if (cached && cached.use_count() == 1) {
    cached->reset();  // a send that timed out may have left its signal
    return cached;
  }
  cached = std::make_shared<plat::sync::event>(false, false);
  return cached;
}
}  // namespace

sync_msg_t::sync_msg_t(msg_it* msg) : msg_it(msg_type::sync), event_(send_event()), msg_(msg) {}

void sync_msg_t::execute() {
  if (msg_) {
    msg_->execute();
    executed_.store(true, std::memory_order_release);
  }
}

void sync_msg_t::release() {
  // The wrapped message is released before the signal, so a sender whose wait saw the signal must
  // not touch it again.
  msg_it* m = msg_;
  msg_ = nullptr;
  if (m) m->release();
  std::shared_ptr<plat::sync::event> ev = event_;  // kept until set() has returned
  ev->set();
  drop_ref();
}

void sync_msg_t::drop_ref() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int sync_msg_t::wait(uint32_t timeout_ms) {
  uint32_t r = event_->wait(timeout_ms);
  if (r == plat::sync::wait_object_0) {
    // A signal without executed_ means the message was released unrun.
    return executed_.load(std::memory_order_acquire) ? rc::ok : rc::stopped;
  }
  if (r == plat::sync::wait_timeout) return rc::timeout;
  if (r == plat::sync::wait_abandoned_0) return rc::abandoned;
  return rc::failed;
}

}  // namespace tqn
