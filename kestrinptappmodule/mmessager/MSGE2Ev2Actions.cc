// The V2 key request and key response actions: a device the micro-service holds no usable copy
// for asks the session's devices for the key; a device holding it answers with the key ciphered
// for the asking device's certificate (from the service's device list, so nobody else can read
// it). A response places a key only when this device asked for that key in that session and the
// answer comes from a member of it.
#include <string>

#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA ACNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW ACWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

}  // namespace

// Sends through the sink and remembers the action under the message id the sink gives back. An
// empty id still counts as sent, but nothing is recorded for it.
int CMSGE2EContext::E2Ev2_DoAction(const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body) {
  if (sink == nullptr) return 0;
  Jvt::CStringW messageId;
  if (sink->E2E_SendAction(sessionId, body, messageId) == 0) return 0;
  if (!messageId.IsEmpty()) sentActions[messageId] = SentE2EAction{sessionId, body, 0};
  return 1;
}

// Only the key request and the key response are handled here; other types, ciphered text and files
// among them, give 0.
int CMSGE2EContext::E2Ev2_ActionHandler(const E2Ev2Action& action, const Jvt::CStringW& sessionId) {
  if (!action.IsValid()) return 0;
  const int type = actionType(action.body);
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_ActionHandler] Action:" << type;
  if (type == kE2Ev2KeyRequest) return E2Ev2_ActionHandler_KeyRequest(action, sessionId);
  if (type == kE2Ev2KeyResponse) return E2Ev2_ActionHandler_KeyResponse(action, sessionId);
  return 0;
}

// Answers a peer's request in four steps: find the key, get the asking device's certificate,
// cipher the key for it, send the reply. The result is 1 also when the work is only parked for a
// certificate.
int CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest(const E2Ev2Action& action, const Jvt::CStringW& sessionId) {
  if (!action.IsValid() || crypto == nullptr) return 0;
  const tqn_xmpp::MessageBodyData& body = action.body;
  const Jvt::CStringA& kid = keyId(body);
  const Jvt::CStringW csn = ACWiden(requesterCsn(body));
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest] Session:" << sessionId << " KeyID:" << kid
             << " From:" << action.peerJid << " CSN:" << csn;
  E2ESessionKey key;
  // Looked up before the certificate, so a request for a key this device lacks causes no
  // certificate query.
  if (E2Ev2_FindKeyOf(sessionId, kid, key) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest] Failed find key of session:" << sessionId
               << " with ID:" << kid;
    return 0;
  }
  // Carries both arguments of this call, so the work can be taken up again once the certificate is
  // there. It holds the key's id, not its bytes.
  CertQueryMemo memo;
  memo.key_id_ = kid;
  memo.session_id_ = sessionId;
  memo.action_ = action;
  Jvt::KeyCipherRequest request;
  int pending = 0;
  if (QueryCert(action.peerJid, csn, memo, request.receiverCert, pending) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyRequest] Failed to call QueryCert for user:"
               << action.peerJid << " CSN:" << csn;
    WipeSecret(key.key);
    return 0;
  }
  // The certificate is still on its way. The copied key is wiped instead of kept, so it has to be
  // looked up again later.
  if (pending != 0) {
    WipeSecret(key.key);
    return 1;
  }
  // This device is the sender and the asking device the receiver; the response handler fills the
  // same fields from the other end.
  request.senderCsn = ACNarrow(certStore.current.csn);
  request.senderJid = ACNarrow(myJID);
  request.senderCert = ACNarrow(certStore.current.publicCert);
  request.receiverCsn = requesterCsn(body);
  request.receiverJid = ACNarrow(action.peerJid);
  request.keyId = kid;
  request.threadId = ACNarrow(sessionId);
  Jvt::CipherBlock block;
  // The plain key goes in as out1; the ciphered result is read from out2 and out3 when the reply
  // text is composed.
  block.out1 = key.key;
  // Wipes only the key bytes; the record's create time is still needed for the reply.
  WipeSecret(key.key);
  DHConfigRecord dh;
  dh.myCsn = certStore.current.csn;
  // block.text works both ways: a cached DH value goes in, or it goes in empty and the value found
  // there after ciphering is stored. A cached value that is not hexadecimal is treated like a
  // missing one.
  const bool cached =
      FindCachedDHConfig(action.peerJid, csn, dh) != 0 && crypto->HexToBin(ACNarrow(dh.dhValue), &block.text) != 0;
  if (!cached) block.text.Empty();
  const int sealed = crypto->E2Ev2_EncCipheredKey(request, &block);
  // Done before the result is tested, so the plain key is gone on success and on failure.
  WipeSecret(block.out1);
  if (sealed == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Failed to enc key for:" << action.peerJid
               << " CSN:" << csn;
    WipeSecret(block.text);
    return 0;
  }
  // Must come before the wipe below, which empties the value.
  if (!cached) StoreComputedDHValue(action.peerJid, csn, certStore.current.csn, block.text);
  WipeSecret(block.text);
  // Starting from the request's body hands the key id, device id and CSN back to the asker, which
  // compares the last two with its own before deciphering.
  tqn_xmpp::MessageBodyData response = body;
  actionType(response) = kE2Ev2KeyResponse;
  if (!ComposeCipheredKeyText(crypto, block, cipheredKey(response))) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Failed to hex key for:" << action.peerJid
               << " CSN:" << csn;
    return 0;
  }
  ckCsn(response) = ACNarrow(certStore.current.csn);
  // Decimal seconds since 1970, the form the receiving handler parses.
  keyCreateTime(response) = Jvt::CStringA(std::to_string(static_cast<long long>(key.createTime.ToTimeT())).c_str());
  // Goes to the asking peer's JID, not to the session the key belongs to.
  return E2Ev2_DoAction(action.peerJid, response);
}

