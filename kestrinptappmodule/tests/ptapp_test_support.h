// Support of the module-core tests: a factory whose doubles record into one list, a messenger
// that records the application object's calls, a user-interface sink and UI provider that
// record theirs, and an application object whose start-up steps record themselves too. The
// fixture gives each test a fresh UI loop, command line and web-service module.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/tests/SearchMgrDouble.h"
#include "kestrinptappmodule/tests/SyncGroupMemberDouble.h"
#include "kestrinptappmodule/update/testing/UpdateDoubles.h"
#include "kestrinptappmodule/confinstance/testing/ConfInstanceDoubles.h"
#include "kestrinptappmodule/localshare/testing/LocalShareDoubles.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/testing/AccountDoubles.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/PTAppModuleClient.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/testing/CompanionDoubles.h"
#include "kestrinptappmodule/mmessager/testing/PrivateStickerMgrDouble.h"
#include "kestrinptappmodule/mmessager/testing/WrapperWithoutClient.h"
#include "kestrinptappmodule/notification/testing/NotificationDoubles.h"
#include "kestrinptappmodule/ipc/testing/IPCDoubles.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"
#include "kestrinptappmodule/p2p/testing/P2PDoubles.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/testing/PhoneDoubles.h"
#include "kestrinptappmodule/tests/xmpp_test_doubles.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/webservice.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ptapp_test {

