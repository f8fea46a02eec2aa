// Events from the meeting process: what the conference-instance manager reports through its
// sink (call state, leave confirmation, key/value messages, sign-in requests, proxy prompts,
// share state, end of meeting) and where each goes: members, managers, the user interface.
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "outside/jvt/account_record.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/jvt_time.h"

namespace {

// A whole decimal number (sign allowed), nothing else.
bool ParseInt64(const Jvt::CStringW& text, int64_t* out) {
  // wcstoll needs a terminated string, which a view does not promise, hence the copy.
  const std::wstring s(text.view());
  if (s.empty()) return false;
  // wcstoll reports overflow through errno and does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  wchar_t* end = nullptr;
  const long long v = std::wcstoll(s.c_str(), &end, 10);
  // The end pointer catches text without digits (it stays at the start) and trailing characters:
  // "12a" stops at "a" and is refused. The output is written only after these tests, so callers
  // keep their old value on failure.
  if (errno != 0 || end == s.c_str() || *end != L'\0') return false;
  *out = v;
  return true;
}

bool ParseInt32(const Jvt::CStringW& text, int32_t* out) {
  int64_t v = 0;
  // The range is tested on the 64-bit value before narrowing; otherwise 4294967297 would come out
  // as 1.
  if (!ParseInt64(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Changes only A to Z and leaves other characters alone, so the result does not depend on the
// process locale.
std::wstring LowerAscii(std::wstring_view s) {
  std::wstring out(s);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

// The host of an "https:" address, lower case; empty for any other scheme, an address with
// user information, or no host.
std::wstring HttpsHost(const Jvt::CStringW& address) {
  const std::wstring s = LowerAscii(address.view());
  const std::wstring scheme = L"https://";
  // The text was lowered as a whole first, so a scheme written in capitals matches too. A text
  // shorter than the scheme fails the comparison and gives an empty host.
  if (s.compare(0, scheme.size(), scheme) != 0) return {};
  const size_t start = scheme.size();
  size_t end = s.find_first_of(L"/?#", start);
  if (end == std::wstring::npos) end = s.size();
  std::wstring authority = s.substr(start, end - start);
  if (authority.find(L'@') != std::wstring::npos) return {};
  const size_t colon = authority.rfind(L':');
  if (colon != std::wstring::npos) authority.resize(colon);
  // A host may be written with a final dot that names the same domain; without dropping it, the
  // comparisons in IsServiceAddress would miss.
  if (!authority.empty() && authority.back() == L'.') authority.pop_back();
  return authority;
}

// Whether the host is the suffix's domain or one below it (a label boundary before it).
bool HostUnderSuffix(const std::wstring& host, std::wstring suffix) {
  suffix = LowerAscii(suffix);
  while (!suffix.empty() && suffix.front() == L'.') suffix.erase(0, 1);
  // A suffix made only of dots is empty by now and must match nothing, since an empty suffix would
  // fit every host. The size test also keeps the subtractions below from wrapping around.
  if (suffix.empty() || host.size() < suffix.size()) return false;
  if (host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  // For the suffix "ab.cd", the host "x.ab.cd" has a dot at index 7 - 5 - 1 = 1 and matches, while
  // "xab.cd" has "x" at index 0 and does not. Equal sizes are tested first, because there is no
  // character before the suffix then.
  return host.size() == suffix.size() || host[host.size() - suffix.size() - 1] == L'.';
}

// A query value: every byte of its UTF-8 form but the unreserved ones percent-encoded, so that a
// value from the meeting process cannot add parameters of its own.
Jvt::CStringW QueryValue(const Jvt::CStringW& value) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string utf8(Jvt::WideToUTF8(value.view()).GetString());
  std::wstring out;
  // The loop variable is unsigned so that bytes above 127 give table indexes from 0 to 15. A space
  // (0x20) becomes "%20", and U+00E9, two bytes in UTF-8, becomes "%C3%A9".
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return Jvt::CStringW(out);
}

}  // namespace

// ---- call state ----

int CKVPTApp::NotifyCallStatusChange(int32_t state) {
  const bool inCall = state == 1 || state == 2;
  if (state == 2) m_realNameAuthInfo = RealNameAuthInfo();
  if (qpref::IPolicyProvider* policy = qpref::GetPolicyProvider()) policy->SetInMeeting(inCall);
  // The policy provider has been told by now; without a user-interface sink nothing below runs,
  // including the history, update and room-call steps.
  if (m_pKVPTAppSink == nullptr) return 0;
  // The history is updated before event 22 goes out, so a handler that reads it during the event
  // finds the meeting already ended.
  if (state == 0 && m_meetingMgr != nullptr) m_meetingMgr->History_HandleMeetingEnded();
  m_pKVPTAppSink->OnAppEvent(22, state);
  if (inCall) m_busyForUpdate = 0;
  if (m_KVWebService != nullptr) {
    if (inCall) {
      // In forced update mode the web service is not told of the start and the download is not
      // paused. Otherwise this runs for state 1 and again for state 2; the flag in
      // PauseUpdateForMeeting stops a second pause.
      if (m_autoUpdateMgr == nullptr || m_autoUpdateMgr->IsForcedMode() == 0) {
        if (KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting()) {
          meeting->NotifyMeetingStarted();
        }
        PauseUpdateForMeeting();
      }
    } else if (state == 0) {
      RecordMeetingEnd();
    }
  }
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (IsMessengerReady_26() == 1 && m_messenger != nullptr) {
    // Kind 2 reports meetings on this listener; OnAppShareStatusChanged uses kind 4 for sharing.
    static_cast<IOrvaFreeBusyListener*>(m_messenger)->OnFreeBusyEvent(2, inCall ? 1 : 0);
  }
  if (meeting != nullptr) meeting->SetInMeeting(inCall ? 1 : 0);
  if (!inCall && m_autoUpdateMgr != nullptr && m_autoUpdateMgr->IsInstallAfterMeeting() != 0 &&
      m_autoUpdateMgr->HasUpgradeModule() != 0 && m_autoUpdateMgr->GetCheckState() == 2) {
    m_autoUpdateMgr->SetInstallAfterMeeting(0);
  }
  if (m_localShareService != nullptr) m_localShareService->NotifyCallState(state);
  // A room call counts as pending while either its sequence number or its device address is left.
  // OnConfEnd makes the same test before it tells the instance manager.
  if (is_started_with_room_system_ != 0 && (call_room_seq_ != 0 || call_room_dev_.HasAddress())) {
    JVT_LOG(1) << "[CKVPTApp::NotifyCallStatusChange] is_started_with_room_system_:"
               << is_started_with_room_system_ << " call_room_seq_:" << call_room_seq_
               << " call_room_dev_:" << call_room_dev_.name;
    if (m_confInstanceMgr != nullptr) m_confInstanceMgr->OnExternalConfStateUpdated(0);
  }
  if (state == 2) {
    if (call_room_dev_.HasAddress() && m_meetingMgr != nullptr) {
      // The device is called only once the meeting has reached state 2. A sequence number of 0
      // means that no call was placed, so the failure result goes out at once instead of waiting
      // for an answer.
      call_room_seq_ = m_meetingMgr->CallRoomDevice(&call_room_dev_);
      JVT_LOG(1) << "[CKVPTApp::NotifyCallStatusChange] ret:" << (call_room_seq_ != 0 ? 1 : 0)
                 << ", call_room_seq_:" << call_room_seq_;
      if (call_room_seq_ != 0) {
        SendRoomSystemSentInviteFeedback();
      } else {
        OnCallRoomSystemResult(0);
      }
    }
  } else if (state != 1 && (call_room_seq_ != 0 || call_room_dev_.HasAddress())) {
    JVT_LOG(1) << "[CKVPTApp::NotifyCallStatusChange] start meeting failed. eCallStatus:"
               << state;
    OnCallRoomSystemResult(0);
  }
  if (m_assistantAppMgr != nullptr && m_assistantAppMgr->HasCallServiceMgr()) {
    if (ns_phone::CSipCallServiceMgr* sip = m_assistantAppMgr->GetSipCallServiceMgr()) {
      sip->NotifyConfStateChanged(state);
    }
  }
  return 0;
}

void CKVPTApp::PauseUpdateForMeeting() {
  if (m_autoUpdateMgr == nullptr) return;
  // Only a running download pauses, and only once per meeting.
  if (m_autoUpdateMgr->GetCheckState() == 1 && m_autoUpdateMgr->IsPausedForMeeting() == 0) {
    // The flag records that this pause belongs to the meeting. RecordMeetingEnd resumes the
    // download only when it finds the flag, so a pause made elsewhere is not undone.
    m_autoUpdateMgr->SetPausedForMeeting(1);
    m_autoUpdateMgr->PauseUpgrade(1);
  }
}

// The counterpart of the start branch in NotifyCallStatusChange: it tells the web service, stamps
// the end time and lifts the meeting's own pause.
void CKVPTApp::RecordMeetingEnd() {
  if (m_KVWebService != nullptr) {
    if (KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting()) {
      meeting->NotifyMeetingEnded();
    }
  }
  if (m_autoUpdateMgr == nullptr) return;
  // ToTimeT gives whole seconds, not the microseconds used by the do-not-disturb stamps.
  m_autoUpdateMgr->SetMeetingEndTime(static_cast<int64_t>(Jvt::Time::Now().ToTimeT()));
  if (m_autoUpdateMgr->IsPausedForMeeting() != 0) {
    m_autoUpdateMgr->SetPausedForMeeting(0);
    m_autoUpdateMgr->PauseUpgrade(0);
  }
}

// ---- the small events ----

int CKVPTApp::SignalConfEvents(int32_t* out) {
  if (out != nullptr) *out = 1;
  if (m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEventData(4, 0, nullptr);
    m_pKVPTAppSink->OnAppEventData(5, 0, nullptr);
  }
  return 1;
}

// The success value is not passed on: event 6 means only that the request is over.
// OnJoinRequestEnded sends the same event, so a handler cannot tell a start from a join by it.
int CKVPTApp::OnStartRequestEnded(int32_t /*success*/) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(6, 0, nullptr);
  return 0;
}

int CKVPTApp::SignalConfEvent5() {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(5, 0, nullptr);
  return 0;
}

int CKVPTApp::OnJoinRequestEnded(int32_t /*success*/) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(6, 0, nullptr);
  return 0;
}

int CKVPTApp::OnConfParticipantsChanged(const Jvt::CStringW& /*meetingId*/, int32_t /*command*/,
                                        const Jvt::CStringW& /*userId*/,
                                        const Jvt::CStringW& /*deviceId*/) {
  // The same number, 23, is used with OnAppEventRecord for the room-system invitation. The two go
  // through different sink methods, so the number alone does not identify an event.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(23, 0);
  return 0;
}

int CKVPTApp::HandleIPCMessage_ListBuddy(const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                         uintptr_t parentWindow, int32_t tabOrder) {
  JVT_LOG(1) << "[CKVPTApp::HandleIPCMessage_ListBuddy] Conf ID:" << meetingId
             << " Conf NO:" << meetingNumber << " tab:" << tabOrder;
  if (m_pKVPTAppSink == nullptr) return 0;
  // The user interface gets its own copy of the id for the time of the call.
  Jvt::CStringW id(meetingId);
  m_pKVPTAppSink->OnAppEventData(0, static_cast<int>(parentWindow), &id);
  return 0;
}

int CKVPTApp::HandleIPCMessage_CallCommand(const Jvt::CStringW& meetingId, int32_t command) {
  JVT_LOG(1) << "[CKVPTApp::HandleIPCMessage_CallCommand] Conf ID:" << meetingId
             << " command: " << command;
  return 0;
}

// The value is stored before event 17 goes out, so a handler that reads the setting finds the new
// one. Storing it and refreshing the meeting lists do not depend on a user interface being there.
int CKVPTApp::OnConfEndSetting(int32_t value) {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetIntValue(L"com.orva.pt.settings.general", value, L"OrvaChat");
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(17, value);
  if (m_meetingMgr != nullptr) m_meetingMgr->RefreshMeetingLists();
  return 0;
}

int CKVPTApp::OnConfStartSetting(int32_t value) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(18, value);
  return 0;
}

int CKVPTApp::OnAddClientLog(int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                             const Jvt::CStringW&) {
  return 0;
}

// Returns 0 with or without a sink, so the caller learns nothing about the prompt from the result.
int CKVPTApp::OnPromptProxyAuth(int32_t /*proxyType*/, const Jvt::CStringW& server, int32_t port,
                                const Jvt::CStringW& description) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnPromptProxyAuth(server, port, description);
  return 0;
}

