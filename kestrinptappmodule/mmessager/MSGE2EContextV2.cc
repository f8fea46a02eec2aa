// The certificate protocol (V2) of the encryption context: peer certificate lookups that park
// the caller's work until the service answers, the registration of my certificate, and the
// device checks. Key binding, ciphered-key queries, the V2 actions and the V2 coding live in
// the MSGE2Ev2*.cc files.
#include <algorithm>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2ECertRequests.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA E2EV2Narrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW E2EV2Widen(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

constexpr size_t kReceiverBatch = 50;

}  // namespace

// --- peer certificates ---

int CMSGE2EContext::QueryCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn, const CertQueryMemo& memo,
                              Jvt::CStringA& cert, int& pending) {
  JVT_LOG(1) << "[CMSGE2EContext::QueryCert] Query cert with CSN: " << csn << " for buddy:" << jid;
  // Every message received asks this: a device of a held list answers without a query object.
  if (const Jvt::CStringW* held = deviceListMgr.FindHeldCert(jid, csn)) {
    cert = E2EV2Narrow(*held);
    return cert.IsEmpty() ? 0 : 1;
  }
  auto query = std::make_unique<COneCertQueryRequest>(E2EV2Narrow(jid), E2EV2Narrow(csn), CertQueryWindowMinutes());
  const int state = deviceListMgr.QueryDevices(static_cast<ICertQueryRequest*>(query.get()));
  switch (state) {
    case CMSGDeviceListMgr::kAnswered:
      cert = query->cert_;
      return cert.IsEmpty() ? 0 : 1;
    case CMSGDeviceListMgr::kEmitted: {
      const Jvt::CStringW id = query.release()->request_id_;  // the manager holds it now
      std::list<CertQueryMemo>& memos = certQueryMemos[id];
      memos.push_back(memo);
      pending = 1;
      JVT_LOG(1) << "[CMSGE2EContext::QueryCert]  req:" << id << "   jid:" << jid
                 << "  reqMemo.session_id_:" << memo.session_id_ << " csn:" << csn
                 << "  reqMemo.key_id_:" << memo.key_id_ << "    size:" << static_cast<int>(memos.size()) << " new";
      return 1;
    }
    case CMSGDeviceListMgr::kAlreadyWaiting: {
      const Jvt::CStringW id = query->request_id_;
      // The running twin may have no memo list yet (a device-list query of the same user):
      // keeping the memo under its id lets its answer resume this work too.
      std::list<CertQueryMemo>& memos = certQueryMemos[id];
      bool found = false;
      for (const CertQueryMemo& m : memos) found = found || m.key_id_ == memo.key_id_;
      if (!found) memos.push_back(memo);
      JVT_LOG(1) << (found ? "[CMSGE2EContext::QueryCert]  req:" : "[CMSGE2EContext::QueryCert] req:") << id
                 << "   jid:" << jid << "  reqMemo.session_id_:" << memo.session_id_ << " csn:" << csn
                 << "  reqMemo.key_id_:" << memo.key_id_ << "    size:" << static_cast<int>(memos.size())
                 << (found ? " Found" : " add");
      pending = 1;
      return 1;
    }
    default:
      JVT_LOG(3) << "[CMSGE2EContext::QueryCert] Query cert with CSN: " << csn << " for buddy:" << jid
                 << " failed, state:" << state;
      return 0;
  }
}

