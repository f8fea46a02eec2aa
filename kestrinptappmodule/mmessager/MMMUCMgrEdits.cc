// The group chat manager's property edits: names and options of groups.
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

// Reports a subject change that arrives without a message or request id, so it fills the edit
// notice itself instead of going through NotifyEdit. A non-zero error is passed on to the sink as
// well, with the stored name left untouched. On success the group must be known and the new name
// stored before the sink hears of it.
void CMUCMgr::OnGroupDNChanged(int32_t error, const Jvt::CStringW& groupId, const Jvt::CStringW& actorJid,
                               const Jvt::CStringW& subject, const Jvt::Time& time) {
  JVT_LOG(1) << "[CMUCMgr::OnGroupDNChanged] groupID:" << groupId << " ActionOwner:" << actorJid
             << " subject:" << subject << " err:" << error;
  if (!IsReady()) return;
  COrvaGroup* group = FindGroup(groupId);
  if (error == 0) {
    if (!group) {
      JVT_LOG(3) << "[CMUCMgr::OnGroupDNChanged] Failed to find group: " << groupId;
      return;
    }
    // If the store refuses the name, the sink is not told, so the interface does not show a name
    // that the data lacks.
    if (!m_pData->SetGroupName(subject, groupId)) return;
  }
  GroupEditInfo_s info;
  orva_data::WideStringPair_s actor;
  actor.first = actorJid;
  FillDisplayName(actor);
  info.operatorJid = actor.first;
  info.operatorName = actor.second;
  info.groupId = groupId;
  info.name = subject;
  info.time = time;
  // Seconds become milliseconds, for example 1700000000 becomes 1700000000000. The cast comes
  // before the multiplication so that the product is computed in 64 bits.
  info.tmServerside = static_cast<int64_t>(time.ToTimeT()) * 1000;
  info.prevMsgtime = 0;
  // The group can still be null here, because the lookup is enforced on success alone; a failed
  // change of an unknown group reports option 0.
  info.option = group ? group->GetGroupOption() : 0;
  info._name_modified = 1;
  info._option_modified = 0;
  m_pSink->NotifyGroupPropertyChanged(error, info);
}

// Prefers the wrapper's own admin interface and falls back to the one of the XMPP client. The
// result may be null, so callers test it before they build a request.
tqn_xmpp::ITQNGroupChatAdmin* CMUCMgr::Admin() {
  if (!m_pWrapper) return nullptr;
  if (tqn_xmpp::ITQNGroupChatAdmin* admin = m_pWrapper->GetGroupChatAdmin()) return admin;
  tqn_xmpp::ITQNXmppClient* client = m_pWrapper->GetXmppClient();
  return client ? client->GetGroupChatAdmin() : nullptr;
}

// Takes ownership of the request and files it under the id that the send call produced, since the
// answer is matched to its request by that id. With a client error or an empty id there is nothing
// to match, so the request is destroyed on return and the caller gets 0. A return of 1 means that
// an answer is awaited, not that the change has been made.
int32_t CMUCMgr::Track(std::unique_ptr<MUCRequest_s> request, int32_t clientResult, const Jvt::CStringW& requestId) {
  if (clientResult != 0 || requestId.IsEmpty()) return 0;
  m_requests[requestId] = std::move(request);
  return 1;
}

// ---- Requests.

int32_t CMUCMgr::ModifyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& name, Jvt::CStringW& outRequestId) {
  JVT_LOG(1) << "[CMUCMgr::ModifyGroupName] groupID:" << groupId << " groupName:" << name;
  if (!IsReady() || groupId.IsEmpty() || !IsConnected()) return 0;
  // A name already in use is refused locally, before anything is sent or tracked.
  if (m_pData->IsGroupNameUsed(name)) {
    JVT_LOG(3) << "[CMUCMgr::ModifyGroupName] groupName is exist";
    return 0;
  }
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Rename;
  request->info.groupInfo.groupID = groupId;
  request->info.groupInfo._name = name;
  // Clearing the caller's string keeps an id left from an earlier call from passing the empty-id
  // test in Track.
  outRequestId.Empty();
  const int32_t r = admin->Rename(groupId, name, &outRequestId);
  return Track(std::move(request), r, outRequestId);
}

