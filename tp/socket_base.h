// One operating-system socket with the two address contexts it belongs to (this end and the
// peer), its options and the QoS marking of its traffic. Marking is the DSCP in the upper six
// bits of the TOS byte (IP_TOS, or IPV6_TCLASS on IPv6 sockets); the class comes from the local
// context's QoS value: 40 audio/video, 56 voice, any other non-zero value best effort marked with
// that value. Old marking is always removed before new marking is applied.
//
// Used only on the network thread that owns the socket; no lock; atomic count.
//
// Error numbers: after a call, plat::net::last_error() holds the Winsock number of the failure
// (10035 would block); the callers read it and pass it on as the first code of on_error.
#pragma once

#include <sys/uio.h>

#include <cstdint>

#include "platform/net/net.h"
#include "tp/socket_ctx.h"
#include "util/thread/ref_count.h"

namespace tqn {

class socket_base_t : public ref_count_t<null_lock> {
 public:
  static constexpr uint32_t kMaxDatagram = 2047;

  // A new socket for local (opened at once when given) toward peer.
  socket_base_t(socket_ctx_t* local, socket_ctx_t* peer);
  // Wraps an existing descriptor; borrowed: closing forgets it without closing it.
  socket_base_t(socket_ctx_t* local, plat::net::socket_t fd, socket_ctx_t* peer, bool borrowed);

  int open(socket_ctx_t* local, socket_ctx_t* peer);
  int open() { return open(m_local_ctx.get(), m_peer_ctx.get()); }
  int close();
  int bind();
  int set_opt(int level, int option, const void* value, int length, bool is_connected);
  int get_opt(int level, int option, void* value, int* length);
  int ensure_ttl();
  int set_nonblocking();
  static int set_nonblocking(plat::net::socket_t fd);
  int set_peer_ctx(socket_ctx_t* ctx);
  // The TLS session (an OpenSSL SSL*): 12 when one is set already.
  int set_ssl(void* session);
  void* ssl() const { return m_ssl; }
  // Forgets the TLS session without freeing it (it was handed on).
  void* detach_ssl() {
    void* s = m_ssl;
    m_ssl = nullptr;
    return s;
  }
  bool is_open() const { return m_fd != plat::net::kInvalidSocket; }
  void detach() { m_fd = plat::net::kInvalidSocket; }
  plat::net::socket_t fd() const { return m_fd; }
  bool borrowed() const { return m_borrowed; }
  socket_ctx_t* local_ctx() const { return m_local_ctx.get(); }
  socket_ctx_t* peer_ctx() const { return m_peer_ctx.get(); }
  // The TOS byte last applied by marking (0 when none).
  int applied_tos() const { return m_tos; }

  ssize_t recv(void* buffer, size_t size);
  ssize_t recv_vec(const iovec* buffers, size_t count);
  // At most 2047 bytes whatever the buffer; *truncated tells that the datagram was longer (its
  // tail is lost). 6 without a descriptor (as a negative count: -6).
  ssize_t recv_from(void* buffer, sockaddr* address, socklen_t* length, bool* truncated);
  // 0 (and 10035) when it would block; -1 on other failures.
  ssize_t send(const void* buffer, size_t length);
  // At most 16 ranges in one call: the bytes sent; 0 on failure (10035 when it would block).
  ssize_t send_vec(const iovec* buffers, size_t count);
  // One datagram to the peer context's address: the bytes sent or -1.
  ssize_t send_to(const iovec* buffers, size_t count);

 protected:
  ~socket_base_t() override;

 private:
  void apply_stream_options(bool with_buffers);
  void remove_marking();
  int apply_tos(int dscp);

  ref_auto_ptr<socket_ctx_t> m_local_ctx;
  ref_auto_ptr<socket_ctx_t> m_peer_ctx;
  plat::net::socket_t m_fd = plat::net::kInvalidSocket;
  bool m_borrowed = false;
  bool m_pre_vista = false;
  bool m_vista = false;
  int m_tos = 0;            // TOS byte applied by marking
  int m_tos_before = -1;    // the socket's TOS byte before marking (-1 none recorded)
  void* m_ssl = nullptr;
};

using socket_base_ptr = ref_auto_ptr<socket_base_t>;

}  // namespace tqn
