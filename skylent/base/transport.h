// Transports: the objects between an accepted socket and a server. To the socket a transport is
// the callback sink, to the server it is the connection (send, close, options, request headers,
// reset). transport_t carries bytes both ways; protocol_transport_t frames HTTP requests by
// their header block and "Content-Length"; airtune_protocol_transport_t frames RTSP requests,
// several per read; raw_transport_t passes bytes through.
//
// Everything here faces unauthenticated hosts, so what a sender can make a transport hold is
// bounded: a header block of at most kMaxHeader bytes, a body of at most kMaxBody bytes, and
// replies the busy socket refused up to kMaxPendingSend bytes. Past a bound the connection is
// closed: the upper layer gets on_close(rc::too_long) and the socket is closed.
//
// All of a transport's calls run on the thread of the socket's owner (the server's thread).
// Upper-layer calls may reset, close or drop the transport; a transport holds a reference on
// itself and on its upper layer across each of them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "skylent/base/base_transport.h"
#include "tp/async_socket.h"
#include "util/no_copy.h"

namespace tqn {

// The request's header fields: exact, case-sensitive keys; the request line under "MOTHEDS".
using header_map_t = std::map<std::string, std::string>;

namespace air_rc {
constexpr int ok = 0;
constexpr int missing_argument = 2;
constexpr int no_socket = 6;
constexpr int not_supported = 12;
constexpr int too_long = 24;    // a bound on what a sender may make us hold was passed
constexpr int timed_out = 26;   // a request was not completed, or the connection idled, too long
constexpr int no_upper = 25;    // raw transport without upper layer
constexpr int closed_without_socket = 505;
}  // namespace air_rc

class transport_t : public async_socket_it,
                    public async_socket_sink_it,
                    public ref_count_t<null_lock>,
                    public no_copy_T<transport_t> {
 public:
  // Replies the socket refused, kept until it has room again.
  static constexpr uint64_t kMaxPendingSend = 16u << 20;

  explicit transport_t(base_transport_t* upper);

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // ---- as a socket (what the server calls)
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override {
    return air_rc::not_supported;
  }
  int listen(async_socket_sink_it*, int) override { return air_rc::not_supported; }
  int send(msg_db_t* data, async_socket_param_t* param) override {
    return send_post(data, nullptr, param);
  }
  // The socket's send. The caller keeps data. A reply the busy socket refuses (11: its send
  // cache is not empty; 3: the channel to the network thread is full) is copied and kept, and
  // sent in order when the socket reports room (on_send 0); later replies queue behind it.
  // Answers 0 then. 6 without a socket.
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  // With a socket: closes it with the reason, releases it, 0. Without: releases the upper layer
  // (which breaks the server's reference cycle with its transport), 505.
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it*) override {}
  async_socket_sink_it* get_sink() override { return nullptr; }
  // Copies the bytes into one block and sends it.
  virtual int send_bytes(const void* data, int32_t length);
  // Starts framing the next request afresh (protocol transports); nothing on the others.
  virtual void reset() {}
  // When the bytes of a request that is not complete yet began to arrive (plat::clock, us);
  // 0 when none wait. Only protocol transports frame requests; the others answer 0.
  virtual uint64_t request_started_us() const { return 0; }
  // Ends the connection because one of its bounds was passed: logs what, closes the socket and
  // tells the upper layer (on_close with reason).
  void expire(const char* what, int reason);

  // ---- as the socket's sink
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  bool is_accepting() override { return true; }

  async_socket_it* socket() const { return m_socket.get(); }
  base_transport_t* upper() const { return m_upper.get(); }
  // Bytes of refused replies waiting for room (tests).
  uint64_t pending_send_bytes() const { return m_pending_bytes; }

 protected:
  ~transport_t() override;
  // Delivers bytes to the upper layer (a null pointer never goes up).
  int32_t deliver(const char* data, size_t length);
  // Delivers a block's bytes: a one-piece block without a copy, a chain copied into one.
  void deliver_block(msg_db_t* block);
  // Ends the connection because a bound was passed: logs, tells the upper layer, closes.
  void fail(const char* what);
  bool closed() const { return m_closed; }

  async_socket_ptr m_socket;
  ref_auto_ptr<base_transport_t> m_upper;

 private:
  // Sends what waits, in order, until the socket refuses again: true when all went.
  bool flush_pending();
  void drop_pending();

  std::deque<msg_db_t*> m_pending;
  uint64_t m_pending_bytes = 0;
  bool m_closed = false;
};

class protocol_transport_t : public transport_t {
 public:
  static constexpr size_t kMaxHeader = 16u << 10;
  static constexpr int64_t kMaxBody = 16 << 20;
  static constexpr size_t kReserve = 10240;

  explicit protocol_transport_t(base_transport_t* upper);

  int get_opt(int option, void* out) override;
  int send_bytes(const void* data, int32_t length) override;
  void reset() override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  uint64_t request_started_us() const override;

  const header_map_t& headers() const { return m_headers; }
  bool header_done() const { return m_header_done; }
  int32_t content_length() const { return m_content_length; }
  // Bytes received and not yet delivered (tests).
  size_t buffered() const { return m_buffer.size() - m_offset; }

  // Splits a header block (without its final "\r\n\r\n") into fields: the request line under
  // "MOTHEDS" when the block has a "\r\n", then "key: value" lines trimmed (the last of a
  // repeated key wins; lines without ':' are ignored).
  static void parse_header_block(const char* data, size_t length, header_map_t* out);
  // The "Content-Length" value: negative or without digits 0; above kMaxBody (an overflowing
  // value included) kMaxBody + 1.
  static int64_t parse_content_length(const std::string& text);

 protected:
  // Frames what arrived. rtsp: the bytes after a delivered request are the next request; else
  // they are framed only when the upper layer reset the transport during that delivery, and
  // passed through unframed when it did not (a stream that follows the last request).
  int receive(msg_db_t* data, bool rtsp);

 private:
  void frame(bool rtsp);
  void compact();
  void drop_buffer();

  header_map_t m_headers;
  bool m_header_done = false;
  int32_t m_content_length = 0;
  std::string m_buffer;
  // Framing position in m_buffer: bytes before it were delivered.
  size_t m_offset = 0;
  // Where the search for the header's end goes on (bytes before it hold no terminator).
  size_t m_scan = 0;
  // Counts resets, so that framing sees one during an upper-layer call.
  uint64_t m_resets = 0;
  // Counts delivered requests, so that receive knows whether the bytes left start a new one.
  uint64_t m_delivered = 0;
  // When the first byte of the request being framed arrived (0: none waits).
  uint64_t m_started_us = 0;
};

class airtune_protocol_transport_t : public protocol_transport_t {
 public:
  using protocol_transport_t::protocol_transport_t;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
};

class raw_transport_t : public transport_t {
 public:
  using transport_t::transport_t;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
};

}  // namespace tqn