int32_t CMUCMgr::ModifyGroupOption(const Jvt::CStringW& groupId, uint32_t optionLow, uint32_t optionHigh,
                                   Jvt::CStringW& outRequestId) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // With optionLow 0x2 and optionHigh 0x1 the result is 0x100000002.
  const uint64_t option = (static_cast<uint64_t>(optionHigh) << 32) | optionLow;
  JVT_LOG(1) << "[CMUCMgr::ModifyGroupOption] Room:" << groupId << " NewFlag:" << option;
  if (!IsReady() || groupId.IsEmpty() || !IsConnected()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Option;
  request->info.groupInfo.groupID = groupId;
  request->info.groupInfo._room_option = option;
  outRequestId.Empty();
  const int32_t r = admin->SetOption(groupId, optionLow, optionHigh, &outRequestId);
  return Track(std::move(request), r, outRequestId);
}

// Sends name and option together in one request, so one answer covers both. The tracked copy also
// keeps the two modified flags, which tell a name change from an option change. The local group is
// not altered here.
int32_t CMUCMgr::DoModifyGroupProperty(const Jvt::CStringW& groupId, const GroupInfo& change,
                                       Jvt::CStringW& outRequestId) {
  JVT_LOG(1) << "[CMUCMgr::DoModifyGroupProperty] GroupID:" << groupId << " groupName:" << change._name
             << ", flag:" << change._room_option;
  if (!IsReady() || groupId.IsEmpty() || !IsConnected()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Property;
  request->info.groupInfo.groupID = groupId;
  request->info.groupInfo._room_option = change._room_option;
  request->info.groupInfo._name = change._name;
  request->info.groupInfo._name_modified = change._name_modified;
  request->info.groupInfo._option_modified = change._option_modified;
  outRequestId.Empty();
  const int32_t r = admin->ChangeProperties(groupId, change._name, static_cast<int64_t>(change._room_option),
                                            &outRequestId);
  return Track(std::move(request), r, outRequestId);
}

// Works out the option bits the summary asks for, compares them and the name with the stored
// group, and sends the narrowest request that covers the difference. The stored group stays as it
// is until a result is applied. A return of 0 covers refusals and failures, but also a summary
// that changes nothing.
int32_t CMUCMgr::ModifyGroupProperty(const Jvt::CStringW& groupId, const GroupSummary_s& summary,
                                     Jvt::CStringW& outRequestId) {
  if (!IsReady() || groupId.IsEmpty()) return 0;
  if (summary.name.IsEmpty()) {
    JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty]group name can not be empty, GroupID:<<" << groupId;
    return 0;
  }
  if (!IsConnected()) {
    JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] xmpp is not good. GroupID:<<" << groupId
               << ", groupName:" << summary.name;
    return 0;
  }
  COrvaGroup* group = FindGroup(groupId);
  if (!group) {
    JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] GroupID not found. GroupID:<<" << groupId;
    return 0;
  }
  const uint64_t old = group->GetGroupOption();
  uint64_t next = old;
  // Restricting to the same organisation sets SameOrgOnly and drops Public; lifting the
  // restriction drops both bits. The other bits pass through unchanged.
  const auto sameOrgRule = [&summary](uint64_t v) {
    return summary.isRestrictSameOrg ? ((v & ~uint64_t{GroupOption_Public}) | GroupOption_SameOrgOnly)
                                     : (v & ~uint64_t{GroupOption_Public | GroupOption_SameOrgOnly});
  };
  // Conversion runs one way: a channel may not become a plain group chat again, while the other
  // branch lets a plain group become a channel.
  if (group->IsChannel()) {
    if (summary.isPlainGroupChat) {
      JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] group is not allowed to convert to muc, groupID:" << groupId
                 << ", oldFlag:" << old;
      return 0;
    }
    if (summary.isPublic) {
      if (!summary.isRestrictSameOrg) {
        JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] public group should Restrict Same Org, groupID:" << groupId;
        return 0;
      }
      // Sets the three bits of 0x0E and clears none, so an old value of 0x30 becomes 0x3E. The
      // same-organisation rule is not run on this path, as it would drop Public.
      next = old | 0x0E;
    } else {
      next = sameOrgRule(next);
    }
  } else {
    if (!summary.isPlainGroupChat) {
      // Becoming a channel swaps the type bits: the two old ones are cleared and Channel is set.
      // The remaining bits of the old option are kept.
      next = (old & ~uint64_t{GroupOption_GroupChat | GroupOption_40}) | GroupOption_Channel;
    } else if (summary.isPublic) {
      JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] public muc is invalid, groupID:" << groupId;
      return 0;
    }
    next = sameOrgRule(next);
  }
  // The stored bit has the opposite sense of the summary field: it is set when new members may not
  // see the history, so allowing history clears it.
  next = summary.isNewMemberCanSeeMessageHistory ? (next & ~uint64_t{GroupOption_NoHistoryForNewMembers})
                                                 : (next | GroupOption_NoHistoryForNewMembers);
  // Compared after every rule has run, so a summary that leads back to the same bits counts as
  // unchanged and no option request goes out.
  const bool optionChanged = next != old;
  const bool nameChanged = !(summary.name == group->GetGroupName());
  if (!optionChanged && nameChanged) {
    JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty]modify name only, groupID:" << groupId;
    return ModifyGroupName(groupId, summary.name, outRequestId);
  }
  // An option of all ones is not sent; such a value falls through to the final return of 0.
  if (optionChanged && next != ~uint64_t{0}) {
    if (!nameChanged) {
      JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty]modify option only, groupID:" << groupId;
      // The option travels as two halves that ModifyGroupOption joins again: 0x100000002 is passed
      // as low 0x2 and high 0x1.
      return ModifyGroupOption(groupId, static_cast<uint32_t>(next), static_cast<uint32_t>(next >> 32), outRequestId);
    }
    JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty]modify name and option, groupID:" << groupId;
    GroupInfo change;
    change._name = summary.name;
    change._room_option = next;
    change._name_modified = 1;
    change._option_modified = 1;
    return DoModifyGroupProperty(groupId, change, outRequestId);
  }
  JVT_LOG(1) << "[CMUCMgr::ModifyGroupProperty] no need to edit, groupID:" << groupId;
  return 0;
}