// Takes in a key this device asked for. The order is deliberate in effect: checks on local state
// come first, then the certificate, deciphering, the session, the database and last the sink. A
// result of 1 means the key was already held, the work is parked, or the key was added.
int CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse(const E2Ev2Action& action, const Jvt::CStringW& givenSession) {
  if (!action.IsValid() || crypto == nullptr) return 0;
  const tqn_xmpp::MessageBodyData& body = action.body;
  const Jvt::CStringA& kid = keyId(body);
  const Jvt::CStringW keyIdWide = ACWiden(kid);
  const Jvt::CStringW fromBody = ACWiden(sessionId(body));
  // The session named in the body wins over the caller's. A parameter called sessionId would hide
  // the accessor function used above.
  const Jvt::CStringW session = fromBody.IsEmpty() ? givenSession : fromBody;
  const Jvt::CStringW ck = ACWiden(ckCsn(body));
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] Session:" << session << " KeyID:" << kid
             << " createTime:" << keyCreateTime(body) << " From:" << action.peerJid << " CSN:" << ck
             << " Error:" << errorCode(body);
  if (errorCode(body) != 0 || cipheredKey(body).IsEmpty()) return 0;

  // A key already held costs no work, whoever sends it.
  if (CMSGE2ESessionInfo* known = sessions.QuerySessionWithSID(session, 0)) {
    E2ESessionKey held;
    const bool holds = known->FindKey(keyIdWide, Jvt::CStringW(), held) != 0;
    WipeSecret(held.key);
    if (holds) {
      JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] already got key of session:" << session
                 << " with ID:" << kid;
      return 1;
    }
  }
  // Only an answer to my own request, in the session I asked in, from one of its members.
  auto asked = askedV2Keys.find(kid);
  if (asked == askedV2Keys.end() || asked->second != session || !IsSessionMember(session, action.peerJid)) {
    JVT_LOG(2) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] dropped: not an answer to my key request, key:"
               << kid << " session:" << session << " from:" << action.peerJid;
    return 0;
  }

  CMSGE2ESessionInfo* target = sessions.QuerySessionWithSID(session, 1);
  if (target == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] Cannot find/create session_id: " << session;
    return 0;
  }
  CertQueryMemo memo;
  memo.key_id_ = kid;
  // Keeps the caller's session, not the one derived above, so a resumed call can start from the
  // same arguments.
  memo.session_id_ = givenSession;
  memo.action_ = action;
  Jvt::KeyCipherRequest request;
  int pending = 0;
  if (QueryCert(action.peerJid, ck, memo, request.senderCert, pending) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] Failed to call QueryCert for user:"
               << action.peerJid << " CSN:" << ck;
    return 0;
  }
  if (pending != 0) return 1;
  // Both must match: another device of the same account has its own device id, and a CSN that has
  // changed since the request means the key was ciphered for the earlier certificate.
  if (ACWiden(requesterDeviceId(body)) != certStore.deviceID ||
      ACWiden(requesterCsn(body)) != certStore.current.csn) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] Not responsed for me, device id:"
               << requesterDeviceId(body) << " CSN:" << requesterCsn(body);
    return 0;
  }
  request.senderCsn = ckCsn(body);
  request.senderJid = ACNarrow(action.peerJid);
  request.receiverCsn = ACNarrow(certStore.current.csn);
  request.receiverCert = ACNarrow(certStore.current.publicCert);
  request.receiverJid = ACNarrow(myJID);
  request.keyId = kid;
  // In a 1:1 chat this side's session id is the peer's JID, while the peer ciphered under this
  // side's JID. A group's id is the same on both sides and passes unchanged.
  request.threadId = ACNarrow(session == action.peerJid ? myJID : session);
  Jvt::CipherBlock block;
  // Mind the argument order: out3 comes before out2.
  if (Imp_ReadCipheredKey(cipheredKey(body), crypto, block.out3, block.out2) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] CK is incorrect: " << cipheredKey(body)
               << " for CSN:" << certStore.current.csn << " kid:" << kid;
    return 0;
  }
  DHConfigRecord dh;
  dh.myCsn = certStore.current.csn;
  const bool cached =
      FindCachedDHConfig(action.peerJid, ck, dh) != 0 && crypto->HexToBin(ACNarrow(dh.dhValue), &block.text) != 0;
  if (!cached) block.text.Empty();
  if (crypto->E2Ev2_DecCipheredKey(request, &block) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] E2Ev2_DecCipheredKey failed, Key:" << kid
               << " session:" << session;
    WipeSecret(block.text);
    return 0;
  }
  // Stored only after deciphering succeeded, so a failed attempt adds nothing to the cache.
  if (!cached) StoreComputedDHValue(action.peerJid, ck, certStore.current.csn, block.text);
  WipeSecret(block.text);

  E2ESessionKey added;
  added.threadID = keyIdWide;
  added.owner = action.peerJid;
  added.creatorJID = action.peerJid;
  // Deciphering leaves the plain key in out1; from here on `added` holds the working copy, which
  // each way out below wipes.
  added.key = block.out1;
  WipeSecret(block.out1);
  added.sessionID = session;
  added.creatorCSN = ck;
  added.isMine = 0;
  const Jvt::Time now = Jvt::Time::MM_Now();
  // Stands when the body's time cannot be parsed. With now at 1000, a text of "400" gives 400,
  // while "1600" is cut back to 1000.
  added.createTime = now;
  int64_t seconds = 0;
  if (Jvt::StringToInt64(keyCreateTime(body).view(), &seconds)) {
    added.createTime = Jvt::Time::FromTimeT(static_cast<time_t>(seconds));
    // A key dated ahead of the server would stay the share key longer than its lifetime.
    if (added.createTime > now) added.createTime = now;
    JVT_LOG(1) << "Add New Key:" << kid << " createTime:" << static_cast<long long>(added.createTime.ToTimeT())
               << " _key_info._create_time:" << static_cast<long long>(seconds);
  }
  if (target->AddNewKey(crypto, added) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_ActionHandler_KeyResponse] AddNewKey failed, Key:" << kid
               << " session:" << session;
    WipeSecret(added.key);
    return 0;
  }
  // The request is settled only now that the session holds the key; a later response for this id
  // is no longer awaited.
  askedV2Keys.erase(kid);
  IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr;
  if (db != nullptr) {
    // The row is a second copy of the key bytes and needs its own wipe.
    orva_data::E2ESessionKey_s row = added.ToRecord();
    db->E2ESessionKey_AddKey(row);
    WipeSecret(row.key);
  }
  WipeSecret(added.key);
  // Told last, when the key is already in the session and has been handed to the database. A
  // nonzero answer is taken to mean that a message was decoded with this key.
  if (sink != nullptr && sink->E2Ev2_KeyResponsed(keyIdWide, 1, session, 0) != 0 && db != nullptr) {
    JVT_LOG(1) << "E2Ev3_UpdateShareKey a new share Key:" << kid << " createTime:"
               << static_cast<long long>(added.createTime.ToTimeT())
               << " decode message succeeded based on V2Key response.";
    // A key already marked as decoded is neither marked nor stored again.
    if (target->E2Ev3_isDecodeMessageSucceed(keyIdWide) == 0) {
      target->MarkKeyCKDecoded(keyIdWide, crypto);
      db->E2ESessionKey_StoreCallC(keyIdWide);
    }
  }
  return 1;
}

}  // namespace ns_orva_messager
