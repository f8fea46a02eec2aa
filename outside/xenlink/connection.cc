#include "outside/xenlink/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strophe.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "outside/xenlink/xmpp_client.h"
#include "platform/rpc/unix_socket.h"
#include "platform/thread/thread.h"
#include "tp/async_socket.h"
#include "tp/socket_ctx.h"
#include "tp/ssl_ctx.h"
#include "util/log.h"
#include "util/msg_db.h"
#include "util/result.h"
#include "util/thread/msg.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/timer.h"

namespace outside::xenlink {

namespace {

constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr const char* kSignOnNs = "orva:signon";
constexpr const char* kStreamNs = "orva:stream";
constexpr const char* kTokenInvalidMark = "orva:token-invalid";
// The first stream (before authentication) is kept for the SASL outcome; it is small.
constexpr size_t kFirstStreamKeep = 64 * 1024;
// The most bytes handed to the TLS socket in one send.
constexpr size_t kToServerChunk = 64 * 1024;
// The XMPP thread's wait in one library pass: idle, and while a send may still fail in it.
constexpr unsigned long kIdlePassMs = 60000;
constexpr unsigned long kShortPassMs = 10;

template <class F>
class fn_msg final : public tqn::msg_it {
 public:
  explicit fn_msg(F f) : msg_it(tqn::msg_type::generic), f_(std::move(f)) {}
  void execute() override { f_(); }

 private:
  F f_;
};

template <class F>
bool post_to(tqn::thread_wrapper_t* t, F f) {
  if (!t) return false;
  tqn::msg_it* m = new fn_msg<F>(std::move(f));
  if (t->enqueue_msg(m) != 0) {
    m->release();
    return false;
  }
  return true;
}

bool send_all(int fd, const char* p, size_t n) {
  return plat::rpc::detail::write_all(fd, reinterpret_cast<const uint8_t*>(p), n);
}

bool has_child_ns(xmpp_stanza_t* s, const char* ns) {
  for (xmpp_stanza_t* c = s ? xmpp_stanza_get_children(s) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    const char* n = xmpp_stanza_get_ns(c);
    if (n && std::strcmp(n, ns) == 0) return true;
  }
  return false;
}

bool has_child_named(xmpp_stanza_t* s, const char* name) {
  return s && xmpp_stanza_get_child_by_name(s, name) != nullptr;
}

}  // namespace

bool SeeOtherHost(xmpp_stanza_t* error, std::string* host, int* port) {
  xmpp_stanza_t* e = error ? xmpp_stanza_get_child_by_name(error, "see-other-host") : nullptr;
  if (!e) return false;
  char* t = xmpp_stanza_get_text(e);
  std::string text = t ? t : "";
  if (t) xmpp_free(xmpp_stanza_get_context(e), t);
  std::string h = text, p;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    h = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      p = text.substr(close + 2);
    }
  } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // A host name or address: no blanks, slashes or other separators.
  if (h.empty() || h.size() > 253 || h.find_first_of(" \t\r\n/@[]") != std::string::npos) return false;
  if (!p.empty()) {
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::atoi(p.c_str());
    if (n < 1 || n > 65535) return false;
    *port = n;
  }
  *host = h;
  return true;
}

void StreamErrorCode(xmpp_stanza_t* error, int* code, uint32_t* flags) {
  *code = tqn_xmpp::kDiscStreamError;
  *flags = 0;
  if (has_child_named(error, "conflict")) *flags |= tqn_xmpp::kDiscFlagConflict;
  if (has_child_named(error, "system-shutdown")) *flags |= tqn_xmpp::kDiscFlagShutdown;
  if (has_child_ns(error, kStreamNs) && has_child_named(error, "forced-signout"))
    *flags |= tqn_xmpp::kDiscFlagForcedSignOut;
}

struct Connection::Impl final : public tqn::async_socket_sink_it, public tqn::timer_sink_it {
  Impl(Connection* owner, Events ev, ConnectionSettings s)
      : conn_(owner), events(std::move(ev)), settings(s), reader(s.limits) {}

