// Binding (V2): the device that creates a session key stores it on the micro-service ciphered
// once for every usable certificate of every member of the session, its own other devices
// included, from the device lists known locally. Requests are bounded (closed at 60 copies, 10
// copies per member); a failed request is kept and sent again by the heart-beat, 60 s times its
// failures after the last one, and given up at the third failure.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

// Turns one session key into ciphered copies and follows each request that carries them until it
// is answered or dropped. E2Ev2_DoBindCipheredKey does the ciphering, and the other binding entry
// points decide for which key and which members it runs. EmitBindRequest hands a request to the
// web-service runner and files its tracker in bindTrackers; OnBindCertsToKeyRequestDone takes the
// tracker out and either frees it or moves it to pendingBindTrackers, from where
// ResendPendingBinds puts it back. A tracker therefore sits in one of the two collections at a
// time, and E2Ev2_BindKeyIfNeeded looks through both before it starts another round for a key.
Jvt::CStringA BDNarrow(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }
Jvt::CStringW BDWiden(const Jvt::CStringA& a) { return Jvt::UTF8ToWide(a.view()); }

// The UTF-8 form of `w` into `out`, whose buffer is reused when the text is ASCII (a
// certificate is narrowed for every copy of a key, and a fresh string per copy cost more than
// the copying).
void NarrowInto(const Jvt::CStringW& w, Jvt::CStringA& out) {
  const std::wstring_view in = w.view();
  std::string& buffer = out.str();
  // One byte per character is the exact size for ASCII text, and a buffer that has already grown
  // is not allocated again for a text of the same length or shorter.
  buffer.resize(in.size());
  const wchar_t* __restrict from = in.data();
  char* __restrict to = buffer.data();
  // Blocks of a fixed size, which the compiler turns into vector instructions.
  constexpr size_t kBlock = 16;
  const size_t n = in.size();
  // Collects the bits of all characters by OR, so one test after the loops replaces a test per
  // character. 'A' and 'z' give 0x41 | 0x7A = 0x7B; a single 0xE9 among them lifts the value to
  // 0xFB, which is at or above 0x80.
  uint32_t high = 0;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) high |= static_cast<uint32_t>(from[i + k]);
    for (size_t k = 0; k < kBlock; ++k) to[i + k] = static_cast<char>(from[i + k]);
  }
  for (; i < n; ++i) {
    high |= static_cast<uint32_t>(from[i]);
    to[i] = static_cast<char>(from[i]);
  }
  // Each character was cut to one byte above, which is UTF-8 only below 0x80. For any other text
  // the whole result is replaced by a real conversion.
  if (high >= 0x80) out = BDNarrow(w);
}

constexpr int kBindRequestCopies = 60;
constexpr int kBindCopiesPerBuddy = 10;
constexpr int kBindMaxFailures = 3;
// Added to the certificate lifetime given by the sink; 7200 minutes are five days.
constexpr int64_t kCertGraceMinutes = 7200;

// A CSN read as milliseconds since 1970 more than `limitMinutes` whole minutes before now is
// too old; anything else (not a number, not in the past) counts as valid.
bool CertTimeValid(const Jvt::CStringW& csn, int64_t nowMs, int64_t limitMinutes) {
  int64_t csnMs = 0;
  if (!Jvt::StringToInt64(csn.view(), &csnMs)) return true;
  if (csnMs >= nowMs) return true;
  // The division drops the started minute, so with a limit of 8640 an age of 8640 minutes and 59
  // seconds still passes, while 8641 minutes does not.
  return (nowMs - csnMs) / 60000 <= limitMinutes;
}

}  // namespace

