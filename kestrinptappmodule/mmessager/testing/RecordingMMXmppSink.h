// The messenger as the XMPP wrapper sees it (IOrvaMMXmppSink), recording every slot it is
// called on with its arguments. The sign-on's questions (slots 0-15), the token refresh (39),
// the meeting test (44) and the cluster-switch acceptance (112) answer what the test scripted.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager::testing {

class RecordingMMXmppSink final : public IOrvaMMXmppSink {
 public:
  // Every call as its name and its arguments joined by "|", in call order.
  std::vector<std::string> calls;
  int Count(const std::string& name) const;
  // The arguments of the last call of the slot ("" when none).
  std::string LastArgs(const std::string& name) const;
  // The calls of one slot's arguments, in order.
  std::vector<std::string> ArgsOf(const std::string& name) const;

  // Scripted answers.
  int32_t getServerOk = 1;
  Jvt::CStringW server = L"xmpp.test";
  int32_t port = 0;  // 0: GetServer leaves the caller's port
  int32_t tokenExpired = 0;
  int32_t jidTokenOk = 1;
  Jvt::CStringW jid = L"me@corp.test";
  Jvt::CStringW token = L"token-1";
  int64_t clientFeatures = 0;
  Jvt::CStringW resource = L"room";
  int64_t secondFeatures = 0;
  tqn_xmpp::PresenceRecord presence;
  Jvt::CStringW groups;
  Jvt::CStringW e2eText;
  std::vector<tqn_xmpp::BuddyGroupVersion> cachedVersions;
  Jvt::CStringW syncSessionId;
  int32_t syncMode = 0;
  Jvt::CStringW deviceId, deviceToken, deviceName, deviceText4, unusedText3;
  int32_t deviceValue = 0;
  uint8_t verifySsl = 0;
  std::string caPath;
  std::vector<Jvt::CStringW> fingerprints;
  uint8_t pinning = 0;
  int32_t meetingOn = 0;
  int32_t acceptClusterSwitch = 1;
  // The receive road's answers: the message made for a session (null without), what taking a
  // received or synced message answers (the function then owns it; without one the message is
  // not taken and answers 0), the base64 decoder, the folders (a session's: the data folder followed by
  // its id), whether a message is read on the server and whether an IQ answer is taken.
  std::function<IOrvaMessage*(const Jvt::CStringW& sessionId, int32_t createDetached)> makeMessage;
  std::function<int32_t(IOrvaMessage* message)> takeReceived;
  std::function<bool(const Jvt::CStringA& base64, Jvt::CStringA& outText)> base64Decode;
  Jvt::CStringW dataFolder;
  int32_t readOnServer = 0;
  bool iqHandled = false;

  // The roster side's answers: the JIDs IsKnownBuddy knows, the JIDs HandleOnlineBuddies
  // reports processed for a list (none without the function), what CheckBuddyGroupChanges and
  // OnOrvaBuddyGroupUpdated fill in.
  std::set<Jvt::CStringW> knownBuddies;
  std::function<std::vector<Jvt::CStringW>(const std::vector<tqn_xmpp::XmppPresenceItem>& items)> processOnline;
  int32_t fetchAll = 0;
  std::vector<Jvt::CStringW> groupIdsToFetch;
  int32_t updateNeedsFetch = 0;
  std::vector<Jvt::CStringW> updateGroupIds;
  std::vector<Jvt::CStringW> updateVersions;

  // What the certificate confirmation and the vCard slot were handed last.
  CertSummaryInfo lastCert;
  tqn_xmpp::VCardInfo_s lastVCard;

