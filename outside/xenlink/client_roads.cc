// The client's roads over its connection: stanzas in (checked senders, records built on the
// caller's thread inside Tick), messages and requests out (ids given at the call).
#include <strophe.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/connection.h"
#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "util/log.h"

namespace outside::xenlink {

namespace {

constexpr const char* kAckNs = "orva:ack";
constexpr const char* kCarbonsNs = "urn:xmpp:carbons:2";
constexpr const char* kForwardNs = "urn:xmpp:forward:0";
constexpr const char* kDevicesNs = "orva:devices";
constexpr const char* kChatStatesNs = "http://jabber.org/protocol/chatstates";
// The chat states by their input-state value (tqn_xmpp::kInputActive...).
constexpr const char* kInputStates[] = {"active", "composing", "paused", "inactive", "gone"};

// The input-state value of the stanza's chat state, -1 when it carries none.
int32_t InputStateOf(xmpp_stanza_t* st) {
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kInputStates)); ++i)
    if (xmpp_stanza_get_child_by_name_and_ns(st, kInputStates[i], kChatStatesNs) != nullptr) return i;
  return -1;
}
constexpr const char* kPingNs = "urn:xmpp:ping";
constexpr const char* kHistoryElementNs = "orva:history";
constexpr const char* kExtNs = "orva:ext";
// The mark of a record that came from the network. Mark 2 (a message-service result) is set only
// by the handed-in history road: a sender's own mark would let any peer push a message past the
// receive checks down the message-service road.
constexpr int32_t kNetworkBPMark = 1;
// The mark of a handed-in history element's record: a message-service result.
constexpr int32_t kHistoryBPMark = 2;

tqn_xmpp::WText client_roads_wide(const char* s) { return Jvt::UTF8ToWide(s ? s : ""); }
constexpr std::string_view kStanzaErrorNs = "urn:ietf:params:xml:ns:xmpp-stanzas";


}  // namespace

std::string StanzaText(xmpp_stanza_t* s) {
  std::string out;
  char* buf = nullptr;
  size_t len = 0;
  if (s && xmpp_stanza_to_text(s, &buf, &len) == XMPP_EOK && buf) {
    out.assign(buf, len);
    xmpp_free(xmpp_stanza_get_context(s), buf);
  }
  return out;
}

std::string StanzaAttr(xmpp_stanza_t* s, const char* name) {
  const char* v = s ? xmpp_stanza_get_attribute(s, name) : nullptr;
  return v ? v : "";
}

std::string BareJid(const std::string& jid) {
  const size_t slash = jid.find('/');
  return slash == std::string::npos ? jid : jid.substr(0, slash);
}

std::string Utf8(const tqn_xmpp::WText& w) {
  const tqn_xmpp::NText n = Jvt::WideToUTF8(std::wstring_view(w, static_cast<size_t>(w.GetLength())));
  return std::string(n, static_cast<size_t>(n.GetLength()));
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {



// A subscription or common sync action: command type 5, or any field of those parts.
bool IsSyncAction(xmpp_stanza_t* st) {
  if (xmpp_stanza_t* cmd = xmpp_stanza_get_child_by_name_and_ns(st, "cmd", kCmdNs))
    if (StanzaAttr(cmd, "type") == "5") return true;
  xmpp_stanza_t* x = xmpp_stanza_get_child_by_name_and_ns(st, "x", kMsgNs);
  for (xmpp_stanza_t* f = x ? xmpp_stanza_get_children(x) : nullptr; f; f = xmpp_stanza_get_next(f)) {
    const std::string n = StanzaAttr(f, "n");
    if (n.rfind("subSync.", 0) == 0 || n.rfind("commonSync", 0) == 0) return true;
  }
  return false;
}

}  // namespace

// Stanza ids, message ids among them, name a message for good: the peer and the messenger's store
// key on them, so they must differ from every other client's and from this device's own ids of
// an earlier start. The counter alone repeats on every start and on every device; the random tag
// that each client draws once makes them unique.
std::string XmppClient::NewId() {
  return "xl" + std::to_string(generation_) + "-" + std::to_string(++nextId_) + "-" + idTag_;
}

void XmppClient::PostLive(uint64_t gen, std::function<void()> fn) {
  auto event = [this, gen, fn = std::move(fn)] {
    if (liveGeneration_.load() == gen) fn();
  };
  if (!signedOnSeen_) {
    early_.push_back(std::move(event));
    return;
  }
  Post(std::move(event));
}

int32_t XmppClient::SendRaw(std::string xml) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_ || !conn_->signed_on()) return tqn_xmpp::kXmppFailed;
  return conn_->Run([xml = std::move(xml)](xmpp_conn_t* c) { xmpp_send_raw(c, xml.data(), xml.size()); })
             ? tqn_xmpp::kXmppOk
             : tqn_xmpp::kXmppFailed;
}