// The history call takes topic and path first and the number last, as a signed value; OnSaveChat
// follows the same pattern but leaves its topic out.
int CKVPTApp::OnStartRecording(uint64_t meetingNumber, const Jvt::CStringW& topic,
                               const Jvt::CStringW& path) {
  if (m_meetingMgr != nullptr) {
    m_meetingMgr->History_HandleMeetingRecordingUpdate(topic, path,
                                                      static_cast<int64_t>(meetingNumber));
  }
  return 0;
}

int CKVPTApp::OnSaveChat(uint64_t meetingNumber, const Jvt::CStringW& /*topic*/,
                         const Jvt::CStringW& path) {
  if (m_meetingMgr != nullptr) {
    m_meetingMgr->History_HandleSaveChatPathUpdate(path, static_cast<int64_t>(meetingNumber));
  }
  return 0;
}

int CKVPTApp::OnConfSinkNoop(const Jvt::CStringW& /*text*/) { return 0; }

// The caller has to give the item back through ReleaseMeetingItem. The result is null when the web
// service or its meeting part is absent.
KV_webservice::IMeetingItem* CKVPTApp::CreateMeetingItem() {
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  return meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
}

// Hands the item back to the meeting service that made it. Null gives 0; any other item gives 1,
// whichever of the two ways it was released.
int CKVPTApp::ReleaseMeetingItem(KV_webservice::IMeetingItem* item) {
  if (item == nullptr) return 0;
  KV_webservice::IKVWebServiceMeeting* meeting =
      m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
  if (meeting != nullptr) {
    meeting->ReleaseMeetingItem(item);
  } else {
    // The item still has to go: nothing else frees it.
    item->Release();
  }
  return 1;
}

