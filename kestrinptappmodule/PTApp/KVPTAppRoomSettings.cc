// The room's settings and profile options from the web: the room-settings answer is sorted into
// what the module keeps (the dial-in parser's web rules, the camera configuration) and what the
// user interface gets; the profile option keys (schedule-for list, bandwidth limits, calendar
// integration) are filed in the account manager.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEmit.h"
#include "kestrinptappmodule/PTApp/KVPTAppParserRules.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/room_web.h"

namespace {

// A null service gives a null room interface, so callers test one pointer instead of two and may
// call this before checking the service itself.
KV_webservice::IKVRoomWebAPI* RoomWebOf(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetRoomWebAPI() : nullptr;
}

}  // namespace

// Returns 1 only when the request was accepted for sending; the settings themselves arrive later
// in OnGetQRSettingsRequestDone. A missing web service, a failed allocation and a refused request
// all return 0, and then the sink is not told by this method.
int CKVPTApp::GetQRSettings(const Jvt::CStringW& settingKeyParameter) {
  if (m_KVWebService == nullptr) return 0;
  JVT_LOG(1) << "[CKVPTApp::GetQRSettings] settingKeyParameter = :" << settingKeyParameter;
  // The non-throwing new turns a failed allocation into a null pointer, which is tested below
  // before the request is filled in.
  std::unique_ptr<MyGetQRSettingsRequest> request(
      new (std::nothrow) MyGetQRSettingsRequest(this, &CKVPTApp::OnGetQRSettingsRequestDone));
  if (request == nullptr) return 0;
  // The parameter travels inside the request because the completion reads it back from there to
  // tell the sink which query is being answered.
  request->text = settingKeyParameter;
  // Ownership moves into the emit call, so the local pointer is empty afterwards and only the
  // returned raw pointer can be used for the id.
  if (MyGetQRSettingsRequest* accepted = KVPTAppEmitRequest(m_KVWebService, std::move(request))) {
    JVT_LOG(1) << "[CKVPTApp::GetQRSettings] Emit request:" << accepted->requestId;
    return 1;
  }
  JVT_LOG(3) << "[CKVPTApp::GetQRSettings] Failed to emit request";
  return 0;
}

// Sorts one answer by key: parser rules and camera configuration stay in the module, the white
// list is decoded on its way to the user interface, and other keys go there as they came. Records
// are passed on separately at the end.
void CKVPTApp::OnGetQRSettingsRequestDone(KV_webservice::GetQRSettingsRequest* request) {
  if (request == nullptr) return;
  // The completion releases the request on every path.
  std::unique_ptr<KV_webservice::GetQRSettingsRequest> owned(request);
  // This refers to text inside the request, so it is valid only while the owning pointer above
  // lives, which is until the method returns.
  const Jvt::CStringW& parameter = request->text;
  const int code = request->resultCode;
  JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] RequestID=" << request->requestId
             << ",settingsKeys=" << parameter << ",ReturnCode=" << code
             << ",req->settingsMap size=" << request->values.size();
  // An answer with code 0 but no values is also reported here, with an empty key and value and the
  // code 0.
  if (code != 0 || request->values.empty()) {
    JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] Fail.";
    if (m_pKVPTAppSink != nullptr) {
      m_pKVPTAppSink->OnRoomSettingValue(Jvt::CStringW(), Jvt::CStringW(), parameter, code);
    }
    // Only a real error ends the work. With code 0 and no values the method goes on, since the
    // answer may still carry records.
    if (code != 0) return;
  } else {
    JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] success.";
    for (const auto& [key, value] : request->values) {
      // The module's own keys are compared exactly.
      if (key == L"calendar_parse_json_template") {
        JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] set calendar_parse_json_template";
        OnGetQRSettingsWebParserRule(value);
      } else if (key == L"CameraConfigList") {
        JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] set CameraConfigList";
        OnGetQRSettingsCameraConfigList(value);
      } else if (key == L"InternalQRCWhiteList") {
        JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] sync base64decode value to QR "
                      "client with key = "
                   << key;
        // The result is a plain 0 because this branch is reached only when the answer's code was
        // 0.
        OnGetQRSettingsBase64WebPara(value, key, parameter, 0);
      } else {
        JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsRequestDone] sync value to QR client with key = "
                   << key;
        ReportRoomSettingToUI(key, value, parameter, 0);
      }
    }
  }
  // The sink gets a pointer into the request, which is released when this method returns, so the
  // records must be used or copied during the call.
  if (!request->records.empty() && m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnRoomSettingRecords(&request->records, parameter, 0);
  }
}

