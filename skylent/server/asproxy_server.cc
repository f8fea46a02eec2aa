/*
 * Runs the receiving end of a screen-sharing service: a sender logs in on a command connection,
 * then opens a data connection that is matched to it by token and peer address. Adaptors wait in
 * the pending maps, move as a pair to the active maps when on_bind succeeds, and pass through the
 * death maps after a farewell so that a timer can close them later. Each map entry owns one
 * reference to its adaptor, and share_proxy_lock() guards the maps, listeners and settings. Audio
 * sinks have their own mutex. Starting and stopping are posted to the server thread, which also
 * owns the two timers.
 */
#include "skylent/server/asproxy_server.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Common/print_message.h"
#include "liveplay/liveplay_data.h"
#include "mm/machine_monitor.h"
#include "tp/socket_ctx.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/tick.h"

#define ASP_LOG(fn, ...) print_message("server/asproxy_server", fn, 1, __VA_ARGS__)

namespace {

// A closure run on the server thread; it holds the server until it is released.
class asp_task_msg final : public tqn::msg_it {
 public:
  // The message id passed to the base is 0 because the work travels in the closure, not in an id.
  asp_task_msg(std::function<void()> fn, asproxy_server* keep) : tqn::msg_it(0), fn_(std::move(fn)), keep_(keep) {}
  void execute() override { fn_(); }

 private:
  std::function<void()> fn_;
  tqn::ref_auto_ptr<asproxy_server> keep_;
};

// The first n bytes of src in a zero-filled buffer of size n.
std::vector<uint8_t> asp_fixed_copy(const std::vector<uint8_t>& src, size_t n) {
  // Short input is padded and long input is cut: 16 bytes copied to n = 32 give those bytes and 16
  // zeros, while 40 bytes lose their last 8.
  std::vector<uint8_t> out(n, 0);
  std::memcpy(out.data(), src.data(), std::min(n, src.size()));
  return out;
}

}  // namespace

namespace asproxy {

// Recursive because locked code calls methods that lock again, as on_stop_server does through
// close_all_active_adaptor and send_event. The mutex is never deleted, so code that still runs
// during static destruction can lock it.
std::recursive_mutex& share_proxy_lock() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

// Left undeleted in the same way, so its lifetime does not depend on the order of static
// destruction.
std::mutex& audio_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// Scans the text once without building a tree, and stops at length or at a NUL, whichever comes
// first. It compares neither tag names nor pairs, so a true result does not mean well-formed
// markup. For "<a><b/></a>" depth goes 1, 2, 1, 0.
bool command_text_acceptable(const char* text, size_t length) {
  if (length > kMaxCommandBytes) return false;
  int depth = 0;
  size_t i = 0;
  while (i < length && text[i] != '\0') {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    // A '<' in the last position has no following byte; the NUL used instead avoids reading past
    // length and makes it count as an opening tag.
    const char next = i + 1 < length ? text[i + 1] : '\0';
    const bool closing = next == '/';
    // Tags starting with "<?" or "<!" leave depth unchanged, since they have no closing tag to
    // balance them.
    const bool opening = !closing && next != '?' && next != '!';
    // The tag's end, skipping quoted attribute values.
    char quote = 0;
    // A '>' inside quotes does not end the tag: in <a b="x>y"> the scan passes the first '>' and
    // stops at the last one.
    size_t j = i + 1;
    for (; j < length && text[j] != '\0'; ++j) {
      if (quote) {
        if (text[j] == quote) quote = 0;
      } else if (text[j] == '"' || text[j] == '\'') {
        quote = text[j];
      } else if (text[j] == '>') {
        break;
      }
    }
    if (closing) {
      --depth;
    } else if (opening) {
      // Depth is raised and tested before the self-closing check, so an element like <b/> needs a
      // free level too, although it gives it back on the next line.
      if (++depth > kMaxCommandDepth) return false;
      // j is at least i + 1, so text[j - 1] cannot fall before the '<' that opened this tag.
      if (j < length && text[j] == '>' && text[j - 1] == '/') --depth;
    }
    // If the tag is still open at the end, j equals length and i becomes length + 1, which ends
    // the outer loop.
    i = j + 1;
  }
  return true;
}

}  // namespace asproxy

// ---- the listening sink -----------------------------------------------------------------------

asproxy_server_adaptor::asproxy_server_adaptor(asproxy_server* server, uint8_t is_cmd)
    : server_(server), is_cmd_(is_cmd) {}

asproxy_server_adaptor::~asproxy_server_adaptor() {
  ASP_LOG("asproxy_server_adaptor::~asproxy_server_adaptor", "asproxy server adaptor release");
}

// Serves both as the failure report of a listener and as the arrival of a new socket. The kind of
// adaptor built depends on is_cmd_, which was fixed when the listener was opened.
void asproxy_server_adaptor::on_connect_ex(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t* thread,
                                           tqn::socket_ctx_t*) {
  // on_listen_failed() resets the listener that holds this sink, so without a local reference the
  // object could be destroyed while this method is still running.
  tqn::ref_auto_ptr<asproxy_server_adaptor> keep(this);
  if (result == tqn::tp_rc::listen_failed) {
    if (server_) server_->on_listen_failed(this, is_cmd_ != 0);
    return;
  }
  if (result != 0 || !socket || !server_) return;
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  if (is_cmd_) {
    tqn::ref_auto_ptr<asproxy_cmd_adaptor> cmd(new asproxy_cmd_adaptor(server_.get()));
    // The contexts are handed over before the sink is set and on_connect() runs, so the adaptor
    // has them before it handles traffic. With no key configured both pointers stay null.
    server_->create_cmd_crypto_ctx(&enc, &dec);
    cmd->set_crypto(enc, dec);
    socket->set_sink(cmd.get());
    cmd->on_connect(0, socket, thread);
  } else {
    tqn::ref_auto_ptr<asproxy_data_adaptor> data(new asproxy_data_adaptor(server_.get()));
    server_->create_data_crypto_ctx(&enc, &dec);
    data->set_crypto(enc, dec);
    socket->set_sink(data.get());
    data->on_connect(0, socket, thread);
  }
}