inline std::string W(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

// The answers the recording double gives, which a suite sets before the call it checks.
inline KVPTAppDoubleAnswers& A() { return KVPTAppDoubleAnswersForTesting(); }

// The messenger's buddies by JID for the tests (not owned).
inline std::map<std::wstring, ns_orva_messager::IOrvaBuddy*>& MessengerBuddies() {
  static std::map<std::wstring, ns_orva_messager::IOrvaBuddy*> buddies;
  return buddies;
}

// The real account manager's state for a test. The option words go through changed bits of a
// profile amendment, which need no signed-in user.
inline void SetAccountOptionWords(COrvaAccountManager* m, uint64_t userOption, uint64_t option2) {
  KV_webservice::ProfileAmendment a;
  a.changedBits = {{1, ~uint64_t{0}, 0}, {1, userOption, 1}, {2, ~uint64_t{0}, 0}, {2, option2, 1}};
  m->MergeProfileAmendment(nullptr, a);
}
// The calendars the manager reports: Exchange by its manager e-mail and service address,
// Google by the room's token (needs an active saved account).
inline void SetAccountCalendars(COrvaAccountManager* m, bool exchange, bool google) {
  KV_webservice::ProfileAmendment a;
  a.userId.Set(L"_magic_uid_");
  a.exchangeManageEmail.Set(exchange ? L"cal@example.test" : L"");
  a.exchangeEMSURL.Set(exchange ? L"https://ews.example.test" : L"");
  a.qpGoogleAccessToken.Set(google ? L"gtok" : L"");
  m->MergeProfileAmendment(nullptr, a);
}
// Saves an account of the type (with its user id when given) and makes it the active one.
inline void SaveActiveAccount(int type, const wchar_t* name, const wchar_t* email,
                              const wchar_t* userId = L"") {
  Jvt::UserAccountRecord r;
  r.loginType = type;
  r.screenName = name;
  r.email = email;
  r.userId = userId;
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(type, email);
}

// Applies a profile amendment for the signed-in user (the active saved account) after `fill`
// set its fields: the personal meeting number and the other texts of the user's profile.
template <typename Fill>
inline void AmendAccountProfile(COrvaAccountManager* m, Fill fill) {
  KV_webservice::ProfileAmendment a;
  a.userId.Set(L"_magic_uid_");
  fill(&a);
  m->MergeProfileAmendment(nullptr, a);
}

// The JIDs of the user's own directory the messenger knows as contacts.
inline std::vector<std::wstring>& MessengerContacts() {
  static std::vector<std::wstring> contacts;
  return contacts;
}

// The messenger's XMPP wrapper as the application object calls it: made without a client, its
// calls recorded, its connection the answers' `xmppConnected`.
class XmppWrapperDouble final : private ns_orva_messager::testing::WrapperWithoutClient,
                                public ns_orva_messager::COrvaMMXmppWrapper,
                                kvptapp_double::Recorder {
 public:
  explicit XmppWrapperDouble(std::vector<std::string>* log) : kvptapp_double::Recorder(log, "COrvaMMXmppWrapper") {
    RestoreClientFactory();
  }
  void NotifyAppActive(int32_t) override { Rec("NotifyAppActive"); }
  void NotifyNetworkDown(bool down) override { Rec(down ? "NotifyNetworkDown(1)" : "NotifyNetworkDown(0)"); }
  void StartReloginHelper() override { Rec("StartReloginHelper"); }
  void RefreshPushRegistration() override { Rec("RefreshPushRegistration"); }
  void ReceivedMessageNotification() override { Rec("ReceivedMessageNotification"); }
  int32_t IsXmppConnected() override { return Answers().xmppConnected; }
  void RenewXmsSecret() override { Rec("RenewXmsSecret"); }
};

// The messenger's members of this build with the recording wrapper in the wrapper's place:
// the application object links to the wrapper its messenger holds.
class WrapperDoubleMembers final : public ns_orva_messager::COrvaMessengerMemberFactory {
 public:
  explicit WrapperDoubleMembers(std::vector<std::string>* log) : log_(log) {}
  ns_orva_messager::MessengerMemberObject Create(ns_orva_messager::MessengerMember which,
                                                 ns_orva_messager::COrvaMessenger* m) override {
    if (which != ns_orva_messager::MessengerMember::XmppWrapper)
      return ns_orva_messager::DefaultMessengerMemberFactory()->Create(which, m);
    return {new XmppWrapperDouble(log_), [](void* p) { delete static_cast<XmppWrapperDouble*>(p); }};
  }

 private:
  std::vector<std::string>* log_;
};

// A messenger of this build's members holding the recording wrapper (its calls recorded into
// `log` when one is given).
class WrapperDoubleMessenger : public ns_orva_messager::COrvaMessenger {
 public:
  explicit WrapperDoubleMessenger(std::vector<std::string>* log = nullptr)
      : WrapperDoubleMessenger(WrapperDoubleMembers(log)) {}

 private:
  explicit WrapperDoubleMessenger(WrapperDoubleMembers&& members) : COrvaMessenger(&members) {}
};

// A messenger whose buddies and contacts are the suite's MessengerBuddies() and
// MessengerContacts().
class DirectoryMessenger : public WrapperDoubleMessenger {
 public:
  explicit DirectoryMessenger(std::vector<std::string>* log = nullptr) : WrapperDoubleMessenger(log) {}
  ns_orva_messager::IOrvaBuddy* GetBuddyByJid(const Jvt::CStringW& jid, int32_t, int32_t) override {
    auto it = MessengerBuddies().find(std::wstring(jid.view()));
    return it != MessengerBuddies().end() ? it->second : nullptr;
  }
  bool IsMyContact(const Jvt::CStringW& jid) override {
    const auto& c = MessengerContacts();
    return std::find(c.begin(), c.end(), std::wstring(jid.view())) != c.end();
  }
};

class RecordingMessenger final : public DirectoryMessenger {
 public:
  explicit RecordingMessenger(std::vector<std::string>* log)
      : DirectoryMessenger(log), log_(log) {}
  void SetupAfterAppInit(ns_orva_messager::IOrvaMessagerUtil*, ns_orva_messager::MSGFileContentMgr*,
                         ns_orva_messager::COrvaNotificationMgr*,
                         ns_orva_messager::MetricsCacheBroker*) override {
    log_->push_back("COrvaMessenger::SetupAfterAppInit");
  }
  void CleanupBeforeAppTerm() override { log_->push_back("COrvaMessenger::CleanupBeforeAppTerm"); }
  void NotifyAppInActive() override { log_->push_back("COrvaMessenger::NotifyAppInActive"); }
  void ForwardFromNotificationHelper(const Jvt::CStringW& text, int32_t value) override {
    log_->push_back("COrvaMessenger::ForwardFromNotificationHelper(" + W(text) + "," +
                    std::to_string(value) + ")");
  }

 private:
  std::vector<std::string>* log_;
};

// The real address-book helper, with the application object's wiring calls recorded and the
// notification helper's phone-JID query answered from the doubles' answers.
class RecordingABContactsHelper final : public COrvaABContactsHelper {
 public:
  explicit RecordingABContactsHelper(std::vector<std::string>* log) : log_(log) {}
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override {
    log_->push_back(ws != nullptr ? "COrvaABContactsHelper::SetWebService"
                                  : "COrvaABContactsHelper::SetWebService(null)");
    COrvaABContactsHelper::SetWebService(ws);
  }
  void SetBindPhoneInfor(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                         int32_t asInitValue) override {
    log_->push_back("COrvaABContactsHelper::SetBindPhoneInfor");
    COrvaABContactsHelper::SetBindPhoneInfor(number, countryCode, asInitValue);
  }
  int32_t GetPhoneJid(Jvt::CStringW* out) override {
    log_->push_back("COrvaABContactsHelper::GetPhoneJid");
    const Jvt::CStringW& jid = KVPTAppDoubleAnswersForTesting().phoneJid;
    if (out != nullptr) *out = jid;
    return jid.IsEmpty() ? 0 : 1;
  }

 private:
  std::vector<std::string>* log_;
};

// The real meeting manager, with the application object's calls recorded.
class RecordingMeetingMgr final : public CQMPTMeetingMgr {
 public:
  explicit RecordingMeetingMgr(std::vector<std::string>* log) : log_(log) {}
  void SetMessengerMeeting(void* meeting, int32_t value) override {
    Rec(meeting != nullptr ? "SetMessengerMeeting" : "SetMessengerMeeting(null)");
    CQMPTMeetingMgr::SetMessengerMeeting(meeting, value);
  }
  void ConnectHelper(KV_webservice::IKVWebServiceAPI* ws, COrvaAccountManager* acct) override {
    Rec("ConnectHelper");
    CQMPTMeetingMgr::ConnectHelper(ws, acct);
  }
  void HandleLogout() override {
    Rec("HandleLogout");
    CQMPTMeetingMgr::HandleLogout();
  }
  void ClearList() override {
    Rec("ClearList");
    CQMPTMeetingMgr::ClearList();
  }
  void ClearRecordings() override {
    Rec("ClearRecordings");
    CQMPTMeetingMgr::ClearRecordings();
  }
  int32_t ListMeetingUpcoming(int32_t option) override {
    Rec("ListMeetingUpcoming(" + std::to_string(option) + ")");
    return CQMPTMeetingMgr::ListMeetingUpcoming(option);
  }
  int32_t ListCMR() override {
    Rec("ListCMR");
    return CQMPTMeetingMgr::ListCMR();
  }
  int32_t RefreshMeetingLists() override {
    Rec("RefreshMeetingLists");
    return CQMPTMeetingMgr::RefreshMeetingLists();
  }
  void Slot76() override { Rec("Slot76"); }
  // The call-out to a room device answers the sequence number the test chose (0: failed).
  int32_t CallRoomDevice(RoomSystemCallInfo* device) override {
    Rec("CallRoomDevice(" + (device != nullptr ? W(device->ip) + "|" + W(device->e164num) : "") +
        ")");
    return callRoomSeq;
  }
  int32_t callRoomSeq = 0;
  int32_t ListGoogleCalendarEvents() override {
    Rec("ListGoogleCalendarEvents");
    return CQMPTMeetingMgr::ListGoogleCalendarEvents();
  }
  int32_t ListOutlookCalendarEvents() override {
    Rec("ListOutlookCalendarEvents");
    return CQMPTMeetingMgr::ListOutlookCalendarEvents();
  }

 private:
  void Rec(const std::string& op) { log_->push_back("CQMPTMeetingMgr::" + op); }
  std::vector<std::string>* log_;
};


// Doubles that record into `log`; the allocation number `fail_at` (counted from 0) fails.
class RecordingFactory : public CKVPTAppManagerFactory {
 public:
  bool Allow(KVPTAppManager) override { return allocations++ != fail_at; }
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    if (!Allow(KVPTAppManager::Messenger)) return nullptr;
    return new RecordingMessenger(&log);
  }
  COrvaRoomsEventLogsMgr* CreateRoomEventLogsMgr() override {
    if (!Allow(KVPTAppManager::RoomEventLogsMgr)) return nullptr;
    return NewRoomEventLogsMgrDouble(&log);
  }
  // The sticker manager's calls from the application object are recorded (the real one has a
  // suite of its own).
  ns_orva_messager::PrivateStickerMgrImp* CreatePrivateStickerMgr() override {
    if (!Allow(KVPTAppManager::PrivateStickerMgr)) return nullptr;
    return new ns_orva_messager::testing::PrivateStickerMgrDouble(&log);
  }
  // The messaging extras' calls from the application object are recorded (the real classes have
  // suites of their own).
  ns_im_notification::NotificationSettingMgrImpl* CreateNotificationSettingMgr() override {
    if (!Allow(KVPTAppManager::NotificationSettingMgr)) return nullptr;
    return new ns_orva_messager::testing::NotificationSettingDouble(&log);
  }
  ns_orva_messager::LinkCrawlerImpl* CreateLinkCrawler() override {
    if (!Allow(KVPTAppManager::LinkCrawler)) return nullptr;
    return new ns_orva_messager::testing::LinkCrawlerDouble(&log);
  }
  ns_orva_messager::COrvaMessageTemplate* CreateMessageTemplate() override {
    if (!Allow(KVPTAppManager::MessageTemplate)) return nullptr;
    return new ns_orva_messager::testing::MessageTemplateDouble(&log);
  }
  // The update manager's calls are recorded (the real one has a suite of its own).
  CTQNAutoUpdataMgr* CreateAutoUpdateMgr() override {
    if (!Allow(KVPTAppManager::AutoUpdateMgr)) return nullptr;
    return NewAutoUpdateMgrDouble(&log);
  }
  // So are the plug-in download helpers' (the real ones have a suite of their own).
  COutlookPluginDownloadHelper* CreateOutlookPluginHelper() override {
    if (!Allow(KVPTAppManager::OutlookPluginHelper)) return nullptr;
    return NewOutlookPluginHelperDouble(&log);
  }
  CLyncPluginDownloadHelper* CreateLyncPluginHelper() override {
    if (!Allow(KVPTAppManager::LyncPluginHelper)) return nullptr;
    return NewLyncPluginHelperDouble(&log);
  }
  CQMPTMeetingMgr* CreateMeetingMgr() override {
    if (!Allow(KVPTAppManager::MeetingMgr)) return nullptr;
    return new RecordingMeetingMgr(&log);
  }
  COrvaABContactsHelper* CreateABContactsHelper() override {
    if (!Allow(KVPTAppManager::ABContactsHelper)) return nullptr;
    return new RecordingABContactsHelper(&log);
  }
  // The application object's tests keep the recording conference-instance manager.
  CTQNConfInstanceMgr* CreateConfInstanceMgr() override {
    if (!Allow(KVPTAppManager::ConfInstanceMgr)) return nullptr;
    return NewConfInstanceMgrDouble(&log);
  }
  // ... the recording local IPC window and ping-list manager.
  QPPTAppIPCWindow* CreateIPCWindow() override {
    if (!Allow(KVPTAppManager::IPCWindow)) return nullptr;
    return NewIPCWindowDouble(&log);
  }
  COrvaPingListManager* CreatePingListMgr() override {
    if (!Allow(KVPTAppManager::PingListMgr)) return nullptr;
    return NewPingListMgrDouble(&log);
  }
  // And the recording local-share service, room detection and media API.
  pt_media::ZAVMediaAPI* CreateMediaAPI() override {
    return Allow(KVPTAppManager::MediaAPI) ? NewMediaAPIDouble(&log) : nullptr;
  }
  detect_qr::CDetectRoomHelper* CreateDetectRoomHelper() override {
    return Allow(KVPTAppManager::DetectRoomHelper) ? NewDetectRoomHelperDouble(&log) : nullptr;
  }
  ns_orva_messager::SyncGroupMemberImpl* CreateSyncGroupMember() override {
    return Allow(KVPTAppManager::SyncGroupMember) ? NewSyncGroupMemberDouble(&log) : nullptr;
  }
  // The search manager's binding is recorded (the real one has suites of its own).
  ns_orva_messager::SearchMgrImpl* CreateSearchMgr() override {
    return Allow(KVPTAppManager::SearchMgr) ? NewSearchMgrDouble(&log) : nullptr;
  }
  localshare_service::CLocalShareServiceFactory* CreateLocalShareFactory() override {
    return Allow(KVPTAppManager::LocalShareFactory) ? NewLocalShareFactoryDouble(&log) : nullptr;
  }
  // The P2P probing is recorded through its double (the real helper has suites of its own).
  CQPP2PHelperThread* CreateP2PHelper() override {
    if (!Allow(KVPTAppManager::P2PHelper)) return nullptr;
    return NewP2PHelperDouble(&log);
  }
  // The recording notification manager: the real one is tested through its own factory.
  COrvaNotificationMgr* CreateNotificationMgr() override {
    return Allow(KVPTAppManager::NotificationMgr) ? NewNotificationMgrDouble(&log) : nullptr;
  }
  // The forced-update and job helpers are recorded (their real classes have suites of their
  // own).
  COrvaForceUpdateHelper* CreateForceUpdateHelper() override {
    return Allow(KVPTAppManager::ForceUpdateHelper) ? NewForceUpdateHelperDouble(&log) : nullptr;
  }
  COrvaJobHelper* CreateJobHelper() override {
    return Allow(KVPTAppManager::JobHelper) ? NewJobHelperDouble(&log) : nullptr;
  }
  // The social chat's data helper is recorded (the real one has a suite of its own).
  CKVPTDataHelper* CreateDataHelper() override {
    return Allow(KVPTAppManager::DataHelper) ? NewDataHelperDouble(&log) : nullptr;
  }
  // And the social chat's manager (the real one has a suite of its own).
  CTQNPTXmppMgr* CreateXmppMgr() override {
    return Allow(KVPTAppManager::XmppMgr) ? NewXmppMgrDouble(&log) : nullptr;
  }
  // The start-up order is recorded through the sign-in helper's double.
  CFBAuthHelper* CreateFBAuthHelper() override {
    if (!Allow(KVPTAppManager::FBAuthHelper)) return nullptr;
    return NewFBAuthHelperDouble(&log);
  }
  // The SIP helper manager and its call service are recorded (the real ones have a suite of
  // their own).
  ns_phone::OrvaAssistantAppMgr* CreateAssistantAppMgr() override {
    if (!Allow(KVPTAppManager::AssistantAppMgr)) return nullptr;
    return new ns_phone::testing::AssistantAppDouble(&log);
  }
  std::vector<std::string> log;
  int fail_at = -1;
  int allocations = 0;
};

