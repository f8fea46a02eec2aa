/*
 * Schedules the request for the service's erase time and carries out the deletion it demands.
 * DeleteAllOutdatedHistory only starts an asynchronous database query; OnQueryMessages later
 * deletes what was found, from the database first, then from the open sessions, and tells the user
 * interface last. m_eraseTime links the two halves, since the answer does not carry the time. Init
 * has to supply the database first, and a UI sink must be set when the answer comes, or nothing is
 * deleted.
 */
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"

#include <ctime>
#include <string>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "util/start.h"

namespace ns_orva_messager {

using Jvt::CStringW;

void OutdatedHistoryData::Init(IOrvaChatSessionContainer* sessions) {
  if (sessions == nullptr) return;
  m_sessions = sessions;
  if (Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData()) {
    m_db = data->GetMessengerDB();
    JVT_LOG(1) << "[OutdatedHistoryData::Init] db is " << (m_db == nullptr ? "null" : "set");
  }
}

Jvt::Time OutdatedHistoryData::ComputeNextFetchTime() {
  // At 15:00 on the 3rd this falls on the 4th, so the result is the midnight that starts the 4th,
  // plus a delay of less than one hour.
  const Jvt::Time tomorrow = Jvt::Time::Now() + Jvt::TimeDelta::FromHours(24);
  std::tm local{};
  Jvt::CTime(static_cast<int64_t>(tomorrow.ToTimeT())).GetLocalTm(&local);
  const Jvt::CTime midnight(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0, -1, 1);
  // The base library's generator is its own: nothing here seeds the C library's.
  const int64_t jitterMs = tqn::q_rand() % 3600000;
  return midnight.ToJvtTime() + Jvt::TimeDelta::FromMilliseconds(jitterMs);
}

bool OutdatedHistoryData::NeedFetchMsgEraseTime() {
  // The first call only sets the schedule: the computed midnight still lies ahead, so it returns
  // false.
  if (m_nextFetch.is_null()) m_nextFetch = ComputeNextFetchTime();
  const Jvt::Time now = Jvt::Time::Now();
  if (now < m_nextFetch) return false;
  JVT_LOG(1) << "[OutdatedHistoryData::NeedFetchMsgEraseTime] now:" << static_cast<int64_t>(now.ToTimeT())
             << ", last:" << static_cast<int64_t>(m_lastFetch.ToTimeT())
             << ", next:" << static_cast<int64_t>(m_nextFetch.ToTimeT());
  // InHours drops the fraction, so a fetch 11 h 59 min ago still blocks and one 12 h ago does not.
  // m_nextFetch stays unchanged here, so later calls test again.
  if (!m_lastFetch.is_null() && (now - m_lastFetch).InHours() <= 11) return false;
  m_nextFetch = ComputeNextFetchTime();
  m_lastFetch = now;
  return true;
}

void OutdatedHistoryData::DeleteAllOutdatedHistory(const std::vector<CStringW>& sessionIds, const CStringW& eraseTime,
                                                   const CStringW& myJid) {
  if (m_db == nullptr) return;
  JVT_LOG(1) << "[OutdatedHistoryData::DeleteAllOutdatedHistory] eraseTime:" << eraseTime;
  int64_t value = 0;
  Jvt::StringToInt64(Jvt::WideToUTF8(eraseTime.view()).view(), &value);
  // StoreEraseTime may already have put this same value in m_eraseTime; its pending flag lets the
  // deletion run all the same. With 5000 stored and 5000 passed, flag 1 goes on and flag 0
  // returns.
  if (value <= m_eraseTime && m_pendingDelete == 0) {
    JVT_LOG(1) << "[OutdatedHistoryData::DeleteAllOutdatedHistory] eraseTime is early than or equal to prevEraseTime";
    return;
  }
  m_pendingDelete = 0;
  if (eraseTime.IsEmpty() || eraseTime == CStringW(L"0")) return;
  // The server's erase time is in milliseconds; the database takes whole seconds.
  const CStringW seconds(std::to_wstring(value / 1000));
  CStringW requestId;
  m_reads.Started(m_db, m_db->AsyncQueryOutdatedMessages(sessionIds, seconds, this, myJid, &requestId));
  m_eraseTime = value;
}

int OutdatedHistoryData::OnQueryMessages(const CStringW& requestId, int reserved,
                                         orva_data::MessageSessionResult* result) {
  (void)requestId;
  (void)reserved;
  // Pairs with Started, and comes before the early returns so that a dropped answer is reported to
  // the tracker too.
  m_reads.Answered();
  if (m_db == nullptr || m_ui == nullptr) {
    JVT_LOG(3) << "[OutdatedHistoryData::OnQueryMessages] db:" << reinterpret_cast<uintptr_t>(m_db)
               << ", ui:" << reinterpret_cast<uintptr_t>(m_ui);
    return 0;
  }
  if (result == nullptr || result->empty()) {
    JVT_LOG(1) << "[OutdatedHistoryData::OnQueryMessages] msgMap is empty";
    // An empty result still ends the deletion and reaches the user interface, with no sessions but
    // with the erase time.
    m_db->FinishOutdatedDeletion();
    m_ui->NotifyOutdatedHistoryDeleted({}, m_eraseTime);
    return 1;
  }
  std::vector<CStringW> sessions;
  std::vector<CStringW> messages;
  for (const auto& [sessionId, rows] : *result) {
    if (sessionId.IsEmpty()) continue;
    sessions.push_back(sessionId);
    for (const auto& [messageId, row] : rows) {
      if (!messageId.IsEmpty()) messages.push_back(messageId);
    }
  }
  JVT_LOG(1) << "[OutdatedHistoryData::OnQueryMessages] sessions:" << static_cast<int64_t>(sessions.size())
             << ", messages:" << static_cast<int64_t>(messages.size()) << ", eraseTime:" << m_eraseTime;
  // Stored message times are microseconds; the erase time is the server's, so it saturates.
  for (const CStringW& sessionId : sessions) m_db->DeleteMessagesBefore(sessionId, Jvt::SaturatingScale(m_eraseTime, 1000));
  m_db->DeleteFilesOfMessages(messages);
  if (m_sessions != nullptr) {
    for (const auto& [sessionId, rows] : *result) {
      IOrvaChatSession* session = m_sessions->FindChatSessionByID(sessionId);
      if (session == nullptr) continue;
      for (const auto& [messageId, row] : rows) session->DeleteMessageForTimedChat(messageId);
    }
  }
  m_db->FinishOutdatedDeletion();
  m_ui->NotifyOutdatedHistoryDeleted(sessions, m_eraseTime);
  return 1;
}

// An answer that arrives after this finds null pointers and deletes nothing; Init must run again
// before new work. The null m_nextFetch makes NeedFetchMsgEraseTime draw a new time.
void OutdatedHistoryData::GoOffline() {
  m_db = nullptr;
  m_ui = nullptr;
  m_eraseTime = 0;
  m_eraseArrival = Jvt::Time();
  m_sessions = nullptr;
  m_nextFetch = Jvt::Time();
  m_lastFetch = Jvt::Time();
}

}  // namespace ns_orva_messager
