/*
 * Converts end-to-end encryption actions between their stanza form and the message body that
 * travels, checks them, and composes and sends them. A composer fills the addresses, sets the
 * action and its key fields, and has the stanza validated before anything goes out. SendAction
 * passes the body to the sink and files it in sentActions under the message id it gets back.
 * ActionSent later removes that entry on success or counts a failure. ResendPendingActions sends
 * whatever is still filed again, under new ids.
 */
#include "kestrinptappmodule/mmessager/MSGE2EActions.h"

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {

// The body's eight address strings, in their order.
enum { kAddrFromJid, kAddrFromRes, kAddrFromCid, kAddrToJid, kAddrToRes, kAddrToCid, kAddrSession, kAddrConv };

Jvt::CStringA E2EActNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }

// The resource is not required: a receiver counts as set with a JID and a client id alone.
bool E2EActReceiverSet(const E2EActionStanza& s) { return !s.toJID.IsEmpty() && !s.toClientID.IsEmpty(); }

// The key requests I sent are filed under the session as I know it: the receiver for a
// one-to-one session (its stanza names me), else the stanza's session.
Jvt::CStringW E2EActAskedSession(const E2EActionStanza& s, const Jvt::CStringW& myJid) {
  // Example: A asks B one-to-one, so the stanza has session A and receiver B, and the request is
  // filed under B. A group request has no receiver and stays under the group's session.
  return s.session == myJid && !s.toJID.IsEmpty() ? s.toJID : s.session;
}

}  // namespace

// Leaves senderTriple at its default, because the body has no slot for it; only the separate from
// fields are restored.
E2EActionStanza E2EActionStanza::FromBody(const tqn_xmpp::MessageBodyData& body) {
  E2EActionStanza s;
  s.info = body.partA;
  s.fromJID = body.common[kAddrFromJid];
  s.fromResource = body.common[kAddrFromRes];
  s.fromClientID = body.common[kAddrFromCid];
  s.toJID = body.common[kAddrToJid];
  s.toResource = body.common[kAddrToRes];
  s.toClientID = body.common[kAddrToCid];
  s.session = body.common[kAddrSession];
  s.conversation = body.common[kAddrConv];
  s.protocol = body.bodyKind;
  return s;
}

// Overwrites just the action, the eight addresses and the body kind. Anything else already in the
// caller's body stays as it was.
void E2EActionStanza::ToBody(tqn_xmpp::MessageBodyData& body) const {
  body.partA = info;
  body.common[kAddrFromJid] = fromJID;
  body.common[kAddrFromRes] = fromResource;
  body.common[kAddrFromCid] = fromClientID;
  body.common[kAddrToJid] = toJID;
  body.common[kAddrToRes] = toResource;
  body.common[kAddrToCid] = toClientID;
  body.common[kAddrSession] = session;
  body.common[kAddrConv] = conversation;
  body.bodyKind = protocol;
}

tqn_xmpp::MessageBodyData E2EActionStanza::ToBody() const {
  tqn_xmpp::MessageBodyData body;
  ToBody(body);
  return body;
}

// Returns nonzero when the stanza carries every field its action needs; an unknown action gives 0.
// The sender's three address parts are required in all cases.
int IsValidE2EAction(const E2EActionStanza& s) {
  const E2EActionInfo& a = s.info;
  const E2EKeyInfo& k = keyInfo(a);
  if (s.fromJID.IsEmpty() || s.fromResource.IsEmpty() || s.fromClientID.IsEmpty()) return 0;
  if (action(a) != E2EAction_AckDHConfig && (s.session.IsEmpty() || s.conversation.IsEmpty())) return 0;
  switch (action(a)) {
    case E2EAction_InitSession:
      return error(a) == 0;
    case E2EAction_KeyRequest:
      return error(a) == 0 && !owner(k).IsEmpty() && !certificate(k).IsEmpty();
    case E2EAction_KeyResponse:
      if (!E2EActReceiverSet(s)) return 0;
      // A response reporting an error needs only its receiver. One without an error must also
      // bring the creation time, owner, certificate, exchange data and wrapped key.
      return error(a) != 0 || (createTime(k) != 0 && !owner(k).IsEmpty() && !certificate(k).IsEmpty() &&
                               !exchangeData(k).IsEmpty() && !wrappedKey(k).IsEmpty());
    case E2EAction_Cancel:
      return error(a) != 0 && E2EActReceiverSet(s);
    case E2EAction_EncryptedMessage:
      return error(a) == 0 && !cipher(a).IsEmpty() && !iv(a).IsEmpty() && !owner(k).IsEmpty();
    case E2EAction_AckMessage:
      return !messageID(a).IsEmpty() && E2EActReceiverSet(s);
    case E2EAction_AckDHConfig:
      return E2EActReceiverSet(s);
    case E2EAction_IntroduceNewKey:
      return E2EActReceiverSet(s) && createTime(k) != 0 && !wrappedKey(k).IsEmpty();
    case E2EAction_Invitation:
      return error(a) == 0 && !certificate(k).IsEmpty();
    default:
      return 0;
  }
}

