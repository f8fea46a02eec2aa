// Messages that leave or reach the room outside a meeting: the user's feedback text, room
// alerts for the room event log, this device's registration with the notification server and
// what arrives through it, the pending push values, and the helper answers the notification
// manager asks for. Tokens and credentials reach the log as their lengths only.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/meeting_item.h"

namespace {

// Push-kit registrations come through their own path, never through the device record.
constexpr int32_t kPushKitVoip = 16;
// NOS_SetDeviceInfo turns records of either kind away; of the two values, only kPushKitVoip is
// stored as a device type in this file, by NOS_UpdateVoipToken.
constexpr int32_t kPushKitOther = 128;

}  // namespace

// Appends the room's context to the user's text and hands it to the web service's report part. A
// text "Echo" sent while leaving becomes "Echo", a line break, then "[MeetingID:...]
// [MyOrvaID:...][Version:...] [IsLeaving:Yes]". The return value is the report part's own answer,
// or 0 when nothing was sent; the final outcome comes later through SinkSendFeedback.
int CKVPTApp::SendFeedback(const Jvt::CStringW& text, int32_t leaving, int32_t value) {
  if (text.IsEmpty()) {
    JVT_LOG(2) << "[CKVPTApp::SendFeedback] feedback is empty";
    return 0;
  }
  // An option bit of 1 switches feedback off; the caller sees the same 0 as for an empty text or
  // an absent service.
  if (MeetingOrAccountOptionBit24() == 1 || m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceReport* report = m_KVWebService->GetReport();
  if (report == nullptr) return 0;
  Jvt::CStringW meetingId;
  // Without a meeting manager the id stays empty, and the bracketed label is still sent with
  // nothing after the colon. The user id below behaves the same way.
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetActiveMeetingID(&meetingId);
  const Jvt::CStringW userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
  std::wstring body(text.view());
  body += L"\r\n[MeetingID:";
  body += meetingId.view();
  body += L"] [MyOrvaID:";
  body += userId.view();
  body += L"][Version:";
  body += Jvt::GetCurrentVersion().view();
  body += L"] [IsLeaving:";
  body += leaving != 0 ? L"Yes]" : L"No]";
  // The member's address is passed so that it holds the id of this request; SinkSendFeedback
  // matches answers against it, so a second call makes the first one's answer stale.
  return report->SendFeedback(Jvt::CStringW(body), &m_feedbackRequestId, 0, value);
}

void CKVPTApp::SinkSendFeedback(const Jvt::CStringW& requestId, int32_t result) {
  JVT_LOG(1) << "[CKVPTApp::SinkSendFeedback]";
  // An older request's answer is dropped: only the last request's id counts.
  if (requestId.IsEmpty() || requestId != m_feedbackRequestId) return;
  // Failures are reported too: the result goes on unchanged and the receiver has to read it.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventFeedbackDone, result);
}

// Records an alert whose value is a number. It shares its record type with LogOrvaStringAlert, and
// value2 tells the two apart: 1 here with the value in value3, 2 there with the value in text1.
void CKVPTApp::LogOrvaAlerts(int32_t name, int32_t value, int32_t extra,
                             const Jvt::CStringW& text) {
  JVT_LOG(1) << "[CKVPTApp::LogOrvaAlerts] Name:" << name << " Value:" << value;
  if (m_roomEventLogsMgr == nullptr) return;
  AlertEventRecord alert;
  alert.value1 = name;
  alert.value2 = 1;
  alert.value3 = value;
  alert.value4 = extra;
  alert.text2 = text;
  m_roomEventLogsMgr->LogOrvaAlerts(alert);
}

void CKVPTApp::LogOrvaStringAlert(int32_t name, const Jvt::CStringW& value, int32_t extra,
                                  const Jvt::CStringW& text) {
  JVT_LOG(1) << "[CKVPTApp::LogOrvaStringAlert] Name:" << name << " Value:" << value;
  if (m_roomEventLogsMgr == nullptr) return;
  AlertEventRecord alert;
  alert.value1 = name;
  // Kind 2 means the value is in text1; value3 keeps its default of -1.
  alert.value2 = 2;
  alert.text1 = value;
  alert.value4 = extra;
  alert.text2 = text;
  m_roomEventLogsMgr->LogOrvaAlerts(alert);
}

// Passes the records on as the caller filled them, so value2 must already say which field holds
// the value; a default record has 1, the number form.
void CKVPTApp::BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) {
  if (m_roomEventLogsMgr != nullptr) m_roomEventLogsMgr->BatchLogOrvaAlerts(alerts);
}

