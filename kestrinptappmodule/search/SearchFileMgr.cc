/*
 * Runs file searches along two paths and turns both kinds of answer into one result shape for the
 * search listener. A local search goes to the index searcher, and its parameters wait under the
 * request id until OnSearchFileIndex takes them out. A server search is filled in as a request
 * record, goes out through SendRequest and comes back in OnSearchFileWSResponse, which filters the
 * files and hands those kept to the delegate. Until Init has bound the web service, the server
 * searches answer 0.
 */
#include "kestrinptappmodule/search/SearchFileMgr.h"

#include <algorithm>
#include <utility>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_list.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {

namespace {

// The file-name extensions an images-only search asks for.
const wchar_t* const kImageExtensions[] = {L"jpg", L"jpeg", L"png", L"gif"};

}  // namespace

SearchFileMgr::SearchFileMgr() : m_pIndexSearcher(std::make_unique<AsynFileIndexSearcher>()) {}

SearchFileMgr::~SearchFileMgr() = default;

void SearchFileMgr::Init(IOutdatedHistoryData* retention, KV_webservice::IKVWebServiceAPI* webService,
                         Delegate* delegate, IOrvaBuddyContainer* buddies, ISearchMgrSink* sink) {
  m_pRetention = retention;
  m_pWebService = webService;
  m_pDelegate = delegate;
  m_pBuddies = buddies;
  m_pSink = sink;
  m_pIndexSearcher->InitDB();
  m_pIndexSearcher->SetListener(this);
}

void SearchFileMgr::Uninit() {
  // Init does not set this pointer, so after an Uninit SetSearchUI has to be called again before
  // results are reported.
  m_pUI = nullptr;
  m_pWebService = nullptr;
  m_pRetention = nullptr;
  m_pDelegate = nullptr;
  m_pBuddies = nullptr;
  m_pSink = nullptr;
  m_pIndexSearcher->Reset();
}

void SearchFileMgr::SetSearchUI(ISearchMgrUI* ui) { m_pUI = ui; }

int32_t SearchFileMgr::LocalSearchFile(const LocalSearchFileParam_s& param, Jvt::CStringW& outRequestId) {
  // A search word is conversation content: the log carries its length.
  JVT_LOG(1) << "[SearchFileMgr::LocalSearchFile] key word:" << param.keyword.GetLength()
             << ", session id: " << param.sessionId << ", send by: " << param.sendBy;
  if (!m_pIndexSearcher || param.keyword.IsEmpty() || param.limit == 0 || !param.sessionId.IsEmpty()) return 0;
  orva_data::SearchFileIndexParam_s request;
  request.sessionId = param.sessionId;
  request.senderId = param.sendBy;
  request.keyword = param.keyword;
  request.fileType = param.fileType;
  const int32_t started = m_pIndexSearcher->SearchFileIndex(request, outRequestId);
  // The answer brings just the request id and the hits, so the keyword that each result repeats is
  // kept here. The entry is made once the call has returned, which relies on the answer arriving
  // later.
  if (started != 0) m_pendingLocalSearches[outRequestId] = param;
  return started;
}

void SearchFileMgr::OnSearchFileIndex(const Jvt::CStringW& requestId, std::vector<orva_data::FileIndexHit_s>* hits) {
  if (requestId.IsEmpty() || m_pUI == nullptr) return;
  const size_t count = hits != nullptr ? hits->size() : 0;
  JVT_LOG(1) << "[SearchFileMgr::OnSearchFileIndex] req id:" << requestId << ", result size: " << count;
  // An answer nobody waits for is still reported, with empty keywords.
  LocalSearchFileParam_s param;
  // Taken out at the first answer; a second one under the same id would find nothing and report
  // empty keywords.
  if (auto pending = m_pendingLocalSearches.find(requestId); pending != m_pendingLocalSearches.end()) {
    param = std::move(pending->second);
    m_pendingLocalSearches.erase(pending);
  }
  FileSearchResultSet_s set;
  if (count != 0) {
    // Counts the hits before those without a file id are skipped: 5 hits, 2 of them without an id,
    // give a total of 5 and 3 results.
    set.totalCount = static_cast<int64_t>(count);
    for (const orva_data::FileIndexHit_s& hit : *hits) {
      if (hit.fileId.IsEmpty()) continue;
      FileSearchResult_s result;
      result.fileId = hit.fileId;
      result.keyword = param.keyword;
      FileMatchInfo_s match;
      match.kind = 1;
      match.text = hit.text;
      // Without positions the match still carries its text, with no highlights and state 2.
      if (!hit.positions.IsEmpty()) DecodeSearchHighlights(hit.positions, match.highlights, match.highlightState);
      result.matches.push_back(std::move(match));
      set.results.push_back(std::move(result));
    }
  }
  m_pUI->OnLocalSearchFileResult(requestId, set);
}

