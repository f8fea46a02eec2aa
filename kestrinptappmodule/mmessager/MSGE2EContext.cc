/*
 * Sets the encryption context up, resets it for a user and keeps the state its other steps share.
 * InitWith, BindDeviceListMgr and InitRootCerts come first; ResetFor then drops the previous
 * user's state and loads the protector's key, and InitUserCertStore after it reads my certificate
 * and the stored session keys from the database. From then on HeartBeat drives retries and
 * certificate checks. New session keys and DH values go to memory first and then to the database,
 * which stores its secrets through Protect and Unprotect, so both depend on the key ResetFor
 * loaded.
 */
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"

#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/secret_box.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringA E2ENarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW E2EWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

// Takes a request back from the runner and frees it; its completion never runs.
void TakeBack(KV_webservice::IKVWebServiceRequestRunner* runner, const Jvt::CStringW& requestId) {
  // The runner may no longer hold the id and give null back, and deleting null does nothing.
  if (runner != nullptr && !requestId.IsEmpty()) delete runner->TakeRequest(requestId, 0);
}

}  // namespace

CMSGE2EContext::CMSGE2EContext() {
  JVT_LOG(1) << "ns_orva_messager::CMSGE2EContext::CMSGE2EContext" << " -this-:" << static_cast<const void*>(this);
}

CMSGE2EContext::~CMSGE2EContext() {
  JVT_LOG(1) << "ns_orva_messager::CMSGE2EContext::~CMSGE2EContext" << " -this-:" << static_cast<const void*>(this);
  // Requests go first: their completions point at this context, so none may be left in the runner
  // once it is gone.
  ReleaseRequests();
  sessions.Clear();
  ClearProtectKey();
}

// --- set-up ---

void CMSGE2EContext::InitWith(Jvt::IOrvaCryptoUtil* cryptoUtil, IMessengerE2ESink* e2eSink) {
  crypto = cryptoUtil;
  sink = e2eSink;
  JVT_LOG(1) << "[CMSGE2EContext::InitWith] crypto:" << static_cast<const void*>(crypto)
             << " sink:" << static_cast<const void*>(sink);
}

void CMSGE2EContext::BindDeviceListMgr() {
  // Does nothing before InitWith has set the sink, so the order of the two calls matters.
  if (sink == nullptr) return;
  deviceListMgr.Bind(this, sink->E2E_GetBuddyContainer(), sink->E2E_GetDBAPI(), sink->E2E_GetWebService());
}

void CMSGE2EContext::InitRootCerts(const std::list<Jvt::CStringA>& roots) {
  // Appends to the list, so a second call adds to the earlier roots. ResetFor fails while the list
  // is empty.
  for (const Jvt::CStringA& root : roots) {
    if (!root.IsEmpty()) certStore.rootCerts.push_back(root);
  }
  JVT_LOG(1) << "[CMSGE2EContext::InitRootCerts] count:" << static_cast<int>(certStore.rootCerts.size());
}

// --- life of one user ---

int CMSGE2EContext::GetMyState() {
  if (sink == nullptr) return MyE2EState_NotReady;
  // The secret is tested before the certificate: without it the state is not ready even if a
  // certificate is loaded.
  if (sink->E2E_HasXMSSecret() == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::GetMyState] Return MyE2EState_NotReady as no XMS secret.";
    return MyE2EState_NotReady;
  }
  return certStore.IsReady() ? MyE2EState_Ready : MyE2EState_NotReady;
}

