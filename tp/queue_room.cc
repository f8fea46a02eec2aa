#include "tp/queue_room.h"

#include <memory>

#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

// Stands behind the channels' notifications (a thread's own queue gives none).
constexpr uint32_t kRetryMs = 50;

class waiting_room_t final : public msg_queue_sink_it, public timer_sink_it {
 public:
  explicit waiting_room_t(thread_wrapper_t* thread) : timer_(0, thread) {}
  ~waiting_room_t() override {
    timer_.cancel();
    for (queue_room_client_it* c : waiting_) c->release();
  }

  void wait(queue_room_client_it* client) {
    for (queue_room_client_it* c : waiting_) {
      if (c == client) return;
    }
    client->add_ref();
    waiting_.push_back(client);
    if (!timer_.is_scheduled()) timer_.schedule(this, kRetryMs, 1, true);
  }

  // A queue this thread writes to has room again: every client tries, since the sink cannot
  // tell which queue it was. Those that meet a full queue again come back through wait.
  void on_message_push(int) override { wake_all(); }
  void on_timer(timer_it*) override { wake_all(); }

  size_t size() const { return waiting_.size(); }

 private:
  void wake_all() {
    std::vector<queue_room_client_it*> now;
    now.swap(waiting_);
    for (queue_room_client_it* c : now) {
      c->on_queue_room();
      c->release();
    }
  }

  timer_elem_t timer_;
  std::vector<queue_room_client_it*> waiting_;
};

// The calling thread's room: queues keep it as a plain pointer and call it only from this
// thread's message loop, so it lives until the thread itself ends.
thread_local std::unique_ptr<waiting_room_t> t_room;

waiting_room_t* room_here() {
  if (!t_room) t_room = std::make_unique<waiting_room_t>(thread_wrapper_t::current());
  return t_room.get();
}

}  // namespace

namespace queue_room {

int post_or_wait(thread_wrapper_t* target, msg_it* msg, queue_room_client_it* client) {
  if (!target || !msg) return rc::invalid;
  waiting_room_t* room = client ? room_here() : nullptr;
  int r = target->post_msg(msg, room);
  if (r == rc::not_found) r = target->enqueue_msg(msg);
  if (r == rc::full && room) room->wait(client);
  return r;
}

size_t waiting_here() { return t_room ? t_room->size() : 0; }

}  // namespace queue_room

}  // namespace tqn
