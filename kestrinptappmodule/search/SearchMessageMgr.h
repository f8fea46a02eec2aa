// The message searches of the search manager: a local search through the message index of the
// messenger database, the messages around a hit read by the message loader, and a search of
// message content on the server through the web-service module (with the my-notes search for
// the time before the retention cut-off). Every search answers at once and reports later to the
// search listener under its own request id; searches run side by side, none replaces another,
// and local and server results are never merged. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/content_search.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class IOrvaBuddyContainer;
class IOrvaMessageContainer;
class IOutdatedHistoryData;
class ISearchMgrSink;
class ISearchMgrUI;

// A match in a found text: (start, end), in code points of the text.
using SearchHighlightRange = std::pair<int64_t, int64_t>;

// The start of 2018-07-01 16:00:00 UTC (ms): one's own notes hold nothing older that is kept.
inline constexpr int64_t kMyNotesFromTime = 1530460800000;

// A local search.
struct LocalSearchMessageParam_s {
  Jvt::CStringW keyword;  // not empty
  int64_t limit = 1024;   // 0 refuses the search; the index takes no limit
  Jvt::CStringW sessionId;  // not empty: only results of this session
  Jvt::CStringW sendBy;     // not empty: only results sent by this JID
};

// A search on the server.
struct SearchMessageContentParam_s {
  Jvt::CStringW keyword;  // not empty
  int32_t pageSize = 0;   // not negative
  int32_t pageNum = 0;    // not negative
  std::vector<SessionFilter_s> filters;  // each valid
  Jvt::CStringW sendBy;
  int64_t searchTime = 0;  // the paging state of the previous result set, passed unchanged
  int64_t lastRecordTime = 0;
  int32_t scope = 0;
};

// The record the web-service module creates a message search from.
using KV_webservice::MessageContentSearchRequest_s;

// One found message.
struct MessageSearchResult_s {
  Jvt::CStringW messageId;
  Jvt::CStringW sessionId;  // a group JID, the other party's JID, or my JID for my notes
  Jvt::CStringW sendBy;
  Jvt::CStringW body;
  int64_t time = 0;  // ms since 1970
  Jvt::CStringW keyword;  // the searched keyword (local) or the server's matched text
  Jvt::CStringW extraText;
  std::vector<SearchHighlightRange> highlights;
  int32_t highlightState = 2;  // 1 when decoded from a local position list
  int32_t resultValue = 4;     // the server item's value
};

// What the search listener is told.
struct MessageSearchResultSet_s {
  std::vector<MessageSearchResult_s> results;
  int64_t totalCount = 0;  // server: the server's total; local: the results kept
  Jvt::CStringW responseInfo1;
  Jvt::CStringW responseInfo2;
  int64_t searchTime = 0;
  int64_t lastRecordTime = 0;
  int32_t hasMore = 0;
  int32_t nextScope = 0;
  int32_t scopeSwitched = 0;         // scope 1 is exhausted: ask the next page in scope 2
  int32_t needMyNotesTimedChat = 0;  // run SearchMyNotesMessageForTimedChat for the keyword now
};

// Decodes a position list of the database's index (groups of four numbers, the third and fourth
// of each an offset and a length) into ranges, adjacent matches merged, and sets `state` to 1.
// A list that is empty, not whole groups, or holds an entry that is no number, a negative one or
// a range beyond 64 bits leaves both untouched (answers false).
bool DecodeSearchHighlights(const Jvt::CStringW& positions, std::vector<SearchHighlightRange>& highlights,
                            int32_t& state);

class SearchMessageMgr : public AsynMessageLoader::MessageListener, public AsynMessageIndexSearcher::Listener {
 public:
  SearchMessageMgr();
  ~SearchMessageMgr() override;  // 0
  SearchMessageMgr(const SearchMessageMgr&) = delete;
  SearchMessageMgr& operator=(const SearchMessageMgr&) = delete;

