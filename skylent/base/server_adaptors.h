// The servers' adaptors: the sink of a listening acceptor. Each wraps every accepted socket in
// the transport of its server's kind and hands it to the server (on_connect), or reports a
// listen or accept failure. The audio/video adaptor keeps its latest transport as the current
// one and forwards the listening socket's own data to it.
#pragma once

#include <cstdint>

#include "skylent/base/base_transport.h"
#include "skylent/base/transport.h"
#include "tp/async_socket.h"

namespace tqn {

// What every adaptor is: a counted sink of a listening socket.
class server_adaptor_base_t : public async_socket_sink_it, public ref_count_t<null_lock> {
 public:
  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // The network core reports an accepted socket (made bound to this thread) through the
  // socket's own on_connect; listen failures come through on_connect_ex. Both go one way.
  void on_connect(int result, async_socket_it* socket, thread_wrapper_t* thread) override {
    on_connect_ex(result, socket, thread, nullptr);
  }

 protected:
  ~server_adaptor_base_t() override = default;
};

// Common part of the three request-framing adaptors.
class protocol_server_adaptor_t : public server_adaptor_base_t {
 public:
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t*, async_socket_it*, socket_ctx_t*) override {
    return air_rc::no_socket;
  }
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}

  base_transport_t* server() const { return m_server.get(); }

 protected:
  explicit protocol_server_adaptor_t(base_transport_t* server) : m_server(server) {}
  ~protocol_server_adaptor_t() override = default;
  virtual transport_t* make_transport() = 0;

  ref_auto_ptr<base_transport_t> m_server;
};

class sk_airtune_server_adaptor final : public protocol_server_adaptor_t {
 public:
  explicit sk_airtune_server_adaptor(base_transport_t* server) : protocol_server_adaptor_t(server) {}

 private:
  ~sk_airtune_server_adaptor() override;
  transport_t* make_transport() override;
};

class sk_airplay_server_adaptor final : public protocol_server_adaptor_t {
 public:
  explicit sk_airplay_server_adaptor(base_transport_t* server) : protocol_server_adaptor_t(server) {}

 private:
  ~sk_airplay_server_adaptor() override;
  transport_t* make_transport() override;
};

class sk_airplay_mirror_server_adaptor final : public protocol_server_adaptor_t {
 public:
  explicit sk_airplay_mirror_server_adaptor(base_transport_t* server)
      : protocol_server_adaptor_t(server) {}

 private:
  ~sk_airplay_mirror_server_adaptor() override;
  transport_t* make_transport() override;
};

// kind: the audio/video server's endpoint kind (100 to 104).
class sk_av_server_adaptor final : public server_adaptor_base_t {
 public:
  sk_av_server_adaptor(base_transport_t* server, int32_t kind) : m_server(server), m_kind(kind) {}

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  // 6 without a current transport.
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;

  int32_t kind() const { return m_kind; }
  transport_t* current() const { return m_current.get(); }

 private:
  ~sk_av_server_adaptor() override;

  ref_auto_ptr<base_transport_t> m_server;
  int32_t m_kind;
  ref_auto_ptr<transport_t> m_current;
};

}  // namespace tqn