// Goes through the places a request can be: held by the runner, kept by a tracker after a failure,
// or parked as a reply in a memo. Each object must be freed exactly once, and afterwards the maps
// hold no id of a freed request.
void CMSGE2EContext::ReleaseRequests() {
  // The runner bound at set-up: the destructor must not call back into a messenger that is
  // being torn down.
  KV_webservice::IKVWebServiceRequestRunner* runner = deviceListMgr.request_runner_;
  if (runner == nullptr && sink != nullptr) runner = sink->E2E_GetWebService();
  for (auto& [id, tracker] : bindTrackers) {
    // In flight: the runner holds the request.
    TakeBack(runner, id);
    delete tracker;
  }
  bindTrackers.clear();
  for (BindTracker* tracker : pendingBindTrackers) {
    // A tracker kept after its bind failed owns its request, unless the runner still has it.
    KV_webservice::BaseRequest* held =
        runner != nullptr && tracker->request != nullptr && !tracker->request->requestId.IsEmpty()
            ? runner->TakeRequest(tracker->request->requestId, 0)
            : nullptr;
    // Frees one object only: what the runner gave back when it still had the request, else the
    // tracker's own pointer.
    delete (held != nullptr ? held : tracker->request);
    delete tracker;
  }
  pendingBindTrackers.clear();
  // The map holds just ids and sessions; the request objects belong to the runner, so there is
  // nothing else to free here.
  for (auto& [id, session] : keyCipherQueries) TakeBack(runner, id);
  keyCipherQueries.clear();
  // Key-query replies parked until a certificate arrives are owned by their memos (the memos
  // themselves are kept over a reset).
  for (auto& [id, memos] : certQueryMemos) {
    for (CertQueryMemo& memo : memos) {
      delete static_cast<KV_webservice::XMS_QueryKeyCipher*>(memo.parked_response_);
      // The memo stays in the map, so a pointer left set would be freed again at the next release.
      memo.parked_response_ = nullptr;
    }
  }
  TakeBack(runner, certStore.regRequestID);
  certStore.regRequestID.Empty();
}

void CMSGE2EContext::ClearProtectKey() {
  WipeSecret(protectKey);
  WipeSecret(protectIV);
}

bool CMSGE2EContext::LoadProtectKey() {
  // The old key goes first, so a failed load leaves both parts empty and Protect and Unprotect
  // answer 0 rather than work under another user's key.
  ClearProtectKey();
  std::string bytes;
  if (!Jvt::secret::load_key_file(kProtectKeyFile, kProtectKeyFileBytes, &bytes)) {
    JVT_LOG(3) << "[CMSGE2EContext::ResetFor] The protector's key file is not usable; secrets are not stored.";
    return false;
  }
  // The 48 bytes split at 32: bytes 0 to 31 are the key, bytes 32 to 47 the IV. The file size
  // constant and these offsets must change together.
  protectKey = Jvt::CStringA(bytes.data(), 32);
  protectIV = Jvt::CStringA(bytes.data() + 32, 16);
  Jvt::CStringA wipe(std::move(bytes));
  WipeSecret(wipe);
  return true;
}

// Returns 0 when InitWith or InitRootCerts has not run or the certificate store refuses the roots.
// The previous user's sessions, caches and requests are gone by then in any case, so a 0 does not
// mean that the old state still stands.
int CMSGE2EContext::ResetFor(const Jvt::CStringW& user, const Jvt::CStringW& resource, const Jvt::CStringW& randomId,
                             const Jvt::CStringW& clientId, const Jvt::CStringW& deviceId,
                             unsigned int autologoffInMinutes) {
  JVT_LOG(1) << "[CMSGE2EContext::ResetFor] User:" << user << " Resource:" << resource << " ClientID:" << clientId
             << " RandomID:" << randomId << " AutologoffTime:" << autologoffMinutes << " DeviceID:" << deviceId;
  deviceListMgr.Reset(user);
  autologoffMinutes = autologoffInMinutes;
  lastActivityTime = Jvt::Time::Now();
  myJID = user;
  myResource = resource;
  myClientID = clientId;

  // Requests still in flight go first: the registration request's id is cleared with the store.
  ReleaseRequests();
  sessions.Clear();
  dhConfigCache.clear();
  certStore.ResetFor(deviceId);
  sentActions.clear();
  askedKeys.clear();
  askedV2Keys.clear();
  pendingKeyQueries.clear();
  keyQueryStartTimes.clear();

  if (crypto == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::ResetFor] User:" << user << " Failed. Please call InitWith first.";
    ClearProtectKey();
    return 0;
  }
  // The random id changes with every sign-in; it does not feed the protector, whose values must
  // open under the next sign-in too.
  if (!randomId.IsEmpty() && !user.IsEmpty()) {
    // The result is not tested: without a usable key file the sign-in goes on and secrets are
    // simply not stored.
    LoadProtectKey();
  } else {
    ClearProtectKey();
  }
  // Runs before the return for an empty user, so a reset with no user also empties the crypto
  // utility's certificate store.
  crypto->UserCertStore_Reset();
  if (user.IsEmpty()) return 1;
  if (certStore.rootCerts.empty()) {
    JVT_LOG(1) << "[CMSGE2EContext::ResetFor] User:" << user << " Failed. Please call InitRootCerts first.";
    return 0;
  }
  // One bundle of PEM blocks, each on lines of its own: the blocks read from the trusted files
  // end at their END line, and run together a bundle parses as no certificate at all.
  Jvt::CStringA roots;
  for (const Jvt::CStringA& root : certStore.rootCerts) {
    roots += root;
    // Two roots, "A" without a line end and "B" with one, become "A\nB\n". The empty test must
    // come first, since back() on an empty view is undefined.
    if (!root.IsEmpty() && root.view().back() != '\n') roots += "\n";
  }
  if (crypto->UserCertStore_Init(certStoreMode, roots) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::ResetFor] User:" << user << " Failed. Call UserCertStore_Init failed";
    return 0;
  }
  return 1;
}

