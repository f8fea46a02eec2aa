// The client object: calls from the caller's thread, events queued back and delivered to the
// sinks inside Tick.
#include "outside/xenlink/xmpp_client_impl.h"

#include <cstdio>
#include <new>
#include <random>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/connection.h"
#include "outside/xenlink/stanza_reader.h"
#include "platform/net/net.h"
#include "tp/tp_start.h"
#include "util/log.h"
#include "util/start.h"

namespace outside::xenlink {

namespace {
// Accepts digits with at most one leading minus: "-5" passes, "-", "+5" and "" do not. The size of
// the number is not checked.
bool is_decimal(const tqn_xmpp::NText& t) {
  if (t.IsEmpty()) return false;
  const char* p = t;
  if (*p == '-') ++p;
  if (!*p) return false;
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}
}  // namespace

// Feeds the text as the content of a made-up stream root and counts what arrives: "<a/>" is one
// stanza and passes, "<a/><b/>" is two and does not. The root must also close properly, which
// unbalanced input prevents.
bool IsOneElement(std::string_view xml) {
  StanzaReader r;
  if (r.Feed("<r>") != StanzaReader::Verdict::ok) return false;
  if (r.Feed(xml) != StanzaReader::Verdict::ok) return false;
  if (r.Feed("</r>") != StanzaReader::Verdict::ok) return false;
  return r.stream_closed() && r.stanzas() == 1;
}

// Wraps a stanza in a history element, or returns empty text when an argument is refused. The
// arguments are joined in without escaping, so the checks at the top are what keeps the result
// well-formed.
tqn_xmpp::NText DecorateHistoryStanza(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                      const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                      const tqn_xmpp::NText& id) {
  if (!(isLast == "true" || isLast == "false")) return {};
  if (!is_decimal(value) || !is_decimal(type) || !is_decimal(id)) return {};
  const std::string_view body(stanza, static_cast<size_t>(stanza.GetLength()));
  if (!IsOneElement(body)) return {};
  tqn_xmpp::NText out("<history xmlns=\"orva:history\" last=\"");
  out += isLast;
  out += "\" value=\"";
  out += value;
  out += "\" type=\"";
  out += type;
  out += "\" id=\"";
  out += id;
  out += "\">";
  out += stanza;
  out += "</history>";
  return out;
}

namespace {

tqn_xmpp::WText xmpp_client_wide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Used for the JID's user and domain and for the server name: 1 to 1023 bytes, without blanks,
// control characters, JID separators or markup. Bytes are compared unsigned, so the non-ASCII
// bytes of UTF-8 pass.
bool valid_name(const std::string& s) {
  if (s.empty() || s.size() > 1023) return false;
  for (unsigned char c : s)
    if (c <= 0x20 || c == '@' || c == '/' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '&')
      return false;
  return true;
}

}  // namespace

XmppClient::XmppClient()
    : im_(std::make_unique<IMMgr>(this)),
      buddies_(std::make_unique<BuddyListMgr>(this)),
      presence_(std::make_unique<PresenceMgr>(this)) {
  // Two 32-bit draws make one 64-bit tag, written as 16 hex digits; the buffer's 17th byte is the
  // terminator.
  std::random_device entropy;
  const uint64_t tag = (static_cast<uint64_t>(entropy()) << 32) | entropy();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
  idTag_ = hex;
  // The base library's thread manager and logger serve the connection's threads, the network
  // library's thread its TLS leg; both counts nest with the caller's own starts.
  tqn::util_init();
  // libstrophe and the TLS library write to their sockets themselves: a peer that went away
  // must give them an error, not end the process with SIGPIPE.
  plat::net::startup();
  tqn::tp_init(7, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The connection goes first: its threads use the services that are shut down after it.
XmppClient::~XmppClient() {
  EndConnection();
  tqn::tp_uninit();
  tqn::util_uninit();
}

// Ends the connection, if there is one, and waits for its threads. It is taken out under the lock
// but destroyed outside it, since a thread being joined may be in Post waiting for the same mutex.
void XmppClient::EndConnection() {
  std::unique_ptr<Connection> c;
  {
    std::lock_guard<std::mutex> lock(mu_);
    c.swap(conn_);
  }
  // Events of the old connection still in the queue no longer match this number and do nothing
  // when Tick runs them.
  liveGeneration_.fetch_add(1);
  state_.store(0);
  boundJid_.clear();
  c.reset();  // joins the connection's threads
}

// The output is written even on failure: before sign-on has been delivered by Tick it is set to
// empty text and the result is kXmppFailed.
int32_t XmppClient::GetBoundText(tqn_xmpp::WText* out) {
  if (!out) return tqn_xmpp::kXmppBadArgument;
  *out = xmpp_client_wide(boundJid_);
  return boundJid_.empty() ? tqn_xmpp::kXmppFailed : tqn_xmpp::kXmppOk;
}

// Checks the login, ends any earlier connection and starts a new one. Success means only that the
// start worked; the sign-on or its failure comes later through Tick. A login refused by the checks
// leaves the current connection running.
int32_t XmppClient::Connect(const tqn_xmpp::XmppLoginInfo& login, int32_t* fallback) {
  if (fallback) *fallback = 0;
  Connection::Login l;
  std::string jid = Utf8(login.myJid);
  if (const size_t slash = jid.find('/'); slash != std::string::npos) jid.resize(slash);
  const size_t at = jid.find('@');
  // The split is at the first '@'. A second one ends up in the domain part, where valid_name
  // refuses it.
  if (at == std::string::npos || !valid_name(jid.substr(0, at)) || !valid_name(jid.substr(at + 1))) {
    TQN_LOG_ERROR("xenlink: Connect refused: no usable JID\n");
    return tqn_xmpp::kXmppBadArgument;
  }
  l.bareJid = jid;
  l.domain = jid.substr(at + 1);
  l.server = Utf8(login.server);
  l.resource = Utf8(login.resource);
  l.token = Utf8(login.token);
  if (l.server.empty() || !valid_name(l.server) || login.port <= 0 || login.port > 65535 ||
      l.token.empty() || (!l.resource.empty() && l.resource.find_first_of("<>&\"'") != std::string::npos)) {
    TQN_LOG_ERROR("xenlink: Connect refused: server, port, token (" << l.token.size()
                  << " bytes) or resource unusable\n");
    return tqn_xmpp::kXmppBadArgument;
  }
  l.port = static_cast<uint16_t>(login.port);
  l.caFile = login.caFile;
  for (const auto& fp : login.acceptedFingerprints) l.acceptedFingerprints.push_back(Utf8(fp));
  const std::string capability = Utf8(login.capability);
  l.presenceXml = PresenceStanza(login.presence, capability);
  if (!login.deviceId.IsEmpty()) {
    l.deviceXml = DeviceElement(login);
  }
  // The record's verify flag is not read: the peer is always verified.
  EndConnection();

  // The previous connection's threads are joined by now, so state its callbacks touched, such as
  // signedOnSeen_ and early_, can be reset without a lock. The callbacks below capture gen to
  // recognise their own connection later.
  const uint64_t gen = ++generation_;
  liveGeneration_.store(gen);
  myBare_ = l.bareJid;
  myCapability_ = capability;
  myDomain_ = l.domain;
  myResource_ = l.resource;
  pendingIq_.clear();
  pendingPeer_.clear();
  occupants_.clear();
  signedOnSeen_ = false;
  early_.clear();
  Connection::Events ev;
  roster_ = Roster();
  ev.signedOn = [this, gen](const SignOnData& d) {
    // The state changes at once, the bound JID only when Tick runs the event, so a caller can see
    // state 1 while GetBoundText still fails.
    state_.store(1);
    Post([this, gen, d] {
      // Checked when the event runs, not when it is queued, because the caller may have signed off
      // or reconnected in between.
      if (liveGeneration_.load() != gen) return;
      boundJid_ = d.boundJid;
      if (!clientSink_) return;
      std::vector<tqn_xmpp::WText> kicked;
      for (const auto& k : d.kicked) kicked.push_back(xmpp_client_wide(k));
      clientSink_->OnSignOn(Jvt::Time::FromInternalValue(Jvt::SaturatingScale(d.serverTimeMs, 1000)), d.options,
                            tqn_xmpp::NText(d.xmsSecret.c_str()), kicked);
    });
    // What came before the answer follows it.
    signedOnSeen_ = true;
    // Queued after the sign-on event, so the sink hears OnSignOn before anything that arrived
    // ahead of it.
    for (auto& e : early_) Post(std::move(e));
    early_.clear();
    OnSignedOn(gen);
  };
  ev.certFailed = [this, gen](const std::string& summary) {
    Post([this, gen, summary] {
      if (liveGeneration_.load() != gen || !clientSink_) return;
      clientSink_->OnSSLVerifyCertFail(tqn_xmpp::NText(summary.c_str()));
    });
  };
  ev.disconnected = [this, gen](int code, uint32_t flags) {
    state_.store(0);
    Post([this, gen, code, flags] {
      if (liveGeneration_.load() != gen) return;
      boundJid_.clear();
      if (!clientSink_) return;
      clientSink_->OnNetworkDisconnected(code, flags);
    });
  };
  ev.moved = [this, gen](const std::string& host, int port) {
    state_.store(0);
    Post([this, gen, host, port] {
      if (liveGeneration_.load() != gen) return;
      boundJid_.clear();
      if (!clientSink_) return;
      clientSink_->OnClusterSwitched(xmpp_client_wide(host), port);
    });
  };
  // Not queued as a whole: the stanza is handled during the callback, and OnStanza gets the
  // generation along with it.
  ev.stanza = [this, gen](_xmpp_conn_t* c, _xmpp_stanza_t* st) { OnStanza(gen, c, st); };
  ConnectionSettings settings;
  settings.connect_limit_ms = connectLimitMs_;
  auto c = std::make_unique<Connection>(std::move(ev), settings);
  TQN_LOG_INFO("xenlink: connecting to " << l.server << ":" << l.port << " as " << l.bareJid
               << ", token of " << l.token.size() << " bytes, option " << connectOption_ << "\n");
  // In place before it starts: its first events may use it.
  Connection* started = c.get();
  {
    std::lock_guard<std::mutex> lock(mu_);
    conn_ = std::move(c);
  }
  // The login has been moved away here. On failure EndConnection destroys the object that started
  // points to, so it must not be used afterwards.
  if (!started->Start(std::move(l))) {
    EndConnection();
    return tqn_xmpp::kXmppFailed;
  }
  return tqn_xmpp::kXmppOk;
}

// Same as Close; the argument is ignored. Events still queued are dropped by their generation
// check, so no disconnect is reported for it.
int32_t XmppClient::SignOff(int32_t /*value*/) {
  EndConnection();
  return tqn_xmpp::kXmppOk;
}

int32_t XmppClient::Close() {
  EndConnection();
  return tqn_xmpp::kXmppOk;
}

// May be called from the connection's threads as well as the caller's; the event runs later,
// inside Tick.
void XmppClient::Post(std::function<void()> event) {
  std::lock_guard<std::mutex> lock(mu_);
  events_.push_back(std::move(event));
}

// Takes the whole queue under the lock and runs it without, so a sink may call back into the
// client, even into Connect. Events posted meanwhile wait for the next Tick.
int32_t XmppClient::Tick() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    batch.swap(events_);
  }
  for (auto& e : batch) e();
  return tqn_xmpp::kXmppOk;
}

int32_t XmppClient::GetConnectionState(int32_t* state) {
  if (!state) return tqn_xmpp::kXmppBadArgument;
  *state = state_.load();
  return tqn_xmpp::kXmppOk;
}

tqn_xmpp::NText XmppClient::DecorateHistory(const tqn_xmpp::NText& stanza,
                                            const tqn_xmpp::NText& isLast,
                                            const tqn_xmpp::NText& value,
                                            const tqn_xmpp::NText& type,
                                            const tqn_xmpp::NText& id) {
  return DecorateHistoryStanza(stanza, isLast, value, type, id);
}

}  // namespace outside::xenlink

namespace tqn_xmpp {

// Gives null when memory for the object cannot be allocated.
ITQNXmppClient* CreateXmppClient() { return new (std::nothrow) outside::xenlink::XmppClient(); }

// Waits for the connection's threads through the destructor; null is allowed and does nothing.
void DestroyXmppClient(ITQNXmppClient* client) { delete client; }

}  // namespace tqn_xmpp
