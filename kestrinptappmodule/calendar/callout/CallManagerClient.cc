/*
 * Places room calls over one socket at a time, moving through the announced servers until one
 * registers the client. MakeCall queues a call and opens a new connection; on_connect sends the
 * registration, and an accepting answer in HandleRegisterRes sends the queued calls that have not
 * succeeded. A failed connect, a refusal, or a lost socket with calls still open leads back to
 * Connect and the next server; when none is left, GiveUp reports the open calls and resets.
 * m_pending outlives a connection, while m_sendQueue belongs to one. Init must come first, because
 * Connect needs an owner.
 */
#include "kestrinptappmodule/calendar/callout/CallManagerClient.h"

#include <utility>

#include "tp/pdu.h"
#include "tp/proxy_ctx.h"
#include "tp/socket_ctx.h"
#include "util/log.h"
#include "util/msg_db.h"
#include "util/start.h"

namespace {

// One hook shared by all clients, built at its first use. While it is empty, Connect skips it.
std::function<void(const std::string&)>& ConnectHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

constexpr char kRc[] = ";rc=";
constexpr char kLayers[] = "SSL|RLB|PKG://";
constexpr uint32_t kLayerFlags = 0x2B;  // what the address parser gives for "SSL|RLB|PKG"

// The remote party without its ";rc=" part, and the host that part names (empty without one).
void SplitRemoteParty(const std::string& text, std::string* base, std::string* rcHost) {
  const size_t at = text.find(kRc);
  if (at == std::string::npos) {
    *base = text;
    rcHost->clear();
    return;
  }
  // sizeof counts the terminating zero, hence the minus one. For "1234;rc=host1;x=2", at is 4,
  // start 8 and end 13, which gives rcHost "host1" and base "1234;x=2".
  const size_t start = at + sizeof(kRc) - 1;
  const size_t end = text.find(';', start);
  *rcHost = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  *base = text.substr(0, at) + (end == std::string::npos ? std::string() : text.substr(end));
}

const CalloutServer* FindByAddress(const std::vector<CalloutServer>& list, const std::string& address) {
  for (const CalloutServer& s : list)
    if (s.address == address) return &s;
  return nullptr;
}

// The index of the entry equal to the current server, or -1.
int IndexOf(const std::vector<CalloutServer>& list, const CalloutServer& current) {
  // Equality covers token and address, so entries with the same address but different tokens stay
  // distinct here; FindByAddress looks at the address alone.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == current) return static_cast<int>(i);
  return -1;
}

// Leaves *kind unset for an unknown type, so the caller must skip that proxy on false.
bool ProxyKind(int32_t type, tqn::PROXY_TYPE* kind) {
  switch (type) {
    case 1: *kind = tqn::PROXY_HTTP; return true;
    case 2: *kind = tqn::PROXY_SOCKS4; return true;
    case 3: *kind = tqn::PROXY_SOCKS5; return true;
    case 4: *kind = tqn::PROXY_HTTP_CONNECT; return true;
    default: return false;
  }
}

}  // namespace

void SetCalloutConnectHookForTesting(std::function<void(const std::string& remote)> hook) {
  ConnectHook() = std::move(hook);
}

CallManagerClient::CallManagerClient() {
  // The results are of no consequence here: logging works, or it does not.
  (void)tqn::util_init(callout::kLogModule, 0, 0, "log", 0x2800000, 9);
  (void)tqn::register_logger(callout::kLogModule, "CALL", 31, nullptr, 3);
}

CallManagerClient::~CallManagerClient() {
  // Calls still open are dropped without a report, since Reset does not call the owner.
  Reset();
  tqn::util_uninit(callout::kLogModule);
}

void* CallManagerClient::query_it(uint32_t iid, int version) {
  // With several base classes the sink part has its own address inside the object, so the cast
  // must come before the conversion to void*.
  if (iid == tqn::kIidMain && version == tqn::kIidMainVersion) return static_cast<tqn::async_socket_sink_it*>(this);
  return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
}

