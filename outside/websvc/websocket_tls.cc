// The wss:// session (see websocket_session.h).
#include "outside/websvc/websocket_session.inc"

namespace outside::websvc {

std::unique_ptr<socket_session> make_tls_session(boost::asio::io_context& ioc, boost::asio::ssl::context& tls,
                                                 const socket_url& url, const socket_settings& s,
                                                 socket_events& ev) {
  return std::make_unique<socket_detail::session<socket_detail::tls_layer>>(
      ioc, url, s, ev, ioc, tls);
}

}  // namespace outside::websvc
