// The connection race package: connects one logical peer over several candidate routes
// (addresses, proxies) and hands the application exactly one connected socket. Candidates
// start after their own delays, each with its own connect time-out, inside one overall
// time-out. In preferred-order mode (0) an earlier candidate wins over a later one that
// connected first; in any other mode the first success wins. The package is the sink of every
// candidate; the winner gets the application's sink, the others are closed, and the
// application's sink hears on_connect exactly once. Everything runs on the creating thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "tp/async_socket.h"
#include "tp/proxy_ctx.h"
#include "tp/socket_ctx.h"
#include "util/thread/ref_count.h"
#include "util/thread/timer.h"

namespace tqn {

class async_sockets_pk_it : public queriable_it {
 public:
  // Release when referenced, otherwise destroy.
  virtual int dispose() = 0;
  // 12 after start; otherwise appends a candidate (references taken): 0.
  virtual int add(async_socket_it* socket, socket_ctx_t* remote, unsigned time_wait,
                  proxy_ctx_t* proxy, unsigned delay) = 0;
  // 2 null sink or no candidates; 12 already started; 0.
  virtual int start(async_socket_sink_it* sink, unsigned timeout_ms) = 0;
  // Ends the race: every remaining candidate is closed. The reason is ignored. 0.
  virtual int close(int reason) = 0;

 protected:
  ~async_sockets_pk_it() override = default;
};

class async_sockets_pk_t final : public async_sockets_pk_it,
                                 public async_socket_sink_it,
                                 public ref_count_t<null_lock>,
                                 public timer_sink_it {
 public:
  static constexpr int kPreferredOrder = 0;
  static constexpr int kFirstSuccess = 1;
  static constexpr int kFailed = 500;
  static constexpr int kCertificateRejected = 610;
  static constexpr int kOptProxyBusy = 18;

  // Count 0; null on allocation failure.
  static async_sockets_pk_t* new_instance(int mode);

  void* query_it(uint32_t iid, int version) override;

  int dispose() override;
  int add(async_socket_it* socket, socket_ctx_t* remote, unsigned time_wait, proxy_ctx_t* proxy,
          unsigned delay) override;
  int start(async_socket_sink_it* sink, unsigned timeout_ms) override;
  int close(int reason) override;

  // The candidates' sink.
  void on_connect(int result, async_socket_it* socket, thread_wrapper_t* thread) override;
  void on_connect_ex(int, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) override {}
  int on_data_indicate(msg_db_t*, async_socket_it*, socket_ctx_t*) override { return 9; }
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}
  int set_opt(int, void*) override { return 0; }
  int get_opt(int, void*) override { return 0; }
  bool is_accepting() override { return true; }

  void on_timer(timer_it* timer) override;

  // Test view.
  size_t candidate_count() const { return candidates_.size(); }
  bool started() const { return started_ != 0; }

 private:
  struct candidate {
    async_socket_ptr socket;
    ref_auto_ptr<socket_ctx_t> remote;
    ref_auto_ptr<proxy_ctx_t> proxy;
    unsigned time_wait = 0;
    unsigned delay = 0;
    timer_elem_ref_sink_t start_timer;
    uint8_t connected = 0;
  };
  using candidate_list = std::list<std::unique_ptr<candidate>>;

  explicit async_sockets_pk_t(int mode);
  ~async_sockets_pk_t() override;

  candidate_list::iterator find(async_socket_it* socket);
  bool any_pending() const;
  // The candidate gets the application's sink and is reported; the package closes.
  void win(candidate_list::iterator it, thread_wrapper_t* thread);
  void fail(int code);

  int mode_;
  uint32_t started_ = 0;
  thread_wrapper_t* thread_;
  interface_ref_ptr<async_socket_sink_it> sink_;
  timer_elem_t overall_timer_;
  uint32_t timeout_ = 0;
  candidate_list candidates_;
  int final_code_ = kFailed;
};

}  // namespace tqn