void CMSGE2EContext::DL_OnQueryResponse(ICertQueryRequest* query) {
  if (sink == nullptr || query == nullptr) return;
  if (query->AsActiveQuery() != nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::DL_OnQueryResponse] living request, just ignore, id:" << query->request_id_;
    return;
  }
  auto entry = certQueryMemos.find(query->request_id_);
  if (entry == certQueryMemos.end()) {
    JVT_LOG(1) << "[CMSGE2EContext::DL_OnQueryResponse] Not my request, just ignore, id:" << query->request_id_;
    return;
  }
  // Taken out first: a resumed memo may ask for a certificate again and change the map.
  const std::list<CertQueryMemo> memos = std::move(entry->second);
  certQueryMemos.erase(entry);
  COneCertQueryRequest* one = query->AsOneCertQuery();
  const int good = one != nullptr && query->result_ == 0 && !one->cert_.IsEmpty() ? 1 : 0;
  JVT_LOG(1) << "[CMSGE2EContext::DL_OnQueryResponse] resonse_good:" << good << " ReqID:" << query->request_id_
             << " result:" << query->result_;
  int index = 0;
  for (CertQueryMemo memo : memos) {
    ++index;
    JVT_LOG(1) << "[CMSGE2EContext::DL_OnQueryResponse] index:" << index
               << "   memoLen:" << static_cast<int>(memos.size()) << " memo_item.key_id_:" << memo.key_id_;
    if (memo.action_.IsValid()) {
      if (good != 0) E2Ev2_ActionHandler(memo.action_, memo.session_id_);
      continue;
    }
    if (memo.parked_response_ != nullptr) {
      auto* reply = static_cast<KV_webservice::XMS_QueryKeyCipher*>(memo.parked_response_);
      memo.parked_response_ = nullptr;
      if (good != 0) {
        OnQueryKeyCipherRequestDone(reply);  // takes the reply over
      } else {
        delete reply;
      }
    }
    const Jvt::CStringW keyId = E2EV2Widen(memo.key_id_);
    if (sink->E2Ev2_KeyResponsed(keyId, good, memo.session_id_, 0) == 0) continue;
    CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(memo.session_id_, 0);
    IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI();
    JVT_LOG(1) << "E2Ev3_UpdateShareKey a new share Key:" << memo.key_id_
               << "  memo_item.session_id_:" << memo.session_id_
               << " decode message succeeded based on cert/fetch response. si:" << static_cast<const void*>(session)
               << " pDB:" << static_cast<const void*>(db);
    if (session != nullptr && db != nullptr && session->E2Ev3_isDecodeMessageSucceed(keyId) == 0) {
      session->MarkKeyCKDecoded(keyId, crypto);
      db->E2ESessionKey_StoreCallC(keyId);
    }
  }
}

// --- my certificate's registration ---

namespace {

// The wait after `failures` failed attempts: 60 s, doubling up to an hour.
Jvt::TimeDelta E2EV2RetryWait(int64_t failures) {
  if (failures <= 0) return Jvt::TimeDelta();
  int64_t seconds = 60;
  for (int64_t i = 1; i < failures && seconds < 3600; ++i) seconds *= 2;
  return Jvt::TimeDelta::FromSeconds(std::min<int64_t>(seconds, 3600));
}

}  // namespace

int CMSGE2EContext::RequestCertSigning() {
  if (sink == nullptr || crypto == nullptr) return 0;
  Jvt::CStringA key, pass, request;
  if (crypto->UserCertStore_MakeKeyAndCSR(E2EV2Narrow(myJID), E2EV2Narrow(certStore.deviceID), &key, &pass,
                                          &request) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::RequestCertSigning] cannot make a key pair for device:" << certStore.deviceID;
    certStore.OnSignResult(Jvt::CStringA(), 0);
    return 0;
  }
  certStore.pending.Clear();
  certStore.pending.privatePem = key;
  certStore.pending.pemPassword = pass;
  WipeSecret(key);
  WipeSecret(pass);
  const Jvt::CStringW id = Jvt::JvtGUID().GetStr();
  certStore.signRequestID = id;
  JVT_LOG(1) << "[CMSGE2EContext::RequestCertSigning] req id:" << id
             << " request length:" << static_cast<int>(request.GetLength()) << " curr csn:" << certStore.current.csn;
  if (sink->E2E_DoSignCert(E2EV2Widen(request), id) != 1) {
    JVT_LOG(3) << "[CMSGE2EContext::RequestCertSigning] fail to emit request, req id:" << id;
    certStore.OnSignResult(Jvt::CStringA(), 0);
    return 0;
  }
  return 1;
}