int CallManagerClient::Init(const CalloutServerLists& lists, CallManagerClientSink* owner) {
  // H.323 gateways alone do not suffice: they serve as ";rc=" targets, and SelectNextServer does
  // not pick them.
  if (owner == nullptr || (lists.vrc_list.empty() && lists.crc_list.empty())) {
    TQN_LOG_WARNING("[CallManagerClient::Init] no owner or no server, vrc=" << static_cast<uint32_t>(lists.vrc_list.size())
                    << " crc=" << static_cast<uint32_t>(lists.crc_list.size()));
    return callout::kNoServer;
  }
  // A random order of the VRC servers, so that rooms spread over them.
  std::vector<CalloutServer> copy = lists.vrc_list;
  m_vrc.clear();
  // Draws without repetition: entry k moves to m_vrc and the last of the r remaining entries fills
  // its place. With A, B, C and k = 0, A is taken and C, B remain for r = 2.
  for (size_t r = copy.size(); r > 0; --r) {
    const size_t k = static_cast<size_t>(tqn::q_rand()) % r;
    m_vrc.push_back(copy[k]);
    copy[k] = copy[r - 1];
  }
  m_crc = lists.crc_list;
  m_h323 = lists.h323_gateway_list;
  m_owner = owner;
  Reset();
  TQN_LOG_INFO("[CallManagerClient::Init] vrc=" << static_cast<uint32_t>(m_vrc.size()) << " crc="
               << static_cast<uint32_t>(m_crc.size()) << " h323=" << static_cast<uint32_t>(m_h323.size()));
  return 0;
}

int CallManagerClient::MakeCall(const CallInfo& call, uint32_t* sequence) {
  // Succeeded calls still in the list count too, as they are removed further down.
  if (m_pending.size() >= callout::kMaxPendingCalls) return callout::kTooManyCalls;
  m_targetHost.clear();
  std::string base, rcHost;
  SplitRemoteParty(call.m_remote_party, &base, &rcHost);
  // The named server becomes the current one before Connect runs. An unknown host returns before a
  // sequence number is used or the running connection is touched.
  if (!rcHost.empty()) {
    if (const CalloutServer* s = FindByAddress(m_vrc, rcHost)) {
      TakeServer(*s, true);
    } else if (const CalloutServer* c = FindByAddress(m_crc, rcHost)) {
      TakeServer(*c, false);
    } else if (const CalloutServer* g = FindByAddress(m_h323, rcHost)) {
      TakeServer(*g, false);
    } else {
      TQN_LOG_WARNING("[CallManagerClient::MakeCall] rc host in no list: " << rcHost.c_str());
      return callout::kUnknownRcHost;
    }
    m_targetHost = rcHost;
  }
  // Reset leaves this counter alone, so a call made after a reset does not reuse the number of one
  // dropped by it.
  ++m_lastSequence;
  if (sequence != nullptr) *sequence = m_lastSequence;
  PendingCall pending;
  pending.sequence = m_lastSequence;
  pending.status = 100;
  pending.call = call;
  pending.call.m_remote_party = base;
  if (!call.m_user_identify_token.empty()) pending.call.m_remote_party += ";UserToken=" + call.m_user_identify_token;
  // The call must be in the list before Connect, because it is sent from there once the server
  // accepts the registration.
  m_pending.push_back(std::move(pending));
  TQN_LOG_INFO("[CallManagerClient::MakeCall] seq=" << m_lastSequence << " type=" << call.m_call_type
               << " encrypt=" << call.m_encrypt << " target=" << m_targetHost.c_str());
  CloseSocket();
  // Succeeded calls are finished and go; the other open ones stay and are sent again, under their
  // old numbers, on the new connection.
  m_pending.remove_if([](const PendingCall& p) { return p.status == 0; });
  return Connect(!rcHost.empty());
}

int CallManagerClient::CancelCall(uint32_t sequence) {
  auto it = m_pending.begin();
  while (it != m_pending.end() && it->sequence != sequence) ++it;
  if (it == m_pending.end()) return callout::kUnknownCall;
  // Before registration the server has not been sent the call on this connection, so taking it off
  // the list is enough.
  if (m_connected && m_registered) (void)Send(CallCancelCall(sequence));
  m_pending.erase(it);
  TQN_LOG_INFO("[CallManagerClient::CancelCall] seq=" << sequence);
  return 0;
}

void CallManagerClient::Reset() {
  m_pending.clear();
  EmptyCurrent();
  EmptyQueue();
  CloseSocket();
  m_failedAttempts = 0;
  m_connected = false;
  m_registered = false;
  m_fromVrc = false;
}

// ---- servers and connections ----

void CallManagerClient::TakeServer(const CalloutServer& server, bool fromVrc) {
  m_current = server;
  m_fromVrc = fromVrc;
}

void CallManagerClient::EmptyCurrent() {
  m_current.address.clear();
  m_current.token.clear();
}

void CallManagerClient::CloseSocket() {
  if (m_socket == nullptr) return;
  // m_socket is emptied before close, so a close event raised during that call no longer matches
  // and does not start a reconnect.
  tqn::async_socket_it* s = std::exchange(m_socket, nullptr);
  s->close(0);
  s->release();
}