int CKVPTApp::OnFirstTimeCreateOrJoin(const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                      int32_t isStart) {
  JVT_LOG(1) << "[CKVPTApp::OnFirstTimeCreateOrJoin] confID:" << meetingId
             << " confNO:" << meetingNumber << " isStart:" << isStart;
  return 0;
}

// The same flag makes ForwardToWebService35 refuse its request.
int CKVPTApp::IsForceUpdateRequiredByWeb() { return m_webNotifyClientNeedForceUpdate; }

int CKVPTApp::ReportConfAction(int32_t action, int32_t value) {
  // The user interface's event carries a number, not a pointer: it gets the value itself.
  if (m_pKVPTAppSink != nullptr && action == 4) m_pKVPTAppSink->OnAppEvent(33, value);
  return 0;
}

// Only state 1 counts as pending; every other value is reduced to 0.
int CKVPTApp::IsRoomDeviceCallPending() { return m_roomDeviceCallState == 1 ? 1 : 0; }

// ---- leave, key/value messages, sign-in and pages ----

int CKVPTApp::IPCMessage_ConfirmConfLeave(const Jvt::CStringW& reason, int32_t leave,
                                          int32_t errorCode, uint64_t meetingNumber) {
  if (m_pKVPTAppSink != nullptr) {
    ConfLeaveInfo info;
    info.reason = reason;
    info.leave = leave;
    info.errorCode = errorCode;
    KV_webservice::IKVWebServiceMeeting* meeting =
        m_KVWebService != nullptr ? m_KVWebService->GetMeeting() : nullptr;
    if (meeting != nullptr) {
      if (KV_webservice::CallActionItem* action = meeting->LendCallActionItem()) {
        Jvt::CStringW url;
        action->GetMeetingURL(static_cast<int64_t>(meetingNumber), Jvt::CStringW(), &url, 1);
        // The borrowed item is returned before the address is tested, so it goes back on both
        // paths.
        meeting->ReturnCallActionItem(action);
        if (!url.IsEmpty()) {
          Jvt::CStringW suffix;
          // The suffix opens the query itself, so it relies on the meeting address having none
          // yet. A stored code of "5 a" appears as "meeting_result=5%20a".
          suffix.Format(L"?track_id=%s&meeting_result=%s&jmf_code=%s",
                        QueryValue(Jvt::GetOrvaJoinMeetingTrackingCode()), QueryValue(m_counterText1),
                        QueryValue(m_counterText2));
          url += suffix;
          info.postMeetingURL = url;
        }
      }
    }
    // The record is a local, so the pointer is good only during the call. The extra count and text
    // are cleared after it, which lets the handler still read the values of this meeting.
    m_pKVPTAppSink->OnAppEventData(9, 0, &info);
    m_extCount = 0;
    m_extText.Empty();
  }
  m_extMode = 0;
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_ConfirmConfLeave] leave:" << leave
             << ", meetingNumber:" << meetingNumber << ", reason:" << reason;
  return 0;
}

