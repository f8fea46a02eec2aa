// Meeting requests from the user interface: the join address of a meeting number, the running
// meeting's id and its window, the starts with parameters, and the messages to the meeting process.
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppConfJoin.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "outside/jvt/jvt_log.h"

// Turns user-interface requests into calls on the conference manager and the web service, both of
// which may be absent, so methods test the pointers they need and answer empty, 0 or an error
// code. Starts follow one path: a meeting item is created or looked up in the meeting list, filled
// in, and handed to the join together with a VideoCallJoinParam. Once handed over, the item is no
// longer the caller's; on paths that do not join, it must be released here. Queries about a
// meeting look its item up by id and only read from it.
Jvt::CStringW CKVPTApp::BuildMeetingJoinURL(uint64_t meetingNumber) {
  if (meetingNumber == 0) return {};
  Jvt::CStringW base;
  // The fallback below covers two cases: no web service module, and a module whose GetMain gives
  // null.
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

// Finds the window by meeting id, so the meeting-number pointer is null; PT_StartMeeting does the
// reverse, with an empty id and a number. The answer 1 means that the request was passed to the
// manager, not that a window came to the front.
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

// Creates the item that the start methods share and fills in name and options; number and password
// are left to the caller. Null means there was no web service, no meeting part in it, or no item
// created. Otherwise the caller holds the item and must pass it on, as LaunchStartItem does.
KV_webservice::IMeetingItem* CKVPTApp::NewStartMeetingItem(const SpecialJoinParam& param) {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return nullptr;
  // An option of 0 means the default start: video on, the computer's audio.
  item->SetMeetingOption(static_cast<int64_t>(param.meetingOption != 0 ? param.meetingOption : 6));
  // An empty name is not written, so the item keeps the name it was created with.
  if (!param.userName.IsEmpty()) item->SetUserName(param.userName);
  item->SetMeetingOption2(StartOption2(param.videoOff, param.audio));
  return item;
}

// Last step of the starts with parameters. The item may be null, which is how an instant meeting
// is asked for. After the call the item must not be used or released by the caller, whatever the
// result. The reason is written only on failure, so a caller's earlier value survives a success.
int CKVPTApp::LaunchStartItem(KV_webservice::IMeetingItem* item, const VideoCallJoinParam& join,
                              int32_t* reason) {
  // A missing manager is only logged; the item still goes to HandItemToConfJoin, so this method
  // needs no release of its own.
  if (m_confInstanceMgr == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::LaunchStartItem] no conference manager";
  }
  int32_t failReason = 0;
  // The item goes with the join: the manager keeps or releases it.
  const int ok = HandItemToConfJoin(this, item, join, &failReason);
  if (reason != nullptr && ok == 0) *reason = failReason;
  return ok;
}

// Answers 1 when the start was launched, otherwise 0 with a code in reason: 5 without the web
// service, 1 when no item could be created, or the code that the join reported. Either a meeting
// number or a vanity address is enough to name a meeting; with neither, an instant meeting is
// started.
int CKVPTApp::StartMeetingWithParams(int32_t* reason, const SpecialJoinParam& param) {
  if (reason != nullptr) *reason = 0;
  VideoCallJoinParam join(4, 0, 0);
  // Tested before the web service check on purpose: an instant meeting needs no item, so it can
  // start without the module. The other fields of param are not read on this path.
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
  // The vanity address travels in the join parameters, not in the item. When only that is given,
  // the item's meeting number is set to 0.
  join.pairingCode = param.vanityUrl;
  join.value = param.value;
  join.text5 = param.text4;
  join.text6 = param.requestId;
  return LaunchStartItem(item, join, reason);
}

// Packs separate arguments into a SpecialJoinParam and takes the same path as
// StartMeetingWithParams. The vanity address is not set here, so a meeting number of 0 leads to
// the instant-meeting branch.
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
  // The room data goes to the meeting process through the join parameters; the item carries only
  // the name and options from NewStartMeetingItem.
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