void CallManagerClient::EmptyQueue() {
  // The queue owns one reference to each block, which must be given back before the pointers are
  // dropped.
  for (tqn::msg_db_t* m : m_sendQueue) m->release();
  m_sendQueue.clear();
}

// Consulted only when the end of a list is reached, not before each step. Three VRC servers allow
// 3 failures, and two CRC servers allow 4, that is two rounds.
bool CallManagerClient::BudgetUsedUp() const {
  if (m_fromVrc) return m_failedAttempts >= m_vrc.size();
  return m_failedAttempts >= 2 * m_crc.size();
}

// Moves on from m_current, even if that server worked. With VRC servers A, B and CRC server C, all
// failing, the order is A, B, C, C: the second failure uses up the VRC budget and the count
// restarts at 0, then C's second failure meets 2 * 1 and ends the search.
int CallManagerClient::SelectNextServer() {
  if (m_current.address.empty()) {
    if (!m_vrc.empty()) {
      TakeServer(m_vrc.front(), true);
      return 0;
    }
    if (!m_crc.empty()) {
      TakeServer(m_crc.front(), false);
      return 0;
    }
    return callout::kNoServer;
  }
  const int v = IndexOf(m_vrc, m_current);
  if (v >= 0) {
    if (static_cast<size_t>(v) + 1 < m_vrc.size()) {
      TakeServer(m_vrc[static_cast<size_t>(v) + 1], true);
      return 0;
    }
    if (!BudgetUsedUp()) {
      TakeServer(m_vrc.front(), true);
      return 0;
    }
    if (!m_crc.empty()) {
      // Without this the failures at VRC servers would be charged to the CRC budget.
      m_failedAttempts = 0;
      TakeServer(m_crc.front(), false);
      return 0;
    }
    EmptyCurrent();
    return callout::kNoServer;
  }
  const int c = IndexOf(m_crc, m_current);
  if (c >= 0 && static_cast<size_t>(c) + 1 < m_crc.size()) {
    m_current = m_crc[static_cast<size_t>(c) + 1];
    return 0;
  }
  // An H.323 gateway is in neither list, so after it fails the search continues at the first CRC
  // server, if there is one.
  if (BudgetUsedUp() || m_crc.empty()) {
    // An empty current server makes the next search start again at the front of the lists.
    EmptyCurrent();
    return callout::kNoServer;
  }
  TakeServer(m_crc.front(), false);
  return 0;
}

int CallManagerClient::Connect(bool useTarget) {
  if (m_owner == nullptr) return callout::kNoServer;
  m_connected = false;
  m_registered = false;
  CloseSocket();
  // A target is kept for the first attempt only. Retries pass false and move on through the lists.
  if (!(useTarget && !m_targetHost.empty())) {
    if (SelectNextServer() == callout::kNoServer) return callout::kNoServer;
  }
  if (m_current.address.empty()) return callout::kNoServer;
  // Blocks encoded for the previous connection must not reach the new server ahead of the
  // registration, and SendRegistration does nothing while the queue holds any.
  EmptyQueue();

  // The proxies the owner names for the server, as one chain.
  tqn::proxy_ctx_t* chain = nullptr;
  std::vector<CalloutProxy> proxies;
  if (m_owner->OnCheckProxyByURL("https://" + m_current.address, &proxies) && !proxies.empty()) {
    for (const CalloutProxy& p : proxies) {
      tqn::PROXY_TYPE kind;
      if (!ProxyKind(p.type, &kind)) continue;
      // Without a user name there is nobody to authenticate as: no credentials at all.
      const std::string credentials =
          p.user_name[0] != '\0' ? std::string(p.user_name) + ":" + p.password : std::string();
      tqn::proxy_ctx_t* entry =
          tqn::proxy_ctx_t::create(kind, p.host, p.port, credentials.empty() ? nullptr : credentials.c_str(), chain);
      if (entry == nullptr) continue;
      // The first usable proxy becomes the head and is the one entry referenced here; later ones
      // receive the head when created.
      if (chain == nullptr) {
        chain = entry;
        chain->add_ref();
      }
      TQN_LOG_INFO("[CallManagerClient::Connect] proxy type=" << p.type << " host=" << p.host << " port=" << p.port);
    }
  }

  tqn::socket_ctx_t* local = tqn::socket_ctx_t::from_host("127.0.0.1", 0, kLayerFlags, 0, 0xFFFFFFFFu);
  if (local != nullptr) local->add_ref();
  std::string remoteText = kLayers + m_current.address;
  if (m_current.address.find(':') == std::string::npos) remoteText += ":443";
  tqn::socket_ctx_t* remote = tqn::socket_ctx_t::from_text(remoteText, 0, 0xFFFFFFFFu);
  if (remote != nullptr) remote->add_ref();
  tqn::async_socket_it* socket = local != nullptr ? tqn::async_socket_it::new_instance(local, nullptr) : nullptr;
  if (socket != nullptr) socket->add_ref();
  if (local != nullptr) local->release();

  int result = 0;
  if (socket == nullptr || remote == nullptr) {
    TQN_LOG_ERROR("[CallManagerClient::Connect] no socket for " << remoteText.c_str());
    if (socket != nullptr) socket->release();
    if (remote != nullptr) remote->release();
    if (chain != nullptr) chain->release();
    GiveUp();
    return callout::kNoServer;
  }
  // Set before connect, so that an event arriving during that call passes the comparison with
  // m_socket.
  m_socket = socket;
  if (ConnectHook()) ConnectHook()(remoteText);
  TQN_LOG_INFO("[CallManagerClient::Connect] " << remoteText.c_str() << " from_vrc=" << (m_fromVrc ? 1 : 0)
               << " failed=" << m_failedAttempts);
  const int r = socket->connect(remote, this, callout::kConnectWaitMs, chain);
  remote->release();
  if (chain != nullptr) chain->release();
  // Both values count as a connect under way, with the outcome left to on_connect.
  if (r == 0 || r == 17) return 0;
  TQN_LOG_WARNING("[CallManagerClient::Connect] connect failed at once: " << r);
  CloseSocket();
  ++m_failedAttempts;
  // The recursion ends because each failure raises the count that SelectNextServer checks at the
  // end of a list.
  result = Connect(false);
  return result >= callout::kNoServer ? callout::kNoServer : 0;
}

