// The data model's small per-account records: my vCard, presence and login record, the values
// kept per account and under fixed keys, accepted certificates, room-system contacts, available
// alerts, and a few helpers over sessions, chat groups and buddies.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAcceptedCert.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {

using DB = orva_data::IOrvaMessengerDB;

const wchar_t kMucVersionFetchTimeKey[] = L"key_mm_muc_version_fetch_time";
const wchar_t kTPV2OptionsKey[] = L"tpv2_options";
// The per-account values live in the keyed store under a fixed prefix and my JID, so two
// accounts on one machine never read each other's values.
const wchar_t kPendingMetricsPrefix[] = L"my_pending_metrics:";
const wchar_t kMetricsCachePrefix[] = L"my_metrics_cache:";
const wchar_t kOptionFlagsPrefix[] = L"my_option_flags:";
const wchar_t kLocalSearchMigratedKey[] = L"local_search_migrated";
constexpr size_t kMaxAcceptedCerts = 10;
constexpr int64_t kRecentSessionSeconds = 172800;  // two days

void AppendField(Jvt::CStringW& out, std::wstring_view bytes) {
  out += Jvt::Int64ToStringW(static_cast<int64_t>(bytes.size()));
  out.AppendChar(L':');
  out.Append(bytes.data(), static_cast<int>(bytes.size()));
}

// Reads one length-prefixed field at `pos`; false when the text does not hold one.
bool ReadField(std::wstring_view text, size_t& pos, std::wstring& out) {
  const size_t colon = text.find(L':', pos);
  if (colon == std::wstring_view::npos || colon == pos || colon - pos > 12) return false;
  int64_t len = 0;
  if (!Jvt::StringToInt64(text.substr(pos, colon - pos), &len) || len < 0) return false;
  if (static_cast<uint64_t>(len) > text.size() - colon - 1) return false;
  out.assign(text.substr(colon + 1, static_cast<size_t>(len)));
  pos = colon + 1 + static_cast<size_t>(len);
  return true;
}

}  // namespace

Jvt::CStringW EncodeTextFields(const std::vector<Jvt::CStringW>& fields) {
  Jvt::CStringW out;
  for (const auto& f : fields) AppendField(out, f.view());
  return out;
}

bool DecodeTextFields(const Jvt::CStringW& text, size_t count, std::vector<Jvt::CStringW>* out) {
  std::vector<Jvt::CStringW> fields;
  std::wstring_view view = text.view();
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    std::wstring field;
    if (!ReadField(view, pos, field)) return false;
    fields.emplace_back(field);
  }
  if (pos != view.size()) return false;
  *out = std::move(fields);
  return true;
}

Jvt::CStringW EncodeAcceptedCertItem(const AcceptedCertItem_s& item) {
  Jvt::CStringW out;
  for (int i = 1; i < 6; ++i) {
    std::wstring bytes;
    for (char c : item.texts[i].view()) bytes.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    AppendField(out, bytes);
  }
  return out;
}

bool DecodeAcceptedCertItem(const Jvt::CStringW& text, AcceptedCertItem_s* out) {
  std::vector<Jvt::CStringW> fields;
  if (!DecodeTextFields(text, 5, &fields)) return false;
  AcceptedCertItem_s item;
  for (int i = 0; i < 5; ++i) {
    std::string bytes;
    for (wchar_t c : fields[static_cast<size_t>(i)].view()) {
      if (static_cast<uint32_t>(c) > 0xff) return false;
      bytes.push_back(static_cast<char>(c));
    }
    item.texts[i + 1] = Jvt::CStringA(bytes);
  }
  *out = std::move(item);
  return true;
}

// ---- My vCard, presence and login record.

void COrvaMessengerData::OnGetMyVCard(const tqn_xmpp::VCardInfo_s& vcard) {
  const Jvt::CStringW previous = m_myVCard.fields[9];
  m_myVCard = vcard;
  JVT_LOG(0) << "[COrvaMessengerData::OnGetMyVCard] m_myVCard.m_accountList:" << previous
             << " vcard.m_accountList:" << vcard.fields[9];
  m_buddyStore.SetVCardField8(vcard.fields[8]);
  m_buddyStore.SetAltPhoneNumber(vcard.fields[2]);
  m_buddyStore.SetPbxNumber(vcard.fields[11]);
}

