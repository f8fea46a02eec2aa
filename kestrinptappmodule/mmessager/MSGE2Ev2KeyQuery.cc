// The ciphered-key query (V2): a device that must read a message whose session key it lacks
// fetches its own ciphered copy from the micro-service, looks up the binding device's
// certificate, deciphers the copy (also for an older certificate of mine) and adds the key. When
// the service has no copy for me, or mine does not open, the devices of the session are asked
// with a key request. The messenger hears every outcome through `E2Ev2_KeyResponsed`.
#include <charconv>
#include <memory>

#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2ECertRequests.h"
#include "kestrinptappmodule/mmessager/MSGE2ECoding.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA KQNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW KQWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

// The internal value is divided by 1000 to give milliseconds, matching KQParseInt64's use below,
// where a millisecond count is multiplied by 1000 to get an internal value back.
int64_t KQNowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }

// Strict decimal parse: the whole text must be the number, so "12x", " 12", "+12" and empty text
// all fail, while "-12" passes. On failure out is not reliable: "12x" returns false although 12
// was already written to it.
bool KQParseInt64(const Jvt::CStringA& text, int64_t& out) {
  const std::string_view v = text.view();
  if (v.empty()) return false;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size();
}

}  // namespace

// Starts the fetch and returns before the key is there; the answer arrives in
// OnQueryKeyCipherRequestDone. The result 37 covers three cases alike: parked until the state is
// ready, held back as a repeat, and sent. Only a missing runner and a failed send give other
// codes.
int CMSGE2EContext::E2Ev2_QueryCipheredKey(const Jvt::CStringW& sessionId, const Jvt::CStringA& keyId) {
  KV_webservice::IKVWebServiceRequestRunner* runner = sink != nullptr ? sink->E2E_GetWebService() : nullptr;
  if (runner == nullptr) return E2ECode_NotInitialised;
  const int state = GetMyState();
  if (state != MyE2EState_Ready) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_QueryCipheredKey] Need pending for key id:" << keyId
               << " session_id:" << sessionId << " MyState:" << state;
    // Parked by key id, so a second query for the same key replaces the session noted first. No
    // start time is recorded here, so the repeat check below does not hold back a later call for
    // this key.
    pendingKeyQueries[keyId] = sessionId;
    return 37;
  }
  const int64_t now = KQNowMs();
  if (auto started = keyQueryStartTimes.find(keyId); started != keyQueryStartTimes.end()) {
    const int64_t off = now - started->second;
    // A repeat for the same key within ten seconds is dropped. Started at 100000, a call at 109999
    // has off 9999 and is ignored, while one at 110000 has off 10000 and goes out. A negative off,
    // as after the clock was set back, does not block the query.
    if (off >= 1 && off <= 9999) {
      JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_QueryCipheredKey] size:" << static_cast<int>(keyQueryStartTimes.size())
                 << " requestStartTime:" << static_cast<long long>(started->second)
                 << " curTime:" << static_cast<long long>(now) << " offTime:" << static_cast<long long>(off)
                 << "   Key:" << keyId << " less 10s, ignore current request.";
      return 37;
    }
  }
  auto request = std::make_unique<XMS_MyQueryKeyCipherRequest>(this);
  request->_key_id = keyId;
  request->_device_id = KQNarrow(certStore.deviceID);
  request->_csn = KQNarrow(certStore.current.csn);
  // The list of my certificates' CSNs is computed on first need and then reused. It is sent
  // besides the current CSN, and the reply's _for_csn tells which of them the copy was made for.
  if (deviceListMgr.opt_csns_.empty()) deviceListMgr.CalculateOptCSNs();
  request->_csns.assign(deviceListMgr.opt_csns_.begin(), deviceListMgr.opt_csns_.end());
  // On failure the unique_ptr still owns the request and deletes it, and neither map has been
  // touched, so the caller may retry at once without meeting the ten-second limit.
  if (runner->RunRequest(request.get(), 1) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_QueryCipheredKey] Fail to emit query key request for key: " << keyId
               << " in session:" << sessionId;
    return 1;
  }
  XMS_MyQueryKeyCipherRequest* emitted = request.release();  // the runner holds it
  // The request id ties the reply to its session. OnQueryKeyCipherRequestDone drops a reply whose
  // id has no entry here.
  keyCipherQueries[emitted->requestId] = sessionId;
  keyQueryStartTimes[keyId] = now;
  return 37;
}