// Callers check m_pWebService first, as it is used here untested. The handle is freed whether or
// not the send worked, so afterwards the request is known by its id alone.
int32_t SearchFileMgr::SendRequest(const FileContentSearchRequest_s& request, Jvt::CStringW& outRequestId) {
  KV_webservice::IOrvaFileWebAPI* files = m_pWebService->GetFileWebAPI();
  if (files == nullptr) return 0;
  KV_webservice::FileWebRequest* handle = files->CreateFileContentSearchRequest(request);
  if (handle == nullptr) return 0;
  const int32_t sent = files->SendFileRequest(handle, &outRequestId);
  files->FreeFileRequest(handle);
  return sent;
}

int32_t SearchFileMgr::SearchFileContent(const SearchFileContentParam_s& param, Jvt::CStringW& outRequestId) {
  // A page size or number of 0 passes, and so does an empty keyword, which the other two searches
  // refuse.
  if (param.pageSize < 0 || param.pageNum < 0 || m_pWebService == nullptr) return 0;
  FileContentSearchRequest_s request;
  request.scope = param.scope;
  request.sessionId = param.sessionId;
  request.extraText = param.extraText;
  request.keyword = param.keyword;
  request.pageSize = param.pageSize;
  request.pageNum = param.pageNum;
  request.option = param.option;
  request.sendBy = param.sendBy;
  request.fromTime = m_pRetention != nullptr ? m_pRetention->GetEraseTime() : 0;
  // My own notes keep what is older than the erase time, back to their cut-off.
  if (m_pBuddies != nullptr) {
    const Jvt::CStringW myJid = m_pBuddies->GetMyJID();
    // Without the empty check, an empty JID would equal an empty session id and give a search
    // outside my notes their start time.
    if (!myJid.IsEmpty() && param.sessionId == myJid) request.fromTime = kMyNotesFromTime;
  }
  if (param.imagesOnly != 0) request.extensions.assign(std::begin(kImageExtensions), std::end(kImageExtensions));
  return SendRequest(request, outRequestId);
}

int32_t SearchFileMgr::SearchMyNotesFilesForTimedChat(const Jvt::CStringW& keyword, Jvt::CStringW& outRequestId) {
  if (keyword.IsEmpty() || m_pWebService == nullptr || m_pRetention == nullptr || m_pBuddies == nullptr) return 0;
  const int64_t eraseTime = m_pRetention->GetEraseTime();
  // An ordinary search starts at the erase time T; this one covers kMyNotesFromTime up to T. With
  // T at 0 there is no cut-off and so no earlier stretch to search.
  if (eraseTime == 0) return 0;
  JVT_LOG(1) << "[SearchFileMgr::SearchMyNotesFilesForTimedChat] keyword: " << keyword.GetLength();
  const Jvt::CStringW myJid = m_pBuddies->GetMyJID();
  FileContentSearchRequest_s request;
  request.scope = 1;
  request.pageNum = 1;
  request.pageSize = 99;
  request.sessionId = myJid;
  request.keyword = keyword;
  request.option = 1;
  request.sendBy = myJid;
  request.fromTime = kMyNotesFromTime;
  request.toTime = eraseTime;
  const int32_t sent = SendRequest(request, outRequestId);
  if (sent != 0) m_myNotesRequestIds.push_back(outRequestId);
  return sent;
}

