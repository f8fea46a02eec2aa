// History over the messaging micro-service: the message queries (history pages, last-message
// and marked-unread contexts) as request objects of the web-service module, the history
// searches of its micro-service interface and their JSON answers, the replay of every returned
// message into the XMPP client (so that the ordinary receive path stores and announces it),
// the cancelling of pending queries, and the forwarders to the history-sync utility.
#include <json/json.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/xms_requests.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// Replay kinds of the returned messages and the flags of a history page.
constexpr int32_t kKindSearch = 1;
// The kinds up to 6 go into XMSMessageID_s::kind, which ReplayXMSMessage hands to the adaptor with
// every message, so they tell it which query a message belongs to.
constexpr int32_t kKindHistoryPage = 2;
constexpr int32_t kKindMarkUnread = 3;
constexpr int32_t kKindLastMessage = 6;
// This one is a query kind, given to AddSearchParam, and not a replay kind; it shares the value 3
// with kKindMarkUnread but the two travel in different structures.
constexpr int32_t kLastMessageQueryKind = 3;
// History records by what they ask for.
constexpr int32_t kRecordPage = 0;
// A record of this kind makes NotifySyncMessageResult refresh the session list before it reports
// the result.
constexpr int32_t kRecordAllSessions = 1;
constexpr int32_t kRecordSearch = 2;
// A history answer nests three levels (array, element, messages).
constexpr int kHistoryAnswerDepth = 16;

// The web-service module's request runner, through the application; null without either.
KV_webservice::IKVWebServiceRequestRunner* RequestModule() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetRequestRunner() : nullptr;
}

// The module's micro-service interface, null without an application, a module or the interface.
KV_webservice::IKVXmppMicroServiceAPI* MicroService(KV_webservice::IKVWebServiceAPI* ws) {
  // Accepts null, so a caller can pass the result of PTApp_GetKVWebService straight in and check
  // once for null afterwards.
  return ws != nullptr ? ws->GetXmppMicroServiceAPI() : nullptr;
}

// One search parameter of a message query (kind, session, time, flag), the query marked as
// holding one.
void AddSearchParam(KV_webservice::XMS_QueryMessages& request, int32_t kind, const Jvt::CStringW& sessionId,
                    int64_t time, int64_t flag = 0) {
  // Appends and does not replace: SearchSessionLastMessageCtx calls this once per session, so one
  // request can ask for many sessions.
  XMSSearchParam_s query;
  query.kind = kind;
  query.sessionId = sessionId;
  query.value1 = time;
  query.value2 = flag;
  request.params.push_back(query);
  request.queryFlags = 1;
}

// The template of a history record's page: kind 2 for a page or all sessions (with the record's
// flags), else 0.
XMSMessageID_s PageTemplate(const HistorySyncParam_s& record, const Jvt::CStringW& requestId) {
  // For example, a record of kind 0 with first set gives kind 2 and the value kXMSPageNewest |
  // kXMSPageSingleSession; an all-sessions record with first at 0 gives kind 2 and
  // kXMSPageRefreshSessions alone. The template holds copies, so the record may be freed once this
  // returns.
  XMSMessageID_s key;
  key.requestId = Jvt::WideToUTF8(requestId.view());
  const bool page = record.kind == kRecordPage || record.kind == kRecordAllSessions;
  key.kind = page ? kKindHistoryPage : 0;
  key.value = (record.first != 0 ? kXMSPageNewest : 0) | (record.kind == kRecordPage ? kXMSPageSingleSession : 0) |
              (record.kind == kRecordAllSessions ? kXMSPageRefreshSessions : 0);
  return key;
}

// Copies what the user interface needs out of the record. Build the result before the record is
// freed or given back to its session; after that only the copy may be read.
HistorySyncResult_s SyncResultOf(int32_t outcome, const HistorySyncParam_s& record) {
  HistorySyncResult_s result;
  result.outcome = outcome;
  result.requestId = record.requestId;
  result.sessionId = record.sessionId;
  result.first = record.first;
  return result;
}

Jvt::CStringW WideOf(const std::string& utf8) { return Jvt::CStringW(plat::text::utf8_to_wide(utf8).c_str()); }

// The sessions of a history answer with more than one element, one per distinct session in the
// order of their UTF-8 bytes, each with its messages in arrival order. Elements without a
// session or without a "messages" array are dropped.
void MergeHistorySessions(Json::Value& root) {
  // An answer of A [m1], B [m2], A [m3] becomes A [m1, m3], B [m2]. The caller marks the last
  // message of each element, so without this step session A would get two last messages, the first
  // of them too early. If no element qualifies, the root ends as an empty array.
  std::map<std::string, Json::Value> bySession;
  for (Json::Value& element : root) {
    if (!element.isObject()) continue;
    const Json::Value* session = element.find("session", "session" + 7);
    Json::Value* messages = const_cast<Json::Value*>(element.find("messages", "messages" + 8));
    if (session == nullptr || !session->isString() || messages == nullptr || !messages->isArray()) continue;
    // The lookup inserts a null value for a session seen for the first time; having no "messages"
    // member is how the code below recognises that case.
    Json::Value& merged = bySession[session->asString()];
    if (merged.isMember("messages")) {
      Json::Value& into = merged["messages"];
      // The strings are moved out of the old root, which is spent afterwards and is replaced as a
      // whole at the end.
      for (Json::Value& m : *messages) into.append(std::move(m));
    } else {
      merged = Json::Value(Json::objectValue);
      merged["messages"] = std::move(*messages);
    }
  }
  Json::Value out(Json::arrayValue);
  for (auto& [session, merged] : bySession) {
    // The merged objects were built with their messages only, so the session id, until now just
    // the map's key, has to be written back for the caller to find.
    merged["session"] = session;
    out.append(std::move(merged));
  }
  root = std::move(out);
}

}  // namespace

