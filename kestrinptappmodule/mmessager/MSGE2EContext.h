// The messenger's end-to-end encryption engine. The messenger embeds one context, wires it to
// the host's crypto utility and its own E2E sink once, resets it for every signed-in user and
// drives it from its heart-beat. The context keeps the per-session keys, my certificate, the
// DH values of peer certificates and the peer device list, and it is the data protector under
// which the messenger database stores every secret: AES-256-SIV under a per-user key file of
// the host library's data folder (never the user's JID, which anyone can know).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MME2EDataProtector.h"
#include "kestrinptappmodule/mmessager/MMMessengerE2EContextOps.h"
#include "kestrinptappmodule/mmessager/MSGE2EActions.h"
#include "kestrinptappmodule/mmessager/MSGDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MSGDeviceListRecords.h"
#include "kestrinptappmodule/mmessager/MSGE2ESession.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace Jvt {
class IOrvaCryptoUtil;
struct CipheredMessageContext;
}

namespace KV_webservice {
class XMS_RegMyCert;
class XMS_BindCertsWithKey;
class XMS_QueryKeyCipher;
}  // namespace KV_webservice

namespace tqn_xmpp {
struct XmppMessageData;
}

namespace ns_orva_messager {

class COrvaMessage;
class IMessengerE2ESink;

// An action handed to the messenger for sending, until the chat server confirms it.
struct SentE2EAction {
  Jvt::CStringW target;
  tqn_xmpp::MessageBodyData body;
  unsigned int failedCount = 0;
};

enum { MyE2EState_NotReady = 0, MyE2EState_Ready = 1 };

class CMSGE2EContext : public IE2EDataProtector, public IMSGDeviceListObserver, public IMessengerE2EContextOps {
 public:
  // The protector's key file in the host library's data folder: the 32-byte key, then the
  // 16-byte IV.
  static constexpr const char kProtectKeyFile[] = "e2e_protect.key";
  static constexpr size_t kProtectKeyFileBytes = 48;

  CMSGE2EContext();
  virtual ~CMSGE2EContext();
  CMSGE2EContext(const CMSGE2EContext&) = delete;
  CMSGE2EContext& operator=(const CMSGE2EContext&) = delete;

  // --- the messenger's set-up (once) ---
  void InitWith(Jvt::IOrvaCryptoUtil* cryptoUtil, IMessengerE2ESink* e2eSink);
  // Hands the device list manager this context, the buddy container, the E2E database and the
  // request runner the sink gives.
  void BindDeviceListMgr();
  // The service's root certificates (PEM), from the messenger's set-up.
  void InitRootCerts(const std::list<Jvt::CStringA>& roots);

  // --- life of one user ---
  int GetMyState() override;
  int ResetFor(const Jvt::CStringW& user, const Jvt::CStringW& resource, const Jvt::CStringW& randomId,
               const Jvt::CStringW& clientId, const Jvt::CStringW& deviceId, unsigned int autologoffInMinutes);
  int InitUserCertStore();
  void LoadedCachedKeys(const std::vector<E2ESessionKey>& keys);
  int CreateKeyForSession(const Jvt::CStringW& sessionId, int notifyPeer, const Jvt::CStringW& threadId,
                          int forV2);
  int EnsureV2KeyForSession(const Jvt::CStringW& sessionId, int& created);
  CMSGE2ESessionInfo* UpdateSessionState(int state, CMSGE2ESessionInfo* session, int error);
  void UpdateLastActivityTime(Jvt::Time time) override;
  bool NeedSignOffNow(Jvt::Time now);
  void HeartBeat();
  int FindDHConfig(const Jvt::CStringW& peerId, const Jvt::CStringW& peerJid, DHConfigRecord& record);
  int64_t CertQueryWindowMinutes();
  // Caches a DH value and stores it in the database (the V2 steps that computed one call it).
  void StoreDHConfig(const DHConfigRecord& record);

  // --- IE2EDataProtector: hex text of AES-256-SIV; either mode is deterministic ---
  int Protect(const Jvt::CStringA& plain, Jvt::CStringW& out, int mode) override;
  int Unprotect(const Jvt::CStringW& text, Jvt::CStringA& out, int mode) override;

  // --- IMSGDeviceListObserver ---
  void DL_OnQueryResponse(ICertQueryRequest* query) override;

  // --- V2: peer certificates ---
  // 1 with `cert` filled, or with `pending` 1 when the memo waits for the service's answer;
  // else 0. Callers set `pending` to 0 first.
  int QueryCert(const Jvt::CStringW& jid, const Jvt::CStringW& csn, const CertQueryMemo& memo, Jvt::CStringA& cert,
                int& pending);

