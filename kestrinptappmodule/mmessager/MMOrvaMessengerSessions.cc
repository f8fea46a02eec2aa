// Chat sessions as the user interface sees them (count, enumerate, find, make, delete), the
// unread totals, the one-line answers of the messenger's tables that pass on to the wrapper, the
// data or the application, and the small helpers other parts of the messenger share.
//
// A session id comes from the network, and a session's folder is removed with everything in it
// when the session is deleted. A plain name stays the folder's name as it always was; any other
// id is percent-encoded into one safe name. Nothing is made or removed unless it lies directly
// in the user's data folder, and a removal never follows a symbolic link.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
namespace fs = std::filesystem;

constexpr size_t kMaxSessionFolderNameBytes = 255;

// One shared empty text for the answers that hand out a reference.
const Jvt::CStringW& EmptyUtilText() {
  static const Jvt::CStringW kEmpty;
  return kEmpty;
}

// A session id usable as a folder name as it is: one path component, no control characters,
// not "." or "..", at most 255 bytes.
bool IsPlainSessionFolderName(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > kMaxSessionFolderNameBytes || utf8 == "." || utf8 == "..") return false;
  for (const unsigned char c : utf8) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string SessionFolderName(const Jvt::CStringW& sessionId) {
  const std::string utf8 = plat::text::wide_to_utf8(sessionId.view());
  if (IsPlainSessionFolderName(utf8)) return utf8;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : utf8) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  // "." and ".." cannot come out: a plain one is refused above and both keep their dots only.
  if (out == "." || out == "..") out = out == "." ? "%2E" : "%2E%2E";
  return out;
}

namespace {

// The user data folder as the file system resolves it; empty when it does not exist.
fs::path CanonicalUserDataFolder(const Jvt::CStringW& dataFolder) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(plat::text::wide_to_utf8(dataFolder.view())), ec);
  return ec ? fs::path() : canonical;
}

// The session folder's entry in the data folder (not resolved): empty when either is missing
// or the name would leave the folder.
fs::path SessionFolderEntry(const fs::path& dataFolder, const Jvt::CStringW& sessionId) {
  if (dataFolder.empty() || sessionId.IsEmpty()) return {};
  const std::string name = SessionFolderName(sessionId);
  fs::path entry = dataFolder / name;
  if (entry.parent_path() != dataFolder || entry.filename() != name) return {};
  return entry;
}

// Removes a session folder's entry without following a link: a link goes as a link, a folder
// with everything in it (whose own links are removed as links too).
void RemoveSessionFolderEntry(const fs::path& entry) {
  struct stat sb {};
  if (::lstat(entry.c_str(), &sb) != 0) return;
  if (S_ISLNK(sb.st_mode)) {
    ::unlink(entry.c_str());
    return;
  }
  if (S_ISDIR(sb.st_mode)) {
    const std::wstring wide = plat::text::utf8_to_wide(entry.string());
    Jvt::jvt_fs_rmdirs(wide.c_str());
  }
}

}  // namespace

// ---- IOrvaMessenger: connection and idle state.

int32_t COrvaMessenger::UpdateIdleState(int32_t thresholdInMinutes, int32_t& outBecameActiveFlag, int32_t mayGoIdleFlag) {
  IdleState_s state;
  state.idle = m_idleFlag;
  state.lastCheck = m_idleLastCheck;
  const bool result = CheckIdleState(thresholdInMinutes, state, outBecameActiveFlag, mayGoIdleFlag);
  m_idleFlag = state.idle;
  m_idleLastCheck = state.lastCheck;
  return result ? 1 : 0;
}

int32_t COrvaMessenger::IsXmppConnected() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->IsXmppConnected() : 0;
}

// A server query is worth starting only over a connection the wrapper reports as usable.
bool COrvaMessenger::IsConnectionGood() { return IsXmppConnected() != 0; }

int32_t COrvaMessenger::GetConnectionState() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr) return 0;
  if (wrapper->IsXmppConnected() != 0) return 2;
  return wrapper->isConnecting() != 0 ? 1 : 0;
}

int64_t COrvaMessenger::GetSignOnStamp() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->signOnStamp() : 0;
}

int32_t COrvaMessenger::IsStreamConflict() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->isStreamConflict() : 0;
}

int32_t COrvaMessenger::IsForcedSignOut() {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->isForceSignout() : 0;
}

// The client's operation 78 is its group-chat administration and the utility's places 24-26
// hand out objects (the account's profile, two helpers), so neither has a text to pass on: the
// text answers are empty, with or without a client or utility. Nothing in the room reads them.
int32_t COrvaMessenger::GetXmppClientText(Jvt::CStringW& outWideText) {
  outWideText = Jvt::CStringW();
  return 0;
}

