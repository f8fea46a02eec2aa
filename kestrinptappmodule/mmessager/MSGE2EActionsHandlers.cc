// What the context does with a received version-1 action: it checks that the action is meant
// for this device and valid, then runs the key exchange. A key is wrapped only for a
// certificate of the asking user (the crypto utility refuses one whose CN is another JID) and
// taken only when this device asked for it, from a member of the session.
#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2EActions.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA E2EHdlNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW E2EHdlWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

Jvt::CStringW E2EHdlBareJid(const Jvt::CStringW& jid) {
  const std::wstring& w = jid.str();
  const size_t slash = w.find(L'/');
  return slash == std::wstring::npos ? jid : Jvt::CStringW(w.substr(0, slash));
}

// A received key dated after the service's now is dated now: a key dated ahead would otherwise
// stay the newest and encrypt my next messages.
Jvt::Time E2EHdlKeyTime(int64_t value) {
  const Jvt::Time now = Jvt::Time::MM_Now();
  const Jvt::Time t = Jvt::Time::FromInternalValue(value);
  return t.ToInternalValue() > now.ToInternalValue() ? now : t;
}

}  // namespace

int CMSGE2EContext::SendCancel(const E2EActionStanza& received, int errorCode, const char* failedText) {
  E2EActionStanza reply = ComposeReply(received, myJID);
  action(reply.info) = E2EAction_Cancel;
  error(reply.info) = errorCode;
  if (IsValid(reply) == 0) {
    JVT_LOG(3) << failedText;
    return 0;
  }
  return SendAction(reply);
}

bool CMSGE2EContext::IsSessionMember(const Jvt::CStringW& sessionId, const Jvt::CStringW& jid) {
  if (sink == nullptr || sessionId.IsEmpty() || jid.IsEmpty()) return false;
  std::set<Jvt::CStringW> members;
  sink->E2E_GetSessionMembers(sessionId, members);
  return members.count(jid) != 0;
}

bool CMSGE2EContext::KeyResponseExpected(const E2EActionStanza& s, CMSGE2ESessionInfo* session,
                                         const Jvt::CStringW& keyOwner) {
  if (!IsSessionMember(s.session, s.fromJID)) return false;
  auto asked = askedKeys.find(s.session);
  if (asked != askedKeys.end() && asked->second.count(s.conversation) != 0) return true;
  if (session == nullptr) return false;
  // The answer to my invitation may name the answerer's current thread.
  if (session->invitationPending != 0 && !session->pendingThread.IsEmpty()) return true;
  // A key I hold already: nothing is added, the answer is still acknowledged.
  E2ESessionKey held;
  const bool holds = session->FindKey(s.conversation, keyOwner, held) != 0;
  WipeSecret(held.key);
  return holds;
}

int CMSGE2EContext::E2E_ActionHandler(const tqn_xmpp::XmppMessageData* message, const Jvt::CStringW& v2Arg,
                                      int fromMyOtherDevice) {
  if (message == nullptr) return 0;
  const tqn_xmpp::MessageBodyData& body = message->bodyPart;
  if (body.bodyKind == 1) {
    E2Ev2Action v2;
    v2.peerJid = E2EHdlBareJid(message->from);
    v2.body = body;
    return E2Ev2_ActionHandler(v2, v2Arg);
  }
  const E2EActionStanza s = E2EActionStanza::FromBody(body);
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler] Protocol:" << s.protocol << " Action:" << action(s.info)
             << " Error:" << error(s.info) << " Session:" << s.session << " Conversation:" << s.conversation
             << " FromJID:" << s.fromJID << " FromRes:" << s.fromResource << " FromClient:" << s.fromClientID
             << " RecvJID:" << s.toJID << " RecvCID:" << s.toClientID;
  const bool toMe = s.toJID.IsEmpty() || (s.toJID == myJID && (s.toResource.IsEmpty() || s.toResource == myResource) &&
                                          (s.toClientID.IsEmpty() || s.toClientID == myClientID));
  if (!toMe) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler] Cannot handle action not sent to me.";
    return 0;
  }
  if (s.protocol != 0 || IsValid(s) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler] Invalid Protocol Stanza, just ignore.";
    return 0;
  }
  const bool ready = GetMyState() == MyE2EState_Ready;
  switch (action(s.info)) {
    case E2EAction_InitSession:
      if (ready) return E2E_ActionHandler_Init(s);
      JVT_LOG(2) << "[CMSGE2EContext::E2E_ActionHandler] Handle E2EAction_InitSession but I'm not ready.";
      return 0;
    case E2EAction_KeyRequest:
      return ready ? E2E_ActionHandler_KeyRequest(s) : 1;
    case E2EAction_KeyResponse:
      return E2E_ActionHandler_KeyResponse(s);
    case E2EAction_Cancel:
      return fromMyOtherDevice != 0 ? 0 : E2E_ActionHandler_Cancel(s);
    case E2EAction_EncryptedMessage:
      return 0;
    case E2EAction_AckMessage:
      if (fromMyOtherDevice != 0 || sink == nullptr) return 0;
      sink->E2E_AckMessage(s.session, messageID(s.info), s.fromJID, error(s.info));
      return 1;
    case E2EAction_AckDHConfig:
      return fromMyOtherDevice != 0 ? 0 : E2E_ActionHandler_AckDHConfig(s);
    case E2EAction_IntroduceNewKey:
      return E2E_ActionHandler_IntroduceNewKey(s);
    case E2EAction_Invitation: {
      if (ready) return E2E_ActionHandler_Invitation(s);
      E2EActionStanza reply = ComposeReply(s, myJID);
      action(reply.info) = E2EAction_Cancel;
      error(reply.info) = E2EError_NoSession;
      if (IsValid(reply) != 0) return SendAction(reply);
      JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler] Handle E2EAction_Invitation but failed to compose cancel app.";
      return 0;
    }
    default:
      return 0;
  }
}