// The application's activity as client state indication (XEP-0352): while inactive the server
// may hold back what is not urgent.
int32_t XmppClient::SetAppActive(int32_t active) {
  return SendRaw(active ? "<active xmlns='urn:xmpp:csi:0'/>" : "<inactive xmlns='urn:xmpp:csi:0'/>");
}

int32_t XmppClient::SendIqTo(const std::string& peer, const std::string& id, std::string xml,
                             std::function<void(xmpp_stanza_t*)> onAnswer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_ || !conn_->signed_on()) return tqn_xmpp::kXmppFailed;
  return conn_->Run([this, peer, id, xml = std::move(xml), onAnswer = std::move(onAnswer)](xmpp_conn_t* c) {
           pendingIq_[id] = onAnswer;
           pendingPeer_[id] = peer;
           xmpp_send_raw(c, xml.data(), xml.size());
         })
             ? tqn_xmpp::kXmppOk
             : tqn_xmpp::kXmppFailed;
}

int32_t XmppClient::SendIq(const std::string& id, std::string xml,
                           std::function<void(xmpp_stanza_t*)> onAnswer) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_ || !conn_->signed_on()) return tqn_xmpp::kXmppFailed;
  return conn_->Run([this, id, xml = std::move(xml), onAnswer = std::move(onAnswer)](xmpp_conn_t* c) {
           pendingIq_[id] = onAnswer;
           xmpp_send_raw(c, xml.data(), xml.size());
         })
             ? tqn_xmpp::kXmppOk
             : tqn_xmpp::kXmppFailed;
}

tqn_xmpp::ITQNXmppIMMgr* XmppClient::GetIMMgr() { return im_.get(); }

