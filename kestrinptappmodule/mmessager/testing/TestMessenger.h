// The messenger for the messenger core's tests: the product's members (or a test's factory's),
// with the service-layer operations the core calls faked and recorded until the service layer
// builds them. A received message is stored through the real IM data; the end-to-end decoding
// answers what the test scripted; sign-on and the history channel answer scripted values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMSessionHelperInterfaces.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager::testing {

class TestMessenger : public COrvaMessenger {
 public:
  // The product's members unless a factory is given.
  explicit TestMessenger(COrvaMessengerMemberFactory* members = nullptr);
  ~TestMessenger() override;

  // Every faked operation in call order, by name.
  std::vector<std::string> calls;
  int count(const std::string& name) const;

  // Scripted answers.
  int32_t signOnResult = 0;
  // The product's own sign-on start instead of the scripted answer (tests over the server).
  bool realSignOn = false;
  int32_t decodeResult = 0;   // E2E_DecodeReceivedMessage
  int32_t decodeNeedWait = 0;
  // The messenger's own E2E receive hooks (decode, dequeue, the version-2 key answer) instead
  // of the scripted answers, still recorded.
  bool realE2EReceive = false;
  bool connectionGood = false;
  KV_webservice::IKVWebServiceRequestRunner* xmsChannel = nullptr;
  // What the wrapper's sign-on asks its messenger for (server, port, JID, token, presence), as
  // the application's settings and state will give it; the messenger's own answers while unset.
  std::optional<tqn_xmpp::XmppLoginInfo> xmppLogin;
  // The messenger's own buddy-group page handler, erase-time and presence-expiry steps and
  // account list instead of the recorded stand-ins (the roster and presence suites).
  bool realRoster = false;
  // What the account option restricting the buddy-group fetch answers.
  int32_t buddyGroupFetchRestricted = 0;
  int32_t IsBuddyGroupFetchRestricted() override { return buddyGroupFetchRestricted; }
  // The cached buddy-group versions the service layer answers.
  std::vector<tqn_xmpp::BuddyGroupVersion> cachedBuddyGroupVersions;