  // --- V2: my certificate's registration and the device checks ---
  // A fresh key pair whose request goes to the messenger for signing (the key waits in
  // `pending`); 1 when the request was handed over.
  int RequestCertSigning();
  // Signs, registers or renews my certificate when it is due and nothing is outstanding.
  void CheckMyCertificate();
  // 1 when the registration of the pending certificate was emitted.
  int RegCert() override;
  void OnRegCertRequestDone(KV_webservice::XMS_RegMyCert* reply);
  int E2Ev2_XMSSecretReady();
  // 0, 1 when a batch could not be queried, 3 out of memory, 5 for no buddies.
  int E2Ev2_CheckReceiverList(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies,
                              int force) override;
  // My own devices, asked of the service.
  int CheckOwnDevices();
  // 0 when the JID has a device in local data, 1 otherwise, 3 out of memory, 5 empty JID.
  int E2Ev2_CheckIfPeerHasActiveDevice(const Jvt::CStringW& jid);

  // --- V2: ciphered-key queries (the handler takes the reply over) ---
  // 37 when sent, throttled or parked; 1 the emit failed; 3 no sink, runner or memory.
  int E2Ev2_QueryCipheredKey(const Jvt::CStringW& sessionId, const Jvt::CStringA& keyId);
  void OnQueryKeyCipherRequestDone(KV_webservice::XMS_QueryKeyCipher* reply);
  // hex(part 2) ":" hex(part 3) into its two byte strings; 1 when both convert.
  static int Imp_ReadCipheredKey(const Jvt::CStringA& text, Jvt::IOrvaCryptoUtil* cryptoUtil, Jvt::CStringA& part3,
                                 Jvt::CStringA& part2);

  // --- V2: binding session keys to the session's certificates ---
  // 0 the last request was emitted, 1 device lists not known locally or the last request not
  // emitted, 3 out of memory.
  int E2Ev2_DoBindCipheredKey(const E2ESessionKey& key, const Jvt::CStringW& sessionId,
                              const std::set<Jvt::CStringW>& buddies);
  void OnBindCertsToKeyRequestDone(KV_webservice::XMS_BindCertsWithKey* reply);
  // A key of mine not bound and not being bound is bound to the session's members: 0 nothing to
  // do, 3 no sink, else the binding's result.
  int E2Ev2_BindKeyIfNeeded(const E2ESessionKey& key, const Jvt::CStringW& sessionId);
  int E2Ev2_RetryBindKey(const Jvt::CStringW& sessionId, const Jvt::CStringW& keyId);
  int E2Ev2_CheckKeyBindingForBuddies(const std::set<Jvt::CStringW>& buddies, const Jvt::CStringW& sessionId) override;
  int E2Ev2_CheckKeyForSession(const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& buddies) override;
  // Sends again every kept bind whose wait (60 s times its failures) is over; from HeartBeat.
  void ResendPendingBinds();

  // --- V2: the key request and key response actions ---
  // 1 when the messenger took the action.
  int E2Ev2_DoAction(const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body);
  int E2Ev2_ActionHandler(const E2Ev2Action& action, const Jvt::CStringW& sessionId);
  int E2Ev2_ActionHandler_KeyRequest(const E2Ev2Action& action, const Jvt::CStringW& sessionId);
  int E2Ev2_ActionHandler_KeyResponse(const E2Ev2Action& action, const Jvt::CStringW& sessionId);