int32_t CMUCMgr::DestroyGroup(const Jvt::CStringW& groupId) {
  JVT_LOG(1) << "[CMUCMgr::DestroyGroup] groupID:" << groupId;
  if (!IsReady() || groupId.IsEmpty() || !IsConnected()) return 0;
  tqn_xmpp::ITQNGroupChatAdmin* admin = Admin();
  if (!admin) return 0;
  auto request = std::make_unique<MUCRequest_s>();
  request->_type = MUCRequest_Destroy;
  request->info.groupInfo.groupID = groupId;
  // The name is copied into the request while the group can still be looked up, as the destroy
  // notice carries a name. An unknown group does not stop the request; its name just stays unset.
  if (COrvaGroup* group = FindGroup(groupId)) request->info.groupInfo._name = group->GetGroupName();
  Jvt::CStringW reqId;
  const int32_t r = admin->Destroy(groupId, &reqId);
  return Track(std::move(request), r, reqId);
}

// ---- Results and events.

void CMUCMgr::ApplyEditVersion(const GroupData& info, COrvaGroup* group) {
  // Shared by the edit handlers to move the local version forward. A version that cannot be
  // processed changes nothing. One that applies to the local state is stored and saved, if the
  // group is known. Otherwise the local copy is out of step, and the group's data is fetched with
  // a sync.
  GroupVersionResult_s version;
  if (!ProcessVersionResponse(info.groupInfo.groupID, info, version)) return;
  if (version.applicable) {
    if (group) {
      group->SetVersion(version.version);
      m_pData->SaveGroup(group);
    }
  } else {
    DoSyncGroupInfo(info.groupInfo.groupID, 0);
  }
}

// Builds the one notice that the three edit handlers send. The two modified arguments tell the
// sink which fields of the notice carry a change. A failed result is passed on too, so the
// receiver has to look at it before using the name or option.
void CMUCMgr::NotifyEdit(const GroupData& info, int32_t result, int32_t nameModified, int32_t optionModified,
                         const char* head) {
  GroupEditInfo_s edit;
  orva_data::WideStringPair_s op;
  op.first = info.operatorJid;
  op.second = info.operatorName;
  // Runs on a copy of the pair, since info is const.
  FillDisplayName(op);
  edit.operatorJid = op.first;
  edit.operatorName = op.second;
  edit.groupId = info.groupInfo.groupID;
  edit.messageId = info.msgID;
  edit.name = info.groupInfo._name;
  edit.requestId = info.requestID;
  edit.time = info.time;
  edit.tmServerside = MUCParseMs(info.msgtm);
  edit.prevMsgtime = MUCParseMs(info.prevMsgtime);
  edit.option = info.groupInfo._room_option;
  edit._name_modified = nameModified;
  edit._option_modified = optionModified;
  JVT_LOG(1) << head << " requestID:" << info.requestID << ", info.msgtm:" << info.msgtm
             << ", info.prevMsgtime:" << info.prevMsgtime << ", tmServerside:" << edit.tmServerside
             << ", prevMsgtime:" << edit.prevMsgtime << ", groupID:" << edit.groupId;
  m_pSink->NotifyGroupPropertyChanged(result, edit);
}

