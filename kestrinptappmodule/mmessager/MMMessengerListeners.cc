// The messenger's listeners on its members.
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"

#include <set>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

StarSessionEventListener::StarSessionEventListener(COrvaMessenger* messenger) : m_pMessenger(messenger) {}

StarSessionEventListener::~StarSessionEventListener() = default;

int32_t StarSessionEventListener::OnPrivateStoreDataUpdated(int32_t kind) {
  if (kind != ns_orva_syncer::StarSession) return 1;
  if (m_pMessenger != nullptr) {
    m_pMessenger->StarFavoriteBuddies();
    m_pMessenger->GenerateMyNoteSession();
  }
  if (m_pUI != nullptr) m_pUI->Indicate_StarSessionsChanged();
  return 1;
}

}  // namespace ns_orva_messager

namespace ns_orva_messager {

void OrvaMessengerEventListener::OnEvent(const XMSAdaptorEvent_s& event) {
  if (m_pUI == nullptr) return;
  const int32_t type = event.key.kind;
  JVT_LOG(1) << "[OrvaMessengerEventListener::OnEvent] XMSReqType type:" << type;
  switch (type) {
    case 1: {
      const std::set<Jvt::CStringW> texts(event.returnedIds.begin(), event.returnedIds.end());
      m_pUI->UI_Slot117(event.code, event.key.requestId, event.sessionId, texts);
      break;
    }
    case 2:
      NotifyHistoryMessages(event);
      break;
    case 3:
      m_pUI->UI_Slot056(event.key.requestId, event.code, event.sessionId, event.returnedIds);
      break;
    case 6:
      NotifyChatSessionLastMessageCtx(event);
      break;
    case 7:
      m_pUI->UI_Slot057(event.key.requestId, event.code, event.replyData);
      break;
    default:  // 5 is registered yet answers nothing
      break;
  }
}

void XMSMessageAdaptorEventListener::NotifyHistoryMessages(const XMSAdaptorEvent_s& event) {
  if (m_pUI == nullptr) return;
  if ((event.flags & 4) != 0) {
    JVT_LOG(1) << "[XMSMessageAdaptorEventListener::NotifyHistoryMessages] indicate chat sessin list update";
    m_pUI->Indicate_SessionListUpdated();
    return;
  }
  HistoryMessagesResult_s result;
  result.result = event.code;
  result.requestId = event.key.requestId;
  result.sessionId = event.sessionId;
  result.sessionListChanged = event.flags & 1;
  result.messageIds = event.storedIds;
  result.messageCount = static_cast<int32_t>(event.returnedIds.size());
  JVT_LOG(1) << "[XMSMessageAdaptorEventListener::NotifyHistoryMessages] result:" << result.result
             << ", req id:" << result.requestId << ", session :" << result.sessionId
             << ", messages:" << result.messageCount;
  m_pUI->Indicate_HistoryMessagesReady(result);
  if (result.sessionListChanged != 0) {
    JVT_LOG(1) << "[XMSMessageAdaptorEventListener::NotifyHistoryMessages] indicate chat sessin list update";
    m_pUI->Indicate_SessionListUpdated();
  }
}

void XMSMessageAdaptorEventListener::NotifyChatSessionLastMessageCtx(const XMSAdaptorEvent_s& event) {
  JVT_LOG(1) << "[XMSMessageAdaptorEventListener::NotifyChatSessionLastMessageCtx] result:" << event.code
             << ", req id:" << event.key.requestId << ", session :" << event.sessionId
             << ", last_msg_t:" << event.time;
  if (event.code != 0 || m_pSessions == nullptr) return;
  auto* session = dynamic_cast<COrvaChatSession*>(m_pSessions->FindChatSessionByID(event.sessionId));
  // The event's time is the service's milliseconds.
  if (session != nullptr) session->SetLastMessageTime(Jvt::Time::FromInternalValue(event.time * 1000));
}

AsynAtEventListener::~AsynAtEventListener() { ListenTo(nullptr); }

void AsynAtEventListener::OnAtEventSessionUpdated(Jvt::CStringW sessionId) {
  if (m_pUI != nullptr) m_pUI->NotifyAtEventsChanged(sessionId);
}

void AsynAtEventListener::ListenTo(AsynAtEventLoader* loader) {
  if (m_pLoader != nullptr && m_pLoader->eventListener() == this) m_pLoader->SetEventListener(nullptr);
  m_pLoader = loader;
  if (loader != nullptr) loader->SetEventListener(this);
}

Jvt::CStringW MessengerProfileSource::GetMyJid(int32_t accountIndex) {
  Jvt::CStringW out;
  if (m_pUtil != nullptr) m_pUtil->MM_GetABBuddyText(&out, accountIndex);
  return out;
}

#define PROFILE_TEXT(Name, UtilOp)                      \
  Jvt::CStringW MessengerProfileSource::Name() {       \
    Jvt::CStringW out;                                 \
    if (m_pUtil != nullptr) m_pUtil->UtilOp(&out);     \
    return out;                                        \
  }
PROFILE_TEXT(GetMyPhoneNumber, MM_GetABContactsText)
PROFILE_TEXT(GetMyFirstName, MM_GetFirstName)
PROFILE_TEXT(GetMyLastName, MM_GetLastName)
PROFILE_TEXT(GetMyScreenName, MM_GetAccountName)
PROFILE_TEXT(GetMyPictureUrl, MM_GetSmallPictureUrl)
PROFILE_TEXT(GetMyLocalAvatarPath, MM_GetVCardPath)
PROFILE_TEXT(GetMyEmail, MM_GetEmail)
#undef PROFILE_TEXT

}  // namespace ns_orva_messager
