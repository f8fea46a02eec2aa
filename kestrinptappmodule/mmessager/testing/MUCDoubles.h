// The scripted XMPP wrapper's group-chat requests for the group chat manager and a recording
// IMUCSink: both write each call into one ordered list of texts. Request ids are "q1", "q2", ...
// in call order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppWrapper.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {

// Lets a test drive the group chat manager without a server and compare what it did as plain text.
// Requests leave through the wrapper or through the administration object the wrapper hands out,
// and results come back through the sink; each side formats its call as one line, so requests and
// notifications can be checked in their relative order. The administration object and the sink
// write through a `calls` pointer to a list the test owns, which must outlive them; while it is
// null they work but log nothing.
inline std::string MucText(const Jvt::CStringW& s) { return Narrow(s); }
inline std::string MucPairs(const std::vector<orva_data::WideStringPair_s>& list) {
  std::string out;
  // The slash is added even for a pair of empty texts, so `out` is non-empty after the first pair
  // and the comma test holds: (a,A),(b,B) gives "a/A,b/B".
  for (const auto& p : list) out += (out.empty() ? "" : ",") + MucText(p.first) + "/" + MucText(p.second);
  return out;
}

// The client's group-chat administration: records each request; 0 and an id "a1", "a2", ...
// unless the test queued a refusal (then 1 and no id).
class ScriptedGroupChatAdmin final : public tqn_xmpp::ITQNGroupChatAdmin {
 public:
  std::vector<std::string>* calls = nullptr;
  // One entry is used up per request, in order, and non-zero means refuse. A 0 lets that request
  // through, so {0, 1} accepts the first and refuses the second; once the queue is empty, requests
  // are accepted.
  std::deque<int32_t> refusals;
  int next = 0;

  int32_t Rename(const tqn_xmpp::WText& room, const tqn_xmpp::WText& name, tqn_xmpp::WText* outId) override {
    return Send("rename " + MucText(room) + " name=" + MucText(name), outId);
  }
  int32_t SetOption(const tqn_xmpp::WText& room, uint32_t low, uint32_t high, tqn_xmpp::WText* outId) override {
    return Send("option " + MucText(room) + " low=" + std::to_string(low) + " high=" + std::to_string(high), outId);
  }
  int32_t ChangeProperties(const tqn_xmpp::WText& room, const tqn_xmpp::WText& name, int64_t option,
                           tqn_xmpp::WText* outId) override {
    return Send("properties " + MucText(room) + " name=" + MucText(name) + " option=" + std::to_string(option), outId);
  }
  int32_t Destroy(const tqn_xmpp::WText& room, tqn_xmpp::WText* outId) override {
    return Send("destroy " + MucText(room), outId);
  }
  int32_t AssignAdmins(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& admins,
                       tqn_xmpp::WText* outId, int32_t v2) override {
    std::string list;
    for (const auto& a : admins) list += (list.empty() ? "" : ",") + MucText(a);
    // With no admins the list is empty but both spaces stay, giving "admins r1  v2=0".
    return Send("admins " + MucText(room) + " " + list + " v2=" + std::to_string(v2), outId);
  }
  int32_t RemoveMembers(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& members,
                        tqn_xmpp::WText* outId) override {
    std::string list;
    for (const auto& a : members) list += (list.empty() ? "" : ",") + MucText(a);
    return Send("remove " + MucText(room) + " " + list, outId);
  }
  int32_t Quit(const tqn_xmpp::WText& room, tqn_xmpp::WText* outId) override {
    return Send("quit " + MucText(room), outId);
  }

 private:
  // The common end of the administration requests, where 0 means accepted, the reverse of
  // MakeGroup in the wrapper below, which answers 1 on success.
  int32_t Send(const std::string& text, tqn_xmpp::WText* outId) {
    const bool refuse = !refusals.empty() && refusals.front();
    if (!refusals.empty()) refusals.pop_front();
    // A refused request is logged too, with " refused" at the end, so a test can tell it from one
    // that was never made.
    if (calls) calls->push_back(text + (refuse ? " refused" : ""));
    // Returns before `outId` and `next` are touched, so refusals leave no gap in the ids:
    // accepted, refused, accepted gives a1, none, a2. An accepted request needs a non-null
    // `outId`.
    if (refuse) return 1;
    *outId = plat::text::utf8_to_wide("a" + std::to_string(++next)).c_str();
    return 0;
  }
};