// Returns 1 only when a stored certificate was loaded. A 0 after the database was found is no dead
// end, as CheckMyCertificate at the end can start a new one. Call it after ResetFor, which clears
// the sessions and the crypto utility's store that are filled here.
int CMSGE2EContext::InitUserCertStore() {
  if (crypto == nullptr || sink == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::InitUserCertStore] Failed. Please call InitWith first.";
    return 0;
  }
  IMessengerE2EDBAPI* db = sink->E2E_GetDBAPI();
  if (db == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::InitUserCertStore] Failed. Please init db first.";
    return 0;
  }
  Jvt::CStringA cert, privatePem, pemPassword;
  db->LoadMyCertAndKeys(cert, privatePem, pemPassword);
  int certReady = 0, isExpired = 0, loadCertFailed = 0, hardwareIDChanged = 0;
  Jvt::CStringW csn;
  int64_t certTime = 0;
  // With one of the three parts missing nothing counts as expired or failed; certReady just stays
  // 0.
  if (!cert.IsEmpty() && !privatePem.IsEmpty() && !pemPassword.IsEmpty()) {
    db->GetE2Ev2MyCSN(csn, certTime);
    // A time of 0 means no age is known, and the expiry test is then left to
    // UserCertStore_InitCerts.
    if (certTime > 0) {
      const int64_t deltaMinutes =
          (Jvt::Time::MM_Now() - Jvt::Time::FromTimeT(static_cast<time_t>(certTime))).InMicroseconds() / 60000000LL;
      const int option = sink->E2E_GetCertLifetime();
      // Reaching the lifetime already counts as expired: with an option of 1440, a certificate
      // 1439 minutes old passes and one of 1440 does not.
      if (deltaMinutes >= option) {
        JVT_LOG(1) << "[CMSGE2EContext::InitUserCertStore] Cert expired, delta minutes:"
                   << static_cast<long long>(deltaMinutes) << " Option in minutes:" << option;
        isExpired = 1;
      }
    }
    if (isExpired == 0) {
      if (crypto->UserCertStore_InitCerts(cert, privatePem, pemPassword, &isExpired) == 0) {
        JVT_LOG(1) << "[CMSGE2EContext::InitUserCertStore] Call UserCertStore_InitCerts failed. isExpired:" << isExpired;
        loadCertFailed = 1;
        // The loader got isExpired by address and may have set it. Only a failure that is not
        // expiry clears the stored data; an expired certificate leaves the session keys in place,
        // and they are loaded below.
        if (isExpired == 0) {
          // Not usable on this machine: what was stored under it goes, so a new certificate is made.
          db->E2ESessionKey_ClearAll();
          db->E2E_DHConfig_ClearAll();
          db->DL_ClearDevices();
          hardwareIDChanged = 1;
        }
      } else {
        certReady = 1;
        certStore.InitUserCert(privatePem, pemPassword, E2EWiden(cert), certTime, csn);
      }
    }
  }
  WipeSecret(privatePem);
  WipeSecret(pemPassword);
  // After the clearing above there are no rows worth loading.
  if (hardwareIDChanged == 0) {
    std::vector<orva_data::E2ESessionKey_s> rows;
    if (db->E2ESessionKey_LoadAll(rows) != 0) {
      std::vector<E2ESessionKey> keys;
      keys.reserve(rows.size());
      for (orva_data::E2ESessionKey_s& row : rows) {
        keys.push_back(E2ESessionKey::FromRecord(row));
        WipeSecret(row.key);
      }
      LoadedCachedKeys(keys);
      // The rows and these copies are both wiped, as the key bytes pass through two vectors on
      // their way into the sessions.
      for (E2ESessionKey& key : keys) WipeSecret(key.key);
    }
  }
  JVT_LOG(1) << "[CMSGE2EContext::InitUserCertStore] CertReady:" << certReady << " isExpired:" << isExpired
             << " loadCertFailed:" << loadCertFailed << " bHardwareIDChanged:" << hardwareIDChanged
             << " CurrCSN: " << csn;
  E2Ev2_CheckIfPeerHasActiveDevice(myJID);
  // Must follow the loading above, so that it judges the certificate just put into the store.
  CheckMyCertificate();
  return certReady;
}