int CMSGE2EContext::E2E_ActionHandler_Init(const E2EActionStanza& s) {
  if (sink == nullptr) return 0;
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Init] Session:" << s.session << " Conversation:" << s.conversation;
  int errorCode = 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 1);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Init] Failed for QuerySessionWithSID, session:" << s.session;
    errorCode = E2EError_UnknownSession;
  } else {
    E2ESessionKey held;
    const bool holds = session->FindKey(s.conversation, s.fromClientID, held) != 0;
    WipeSecret(held.key);
    if (holds) {
      JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Init] Already has the key, ignore the request.";
      return 1;
    }
    if (session->state != CMSGE2ESessionInfo::kStateReady)
      UpdateSessionState(CMSGE2ESessionInfo::kStateRequested, session, 0);
    E2EActionStanza reply = ComposeReply(s, myJID);
    action(reply.info) = E2EAction_KeyRequest;
    owner(keyInfo(reply.info)) = E2EHdlNarrow(s.fromClientID);
    certificate(keyInfo(reply.info)) = E2EHdlNarrow(certStore.current.publicCert);
    if (IsValid(reply) != 0) return SendAction(reply);
    JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_Init] failed to compose request app.";
    errorCode = E2EError_UnknownSession;
  }
  JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_Init] Send cancel to peer, error:" << errorCode;
  return SendCancel(s, errorCode, "[CMSGE2EContext::E2E_ActionHandler_Init] failed to compose cancel app.");
}

int CMSGE2EContext::E2E_ActionHandler_Invitation(const E2EActionStanza& s) {
  if (sink == nullptr) return 0;
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Invitation] Session:" << s.session << " ClientID:"
             << s.fromClientID;
  int errorCode = 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 1);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Invitation] Failed for QuerySessionWithSID, session:"
               << s.session;
    errorCode = E2EError_NoSession;
  } else if (session->state == CMSGE2ESessionInfo::kStateReady) {
    // I hold a key: the inviter gets it at once.
    E2ESessionKey key = session->currentKey;
    E2EKeyInfo wrapped;
    const int encoded = EncodeKeyForPeer(certificate(keyInfo(s.info)), key, {s.fromJID, s.fromResource, s.fromClientID},
                                         wrapped);
    WipeSecret(key.key);
    if (encoded != 0) {
      errorCode = E2EError_ExchangeFailed;
    } else {
      E2EActionStanza reply = ComposeReply(s, myJID);
      action(reply.info) = E2EAction_KeyResponse;
      keyInfo(reply.info) = wrapped;
      if (!session->currentKey.threadID.IsEmpty()) reply.conversation = session->currentKey.threadID;
      if (IsValid(reply) != 0) return SendAction(reply);
      JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_Invitation] failed to compose response stanza.";
      errorCode = E2EError_UnknownSession;
    }
  } else {
    UpdateSessionState(CMSGE2ESessionInfo::kStateRequested, session, 0);
    session->SetPendingInvitation(s.conversation, 0);
    E2EActionStanza reply = ComposeReply(s, myJID);
    action(reply.info) = E2EAction_KeyRequest;
    owner(keyInfo(reply.info)) = E2EHdlNarrow(s.fromClientID);
    certificate(keyInfo(reply.info)) = E2EHdlNarrow(certStore.current.publicCert);
    if (IsValid(reply) != 0) return SendAction(reply);
    JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_Invitation] failed to compose request app.";
    errorCode = E2EError_UnknownSession;
  }
  JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_Invitation] Send cancel to peer, error:" << errorCode;
  return SendCancel(s, errorCode, "[CMSGE2EContext::E2E_ActionHandler_Invitation] failed to compose cancel app.");
}

