// The data model's life cycle: construction, sign-in with the start-up read, sign-off and
// destruction; the buddy look-ups and the user's data folders.
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

#include <memory>
#include <set>

#include "kestrinptappmodule/mmessager/MMAcceptedCert.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

// The session-key limits (minutes) the key store keeps after a sign-off: unbound keys live
// 180 days, every key a year.
constexpr int64_t kUnboundSessionKeyMinutes = 259200;
constexpr int64_t kSessionKeyMinutes = 525600;

int UpgradeMyJid(const Jvt::CStringW& phone, const Jvt::CStringW& oldJid, const Jvt::CStringW& myJid) {
  Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData();
  return client ? client->HandleMyJIDUpgrade(phone, oldJid, myJid) : 0;
}

// The user's folders are private to them, like the database beside them.
void CreateFolder(const Jvt::CStringW& folder) {
  plat::paths::create_directory_chain(plat::text::wide_to_utf8(folder.view()), 0700);
}

}  // namespace

COrvaMessengerData::COrvaMessengerData() : m_loaders(MakeAsynLoaders()) {
  JVT_LOG(1) << "ns_orva_messager::COrvaMessengerData::COrvaMessengerData" << " -this-:"
             << static_cast<const void*>(this);
}

COrvaMessengerData::~COrvaMessengerData() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMessengerData::~COrvaMessengerData" << " -this-:"
             << static_cast<const void*>(this);
  // The sign-off below must touch neither the database nor the messenger.
  m_pMsgData = nullptr;
  m_pSink = nullptr;
  m_pMsgEventDistributor = nullptr;
  m_pFileEventDistributor = nullptr;
  m_loaders = AsynLoaders_s{};
  SignOff();
  for (auto& entry : m_parsedNameCache) delete entry.second;
  m_parsedNameCache.clear();
}

void COrvaMessengerData::Init() {
  if (m_pMsgData) return;
  m_startTime = Jvt::Time::Now();
  if (Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData()) {
    m_pMsgData = client->GetMessengerDB();
    JVT_LOG(1) << "[COrvaMessengerData::Init] Msg Data is NULL ? " << (m_pMsgData ? "NO" : "YES");
  }
  if (m_loaders.messages) m_loaders.messages->InitDB(m_pMsgData, this);
  if (m_loaders.atEvents) m_loaders.atEvents->InitDB(m_pMsgData, this);
  if (m_loaders.sendInfos) m_loaders.sendInfos->InitDB(m_pMsgData);
}

void COrvaMessengerData::InitDesktopIMData(const Jvt::CStringW& myJid, IOrvaChatSessionSink* sink,
                                           const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                                           IMSGEventListener* msgDistributor,
                                           IFileEventListener* fileDistributor) {
  JVT_LOG(1) << "[COrvaMessengerData::InitDesktopIMData] JID:" << myJid;
  m_pSink = sink;
  m_pMsgEventDistributor = msgDistributor;
  m_pFileEventDistributor = fileDistributor;
  Init();
  if (!m_pMsgData) return;
  m_openInfo = orva_data::MsgDBOpenInfo_s{};
  m_openInfo.mode = 1;
  m_openInfo.myJid = myJid;
  m_openInfo.desktopFlag = 1;
  ReadDataFromDB(phoneNumber, oldJid);
  JVT_LOG(1) << "[COrvaMessengerData::InitDesktopIMData] end:";
}

void COrvaMessengerData::ReadDataFromDB(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid) {
  if (!m_pMsgData) return;
  if (!OpenForStartupRead(*m_pMsgData, m_openInfo, phoneNumber, oldJid, &UpgradeMyJid)) return;
  ReadData_Buddies();
  ReadData_Groups();
  ReadData_Sessions();
  if (m_openInfo.desktopFlag) ReadData_BuddyGroups();
  JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] ReadData_BuddyGroups() end";
  ReadData_Misc();
  JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] sort buddy begin.";
  SortBuddyGroupsForStartup(m_buddyGroups);
  JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] sort buddy end.";
  ReadData_SubscribeReqs();
  ReadData_SubscribePendingReqSyncToBGMCache();
  if (m_loaders.atEvents) m_loaders.atEvents->QueryAllAtEvents();
  ReadAcceptedCertItems();
  if (m_loaders.sendInfos) m_loaders.sendInfos->AsyncQueryAllMessageSendInfos();
}

