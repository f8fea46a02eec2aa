// The meeting manager's requests to the web-service module: items from its factory, scheduling,
// editing, deleting, looking up and listing meetings, the recording lists, and the web pages
// built on the service's address. None waits for its result: each answers the module's
// immediate answer and keeps the request's id for the result handlers.
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace {

// Fetches the web-service module anew for each request and answers 0 or null when it is absent, so
// callers must expect that at any time. Items bound for scheduling or editing first pass through
// PrepareItemForRequest, and a copy of an item travels through its text form and DecodeAndCreate.
// Most requests write their id to m_requestId, while edits of a personal meeting and ModifyPMI
// write to m_pmiRequestId. The list and sync requests also raise an in-progress flag, but only
// once the API reports the request as sent. Web pages that need a signed-in user get the module's
// sign-in query attached.
KV_webservice::IKVMeetingWebAPI* MeetingWebAPI() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetMeetingWebAPI() : nullptr;
}

KV_webservice::IKVWebServiceMain* WebMain() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetMain() : nullptr;
}

// Converts by the stored length rather than up to a terminator.
Jvt::CStringW Widen(const Jvt::CStringA& s) {
  return Jvt::CStringW(
      plat::text::utf8_to_wide(std::string(s.GetString(), static_cast<size_t>(s.GetLength()))));
}

// The module's sign-in query; false without the module or when it gives none.
bool SignInQuery(Jvt::CStringW* out) {
  KV_webservice::IKVWebServiceMain* main = WebMain();
  Jvt::CStringA query;
  // Returns before the assignment below, so *out keeps its old value on failure; GetEditWebinarURL
  // and AppendWebSignInQuery rely on the result, not on the text.
  if (main == nullptr || main->GetSignInQuery(&query, 0) == 0) return false;
  *out = Widen(query);
  return true;
}

}  // namespace

// ---- items ----

CQMPTMeetingMgr::Item* CQMPTMeetingMgr::CreateMeetingItem(const void* data, size_t size) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::CreateMeetingItem] Begin ";
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws == nullptr || ws->GetMeeting() == nullptr) return nullptr;
  // The new item must end in DestroyMeetingItem, which hands it back to this same factory.
  return ws->GetMeeting()->CreateMeetingItem(data, size);
}

void CQMPTMeetingMgr::DestroyMeetingItem(Item* item) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::DestroyMeetingItem] Begin ";
  if (item == nullptr) return;
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws != nullptr && ws->GetMeeting() != nullptr) {
    ws->GetMeeting()->DestroyMeetingItem(item);
  } else {
    // Without the module the item still goes, through its own release (it would leak).
    item->Release();
  }
  JVT_LOG(1) << "[CQMPTMeetingMgr::DestroyMeetingItem] End ";
}

// Turns an item's text form back into an item: the module decodes the text into a buffer it
// allocates, and CreateMeetingItem builds the item from those bytes. Null means no module, no
// decoded data or a refused creation.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::DecodeAndCreate(const Jvt::CStringA& text) {
  KV_webservice::IKVWebServiceMain* main = WebMain();
  if (main == nullptr) return nullptr;
  char* buffer = nullptr;
  size_t size = 0;
  main->DecodeMeetingItemText(text.GetString(), static_cast<size_t>(text.GetLength()), &buffer,
                              &size);
  // No buffer is no item: an empty item made from nothing would be scheduled as a meeting.
  if (buffer == nullptr) return nullptr;
  Item* item = size != 0 ? CreateMeetingItem(buffer, size) : nullptr;
  // Freed by the module that allocated it, and only after the item has been built from it. A
  // buffer of size 0 yields no item but is still freed here.
  main->FreeBuffer(buffer);
  return item;
}

// Copies by writing the item out as text and decoding that text into a second item, so the copy
// holds what the text form carries. The caller owns the copy separately from the original.
CQMPTMeetingMgr::Item* CQMPTMeetingMgr::CloneMeetingItem(Item* item) {
  if (item == nullptr) return nullptr;
  Jvt::CStringW text;
  GetMeetingItemText(item, &text);
  if (text.IsEmpty()) return nullptr;
  return DecodeAndCreate(Jvt::WideToUTF8(std::wstring_view(text.GetString(), text.GetLength())));
}

// ---- schedule and edit ----