class RecordingUI final : public Jvt::IKVUIProvider {
 public:
  explicit RecordingUI(std::vector<std::string>* log) : log_(log) {}
  void ShowMainWindow(int show, int reason, int flags) override {
    log_->push_back("Show(" + std::to_string(show) + "," + std::to_string(reason) + "," +
                    std::to_string(flags) + ")");
  }

 private:
  std::vector<std::string>* log_;
};

class RecordingSink : public IKVPTAppSink {
 public:
  std::vector<std::string> calls;
  std::vector<std::string>* out = &calls;  // where the calls are recorded
  int answer = 0;
  void OnRoomLogoChanged(const Jvt::CStringW& localPath) override {
    out->push_back(std::string("OnRoomLogoChanged(") + W(localPath) + ")");
  }
  void OnProfileUpdated() override {
    out->push_back(std::string("OnProfileUpdated(") + std::string() + ")");
  }
  void OnRemoteControlRequest(const Jvt::CStringA& payload, const void* request) override {
    out->push_back(std::string("OnRemoteControlRequest(") + std::string(payload.view()) + "," + std::string(request != nullptr ? "p" : "null") + ")");
  }
  void OnProfileAmendment(const Jvt::CStringA& payload, const void* amendment) override {
    out->push_back(std::string("OnProfileAmendment(") + std::string(payload.view()) + "," + std::string(amendment != nullptr ? "p" : "null") + ")");
  }
  void OnCloudPbxConfig(const Jvt::CStringA& payload, const void* sipPhoneStatus, const void* cloudPbxInfo) override {
    out->push_back(std::string("OnCloudPbxConfig(") + std::string(payload.view()) + "," + std::string(sipPhoneStatus != nullptr ? "p" : "null") + "," + std::string(cloudPbxInfo != nullptr ? "p" : "null") + ")");
  }
  void OnUpdateDeviceInfoResult(int returnCode, const void* request) override {
    out->push_back(std::string("OnUpdateDeviceInfoResult(") + std::to_string(returnCode) + "," + std::string(request != nullptr ? "p" : "null") + ")");
  }
  void OnQueryPairingCodeResult(int returnCode, const void* request) override {
    out->push_back(std::string("OnQueryPairingCodeResult(") + std::to_string(returnCode) + "," + std::string(request != nullptr ? "p" : "null") + ")");
  }
  void OnRoomSettingValue(const Jvt::CStringW& key, const Jvt::CStringW& value, const Jvt::CStringW& settingKey, int result) override {
    out->push_back(std::string("OnRoomSettingValue(") + W(key) + "," + W(value) + "," + W(settingKey) + "," + std::to_string(result) + ")");
  }
  void OnRoomSettingRecords(const void* records, const Jvt::CStringW& settingKey, int zero) override {
    out->push_back(std::string("OnRoomSettingRecords(") + std::string(records != nullptr ? "p" : "null") + "," + W(settingKey) + "," + std::to_string(zero) + ")");
  }
  void OnAppEvent(int code, intptr_t value) override {
    out->push_back(std::string("OnAppEvent(") + std::to_string(code) + "," + std::to_string(value) + ")");
  }
  void OnInvitationHandled(int event, int zero, const InvitationEventInfo* record) override {
    out->push_back(std::string("OnInvitationHandled(") + std::to_string(event) + "," + std::to_string(zero) + "," + std::string(record != nullptr ? "p" : "null") + ")");
  }
  void OnActionLaunchChat(int status, const void* launchChat) override {
    out->push_back(std::string("OnActionLaunchChat(") + std::to_string(status) + "," + std::string(launchChat != nullptr ? "p" : "null") + ")");
  }
  void OnAppEventData(int code, int value, void* data) override {
    out->push_back(std::string("OnAppEventData(") + std::to_string(code) + "," + std::to_string(value) + "," + std::string(data != nullptr ? "p" : "null") + ")");
  }
  void OnAppEventRecord(int code, int value, const void* record) override {
    out->push_back(std::string("OnAppEventRecord(") + std::to_string(code) + "," + std::to_string(value) + "," + std::string(record != nullptr ? "p" : "null") + ")");
  }
  void OnPhoneNumberResult(int kind, int result, const void* data) override {
    out->push_back(std::string("OnPhoneNumberResult(") + std::to_string(kind) + "," + std::to_string(result) + "," + std::string(data != nullptr ? "p" : "null") + ")");
  }
  void OnNotificationForwarded(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
    out->push_back(std::string("OnNotificationForwarded(") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) + ")");
  }
  void OnReleaseNote(const Jvt::CStringW& latestVersion, const Jvt::CStringW& note) override {
    out->push_back(std::string("OnReleaseNote(") + W(latestVersion) + "," + W(note) + ")");
  }
  void OnPromptProxyAuth(const Jvt::CStringW& server, int port, const Jvt::CStringW& description) override {
    out->push_back(std::string("OnPromptProxyAuth(") + W(server) + "," + std::to_string(port) + "," + W(description) + ")");
  }
  void OnSendReportResult(const Jvt::CStringW& requestId, int result) override {
    out->push_back(std::string("OnSendReportResult(") + W(requestId) + "," + std::to_string(result) + ")");
  }
  void OnNewVersionReady(const void* newVersionInfo) override {
    out->push_back(std::string("OnNewVersionReady(") + std::string(newVersionInfo != nullptr ? "p" : "null") + ")");
  }
  void OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) override {
    out->push_back(std::string("OnMeetingProcessEvent(") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
  }
  void OnMeetingProcessRecord(const void* record) override {
    out->push_back(std::string("OnMeetingProcessRecord(") + std::string(record != nullptr ? "p" : "null") + ")");
  }
  void OnQuerySSOVanityURLResult(const Jvt::CStringW& requestId, int result, const Jvt::CStringW& url) override {
    out->push_back(std::string("OnQuerySSOVanityURLResult(") + W(requestId) + "," + std::to_string(result) + "," + W(url) + ")");
  }
  void OnQueryIPLocationResult(int result, const Jvt::CStringW& location) override {
    out->push_back(std::string("OnQueryIPLocationResult(") + std::to_string(result) + "," + W(location) + ")");
  }
  void OnProfileFieldUpdated(const void* request, int result, int type, const Jvt::CStringW& text) override {
    out->push_back(std::string("OnProfileFieldUpdated(") + std::string(request != nullptr ? "p" : "null") + "," + std::to_string(result) + "," + std::to_string(type) + "," + W(text) + ")");
  }
  int AskAcceptCertItem(const Jvt::TLSCertItem* item) override {
    out->push_back(std::string("AskAcceptCertItem(") + std::string(item != nullptr ? "p" : "null") + ")");
    return answer;
  }
  void OnLocalShareEvent(int value) override {
    out->push_back(std::string("OnLocalShareEvent(") + std::to_string(value) + ")");
  }
  void OnNetworkChanged() override {
    out->push_back(std::string("OnNetworkChanged(") + std::string() + ")");
  }
  void OnGoogleOAuthTokens(const Jvt::CStringW& accessToken, const Jvt::CStringW& refreshToken, int error, const Jvt::CStringW& errorText) override {
    out->push_back(std::string("OnGoogleOAuthTokens(") + W(accessToken) + "," + W(refreshToken) + "," + std::to_string(error) + "," + W(errorText) + ")");
  }
  void OnGoogleOAuthCode(const Jvt::CStringW& code, int error, const Jvt::CStringW& errorText) override {
    out->push_back(std::string("OnGoogleOAuthCode(") + W(code) + "," + std::to_string(error) + "," + W(errorText) + ")");
  }
  void OnFacebookOAuthToken(const Jvt::CStringW& token, int lifetime, int error, const Jvt::CStringW& errorText) override {
    out->push_back(std::string("OnFacebookOAuthToken(") + W(token) + "," + std::to_string(lifetime) + "," + std::to_string(error) + "," + W(errorText) + ")");
  }
  void OnUrlActionValue(const Jvt::CStringW& value) override {
    out->push_back(std::string("OnUrlActionValue(") + W(value) + ")");
  }
  void OnLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) override {
    out->push_back(std::string("OnLocalAddressChanged(") + W(from) + "," + W(to) + ")");
  }
  void OnLoginError(int kind, int errorCode) override {
    out->push_back(std::string("OnLoginError(") + std::to_string(kind) + "," + std::to_string(errorCode) + ")");
  }
  void OnUpdateSIPPhoneStatusResult(int returnCode) override {
    out->push_back(std::string("OnUpdateSIPPhoneStatusResult(") + std::to_string(returnCode) + ")");
  }
  void OnDigitalSignageDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& url, const Jvt::CStringW& localPath, int returnCode) override {
    out->push_back(std::string("OnDigitalSignageDownloaded(") + W(requestId) + "," + W(url) + "," + W(localPath) + "," + std::to_string(returnCode) + ")");
  }
  int FilterUrlAction(const KV_webservice::PTJoinParam* param) override {
    out->push_back(std::string("FilterUrlAction(") + std::string(param != nullptr ? "p" : "null") + ")");
    return answer;
  }
  void OnLoginDiscarded() override {
    out->push_back(std::string("OnLoginDiscarded(") + std::string() + ")");
  }
  void OnRefreshQAKFailed(int result) override {
    out->push_back(std::string("OnRefreshQAKFailed(") + std::to_string(result) + ")");
  }
  int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) override {
    out->push_back(std::string("OnDetectRoomEvent(") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
    return answer;
  }
};