const Jvt::CStringW& COrvaMessenger::GetUtilTextA() { return EmptyUtilText(); }
const Jvt::CStringW& COrvaMessenger::GetUtilTextB() { return EmptyUtilText(); }
const Jvt::CStringW& COrvaMessenger::GetUtilTextC() { return EmptyUtilText(); }

// ---- Session folders.

int32_t COrvaMessenger::GetSessionDataFolder(Jvt::CStringW& outWideText, const Jvt::CStringW& sessionId) {
  outWideText = Jvt::CStringW();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || sessionId.IsEmpty()) return 0;
  const Jvt::CStringW dataFolder = data->GetUserDataFolder();
  if (dataFolder.IsEmpty()) return 0;
  const fs::path base = CanonicalUserDataFolder(dataFolder);
  const fs::path entry = SessionFolderEntry(base, sessionId);
  // An existing entry that resolves elsewhere (a link) is not the session's folder to use.
  std::error_code ec;
  const fs::path resolved = entry.empty() ? fs::path() : fs::weakly_canonical(entry, ec);
  if (entry.empty() || ec || resolved.parent_path() != base) {
    JVT_LOG(3) << "[COrvaMessenger::GetSessionDataFolder] refused, the folder would lie outside the user data folder, session:"
               << sessionId;
    return 0;
  }
  ::mkdir(entry.c_str(), 0700);  // an existing folder is no error; a failure shows at the first write
  outWideText = Jvt::CStringW(plat::text::utf8_to_wide(entry.string()).c_str());
  return 1;
}

int32_t COrvaMessenger::GetSessionFileFolder(Jvt::CStringW& outFolder, const Jvt::CStringW& sessionId) {
  return GetSessionDataFolder(outFolder, sessionId);
}

int32_t COrvaMessenger::GetDataFolder(Jvt::CStringW& outFolder) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  outFolder = data != nullptr ? data->GetUserDataFolder() : Jvt::CStringW();
  return outFolder.IsEmpty() ? 0 : 1;
}

// ---- Buddies.

int32_t COrvaMessenger::GetBuddyCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? static_cast<int32_t>(data->GetVCardMgr()->GetBuddyCount()) : 0;
}

IOrvaBuddy* COrvaMessenger::GetBuddyAt(int32_t index) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetVCardMgr()->GetAvailableAlertBuddyAt(index) : nullptr;
}

IOrvaBuddy* COrvaMessenger::GetBuddyByJid(const Jvt::CStringW& jid, int32_t flag, int32_t searchToo) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(jid, flag) : nullptr;
  if (buddy == nullptr && searchToo != 0) {
    if (auto* search = member_as<COrvaMessengerSearchData>(M::SearchData)) buddy = search->FindBuddyByJID(jid);
  }
  return buddy;
}

IOrvaBuddy* COrvaMessenger::FindBuddyBySecondText(const Jvt::CStringW& text) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || text.IsEmpty()) return nullptr;
  return data->GetVCardMgr()->FindBuddyByPhoneNumber(text);
}

IOrvaBuddy* COrvaMessenger::FindBuddyByThirdText(const Jvt::CStringW& text) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || text.IsEmpty()) return nullptr;
  return data->GetVCardMgr()->FindBuddyByAltPhoneNumber(text);
}

IOrvaBuddy* COrvaMessenger::FindBuddyWithPbxNumber(const Jvt::CStringW& numberText) {
  // The messenger holds no application object: its number helper is the neutral one.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->FindBuddyWithPbxNumber(nullptr, numberText) : nullptr;
}

BuddyInfo_s& COrvaMessenger::FindBuddyWithNumber(BuddyInfo_s& outBuddy, const Jvt::CStringW& numberText, int32_t flag) {
  (void)flag;  // the look-up of this build takes no further choice
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return outBuddy;
  std::vector<BuddyNumberMatch> matches;
  data->FindBuddyWithNumber(numberText, nullptr, matches);
  if (matches.empty() || matches.front().first == nullptr) return outBuddy;
  IOrvaBuddy* buddy = matches.front().first;
  outBuddy.jid = buddy->GetJid();
  outBuddy.phoneNumber = buddy->GetPhoneNumber();
  outBuddy.phoneNumber2 = buddy->GetAltPhoneNumber();
  outBuddy.firstName = buddy->GetFirstName();
  outBuddy.lastName = buddy->GetLastName();
  outBuddy.email = buddy->GetEmail();
  return outBuddy;
}

// ---- Sessions.

int32_t COrvaMessenger::GetChatSessionCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetChatSessionCount() : 0;
}