// Splits "hex:hex" at the first colon and turns both halves into bytes. The half before the colon
// goes to part2 and the one after it to part3, the reverse of the parameter order: "0a:0b" gives
// part2 the byte 0a and part3 the byte 0b. If the second half is bad, part2 is already filled, so
// the outputs count only when the result is 1.
int CMSGE2EContext::Imp_ReadCipheredKey(const Jvt::CStringA& text, Jvt::IOrvaCryptoUtil* cryptoUtil,
                                        Jvt::CStringA& part3, Jvt::CStringA& part2) {
  if (cryptoUtil == nullptr || text.IsEmpty()) return 0;
  const int colon = text.Find(':');
  if (colon < 0) {
    JVT_LOG(3) << "[CMSGE2EContext::Imp_ReadCipheredKey] ck invalid:" << text;
    return 0;
  }
  const Jvt::CStringA first = text.Left(colon);
  const Jvt::CStringA second = text.Mid(colon + 1);
  if (cryptoUtil->HexToBin(first, &part2) == 0) return 0;
  return cryptoUtil->HexToBin(second, &part3) != 0 ? 1 : 0;
}

// Builds the key request and sends it through E2Ev2_DoAction. It only reads the reply, which stays
// with the caller, and returns 1 once the request is out.
int CMSGE2EContext::E2Ev2_AskKeyFromDevices(KV_webservice::XMS_QueryKeyCipher* reply, const Jvt::CStringW& sessionId) {
  tqn_xmpp::MessageBodyData body;
  body.bodyKind = 1;
  actionType(body) = kE2Ev2KeyRequest;
  keyId(body) = reply->_key_id;
  requesterDeviceId(body) = KQNarrow(certStore.deviceID);
  requesterCsn(body) = KQNarrow(certStore.current.csn);
  ns_orva_messager::sessionId(body) = KQNarrow(sessionId);
  if (sink != nullptr) {
    Jvt::CStringW senders, merged;
    sink->E2Ev2_FindMessageSenderForPendingKey(KQWiden(reply->_key_id), senders);
    // The target list joins the sender of the waiting message with the JIDs named by the service.
    // When the merge fails or yields nothing, the field is left unset and the request still goes
    // out.
    if (sink->E2E_MergeListEntry(merged, senders, KQWiden(reply->_jids)) != 0 && !merged.IsEmpty())
      targetUsers(body) = merged;
  }
  if (E2Ev2_DoAction(sessionId, body) == 0) return 0;
  // Only an answer to this request may place the key (see E2Ev2_ActionHandler_KeyResponse).
  askedV2Keys[reply->_key_id] = sessionId;
  return 1;
}

// Reports the outcome, failures included. A zero from E2Ev2_KeyResponsed ends the work here;
// otherwise the key is marked as having decoded a message, in the session and in the database.
void CMSGE2EContext::E2Ev2_KeyQueryTail(const Jvt::CStringA& keyIdText, int success, const Jvt::CStringW& sessionId,
                                        const char* how) {
  if (sink == nullptr) return;
  const Jvt::CStringW keyIdWide = KQWiden(keyIdText);
  if (sink->E2Ev2_KeyResponsed(keyIdWide, success, sessionId, 0) == 0) return;
  IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI();
  if (db == nullptr) return;
  JVT_LOG(1) << "E2Ev3_UpdateShareKey a new share Key:" << keyIdText << how;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  // The mark is set only while the session does not yet have it, so repeated reports for one key
  // do not write to the database again.
  if (session != nullptr && session->E2Ev3_isDecodeMessageSucceed(keyIdWide) == 0) {
    session->MarkKeyCKDecoded(keyIdWide, crypto);
    db->E2ESessionKey_StoreCallC(keyIdWide);
  }
}