void CQMPTMeetingMgr::PrepareItemForRequest(Item* item) {
  COrvaAccountManager* acct = PTApp_GetAccountManager();
  // Without PSTN, telephone audio goes off and computer audio is forced on, unless option bit 25
  // is set. This has to come before the third-party block, which turns both kinds off and must
  // have the last word.
  if (acct != nullptr && acct->IsPSTNDisabled() != 0 && acct->IsUserOptionBit25() == 0) {
    item->SetTelephoneAudioOff(1);
    item->SetComputerAudioOff(0);
  }
  item->SetShareOnly(0);
  if (item->IsThirdPartyAudio() != 0) {
    item->SetTelephoneAudioOff(1);
    item->SetComputerAudioOff(1);
    // The account's own outside-provider text is not sent again.
    if (acct != nullptr && *acct->GetOtherTeleConfInfo() == item->GetThirdPartyAudioInfo()) {
      item->SetThirdPartyAudioInfo(Jvt::CStringW());
    }
  }
}

// Changes the caller's item before sending it: the schedule-for name and the audio settings stay
// on it afterwards, even if the request is not sent.
int32_t CQMPTMeetingMgr::ScheduleMeeting(Item* item, const Jvt::CStringW& timeZone,
                                         const Jvt::CStringW& scheduleFor,
                                         const Jvt::CStringW& timeZoneWin,
                                         Jvt::CStringW* requestId) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::ScheduleMeeting] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (item == nullptr || api == nullptr) return 0;
  JVT_LOG(1) << "CQMPTMeetingMgr::ScheduleMeeting: startTime = " << *item->GetStartTime()
             << ", timezone = " << timeZone << ", timezoneWin = " << timeZoneWin;
  if (PTApp_GetAccountManager() == nullptr) return 0;
  // An empty name leaves whatever the item already holds instead of clearing it.
  if (!scheduleFor.IsEmpty()) item->SetScheduleFor(scheduleFor);
  PrepareItemForRequest(item);
  const int32_t sent = api->ScheduleMeeting(item, timeZone, timeZoneWin, &m_requestId);
  // Copied whatever the API answered, so the id means something only when the return value is
  // nonzero.
  if (requestId != nullptr) *requestId = m_requestId;
  return sent;
}

int32_t CQMPTMeetingMgr::EditMeeting(Item* item, const Jvt::CStringW& timeZone,
                                     const Jvt::CStringW& timeZoneWin) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::EditMeeting] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (item == nullptr || api == nullptr) return 0;
  PrepareItemForRequest(item);
  // Points the request at the original meeting when there is one: with original number 123 the
  // item goes out as meeting 123, whatever number it held before. A 0 means no original, and the
  // item's own number stays.
  if (item->GetOriginalMeetingNumber() != 0) item->SetMeetingNumber(item->GetOriginalMeetingNumber());
  if (item->IsPersonalMeeting() != 0) {
    // A personal meeting's edit keeps its id apart, in the slot ModifyPMI also uses, so an
    // ordinary request does not overwrite it.
    return api->EditMeeting(0, item, timeZone, timeZoneWin, &m_pmiRequestId);
  }
  const int32_t sent = api->EditMeeting(0, item, timeZone, timeZoneWin, &m_requestId);
  // Cleared only after the call, so the request still goes out with the flag. An item with an
  // original number keeps it.
  if (item->IsUsePMI() != 0 && item->GetOriginalMeetingNumber() == 0) item->SetUsePMI(0);
  return sent;
}

// ---- single requests ----

int32_t CQMPTMeetingMgr::DeleteMeeting(int64_t number) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::DeleteMeeting] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr) return 0;
  const int32_t sent = api->DeleteMeeting(number, &m_requestId);
  JVT_LOG(1) << "[CQMPTMeetingMgr::DeleteMeeting] End success = " << sent;
  return sent;
}

int32_t CQMPTMeetingMgr::GetMeetingInfo(int64_t number) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::GetMeetingInfo] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  return api != nullptr ? api->GetMeetingInfo(number, &m_requestId) : 0;
}

int32_t CQMPTMeetingMgr::GetMeetingStatus(const Jvt::CStringW& first, const Jvt::CStringW& second) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::GetMeetingStatus] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr) return 0;
  KV_webservice::MeetingStatusQuery query;
  query.first = first;
  query.second = second;
  return api->GetMeetingStatus(query, &m_requestId);
}

int32_t CQMPTMeetingMgr::ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::ModifyPMI] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  return api != nullptr ? api->ModifyPMI(a, b, c, d, &m_pmiRequestId) : 0;
}

int32_t CQMPTMeetingMgr::GetMeetingObject(int64_t number) {
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr) return 0;
  // The API needs somewhere to write an id, but this one is dropped: m_requestId still names the
  // earlier request.
  Jvt::CStringW unused;
  return api->GetMeetingObject(&unused, &number);
}

// ---- lists ----

