// The search manager: the one object through which the room application's user interface
// searches the messenger. Local message and file searches through the messenger database's
// indexes, message and file content searches on the server through the web-service module, the
// messages around a hit, and the recent-search list. Each operation forwards to one of three
// parts (file search, message search, recent items) and answers at once; results arrive later
// through the listener the user interface registers, under the request id the operation filled.
// Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class IOutdatedHistoryData;
class SearchFileMgrDelegate;
class IOrvaBuddyContainer;
class IOrvaMessageContainer;
class SearchFileMgr;
class SearchMessageMgr;
class SearchData;
struct LocalSearchMessageParam_s;
struct LocalSearchFileParam_s;
struct SearchMessageContentParam_s;
struct SearchFileContentParam_s;
struct MessageSearchResultSet_s;
struct FileSearchResultSet_s;

// A recent search: the user interface's kind of item, the text, and when it was added (ms since
// 1970 UTC; the database's key of the item).
using SearchItem_s = orva_data::SearchItem_s;

// The search listener of the user interface. The records are the caller's and valid only during
// the call: the listener copies what it keeps.
class ISearchMgrUI {
 public:
  // The listener belongs to the user interface: nothing here deletes it.
  virtual ~ISearchMgrUI() = default;
  // A server message search, result 0 on success.
  virtual void OnSearchMessageContentResult(const Jvt::CStringW& requestId, int32_t result,
                                            const MessageSearchResultSet_s& results) = 0;
  // The messages around an anchor are loaded: their ids in the session's order.
  virtual void OnQueryMessagesCtxResult(const Jvt::CStringW& requestId,
                                        const std::vector<Jvt::CStringW>& messageIds) = 0;
  // A server file search, result 0 on success.
  virtual void OnSearchFileContentResult(const Jvt::CStringW& requestId, int32_t result,
                                         const FileSearchResultSet_s& results) = 0;
  virtual void OnLocalSearchMessageResult(const Jvt::CStringW& requestId,
                                          const MessageSearchResultSet_s& results) = 0;
  virtual void OnLocalSearchFileResult(const Jvt::CStringW& requestId,
                                       const FileSearchResultSet_s& results) = 0;
};

// What the parts ask the manager.
class ISearchMgrSink {
 public:
  virtual ~ISearchMgrSink() = default;
  // 1: results from my own notes are shown; 2: they are filtered out.
  virtual int32_t GetMyNotesFilterMode() = 0;
};

// The user interface's search interface. Every operation answers 0 and does nothing when the
// part it forwards to is missing; the asynchronous ones answer 1 once started and fill the
// request id their result will be reported under.
class ISearchMgr {
 public:
  virtual ~ISearchMgr() = default;
  virtual int32_t SearchMessageContent(const SearchMessageContentParam_s& param,
                                       Jvt::CStringW& outRequestId) = 0;
  virtual int32_t QueryMessagesCtx(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId,
                                   int64_t anchorTime, int32_t count) = 0;
  virtual int32_t SearchMyNotesMessageForTimedChat(const Jvt::CStringW& keyword,
                                                   Jvt::CStringW& outRequestId) = 0;
  virtual int32_t CancelSearchMessageContent(const Jvt::CStringW& requestId) = 0;
  virtual int32_t SearchFileContent(const SearchFileContentParam_s& param,
                                    Jvt::CStringW& outRequestId) = 0;
  virtual int32_t SearchMyNotesFilesForTimedChat(const Jvt::CStringW& keyword,
                                                 Jvt::CStringW& outRequestId) = 0;
  virtual int32_t CancelSearchFileContent(const Jvt::CStringW& requestId) = 0;
  virtual int32_t LocalSearchMessage(const LocalSearchMessageParam_s& param,
                                     Jvt::CStringW& outRequestId) = 0;
  virtual int32_t LocalSearchFile(const LocalSearchFileParam_s& param,
                                  Jvt::CStringW& outRequestId) = 0;
  // The same listener for the message and the file search; null stops all reports.
  virtual void SetSearchUI(ISearchMgrUI* ui) = 0;
  virtual int32_t AddSearchItem(const SearchItem_s& item) = 0;
  // Copies the recent items, oldest first.
  virtual int32_t GetSearchItems(std::list<SearchItem_s>& outItems) = 0;
  virtual void RemoveSearchItem(const SearchItem_s& item) = 0;
  virtual int32_t ClearSearchItems() = 0;
};