// ---- the server -------------------------------------------------------------------------------

void asproxy_server::listener_t::reset() {
  // Only drops references; the callers close the acceptor first.
  acceptor.reset();
  sink.reset();
  // A zero port marks the listener as not open, and open_data_port() relies on that to decide
  // whether to listen.
  port = 0;
}

asproxy_server::asproxy_server(tqn::thread_wrapper_t* thread) : thread_(thread) {}

asproxy_server::~asproxy_server() {
  ASP_LOG("asproxy_server::~asproxy_server", "asproxy_server::~asproxy_server %p", static_cast<void*>(this));
  // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
  // away.
  OPENSSL_cleanse(key_.data(), key_.size());
  OPENSSL_cleanse(iv_.data(), iv_.size());
}

// The pointer is returned with no reference added here. Any other id or version is passed to the
// base class.
void* asproxy_server::query_it(uint32_t iid, int version) {
  if (iid == kIid && version == 0) return this;
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

// On the server thread the closure runs before this returns; from any other thread it is only
// queued. A true result therefore means run or queued, not finished.
bool asproxy_server::run_on_server_thread(std::function<void()> fn) {
  if (!thread_) return false;
  if (tqn::thread_wrapper_t::current() == thread_.get()) {
    fn();
    return true;
  }
  auto* m = new asp_task_msg(std::move(fn), this);
  // Once posted, the message is no longer ours. On failure it must be deleted here, which also
  // drops the reference it holds on the server.
  if (thread_->post_msg(m) == 0) return true;
  delete m;
  return false;
}

// True means only that the start was queued, even when called on the server thread. A port that
// cannot be opened shows up later in listen_failures().
bool asproxy_server::start(const char* service_name, const sk_server_init& init) {
  ASP_LOG("asproxy_server::start", "asproxy_server::start");
  {
    // Settings are stored before the message is posted, so on_start_server() is sure to see them.
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    init_ = init;
    service_name_ = service_name ? service_name : "";
  }
  if (!thread_) return false;
  auto* m = new asp_task_msg([this] { on_start_server(); }, this);
  if (thread_->post_msg(m) == 0) return true;
  delete m;
  return false;
}

// Also only queued, so the sinks given to start() must stay valid at least until on_stop_server()
// has cleared them. The message keeps the server alive until then.
bool asproxy_server::stop() {
  ASP_LOG("asproxy_server::stop", "asproxy_server::stop");
  if (!thread_) return false;
  auto* m = new asp_task_msg([this] { on_stop_server(); }, this);
  if (thread_->post_msg(m) == 0) return true;
  delete m;
  return false;
}

// Passing null or a zero length removes the key or IV. Contexts are created when a connection is
// accepted, so a new key affects later connections and leaves existing ones on the old key.
void asproxy_server::set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint32_t iv_length) {
  ASP_LOG("asproxy_server::set_crypto", "asproxy_server::set_crypto key = 0x%p,key_len = %u,iv = 0x%p,iv_len = %u",
          static_cast<const void*>(key), key_length, static_cast<const void*>(iv), iv_length);
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // The wipe has to come before clear(), which sets the size to 0 without erasing the bytes.
  OPENSSL_cleanse(key_.data(), key_.size());
  OPENSSL_cleanse(iv_.data(), iv_.size());
  key_.clear();
  iv_.clear();
  if (key && key_length) key_.assign(key, key + key_length);
  if (iv && iv_length) iv_.assign(iv, iv + iv_length);
}

void asproxy_server::set_password(const char* text) {
  // Null keeps the current password, whereas set_permit() treats null as clearing the permit.
  if (!text) return;
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  password_ = text;
}

// Non-zero makes new_client_incoming_1() refuse a newcomer while a sender is present; zero lets
// the newcomer replace that sender.
void asproxy_server::set_single_sender(uint8_t single) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  single_sender_ = single;
}

void asproxy_server::set_permit(const char* text) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  permit_ = text ? text : "";
}

void asproxy_server::set_audio_device_idx(int32_t index) {
  // Declared outside the locked scope so that, if this turns out to be the last reference, the
  // adaptor is destroyed after the lock is released.
  tqn::ref_auto_ptr<asproxy_data_adaptor> data;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    // Recorded separately from the index so that audio_device() can tell a chosen device from the
    // initial state, whatever index was picked.
    audio_device_chosen_ = 1;
    audio_device_idx_ = index;
    if (!active_data_.empty()) data = active_data_.begin()->first;
    ASP_LOG("asproxy_server::set_audio_device_idx", "set audio device idx: %d", index);
    if (data) data->set_playout_device(index);
  }
}

void asproxy_server::set_screen_size(int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // Each dimension is judged alone: (1920, 0) updates the width and keeps the old height.
  if (width > 0) screen_width_ = width;
  if (height > 0) screen_height_ = height;
}