// ---- the replay step ----

void COrvaMessenger::ReplayXMSMessage(XMSMessageParam_s& param) {
  // Both members are looked up for every message, and without either of them the message is
  // dropped silently. The client has to be set in the parameter before the conversion, since the
  // adaptor gets the parameter as its only input.
  auto* adaptor = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (adaptor == nullptr || wrapper == nullptr) return;
  IOrvaMMXmppWrapper* xmpp = wrapper;
  param.client = xmpp->GetXmppClient();
  const Jvt::CStringA stanza = adaptor->ConvertMessage(param);
  // A message the adaptor refused is no stanza: nothing goes to the client.
  if (!stanza.IsEmpty()) xmpp->ProcessXmppStanza(stanza);
}

// Turns a finished request into single replays. The template supplies kind and flags, while the
// request id is always taken from the request itself, so callers may leave it empty. The
// last-message mark is set per session: with sessions of 2 and 3 messages, the second and the
// fifth replay carry isLast = 1.
void COrvaMessenger::ReplayXMSMessages(const KV_webservice::XMS_QueryMessages& request, const XMSMessageID_s& tmpl) {
  for (const auto& [sessionId, messages] : request.messages) {
    for (size_t i = 0; i < messages.size(); ++i) {
      XMSMessageParam_s param;
      param.key = tmpl;
      param.key.requestId = Jvt::WideToUTF8(request.requestId.view());
      param.stanza = messages[i];
      param.sessionId = sessionId;
      param.isLast = i + 1 == messages.size() ? 1 : 0;
      ReplayXMSMessage(param);
    }
  }
}

// ---- the request-object queries ----

int32_t COrvaMessenger::EmitXMSRequest(KV_webservice::XMSBaseRequest* request, const char* name,
                                       const Jvt::CStringW* session) {
  // Hands the request to the runner and settles who owns it. On 1 the runner has it and it comes
  // back through the completion callback; on 0 it has been deleted here, so a caller must not
  // touch the pointer again. A missing runner counts as a refusal.
  KV_webservice::IKVWebServiceRequestRunner* module = RequestModule();
  if (module != nullptr && module->RunRequest(request, 1) != 0) {
    if (session != nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::" << name << "] Emit request:" << request->requestId << " session:" << *session;
    } else {
      JVT_LOG(1) << "[COrvaMessenger::" << name << "] Emit request:" << request->requestId;
    }
    return 1;
  }
  if (session != nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::" << name << "] Failed to emit request, Int Params size:" << request->requestId
               << " session:" << *session;
  } else {
    JVT_LOG(3) << "[COrvaMessenger::" << name << "] Failed to emit request, Int Params size:" << request->requestId;
  }
  delete request;
  return 0;
}

// Emits one history page query and returns 1 when it is under way, 0 when the session is empty, no
// runner exists or the runner refused. The answer arrives in OnSearchHistoryMessages, which finds
// the caller's record again by the request id entered here.
int32_t COrvaMessenger::SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) {
  if (param.sessionId.IsEmpty() || RequestModule() == nullptr) return 0;
  auto* request = new XMS_QueryHistoryMessages(this);
  // A session whose id is the user's own JID is the conversation with oneself: it sets the flag in
  // the parameter to 1 and is asked without the erase time as lower bound, so the erase time does
  // not limit it.
  const bool myNotes = param.sessionId == GetMyJid();
  AddSearchParam(*request, param.kind, param.sessionId, param.anchorTime, myNotes ? 1 : 0);
  // The chat sessions give their page size as the count.
  request->maxCount = param.count;
  if (!myNotes) request->lowerTime = HistoryEraseTime();
  const Jvt::CStringW session = param.sessionId;
  if (EmitXMSRequest(request, "SearchHistoryMessage", &session) == 0) return 0;
  // The module owns the request from here; only its id is read.
  outRequestId = request->requestId;
  // Kept so that CancelPendingXMSRequests can take the query back; the completion removes the id
  // again.
  m_xmsPendingRequests.insert(outRequestId);
  // Only an emitted query's record is entered: a refused one has no id, and its session frees
  // the record at once.
  if (param.history != nullptr) {
    // The id is written into the record as well as used as the key, because
    // OnHistorySyncRequestFinished later looks the entry up by the record's own id.
    param.history->requestId = outRequestId;
    m_historyRequests[outRequestId] = param.history;
  }
  return 1;
}