void CallManagerClient::GiveUp() {
  // Copy first: the owner may call back into the client.
  std::vector<uint32_t> open;
  for (const PendingCall& p : m_pending)
    if (p.status != 0) open.push_back(p.sequence);
  const std::string address = m_current.address;
  TQN_LOG_WARNING("[CallManagerClient::GiveUp] open calls=" << static_cast<uint32_t>(open.size()));
  CallManagerClientSink* owner = m_owner;
  // Reset comes before the reports, so a call the owner makes from its callback is not wiped out.
  // The address was copied because Reset empties it.
  Reset();
  if (owner != nullptr)
    for (uint32_t seq : open) owner->OnCallStatusUpdate(seq, 100, address);
}

// ---- sending ----

int CallManagerClient::Send(const CallPDUBase& message) {
  if (m_socket == nullptr || !m_connected) return callout::kNoServer;
  tqn::msg_db_t* block = message.EncodeToBlock();
  if (block == nullptr) return callout::kNoServer;
  m_sendQueue.push_back(block);
  Flush();
  return 0;
}

void CallManagerClient::Flush() {
  while (m_socket != nullptr && !m_sendQueue.empty()) {
    tqn::msg_db_t* block = m_sendQueue.front();
    // A block that is not accepted stays at the front, keeping the order, until on_send calls
    // Flush again.
    if (m_socket->send(block, nullptr) != 0) return;
    block->release();
    m_sendQueue.pop_front();
  }
}

void CallManagerClient::SendRegistration() {
  if (m_socket == nullptr || !m_connected || m_current.token.empty() || !m_sendQueue.empty()) return;
  TQN_LOG_INFO("[CallManagerClient::SendRegistration] server=" << m_current.address.c_str());
  (void)Send(CallClientRegister(m_current.token));
}

void CallManagerClient::SendCall(const PendingCall& call) {
  // Before registration this does nothing; the call stays in m_pending for SendOpenCalls.
  if (m_socket == nullptr || !m_connected || !m_registered) return;
  TQN_LOG_INFO("[CallManagerClient::SendCall] seq=" << call.sequence);
  (void)Send(CallMakeCall(call.sequence, call.call));
}

void CallManagerClient::SendOpenCalls() {
  for (const PendingCall& p : m_pending)
    if (p.status != 0) SendCall(p);
}

// ---- socket events ----

void CallManagerClient::on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t*) {
  if (socket == nullptr || socket != m_socket || m_owner == nullptr) return;
  TQN_LOG_INFO("[CallManagerClient::on_connect] result=" << result << " server=" << m_current.address.c_str());
  if (result == 0) {
    // Must be set first, as SendRegistration and Send both refuse to work without it.
    m_connected = true;
    SendRegistration();
    return;
  }
  ++m_failedAttempts;
  if (Connect(false) >= callout::kNoServer) GiveUp();
}