void asproxy_server::attach_render(Pelam::IVideoInput* render) {
  if (!render) return;
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // The list is kept for connections bound later, since on_bind() attaches every entry to the new
  // one. No reference is taken here, so a render must be detached before it is destroyed.
  renders_.push_back(render);
  if (!active_data_.empty()) active_data_.begin()->first->attach_render(render);
}

void asproxy_server::detach_render(Pelam::IVideoInput* render) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // remove() drops every matching entry, so one detach undoes repeated attaches of the same render
  // in this list.
  renders_.remove(render);
  if (!active_data_.empty()) active_data_.begin()->first->detach_render(render);
}

// Command connections that have not logged in are left alone. The code reaches the server sink
// with the sender-ended events and is not sent to the peer.
void asproxy_server::close_all_auth_adaptor(int32_t code) {
  ASP_LOG("asproxy_server::close_all_auth_adaptor", "as server close all auth adaptor: %d", code);
  bye_all_auth_adaptor(std::string(), code);
}

// ---- server thread -----------------------------------------------------------------------------

tqn::air_acceptor_t* asproxy_server::start_listen_pkg(int32_t port, asproxy_server_adaptor* sink, const char* address,
                                                      bool is_cmd) {
  // The command listener adds the stream flag to the packet flag; the data listener uses the
  // packet flag alone.
  const uint32_t flags = is_cmd ? (tqn::tp_flag::stream | tqn::tp_flag::pkg) : tqn::tp_flag::pkg;
  tqn::ref_auto_ptr<tqn::air_acceptor_t> acceptor(tqn::air_acceptor_t::new_instance(port, flags, address));
  if (acceptor && acceptor->listen(sink, 5) != 0) {
    acceptor->close(0);
    acceptor.reset();
  }
  ASP_LOG("asproxy_server::start_listen_pkg", "start listen pkg on port: %p, %d, %d",
          static_cast<void*>(acceptor.get()), port, is_cmd ? 1 : 0);
  // The local pointer gives up its reference on return, so one more is added for the caller, who
  // must release it after storing the acceptor. The result is null if creation or listen() failed.
  if (acceptor) acceptor->add_ref();
  return acceptor.get();
}

void asproxy_server::on_start_server() {
  ASP_LOG("asproxy_server::on_start_server", "asproxy_server::on_start_server");
  liveplay_data_it* data_sink = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    data_sink = init_.data_sink;
  }
  // Called between the two locked scopes, so data_sink_mu_ is not taken while this method holds
  // the share lock.
  add_data_sink(data_sink);
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    // Each part is created only if it is missing, so a repeated start keeps what is running and
    // retries a command listener that failed earlier.
    if (!cmd_listener_.acceptor) {
      tqn::ref_auto_ptr<asproxy_server_adaptor> sink(new asproxy_server_adaptor(this, 1));
      tqn::air_acceptor_t* a = start_listen_pkg(asproxy::kCmdPort, sink.get(), "0.0.0.0", true);
      if (a) {
        // The listener takes its own reference first; only then is the one from start_listen_pkg()
        // given back. The reverse order could destroy the acceptor.
        cmd_listener_.acceptor = a;
        a->release();
        cmd_listener_.sink = sink;
        cmd_listener_.port = asproxy::kCmdPort;
      } else {
        ++listen_failures_;
      }
      ASP_LOG("asproxy_server::on_start_server", "start asproxy server cmd: %d, %p, %d", asproxy::kCmdPort,
              static_cast<void*>(sink.get()), a ? 1 : 0);
    }
    if (!cpu_monitor_) cpu_monitor_ = std::make_unique<tqn_media_machine_monitor_director>();
  }
  // Both timers call on_timer(), which tells them apart by address.
  if (!monitor_timer_) {
    monitor_timer_ = std::make_unique<tqn::timer_elem_t>();
    monitor_timer_->schedule(this, asproxy::kMonitorMs, 0, false);
  }
  if (!walker_timer_) {
    walker_timer_ = std::make_unique<tqn::timer_elem_t>();
    walker_timer_->schedule(this, asproxy::kWalkerMs, 0, false);
  }
}

void asproxy_server::on_listen_failed(asproxy_server_adaptor* sink, bool is_cmd) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  listener_t& l = is_cmd ? cmd_listener_ : data_listener_;
  // A report from a sink that is no longer the current one belongs to an older listener and must
  // not tear down its replacement.
  if (l.sink.get() != sink) return;
  ++listen_failures_;
  if (l.acceptor) l.acceptor->close(0);
  if (is_cmd) {
    ASP_LOG("asproxy_server::on_start_server", "start asproxy server cmd: %d, %p, %d", asproxy::kCmdPort,
            static_cast<void*>(sink), 0);
  } else {
    ASP_LOG("asproxy_server::open_data_port", "start asproxy server data: %s, %d, %p, %d", "", asproxy::kDataPort,
            static_cast<void*>(sink), 0);
  }
  // For the data listener this puts the port back to 0, so the next command connection tries to
  // open it again.
  l.reset();
}

