// Meeting requests from the user interface: the join address of a meeting number, the running
// meeting's id and its window, the starts with parameters, and the messages to the meeting process.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"

Jvt::CStringW CKVPTApp::BuildMeetingJoinURL(uint64_t meetingNumber) {
  if (meetingNumber == 0) return {};
  Jvt::CStringW base;
  KV_webservice::IKVWebServiceMain* main =
      m_KVWebService != nullptr ? m_KVWebService->GetMain() : nullptr;
  if (main != nullptr) {
    base = main->GetWebDomain(0);
  } else {
    // Without the module the white-label web site of the deployment's endpoints.
    base = ReadKVPTAppEndpoints().whiteLabelWebAddress;
  }
  const std::string number = std::to_string(meetingNumber);
  base += L"/j/";
  base += Jvt::CStringW(std::wstring(number.begin(), number.end()).c_str());
  return base;
}

Jvt::CStringW CKVPTApp::GetActiveMeetingIDText() {
  Jvt::CStringW id;
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetActiveMeetingID(&id);
  return id;
}

int CKVPTApp::ActivateConferenceWindow(const Jvt::CStringW& meetingId,
                                       const Jvt::CStringW& reason) {
  if (m_confInstanceMgr == nullptr) return 0;
  m_confInstanceMgr->ActivateConferenceWindow(meetingId, nullptr, reason);
  return 1;
}

namespace {

// The second option of a start: 8 for video off, 16 for the audio flag.
int64_t StartOption2(int32_t videoOff, int32_t audio) {
  int64_t option2 = 0;
  if (videoOff != 0) option2 |= 8;
  if (audio != 0) option2 |= 16;
  return option2;
}

}  // namespace

KV_webservice::IMeetingItem* CKVPTApp::NewStartMeetingItem(const SpecialJoinParam& param) {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return nullptr;
  // An option of 0 means the default start: video on, the computer's audio.
  item->SetMeetingOption(static_cast<int64_t>(param.meetingOption != 0 ? param.meetingOption : 6));
  if (!param.userName.IsEmpty()) item->SetUserName(param.userName);
  item->SetMeetingOption2(StartOption2(param.videoOff, param.audio));
  return item;
}

int CKVPTApp::LaunchStartItem(KV_webservice::IMeetingItem* item, const VideoCallJoinParam& join,
                              int32_t* reason) {
  int32_t failReason = 0;
  const int32_t ok =
      m_confInstanceMgr != nullptr
          ? m_confInstanceMgr->LaunchConfAppToJoinMeeting(item, join, &failReason)
          : 0;
  if (ok == 0 && m_confInstanceMgr == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::LaunchStartItem] no conference manager";
  }
  if (reason != nullptr && ok == 0) *reason = failReason;
  // The manager copies what it launches with; the item stays ours.
  if (item != nullptr) {
    KV_webservice::IKVWebServiceMeeting* meeting =
        m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
    if (meeting != nullptr) {
      meeting->ReleaseMeetingItem(item);
    } else {
      item->Release();
    }
  }
  return ok != 0 ? 1 : 0;
}

int CKVPTApp::StartMeetingWithParams(int32_t* reason, const SpecialJoinParam& param) {
  if (reason != nullptr) *reason = 0;
  VideoCallJoinParam join(4, 0, 0);
  if (param.meetingNumber == 0 && param.vanityUrl.IsEmpty()) {
    // An instant meeting: the meeting process makes its own meeting.
    return LaunchStartItem(nullptr, join, reason);
  }
  if (m_KVWebService == nullptr) {
    if (reason != nullptr) *reason = 5;
    return 0;
  }
  KV_webservice::IMeetingItem* item = NewStartMeetingItem(param);
  if (item == nullptr) {
    if (reason != nullptr) *reason = 1;
    return 0;
  }
  item->SetMeetingNumber(static_cast<int64_t>(param.meetingNumber));
  if (!param.password.IsEmpty()) item->SetPassword(param.password);
  join.pairingCode = param.vanityUrl;
  join.value = param.value;
  join.text5 = param.text4;
  join.text6 = param.requestId;
  return LaunchStartItem(item, join, reason);
}

int CKVPTApp::StartMeetingWithArgs(int32_t* reason, const Jvt::CStringW& userName,
                                   uint64_t meetingNumber, const Jvt::CStringW& password,
                                   int32_t videoOff, int32_t audio) {
  SpecialJoinParam param;
  param.userName = userName;
  param.meetingNumber = meetingNumber;
  param.password = password;
  param.videoOff = videoOff;
  param.audio = audio;
  return static_cast<IPTMeetingAPI*>(this)->StartMeetingWithParams(reason, param);
}

int CKVPTApp::StartMeetingWithRoomSettings(int32_t* reason, const SpecialJoinParam& param,
                                           const RoomSettingsHolder& holder) {
  if (m_KVWebService == nullptr) return 0;
  // The room's own meeting: neither its number nor a password comes from the caller.
  KV_webservice::IMeetingItem* item = NewStartMeetingItem(param);
  if (item == nullptr) {
    if (reason != nullptr) *reason = 1;
    return 0;
  }
  VideoCallJoinParam join(4, 0, 0);
  join.roomText = holder.text;
  join.roomSettings = holder.settings;
  join.roomValue1 = holder.value1;
  join.roomValue2 = holder.value2;
  return LaunchStartItem(item, join, reason);
}

void CKVPTApp::LeaveDeadlockConfInstance(uint32_t processId) {
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->LeaveDeadlockConfInstance(processId);
}

int CKVPTApp::PrepareConfSetting(const Jvt::CStringW& param, int32_t tab, int32_t mode) {
  if (m_confInstanceMgr == nullptr) return 0;
  if (mode == 0) {
    // The settings page of the meeting process needs the current account first.
    NotifyConfAccountInfoUpdated(4);
    m_confInstanceMgr->SendPrepareSettingMessage(param, 1, tab);
  } else if (mode == 1) {
    m_confInstanceMgr->SendPrepareSettingMessage(param, 0, tab);
  }
  return 0;
}

void CKVPTApp::SendInviteWinStatus(uintptr_t window, int32_t msgType, uintptr_t wParam,
                                   intptr_t lParam) {
  // The manager sends it only when the running meeting has an IPC listener.
  if (m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->SendInviteWinStatus(window, msgType, wParam, lParam);
  }
}