void CMSGE2EContext::LoadedCachedKeys(const std::vector<E2ESessionKey>& keys) {
  JVT_LOG(1) << "[CMSGE2EContext::LoadedCachedKeys] size:" << static_cast<int>(keys.size());
  for (const E2ESessionKey& key : keys) {
    // A row without thread, session, owner or key bytes is skipped silently, and the remaining
    // rows still load.
    if (key.threadID.IsEmpty() || key.sessionID.IsEmpty() || key.owner.IsEmpty() || key.key.IsEmpty()) continue;
    // An AES-256 key is 32 bytes; another length is logged and left out instead of failing later
    // when a message is coded.
    if (key.key.GetLength() != 32) {
      JVT_LOG(3) << "[CMSGE2EContext::LoadedCachedKeys] Thread:" << key.threadID << " session:" << key.sessionID
                 << " Key length is incorrect: " << key.key.GetLength();
      continue;
    }
    CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(key.sessionID, 1);
    if (session == nullptr) {
      JVT_LOG(3) << "[CMSGE2EContext::LoadedCachedKeys] Thread:" << key.threadID << " session:" << key.sessionID
                 << " Cannot init session object.";
      continue;
    }
    session->AddNewKey(crypto, key);
  }
}

// Returns 1 once the new key is in the session. The database write comes last and does not change
// the result, so the key is usable even with no database.
int CMSGE2EContext::CreateKeyForSession(const Jvt::CStringW& sessionId, int notifyPeer, const Jvt::CStringW& threadId,
                                        int forV2) {
  JVT_LOG(1) << "[CMSGE2EContext::CreateKeyForSession] sessionID:" << sessionId << " Notify peer:" << notifyPeer
             << " inputThreadID:" << threadId << " For V2:" << forV2;
  if (sessionId.IsEmpty()) return 0;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 1);
  if (session == nullptr) return 0;
  // A given thread id is kept as it is; otherwise a fresh GUID behind "qc_" makes the thread
  // distinct from earlier ones.
  const Jvt::CStringW thread = threadId.IsEmpty() ? Jvt::CStringW(L"qc_") + Jvt::JvtGUID().GetStr() : threadId;
  Jvt::CStringA bytes;
  if (crypto == nullptr || crypto->GenerateAES256Key(&bytes) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::CreateKeyForSession] sessionID:" << sessionId << " threadID:" << thread
               << " failed to generate AES 256 key.";
    return 0;
  }
  E2ESessionKey key;
  key.Init(myClientID, bytes, thread);
  WipeSecret(bytes);
  key.sessionID = sessionId;
  key.createTime = Jvt::Time::MM_Now();
  key.isMine = 1;
  // Only a V2 key records its creator and the certificate serial current at this moment.
  if (forV2 != 0) {
    key.creatorJID = myJID;
    key.creatorCSN = certStore.current.csn;
  }
  session->AddNewKey(crypto, key);
  if (notifyPeer != 0) {
    // A group's members are reached through the group; a one-to-one peer knows the session by my
    // JID.
    E2EActionStanza s = session->isGroup != 0 ? ComposeStanza(MyTriple(), {}, sessionId, thread)
                                               : ComposeStanza(MyTriple(), {sessionId, {}, {}}, myJID, thread);
    action(s.info) = E2EAction_InitSession;
    if (IsValid(s) != 0) SendAction(s);
  }
  if (IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr) {
    // The record holds its own copy of the key bytes, so it is wiped apart from the key itself.
    orva_data::E2ESessionKey_s row = key.ToRecord();
    db->E2ESessionKey_AddKey(row);
    WipeSecret(row.key);
  }
  WipeSecret(key.key);
  return 1;
}

