// The message search: local searches over the index with their highlight ranges, the context
// reads, and the server searches with their paging and filters.
#include "kestrinptappmodule/search/SearchMessageMgr.h"

#include <limits>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_web.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {

namespace {

// A search word is conversation content: the log carries its length.
size_t SearchWordLength(const Jvt::CStringW& text) { return static_cast<size_t>(text.GetLength()); }

// Matches the marker anywhere in the id and not only at its end. IsBuddyKindFiltered uses this to
// leave group chats out of its buddy lookup.
bool IsGroupChatJid(const Jvt::CStringW& sessionId) { return sessionId.Find(L"@conference") >= 0; }

// The row's time in ms: its server time, else its local time (microseconds).
int64_t MessageRowTimeMs(const orva_data::MessageDBRecordEx_s& row) {
  // A server time that does not parse or is 0 counts as absent. The local time is then cut to
  // whole milliseconds, so 1530460800123456 becomes 1530460800123.
  int64_t serverTime = 0;
  if (Jvt::StringToInt64(row.serverTime.view(), &serverTime) && serverTime != 0) return serverTime;
  return row.messageTime / 1000;
}

}  // namespace

// Works in two passes: the text is first parsed completely into numbers, then the numbers become
// ranges. Both passes fill local vectors and the outputs are written at the very end, which is
// what keeps them untouched when any entry is refused.
bool DecodeSearchHighlights(const Jvt::CStringW& positions, std::vector<SearchHighlightRange>& highlights,
                            int32_t& state) {
  if (positions.IsEmpty()) return false;
  std::vector<int64_t> v;
  const std::wstring_view text = positions.view();
  size_t at = 0;
  while (at < text.size()) {
    const size_t blank = text.find(L' ', at);
    const size_t end = blank == std::wstring_view::npos ? text.size() : blank;
    // Leading, trailing or doubled blanks give an empty piece, which is skipped and not refused as
    // a bad number.
    if (end > at) {
      int64_t n = 0;
      if (!Jvt::StringToInt64(text.substr(at, end - at), &n) || n < 0) return false;
      v.push_back(n);
    }
    at = end + 1;
  }
  // Five numbers, for example, are one whole group and a stray one, so the complete list is
  // refused and not just its tail.
  if (v.empty() || v.size() % 4 != 0) return false;
  // Offsets and lengths are not negative, so a range's end is the only sum that can overflow.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  std::vector<SearchHighlightRange> ranges;
  // Starts at the third number and steps by four, so v[i] is a group's offset and v[i + 1] its
  // length; the first two numbers of a group are parsed but not used.
  for (size_t i = 2; i < v.size(); i += 4) {
    if (v[i] > kMax - v[i + 1]) return false;
    const int64_t start = v[i], stop = v[i] + v[i + 1];
    // Only a match starting exactly where the previous one stopped is merged. "0 0 0 5 0 1 5 4"
    // gives (0,5), then start 5 equals stop 5, so the result is the single range (0,9). With "0 0
    // 0 5 0 1 6 4" the two ranges (0,5) and (6,10) remain.
    if (!ranges.empty() && start == ranges.back().second) {
      ranges.back().second = stop;
    } else {
      ranges.emplace_back(start, stop);
    }
  }
  // Appends, so ranges the caller already holds stay in front and are not merged with the new
  // ones.
  highlights.insert(highlights.end(), ranges.begin(), ranges.end());
  state = 1;
  return true;
}

// Creates the two asynchronous helpers without binding them to a database; Init has to run before
// a search or a context read can use them.
SearchMessageMgr::SearchMessageMgr()
    : m_indexSearcher(std::make_unique<AsynMessageIndexSearcher>()),
      m_messageLoader(std::make_unique<AsynMessageLoader>()) {}

SearchMessageMgr::~SearchMessageMgr() = default;