  // ---- shared
  Connection* conn_;
  Events events;
  ConnectionSettings settings;
  Login login;
  std::atomic<bool> reported{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> saslFailed{false};
  std::atomic<bool> tokenInvalid{false};
  std::atomic<int> legVerdict{0};  // the disconnect code the TLS leg found, or 0

  void Report(int code, uint32_t flags) {
    if (stopping.load() || reported.exchange(true)) return;
    conn_->signedOn_.store(false);
    TQN_LOG_INFO("xenlink: disconnected, code " << code << ", flags " << flags << "\n");
    if (events.disconnected) events.disconnected(code, flags);
  }

  void ReportMoved(const std::string& host, int port) {
    if (stopping.load() || reported.exchange(true)) return;
    conn_->signedOn_.store(false);
    TQN_LOG_INFO("xenlink: the server sent us to " << host << ":" << port << "\n");
    if (events.moved) events.moved(host, port);
  }

  // ---- TLS leg (owner thread)
  tqn::thread_wrapper_t* owner = nullptr;
  tqn::ref_auto_ptr<tqn::ssl_context_t> ssl;
  tqn::socket_ctx_ptr local;
  tqn::async_socket_ptr sock;
  tqn::timer_elem_t* deadline = nullptr;
  StanzaReader reader;
  bool tlsUp = false;
  bool firstStream = true;
  std::string firstStreamText;
  std::string pendingToLeg;  // server bytes before the loopback leg was accepted
  bool wakeWanted = false;

  void OpenTls() {
    const char* ca = login.caFile.empty() ? nullptr : login.caFile.c_str();
    ssl = tqn::ssl_context_t::new_instance(7, 1, ca, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 0);
    if (!ssl) {
      TQN_LOG_ERROR("xenlink: the TLS context could not be made\n");
      Report(tqn_xmpp::kDiscConnectionLost, 0);
      return;
    }
    for (const auto& fp : login.acceptedFingerprints) ssl->add_accepted_fingerprint(fp.c_str());
    local = tqn::socket_ctx_t::from_text("SSL://0.0.0.0:0", 0, 0);
    local->set_ssl_ctx(ssl.get());
    local->m_verify_mode = 1;  // whatever the record says
    // Made on the owner thread: a proxy of the network thread's socket, reporting here.
    sock = tqn::async_socket_it::new_instance(local.get(), nullptr);
    tqn::socket_ctx_ptr remote(
        tqn::socket_ctx_t::from_text("SSL://" + login.server + ":" + std::to_string(login.port), 0, 0));
    if (!sock || !remote) {
      TQN_LOG_ERROR("xenlink: the TLS socket could not be made\n");
      Report(tqn_xmpp::kDiscConnectionLost, 0);
      return;
    }
    // A server named by its address is checked against the domain of my JID.
    in6_addr a6;
    in_addr a4;
    if (inet_pton(AF_INET, login.server.c_str(), &a4) == 1 ||
        inet_pton(AF_INET6, login.server.c_str(), &a6) == 1)
      remote->m_host = login.domain;
    deadline = new tqn::timer_elem_t(0, owner);
    deadline->schedule(this, settings.connect_limit_ms, 1, true);
    const int r = sock->connect(remote.get(), this, settings.connect_limit_ms, nullptr);
    if (r != 0 && r != 17) {
      TQN_LOG_ERROR("xenlink: connect to " << login.server << ":" << login.port << " failed, " << r << "\n");
      Report(tqn_xmpp::kDiscConnectionLost, 0);
    }
  }

  void CloseTls() {
    if (deadline) {
      deadline->cancel();
      delete deadline;
      deadline = nullptr;
    }
    if (sock) {
      sock->set_sink(nullptr);
      sock->close(0);
    }
    sock.reset();
    local.reset();
    ssl.reset();
    toServer.clear();
    toServerAt = 0;
  }

  // timer_sink_it
  void on_timer(tqn::timer_it*) override {
    if (conn_->signedOn_.load()) return;
    TQN_LOG_ERROR("xenlink: no sign-on within " << settings.connect_limit_ms << " ms\n");
    Report(tqn_xmpp::kDiscTimeout, 0);
    AbortLegs();
  }

  // async_socket_sink_it
  void* query_it(uint32_t, int) override { return nullptr; }
  void on_connect(int result, tqn::async_socket_it* s, tqn::thread_wrapper_t* t) override {
    on_connect_ex(result, s, t, nullptr);
  }
  void on_connect_ex(int result, tqn::async_socket_it*, tqn::thread_wrapper_t*,
                     tqn::socket_ctx_t*) override {
    if (stopping.load() || reported.load()) return;
    if (result == tqn::tls_rc::cert_rejected) {
      const std::string summary = ssl ? ssl->last_summary() : std::string();
      TQN_LOG_ERROR("xenlink: the server's certificate was not accepted\n");
      if (!stopping.load() && !reported.load() && events.certFailed) events.certFailed(summary);
      Report(tqn_xmpp::kDiscCertUntrusted, 0);
      return;
    }
    if (result != 0) {
      TQN_LOG_ERROR("xenlink: TLS connection failed, " << result << "\n");
      Report(tqn_xmpp::kDiscConnectionLost, 0);
      return;
    }
    tlsUp = true;
    if (!StartLegs()) Report(tqn_xmpp::kDiscConnectionLost, 0);
  }
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it*, tqn::socket_ctx_t*) override {
    std::string bytes(data ? data->total_length() : 0, '\0');
    if (!bytes.empty()) data->peek(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    // Borrowed: the thread-bound socket releases it when this returns.
    FromServer(bytes);
    return 0;
  }
  // The socket takes bytes again: what it refused goes first.
  void on_send(int, tqn::async_socket_it*) override { FlushToServer(); }
  void on_close(int reason, tqn::async_socket_it*) override {
    TQN_LOG_INFO("xenlink: the server's connection closed, " << reason << "\n");
    tlsUp = false;
    EndLegOutput();
  }
  void on_error(int sys_err, int user_err, tqn::async_socket_it*) override {
    TQN_LOG_INFO("xenlink: TLS leg error " << sys_err << "/" << user_err << "\n");
  }

  void FromServer(const std::string& bytes) {
    if (legVerdict.load() != 0) return;
    std::string passed;
    const uint64_t skippedBefore = reader.skipped();
    const StanzaReader::Verdict v = reader.Feed(bytes, &passed);
    // A stanza nested too deep is dropped alone (once, however deep it goes); the stream and
    // the stanzas around it go on.
    if (reader.skipped() != skippedBefore)
      TQN_LOG_ERROR("xenlink: a stanza nested deeper than " << settings.limits.max_depth
                    << " elements was dropped (" << reader.skipped() << " so far)\n");
    if (v != StanzaReader::Verdict::ok) {
      TQN_LOG_ERROR("xenlink: the server's stream was refused: " << StanzaReader::VerdictName(v) << "\n");
      legVerdict.store(tqn_xmpp::kDiscProtocolViolation);
      if (legFd < 0) {
        Report(tqn_xmpp::kDiscProtocolViolation, 0);
      } else {
        EndLegOutput();
      }
      if (sock) sock->close(0);
      return;
    }
    if (firstStream && firstStreamText.size() < kFirstStreamKeep) {
      firstStreamText += passed.substr(0, kFirstStreamKeep - firstStreamText.size());
      const size_t f = firstStreamText.find("<failure");
      if (f != std::string::npos && firstStreamText.find(kSaslNs, f) != std::string::npos) {
        saslFailed.store(true);
        if (firstStreamText.find(kTokenInvalidMark, f) != std::string::npos) tokenInvalid.store(true);
      }
    }
    ToLeg(passed);
  }

  void ToLeg(const std::string& bytes) {
    if (legFd < 0) {
      pendingToLeg += bytes;
      return;
    }
    if (!bytes.empty() && !send_all(legFd, bytes.data(), bytes.size()))
      TQN_LOG_INFO("xenlink: the loopback leg refused bytes\n");
    if (wakeWanted) Wake();
  }

  // libstrophe's bytes, on their way to the server.
  void ToServer(const std::string& bytes) {
    if (!sock || !tlsUp) return;
    // A new stream header after the first: the server answers with a stream of its own.
    const size_t x = bytes.find("<?xml");
    if (x != std::string::npos && bytes.find_first_not_of(" \t\r\n") == x) {
      if (sawFirstHeader) {
        reader = StanzaReader(settings.limits);
        firstStream = false;
        firstStreamText.clear();
      }
      sawFirstHeader = true;
    }
    toServer.append(bytes);
    FlushToServer();
  }
  bool sawFirstHeader = false;
  // libstrophe's bytes the TLS socket has not taken yet, in order, from toServerAt on. A socket
  // that still holds earlier bytes (a server that reads slowly) or whose queue to the network
  // thread is full takes nothing and tells on_send when it has room; until then they wait here.
  std::string toServer;
  size_t toServerAt = 0;

  void FlushToServer() {
    while (sock && tlsUp && toServerAt < toServer.size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(toServer.size() - toServerAt, kToServerChunk));
      tqn::msg_db_t* m = tqn::msg_db_t::new_instance(n);
      if (!m) break;  // tried again with the next bytes or the socket's next on_send
      m->_write(toServer.data() + toServerAt, n, nullptr);
      tqn::async_socket_param_t param;
      param.m_send_len = n;
      const int r = sock->send_post(m, nullptr, &param);
      m->release();
      if (r == 0) {
        toServerAt += n;
        continue;
      }
      if (r == tqn::rc::would_block || r == tqn::rc::full) {
        // The part it took (none when the socket's network thread is another one).
        if (r == tqn::rc::would_block && param.m_send_len <= n) toServerAt += param.m_send_len;
        break;
      }
      TQN_LOG_INFO("xenlink: the TLS leg refused " << toServer.size() - toServerAt << " bytes, " << r << "\n");
      toServerAt = toServer.size();
    }
    // What was taken goes once it is most of the buffer, so each byte is moved at most once more.
    if (toServerAt == toServer.size()) {
      toServer.clear();
      toServerAt = 0;
    } else if (toServerAt > toServer.size() / 2) {
      toServer.erase(0, toServerAt);
      toServerAt = 0;
    }
  }