void COrvaMessengerData::ReadData_Buddies() {
  if (!m_pMsgData) return;
  IOrvaMsgContext* context = m_pSink ? m_pSink->GetMsgContext() : nullptr;
  ReadBuddiesFromDB(*m_pMsgData, context, m_openInfo.desktopFlag != 0, m_buddyStore);
}

void COrvaMessengerData::ReadData_Groups() {
  if (!m_pMsgData) return;
  const bool read = ReadGroupsFromDB(*m_pMsgData, this, m_groups);
  if (m_pSink) m_pSink->SetCanUnstarChannel(read ? 1 : 0);
}

void COrvaMessengerData::ReadData_Sessions() {
  if (!m_pMsgData) return;
  std::vector<orva_data::SessionDBRecord_s> rows;
  if (m_pMsgData->QueryAllSessions(&rows) == 0) {
    JVT_LOG(3) << "[COrvaMessengerData::ReadData_Sessions] Failed to call QueryAllSessions";
    return;
  }
  JVT_LOG(1) << "[COrvaMessengerData::ReadData_Sessions] Session count:" << rows.size();
  m_sessions.reserve(m_sessions.size() + rows.size());
  std::set<Jvt::CStringW> known;
  for (COrvaChatSession* session : m_sessions) {
    if (session) known.insert(session->GetSessionID());
  }
  for (const auto& row : rows) {
    // A second row under an id already read would break the one-session-per-id rule.
    COrvaChatSession* session = known.insert(row.sessionId).second ? ImpDataToSession(row) : nullptr;
    if (!session) {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_Sessions] Failed to call ImpDataToSession";
      continue;
    }
    GetSessionMessageMap(row.sessionId);
    m_sessions.push_back(session);
  }
  IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink);
  SortSessions(nullptr, events ? events->GetNotificationSettingMgr() : nullptr);
  m_startupLastMessages = CollectStartupLastMessages(m_sessions, [](const COrvaChatSession* s) {
    return SessionLastMessage_s{s->GetSessionID(), s->GetLastMessageId()};
  });
  if (m_loaders.messages && !m_startupLastMessages.empty()) {
    Jvt::CStringW requestId;
    m_loaders.messages->QueryMessages(m_startupLastMessages, requestId);
  }
}

void COrvaMessengerData::ReadData_BuddyGroups() {
  if (!m_pMsgData) return;
  const size_t first = m_buddyGroups.size();
  if (!ReadBuddyGroupsFromDB(*m_pMsgData, this, m_buddyGroups)) {
    m_pendingBuddyGroupInfos.clear();
    return;
  }
  // Each group read also waits as a group info for the next group-buddy synchronisation.
  for (size_t i = first; i < m_buddyGroups.size(); ++i) {
    orva_data::BuddyGroupRecord_s row;
    m_buddyGroups[i]->WriteTo(row);
    m_pendingBuddyGroupInfos.push_back(PendingInfoOfRow(row));
  }
}

BuddyGroupInfo_s COrvaMessengerData::PendingInfoOfRow(const orva_data::BuddyGroupRecord_s& row) {
  BuddyGroupInfo_s info;
  info.personal = (row.type == 0 || row.type == 4 || row.type == 50) ? 1 : 0;
  info.name = row.name;
  info.serverGroupId = row.groupId;
  info.version = row.version;
  info.option = row.options;
  info.localId = row.localId;
  info.typeText = Jvt::IntToStringW(row.type);
  return info;
}