// Can run again after Uninit with the same helpers: the borrowed pointers are simply replaced, and
// they must stay valid until Uninit clears them.
void SearchMessageMgr::Init(IOutdatedHistoryData* retention, KV_webservice::IKVWebServiceAPI* webService,
                            IOrvaBuddyContainer* buddies, ISearchMgrSink* sink, IOrvaMessageContainer* messages) {
  m_pRetention = retention;
  m_pWebService = webService;
  m_pBuddies = buddies;
  m_pSink = sink;
  m_indexSearcher->InitDB();
  m_indexSearcher->SetListener(this);
  m_messageLoader->InitDB();
  m_messageLoader->SetMessageContainer(messages);
  // The loader keeps its listeners for good: one entry for every sign-in.
  if (!m_listensToLoader) m_messageLoader->AddMessageListener(this);
  m_listensToLoader = true;
}

// Leaves m_listensToLoader set on purpose, because the loader still holds this object as a
// listener and a second registration at the next Init would deliver its answers twice. With the
// maps emptied, a late context read or a late local answer with hits finds no entry and is
// dropped.
void SearchMessageMgr::Uninit() {
  m_pRetention = nullptr;
  m_pWebService = nullptr;
  m_pBuddies = nullptr;
  m_pSink = nullptr;
  m_indexSearcher->Reset();
  m_messageLoader->Reset();
  m_pendingLocalSearches.clear();
  m_pendingContextReads.clear();
}

// Independent of Init and Uninit. The pointer is borrowed, so the owner has to set null here
// before the listener goes away.
void SearchMessageMgr::SetSearchUI(ISearchMgrUI* ui) { m_pSearchUI = ui; }

// Empty while no buddy container is bound, so callers must rule out an empty value before they
// take an equal JID to mean "me".
Jvt::CStringW SearchMessageMgr::MyJid() { return m_pBuddies != nullptr ? m_pBuddies->GetMyJID() : Jvt::CStringW(); }

// --- local search ---

int32_t SearchMessageMgr::LocalSearchMessage(const LocalSearchMessageParam_s& param, Jvt::CStringW& outRequestId) {
  JVT_LOG(1) << "[SearchMessageMgrImpl::LocalSearchMessage] key word:" << SearchWordLength(param.keyword)
             << ", session id: " << param.sessionId << ", send by: " << param.sendBy;
  // The limit is tested for 0 here and otherwise goes no further: the index request below has no
  // field set from it.
  if (!m_indexSearcher || param.keyword.IsEmpty() || param.limit == 0) return 0;
  orva_data::SearchMessageIndexParam_s request;
  request.sessionId = param.sessionId;
  request.senderId = param.sendBy;
  request.keyword = param.keyword;
  const int32_t started = m_indexSearcher->SearchMessageIndex(request, outRequestId);
  // The id is known only once the call above returns, so the parameters are filed after it. This
  // relies on the answer arriving later: one delivered inside that call would find no entry and
  // its hits would be dropped.
  if (started != 0) m_pendingLocalSearches[outRequestId] = param;
  return started;
}

// Pairs the answer with the parameters LocalSearchMessage filed under the id, turns the hits into
// results and reports them once, since the entry is removed on the way.
void SearchMessageMgr::OnSearchMsgIndex(const Jvt::CStringW& requestId, std::vector<orva_data::MessageIndexHit_s>* hits,
                                        orva_data::MessageSessionResult* sessions) {
  if (m_pSearchUI == nullptr || requestId.IsEmpty()) return;
  const size_t count = hits != nullptr ? hits->size() : 0;
  JVT_LOG(1) << "[SearchMessageMgrImpl::OnSearchMsgIndex] req id:" << requestId << ", result size: " << count;
  const auto pending = m_pendingLocalSearches.find(requestId);
  // No hits is still an answer: the listener gets an empty set so that it can end its search. This
  // happens before the pending check, so it does not depend on an entry being found.
  if (count == 0) {
    if (pending != m_pendingLocalSearches.end()) m_pendingLocalSearches.erase(pending);
    m_pSearchUI->OnLocalSearchMessageResult(requestId, MessageSearchResultSet_s());
    return;
  }
  if (pending == m_pendingLocalSearches.end()) return;
  // The parameters are taken out and the entry erased before the listener is called, so a listener
  // that starts another search from its callback changes the map without disturbing this one.
  const LocalSearchMessageParam_s param = std::move(pending->second);
  m_pendingLocalSearches.erase(pending);
  MessageSearchResultSet_s set;
  BuildLocalResults(param, *hits, sessions, set);
  m_pSearchUI->OnLocalSearchMessageResult(requestId, set);
}