void XmppClient::OnStanza(uint64_t gen, xmpp_conn_t* conn, xmpp_stanza_t* st) {
  const char* name = xmpp_stanza_get_name(st);
  if (!name) return;
  const std::string from = StanzaAttr(st, "from");
  if (std::strcmp(name, "iq") == 0) {
    const std::string type = StanzaAttr(st, "type");
    if (type == "set" && xmpp_stanza_get_child_by_name_and_ns(st, "query", "jabber:iq:roster")) {
      OnRosterPush(gen, conn, st);
      return;
    }
    if (type == "set" && (xmpp_stanza_get_child_by_name_and_ns(st, "block", "urn:xmpp:blocking") ||
                          xmpp_stanza_get_child_by_name_and_ns(st, "unblock", "urn:xmpp:blocking"))) {
      OnBlockPush(gen, conn, st);
      return;
    }
    if (type == "get" || type == "set") {
      // Pings (XEP-0199) are answered; any other request gets the error RFC 6120 asks for, so
      // that the asker does not wait for nothing.
      const std::string id = XmlEscape(StanzaAttr(st, "id"));
      const std::string to = from.empty() ? std::string() : " to='" + XmlEscape(from) + "'";
      const bool ping = type == "get" && xmpp_stanza_get_child_by_name_and_ns(st, "ping", kPingNs);
      const std::string reply =
          ping ? "<iq type='result' id='" + id + "'" + to + "/>"
               : "<iq type='error' id='" + id + "'" + to +
                     "><error type='cancel'><service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                     "</error></iq>";
      xmpp_send_raw(conn, reply.data(), reply.size());
      return;
    }
    if (type != "result" && type != "error") return;
    auto it = pendingIq_.find(StanzaAttr(st, "id"));
    if (it == pendingIq_.end()) return;
    // Answers come from my server or my own account, or the entity the request went to.
    auto peer = pendingPeer_.find(it->first);
    const bool fromPeer = peer != pendingPeer_.end() && BareJid(from) == peer->second;
    if (!fromPeer && !from.empty() && from != myDomain_ && BareJid(from) != myBare_) {
      TQN_LOG_ERROR("xenlink: an answer to request " << it->first << " from another sender was dropped\n");
      return;
    }
    auto fn = std::move(it->second);
    pendingIq_.erase(it);
    pendingPeer_.erase(StanzaAttr(st, "id"));
    if (fn) fn(st);
    return;
  }
  if (std::strcmp(name, "message") == 0) {
    OnMessage(gen, st, false, false);
    return;
  }
  if (std::strcmp(name, "presence") == 0 && !OnRoomPresence(gen, st)) OnPresence(gen, st);
}