int CMSGE2EContext::E2E_ActionHandler_KeyRequest(const E2EActionStanza& s) {
  if (sink == nullptr || crypto == nullptr) return 0;
  const Jvt::CStringW keyOwner = E2EHdlWiden(owner(keyInfo(s.info)));
  int errorCode = 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyRequest] sessionID: " << s.session
               << " Thread:" << s.conversation << " doesn't exist. Owner:" << keyOwner;
    errorCode = E2EError_UnknownSession;
  } else {
    E2ESessionKey key;
    session->FindKey(s.conversation, keyOwner, key);
    if (!key.IsValid() && s.conversation == session->pendingThread) {
      JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyRequest] sessionID: " << s.session
                 << " Thread:" << s.conversation << " is FTE case, create key for this session.";
      if (CreateKeyForSession(s.session, 0, s.conversation, 0) == 0) {
        errorCode = E2EError_ExchangeFailed;
      } else {
        session->FindKey(s.conversation, keyOwner, key);
      }
    }
    if (errorCode == 0 && key.IsValid()) {
      E2EKeyInfo wrapped;
      errorCode = EncodeKeyForPeer(certificate(keyInfo(s.info)), key, {s.fromJID, s.fromResource, s.fromClientID},
                                   wrapped);
      if (errorCode == 0) {
        WipeSecret(key.key);
        E2EActionStanza reply = ComposeReply(s, myJID);
        action(reply.info) = E2EAction_KeyResponse;
        keyInfo(reply.info) = wrapped;
        if (IsValid(reply) != 0) return SendAction(reply);
        JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_KeyRequest] failed to compose response stanza.";
        errorCode = E2EError_UnknownSession;
      }
    } else if (errorCode == 0) {
      errorCode = E2EError_KeyNotValid;
    }
    WipeSecret(key.key);
  }
  // Only a request for my own key is answered with the refusal.
  if (keyOwner != myClientID) return 0;
  E2EActionStanza reply = ComposeReply(s, myJID);
  action(reply.info) = E2EAction_KeyResponse;
  error(reply.info) = errorCode;
  if (IsValid(reply) != 0) return SendAction(reply);
  JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_KeyRequest] failed to compose response stanza for err:"
             << errorCode;
  return 0;
}