// Joins each hit with its database row through the session id and then the message id, keeping the
// order of the hits. A hit without a row is skipped.
void SearchMessageMgr::BuildLocalResults(const LocalSearchMessageParam_s& param,
                                         const std::vector<orva_data::MessageIndexHit_s>& hits,
                                         const orva_data::MessageSessionResult* sessions, MessageSearchResultSet_s& out) {
  // The set then stays empty with a total of 0, and the caller still reports it.
  if (m_pBuddies == nullptr || sessions == nullptr || sessions->empty()) return;
  const Jvt::CStringW myJid = MyJid();
  for (const orva_data::MessageIndexHit_s& hit : hits) {
    const auto session = sessions->find(hit.sessionId);
    if (session == sessions->end()) continue;
    const auto found = session->second.find(hit.messageId);
    if (found == session->second.end()) continue;
    const orva_data::MessageDBRecordEx_s& row = found->second;
    MessageSearchResult_s r;
    // A row with a group JID belongs to the group; any other row belongs to the chat with the
    // peer, whichever side sent it.
    r.sessionId = !row.groupJid.IsEmpty() ? row.groupJid : row.peerJid;
    r.messageId = row.messageId;
    r.body = row.body;
    r.sendBy = row.isMine != 0 ? myJid : row.peerJid;
    r.keyword = param.keyword;
    r.extraText = row.senderName;
    r.time = MessageRowTimeMs(row);
    // The index was given the same two conditions; here they are checked against the session and
    // sender derived from the row, which are the values the listener will see. An empty condition
    // lets everything pass.
    if (!param.sessionId.IsEmpty() && param.sessionId != r.sessionId) continue;
    if (!param.sendBy.IsEmpty() && param.sendBy != r.sendBy) continue;
    // The answer is ignored deliberately: a hit whose positions cannot be decoded is still a
    // result, just without highlights and with highlightState left at 2.
    if (!r.messageId.IsEmpty()) DecodeSearchHighlights(hit.positions, r.highlights, r.highlightState);
    out.results.push_back(std::move(r));
  }
  // Counts what was kept: five hits of which one has no row and one fails the sender condition
  // give a total of 3.
  out.totalCount = static_cast<int64_t>(out.results.size());
}

// --- context reads ---

int32_t SearchMessageMgr::QueryMessagesCtx(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId, int64_t time,
                                           int32_t count) {
  // A time or count of 0 is refused here, before the loader is asked.
  if (sessionId.IsEmpty() || time == 0 || count == 0 || !m_messageLoader) return 0;
  Jvt::CStringW requestId;
  // The id goes into a local first, so the caller's outRequestId is unchanged when the read does
  // not start. A started read without an id is treated as a failure, because its answer could not
  // be matched.
  if (m_messageLoader->QueryMessagesCtx(sessionId, time, count, requestId) == 0 || requestId.IsEmpty()) return 0;
  // The session is remembered because the loader answers with a map of sessions, and
  // OnMessagesLoaded needs to know which one to pick.
  m_pendingContextReads[requestId] = sessionId;
  outRequestId = requestId;
  return 1;
}

