// The send-info table of the data model: one entry per outgoing message that the service has
// not confirmed yet, kept across restarts in the messenger database so that the messenger can
// resend or give up such messages after the next sign-in. The table is built once from the rows
// the send-info loader read; from then on memory is the truth and the database is written
// behind every change.
#include <algorithm>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

// An unconfirmed message older than this (one second short of a year) is given up.
constexpr int64_t kMaxSendInfoAgeSeconds = 31535999;
// Cached messages older than this (30 days) before the start get no send info.
constexpr int64_t kMaxUnsentMessageAgeSeconds = 2592000;

int64_t AgeInSeconds(const Jvt::Time& now, int64_t sendTime) {
  return (now - Jvt::Time::FromInternalValue(sendTime)).InSeconds();
}

bool StillOnItsWay(int32_t state) { return state == 1 || state == 4 || state == 6; }

}  // namespace

bool COrvaMessengerData::EnsureMessageSendInfosParsed() {
  if (m_sendInfosParsed) return true;
  return ParseMessageSendInfos();
}

bool COrvaMessengerData::ParseMessageSendInfos() {
  if (m_sendInfosParsed) return true;
  const std::vector<orva_data::MessageSendInfo_s>* rows =
      m_loaders.sendInfos ? m_loaders.sendInfos->GetLoadedSendInfos() : nullptr;
  if (!rows) return false;
  m_sendInfosParsed = 1;
  m_sendInfoOrder.clear();
  JVT_LOG(1) << "[COrvaMessengerData::ParseMessageSendInfos] send info count:" << rows->size();
  for (const orva_data::MessageSendInfo_s& row : *rows) {
    auto it = m_sendInfos.find(row.messageId);
    if (it == m_sendInfos.end()) {
      m_sendInfoOrder.push_back(row.messageId);
      m_sendInfos.emplace(row.messageId, std::make_pair(row, int32_t{0}));
    } else {
      it->second = {row, 0};
    }
  }

  // Looking a message up may load it from the database into the cache, and a loaded message
  // may add a send info of its own; such ids land in the (emptied) member list meanwhile and
  // are kept after the walked ones.
  const Jvt::Time now = Jvt::Time::Now();
  std::vector<Jvt::CStringW> walked;
  walked.swap(m_sendInfoOrder);
  std::vector<Jvt::CStringW> kept;
  std::vector<Jvt::CStringW> autoDelete;
  for (const Jvt::CStringW& id : walked) {
    auto it = m_sendInfos.find(id);
    if (it == m_sendInfos.end()) continue;
    const orva_data::MessageSendInfo_s info = it->second.first;
    const int64_t age = AgeInSeconds(now, info.sendTime);
    bool expired = age < 0 || age > kMaxSendInfoAgeSeconds;
    if (!expired) {
      IOrvaMessage* message = QueryMessageByXMPPGuid(info.sessionId, info.messageId);
      expired = !message || !StillOnItsWay(message->GetMessageState());
    }
    if (expired) {
      autoDelete.push_back(id);
      m_sendInfos.erase(id);
    } else {
      kept.push_back(id);
    }
  }
  kept.insert(kept.end(), m_sendInfoOrder.begin(), m_sendInfoOrder.end());
  m_sendInfoOrder.swap(kept);

  if (!autoDelete.empty()) {
    JVT_LOG(1) << "[COrvaMessengerData::ParseMessageSendInfos] auto delete msg count: " << autoDelete.size();
    if (m_pMsgData) m_pMsgData->DeleteMessageSendInfos(autoDelete);
  }

  if (!m_sendInfosScanned) {
    // Copies: adding a send info never changes the session list or a cache, but the walk must
    // not depend on that.
    const std::vector<COrvaChatSession*> sessions = m_sessions;
    for (COrvaChatSession* session : sessions) {
      if (!session) continue;
      auto cache = m_messageCache.find(session->GetSessionID());
      if (cache == m_messageCache.end() || !cache->second) continue;
      std::vector<COrvaMessage*> messages;
      for (const auto& [messageId, message] : *cache->second) messages.push_back(message);
      for (COrvaMessage* message : messages) {
        m_sendInfosScanned = 1;
        if (message && NeedsMessageSendInfo(message)) {
          AddMessageSendInfo(message->GetMessageID(), message->GetSessionID(), 0,
                             message->GetMessageTime().ToInternalValue());
        }
      }
    }
  }
  return true;
}

