// State that other parties change: a buddy's presence per resource with its availability
// alert, the status of a shared web file, and the friend requests answered on my other
// devices; and the answer to a received friend request, mirrored to those devices.
#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The server did not say which devices are online.
constexpr int64_t kDevicesNotSaid = -1;

// A per-file action entry's kind: the decimal number it begins with (-1 without one).
int32_t FirstActionKind(const tqn_xmpp::FileNotifyParam& action) {
  // Only the first entry counts, and text after the number is ignored: "5" and "5_x" both give 5,
  // while "x5" and an empty text give -1.
  if (action.list1.empty()) return -1;
  const wchar_t* text = action.list1.front().GetString();
  wchar_t* end = nullptr;
  const long kind = std::wcstol(text, &end, 10);
  // The end pointer tells a missing number from a real 0, since wcstol returns 0 for both.
  return end == text ? -1 : static_cast<int32_t>(kind);
}

// The unshare notice's deleted flag (its last integer).
bool HasDeletedFlag(const tqn_xmpp::FileNotifyParam& action) { return action.tail[2] != 0; }

}  // namespace

// Applies one presence report in one of three ways: a device mask, a bare device flag, or a merge
// into the named resource. Then it notifies the user interface, tries the availability alert and,
// for my own JID, updates my device list. Returns 3 when the buddy found is not a COrvaBuddy,
// otherwise 0.
int32_t COrvaMessenger::OnPresenceChange(const Jvt::CStringW& jid, const Jvt::CStringW& resource, int32_t presence,
                                         const tqn_xmpp::XmppPresenceItem& item, int32_t live) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaBuddy* found = data != nullptr ? data->GetBuddyByJID(jid, 0) : nullptr;
  // For an unknown JID the buddy is added and its card requested, but this report's presence is
  // not applied to it.
  if (found == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnPresenceChange] New buddy, fetch his vcard here." << jid;
    AddBuddy(Jvt::CStringW(), jid, Jvt::CStringW(), Jvt::CStringW(), 1, 0);
    RequestVCard(jid);
    return 0;
  }
  auto* buddy = dynamic_cast<COrvaBuddy*>(found);
  if (buddy == nullptr) return 3;
  const Jvt::CStringW myJid = GetMyJid();
  const bool mine = !myJid.IsEmpty() && jid == myJid;
  bool changed = false;
  // With a known mask only the device flags are set; the presence number and status are not merged
  // into the resource. The bits can only switch a device on, so a mask of 0 leaves changed false
  // and produces no notice.
  if (item.deviceMask != kDevicesNotSaid) {
    if ((item.deviceMask & 1) != 0) {
      buddy->SetPhoneOnline(1);
      changed = true;
    }
    if ((item.deviceMask & 2) != 0) {
      buddy->SetPadOnline(1);
      changed = true;
    }
    JVT_LOG(1) << "[COrvaMessenger::OnPresenceChange] --presence--, jid:" << buddy->GetJid()
               << ", IsDesktopOnline:" << buddy->IsDesktopOnline() << ", IsPhoneOnline:" << buddy->IsPhoneOnline()
               << ", IsPadOnline:" << buddy->IsPadOnline();
  } else if (item.deviceFlag != 0) {
    buddy->SetPhoneOnline(1);
    changed = true;
    JVT_LOG(1) << "[COrvaMessenger::OnPresenceChange] - --presence--, jid:" << buddy->GetJid()
               << ", IsDesktopOnline:" << buddy->IsDesktopOnline() << ", IsPhoneOnline:" << buddy->IsPhoneOnline()
               << ", IsPadOnline:" << buddy->IsPadOnline();
  } else {
    PresenceInput_s input;
    input.presence = presence;
    input.priority = item.priority;
    // The status a presence carries is its number (our clients send their free/busy status).
    int32_t status = 0;
    // A status of "2" is stored as 2; text that is not a number leaves the input's default in
    // place.
    if (Jvt::StringToInt(item.status.view(), &status)) input.status = status;
    // The two results serve different ends: the first leads to the user interface notice, the
    // second to saving the buddy. My own entry is never saved from here.
    const PresencePair merged = buddy->UpdateOrvaResource(resource, input, item.capability);
    changed = merged.first != 0;
    if (merged.second != 0 && !mine) data->SaveBuddy(buddy);
  }
  // The notice needs a live report, a real change and a buddy other than me; a report with live at
  // 0 still updates the data above.
  if (live != 0 && m_pUI != nullptr && changed && !mine) m_pUI->NotifyBuddyPresenceChanged(jid);
  // Neither live nor changed matters here, so each report that finds the buddy at 3 reaches
  // OnAvailableAlert. Repeats do no harm, because that method stops unless the alert is on and
  // clears it when it fires.
  if (m_pWrapper != nullptr && m_pWrapper->alertsSupported() == 0 && !mine && buddy->GetPresence() == 3) {
    JVT_LOG(1) << "COrvaMessenger::OnPresenceChange add an alert buddy. curTime:" << Jvt::Time::MM_Now().ToTimeT()
               << " jid:" << jid;
    OnAvailableAlert(jid, resource, 0);
  }
  // For my own JID the buddy notice above is replaced by a device notice, sent with the reported
  // presence whichever branch was taken.
  if (mine) {
    PrintResourceList(L"OnPresenceChange");
    NotifyMyDevicePresence(resource, presence, 0);
  }
  return 0;
}

