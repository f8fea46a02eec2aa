// The plain state of end-to-end encryption: session keys, the keys each chat session holds
// (which one is current, which one this device made for the certificate protocol, the
// time-limited share key), the container of those sessions and this device's certificate
// store. Nothing here touches the network or the database; the only service used is the crypto
// utility's digest, for the tie-break that lets two devices settle on one key of a thread
// without talking.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace Jvt {
class IOrvaCryptoUtil;
}
namespace orva_data {
struct E2ESessionKey_s;
}

namespace ns_orva_messager {

// Overwrites a secret's bytes, then empties the text.
void WipeSecret(Jvt::CStringA& secret);

// One session key; copied by value everywhere.
struct E2ESessionKey {
  Jvt::CStringW threadID;   // the key id; keys made here are "qc_" + a GUID text
  Jvt::CStringW sessionID;
  Jvt::CStringW owner;      // client id of the device that created the key
  Jvt::CStringA key;        // 32 raw bytes when valid
  Jvt::Time createTime;
  int isMine = 0;
  Jvt::CStringW creatorJID;  // V2 keys only
  Jvt::CStringW creatorCSN;  // V2 keys only
  int bound = 0;
  int ckDecoded = 0;

  // Fills owner, key bytes and thread id of an empty record.
  void Init(const Jvt::CStringW& ownerId, const Jvt::CStringA& keyBytes, const Jvt::CStringW& thread);
  bool IsValid() const;
  // Valid and younger than `minutes` whole minutes at `time`.
  bool IsFresh(Jvt::Time time, int64_t minutes) const;

  // The database's row form, field by field (create time in seconds since 1970).
  orva_data::E2ESessionKey_s ToRecord() const;
  static E2ESessionKey FromRecord(const orva_data::E2ESessionKey_s& record);
};

// 1 when `candidate` replaces `current` as the key of one thread: the lower double digest over
// its first 32 characters wins, so every device picks the same key whatever the arrival order.
int E2EKeyTieBreak(Jvt::IOrvaCryptoUtil* crypto, const Jvt::CStringA& candidate,
                   const Jvt::CStringA& current);

class CMSGE2ESessionInfo {
 public:
  // 0 none, 1 key requested, 2 failed, 3 key ready.
  enum { kStateNone = 0, kStateRequested = 1, kStateFailed = 2, kStateReady = 3 };

  explicit CMSGE2ESessionInfo(const Jvt::CStringW& sessionId);

  // 1 added, 0 refused (invalid or duplicate (thread, owner)).
  int AddNewKey(Jvt::IOrvaCryptoUtil* crypto, const E2ESessionKey& key);
  // 1 when a valid key was copied out.
  int FindKey(const Jvt::CStringW& threadId, const Jvt::CStringW& ownerId, E2ESessionKey& out) const;
  int MarkKeyBound(const Jvt::CStringW& threadId);
  void MarkKeyCKDecoded(const Jvt::CStringW& threadId, Jvt::IOrvaCryptoUtil* crypto);
  int E2Ev3_isDecodeMessageSucceed(const Jvt::CStringW& threadId) const;
  void E2Ev3_UpdateShareKey(Jvt::IOrvaCryptoUtil* crypto, const E2ESessionKey& key);
  // Checked on the server clock; a key past its lifetime or dated ahead of the server is dropped.
  int E2Ev3_hasValidShareKey();
  void E2Ev3_setCKDuration(int minutes);
  const E2ESessionKey& GetKeyForV2Encode(int allowShareKey) const;
  int ResetKeys();
  void SetPendingInvitation(const Jvt::CStringW& threadId, int flag);

  Jvt::CStringW sessionID;
  int state = kStateNone;
  E2ESessionKey currentKey;
  E2ESessionKey myV2Key;
  E2ESessionKey shareKey;
  // thread id -> (owner -> key); the first key of a thread is its lowest owner.
  std::map<Jvt::CStringW, std::map<Jvt::CStringW, E2ESessionKey>> keysByThread;
  int isGroup = 0;
  Jvt::CStringW pendingThread;
  int invitationPending = 0;
  int ckDuration = 0;
};

// Owns one session object per session id.
class SessionContainer {
 public:
  SessionContainer() = default;
  ~SessionContainer();
  SessionContainer(const SessionContainer&) = delete;
  SessionContainer& operator=(const SessionContainer&) = delete;

  // Null for an empty id, or for an unknown one when `create` is 0. Valid until Clear.
  CMSGE2ESessionInfo* QuerySessionWithSID(const Jvt::CStringW& sessionId, int create);
  void Clear();
  size_t size() const { return sessions_.size(); }

 private:
  std::map<Jvt::CStringW, CMSGE2ESessionInfo*> sessions_;
};

// One certificate of this device.
struct E2ECertInfo {
  Jvt::CStringA privatePem;
  Jvt::CStringA pemPassword;
  Jvt::CStringW publicCert;
  int64_t certTime = 0;  // seconds
  Jvt::CStringW csn;

  void Clear();
};

class CMSGE2ECertStore {
 public:
  void InitUserCert(const Jvt::CStringA& privatePem, const Jvt::CStringA& pemPassword,
                    const Jvt::CStringW& publicCert, int64_t certTime, const Jvt::CStringW& csn);
  void ResetFor(const Jvt::CStringW& device);
  int IsReady() const;
  void OnSignResult(const Jvt::CStringA& signedCert, int success);
  // Kind 0 the signing request, 1 the registration request; an empty id never matches.
  int IsMyRequest(const Jvt::CStringW& requestId, int kind) const;
  void OnRegResult(const Jvt::CStringW& serialNumber, int success);

  E2ECertInfo current;
  E2ECertInfo pending;
  Jvt::CStringW deviceID;
  std::list<Jvt::CStringA> rootCerts;
  Jvt::CStringW signRequestID;
  Jvt::Time lastRegFailureTime;
  int64_t signFailCount = 0;
  Jvt::CStringW regRequestID;
  Jvt::Time regFailTime;
  int64_t regFailCount = 0;
};

}  // namespace ns_orva_messager
