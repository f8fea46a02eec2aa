// The chat session's history pages: the id cache filled from the local database, the pages the
// user interface asks for, and the link checks that tell a complete page from one with a hole
// that only the server can fill.
//
// Every message records the server time of the message before it (its link); two neighbours in
// the cache are contiguous when the newer one's link equals the older one's server time.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

namespace chat_session_links {

void SetLink(IOrvaMessage* m, int64_t serverTime) {
  if (auto* record = dynamic_cast<COrvaMessage*>(m)) record->SetPrevMessageTime(serverTime);
}

bool Linked(IOrvaMessage* newer, IOrvaMessage* older) {
  return newer->GetPrevMessageServerTime() == older->GetServerTime();
}

int32_t IndexOfCached(const std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& id) {
  if (id.IsEmpty()) return -1;
  for (size_t i = ids.size(); i-- > 0;) {
    if (ids[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace chat_session_links

using chat_session_links::IndexOfCached;
using chat_session_links::Linked;
using chat_session_links::SetLink;

namespace {

constexpr int32_t kMinDBLoad = 100;
constexpr int32_t kExtendLoad = 60;
constexpr int32_t kEmptyCacheWindow = 20;
constexpr int64_t kSortTolerance = 10000;

int64_t LocalSeconds(IOrvaMessage* m) { return static_cast<int64_t>(m->GetMessageTime().ToTimeT()); }

}  // namespace

// --- Loading from the database ------------------------------------------------------------

bool COrvaChatSession::FetchMessageFromDB(int32_t count) {
  if (m_pMessageContainer == nullptr) return false;
  int32_t asked = std::max(count, kMinDBLoad);
  std::vector<Jvt::CStringW> ids;
  bool ok = m_pMessageContainer->QueryMessages(m_sessionID, ids, m_lastDBQueryStartTime, asked);
  // The next load starts at the oldest listed second + 1, so it lists that second again. When a
  // full listing lies wholly in the second below the start, the start would not move and every
  // later load would list the same rows: the listing is asked again, larger, until it reaches
  // an older second or the start of the history.
  while (ok && m_lastDBQueryStartTime != 0 && !ids.empty() && static_cast<int32_t>(ids.size()) == asked &&
         asked <= INT32_MAX / 2) {
    IOrvaMessage* oldest = m_pMessageContainer->FindMessage(m_sessionID, ids.front());
    if (oldest == nullptr || LocalSeconds(oldest) + 1 != m_lastDBQueryStartTime) break;
    asked *= 2;
    ids.clear();
    ok = m_pMessageContainer->QueryMessages(m_sessionID, ids, m_lastDBQueryStartTime, asked);
  }
  if (ok && !ids.empty()) {
    IOrvaMessage* oldest = m_pMessageContainer->FindMessage(m_sessionID, ids.front());
    if (oldest != nullptr) m_lastDBQueryStartTime = LocalSeconds(oldest) + 1;
  }
  if (ok && static_cast<int32_t>(ids.size()) < asked) m_dbHasMore = 0;
  for (const Jvt::CStringW& id : ids) {
    IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, id);
    if (message != nullptr) AddMessage(message, 0);
  }
  return ok;
}

bool COrvaChatSession::IsMessageInDBLoadedRange(const Jvt::CStringW& messageId) {
  if (m_lastDBQueryStartTime == 0 || messageId.IsEmpty() || m_pMessageContainer == nullptr) return false;
  IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, messageId);
  if (message == nullptr) return false;
  return LocalSeconds(message) > m_lastDBQueryStartTime;  // in safe range
}

bool COrvaChatSession::NeedLoadDB(const Jvt::CStringW& startId, int32_t window) {
  if (m_lastDBQueryStartTime == 0) return true;  // never loaded DB
  if (m_messages.empty()) return true;
  window = std::max(window, 1);
  if (!startId.IsEmpty()) {
    const int32_t at = IndexOfCached(m_messages, startId);
    if (at < 0) {
      JVT_LOG(1) << "[COrvaChatSession::NeedLoadDB] cannot find msg:" << startId;
      return false;
    }
    if (at >= window - 1) return !IsMessageInDBLoadedRange(m_messages[static_cast<size_t>(at - (window - 1))]);
    return true;  // not enough in cache
  }
  if (m_messages.size() < static_cast<size_t>(window)) return true;
  return !IsMessageInDBLoadedRange(m_messages[m_messages.size() - static_cast<size_t>(window)]);
}

bool COrvaChatSession::tryLoadMoreMessagesFromDb(const Jvt::CStringW& startId, int32_t window) {
  if (NeedLoadDB(startId, window)) return FetchMessageFromDB(kExtendLoad);
  return true;
}

bool COrvaChatSession::GetRequestedMessageIds(const Jvt::CStringW& startId, std::vector<Jvt::CStringW>& outIds,
                                              int32_t count) {
  if (m_messages.empty()) return false;
  outIds.clear();
  count = std::max(count, 0);
  if (startId.IsEmpty()) {
    const size_t n = count == 0 ? m_messages.size() : std::min(static_cast<size_t>(count), m_messages.size());
    outIds.assign(m_messages.end() - static_cast<std::ptrdiff_t>(n), m_messages.end());
    return true;
  }
  const int32_t at = IndexOfCached(m_messages, startId);
  if (at <= 0) return false;  // not cached, or nothing older
  const int32_t n = std::min(count, at);
  outIds.assign(m_messages.begin() + (at - n), m_messages.begin() + at);
  return true;
}

void COrvaChatSession::checkIfMoreMessages(const Jvt::CStringW& firstId) {
  if (m_messages.empty()) tryLoadMoreMessagesFromDb(firstId, kEmptyCacheWindow);
  if (firstId.IsEmpty()) {
    if (m_messages.empty()) FetchMessageFromDB(kExtendLoad);
    m_localMore = m_messages.empty() ? 0 : 1;
    return;
  }
  int32_t at = IndexOfCached(m_messages, firstId);
  if (at != 0) {
    m_localMore = at > 0 ? 1 : 0;
    return;
  }
  FetchMessageFromDB(kExtendLoad);
  at = IndexOfCached(m_messages, firstId);
  m_localMore = at > 0 ? 1 : 0;
}

// --- Times and links ----------------------------------------------------------------------

int64_t COrvaChatSession::GetMessageSortTime(IOrvaMessage* message) {
  if (message == nullptr) return 0;
  const int64_t serverTime = message->GetServerTime();
  const int64_t localMs = LocalSeconds(message) * 1000;
  if (serverTime == 0) return localMs;
  // A local system message whose server time is far from its local time (a clock that was off)
  // sorts by its local time, after every message of that second.
  if (message->IsReadByDefaultType() && std::llabs(serverTime - localMs) > kSortTolerance) return localMs + 999;
  return serverTime;
}

void COrvaChatSession::FixSysMSGZeroTime(IOrvaMessage* message) {
  if (message == nullptr || !message->IsReadByDefaultType() || message->GetServerTime() != 0) return;
  auto* record = dynamic_cast<COrvaMessage*>(message);
  if (record == nullptr) return;
  record->SetServerTime(LocalSeconds(message) * 1000);
  if (m_pMessageContainer != nullptr) m_pMessageContainer->SaveMessage(message);
}

bool COrvaChatSession::LinkMessages(const Jvt::CStringW& previousId, const Jvt::CStringW& messageId) {
  if (previousId.IsEmpty() || messageId.IsEmpty() || m_pMessageContainer == nullptr) return false;
  IOrvaMessage* previous = m_pMessageContainer->GetMessage(m_sessionID, previousId);
  IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, messageId);
  if (previous == nullptr || message == nullptr) return false;
  FixSysMSGZeroTime(previous);
  if (!Linked(message, previous)) {
    SetLink(message, previous->GetServerTime());
    m_pMessageContainer->SaveMessage(message);
  }
  return true;
}

void COrvaChatSession::UpdateLastMessageFromCache() {
  for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
    IOrvaMessage* message = GetMessageById(*it);
    if (message == nullptr || !COrvaMessage::IsCountableType(message->GetMessageType())) continue;
    m_lastMessageID = *it;
    m_lastMessageTime = message->GetMessageTime();
    return;
  }
}

// --- Chain checks -------------------------------------------------------------------------

bool COrvaChatSession::IsDirtyPage(const Jvt::CStringW& startId, int32_t count) {
  if (startId.IsEmpty()) return false;
  const int32_t at = IndexOfCached(m_messages, startId);
  if (at < 0 || static_cast<size_t>(at) + 1 == m_messages.size()) return true;
  IOrvaMessage* newer = GetMessageById(startId);
  if (newer == nullptr || at < count) return true;
  for (int32_t i = at - 1; i >= at - count; --i) {
    IOrvaMessage* message = GetMessageById(m_messages[static_cast<size_t>(i)]);
    if (message == nullptr) return true;
    if (!Linked(newer, message)) {
      JVT_LOG(1) << "[COrvaChatSession::IsDirtyPage] there is a hole, session:" << m_sessionID
                 << ", msg:" << m_messages[static_cast<size_t>(i)];
      return true;
    }
    newer = message;
  }
  return false;
}

bool COrvaChatSession::IsEnoughForFirstLoad(int32_t count) {
  if (m_messages.size() < static_cast<size_t>(std::max(count, 0))) return false;
  COrvaMessenger* messenger = PTApp_GetMessenger();
  if (messenger == nullptr) return false;
  const int64_t logonTime = static_cast<IOrvaMessenger*>(messenger)->GetSignOnStamp();
  if (logonTime == 0 || m_messages.empty()) return false;
  IOrvaMessage* newest = GetMessageById(m_messages.back());
  if (newest == nullptr || GetMessageSortTime(newest) < logonTime) return false;
  IOrvaMessage* newer = nullptr;
  int32_t walked = 0;
  for (auto it = m_messages.rbegin(); it != m_messages.rend() && walked <= count; ++it, ++walked) {
    if (it->IsEmpty()) return false;
    IOrvaMessage* message = GetMessageById(*it);
    if (message == nullptr) return false;
    if (newer != nullptr && !Linked(newer, message)) return false;
    newer = message;
  }
  return true;
}

namespace {

// The newest linked ids, oldest first. A hole whose older message is not earlier than
// `toleratedEnd` (non-zero) is passed over.
bool CollectLinked(COrvaChatSession& session, const std::vector<Jvt::CStringW>& ids, std::vector<Jvt::CStringW>& out,
                   int32_t count, int64_t toleratedEnd) {
  out.clear();
  if (ids.empty() || PTApp_GetMessenger() == nullptr) return false;
  if (session.GetMessageById(ids.back()) == nullptr) return false;
  IOrvaMessage* newer = nullptr;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (it->IsEmpty()) return false;
    IOrvaMessage* message = session.GetMessageById(*it);
    if (message == nullptr) return false;
    if (newer != nullptr && !Linked(newer, message)) {
      if (toleratedEnd == 0 || session.GetMessageSortTime(message) < toleratedEnd) return true;
    }
    out.insert(out.begin(), *it);
    if (static_cast<int32_t>(out.size()) >= count) return true;
    newer = message;
  }
  return true;
}

}  // namespace

