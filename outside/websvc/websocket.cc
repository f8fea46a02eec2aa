// Handlers reach the io thread through the scheduler's mutex; the extra fences Asio adds
// around them are only thread fences, which the thread sanitizer cannot follow.
#define BOOST_ASIO_DISABLE_FENCED_BLOCK 1

#include "outside/websvc/websocket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/trust/chain.h"

namespace outside::websvc {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = net::ip::tcp;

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

namespace {

class session_base {
 public:
  virtual ~session_base() = default;
  virtual void start() = 0;
  virtual void send(std::string data, bool binary) = 0;
  virtual void close() = 0;
  virtual void abort() = 0;
};

// The close code reported for a read that ended with `ec`.
int CloseCodeOf(const beast::error_code& ec, int server_code) {
  if (ec == ws::error::closed) {
    if (server_code == ws::close_code::normal) return 0;  // a clean close
    return server_code != 0 ? server_code : 1005;
  }
  if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow) return kSocketTooBig;
  if (ec.category() == ws::make_error_code(ws::error::closed).category()) return kSocketProtocolError;
  return kSocketAbnormal;
}

template <class Stream>
class session final : public session_base {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... Args>
  session(net::io_context& ioc, const socket_url& url, const socket_settings& s,
          socket_events& ev, Args&&... args)
      : resolver_(ioc), ws_(std::forward<Args>(args)...), url_(url), s_(s), ev_(ev) {}

  void start() override {
    resolver_.async_resolve(url_.host, url_.port,
                            [this](beast::error_code ec, tcp::resolver::results_type r) {
                              if (ec) return ConnectFailed(kSocketConnectFailed);
                              auto& tcp_layer = beast::get_lowest_layer(ws_);
                              tcp_layer.expires_after(std::chrono::milliseconds(s_.connect_timeout_ms));
                              tcp_layer.async_connect(r, [this](beast::error_code ec2, const tcp::endpoint&) {
                                if (ec2) return ConnectFailed(kSocketConnectFailed);
                                OnTcp();
                              });
                            });
  }

  void send(std::string data, bool binary) override {
    if (ended_ || !connected_ || closing_) {
      Emit([&] { ev_.on_send(kSocketAbnormal); });
      return;
    }
    queue_.emplace_back(std::move(data), binary);
    if (!writing_) WriteNext();
  }

  void close() override {
    if (ended_ || closing_) return;
    closing_ = true;
    if (!connected_) {
      // Not upgraded yet: the attempt ends here.
      Finish(0);
      return;
    }
    ws_.async_close(ws::close_code::normal, [this](beast::error_code ec) {
      const int code = ws_.reason().code;
      Finish(ec ? kSocketAbnormal : code == 0 || code == ws::close_code::normal ? 0 : code);
    });
  }

  void abort() override {
    stopped_ = true;
    ended_ = true;
    resolver_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  template <class Fn>
  void Emit(Fn&& fn) {
    if (!stopped_) fn();
  }

  void OnTcp() {
    if (ended_) return;
    if constexpr (kTls) {
      SSL* ssl = ws_.next_layer().native_handle();
      beast::error_code ec;
      const auto ip = net::ip::make_address(url_.host, ec);
      if (ec) {
        // A name: sent as SNI and matched against the certificate's names.
        SSL_set_tlsext_host_name(ssl, url_.host.c_str());
        if (SSL_set1_host(ssl, url_.host.c_str()) != 1) return ConnectFailed(kSocketConnectFailed);
      } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), url_.host.c_str()) != 1) {
        return ConnectFailed(kSocketConnectFailed);
      }
      ws_.next_layer().async_handshake(net::ssl::stream_base::client, [this](beast::error_code e) {
        if (e) return ConnectFailed(kSocketConnectFailed);
        Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    if (ended_) return;
    beast::get_lowest_layer(ws_).expires_never();
    ws::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::milliseconds(s_.connect_timeout_ms);
    t.idle_timeout = ws::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.read_message_max(s_.max_message);
    const bool default_port = url_.port == (kTls ? "443" : "80");
    std::string host = url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    if (!default_port) host += ":" + url_.port;
    ws_.async_handshake(response_, host, url_.target, [this](beast::error_code ec) {
      if (ended_) return;
      if (ec) {
        // A refused upgrade reports the server's HTTP status; anything else is a failure.
        return ConnectFailed(ec == ws::error::upgrade_declined
                                 ? static_cast<int>(response_.result_int())
                                 : kSocketConnectFailed);
      }
      connected_ = true;
      Emit([&] { ev_.on_connect(0); });
      Read();
    });
  }

  void Read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
      if (ended_) return;
      // Our own close ends the pending read; the close's handler reports.
      if (ec == net::error::operation_aborted && closing_) return;
      if (ec) return Finish(CloseCodeOf(ec, ws_.reason().code));
      std::string data = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      const bool binary = !ws_.got_text();
      Emit([&] { ev_.on_data(std::move(data), binary); });
      Read();
    });
  }

  void WriteNext() {
    writing_ = true;
    ws_.binary(queue_.front().second);
    ws_.async_write(net::buffer(queue_.front().first), [this](beast::error_code ec, size_t) {
      writing_ = false;
      if (ended_) return;  // reported by Finish
      queue_.pop_front();
      Emit([&] { ev_.on_send(ec ? kSocketAbnormal : 0); });
      if (!queue_.empty()) WriteNext();
    });
  }

  void ConnectFailed(int result) {
    if (ended_) return;
    ended_ = true;
    Emit([&] { ev_.on_connect(result); });
    Shut();
  }

  // The channel's end: queued sends fail, then the close event; the socket goes.
  void Finish(int code) {
    if (ended_) return;
    ended_ = true;
    for (size_t i = 0; i < queue_.size(); ++i) Emit([&] { ev_.on_send(kSocketAbnormal); });
    queue_.clear();
    Emit([&] { ev_.on_close(code); });
    Shut();
  }

  void Shut() {
    resolver_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  tcp::resolver resolver_;
  ws::stream<Stream> ws_;
  const socket_url url_;
  const socket_settings s_;
  socket_events& ev_;
  beast::flat_buffer buffer_;
  ws::response_type response_;
  std::deque<std::pair<std::string, bool>> queue_;
  bool connected_ = false, closing_ = false, writing_ = false, ended_ = false, stopped_ = false;
};

}  // namespace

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
  std::unique_ptr<session_base> session;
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
    m.session = std::make_unique<session<beast::ssl_stream<beast::tcp_stream>>>(
        m.ioc, m.url, m.settings, m.events, m.ioc, *m.tls);
  } else {
    m.session = std::make_unique<session<beast::tcp_stream>>(m.ioc, m.url, m.settings, m.events,
                                                             m.ioc);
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