void CMUCMgr::HandleEditGroupName(const GroupData& info, int32_t result) {
  JVT_LOG(1) << "[CMUCMgr::HandleEditGroupName] groupID:" << info.groupInfo.groupID << " operator:"
             << info.operatorJid << " subject:" << info.groupInfo._name << " err:" << result;
  if (!IsReady()) return;
  // Replayed history describes an old state, so it must not overwrite the current name or version;
  // it still produces a notice. Failed edits skip the store in the same way.
  if (!info.historyMsg && result == 0) {
    COrvaGroup* group = FindGroup(info.groupInfo.groupID);
    ApplyEditVersion(info, group);
    if (!m_pData->SetGroupName(info.groupInfo._name, info.groupInfo.groupID)) return;
  }
  NotifyEdit(info, result, 1, 0, "[CMUCMgr::HandleEditGroupName]");
}

// Writes a successful live edit into the group and saves it. The takeName argument separates the
// property edit, which may carry a name, from the option edit, whose name is ignored.
void CMUCMgr::ApplyEditedProperties(const GroupData& info, int32_t result, bool takeName) {
  if (info.historyMsg || result != 0) return;
  COrvaGroup* group = FindGroup(info.groupInfo.groupID);
  ApplyEditVersion(info, group);
  // The null test comes after the version step on purpose of order: ApplyEditVersion accepts a
  // null group and can still start a sync for it.
  if (!group) return;
  group->SetGroupOption(info.groupInfo._room_option);
  // An empty name means that none was delivered, so the stored one is kept.
  if (takeName && !info.groupInfo._name.IsEmpty()) group->SetGroupName(info.groupInfo._name);
  // This save is needed although ApplyEditVersion may have saved already, because the option and
  // name were set after that.
  m_pData->SaveGroup(group);
}

void CMUCMgr::HandleEditGroupOption(const GroupData& info, int32_t result) {
  if (!IsReady()) return;
  ApplyEditedProperties(info, result, false);
  NotifyEdit(info, result, 0, 1, "[CMUCMgr::HandleEditGroupOption]");
}

void CMUCMgr::HandleEditGroupProperty(const GroupData& info, int32_t result) {
  if (!IsReady()) return;
  ApplyEditedProperties(info, result, true);
  // A property edit can change either field or both, so the flags come from the data instead of
  // being fixed as in the two handlers above.
  NotifyEdit(info, result, info.groupInfo._name_modified, info.groupInfo._option_modified,
             "[CMUCMgr::HandleEditGroupProperty]");
}

// Resets the unread state before deleting the session, as the session object should not be used
// after the delete. The sink refreshes its list if the delete reports success.
void CMUCMgr::CleanGroupSession(const Jvt::CStringW& groupId) {
  int32_t created = 0;
  if (COrvaChatSession* session = m_pData->GetOrCreateSession(created, groupId)) {
    session->CleanUnreadMessageCount();
    session->UnMarkAllUnread();
  }
  if (m_pData->DeleteSession(groupId)) m_pSink->OnGroupListChanged();
}

void CMUCMgr::HandleDestroyGroup(const GroupData& info, int32_t result) {
  if (!IsReady()) return;
  // The block lives until the method returns, so the session cleanup and the sink calls below all
  // run within its scope.
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  const Jvt::CStringW& groupId = info.groupInfo.groupID;
  if (result == 0) CleanGroupSession(groupId);
  m_pSink->NotifyDestroyGroupResult(result, m_myJid, groupId, info.groupInfo._name, Jvt::Time::Now());
  if (result == 0) RequestGroupListVersion();
  m_pSink->RefreshGroupChats();
}

// Handles a destruction announced by an event, where no request of mine is waiting. Replayed
// history still cleans the session and informs the sink, but it does not ask for the group list
// version again.
void CMUCMgr::NotifyGroupDestroyed(const GroupData& event) {
  const Jvt::CStringW& groupId = event.groupInfo.groupID;
  CleanGroupSession(groupId);
  m_pSink->OnGroupDestroyedByOwner(groupId, event.groupInfo._name, event.time);
  if (!event.noVersionFetch && !event.historyMsg) RequestGroupListVersion();
  m_pSink->RefreshGroupChats();
}

}  // namespace ns_orva_messager