// Asks for the last messages of several sessions in one request, leaving out those in
// m_lastMsgCtxSessions and repeats within the list. With b already in that set, the list a, b, a
// asks for a alone.
bool COrvaMessenger::SearchSessionLastMessageCtx(const std::vector<Jvt::CStringW>& sessionIds, int32_t maxCount) {
  if (sessionIds.empty()) return false;
  std::vector<Jvt::CStringW> asked;
  for (const Jvt::CStringW& id : sessionIds) {
    if (m_lastMsgCtxSessions.count(id) == 0 && std::find(asked.begin(), asked.end(), id) == asked.end()) {
      asked.push_back(id);
    }
  }
  // Everything asked for is already in flight.
  if (asked.empty()) return true;
  if (RequestModule() == nullptr) return false;
  auto* request = new XMS_SearchSessionLastMessageCtx(this);
  request->maxCount = maxCount;
  request->secondOption = 1;
  request->lowerTime = HistoryEraseTime();
  // The current second is rounded up and turned into milliseconds, so messages from the running
  // second still fall before the end: 1000 s becomes 1001000 ms. The widening to 64 bits comes
  // before the multiplication, which would overflow a 32-bit time.
  const int64_t endTime = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  for (const Jvt::CStringW& id : asked) AddSearchParam(*request, kLastMessageQueryKind, id, endTime);
  if (EmitXMSRequest(request, "SearchSessionLastMessageCtx") != 0) {
    // The sessions are entered only after the runner took the request; after a refusal they stay
    // out of the set and a later call can ask for them again.
    m_xmsPendingRequests.insert(request->requestId);
    m_lastMsgCtxSessions.insert(asked.begin(), asked.end());
  }
  return false;
}

// Emits the query for the messages around a marked-unread position. The caller gets the request id
// to match the answer, which OnSearchMarkUnreadMessagesCtx either replays into the client or, when
// nothing came, reports to the user interface under the same id.
bool COrvaMessenger::SearchMarkUnreadMessageCtx(const Jvt::CStringW& sessionId, int64_t time, int32_t kind,
                                                int32_t maxCount, Jvt::CStringW& outRequestId) {
  if (sessionId.IsEmpty() || RequestModule() == nullptr) return false;
  auto* request = new XMS_QueryMarkUnreadMessages(this);
  AddSearchParam(*request, kind, sessionId, time);
  request->maxCount = maxCount;
  request->lowerTime = HistoryEraseTime();
  if (EmitXMSRequest(request, "SearchMarkUnreadMessageCtx", &sessionId) == 0) return false;
  outRequestId = request->requestId;
  return true;
}

// ---- their completions ----

void COrvaMessenger::OnSearchSessionLastMessageCtx(KV_webservice::XMS_QueryMessages* request) {
  // The finished request belongs to this callback, and the owner frees it on every way out. The
  // same holds for the two completions below.
  std::unique_ptr<KV_webservice::XMS_QueryMessages> owned(request);
  JVT_LOG(1) << "[COrvaMessenger::OnSearchSessionLastMessageCtx] req id:" << request->requestId
             << ", ret code:" << request->resultCode;
  // Removed whatever the result code is, so that a later cancel does not ask the runner for a
  // request that has already come back.
  m_xmsPendingRequests.erase(request->requestId);
  if (request->resultCode == 0) {
    XMSMessageID_s tmpl;
    tmpl.kind = kKindLastMessage;
    ReplayXMSMessages(*request, tmpl);
    GetLoginTime();
  }
  // The sessions stay in m_lastMsgCtxSessions: each is asked at most once per sign-on.
}

// Whether messages came decides the path, not the result code. Returned messages are replayed like
// received ones and nothing is reported from here; without any, the user interface is told the
// code once for each session the request asked about.
void COrvaMessenger::OnSearchMarkUnreadMessagesCtx(KV_webservice::XMS_QueryMessages* request) {
  std::unique_ptr<KV_webservice::XMS_QueryMessages> owned(request);
  JVT_LOG(1) << "[COrvaMessenger::OnSearchMarkUnreadMessagesCtx] req id:" << request->requestId
             << ", retcode:" << request->resultCode;
  if (!request->messages.empty()) {
    XMSMessageID_s tmpl;
    tmpl.kind = kKindMarkUnread;
    ReplayXMSMessages(*request, tmpl);
    return;
  }
  if (m_pUI == nullptr) return;
  for (const XMSSearchParam_s& param : request->params) {
    JVT_LOG(1) << "[COrvaMessenger::OnSearchMarkUnreadMessagesCtx] notify UI callback session:" << param.sessionId;
    // An empty message list together with the result code lets the receiver tell a failed query
    // from one that found nothing.
    m_pUI->NotifyMarkUnreadContextResult(request->requestId, request->resultCode, param.sessionId, {});
  }
}