bool COrvaMessenger::IsKnownBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetBuddyByJID(jid, 0) != nullptr;
}

int32_t COrvaMessenger::OnAvailableAlert(const Jvt::CStringW& jid, const Jvt::CStringW& resource,
                                         int32_t fromServerFlag) {
  if (jid.IsEmpty()) return 0;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJid(jid, 1, 1));
  if (buddy == nullptr) return 0;
  // With fromServerFlag at 0, both the overall presence and that of the PC resource must be 3. A
  // buddy at 3 overall whose PC resource is at 2 raises no alert and keeps it for later. A
  // non-zero flag skips this test.
  if (fromServerFlag == 0 && (buddy->GetPresence() != 3 || buddy->GetPcResourcePresence().first != 3)) return 0;
  const int32_t alerted = buddy->IsAvailableAlertOn();
  JVT_LOG(1) << "[COrvaMessenger::OnAvailableAlert], availabel alert, buddy jid: " << jid << ", resource: " << resource
             << ", presence: " << buddy->GetPresence() << ", is alerted:" << alerted;
  if (alerted == 0) return 0;
  // Where the wrapper reports no alert support, the stored alert entry is updated as well, with
  // only its JID filled in.
  if (m_pWrapper != nullptr && m_pWrapper->alertsSupported() == 0) {
    if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
      AvailableAlertEntry_s entry;
      entry.jid = jid;
      data->UpdateAvailableAlertBuddy(entry);
    }
  }
  // The alert fires once.
  buddy->SetAvailableAlertExpiry(Jvt::Time());
  if (m_pUI != nullptr) m_pUI->NotifyBuddyAvailable(jid, resource);
  return 0;
}