// Takes ownership of both objects. On success they live on through bindTrackers until the reply
// comes; on failure both are deleted here, so the caller must not touch either pointer after the
// call in any case. lastId changes only on success.
bool CMSGE2EContext::EmitBindRequest(KV_webservice::XMS_BindCertsWithKey* request, BindTracker* tracker,
                                     const Jvt::CStringW& sessionId, Jvt::CStringW& lastId) {
  KV_webservice::IKVWebServiceRequestRunner* runner = sink != nullptr ? sink->E2E_GetWebService() : nullptr;
  if (runner == nullptr || runner->RunRequest(request, 1) == 0) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Failed to emit request for session:" << sessionId
               << " keyID:" << request->_key_id;
    delete request;
    delete tracker;
    return false;
  }
  tracker->request = request;
  // Filed only once the runner has accepted the request, under the id it carries at that point.
  // This relies on the reply arriving later, from the loop: a reply delivered inside RunRequest
  // would find no tracker and be dropped as foreign.
  bindTrackers[request->requestId] = tracker;
  lastId = request->requestId;
  return true;
}

// Works in two passes per member, first counting the usable certificates and then ciphering the
// key for the last ten of them. Returns 3 without crypto or sink, 1 when the local lists give no
// answer or the last request was not accepted, and 0 otherwise.
int CMSGE2EContext::E2Ev2_DoBindCipheredKey(const E2ESessionKey& key, const Jvt::CStringW& sessionId,
                                            const std::set<Jvt::CStringW>& buddies) {
  if (crypto == nullptr || sink == nullptr) return 3;
  auto query = std::make_unique<CActiveCertQueryRequest>(BDNarrow(sessionId), 0, 1, CertQueryWindowMinutes());
  query->AddBuddies(buddies);
  // The held lists are read in place: copying every member's list, certificates and all, cost
  // more than ciphering the key for a warm session. Nothing below changes the manager's lists
  // (requests are answered later, from the loop).
  query->borrow_held_ = 1;
  const int state = deviceListMgr.QueryDevices(static_cast<ICertQueryRequest*>(query.get()));
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DoBindCipheredKey] Query state:" << state << " for session:" << sessionId
             << " key:" << key.threadID << " buddies size:" << static_cast<int>(buddies.size());
  if (state != CMSGDeviceListMgr::kAnswered) {
    // Local-only: the manager never keeps it.
    return 1;
  }
  const Jvt::CStringA keyIdText = BDNarrow(key.threadID);
  const Jvt::CStringA myCsnText = BDNarrow(certStore.current.csn);
  const Jvt::CStringA myCert = BDNarrow(certStore.current.publicCert);
  const Jvt::CStringW& myCsn = certStore.current.csn;
  // Every request repeats the device, session, CSN and key id, because each one is answered, kept
  // and sent again independently of the others in the same round.
  auto makeRequest = [&]() {
    auto* r = new XMS_MyBindCertsWithKeyRequest(this);
    r->_device_id = BDNarrow(certStore.deviceID);
    r->_session_id = BDNarrow(sessionId);
    r->_csn = myCsnText;
    r->_key_id = keyIdText;
    return r;
  };
  // An open request and its tracker exist throughout the loop: they are replaced right after each
  // emit, and the last pair is sent after the loop.
  XMS_MyBindCertsWithKeyRequest* request = makeRequest();
  auto* tracker = new BindTracker;
  const int64_t nowMs = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  // Both terms are minutes: a lifetime of 1440 gives a limit of 1440 + 7200 = 8640.
  const int64_t limitMinutes = static_cast<int64_t>(sink->E2E_GetCertLifetime()) + kCertGraceMinutes;
  int oneReqAdded = 0, addedSum = 0, checked = 0;
  bool lastEmitted = false;
  Jvt::CStringW lastId;
  // What every copy's request shares; each copy sets its receiver.
  Jvt::KeyCipherRequest cr;
  cr.senderCsn = myCsnText;
  cr.senderJid = BDNarrow(myJID);
  cr.senderCert = myCert;
  cr.keyId = keyIdText;
  cr.threadId = BDNarrow(sessionId);
  // One block for every copy: its buffers are reused (the secrets in it are wiped after each).
  Jvt::CipherBlock block;
  // Each device's time validity, read once per buddy.
  std::vector<char> timeValid;
  auto summary = [&](const char* tail) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DoBindCipheredKey]" << " buddies size:" << static_cast<int>(buddies.size())
               << "    checkedBuddies:" << checked << "    CKBindingAddedCsnSum:" << addedSum
               << "   oneReqAddedCsnSum:" << oneReqAdded << "   reqId:" << lastId << tail;
  };

  for (const auto& [jid, list] : query->buddies_) {
    // Tested only before a member is started, so the copies of one member are never split over two
    // requests. A request can therefore pass the limit: 59 copies followed by a member with ten
    // usable certificates end at 69.
    if (oneReqAdded >= kBindRequestCopies) {
      lastEmitted = EmitBindRequest(request, tracker, sessionId, lastId);
      summary("");
      oneReqAdded = 0;
      request = makeRequest();
      tracker = new BindTracker;
    }
    ++checked;
    KV_webservice::XMSBindBuddy_s entry;
    entry._jid = BDNarrow(jid);
    entry._version = BDNarrow(list.version_);
    entry._same_org = deviceListMgr.IsSameOrg(jid) ? 1 : 0;
    const orva_data::PeerDeviceMap& devices = list.Devices();
    int validCount = 0;
    timeValid.clear();
    // The total must be known before the first copy is made, since the second pass picks from the
    // end of the map. The verdicts are kept in map order so that no CSN is parsed twice.
    for (const auto& [csn, device] : devices) {
      const bool valid = CertTimeValid(csn, nowMs, limitMinutes);
      timeValid.push_back(valid ? 1 : 0);
      if (valid) ++validCount;
    }
    entry._key_infos.reserve(static_cast<size_t>(std::min(validCount, kBindCopiesPerBuddy)));
    // The buddy's cached DH values (CachedDHConfig's look-up, the JID looked up once per buddy).
    const auto dhEntry = dhConfigCache.find(jid);
    // Stays null when nothing is cached for this member. Each CSN is visited once in the loop
    // below, so a value computed there is not needed again in the same round.
    const std::map<Jvt::CStringW, DHConfigRecord>* dhOfBuddy =
        dhEntry != dhConfigCache.end() ? &dhEntry->second : nullptr;
    const bool mine = jid == myJID;
    int index = 0, validSeen = 0, copies = 0;
    size_t at = 0;
    for (const auto& [csn, device] : devices) {
      // The index moves on before the skip below; moving it afterwards would shift the verdict of
      // every device that follows this one.
      const bool valid = timeValid[at++] != 0;
      // This device already holds the key, so it needs no copy of its own.
      if (mine && csn == certStore.current.csn) continue;
      ++index;
      bool add = false;
      const char* verdict = " cert time invalid,ignore it";
      if (valid) {
        ++validSeen;
        // Keeps the last ten usable certificates in map order. With 12 of them, the first and
        // second leave 11 and 10 after them and are skipped; the third leaves 9 and is added, as
        // are all up to the twelfth.
        add = validCount - validSeen < kBindCopiesPerBuddy;
        verdict = add ? " cert time valid, add it" : " cert time valid, not in the latest region, ignore it";
      }
      JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_DoBindCipheredKey] jid:" << jid
                 << "    csnSum:" << static_cast<int>(devices.size()) << " cur_csn:" << csn
                 << "  cur_index:" << index << "  curBuddyEncryptCertIndex:" << copies << verdict;
      if (!add) continue;

      // Cipher the key for this device.
      ++oneReqAdded;
      ++addedSum;
      ++copies;
      NarrowInto(csn, cr.receiverCsn);
      NarrowInto(device.cert_, cr.receiverCert);
      cr.receiverJid = entry._jid;
      // Set again for each device, because the wipe at the end of the previous copy emptied it.
      block.out1 = key.key;
      const DHConfigRecord* dh = nullptr;
      if (dhOfBuddy != nullptr && !csn.IsEmpty()) {
        auto found = dhOfBuddy->find(csn);
        // A cached value belongs to a pair of certificates, so it is taken only if it was stored
        // under this device's present CSN. When this device has no CSN, that comparison is
        // skipped.
        if (found != dhOfBuddy->end() && (myCsn.IsEmpty() || found->second.myCsn == myCsn)) dh = &found->second;
      }
      // block.text carries the DH value in both directions: a cached one goes in, and an empty
      // text leaves it to the cipher call to compute one. A cached value that is not valid hex is
      // emptied and handled as if there were none.
      const bool cached = dh != nullptr && WideHexToBytes(dh->dhValue, block.text);
      if (!cached) block.text.Empty();
      if (crypto->E2Ev2_EncCipheredKey(cr, &block) == 0) {
        JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Failed to enc key for:" << jid << " CSN:" << csn;
      } else {
        KV_webservice::XMSKeyInfo_s item;
        item._device_id = BDNarrow(device.device_id_);
        item._csn = cr.receiverCsn;
        if (!ComposeCipheredKeyText(crypto, block, item._cipher)) {
          JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Failed to hex key for:" << jid << " CSN:" << csn;
          item._cipher.Empty();
        }
        entry._key_infos.push_back(std::move(item));
        // Has to come before the wipe below, which clears block.text. A value that came from the
        // cache is not stored again.
        if (!cached) StoreComputedDHValue(jid, csn, certStore.current.csn, block.text);
      }
      // Runs after a failed ciphering too, so neither the session key nor the DH value outlives
      // its copy in the shared block.
      WipeSecret(block.out1);
      WipeSecret(block.text);
    }
    request->_buddies.push_back(std::move(entry));
  }
  // Sends whatever is still open, even a request with few copies or none. The return value speaks
  // for this last request only; an earlier one that was not accepted shows in the log.
  lastEmitted = EmitBindRequest(request, tracker, sessionId, lastId);
  summary("  finished");
  return lastEmitted ? 0 : 1;
}