void asproxy_server::open_data_port(tqn::async_socket_it* accepted) {
  // The data port is opened by the first command connection and then shared; later command
  // connections return here. The caller holds the share lock.
  if (data_listener_.port != 0 || !accepted) return;
  tqn::socket_ctx_t* local = nullptr;
  std::string address;
  // Listening on the local address of the accepted command socket puts the data port on the same
  // interface the sender already reached.
  if (accepted->get_opt(tqn::sock_opt::local_ctx, &local) == 0 && local) address = local->format_numeric_addr();
  tqn::ref_auto_ptr<asproxy_server_adaptor> sink(new asproxy_server_adaptor(this, 0));
  tqn::air_acceptor_t* a = start_listen_pkg(asproxy::kDataPort, sink.get(), address.c_str(), false);
  if (a) {
    data_listener_.acceptor = a;
    a->release();
    data_listener_.sink = sink;
    data_listener_.port = asproxy::kDataPort;
  } else {
    ++listen_failures_;
  }
  ASP_LOG("asproxy_server::open_data_port", "start asproxy server data: %s, %d, %p, %d", address.c_str(),
          asproxy::kDataPort, static_cast<void*>(sink.get()), a ? 1 : 0);
}

void asproxy_server::on_stop_server() {
  ASP_LOG("asproxy_server::on_stop_server", "asproxy_server::on_stop_server");
  sk_server_state::instance().reset(false);
  // Timers go first, so neither the monitor broadcast nor the walkers run again while the
  // connections are being taken down.
  if (walker_timer_) walker_timer_->cancel();
  if (monitor_timer_) monitor_timer_->cancel();
  walker_timer_.reset();
  monitor_timer_.reset();
  liveplay_data_it* data_sink = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    cpu_monitor_.reset();
    if (cmd_listener_.acceptor) cmd_listener_.acceptor->close(0);
    cmd_listener_.reset();
    if (data_listener_.acceptor) data_listener_.acceptor->close(0);
    data_listener_.reset();
    const std::string reason = "server shut down";
    close_all_active_adaptor(reason);
    close_all_pending_adaptor(reason);
    close_all_death_adaptor();
  }
  // Must be sent before the next block, because send_event() reads init_.server_sink and does
  // nothing once it is null.
  send_event(asproxy::kEventShutDown, 0);
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    init_.server_sink = nullptr;
    init_.window = nullptr;
    data_sink = init_.data_sink;
    // With these pointers cleared, tasks still queued for this server no longer reach the owner's
    // objects through init_.
    init_.data_sink = nullptr;
  }
  remove_data_sink(data_sink);
}

void asproxy_server::on_timer(tqn::timer_it* timer) {
  if (monitor_timer_ && timer == monitor_timer_.get()) {
    // Holds references, so the adaptors survive if another thread removes them from the map while
    // send_monitor() runs outside the lock.
    std::vector<tqn::ref_auto_ptr<asproxy_cmd_adaptor>> targets;
    int32_t cpu = 0;
    {
      std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
      if (cpu_monitor_) cpu = cpu_monitor_->get_cpu_usage();
      for (auto& [cmd, data] : active_cmd_) targets.emplace_back(cmd);
    }
    for (auto& cmd : targets) cmd->send_monitor(cpu);
    return;
  }
  if (walker_timer_ && timer == walker_timer_.get()) {
    // One tick value is used for both passes, so their time limits are measured against the same
    // moment.
    const uint32_t now = tqn::get_tick();
    death_walker_job(now);
    pending_checker_job(now);
  }
}

// Gives back references that map entries owned; the entries must already be gone. Methods that
// take the lock themselves call this after leaving the locked scope, so an adaptor destroyed here
// does not run its destructor under that lock.
template <class A>
void asproxy_server::drop_refs(std::vector<A*>& list) {
  for (A* a : list) a->release();
  list.clear();
}

// Closes connections once kDeathLimitMs has passed since mark_dead(). The delay leaves time for
// the farewell or the failed-bind reply to reach the peer before the socket goes.
void asproxy_server::death_walker_job(uint32_t now) {
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    for (auto it = death_cmd_.begin(); it != death_cmd_.end();) {
      if (tqn::tick_diff(now, it->first->death_ms) >= asproxy::kDeathLimitMs) {
        ASP_LOG("asproxy_server::death_walker_job", "asproxy_server::death_walker_job close cmd adaptor %p",
                static_cast<void*>(it->first));
        it->first->close();
        // The map's reference moves to the vector, so erasing the entry needs no release here.
        cmds.push_back(it->first);
        it = death_cmd_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = death_data_.begin(); it != death_data_.end();) {
      if (tqn::tick_diff(now, it->first->death_ms) >= asproxy::kDeathLimitMs) {
        ASP_LOG("asproxy_server::death_walker_job", "asproxy_server::death_walker_job close data adaptor %p",
                static_cast<void*>(it->first));
        it->first->close();
        datas.push_back(it->first);
        it = death_data_.erase(it);
      } else {
        ++it;
      }
    }
  }
  drop_refs(cmds);
  drop_refs(datas);
}

// The limit runs from created_ms and ignores login state, so even an authenticated sender is
// closed if its data connection does not bind in time. No farewell and no event are sent.
void asproxy_server::pending_checker_job(uint32_t now) {
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    for (auto it = pending_cmd_.begin(); it != pending_cmd_.end();) {
      if (tqn::tick_diff(now, it->first->created_ms) >= asproxy::kPendingLimitMs) {
        ASP_LOG("asproxy_server::pending_checker_job", "asproxy_server::pending_checker_job close cmd adaptor %p",
                static_cast<void*>(it->first));
        it->first->close();
        cmds.push_back(it->first);
        it = pending_cmd_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = pending_data_.begin(); it != pending_data_.end();) {
      if (tqn::tick_diff(now, it->first->created_ms) >= asproxy::kPendingLimitMs) {
        ASP_LOG("asproxy_server::pending_checker_job", "asproxy_server::pending_checker_job close data adaptor %p",
                static_cast<void*>(it->first));
        it->first->close();
        datas.push_back(it->first);
        it = pending_data_.erase(it);
      } else {
        ++it;
      }
    }
  }
  drop_refs(cmds);
  drop_refs(datas);
}