int CallManagerClient::on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t*) {
  if (data == nullptr || socket == nullptr || socket != m_socket) return callout::kBadData;
  uint32_t type = 0;
  if (CallPDUBase::PeekType(data, &type) != 0) return 0;
  switch (type) {
    case callout::kTypeRegisterRes: HandleRegisterRes(data); break;
    case callout::kTypeMakeCallResult: HandleCallResult(data); break;
    case callout::kTypeClientInfoUpdate: HandleClientInfo(data); break;
    default: TQN_LOG_INFO("[CallManagerClient::on_data_indicate] ignored type=" << type); break;
  }
  return 0;
}

void CallManagerClient::on_send(int code, tqn::async_socket_it*) {
  if (m_socket != nullptr && (code == 0 || code == 510)) Flush();
}

void CallManagerClient::on_close(int reason, tqn::async_socket_it* socket) {
  if (socket == nullptr || socket != m_socket) return;
  TQN_LOG_INFO("[CallManagerClient::on_close] reason=" << reason << " server=" << m_current.address.c_str());
  // A close with reason 0 does not use up the budget.
  if (reason != 0) ++m_failedAttempts;
  m_connected = false;
  m_registered = false;
  // The socket is closed already: only our reference goes.
  std::exchange(m_socket, nullptr)->release();
  m_pending.remove_if([](const PendingCall& p) { return p.status == 0; });
  // With no open call there is nothing to reconnect for; the client stays idle until the next
  // MakeCall.
  if (m_pending.empty()) return;
  if (Connect(false) >= callout::kNoServer) GiveUp();
}

PendingCall* CallManagerClient::FindCall(uint32_t sequence) {
  for (PendingCall& p : m_pending)
    if (p.sequence == sequence) return &p;
  return nullptr;
}

void CallManagerClient::HandleRegisterRes(tqn::msg_db_t* data) {
  CallClientRegisterRes res(1);  // a message too short to hold a result is a refusal
  tqn::msg_db_reader_t reader(data);
  (void)res.Decode(reader, false);
  TQN_LOG_INFO("[CallManagerClient::HandleRegisterRes] result=" << res.m_result << " server=" << m_current.address.c_str());
  if (res.m_result == 0) {
    m_registered = true;
    // A registration, not a mere connect, clears the count, so servers that connect but refuse
    // still use up the budget.
    m_failedAttempts = 0;
    SendOpenCalls();
    return;
  }
  // Only result 1 is handled as a refusal and moves to the next server; other non-zero results
  // leave the connection as it is.
  if (res.m_result != 1) return;
  m_connected = false;
  m_registered = false;
  CloseSocket();
  ++m_failedAttempts;
  if (Connect(false) >= callout::kNoServer) GiveUp();
}

void CallManagerClient::HandleCallResult(tqn::msg_db_t* data) {
  if (m_owner == nullptr) return;
  CallMakeCallResult res;
  tqn::msg_db_reader_t reader(data);
  (void)res.Decode(reader, false);
  PendingCall* call = FindCall(res.m_call_seq);
  TQN_LOG_INFO("[CallManagerClient::HandleCallResult] seq=" << res.m_call_seq << " status=" << res.m_status
               << (call == nullptr ? " (unknown)" : ""));
  if (call == nullptr) return;
  const std::string address = m_current.address;
  // A status of 100 or more is final. The call is removed before the owner hears of it, so the
  // callback may change the list; the number is copied because the removal invalidates the
  // pointer.
  if (res.m_status >= 100) {
    const uint32_t seq = call->sequence;
    m_pending.remove_if([seq](const PendingCall& p) { return p.sequence == seq; });
    m_owner->OnCallStatusUpdate(seq, res.m_status, address);
    return;
  }
  // A succeeded call (status 0) stays listed, so client information and CancelCall still find it.
  call->status = res.m_status;
  m_owner->OnCallStatusUpdate(res.m_call_seq, res.m_status, address);
}

void CallManagerClient::HandleClientInfo(tqn::msg_db_t* data) {
  if (m_owner == nullptr) return;
  CallClientInfoUpdate update;
  tqn::msg_db_reader_t reader(data);
  if (update.Decode(reader, false) != 0) return;
  // Information about a cancelled or failed call is dropped, as its number is no longer listed.
  if (FindCall(update.m_call_seq) == nullptr) return;
  m_owner->OnCallClientInfoUpdate(update.m_call_seq, update.m_info);
}