void COrvaMessengerData::ReadData_Misc() {
  if (!m_pMsgData) return;
  ReadMiscFromDB(*m_pMsgData, m_openInfo.myJid,
                 {&m_userData, &m_savedSessions, &m_lastOpenedSessions, &m_blockedUsers, &m_localMisc,
                  &m_startupNumber});
  // The text the database keeps for the start-up; kept as read until sign-off.
  m_startupText.Empty();
  m_pMsgData->GetStringByKey(L"startup_text", &m_startupText);
}

int32_t COrvaMessengerData::SetStartupNumber(int32_t value) {
  if (value == m_startupNumber) return 1;
  m_startupNumber = value;
  return m_pMsgData ? m_pMsgData->SetAccountValue(m_openInfo.myJid, value) : 1;
}

void COrvaMessengerData::SignOff() {
  if (m_pMsgData) m_pMsgData->SignOff();

  m_openInfo.myJid.Empty();
  m_buddyStore.Clear();
  for (auto& field : m_myVCard.fields) field.Empty();
  m_userData.ClearAll();
  m_lastOpenedSessions.ClearAll();
  m_savedSessions.ClearAll();
  m_blockedUsers.ClearBlockUsers();
  m_localMisc.MarkAsDelete_ClearAll();

  // Message files go before the messages: each cached message lets go of its file first.
  std::map<Jvt::CStringW, IOrvaFile*> files;
  files.swap(m_messageFiles);
  for (auto& [id, file] : files) ReleaseMessageFile(file);
  for (auto& [id, group] : m_groups) delete group;
  m_groups.clear();
  for (COrvaSubsrcibeRequest* request : m_subscribeRequests) delete request;
  m_subscribeRequests.clear();
  m_subscribeRequestCounts.clear();
  for (COrvaSubsrcibeRequest* request : m_retiredSubscribeRequests) delete request;
  m_retiredSubscribeRequests.clear();
  // The visible list only points into the sessions; it goes first so nothing hands out a
  // freed session.
  m_visibleSessions.clear();
  for (COrvaChatSession* session : m_sessions) delete session;
  m_sessions.clear();
  for (COrvaChatSession* session : m_retiredSessions) delete session;
  m_retiredSessions.clear();
  for (auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    for (auto& [messageId, message] : *messages) COrvaMessage::DeleteObject(message);
    delete messages;
  }
  m_messageCache.clear();
  for (CMessengerBuddyGroup* group : m_buddyGroups) delete group;
  m_robotsGroupCache = nullptr;
  m_buddyGroups.clear();

  m_presence = {3, 0};
  m_startupText.Empty();
  m_mucVersionFetchTime = 0;
  m_heartbeatTime = 0;

  for (auto& [id, info] : m_downloadInfos) delete info;
  m_downloadInfos.clear();
  for (auto& [id, info] : m_shareInfos) delete info;
  m_shareInfos.clear();
  for (auto& [id, file] : m_webFiles)
    if (IOrvaDataFile* data = DataFileOf(file)) data->Destroy();
  m_webFiles.clear();

  if (m_loaders.messages) m_loaders.messages->Reset();
  if (m_loaders.atEvents) m_loaders.atEvents->Reset();
  if (m_loaders.sendInfos) m_loaders.sendInfos->Reset();

  if (m_pMsgData) {
    if (orva_data::IOrvaE2EStore* keys = m_pMsgData->GetE2EStore()) {
      keys->SetSessionKeyLimits(kUnboundSessionKeyMinutes, kSessionKeyMinutes);
    }
  }

  m_pMsgData = nullptr;
  m_outdatedBoundary = 0;
  for (AcceptedCertItem_s* item : m_acceptedCerts) delete item;
  m_acceptedCerts.clear();
  m_sessionTexts.clear();
  // The small stores read on first use are read again after the next sign-in.
  m_localListA.clear();
  m_localListALoaded = 0;
  m_localListB.clear();
  m_localListBLoaded = 0;
  m_sessionOptions.clear();
  m_sessionOptionsLoaded = 0;
  m_cachedValuePair = {0, 0};
  m_cachedValuePairLoaded = 0;
  m_groupTimeStamps.clear();
  m_sendInfos.clear();
  m_sendInfoOrder.clear();
  m_sendInfosParsed = 0;
  m_sendInfosScanned = 0;
  ClearRoomSystemBuddies();
  m_startupLastMessages.clear();
}