  // The message loader's answers (also to reads others started): a pending context read is
  // reported with the session's message ids.
  void OnMessagesLoaded(const Jvt::CStringW& requestId, orva_data::MessageSessionResult* result) override;  // 1
  // Non-zero when sent.
  virtual int32_t SearchMessageContent(const SearchMessageContentParam_s& param, Jvt::CStringW& outRequestId);  // 2
  virtual int32_t SearchMyNotesMessageForTimedChat(const Jvt::CStringW& keyword, Jvt::CStringW& outRequestId);  // 3
  // 1 when a cancel was issued.
  virtual int32_t CancelSearchMessageContent(const Jvt::CStringW& requestId);  // 4
  // Every message-content search result the application object hands on (`response` is the
  // module's MessageContentSearchResponse, or null).
  virtual void OnSearchMessageWSResponse(const Jvt::CStringW& requestId, int32_t result, const void* response);  // 5
  virtual void SetSearchUI(ISearchMgrUI* ui);  // 6
  // 1 when the index search started.
  virtual int32_t LocalSearchMessage(const LocalSearchMessageParam_s& param, Jvt::CStringW& outRequestId);  // 7
  // 1 when the read of `count` messages of the session around `time` started.
  virtual int32_t QueryMessagesCtx(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId, int64_t time,
                                   int32_t count);  // 8

  // The index searcher's answer to a local search.
  void OnSearchMsgIndex(const Jvt::CStringW& requestId, std::vector<orva_data::MessageIndexHit_s>* hits,
                        orva_data::MessageSessionResult* sessions) override;

  // The search manager's initialisation: keeps the retention source, the web-service module,
  // the buddy container and the manager's sink (none owned), binds the index searcher and the
  // message loader to the client data's database (the loader with the message container) and
  // listens to both.
  void Init(IOutdatedHistoryData* retention, KV_webservice::IKVWebServiceAPI* webService,
            IOrvaBuddyContainer* buddies, ISearchMgrSink* sink, IOrvaMessageContainer* messages);
  // Forgets what Init kept (the search listener stays), resets the index searcher and the
  // loader and drops the pending local searches and context reads.
  void Uninit();

  // The message search's own conversion of a server response; 0 for a null response.
  int32_t ParseMessageContentSearchResposne(const KV_webservice::MessageContentSearchResponse* response,
                                            MessageSearchResultSet_s& out);
  // 1 when results of the session are dropped (my notes while the my-notes filter mode is 2).
  int32_t NeedFilterMyNotesResult(const Jvt::CStringW& sessionId);

  ISearchMgrUI* searchUI() const { return m_pSearchUI; }
  AsynMessageIndexSearcher* indexSearcher() const { return m_indexSearcher.get(); }
  AsynMessageLoader* messageLoader() const { return m_messageLoader.get(); }
  size_t pendingLocalSearches() const { return m_pendingLocalSearches.size(); }
  size_t pendingContextReads() const { return m_pendingContextReads.size(); }

 private:
  void BuildLocalResults(const LocalSearchMessageParam_s& param, const std::vector<orva_data::MessageIndexHit_s>& hits,
                         const orva_data::MessageSessionResult* sessions, MessageSearchResultSet_s& out);
  int32_t SendContentSearch(const MessageContentSearchRequest_s& request, Jvt::CStringW& outRequestId);
  bool IsBuddyKindFiltered(const Jvt::CStringW& sessionId);
  Jvt::CStringW MyJid();

  ISearchMgrUI* m_pSearchUI = nullptr;
  IOutdatedHistoryData* m_pRetention = nullptr;
  KV_webservice::IKVWebServiceAPI* m_pWebService = nullptr;
  IOrvaBuddyContainer* m_pBuddies = nullptr;
  ISearchMgrSink* m_pSink = nullptr;
  std::unique_ptr<AsynMessageIndexSearcher> m_indexSearcher;
  std::unique_ptr<AsynMessageLoader> m_messageLoader;
  std::map<Jvt::CStringW, LocalSearchMessageParam_s> m_pendingLocalSearches;
  std::map<Jvt::CStringW, Jvt::CStringW> m_pendingContextReads;
  bool m_listensToLoader = false;
};

}  // namespace ns_orva_messager