void CKVPTApp::ReportRoomSettingToUI(const Jvt::CStringW& key, const Jvt::CStringW& value,
                                     const Jvt::CStringW& settingKeyParameter, int result) {
  // An empty key is dropped because the failure report of the completion uses one; an empty value
  // with a named key still goes through.
  if (key.IsEmpty() || m_pKVPTAppSink == nullptr) return;
  m_pKVPTAppSink->OnRoomSettingValue(key, value, settingKeyParameter, result);
}

void CKVPTApp::OnGetQRSettingsWebParserRule(const Jvt::CStringW& value) {
  JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsWebParserRule] calendar_parse_json_template="
             << value;
  // An empty setting leaves the rules in force untouched and causes no new calendar read.
  if (value.IsEmpty()) return;
  // New rules apply to the calendar's meetings only once the calendar is read again.
  if (KVPTAppSetWebParserRules(value) > 0) UpdateMeetingMgrAfterLogin();
}

// The value is Base64 over UTF-8 text. It is decoded once here, and both receivers get the same
// decoded text.
void CKVPTApp::OnGetQRSettingsCameraConfigList(const Jvt::CStringW& value) {
  JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsCameraConfigList]";
  if (value.IsEmpty()) return;
  Jvt::CStringA decoded;
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(value.view());
  Jvt::CStringW text;
  // Base64Decode returns non-zero on success. On failure the text stays empty, so the single test
  // below covers both a bad encoding and a value that decodes to nothing, and the present camera
  // configuration is kept.
  if (Base64Decode(utf8, &decoded) != 0) text = Jvt::UTF8ToWide(decoded.view());
  if (text.IsEmpty()) {
    JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsCameraConfigList], base64 decode failed";
    return;
  }
  // The two receivers are independent: if one manager is absent, the other still gets the
  // configuration.
  if (m_accountMgr != nullptr) m_accountMgr->OrvaPresence_SetCameraConfigList(text);
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->OnCameraConfigListCommand(text);
}

void CKVPTApp::OnGetQRSettingsBase64WebPara(const Jvt::CStringW& value, const Jvt::CStringW& key,
                                            const Jvt::CStringW& settingKeyParameter,
                                            int result) {
  if (key.IsEmpty()) return;
  if (value.IsEmpty()) ReportRoomSettingToUI(key, value, settingKeyParameter, result);
  Jvt::CStringA decoded;
  if (Base64Decode(Jvt::WideToUTF8(value.view()), &decoded) != 0) {
    ReportRoomSettingToUI(key, Jvt::UTF8ToWide(decoded.view()), settingKeyParameter, result);
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::OnGetQRSettingsBase64WebPara], base64 decode failed, key:" << key;
  // After a failed decode the key is still reported, with an empty value and the caller's result
  // unchanged, so the empty value is what tells the receiver.
  ReportRoomSettingToUI(key, Jvt::CStringW(), settingKeyParameter, result);
}

// The return value is 0 on every path and says nothing about success. The answer comes through
// WSResponseGetUserProfileAsOptionKeys, in its CalendarIntegration branch.
int CKVPTApp::GetCalendarIntegrationConfig() {
  KV_webservice::IKVRoomWebAPI* room = RoomWebOf(m_KVWebService);
  if (m_KVWebService == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::GetCalendarIntegrationConfig], m_WBWebService is NULL!";
    return 0;
  }
  JVT_LOG(1) << "[CKVPTApp::GetCalendarIntegrationConfig]";
  Jvt::CStringW requestId;  // the answer is filed whatever its id
  if (room != nullptr) room->GetUserProfileAsOptionKeys(&requestId, L"CalendarIntegration");
  return 0;
}

void CKVPTApp::QueryBandwidthLimitListFromWeb() {
  KV_webservice::IKVRoomWebAPI* room = RoomWebOf(m_KVWebService);
  if (room == nullptr) return;
  Jvt::CStringW requestId;
  // The option key must agree with the one tested in WSResponseGetUserProfileAsOptionKeys, which
  // files the answer by key and needs the request id only for the calendar plug-in.
  room->GetUserProfileAsOptionKeys(&requestId, L"BandwidthLimit");
  JVT_LOG(1) << "[CKVPTApp::QueryBandwidthLimitListFromWeb] req_id:" << requestId;
}