int32_t SearchFileMgr::CancelSearchFileContent(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty() || m_pWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceRequestRunner* runner = m_pWebService->GetRequestRunner();
  if (runner == nullptr) return 0;
  runner->TakeRequest(requestId, 1);
  return 1;
}

void SearchFileMgr::OnSearchFileWSResponse(const Jvt::CStringW& requestId, int32_t result, const void* response) {
  JVT_LOG(1) << "[SearchFileMgrImpl::OnSearchFileWSResponse], reqID:" << requestId << ", result" << result;
  FileSearchResultSet_s set;
  // No response counts as a failure even when the result says 0. The listener is still told, with
  // an empty set.
  if (response == nullptr) {
    result = -1;
  } else if (result == 0) {
    if (!ParseFileContentSearchResponse(response, set))
      JVT_LOG(1) << "[SearchFileMgrImpl::OnSearchFileWSResponse] ParseFileContentSearchResponse fail";
    if (m_pRetention != nullptr && m_pRetention->GetEraseTime() != 0) {
      // Keeps the follow-up to one round: the answer to search A sets the flag, the listener then
      // starts my-notes search B, and B's answer finds its id here and leaves the flag 0.
      const auto mine = std::find(m_myNotesRequestIds.begin(), m_myNotesRequestIds.end(), requestId);
      if (mine != m_myNotesRequestIds.end()) {
        m_myNotesRequestIds.erase(mine);
      } else {
        set.needMyNotesTimedChat = 1;
      }
    }
  }
  if (m_pUI != nullptr) m_pUI->OnSearchFileContentResult(requestId, result, set);
}

bool SearchFileMgr::ParseFileContentSearchResponse(const void* response, FileSearchResultSet_s& set) {
  const auto* answer = static_cast<const KV_webservice::FileContentSearchAnswer*>(response);
  if (answer == nullptr) return false;
  // The server's own total, not lowered for files filtered out below: 10 found with 3 filtered
  // stays 10 beside 7 results.
  set.totalCount = answer->totalCount;
  for (const auto& [id, file] : answer->results) {
    // The null test comes first because both filters read the file. A filtered file is not handed
    // to the delegate either.
    if (!file || IsMyNotesOnlyFile(*file) || IsFilteredByBuddyKind(*file)) continue;
    if (m_pDelegate != nullptr) m_pDelegate->StoreFileInfoForSearchFile(file.get());
    set.results.push_back(FileSearchResultOf(*file));
  }
  return true;
}

// A file of mine kept only in my own notes, while my notes are filtered out.
bool SearchFileMgr::IsMyNotesOnlyFile(const KV_webservice::SearchedWebFile& file) {
  // Exactly one share is required, so a file that also went to another chat stays in the results.
  if (m_pSink == nullptr || m_pSink->GetMyNotesFilterMode() != 2 || m_pBuddies == nullptr || file.shares.size() != 1)
    return false;
  const Jvt::CStringW myJid = m_pBuddies->GetMyJID();
  return !myJid.IsEmpty() && file.extraText == myJid && file.shares.front().sessionId == myJid;
}

// A file shared only into a one-to-one chat with a buddy of kind 2.
bool SearchFileMgr::IsFilteredByBuddyKind(const KV_webservice::SearchedWebFile& file) {
  if (m_pBuddies == nullptr || file.shares.size() != 1) return false;
  const Jvt::CStringW myJid = m_pBuddies->GetMyJID();
  Jvt::CStringW session = file.shares.front().sessionId;
  // A file in my own notes concerns its owner, unless that is me.
  if (session == myJid) {
    // My own file in my notes is left to IsMyNotesOnlyFile, which depends on the filter mode.
    if (file.extraText == myJid) return false;
    session = file.extraText;
  }
  if (session.IsEmpty() || session.Find(L"@conference") >= 0) return false;
  IOrvaBuddy* buddy = m_pBuddies->GetBuddyByJID(session, 0);
  // A session with no known buddy keeps its file.
  return buddy != nullptr && buddy->GetBuddyKind() == 2;
}

}  // namespace ns_orva_messager
