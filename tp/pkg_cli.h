// The client side of the packet protocol: when the transport connector reports a connection it
// sends the connect request (retransmitted on datagrams until answered: 100, 200, 400, 800,
// then every 1000 ms), checks the response, runs the client half of the key exchange and
// reports the connection above. Beneath a reliable link it reconnects through its connector.
#pragma once

#include "tp/connector.h"
#include "tp/pkg.h"
#include "tp/rlb.h"

namespace tqn {

class pkg_cli_t final : public pkg_t, public rlb_reconnect_it {
 public:
  static constexpr uint32_t kHandshakeStartMs = 100;
  static constexpr uint32_t kHandshakeMaxMs = 1000;
  static constexpr uint32_t kSilenceNoticeMs = 6000;
  static constexpr uint32_t kReconnectWaitMs = 4480;

  // mode: 2 with a reliable link above, plus 4 for multi-connection.
  pkg_cli_t(async_connector_t* connector, uint32_t mode);

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  // Sends the connect request with the out-of-band chain (taken over): the transport's result,
  // 507 (multi without out-of-band data), 9 without transport.
  int connect_request(msg_db_t* oob);
  int on_response(pdu_response_t* response, msg_db_t* oob, int error) override;
  msg_db_t* http_preamble() override;
  void timer_work(timer_it* timer) override;
  int close(int reason) override;
  void on_close(int reason, async_socket_it* socket) override;
  // Reconnects beneath the reliable link: 9 without connector, else the connector's result.
  int reconnect() override;

  uint32_t handshake_interval() const { return m_shakehands_interval; }

 protected:
  ~pkg_cli_t() override;
  int check_response(pdu_response_t* response) override;

 private:
  // The out-of-band data of a request: the multi block and what the sink adds (steps shared by
  // the first request and its retransmissions).
  msg_db_t* build_outband(const char* log_text);
  void schedule_handshake();

  ref_auto_ptr<async_connector_t> m_connector;
  uint32_t m_shakehands_interval = kHandshakeStartMs;
  uint8_t m_silence_notice = 0;
  std::unique_ptr<timer_elem_t> m_handshake_timer;
  std::unique_ptr<timer_elem_t> m_reconnect_timer;
};

}  // namespace tqn
