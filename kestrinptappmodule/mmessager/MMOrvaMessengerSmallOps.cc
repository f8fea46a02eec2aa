// The messenger's smaller duties: my presence as the user chose it or the application's
// do-not-disturb state forces it, the account-list text after a connect, buddies by e-mail,
// the two persisted id lists and the per-group option bit, the per-session option, and three
// heartbeat steps (the erase-time fetch, the deletion of history older than it 180 s after it
// arrived, and the temporary subscriptions that ran out).
#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The third value of the presence record my presence operations send.
constexpr int32_t kPresenceRecordSetByUser = 15;
// How long an arrived erase time waits before the history older than it is deleted.
constexpr int64_t kEraseDelaySeconds = 180;
// The account option bit that allows the option per session.
constexpr int64_t kSessionOptionBit = 0x4;

}  // namespace

// ---- my presence ----

int32_t COrvaMessenger::SetMyPresence(int32_t presence) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SetMyPresence({presence, 0});
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) {
    presence3rd->NotifyPresenceChange(MapPresenceToThirdPartyStatus(presence, 0));
  }
  m_myPresence = presence;
  if (m_pWrapper == nullptr) return 0;
  tqn_xmpp::PresenceRecord record;
  record.presence = PresenceFromFreeBusy(presence);
  record.status = NormalizePresence(0);
  record.third = kPresenceRecordSetByUser;
  return m_pWrapper->SetPresence(record) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::ApplyAppPresence(int32_t presence) {
  int32_t status = 0;
  if (presence == 2) GetMeetingPresenceStatus(status);
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SetMyPresence({presence, status});
  if (m_pWrapper == nullptr) return 0;
  tqn_xmpp::PresenceRecord record;
  record.presence = PresenceFromFreeBusy(presence);
  record.status = NormalizePresence(status);
  record.third = kPresenceRecordSetByUser;
  return m_pWrapper->SetPresence(record) == 0 ? 1 : 0;
}

// ---- the account list after a connect ----

void COrvaMessenger::UpdateMyAccountList() {
  Jvt::CStringW text;
  if (m_pUtil != nullptr) m_pUtil->MM_GetAccountId(&text);
  IOrvaBuddy* myself = GetMyself();
  const Jvt::CStringW email = myself != nullptr ? myself->GetEmail() : Jvt::CStringW();
  const int at = email.Find(L"@");
  if (!email.IsEmpty() && at >= 0) {
    text += L";";
    text += Jvt::CStringW(email.view().substr(static_cast<size_t>(at) + 1));
  }
  text += L";";
  text += L"tavik";
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->InitMyAccountList(text);
}

// ---- buddies by e-mail ----

void COrvaMessenger::GetBuddyJIDsByEmail(const Jvt::CStringW& eMail, std::vector<Jvt::CStringW>& outJids) {
  outJids.clear();
  if (eMail.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  // The buddy map is keyed by JID: its order is the JIDs' order.
  std::vector<Jvt::CStringW> jids = data->GetVCardMgr()->GetJidList();
  std::sort(jids.begin(), jids.end());
  for (const Jvt::CStringW& jid : jids) {
    IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0);
    if (buddy != nullptr && buddy->GetEmail() == eMail) outJids.push_back(buddy->GetJid());
  }
}

// ---- persisted id lists A and B ----

bool COrvaMessengerData::GetLocalListA(std::vector<Jvt::CStringW>& out) {
  if (!m_localListALoaded && !LoadLocalListA()) return false;
  out = m_localListA;
  return true;
}

bool COrvaMessengerData::GetLocalListB(std::vector<Jvt::CStringW>& out) {
  if (!m_localListBLoaded && !LoadLocalListB()) return false;
  out = m_localListB;
  return true;
}

int32_t COrvaMessengerData::ClearLocalListA() {
  m_localListA.clear();
  m_localListALoaded = 1;
  return m_pMsgData != nullptr ? m_pMsgData->IdListA_Clear() : 0;
}

int32_t COrvaMessengerData::ClearLocalListB() {
  m_localListB.clear();
  m_localListBLoaded = 1;
  return m_pMsgData != nullptr ? m_pMsgData->IdListB_Clear() : 0;
}

bool COrvaMessenger::IdListA_Contains(const Jvt::CStringW& id) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsInLocalListA(id);
}

bool COrvaMessenger::IdListB_Contains(const Jvt::CStringW& id) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsInLocalListB(id);
}

int32_t COrvaMessenger::IdListA_GetAll(std::vector<Jvt::CStringW>& outList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetLocalListA(outList) ? 1 : 0;
}

