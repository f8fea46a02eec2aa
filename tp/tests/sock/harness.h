// Test support for the socket suites: the library started for the test, an owner thread (a tqn
// message thread that is not the network thread) and a recording sink whose waits are bounded.
// Code runs on the owner thread through run_on (tools/testing/thread_msg.h).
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

// Starts the base library once per test program run (the network library starts itself on
// first use). The run ends with stop_library, after the last test, so that no thread of the
// library is still running TLS or other library code when the process exits.
struct library {
  library();
  ~library();
};
// Stops the network library and the base library, however often they were started: every
// thread they run is stopped and joined. The next library object starts them again.
void stop_library();

// A message thread of type 1024 with timers.
thread_wrapper_t* make_owner_thread(const char* name = "test.owner");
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

}  // namespace tqn::test