void CMSGE2EContext::CheckMyCertificate() {
  if (sink == nullptr || crypto == nullptr || myJID.IsEmpty() || certStore.deviceID.IsEmpty()) return;
  if (!certStore.signRequestID.IsEmpty() || !certStore.regRequestID.IsEmpty()) return;
  if (sink->E2E_HasXMSSecret() == 0) return;
  const Jvt::Time now = Jvt::Time::Now();
  if (!certStore.pending.publicCert.IsEmpty() && certStore.pending.csn.IsEmpty()) {
    // Signed, not yet registered.
    if (certStore.regFailCount > 0 && now < certStore.regFailTime + E2EV2RetryWait(certStore.regFailCount)) return;
    RegCert();
    return;
  }
  bool due = certStore.IsReady() == 0;
  if (!due) {
    const int64_t ageMinutes =
        (Jvt::Time::MM_Now() - Jvt::Time::FromTimeT(static_cast<time_t>(certStore.current.certTime))).InMicroseconds() /
        60000000LL;
    due = ageMinutes >= sink->E2E_GetCertLifetime();  // renewal: the current one stays in use
  }
  if (!due) return;
  if (!certStore.lastRegFailureTime.is_null() &&
      now < certStore.lastRegFailureTime + E2EV2RetryWait(std::max<int64_t>(certStore.signFailCount, 1))) {
    return;
  }
  RequestCertSigning();
}

int CMSGE2EContext::RegCert() {
  if (sink == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::RegCert] Please init first.";
    return 0;
  }
  if (certStore.deviceID.IsEmpty()) {
    JVT_LOG(3) << "[CMSGE2EContext::RegCert] DeviceID cannot be empty.";
    return 0;
  }
  KV_webservice::IKVWebServiceRequestRunner* runner = sink->E2E_GetWebService();
  if (runner == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::RegCert] Please init request runner at first.";
    return 0;
  }
  auto request = std::make_unique<XMS_MyRegCertRequest>(this);
  request->_jid = E2EV2Narrow(myJID);
  request->_device_id = E2EV2Narrow(certStore.deviceID);
  request->_cert = E2EV2Narrow(certStore.pending.publicCert);
  request->_prev_csn = E2EV2Narrow(certStore.current.csn);
  if (runner->RunRequest(request.get(), 1) == 0) {
    request.reset();
    certStore.OnRegResult(Jvt::CStringW(), 0);
    JVT_LOG(3) << "[CMSGE2EContext::RegCert] fail to emit request";
    return 0;
  }
  XMS_MyRegCertRequest* emitted = request.release();  // the runner holds it
  JVT_LOG(1) << "[CMSGE2EContext::RegCert] begin reg cert, req id:" << emitted->requestId
             << " curr csn:" << certStore.current.csn;
  certStore.regRequestID = emitted->requestId;
  certStore.regFailTime = Jvt::Time();
  return 1;
}

void CMSGE2EContext::OnRegCertRequestDone(KV_webservice::XMS_RegMyCert* reply) {
  if (reply == nullptr) return;
  std::unique_ptr<KV_webservice::XMS_RegMyCert> owned(reply);
  if (crypto == nullptr) return;
  if (certStore.IsMyRequest(reply->requestId, 1) == 0) {
    JVT_LOG(2) << "[CMSGE2EContext::OnRegCertRequestDone] Not my request, ID:" << reply->requestId;
    return;
  }
  if (reply->resultCode != 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnRegCertRequestDone] request id done";
    certStore.OnRegResult(Jvt::CStringW(), 0);
    return;
  }
  const int wasReady = certStore.IsReady();
  JVT_LOG(1) << "[CMSGE2EContext::OnRegCertRequestDone] CSN:" << reply->_csn << " PrevCSN:" << certStore.current.csn;
  certStore.OnRegResult(E2EV2Widen(reply->_csn), 1);
  deviceListMgr.AddMyCert(certStore.current, myJID, certStore.deviceID);
  crypto->UserCertStore_Reset();
  Jvt::CStringA roots;
  for (const Jvt::CStringA& root : certStore.rootCerts) roots += root;
  crypto->UserCertStore_Init(certStoreMode, roots);
  Jvt::CStringA publicCert = E2EV2Narrow(certStore.current.publicCert);
  int isExpired = 0;
  if (crypto->UserCertStore_InitCerts(publicCert, certStore.current.privatePem, certStore.current.pemPassword,
                                      &isExpired) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::OnRegCertRequestDone] the registered certificate is not usable, isExpired:"
               << isExpired;
    certStore.current.Clear();
    certStore.lastRegFailureTime = Jvt::Time::Now();
    return;
  }
  if (IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr) {
    db->StoreMyCertAndKeys(publicCert, certStore.current.privatePem, certStore.current.pemPassword);
    db->SetE2Ev2MyCSN(certStore.current.csn, certStore.current.certTime);
  }
  if (sink == nullptr) return;
  sink->E2E_RequestKeysForPendingMessages();
  if (wasReady == 0) CheckOwnDevices();
  ResendParkedKeyQueries();
}

