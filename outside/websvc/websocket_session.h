// The web socket channel's protocol side, one session per channel on the channel's io thread.
// The Boost.Beast stream code is the most expensive code of the tree to compile; the plain and
// the TLS session are each compiled in a source of their own (websocket_plain.cc,
// websocket_tls.cc) that includes it, and the channel (websocket.cc) sees only this interface.
#pragma once

#include <memory>
#include <string>

#include "outside/websvc/websocket.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}  // namespace ssl
}  // namespace boost::asio

namespace outside::websvc {

// Called on the io thread only.
class socket_session {
 public:
  virtual ~socket_session() = default;
  virtual void start() = 0;
  virtual void send(std::string data, bool binary) = 0;
  virtual void close() = 0;
  virtual void abort() = 0;
};

// A ws:// session on `ioc`; `ev` outlives it.
std::unique_ptr<socket_session> make_plain_session(boost::asio::io_context& ioc, const socket_url& url,
                                                   const socket_settings& s, socket_events& ev);
// A wss:// session on `ioc` with the verifying TLS context `tls`; both outlive it.
std::unique_ptr<socket_session> make_tls_session(boost::asio::io_context& ioc, boost::asio::ssl::context& tls,
                                                 const socket_url& url, const socket_settings& s,
                                                 socket_events& ev);

}  // namespace outside::websvc