bool COrvaChatSession::GetEnoughNewMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) {
  return CollectLinked(*this, m_messages, outIds, count, m_newestPageEndTime);
}

bool COrvaChatSession::FetchLocaldbLinkedMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) {
  return CollectLinked(*this, m_messages, outIds, count, 0);
}

bool COrvaChatSession::IsAnyNewMessagesForreload() {
  if (m_messages.empty() || m_reloadCheckTime == 0) return true;
  COrvaMessenger* messenger = PTApp_GetMessenger();
  if (messenger == nullptr || static_cast<IOrvaMessenger*>(messenger)->GetSignOnStamp() == 0) return false;
  auto timeOf = [](IOrvaMessage* m) {
    const int64_t serverTime = m->GetServerTime();
    return serverTime != 0 ? serverTime : LocalSeconds(m) * 1000;
  };
  IOrvaMessage* newest = GetMessageById(m_messages.back());
  if (newest == nullptr || timeOf(newest) < m_reloadCheckTime) return false;
  IOrvaMessage* newer = nullptr;
  for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
    if (it->IsEmpty()) return false;
    IOrvaMessage* message = GetMessageById(*it);
    if (message == nullptr) return false;
    if (newer != nullptr && !Linked(newer, message)) return true;
    if (timeOf(message) < m_reloadCheckTime) return false;
    newer = message;
  }
  return false;
}