// The messenger wrapper's group-chat requests on top of the scripted wrapper; ids "q1", "q2", ...
class ScriptedMUCWrapper final : public ScriptedXmppWrapper {
 public:
  ScriptedMUCWrapper() : ScriptedXmppWrapper("q") {}

  tqn_xmpp::ITQNGroupChatAdmin* GetGroupChatAdmin() override { return admin; }
  // Not owned. While it is null, GetGroupChatAdmin answers null, so a test must set it before the
  // manager needs administration requests.
  tqn_xmpp::ITQNGroupChatAdmin* admin = nullptr;

  int32_t MakeGroup(const GroupData& request, const Jvt::CStringW& myJid, Jvt::CStringW& outGroupId,
                    const Jvt::CStringW& requestId) override {
    // An empty member list fails before Take is called, so no "make" line is logged for it.
    if (request.members.empty()) return 0;
    std::string members;
    for (const auto& m : request.members) members += (members.empty() ? "" : ",") + MucText(m.jid);
    // The request id is the caller's own and only goes into the text. A false answer from Take
    // becomes 0, and the out group id is then left as it was.
    if (!Take("make name=" + MucText(request.groupInfo._name) + " me=" + MucText(myJid) + " members=" + members +
              " option=" + std::to_string(request.groupInfo._room_option) + " req=" + MucText(requestId))) {
      return 0;
    }
    // A group id is handed back only if the test set one; otherwise the caller's value stays,
    // although the request still succeeds.
    if (!createdGroupId.IsEmpty()) outGroupId = createdGroupId;
    return 1;
  }
  int32_t ListGroupUsers(const Jvt::CStringW& groupId, const Jvt::CStringW& version,
                         const Jvt::CStringW& chunkOrFull, Jvt::CStringW& outReqId) override {
    // An empty group id is answered 1 without a log line and without a request id.
    if (groupId.IsEmpty()) return 1;
    return Send("list " + MucText(groupId) + " v=" + MucText(version) + " c=" + MucText(chunkOrFull), outReqId);
  }
  int32_t InviteBuddies(const Jvt::CStringW& groupId, const std::vector<GroupMemberInfo_s>& members,
                        Jvt::CStringW& outReqId) override {
    std::string list;
    for (const auto& m : members) list += (list.empty() ? "" : ",") + MucText(m.jid);
    // Unlike MakeGroup, an empty member list is not turned away here: the line is sent with
    // nothing after the group id.
    return Send("invite " + MucText(groupId) + " " + list, outReqId);
  }
  int32_t RequestGroupList() override { return Take("roomlist") ? 1 : 0; }
  int32_t FetchGroupListVersion(Jvt::CStringW& outReqId, const Jvt::CStringW& storedVersion) override {
    // While disconnected nothing is sent or logged, and `outReqId` keeps its value.
    if (!connected) return 0;
    return Send("fetchversion stored=" + MucText(storedVersion), outReqId);
  }
};

class RecordingMUCSink final : public IMUCSink {
 public:
  std::vector<std::string>* calls = nullptr;
  // Set to false to make GetMyselfMemberInfo fail, which leaves its out value untouched. On
  // success only the name is filled in, and the question itself is not logged.
  bool haveMyself = true;
  Jvt::CStringW myName = L"Me";
  int32_t chatState = 1;
  std::vector<GroupActionInfo_s> actions;  // every GroupActionInfo_s handed over, in order
  std::vector<GroupEditInfo_s> edits;