// ---- Buddy look-ups.

Jvt::CStringW COrvaMessengerData::GetMyJID() {
  // Myself is the store; without the messenger's profile behind it the store knows my JID
  // only from the sign-in.
  if (m_buddyStore.GetProfileSource()) return m_buddyStore.GetJid();
  return m_openInfo.myJid;
}

IOrvaBuddy* COrvaMessengerData::GetBuddyByJID(const Jvt::CStringW& jid, int32_t excludeMyself) {
  if (jid.IsEmpty()) return nullptr;
  if (jid == GetMyJID()) return excludeMyself ? nullptr : &m_buddyStore;
  if (IsRoomSystemJID(jid)) return FindRoomSystemBuddy(jid);
  return m_buddyStore.FindBuddy(jid);
}

IOrvaBuddy* COrvaMessengerData::GetBuddyByPhoneNumber(const Jvt::CStringW& number) {
  return number.IsEmpty() ? nullptr : m_buddyStore.FindBuddyByPhoneNumber(number);
}

IOrvaBuddy* COrvaMessengerData::GetBuddyBySecondPhoneNumber(const Jvt::CStringW& number) {
  return number.IsEmpty() ? nullptr : m_buddyStore.FindBuddyByAltPhoneNumber(number);
}

IOrvaBuddy* COrvaMessengerData::FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                                       const Jvt::CStringW& number) {
  return m_buddyStore.FindBuddyWithPbxNumber(helper, number);
}

void COrvaMessengerData::FindBuddyWithNumber(const Jvt::CStringW& number,
                                             OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                             std::vector<BuddyNumberMatch>& out) {
  m_buddyStore.FindBuddyWithNumber(number, helper, out);
}

COrvaVCardMgr* COrvaMessengerData::GetVCardMgr() { return &m_buddyStore; }

bool COrvaMessengerData::IsRoomSystemJID(const Jvt::CStringW& jid) {
  return jid.Find(L"@roomsystem") >= 0;
}

IOrvaBuddyExt* COrvaMessengerData::FindRoomSystemBuddy(const Jvt::CStringW& jid) {
  for (COrvaBuddy* buddy : m_roomSystemBuddies) {
    if (buddy && buddy->GetJid() == jid) return buddy;
  }
  return nullptr;
}

void COrvaMessengerData::GetRoomSystemBuddies(std::vector<IOrvaBuddy*>& out) {
  for (COrvaBuddy* buddy : m_roomSystemBuddies) out.push_back(buddy);
}

void COrvaMessengerData::ClearRoomSystemBuddies() {
  for (COrvaBuddy* buddy : m_roomSystemBuddies) delete buddy;
  m_roomSystemBuddies.clear();
}

// ---- Folders.

Jvt::CStringW COrvaMessengerData::GetUserDataFolder() {
  Jvt::CStringW folder;
  if (!m_pMsgData) return folder;
  m_pMsgData->GetUserDataFolder(&folder);
  // The folder usually exists; a failure shows at the first write into it.
  if (!folder.IsEmpty()) CreateFolder(folder);
  return folder;
}

Jvt::CStringW COrvaMessengerData::GetUserDataSubFolder(const Jvt::CStringW& relativePath) {
  if (!m_pMsgData || relativePath.IsEmpty()) return {};
  Jvt::CStringW folder = GetUserDataFolder();
  if (folder.IsEmpty()) return folder;
  folder += relativePath;
  CreateFolder(folder);
  return folder;
}

}  // namespace ns_orva_messager