// Stores the device record and then does one of three things with the notification server: updates
// the token, registers the device, or clears the registration. The result is the notification
// manager's, or 0 when there is no manager or the record was turned away.
int CKVPTApp::NOS_SetDeviceInfo(const NOSDeviceRecord& record) {
  // Checked before anything is stored, so a rejected record leaves the current registration as it
  // was.
  if (record.deviceType == kPushKitVoip || record.deviceType == kPushKitOther) {
    JVT_LOG(1) << "CKVPTApp::NOS_SetDeviceInfo(), PUSHKIT service should not call this.";
    return 0;
  }
  // Decided from the stored token, before the new record replaces it.
  const bool needUpdate = record.deviceType == 0 && !m_nosDeviceInfo.deviceToken.IsEmpty() &&
                          !record.deviceToken.IsEmpty();
  // The whole record is replaced, not merged. A record without a furtherToken therefore drops a
  // voice-call token stored earlier and opens the way for NOS_UpdateVoipToken to set one again.
  m_nosDeviceInfo = record;
  if (m_xmppWrapper != nullptr) m_xmppWrapper->RefreshPushRegistration();
  // Both texts and a deviceType of 0 are needed to go on; a record with another type ends in the
  // clear call below.
  if (!record.deviceId.IsEmpty() && !record.deviceToken.IsEmpty() && record.deviceType == 0) {
    // With token "A" stored, a record with token "B" and a device id is sent as an update; with no
    // token stored, the same record is a first registration. The tokens are not compared, so
    // sending "A" again is also an update.
    if (needUpdate) {
      JVT_LOG(1) << "CKVPTApp::NOS_SetDeviceInfo(), need update,  Update NOS DeviceToken.";
      return m_notificationMgr != nullptr
                 ? m_notificationMgr->NOS_Mobile_UpdateDeviceToken(
                       record.deviceToken, record.deviceId, record.texts[0])
                 : 0;
    }
    JVT_LOG(1) << "CKVPTApp::NOS_SetDeviceInfo(), start NOS register.";
    return m_notificationMgr != nullptr
               ? m_notificationMgr->NOS_Mobile_SetDeviceToken(record.deviceToken, record.deviceId)
               : 0;
  }
  JVT_LOG(1) << "CKVPTApp::NOS_SetDeviceInfo(), deviceID or deviceToken is empty, clear NOS.";
  return m_notificationMgr != nullptr ? m_notificationMgr->NOS_Mobile_ClearDeviceToken() : 0;
}

// Leaves deviceType at 0, which NOS_SetDeviceInfo requires for a registration. That method picks
// register or update from the stored token, so this call ends as an update when a token is already
// held.
int CKVPTApp::NOS_RegisterDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                                 const Jvt::CStringW& furtherToken) {
  NOSDeviceRecord record;
  record.deviceToken = deviceToken;
  record.deviceId = deviceId;
  record.furtherToken = furtherToken;
  return NOS_SetDeviceInfo(record);
}

// Differs from NOS_RegisterDevice in the extra text, which reaches the notification manager on the
// update path alone, and in leaving furtherToken empty, which removes a stored voice-call token.
int CKVPTApp::NOS_UpdateDevice(const Jvt::CStringW& deviceToken, const Jvt::CStringW& deviceId,
                               const Jvt::CStringW& extraText) {
  NOSDeviceRecord record;
  record.deviceToken = deviceToken;
  record.deviceId = deviceId;
  record.texts[0] = extraText;
  return NOS_SetDeviceInfo(record);
}

// An empty record has neither id nor token, so it takes the clear path and also resets the stored
// type to 0.
int CKVPTApp::NOS_ClearDevice() { return NOS_SetDeviceInfo(NOSDeviceRecord()); }

int CKVPTApp::NOS_UpdateVoipToken(const Jvt::CStringW& voipToken) {
  // The voice-call token is accepted once and on top of an existing registration: a device token
  // must be stored and no further token may be. To replace it, a new device record has to be set
  // first.
  if (m_nosDeviceInfo.deviceToken.IsEmpty() || !m_nosDeviceInfo.furtherToken.IsEmpty()) return 0;
  // The voice-call token is a credential of this device: its length is enough for the log.
  JVT_LOG(1) << "CKVPTApp::NOS_UpdateVoipToken(), PUSHKIT voiptoken:len:" << voipToken.GetLength();
  // Written straight into the stored record because NOS_SetDeviceInfo refuses this type. The
  // nonzero type also makes QueryPushDeviceValue answer 1 from here on.
  m_nosDeviceInfo.deviceType = kPushKitVoip;
  m_nosDeviceInfo.furtherToken = voipToken;
  if (m_xmppWrapper != nullptr) m_xmppWrapper->RefreshPushRegistration();
  return 1;
}

// The first argument is ignored; the notification text alone goes to the manager.
int CKVPTApp::NOS_NotificationReceived(int32_t, const Jvt::CStringW& notification) {
  return m_notificationMgr != nullptr
             ? m_notificationMgr->NOS_Mobile_NotificationReceived(notification)
             : 0;
}

int CKVPTApp::NOS_MessageNotificationReceived(int32_t type, const Jvt::CStringW& body,
                                              const Jvt::CStringW& senderId,
                                              const Jvt::CStringW& senderName) {
  JVT_LOG(1) << "[CKVPTApp::NOS_MessageNotificationReceived] MsgType:" << type
             << " Body:" << body << " SenderID:" << senderId << " Name:" << senderName;
  // The messenger is told that something arrived and gets none of the message's fields. The caller
  // receives 0 whether or not a messenger exists.
  if (m_xmppWrapper != nullptr) m_xmppWrapper->ReceivedMessageNotification();
  return 0;
}