  // --- V2: coding of messages, files and previews (results of MSGE2ECoding.h) ---
  int E2Ev2_PrepareCMContextForSession(const Jvt::CStringW& sessionId, Jvt::CipheredMessageContext& cm);
  int E2Ev2_EncodeFileMessage(const Jvt::CStringW& sessionId, Jvt::CStringA& outFileKey,
                              const Jvt::CStringW& fileIntegrationData, tqn_xmpp::MessageBodyData& outBody);
  static int E2Ev2_EncodeImagePreview(Jvt::IOrvaCryptoUtil* cryptoUtil, const Jvt::CStringA& ivText,
                                      Jvt::CStringA& outHex, const Jvt::CStringA& preview,
                                      const Jvt::CStringA& fileKey);
  int E2Ev2_PrepareCMContextDuringDecode(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid,
                                         const Jvt::CStringW& sessionId, int localOnly,
                                         Jvt::CipheredMessageContext& cm);
  int E2Ev2_DecodeMessage(const tqn_xmpp::MessageBodyData& body, const Jvt::CStringW& senderJid,
                          const Jvt::CStringW& sessionId, Jvt::CStringW& outText, int localOnly) override;
  int E2Ev2_DecodeFileMessage(const Jvt::CStringW& senderJid, const Jvt::CStringW& sessionId,
                              const tqn_xmpp::MessageBodyData& body, Jvt::CStringA& outFileKey,
                              Jvt::CStringW& outFileIntegration, int localOnly) override;
  static int E2Ev2_DecodeImagePreview(Jvt::IOrvaCryptoUtil* cryptoUtil, const Jvt::CStringA& hexText,
                                      const Jvt::CStringA& fileKey, const Jvt::CStringA& ivText,
                                      Jvt::CStringA& outPreview);
  // The same under this context's crypto utility.
  int E2Ev2_DecodeImagePreview(const Jvt::CStringA& hexText, const Jvt::CStringA& fileKey, const Jvt::CStringA& ivText,
                               Jvt::CStringA& outPreview) override {
    return E2Ev2_DecodeImagePreview(crypto, hexText, fileKey, ivText, outPreview);
  }
  // 1 when the session (made when missing) holds a key with that id.
  int E2Ev2_FindKeyOf(const Jvt::CStringW& sessionId, const Jvt::CStringA& keyId, E2ESessionKey& out);

  // --- version-1 actions: composing, sending, confirmation ---
  E2EActionStanza ComposeStanza(const E2ETriple& sender, const E2ETriple& receiver, const Jvt::CStringW& session,
                                const Jvt::CStringW& conversation);
  // Addressed back to the received action's sender; in a one-to-one session named after that
  // sender, my JID becomes the session.
  E2EActionStanza ComposeReply(const E2EActionStanza& received, const Jvt::CStringW& myJid);
  static int IsValid(const E2EActionStanza& stanza) { return IsValidE2EAction(stanza); }
  // To the receiver JID, else to the session; kept in `sentActions` until confirmed.
  int SendAction(const E2EActionStanza& stanza);
  // The messenger's send confirmation (or failure) of an action; 0 for an unknown id.
  int ActionSent(Jvt::CStringA& outV2KeyId, const Jvt::CStringW& messageId, int success);
  // When the chat connection comes up: every unconfirmed action again under a new id.
  void ResendPendingActions();
  int ComposeInvitation(const Jvt::CStringW& sessionId, tqn_xmpp::MessageBodyData& outBody,
                        const Jvt::CStringW& threadId);
  int RequestKeyForMessage(COrvaMessage* message) override;
  int AckMessage(COrvaMessage* message) override;