// Ends a page query from SearchHistoryMessage in one of three ways: a failure closes the record
// and reports it, returned messages are replayed into the client, and an empty success lets the
// session link its cached messages before the result is reported.
void COrvaMessenger::OnSearchHistoryMessages(KV_webservice::XMS_QueryMessages* request) {
  std::unique_ptr<KV_webservice::XMS_QueryMessages> owned(request);
  JVT_LOG(1) << "[COrvaMessenger::OnSearchHistoryMessages] req id:" << request->requestId
             << ", ret code:" << request->resultCode;
  m_xmsPendingRequests.erase(request->requestId);
  auto entry = m_historyRequests.find(request->requestId);
  // No entry means that the session finished or cancelled the request meanwhile, or that it was
  // sent without a record; the answer is then dropped, messages included.
  if (entry == m_historyRequests.end()) return;
  HistorySyncParam_s* record = entry->second;
  // The entry goes before any session code runs. The record may be freed below, and the map must
  // not keep a pointer to it that CancelPendingXMSRequests would then read.
  m_historyRequests.erase(entry);
  if (record == nullptr) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);

  if (request->resultCode != 0) {
    record->result = 5;
    // Result and kind are copied now because finishedSyncRequest and FreeHistoryRecord can both
    // end the record's life, while the user interface is told only after them.
    const HistorySyncResult_s result = SyncResultOf(2, *record);
    const int32_t kind = record->kind;
    COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(record->sessionId) : nullptr;
    if (session != nullptr) {
      session->OnQueryMicroserviceMessagesReturn({}, {}, session, 2);
      session->finishedSyncRequest();
    } else {
      FreeHistoryRecord(record);
    }
    if (m_pUI != nullptr) NotifySyncMessageResult(result, kind);
    return;
  }

  if (!request->messages.empty()) {
    // Built before the delete below, since the flags are read from the record; the replay itself
    // needs only the template and the request.
    const XMSMessageID_s tmpl = PageTemplate(*record, request->requestId);
    // A record no session names (all sessions) is the messenger's: it goes before the replay.
    if (record->owner == nullptr) delete record;
    ReplayXMSMessages(*request, tmpl);
    return;
  }

  // The server had nothing for this page. That is a success: the session still has to join the
  // messages it already holds, and the ids it linked are reported.
  record->result = 0;
  HistorySyncResult_s result = SyncResultOf(0, *record);
  const int32_t kind = record->kind;
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(record->sessionId) : nullptr;
  if (session != nullptr) {
    session->OnQueryMicroserviceMessagesReturn({}, {}, session, 0);
    std::vector<Jvt::CStringW> linked;
    // The record's first flag separates the newest page from an older one and so picks how the
    // messages are linked. It has to be read before finishedSyncRequest, after which the record
    // may be gone.
    if (record->first != 0) {
      session->mergeAndLinkNewestMessages({}, {}, linked);
    } else {
      session->mergeAndLinkOnepageMessages({}, {}, linked);
    }
    result.messageIds.insert(linked.begin(), linked.end());
    session->finishedSyncRequest();
  } else {
    FreeHistoryRecord(record);
  }
  if (m_pUI != nullptr) NotifySyncMessageResult(result, kind);
}

// ---- the history records ----

void COrvaMessenger::FreeHistoryRecord(HistorySyncParam_s* record) {
  // A session's record is its own until the session lets it go; only the messenger's are freed
  // here. A session that still names the record drops it first.
  if (record == nullptr) return;
  // Returning here matters: the session ends the record itself, and falling through to the delete
  // would free it twice.
  if (record->owner != nullptr) {
    record->owner->finishedSyncRequest();
    return;
  }
  delete record;
}

// Passes the record along with its id, so the entry is removed only if it still points to this
// very record; one entered later under the same id stays.
int32_t COrvaMessenger::OnHistorySyncRequestFinished(HistorySyncParam_s* request) {
  if (request != nullptr) ForgetHistoryRequest(request->requestId, request);
  return 1;
}

int32_t COrvaMessenger::OnHistorySyncRequestCanceled(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  ForgetHistoryRequest(requestId, nullptr);
  return 0;
}

// Removes the map entry and never frees the record, which stays with its owner. A null record
// matches whatever is entered under the id, as a cancel knows the id alone; an unknown id does
// nothing.
void COrvaMessenger::ForgetHistoryRequest(const Jvt::CStringW& requestId, const HistorySyncParam_s* record) {
  auto it = m_historyRequests.find(requestId);
  if (it != m_historyRequests.end() && (record == nullptr || it->second == record)) m_historyRequests.erase(it);
}

// The runner the history queries are emitted to: a session cancels its pending query there.
KV_webservice::IKVWebServiceRequestRunner* COrvaMessenger::GetXMSRequestChannel() { return RequestModule(); }

KV_webservice::IKVWebServiceRequestRunner* COrvaMessenger::PendingXMSRequestModule() {
  // Nothing to take back: the utility is not asked.
  if (m_xmsPendingRequests.empty() || m_pUtil == nullptr) return nullptr;
  return m_pUtil->MM_GetRequestEmitter();
}

// Takes the pending queries back from the runner and deletes them, so they cannot complete into
// this object later. With a null module the pending ids stay as they are, but the history records
// are dropped in either case.
void COrvaMessenger::CancelPendingXMSRequests(KV_webservice::IKVWebServiceRequestRunner* module) {
  if (module != nullptr) {
    // TakeRequest hands the request over, which makes it ours to delete; a null result is
    // harmless, since deleting null does nothing.
    for (const Jvt::CStringW& id : m_xmsPendingRequests) delete module->TakeRequest(id, 0);
    m_xmsPendingRequests.clear();
  }
  // The records of the sessions go with their sessions; the messenger's own are freed.
  for (auto& [id, record] : m_historyRequests) {
    if (record != nullptr && record->owner == nullptr) delete record;
  }
  m_historyRequests.clear();
}