// The application object with its start-up steps recorded.
class TestApp : public CKVPTAppModuleClient {
 public:
  explicit TestApp(RecordingFactory* f) : CKVPTAppModuleClient(f), log_(&f->log) {}

  void ParseCommandLine(const Jvt::CStringW& text) override {
    log_->push_back("ParseCommandLine");
    CKVPTApp::ParseCommandLine(text);
  }
  int LoadConfigFileFromInstaller() override {
    log_->push_back("LoadConfigFileFromInstaller");
    return CKVPTApp::LoadConfigFileFromInstaller();
  }
  void HandleLaunchAction(int* handled, int* flag) override {
    CKVPTApp::HandleLaunchAction(handled, flag);
    log_->push_back("HandleLaunchAction handled=" + std::to_string(*handled));
  }
  void ReceivedWebSwitchAccountAction(const KV_webservice::PTJoinParam& p,
                                      const std::map<Jvt::CStringW, Jvt::CStringW>&) override {
    log_->push_back("ReceivedWebSwitchAccountAction sid=" + W(p.snsId));
  }
  void DoWebStartOrJoin() override { log_->push_back("DoWebStartOrJoin"); }
  void ReceivedWebStartAction(const KV_webservice::PTJoinParam& p,
                              const std::map<Jvt::CStringW, Jvt::CStringW>&) override {
    log_->push_back("ReceivedWebStartAction action=" + std::to_string(p.actionType) + " confid=" +
                    W(p.confId) + " confno=" + W(p.confNo) + " sid=" + W(p.snsId));
  }
  int HandleUrlAction(const Jvt::CStringW& url, int source, int* kind) override {
    log_->push_back("HandleUrlAction " + W(url) + " " + std::to_string(source));
    if (kind != nullptr) *kind = url_kind;
    return url_answer;
  }
  void StartMyTimer() override {
    log_->push_back("StartMyTimer");
    CKVPTApp::StartMyTimer();
  }
  Jvt::IJvtMQService* MessageQueueService() override {
    return no_service ? nullptr : CKVPTApp::MessageQueueService();
  }
  void DispatchIdleMessage() override {
    ++dispatches;
    CKVPTAppModuleClient::DispatchIdleMessage();
  }
  bool AddIdleHandle(Jvt::IKVIdleHandler* h) override {
    log_->push_back("AddIdle " + Name(h));
    return CKVPTAppModuleClient::AddIdleHandle(h);
  }
  bool RemoveIdleHandle(Jvt::IKVIdleHandler* h) override {
    log_->push_back("RemoveIdle " + Name(h));
    return CKVPTAppModuleClient::RemoveIdleHandle(h);
  }