// Sorts messages by key into two groups. Keys handled by an early return stay inside the
// application. The three "free" keys are stored and also sent on, and an unknown key is only sent
// on, both as event 11. A number that does not parse changes no stored value.
int CKVPTApp::OnUpdateKeyValueInfo(const Jvt::CStringW& key, const Jvt::CStringW& value) {
  const std::wstring k(key.view());
  if (k == L"com.orva.ipc.conf.event") {
    // Other values under this key are dropped without a trace; only an expired session schedules a
    // new sign-in.
    if (value == Jvt::CStringW(L"com.orva.ipc.conf.event.sessionexpired")) ScheduleRelogin(1);
    return 0;
  }
  if (k == L"messenger.idle.inminutes") {
    int32_t minutes = 0;
    if (ParseInt32(value, &minutes)) Jvt::UpdateUserSettingAsInt32(155, minutes, 1);
    return 0;
  }
  if (k == L"com.orva.conf.leavereason.sdkcode") {
    m_counterText1 = value;
    return 0;
  }
  if (k == L"com.orva.conf.leavereason.jmfcode") {
    m_counterText2 = value;
    return 0;
  }
  if (k == L"com.orva.conf.leave.complete") {
    int64_t number = 0;
    if (ParseInt64(value, &number)) {
      // Clears the same three values as IPCMessage_ConfirmConfLeave, so they do not carry over
      // into the next meeting whichever message arrives. Text that is not a number clears nothing
      // and does not reach the messenger.
      m_extCount = 0;
      m_extText.Empty();
      m_extMode = 0;
      if (m_messenger != nullptr) m_messenger->NotifyLeaveMeeting(number);
    }
    return 0;
  }
  if (k == L"com.orva.conf.gdpr.agree.status") {
    if (value == Jvt::CStringW(L"0")) {
      OnUserDisagreeGDPR();
    } else {
      OnUserAgreeGDPR();
    }
    return 0;
  }
  if (k == L"com.orva.conf.free_gift_time") {
    int32_t n = 0;
    // On a parse failure the old count stays, but the pair still goes to the user interface with
    // its raw text.
    if (ParseInt32(value, &n)) m_extCount = n;
  } else if (k == L"com.orva.conf.free_upgrade_url") {
    m_extText = value;
  } else if (k == L"com.orva.conf.free_billed_type") {
    int32_t n = 0;
    if (ParseInt32(value, &n)) m_extMode = n;
  }
  if (m_pKVPTAppSink != nullptr) {
    // Both strings are copied into a local pair whose address is valid only while the sink handles
    // the event.
    KeyValuePair pair{key, value};
    m_pKVPTAppSink->OnAppEventData(11, 0, &pair);
  }
  return 0;
}