// Owns the reply from here on: it is deleted on every path but one, where it is kept as the
// request to send again.
void CMSGE2EContext::OnBindCertsToKeyRequestDone(KV_webservice::XMS_BindCertsWithKey* reply) {
  if (reply == nullptr) return;
  auto found = bindTrackers.find(reply->requestId);
  if (found == bindTrackers.end()) {
    JVT_LOG(2) << "[CMSGE2EContext::OnBindCertsToKeyRequestDone] Not my request, id:" << reply->requestId
               << " session:" << reply->_session_id;
    delete reply;
    return;
  }
  BindTracker* tracker = found->second;
  // Taken out before the result is looked at, so that the tracker can go to the pending list or be
  // freed without a stale entry staying behind.
  bindTrackers.erase(found);
  const Jvt::CStringW id = reply->requestId;
  const Jvt::CStringW sessionId = BDWiden(reply->_session_id);
  const Jvt::CStringW keyIdText = BDWiden(reply->_key_id);
  if (reply->resultCode != 0) {
    JVT_LOG(2) << "[CMSGE2EContext::OnBindCertsToKeyRequestDone] Request :" << id << " failed for:" << reply->resultCode
               << " session:" << sessionId;
    ++tracker->failCount;
    tracker->lastFailure = Jvt::Time::Now();
    if (tracker->failCount < kBindMaxFailures) {
      JVT_LOG(2) << "[CMSGE2EContext::OnBindCertsToKeyRequestDone] Request :" << id
                 << " will pending, for session:" << sessionId;
      // The same object goes out again later, so results from the failed attempt must not remain
      // in it.
      reply->_results.clear();
      tracker->request = reply;  // kept for the heart-beat's resend
      pendingBindTrackers.push_back(tracker);
      return;
    }
    JVT_LOG(2) << "[CMSGE2EContext::OnBindCertsToKeyRequestDone] Request :" << id
               << " failed for too much time, for session:" << sessionId;
    // The key is not marked bound here and its tracker is gone, so the next call of
    // E2Ev2_BindKeyIfNeeded for it can start a new round with a failure count of zero.
    if (sink != nullptr) sink->E2Ev2_KeyBindingReturn(0, sessionId, keyIdText);
    delete tracker;
    delete reply;
    return;
  }
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  // The database is written only when the session reports a change, which saves a write when
  // several requests of one key succeed.
  if (session != nullptr && session->MarkKeyBound(keyIdText) != 0) {
    if (IMessengerE2EDBAPI* db = sink != nullptr ? sink->E2E_GetDBAPI() : nullptr) db->E2ESessionKey_MarkBound(keyIdText);
  }
  if (sink != nullptr) sink->E2Ev2_KeyBindingReturn(1, sessionId, keyIdText);
  delete tracker;
  if (!reply->_results.empty()) {
    JVT_LOG(1) << "[CMSGE2EContext::OnBindCertsToKeyRequestDone] Request :" << id << " for session:" << sessionId
               << " has updated devices list, size:" << static_cast<int>(reply->_results.size());
    std::set<Jvt::CStringW> changed;
    for (const KV_webservice::PeerDevicesResult_s& item : reply->_results) {
      // Only members whose list really changed are bound again. The follow-up requests may bring
      // newer lists in turn, and the rounds stop once a reply changes nothing.
      if (deviceListMgr.HandlePeerActiveDeviceList(nullptr, item) != 0) changed.insert(BDWiden(item._jid));
    }
    if (session != nullptr && !changed.empty()) {
      const E2ESessionKey key = session->myV2Key;
      E2Ev2_DoBindCipheredKey(key, sessionId, changed);
    }
  }
  delete reply;
}