void XmppClient::OnMessage(uint64_t gen, xmpp_stanza_t* st, bool carbon, bool sent) {
  const std::string from = StanzaAttr(st, "from");

  const bool fromServer = from.empty() || from == myDomain_;
  if (!carbon) {
    // The server's acknowledgement of a message of mine.
    if (xmpp_stanza_t* ack = xmpp_stanza_get_child_by_name_and_ns(st, "ack", kAckNs)) {
      if (!fromServer) {
        TQN_LOG_ERROR("xenlink: an acknowledgement not from my server was dropped\n");
        return;
      }
      const tqn_xmpp::WText id = client_roads_wide(xmpp_stanza_get_attribute(ack, "id"));
      const tqn_xmpp::WText time = client_roads_wide(xmpp_stanza_get_attribute(ack, "time"));
      const tqn_xmpp::WText prev = client_roads_wide(xmpp_stanza_get_attribute(ack, "prev"));
      const int32_t count = static_cast<int32_t>(std::strtol(StanzaAttr(ack, "count").c_str(), nullptr, 10));
      PostLive(gen, [this, id, time, prev, count] {
        if (iMMgrSink_) iMMgrSink_->OnMessageSent(id, time, prev, count);
      });
      return;
    }
    if (OnStoragePush(gen, st)) return;
    if (OnReadPush(gen, st)) return;
    if (OnPersonalGroupPush(gen, st)) return;
    if (OnAlertPush(gen, st)) return;
    if (OnBuddyGroupPush(gen, st)) return;
    if (OnVCardPush(gen, st)) return;
    if (OnRoomMessage(gen, st)) return;
    // Copies of my messages: only my own account may wrap them.
    xmpp_stanza_t* rcv = xmpp_stanza_get_child_by_name_and_ns(st, "received", kCarbonsNs);
    xmpp_stanza_t* snt = xmpp_stanza_get_child_by_name_and_ns(st, "sent", kCarbonsNs);
    if (rcv || snt) {
      if (from != myBare_) {
        TQN_LOG_ERROR("xenlink: a carbon copy not from my own account was dropped\n");
        return;
      }
      xmpp_stanza_t* fwd = xmpp_stanza_get_child_by_name_and_ns(rcv ? rcv : snt, "forwarded", kForwardNs);
      xmpp_stanza_t* inner = fwd ? xmpp_stanza_get_child_by_name(fwd, "message") : nullptr;
      // The copy of what my other session sent to this very session: the message itself comes
      // here too, and is taken once.
      if (inner && snt && StanzaAttr(inner, "to") == myBare_ + "/" + myResource_) return;
      if (inner) OnMessage(gen, inner, true, snt != nullptr);
      return;
    }
  }
  const std::string type = StanzaAttr(st, "type");
  if (type == "headline" || type == "groupchat") return;  // other roads
  if (type == "error") {
    // A message of mine came back refused (an unknown addressee, say): the IM sink gets it as
    // an error report, a record of type 2 with the stanza error's condition as its reason.
    std::string condition;
    if (xmpp_stanza_t* err = xmpp_stanza_get_child_by_name(st, "error")) {
      for (xmpp_stanza_t* c = xmpp_stanza_get_children(err); c; c = xmpp_stanza_get_next(c)) {
        const char* name = xmpp_stanza_get_name(c);
        const char* ns = xmpp_stanza_get_ns(c);
        if (name && ns && std::string_view(ns) == kStanzaErrorNs && std::string_view(name) != "text") {
          condition = name;
          break;
        }
      }
    }
    PostRecord(gen, StanzaText(st), "an error report", [condition](tqn_xmpp::XmppMessageData& rec) {
      rec.errorCode = 1;
      rec.errorReason = tqn_xmpp::NText(condition.empty() ? "undefined-condition" : condition.c_str());
      rec.needAck = 0;
      rec.bpMark = kNetworkBPMark;
    });
    return;
  }
  // A message without content reaches no sink as a message. A chat state alone is a peer's
  // input state: the IM sink's notice (never my own sessions': their copies and the messages
  // they send me tell nobody typing to me).
  if (!xmpp_stanza_get_child_by_name(st, "body") &&
      !xmpp_stanza_get_child_by_name_and_ns(st, "x", kMsgNs)) {
    const int32_t state = InputStateOf(st);
    if (state >= 0 && !carbon && !fromServer && BareJid(from) != myBare_ && !from.empty()) {
      auto notice = std::make_shared<tqn_xmpp::IMManagerNotice_s>();
      notice->text = client_roads_wide(BareJid(from).c_str());
      notice->list.push_back(client_roads_wide(from.c_str()));
      notice->value = state;
      PostLive(gen, [this, notice] {
        if (iMMgrSink_) iMMgrSink_->OnInputStateChange(notice->text, notice.get());
      });
    }
    return;
  }
  // Subscription and common sync actions come only from my own other sessions, and only as
  // sent to this one: the server's copy of one my other session sent (to me or to another of my
  // sessions) would have it applied twice.
  if (IsSyncAction(st) && (carbon || BareJid(from) != myBare_ || from == myBare_ + "/" + myResource_)) {
    TQN_LOG_ERROR("xenlink: a sync action not from my other sessions was dropped\n");
    return;
  }
  // A copy of my message sent from another session comes from me: its session is the one it
  // was sent to, which only the copy's addressee names. So does a message my other session
  // sent me directly (its sync actions): its session is my own JID.
  const bool fromMyOtherSession = !carbon && BareJid(from) == myBare_;
  std::string realTo = sent || fromMyOtherSession ? BareJid(StanzaAttr(st, "to")) : std::string();
  PostRecord(gen, StanzaText(st), "a message", [sent, realTo = std::move(realTo)](tqn_xmpp::XmppMessageData& rec) {
    rec.outgoing = sent ? 1 : 0;
    rec.bpMark = kNetworkBPMark;
    if (!realTo.empty() && rec.realTo.IsEmpty()) rec.realTo = client_roads_wide(realTo.c_str());
    // Stored messages were acknowledged when they were stored; live ones wait for mine.
    rec.needAck = rec.offline ? 0 : 1;
  });
}