int CKVPTApp::IPCMessage_NotifyStartLogin(int32_t reason, const Jvt::CStringW& meetingId,
                                          const Jvt::CStringW& password,
                                          const Jvt::CStringW& panelistKey,
                                          const Jvt::CStringW& webinarToken,
                                          int64_t meetingNumber) {
  // The three secrets are logged by their length only.
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_NotifyStartLogin] Reason:" << reason
             << " MeetingID:" << meetingId << " MeetingPsw length:" << password.GetLength()
             << " PanelistKey length:" << panelistKey.GetLength()
             << " WebinarToken length:" << webinarToken.GetLength() << " Number:" << meetingNumber;
  // Event 12 carries no data. The meeting details travel through these stored properties, so they
  // have to be written before the event is sent.
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    const wchar_t* section = L"OrvaChat";
    props->SetStringValue(L"com.orva.client.loginAction", L"start", section, 0);
    props->SetStringValue(L"com.orva.client.loginAction.meetID", meetingId.GetString(), section, 0);
    // Only a positive number is written; 0 or less leaves the property untouched.
    if (meetingNumber > 0) {
      const std::wstring number = std::to_wstring(meetingNumber);
      props->SetStringValue(L"com.orva.client.loginAction.meetNO", number.c_str(), section, 0);
    }
    props->SetStringValue(L"com.orva.client.loginAction.meetPsw", password.GetString(), section, 0);
    props->SetStringValue(L"com.orva.client.loginAction.meetPanelistKey", panelistKey.GetString(),
                          section, 0);
  }
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEventData(12, 0, nullptr);
  return 0;
}

// Whatever the log text says, each branch does ask for a page to be opened. The parameter must
// match exactly, and everything else, including an empty text, leads to the billing page.
int CKVPTApp::IPCMessage_UpgradeAccount(const Jvt::CStringW& parameter) {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_UpgradeAccount] WARNING: NO IMPLEMENTATION!!! Param:"
             << parameter;
  const std::wstring p(parameter.view());
  if (p == L"upgrade_url") {
    NavWebWithDefaultBrowser(17, GetExtText());
  } else if (p == L"profile") {
    NavWebWithDefaultBrowser(1, Jvt::CStringW());
  } else if (p == L"profile_setting") {
    Jvt::CStringW address;
    GetProfileSettingURL(&address);
    NavWebWithDefaultBrowser(5, address);
  } else {
    Jvt::CStringW address;
    GetBillingURL(&address);
    NavWebWithDefaultBrowser(5, address);
  }
  return 0;
}

// Accepts an address when its host equals the configured web domain, or lies at or below one of
// the endpoint suffixes or the main suffix. The web domain is compared as a whole, so a host below
// it needs a matching suffix to pass.
bool CKVPTApp::IsServiceAddress(const Jvt::CStringW& address) {
  const std::wstring host = HttpsHost(address);
  if (host.empty()) return false;
  Jvt::CStringW domain;
  GetWebDomain(&domain, 0);
  // The domain goes through the same function as the address, so capitals, a port or a final dot
  // make no difference. A domain that is not https gives an empty host and matches nothing.
  const std::wstring domainHost = HttpsHost(domain);
  if (!domainHost.empty() && host == domainHost) return true;
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  for (const Jvt::CStringW& suffix : e.domainSuffixes) {
    if (HostUnderSuffix(host, std::wstring(suffix.view()))) return true;
  }
  return HostUnderSuffix(host, std::wstring(e.mainDomainSuffix.view()));
}