void SearchMessageMgr::OnMessagesLoaded(const Jvt::CStringW& requestId, orva_data::MessageSessionResult* result) {
  if (m_pSearchUI == nullptr) return;
  const auto pending = m_pendingContextReads.find(requestId);
  // The loader also reports reads that were not started here; their ids are not in the map and are
  // ignored.
  if (pending == m_pendingContextReads.end()) return;
  const Jvt::CStringW sessionId = pending->second;
  m_pendingContextReads.erase(pending);
  std::vector<Jvt::CStringW> ids;
  // A null result, or one without the session, leaves the list empty, and the listener is still
  // told so that the request comes to an end.
  if (result != nullptr) {
    if (const auto session = result->find(sessionId); session != result->end()) {
      ids.reserve(session->second.size());
      for (const auto& [id, row] : session->second) ids.push_back(id);
    }
  }
  m_pSearchUI->OnQueryMessagesCtxResult(requestId, ids);
}

// --- server search ---

int32_t SearchMessageMgr::SendContentSearch(const MessageContentSearchRequest_s& request, Jvt::CStringW& outRequestId) {
  // Looked up for each request and not kept, so nothing outlives the web-service pointer that
  // Uninit clears.
  KV_webservice::IOrvaFileWebAPI* files = m_pWebService != nullptr ? m_pWebService->GetFileWebAPI() : nullptr;
  if (files == nullptr) return 0;
  KV_webservice::FileWebRequest* created = files->CreateMessageContentSearchRequest(request);
  if (created == nullptr) return 0;
  const int32_t sent = files->SendFileRequest(created, &outRequestId);
  // The request is freed whether or not it was sent, so there must be no return between its
  // creation and this line.
  files->FreeFileRequest(created);
  return sent;
}

int32_t SearchMessageMgr::SearchMessageContent(const SearchMessageContentParam_s& param, Jvt::CStringW& outRequestId) {
  // A page size or page number of 0 is accepted; only negative values are refused.
  if (param.pageSize < 0 || param.pageNum < 0 || param.keyword.IsEmpty()) return 0;
  for (const SessionFilter_s& f : param.filters) {
    if (!f.IsValid()) return 0;
  }
  JVT_LOG(1) << "[SearchMessageMgrImpl::SearchMessageContent] keyword: " << SearchWordLength(param.keyword)
             << " ,page num: " << param.pageNum << " ,page size: " << param.pageSize << " , sendby ID: " << param.sendBy
             << ", scope: " << param.scope << ", search time: " << param.searchTime << ", last recrod time"
             << param.lastRecordTime;
  if (m_pWebService == nullptr) return 0;
  MessageContentSearchRequest_s request;
  request.keyword = param.keyword;
  request.pageSize = param.pageSize;
  request.pageNum = param.pageNum;
  request.sendBy = param.sendBy;
  request.filters = param.filters;
  // The search begins at the retention's erase time, or at 0 when no retention source is bound.
  request.fromTime = m_pRetention != nullptr ? m_pRetention->GetEraseTime() : 0;
  // A search in my own notes only: they are kept from the start of the notes, whatever the
  // retention erases elsewhere.
  const Jvt::CStringW myJid = MyJid();
  // Applies only when my own JID is the sole filter; with a second filter the erase time stays the
  // start. The test for an empty JID keeps a missing buddy container from matching a filter whose
  // JID is empty.
  if (param.filters.size() == 1 && !myJid.IsEmpty() && param.filters[0].jid == myJid) request.fromTime = kMyNotesFromTime;
  request.toTime = 0;
  request.searchTime = param.searchTime;
  request.lastRecordTime = param.lastRecordTime;
  request.scope = param.scope;
  return SendContentSearch(request, outRequestId);
}

