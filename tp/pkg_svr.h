// The server side of the packet protocol: created for every accepted transport socket whose
// listener has PKG. It waits for the connect request, checks its digest, mode and version,
// runs the server half of the key exchange (refusing a client group or public value that is not
// sane, 507), answers with the connect response and reports the connection above.
#pragma once

#include "tp/pkg.h"

namespace tqn {

class pkg_svr_t final : public pkg_t {
 public:
  // mode: 2 when the listener's address has RLB.
  explicit pkg_svr_t(uint32_t mode);

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_request(pdu_request_t* request, msg_db_t* oob) override;
  msg_db_t* http_preamble() override;
  void timer_work(timer_it* timer) override;
  int close(int reason) override;
  void on_close(int reason, async_socket_it* socket) override;

 protected:
  ~pkg_svr_t() override = default;

 private:
  // The key exchange of a version 3 request with key mode 1: 0 or 507.
  int accept_key_exchange(const tp_pdu_base_t& ext);
};

}  // namespace tqn