void COrvaMessengerData::InitMyAccountList(const Jvt::CStringW& accountList) {
  m_myVCard.fields[9] = accountList;
  JVT_LOG(0) << "[COrvaMessengerData::InitMyAccountList] accountList:" << accountList;
}

bool COrvaMessengerData::SetMyPresence(const std::pair<int32_t, int32_t>& presence) {
  if (presence != m_presence) m_presence = presence;
  return true;
}

void COrvaMessengerData::ResetLoginResource() { m_loginResource = BuddyResource_s().resource; }

// ---- Values kept per account.

int32_t COrvaMessengerData::SaveMyPendingMetrics(const Jvt::CStringW& text) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->SetStringByKey(Jvt::CStringW(kPendingMetricsPrefix) + GetMyJID(), text);
}

int32_t COrvaMessengerData::LoadMyPendingMetrics(Jvt::CStringW& out) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->GetStringByKey(Jvt::CStringW(kPendingMetricsPrefix) + GetMyJID(), &out);
}

int32_t COrvaMessengerData::SaveMyMetricsCache(const Jvt::CStringW& text) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->SetStringByKey(Jvt::CStringW(kMetricsCachePrefix) + GetMyJID(), text);
}

int32_t COrvaMessengerData::LoadMyMetricsCache(Jvt::CStringW& out) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->GetStringByKey(Jvt::CStringW(kMetricsCachePrefix) + GetMyJID(), &out);
}

int32_t COrvaMessengerData::SaveMyOptionFlags(int64_t flags) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->SetInt64Value(Jvt::CStringW(kOptionFlagsPrefix) + GetMyJID(), flags);
}

int32_t COrvaMessengerData::QueryMyOptionFlags(int64_t& outFlags) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->GetInt64Value(Jvt::CStringW(kOptionFlagsPrefix) + GetMyJID(), &outFlags);
}

// ---- Flags and keyed values.

int32_t COrvaMessengerData::GetMyNotesFlag() {
  if (!m_pMsgData) return 0;
  int32_t flag = 0;
  if (!m_pMsgData->GetMyNotesFlag(&flag)) return 0;
  return flag;
}

int32_t COrvaMessengerData::GetStarredBeforeFlag() { return m_pMsgData ? m_pMsgData->GetStarMessageFlag() : 0; }

int32_t COrvaMessengerData::SetMyNotesFlag() {
  if (!m_pMsgData) return 0;
  return m_pMsgData->SetMyNotesFlag(1);
}

int32_t COrvaMessengerData::QueryStoredFlag() {
  if (!m_pMsgData) return 0;
  return m_pMsgData->GetRecentChatsInitialised();
}

int64_t COrvaMessengerData::GetMUCVersionFetchTime() {
  if (m_pMsgData) {
    int64_t stored = 0;
    if (m_pMsgData->GetInt64Value(kMucVersionFetchTimeKey, &stored)) m_mucVersionFetchTime = stored;
  }
  // A group whose version is unknown needs the versions fetched again, whatever was stored.
  for (const auto& [id, group] : m_groups) {
    if (group && group->GetVersion().IsEmpty()) {
      m_mucVersionFetchTime = 0;
      break;
    }
  }
  return m_mucVersionFetchTime;
}

void COrvaMessengerData::SetMUCVersionFetchTimeNow() {
  m_mucVersionFetchTime = static_cast<int64_t>(Jvt::Time::Now().ToTimeT());
  if (m_pMsgData) m_pMsgData->SetInt64Value(kMucVersionFetchTimeKey, m_mucVersionFetchTime);
}

bool COrvaMessengerData::GetTPV2Options(int64_t& out) {
  if (!m_pMsgData) return false;
  Jvt::CStringW text;
  if (!m_pMsgData->GetStringByKey(kTPV2OptionsKey, &text)) {
    out = 2;
    return true;
  }
  return Jvt::StringToInt64(text.view(), &out);
}

bool COrvaMessengerData::SetTPV2Options(int64_t value) {
  if (!m_pMsgData) return false;
  return m_pMsgData->SetStringByKey(kTPV2OptionsKey, Jvt::Int64ToStringW(value)) != 0;
}

