// The meeting manager's ties between calendar events and meeting items, the personal-meeting
// routines, the plug-in reply, the extended information, the room settings it keeps (policy
// 21, video on) and the free/busy notices.
#include <json/json.h>

#include <memory>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgrText.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace {

constexpr wchar_t kVideoOnKey[] = L"com.orva.mobile.videoon";
// Bounds of an extended-information text that is read as JSON: it comes from the service.
constexpr size_t kMaxExtInfoBytes = 64 * 1024;
constexpr int kMaxExtInfoDepth = 32;

// A strict parse of an extended-information text; false for anything that is not JSON or
// lies beyond the bounds.
bool ParseExtInfo(const std::string& text, Json::Value* out) {
  return tqn::json::parse(text, out, nullptr,
                          {.strict = true, .max_depth = kMaxExtInfoDepth, .max_bytes = kMaxExtInfoBytes});
}

std::string Narrow(const Jvt::CStringA& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }
Jvt::CStringW Widen(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }
using qmpt_text::Decimal;

}  // namespace

// ---- events and items ----

bool CQMPTMeetingMgr::ItemMatchesEvent(Item* item, const CalendarEventInfo& event, int64_t start,
                                       int64_t end, int64_t pmi) const {
  if (item == nullptr) return false;
  if (item->IsUsePMI() != 0) {
    const int64_t itemStart = *item->GetStartTime();
    const int64_t itemEnd = itemStart + static_cast<int64_t>(item->GetDuration()) * 60;
    return item->GetMeetingNumber() == event.meetNo && itemStart == start && itemEnd == end &&
           item->GetTopic() == event.subject;
  }
  return item->GetMeetingNumber() != pmi && item->GetMeetingNumber() == event.meetNo;
}

CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingItemWithCalendarEvent(
    const CalendarEventInfo& event) {
  int64_t start = -1, end = -1;
  Str2Time(&start, event.startTime);
  Str2Time(&end, event.endTime);
  const int64_t pmi = GetPersonalMeetingNumber();
  for (Item* item : m_meetings) {
    if (!ItemMatchesEvent(item, event, start, end, pmi)) continue;
    if (item->IsUsePMI() != 0) {
      JVT_LOG(1) << "[CQMPTMeetingMgr::GetMeetingItemWithCalendarEvent] find PMI meeting in orva "
                    "meeting list: meetingNo:"
                 << event.meetNo << " subject:" << event.subject << " start:" << start
                 << " end:" << end;
    }
    return item;
  }
  return nullptr;
}

bool CQMPTMeetingMgr::GetFreeBusyStatusOfMeetingItem(Item* item, Jvt::CStringW* status) {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (acct == nullptr || acct->IsOutlookExchangeCalendarIntegration() == 0 || item == nullptr) {
    return false;
  }
  std::vector<CalendarEventInfo> events;
  if (m_exchangeHelper != nullptr) events = m_exchangeHelper->GetEvents();
  const int64_t pmi = GetPersonalMeetingNumber();
  for (const CalendarEventInfo& e : events) {
    if (e.startTime.IsEmpty() || e.endTime.IsEmpty()) continue;
    if (!ItemMatchesEvent(item, e, StringToTimeT(e.startTime), StringToTimeT(e.endTime), pmi)) {
      continue;
    }
    if (status != nullptr) *status = e.legacyFreeBusyStatus;
    return true;
  }
  return false;
}

void CQMPTMeetingMgr::SyncupEventInfoToMeetingItem() {
  if (PTApp_GetAccountManager() == nullptr) return;
  const std::vector<CalendarEventInfo> events = RoomCalendarEvents(true);
  if (events.empty()) {
    JVT_LOG(1) << "CQMPTMeetingMgr::SyncupEventInfoToMeetingItem: no calendar events!";
    return;
  }
  for (const CalendarEventInfo& e : events) {
    if (e.meetNo <= 0) continue;
    Item* item = GetMeetingItemWithCalendarEvent(e);
    if (item == nullptr) continue;
    JVT_LOG(1) << "CQMPTMeetingMgr::SyncupEventInfoToMeetingItem: eventId: " << e.id
               << " meetingNo: " << e.meetNo << " isAllDayEvent: " << e.isAllDayEvent;
    item->SetKeptValue(e.isAllDayEvent);
  }
}