// --- Page operations ----------------------------------------------------------------------

bool COrvaChatSession::QueryMessages(std::vector<IOrvaMessage*>& outMessages, int32_t count) {
  if (m_sessionID.IsEmpty() || m_pMessageContainer == nullptr) return false;
  outMessages.clear();
  std::vector<Jvt::CStringW> ids;
  const bool ok = m_pMessageContainer->QueryMessages(m_sessionID, ids, 0, std::max(count, kMinDBLoad));
  for (const Jvt::CStringW& id : ids) {
    if (IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, id)) outMessages.push_back(message);
  }
  return ok;
}

namespace {

// The ids of the page [offset, offset + count) counted from the newest, oldest first.
std::vector<Jvt::CStringW> PageIds(const std::vector<Jvt::CStringW>& ids, int32_t offset, int32_t count) {
  const size_t size = ids.size();
  const size_t off = static_cast<size_t>(std::max(offset, 0));
  const size_t n = static_cast<size_t>(std::max(count, 0));
  if (size >= off + n) return {ids.begin() + static_cast<std::ptrdiff_t>(size - off - n), ids.end() - static_cast<std::ptrdiff_t>(off)};
  if (off < size) return {ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(off)};
  return {};
}

}  // namespace

bool COrvaChatSession::QueryMessagesByPage(std::vector<IOrvaMessage*>& outMessages, int32_t offset, int32_t count,
                                           int32_t reload, int64_t& outFirstPageTime) {
  NotifySessionActiveOnce();
  if (m_sessionID.IsEmpty() || m_pMessageContainer == nullptr) return false;
  if (offset == 0 && m_firstPageOpen != 0) {
    m_firstPageOpen = 0;
    outFirstPageTime = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  }
  outMessages.clear();
  if (reload != 0) {
    // A reload lists from the newest again: the start time of the earlier loads would list only
    // what lies below the old cache.
    m_messages.clear();
    m_lastDBQueryStartTime = 0;
    m_dbHasMore = 1;
  }
  const int64_t wanted = static_cast<int64_t>(std::max(offset, 0)) + std::max(count, 0);
  if (reload != 0 || static_cast<int64_t>(m_messages.size()) < wanted) {
    if (!FetchMessageFromDB(static_cast<int32_t>(std::min<int64_t>(wanted - static_cast<int64_t>(m_messages.size()), INT32_MAX))))
      return false;
  }
  for (const Jvt::CStringW& id : PageIds(m_messages, offset, count)) {
    IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, id);
    if (message == nullptr) continue;
    outMessages.push_back(message);
    if (outFirstPageTime == 0 && m_pSink != nullptr) {
      int64_t time = LocalSeconds(message) * 1000;
      if (m_pSink->CheckHistorySyncTime(m_sessionID, &time) != 0) outFirstPageTime = time;
    }
  }
  return true;
}