// What the manager's Init binds, all the messenger's or the application object's (only
// referenced).
struct SearchMgrContext_s {
  IOutdatedHistoryData* retentionSource = nullptr;  // the history erase time
  KV_webservice::IKVWebServiceAPI* webService = nullptr;
  SearchFileMgrDelegate* fileInfoDelegate = nullptr;  // stores a found web file
  IOrvaBuddyContainer* buddyContainer = nullptr;      // my JID and the buddies
  int32_t myNotesFilterMode = 1;                      // see ISearchMgrSink
  IOrvaMessageContainer* messageContainer = nullptr;  // where the loaded messages go
};

class SearchMgrImpl : public ISearchMgr, public ISearchMgrSink {
 public:
  SearchMgrImpl();
  ~SearchMgrImpl() override;
  SearchMgrImpl(const SearchMgrImpl&) = delete;
  SearchMgrImpl& operator=(const SearchMgrImpl&) = delete;

  int32_t SearchMessageContent(const SearchMessageContentParam_s& param,
                               Jvt::CStringW& outRequestId) override;
  int32_t QueryMessagesCtx(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId,
                           int64_t anchorTime, int32_t count) override;
  int32_t SearchMyNotesMessageForTimedChat(const Jvt::CStringW& keyword,
                                           Jvt::CStringW& outRequestId) override;
  int32_t CancelSearchMessageContent(const Jvt::CStringW& requestId) override;
  int32_t SearchFileContent(const SearchFileContentParam_s& param,
                            Jvt::CStringW& outRequestId) override;
  int32_t SearchMyNotesFilesForTimedChat(const Jvt::CStringW& keyword,
                                         Jvt::CStringW& outRequestId) override;
  int32_t CancelSearchFileContent(const Jvt::CStringW& requestId) override;
  int32_t LocalSearchMessage(const LocalSearchMessageParam_s& param,
                             Jvt::CStringW& outRequestId) override;
  int32_t LocalSearchFile(const LocalSearchFileParam_s& param, Jvt::CStringW& outRequestId) override;
  void SetSearchUI(ISearchMgrUI* ui) override;
  int32_t AddSearchItem(const SearchItem_s& item) override;
  int32_t GetSearchItems(std::list<SearchItem_s>& outItems) override;
  void RemoveSearchItem(const SearchItem_s& item) override;
  int32_t ClearSearchItems() override;

  int32_t GetMyNotesFilterMode() override;

  // The application object's calls. Virtual so that its suites can record them.
  // After every web login: binds the parts to the context and reads the recent items.
  virtual void Init(const SearchMgrContext_s& context);
  // At logout: unbinds them. The message search keeps its listener, the file search its pending
  // local searches and its my-notes request ids.
  virtual void Uninit();
  // The server's answers to the two content searches, as the web-service sink hands them over:
  // the request id, the result code and the module's response object.
  virtual void OnFileSearchResult(const Jvt::CStringW& requestId, int32_t result,
                                  const void* answer);
  virtual void OnMessageSearchResult(const Jvt::CStringW& requestId, int32_t result,
                                     const void* answer);

 private:
  SearchFileMgr* m_fileSearchMgr = nullptr;
  SearchMessageMgr* m_messageSearchMgr = nullptr;
  SearchData* m_searchData = nullptr;
  int32_t m_myNotesFilterMode = 1;
};

}  // namespace ns_orva_messager