int32_t COrvaMessenger::IdListB_GetAll(std::vector<Jvt::CStringW>& outList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetLocalListB(outList) ? 1 : 0;
}

int32_t COrvaMessenger::IdListA_Set(const Jvt::CStringW& id, int32_t add) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->SetInLocalListA(id, add) ? 1 : 0;
}

int32_t COrvaMessenger::IdListB_Set(const Jvt::CStringW& id, int32_t add) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->SetInLocalListB(id, add) ? 1 : 0;
}

int32_t COrvaMessenger::IdListA_Clear() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->ClearLocalListA() : 0;
}

int32_t COrvaMessenger::IdListB_Clear() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->ClearLocalListB() : 0;
}

// ---- the per-group option bit ----

int32_t COrvaMessenger::GroupOption_Get(const Jvt::CStringW& groupId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || groupId.IsEmpty() || data->GetGroupByID(groupId) == nullptr) return 0;
  return data->IsSessionOptionSet(groupId) ? 1 : 0;
}

int32_t COrvaMessenger::GroupOption_Set(const Jvt::CStringW& groupId, int32_t flag) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || groupId.IsEmpty() || data->GetGroupByID(groupId) == nullptr) return 0;
  return data->SetSessionOption(groupId, flag) ? 1 : 0;
}

// ---- the account option per session ----

bool COrvaMessenger::IsOptionAllowedForSession(const Jvt::CStringW& sessionId) {
  bool allowed = false;
  if (m_pUtil != nullptr && m_pUtil->MM_IsSignInTaken() != 0) {
    allowed = (static_cast<int64_t>(m_pUtil->MM_GetClientOptionWord()) & kSessionOptionBit) != 0;
  }
  IOrvaBuddy* myself = GetMyself();
  if (myself == nullptr) return false;
  if (sessionId == myself->GetJid()) return allowed;
  IOrvaChatSession* session = FindSessionByID(sessionId);
  if (session == nullptr) return false;
  const int32_t e2eSetting = GetProfileOption10000000();
  if (session->IsGroup()) {
    IOrvaGroup* group = session->GetSessionGroup();
    if (e2eSetting == 2 || group == nullptr || group->IsE2EGroup()) return false;
    return allowed;
  }
  IOrvaBuddy* buddy = session->GetSessionBuddy();
  if (buddy == nullptr) return false;
  const int32_t ability = buddy->E2EAbility(e2eSetting);
  if (ability == 1 || ability == 2) return false;
  return allowed;
}

// ---- message marks ----

namespace {

MarkMessageMgr::Delegate* MarkManagerOf(UnreadDataAdaptorImpl* unread) {
  MarkMessageMgrCell* cell = unread != nullptr ? unread->GetMarkMessageMgr() : nullptr;
  return cell != nullptr ? cell->mgr : nullptr;
}

}  // namespace

void COrvaMessenger::OnMessageMarked(const Jvt::CStringW& requestId, int32_t result) {
  if (MarkMessageMgr::Delegate* mgr = MarkManagerOf(member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor))) {
    mgr->OnMarkReqReturn(requestId, result);
  }
}

// The push as the wrapper hands it: {"value": N, "items": [{"session": JID, "time": "ms",
// "value": N}, ...]}. An entry whose time does not read still brings its session back.
void COrvaMessenger::OnMessageMarkPushed(const Jvt::CStringA& data) {
  auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  if (unread == nullptr || unread->GetMarkMessageMgr() == nullptr) return;
  auto* im = member_as<COrvaMessengerData>(M::MessengerData);
  Json::Value root;
  std::string error;
  if (!tqn::json::parse(data.view(), &root, &error) || !root.isObject()) {
    JVT_LOG(2) << "[COrvaMessenger::OnMessageMarkPushed] unreadable push, length:" << data.GetLength();
    return;
  }
  MarkPushRecord_s push;
  push.value = root["value"].isInt() ? root["value"].asInt() : 0;
  bool changed = false;
  const Json::Value& items = root["items"];
  if (items.isArray()) {
    for (const Json::Value& entry : items) {
      if (!entry.isObject() || !entry["session"].isString()) continue;
      MarkMessageItem_s item;
      item.sessionId = Jvt::UTF8ToWide(entry["session"].asString());
      item.flags = entry["value"].isInt() ? entry["value"].asInt() : 0;
      if (im != nullptr && !item.sessionId.IsEmpty()) {
        if (im->IsSessionMarkedAsDeleted(item.sessionId)) {
          im->MarkAsDelete_Remove(item.sessionId);
          changed = true;
        }
        int32_t created = 0;
        im->GetOrCreateSession(created, item.sessionId);
        if (created) changed = true;
      }
      int64_t time = 0;
      if (!entry["time"].isString() || !Jvt::StringToInt64(entry["time"].asString(), &time)) continue;
      item.serverTime = time;
      push.marks[item.sessionId].push_back(item);
    }
  }
  if (MarkMessageMgr::Delegate* mgr = MarkManagerOf(unread)) mgr->OnMarkDataPush(push);
  if (changed && m_pUI != nullptr) m_pUI->Indicate_SessionListUpdated();
}