IOrvaChatSession* COrvaMessenger::GetSessionAt(int32_t index) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetSessionAt(index) : nullptr;
}

int32_t COrvaMessenger::GetSavedGroupSessions(std::vector<Jvt::CStringW>& outListOfSessions) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->GetSavedGroupSessions(outListOfSessions);
  return 1;
}

IOrvaChatSession* COrvaMessenger::GetSessionByID(const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return nullptr;
  int32_t created = 0;
  COrvaChatSession* session = data->GetOrCreateSession(created, sessionId);
  if (created != 0 && m_pUI != nullptr) m_pUI->Indicate_SessionListSorted();
  return session;
}

IOrvaChatSession* COrvaMessenger::FindSessionByID(const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
}

int32_t COrvaMessenger::GetTotalUnreadMessageCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetTotalUnreadCount() : 0;
}

int32_t COrvaMessenger::GetNotifiedUnreadMessageCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  int32_t total = 0;
  for (COrvaChatSession* session : data->GetSessions()) {
    if (session != nullptr) total += session->GetUnreadMessageCountBySetting();
  }
  return total;
}

int32_t COrvaMessenger::GetMarkedUnreadMessageCount() {
  auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  return unread != nullptr ? static_cast<int32_t>(unread->GetMarkedUnreadCount()) : 0;
}

void COrvaMessenger::DropSessionHistorySearches(IOrvaChatSession* session) {
  if (session == nullptr) return;
  const Jvt::CStringW& id = session->GetSessionID();
  for (auto it = m_historySearchRequests.begin(); it != m_historySearchRequests.end();) {
    if (it->second.sessionId == id) {
      m_historySearchesUnderway.erase(it->first);
      it = m_historySearchRequests.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t COrvaMessenger::DeleteSession(const Jvt::CStringW& sessionId, int32_t flag) {
  // 1, 2.
  if (sessionId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::DeleteSession] Start, Session ID:" << sessionId << " ";
  // 3.
  IOrvaChatSession* session = GetSessionByID(sessionId);
  if (session == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::DeleteSession] End, cannot find session, Session ID:" << sessionId << " ";
    return 0;
  }
  // 4.
  if (IsSessionSavedInData(sessionId) != 0) SetSessionSaved(sessionId, 0);
  if (IsSessionStarred(sessionId) != 0) SetSessionStar(sessionId, 0);
  // 5.
  session->CleanUnreadMessageCount();
  session->UnMarkAllUnread();
  // 6. The server keeps a group's history when the group itself goes.
  const bool group = session->IsGroup();
  if (!group || flag == 0) HistoryMessage_ClearSession(session);
  // 7.
  DropSessionHistorySearches(session);
  // 8. The session object stays valid (the data retires it), but it is not read after this.
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  bool result = false;
  if (data != nullptr) {
    if (group && flag != 0) {
      result = data->DeleteSession(sessionId);
    } else if (group) {
      result = data->MarkSessionDeleted(sessionId);
    } else {
      result = data->RemoveSession(sessionId);
    }
  }
  // 9. The folder's entry, never followed when it is a link.
  Jvt::CStringW folder;
  if (data != nullptr) {
    const Jvt::CStringW dataFolder = data->GetUserDataFolder();
    const fs::path entry = SessionFolderEntry(CanonicalUserDataFolder(dataFolder), sessionId);
    if (!entry.empty()) {
      folder = Jvt::CStringW(plat::text::utf8_to_wide(entry.string()).c_str());
      RemoveSessionFolderEntry(entry);
    } else if (!dataFolder.IsEmpty()) {
      JVT_LOG(3) << "[COrvaMessenger::DeleteSession] the session folder would lie outside the user data folder, nothing removed, Session ID:"
                 << sessionId;
    }
  }
  // 10.
  JVT_LOG(1) << "[COrvaMessenger::DeleteSession] End, Session ID:" << sessionId << " sessionDataFolder: " << folder
             << " return: " << (result ? 1 : 0) << " ";
  return result ? 1 : 0;
}

// ---- IOrvaMMXmppSink.

IOrvaMessage* COrvaMessenger::MakeMessage(const Jvt::CStringW& sessionId, int32_t createDetached) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (sessionId.IsEmpty()) return nullptr;
  int32_t created = 0;
  int32_t isGroup = 0;
  COrvaMessage* message = data != nullptr ? data->MakeMessage(created, sessionId, isGroup) : nullptr;
  if (created != 0 && m_pUI != nullptr) m_pUI->Indicate_SessionListSorted();
  if (message != nullptr || createDetached == 0) return message;
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  auto* detached = new (std::nothrow) COrvaMessage(sessionId, nullptr, transfers);
  if (detached != nullptr) detached->m_messageId = Jvt::JvtGUID().GetStr();
  return detached;
}

int32_t COrvaMessenger::IsMeetingOn(int32_t flag) {
  return m_pUtil != nullptr ? m_pUtil->MM_IsRoomBusy(flag) : 0;
}

void COrvaMessenger::ForwardIMManagerNotice(const IMManagerNotice_s& notice, int32_t value) {
  if (!notice.text.IsEmpty() && m_pUI != nullptr) m_pUI->UI_Slot076(notice, value);
}

int32_t COrvaMessenger::HandleUnregDeviceResult(const Jvt::CStringW& requestId, int32_t result) {
  if (m_pUtil == nullptr) return 0;
  m_pUtil->OnPendingValueResult(requestId, result);
  return 1;
}

// ---- Helpers.

int32_t COrvaMessenger::IsInPBXCall() { return m_pUtil != nullptr ? m_pUtil->MM_IsInPBXCall() : 0; }
int32_t COrvaMessenger::GetSearchFlagA() { return m_pUtil != nullptr ? m_pUtil->IsSipCallEnabled() : 0; }
int32_t COrvaMessenger::GetSearchFlagB() { return m_pUtil != nullptr ? m_pUtil->IsCloudPbxEnabled() : 0; }

int32_t COrvaMessenger::GetMeetingPresenceStatus(int32_t& outStatus) {
  outStatus = 0;
  if (m_pUtil == nullptr) return 1;
  int32_t source = 0;
  m_pUtil->MSG_GetMeetingSource(&source);
  if (source == 4) {
    outStatus = 4;
  } else if (source == 2) {
    outStatus = 1;
  } else if (IsInPBXCall() != 0) {
    outStatus = 3;
  } else if (source == 1) {
    outStatus = 2;
  }
  return 1;
}

IOrvaMessage* COrvaMessenger::MakeIncomingMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyJid,
                                                  int32_t readFlag) {
  const bool isGroup = COrvaGroup::IsGroupJid(groupId);
  IOrvaMessage* made = MakeMessage(groupId.IsEmpty() ? buddyJid : groupId, isGroup ? 1 : 0);
  auto* message = dynamic_cast<COrvaMessage*>(made);
  if (message == nullptr) return made;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  message->m_groupJid = isGroup ? groupId : Jvt::CStringW();
  message->m_receiverJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  message->m_senderJid = buddyJid;
  message->m_isReaded = readFlag & 0xFF;
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(buddyJid, 0) : nullptr;
  message->m_senderName = buddy != nullptr ? buddy->GetDisplayName() : Jvt::CStringW();
  return message;
}

