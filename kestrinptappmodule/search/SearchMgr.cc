/*
 * Ties the message search, the file search and the recent-search list together behind one object
 * that owns all three and does no searching itself. Requests go down to the part concerned, which
 * fills the request id. Server answers come back in through OnFileSearchResult and
 * OnMessageSearchResult and are passed to the part that can read them, which then tells the
 * listener. Init has to bind the parts before searches can work, and Uninit unbinds them without
 * destroying them, so the same object serves the next login.
 */
#include "kestrinptappmodule/search/SearchMgr.h"

#include <new>

#include "kestrinptappmodule/search/SearchData.h"
#include "kestrinptappmodule/search/SearchFileMgr.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"

namespace ns_orva_messager {

// A part whose allocation failed stays null: every operation it would take answers 0.
SearchMgrImpl::SearchMgrImpl()
    : m_fileSearchMgr(new (std::nothrow) SearchFileMgr()),
      m_messageSearchMgr(new (std::nothrow) SearchMessageMgr()),
      m_searchData(new (std::nothrow) SearchData()) {}

// Deleting a part that stayed null does nothing, so no checks are needed. The two search parts
// hold this object as their sink, so they must not outlive it.
SearchMgrImpl::~SearchMgrImpl() {
  delete m_fileSearchMgr;
  delete m_messageSearchMgr;
  delete m_searchData;
}

int32_t SearchMgrImpl::SearchMessageContent(const SearchMessageContentParam_s& param,
                                            Jvt::CStringW& outRequestId) {
  return m_messageSearchMgr != nullptr ? m_messageSearchMgr->SearchMessageContent(param, outRequestId) : 0;
}

// The output id comes first here, unlike in the other searches. The anchor time must not be 0, or
// the message part refuses the read.
int32_t SearchMgrImpl::QueryMessagesCtx(Jvt::CStringW& outRequestId, const Jvt::CStringW& sessionId,
                                        int64_t anchorTime, int32_t count) {
  return m_messageSearchMgr != nullptr
             ? m_messageSearchMgr->QueryMessagesCtx(outRequestId, sessionId, anchorTime, count)
             : 0;
}

int32_t SearchMgrImpl::SearchMyNotesMessageForTimedChat(const Jvt::CStringW& keyword,
                                                        Jvt::CStringW& outRequestId) {
  return m_messageSearchMgr != nullptr
             ? m_messageSearchMgr->SearchMyNotesMessageForTimedChat(keyword, outRequestId)
             : 0;
}

int32_t SearchMgrImpl::CancelSearchMessageContent(const Jvt::CStringW& requestId) {
  return m_messageSearchMgr != nullptr ? m_messageSearchMgr->CancelSearchMessageContent(requestId) : 0;
}

// The file operations mirror the message ones but go to their own part, so a request id from here
// has to be cancelled with CancelSearchFileContent.
int32_t SearchMgrImpl::SearchFileContent(const SearchFileContentParam_s& param, Jvt::CStringW& outRequestId) {
  return m_fileSearchMgr != nullptr ? m_fileSearchMgr->SearchFileContent(param, outRequestId) : 0;
}

int32_t SearchMgrImpl::SearchMyNotesFilesForTimedChat(const Jvt::CStringW& keyword,
                                                      Jvt::CStringW& outRequestId) {
  return m_fileSearchMgr != nullptr ? m_fileSearchMgr->SearchMyNotesFilesForTimedChat(keyword, outRequestId)
                                    : 0;
}

int32_t SearchMgrImpl::CancelSearchFileContent(const Jvt::CStringW& requestId) {
  return m_fileSearchMgr != nullptr ? m_fileSearchMgr->CancelSearchFileContent(requestId) : 0;
}

int32_t SearchMgrImpl::LocalSearchMessage(const LocalSearchMessageParam_s& param, Jvt::CStringW& outRequestId) {
  return m_messageSearchMgr != nullptr ? m_messageSearchMgr->LocalSearchMessage(param, outRequestId) : 0;
}

int32_t SearchMgrImpl::LocalSearchFile(const LocalSearchFileParam_s& param, Jvt::CStringW& outRequestId) {
  return m_fileSearchMgr != nullptr ? m_fileSearchMgr->LocalSearchFile(param, outRequestId) : 0;
}

// Both parts keep their own copy of the pointer, so both must be told; otherwise one could go on
// calling a listener that is gone.
void SearchMgrImpl::SetSearchUI(ISearchMgrUI* ui) {
  if (m_messageSearchMgr != nullptr) m_messageSearchMgr->SetSearchUI(ui);
  if (m_fileSearchMgr != nullptr) m_fileSearchMgr->SetSearchUI(ui);
}

int32_t SearchMgrImpl::AddSearchItem(const SearchItem_s& item) {
  return m_searchData != nullptr ? m_searchData->AddSearchItem(item) : 0;
}

int32_t SearchMgrImpl::GetSearchItems(std::list<SearchItem_s>& outItems) {
  return m_searchData != nullptr ? m_searchData->GetSearchItems(outItems) : 0;
}

void SearchMgrImpl::RemoveSearchItem(const SearchItem_s& item) {
  if (m_searchData != nullptr) m_searchData->RemoveSearchItem(item);
}

int32_t SearchMgrImpl::ClearSearchItems() {
  return m_searchData != nullptr ? m_searchData->ClearSearchItems() : 0;
}

// The message part calls this back through ISearchMgrSink while it converts server results, so it
// answers from a plain field.
int32_t SearchMgrImpl::GetMyNotesFilterMode() { return m_myNotesFilterMode; }

// Passes this object to both search parts as their sink.
void SearchMgrImpl::Init(const SearchMgrContext_s& context) {
  if (m_messageSearchMgr != nullptr) {
    m_messageSearchMgr->Init(context.retentionSource, context.webService, context.buddyContainer, this,
                             context.messageContainer);
  }
  if (m_fileSearchMgr != nullptr) {
    m_fileSearchMgr->Init(context.retentionSource, context.webService, context.fileInfoDelegate,
                          context.buddyContainer, this);
  }
  if (m_searchData != nullptr) m_searchData->Init();
  // Set after the parts are bound, which works because the message part reads the mode when
  // results arrive and not during its Init.
  m_myNotesFilterMode = context.myNotesFilterMode;
}

// The mode is left as it was; the next Init overwrites it.
void SearchMgrImpl::Uninit() {
  if (m_messageSearchMgr != nullptr) m_messageSearchMgr->Uninit();
  if (m_fileSearchMgr != nullptr) m_fileSearchMgr->Uninit();
  if (m_searchData != nullptr) m_searchData->Uninit();
}

// The answer is an untyped pointer that is passed on unexamined, so a file response must come in
// here and a message response through OnMessageSearchResult. Swapping them would make a part read
// the wrong type.
void SearchMgrImpl::OnFileSearchResult(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  if (m_fileSearchMgr != nullptr) m_fileSearchMgr->OnSearchFileWSResponse(requestId, result, answer);
}

// Null is a valid answer here: the message part then reports an empty set with the result code.
void SearchMgrImpl::OnMessageSearchResult(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  if (m_messageSearchMgr != nullptr) m_messageSearchMgr->OnSearchMessageWSResponse(requestId, result, answer);
}

}  // namespace ns_orva_messager
