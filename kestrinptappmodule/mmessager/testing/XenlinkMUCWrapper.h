// The messenger's XMPP wrapper for group chats over one real client of the test server: it makes
// exactly the wrapper's group-chat calls on the client, and hands the client's group-chat,
// room-list and connection answers to the group chat manager as the messenger does. Header
// only: it leans on the test client driver, which the doubles' library does not link.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/testing/WrapperWithoutClient.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/tests/client_driver.h"

namespace ns_orva_messager::testing {

class XenlinkMUCWrapper final : private WrapperWithoutClient, public COrvaMMXmppWrapper {
 public:
  // `user` names the rooms this session makes; `before` runs ahead of every call into the
  // manager (the test's switch to this user's database file).
  XenlinkMUCWrapper(std::string user, std::function<void()> before)
      : user_(std::move(user)), before_(std::move(before)), rooms_(this), im_(this), client_(this) {
    RestoreClientFactory();
    d.client->SetGroupChatMgrSink(&rooms_);
    d.client->SetIMMgrSink(&im_);
    d.client->SetClientSink(&client_);
  }

  CMUCMgr* mgr = nullptr;
  xenlink_test::client_driver d;
  // Every room-list answer seen, and the member lists handed over (as the driver's sink writes
  // them).
  int roomLists = 0;
  std::vector<std::string> memberLists;

  void NotifyAppActive(int32_t) override {}
  void NotifyNetworkDown(bool) override {}
  void StartReloginHelper() override {}
  void RefreshPushRegistration() override {}
  void ReceivedMessageNotification() override {}
  void RenewXmsSecret() override {}
  int32_t IsXmppConnected() override { return d.sink.signedOn && d.sink.disconnects.empty() ? 1 : 0; }
  Jvt::CStringW GetXmppDomain() override { return Jvt::UTF8ToWide(xenlink_test::kDomain); }
  tqn_xmpp::ITQNXmppClient* GetXmppClient() override { return d.client; }

  // The room gets a name of this session's own; the wrapper's make creates it and invites the
  // members. The wrapper's other group requests are its own.
  int32_t MakeGroup(const GroupData& request, const Jvt::CStringW& myJid, Jvt::CStringW& outGroupId,
                    const Jvt::CStringW& requestId) override {
    if (request.members.empty()) return 0;
    GroupData named = request;
    named.groupInfo.groupID =
        Jvt::UTF8ToWide("room" + std::to_string(++made_) + "-" + user_ + "@conference." + xenlink_test::kDomain);
    if (!COrvaMMXmppWrapper::MakeGroup(named, myJid, outGroupId, requestId)) return 0;
    // The client's room creation leaves the option bits to a request of their own; its answer
    // is no request of the manager's.
    const uint64_t option = request.groupInfo._room_option;
    tqn_xmpp::WText optionId;
    if (option != 0) {
      d.client->GetGroupChatAdmin()->SetOption(outGroupId, static_cast<uint32_t>(option),
                                               static_cast<uint32_t>(option >> 32), &optionId);
    }
    return 1;
  }

 private:
  void Before() {
    if (before_) before_();
  }