void CMSGE2EContext::ResendParkedKeyQueries() {
  // Moved aside first: a query sent now may park itself again.
  const std::map<Jvt::CStringA, Jvt::CStringW> parked = std::move(pendingKeyQueries);
  pendingKeyQueries.clear();
  for (const auto& [keyId, sessionId] : parked) {
    if (E2Ev2_QueryCipheredKey(sessionId, keyId) != 37 && sink != nullptr) {
      sink->E2Ev2_KeyResponsed(E2EV2Widen(keyId), 0, Jvt::CStringW(), 0);
    }
  }
}

int CMSGE2EContext::E2Ev2_XMSSecretReady() {
  const int state = GetMyState();
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_XMSSecretReady] now my state is:" << state;
  if (state == MyE2EState_Ready) ResendParkedKeyQueries();
  return 0;
}

// --- device checks ---

int CMSGE2EContext::E2Ev2_CheckReceiverList(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies,
                                            int force) {
  if (buddies.empty()) return 5;
  std::set<Jvt::CStringW> batch;
  int batchNumber = 0;
  int result = 0;
  size_t seen = 0;
  for (const Jvt::CStringW& jid : buddies) {
    batch.insert(jid);
    ++seen;
    if (batch.size() < kReceiverBatch && seen < buddies.size()) continue;
    auto query = std::make_unique<CActiveCertQueryRequest>(E2EV2Narrow(sessionId), force, 0, CertQueryWindowMinutes());
    // Later batches must not be taken for the running query of the first.
    if (batchNumber > 0) query->check_pending_ = 0;
    query->AddBuddies(batch);
    const int state = deviceListMgr.QueryDevices(static_cast<ICertQueryRequest*>(query.get()));
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckReceiverList] Query state:" << state
               << " buddies:" << static_cast<int>(buddies.size()) << " Index:" << batchNumber
               << "    selectSize:" << static_cast<int>(batch.size()) << "   id:" << query->request_id_
               << "  SessionId:" << sessionId << " first:" << *batch.begin();
    batch.clear();
    ++batchNumber;
    if (state == CMSGDeviceListMgr::kEmitted) {
      query.release();  // the manager holds it
      continue;
    }
    // A batch answered locally or joined to a running query: the others are still checked.
    if (state != CMSGDeviceListMgr::kAnswered && state != CMSGDeviceListMgr::kAlreadyWaiting) result = 1;
  }
  return result;
}

int CMSGE2EContext::CheckOwnDevices() { return E2Ev2_CheckReceiverList(Jvt::CStringW(), {myJID}, 1); }

int CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return 5;
  CActiveCertQueryRequest query(E2EV2Narrow(jid), 0, 1, CertQueryWindowMinutes());
  query.AddBuddy(jid);
  const int state = deviceListMgr.QueryDevices(static_cast<ICertQueryRequest*>(&query));
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckIfPeerHasActiveDevice] Query state:" << state;
  auto entry = query.buddies_.find(jid);
  return state == CMSGDeviceListMgr::kAnswered && entry != query.buddies_.end() && !entry->second.devices_.empty()
             ? 0
             : 1;
}

}  // namespace ns_orva_messager