// Mode 0 refreshes the account information and then sends the message with flag 1; mode 1 sends it
// with flag 0 and no refresh; other modes send nothing. The result is 0 on every path, so it says
// nothing about whether a message was sent.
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

// ---- join addresses, meeting texts and pages ----

Jvt::CStringW CKVPTApp::GetMeetingJoinURL(uint64_t meetingNumber) {
  // Tries two sources in order. If the number is that of the running meeting, its item's own join
  // address is used when not empty. Otherwise the web service builds an address from the number.
  // With neither source the result is empty.
  Jvt::CStringW url;
  if (meetingNumber != 0 && m_confInstanceMgr != nullptr &&
      meetingNumber == m_confInstanceMgr->GetActiveMeetingNumber()) {
    if (KV_webservice::IMeetingItem* item = m_confInstanceMgr->GetActiveInstance()) {
      url = item->GetJoinURL();
      if (!url.IsEmpty()) return url;
    }
  }
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (meeting != nullptr) {
    // The action item is borrowed from the web service and must be given back with
    // ReturnCallActionItem, so no early return may be placed between the two calls.
    if (KV_webservice::CallActionItem* action = meeting->LendCallActionItem()) {
      action->GetMeetingURL(static_cast<int64_t>(meetingNumber), Jvt::CStringW(), &url, 0);
      meeting->ReturnCallActionItem(action);
    }
  }
  return url;
}

Jvt::CStringW CKVPTApp::GetActiveMeetingJoinURL() {
  const uint64_t number = GetActiveMeetingNumber();
  return number != 0 ? GetMeetingJoinURL(number) : Jvt::CStringW();
}

// Kind picks the page: 0 the Google calendar address, 1 and 2 the item's two web pages. Any other
// kind leaves the page empty and answers 0, as does an item without that page.
int CKVPTApp::OpenMeetingWebPage(const Jvt::CStringW& meetingId, int kind) {
  if (meetingId.IsEmpty() || m_KVWebService == nullptr || m_confInstanceMgr == nullptr) return 0;
  KV_webservice::IMeetingItem* item = m_confInstanceMgr->FindMeetingItem(meetingId);
  if (item == nullptr) return 0;
  Jvt::CStringW page;
  switch (kind) {
    case 0: page = item->GetGoogleCalendarURL(); break;
    case 1: page = item->GetWebPage1(); break;
    case 2: page = item->GetWebPage2(); break;
    default: break;
  }
  if (page.IsEmpty()) return 0;
  // The browser call reports success as 0, while this method reports it as 1, hence the inversion.
  return NavWebWithDefaultBrowser(5, page) == 0 ? 1 : 0;
}

namespace {

// The meeting item of an id (the running one for an empty id), or null.
KV_webservice::IMeetingItem* ItemOf(CTQNConfInstanceMgr* mgr, const Jvt::CStringW& meetingId) {
  // The three getters below refuse an empty id before calling this, so the fallback to the running
  // meeting is not reached through them.
  return mgr != nullptr ? mgr->FindMeetingItem(meetingId) : nullptr;
}

}  // namespace

// Contract shared with the two getters after it: 0 means bad arguments or no such meeting, and out
// is left untouched; 1 means the meeting was found, and out is overwritten even if the text is
// empty. Callers should therefore test the text as well as the result.
int CKVPTApp::GetMeetingText49(const Jvt::CStringW& meetingId, Jvt::CStringW* out) {
  if (meetingId.IsEmpty() || out == nullptr) return 0;
  KV_webservice::IMeetingItem* item = ItemOf(m_confInstanceMgr, meetingId);
  if (item == nullptr) return 0;
  // Text 49 is the join link of the item's join record.
  const KV_webservice::MeetingJoinInfo* info = item->GetJoinInfo();
  *out = info != nullptr ? info->joinUrl : Jvt::CStringW();
  return 1;
}