// The time goes into the queries as their lower bound, so that history the user interface should
// no longer see is not asked for again. Without the component it is 0.
int64_t COrvaMessenger::HistoryEraseTime() {
  auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  return outdated != nullptr ? static_cast<IOutdatedHistoryData*>(outdated)->GetEraseTime() : 0;
}

// ---- the micro-service's history searches ----

int32_t COrvaMessenger::MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId,
                                                          int64_t middleTime, int32_t maxSize) {
  // This overload enters no record for its request. MicroService_OnSearchHistoryMessage therefore
  // finds none under the id, treats the answer as a plain search and reports sessions without
  // messages through NotifyRawHistoryResult.
  if (!PTApp_HasInstance()) return 0;
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws == nullptr) return 0;
  KV_webservice::IKVXmppMicroServiceAPI* micro = MicroService(ws);
  JVT_LOG(1) << "[COrvaMessenger::MicroService_SearchHistoryMessage] session: " << sessionId
             << " middleTime: " << middleTime << " maxSize: " << maxSize;
  // The search's own answer is not returned: 1 tells the caller the application is there.
  if (micro != nullptr) micro->SearchHistoryA(&outRequestId, sessionId, middleTime, maxSize, HistoryEraseTime());
  return 1;
}

// Picks the service's search by the parameter's kind: 1 uses SearchHistoryA, 2 uses
// SearchHistoryC, 3 and 4 both use SearchHistoryB. Kind 0, an empty session or a negative time is
// refused before the service is looked up, any other kind after it; a time of 0 is accepted.
int32_t COrvaMessenger::MicroService_SearchHistoryMessage(Jvt::CStringW& outRequestId, const XMSFetchParam_s& param) {
  if (param.kind == 0 || param.sessionId.IsEmpty() || param.anchorTime < 0) return 0;
  if (!PTApp_HasInstance()) return 0;
  KV_webservice::IKVXmppMicroServiceAPI* micro = MicroService(PTApp_GetKVWebService());
  if (micro == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::MicroService_SearchHistoryMessage] session: " << param.sessionId
             << " startTime: " << param.anchorTime << " maxSize: " << param.count;
  const int64_t eraseTime = HistoryEraseTime();
  int sent = 0;
  switch (param.kind) {
    case 1:
      sent = micro->SearchHistoryA(&outRequestId, param.sessionId, param.anchorTime, param.count, eraseTime);
      break;
    case 2:
      sent = micro->SearchHistoryC(&outRequestId, param.sessionId, param.anchorTime, param.count, eraseTime);
      break;
    case 3:
    case 4:
      sent = micro->SearchHistoryB(&outRequestId, param.sessionId, param.anchorTime, param.count, eraseTime);
      break;
    default:
      return 0;
  }
  // Entered only for a search that was sent. After a refusal the caller still holds a record that
  // no map entry names.
  if (sent != 0 && param.history != nullptr) {
    param.history->requestId = outRequestId;
    m_historyRequests[outRequestId] = param.history;
  }
  return sent;
}

// Asks for the newest messages of all sessions at once by giving "all" in place of a session id,
// two as the count, and the server's next second as the end. The record made here has no session
// behind it, so the messenger has to free it when the answer arrives or the queries are cancelled.
int32_t COrvaMessenger::MicroService_FetchAllRecentHistoryMessage(Jvt::CStringW& outRequestId) {
  KV_webservice::IKVXmppMicroServiceAPI* micro = MicroService(PTApp_GetKVWebService());
  if (micro == nullptr) return 0;
  const int64_t startTime = GetServerTimeMsNextSecond();
  const Jvt::CStringW all(L"all");
  constexpr int32_t kCount = 2;
  const int sent = micro->SearchHistoryB(&outRequestId, all, startTime, kCount, HistoryEraseTime());
  JVT_LOG(1) << "[COrvaMessenger::MicroService_FetchAllRecentHistoryMessage] session: " << all << " " << startTime
             << " " << kCount;
  if (sent != 0) {
    auto* record = new HistorySyncParam_s;
    record->requestId = outRequestId;
    record->kind = kRecordAllSessions;
    auto it = m_historyRequests.find(outRequestId);
    // Overwriting the entry directly would lose the pointer to an earlier record of the messenger
    // and leak it. A session's record is only taken out of the map, because its session still owns
    // it.
    if (it != m_historyRequests.end()) {
      // The earlier record of that id is the messenger's own when no session names it.
      if (it->second != nullptr && it->second->owner == nullptr) delete it->second;
      m_historyRequests.erase(it);
    }
    m_historyRequests[outRequestId] = record;
  }
  return sent;
}

// Reports a finished history request. For an all-sessions request the list update goes out first,
// then the result. The kind is passed separately because the record may already be freed when this
// is called.
void COrvaMessenger::NotifySyncMessageResult(const HistorySyncResult_s& result, int32_t kind) {
  if (m_pUI == nullptr) return;
  if (kind == kRecordAllSessions) {
    JVT_LOG(1) << "[COrvaMessenger::NotifySyncMessageResult] fetch all sessoins request, indicate chat session list update.";
    m_pUI->Indicate_SessionListUpdated();
  }
  m_pUI->NotifyHistorySyncResult(result);
}