  // One blank between two stanzas wakes the XMPP thread; inside a stanza the rest of it will.
  void Wake() {
    if (legFd < 0 || !reader.between_stanzas()) {
      wakeWanted = true;
      return;
    }
    wakeWanted = false;
    send_all(legFd, " ", 1);
  }

  // ---- loopback leg
  int listenFd = -1;
  int legFd = -1;
  int stopFd = -1;
  std::atomic<int> boundPort{0};  // the local port libstrophe's socket was bound to
  std::atomic<int> acceptedFd{-1};  // the leg's accepted end, for Stop (the owner thread may not know it yet)
  uint16_t listenPort = 0;
  plat::thread::thread legThread;

  bool StartLegs() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (listenFd < 0 || stopFd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(listenFd, 4) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    listenPort = ntohs(a.sin_port);
    std::shared_ptr<Impl> self = selfRef.lock();
    if (!legThread.start([self] { self->LegLoop(); }, "xenlink.leg")) return false;
    if (!xmppThread.start([self] { self->XmppLoop(); }, "xenlink.xmpp")) return false;
    return true;
  }

  // The leg thread: accepts libstrophe's connection (and only it), then carries its bytes.
  void LegLoop() {
    int fd = -1;
    for (;;) {
      pollfd p[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) break;
      if (!(p[0].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof(peer);
      const int c = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (c < 0) continue;
      const int want = boundPort.load();
      if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || want == 0 ||
          ntohs(peer.sin_port) != want) {
        TQN_LOG_ERROR("xenlink: a connection to the loopback leg that is not the XMPP library's was refused\n");
        ::close(c);
        continue;
      }
      fd = c;
      acceptedFd.store(c);
      break;
    }
    if (fd < 0) return;
    std::shared_ptr<Impl> self = selfRef.lock();
    post_to(owner, [self, fd] {
      self->legFd = fd;
      std::string pending;
      pending.swap(self->pendingToLeg);
      self->ToLeg(pending);
    });
    char buf[16384];
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) break;
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        post_to(owner, [self] {
          if (self->sock) self->sock->close(0);
        });
        break;
      }
      // A full queue of the TLS thread keeps the bytes here (and libstrophe waits) until it
      // has room; only a stop ends the wait.
      const std::string bytes(buf, static_cast<size_t>(n));
      while (!post_to(owner, [self, bytes] { self->ToServer(bytes); })) {
        pollfd s = {stopFd, POLLIN, 0};
        if (::poll(&s, 1, 1) > 0 || stopping.load()) return;
      }
    }
  }

  // No more server bytes reach libstrophe: it reads what it has, then the end.
  void EndLegOutput() {
    if (legFd >= 0) {
      ::shutdown(legFd, SHUT_WR);
    } else if (listenFd >= 0) {
      // libstrophe's connection waits in the backlog: refuse it.
      ::shutdown(listenFd, SHUT_RDWR);
    }
  }

  void AbortLegs() {
    EndLegOutput();
    if (sock) sock->close(0);
  }

  // ---- the XMPP thread
  plat::thread::thread xmppThread;
  std::mutex qmu;
  std::deque<std::function<void(xmpp_conn_t*)>> queue;
  std::atomic<bool> quit{false};
  std::weak_ptr<Impl> selfRef;
  xmpp_ctx_t* ctx = nullptr;
  xmpp_conn_t* xconn = nullptr;

  static thread_local Impl* current;

  static int SockOpt(xmpp_conn_t*, void* sock) {
    Impl* self = current;
    if (!self) return -1;
    const int fd = *static_cast<int*>(sock);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return -1;
    self->boundPort.store(ntohs(a.sin_port));
    return 0;
  }

  static void ConnHandler(xmpp_conn_t* c, xmpp_conn_event_t status, int error,
                          xmpp_stream_error_t* stream_error, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (status == XMPP_CONN_CONNECT) {
      self->OnStreamReady(c);
      return;
    }
    if (status == XMPP_CONN_RAW_CONNECT) return;
    int code = tqn_xmpp::kDiscConnectionLost;
    uint32_t flags = 0;
    if (self->legVerdict.load() != 0) {
      code = self->legVerdict.load();
    } else if (stream_error) {
      std::string host;
      int port = self->login.port;
      if (SeeOtherHost(stream_error->stanza, &host, &port)) {
        self->ReportMoved(host, port);
        self->quit.store(true);
        return;
      }
      StreamErrorCode(stream_error->stanza, &code, &flags);
    } else if (self->saslFailed.load()) {
      code = tqn_xmpp::kDiscAuthRefused;
      if (self->tokenInvalid.load()) flags |= tqn_xmpp::kDiscFlagTokenInvalid;
    }
    TQN_LOG_INFO("xenlink: stream ended (" << error << ")\n");
    self->Report(code, flags);
    self->quit.store(true);
  }

  void OnStreamReady(xmpp_conn_t* c) {
    xmpp_handler_add(c, &Impl::StanzaHandler, nullptr, nullptr, nullptr, this);
    // Copies of my messages from my other sessions, this session's device and its presence
    // first: the server handles a session's stanzas in order, so by the answer to the sign-on
    // question (which makes the session signed on) it is available and gets live messages.
    static constexpr std::string_view kCarbons =
        "<iq type='set' id='xl-carbons'><enable xmlns='urn:xmpp:carbons:2'/></iq>";
    xmpp_send_raw(c, kCarbons.data(), kCarbons.size());
    if (!login.deviceXml.empty()) {
      const std::string dev = "<iq type='set' id='xl-device' to='" + login.domain + "'>" + login.deviceXml + "</iq>";
      xmpp_send_raw(c, dev.data(), dev.size());
    }
    if (!login.presenceXml.empty()) xmpp_send_raw(c, login.presenceXml.data(), login.presenceXml.size());
    xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", "xl-signon");
    xmpp_stanza_set_to(iq, login.domain.c_str());
    xmpp_stanza_t* q = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(q, "signon");
    xmpp_stanza_set_ns(q, kSignOnNs);
    xmpp_stanza_add_child(iq, q);
    xmpp_stanza_release(q);
    xmpp_id_handler_add(c, &Impl::SignOnResult, "xl-signon", this);
    xmpp_send(c, iq);
    xmpp_stanza_release(iq);
  }

  static int SignOnResult(xmpp_conn_t* c, xmpp_stanza_t* st, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    SignOnData d;
    if (const char* bound = xmpp_conn_get_bound_jid(c)) d.boundJid = bound;
    xmpp_stanza_t* s = xmpp_stanza_get_child_by_ns(st, kSignOnNs);
    const char* type = xmpp_stanza_get_type(st);
    if (s && type && std::strcmp(type, "result") == 0) {
      if (const char* t = xmpp_stanza_get_attribute(s, "time")) d.serverTimeMs = std::strtoll(t, nullptr, 10);
      if (const char* o = xmpp_stanza_get_attribute(s, "options")) d.options = static_cast<uint32_t>(std::strtoul(o, nullptr, 10));
      if (const char* x = xmpp_stanza_get_attribute(s, "secret")) d.xmsSecret = x;
      for (xmpp_stanza_t* k = xmpp_stanza_get_children(s); k; k = xmpp_stanza_get_next(k)) {
        const char* n = xmpp_stanza_get_name(k);
        if (!n || std::strcmp(n, "kicked") != 0) continue;
        char* text = xmpp_stanza_get_text(k);
        if (text) {
          d.kicked.emplace_back(text);
          xmpp_free(self->ctx, text);
        }
      }
    } else {
      TQN_LOG_ERROR("xenlink: the server sent no sign-on data\n");
    }
    self->conn_->signedOn_.store(true);
    TQN_LOG_INFO("xenlink: signed on, options " << d.options << ", secret of " << d.xmsSecret.size()
                 << " bytes, " << d.kicked.size() << " kicked\n");
    if (!self->stopping.load() && self->events.signedOn) self->events.signedOn(d);
    return 0;
  }

  static int StanzaHandler(xmpp_conn_t* c, xmpp_stanza_t* st, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (!self->stopping.load() && self->events.stanza) self->events.stanza(c, st);
    return 1;
  }

  void XmppLoop() {
    current = this;
    ctx = xmpp_ctx_new(nullptr, nullptr);
    xconn = ctx ? xmpp_conn_new(ctx) : nullptr;
    if (!xconn) {
      Report(tqn_xmpp::kDiscConnectionLost, 0);
    } else {
      // TLS is the TLS leg's; stream management would resend what the leg already carried.
      xmpp_conn_set_flags(xconn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
      const std::string full = login.resource.empty() ? login.bareJid : login.bareJid + "/" + login.resource;
      xmpp_conn_set_jid(xconn, full.c_str());
      xmpp_conn_set_pass(xconn, login.token.c_str());
      xmpp_conn_set_sockopt_callback(xconn, &Impl::SockOpt);
      if (xmpp_connect_client(xconn, "127.0.0.1", listenPort, &Impl::ConnHandler, this) != XMPP_EOK) {
        Report(tqn_xmpp::kDiscConnectionLost, 0);
      } else {
        while (!quit.load()) {
          std::deque<std::function<void(xmpp_conn_t*)>> work;
          {
            std::lock_guard<std::mutex> hold(qmu);
            work.swap(queue);
          }
          for (auto& w : work)
            if (conn_->signedOn_.load()) w(xconn);
          // Woken by the server's bytes, a blank from the TLS leg, or the leg's end. A send
          // that fails inside the pass ends the connection before the library's wait, which
          // then has no socket left and sleeps its whole time-out (Stop would join that
          // sleep): with output queued, or the socket not yet connected, the pass waits
          // briefly and the loop sees the end at once.
          const bool mayEndInPass = xmpp_conn_send_queue_len(xconn) > 0 || !xmpp_conn_is_connected(xconn);
          xmpp_run_once(ctx, mayEndInPass ? kShortPassMs : kIdlePassMs);
        }
      }
      xmpp_conn_release(xconn);
    }
    xconn = nullptr;
    if (ctx) xmpp_ctx_free(ctx);
    ctx = nullptr;
    current = nullptr;
  }
};