bool COrvaMessengerData::ReadTmpPresenceState(orva_data::TmpPresenceChange_s& outList,
                                              std::map<Jvt::CStringW, orva_data::FriendshipInfo_s>& outEntries) {
  outList = orva_data::TmpPresenceChange_s();
  outEntries.clear();
  if (!m_pMsgData) return false;
  // A user who never had a temporary subscription has no stored list: that reads as empty.
  if (!m_pMsgData->LoadTmpPresence(&outList)) outList = orva_data::TmpPresenceChange_s();
  if (!m_pMsgData->QueryContactCache(&outEntries)) outEntries.clear();
  return true;
}

int32_t COrvaMessengerData::WriteContactCacheRecord(const Jvt::CStringW& jid,
                                                    const orva_data::FriendshipInfo_s& record,
                                                    int32_t value) {
  if (!m_pMsgData) return 0;
  return m_pMsgData->SaveContactCacheEntry(jid, record, value);
}

// ---- Accepted certificates.

bool COrvaMessengerData::AddAcceptedCertItem(const AcceptedCertItem_s& item) {
  if (!m_pMsgData) return false;
  if (m_acceptedCerts.size() >= kMaxAcceptedCerts) {
    m_pMsgData->SetList(DB::kAcceptedCerts, {});
    for (AcceptedCertItem_s* old : m_acceptedCerts) delete old;
    m_acceptedCerts.clear();
  }
  m_acceptedCerts.push_back(new AcceptedCertItem_s(item));
  return m_pMsgData->AddToList(DB::kAcceptedCerts, EncodeAcceptedCertItem(item)) != 0;
}

bool COrvaMessengerData::ReadAcceptedCertItems() {
  if (!m_pMsgData) return false;
  std::vector<Jvt::CStringW> rows;
  if (!m_pMsgData->QueryList(DB::kAcceptedCerts, &rows)) return false;
  for (const auto& row : rows) {
    AcceptedCertItem_s item;
    if (!DecodeAcceptedCertItem(row, &item)) {
      JVT_LOG(3) << "[COrvaMessengerData::ReadAcceptedCertItems] skipped an unreadable item";
      continue;
    }
    m_acceptedCerts.push_back(new AcceptedCertItem_s(std::move(item)));
  }
  return true;
}

bool COrvaMessengerData::GetAcceptedCertTexts(std::vector<Jvt::CStringA>& out) {
  for (const AcceptedCertItem_s* item : m_acceptedCerts) {
    if (item) out.push_back(item->texts[1]);
  }
  return true;
}

// ---- Room systems.

void COrvaMessengerData::CreateRoomSystemBuddies(const std::vector<Jvt::CStringW>& names) {
  for (const auto& name : names) {
    orva_data::BuddyDBRecord_s row;
    row.jid = Jvt::JvtGUID().GetStr() + L"@roomsystem";
    row.firstName = name;
    row.keptVCardText = name;
    row.kind = 3;
    auto* buddy = new COrvaBuddy();
    buddy->ReadFrom(row);
    m_roomSystemBuddies.push_back(buddy);
  }
}

// ---- Available alerts: one list entry per JID holding {JID, value text}.

namespace {

// Replaces the entry of `jid` (if any) by the new one.
int32_t PutAlertEntry(DB* db, const Jvt::CStringW& jid, const Jvt::CStringW& value) {
  std::vector<Jvt::CStringW> rows;
  if (db->QueryList(DB::kAlerts, &rows)) {
    for (const auto& row : rows) {
      std::vector<Jvt::CStringW> fields;
      if (DecodeTextFields(row, 2, &fields) && fields[0] == jid) db->RemoveFromList(DB::kAlerts, row);
    }
  }
  return db->AddToList(DB::kAlerts, EncodeTextFields({jid, value}));
}

}  // namespace

int32_t COrvaMessengerData::AddAvailableAlertBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& valueText) {
  if (!m_pMsgData || jid.IsEmpty() || valueText.IsEmpty()) return 0;
  return PutAlertEntry(m_pMsgData, jid, valueText);
}

int32_t COrvaMessengerData::UpdateAvailableAlertBuddy(const AvailableAlertEntry_s& record) {
  if (!m_pMsgData || record.jid.IsEmpty()) return 0;
  return PutAlertEntry(m_pMsgData, record.jid, record.expiryText);
}