// The record of a message stanza, completed by `complete`, to the IM sink on the loop; a stanza
// that makes no record is logged as `what` and dropped.
void XmppClient::PostRecord(uint64_t gen, std::string xml, const char* what,
                            std::function<void(tqn_xmpp::XmppMessageData&)> complete) {
  PostLive(gen, [this, xml = std::move(xml), what, complete = std::move(complete)] {
    tqn_xmpp::XmppMessageData rec;
    std::string why;
    if (!StanzaToRecord(xml, &rec, &why)) {
      TQN_LOG_ERROR("xenlink: " << what << " was refused: " << why << "\n");
      return;
    }
    complete(rec);
    if (iMMgrSink_) iMMgrSink_->OnIMReceived(rec);
  });
}

// A handed-in history element (DecorateHistory's): the message of a message-service result,
// which reaches the IM sink as a business-partner record (mark 2) whose delivery context is the
// element's request id, type and value, with the message's server time (its orva:ext "t", else
// the record's own). Its sender is the stored message's: the element comes from the messenger,
// not from the network. False when it is not one.
bool XmppClient::ProcessHistoryElement(uint64_t gen, xmpp_stanza_t* st) {
  const char* ns = xmpp_stanza_get_ns(st);
  if (ns == nullptr || std::strcmp(ns, kHistoryElementNs) != 0) return false;
  xmpp_stanza_t* inner = xmpp_stanza_get_child_by_name(st, "message");
  if (inner == nullptr) return false;
  const std::string requestId = StanzaAttr(st, "id");
  const int32_t type = static_cast<int32_t>(std::strtol(StanzaAttr(st, "type").c_str(), nullptr, 10));
  const int64_t value = std::strtoll(StanzaAttr(st, "value").c_str(), nullptr, 10);
  int64_t time = 0;
  if (xmpp_stanza_t* ext = xmpp_stanza_get_child_by_name_and_ns(inner, "qmext", kExtNs)) {
    time = std::strtoll(StanzaAttr(ext, "t").c_str(), nullptr, 10);
  }
  PostRecord(gen, StanzaText(inner), "a history message", [requestId, type, value, time](tqn_xmpp::XmppMessageData& rec) {
    rec.bpMark = kHistoryBPMark;
    rec.needAck = 0;
    rec.xmsContext.requestId = requestId;
    rec.xmsContext.requestType = type;
    rec.xmsContext.requestWord = value;
    rec.xmsContext.messageTime = time != 0 ? time : std::strtoll(Jvt::WideToUTF8(rec.serverTime.view()).GetString(), nullptr, 10);
  });
  return true;
}