bool COrvaChatSession::FetchLocaldbMessages(std::vector<IOrvaMessage*>& outMessages, int32_t offset, int32_t count) {
  if (m_sessionID.IsEmpty() || m_pMessageContainer == nullptr) return false;
  const int64_t wanted = static_cast<int64_t>(std::max(offset, 0)) + std::max(count, 0);
  if (static_cast<int64_t>(m_messages.size()) < wanted &&
      !FetchMessageFromDB(static_cast<int32_t>(std::min<int64_t>(wanted - static_cast<int64_t>(m_messages.size()), INT32_MAX))))
    return false;
  for (const Jvt::CStringW& id : PageIds(m_messages, offset, count)) {
    if (IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, id)) outMessages.push_back(message);
  }
  return true;
}

namespace {
Jvt::CStringW FirstOr(const std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& fallback) {
  return ids.empty() ? fallback : ids.front();
}
}  // namespace

bool COrvaChatSession::GetLocalNewestPage(std::vector<Jvt::CStringW>& outIds, int32_t count) {
  if (count == 0) return false;
  tryLoadMoreMessagesFromDb(Jvt::CStringW(), count);
  GetRequestedMessageIds(Jvt::CStringW(), outIds, count);
  checkIfMoreMessages(FirstOr(outIds, Jvt::CStringW()));
  return true;
}