// Compares the key id alone, without the session. Waiting failures count as well as requests on
// their way, so a key whose resend is due later is still reported as being bound.
bool CMSGE2EContext::HasBindTrackerFor(const Jvt::CStringA& keyIdText) const {
  auto holds = [&keyIdText](const BindTracker* t) {
    const auto* r = t != nullptr ? dynamic_cast<const KV_webservice::XMS_BindCertsWithKey*>(t->request) : nullptr;
    return r != nullptr && r->_key_id == keyIdText;
  };
  for (const auto& [id, tracker] : bindTrackers)
    if (holds(tracker)) return true;
  for (const BindTracker* tracker : pendingBindTrackers)
    if (holds(tracker)) return true;
  return false;
}

// Returns 0 both when a round was started and when none is needed: the key is bound, was made
// elsewhere, or has a tracker already. That makes it cheap to call for every message sent.
int CMSGE2EContext::E2Ev2_BindKeyIfNeeded(const E2ESessionKey& key, const Jvt::CStringW& sessionId) {
  if (key.bound != 0 || key.isMine == 0) return 0;
  if (HasBindTrackerFor(BDNarrow(key.threadID))) return 0;
  if (sink == nullptr) return 3;
  std::set<Jvt::CStringW> buddies;
  sink->E2E_GetSessionMembers(sessionId, buddies);
  return E2Ev2_DoBindCipheredKey(key, sessionId, buddies);
}

