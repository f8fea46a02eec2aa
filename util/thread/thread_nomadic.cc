/*
 * Runs posted messages one after another on a single OS thread. While the state is idle, post()
 * puts messages into the shared queue, and loop() pops, runs and releases them. stop() moves the
 * state to stopping, which refuses further posts, and the loop ends once the state is stopped.
 */
#include "util/thread/thread_nomadic.h"

#include "util/result.h"

namespace tqn {

namespace {
// Type 0: ends the loop, on the worker.
class nomadic_stop_msg_t final : public msg_it {
 public:
  explicit nomadic_stop_msg_t(std::atomic<int>* state) : msg_it(msg_type::generic), state_(state) {}
  void execute() override { state_->store(thread_nomadic_t::kStopped, std::memory_order_release); }

 private:
  std::atomic<int>* state_;
};
}  // namespace

thread_nomadic_t::thread_nomadic_t(size_t queue_size) : queue_(new msg_queue_t(&notifier_, queue_size, false)) {}

thread_nomadic_t::~thread_nomadic_t() {
  if (state() == kIdle && is_started()) stop(kNoTimeout);
  if (is_started() && !given_up()) join();
  // The queue is reference-counted and may outlive this object, so it must forget the notifier
  // that dies here.
  queue_->set_notifier(nullptr);
}

int thread_nomadic_t::start_thread(const std::string& name) {
  if (is_started()) return rc::running;
  return start(&routine, this, name) != 0 ? rc::ok : rc::failed;
}

void thread_nomadic_t::routine(void* self) { static_cast<thread_nomadic_t*>(self)->loop(); }

void thread_nomadic_t::loop() {
  while (state() != kStopped) {
    notifier_.wait(200, false);
    msg_it* m = nullptr;
    // The state is read before each pop, so nothing behind the stop message is run.
    while (state() != kStopped && queue_->pop(&m) == rc::ok) {
      const int32_t w = m->weight();
      if (m->is_expired()) {
        m->on_expired();
      } else {
        m->execute();
        weight_.fetch_add(w, std::memory_order_relaxed);
      }
      m->release();
    }
  }
  thread_wrapper_t::thread_end_cleanup();
}

int thread_nomadic_t::post(msg_it* msg) {
  if (state() != kIdle) return rc::not_init;
  return queue_->post(msg, nullptr);
}

int thread_nomadic_t::stop(uint32_t timeout_ms) {
  int expected = kIdle;
  if (!state_.compare_exchange_strong(expected, kStopping)) return rc::not_init;
  if (os_thread_id() != plat::thread::current_id()) {
    auto* m = new nomadic_stop_msg_t(&state_);
    // When the queue takes no stop message, the state is set directly and the worker woken;
    // messages still queued then stay unrun.
    if (queue_->post(m, nullptr) != rc::ok) {
      state_.store(kStopped, std::memory_order_release);
      m->release();
      notifier_.wake();
    }
  } else {
    state_.store(kStopped, std::memory_order_release);
  }
  return timed_stop(timeout_ms);
}

}  // namespace tqn