bool COrvaChatSession::GetLocalPrevPage(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                                        int32_t count) {
  if (m_pMessageContainer == nullptr || m_messages.empty()) {
    JVT_LOG(1) << "[COrvaChatSession::GetLocalPrevPage] no current page messages.";
    return false;
  }
  tryLoadMoreMessagesFromDb(startMessageId, count);
  GetRequestedMessageIds(startMessageId, outIds, count);
  checkIfMoreMessages(FirstOr(outIds, Jvt::CStringW()));
  return true;
}

bool COrvaChatSession::GetMessageIdsBefore(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outIds,
                                           int32_t count) {
  if (messageId.IsEmpty()) return false;
  return GetRequestedMessageIds(messageId, outIds, count);
}

bool COrvaChatSession::GetNewestPageRequest(std::vector<Jvt::CStringW>& outIds, Jvt::CStringW& outRequestId,
                                            int32_t& outIsLocal, int32_t count) {
  NotifySessionActiveOnce();
  tryLoadMoreMessagesFromDb(Jvt::CStringW(), count);
  const bool enough = IsEnoughForFirstLoad(count);
  if (m_historySynced != 0) {
    GetEnoughNewMessages(outIds, count);
  } else {
    GetRequestedMessageIds(Jvt::CStringW(), outIds, count);
  }
  checkIfMoreMessages(FirstOr(outIds, Jvt::CStringW()));
  UpdateLastMessageFromCache();
  outIsLocal = 1;
  m_newestPageRequested = 1;
  if (m_historySynced != 0) return true;
  COrvaMessenger* messenger = PTApp_GetMessenger();
  if (messenger == nullptr) return false;
  if (!messenger->IsConnectionGood()) {
    JVT_LOG(1) << "[COrvaChatSession::GetNewestPageRequest] connection is broken.";
    return false;
  }
  if (enough) return true;
  // The page is final unless a query went out to complete it.
  if (startSyncRequest(Jvt::CStringW(), outRequestId, 1, count)) outIsLocal = 0;
  return true;
}

bool COrvaChatSession::GetPrevPageRequest(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                                          Jvt::CStringW& outRequestId, int32_t& outIsLocal, int32_t count) {
  outIsLocal = 0;
  if (m_pMessageContainer == nullptr || m_messages.empty()) {
    JVT_LOG(1) << "[COrvaChatSession::GetPrevPageRequest] no any messages.";
    return false;
  }
  tryLoadMoreMessagesFromDb(startMessageId, count);
  GetRequestedMessageIds(startMessageId, outIds, count);
  checkIfMoreMessages(FirstOr(outIds, startMessageId));
  outIsLocal = 1;
  COrvaMessenger* messenger = PTApp_GetMessenger();
  if (messenger == nullptr) return false;
  if (messenger->IsConnectionGood() && IsDirtyPage(startMessageId, count)) {
    if (startSyncRequest(startMessageId, outRequestId, 0, count)) {
      GetRequestedMessageIds(startMessageId, outIds, count);
      outIsLocal = 0;
    }
  }
  return true;
}

}  // namespace ns_orva_messager