int32_t CQMPTMeetingMgr::FilterCalendarEventForMeetingReminder(const CalendarEventInfo& event) {
  if (event.meetNo == 0) return 0;
  if (event.startTime.IsEmpty() || event.endTime.IsEmpty()) {
    JVT_LOG(1) << "[CQMPTMeetingMgr::FilterCalendarEventForMeetingReminder] Invalid time! subject:"
               << event.subject << " meetNo:" << event.meetNo << " startTime:"
               << (event.startTime.IsEmpty() ? Jvt::CStringW(L"EMPTY") : event.startTime)
               << " endTime:" << (event.endTime.IsEmpty() ? Jvt::CStringW(L"EMPTY") : event.endTime);
    return 1;
  }
  Jvt::CStringW owner;
  if (COrvaAccountManager* acct = PTApp_GetAccountManager()) owner = acct->GetEmail();
  Item* item = GetMeetingByNumber(event.meetNo);
  const bool isUser =
      !owner.IsEmpty() && owner.CompareNoCase(event.organizerEmail.GetString()) == 0;
  bool isDelegate = false;
  if (!event.organizerEmail.IsEmpty()) {
    std::vector<ScheduleForUser> users;
    PTApp_GetScheduleForUsers(&users);
    for (const ScheduleForUser& u : users) {
      Jvt::CStringW email = u.texts[0];
      email.Trim();
      if (event.organizerEmail.CompareNoCase(email.GetString()) == 0) {
        isDelegate = true;
        break;
      }
    }
  }
  if (item == nullptr || (!isUser && !isDelegate) || item->GetMeetingType() == 3) return 0;
  JVT_LOG(1) << "CQMPTMeetingMgr::FilterCalendarEventForMeetingReminder: filter it because owner "
                "is host or assistant! subject:"
             << event.subject << " meetNo:" << event.meetNo;
  return 1;
}

CQMPTMeetingMgr::Item* CQMPTMeetingMgr::GetMeetingItemByOutlookUUID(const Jvt::CStringW& uuid) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::GetMeetingItemByOutlookUUID] olUUID: " << uuid;
  for (Item* item : m_meetings) {
    if (item == nullptr) continue;
    const std::string text = Narrow(item->GetExtendedInfoText());
    JVT_LOG(1) << "[CQMPTMeetingMgr::GetMeetingItemByOutlookUUID] extInfo: " << text
               << " meetingNo: " << item->GetMeetingNumber()
               << " originalNo: " << item->GetOriginalMeetingNumber();
    Json::Value root;
    if (!ParseExtInfo(text, &root) || !root.isObject()) continue;
    const Json::Value& member = root["olApptUUID"];
    if (!member.isString()) continue;
    if (Widen(member.asString()).CompareNoCase(uuid.GetString()) == 0) return item;
  }
  return nullptr;
}

void CQMPTMeetingMgr::SetExtInfoValue(Item* item, const Jvt::CStringA& key,
                                      const Jvt::CStringA& value) {
  if (item == nullptr) return;
  std::string text = Narrow(item->GetExtendedInfoText());
  if (text.empty()) text = "{}";
  Json::Value root;
  if (!ParseExtInfo(text, &root) || !root.isObject()) return;
  const std::string k = Narrow(key);
  if (value.IsEmpty() && root.isMember(k)) {
    root.removeMember(k);
  } else {
    root[k] = Narrow(value);
  }
  if (root.empty()) {
    item->SetExtendedInfoText(Jvt::CStringA());
    return;
  }
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  item->SetExtendedInfoText(Jvt::CStringA(Json::writeString(w, root)));
}

Jvt::CStringW CQMPTMeetingMgr::FindScheduleForUserId(const Jvt::CStringW& email) {
  std::vector<ScheduleForUser> users;
  PTApp_GetScheduleForUsers(&users);
  for (const ScheduleForUser& u : users) {
    if (u.texts[0].CompareNoCase(email.GetString()) == 0) return u.text0;
  }
  return Jvt::CStringW();
}

int32_t CQMPTMeetingMgr::GetQmSrcFromPlugin(const Jvt::CStringW& name, Jvt::CStringW* source) {
  if (name.IsEmpty() || source == nullptr) return 1;
  if (name.CompareNoCase(L"msOutlook") == 0) {
    *source = L"OutlookPlugin";
  } else if (name.CompareNoCase(L"ibmNotes") == 0) {
    *source = L"NotesPlugin";
  } else {
    *source = L"OutlookPlugin";
    JVT_LOG(2) << "CQMPTMeetingMgr::GetQmSrcFromPlugin: unknown plugin source, set it as Outlook "
                  "plugin.";
  }
  return 1;
}

// ---- personal-meeting routines ----

