// The push web socket: an RFC 6455 client (ws:// and wss://) on a thread of its own. The
// protocol work runs on that thread; its events are handed to callbacks there, which the
// web-service object posts to the UI loop. TLS 1.2 at least, peer and host verified against
// plat::trust's roots; messages over the size limit end the channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace outside::websvc {

// Close codes the client reports for a channel that ended without the server's close frame.
inline constexpr int kSocketProtocolError = 1002;  // a frame the protocol forbids
inline constexpr int kSocketAbnormal = 1006;       // the stream broke
inline constexpr int kSocketTooBig = 1009;         // a message over the limit
// OnConnect result of a channel that never reached the upgrade (address, TCP, TLS).
inline constexpr int kSocketConnectFailed = -1;

struct socket_settings {
  size_t max_message = 16u << 20;
  long connect_timeout_ms = 15000;  // connect, TLS and upgrade together
};

// Called on the channel's thread, never after Stop() returned.
struct socket_events {
  std::function<void(int result)> on_connect;  // 0, the refusing HTTP status, or a failure
  // Once, the channel's last event: 0 for a clean close (code 1000, either side), else the
  // server's close code or one of the codes above.
  std::function<void(int code)> on_close;
  std::function<void(int result)> on_send;
  std::function<void(std::string data, bool binary)> on_data;
};

// Splits a ws:// or wss:// URL; false for anything else (or an empty host).
struct socket_url {
  bool tls = false;
  std::string host;   // without brackets for an IPv6 literal
  std::string port;
  std::string target; // path and query, "/" at least
};
bool parse_socket_url(const std::string& url, socket_url* out);

class WebSocketChannel {
 public:
  WebSocketChannel(const socket_url& url, const socket_settings& settings, socket_events events);
  ~WebSocketChannel();  // Stop()
  WebSocketChannel(const WebSocketChannel&) = delete;
  WebSocketChannel& operator=(const WebSocketChannel&) = delete;

  void Start();
  // Queued until the upgrade completed; each send reports once.
  void Send(std::string data, bool binary);
  // Starts the closing handshake (code 1000); the close event follows.
  void Close();
  // Ends the channel at once; afterwards no event runs. Joins the thread.
  void Stop();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace outside::websvc
