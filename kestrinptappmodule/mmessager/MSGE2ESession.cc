#include "kestrinptappmodule/mmessager/MSGE2ESession.h"

#include <cstring>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {
namespace {

int64_t Seconds(Jvt::Time t) { return static_cast<int64_t>(t.ToTimeT()); }

}  // namespace

void WipeSecret(Jvt::CStringA& secret) {
  std::string& bytes = secret.str();
  if (!bytes.empty()) {
    // One memset (an opened message is kilobytes); the barrier keeps the compiler from
    // dropping it as a store to memory about to be freed.
    std::memset(bytes.data(), 0, bytes.size());
    asm volatile("" : : "r"(bytes.data()) : "memory");
  }
  secret.Empty();
}

// --- E2ESessionKey ---

void E2ESessionKey::Init(const Jvt::CStringW& ownerId, const Jvt::CStringA& keyBytes,
                         const Jvt::CStringW& thread) {
  owner = ownerId;
  key = keyBytes;
  threadID = thread;
}

bool E2ESessionKey::IsValid() const {
  return !threadID.IsEmpty() && !owner.IsEmpty() && !key.IsEmpty() && !createTime.is_null();
}

bool E2ESessionKey::IsFresh(Jvt::Time time, int64_t minutes) const {
  return IsValid() && (Seconds(time) - Seconds(createTime)) / 60 < minutes;
}

orva_data::E2ESessionKey_s E2ESessionKey::ToRecord() const {
  orva_data::E2ESessionKey_s r;
  r.sessionId = sessionID;
  r.threadId = threadID;
  r.ownerJid = owner;
  r.key = key;
  r.createTime = Seconds(createTime);
  r.value1 = isMine;
  r.text1 = creatorJID;
  r.text2 = creatorCSN;
  r.value2 = bound;
  r.value3 = ckDecoded;
  return r;
}

E2ESessionKey E2ESessionKey::FromRecord(const orva_data::E2ESessionKey_s& r) {
  E2ESessionKey k;
  k.sessionID = r.sessionId;
  k.threadID = r.threadId;
  k.owner = r.ownerJid;
  k.key = r.key;
  k.createTime = Jvt::Time::FromTimeT(static_cast<time_t>(r.createTime));
  k.isMine = r.value1;
  k.creatorJID = r.text1;
  k.creatorCSN = r.text2;
  k.bound = r.value2;
  k.ckDecoded = r.value3;
  return k;
}

// --- the tie-break ---

int E2EKeyTieBreak(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& candidate,
                   const Jvt::CStringA& current) {
  if (crypto == nullptr) return 0;
  if (candidate.IsEmpty()) return 1;
  if (current.IsEmpty()) return 0;
  auto twice = [crypto](const Jvt::CStringA& bytes) {
    Jvt::CStringA once, again;
    crypto->DigestText(bytes, &once);
    crypto->DigestText(once, &again);
    return again;
  };
  const Jvt::CStringA a = twice(candidate);
  const Jvt::CStringA b = twice(current);
  return std::strncmp(a.GetString(), b.GetString(), 32) < 0 ? 1 : 0;
}

// --- CMSGE2ESessionInfo ---

namespace {

// Whether `key` takes a key slot: 1 the slot is empty, 2 another thread and strictly newer, 3
// the same thread and the tie-break prefers it; 0 the held key stays.
int ReplaceRule(Jvt::IOrvaCryptoUtil* crypto, const E2ESessionKey& held, const E2ESessionKey& key) {
  if (!held.IsValid()) return 1;
  if (held.threadID != key.threadID) return held.createTime.ToTimeT() < key.createTime.ToTimeT() ? 2 : 0;
  return E2EKeyTieBreak(crypto, key.key, held.key) == 1 ? 3 : 0;
}

}  // namespace

CMSGE2ESessionInfo::CMSGE2ESessionInfo(const Jvt::CStringW& sessionId) : sessionID(sessionId) {
  isGroup = sessionId.Find(L"@conference.") >= 0 ? 1 : 0;
}

int CMSGE2ESessionInfo::AddNewKey(Jvt::IOrvaCryptoUtil* crypto, const E2ESessionKey& key) {
  if (!key.IsValid()) {
    JVT_LOG(1) << "[CMSGE2ESessionInfo::AddNewKey] key isValid" << " thread:" << key.threadID
               << " session:" << sessionID << "   Owner:" << key.owner;
    return 0;
  }
  auto thread = keysByThread.find(key.threadID);
  if (thread == keysByThread.end()) {
    keysByThread[key.threadID].emplace(key.owner, key);
  } else {
    if (thread->second.count(key.owner) != 0) {
      JVT_LOG(1) << "[CMSGE2ESessionInfo::AddNewKey] key is duplicated.";
      return 0;
    }
    thread->second.emplace(key.owner, key);
  }
  state = kStateReady;

  static const char* const kCurrentTexts[] = {"", " create session key, now owner is:",
                                               " Thread ID changed,user newer key, now owner is:",
                                               " Changed key, now owner is:"};
  if (const int rule = ReplaceRule(crypto, currentKey, key)) {
    currentKey = key;
    JVT_LOG(1) << "[CMSGE2ESessionInfo::AddNewKey] session:" << sessionID << kCurrentTexts[rule] << key.owner;
  }

  if (key.isMine != 0 && !key.creatorCSN.IsEmpty()) {
    myV2Key = key;
    JVT_LOG(1) << "[CMSGE2ESessionInfo::AddNewKey] key-id:" << key.threadID << " Changed My V2 key";
  }
  E2Ev3_UpdateShareKey(crypto, key);
  return 1;
}