int CKVPTApp::OnOpenUrlWithAuth(const Jvt::CStringW& url) {
  // The address comes from another process and gets the user's web token: only the service's
  // own https pages may have it.
  if (!IsServiceAddress(url)) {
    // Only the host is logged, not the path or query of the address. The host is empty when the
    // scheme was not https.
    JVT_LOG(2) << "[CKVPTApp::OnOpenUrlWithAuth] not a service address, host:"
               << HttpsHost(url) << " (scheme or host refused)";
    return 0;
  }
  Jvt::CStringW address;
  // The address that is opened is the one built here from the checked page address. An empty
  // result means it could not be built, and the method reports 0 as for a refused address.
  GetPhoneSettingUrl(&address, url);
  if (address.IsEmpty()) return 0;
  NavWebWithDefaultBrowser(5, address);
  return 1;
}

int CKVPTApp::OnConfEnd(const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                        const Jvt::CStringW& url) {
  JVT_LOG(1) << "[CKVPTApp::OnConfEnd] confID:" << meetingId << " confNO:" << meetingNumber;
  if (is_started_with_room_system_ != 0 && (call_room_seq_ != 0 || call_room_dev_.HasAddress())) {
    JVT_LOG(1) << "[CKVPTApp::OnConfEnd] is_started_with_room_system_:"
               << is_started_with_room_system_ << " call_room_seq_:" << call_room_seq_
               << " call_room_dev_:" << call_room_dev_.name;
    if (m_confInstanceMgr != nullptr) m_confInstanceMgr->OnExternalConfStateUpdated(0);
  }
  // The browser opener takes only web and mail addresses.
  if (!url.IsEmpty()) NavWebWithDefaultBrowser(5, url);
  return 0;
}

// ---- application share ----

int CKVPTApp::QueryAppShareStatus() {
  const bool meetingShares = m_confInstanceMgr != nullptr && m_confInstanceMgr->IsSharing() == 1;
  // The conditional covers the whole chain of alternatives, so one active share of any kind gives
  // 1 and only the absence of all three gives 2. OnAppShareStatusChanged takes the same two codes.
  return m_localShareActive != 0 || direct_sharing_state_ != 0 || meetingShares ? 1 : 2;
}

void CKVPTApp::OnAppShareStatusChanged(int kind) {
  JVT_LOG(1) << "CKVPTApp::OnAppShareStatusChanged:" << kind << "query:" << QueryAppShareStatus();
  // Kinds other than 1 (started) and 2 (stopped) are logged and go no further.
  if (kind != 1 && kind != 2) return;
  const int32_t sharing = kind == 1 ? 1 : 0;
  if (m_meetingMgr != nullptr) m_meetingMgr->SetSharingActive(sharing);
  if (IsMessengerReady_26() == 1 && m_messenger != nullptr) {
    static_cast<IOrvaFreeBusyListener*>(m_messenger)->OnFreeBusyEvent(4, sharing);
  }
}

int CKVPTApp::OnMeetingShareStatusChanged(int32_t status) {
  JVT_LOG(1) << "[CKVPTApp::OnMeetingShareStatusChanged]" << "status:" << status
             << ", direct_sharing_state_:" << direct_sharing_state_;
  // While a direct share is running, changes in the meeting's own sharing are not passed on.
  if (direct_sharing_state_ != 0) return 0;
  // Only status 1 counts as a start; every other value is passed on as a stop.
  OnAppShareStatusChanged(status == 1 ? 1 : 2);
  return 0;
}

int CKVPTApp::onLocalShareStart() {
  JVT_LOG(1) << "[CKVPTApp::onLocalShareStart]";
  // A repeated start finds the flag already 1 and is not announced again. The flag is set before
  // the announcement, so the query that OnAppShareStatusChanged logs already counts this share.
  if (m_localShareActive != 1) {
    m_localShareActive = 1;
    OnAppShareStatusChanged(1);
  }
  return 0;
}

int CKVPTApp::onLocalShareStop() {
  JVT_LOG(1) << "[CKVPTApp::onLocalShareStop]";
  // Tests for any value but 0, because NotifyLocalShareStatus stores whatever number it is given.
  // A second stop finds 0 and announces nothing.
  if (m_localShareActive != 0) {
    m_localShareActive = 0;
    OnAppShareStatusChanged(2);
  }
  return 0;
}

