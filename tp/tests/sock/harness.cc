#include "tp/tests/sock/harness.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tools/testing/chains.h"
#include "tools/testing/thread_msg.h"
#include "tp/tp_start.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace tqn::test {

namespace {

std::mutex g_library_mu;
bool g_library_started = false;  // guarded by g_library_mu

// Ends the run with the library stopped: the process's exit then frees process state (the TLS
// library's among it) with no thread of ours left to use it.
class library_stop_at_end final : public ::testing::Environment {
 public:
  void TearDown() override { stop_library(); }
};

[[maybe_unused]] ::testing::Environment* const g_stop_at_end =
    ::testing::AddGlobalTestEnvironment(new library_stop_at_end);

}  // namespace

// The thread manager is made once per run; the tests share it (each test runs in a process of
// its own under ctest).
library::library() {
  std::lock_guard<std::mutex> hold(g_library_mu);
  if (g_library_started) return;
  util_init();
  g_library_started = true;
}
library::~library() = default;

void stop_library() {
  std::lock_guard<std::mutex> hold(g_library_mu);
  while (tp_start_count() > 0) tp_uninit();
  while (util_is_initialised()) util_uninit();
  g_library_started = false;
}

thread_wrapper_t* make_owner_thread(const char* name) {
  return thread_mgr_t::instance()->create_thread(thread_type::message, thread_flag::event, 4096, true,
                                                 name, -1);
}

bool settle_network() { return run_on(network_thread(nullptr), [] {}); }

void recording_sink::add(event_t e) {
  std::lock_guard<std::mutex> hold(mu_);
  events_.push_back(std::move(e));
  cv_.notify_all();
}

void recording_sink::on_connect(int result, async_socket_it* s, thread_wrapper_t*) {
  if (on_connect_hook) on_connect_hook(result, s);
  add({event_t::connect, result, 0, s, {}});
}

void recording_sink::on_connect_ex(int result, async_socket_it* s, thread_wrapper_t*, socket_ctx_t*) {
  add({event_t::connect_ex, result, 0, s, {}});
}

int recording_sink::on_data_indicate(msg_db_t* data, async_socket_it* s, socket_ctx_t*) {
  if (on_data_hook) on_data_hook(data, s);
  event_t e{event_t::data, static_cast<int>(data->total_length()), 0, s, {}};
  if (keep_bytes) e.bytes = bytes_of(data);
  add(std::move(e));
  return 0;
}

void recording_sink::on_send(int code, async_socket_it* s) {
  if (on_send_hook) on_send_hook(code, s);
  add({event_t::send, code, 0, s, {}});
}

void recording_sink::on_close(int reason, async_socket_it* s) { add({event_t::close, reason, 0, s, {}}); }

void recording_sink::on_error(int sys_err, int user_err, async_socket_it* s) {
  add({event_t::error, sys_err, user_err, s, {}});
}

bool recording_sink::wait(const std::function<bool(const std::vector<event_t>&)>& pred, int seconds) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return pred(events_); });
}

size_t recording_sink::count(event_t::kind_t k) {
  std::lock_guard<std::mutex> hold(mu_);
  size_t n = 0;
  for (auto& e : events_) n += e.kind == k;
  return n;
}

std::vector<event_t> recording_sink::events() {
  std::lock_guard<std::mutex> hold(mu_);
  return events_;
}

void recording_sink::clear() {
  std::lock_guard<std::mutex> hold(mu_);
  events_.clear();
}

int first_connect_result(recording_sink& sink, int seconds) {
  auto first = [](const std::vector<event_t>& ev) {
    for (auto& e : ev)
      if (e.kind == event_t::connect) return e.a;
    return -1;
  };
  sink.wait([&](const std::vector<event_t>& ev) { return first(ev) != -1; }, seconds);
  return first(sink.events());
}

int send_text(async_socket_it* socket, const std::string& text) {
  msg_db_t* db = chain_of(text);
  async_socket_param_t param;
  param.m_send_len = static_cast<uint32_t>(text.size());
  const int r = socket->send_post(db, nullptr, &param);
  db->release();
  return r;
}

bool wait_received(recording_sink& sink, const std::string& needle, int seconds) {
  return sink.wait(
      [&](const std::vector<event_t>& ev) {
        std::string all;
        for (auto& e : ev)
          if (e.kind == event_t::data) all += e.bytes;
        return all.find(needle) != std::string::npos;
      },
      seconds);
}

}  // namespace tqn::test