// Returns the session's state, or 4 without a sink or session. `created` is written only when a
// new key is attempted, so the caller must preset it.
int CMSGE2EContext::EnsureV2KeyForSession(const Jvt::CStringW& sessionId, int& created) {
  if (sink == nullptr) return 4;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 1);
  if (session == nullptr) return 4;
  // Set before the freshness test, which reads ckDuration, so a changed lifetime applies to the
  // key already held.
  session->E2Ev3_setCKDuration(sink->E2E_GetSessionKeyLifetime());
  // The key's time is the server-adjusted one it was made with: its age is taken on that clock.
  if (session->myV2Key.IsFresh(Jvt::Time::MM_Now(), session->ckDuration)) return session->state;
  // A key of mine that has aged is still not replaced while a valid share key can serve, which
  // takes a ready session and sharing switched on.
  if (session->state == CMSGE2ESessionInfo::kStateReady && shareKeyEnabled != 0 &&
      session->E2Ev3_hasValidShareKey() != 0) {
    return session->state;
  }
  session->ResetKeys();
  created = CreateKeyForSession(sessionId, 0, Jvt::CStringW(), 1);
  return session->state;
}

CMSGE2ESessionInfo* CMSGE2EContext::UpdateSessionState(int state, CMSGE2ESessionInfo* session, int error) {
  if (session == nullptr) return nullptr;
  JVT_LOG(1) << "[CMSGE2EContext::UpdateSessionState] Session:" << session->sessionID << " state:" << state
             << " Error:" << error;
  // Stored before the sink is told, so a messenger that looks at the session from the callback
  // finds the new state.
  session->state = state;
  if (sink != nullptr) sink->E2E_SessionStateUpdated(session->sessionID, session->currentKey.threadID, state, error);
  return session;
}

void CMSGE2EContext::UpdateLastActivityTime(Jvt::Time time) {
  // With auto sign-off disabled no time is recorded. Otherwise a null time stands for the present
  // moment.
  if (autologoffMinutes == 0) return;
  lastActivityTime = time.is_null() ? Jvt::Time::Now() : time;
}

bool CMSGE2EContext::NeedSignOffNow(Jvt::Time now) {
  if (lastActivityTime.is_null() || autologoffMinutes == 0) return false;
  // Whole minutes, rounded towards zero: with a limit of 15, 14 min 59 s gives 14 and stays signed
  // in, while 15 min signs off.
  const int64_t minutes = (now - lastActivityTime).InMicroseconds() / 60000000LL;
  // A clock set back (a negative delta) signs off as well.
  if (minutes >= 0 && minutes < static_cast<int64_t>(autologoffMinutes)) return false;
  JVT_LOG(1) << "[CMSGE2EContext::NeedSignOffNow] AutologoffInMinutes:" << autologoffMinutes << " RETURN TRUE.";
  // Starts a new period, so the next heart-beat does not report the same idle time again.
  lastActivityTime = now;
  return true;
}

// Does the periodic work: forgets old key-query times, sends kept binds again and looks at my
// certificate. Erasing a start time cancels no request.
void CMSGE2EContext::HeartBeat() {
  const int64_t nowMs = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  for (auto it = keyQueryStartTimes.begin(); it != keyQueryStartTimes.end();) {
    const int64_t off = nowMs - it->second;
    // An entry started at 5000 ms stays until the clock reads 15000 ms. One that lies in the
    // future, after the clock was set back, stays as well.
    if (off < 0 || off < 10000) {
      ++it;
      continue;
    }
    JVT_LOG(1) << "[CMSGE2EContext::HeartBeat] remove" << " time:" << static_cast<long long>(it->second)
               << "    curTime:" << static_cast<long long>(nowMs) << "  offTime:" << static_cast<long long>(off)
               << " key:" << it->first << "    size:" << static_cast<int>(keyQueryStartTimes.size());
    // erase gives the next valid iterator, so the loop must not advance here; the log above has to
    // read the entry before it goes.
    it = keyQueryStartTimes.erase(it);
  }
  ResendPendingBinds();
  CheckMyCertificate();
}