  void OnGroupMembersReady(const Jvt::CStringW& g) override { Record("membersReady " + MucText(g)); }
  void OnGroupListItemReady(const Jvt::CStringW& g) override { Record("itemReady " + MucText(g)); }
  bool GetMyselfMemberInfo(GroupMemberInfo_s& out) override {
    if (!haveMyself) return false;
    out.name = myName;
    return true;
  }
  void NotifyMakeGroupResult(const GroupActionInfo_s& info, int32_t e2e) override {
    Action("makeResult", info, " e2e=" + std::to_string(e2e));
  }
  void NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& g, const Jvt::Time&) override {
    // The time argument is left out of the text, here and in the two destroy notifications, so
    // expected lines do not depend on the clock.
    Record("quitResult " + std::to_string(code) + " " + MucText(myJid) + " " + MucText(g));
  }
  void MUCSink_Slot05() override { Record("slot5"); }
  void MUCSink_Slot06() override { Record("slot6"); }
  void NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) override {
    // The full record is kept beside the text, so a test can check fields that the line does not
    // show.
    edits.push_back(info);
    Record("propertyChanged " + std::to_string(code) + " " + MucText(info.groupId) + " name=" + MucText(info.name) +
           " option=" + std::to_string(info.option) + " by=" + MucText(info.operatorJid) + "/" +
           MucText(info.operatorName) + " n=" + std::to_string(info._name_modified) +
           " o=" + std::to_string(info._option_modified));
  }
  void NotifyInviteResult(const GroupActionInfo_s& info) override { Action("inviteResult", info); }
  void NotifyRemoveResult(const GroupActionInfo_s& info) override { Action("removeResult", info); }
  void OnGroupDestroyedByOwner(const Jvt::CStringW& g, const Jvt::CStringW& name, const Jvt::Time&) override {
    Record("destroyedByOwner " + MucText(g) + " " + MucText(name));
  }
  void NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& g,
                                const Jvt::CStringW& name, const Jvt::Time&) override {
    Record("destroyResult " + std::to_string(code) + " " + MucText(myJid) + " " + MucText(g) + " " + MucText(name));
  }
  void NotifyAdminsAssigned(const GroupActionInfo_s& info) override { Action("adminsAssigned", info); }
  void OnGroupChatHistorySent(const Jvt::CStringW& g) override { Record("historySent " + MucText(g)); }
  void OnGroupListChanged() override { Record("groupListChanged"); }
  void OnGroupMemberAccountRemoved(const Jvt::CStringW& g, const Jvt::CStringW& jid) override {
    Record("accountRemoved " + MucText(g) + " " + MucText(jid));
  }
  void OnGroupMessageFailed(const Jvt::CStringW& g, const Jvt::CStringW& m, int32_t error) override {
    Record("messageFailed " + MucText(g) + " " + MucText(m) + " " + std::to_string(error));
  }
  void Confirm_JoinPublicRoom(const Jvt::CStringW& room, int32_t error) override {
    Record("joinConfirmed " + MucText(room) + " " + std::to_string(error));
  }
  int32_t SendMessageInput(SendMessageResult_s&, const SendFileParam_s&) override {
    Record("sendMessageInput");
    return 1;
  }
  // Answers 0 and logs nothing, so a clear request cannot be seen in `calls`.
  int32_t HistoryMessage_ClearMessage(const Jvt::CStringW&) override { return 0; }
  void OnGroupSessionRemoved(const Jvt::CStringW& g) override { Record("sessionRemoved " + MucText(g)); }
  void RefreshGroupChats() override { Record("refreshGroupChats"); }
  void OnGroupListReady() override { Record("groupListReady"); }
  int32_t GetIMChatState() override { return chatState; }
  void AddGroupToPendingSync(const Jvt::CStringW& g) override { Record("pendingSync " + MucText(g)); }
  // Shares its word with AddGroupToPendingSync; the number at the end tells them apart:
  // "pendingSync g1" against "pendingSync g1 2".
  void AddToPendingSyncGroupInfoList(const Jvt::CStringW& g, int32_t type) override {
    Record("pendingSync " + MucText(g) + " " + std::to_string(type));
  }

  void Record(const std::string& text) {
    if (calls) calls->push_back(text);
  }

 private:
  // Common form of the make, invite, remove and admin results. Code 0 for group g1 by u1/Ann with
  // member b/Bob and message m1 reads "inviteResult 0 g1 by=u1/Ann members=b/Bob refused= msg=m1";
  // `extra` follows directly, so it brings its own leading space.
  void Action(const char* what, const GroupActionInfo_s& info, const std::string& extra = "") {
    actions.push_back(info);
    Record(std::string(what) + " " + std::to_string(info.code) + " " + MucText(info.groupId) + " by=" +
           MucText(info.operatorPair.first) + "/" + MucText(info.operatorPair.second) + " members=" +
           MucPairs(info.members) + " refused=" + MucPairs(info.refusedMembers) + " msg=" +
           MucText(info.messageId) + extra);
  }
};

}  // namespace ns_orva_messager::testing