// Sends the answer first, and only if that succeeds records it, updates the friend list and tells
// my other devices. Returns 1 when the reply was sent and 0 when it was not.
int32_t COrvaMessenger::AckSubscriptionRequest(const Jvt::CStringW& jid, int32_t acceptFlag) {
  Jvt::CStringW status;
  IOrvaBuddy* me = GetMyself();
  const Jvt::CStringW myName = me != nullptr ? me->GetDisplayName() : Jvt::CStringW();
  if (!myName.IsEmpty()) {
    Json::Value root(Json::objectValue);
    root["screenname"] = Jvt::WideToUTF8(myName.view()).GetString();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    status = Jvt::UTF8ToWide(Json::writeString(writer, root));
  }
  // Leaving here on failure keeps the request unanswered in the local data, so nothing shows an
  // answer that was not sent.
  if (m_pWrapper == nullptr || m_pWrapper->ReplySubscription(jid, acceptFlag, status) == 0) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr) {
    orva_data::SubscribeReqDBRecord_s record;
    record.peerJid = jid;
    record.kind = 0;
    record.requestTime = Jvt::Time::MM_Now().ToInternalValue();
    // Accepting is stored as 1 and declining as 2. With kind 0 and flag 1 this is the same record
    // that OnSubscriptionSync writes on my other devices for the actions 7 and 8.
    record.status = acceptFlag != 0 ? 1 : 2;
    record.flag = 1;
    data->UpdateSubscribeRequestOfJID(jid, record);
  }
  if (auto* friends = member_as<COrvaNewFriendData>(M::NewFriendData)) friends->AckRequest(jid, acceptFlag);
  SubscriptionSyncParam_s sync;
  sync.kind = acceptFlag != 0 ? 7 : 8;
  sync.text1 = jid;
  // Name and e-mail are added when the buddy is known, so that a device without this contact can
  // create it from the action. Otherwise both stay empty and only the JID is sent.
  if (IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(jid, 1) : nullptr) {
    sync.text2 = buddy->GetDisplayName();
    sync.text3 = buddy->GetEmail();
  }
  SendSubscriptionSyncAction(sync);
  return 1;
}

// Replays on this device what was done with a friend request on another one. The buddy is
// completed or added first, whatever the action's kind; then the kind selects the record to write
// and the notice to send. An unlisted kind such as 6 returns 1, but may already have added the
// buddy.
int32_t COrvaMessenger::OnSubscriptionSync(const tqn_xmpp::SubscriptionSyncPart& action, Jvt::Time actionTime) {
  JVT_LOG(1) << "[COrvaMessenger::OnSubscriptionSync] sync action: " << action.kind;
  const Jvt::CStringW& jid = action.text1;
  const Jvt::CStringW& name = action.text2;
  const Jvt::CStringW& email = action.text3;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 1;
  IOrvaBuddy* known = jid.IsEmpty() ? nullptr : data->GetBuddyByJID(jid, 1);
  if (auto* buddy = dynamic_cast<COrvaBuddy*>(known)) {
    // My own device's action: its e-mail may complete the buddy.
    if (buddy->GetEmail().IsEmpty() && !email.IsEmpty()) {
      JVT_LOG(0) << "[COrvaMessenger::OnSubscriptionRequest] update email, name:" << buddy->GetDisplayName()
                 << ", email:" << email;
      buddy->SetEmail(email);
      data->SaveBuddy(buddy);
    }
  } else if (known == nullptr && !jid.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::OnSubscriptionSync] Add a buddy, Jid: " << jid << " , name: " << name;
    AddBuddy(Jvt::CStringW(), jid, name, email, 1, 0);
  }
  const auto update = [&](int32_t direction, int32_t state, int32_t flag) {
    orva_data::SubscribeReqDBRecord_s record;
    record.peerJid = jid;
    record.kind = direction;
    // The record carries the time of the action, not the time it arrived here.
    record.requestTime = actionTime.ToInternalValue();
    record.status = state;
    record.flag = flag;
    data->UpdateSubscribeRequestOfJID(jid, record);
  };
  switch (action.kind) {
    case 1: {
      // Without a JID there is no request to file, so the action is reported as not handled.
      if (jid.IsEmpty()) return 1;
      int32_t unchanged = 0;
      data->AddOrUpdateSubscribeRequest(unchanged, jid, 1, Jvt::CStringW(), actionTime, 0, 1);
      if (m_pUI != nullptr) m_pUI->NotifySubscriptionRequestsChanged(jid);
      return 0;
    }
    case 2: return 0;
    case 3:
      update(1, 1, 0);
      SetNewRequestFlag(0);
      if (m_pUI != nullptr) m_pUI->UI_Slot031(jid);
      return 0;
    case 4:
      // Differs from action 3 in the stored state, 2 instead of 1, and in dropping the pending
      // buddy. Both clear the new-request flag, as the request has been dealt with elsewhere.
      update(1, 2, 0);
      RemovePendingBuddy(jid);
      SetNewRequestFlag(0);
      if (m_pUI == nullptr) return 1;
      m_pUI->UI_Slot032(jid);
      return 0;
    case 5:
      data->VisitSubscribeRequests();
      if (m_pUI != nullptr) m_pUI->NotifySubscriptionRequestsChanged(jid);
      return 0;
    case 7:
    case 8:
      // The receiving end of AckSubscriptionRequest: 7 becomes state 1 and 8 becomes state 2,
      // under direction 0, where actions 3 and 4 use direction 1.
      update(0, action.kind == 7 ? 1 : 2, 1);
      if (m_pUI != nullptr) m_pUI->NotifySubscriptionRequestsChanged(jid);
      return 0;
    default: return 1;
  }
}

