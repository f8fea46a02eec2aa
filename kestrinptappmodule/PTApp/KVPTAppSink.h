// The user interface's sink: the room application registers one through
// IKVPTAppAPI::SetPTAppSink and the module tells it everything through it, on the user-interface
// thread. Records passed by pointer stay the module's and live only for the call, except the
// meeting items of OnAppEventData codes 7 and 16 (the user interface answers code 7 through
// IPTMeetingAPI::OnWebActionConfirmed, which takes the item back). The module frees nothing of
// the sink's and keeps the pointer only while it is registered. Places the module never calls
// keep their place with an empty body.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
struct TLSCertItem;
}  // namespace Jvt
namespace KV_webservice {
struct PTJoinParam;
struct RoomListEntry;
struct ReleaseNoteRecord;
struct VersionResultRecord;
}  // namespace KV_webservice

struct InvitationEventInfo;
struct PartnerCallStatusRecord;

// The user interface's partner events (the white-label edition): the results of the phone
// registration passed on unchanged, and the running meeting's call status.
class IKVPTAppPartnerEventSink {
 public:
  virtual void OnPartnerEvent0(intptr_t a, intptr_t b, intptr_t c) = 0;  // 0
  virtual void OnPartnerEvent1(intptr_t a, intptr_t b, intptr_t c) = 0;  // 1
  virtual void OnPartnerEvent2(intptr_t a, intptr_t b, intptr_t c) = 0;  // 2
  virtual void OnPartnerEvent3(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) = 0;  // 3
  virtual void OnPartnerCallStatus(int32_t status, const PartnerCallStatusRecord& meeting) = 0;  // 4

 protected:
  ~IKVPTAppPartnerEventSink() = default;
};