// ---- connections -------------------------------------------------------------------------------

void asproxy_server::on_connect(asproxy_cmd_adaptor* cmd, tqn::async_socket_it* socket) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // The reference is added only if the entry is new, so a repeated call cannot leave an extra one
  // behind.
  if (pending_cmd_.emplace(cmd, 0).second) cmd->add_ref();
  ASP_LOG("asproxy_server::on_connect", "as proxy cmd on connect: %d", data_listener_.port);
  open_data_port(socket);
}

void asproxy_server::on_connect(asproxy_data_adaptor* data) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  if (pending_data_.emplace(data, 0).second) data->add_ref();
  ASP_LOG("asproxy_server::on_connect", "as proxy data on connect: %d", data_listener_.port);
}

// Either half of a bound pair ends the other: the partner is found through the map value and
// closed too. The overload for data adaptors mirrors this one.
void asproxy_server::on_close(asproxy_cmd_adaptor* cmd) {
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    ASP_LOG("asproxy_server::on_close", "asproxy cmd on close: %d", data_listener_.port);
    auto it = active_cmd_.find(cmd);
    if (it != active_cmd_.end()) {
      asproxy_data_adaptor* data = it->second;
      // Both entries are erased before close(), so a nested on_close() for the same pair would
      // find nothing active and release nothing twice.
      active_cmd_.erase(it);
      active_data_.erase(data);
      cmd->close();
      data->close();
      cmds.push_back(cmd);
      datas.push_back(data);
      ended = true;
    } else {
      // Each erase that succeeds contributes one reference to drop, so the releases match the
      // number of maps the adaptor was in.
      if (pending_cmd_.erase(cmd)) cmds.push_back(cmd);
      if (death_cmd_.erase(cmd)) cmds.push_back(cmd);
      cmd->close();
    }
    if (ended && active_data_.empty()) sk_server_state::instance().reset(false);
  }
  // Sent after unlocking, and only for a bound pair; losing a pending or dying connection is not
  // reported.
  if (ended) send_event(asproxy::kEventSenderEnded, 0);
  drop_refs(cmds);
  drop_refs(datas);
}

void asproxy_server::on_close(asproxy_data_adaptor* data) {
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    ASP_LOG("asproxy_server::on_close", "asproxy data on close: %d", data_listener_.port);
    auto it = active_data_.find(data);
    if (it != active_data_.end()) {
      asproxy_cmd_adaptor* cmd = it->second;
      active_data_.erase(it);
      active_cmd_.erase(cmd);
      data->close();
      cmd->close();
      cmds.push_back(cmd);
      datas.push_back(data);
      ended = true;
    } else {
      if (pending_data_.erase(data)) datas.push_back(data);
      if (death_data_.erase(data)) datas.push_back(data);
      data->close();
    }
    // The share flag ends with the last bound connection, not with any data connection.
    if (ended && active_data_.empty()) sk_server_state::instance().reset(false);
  }
  if (ended) send_event(asproxy::kEventSenderEnded, 0);
  drop_refs(cmds);
  drop_refs(datas);
}

// Call with the share lock held. The death map takes its own reference, so a caller moving an
// adaptor here must still release the one its old map held. Marking an adaptor again restarts its
// delay without adding a second reference.
void asproxy_server::mark_dead(asproxy_cmd_adaptor* cmd) {
  cmd->death_ms = tqn::get_tick();
  cmd->dead = 1;
  if (death_cmd_.emplace(cmd, 0).second) cmd->add_ref();
}

void asproxy_server::mark_dead(asproxy_data_adaptor* data) {
  data->death_ms = tqn::get_tick();
  data->dead = 1;
  if (death_data_.emplace(data, 0).second) data->add_ref();
}