void COrvaMessenger::CheckMUCInfo(FileActionInfo_s& info) {
  JVT_LOG(1) << "[COrvaMessenger::CheckMUCInfo] _msg_id:" << info._msg_id << ", _action:" << info._action
             << ", _action_owner:" << info._action_owner << ", _file_id:" << info._file_id
             << ", _file_name:" << info._file_name << ", _prev_msg_time:" << info._prev_msg_time
             << ", _time:" << info._time << ", _related_sessions size:" << static_cast<int64_t>(info._related_sessions.size());
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Replaces a list made of a group chat and its members by the group alone. With members A, B and
  // C, the list G, A, B, C has 4 entries, which is 3 + 1, and becomes just G; the list G, A, B is
  // left as it was.
  if (info._related_sessions.empty() || data == nullptr) return;
  auto at = info._related_sessions.begin();
  IOrvaGroup* group = nullptr;
  // The search stops at the first group chat in the list; if that one does not fit, no later group
  // is tried.
  for (; at != info._related_sessions.end(); ++at) {
    IOrvaGroup* candidate = data->GetGroupByID(*at);
    // A group chat formed by its member list.
    if (candidate != nullptr && candidate->IsGroupChat()) {
      group = candidate;
      break;
    }
  }
  if (group == nullptr) return;
  // Copied because the assignment below replaces the list that the iterator points into, and the
  // id is still needed for the log.
  const Jvt::CStringW groupId = *at;
  // The members must be loaded before they are counted and compared.
  data->LoadGroupMembers(group);
  if (info._related_sessions.size() != group->GetMemberJIDs().size() + 1) return;
  // From the group's place onward, one entry that is neither the group nor a member leaves the
  // whole list unchanged.
  for (auto it = at; it != info._related_sessions.end(); ++it) {
    if (*it != groupId && !group->IsMember(*it)) return;
  }
  info._related_sessions = {groupId};
  JVT_LOG(1) << "[COrvaMessenger::CheckMUCInfo] _msg_id:" << info._msg_id << ", mucSessionID:" << groupId;
}