  // COrvaMessenger's faked service layer.
  int32_t StartSignOn(int32_t manual, int32_t* outFlag) override;
  bool IsConnectionGood() override;
  KV_webservice::IKVWebServiceRequestRunner* GetXMSRequestChannel() override;
  // Records the call, then the messenger's own insertion (unless refused).
  bool InsertMessageAndNotify(IOrvaMessage* message, int32_t& outSessionListChanged, int32_t value) override;
  // Set: the insertion is refused (the caller keeps the message).
  bool refuseInsert = false;
  int32_t E2E_DecodeReceivedMessage(IOrvaMessage* message, int32_t& outNeedWait) override;
  int32_t E2E_DequeNoKeyMessage(IOrvaMessage* message) override;
  int32_t GenerateMyNoteSession() override;
  int32_t StarFavoriteBuddies() override;
  void ApplyPendingRecentChatSettings() override;
  // The wrapper's news that the recent chats or the starred sessions arrived, recorded.
  void OnRecentChatReady() override;
  void OnStarSessionReady() override;
  void HandlePendingSyncGroupInfoList() override;
  // The web vCard requests, each with its items; every one goes out unless refused, or, with
  // realVCardRequests, is the messenger's own request to the web-service module.
  std::vector<std::vector<VCardFetchItem_s>> vcardRequests;
  bool refuseVCardRequest = false;
  bool realVCardRequests = false;
  bool MicroService_RetrieveVcardInfo(const std::vector<VCardFetchItem_s>& items) override {
    calls.push_back("MicroService_RetrieveVcardInfo");
    vcardRequests.push_back(items);
    if (realVCardRequests) return COrvaMessenger::MicroService_RetrieveVcardInfo(items);
    return !refuseVCardRequest;
  }
  // The account states and vCard results handed on, in order, as "account <jid> <status>" and
  // "result <jid> <status>" (the record's stamp after a "/" when it has one); both go on to the
  // messenger's own.
  std::vector<std::string> vcardEvents;
  void NotifyBuddyAccountStatus(const Jvt::CStringW& jid, int32_t status) override;
  void OnFetchVCardResult(const tqn_xmpp::VCardInfo_s& vcard, int32_t result) override;
  // The availability-alert list's load and clearing, and the alert fetch the heartbeat repeats:
  // recorded, and with realAlerts the messenger's own (the alert suites).
  bool realAlerts = false;
  void ClearAvailableAlertList() override;
  void SyncAvailableAlertBuddyList() override;
  // The buddy-group versions above; the page handler and the session star and recent-chat
  // settings recorded with their arguments ("SetSessionStar(jid,0)").
  int32_t GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) override;
  void OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items, const Jvt::CStringW& nextPageId, int32_t success, int32_t flag4) override;
  int32_t SetSessionStar(const Jvt::CStringW& sessionId, int32_t starFlag) override;
  bool SetRecentChat(const Jvt::CStringW& sessionId, int32_t addFlag) override;
  // The sign-on's answers (scripted above); the connection's progress recorded on its way to
  // the messenger's own handling.
  int32_t GetServer(Jvt::CStringW& outServer, int32_t& outPort) override;
  int32_t GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) override;
  tqn_xmpp::PresenceRecord& CalcPresence(tqn_xmpp::PresenceRecord& outPresence) override;
  // The login record's resource when it names one (another device of the same user), else the
  // messenger's own.
  Jvt::CStringW GetMyResource() override;
  void NotifyConnectStarting() override;
  int32_t OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) override;

  // The history requests the messenger sent (the sync helper's deletions among them), each
  // answered with a request id of its own; the send road's offline step of a received message.
  std::vector<HistoryRequest_s> historyRequests;
  // The product's own history request over the XMPP connection instead of the recorded one.
  bool realHistoryRequests = false;
  int32_t SendHistoryRequest(const HistoryRequest_s& request, Jvt::CStringW& outRequestId) override;
  void HandleSessionOfflineMessageStatus(IOrvaMessage* message) override;
  // The send road's service-layer steps: an upload or share recorded with its request's file
  // ("FS_UploadFile(path)", "DoShareFile(id)", "DoShareSticker(id)"); started unless refused,
  // each with the next request id "up-N" / "share-N". Local times shift by localTimeShift.
  bool refuseUpload = false;
  bool refuseShare = false;
  int64_t localTimeShift = 0;
  std::vector<SendMessageParam_s> uploads;
  int32_t FS_UploadFile(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) override;
  int32_t DoShareFile(IOrvaFile* file, const std::vector<Jvt::CStringW>& targetSessionIds,
                      Jvt::CStringW& outRequestId) override;
  int32_t DoShareSticker(const StickerItem_s& sticker, const Jvt::CStringW& targetSessionId,
                         Jvt::CStringW& outRequestId) override;
  int64_t LocalTimeNormalize(int64_t seconds) override { return seconds + localTimeShift; }
  // The service layer's checks are its own: the request goes straight to the send road; each
  // input is kept.
  std::vector<SendFileParam_s> sentInputs;
  int32_t SendMessage(const SendFileParam_s& input, SendMessageResult_s& output) override {
    calls.push_back("SendMessage");
    sentInputs.push_back(input);
    return static_cast<IMUCSink*>(this)->SendMessageInput(output, input);
  }
  // The preview test as the service layer gives it (a picture type with 1 to 61,440 preview
  // bytes); the key answer and the session's activation recorded with their arguments
  // ("E2Ev2_KeyResponsed(key,0,,1)", "NotifySessionAsActive(jid)").
  bool E2Ev2_ShouldGenImagePreview(const SendMessageRequest_s& request) override;
  // The end-to-end context's database is the messenger data's, as the service layer hands it.
  IMessengerE2EDBAPI* E2E_GetDBAPI() override;
  // How long my certificate lasts (minutes): the account's option, a day here.
  int32_t e2eCertLifetime = 24 * 60;
  // Set: the messenger's own answer, from the account's settings.
  bool realCertLifetime = false;
  int32_t E2E_GetCertLifetime() override {
    return realCertLifetime ? COrvaMessenger::E2E_GetCertLifetime() : e2eCertLifetime;
  }
  // The web sign-in's secret is there (the context is ready only with it).
  int32_t E2E_HasXMSSecret() override { return realXmsSecret ? COrvaMessenger::E2E_HasXMSSecret() : 1; }
  // Set: the secret is there only once the messenger received it.
  bool realXmsSecret = false;
  int32_t E2Ev2_KeyResponsed(const Jvt::CStringW& keyId, int32_t success, const Jvt::CStringW& sessionId,
                             int32_t noReceiver) override;
  int32_t NotifySessionAsActive(const Jvt::CStringW& sessionId) override;
  // The download road's service-layer steps: a file download recorded with its request's
  // storage id ("FS_DownloadFile(id)"), started unless refused, each with the next request id
  // "down-N" (N counts every started one); a cancel ("CancelRequest(id,reason)"), a decoded preview ("SaveDecodedPreview(n,continue)")
  // and the buddy vCards' preview check ("PreparePreviewDownload(id)") recorded. A finished
  // download by URL is a GIF download when its request id is in gifDownloads.
  bool refuseDownload = false;
  std::vector<DownloadFileParam_s> downloads;
  int downloadRequests = 0;
  std::set<Jvt::CStringW> gifDownloads;
  int32_t FS_DownloadFile(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) override;
  int32_t CancelRequest(const Jvt::CStringW& requestId, int32_t reason) override;
  void SaveDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message,
                          int32_t continueAutoDownload = 1) override;
  // Set: the recorded preview store runs the messenger's own as well.
  bool realPreviewStore = false;
  // Set: the recorded preview check runs the messenger's own as well.
  bool realPreviewDownload = false;
  void PreparePreviewDownload(IOrvaMessage* message) override;
  bool OnDownloadGIFFromGiphyByUrl(const Jvt::CStringW& requestId, int32_t result) override;
  // Set: uploads, downloads and cancels are recorded and then go the messenger's own way to the
  // module's file storage (their answer is the messenger's).
  bool realFileStorage = false;

  // The heartbeat's steps that other parts build, recorded; the scripted answers of the queue
  // timer test, the alert query and the end-to-end setting (slot 222).
  bool pendingGroupInfoDue = false;
  // The group-info queue runs for real (its timer test and step), still recorded.
  bool realGroupInfoQueue = false;
  int32_t alertQueryResult = 1;
  Jvt::CStringW alertQueryRequestId = L"alert-request";
  int32_t e2eSetting = 0;
  void SyncSavedSessionsTick(Jvt::Time now) override;
  void SyncBlockListTick(Jvt::Time now) override;
  void FetchMsgEraseTimeTick() override;
  void DeleteOutdatedHistoryTick() override;
  // The real deletion, each erase text and the answer recorded (not in `calls`).
  int32_t DeleteOutdatedHistory(const Jvt::CStringW& eraseTimeText) override;
  std::vector<std::pair<Jvt::CStringW, int32_t>> outdatedDeletions;
  void CheckWillExpirePresence() override;
  void ContactCacheTimerTick() override;
  void RecentChatsHeartbeat() override;
  void RunIMDataDeferredStore() override;
  int32_t MicroService_QueryAvailableAlert(Jvt::CStringW& outRequestId, const Jvt::CStringW& jid) override;
  bool IsPendingSyncGroupInfoDue() override;
  void UpdateMyAccountList() override;
  int32_t GetProfileOption10000000() override;
  // The received actions' slots go straight to the operations that apply them (the record's
  // offline flag; business partner for bpMark 2), unless realReceivedActions runs the
  // messenger's own hooks (their checks and sender rules).
  bool realReceivedActions = false;
  int32_t RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override {
    if (realReceivedActions) return COrvaMessenger::RevokeMessageRequetRcvd(sessionId, record);
    calls.push_back("RevokeMessageRequetRcvd");
    return OnRevokeMessageRequest(&record.revoke, record.offline, record.bpMark == 2 ? 1 : 0);
  }
  int32_t EditMessageRequetRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override {
    if (realReceivedActions) return COrvaMessenger::EditMessageRequetRcvd(sessionId, record);
    calls.push_back("EditMessageRequetRcvd");
    return OnEditMessageRequest(&record.edit);
  }
  int32_t OnAtMessageRequestReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override {
    if (realReceivedActions) return COrvaMessenger::OnAtMessageRequestReceived(sessionId, record);
    calls.push_back("OnAtMessageRequestReceived");
    return OnAtMessageRequest(record.at);
  }
  // Set: the operations the received actions hand to are recorded with their main argument
  // ("OnSubscriptionSync(kind)", "OnFileStatusSync(session,kind)", "OnLinkPreviewNotify(session)",
  // "OnLinkPreviewMeta", "OnRevokeMessageRequest(id,offline,bp)", "OnEditMessageRequest(id)",
  // "OnAtMessageRequest(session)") and answer actionHandlerResult instead of applying.
  bool recordActionHandlers = false;
  int32_t actionHandlerResult = 0;
  int32_t OnSubscriptionSync(const tqn_xmpp::SubscriptionSyncPart& action, Jvt::Time actionTime) override;
  int32_t OnFileStatusSync(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& fileStatus) override;
  int32_t OnLinkPreviewNotify(const Jvt::CStringW& sessionId, const Jvt::CStringW& previewJson) override;
  int32_t OnLinkPreviewNotify(const Jvt::CStringW& metaInfoJson) override;
  int32_t OnRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo* revoke, int32_t offline,
                                 int32_t businessPartner) override;
  int32_t OnEditMessageRequest(const tqn_xmpp::EditMessageInfo* edit) override;
  int32_t OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) override;
  // The time the last recorded subscription sync carried.
  Jvt::Time lastSubscriptionSyncTime;
  // Transfer progress as the heartbeat hands it on, recorded on its way to the messenger's own.
  void OnDownloadByUrlProgress(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) override;
  // The contact road's service-layer steps, recorded with their arguments:
  // "RecordOutgoingBuddyRequest(jid,name,email)", "RemovePendingBuddy(jid)",
  // "SetNewRequestFlag(word)" and "SendSubscriptionSyncAction(kind,jid,name,email)".
  void RecordOutgoingBuddyRequest(const Jvt::CStringW& jid, const PeerBuddyInfo_s& peer) override;
  void RemovePendingBuddy(const Jvt::CStringW& jid) override;
  int32_t SetNewRequestFlag(int32_t word) override;
  int32_t SendSubscriptionSyncAction(const SubscriptionSyncParam_s& param) override;
  // With this set, a subscription sync action goes to my other devices as the service layer
  // will send it (the wrapper's sync action to my JID, when connected), and one received is
  // applied at once (recorded "SubscriptionSyncActionRcvd(kind)"), as the service layer will
  // forward it.
  bool wireSubscriptionSync = false;
  int32_t SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;
};

}  // namespace ns_orva_messager::testing