bool COrvaMessengerData::NeedsMessageSendInfo(IOrvaMessage* message) {
  if (!message || !EnsureMessageSendInfosParsed()) return false;
  const int32_t state = message->GetMessageState();
  if (state != 1 && state != 4) return false;
  switch (message->GetMessageType()) {
    case 0: case 1: case 2: case 3: case 15: break;
    default: return false;
  }
  const int64_t age = (m_startTime - message->GetMessageTime()).InSeconds();
  if (age < 0 || age > kMaxUnsentMessageAgeSeconds) return false;
  return m_sendInfos.count(message->GetMessageID()) == 0;
}

bool COrvaMessengerData::GetAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& outInfos,
                                                std::vector<int32_t>& outFlags) {
  if (!EnsureMessageSendInfosParsed()) return false;
  for (const Jvt::CStringW& id : m_sendInfoOrder) {
    auto it = m_sendInfos.find(id);
    if (it == m_sendInfos.end()) continue;
    outInfos.push_back(it->second.first);
    outFlags.push_back(it->second.second);
  }
  return true;
}

bool COrvaMessengerData::GetFlaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) {
  if (!EnsureMessageSendInfosParsed()) return false;
  for (const Jvt::CStringW& id : m_sendInfoOrder) {
    auto it = m_sendInfos.find(id);
    if (it != m_sendInfos.end() && it->second.second != 0) out.push_back(it->second.first);
  }
  return true;
}

bool COrvaMessengerData::GetUnflaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) {
  if (!EnsureMessageSendInfosParsed()) return false;
  for (const Jvt::CStringW& id : m_sendInfoOrder) {
    auto it = m_sendInfos.find(id);
    if (it != m_sendInfos.end() && it->second.second == 0) out.push_back(it->second.first);
  }
  return true;
}

bool COrvaMessengerData::AddMessageSendInfo(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId,
                                            uint8_t flag, int64_t sendTime) {
  if (!EnsureMessageSendInfosParsed()) return false;
  if (m_sendInfos.count(messageId) != 0) return UpdateMessageSendInfo(messageId, flag, sendTime);
  orva_data::MessageSendInfo_s info;
  info.messageId = messageId;
  info.sessionId = sessionId;
  info.sendTime = sendTime;
  m_sendInfoOrder.push_back(messageId);
  m_sendInfos.emplace(messageId, std::make_pair(info, int32_t{flag}));
  if (!m_pMsgData || !m_pMsgData->AddMessageSendInfo(info)) {
    JVT_LOG(1) << "[COrvaMessengerData::AddMessageSendInfo] Failed, msgID:" << messageId;
  }
  return true;
}

bool COrvaMessengerData::UpdateMessageSendInfo(const Jvt::CStringW& messageId, uint8_t flag, int64_t sendTime) {
  if (!EnsureMessageSendInfosParsed()) return false;
  auto it = m_sendInfos.find(messageId);
  if (it == m_sendInfos.end()) return false;
  orva_data::MessageSendInfo_s& info = it->second.first;
  const bool timeChanged = info.sendTime != sendTime;
  info.messageId = messageId;
  info.sendTime = sendTime;
  it->second.second = flag;
  if (!timeChanged) return true;
  if (!m_pMsgData || !m_pMsgData->UpdateMessageSendInfoTime(messageId, sendTime)) {
    JVT_LOG(1) << "[COrvaMessengerData::UpdateMessageSendInfo] Failed, msgID:" << messageId;
  }
  return true;
}

bool COrvaMessengerData::DeleteMessageSendInfo(const Jvt::CStringW& messageId) {
  return DeleteMessageSendInfoArray(std::vector<Jvt::CStringW>{messageId});
}

bool COrvaMessengerData::DeleteMessageSendInfoArray(const std::vector<Jvt::CStringW>& messageIds) {
  if (!EnsureMessageSendInfosParsed()) return false;
  if (messageIds.empty()) return true;
  bool erased = false;
  for (const Jvt::CStringW& id : messageIds) {
    if (m_sendInfos.erase(id) == 0) continue;
    erased = true;
    auto pos = std::find(m_sendInfoOrder.begin(), m_sendInfoOrder.end(), id);
    if (pos != m_sendInfoOrder.end()) m_sendInfoOrder.erase(pos);
  }
  if (erased && (!m_pMsgData || !m_pMsgData->DeleteMessageSendInfos(messageIds))) {
    JVT_LOG(1) << "[COrvaMessengerData::DeleteMessageSendInfoArray] db delete failed, msgID count:"
               << messageIds.size();
  }
  return true;
}

bool COrvaMessengerData::ClearMessageSendInfoFlags() {
  if (!EnsureMessageSendInfosParsed()) return false;
  for (auto& [id, entry] : m_sendInfos) entry.second = 0;
  return true;
}

}  // namespace ns_orva_messager