int32_t CQMPTMeetingMgr::ListMeetingUpcoming(int32_t option) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::ListMeetingUpcoming] Begin ";
  // Stored before the module is looked up, so the option changes even when no listing is sent.
  m_listOption = option;
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr) return 0;
  // From the start of the current local day; open-ended.
  const Jvt::CTime now = Jvt::CTime::GetCurrentTime();
  // Year, month and day come from the clock and the time is zeroed: a call at 15:40 on 3 May asks
  // from 00:00 on 3 May, so meetings from earlier today are included.
  const int64_t from =
      Jvt::CTime(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0, -1, 1).GetTime();
  const int64_t to = -1;
  const int32_t sent = api->ListMeetingUpcoming(&from, &to, 2, &m_requestId);
  // Raised only for a request that went out; otherwise no result would be due for it.
  if (sent != 0) m_listingMeetings = 1;
  JVT_LOG(1) << "[CQMPTMeetingMgr::ListMeetingUpcoming] End ";
  return sent;
}

int32_t CQMPTMeetingMgr::ListCMR() {
  // Runs ahead of both checks below, so it takes effect even when the account has no cloud
  // recording and nothing is listed.
  SetRecordSyncMark(1);
  JVT_LOG(1) << "[CQMPTMeetingMgr::ListCMR] Begin ";
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr || PTApp_HasCloudRecordingOption() == 0) return 0;
  const int32_t sent = api->ListCMR(&m_requestId);
  if (sent != 0) m_listingCMR = 1;
  JVT_LOG(1) << "[CQMPTMeetingMgr::ListCMR] End ";
  return sent;
}

int32_t CQMPTMeetingMgr::SyncLocalRec2Web() {
  JVT_LOG(1) << "[CQMPTMeetingMgr::SyncLocalRec2Web] Begin ";
  if (m_syncingRecords != 0) {
    // One runs: its result arrives first; the mark asks for another round then.
    m_recordSyncMark = 1;
    // Counts as success although nothing is sent now: the request is only remembered in the mark.
    return 1;
  }
  KV_webservice::IKVMeetingWebAPI* api = MeetingWebAPI();
  if (api == nullptr) return 0;
  Jvt::CStringW unused;
  const int32_t sent = api->SyncLocalRec2Web(&unused);
  // While this is set, further calls stop at the check above, so a failed send must leave it 0.
  if (sent != 0) m_syncingRecords = 1;
  JVT_LOG(1) << "[CQMPTMeetingMgr::SyncLocalRec2Web] End ";
  return sent;
}

// ---- web pages ----

int32_t CQMPTMeetingMgr::AddToGoogleCalendar(Item* item) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::AddToGoogleCalendar] Begin ";
  if (item == nullptr) return 0;
  const Jvt::CStringW url = item->GetGoogleCalendarURL();
  JVT_LOG(1) << "[CQMPTMeetingMgr::AddToGoogleCalendar] url=" << url;
  if (url.IsEmpty()) return 0;
  // The browser call's 0 becomes this method's 1, in line with the other methods here, where 0
  // means nothing was done.
  return PTApp_NavWebWithDefaultBrowser(url) == 0 ? 1 : 0;
}

// The text must already have a "?" and a parameter, since "&" is put in front: "page?a=1" and the
// query "t=2" give "page?a=1&t=2". On 0 the text is unchanged.
int32_t CQMPTMeetingMgr::AppendWebSignInQuery(Jvt::CStringW* text) {
  Jvt::CStringW query;
  if (text == nullptr || !SignInQuery(&query)) return 0;
  *text += L"&";
  *text += query;
  return 1;
}

int32_t CQMPTMeetingMgr::GetEditWebinarURL(Jvt::CStringW* url, int64_t number) {
  Jvt::CStringW query;
  if (!SignInQuery(&query)) return 0;
  Jvt::CStringW address;
  PTApp_GetWebDomain(&address);
  const Jvt::CStringW page =
      address + L"/webinar/" + Jvt::CStringW(std::to_wstring(number)) + L"/edit?";
  // The page already ends in "?", so the query is joined directly and not through
  // AppendWebSignInQuery, which would add a "&". A null url still yields 1.
  if (url != nullptr) *url = page + query;
  // The sign-in query vouches for the user: the log gets the page and the query's length.
  JVT_LOG(1) << "[CKVPTApp::GetEditWebinarURL] URL" << page << "<query " << query.GetLength()
             << " chars>";
  return 1;
}

int32_t CQMPTMeetingMgr::OpenEditWebinarPage(int64_t number) {
  Jvt::CStringW url;
  // The result can be ignored because a failure leaves the local url empty, which the next line
  // catches.
  GetEditWebinarURL(&url, number);
  if (url.IsEmpty()) return 0;
  return PTApp_NavWebWithDefaultBrowser(url) == 0 ? 1 : 0;
}