// The result is set before the record is let go, as its session may look at it while finishing. A
// null record is allowed, for answers that have none.
void COrvaMessenger::FinishHistoryRecord(HistorySyncParam_s* record) {
  if (record != nullptr) record->result = 5;
  FreeHistoryRecord(record);
}

// Reports a successful answer that holds no messages and then ends the record. The order matters:
// the result is copied from the record, which FinishHistoryRecord may free. Without a record the
// raw notice goes out with an empty session id.
void COrvaMessenger::ReportEmptyHistoryAnswer(const Jvt::CStringW& requestId, HistorySyncParam_s* record) {
  if (m_pUI != nullptr) {
    if (record == nullptr) {
      m_pUI->NotifyRawHistoryResult(KV_webservice::kXmsResultSuccess, requestId, Jvt::CStringW(), {});
    } else {
      NotifySyncMessageResult(SyncResultOf(KV_webservice::kXmsResultSuccess, *record), record->kind);
    }
  }
  FinishHistoryRecord(record);
}

// Receives the answer of the micro-service searches. It first takes the record out of the map,
// then reports a failure, or parses the JSON array, merges repeated sessions, and replays every
// message under a template made from the record. Sessions without messages are reported directly.
void COrvaMessenger::MicroService_OnSearchHistoryMessage(const Jvt::CStringW& requestId, int32_t result,
                                                         const void* answer) {
  JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] result:" << result << "reqID: " << requestId;
  HistorySyncParam_s* record = nullptr;
  if (auto it = m_historyRequests.find(requestId); it != m_historyRequests.end()) {
    record = it->second;
    // From here on this method alone tracks the record. Were the entry left in, a cancel could
    // free a record that is freed again below.
    m_historyRequests.erase(it);
  }

  if (result != KV_webservice::kXmsResultSuccess) {
    if (m_pUI != nullptr) {
      if (record != nullptr) {
        // The service's own result code goes through as the outcome, unlike in
        // OnSearchHistoryMessages, which reports every failure as 2.
        NotifySyncMessageResult(SyncResultOf(result, *record), record->kind);
      } else {
        m_pUI->NotifyRawHistoryResult(result, requestId, Jvt::CStringW(), {});
      }
    }
    FinishHistoryRecord(record);
    return;
  }

  // The answer is read as a narrow string only once the result says success. The view copies
  // nothing and is valid for the length of this call; a null answer becomes an empty body, which
  // cannot yield an array and so ends as an empty answer.
  const auto* text = static_cast<const Jvt::CStringA*>(answer);
  const std::string_view body = text != nullptr ? std::string_view(text->GetString(), text->GetLength()) : std::string_view();
  // The answer is conversation content: the log keeps its length.
  JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] resp as below:";
  JVT_LOG(1) << "length:" << body.size();
  JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] resp end.";
  Json::Value root;
  tqn::json::parse_options options;
  options.max_depth = kHistoryAnswerDepth;
  // Data that does not parse, or whose top level is no array, is reported the same way as an empty
  // array: as a success without messages.
  if (!tqn::json::parse(body, &root, nullptr, options) || !root.isArray()) {
    JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] failed due to invalid data.";
    ReportEmptyHistoryAnswer(requestId, record);
    return;
  }
  if (root.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] failed due to no session data.";
    ReportEmptyHistoryAnswer(requestId, record);
    return;
  }

  // For example, a first page of one session gives kind 2 with kXMSPageNewest |
  // kXMSPageSingleSession, and an answer without a record gives kind 1 with no flags. A search
  // record gives kind 1 here, where PageTemplate would give 0.
  XMSMessageID_s tmpl;
  tmpl.requestId = Jvt::WideToUTF8(requestId.view());
  if (record != nullptr) {
    tmpl.value = record->first != 0 ? kXMSPageNewest : 0;
    if (record->kind == kRecordPage) {
      tmpl.kind = kKindHistoryPage;
      tmpl.value |= kXMSPageSingleSession;
    } else if (record->kind == kRecordAllSessions) {
      tmpl.kind = kKindHistoryPage;
      tmpl.value |= kXMSPageRefreshSessions;
    } else if (record->kind == kRecordSearch) {
      tmpl.kind = kKindSearch;
    } else {
      tmpl.kind = 0;
    }
  } else {
    tmpl.kind = kKindSearch;
  }
  JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] sessions size:" << root.size();
  // A single element cannot repeat a session, so it skips the merge and its checks; the loop below
  // therefore tests for a missing session or "messages" itself.
  if (root.size() > 1) MergeHistorySessions(root);

  for (const Json::Value& element : root) {
    // Stands in for a missing "messages" member. Being null and not an array, it sends such an
    // element down the same path as one whose member has the wrong type.
    static const Json::Value kNone;
    const Json::Value* session = element.isObject() ? element.find("session", "session" + 7) : nullptr;
    const Jvt::CStringW sessionId = session != nullptr && session->isString() ? WideOf(session->asString()) : Jvt::CStringW();
    JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] sessions id:" << sessionId;
    const Json::Value* found = element.isObject() ? element.find("messages", "messages" + 8) : nullptr;
    const Json::Value& messages = found != nullptr ? *found : kNone;
    if (!messages.isArray()) {
      if (m_pUI != nullptr && record == nullptr) {
        m_pUI->NotifyRawHistoryResult(KV_webservice::kXmsResultSuccess, requestId, sessionId, {});
      }
      continue;
    }
    if (messages.empty()) {
      if (m_pUI == nullptr) continue;
      if (record == nullptr) {
        m_pUI->NotifyRawHistoryResult(KV_webservice::kXmsResultSuccess, requestId, sessionId, {});
        continue;
      }
      record->result = 0;
      HistorySyncResult_s done = SyncResultOf(0, *record);
      // Both ids come from the answer and not from the record, because an all-sessions record
      // names no session while each element does.
      done.requestId = requestId;
      done.sessionId = sessionId;
      const int32_t kind = record->kind;
      // The session lets its record go here; nothing below may read it.
      COrvaChatSession* owner = record->owner;
      if (owner != nullptr) {
        owner->finishedSyncRequest();
        // Later elements of the answer then take the paths for an answer without a record.
        record = nullptr;
      }
      NotifySyncMessageResult(done, kind);
      continue;
    }
    JVT_LOG(1) << "[COrvaMessenger::MicroService_OnSearchHistoryMessage] messages size:" << messages.size();
    for (Json::ArrayIndex i = 0; i < messages.size(); ++i) {
      XMSMessageParam_s param;
      param.key = tmpl;
      const Json::Value& message = messages[i];
      const char* begin = nullptr;
      const char* end = nullptr;
      // The begin and end pointers keep the exact length, even with zero bytes inside the text. An
      // entry that is no string leaves the stanza empty but is still passed on, with its
      // last-message mark if it is the final one.
      if (message.isString() && message.getString(&begin, &end)) param.stanza = Jvt::CStringA(begin, static_cast<int>(end - begin));
      param.sessionId = sessionId;
      param.isLast = i + 1 == messages.size() ? 1 : 0;
      ReplayXMSMessage(param);
    }
  }
  // A record no session names (all sessions, or a search without a page) is the messenger's:
  // nobody else could free it. A page's stays with its session until its messages are in.
  if (record != nullptr && record->owner == nullptr) delete record;
}