int CMSGE2EContext::E2E_ActionHandler_KeyResponse(const E2EActionStanza& s) {
  if (crypto == nullptr || sink == nullptr) return 0;
  const E2EKeyInfo& k = keyInfo(s.info);
  const Jvt::CStringW keyOwner = E2EHdlWiden(owner(k));
  if (!KeyResponseExpected(s, sessions.QuerySessionWithSID(s.session, 0), keyOwner)) {
    JVT_LOG(2) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] Dropped a key response not asked for, session:"
               << s.session << " thread:" << s.conversation << " from:" << s.fromJID;
    return 0;
  }
  auto asked = askedKeys.find(s.session);
  if (asked != askedKeys.end()) {
    asked->second.erase(s.conversation);
    if (asked->second.empty()) askedKeys.erase(asked);
  }
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 1);
  int errorCode = 0;
  bool cancel = false;
  if (error(s.info) != 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] Peer response failure from: " << s.fromJID
               << " for thread:" << s.conversation << " Error:" << error(s.info);
    errorCode = error(s.info);
  } else if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] Thread:" << s.conversation << " doesn't exist.";
    errorCode = E2EError_UnknownSession;
    cancel = true;
  } else {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] sessionID:" << s.session
               << " Conversation ID:" << s.conversation << " Response from:" << s.fromJID
               << " Key Owner:" << keyOwner;
    E2ESessionKey held;
    DHConfigRecord cached;
    const bool holds = session->FindKey(s.conversation, keyOwner, held) != 0;
    WipeSecret(held.key);
    if (holds && FindDHConfig(s.fromClientID, s.fromJID, cached) != 0 && !cached.peerCsn.IsEmpty() &&
        !cached.peerJid.IsEmpty() && !cached.dhValue.IsEmpty())
      return 1;
    Jvt::CStringA wrappedBytes, exchangeBytes, keyBytes, dh;
    if (crypto->HexToBin(wrappedKey(k), &wrappedBytes) == 0 || crypto->HexToBin(exchangeData(k), &exchangeBytes) == 0 ||
        crypto->UserCertStore_ExchangeKey_HandleResponse(certificate(k), E2EHdlNarrow(s.fromJID), wrappedBytes,
                                                         exchangeBytes, &keyBytes, &dh) == 0) {
      JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] sessionID:" << s.session
                 << " UserCertStore_ExchangeKey_HandleResponse return fail. Response from:" << s.fromJID;
      errorCode = E2EError_ExchangeFailed;
      cancel = true;
    } else {
      Jvt::CStringA dhHex;
      crypto->DoHex(dh, &dhHex);
      WipeSecret(dh);
      StoreDHConfig({s.fromClientID, s.fromJID, E2EHdlWiden(dhHex), {}});
      WipeSecret(dhHex);
      E2ESessionKey key;
      key.Init(keyOwner, keyBytes, s.conversation);
      WipeSecret(keyBytes);
      key.isMine = 0;
      key.createTime = E2EHdlKeyTime(createTime(k));
      key.sessionID = s.session;
      if (session->AddNewKey(crypto, key) != 0) {
        if (IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI()) {
          orva_data::E2ESessionKey_s row = key.ToRecord();
          db->E2ESessionKey_AddKey(row);
          WipeSecret(row.key);
        }
        UpdateSessionState(CMSGE2ESessionInfo::kStateReady, session, 0);
        sink->E2E_OnKeyArrived(s.conversation, keyOwner, 0);
        if (!session->pendingThread.IsEmpty() && session->invitationPending != 0) {
          session->SetPendingInvitation(Jvt::CStringW(), 0);
          sink->E2E_InvitationAccepted(s.session);
        }
      }
      WipeSecret(key.key);
      JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] Successfully handle key from: " << s.fromJID
                 << " for thread:" << s.conversation << " key owner:" << keyOwner;
      E2EActionStanza reply = ComposeReply(s, myJID);
      action(reply.info) = E2EAction_AckDHConfig;
      if (IsValid(reply) != 0) return SendAction(reply);
      JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] failed to compose response stanza for "
                    "Compose_AckDHConfig";
      return 0;
    }
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] Failed to handle key from: " << s.fromJID
             << " for thread:" << s.conversation << " key owner:" << keyOwner;
  if (session != nullptr && session->state != CMSGE2ESessionInfo::kStateReady)
    UpdateSessionState(CMSGE2ESessionInfo::kStateFailed, session, 0);
  sink->E2E_OnKeyArrived(s.conversation, keyOwner, errorCode);
  if (!cancel) return 0;
  return SendCancel(s, errorCode,
                    "[CMSGE2EContext::E2E_ActionHandler_KeyResponse] failed to compose response stanza for "
                    "Compose_Cancel");
}

int CMSGE2EContext::E2E_ActionHandler_Cancel(const E2EActionStanza& s) {
  if (sink == nullptr) return 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Cancel] sessionID: " << s.session << " Thread:" << s.conversation
               << " doesn't exist.";
    return 1;
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Cancel] Thread:" << s.conversation << " session:" << s.session
             << " state:" << session->state << " Sender:" << s.fromJID << " Error:" << error(s.info);
  // A refused request is no longer waited for.
  auto asked = askedKeys.find(s.session);
  if (asked != askedKeys.end() && IsSessionMember(s.session, s.fromJID)) asked->second.erase(s.conversation);
  if (session->state != CMSGE2ESessionInfo::kStateReady && s.conversation == session->pendingThread) {
    session->SetPendingInvitation(Jvt::CStringW(), 0);
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_Cancel] Peer cancelled the FTE:" << s.conversation
               << ", error code:" << error(s.info);
    UpdateSessionState(CMSGE2ESessionInfo::kStateFailed, session, error(s.info));
  }
  return 1;
}

int CMSGE2EContext::E2E_ActionHandler_AckDHConfig(const E2EActionStanza& s) {
  if (sink == nullptr) return 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_AckDHConfig] sessionID: " << s.session
               << " Thread:" << s.conversation << " doesn't exist.";
  } else if (s.conversation == session->pendingThread && session->invitationPending != 0) {
    session->SetPendingInvitation(Jvt::CStringW(), 0);
    sink->E2E_InvitationAccepted(s.session);
  }
  DHConfigRecord record;
  if (FindCachedDHConfig(s.fromJID, s.fromClientID, record) != 0) {
    IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI();
    return db != nullptr ? db->E2E_DHConfig_Store(record.ToQuad()) : 0;
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_AckDHConfig] DHConfig confirmed.";
  return 0;
}

int CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey(const E2EActionStanza& s) {
  if (crypto == nullptr || sink == nullptr) return 0;
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] sessionID:" << s.session
             << " Conversation ID:" << s.conversation << " Send from:" << s.fromJID
             << " Sender ClientID:" << s.fromClientID;
  if (!IsSessionMember(s.session, s.fromJID)) {
    JVT_LOG(2) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] Dropped a key from outside the session:"
               << s.session << " from:" << s.fromJID;
    return 0;
  }
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(s.session, 1);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] Session:" << s.session
               << " doesn't exist and fail to create.";
    return 0;
  }
  E2ESessionKey held;
  const bool holds = session->FindKey(s.conversation, s.fromClientID, held) != 0;
  WipeSecret(held.key);
  if (holds) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] Session:" << s.session
               << " Conversation:" << s.conversation << " Owner:" << s.fromClientID << " I already has the key.";
    return 1;
  }
  DHConfigRecord record;
  if (FindDHConfig(s.fromClientID, s.fromJID, record) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] sessionID:" << s.session << " FAILED. No DH.";
    return 0;
  }
  const E2EKeyInfo& k = keyInfo(s.info);
  Jvt::CStringA wrappedBytes, dh, keyBytes;
  const bool opened = crypto->HexToBin(wrappedKey(k), &wrappedBytes) != 0 &&
                      crypto->HexToBin(E2EHdlNarrow(record.dhValue), &dh) != 0 &&
                      crypto->UserCertStore_ExchangeKey_OpenIntroducedKey(wrappedBytes, dh, &keyBytes) != 0;
  WipeSecret(dh);
  if (!opened) {
    JVT_LOG(3) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] sessionID:" << s.session
               << " UserCertStore_ExchangeKey_HandleResponse return fail. Response from device:" << s.fromClientID;
    return 0;
  }
  E2ESessionKey key;
  key.Init(s.fromClientID, keyBytes, s.conversation);
  WipeSecret(keyBytes);
  key.isMine = 0;
  key.createTime = E2EHdlKeyTime(createTime(k));
  key.sessionID = s.session;
  session->AddNewKey(crypto, key);
  if (IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI()) {
    orva_data::E2ESessionKey_s row = key.ToRecord();
    db->E2ESessionKey_AddKey(row);
    WipeSecret(row.key);
  }
  WipeSecret(key.key);
  JVT_LOG(1) << "[CMSGE2EContext::E2E_ActionHandler_IntroduceNewKey] Successfully handle key from: " << s.fromJID
             << " for thread:" << s.conversation << " Device:" << s.fromClientID;
  return 1;
}

int CMSGE2EContext::EncodeKeyForPeer(const Jvt::CStringA& peerCert, const E2ESessionKey& key, const E2ETriple& peer,
                                     E2EKeyInfo& out) {
  if (crypto == nullptr || !key.IsValid()) {
    JVT_LOG(3) << "[CMSGE2EContext::EncodeKeyForPeer] key is INVALID for: JID:" << peer.jid
               << " ClientID:" << peer.clientID;
    return E2EError_KeyNotValid;
  }
  Jvt::CStringA wrapped, exchange, dh;
  if (crypto->UserCertStore_ExchangeKey_HandleRequest(peerCert, E2EHdlNarrow(peer.jid), key.key, &wrapped, &exchange,
                                                      &dh) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::EncodeKeyForPeer] conversatinID:" << key.threadID
               << " UserCertStore_ExchangeKey_HandleRequest return fail.";
    return E2EError_ExchangeFailed;
  }
  Jvt::CStringA dhHex;
  crypto->DoHex(dh, &dhHex);
  WipeSecret(dh);
  // The database gets it when the peer acknowledges.
  InsertDHConfig({peer.clientID, peer.jid, E2EHdlWiden(dhHex), {}});
  WipeSecret(dhHex);
  certificate(out) = E2EHdlNarrow(certStore.current.publicCert);
  owner(out) = E2EHdlNarrow(key.owner);
  createTime(out) = key.createTime.ToInternalValue();
  crypto->DoHex(wrapped, &wrappedKey(out));
  crypto->DoHex(exchange, &exchangeData(out));
  JVT_LOG(1) << "[CMSGE2EContext::EncodeKeyForPeer] conversatinID:" << key.threadID
             << " return success, key owner:" << key.owner;
  return 0;
}

}  // namespace ns_orva_messager