  struct RoomSink : xenlink_test::recording_group_chat_sink {
    explicit RoomSink(XenlinkMUCWrapper* w) : w(w) {}
    int32_t OnMakeGroup(const tqn_xmpp::WText& reqId, const tqn_xmpp::XmppGroupInfo& group) override {
      recording_group_chat_sink::OnMakeGroup(reqId, group);
      GroupData r;
      if (!w->groupEvents().TakeMakeAnswer(reqId, group, r) || !w->mgr) return 0;
      w->Before();
      w->mgr->OnMakeGroup(group.jid.IsEmpty() ? 1 : 0, r);
      return 0;
    }
    int32_t OnGroupInvitation(const tqn_xmpp::WText& room, const tqn_xmpp::WText& inviter,
                              const tqn_xmpp::WText& value) override {
      recording_group_chat_sink::OnGroupInvitation(room, inviter, value);
      if (!w->mgr) return 0;
      w->Before();
      w->mgr->OnGroupInvitationReceived(room, inviter, value);
      return 0;
    }
    int32_t OnInviteBuddies(const tqn_xmpp::WText& reqId, int32_t result) override {
      recording_group_chat_sink::OnInviteBuddies(reqId, result);
      return Answer(reqId, result, &IMSGXmppMUCSink::OnInviteBuddies);
    }
    int32_t OnRemoveBuddies(const tqn_xmpp::WText& reqId, int32_t result) override {
      recording_group_chat_sink::OnRemoveBuddies(reqId, result);
      return Answer(reqId, result, &IMSGXmppMUCSink::OnRemoveBuddies);
    }
    int32_t OnMUCIQHandled(const tqn_xmpp::WText& reqId, int32_t result) override {
      recording_group_chat_sink::OnMUCIQHandled(reqId, result);
      if (!w->mgr) return 0;
      GroupData r;
      r.requestID = reqId;
      r.result = result;
      w->Before();
      w->mgr->OnMUCIQHandled(r);
      return 0;
    }
    int32_t OnQuitFromGroup(const tqn_xmpp::WText& reqId, int32_t result) override {
      recording_group_chat_sink::OnQuitFromGroup(reqId, result);
      if (!w->mgr) return 0;
      GroupData r;
      r.requestID = reqId;
      r.result = result;
      w->Before();
      w->mgr->OnQuitFromGroup(r);
      return 0;
    }
    // A subject an occupant set: the group's new display name.
    int32_t OnGroupDisplayNameChanged(const tqn_xmpp::WText& room, const tqn_xmpp::WText& by,
                                      const tqn_xmpp::WText& name) override {
      recording_group_chat_sink::OnGroupDisplayNameChanged(room, by, name);
      if (!w->mgr) return 0;
      w->Before();
      w->mgr->OnGroupDNChanged(0, room, by, name, Jvt::Time::Now());
      return 0;
    }
    int32_t OnGroupList(int32_t done, const std::vector<tqn_xmpp::XmppGroupInfo>& list, int32_t value) override {
      recording_group_chat_sink::OnGroupList(done, list, value);
      ++w->roomLists;
      if (!w->mgr) return 0;
      const std::vector<GroupInfo> rooms = w->groupEvents().RoomList(list);
      w->Before();
      w->mgr->OnListGroup(w->groupEvents().roomListVersion, rooms);
      w->mgr->OnGroupListReady();
      return 0;
    }
    // The member list as the wrapper hands it on (a whole list at version 0).
    int32_t OnMemberList(int32_t result, const tqn_xmpp::XmppGroupInfo& group) override {
      recording_group_chat_sink::OnMemberList(result, group);
      GroupData r;
      if (!w->groupEvents().TakeMemberListAnswer(group, r)) return 0;
      w->memberLists.push_back(memberLists.back());
      if (!w->mgr) return 0;
      w->Before();
      w->mgr->OnListGroupUsers(XmppGroupEventRecords::ManagerListResult(result), r);
      return 0;
    }

    int32_t Answer(const tqn_xmpp::WText& reqId, int32_t result, void (IMSGXmppMUCSink::*slot)(int32_t, const GroupData&)) {
      if (!w->mgr) return 0;
      GroupData r;
      r.requestID = reqId;
      w->Before();
      (w->mgr->*slot)(result, r);
      return 0;
    }
    XenlinkMUCWrapper* w;
  };

  struct ImSink : xenlink_test::recording_im_sink {
    explicit ImSink(XenlinkMUCWrapper* w) : w(w) {}
    int32_t OnRoomListVersionPush(const tqn_xmpp::WText& version) override {
      recording_im_sink::OnRoomListVersionPush(version);
      w->groupEvents().roomListVersion = version;
      if (!w->mgr) return 0;
      w->Before();
      w->mgr->OnRoomListVersionPush(version);
      return 0;
    }
    int32_t OnFetchGroupListVersion(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& version) override {
      recording_im_sink::OnFetchGroupListVersion(reqId, version);
      if (!version.IsEmpty()) w->groupEvents().roomListVersion = version;
      if (!w->mgr) return 0;
      GroupListVersionResult_s r;
      r.requestId = reqId;
      r.result = version.IsEmpty() ? 1 : 0;
      r.version = version;
      w->Before();
      w->mgr->OnFetchGroupListVersion(r);
      return 0;
    }
    XenlinkMUCWrapper* w;
  };

  // Sign-on and the connection's loss are recorded in the driver's sink (its waits read it);
  // the loss reaches the manager as the messenger passes it on.
  struct ClientSink : xenlink_test::recording_client_sink {
    explicit ClientSink(XenlinkMUCWrapper* w) : w(w) {}
    int32_t OnSignOn(Jvt::Time t, uint32_t opts, const tqn_xmpp::NText& secret,
                     const std::vector<tqn_xmpp::WText>& kicked) override {
      return w->d.sink.OnSignOn(t, opts, secret, kicked);
    }
    int32_t OnNetworkDisconnected(int32_t code, uint32_t flags) override {
      w->d.sink.OnNetworkDisconnected(code, flags);
      if (!w->mgr) return 0;
      w->Before();
      w->mgr->NotifyXmppDisconnected();
      return 0;
    }
    XenlinkMUCWrapper* w;
  };

  std::string user_;
  std::function<void()> before_;
  RoomSink rooms_;
  ImSink im_;
  ClientSink client_;
  int made_ = 0;
};

}  // namespace ns_orva_messager::testing
