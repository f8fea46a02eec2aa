// The group chat manager's one-to-one history sent into a group made from that chat.
#include <ctime>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Upper bound on the messages asked for in one page; older ones beyond it are not copied into the
// group.
constexpr int32_t kHistoryMessageCount = 500;
// A threshold for closing a text, not a hard maximum: it is tested after a whole message has been
// added. A text of exactly 4095 characters stays open, while one that grows from 4090 to 4120 is
// sent whole as 4120.
constexpr int kHistoryTextLimit = 4095;

// Packs what has been gathered into one message input and empties both arguments, so the caller
// can go on filling them for the next one.
SendFileParam_s HistoryText(const Jvt::CStringW& groupId, Jvt::CStringW& text,
                            std::vector<GroupChatHistoryItem_s>& items) {
  SendFileParam_s input;
  input.sessionId = groupId;
  input.body = text;
  input.historyItems = std::move(items);
  text.Empty();
  // A moved-from vector has unspecified contents, so it is cleared explicitly before reuse.
  items.clear();
  return input;
}

}  // namespace

std::vector<SendFileParam_s> CMUCMgr::GroupChatHistoryTexts(const Jvt::CStringW& groupId,
                                                            const std::vector<IOrvaMessage*>& messages,
                                                            bool e2eGroup) {
  std::vector<SendFileParam_s> out;
  Jvt::CStringW text;
  Jvt::CStringW lastSender;
  std::vector<GroupChatHistoryItem_s> items;
  for (IOrvaMessage* message : messages) {
    if (!message) continue;
    // A decrypted end-to-end message must not travel in clear text into a plain group.
    if (message->IsE2EMessage() && !e2eGroup) continue;
    const Jvt::CStringW& sender = message->GetSenderName();
    // The sender's name is written when it differs from the previous message's, so a run of
    // messages by one person shares a single heading.
    if (!(sender == lastSender)) {
      lastSender = sender;
      text += sender;
      text += L"\r";
    }
    const Jvt::CTime when(static_cast<int64_t>(message->GetMessageTime().ToTimeT()));
    GroupChatHistoryItem_s item;
    item.body = message->GetBody();
    item.senderName = sender;
    item.senderJid = message->GetSenderJID();
    std::tm gmt{};
    // If the GMT conversion yields null, the item keeps the unconverted time.
    item.time = when.GetGmtTm(&gmt) ? Jvt::CTime::FromGmtTm(gmt) : when;
    wchar_t formatted[256] = {};
    when.Format(formatted, 256, L"%m-%d %H:%M:%S");
    text += L"  ";
    text += formatted;
    text += L": ";
    text += message->GetBody();
    text += L"\r";
    items.push_back(std::move(item));
    if (text.GetLength() > kHistoryTextLimit) out.push_back(HistoryText(groupId, text, items));
  }
  // Sends the remainder that did not reach the limit; with no usable messages the result is an
  // empty vector.
  if (!text.IsEmpty()) out.push_back(HistoryText(groupId, text, items));
  return out;
}

void CMUCMgr::SendGroupChatHistory(const Jvt::CStringW& groupId, const Jvt::CStringW& p2pSessionId) {
  JVT_LOG(1) << "[CMUCMgr::SendGroupChatHistory] im2chat, groupchatID:" << groupId
             << ", messageCount:" << kHistoryMessageCount << ", p2pIMChatSessionID: " << p2pSessionId;
  if (!IsReady() || p2pSessionId.IsEmpty()) return;
  int32_t created = 0;
  COrvaChatSession* session = m_pData->GetOrCreateSession(created, p2pSessionId);
  if (!session) return;
  std::vector<IOrvaMessage*> messages;
  int64_t firstPageTime = 0;
  session->QueryMessagesByPage(messages, 0, kHistoryMessageCount, 0, firstPageTime);
  IOrvaGroup* group = m_pData->GetGroupByID(groupId);
  // An unknown group counts as not end-to-end, so encrypted messages are left out for it.
  const bool e2eGroup = group && group->IsE2EGroup();
  for (SendFileParam_s& input : GroupChatHistoryTexts(groupId, messages, e2eGroup)) {
    SendMessageResult_s result;
    m_pSink->SendMessageInput(result, input);
  }
  // Reached even when there was nothing to send, so the sink learns that the step is over; the
  // early returns above skip it.
  m_pSink->OnGroupChatHistorySent(groupId);
}

}  // namespace ns_orva_messager