// Works in two locked steps with the slow pipeline build between them: find the command adaptor,
// build, then check that both sides are still pending before moving them. Any failure leaves the
// command adaptor pending, so another data connection can still try the same token.
void asproxy_server::on_bind(asproxy_data_adaptor* data, const std::string& token) {
  ASP_LOG("asproxy_server::on_bind", "as server on bind: %p", static_cast<void*>(data));
  // Carries no reference. After the first locked scope it is used only as a map key, not
  // dereferenced.
  asproxy_cmd_adaptor* found = nullptr;
  uint8_t share_audio = 0;
  uint8_t play_locally = 1;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    // Only an authenticated sender's token binds, and only from the address that logged in.
    if (!token.empty()) {
      for (auto& [cmd, unused] : pending_cmd_) {
        if (cmd->authenticated && !cmd->dead && cmd->bind_token == token && cmd->peer_ip == data->peer_ip) {
          found = cmd;
          break;
        }
      }
    }
    if (found) {
      share_audio = found->share_audio;
      // Bit value 2 turns local playback off: flags = 2 gives 0, while flags = 1 gives 1.
      play_locally = (init_.flags & 2) ? 0 : 1;
    }
  }
  std::vector<asproxy_data_adaptor*> datas;
  if (found) {
    ASP_LOG("asproxy_server::on_bind", "asproxy_server::on_bind success %s", token.c_str());
    // The pipeline is built on this (the server's) thread outside the lock.
    if (data->build_pipeline(share_audio, play_locally)) {
      bool bound = false;
      {
        std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
        // The sender may have gone while the pipeline was built.
        if (pending_cmd_.count(found) && pending_data_.count(data) && !data->dead) {
          if (init_.window) data->attach_render(static_cast<Pelam::IVideoInput*>(init_.window));
          for (Pelam::IVideoInput* r : renders_) data->attach_render(r);
          // The references move with the adaptors: nothing is released on leaving the pending maps
          // and nothing is added on entering the active ones.
          pending_cmd_.erase(found);
          pending_data_.erase(data);
          active_cmd_[found] = data;
          active_data_[data] = found;
          data->binded = 1;
          sk_server_state::instance().reset(true);
          bound = true;
        }
      }
      if (bound) {
        send_event(asproxy::kEventBound, 3);
        // The second byte carries the result: 1 for bound here, 0 in the failure reply below.
        const uint8_t reply[2] = {0, 1};
        data->send(reply, sizeof reply);
        return;
      }
      // Reached when the pipeline was built but one side had left the pending maps or died
      // meanwhile, so the build has to be undone.
      data->teardown_pipeline();
    }
  } else {
    ASP_LOG("asproxy_server::on_bind", "asproxy_server::on_bind failed %s", token.c_str());
  }
  const uint8_t reply[2] = {0, 0};
  data->send(reply, sizeof reply);
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    // The connection is not closed at once. It moves to the death map, and the walker closes it
    // after the delay.
    if (pending_data_.erase(data)) datas.push_back(data);
    mark_dead(data);
  }
  drop_refs(datas);
}

// Expects the share lock to be held. An authenticated sender still waiting for its data connection
// counts as busy, so a second one cannot slip in between login and bind.
bool asproxy_server::busy() {
  if (!active_cmd_.empty()) return true;
  for (auto& [cmd, unused] : pending_cmd_)
    if (cmd->authenticated) return true;
  return false;
}

void asproxy_server::new_client_incoming(asproxy_cmd_adaptor* cmd) {
  ASP_LOG("asproxy_server::new_client_incoming", "new client coming.");
  // Has to run before the newcomer is marked authenticated, otherwise the newcomer would be
  // dismissed along with the senders it replaces.
  bye_all_auth_adaptor(std::string(), 2);
  cmd->send_welcome();
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  cmd->authenticated = 1;
}

void asproxy_server::new_client_incoming_1(asproxy_cmd_adaptor* cmd) {
  bool single = false;
  bool is_busy = false;
  {
    // Both answers are read under one lock, which is released before the welcome or farewell is
    // sent.
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    single = single_sender_ != 0;
    is_busy = busy();
  }
  if (!single) {
    new_client_incoming(cmd);
    return;
  }
  if (is_busy) {
    // The refused adaptor is still pending rather than active, so no sender-ended event is raised
    // for it.
    bye_adaptor(cmd, "server full up", true, 0);
    return;
  }
  ASP_LOG("asproxy_server::new_client_incoming_1", "new client coming.");
  cmd->send_welcome();
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  cmd->authenticated = 1;
}

void asproxy_server::bye_adaptor(asproxy_cmd_adaptor* cmd, const std::string& reason, bool permit, int32_t code) {
  ASP_LOG("asproxy_server::bye_adaptor", "as server bye adaptor: %p, %d, %s", static_cast<void*>(cmd), code,
          reason.c_str());
  // The farewell goes out while the connection is still open; closing is left to the death walker.
  cmd->send_bye(reason, permit);
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    auto it = active_cmd_.find(cmd);
    if (it != active_cmd_.end()) {
      asproxy_data_adaptor* data = it->second;
      active_cmd_.erase(it);
      active_data_.erase(data);
      // The death map's reference is taken before the active map's is dropped at the end, so the
      // count cannot reach zero in between.
      mark_dead(cmd);
      data->teardown_pipeline_on_owner();
      mark_dead(data);
      cmds.push_back(cmd);
      datas.push_back(data);
      ended = true;
      if (active_data_.empty()) sk_server_state::instance().reset(false);
    } else {
      if (pending_cmd_.erase(cmd)) cmds.push_back(cmd);
      mark_dead(cmd);
    }
  }
  if (ended) send_event(asproxy::kEventSenderEnded, code);
  drop_refs(cmds);
  drop_refs(datas);
}

void asproxy_server::bye_all_auth_adaptor(const std::string& reason, int32_t code) {
  ASP_LOG("asproxy_server::bye_all_auth_adaptor", "as server bye all auth adaptor: %d, %s", code, reason.c_str());
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  size_t ended = 0;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    for (auto it = pending_cmd_.begin(); it != pending_cmd_.end();) {
      // Unauthenticated connections stay pending, which is what lets new_client_incoming() call
      // this while its own adaptor is in the map.
      if (it->first->authenticated) {
        it->first->send_bye(reason, false);
        mark_dead(it->first);
        cmds.push_back(it->first);
        it = pending_cmd_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [cmd, data] : active_cmd_) {
      cmd->send_bye(reason, false);
      mark_dead(cmd);
      data->teardown_pipeline_on_owner();
      mark_dead(data);
      cmds.push_back(cmd);
      datas.push_back(data);
      ++ended;
    }
    // Cleared after the loop rather than erased inside it, because the loop is still iterating
    // over active_cmd_.
    active_cmd_.clear();
    active_data_.clear();
    if (ended) sk_server_state::instance().reset(false);
  }
  // One event per bound pair, sent after unlocking: two active pairs and one authenticated pending
  // command give two events.
  for (size_t i = 0; i < ended; ++i) send_event(asproxy::kEventSenderEnded, code);
  drop_refs(cmds);
  drop_refs(datas);
}