// Only stores the value; no listener is told. After a call with 1, a following onLocalShareStart
// finds the flag set and makes no announcement either.
int CKVPTApp::NotifyLocalShareStatus(int bShare) {
  JVT_LOG(1) << "[CKVPTApp::NotifyLocalShareStatus] bShare:" << bShare;
  m_localShareActive = bShare;
  return 0;
}

// ---- the P2P probe for the meeting process ----

int CKVPTApp::GetP2PStatus(int32_t* state, Jvt::CStringW* text1, Jvt::CStringW* text2,
                           Jvt::CStringW* text3, int16_t* value) {
  if (state != nullptr) *state = 5;
  if (m_p2pHelper == nullptr) return 0;
  const int32_t hasResult = m_p2pHelper->GetResultFlag();
  const Jvt::CStringW a0 = m_p2pHelper->GetAddress(0);
  const Jvt::CStringW a1 = m_p2pHelper->GetAddress(1);
  const Jvt::CStringW a2 = m_p2pHelper->GetAddress(2);
  const bool hasAddress = !a0.IsEmpty() || !a1.IsEmpty() || !a2.IsEmpty();
  if (hasAddress) {
    if (text1 != nullptr) *text1 = a0;
    if (text2 != nullptr) *text2 = a1;
    if (text3 != nullptr) *text3 = a2;
  }
  if (hasResult == 0) return 0;
  if (state != nullptr) *state = m_p2pHelper->GetState();
  // The port is narrowed to a signed 16-bit value, so one above 32767 comes out negative: 50000
  // becomes -15536. The caller gets the port back by converting it to uint16_t.
  if (hasAddress && value != nullptr) *value = static_cast<int16_t>(m_p2pHelper->GetPort());
  return 1;
}

// ---- requests of the conference-instance manager ----

int CKVPTApp::IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW& meetingId,
                                                       uint64_t meetingNumber,
                                                       uintptr_t parentWindow,
                                                       const RoomSystemCallInfo& device) {
  JVT_LOG(1) << "[CKVPTApp::IPCMessage_OpenInviteRoomSystemCalloutTab] Conf ID:" << meetingId
             << " Conf NO:" << meetingNumber << " name:" << device.name << " ip:" << device.ip
             << " e164num:" << device.e164num << " type:" << device.type
             << " encrypt:" << device.encrypt;
  if (m_pKVPTAppSink == nullptr) return 0;
  // The record and the device in it are copies on the stack, and the sink gets their address for
  // the time of the call.
  InviteRoomSystemInfo info;
  info.meetingId = meetingId;
  info.meetingNumber = meetingNumber;
  info.parentWindow = parentWindow;
  info.device = device;
  m_pKVPTAppSink->OnAppEventRecord(23, 0, &info);
  return 0;
}

// Any nonzero answer is reduced to 1. Without a notification manager errorCode is not written, so
// the caller should set it beforehand; without an account manager the sender's name is empty.
int CKVPTApp::ForwardToNotificationMgr(const InviteBuddyInfo& invitation, int32_t* errorCode) {
  if (m_notificationMgr == nullptr) return 0;
  const Jvt::CStringW sender =
      m_accountMgr != nullptr ? m_accountMgr->GetUserName() : Jvt::CStringW();
  return m_notificationMgr->SendInvitation(invitation, errorCode, sender) != 0 ? 1 : 0;
}

int CKVPTApp::GetActiveAccountInfo(Jvt::CStringW* userId, Jvt::CStringW* name,
                                   Jvt::CStringW* snsId, int32_t* loginType) {
  Jvt::IOrvaAccountManager* store = Jvt::GetOrvaAccountManager();
  Jvt::UserAccountRecord account;
  // Only a result of exactly 1 counts as an account that was read. In the other cases the caller's
  // outputs stay untouched.
  if (store == nullptr || store->ReadActiveAccount(&account) != 1) return 0;
  if (userId != nullptr) *userId = account.userId;
  if (name != nullptr) *name = account.screenName;
  if (snsId != nullptr) {
    // Emptied first, so that if GetSNSID writes nothing, an old text in the caller's string is not
    // taken for this account's id.
    snsId->Empty();
    account.GetSNSID(snsId);
  }
  if (loginType != nullptr) *loginType = account.loginType;
  return 1;
}

int CKVPTApp::LaunchInstallerForJoin(const std::vector<Jvt::CStringW>& jids,
                                     const Jvt::CStringW& email, const Jvt::CStringW& caption,
                                     int32_t a, int32_t b) {
  // Both halves pass through uint32_t, because a negative low half would otherwise extend its sign
  // over the high one. For the number 5000000000, b is 1 and a is 705032704: 1 * 4294967296 +
  // 705032704. Without a helper the result is 0.
  return m_forceUpdateHelper != nullptr
             // The two values are the meeting number's low and high halves.
             ? m_forceUpdateHelper->LaunchInstaller4PTJoin(
                   jids, email, caption,
                   static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32) |
                                        static_cast<uint32_t>(a)))
             : 0;
}

