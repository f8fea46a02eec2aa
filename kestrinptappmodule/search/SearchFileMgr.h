// The file searches of the search manager: a local search through the messenger database's
// file index, searches of file content on the server through the web-service module (their
// files filtered, handed to the messenger so that it knows them, then reported) and the search
// of one's own notes for the time before the retention cut-off. Every search answers at once
// and is reported later, under its request id, to the user interface's search listener;
// searches run side by side and local and server results are never merged. Everything runs on
// the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/search/FileSearchResults.h"
#include "outside/jvt/jvt_string.h"
#include "outside/websvc/file_web.h"

namespace KV_webservice {
class IKVWebServiceAPI;
struct SearchedWebFile;
}  // namespace KV_webservice

namespace ns_orva_messager {

class IOrvaBuddyContainer;
class IOutdatedHistoryData;
class ISearchMgrSink;
class ISearchMgrUI;

// The input of a local file search.
struct LocalSearchFileParam_s {
  Jvt::CStringW keyword;  // not empty
  int64_t limit = 1024;   // 0 refuses the search; the index takes no limit
  Jvt::CStringW sessionId;  // a local file search is refused when it is set
  Jvt::CStringW sendBy;
  int32_t fileType = 0;  // passed to the file index unchanged
};

// The input of a server file search.
struct SearchFileContentParam_s {
  Jvt::CStringW extraText;  // passed to the server unchanged
  Jvt::CStringW sessionId;  // the chat searched in; one's own JID means one's own notes
  Jvt::CStringW keyword;
  int32_t pageSize = 0;  // not negative
  int32_t pageNum = 0;   // not negative
  int32_t imagesOnly = 0;  // not 0: only "jpg", "jpeg", "png" and "gif" files
  int32_t option = 0;      // passed to the server unchanged
  int32_t scope = 0;       // 1 all files, 2 one's own files
  Jvt::CStringW sendBy;    // a JID passed to the server unchanged
};

// The record the web-service module makes a file-content search request from.
using FileContentSearchRequest_s = KV_webservice::FileContentSearchRequest_s;

class SearchFileMgr : public AsynFileIndexSearcher::Listener {
 public:
  // The messenger, which stores what it learns of the files a server search found.
  using Delegate = SearchFileMgrDelegate;

  SearchFileMgr();
  ~SearchFileMgr() override;
  SearchFileMgr(const SearchFileMgr&) = delete;
  SearchFileMgr& operator=(const SearchFileMgr&) = delete;

  // The file index's answer to a local search.
  void OnSearchFileIndex(const Jvt::CStringW& requestId, std::vector<orva_data::FileIndexHit_s>* hits) override;
  // Each answers non-zero when the search went out, the request id filled.
  virtual int32_t SearchFileContent(const SearchFileContentParam_s& param, Jvt::CStringW& outRequestId);
  virtual int32_t SearchMyNotesFilesForTimedChat(const Jvt::CStringW& keyword, Jvt::CStringW& outRequestId);
  // 1 when the module was asked to drop the request.
  virtual int32_t CancelSearchFileContent(const Jvt::CStringW& requestId);
  // Every file-content search result the application object receives (the module's
  // FileContentSearchAnswer, null when it had none).
  virtual void OnSearchFileWSResponse(const Jvt::CStringW& requestId, int32_t result, const void* response);
  virtual void SetSearchUI(ISearchMgrUI* ui);
  // 1 when the index search started, the request id filled.
  virtual int32_t LocalSearchFile(const LocalSearchFileParam_s& param, Jvt::CStringW& outRequestId);

  // Binds the search to the signed-in messenger: the file index searcher to the client data's
  // database with this as its listener; the others are referenced, not owned.
  void Init(IOutdatedHistoryData* retention, KV_webservice::IKVWebServiceAPI* webService, Delegate* delegate,
            IOrvaBuddyContainer* buddies, ISearchMgrSink* sink);
  // Unbinds it: forgets the listener and everything Init gave, and resets the index searcher;
  // the pending local searches and the my-notes request ids are kept.
  void Uninit();

 private:
  bool ParseFileContentSearchResponse(const void* response, FileSearchResultSet_s& set);
  bool IsMyNotesOnlyFile(const KV_webservice::SearchedWebFile& file);
  bool IsFilteredByBuddyKind(const KV_webservice::SearchedWebFile& file);
  int32_t SendRequest(const FileContentSearchRequest_s& request, Jvt::CStringW& outRequestId);

  ISearchMgrUI* m_pUI = nullptr;
  KV_webservice::IKVWebServiceAPI* m_pWebService = nullptr;
  IOutdatedHistoryData* m_pRetention = nullptr;
  Delegate* m_pDelegate = nullptr;
  IOrvaBuddyContainer* m_pBuddies = nullptr;
  ISearchMgrSink* m_pSink = nullptr;
  // My-notes searches whose answer has not been handled yet.
  std::vector<Jvt::CStringW> m_myNotesRequestIds;
  std::unique_ptr<AsynFileIndexSearcher> m_pIndexSearcher;
  std::map<Jvt::CStringW, LocalSearchFileParam_s> m_pendingLocalSearches;
};

}  // namespace ns_orva_messager