  int32_t GetServer(Jvt::CStringW& outServer, int32_t& outPort) override;                                         // 0
  int32_t IsXmppTokenExpired() override;                                                                          // 1
  int32_t GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) override;                            // 2
  int64_t GetClientFeatures() override;                                                                           // 3
  Jvt::CStringW GetMyResource() override;                                                                         // 4
  int64_t GetSecondFeatureWord() override;                                                                        // 5
  tqn_xmpp::PresenceRecord& CalcPresence(tqn_xmpp::PresenceRecord& outPresence) override;                         // 6
  void GetMyGroupsText(Jvt::CStringW& outText) override;                                                          // 7
  void GetE2ECapabilityText(Jvt::CStringW& outText) override;                                                     // 8
  int32_t GetCachedBuddyGroupVersions(std::vector<tqn_xmpp::BuddyGroupVersion>& outList, int32_t flag) override;  // 9
  int32_t CompleteSource500BuddyGroups(std::vector<tqn_xmpp::BuddyGroupVersion>& versions) override;         // 10
  int32_t GetBuddyGroupSyncSessionId(Jvt::CStringW& outText) override;                                            // 11
  int32_t GetBuddyGroupSyncMode() override;                                                                       // 12
  void SyncBuddyGroupVersionsFromUcs() override;                                                                  // 13
  void FillLoginDeviceInfo(tqn_xmpp::XmppLoginInfo& login) override;                                              // 14
  int32_t GetSSLVerifyInfo(uint8_t& outVerify, std::vector<Jvt::CStringW>& outList1,
                           std::vector<Jvt::CStringW>& outList2, std::string& outCaPath,
                           std::vector<Jvt::CStringW>& outFingerprints, uint8_t& outPinning) override;  // 15
  IOrvaMessage* MakeMessage(const Jvt::CStringW& sessionId, int32_t createDetached) override;           // 16
  int32_t GetSessionFileFolder(Jvt::CStringW& outFolder, const Jvt::CStringW& sessionId) override;      // 17
  int32_t GetDataFolder(Jvt::CStringW& outFolder) override;                                             // 18
  int32_t E2E_HandleMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName,
                                    const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail,
                                    int32_t flag) override;                                                       // 19
  int32_t SyncMessageReceived(IOrvaMessage* message, const Jvt::CStringW& senderName, const Jvt::CStringW& senderPhone, const Jvt::CStringW& senderEmail, const tqn_xmpp::XmppMessageData& record) override;  // 20
  int32_t SyncMessageDropped(const tqn_xmpp::XmppMessageData& record) override;                                 // 21
  int32_t E2EActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;    // 22
  int32_t CallActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;   // 23
  int32_t HistoryCallActionReceived(const Jvt::CStringW& sessionId,
                                    const tqn_xmpp::XmppMessageData& record) override;  // 24
  int32_t SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId,
                                     const tqn_xmpp::XmppMessageData& record) override;                         // 25
  int32_t GeneralNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;  // 26
  int32_t FileStatusSyncActionRcvd(const Jvt::CStringW& sessionId,
                                   const tqn_xmpp::XmppMessageData& record) override;  // 27
  int32_t LinkPreviewNotifyRcvd(const Jvt::CStringW& sessionId,
                                const tqn_xmpp::XmppMessageData& record) override;  // 28
  int32_t LinkPreviewMetaInfoRcvd(const Jvt::CStringW& sessionId,
                                  const tqn_xmpp::XmppMessageData& record) override;                            // 29
  int32_t PbxActionInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;  // 30
  int32_t RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                  const tqn_xmpp::XmppMessageData& record) override;  // 31
  int32_t OnAtMessageRequestReceived(const Jvt::CStringW& sessionId,
                                     const tqn_xmpp::XmppMessageData& record) override;  // 32
  int32_t OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& info) override;              // 33
  int32_t EditMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                const tqn_xmpp::XmppMessageData& record) override;  // 34
  int32_t OnCommonSyncActionReceived(const Jvt::CStringW& sessionId,
                                     const tqn_xmpp::XmppMessageData& record) override;  // 35
  int32_t AddBuddy(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid, const Jvt::CStringW& name,
                   const Jvt::CStringW& email, int32_t flag, int32_t value) override;                           // 36
  bool Base64Decode(const Jvt::CStringA& base64, Jvt::CStringA& outText) override;                              // 37
  void OnRosterReady(const std::vector<tqn_xmpp::WText>& groups,
                     const std::vector<tqn_xmpp::XmppBuddy>& buddies) override;  // 38
  void RefreshXmppToken() override;                                                                             // 39
  void NotifyConnectStarting() override;                                                                        // 40
  int32_t OnConnectReturn(int32_t error, Jvt::Time serverTime, const Jvt::CStringA& secret) override;           // 41
  void OnKickedResourceByLogin(const std::vector<Jvt::CStringW>& resources) override;                           // 42
  void AskUserToAcceptCert(const CertSummaryInfo& details) override;                                            // 43
  int32_t IsMeetingOn(int32_t flag) override;                                                                   // 44
  void OnFetchVCard(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard) override;                     // 45
  int32_t OnBlackListFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfJIDs) override;            // 46
  int32_t OnBlackListStored(int32_t result) override;                                                           // 47
  int32_t OnBlockAllFetched(int32_t result, int32_t* blockAllAction) override;                                  // 48
  int32_t OnBlockAllStored(int32_t result) override;                                                            // 49
  int32_t OnSavedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) override;  // 50
  int32_t OnSavedSessionsStored(int32_t result) override;                                                       // 51
  int32_t OnLastOpenedSessionsFetched(int32_t result,
                                      const std::vector<Jvt::CStringW>& listOfSessionIds) override;  // 52
  int32_t OnLastOpenedSessionsStored(int32_t result) override;                                       // 53
  int32_t OnSignatureSet(const Jvt::CStringW& requestId, int32_t result) override;                   // 54
  void OnMessageMarked(const Jvt::CStringW& requestId, int32_t result) override;                     // 55
  void OnMessageMarkPushed(const Jvt::CStringA& data) override;                                      // 56
  int32_t RelayToAppUtil19(int32_t value1, int32_t value2) override;                                 // 57
  int32_t RelayToAppUtil20(int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                           int32_t value5) override;                                                    // 58
  int32_t OnSubscriptionRequest(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) override;   // 59
  int32_t XmppSink_Slot60() override;                                                                   // 60
  int32_t OnSubscriptionAccepted(const Jvt::CStringW& jid, const Jvt::CStringW& messageText) override;  // 61
  int32_t OnSubscriptionAcceptedNotify(const Jvt::CStringW& jid, int32_t aWordThatIsIgnored) override;  // 62
  int32_t OnSubscriptionDenied(const Jvt::CStringW& jid, const Jvt::CStringW& messageText, int64_t value,
                               const Jvt::CStringW& text) override;                                             // 63
  int32_t OnSubscriptionDeniedNotify(const Jvt::CStringW& jid, int32_t ignored1, int32_t ignored2) override;    // 64
  int32_t XmppSink_Slot65() override;                                                                           // 65
  int32_t OnBuddyListOperationResult(const Jvt::CStringW& identifier, int32_t code, int32_t subCode) override;  // 66
  int32_t OnPresenceChange(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t presence,
                           const tqn_xmpp::XmppPresenceItem& item, int32_t live) override;  // 67
  bool IsKnownBuddy(const Jvt::CStringW& jid) override;                                     // 68
  int32_t OnAvailableAlert(const Jvt::CStringW& jid, const Jvt::CStringW& resource,
                           int32_t fromServerFlag) override;  // 69
  void NotifyRosterLoaded() override;                         // 70
  void HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items,
                           std::vector<Jvt::CStringW>& outJids) override;                // 71
  void ForwardIMManagerNotice(const IMManagerNotice_s& notice, int32_t value) override;  // 72
  void CheckBuddyGroupChanges(const std::vector<tqn_xmpp::BuddyGroupVersion>& records, int32_t& outFetchAll,
                              std::vector<Jvt::CStringW>& outGroupIds) override;  // 73
  void OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>& items, const Jvt::CStringW& nextPageId,
                         int32_t success, int32_t flag4) override;  // 74
  void OnOrvaBuddyGroupUpdated(int32_t type, const Jvt::CStringW& groupName, int32_t& outNeedFullSync,
                               const std::vector<BuddyGroupMemberRecord_s>& members,
                               std::vector<Jvt::CStringW>& outGroupsToSync, const Jvt::CStringW& version,
                               std::vector<Jvt::CStringW>& outVersions, int32_t removeConversations) override;  // 75
  int32_t OnBuddyAdded(const tqn_xmpp::XmppBuddy& item) override;                                               // 76
  int32_t OnBuddyUpdated(const tqn_xmpp::XmppBuddy& item) override;                                             // 77
  int32_t HandleFriendRemoved(const Jvt::CStringW& jid, int32_t isTerminate) override;                          // 78
  void HandleMyVcardUpdated() override;                                                                         // 79
  int32_t OnMobileBuddyUnregister(const Jvt::CStringW& jid, const Jvt::CStringW& resource) override;            // 80
  int32_t HandleUnregDeviceResult(const Jvt::CStringW& requestId, int32_t result) override;                     // 81
  void HandleGetDevicesDone(const Jvt::CStringW& requestId, int32_t result,
                            const std::vector<tqn_xmpp::XmppDevice>& devices) override;   // 82
  void HandleKickoffDeviceDone(const Jvt::CStringW& requestId, int32_t result) override;  // 83
  int32_t NotifyBuddyVcardUpdated(const Jvt::CStringW& jid) override;                     // 84
  void OnMUCGroupInfoSynced(const Jvt::CStringW& groupId) override;                       // 85
  void OnMessageSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime, const Jvt::CStringW& previousTime,
                     const Jvt::CStringW& sentCount) override;                                        // 86
  void OnMessageSendFailed(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;  // 87
  int32_t IsMessageReadOnServer(const Jvt::CStringW& sessionId, IOrvaMessage* message) override;      // 88
  void OnInitSessionAckTimes(const std::vector<SessionAckTime_s>& acks) override;                     // 89
  void OnMsgEraseTimeFetched(const Jvt::CStringA& eraseTimeText) override;                            // 90
  void UpdateSessionAckTime(const Jvt::CStringW& sessionId,
                            const std::vector<Jvt::CStringW>& timeTexts) override;  // 91
  void OnSessionResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& timeTexts,
                                 int32_t count) override;                                                   // 92
  void HandleTempPresenceResult(const Jvt::CStringW& requestId, int32_t result) override;                   // 93
  void HandleTempPresenceV2Result(const Jvt::CStringW& requestId, int32_t result, int32_t value) override;  // 94
  bool HandleIQResponse(const Jvt::CStringW& iqId, int32_t value) override;                                 // 95
  void OnHistoryMessagesFetched(const Jvt::CStringW& requestId, int32_t error,
                                const Jvt::CStringA& data) override;             // 96
  void OnLastHistoryMessageReceived(const Jvt::CStringW& historyIqId) override;  // 97
  void OnBlockedUsersFetched(const Jvt::CStringW& requestId, int32_t error,
                             const std::vector<Jvt::CStringW>& jids) override;  // 98
  void OnUsersBlocked(const Jvt::CStringW& requestId, int32_t error) override;  // 99
  void OnBlockedUsersPushed(const std::vector<Jvt::CStringW>& jids, int32_t unblock) override;  // 100
  void OnRenewXMSSecret(const Jvt::CStringA& secret, int64_t expiry) override;  // 101
  void OnGetContactsPresence(const Jvt::CStringW& requestId,
                             const std::vector<tqn_xmpp::XmppPresenceItem>& answered) override;  // 102
  void On_TPV2_GetContactsPresenceV2(const Jvt::CStringW& requestId,
                                     const std::vector<tqn_xmpp::XmppPresenceItem>& answered) override;  // 103
  void HandlePrivateStorePush(const tqn_xmpp::PrivateStorePush& push) override;                          // 104
  void HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result,
                              const Jvt::CStringA& eraseTime) override;  // 105
  void HandlePublicRoomList(const Jvt::CStringW& requestId, int32_t result,
                            const std::vector<tqn_xmpp::XmppGroupInfo>& rooms, const Jvt::CStringW& token) override;  // 106
  int32_t MicroService_FetchAllRecentHistoryMessage(Jvt::CStringW& outRequestId) override;                        // 107
  void AddGiphyInfo(const IMMessageData& item) override;                                                          // 108
  void OnMessageError(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) override;          // 109
  void OnRecentChatReady() override;                                                                              // 110
  void OnStarSessionReady() override;                                                                             // 111
  int32_t OnClusterSwitched(const Jvt::CStringA& domain) override;                                                // 112
  void AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;            // 113
  void OnQueryAvailableAlertBuddyAll(const std::vector<AvailableAlertEntry_s>& alerts, int32_t failed) override;  // 114
  void OnAddAvailableAlertBuddy(const Jvt::CStringW& jid, Jvt::Time expiry, int32_t fromOtherResource,
                                int32_t result) override;  // 115
  void OnRemoveAvailableAlertBuddy(const Jvt::CStringW& jid, int32_t fromOtherResource,
                                   int32_t result) override;  // 116
 private:
  void Record(const std::string& name, const std::string& args);
};

}  // namespace ns_orva_messager::testing