void CKVPTApp::OnMessageReceived(const Jvt::CStringW& sourceId, const Jvt::CStringW& body,
                                 int32_t type, const Jvt::CStringW& senderName) {
  JVT_LOG(1) << "[CKVPTApp::OnMessageReceived] Src ID:" << sourceId << " MsgType:" << type
             << " SenderName:" << senderName << " Body:" << body;
  if (m_xmppWrapper != nullptr) m_xmppWrapper->ReceivedMessageNotification();
}

void CKVPTApp::ForwardNotificationToUI(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnNotificationForwarded(a, b, c, d);
}

// An event without a record is dropped, so the sink can rely on a non-null pointer.
void CKVPTApp::OnInvitationEventHandled(int32_t event, const InvitationEventInfo* record) {
  if (record != nullptr && m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnInvitationHandled(event, 0, record);
  }
}

int CKVPTApp::QueryPushDeviceValue(Jvt::CStringW* out) {
  // The messenger has nothing to query here: the output stays as it was.
  (void)out;
  // The answer depends on the stored device type, which NOS_UpdateVoipToken makes nonzero and
  // NOS_ClearDevice returns to 0.
  return m_nosDeviceInfo.deviceType != 0 ? 1 : 0;
}

// Starts a new round of pending values: ids left from the last round are forgotten and
// m_reserved0, the mark that a round has failed, is lowered. Without that reset
// OnPendingValueResult would ignore the new round's answers after an earlier failure.
int CKVPTApp::RegisterPushDeviceValue() {
  m_stringSet.clear();
  m_reserved0 = 0;
  Jvt::CStringW id;
  const int answer = QueryPushDeviceValue(&id);
  if (answer == 1) m_stringSet.insert(id);
  return answer;
}

// Collects the answers of a round and reports one event for it. With "a" and "b" pending, two
// results of 0 give a single event with 0 after the second. If "a" answers 5, the event with 5
// goes out at once and the later answer for "b" is ignored.
void CKVPTApp::OnPendingValueResult(const Jvt::CStringW& id, int32_t result) {
  auto it = m_stringSet.find(id);
  if (it == m_stringSet.end()) {
    // Not one of ours; the messenger holds no handler for pending values yet.
    JVT_LOG(1) << "[CKVPTApp::OnPendingValueResult] not pending here, result:" << result;
    return;
  }
  // The round's failure has been reported already.
  if (m_reserved0 == 1) return;
  if (result != 0) m_reserved0 = 1;
  m_stringSet.erase(it);
  // Successes wait until the last pending id is gone; a failure passes this test at once.
  if (m_reserved0 == 0 && !m_stringSet.empty()) return;
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventPendingValueDone, result);
}

int CKVPTApp::IsLoginType97() { return GetPTLoginType() == 97 ? 1 : 0; }

// Returns 0 and leaves the output untouched when no active account can be read. Once an account is
// read, the output is replaced even if GetSNSID fails, so callers must go by the return value.
int CKVPTApp::GetActiveAccountKey(Jvt::CStringW* out) {
  Jvt::UserAccountRecord account;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store == nullptr || store->ReadActiveAccount(&account) != 1) return 0;
  Jvt::CStringW key;
  const bool ok = account.GetSNSID(&key);
  if (out != nullptr) *out = key;
  return ok ? 1 : 0;
}

// Unlike GetActiveAccountKey, this replaces the output in every case: without an active account it
// becomes empty and the answer is 0.
int CKVPTApp::GetCredentialForNOS(Jvt::CStringW* out) {
  Jvt::CStringW credential;
  Jvt::UserAccountRecord account;
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  if (store != nullptr && store->ReadActiveAccount(&account) == 1) {
    credential = account.nosCredential;
  }
  // A credential: the log shows only whether one came and how long it is.
  JVT_LOG(1) << "[CKVPTApp::GetCredentialForNOS] cred is:len:" << credential.GetLength();
  if (out != nullptr) *out = credential;
  return credential.IsEmpty() ? 0 : 1;
}

// Both outputs are optional and stay as they were when there is no active meeting, so they may be
// read after an answer of 1 only.
int CKVPTApp::GetActiveMeetingNumberAndID(uint64_t* number, Jvt::CStringW* id) {
  if (m_confInstanceMgr == nullptr) return 0;
  KV_webservice::IMeetingItem* item = m_confInstanceMgr->GetActiveInstance();
  if (item == nullptr) return 0;
  if (number != nullptr) *number = static_cast<uint64_t>(item->GetMeetingNumber());
  if (id != nullptr) *id = item->GetMeetingID();
  return 1;
}

int CKVPTApp::IsMessengerConnected() {
  return m_xmppWrapper != nullptr ? m_xmppWrapper->IsXmppConnected() : 0;
}