// --- composing ---

E2EActionStanza CMSGE2EContext::ComposeStanza(const E2ETriple& sender, const E2ETriple& receiver,
                                              const Jvt::CStringW& session, const Jvt::CStringW& conversation) {
  E2EActionStanza s;
  s.fromJID = sender.jid;
  s.fromResource = sender.resource;
  s.fromClientID = sender.clientID;
  s.senderTriple = sender;
  s.toJID = receiver.jid;
  s.toResource = receiver.resource;
  s.toClientID = receiver.clientID;
  s.session = session;
  s.conversation = conversation;
  return s;
}

E2EActionStanza CMSGE2EContext::ComposeReply(const E2EActionStanza& received, const Jvt::CStringW& myJid) {
  E2EActionStanza s = ComposeStanza(MyTriple(), {received.fromJID, received.fromResource, received.fromClientID},
                                    received.session, received.conversation);
  // In a one-to-one session each side names itself as the session, so B's stanza with session B is
  // answered by A with session A. Group sessions, and stanzas from my own JID, keep the received
  // session.
  if (received.fromJID != myJid && received.session == received.fromJID) s.session = myJid;
  return s;
}

// --- sending and confirmation ---

int CMSGE2EContext::SendAction(const E2EActionStanza& stanza) {
  if (sink == nullptr) return 0;
  const tqn_xmpp::MessageBodyData body = stanza.ToBody();
  // A group key request has no receiver JID, so it goes to the session itself.
  const Jvt::CStringW target = stanza.toJID.IsEmpty() ? stanza.session : stanza.toJID;
  Jvt::CStringW messageId;
  const int sent = sink->E2E_SendAction(target, body, messageId);
  // Without a message id no confirmation could be matched, so such a send is not tracked, though
  // it still counts as sent.
  if (sent != 0 && !messageId.IsEmpty()) sentActions[messageId] = SentE2EAction{target, body, 0};
  if (sent != 0 && action(stanza.info) == E2EAction_KeyRequest)
    askedKeys[E2EActAskedSession(stanza, myJID)].insert(stanza.conversation);
  return sent != 0 ? 1 : 0;
}

// Returns 0 for an id that is not tracked and leaves outV2KeyId untouched. A failed entry stays
// filed, so that ResendPendingActions can pick it up.
int CMSGE2EContext::ActionSent(Jvt::CStringA& outV2KeyId, const Jvt::CStringW& messageId, int success) {
  auto it = sentActions.find(messageId);
  if (it == sentActions.end()) return 0;
  SentE2EAction& entry = it->second;
  if (entry.body.bodyKind == 1 && actionType(entry.body) == kE2Ev2KeyRequest) outV2KeyId = keyId(entry.body);
  // Logged before the erase below, which would leave the entry reference dangling.
  JVT_LOG(1) << "[CMSGE2EContext::ActionSent] MSGID:" << messageId << " Success:" << success
             << " Session:" << entry.body.common[kAddrSession]
             << " Action:" << (entry.body.bodyKind == 1 ? actionType(entry.body) : action(entry.body.partA))
             << " Failed time:" << entry.failedCount << " V2-request-key:" << outV2KeyId;
  if (success != 0) {
    sentActions.erase(it);
  } else {
    ++entry.failedCount;
  }
  return 1;
}