bool COrvaMessengerData::QueryAvailableAlertBuddyAll(std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out) {
  if (!m_pMsgData) return false;
  std::vector<Jvt::CStringW> rows;
  if (!m_pMsgData->QueryList(DB::kAlerts, &rows)) {
    JVT_LOG(0) << "[COrvaMessengerData::QueryAvailableAlertBuddyAll] QueryAvailableAlertBuddyAll failed";
    return false;
  }
  for (const auto& row : rows) {
    std::vector<Jvt::CStringW> fields;
    if (DecodeTextFields(row, 2, &fields)) out.emplace_back(fields[0], fields[1]);
  }
  return true;
}

// ---- Sessions, groups and buddies.

bool COrvaMessengerData::IsSessionMarkedAsDeleted(const Jvt::CStringW& sessionId) {
  return m_localMisc.MarkAsDelete_Prob(sessionId);
}

bool COrvaMessengerData::MarkAsDelete_Remove(const Jvt::CStringW& sessionId) {
  if (!m_localMisc.MarkAsDelete_Remove(sessionId) || !m_pMsgData) return false;
  return m_pMsgData->RemoveDeletedSession(sessionId) != 0;
}

void COrvaMessengerData::GetDefaultRecentChatSessions(int32_t count, std::vector<Jvt::CStringW>& out) {
  const Jvt::Time now = Jvt::Time::Now();
  std::vector<Jvt::CStringW> ids;
  for (COrvaChatSession* session : m_sessions) {
    if (!session) {
      JVT_LOG(0) << "COrvaMessengerData::GetDefaultRecentChatSessions, point is null";
      return;
    }
    const Jvt::Time& last = session->GetLastMessageTime();
    if (last.is_null()) continue;
    const int64_t age = (now - last).InSeconds();
    // Whole seconds only: a session a fraction of a second in the future is not recent.
    if (last < now && age >= 0 && age < kRecentSessionSeconds) ids.push_back(session->GetSessionID());
  }
  int32_t changed = 0;
  SortSessionIDsByTime(ids, changed);
  if (count >= 0 && static_cast<size_t>(count) < ids.size()) {
    ids.erase(ids.begin(), ids.end() - count);
  }
  out.insert(out.begin(), ids.begin(), ids.end());
}

void COrvaMessengerData::LoadGroupMembers(IOrvaGroup* group) {
  if (auto* orvaGroup = dynamic_cast<COrvaGroup*>(group)) InitGroupMemberFromDB(orvaGroup);
}

bool COrvaMessengerData::InitGroupMemberFromDB(COrvaGroup* group) {
  if (!group || group->GetBuddyCount() != 0 || !m_pMsgData) return false;
  std::vector<Jvt::CStringW> members;
  if (!m_pMsgData->QueryAllGroupMembers(group->GetGroupID(), &members)) return false;
  group->SetMembers(members);
  JVT_LOG(0) << "[COrvaMessengerData::InitGroupMemberFromDB] Readed group:" << group->GetGroupID()
             << ", member count:" << static_cast<int64_t>(members.size())
             << ", del duplicate Buddy Count:" << group->GetBuddyCount();
  return true;
}

void COrvaMessengerData::SaveBuddy(COrvaBuddy* buddy) {
  if (!buddy || !m_pMsgData) return;
  orva_data::BuddyDBRecord_s row;
  buddy->WriteTo(&row);
  m_pMsgData->SaveBuddy(row);
}

bool COrvaMessengerData::StartLocalSearchMigration() {
  if (!m_loaders.messages || !m_pMsgData) return false;
  // The index needs migrating until the mark under its key says it was started once.
  int32_t migrated = 0;
  if (m_pMsgData->GetIntValue(kLocalSearchMigratedKey, &migrated) && migrated != 0) return false;
  m_pMsgData->SetIntValue(kLocalSearchMigratedKey, 1);
  std::vector<Jvt::CStringW> ids;
  GetSessionIDs(ids);
  Jvt::CStringW requestId;
  return m_loaders.messages->QueryMessagesForLocalSearchMigrate(ids, requestId) != 0;
}

}  // namespace ns_orva_messager