class IKVPTAppSink {
 public:
  virtual void SinkPlace00() {}  // 0: not called by the module
  virtual void SinkPlace01() {}  // 1: not called by the module
  virtual void OnRoomLogoChanged(const Jvt::CStringW& localPath) = 0;  // 2
  virtual void OnProfileUpdated() = 0;  // 3
  virtual void OnRemoteControlRequest(const Jvt::CStringA& payload, const void* request) = 0;  // 4
  virtual void OnProfileAmendment(const Jvt::CStringA& payload, const void* amendment) = 0;  // 5
  virtual void OnCloudPbxConfig(const Jvt::CStringA& payload, const void* sipPhoneStatus, const void* cloudPbxInfo) = 0;  // 6
  virtual void SinkPlace07() {}  // 7: not called by the module
  virtual void SinkPlace08() {}  // 8: not called by the module
  virtual void OnUpdateDeviceInfoResult(int returnCode, const void* request) = 0;  // 9
  virtual void OnQueryPairingCodeResult(int returnCode, const void* request) = 0;  // 10
  virtual void OnRoomSettingValue(const Jvt::CStringW& key, const Jvt::CStringW& value, const Jvt::CStringW& settingKey, int result) = 0;  // 11
  virtual void OnRoomSettingRecords(const void* records, const Jvt::CStringW& settingKey, int zero) = 0;  // 12
  virtual void SinkPlace13() {}  // 13: not called by the module
  // The value is pointer-sized: a few events (66, 51) carry the address of a record or text
  // that lives for the call.
  virtual void OnAppEvent(int code, intptr_t value) = 0;  // 14
  // 15: an invitation record with its event code (9 invitation, 10 acceptance, 11 decline,
  // 12 cancellation); the record lives for the call only.
  virtual void OnInvitationHandled(int event, int zero, const InvitationEventInfo* record) = 0;  // 15
  virtual void SinkPlace16() {}  // 16: not called by the module
  virtual void OnActionLaunchChat(int status, const void* launchChat) = 0;  // 17
  virtual void OnAppEventData(int code, int value, void* data) = 0;  // 18
  virtual void OnAppEventRecord(int code, int value, const void* record) = 0;  // 19
  virtual void OnPhoneNumberResult(int kind, int result, const void* data) = 0;  // 20
  virtual void SinkPlace21() {}  // 21: not called by the module
  virtual void SinkPlace22() {}  // 22: not called by the module
  // 23: a meeting with local recordings ended: its recording paths (URL-encoded, joined with
  // ";") and its number.
  virtual void OnMeetingRecordingsSaved(const Jvt::CStringW& /*paths*/, int64_t /*meetingNumber*/) {}  // 23
  // 24: a pairing-code result (0, 0, result, active: 1 when sent during a meeting).
  virtual void OnPairingCodeResult(int /*zero1*/, int /*zero2*/, int /*result*/, int /*active*/) {}  // 24
  // 25: a meeting without local recordings ended: where the conference saved its chat.
  virtual void OnMeetingChatSaved(const Jvt::CStringW& /*path*/) {}  // 25
  virtual void OnNotificationForwarded(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;  // 26
  virtual void OnReleaseNote(const Jvt::CStringW& latestVersion, const Jvt::CStringW& note) = 0;  // 27
  virtual void OnPromptProxyAuth(const Jvt::CStringW& server, int port, const Jvt::CStringW& description) = 0;  // 28
  virtual void SinkPlace29() {}  // 29: not called by the module
  virtual void SinkPlace30() {}  // 30: not called by the module
  virtual void OnSendReportResult(const Jvt::CStringW& requestId, int result) = 0;  // 31
  virtual void OnNewVersionReady(const void* newVersionInfo) = 0;  // 32
  virtual void OnMeetingProcessEvent(intptr_t a, intptr_t b, intptr_t c) = 0;  // 33
  virtual void OnMeetingProcessRecord(const void* record) = 0;  // 34
  virtual void OnQuerySSOVanityURLResult(const Jvt::CStringW& requestId, int result, const Jvt::CStringW& url) = 0;  // 35
  virtual void OnQueryIPLocationResult(int result, const Jvt::CStringW& location) = 0;  // 36
  virtual void OnProfileFieldUpdated(const void* request, int result, int type, const Jvt::CStringW& text) = 0;  // 37
  virtual int AskAcceptCertItem(const Jvt::TLSCertItem* item) = 0;  // 38
  virtual void OnLocalShareEvent(int value) = 0;  // 39
  virtual void OnNetworkChanged() = 0;  // 40
  virtual void OnGoogleOAuthTokens(const Jvt::CStringW& accessToken, const Jvt::CStringW& refreshToken, int error, const Jvt::CStringW& errorText) = 0;  // 41
  virtual void OnGoogleOAuthCode(const Jvt::CStringW& code, int error, const Jvt::CStringW& errorText) = 0;  // 42
  virtual void OnFacebookOAuthToken(const Jvt::CStringW& token, int lifetime, int error, const Jvt::CStringW& errorText) = 0;  // 43
  virtual void OnUrlActionValue(const Jvt::CStringW& value) = 0;  // 44
  virtual void OnLocalAddressChanged(const Jvt::CStringW& from, const Jvt::CStringW& to) = 0;  // 45
  virtual void OnLoginError(int kind, int errorCode) = 0;  // 46
  virtual void SinkPlace47() {}  // 47: not called by the module
  virtual void SinkPlace48() {}  // 48: not called by the module
  virtual void SinkPlace49() {}  // 49: not called by the module
  virtual void OnUpdateSIPPhoneStatusResult(int returnCode) = 0;  // 50
  virtual void SinkPlace51() {}  // 51: not called by the module
  virtual void SinkPlace52() {}  // 52: not called by the module
  virtual void OnDigitalSignageDownloaded(const Jvt::CStringW& requestId, const Jvt::CStringW& url, const Jvt::CStringW& localPath, int returnCode) = 0;  // 53
  virtual int FilterUrlAction(const KV_webservice::PTJoinParam* param) = 0;  // 54
  virtual void SinkPlace55() {}  // 55: not called by the module
  virtual void OnLoginDiscarded() = 0;  // 56
  virtual void OnRefreshQAKFailed(int result) = 0;  // 57
  virtual void SinkPlace58() {}  // 58: not called by the module
  virtual int OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) = 0;  // 59
  // 60-75: the web-service results the module passes on as they came (the records stay the
  // module's); a user interface that does not care keeps the empty bodies.
  virtual void OnRoomList(const std::vector<KV_webservice::RoomListEntry>& rooms) { (void)rooms; }  // 60
  virtual void OnNewReleaseNote(const KV_webservice::ReleaseNoteRecord* record, const Jvt::CStringW& note) { (void)record, (void)note; }  // 61
  virtual void OnReleaseNoteText(const Jvt::CStringW& text) { (void)text; }  // 62
  virtual void OnProfileChanged() {}  // 63
  virtual void OnReleaseNoteChecked() {}  // 64
  virtual void OnDownloadResult(const Jvt::CStringW& requestId, const Jvt::CStringW& path, int result) { (void)requestId, (void)path, (void)result; }  // 65
  virtual void OnDownloadResultDone(const Jvt::CStringW& requestId, const Jvt::CStringW& path, int result) { (void)requestId, (void)path, (void)result; }  // 66
  virtual void OnVersionAnswer(const Jvt::CStringW& version, const Jvt::CStringW& url, const Jvt::CStringW& notes, const KV_webservice::VersionResultRecord* record, int result) { (void)version, (void)url, (void)notes, (void)record, (void)result; }  // 67
  virtual void OnVersionAnswerDone(const Jvt::CStringW& version, const Jvt::CStringW& url, const Jvt::CStringW& notes, const KV_webservice::VersionResultRecord* record, int result) { (void)version, (void)url, (void)notes, (void)record, (void)result; }  // 68
  // 69: the user's answer to a proxy's credential prompt is handed back to the web service.
  virtual int PromptProxyCredentials(const Jvt::CStringW& host, int port, const Jvt::CStringW& description) { (void)host, (void)port, (void)description; return 0; }  // 69
  virtual void OnPhoneNumberEvent(int kind, int result, int value) { (void)kind, (void)result, (void)value; }  // 70
  virtual void OnRoomAccountTexts(int result, const Jvt::CStringW& address, const Jvt::CStringW& token) { (void)result, (void)address, (void)token; }  // 71
  virtual void OnRoomInfoUpdated(int result) { (void)result; }  // 72
  virtual void OnPendingRequestResult(int result) { (void)result; }  // 73
  virtual void OnWebServiceNotice(intptr_t a, intptr_t b) { (void)a, (void)b; }  // 74
  virtual void OnNetworkStateChanged(int state) { (void)state; }  // 75
  // 76: the sink's partner-event interface (the white-label edition's); null without one.
  virtual IKVPTAppPartnerEventSink* PartnerEvents() { return nullptr; }  // 76