  std::string Name(Jvt::IKVIdleHandler* h) const {
    if (h == static_cast<const Jvt::IKVIdleHandler*>(this)) return "app";
    if (h == m_autoUpdateMgr) return "autoUpdate";
    if (h == m_lyncPluginHelper) return "lync";
    if (h == m_confInstanceMgr) return "confInstance";
    if (h == m_abContactsHelper) return "abContacts";
    if (h == m_xmppMgr) return "xmpp";
    if (h == m_dataHelper) return "dataHelper";
    return "?";
  }

  bool no_service = false;
  int url_answer = 0;
  int url_kind = 0;
  int dispatches = 0;

 private:
  std::vector<std::string>* log_;
};

// A command line for the process (program name first).
inline void SetCommandLine(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"room"};
  for (const auto& a : args) argv.push_back(a.c_str());
  Jvt::CommandLine::Init(static_cast<int>(argv.size()), argv.data());
}

// A shell script standing in for the room program a further meeting starts: it writes its
// command line, then what it reads from its "--secrets-fd" pipe, to `out` (whole, by a rename,
// so a reader never sees half of it). Answers false when the script could not be written.
// The secrets descriptor is read through /proc: the shell's own redirections take only
// single-digit descriptors.
inline bool WriteSecretsProbeScript(const std::string& script, const std::string& out) {
  ::unlink(out.c_str());
  return tqn::test::write_file(
             script, "#!/bin/sh\nfd=\n"
                     "for a in \"$@\"; do case \"$a\" in --secrets-fd=*) fd=${a#--secrets-fd=};; esac; done\n"
                     "{ tr '\\0' ' ' < /proc/$$/cmdline; echo; cat \"/proc/$$/fd/$fd\" | tr -d '\\0-\\037'; } > " +
                         out + ".part\nmv " + out + ".part " + out + "\n") &&
         ::chmod(script.c_str(), 0700) == 0;
}

class PTAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
    SetCommandLine({});
    KVPTAppDoubleAnswersForTesting() = KVPTAppDoubleAnswers();
    // The real account manager's settings and active account start empty.
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
      props->GetSectionValues(L"section.presence.room", &all);
      for (const auto& kv : all) props->RemoveValue(kv.first.GetString(), L"section.presence.room");
    }
    if (Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager()) {
      accounts->SetActiveAccount(102, L"");
    }
    // Nor is a launch recorded (a web join or start that cases record or take over): an
    // application's start reads it.
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      props->SetStringValue(L"com.orva.client.launchAction", L"", L"OrvaChat", 0);
    }
    ws_ = std::make_unique<outside::websvc::WebService>();
    ASSERT_TRUE(JvtMQ_GetService()->RegisterModule(ws_.get()));
  }
  void TearDown() override {
    JvtMQ_GetService()->UnregisterModule(KV_webservice::kWebServiceModuleId);
    // The idle tick takes the host's default loop: it must not outlive this test's loop.
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
    DrainQuit();
    ws_.reset();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
    SetCommandLine({});
  }
  // Runs one pass of the UI loop; whether a quit was posted.
  bool DrainQuit() {
    loop_->RunOnce(0);
    return loop_->quit_requested();
  }
  // A fresh UI loop (a quit stays with the loop that took it).
  void NewLoop() {
    DrainQuit();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
  }
  // The web service's calls, by operation name.
  std::vector<std::string> WebServiceCalls() const {
    std::vector<std::string> ops;
    for (const auto& c : ws_->script().Calls()) {
      ops.push_back(c.op);
    }
    return ops;
  }
  static size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
  }

  std::unique_ptr<Jvt::MessageLoop> loop_;
  std::unique_ptr<outside::websvc::WebService> ws_;
  RecordingFactory factory_;
};

// The administrator's policies as the host's policy file forces them (JSON as the file holds
// them, e.g. {"9": "corp.test", "5": true}), told to the application object the way the policy
// provider tells it of a change of the sign-in domains; the forced policies go with this.
class ForcedPolicies {
 public:
  ForcedPolicies(CKVPTApp* app, const char* json) {
    // A push adds to what is forced: without a policy file a refresh forces nothing.
    qpref::GetPolicyProvider()->Refresh();
    pushed_ = outside::jvt::testing::push_policies(json);
    EXPECT_TRUE(pushed_) << json;
    if (pushed_ && app != nullptr) app->OnPolicyUpdated({9});
  }
  ~ForcedPolicies() { qpref::GetPolicyProvider()->Refresh(); }
  ForcedPolicies(const ForcedPolicies&) = delete;
  ForcedPolicies& operator=(const ForcedPolicies&) = delete;

 private:
  bool pushed_ = false;
};

}  // namespace ptapp_test