// Takes ownership of the reply and carries it to one of four ends: dropped, parked while a
// certificate is fetched, turned into a key request to the devices, or finished with the messenger
// told. A parked reply can be passed in again, since its entry in keyCipherQueries is kept.
void CMSGE2EContext::OnQueryKeyCipherRequestDone(KV_webservice::XMS_QueryKeyCipher* reply) {
  if (reply == nullptr) return;
  // From here each return deletes the reply, except the one that hands it to a memo through
  // release().
  std::unique_ptr<KV_webservice::XMS_QueryKeyCipher> owned(reply);
  if (crypto == nullptr || sink == nullptr) return;
  const Jvt::CStringA key = reply->_key_id;
  JVT_LOG(1) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] Key:" << key << " result:" << reply->resultCode;
  auto entry = keyCipherQueries.find(reply->requestId);
  if (entry == keyCipherQueries.end()) {
    JVT_LOG(2) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] Not my request, Key:" << key
               << " request id:" << reply->requestId;
    return;
  }
  // Copies, because finish and asked erase the map entry while the id and session are still needed
  // for the report and the log.
  const Jvt::CStringW requestId = entry->first;
  const Jvt::CStringW sessionIdText = entry->second;
  int success = 0;
  // Captures success by reference, so the value at the time of the call is reported: 0 on the
  // early exits, 1 only after AddNewKey accepted the key.
  auto finish = [&]() {
    keyCipherQueries.erase(requestId);
    E2Ev2_KeyQueryTail(key, success, sessionIdText, " decode message succeeded based on ck/Fetch response.");
  };
  // The key request went out: the messenger hears of the key when an answer places it.
  auto asked = [&]() {
    if (E2Ev2_AskKeyFromDevices(reply, sessionIdText) != 0) {
      keyCipherQueries.erase(requestId);
      return true;
    }
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] E2Ev2_DoAction for key-request return failed:" << key
               << " session:" << sessionIdText;
    return false;
  };

  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionIdText, 1);
  if (session == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] No session, Key:" << key
               << " request id:" << requestId << " session:" << sessionIdText;
    return finish();
  }
  if (reply->resultCode != 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] Return failed:" << key << " request id:" << requestId
               << " session:" << sessionIdText << " return code:" << reply->resultCode
               << " XMS Error:" << reply->xmsError;
    return finish();
  }
  // Must stand before the general test for a non-zero xmsError, which would end the query as
  // failed without asking the devices.
  if (reply->xmsError == 5) {
    if (asked()) return;
    return finish();
  }
  if (reply->xmsError != 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] Return failed:" << key << " request id:" << requestId
               << " session:" << sessionIdText << " return code:" << reply->resultCode
               << " XMS Error:" << reply->xmsError;
    return finish();
  }

  const Jvt::CStringW ownerJid = KQWiden(reply->_owner_jid);
  const Jvt::CStringW ownerCsn = KQWiden(reply->_key_info._csn);
  const Jvt::CStringW forCsn = KQWiden(reply->_for_csn);
  Jvt::KeyCipherRequest request;
  request.senderCsn = reply->_key_info._csn;
  request.senderJid = reply->_owner_jid;
  request.receiverCsn = reply->_for_csn;
  // The current certificate is only the default; it is replaced further down when the copy was
  // made for an older one.
  request.receiverCert = KQNarrow(certStore.current.publicCert);
  request.receiverJid = KQNarrow(myJID);

  // The memo carries what is needed to resume: the reply, the key and the session. QueryCert
  // either fills senderCert now or sets pending.
  CertQueryMemo memo;
  memo.parked_response_ = reply;
  memo.key_id_ = key;
  memo.session_id_ = sessionIdText;
  int pending = 0;
  if (QueryCert(ownerJid, ownerCsn, memo, request.senderCert, pending) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] Query cert with CSN: " << ownerCsn
               << " for buddy:" << ownerJid << " failed";
    return finish();
  }
  if (pending != 0) {
    // The memo holds the reply now. A twin lookup that already waited for this key keeps its own
    // memo: the reply rides on it, or goes when that memo already carries one.
    bool parked = false;
    // First find out whether a memo already holds this very reply. Parking it in a second one
    // would give it two owners.
    for (auto& [id, memos] : certQueryMemos)
      for (CertQueryMemo& m : memos) parked = parked || m.parked_response_ == reply;
    for (auto& [id, memos] : certQueryMemos) {
      for (CertQueryMemo& m : memos) {
        if (parked || m.key_id_ != key || m.parked_response_ != nullptr || m.action_.IsValid()) continue;
        m.parked_response_ = reply;
        parked = true;
      }
    }
    if (parked) {
      // The memo owns the reply from here, so the unique_ptr must let go of it. The query entry
      // stays, because a later pass with this reply looks up its request id.
      owned.release();
    } else {
      // No memo took the reply, so it is deleted on return, and its query entry goes with it.
      keyCipherQueries.erase(requestId);
    }
    return;
  }

  request.keyId = key;
  // In a one-to-one chat my session id is the owner's JID, while the owner's side names the same
  // chat by mine. With session "bob" and owner "bob" the thread id is my JID; a group's session id
  // is used as it is.
  request.threadId = KQNarrow(sessionIdText == ownerJid ? myJID : sessionIdText);
  Jvt::CipherBlock block;
  DHConfigRecord dh;
  dh.myCsn = forCsn;
  // A stored DH value is used only when it also decodes from hex. Otherwise block.text is emptied,
  // so that nothing half-read is used in the opening or stored afterwards.
  const bool dhKnown = FindDHConfig(ownerCsn, ownerJid, dh) != 0 && crypto->HexToBin(KQNarrow(dh.dhValue), &block.text) != 0;
  if (!dhKnown) block.text.Empty();
  if (Imp_ReadCipheredKey(reply->_key_info._cipher, crypto, block.out3, block.out2) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] CK is incorrect: " << reply->_key_info._cipher
               << " for CSN:" << forCsn << " kid:" << key;
    WipeSecret(block.text);
    return finish();
  }
  // The copy belongs to an older certificate of mine, so certificate, private key and password
  // must all come from that older record; the current ones would not match the copy.
  if (forCsn != certStore.current.csn) {
    JVT_LOG(1) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] CK is binded to my old cert, now update relative "
                  "fields, curr csn:"
               << certStore.current.csn << " CK CSN:" << forCsn;
    orva_data::PeerDeviceInfo_s old;
    if (!deviceListMgr.QueryMyOptCert(myJID, forCsn, old)) {
      JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] We met a logic error, cannot find opt cert pair for "
                    "csn: "
                 << forCsn << " kid:" << key;
      WipeSecret(block.text);
      return finish();
    }
    request.receiverCert = KQNarrow(old.cert_);
    request.receiverPrivateKey = KQNarrow(old.private_pem_);
    request.receiverKeyPassword = KQNarrow(old.pem_password_);
    Jvt::CStringA wipePem = KQNarrow(old.private_pem_), wipePass = KQNarrow(old.pem_password_);
    WipeSecret(wipePem);
    WipeSecret(wipePass);
  }
  const int opened = crypto->E2Ev2_DecCipheredKey(request, &block);
  WipeSecret(request.receiverPrivateKey);
  WipeSecret(request.receiverKeyPassword);
  // A copy that does not open is not final: the devices are asked, and failure is reported only if
  // that request cannot be sent.
  if (opened == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] E2Ev2_DecCipheredKey failed, Key:" << key
               << " session:" << sessionIdText;
    WipeSecret(block.text);
    if (asked()) return;
    return finish();
  }

  E2ESessionKey added;
  added.threadID = KQWiden(key);
  added.owner = ownerJid;
  added.key = block.out1;
  added.sessionID = sessionIdText;
  added.creatorJID = ownerJid;
  added.creatorCSN = ownerCsn;
  added.isMine = 0;
  added.createTime = Jvt::Time::MM_Now();
  // The service's creation time is in milliseconds: "1700000000123" becomes the internal value
  // 1700000000123000. If the text does not parse, the time set just above stays.
  int64_t createdMs = 0;
  if (KQParseInt64(reply->_key_info._create_time, createdMs)) {
    added.createTime = Jvt::Time::FromInternalValue(createdMs * 1000);
    JVT_LOG(1) << "Add New Key:" << key << " createTime:" << static_cast<long long>(createdMs)
               << " _key_info._create_time:" << static_cast<long long>(createdMs / 1000);
  }
  // The session decides first; the database row is written only for a key it accepted, and success
  // stays 0 otherwise.
  if (session->AddNewKey(crypto, added) != 0) {
    if (IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI()) {
      orva_data::E2ESessionKey_s row = added.ToRecord();
      db->E2ESessionKey_AddKey(row);
      WipeSecret(row.key);
    }
    // The key is in place, so an answer from the devices is no longer awaited for it.
    askedV2Keys.erase(key);
    success = 1;
  } else {
    JVT_LOG(3) << "[CMSGE2EContext::OnQueryKeyCipherRequestDone] AddNewKey failed, Key:" << key
               << " session:" << sessionIdText;
  }
  // A DH value that was not on record is kept for the next key between the same two certificates.
  // This has to come before the wipe of block.text.
  if (!dhKnown) StoreComputedDHValue(ownerJid, ownerCsn, forCsn, block.text);
  WipeSecret(block.text);
  WipeSecret(block.out1);
  WipeSecret(added.key);
  finish();
}

}  // namespace ns_orva_messager