void CQMPTMeetingMgr::KeepPersonalMeetingItem(Item* item) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (item == nullptr || ws == nullptr || acct == nullptr || ws->GetMeeting() == nullptr) return;
  if (!(item->GetHostId() == acct->GetUserID())) return;
  std::string bytes;
  if (item->SaveToBytes(&bytes) == 0) return;
  Item* copy = ws->GetMeeting()->CreateMeetingItem(bytes.data(), bytes.size());
  if (copy == nullptr) return;
  copy->SetUsePMI(0);
  copy->SetOriginalMeetingNumber(0);
  copy->SetPersonalMeetingCopy(1);
  copy->SetMeetingType(3);
  copy->SetExtendedInfoText(Jvt::CStringA());
  if (m_pmiNumber != 0) RemoveByNumber(m_pmiNumber);
  AddToList(copy);
  m_pmiNumber = copy->GetMeetingNumber();
}

void CQMPTMeetingMgr::RenumberPersonalMeetingItems(int64_t oldNumber, int64_t newNumber) {
  const Jvt::CStringW text = Decimal(newNumber);
  for (Item* item : m_meetings) {
    if (item == nullptr || item->IsUsePMI() == 0 || item->GetMeetingNumber() != oldNumber) continue;
    if (!text.IsEmpty()) item->SetMeetingID(text);
    item->SetMeetingNumber(newNumber);
  }
}

void CQMPTMeetingMgr::CopyPersonalMeetingText(Item* item) {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (item == nullptr || item->IsThirdPartyAudio() == 0 || acct == nullptr) return;
  if (!(item->GetHostId() == acct->GetUserID())) return;
  const Jvt::CStringW text = item->GetThirdPartyAudioInfo();
  if (!(*acct->GetOtherTeleConfInfo() == text)) acct->SetOtherTeleConfInfo(text);
}

// ---- the plug-in reply ----

int32_t CQMPTMeetingMgr::SendPluginReply(int32_t action, const Jvt::CStringW& text) {
  return PTApp_SendActionToCalendarPlugin(action, text, Jvt::CStringW());
}

bool CQMPTMeetingMgr::GetMeetingInfoText(Item* item, Jvt::CStringW* out) {
  if (out == nullptr) return false;
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  std::string json;
  CMeetingInfoSerializer::GetMeetingInfoInJson(
      item, acct != nullptr && acct->GetProfileListLCount() != 0, &json);
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
  char* buffer = nullptr;
  if (main != nullptr && main->Base64Encode(Jvt::CStringA(json), &buffer) != 0 &&
      buffer != nullptr) {
    *out = Widen(buffer);
    main->FreeBuffer(buffer);
    return true;
  }
  if (main != nullptr && buffer != nullptr) main->FreeBuffer(buffer);
  *out = Widen(json);
  return false;
}

int32_t CQMPTMeetingMgr::GetMeetingItemText(Item* item, Jvt::CStringW* out) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceMain* main = ws != nullptr ? ws->GetMain() : nullptr;
  if (main == nullptr) return 0;
  std::string bytes;
  if (item == nullptr || item->SaveToBytes(&bytes) == 0) return 1;
  char* buffer = nullptr;
  if (main->Base64Encode(Jvt::CStringA(bytes), &buffer) != 0 && buffer != nullptr && out != nullptr) {
    *out = Widen(buffer);
  }
  if (buffer != nullptr) main->FreeBuffer(buffer);
  return 1;
}

int32_t CQMPTMeetingMgr::ComposePluginMeetingReply(Item* item, int32_t action) {
  if (item == nullptr) return 0;
  auto flag = [](bool on) { return Jvt::CStringW(on ? L"1" : L"0"); };
  Jvt::CStringW text;
  auto field = [&text](const Jvt::CStringW& f) {
    text += f;
    text += L";";
  };
  field(Decimal(item->GetMeetingNumber()));
  field(flag(item->GetMeetingType() == 3));
  field(Decimal(*item->GetStartTime()));
  field(Decimal(item->GetDuration()));
  field(Jvt::CStringW());
  field(item->GetPassword());
  field(flag(item->IsJoinBeforeHost() != 0));
  field(flag(item->IsHostVideoOff() == 0));
  field(flag(item->IsParticipantsVideoOff() == 0));
  field(flag(item->IsComputerAudioOff() == 0));
  field(flag(item->IsTelephoneAudioOff() == 0));
  Jvt::CStringW topic = item->GetTopic();
  topic.Replace(L';', L' ');
  field(topic);
  const KV_webservice::MeetingJoinInfo* join = item->GetJoinInfo();
  field(join != nullptr ? join->joinUrl : Jvt::CStringW());
  Jvt::CStringW info;
  GetMeetingInfoText(item, &info);
  field(info);
  Jvt::CStringW itemText;
  GetMeetingItemText(item, &itemText);
  text += itemText;
  SendPluginReply(action, text);
  return 1;
}