void CMSGE2EContext::ResendPendingActions() {
  if (sink == nullptr) return;
  std::map<Jvt::CStringW, SentE2EAction> moved;
  // The loop files new ids in sentActions, so it walks a swapped-out copy instead of the map it is
  // changing.
  moved.swap(sentActions);
  keyQueryStartTimes.clear();
  for (const auto& [oldId, entry] : moved) {
    Jvt::CStringW newId;
    // Goes straight to the sink, not through SendAction, which would reset failedCount to 0 and
    // file the key request in askedKeys again.
    if (sink->E2E_SendAction(entry.target, entry.body, newId) != 0 && !newId.IsEmpty()) sentActions[newId] = entry;
  }
  if (!certStore.current.csn.IsEmpty()) CheckOwnDevices();
  if (GetMyState() == MyE2EState_Ready) {
    for (const auto& [key, session] : pendingKeyQueries) {
      // Any result other than 37 is reported to the sink at once, with empty key data.
      if (E2Ev2_QueryCipheredKey(session, key) != 37) sink->E2Ev2_KeyResponsed(Jvt::UTF8ToWide(key.view()), 0, {}, 0);
    }
  }
  pendingKeyQueries.clear();
}

// Fills outBody but does not send it. Returns 0 when done, 5 for an empty session id, and 1 when
// there is no session or the stanza is invalid, for instance because no current certificate is
// held.
int CMSGE2EContext::ComposeInvitation(const Jvt::CStringW& sessionId, tqn_xmpp::MessageBodyData& outBody,
                                      const Jvt::CStringW& threadId) {
  if (sessionId.IsEmpty()) return 5;
  JVT_LOG(1) << "[CMSGE2EContext::ComposeInvitation] sessionID:" << sessionId;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 1);
  if (session == nullptr) return 1;
  // The same thread id becomes the stanza's conversation and the session's pending invitation, so
  // a generated one must be used for both.
  const Jvt::CStringW thread = threadId.IsEmpty() ? Jvt::CStringW(L"qc_") + Jvt::JvtGUID().GetStr() : threadId;
  E2EActionStanza s = ComposeStanza(MyTriple(), {sessionId, {}, {}}, myJID, thread);
  action(s.info) = E2EAction_Invitation;
  extraValue(s.info) = kE2EInvitationExtraValue;
  certificate(keyInfo(s.info)) = E2EActNarrow(certStore.current.publicCert);
  // Checked before outBody and the session state are written, so an invalid stanza changes
  // neither.
  if (IsValid(s) == 0) return 1;
  s.ToBody(outBody);
  UpdateSessionState(CMSGE2ESessionInfo::kStateRequested, session, 0);
  session->SetPendingInvitation(thread, 1);
  return 0;
}

int CMSGE2EContext::RequestKeyForMessage(COrvaMessage* message) {
  if (message == nullptr) return 0;
  const tqn_xmpp::MessageBodyData& body = message->m_e2ePayload;
  const bool group = !message->GetGroupJID().IsEmpty();
  const Jvt::CStringW session = group ? message->GetSessionID() : myJID;
  // One-to-one requests name only the sender's JID, not a device; group requests leave the
  // receiver empty.
  const E2ETriple receiver = group ? E2ETriple{} : E2ETriple{message->GetSenderJID(), {}, {}};
  E2EActionStanza s = ComposeStanza(MyTriple(), receiver, session, body.common[kAddrConv]);
  action(s.info) = E2EAction_KeyRequest;
  owner(keyInfo(s.info)) = keyInfo(body.partA).text1;
  certificate(keyInfo(s.info)) = E2EActNarrow(certStore.current.publicCert);
  return IsValid(s) != 0 ? SendAction(s) : 0;
}

// Returns 1 also when a group message needs no acknowledgement. The receiver's resource and client
// id come from the message's payload, so the reply names the sending device; without that client
// id validation fails and the result is 0.
int CMSGE2EContext::AckMessage(COrvaMessage* message) {
  if (message == nullptr) return 0;
  const tqn_xmpp::MessageBodyData& body = message->m_e2ePayload;
  const bool group = !message->GetGroupJID().IsEmpty();
  // Group messages are acknowledged only when the sender asked for it.
  if (group && (message->m_flags & MessageFlag_E2ESecond) == 0) return 1;
  const Jvt::CStringW session = group ? message->GetSessionID() : myJID;
  E2EActionStanza s = ComposeStanza(
      MyTriple(), {message->GetSenderJID(), body.common[kAddrFromRes], body.common[kAddrFromCid]}, session,
      body.common[kAddrConv]);
  action(s.info) = E2EAction_AckMessage;
  messageID(s.info) = message->GetMessageID();
  return IsValid(s) != 0 ? SendAction(s) : 0;
}

}  // namespace ns_orva_messager