int CKVPTApp::GetMeetingText126(const Jvt::CStringW& meetingId, Jvt::CStringW* out) {
  if (meetingId.IsEmpty() || out == nullptr) return 0;
  KV_webservice::IMeetingItem* item = ItemOf(m_confInstanceMgr, meetingId);
  if (item == nullptr) return 0;
  *out = item->GetMeetingText126();
  return 1;
}

int CKVPTApp::GetMeetingItemJoinURL(const Jvt::CStringW& meetingId, Jvt::CStringW* out) {
  if (meetingId.IsEmpty() || out == nullptr) return 0;
  KV_webservice::IMeetingItem* item = ItemOf(m_confInstanceMgr, meetingId);
  if (item == nullptr) return 0;
  *out = item->GetJoinURL();
  return 1;
}

// ---- e-mail invitations ----

int CKVPTApp::InviteUserbyEmail(const Jvt::CStringW& meetingId,
                                const std::vector<Jvt::CStringW>& addresses,
                                Jvt::CStringW* joined, int32_t* error) {
  JVT_LOG(1) << "[CKVPTApp::InviteUserbyEmail] Begin : size is" << addresses.size()
             << " meetingID:" << meetingId;
  if (m_dataHelper == nullptr || GetAccountManager() == nullptr || addresses.empty() ||
      meetingId.IsEmpty() || m_KVWebService == nullptr) {
    if (error != nullptr) *error = 1;
    return 0;
  }
  if (IsOrvaWebServiceLogin() == 0) {
    if (error != nullptr) *error = 3;
    return 0;
  }
  Jvt::CStringW list;
  for (size_t i = 0; i < addresses.size(); ++i) {
    // The separator goes before each address but the first, so a, b and c become a;b;c with no
    // semicolon at the end.
    if (i != 0) list += L";";
    list += addresses[i];
  }
  // Filled before sending, so the caller has the list even when the invitation fails.
  if (joined != nullptr) *joined = list;
  return SendEmailInvitation(meetingId, list, error);
}

// Uses m_KVWebService without a test, so callers must have checked it, as both do here. The
// inviter's name is empty when there is no account manager. InviteByEmail signals success with a
// non-zero result.
int CKVPTApp::SendEmailInvitation(const Jvt::CStringW& meetingId, const Jvt::CStringW& list,
                                  int32_t* error) {
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  const Jvt::CStringW inviter =
      m_accountMgr != nullptr ? m_accountMgr->GetUserName() : Jvt::CStringW();
  Jvt::CStringW out;
  if (meeting != nullptr && meeting->InviteByEmail(meetingId, inviter, list, &out) != 0) {
    JVT_LOG(1) << "[CKVPTApp::InviteUserbyEmail] success. attendee: " << list;
    return 1;
  }
  JVT_LOG(1) << "[CKVPTApp::InviteUserbyEmail] failed. attendee: " << list;
  if (error != nullptr) *error = 1;
  return 0;
}

// Same checks and error codes as InviteUserbyEmail, but the addresses arrive already joined as one
// string, and m_dataHelper is not required.
int CKVPTApp::InviteByEmailForConf(const Jvt::CStringW& meetingId, const Jvt::CStringW& addresses,
                                   int32_t* error) {
  if (m_KVWebService == nullptr || GetAccountManager() == nullptr || meetingId.IsEmpty() ||
      addresses.IsEmpty()) {
    if (error != nullptr) *error = 1;
    return 0;
  }
  if (IsOrvaWebServiceLogin() == 0) {
    if (error != nullptr) *error = 3;
    return 0;
  }
  return SendEmailInvitation(meetingId, addresses, error);
}

// ---- starts from the meeting list and web actions ----

KV_webservice::IMeetingItem* CKVPTApp::ListedMeetingItem(uint64_t meetingNumber) {
  if (m_meetingMgr == nullptr || m_KVWebService == nullptr) return nullptr;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  if (meeting == nullptr) return nullptr;
  const void* entry = m_meetingMgr->GetMeetingByNumber(static_cast<int64_t>(meetingNumber));
  return entry != nullptr ? meeting->MeetingItemFromListEntry(entry) : nullptr;
}