// The caller must hold the share lock, as it must for the two methods below. Unlike
// bye_all_auth_adaptor(), this closes the sockets at once and bypasses the death maps.
void asproxy_server::close_all_active_adaptor(const std::string& reason) {
  ASP_LOG("asproxy_server::close_all_active_adaptor", "as server close all active adaptor: %d",
          static_cast<int>(active_cmd_.size()));
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  for (auto& [cmd, data] : active_cmd_) {
    cmd->send_bye(reason, false);
    cmd->close();
    data->close();
    cmds.push_back(cmd);
    datas.push_back(data);
  }
  active_cmd_.clear();
  active_data_.clear();
  for (size_t i = 0; i < cmds.size(); ++i) send_event(asproxy::kEventSenderEnded, 0);
  drop_refs(cmds);
  drop_refs(datas);
}

void asproxy_server::close_all_pending_adaptor(const std::string& reason) {
  ASP_LOG("asproxy_server::close_all_pending_adaptor", "as server close all pending adaptor: cmd %d, data %d",
          static_cast<int>(pending_cmd_.size()), static_cast<int>(pending_data_.size()));
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  // Every pending command connection gets the reason, logged in or not; pending data connections
  // are just closed.
  for (auto& [cmd, unused] : pending_cmd_) {
    cmd->send_bye(reason, false);
    cmd->close();
    cmds.push_back(cmd);
  }
  for (auto& [data, unused] : pending_data_) {
    data->close();
    datas.push_back(data);
  }
  pending_cmd_.clear();
  pending_data_.clear();
  drop_refs(cmds);
  drop_refs(datas);
}

void asproxy_server::close_all_death_adaptor() {
  ASP_LOG("asproxy_server::close_all_death_adaptor", "as server close all death adaptor: cmd %d, data %d",
          static_cast<int>(death_cmd_.size()), static_cast<int>(death_data_.size()));
  std::vector<asproxy_cmd_adaptor*> cmds;
  std::vector<asproxy_data_adaptor*> datas;
  // No farewell is sent, since command adaptors are marked dead only after one has gone out.
  for (auto& [cmd, unused] : death_cmd_) {
    cmd->close();
    cmds.push_back(cmd);
  }
  for (auto& [data, unused] : death_data_) {
    data->close();
    datas.push_back(data);
  }
  death_cmd_.clear();
  death_data_.clear();
  drop_refs(cmds);
  drop_refs(datas);
}

// ---- settings the adaptors read ----------------------------------------------------------------

bool asproxy_server::create_cmd_crypto_ctx(EVP_CIPHER_CTX** encrypt, EVP_CIPHER_CTX** decrypt) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  *encrypt = nullptr;
  *decrypt = nullptr;
  // Having no key counts as success with both contexts null, so callers must not read true as
  // meaning that contexts exist.
  if (key_.empty()) return true;
  // AES-256 needs exactly 32 key bytes and the GCM setup below uses a 12-byte IV, so both are
  // brought to size before OpenSSL reads them.
  const std::vector<uint8_t> key = asp_fixed_copy(key_, 32);
  const std::vector<uint8_t> iv = asp_fixed_copy(iv_, 12);
  EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
  // Each later step is chained with &&, so a failed allocation or call skips the rest and no null
  // context reaches the init functions.
  bool ok = e && d;
  // The setup takes two init calls because the IV length can be set only after the cipher is
  // chosen and must be set before the IV is supplied.
  ok = ok && EVP_EncryptInit_ex(e, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
       EVP_CIPHER_CTX_ctrl(e, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
       EVP_EncryptInit_ex(e, nullptr, nullptr, key.data(), iv.data()) == 1 && EVP_CIPHER_CTX_set_padding(e, 1) == 1;
  ok = ok && EVP_DecryptInit_ex(d, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
       EVP_CIPHER_CTX_ctrl(d, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
       EVP_DecryptInit_ex(d, nullptr, nullptr, key.data(), iv.data()) == 1 && EVP_CIPHER_CTX_set_padding(d, 1) == 1;
  if (!ok) {
    // EVP_CIPHER_CTX_free accepts null, so this also covers the case where only one allocation
    // succeeded.
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    ASP_LOG("asproxy_server::create_cmd_crypto_ctx", "create_cmd_crypto_ctx failed!");
    return false;
  }
  *encrypt = e;
  *decrypt = d;
  return true;
}

bool asproxy_server::create_data_crypto_ctx(EVP_CIPHER_CTX** encrypt, EVP_CIPHER_CTX** decrypt) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  *encrypt = nullptr;
  *decrypt = nullptr;
  if (key_.empty()) return true;
  const std::vector<uint8_t> key = asp_fixed_copy(key_, 32);
  EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* d = EVP_CIPHER_CTX_new();
  bool ok = e && d;
  // ECB takes no IV. With padding off, the total input must be a multiple of 16 bytes: 32 bytes
  // pass, while 30 would make the final step fail.
  ok = ok && EVP_EncryptInit_ex(e, EVP_aes_256_ecb(), nullptr, key.data(), nullptr) == 1 &&
       EVP_CIPHER_CTX_set_padding(e, 0) == 1;
  ok = ok && EVP_DecryptInit_ex(d, EVP_aes_256_ecb(), nullptr, key.data(), nullptr) == 1 &&
       EVP_CIPHER_CTX_set_padding(d, 0) == 1;
  if (!ok) {
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    ASP_LOG("asproxy_server::create_data_crypto_ctx", "create_data_crypto_ctx failed!");
    return false;
  }
  *encrypt = e;
  *decrypt = d;
  return true;
}

// Returned by value, so the caller's copy is unaffected when another thread changes the password.
std::string asproxy_server::password() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  return password_;
}

std::string asproxy_server::permit() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  return permit_;
}