// Covers the stretch that SearchMessageContent leaves out when it starts at the erase time. With
// an erase time of 1600000000000 the general search starts there, while this one runs from
// 1530460800000 up to it. Without an erase time nothing is left out, so the search is refused.
int32_t SearchMessageMgr::SearchMyNotesMessageForTimedChat(const Jvt::CStringW& keyword, Jvt::CStringW& outRequestId) {
  if (keyword.IsEmpty() || m_pRetention == nullptr || m_pBuddies == nullptr) return 0;
  const int64_t eraseTime = m_pRetention->GetEraseTime();
  if (eraseTime == 0) return 0;
  JVT_LOG(1) << "[SearchMessageMgrImpl::SearchMyNotesMessageForTimedChat] keyword: " << SearchWordLength(keyword);
  if (m_pWebService == nullptr) return 0;
  const Jvt::CStringW myJid = MyJid();
  MessageContentSearchRequest_s request;
  request.keyword = keyword;
  // A fixed first page: the method takes no paging parameters, so one call asks for at most this
  // page.
  request.pageSize = 99;
  request.pageNum = 1;
  request.sendBy = myJid;
  SessionFilter_s notes;
  notes.type = 2;
  notes.flag = 1;
  notes.jid = myJid;
  request.filters.push_back(notes);
  request.fromTime = kMyNotesFromTime;
  request.toTime = eraseTime;
  return SendContentSearch(request, outRequestId);
}

// Server searches leave no pending entry in this class, so there is nothing to remove here. The 1
// says that the runner was asked, not that the request was found.
int32_t SearchMessageMgr::CancelSearchMessageContent(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty() || m_pWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceRequestRunner* runner = m_pWebService->GetRequestRunner();
  if (runner == nullptr) return 0;
  runner->TakeRequest(requestId, 1);
  return 1;
}

void SearchMessageMgr::OnSearchMessageWSResponse(const Jvt::CStringW& requestId, int32_t result, const void* response) {
  MessageSearchResultSet_s set;
  // The cast is unchecked: the caller must pass a MessageContentSearchResponse or null.
  const auto* answer = static_cast<const KV_webservice::MessageContentSearchResponse*>(response);
  if (answer == nullptr) {
    JVT_LOG(1) << "[SearchMessageMgrImpl::OnSearchMessageWSResponse], reqID:" << requestId << ", result" << result
               << ", response is null";
  } else {
    JVT_LOG(1) << "[SearchMessageMgrImpl::OnSearchMessageWSResponse], reqID:" << requestId << ", result" << result
               << ", total size: " << answer->GetTotalCount() << ", scope: " << answer->GetScope() << ", has more"
               << (answer->HasMore() ? 1 : 0) << ", search time:" << answer->GetSearchTime()
               << ", last record time: " << answer->GetLastRecordTime();
    // The response is converted only for result 0. Otherwise the set keeps its defaults, and the
    // listener learns of the failure from the result code.
    if (result == 0 && ParseMessageContentSearchResposne(answer, set) == 0)
      JVT_LOG(1) << "[SearchMessageMgrImpl::OnSearchMessageWSResponse] ParseMessageContentSearchResposne fail";
  }
  if (m_pSearchUI != nullptr) m_pSearchUI->OnSearchMessageContentResult(requestId, result, set);
}

// Asks the sink for the mode at each call, so a mode changed by a later Init applies to the next
// result without being copied here.
int32_t SearchMessageMgr::NeedFilterMyNotesResult(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty() || m_pSink == nullptr || m_pSink->GetMyNotesFilterMode() != 2 || m_pBuddies == nullptr)
    return 0;
  // The session id is known not to be empty at this point, so an empty JID of mine cannot match
  // it.
  if (sessionId != MyJid()) return 0;
  JVT_LOG(1) << "[SearchMessageMgr::NeedFilterMyNotesResult] filter my notes result";
  return 1;
}

// Drops one-to-one chats with a buddy of kind 2. A group, or a JID the container does not know, is
// not filtered.
bool SearchMessageMgr::IsBuddyKindFiltered(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty() || IsGroupChatJid(sessionId) || m_pBuddies == nullptr) return false;
  IOrvaBuddy* buddy = m_pBuddies->GetBuddyByJID(sessionId, 0);
  return buddy != nullptr && buddy->GetBuddyKind() == 2;
}

