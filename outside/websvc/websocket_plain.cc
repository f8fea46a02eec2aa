// The ws:// session (see websocket_session.h).
#include "outside/websvc/websocket_session.inc"

namespace outside::websvc {

std::unique_ptr<socket_session> make_plain_session(boost::asio::io_context& ioc, const socket_url& url,
                                                   const socket_settings& s, socket_events& ev) {
  return std::make_unique<socket_detail::session<boost::asio::ip::tcp::socket>>(ioc, url, s, ev, ioc);
}

}  // namespace outside::websvc