int64_t CMSGE2EContext::CertQueryWindowMinutes() {
  // The certificate lifetime plus 14400 minutes, which is 10 days. The value without a sink
  // matches a lifetime of 131040 minutes: 131040 + 14400 = 145440.
  return sink != nullptr ? static_cast<int64_t>(sink->E2E_GetCertLifetime()) + 14400 : int64_t{145440};
}

// --- the DH cache ---

void CMSGE2EContext::InsertDHConfig(const DHConfigRecord& record) {
  if (record.peerCsn.IsEmpty() || record.peerJid.IsEmpty() || record.dhValue.IsEmpty()) return;
  // One record per peer JID and peer certificate: a value for another certificate of mine replaces
  // the earlier one.
  dhConfigCache[record.peerJid][record.peerCsn] = record;
}

// `record` is both question and answer: its myCsn, when set, limits the match, and it is
// overwritten only on a hit. The JID comes first here but second in FindDHConfig, and as both are
// strings the compiler will not catch a swap.
int CMSGE2EContext::FindCachedDHConfig(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerId,
                                       DHConfigRecord& record) const {
  const DHConfigRecord* found = CachedDHConfig(peerJid, peerId, record.myCsn);
  if (found == nullptr) return 0;
  record = *found;
  return 1;
}

const DHConfigRecord* CMSGE2EContext::CachedDHConfig(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerId,
                                                     const Jvt::CStringW& myCsn) const {
  if (peerId.IsEmpty()) return nullptr;
  auto jid = dhConfigCache.find(peerJid);
  if (jid == dhConfigCache.end()) return nullptr;
  auto found = jid->second.find(peerId);
  if (found == jid->second.end()) return nullptr;
  // An empty myCsn accepts a value made with whichever certificate of mine.
  if (!myCsn.IsEmpty() && found->second.myCsn != myCsn) return nullptr;
  return &found->second;
}

// Looks in the cache, then in the database, and caches what the database gave. On 0 `record` is
// unchanged.
int CMSGE2EContext::FindDHConfig(const Jvt::CStringW& peerId, const Jvt::CStringW& peerJid, DHConfigRecord& record) {
  if (peerId.IsEmpty()) return 0;
  if (FindCachedDHConfig(peerJid, peerId, record)) return 1;
  IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr;
  if (db == nullptr) return 0;
  // Copied from the caller's record so that a preset myCsn reaches the database query too.
  DHConfigRecord query = record;
  query.peerCsn = peerId;
  query.peerJid = peerJid;
  orva_data::StringQuad_s quad = query.ToQuad();
  if (db->E2E_DHConfig_Query(peerId, quad) == 0) return 0;
  record = DHConfigRecord::FromQuad(quad);
  InsertDHConfig(record);
  return 1;
}

void CMSGE2EContext::StoreDHConfig(const DHConfigRecord& record) {
  InsertDHConfig(record);
  if (IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr) db->E2E_DHConfig_Store(record.ToQuad());
}

// --- the data protector ---

int CMSGE2EContext::Protect(const Jvt::CStringA& plain, Jvt::CStringW& out, int mode) {
  // Empty text is refused like a missing key, so callers must read 0 as nothing protected.
  if (protectKey.IsEmpty() || protectIV.IsEmpty() || crypto == nullptr || plain.IsEmpty()) return 0;
  Jvt::CStringA cipher, hex;
  if (crypto->AES256_Encode_1(plain, protectKey, protectIV, &cipher, mode) == 0) return 0;
  const int result = crypto->DoHex(cipher, &hex);
  // Hex doubles the length, 24 cipher bytes giving 48 characters, and being plain ASCII it
  // survives the widening here and the narrowing in Unprotect.
  out = E2EWiden(hex);
  return result;
}

// Reverses Protect, so `mode` must be the one the text was protected with. Text that is not hex
// gives 0 before the key is used.
int CMSGE2EContext::Unprotect(const Jvt::CStringW& text, Jvt::CStringA& out, int mode) {
  if (protectKey.IsEmpty() || protectIV.IsEmpty() || crypto == nullptr || text.IsEmpty()) return 0;
  Jvt::CStringA cipher;
  if (crypto->HexToBin(E2ENarrow(text), &cipher) == 0) return 0;
  return crypto->AES256_Decode(cipher, protectKey, protectIV, &out, mode);
}

}  // namespace ns_orva_messager
