// The messenger's older entry points of the server's content searches: the file-content
// manager's web searcher and the user interface's message-content search hand their searches to
// the application's search manager, which sends them and reports their results; and the
// messenger's own reading of a message-content answer for its result handler.
#include <utility>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/search/SearchFileMgr.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/content_search.h"

namespace ns_orva_messager {
namespace {

// The web searcher's input as the search manager's file search, in one scope (1 all files, 2
// my own).
int32_t SendFileSearch(ISearchMgr* searchMgr, const FileSearchInput_s& input, int32_t scope,
                       Jvt::CStringW& outRequestId) {
  if (searchMgr == nullptr || input.pageSize < 0 || input.pageNumber < 0) return 0;
  SearchFileContentParam_s param;
  param.extraText = input.extraText;
  param.sessionId = input.sessionId;
  param.keyword = input.keyword;
  param.pageSize = input.pageSize;
  param.pageNum = input.pageNumber;
  param.imagesOnly = input.imagesOnly;
  param.option = input.option;
  param.scope = scope;
  return searchMgr->SearchFileContent(param, outRequestId);
}

}  // namespace

ISearchMgr* COrvaMessenger::SearchManager() { return m_pUtil != nullptr ? m_pUtil->MM_GetSearchMgr() : nullptr; }

int32_t COrvaMessenger::FileSearch_DoRequestSearchPersonal(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGood()) {
    JVT_LOG(1) << "[COrvaMessenger::FileSearch_DoRequestSearchPersonal] xmpp connection no good.";
    return 0;
  }
  return SendFileSearch(SearchManager(), input, 2, outRequestId);
}

int32_t COrvaMessenger::FileSearch_DoRequesetSearchAll(const FileSearchInput_s& input, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGood()) {
    JVT_LOG(1) << "[COrvaMessenger::FileSearch_DoRequesetSearchAll] xmpp connection no good.";
    return 0;
  }
  return SendFileSearch(SearchManager(), input, 1, outRequestId);
}

int32_t COrvaMessenger::RequestMessageContentSearch(const MessageSearchInput_s& input, Jvt::CStringW& outRequestId) {
  ISearchMgr* searchMgr = SearchManager();
  if (searchMgr == nullptr) return 0;
  SearchMessageContentParam_s param;
  param.keyword = input.keyword;
  param.pageSize = input.pageSize;
  param.pageNum = input.pageNumber;
  param.filters = input.filters;
  return searchMgr->SearchMessageContent(param, outRequestId);
}

bool COrvaMessenger::ParseMessageContentSearchResposne(const void* response, ContentSearchResultSet_s& out) {
  const auto* answer = static_cast<const KV_webservice::MessageContentSearchResponse*>(response);
  if (answer == nullptr) return false;
  out.totalCount = answer->GetTotalCount();
  const auto& items = answer->GetItems();
  if (items.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::ParseMessageContentSearchResposne] no result.";
    return true;
  }
  JVT_LOG(1) << "[COrvaMessenger::ParseMessageContentSearchResposne] " << items.size() << " results.";
  for (const auto& item : items) {
    if (!item) continue;
    ContentSearchResult_s result;
    result.messageId = item->GetMessageId();
    result.sessionId = item->GetReceiverJid();
    result.senderJid = item->GetSenderJid();
    result.body = item->GetBody();
    result.time = item->GetTime();
    result.matchedText = item->GetMatchedText();
    result.extraText = item->GetExtraText();
    result.highlights = item->GetHighlights();
    out.results.push_back(std::move(result));
  }
  return true;
}

}  // namespace ns_orva_messager