// ---- the history-sync utility and the credentials ----

int32_t COrvaMessenger::SyncSessionHistory(const Jvt::CStringW& sessionId, Jvt::CStringW& outRequestId, int64_t endTime,
                                           int32_t maxCount) {
  // A time of 0 or less means "up to now" and is replaced by the server's clock, not the local
  // one, rounded to its next second.
  if (endTime <= 0) endTime = GetServerTimeMsNextSecond();
  JVT_LOG(1) << "[COrvaMessenger::SyncSessionHistory()]" << sessionId << " endtime:" << endTime
             << " max_size:" << maxCount;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) return 0;
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  if (helper == nullptr) return 0;
  HistoryRequestItem_s item;
  item.sessionId = sessionId;
  item.isGroup = session->IsGroup() ? 1 : 0;
  item.end = endTime;
  item.maxCount = maxCount;
  // A session with nothing cached reads its newest messages first (they stay in its cache; the
  // list itself is not needed), so that the page lands next to them.
  if (session->GetCachedMessageIds().empty()) {
    std::vector<IOrvaMessage*> discarded;
    // The sum is taken in 64 bits and capped before it is narrowed: 20 messages asked for read 25,
    // while a count near INT32_MAX would overflow a 32-bit sum and turn negative.
    const int64_t wanted = static_cast<int64_t>(session->GetCachedMessageIds().size()) + maxCount + 5;
    session->FetchLocaldbMessages(discarded, 0, static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
  }
  return helper->RequestFor(item, outRequestId) ? 1 : 0;
}

// The helper decides from the request id whether this message completes a history load; only then
// is the completion announced.
void COrvaMessenger::OnLastHistoryMessageReceived(const Jvt::CStringW& historyIqId) {
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  if (helper == nullptr) return;
  JVT_LOG(1) << "[COrvaMessenger::OnLastHistoryMessageReceived()] history_id_id:" << historyIqId;
  if (helper->LastHistoryMessageReceived(historyIqId)) OnHistoryLoadCompleted();
}

// The history-sync utility's helper, null without either.
COrvaMessageHistorySyncHelper* COrvaMessenger::HistorySyncHelper() {
  auto* util = member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil);
  return util != nullptr ? util->GetHistorySyncHelper() : nullptr;
}

// Offers the response to the history helper first and stops if it knew the id, so the contact
// cache sees only responses that no history request claimed. False means that neither of them did.
bool COrvaMessenger::HandleIQResponse(const Jvt::CStringW& iqId, int32_t value) {
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  if (helper != nullptr && helper->RequestDone(iqId, value, {})) return true;
  // Not a history request: the contact cache's temporary-presence request of that id, if any.
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  return cache != nullptr && cache->OnTempPresenceHandled({}, iqId, value) != 0;
}