// ---- heartbeat steps ----

void COrvaMessenger::FetchMsgEraseTimeTick() {
  auto* history = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  if (history == nullptr || !history->NeedFetchMsgEraseTime()) return;
  if (m_pWrapper == nullptr || !m_pWrapper->IsXmppConnected()) return;
  if (tqn_xmpp::ITQNXmppClient* client = m_pWrapper->GetXmppClient()) client->FetchMessageEraseTime();
}

void COrvaMessenger::OnMsgEraseTimeFetched(const Jvt::CStringA& eraseTimeText) {
  if (eraseTimeText.IsEmpty()) return;
  auto* history = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  if (history == nullptr) return;
  int64_t eraseTime = 0;
  if (!Jvt::StringToInt64(eraseTimeText.view(), &eraseTime)) {
    JVT_LOG(3) << "[COrvaMessenger::OnMsgEraseTimeFetched] not a time:" << eraseTimeText;
    return;
  }
  history->StoreEraseTime(eraseTime, Jvt::Time::Now());
  history->SetUISink(m_pUI);
  m_lastEraseTime = eraseTime;
}

void COrvaMessenger::DeleteOutdatedHistoryTick() {
  auto* history = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  if (history == nullptr || !history->PendingDelete() || history->EraseArrival().is_null()) return;
  const int64_t waited = (Jvt::Time::Now() - history->EraseArrival()).InSeconds();
  if (waited < kEraseDelaySeconds) return;
  // The arm time is used up; the pending flag stays until the deletion itself clears it.
  const int32_t pending = history->PendingDelete();
  history->StoreEraseTime(history->GetEraseTime(), Jvt::Time());
  history->SetPendingDelete(pending);
  DeleteOutdatedHistory(Jvt::CStringW(std::to_wstring(history->GetEraseTime()).c_str()));
}

int32_t COrvaMessenger::DeleteOutdatedHistory(const Jvt::CStringW& eraseTimeText) {
  auto* history = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (history == nullptr || data == nullptr || eraseTimeText.IsEmpty()) return 0;
  std::vector<Jvt::CStringW> sessionIds;
  const int32_t count = data->GetChatSessionCount();
  for (int32_t i = 0; i < count; ++i) {
    if (IOrvaChatSession* session = data->GetSessionAt(i)) sessionIds.push_back(session->GetSessionID());
  }
  if (!sessionIds.empty()) history->DeleteAllOutdatedHistory(sessionIds, eraseTimeText, data->GetMyJID());
  return 1;
}

void COrvaMessenger::CheckWillExpirePresence() {
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache == nullptr) return;
  cache->TPV2_TestHeartBeat();
  const int64_t now = static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT());
  cache->SubingPresenceStatusHeartBeat(now);
  cache->SubSuspendStatusHeartBeat(now);
  std::vector<Jvt::CStringW> expired;
  cache->SubedPresenceStatusHeartBeat(now, expired);
  if (expired.empty() || m_pUI == nullptr) return;
  JVT_LOG(1) << "[COrvaMessenger::CheckWillExpirePresence()] expiredContacts Sum:" << static_cast<int64_t>(expired.size());
  On_TPV2_UpdatePresenceSyncStatus(expired, 0, 1);
  m_pUI->Indicate_SubPresenceStatus(expired, 3);
}

void COrvaMessenger::ContactCacheTimerTick() {
  if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) cache->TPV2_CheckListAfterConnect();
}

int32_t COrvaMessenger::RelayToAppUtil19(int32_t value1, int32_t value2) {
  return RelayValuesToUtilPlace19(m_pUtil, value1, value2);
}

int32_t COrvaMessenger::RelayToAppUtil20(int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                         int32_t value5) {
  return RelayValuesToUtilPlace20(m_pUtil, value1, value2, value3, value4, value5);
}

}  // namespace ns_orva_messager