void asproxy_server::screen_size(int32_t* width, int32_t* height) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  *width = screen_width_;
  *height = screen_height_;
}

std::string asproxy_server::next_bind_token() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // The counter advances under the lock, so two callers cannot get the same value: at 7 this
  // returns "token.7" and leaves 8 for the next.
  return "token." + std::to_string(bind_token_counter_++);
}

bool asproxy_server::audio_device(int32_t* index) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  *index = audio_device_idx_;
  // The index is written in either case; the return value says whether set_audio_device_idx() ever
  // supplied it.
  return audio_device_chosen_ != 0;
}

void asproxy_server::machine_info(uint32_t* cores, int32_t* centi_ghz, uint32_t* hw_type) {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  *cores = 0;
  *centi_ghz = 0;
  *hw_type = 0;
  // The outputs were zeroed above, so callers read zeros before the server has started and after
  // it has stopped. hw_type stays 0 in every case.
  if (!cpu_monitor_) return;
  if (const tqn_media_machine_info* info = cpu_monitor_->get_machine_info()) {
    *cores = info->cores;
    *centi_ghz = info->clock_centi_ghz;
  }
}

void asproxy_server::add_data_sink(liveplay_data_it* sink) {
  if (!sink) return;
  std::lock_guard<std::mutex> g(data_sink_mu_);
  // The duplicate check keeps a sink from receiving the same chunk twice, and makes a repeated
  // start harmless to the list.
  if (std::find(data_sinks_.begin(), data_sinks_.end(), sink) == data_sinks_.end()) data_sinks_.push_back(sink);
}

void asproxy_server::remove_data_sink(liveplay_data_it* sink) {
  if (!sink) return;
  // deliver_audio() holds this mutex while calling the sinks, so once this method returns no call
  // to the removed sink is still running through it.
  std::lock_guard<std::mutex> g(data_sink_mu_);
  data_sinks_.remove(sink);
}

void asproxy_server::deliver_audio(int sample_rate, int channels, int bits, const void* pcm, int length) {
  if (length <= 0 || !pcm) return;
  liveplay_sound_chunk_t chunk;
  chunk.sample_rate = static_cast<uint32_t>(sample_rate);
  chunk.channels = static_cast<uint32_t>(channels);
  chunk.bits_per_sample = static_cast<uint32_t>(bits);
  chunk.length = static_cast<uint32_t>(length);
  // Points into the caller's buffer without copying; the chunk itself lives only until this method
  // returns.
  chunk.data = static_cast<const uint8_t*>(pcm);
  // This mutex is not recursive, so a sink that adds or removes sinks from inside on_sound_chunk()
  // would deadlock.
  std::lock_guard<std::mutex> g(data_sink_mu_);
  for (liveplay_data_it* s : data_sinks_) s->on_sound_chunk(chunk);
}

// Moves the notification to the server thread, so the sink gets this event there whichever thread
// reported the data.
void asproxy_server::asproxy_data_ready() {
  run_on_server_thread([this] {
    ASP_LOG("asproxy_server::on_asproxy_data_ready", "asproxy_server::on_asproxy_data_ready");
    send_event(asproxy::kEventFirstPicture, 0);
  });
}

void asproxy_server::send_event(int32_t id, int32_t value) {
  sk_server_sink* sink = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
    // Only the pointer is read under the lock. The call comes after this method has let go of it,
    // and a null sink means the event is dropped.
    sink = init_.server_sink;
  }
  if (sink) sink->on_server_msg(id, value, nullptr, 0);
}

// This and the other counts are snapshots that may be out of date as soon as the lock is released.
size_t asproxy_server::pending_cmd_count() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  return pending_cmd_.size();
}
size_t asproxy_server::pending_data_count() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  return pending_data_.size();
}
size_t asproxy_server::active_count() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // Counts bound pairs, since both active maps gain and lose their entries together.
  return active_cmd_.size();
}
size_t asproxy_server::death_count() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // Counts both sides, so one dismissed pair adds 2 here although it was 1 in active_count().
  return death_cmd_.size() + death_data_.size();
}
int32_t asproxy_server::data_port() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // Stays 0 until a command connection has caused the data port to open, and returns to 0 after a
  // stop or a listen failure.
  return data_listener_.port;
}
uint32_t asproxy_server::listen_failures() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  // Covers both listeners, and both immediate failures and those reported later through
  // on_listen_failed().
  return listen_failures_;
}
int32_t asproxy_server::cmd_port() {
  std::lock_guard<std::recursive_mutex> g(asproxy::share_proxy_lock());
  return cmd_listener_.port;
}
