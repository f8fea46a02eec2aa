// The TLS connector: a TCP connect, then the client handshake on the connected descriptor. On
// success it hands the session and the descriptor to a new ssl_cli_t, which reports
// on_connect_ex(0) with itself to the sink. While the handshake waits for the peer a step answers
// 607. A failed handshake reports on_error(system error, the verification result, null) and then,
// from the completion timer, on_connect_ex(the verification result, else 606); a rejected
// certificate's summary and the code 610 are left in the address context (or in the TLS context
// it carries). Network thread only.
#pragma once

#include <openssl/ssl.h>

#include <memory>

#include "tp/connector.h"
#include "tp/ssl_ctx.h"

namespace tqn {

class ssl_connector_t final : public tcp_connector_t {
 public:
  ssl_connector_t() = default;
  int close(int reason) override;
  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

  // How many handshake steps answered 607 (waiting for the peer).
  uint32_t pending_steps() const { return m_pending_steps; }

 protected:
  ~ssl_connector_t() override;
  void timer_work() override;

 private:
  // One handshake step: 0 done, 607 waiting, 9 no context or socket, 999 failed.
  int ssl_connect();
  int fail_handshake(int ssl_err, int rt);
  void free_session();

  SSL* m_ssl = nullptr;
  tick_stamp_t m_ssl_handshake_tick;
  std::unique_ptr<ssl_verify_request_t> m_verify_args;
  ssl_ctx_ptr m_ctx;           // the TLS context the session comes from
  bool m_tcp_up = false;
  int m_result = 0;            // the verification result of a failed handshake
  uint32_t m_pending_steps = 0;
};

}  // namespace tqn