// Answers 0 only when no item was found for the number. Once there is one, the result is 1 even if
// the join then fails; that failure is logged and, for reason 4, reported through
// ReportConfAction.
int CKVPTApp::PT_StartMeeting(uint64_t meetingNumber) {
  KV_webservice::IMeetingItem* item = ListedMeetingItem(meetingNumber);
  if (item == nullptr) return 0;
  // Both join states are merged, and any non-zero result counts as a running meeting, which blocks
  // a direct start.
  const bool running = m_confInstanceMgr != nullptr &&
                       MergeMeetingJoinState(m_confInstanceMgr->GetJoinState(0),
                                             m_confInstanceMgr->GetJoinState(1)) != 0;
  if (running) {
    Jvt::CStringW activeId;
    m_confInstanceMgr->GetActiveMeetingID(&activeId);
    const Jvt::CStringW id = item->GetMeetingID();
    // The id decides when the listed item has one; only without an id are the meeting numbers
    // compared.
    const bool same = !id.IsEmpty() ? id == activeId
                                    : static_cast<uint64_t>(item->GetMeetingNumber()) ==
                                          m_confInstanceMgr->GetActiveMeetingNumber();
    if (same) {
      const uint64_t number = static_cast<uint64_t>(item->GetMeetingNumber());
      m_confInstanceMgr->ActivateConferenceWindow(Jvt::CStringW(), &number,
                                                  Jvt::CStringW(L"Web Join"));
    } else if (m_pKVPTAppSink != nullptr) {
      // The user interface asks whether to leave the running meeting; it reads the item during
      // the call and keeps a copy of what it needs.
      m_pKVPTAppSink->OnAppEventData(16, 0, item);
    }
    // No join takes the item on this branch, so it is released here, and only after the sink call,
    // which still reads it.
    ReleaseMeetingItem(item);
    return 1;
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(15, 0, nullptr);
  // The option bits are added to those already set, so an option of 8 becomes 14.
  // NewStartMeetingItem differs: there 6 is used only in place of 0.
  item->SetMeetingOption(item->GetMeetingOption() | 6);
  int32_t reason = 0;
  VideoCallJoinParam join(1, 0, 0);
  if (JoinWithMeetingItem(item, this, join, &reason) == 0) {
    JVT_LOG(3) << "[CKVPTApp::PT_StartMeeting] Failed to launch app to join meeting, reason: "
               << reason;
    if (reason == 4) ReportConfAction(4, 0);
  }
  return 1;
}

void CKVPTApp::PT_StartScheduleConfirm(uint64_t meetingNumber, int start) {
  JVT_LOG(1) << "[CKVPTApp::PT_StartScheduleConfirm] start:" << start
             << " meetingNo:" << meetingNumber;
  KV_webservice::IMeetingItem* item = ListedMeetingItem(meetingNumber);
  if (item == nullptr) return;
  // The item is looked up even when the user declines, so this path has to release it before
  // leaving.
  if (start == 0) {
    ReleaseMeetingItem(item);
    return;
  }
  // The group video call is stopped before the join is launched, so that the new meeting starts
  // after that request.
  StopGroupVideoCall(Jvt::CStringW(), Jvt::CStringW(L"Start"));
  int32_t reason = 0;
  VideoCallJoinParam join(1, 0, 0);
  // The join hands the item over.
  if (JoinWithMeetingItem(item, this, join, &reason) == 0 && reason == 4) ReportConfAction(4, 0);
}

// Runs the address only if the web service recognises it as a web action; anything else answers 0
// without being opened. Otherwise the result is that of HandleWebActionURL.
int CKVPTApp::RunWebActionURL(const Jvt::CStringW& url, int value) {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (meeting == nullptr || meeting->IsWebActionURL(url) == 0) return 0;
  (void)value;  // the web-action handler takes the address only
  return HandleWebActionURL(url.GetString());
}
