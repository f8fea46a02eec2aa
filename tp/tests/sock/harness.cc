#include "tp/tests/sock/harness.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <cstring>

#include <thread>

#include "util/log.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace tqn::test {

// The thread manager is made once per process; the suites start the library once and leave
// it running (each test runs in a process of its own under ctest).
library::library() {
  static const int started = util_init();
  (void)started;
}
library::~library() = default;

thread_wrapper_t* make_owner_thread(const char* name) {
  return thread_mgr_t::instance()->create_thread(thread_type::message, thread_flag::event, 4096, true,
                                                 name, -1);
}

namespace {

class fn_msg_t final : public msg_it {
 public:
  explicit fn_msg_t(std::function<void()> fn) : msg_it(msg_type::generic), fn_(std::move(fn)) {}
  void execute() override { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

bool run_on(thread_wrapper_t* thread, std::function<void()> fn, int seconds) {
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto flag = std::make_shared<bool>(false);
  msg_it* m = new fn_msg_t([fn, done, flag] {
    fn();
    std::lock_guard<std::mutex> hold(done->first);
    *flag = true;
    done->second.notify_all();
  });
  if (thread->enqueue_msg(m) != 0) {
    m->release();
    return false;
  }
  std::unique_lock<std::mutex> lock(done->first);
  return done->second.wait_for(lock, std::chrono::seconds(seconds), [&] { return *flag; });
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
  if (keep_bytes) {
    e.bytes.resize(data->total_length());
    if (!e.bytes.empty()) data->peek(e.bytes.data(), static_cast<uint32_t>(e.bytes.size()), 0);
  }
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
  msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(text.size()));
  std::memcpy(db->wr(), text.data(), text.size());
  db->commit_write(static_cast<uint32_t>(text.size()));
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

bool wait_until(const std::function<bool()>& cond, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

int count_in_log(const std::string& needle) {
  struct probe_t {
    std::string needle;
    int n = 0;
  } probe{needle};
  read_memory_log(
      [](void* user, const char* data, uint32_t used) {
        auto* p = static_cast<probe_t*>(user);
        const std::string all(data, used);
        for (size_t at = all.find(p->needle); at != std::string::npos; at = all.find(p->needle, at + 1)) ++p->n;
        return 0;
      },
      &probe);
  return probe.n;
}

int open_fd_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

bool tcp_listening(uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st;
      ls >> sl >> local >> remote >> st;
      if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
  }
  return false;
}

}  // namespace tqn::test