// ---- the conference-instance manager's small requests ----

int CKVPTApp::OnJoinFailForForceUpdate(uint64_t meetingNumber, const Jvt::CStringW& password,
                                       int32_t value) {
  // The password is a secret: its length only.
  JVT_LOG(1) << "[CKVPTApp::OnJoinFailForForceUpdate] meetingNO:" << meetingNumber
             << " password length:" << password.GetLength() << " value:" << value;
  if (m_forceUpdateHelper == nullptr) return 0;
  return m_forceUpdateHelper->LaunchInstaller4JoinMeeting(meetingNumber, password, value);
}

// The action code is taken as an unsigned 32-bit meeting number before widening: a code of
// -294967296 stands for 4000000000, where a direct conversion would fill the upper half with ones.
int CKVPTApp::AddForceUpdateJoinAction(int32_t actionCode, const Jvt::CStringW& text,
                                       int32_t value) {
  if (m_forceUpdateHelper == nullptr) return 0;
  // A join request of the manager: the number, its text, is-join 1 (the value is not read).
  (void)value;
  return m_forceUpdateHelper->LaunchInstaller4JoinMeeting(
      static_cast<uint64_t>(static_cast<uint32_t>(actionCode)), text, 1);
}

// Asks the service only when it exists, no forced update is pending and the user is signed in to
// the web service. A result of 0 can therefore also mean that nothing was sent.
int CKVPTApp::ForwardToWebService35(const Jvt::CStringW& a, const Jvt::CStringW& b) {
  if (m_KVWebService == nullptr || m_webNotifyClientNeedForceUpdate != 0 ||
      IsOrvaWebServiceLogin() == 0) {
    return 0;
  }
  KV_webservice::IKVWebServiceMeetingCheck* check = m_KVWebService->GetMeetingCheck();
  // The two texts change places here: the second parameter goes in first.
  return check != nullptr ? check->CheckMeeting16(b, a) : 0;
}

// Adds to the caller's text instead of replacing it, so the string should be empty on entry. With
// no manager or system information the added part is just ";". The result is 1 in every case.
int CKVPTApp::GetSystemInfoText(Jvt::CStringW* out) {
  Jvt::CStringW os, media;
  if (m_confInstanceMgr != nullptr) {
    if (ITQNSystemInfo* info = m_confInstanceMgr->GetSystemInfo()) {
      info->GetOSVersionText(&os);
      info->GetMediaSystemInfo(&media);
    }
  }
  if (out != nullptr) {
    *out += os;
    *out += L";";
    *out += media;
  }
  return 1;
}

Jvt::CStringW CKVPTApp::GetNotificationHelperText() { return GetNOSDeviceID(0); }

// Gives one of two identifiers. A nonzero flag with option bit 2 clear returns the client GUID,
// which is not stored. Otherwise the room device id is returned and kept. An option word of 5 has
// the bit clear (5 & 2 = 0) and gives the GUID; 6 has it set and gives the device id.
Jvt::CStringW CKVPTApp::GetNOSDeviceID(int32_t flag) {
  if (flag != 0 && m_confInstanceMgr != nullptr) {
    Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData();
    if (data != nullptr && (data->GetOptionWord() & 2) == 0) {
      return m_confInstanceMgr->GetClientGUID();
    }
  }
  // The id is fetched while the stored one is empty, so an early call that got nothing is made
  // good by a later one. Without an instance manager the stored text is returned, even if empty.
  if (m_nosDeviceInfo.deviceId.IsEmpty() && m_confInstanceMgr != nullptr) {
    m_nosDeviceInfo.deviceId = m_confInstanceMgr->GetRoomDeviceId();
  }
  return m_nosDeviceInfo.deviceId;
}

int CKVPTApp::FillRequestUserId(KV_webservice::PresenceRequestRecord* request) {
  if (m_KVWebService == nullptr || request == nullptr) return 0;
  // The user id is written before the presence service is looked up, so the caller's record is
  // changed even when the method then returns 0.
  request->userId = m_accountMgr != nullptr ? m_accountMgr->GetUserID() : Jvt::CStringW();
  KV_webservice::IKVWebServicePresence* presence = m_KVWebService->GetPresence();
  if (presence == nullptr) return 0;
  // The call needs a place for its text answer; only its numeric result is passed back.
  Jvt::CStringW text;
  return presence->SendPresenceRequest(*request, &text);
}