int CMSGE2ESessionInfo::FindKey(const Jvt::CStringW& threadId, const Jvt::CStringW& ownerId,
                                E2ESessionKey& out) const {
  if (threadId.IsEmpty()) return 0;
  if (currentKey.owner == ownerId && currentKey.threadID == threadId) {
    out = currentKey;
    return out.IsValid() ? 1 : 0;
  }
  auto thread = keysByThread.find(threadId);
  if (thread == keysByThread.end()) return 0;
  if (!ownerId.IsEmpty()) {
    auto own = thread->second.find(ownerId);
    if (own != thread->second.end()) {
      out = own->second;
      return out.IsValid() ? 1 : 0;
    }
  }
  // A thread has one key; a copy held under another owner stands in for it.
  if (thread->second.empty()) return 0;
  out = thread->second.begin()->second;
  if (!ownerId.IsEmpty()) out.owner = ownerId;
  return out.IsValid() ? 1 : 0;
}

int CMSGE2ESessionInfo::MarkKeyBound(const Jvt::CStringW& threadId) {
  if (threadId.IsEmpty()) return 0;
  if (currentKey.threadID == threadId) currentKey.bound = 1;
  // The thread's own copy too: a retry finds the key there and must see it bound.
  auto thread = keysByThread.find(threadId);
  const bool held = thread != keysByThread.end() && !thread->second.empty();
  if (held) thread->second.begin()->second.bound = 1;
  if (myV2Key.threadID == threadId) {
    myV2Key.bound = 1;
    return 1;
  }
  return held ? 1 : 0;
}

void CMSGE2ESessionInfo::MarkKeyCKDecoded(const Jvt::CStringW& threadId, Jvt::IOrvaCryptoUtil* crypto) {
  if (threadId.IsEmpty()) return;
  auto thread = keysByThread.find(threadId);
  if (thread == keysByThread.end() || thread->second.empty()) return;
  E2ESessionKey& first = thread->second.begin()->second;
  first.ckDecoded = 1;
  E2Ev3_UpdateShareKey(crypto, first);
}

int CMSGE2ESessionInfo::E2Ev3_isDecodeMessageSucceed(const Jvt::CStringW& threadId) const {
  auto thread = keysByThread.find(threadId);
  if (thread == keysByThread.end() || thread->second.empty()) return 0;
  if (thread->second.begin()->second.ckDecoded == 0) return 0;
  JVT_LOG(1) << "CMSGE2ESessionInfo::E2Ev3_isDecodeMessageSucceed kid:" << threadId;
  return 1;
}

void CMSGE2ESessionInfo::E2Ev3_UpdateShareKey(Jvt::IOrvaCryptoUtil* crypto, const E2ESessionKey& key) {
  if (key.ckDecoded == 0) {
    JVT_LOG(1) << "[CMSGE2ESessionInfo::E2Ev3_UpdateShareKey] kid:" << key.threadID
               << " encode message failed now.";
    return;
  }
  if (const int rule = ReplaceRule(crypto, shareKey, key)) {
    shareKey = key;
    JVT_LOG(1) << "[CMSGE2ESessionInfo::E2Ev3_UpdateShareKey] session:" << sessionID
               << (rule == 1 ? " create shareKey owner is:" : " update shareKey owner is:") << key.owner;
  }
}

int CMSGE2ESessionInfo::E2Ev3_hasValidShareKey() {
  if (!shareKey.IsValid()) return 0;
  const int64_t now = Jvt::Time::MM_Now().ToInternalValue() / 1000 / 1000;
  const int64_t created = shareKey.createTime.ToInternalValue() / 1000 / 1000;
  const int64_t delta = now - created;
  JVT_LOG(1) << "CMSGE2ESessionInfo::E2Ev3_hasValidShareKey" << "  ckDuration:" << ckDuration
             << "  delta:" << static_cast<long long>(delta) << "  serverTime:" << static_cast<long long>(now)
             << "  shareKeyCreateTime:" << static_cast<long long>(created) << "  owner:" << shareKey.owner
             << "  kid:" << shareKey.threadID;
  if (delta >= 0 && delta < static_cast<int64_t>(ckDuration) * 60) return 1;
  JVT_LOG(1) << "CMSGE2ESessionInfo::E2Ev3_hasValidShareKey hasn't valid share key now.";
  shareKey = E2ESessionKey();
  return 0;
}

