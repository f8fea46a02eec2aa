#include "outside/websvc/websocket.h"

#include <openssl/ssl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>

#include <thread>
#include <utility>

#include "outside/websvc/websocket_session.h"
#include "platform/trust/chain.h"

namespace outside::websvc {

namespace net = boost::asio;

bool parse_socket_url(const std::string& url, socket_url* out) {
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  const size_t sep = url.find("://");
  if (sep == std::string::npos || out == nullptr) return false;
  const std::string scheme = lower(url.substr(0, sep));
  socket_url u;
  if (scheme == "wss") {
    u.tls = true;
  } else if (scheme != "ws") {
    return false;
  }
  const size_t start = sep + 3;
  const size_t slash = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  if (authority.find('@') != std::string::npos) return false;  // no user parts
  u.target = slash == std::string::npos ? "/" : url.substr(slash);
  if (u.target[0] != '/') u.target = "/" + u.target;
  if (const size_t hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    u.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.rfind(':');
    u.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return false;
  for (char c : u.target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  if (port.empty()) {
    port = u.tls ? "443" : "80";
  } else {
    if (port.size() > 5) return false;
    unsigned long n = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
  }
  u.port = port;
  *out = std::move(u);
  return true;
}

struct WebSocketChannel::impl {
  impl(const socket_url& u, const socket_settings& s, socket_events e)
      : url(u), settings(s), events(std::move(e)), guard(net::make_work_guard(ioc)) {}

  socket_url url;
  socket_settings settings;
  socket_events events;
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> guard;
  std::unique_ptr<net::ssl::context> tls;
  // Destroyed before the stopped io_context, which then frees the handlers left in it.
  std::unique_ptr<socket_session> session;
  std::thread thread;
  bool stopped = false;
};

WebSocketChannel::WebSocketChannel(const socket_url& url, const socket_settings& settings,
                                   socket_events events)
    : impl_(std::make_unique<impl>(url, settings, std::move(events))) {}

WebSocketChannel::~WebSocketChannel() { Stop(); }

void WebSocketChannel::Start() {
  impl& m = *impl_;
  if (m.thread.joinable() || m.stopped) return;
  bool trusted = true;
  if (m.url.tls) {
    m.tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
    SSL_CTX* ctx = m.tls->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    X509_STORE* store = plat::trust::new_root_store();
    if (store == nullptr) {
      trusted = false;
    } else {
      SSL_CTX_set_cert_store(ctx, store);
    }
    m.tls->set_verify_mode(net::ssl::verify_peer);
    m.session = make_tls_session(m.ioc, *m.tls, m.url, m.settings, m.events);
  } else {
    m.session = make_plain_session(m.ioc, m.url, m.settings, m.events);
  }
  if (trusted) {
    net::post(m.ioc, [s = m.session.get()] { s->start(); });
  } else {
    net::post(m.ioc, [&m] { m.events.on_connect(kSocketConnectFailed); });
  }
  m.thread = std::thread([&m] { m.ioc.run(); });
}

void WebSocketChannel::Send(std::string data, bool binary) {
  impl& m = *impl_;
  if (m.session == nullptr || m.stopped) return;
  net::post(m.ioc, [s = m.session.get(), d = std::move(data), binary]() mutable {
    s->send(std::move(d), binary);
  });
}

void WebSocketChannel::Close() {
  impl& m = *impl_;
  if (m.session == nullptr || m.stopped) return;
  net::post(m.ioc, [s = m.session.get()] { s->close(); });
}

void WebSocketChannel::Stop() {
  impl& m = *impl_;
  if (m.stopped) return;
  m.stopped = true;
  if (m.thread.joinable()) {
    net::post(m.ioc, [&m] {
      if (m.session != nullptr) m.session->abort();
      m.guard.reset();
      m.ioc.stop();
    });
    m.thread.join();
  }
  m.session.reset();
}

}  // namespace outside::websvc