// The time goes both ways: the caller's value is given to the helper, which can replace it.
// GetHistorySyncTime below only hands a time out. Both return 0 for a null pointer or without a
// helper.
int32_t COrvaMessenger::CheckHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* inOutServerTime) {
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  return helper != nullptr && inOutServerTime != nullptr && helper->GetHistoryRequestTime(sessionId, *inOutServerTime) ? 1 : 0;
}

int32_t COrvaMessenger::GetHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* outServerTime) {
  COrvaMessageHistorySyncHelper* helper = HistorySyncHelper();
  return helper != nullptr && outServerTime != nullptr && helper->GetHistoryEndTime(sessionId, *outServerTime) ? 1 : 0;
}

// The database's history blocks of a session, passed through (0 without a database).
orva_data::IOrvaMessengerDB* COrvaMessenger::HistoryBlockDB() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetMsgDB() : nullptr;
}

// Without a database the list is left as the caller passed it in, so earlier content stays in it.
int32_t COrvaMessenger::QueryHistoryBlocks(const Jvt::CStringW& sessionId, std::vector<orva_data::HistoryBlock_s>& outBlocks) {
  orva_data::IOrvaMessengerDB* db = HistoryBlockDB();
  return db != nullptr ? db->QueryHistoryBlocks(sessionId, &outBlocks) : 0;
}

int32_t COrvaMessenger::DeleteHistoryBlocks(const Jvt::CStringW& sessionId, const std::vector<orva_data::HistoryBlock_s>& blocks) {
  orva_data::IOrvaMessengerDB* db = HistoryBlockDB();
  return db != nullptr ? db->DeleteHistoryBlocks(sessionId, blocks) : 0;
}

int32_t COrvaMessenger::AddHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) {
  orva_data::IOrvaMessengerDB* db = HistoryBlockDB();
  return db != nullptr ? db->AddHistoryBlock(sessionId, block) : 0;
}

int32_t COrvaMessenger::UpdateHistoryBlock(const Jvt::CStringW& sessionId, const orva_data::HistoryBlock_s& block) {
  orva_data::IOrvaMessengerDB* db = HistoryBlockDB();
  return db != nullptr ? db->UpdateHistoryBlock(sessionId, block) : 0;
}

void COrvaMessenger::HistoryMessage_ConfirmReqComplete(const Jvt::CStringW& requestId, const HistoryRequestItem_s* item,
                                                       const HistoryResultItem_s* result, int32_t xmppError,
                                                       int32_t count) {
  // The helper gives either what was asked or what the server reported; both name the session.
  const Jvt::CStringW sessionId = item != nullptr ? item->sessionId : result != nullptr ? result->sessionId : Jvt::CStringW();
  JVT_LOG(1) << "[COrvaMessenger::HistoryMessage_ConfirmReqComplete()] reqid:" << requestId << " sessionID:" << sessionId
             << " XmppError:" << xmppError << " count:" << count;
  if (m_pUI != nullptr) m_pUI->NotifyHistoryConfirm(requestId, sessionId, xmppError, count);
}

// Passes the outcome of a token refresh on to the micro-service, where only a result of 0 counts
// as success. A result without a request id is ignored.
void COrvaMessenger::WSResponse_RefreshTokenResult(const Jvt::CStringW& requestId, int32_t result) {
  if (requestId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_RefreshTokenResult] req:" << requestId << ", result: " << result;
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws == nullptr) {
    JVT_LOG(1) << "GetKVWebService failed.";
    return;
  }
  if (KV_webservice::IKVXmppMicroServiceAPI* micro = MicroService(ws)) micro->NotifyTokenRefreshSucceeded(result == 0);
}

void COrvaMessenger::OnRenewXMSSecret(const Jvt::CStringA& secret, int64_t expiry) {
  (void)expiry;
  // Compared before the member is overwritten. Going from empty to "a" counts as the first time,
  // from "a" to "b" does not, and after the secret was emptied the next one counts as first again.
  const bool first = m_xmsSecret.IsEmpty() && !secret.IsEmpty();
  // The secret itself never reaches the log.
  JVT_LOG(1) << "[COrvaMessenger::OnRenewXMSSecret] req:" << secret.GetLength() << " Is first time: " << (first ? 1 : 0);
  // Stored before the end-to-end context is told, so that whatever it does in response already
  // finds the new secret here.
  m_xmsSecret = secret;
  if (first) {
    // This comes before the application checks below, so the context hears of the first secret
    // even when there is no application or web service to inform.
    if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) e2e->E2Ev2_XMSSecretReady();
  }
  if (!PTApp_HasInstance()) {
    JVT_LOG(1) << "CKVPTApp::GetInstanc() return NULL.";
    return;
  }
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws == nullptr) {
    JVT_LOG(1) << "GetKVWebService failed.";
    return;
  }
  // Only whether a secret is present is passed on, not the secret; an emptied one is reported as
  // absent.
  if (KV_webservice::IKVXmppMicroServiceAPI* micro = MicroService(ws)) micro->NotifyXMSSecretPresent(!m_xmsSecret.IsEmpty());
}

}  // namespace ns_orva_messager