// Carries out a file notice by its kind: 0 renames, 1 deletes, 2 unshares from sessions and 3
// passes a status update on. The result starts at 1 and turns 0 when local data was changed; the
// NotifyFileStatus methods supply their own result.
int32_t COrvaMessenger::OnFileStatusSync(const Jvt::CStringW& sessionId, const tqn_xmpp::FileNotifyParam& fileStatus) {
  const Jvt::CStringW& actor = fileStatus.text1;
  const Jvt::CStringW& fileId = fileStatus.text2;
  JVT_LOG(1) << "[COrvaMessenger::OnFileStatusSync] sync action: " << fileStatus.kind << "file id: " << fileId;
  int32_t result = 1;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaFile* webFile = data != nullptr ? data->GetWebFileByID(fileId) : nullptr;
  FileActionInfo_s info;
  CollectSyncedFileRelatedInfo(fileStatus, info);
  bool ignore = IsSyncedFileOwnedByMe(info, sessionId);
  const Jvt::CStringW myJid = GetMyJid();
  const bool byMe = !myJid.IsEmpty() && actor == myJid;
  // An action of mine that concerns only my own session is shown even if the file counts as mine.
  // The ignore flag affects just the notice for kind 2, not the removal of data.
  if (byMe && fileStatus.list2.size() == 1 && fileStatus.list2.front() == myJid && sessionId == myJid) ignore = false;
  // Another user's notice reaches only what that user may remove: the messages the user sent
  // and the web file record of a file the user owns.
  const auto wipe = [&]() -> bool {
    if (byMe) return WipeFileInfo(fileId);
    const bool ownsFile = webFile != nullptr && webFile->GetOwnerJid() == actor;
    return WipeFileInfoSentBy(fileId, actor, ownsFile);
  };
  std::vector<Jvt::CStringW> related(fileStatus.list2.begin(), fileStatus.list2.end());
  switch (fileStatus.kind) {
    case 0: {
      Jvt::IOrvaCryptoUtil* text = m_pUtil != nullptr ? m_pUtil->MM_GetWebServiceUtility() : nullptr;
      if (text == nullptr) break;
      Jvt::CStringA decoded;
      // Decoding is done on UTF-8 bytes and the result widened afterwards, so a letter written as
      // several escapes comes out whole; "a%20b.txt" becomes "a b.txt". A failed decoding keeps
      // the old name and returns 1.
      if (text->UrlDecode(Jvt::WideToUTF8(fileStatus.text3.view()), &decoded) == 0) break;
      const Jvt::CStringW name = Jvt::UTF8ToWide(decoded.view());
      // A cached web file implies that data exists, so data needs no test of its own. A repeated
      // notice with the same name changes nothing and returns 1.
      if (webFile != nullptr && webFile->GetFileName() != name && data->RenameCachedWebFile(fileId, name)) {
        result = 0;
        if (m_pUI != nullptr) m_pUI->NotifyWebFileRenamed(fileId);
      }
      break;
    }
    case 1:
      // An entry of kind 5 is handed over entirely; the revoking and wiping below are skipped for
      // it.
      if (FirstActionKind(fileStatus) == 5) {
        result = NotifyFileStatusDeleted(fileStatus);
        break;
      }
      // Messages are revoked only for my own action. For another user's action, the wipe that
      // follows is limited by sender and ownership.
      if (byMe) RevokeFileMessagesByFileID(fileId);
      if (wipe()) result = 0;
      if (m_pUI != nullptr) m_pUI->NotifyFileAction(info);
      break;
    case 2:
      ApplyUnshareData(fileId, std::set<Jvt::CStringW>(related.begin(), related.end()));
      if (byMe) RevokeFileMessages(related, fileId);
      // My own action clears the file from the listed sessions; another user's clears only what
      // that user sent there.
      if (byMe ? WipeFileInfoForSession(related, fileId) : WipeFileInfoForSessionSentBy(related, fileId, actor))
        result = 0;
      DropForeignWebFileInfo(fileId);
      if (ignore) {
        JVT_LOG(1) << "[COrvaMessenger::OnFileStatusSync] ignore this action.";
      } else if (m_pUI != nullptr) {
        // Runs before the notice so that the user interface gets one group instead of the group
        // and each of its members.
        CheckMUCInfo(info);
        m_pUI->NotifyFileAction(info);
      }
      if (m_pFileContentMgr != nullptr) m_pFileContentMgr->SyncFileInfoByFileID(fileId, nullptr, 2);
      // An unshare can also carry a deletion, handled after the sessions like kind 1 but without
      // revoking by file id. For an entry of kind 5, the handler's result replaces the one set
      // above.
      if (HasDeletedFlag(fileStatus)) {
        if (FirstActionKind(fileStatus) == 5) {
          result = NotifyFileStatusDeleted(fileStatus);
        } else {
          if (wipe()) result = 0;
          if (m_pUI != nullptr) {
            // The same record is sent again with action 1, so one notice of kind 2 can reach the
            // user interface twice: as the unshare, unless ignored, and then as the deletion.
            info._action = 1;
            m_pUI->NotifyFileAction(info);
          }
        }
      }
      break;
    case 3: result = NotifyFileStatusUpdated(fileStatus); break;
    default: break;
  }
  return result;
}

}  // namespace ns_orva_messager