thread_local Connection::Impl* Connection::Impl::current = nullptr;

Connection::Connection(Events events, ConnectionSettings settings)
    : impl_(std::make_shared<Impl>(this, std::move(events), settings)) {
  impl_->selfRef = impl_;
}

Connection::~Connection() { Stop(); }

bool Connection::Start(Login login) {
  Impl& i = *impl_;
  if (i.owner) return false;
  i.login = std::move(login);
  i.owner = tqn::thread_mgr_t::instance() ? tqn::thread_mgr_t::instance()->create_thread(
                                                tqn::thread_type::message, tqn::thread_flag::event,
                                                4096, true, "xenlink.tls", -1)
                                          : nullptr;
  if (!i.owner) return false;
  std::shared_ptr<Impl> self = impl_;
  return post_to(i.owner, [self] { self->OpenTls(); });
}

void Connection::Stop() {
  Impl& i = *impl_;
  if (!i.owner) return;
  i.stopping.store(true);
  signedOn_.store(false);
  std::shared_ptr<Impl> self = impl_;
  // The TLS leg closes on its thread; then nothing reports from it.
  struct done_t {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto d = std::make_shared<done_t>();
  if (post_to(i.owner, [self, d] {
        self->EndLegOutput();
        self->CloseTls();
        std::lock_guard<std::mutex> hold(d->mu);
        d->done = true;
        d->cv.notify_all();
      })) {
    std::unique_lock<std::mutex> lock(d->mu);
    d->cv.wait(lock, [&] { return d->done; });
  }
  i.quit.store(true);
  if (i.stopFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(i.stopFd, &one, sizeof(one));
  }
  // libstrophe's socket sees the leg's end (or the refused backlog) and its select returns.
  const int accepted = i.acceptedFd.load();
  if (accepted >= 0) ::shutdown(accepted, SHUT_RDWR);
  if (i.listenFd >= 0) ::shutdown(i.listenFd, SHUT_RDWR);
  i.legThread.join();
  // The leg thread may have accepted while the shutdowns ran.
  if (i.acceptedFd.load() >= 0) ::shutdown(i.acceptedFd.load(), SHUT_RDWR);
  i.xmppThread.join();
  i.owner->stop();
  i.owner = nullptr;
  if (i.acceptedFd.load() >= 0) ::close(i.acceptedFd.load());
  if (i.listenFd >= 0) ::close(i.listenFd);
  if (i.stopFd >= 0) ::close(i.stopFd);
  i.legFd = i.listenFd = i.stopFd = -1;
  i.acceptedFd.store(-1);
}

bool Connection::Run(std::function<void(xmpp_conn_t*)> fn) {
  Impl& i = *impl_;
  if (!signedOn_.load() || !i.owner) return false;
  {
    std::lock_guard<std::mutex> hold(i.qmu);
    i.queue.push_back(std::move(fn));
  }
  std::shared_ptr<Impl> self = impl_;
  return post_to(i.owner, [self] { self->Wake(); });
}

}  // namespace outside::xenlink