// Returns 5 for empty ids, an unknown session or an unknown key. A known key still passes the
// checks of E2Ev2_BindKeyIfNeeded, so a retry during a running round sends nothing and returns 0.
int CMSGE2EContext::E2Ev2_RetryBindKey(const Jvt::CStringW& sessionId, const Jvt::CStringW& keyIdText) {
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_RetryBindKey] Session:" << sessionId << " KEY:" << keyIdText;
  if (sessionId.IsEmpty() || keyIdText.IsEmpty()) return 5;
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_RetryBindKey] Cannot find session_id: " << sessionId;
    return 5;
  }
  E2ESessionKey key;
  if (session->FindKey(keyIdText, Jvt::CStringW(), key) == 0) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_RetryBindKey] failed key of session:" << sessionId << " with ID:" << keyIdText;
    return 5;
  }
  const int result = E2Ev2_BindKeyIfNeeded(key, sessionId);
  WipeSecret(key.key);
  return result;
}

// Binds the session's current key for the given members only. Unlike E2Ev2_BindKeyIfNeeded it does
// not ask whether the key is bound already or who made it, since new members or devices need
// copies either way.
int CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies(const std::set<Jvt::CStringW>& buddies,
                                                    const Jvt::CStringW& sessionId) {
  if (buddies.empty()) return 0;
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies] Session:" << sessionId
             << " buddy size:" << static_cast<int>(buddies.size());
  CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
  if (session == nullptr) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies] No such E2E session:" << sessionId;
    return 0;
  }
  const E2ESessionKey key = session->myV2Key;
  if (!key.IsValid()) {
    JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies] No E2Ev2 key for session:" << sessionId;
    return 0;
  }
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies] Try to bind key:" << key.threadID
             << " in session:" << sessionId << " Create-by-me:" << key.isMine;
  return E2Ev2_DoBindCipheredKey(key, sessionId, buddies);
}