// A handed-in stanza: a <message/> takes the road of one from the server, with the same
// sender checks, on the connection's thread; a history element the road of a message-service
// result; anything else is refused.
int32_t XmppClient::ProcessStanza(const tqn_xmpp::NText& stanza) {
  std::string xml(stanza, static_cast<size_t>(stanza.GetLength()));
  if (!IsOneElement(xml)) return tqn_xmpp::kXmppBadArgument;
  xmpp_stanza_t* st = xmpp_stanza_new_from_string(StropheParseContext(), xml.c_str());
  const char* name = st ? xmpp_stanza_get_name(st) : nullptr;
  const bool message = name && std::strcmp(name, "message") == 0;
  const bool history = name && std::strcmp(name, "history") == 0;
  if (st) xmpp_stanza_release(st);
  if (!message && !history) {
    TQN_LOG_ERROR("xenlink: a handed-in stanza that is not a message was refused\n");
    return tqn_xmpp::kXmppBadArgument;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (!conn_ || !conn_->signed_on()) return tqn_xmpp::kXmppFailed;
  const uint64_t gen = generation_;
  return conn_->Run([this, gen, history, xml = std::move(xml)](xmpp_conn_t* c) {
           xmpp_stanza_t* m = xmpp_stanza_new_from_string(xmpp_conn_get_context(c), xml.c_str());
           if (!m) return;
           if (!history) {
             OnMessage(gen, m, false, false);
           } else if (!ProcessHistoryElement(gen, m)) {
             TQN_LOG_ERROR("xenlink: a handed-in history element was refused\n");
           }
           xmpp_stanza_release(m);
         })
             ? tqn_xmpp::kXmppOk
             : tqn_xmpp::kXmppFailed;
}

// ---- the IM manager

int32_t IMMgr::SendRecord(tqn_xmpp::XmppMessageData* msg, bool keepId) {
  if (!msg || msg->to.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
  if (!keepId || msg->messageId.IsEmpty()) msg->messageId = Jvt::UTF8ToWide(c_->NewId());
  if (msg->type == 32) msg->type = 1;
  // The server says who sent it.
  tqn_xmpp::WText from;
  std::swap(from, msg->from);
  std::string xml = RecordToStanza(*msg);
  std::swap(from, msg->from);
  return c_->SendRaw(std::move(xml));
}

int32_t IMMgr::Send(tqn_xmpp::XmppMessageData* msg) { return SendRecord(msg, false); }

int32_t IMMgr::Resend(tqn_xmpp::XmppMessageData* msg) { return SendRecord(msg, true); }

int32_t IMMgr::SendEdit(tqn_xmpp::XmppMessageData* msg) { return SendRecord(msg, false); }

int32_t IMMgr::SendInputState(const tqn_xmpp::WText& session, int32_t state) {
  const std::string to = Utf8(session);
  if (to.empty()) return tqn_xmpp::kXmppBadArgument;
  // A value that names no state is told as active.
  const char* s = state >= 0 && state < static_cast<int32_t>(std::size(kInputStates)) ? kInputStates[state]
                                                                                        : kInputStates[0];
  return c_->SendRaw("<message type='chat' to='" + XmlEscape(to) + "'><" + s + " xmlns='" +
                     kChatStatesNs + "'/></message>");
}

// ---- read positions and unread resets

int32_t XmppClient::SendReadIq(const std::string& body, tqn_xmpp::WText* outId) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(id, "<iq type='set' id='" + id + "' to='" + myDomain_ + "'>" + body + "</iq>",
                           [this, gen, id](xmpp_stanza_t* answer) {
                             if (withholdReadAcks_.load()) return;
                             tqn_xmpp::ReadCountAck ack;
                             ack.requestId = Jvt::UTF8ToWide(id);
                             ack.result = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                             PostLive(gen, [this, ack] {
                               if (clientSink_) clientSink_->OnReadCountAck(ack);
                             });
                           });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = Jvt::UTF8ToWide(id);
  return r;
}

namespace {

// A text as a JSON string.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

// The server's read positions of my conversations: handed to IM sink place 8 as a JSON array of
// {"session": JID, "time": ms, "count": unread messages after it}, an empty one when the server has none or refuses the question.
// Its arrival is the first good notification of the session.
void XmppClient::AskReadPositions(uint64_t gen) {
  const std::string id = NewId();
  SendIq(id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><positions xmlns='orva:read'/></iq>",
         [this, gen](xmpp_stanza_t* answer) {
           std::string json = "[";
           xmpp_stanza_t* list = xmpp_stanza_get_child_by_name_and_ns(answer, "positions", "orva:read");
           for (xmpp_stanza_t* r = list ? xmpp_stanza_get_children(list) : nullptr; r; r = xmpp_stanza_get_next(r)) {
             const char* n = xmpp_stanza_get_name(r);
             if (!n || std::strcmp(n, "read") != 0) continue;
             const std::string session = StanzaAttr(r, "session");
             int64_t time = 0;
             if (session.empty() || !Jvt::StringToInt64(StanzaAttr(r, "time"), &time)) continue;
             int64_t count = 0;
             if (!Jvt::StringToInt64(StanzaAttr(r, "count"), &count) || count < 0) count = 0;
             if (json.size() > 1) json += ",";
             json += "{\"session\":" + JsonString(session) + ",\"time\":" + std::to_string(time) +
                     ",\"count\":" + std::to_string(count) + "}";
           }
           json += "]";
           PostLive(gen, [this, json] {
             if (iMMgrSink_) iMMgrSink_->OnInitSessionAckTimes(tqn_xmpp::NText(json.c_str()));
           });
         });
}

int32_t XmppClient::SetReadPosition(const tqn_xmpp::WText& session, const std::vector<int64_t>& times,
                                    tqn_xmpp::WText* outId) {
  const std::string s = Utf8(session);
  if (s.empty() || times.empty()) return tqn_xmpp::kXmppBadArgument;
  int64_t latest = times[0];
  for (int64_t t : times) latest = t > latest ? t : latest;
  return SendReadIq("<read xmlns='orva:read' session='" + XmlEscape(s) + "' time='" + std::to_string(latest) + "'/>",
                    outId);
}

// A received message acknowledged (operation 45): the server keeps, per conversation, the newest
// server time the account acknowledged and how many acknowledgements it took. The answer
// carries nothing the caller waits for.
int32_t XmppClient::AckMessage(const tqn_xmpp::WText& session, const tqn_xmpp::WText& serverTime, int32_t /*zero*/) {
  const std::string s = Utf8(session);
  const std::string t = Utf8(serverTime);
  int64_t time = 0;
  if (s.empty() || t.empty() || t.find_first_not_of("0123456789") != std::string::npos ||
      !Jvt::StringToInt64(t, &time)) {
    return tqn_xmpp::kXmppBadArgument;
  }
  const std::string id = NewId();
  return SendIq(id,
                "<iq type='set' id='" + id + "' to='" + myDomain_ + "'><ack xmlns='orva:msgack' session='" +
                    XmlEscape(s) + "' time='" + std::to_string(time) + "'/></iq>",
                [](xmpp_stanza_t*) {});
}

int32_t XmppClient::ResetUnread(const tqn_xmpp::WText& session, const std::vector<tqn_xmpp::WText>& items,
                                int32_t prevCount, tqn_xmpp::WText* outId) {
  const std::string s = Utf8(session);
  if (s.empty()) return tqn_xmpp::kXmppBadArgument;
  std::string body = "<reset xmlns='orva:read' session='" + XmlEscape(s) + "' previous='" +
                     std::to_string(prevCount) + "'>";
  for (const auto& i : items) body += "<item>" + XmlEscape(Utf8(i)) + "</item>";
  return SendReadIq(body + "</reset>", outId);
}

bool XmppClient::OnReadPush(uint64_t gen, xmpp_stanza_t* st) {
  xmpp_stanza_t* read = xmpp_stanza_get_child_by_name_and_ns(st, "read", "orva:read");
  xmpp_stanza_t* reset = xmpp_stanza_get_child_by_name_and_ns(st, "reset", "orva:read");
  if (!read && !reset) return false;
  const std::string from = StanzaAttr(st, "from");
  if (!from.empty() && from != myDomain_ && from != myBare_) {
    TQN_LOG_ERROR("xenlink: a read-position push not from my account was dropped\n");
    return true;
  }
  const tqn_xmpp::WText session = Jvt::UTF8ToWide(StanzaAttr(read ? read : reset, "session"));
  if (read) {
    const int64_t time = std::strtoll(StanzaAttr(read, "time").c_str(), nullptr, 10);
    PostLive(gen, [this, session, time] {
      if (iMMgrSink_) iMMgrSink_->OnReadPosition(session, time);
    });
  } else {
    PostLive(gen, [this, session] {
      if (iMMgrSink_) iMMgrSink_->OnSessionResetUnreadCount(session);
    });
  }
  return true;
}

// ---- my devices

int32_t XmppClient::GetMyDevices(int32_t value) {
  const std::string id = NewId();
  const uint64_t gen = generation_;
  return SendIq(id, "<iq type='get' id='" + id + "' to='" + myDomain_ + "'><devices xmlns='" + kDevicesNs + "'/></iq>",
                [this, gen, value](xmpp_stanza_t* answer) {
                  const int32_t result = StanzaAttr(answer, "type") == "result" ? 0 : 1;
                  std::vector<tqn_xmpp::XmppDevice> list;
                  xmpp_stanza_t* d = xmpp_stanza_get_child_by_name_and_ns(answer, "devices", kDevicesNs);
                  for (xmpp_stanza_t* c = d ? xmpp_stanza_get_children(d) : nullptr; c;
                       c = xmpp_stanza_get_next(c)) {
                    const char* n = xmpp_stanza_get_name(c);
                    if (!n || std::strcmp(n, "device") != 0) continue;
                    list.push_back({client_roads_wide(xmpp_stanza_get_attribute(c, "resource")),
                                    client_roads_wide(xmpp_stanza_get_attribute(c, "id")),
                                    client_roads_wide(xmpp_stanza_get_attribute(c, "name"))});
                  }
                  PostLive(gen, [this, value, result, list] {
                    if (buddyListMgrSink_) buddyListMgrSink_->OnGetDevicesDone(value, result, list);
                  });
                });
}

std::string DeviceElement(const tqn_xmpp::XmppLoginInfo& login) {
  const std::string token = Utf8(login.deviceToken);
  return std::string("<device xmlns='") + kDevicesNs + "' id='" + XmlEscape(Utf8(login.deviceId)) + "' name='" +
         XmlEscape(Utf8(login.deviceName)) + "'" + (token.empty() ? "" : " token='" + XmlEscape(token) + "'") + "/>";
}

int32_t XmppClient::PushDeviceData(const tqn_xmpp::XmppLoginInfo& login) {
  if (login.deviceId.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
  const std::string req = NewId();
  return SendIq(req, "<iq type='set' id='" + req + "' to='" + myDomain_ + "'>" + DeviceElement(login) + "</iq>",
                nullptr);
}

// The server forgets the push token of one of my devices; nothing answers to a sink.
int32_t XmppClient::ClearDeviceToken(const tqn_xmpp::WText& deviceId, const tqn_xmpp::WText& /*text*/) {
  if (deviceId.IsEmpty()) return tqn_xmpp::kXmppBadArgument;
  const std::string req = NewId();
  return SendIq(req, "<iq type='set' id='" + req + "' to='" + myDomain_ + "'><cleartoken xmlns='" + kDevicesNs +
                         "' id='" + XmlEscape(Utf8(deviceId)) + "'/></iq>",
                nullptr);
}

int32_t XmppClient::SignDeviceOut(tqn_xmpp::WText* outId, const tqn_xmpp::WText& /*deviceId*/,
                                  const tqn_xmpp::WText& resource) {
  const std::string res = Utf8(resource);
  if (res.empty()) return tqn_xmpp::kXmppBadArgument;
  const std::string id = NewId();
  const uint64_t gen = generation_;
  const int32_t r = SendIq(
      id, "<iq type='set' id='" + id + "' to='" + myDomain_ + "'><signout xmlns='" + kDevicesNs + "' resource='" + XmlEscape(res) + "'/></iq>",
      [this, gen, id](xmpp_stanza_t* answer) {
        const int32_t result = StanzaAttr(answer, "type") == "result" ? 0 : 1;
        const tqn_xmpp::WText reqId = Jvt::UTF8ToWide(id);
        PostLive(gen, [this, reqId, result] {
          if (buddyListMgrSink_) buddyListMgrSink_->OnKickoffDeviceDone(reqId, result);
        });
      });
  if (r == tqn_xmpp::kXmppOk && outId) *outId = Jvt::UTF8ToWide(id);
  return r;
}

}  // namespace outside::xenlink