bool COrvaMessenger::IsCallResponseType(int32_t type) { return type >= 51 && type <= 54; }

int32_t COrvaMessenger::AmIInGroup(const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (sessionId.IsEmpty() || data == nullptr) return 1;
  IOrvaGroup* group = data->GetGroupByID(sessionId);
  return group != nullptr ? (group->AmIInGroup() ? 1 : 0) : 1;
}

bool COrvaMessenger::AmISuperDevice() {
  std::vector<Jvt::CStringW> desktops;
  if (auto* me = dynamic_cast<COrvaBuddy*>(GetMyself())) me->GetPcResourceList(&desktops);
  if (desktops.size() < 3) return true;
  const Jvt::CStringW mine = GetMyResource();
  return mine == desktops[0] || mine == desktops[1];
}

Jvt::CStringW& COrvaMessenger::GetMyResourceListText(Jvt::CStringW& outText) {
  auto* me = dynamic_cast<COrvaBuddy*>(GetMyself());
  outText = me != nullptr ? me->GetResourceListText() : Jvt::CStringW();
  return outText;
}

void COrvaMessenger::PrintResourceList(const Jvt::CStringW& tag) {
  Jvt::CStringW list;
  GetMyResourceListText(list);
  const bool super = AmISuperDevice();
  auto* me = dynamic_cast<COrvaBuddy*>(GetMyself());
  const int32_t count = me != nullptr ? me->GetResourceCount() : 0;
  JVT_LOG(1) << "[COrvaMessenger::PrintResourceList] " << tag << ", resCount:" << count << ", myRes:" << GetMyResource()
             << ",resList:" << list << ", amISuperDevice:" << (super ? 1 : 0) << " ";
}

// Sink slot 37: the application's decoder; false without an application object.
bool COrvaMessenger::Base64Decode(const Jvt::CStringA& base64, Jvt::CStringA& outText) {
  return PTApp_Base64Decode(base64, &outText) != 0;
}

}  // namespace ns_orva_messager