  // --- message coding (results: 0, 1, 5, 31, 33, 37) ---
  int EncodeMessage(tqn_xmpp::MessageBodyData& outBody, const Jvt::CStringW& sessionId, const Jvt::CStringW& text);
  int DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                    const tqn_xmpp::MessageBodyData& body) override;
  // The V2 coding steps the V1 ones call first (the decoders take the sender from the message).
  int E2Ev2_EncodeMessage(tqn_xmpp::MessageBodyData& outBody, const Jvt::CStringW& sessionId,
                          const Jvt::CStringW& text);
  int E2Ev2_DecodeMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                          const tqn_xmpp::MessageBodyData& body);
  int E2Ev2_DecodeFileMessage(Jvt::CStringW& outText, COrvaMessage* message, const Jvt::CStringW& sessionId,
                              const tqn_xmpp::MessageBodyData& body);

  // --- received version-1 actions ---
  int E2E_ActionHandler(const tqn_xmpp::XmppMessageData* message, const Jvt::CStringW& v2Arg,
                        int fromMyOtherDevice) override;
  int E2E_ActionHandler_Init(const E2EActionStanza& stanza);
  int E2E_ActionHandler_Invitation(const E2EActionStanza& stanza);
  int E2E_ActionHandler_KeyRequest(const E2EActionStanza& stanza);
  int E2E_ActionHandler_KeyResponse(const E2EActionStanza& stanza);
  int E2E_ActionHandler_Cancel(const E2EActionStanza& stanza);
  int E2E_ActionHandler_AckDHConfig(const E2EActionStanza& stanza);
  int E2E_ActionHandler_IntroduceNewKey(const E2EActionStanza& stanza);
  // 0 done, 3 the exchange failed, 6 no valid key or no crypto utility.
  int EncodeKeyForPeer(const Jvt::CStringA& peerCert, const E2ESessionKey& key, const E2ETriple& peer,
                       E2EKeyInfo& out);

  CMSGE2ECertStore& E2ECertStore() override { return certStore; }
  CMSGDeviceListMgr* E2EDeviceListMgr() override { return &deviceListMgr; }

  // Members in their order.
  int certStoreMode = 1;
  Jvt::IOrvaCryptoUtil* crypto = nullptr;
  IMessengerE2ESink* sink = nullptr;
  unsigned int autologoffMinutes = 0;
  Jvt::Time lastActivityTime;
  Jvt::CStringW myJID;
  Jvt::CStringW myResource;
  Jvt::CStringW myClientID;
  Jvt::CStringA protectKey;
  Jvt::CStringA protectIV;
  CMSGE2ECertStore certStore;
  SessionContainer sessions;
  std::map<Jvt::CStringW, std::map<Jvt::CStringW, DHConfigRecord>> dhConfigCache;
  std::map<Jvt::CStringW, SentE2EAction> sentActions;
  CMSGDeviceListMgr deviceListMgr;
  std::map<Jvt::CStringW, BindTracker*> bindTrackers;
  std::list<BindTracker*> pendingBindTrackers;
  std::map<Jvt::CStringW, Jvt::CStringW> keyCipherQueries;
  std::map<Jvt::CStringW, std::list<CertQueryMemo>> certQueryMemos;
  std::map<Jvt::CStringA, Jvt::CStringW> pendingKeyQueries;
  std::map<Jvt::CStringA, int64_t> keyQueryStartTimes;
  int shareKeyEnabled = 0;
  // Key requests I sent and that are not yet answered or cancelled: session id as I know it ->
  // threads. A key response is taken only for one of them or for my pending invitation.
  std::map<Jvt::CStringW, std::set<Jvt::CStringW>> askedKeys;
  // V2 key requests I sent and that are not yet answered: key id -> the session I asked in. A V2
  // key response is taken only for one of them, from a member of that session.
  std::map<Jvt::CStringA, Jvt::CStringW> askedV2Keys;

 private:
  // The DH cache: a record needs its first three fields; a find with my CSN preset matches only
  // that CSN.
  void InsertDHConfig(const DHConfigRecord& record);
  int FindCachedDHConfig(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerId, DHConfigRecord& record) const;
  // The cached record itself (null when FindCachedDHConfig would answer 0 for a record whose
  // myCsn is `myCsn`): a copy of the record per bound copy cost a good part of binding it.
  // Valid until the cache changes.
  const DHConfigRecord* CachedDHConfig(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerId,
                                       const Jvt::CStringW& myCsn) const;
  // Keeps a DH value a ciphering has just computed (binary; nothing when empty) in the cache as
  // hex, for the pair of the peer's certificate and mine.
  void StoreComputedDHValue(const Jvt::CStringW& peerJid, const Jvt::CStringW& peerCsn, const Jvt::CStringW& myCsn,
                            const Jvt::CStringA& value);
  // Takes every request still in flight back from the runner and frees it with its tracker.
  void ReleaseRequests();
  void ClearProtectKey();
  // Every parked key query is sent once; those that cannot be are reported as failed.
  void ResendParkedKeyQueries();
  bool LoadProtectKey();
  E2ETriple MyTriple() const { return {myJID, myResource, myClientID}; }
  // A reply made a cancel with `error`, sent when valid; 0 when it could not be composed.
  int SendCancel(const E2EActionStanza& received, int error, const char* op);
  // The mended checks of a received key: asked for (or my invitation's answer, or a key I hold)
  // and from a member of the session.
  bool KeyResponseExpected(const E2EActionStanza& stanza, CMSGE2ESessionInfo* session, const Jvt::CStringW& owner);
  bool IsSessionMember(const Jvt::CStringW& sessionId, const Jvt::CStringW& jid);
  // The V2 key request of a reply that found no usable copy for me (type 21, to the session).
  int E2Ev2_AskKeyFromDevices(KV_webservice::XMS_QueryKeyCipher* reply, const Jvt::CStringW& sessionId);
  // The tail of a key query's reply: the messenger hears the outcome; a decoded copy is marked.
  void E2Ev2_KeyQueryTail(const Jvt::CStringA& keyId, int success, const Jvt::CStringW& sessionId,
                          const char* how);
  // A bind request of the key id is in flight or kept after a failure.
  bool HasBindTrackerFor(const Jvt::CStringA& keyId) const;
  // Emits a filled bind request with its tracker; false when the runner refused it (both freed).
  bool EmitBindRequest(KV_webservice::XMS_BindCertsWithKey* request, BindTracker* tracker,
                       const Jvt::CStringW& sessionId, Jvt::CStringW& lastId);
};

}  // namespace ns_orva_messager
