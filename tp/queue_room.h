// Waiting for room in a full queue between two tqn threads. An object that keeps what a full
// queue refused (instead of dropping it) registers here and hears on_queue_room, on the thread
// that posted, once the queue it wrote to has room again; it then posts what it kept, in order.
//
// One waiting room per posting thread, made on first use on that thread: it is the sink the
// refusing channel keeps (channels tell their writer thread, and a sink must outlive every
// queue that holds it, which a per-object sink could not). A thread's own queue tells no sink,
// so a slow retry timer on the posting thread stands behind the channels' notifications.
#pragma once

#include <vector>

#include "util/thread/msg.h"
#include "util/thread/msg_queue.h"
#include "util/thread/timer.h"

namespace tqn {

class thread_wrapper_t;

class queue_room_client_it {
 public:
  // On the posting thread: the queue had room again (or the retry timer fired); post what was
  // kept. A client that meets a full queue again registers again through post_or_wait.
  virtual void on_queue_room() = 0;
  virtual int add_ref() = 0;
  virtual int release() = 0;

 protected:
  virtual ~queue_room_client_it() = default;
};

namespace queue_room {

// Posts msg to target from the calling thread (through the channel, else target's own queue).
// 0 posted; 3 full: the caller keeps msg and client (counted until it is told) hears
// on_queue_room on this thread later; any other code is the post's refusal (target not running).
int post_or_wait(thread_wrapper_t* target, msg_it* msg, queue_room_client_it* client);

// How many clients wait on the calling thread (tests).
size_t waiting_here();

}  // namespace queue_room

}  // namespace tqn
