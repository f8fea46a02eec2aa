// Test support for the socket suites: the library started for the test, an owner thread (a tqn
// message thread that is not the network thread), a way to run code on it, and a recording sink
// whose waits are bounded.
#pragma once

#include <condition_variable>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tp/async_socket.h"
#include "util/thread/thread_wrapper.h"

namespace tqn::test {

// Starts the library once per process.
struct library {
  library();
  ~library();
};

// A message thread of type 1024 with timers.
thread_wrapper_t* make_owner_thread(const char* name = "test.owner");
// Runs fn on thread and waits for it (bounded); false on time-out.
bool run_on(thread_wrapper_t* thread, std::function<void()> fn, int seconds = 30);
// Waits (bounded) until the network thread has run what the owner threads posted to it so far,
// e.g. the closes of their sockets: then no descriptor of theirs reports to it any more.
bool settle_network();

struct event_t {
  enum kind_t { connect, connect_ex, data, send, close, error } kind;
  int a = 0;
  int b = 0;
  async_socket_it* socket = nullptr;
  std::string bytes;
};

class recording_sink : public async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, async_socket_it* s, thread_wrapper_t*) override;
  void on_connect_ex(int result, async_socket_it* s, thread_wrapper_t*, socket_ctx_t*) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* s, socket_ctx_t*) override;
  void on_send(int code, async_socket_it* s) override;
  void on_close(int reason, async_socket_it* s) override;
  void on_error(int sys_err, int user_err, async_socket_it* s) override;

  // Optional hooks run on the delivering thread.
  std::function<void(msg_db_t*, async_socket_it*)> on_data_hook;
  std::function<void(int, async_socket_it*)> on_send_hook;
  std::function<void(int, async_socket_it*)> on_connect_hook;

  // Waits until pred holds over the events (bounded).
  bool wait(const std::function<bool(const std::vector<event_t>&)>& pred, int seconds = 30);
  size_t count(event_t::kind_t k);
  std::vector<event_t> events();
  // Forgets the events recorded so far.
  void clear();
  bool keep_bytes = true;

 private:
  void add(event_t e);
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<event_t> events_;
};

// Waits (bounded) for the sink's first on_connect and gives its result; -1 when none came.
int first_connect_result(recording_sink& sink, int seconds = 30);
// Sends text on socket (call on the socket's owner thread); send_post's result.
int send_text(async_socket_it* socket, const std::string& text);
// Waits (bounded) until the data the sink received, joined, contains needle.
bool wait_received(recording_sink& sink, const std::string& needle, int seconds = 30);

// Waits for a condition that something else makes true (bounded).
bool wait_until(const std::function<bool()>& cond, int seconds = 30);
// How often needle occurs in the in-memory log.
int count_in_log(const std::string& needle);
// Number of open descriptors of this process.
int open_fd_count();
// True while something listens on the TCP port (this namespace's /proc/net/tcp and tcp6).
bool tcp_listening(uint16_t port);

}  // namespace tqn::test