int32_t SearchMessageMgr::ParseMessageContentSearchResposne(const KV_webservice::MessageContentSearchResponse* response,
                                                            MessageSearchResultSet_s& out) {
  if (response == nullptr) return 0;
  // The totals and paging state are copied before the items are looked at, so that a page without
  // items still tells the listener how to go on.
  out.totalCount = response->GetTotalCount();
  out.responseInfo1 = response->GetText1();
  out.responseInfo2 = response->GetText2();
  out.searchTime = response->GetSearchTime();
  out.lastRecordTime = response->GetLastRecordTime();
  const bool more = response->HasMore();
  // Scope 1 always reports more, because scope 2 follows it: when scope 1 has no further page, the
  // result is hasMore 1, nextScope 2 and scopeSwitched 1. Scope 2 is the last one, so there
  // hasMore is just the server's flag. Any other scope leaves the three fields at 0.
  switch (response->GetScope()) {
    case 1:
      out.hasMore = 1;
      out.nextScope = more ? 1 : 2;
      out.scopeSwitched = more ? 0 : 1;
      break;
    case 2:
      out.hasMore = more ? 1 : 0;
      out.nextScope = 2;
      break;
    default:
      break;
  }
  // True only after the last page of scope 2, and only when an erase time exists, which
  // SearchMyNotesMessageForTimedChat also requires. It has to follow the switch, which sets both
  // fields tested here.
  if (m_pRetention != nullptr && m_pRetention->GetEraseTime() != 0 && out.hasMore == 0 && out.nextScope == 2)
    out.needMyNotesTimedChat = 1;
  const auto& items = response->GetItems();
  if (items.empty()) {
    JVT_LOG(1) << "[SearchMessageMgr::ParseMessageContentSearchResposne] no result.";
    return 1;
  }
  JVT_LOG(1) << "[SearchMessageMgr::ParseMessageContentSearchResposne] " << items.size() << " results.";
  const Jvt::CStringW myJid = MyJid();
  for (const auto& item : items) {
    if (!item) continue;
    MessageSearchResult_s r;
    r.keyword = item->GetMatchedText();
    r.messageId = item->GetMessageId();
    r.sendBy = item->GetSenderJid();
    r.body = item->GetBody();
    r.time = item->GetTime();
    // A one-to-one message I received belongs to its sender's chat.
    const bool receivedByMe = !myJid.IsEmpty() && item->GetReceiverJid() == myJid;
    // From A to me gives A, from me to B gives B, and a message to a group gives the group. A note
    // from me to me gives my own JID, which the checks below rely on.
    r.sessionId = receivedByMe ? item->GetSenderJid() : item->GetReceiverJid();
    // Without the buddy container my JID is empty and could equal an empty session id, hence the
    // first test. A note timed exactly at kMyNotesFromTime is kept.
    if (m_pBuddies != nullptr && r.sessionId == myJid && r.time < kMyNotesFromTime) {
      JVT_LOG(1) << "[SearchMessageMgr::ParseMessageContentSearchResposne] filter old muc  dirty data, message id:"
                 << r.messageId;
      continue;
    }
    // Results dropped here or below are not taken off totalCount, which stays the server's number
    // and can exceed the size of the list.
    if (NeedFilterMyNotesResult(r.sessionId) != 0) continue;
    if (IsBuddyKindFiltered(r.sessionId)) continue;
    r.extraText = item->GetExtraText();
    // The server's ranges are taken as they come, without decoding or merging, and highlightState
    // keeps its default of 2.
    r.highlights.insert(r.highlights.end(), item->GetHighlights().begin(), item->GetHighlights().end());
    r.resultValue = item->GetValue();
    out.results.push_back(std::move(r));
  }
  return 1;
}

}  // namespace ns_orva_messager