void CMSGE2ESessionInfo::E2Ev3_setCKDuration(int minutes) {
  ckDuration = minutes;
  JVT_LOG(1) << "[CMSGE2ESessionInfo::E2Ev3_setCKDuration] ckDuration:" << minutes;
}

const E2ESessionKey& CMSGE2ESessionInfo::GetKeyForV2Encode(int allowShareKey) const {
  if (!myV2Key.IsValid() && allowShareKey != 0 && shareKey.IsValid()) {
    JVT_LOG(1) << "[CMSGE2ESessionInfo::GetKeyForV2Encode] To get share key for session:" << sessionID
               << " owner:" << shareKey.owner << "  createTime:"
               << static_cast<long long>(shareKey.createTime.ToTimeT()) << "   kid:" << shareKey.threadID;
    return shareKey;
  }
  return myV2Key;
}

int CMSGE2ESessionInfo::ResetKeys() {
  myV2Key = E2ESessionKey();
  shareKey = E2ESessionKey();
  if (!currentKey.IsValid()) return 0;
  currentKey = E2ESessionKey();
  state = kStateNone;
  return 1;
}

void CMSGE2ESessionInfo::SetPendingInvitation(const Jvt::CStringW& threadId, int flag) {
  pendingThread = threadId;
  invitationPending = flag;
}

// --- SessionContainer ---

SessionContainer::~SessionContainer() { Clear(); }

CMSGE2ESessionInfo* SessionContainer::QuerySessionWithSID(const Jvt::CStringW& sessionId, int create) {
  if (sessionId.IsEmpty()) return nullptr;
  auto it = sessions_.find(sessionId);
  if (it != sessions_.end()) return it->second;
  if (create == 0) {
    JVT_LOG(1) << "[SessionContainer::QuerySessionWithSID] sessionID:" << sessionId << " cannot be found.";
    return nullptr;
  }
  auto* session = new CMSGE2ESessionInfo(sessionId);
  sessions_.emplace(sessionId, session);
  return session;
}

void SessionContainer::Clear() {
  for (auto& [id, session] : sessions_) delete session;
  sessions_.clear();
}

// --- the certificate store ---

void E2ECertInfo::Clear() {
  WipeSecret(privatePem);
  WipeSecret(pemPassword);
  publicCert.Empty();
  csn.Empty();
  certTime = 0;
}

void CMSGE2ECertStore::InitUserCert(const Jvt::CStringA& privatePem, const Jvt::CStringA& pemPassword,
                                    const Jvt::CStringW& publicCert, int64_t certTime,
                                    const Jvt::CStringW& csn) {
  JVT_LOG(1) << "[CMSGE2ECertStore::InitUserCert] CSN:" << csn;
  E2ECertInfo& target = csn.IsEmpty() ? pending : current;
  target.privatePem = privatePem;
  target.pemPassword = pemPassword;
  target.publicCert = publicCert;
  target.csn = csn;
  // A certificate without serial number is dated by its load, whatever time was stored.
  target.certTime = csn.IsEmpty() ? Seconds(Jvt::Time::Now()) : certTime;
}

void CMSGE2ECertStore::ResetFor(const Jvt::CStringW& device) {
  current.Clear();
  pending.Clear();
  signRequestID.Empty();
  regRequestID.Empty();
  lastRegFailureTime = Jvt::Time();
  signFailCount = 0;
  regFailTime = Jvt::Time();
  regFailCount = 0;
  deviceID = device;
}

int CMSGE2ECertStore::IsReady() const {
  return !current.privatePem.IsEmpty() && !current.publicCert.IsEmpty() && !current.csn.IsEmpty() ? 1 : 0;
}

void CMSGE2ECertStore::OnSignResult(const Jvt::CStringA& signedCert, int success) {
  signRequestID.Empty();
  if (success != 0) {
    pending.publicCert = Jvt::UTF8ToWide(signedCert.view());
    pending.certTime = Seconds(Jvt::Time::MM_Now());
    signFailCount = 0;
  } else {
    lastRegFailureTime = Jvt::Time::Now();
    ++signFailCount;
  }
}

int CMSGE2ECertStore::IsMyRequest(const Jvt::CStringW& requestId, int kind) const {
  const Jvt::CStringW* mine = kind == 0 ? &signRequestID : kind == 1 ? &regRequestID : nullptr;
  return mine != nullptr && !mine->IsEmpty() && *mine == requestId ? 1 : 0;
}

void CMSGE2ECertStore::OnRegResult(const Jvt::CStringW& serialNumber, int success) {
  regRequestID.Empty();
  if (success != 0) {
    pending.csn = serialNumber;
    current = pending;
    pending.Clear();
    regFailCount = 0;
  } else {
    regFailTime = Jvt::Time::Now();
    ++regFailCount;
  }
}

}  // namespace ns_orva_messager