 protected:
  ~IKVPTAppSink() = default;
};

// Codes of OnAppEvent(code, value).
enum KVPTAppEventCode : int {
  kAppEventSignedOut = 1,            // value 1 for sign-out reason 99, else 0
  kAppEventLaunchSignIn = 7,         // always followed by kAppEventPictureChanged
  kAppEventAutoLoginFailed = 8,      // value 3
  kAppEventProfileChanged = 9,
  kAppEventPictureChanged = 12,
  kAppEventConfSettingClosed = 17,
  kAppEventConfSettingOpened = 18,
  kAppEventCallState = 22,           // 0 idle, 1 connecting, 2 in meeting
  kAppEventParticipantsChanged = 23,
  kAppEventNewVersionReady = 25,
  kAppEventUpdateCheckFailed = 26,
  kAppEventDownloadProgress = 27,
  kAppEventNoUpdate = 28,
  kAppEventFeedbackDone = 29,
  kAppEventNewVersionFound = 30,
  kAppEventDownloadPaused = 31,
  kAppEventDownloadResumed = 32,
  kAppEventMeetingAction4 = 33,
  kAppEventGoogleSignInGaveUp = 37,
  kAppEventSwitchAccountRefused = 38,
  kAppEventWhiteLabelSignOut = 39,
  kAppEventHostEvent0 = 44,
  kAppEventPictureUploaded = 48,
  kAppEventProfileUpdated = 49,
  kAppEventAccountUpdated = 50,
  kAppEventCalendarConfigChanged = 62,
  kAppEventPingListDone = 63,
  kAppEventPendingValueDone = 65,
  kAppEventCalendarSettingsStored = 67,
  kAppEventPrivacyStatusDone = 68,
  kAppEventScheduleForStored = 69,
  kAppEventDsLaunch = 71,
  kAppEventPhoneCallStatus = 72,
  kAppEventStartUpFinished = 83,
};

// Codes of OnAppEventData(code, value, data).
enum KVPTAppEventDataCode : int {
  kAppDataInviteBuddyList = 0,       // parent window, copy of the meeting id
  kAppDataConfEvents4 = 4,
  kAppDataConfEvents5 = 5,
  kAppDataStartRequestEnded = 6,
  kAppDataAskLeaveForWebAction = 7,  // meeting item, answered through OnWebActionConfirmed
  kAppDataConfirmConfLeave = 9,      // ConfLeaveInfo
  kAppDataKeyValue = 11,             // KeyValuePair
  kAppDataNeedSignIn = 12,
  kAppDataGroupCallNeedsUpdate = 14,
  kAppDataWebActionGoesAhead = 15,
  kAppDataAskLeaveForStart = 16,     // meeting item
  kAppDataForceUpdateTriggered = 17, // value: action id
  kAppDataOpenScheduleDialog = 21,
  kAppDataShowUserProfile = 24,
  kAppDataScheduleParams = 25,
  kAppDataSipCallUnavailable = 27,
};

// Codes of OnAppEventRecord(code, value, record).
enum KVPTAppEventRecordCode : int {
  kAppRecordInviteRoomSystem = 23,   // InviteRoomSystemInfo
  kAppRecordGuestSignInWithURL = 26, // the SSO address
  kAppRecordGuestSignIn = 27,        // null
};