void CKVPTApp::ResetUserBandwidthLimitInfo() {
  JVT_LOG(1) << "[CKVPTApp::ResetUserBandwidthLimitInfo]";
  // Only the account manager is called; unlike the arrival of new limits, a reset does not notify
  // the conference manager here.
  if (m_accountMgr != nullptr) m_accountMgr->ResetBandwidthLimitString();
}

// Collects the users known to this object and sends them along with the query. An empty list is
// sent as well, and 0 is returned in every case.
int CKVPTApp::GetScheduleForList(const Jvt::CStringW& argument) {
  if (m_KVWebService == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::GetScheduleForList], m_WBWebService is NULL!";
    return 0;
  }
  JVT_LOG(1) << "[CKVPTApp::GetScheduleForList]";
  std::vector<ScheduleForUser> users;
  const int count = GetScheduleForUserCount();
  for (int i = 0; i < count; ++i) {
    ScheduleForUser user;
    // An index that yields no user is skipped, so the list sent may be shorter than the count.
    if (GetScheduleForUser(i, &user) == 0) continue;
    JVT_LOG(1) << "[CKVPTApp::GetScheduleForList]: userId: " << user.text0;
    users.push_back(user);
  }
  if (KV_webservice::IKVRoomWebAPI* room = RoomWebOf(m_KVWebService)) {
    room->GetScheduleForList(users, argument);
  }
  return 0;
}

void CKVPTApp::WSResponseGetUserProfileAsOptionKeys(
    const Jvt::CStringW& requestId, int32_t result,
    const KV_webservice::UserProfileOptionKeysResponse& response) {
  JVT_LOG(1) << "[CKVPTApp::WSResponseGetUserProfileAsOptionKeys] result:" << result
             << " Request ID:" << requestId;
  // A failed answer leaves the values filed earlier in place and raises no event.
  if (result != 0) return;
  // An answer for another user than the signed-in one is not ours to file.
  if (response.hasUser &&
      (m_accountMgr == nullptr || response.user.userId != m_accountMgr->GetUserID())) {
    return;
  }
  const Jvt::CStringW& key = response.optionKey;
  if (key.CompareNoCase(L"ScheduleFor") == 0) {
    // Only the calendar plug-in's own request goes back to it; an empty id never matches.
    if (!m_scheduleForRequestId.IsEmpty() && requestId == m_scheduleForRequestId) {
      SendScheduleForListToCalendarPlugin(response);
      return;
    }
    // The list is filed before the event is raised, so a receiver that reads it on the event finds
    // the new one.
    if (m_accountMgr != nullptr) m_accountMgr->SetScheduleForUsers(response.scheduleFor);
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(69, 0);
  } else if (key.CompareNoCase(L"BandwidthLimit") == 0) {
    JVT_LOG(1) << "[CKVPTApp::WSResponseGetUserProfileAsOptionKeys] get bandwidth limit list rsp.";
    // The account manager is updated first because the conference manager's call carries no limits
    // of its own.
    if (m_accountMgr != nullptr) m_accountMgr->UpdateBandwidthLimitListString(&response.user);
    if (m_confInstanceMgr != nullptr) m_confInstanceMgr->UpdateBandwidthLimitInfo();
  } else if (key.CompareNoCase(L"CalendarIntegration") == 0) {
    if (m_accountMgr != nullptr) m_accountMgr->UpdateCalendarConfig(&response.user);
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(67, 0);
  } else {
    JVT_LOG(1) << "[CKVPTApp::WSResponseGetUserProfileAsOptionKeys]optionKeys:" << key;
  }
}

void CKVPTApp::SendScheduleForListToCalendarPlugin(
    const KV_webservice::UserProfileOptionKeysResponse& response) {
  // This path only forwards the answer: the list is neither filed in the account manager nor
  // announced to the sink.
  Jvt::CStringW json;
  CMeetingInfoSerializer::GetAlterHostsJson(response.scheduleFor, &json);
  SendActionToCalendarPlugin(11, json, Jvt::CStringW());
}