int CMSGE2EContext::E2Ev2_CheckKeyForSession(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) {
  if (crypto == nullptr || sink == nullptr || sink->E2E_GetWebService() == nullptr) {
    JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Please init first...";
    return 3;
  }
  const int state = GetMyState();
  JVT_LOG(1) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] Session:" << sessionId
             << " buddy size:" << static_cast<int>(buddies.size()) << " cert state:" << state;
  if (state == MyE2EState_NotReady) return E2ECode_MyStateNotReady;
  int created = 0;
  if (EnsureV2KeyForSession(sessionId, created) == CMSGE2ESessionInfo::kStateReady) {
    // A key that existed before is not bound here; the encoding path does that through
    // E2Ev2_BindKeyIfNeeded when the key is used.
    if (created == 0) return 0;
    CMSGE2ESessionInfo* session = sessions.QuerySessionWithSID(sessionId, 0);
    if (session == nullptr) return 1;
    const E2ESessionKey key = session->myV2Key;
    return E2Ev2_DoBindCipheredKey(key, sessionId, buddies);
  }
  JVT_LOG(3) << "[CMSGE2EContext::E2Ev2_CheckKeyForSession] State is not ready...";
  return 5;
}

// Sends every pending request that is due in one pass and leaves the others in place. Nothing
// changes while the sink or its web service is absent.
void CMSGE2EContext::ResendPendingBinds() {
  if (pendingBindTrackers.empty() || sink == nullptr) return;
  KV_webservice::IKVWebServiceRequestRunner* runner = sink->E2E_GetWebService();
  if (runner == nullptr) return;
  const Jvt::Time now = Jvt::Time::Now();
  for (auto it = pendingBindTrackers.begin(); it != pendingBindTrackers.end();) {
    BindTracker* tracker = *it;
    // The first failure leads to a wait of 60 s, the second to 120 s. A resend the runner refuses
    // restarts the same wait without raising failCount, so it does not count towards giving up.
    const Jvt::Time due = tracker->lastFailure + Jvt::TimeDelta::FromSeconds(60LL * tracker->failCount);
    if (tracker->request == nullptr || now < due) {
      ++it;
      continue;
    }
    KV_webservice::XMSBaseRequest* request = tracker->request;
    request->resultCode = 0;
    request->xmsError = 0;
    if (runner->RunRequest(request, 1) == 0) {
      // Still kept; the next wait starts now.
      tracker->lastFailure = now;
      ++it;
      continue;
    }
    JVT_LOG(1) << "[CMSGE2EContext::ResendPendingBinds] resent bind request:" << request->requestId
               << " failures:" << tracker->failCount;
    // Back among the running requests with failCount kept, so that the next failure continues the
    // count instead of starting over.
    bindTrackers[request->requestId] = tracker;
    it = pendingBindTrackers.erase(it);
  }
}

// Stores the value as hex, the form the look-up in E2Ev2_DoBindCipheredKey converts back. An empty
// value is ignored, and a failed conversion stores nothing. The caller still has to wipe `value`.
void CMSGE2EContext::StoreComputedDHValue(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerCsn,
                                          const Jvt::CStringW& myCsn, const Jvt::CStringA& value) {
  if (value.IsEmpty() || crypto == nullptr) return;
  Jvt::CStringA hex;
  if (crypto->DoHex(value, &hex) != 0) {
    DHConfigRecord record;
    record.peerCsn = peerCsn;
    record.peerJid = peerJid;
    record.dhValue = BDWiden(hex);
    record.myCsn = myCsn;
    StoreDHConfig(record);
  }
  WipeSecret(hex);
}

}  // namespace ns_orva_messager