// ---- room settings ----

int32_t CQMPTMeetingMgr::GetPolicy21() {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (acct != nullptr && acct->IsUserOptionBit19() != 0) return 1;
  bool value = false;
  Jvt::QueryBooleanPolicyValueFromMemory(21, &value);
  return value ? 1 : 0;
}

int32_t CQMPTMeetingMgr::SetPolicy21(int32_t value) {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  if (acct == nullptr || acct->IsUserOptionBit19() == 0) {
    Jvt::UpdateUserSettingAsBoolean(21, value != 0, 1);
  }
  return 1;
}

int64_t CQMPTMeetingMgr::GetPersonalMeetingNumber() {
  if (m_pmiNumber != 0) return m_pmiNumber;
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  return acct != nullptr ? acct->GetPMI() : 0;
}

int32_t CQMPTMeetingMgr::IsDataSetting26Off() {
  CKVPTDataHelper* helper = PTApp_GetDataHelper();
  return helper == nullptr || !helper->GetSetting26() ? 1 : 0;
}

int32_t CQMPTMeetingMgr::IsOutlookPluginInstalled() { return CheckOutlookPluginRegistered(); }

int32_t CQMPTMeetingMgr::GetVideoOn() {
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    Jvt::CStringW value;
    const bool off =
        props->GetStringValue(kVideoOnKey, &value, pso_hooks::kOrvaChatSection) == 1 && value == L"false";
    m_videoOn = off ? 0 : 1;
  }
  return m_videoOn;
}

int32_t CQMPTMeetingMgr::SetVideoOn(int32_t value) {
  m_videoOn = value != 0 ? 1 : 0;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return 0;
  props->SetStringValue(kVideoOnKey, value != 0 ? L"true" : L"false", pso_hooks::kOrvaChatSection,
                        0);
  return 1;
}

void CQMPTMeetingMgr::SetDefaultMeetingSubject(const Jvt::CStringW& subject) {
  m_defaultTopic = subject;
}

int32_t CQMPTMeetingMgr::RefreshMeetingLists() {
  if (const int32_t listing = IsListingMeetings(); listing != 0) return listing;
  if (const int32_t listing = IsListingCMR(); listing != 0) return listing;
  m_lastListTime = Jvt::CTime::GetTickCount();
  ListMeetingUpcoming(1);
  return ListCMR();
}

void CQMPTMeetingMgr::RequestMeetingDetail(int32_t value) {
  PTApp_GetMeetingDetail(Decimal(value), 0, &m_requestId, Jvt::CStringW(), Jvt::CStringW());
}

void CQMPTMeetingMgr::RequestMeetingDetailAlt(int32_t value) {
  PTApp_GetMeetingDetail(Decimal(value), 1, &m_requestId, Jvt::CStringW(), Jvt::CStringW());
}

// ---- free/busy ----

void CQMPTMeetingMgr::SendFreeBusyPair() {
  if (m_freeBusyListener == nullptr) return;
  int32_t state = 0, busy = 0;
  if (GetRoomCalendarStatus(&state, &busy) == 0) return;
  if (state == m_freeBusyState && busy == m_freeBusyBusy) return;
  if (m_freeBusyListener->OnFreeBusyStatusChanged(state, busy)) {
    m_freeBusyState = state;
    m_freeBusyBusy = busy;
  }
}

void CQMPTMeetingMgr::NotifyFreeBusyIfChanged(int32_t force) {
  const Jvt::Time now = Jvt::Time::Now();
  if (force == 0 && m_lastFreeBusyNotice != 0) {
    const Jvt::Time last = Jvt::Time::FromInternalValue(m_lastFreeBusyNotice);
    if (now >= last && (now - last).InSeconds() < 16) return;
  }
  m_lastFreeBusyNotice = now.ToInternalValue();
  SendFreeBusyPair();
}

int32_t CQMPTMeetingMgr::ChangeSyncOutLookFreeBusyStatus(int32_t on) {
  Jvt::UpdateUserSettingAsBoolean(86, on == 0, 1);
  m_lastFreeBusyNotice = Jvt::Time::Now().ToInternalValue();
  if (m_freeBusyListener == nullptr) return 0;
  SendFreeBusyPair();
  return 1;
}

void CQMPTMeetingMgr::GetImPresenceStatusNotifyFor3rdClient(int32_t value) {
  if (m_presenceListener == nullptr) {
    JVT_LOG(1) << "[CQMPTMeetingMgr::GetImPresenceStatusNotifyFor3rdClient: free busy listener is "
                  "NULL!";
    return;
  }
  m_presenceListener->OnImPresenceStatus(value);
}
