// Sinks that answer 0 to every slot: tests override the slots they watch.
#pragma once

#include "outside/xenlink/xmpp_client.h"

namespace xenlink_test {

using namespace tqn_xmpp;

class NullTQNXmppClientSink : public tqn_xmpp::ITQNXmppClientSink {
 public:
  int32_t OnSignOn(Jvt::Time /*serverTime*/, uint32_t /*options*/, const NText& /*xmsSecret*/, const std::vector<WText>& /*kickedResources*/) override { return 0; }
  int32_t OnClientSlot1() override { return 0; }
  int32_t OnLocalStateChange(int32_t /*state*/) override { return 0; }
  int32_t OnNetworkDisconnected(int32_t /*code*/, uint32_t /*flags*/) override { return 0; }
  int32_t OnSSLVerifyCertFail(const NText& /*summary*/) override { return 0; }
  int32_t OnClientValues5(int32_t /*a*/, int32_t /*b*/) override { return 0; }
  int32_t OnClientValues6(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t /*d*/, const WText& /*e*/) override { return 0; }
  int32_t OnVCardChanged(const WText& /*jid*/, const NText& /*vcard*/) override { return 0; }
  int32_t NotifyFetchBlackListSuccess(const std::vector<WText>& /*list*/) override { return 0; }
  int32_t NotifyFetchBlockAllSuccess(int32_t /*action*/) override { return 0; }
  int32_t NotifyBlackListOPResponse(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t NotifyFetchSavedSessionSuccess(const std::vector<WText>& /*list*/) override { return 0; }
  int32_t NotifyFetchLastOpenedSessionSuccess(const std::vector<WText>& /*list*/) override { return 0; }
  int32_t OnSetSignature(const WText& /*reqId*/, int32_t /*error*/) override { return 0; }
  int32_t OnMarkMessage(const WText& /*reqId*/, int32_t /*error*/) override { return 0; }
  int32_t OnMarkMessagePush(const NText& /*data*/) override { return 0; }
  int32_t OnFetchHistoryMessage(const WText& /*reqId*/, int32_t /*error*/, const NText& /*data*/) override { return 0; }
  int32_t OnLastHistoryMessageReceived(const WText& /*historyIqId*/) override { return 0; }
  int32_t OnFetchBlockedUsers(const WText& /*reqId*/, int32_t /*error*/, const std::vector<WText>& /*list*/) override { return 0; }
  int32_t OnDoBlockUsers(const WText& /*reqId*/, int32_t /*error*/) override { return 0; }
  int32_t OnBlockUserServerPush(const std::vector<WText>& /*list*/, int32_t /*unblock*/) override { return 0; }
  int32_t OnReadCountAck(const ReadCountAck& /*ack*/) override { return 0; }
  int32_t OnRenewXMSSecret(const NText& /*secret*/, int64_t /*expiry*/) override { return 0; }
  int32_t OnPrivateStoreFetchResponse(const WText& /*reqId*/, const NText& /*xml*/) override { return 0; }
  int32_t OnPrivateStoreResult(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnPrivateStorePush(const PrivateStorePush& /*push*/) override { return 0; }
  int32_t OnHistoryEraseTime(const WText& /*reqId*/, int32_t /*result*/, const NText& /*time*/) override { return 0; }
  int32_t OnQueryAvailableAlertResult(const WText& /*reqId*/, int32_t /*a*/, int32_t /*b*/) override { return 0; }
  int32_t OnAvailableAlertAdded(const WText& /*reqId*/, const AvailableAlert& /*alert*/, int32_t /*result*/) override { return 0; }
  int32_t OnAvailableAlertRemoved(const WText& /*reqId*/, const WText& /*jid*/, int32_t /*result*/) override { return 0; }
  int32_t NotifyMyVcardUpdated() override { return 0; }
  int32_t OnClusterSwitched(const WText& /*server*/, int32_t /*port*/) override { return 0; }
  int32_t OnClientSlot32() override { return 0; }
  int32_t OnClientSlot33() override { return 0; }
  int32_t OnClientSlot34() override { return 0; }
  int32_t OnClientSlot35() override { return 0; }
};

class NullTQNXmppBuddyListMgrSink : public tqn_xmpp::ITQNXmppBuddyListMgrSink {
 public:
  int32_t OnRosterReady() override { return 0; }
  int32_t OnBuddySlot1() override { return 0; }
  int32_t OnBuddySlot2() override { return 0; }
  int32_t OnBuddySlot3() override { return 0; }
  int32_t OnBuddySlot4() override { return 0; }
  int32_t OnBuddyAdded(const XmppBuddy& /*buddy*/) override { return 0; }
  int32_t OnBuddySlot6() override { return 0; }
  int32_t OnFriendlyNameChanged(const tqn_xmpp::WText&, const tqn_xmpp::WText&) override { return 0; }
  int32_t OnSubscriptionRequest(const WText& /*jid*/, const WText& /*json*/) override { return 0; }
  int32_t OnUnsubscriptionRequest(const WText& /*jid*/, const WText& /*json*/) override { return 0; }
  int32_t OnSubscriptionAccepted(const WText& /*jid*/, const WText& /*json*/) override { return 0; }
  int32_t OnUnsubscribed(const WText& /*jid*/, const WText& /*json*/) override { return 0; }
  int32_t OnSubscriptionNotice(const WText& /*jid*/, const WText& /*json*/, int32_t /*value*/) override { return 0; }
  int32_t OnSubscriptionDenied(const WText& /*jid*/, const WText& /*json*/, int64_t /*zero*/, const WText& /*text*/) override { return 0; }
  int32_t OnBuddySlot14(const WText& /*jid*/, const WText& /*json*/) override { return 0; }
  int32_t OnBuddySlot15(const WText& /*jid*/, const WText& /*json*/, int32_t /*value*/) override { return 0; }
  int32_t OnBuddySlot16(const WText& /*jid*/) override { return 0; }
  int32_t OnBuddyUpdated(const XmppBuddy& /*buddy*/) override { return 0; }
  int32_t OnBuddyGroupList(const std::vector<BuddyGroupVersion>& /*list*/) override { return 0; }
  int32_t OnOrvaBuddyGroups(const std::vector<XmppBuddyGroup>& /*groups*/, int32_t /*result*/, const WText& /*nextPage*/, int32_t /*success*/) override { return 0; }
  int32_t OnOrvaBuddyGroupUpdated(int32_t /*type*/, const WText& /*groupName*/, const std::vector<XmppBuddyGroupMember>& /*members*/, const WText& /*version*/, int32_t /*removeConversations*/) override { return 0; }
  int32_t OnFriendRemoved(const WText& /*jid*/, int32_t /*terminate*/) override { return 0; }
  int32_t OnMobileBuddyUnregister(const WText& /*jid*/, const WText& /*resource*/) override { return 0; }
  int32_t OnUnregDeviceRes(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnGetDevicesDone(int32_t /*value*/, int32_t /*result*/, const std::vector<XmppDevice>& /*devices*/) override { return 0; }
  int32_t OnKickoffDeviceDone(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnBuddySlot26() override { return 0; }
  int32_t NotifyBuddyVcardUpdated(const WText& /*jid*/) override { return 0; }
};

class NullTQNXmppPresenceMgrSink : public tqn_xmpp::ITQNXmppPresenceMgrSink {
 public:
  int32_t OnPresenceChange(const WText& /*jid*/, const WText& /*resource*/, int32_t /*presence*/, const XmppPresenceItem& /*item*/) override { return 0; }
  int32_t OnPresenceSlot1() override { return 0; }
  int32_t OnPresenceSlot2() override { return 0; }
  int32_t OnBuddyAvatarReady(const tqn_xmpp::WText&, int32_t, const tqn_xmpp::WText&,
                             const tqn_xmpp::WText&, const tqn_xmpp::WText&) override {
    return 0;
  }
  int32_t OnMyUserInfoReady(int32_t, const tqn_xmpp::WText&, const tqn_xmpp::WText&) override {
    return 0;
  }
  int32_t OnOrvaOnlineBuddies(const std::vector<XmppPresenceItem>& /*list*/) override { return 0; }
  int32_t OnTempPresenceResult(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnGetContactsPresence(const WText& /*reqId*/, const std::vector<XmppPresenceItem>& /*list*/) override { return 0; }
  int32_t On_TPV2_GetContactsPresenceV2(const WText& /*reqId*/, const std::vector<XmppPresenceItem>& /*list*/) override { return 0; }
  int32_t OnTempPresenceV2Result(const WText& /*reqId*/, int32_t /*result*/, int32_t /*value*/) override { return 0; }
};

class NullTQNXmppIMMgrSink : public tqn_xmpp::ITQNXmppIMMgrSink {
 public:
  int32_t OnIMReceived(const XmppMessageData& /*msg*/) override { return 0; }
  int32_t OnBPIMAbandoned(const XmppMessageData& /*msg*/) override { return 0; }
  int32_t OnIMAbandoned(const XmppMessageData& /*msg*/) override { return 0; }
  int32_t OnIMSlot3() override { return 0; }
  int32_t OnInputStateChange(const WText& /*session*/, const tqn_xmpp::IMManagerNotice_s* /*state*/) override { return 0; }
  int32_t OnIMSlot5() override { return 0; }
  int32_t OnIMSlot6() override { return 0; }
  int32_t OnMessageSent(const WText& /*messageId*/, const WText& /*serverTime*/, const WText& /*prevServerTime*/, int32_t /*sentCount*/) override { return 0; }
  int32_t OnInitSessionAckTimes(const NText& /*data*/) override { return 0; }
  int32_t OnIMValue9(const NText& /*data*/) override { return 0; }
  int32_t OnRoomListVersionPush(const WText& /*version*/) override { return 0; }
  int32_t OnFetchGroupListVersion(const WText& /*reqId*/, const WText& /*version*/) override { return 0; }
  int32_t OnReadPosition(const WText& /*session*/, int64_t /*time*/) override { return 0; }
  int32_t OnSessionResetUnreadCount(const WText& /*session*/) override { return 0; }
};

class NullTQNGroupChatMgrSink : public tqn_xmpp::ITQNGroupChatMgrSink {
 public:
  int32_t OnChatMsgReceived(const WText& /*room*/, const XmppMessageData& /*msg*/) override { return 0; }
  int32_t OnGroupSlot1() override { return 0; }
  int32_t OnGroupSlot2() override { return 0; }
  int32_t OnGroupSlot3() override { return 0; }
  int32_t OnGroupSlot4() override { return 0; }
  int32_t OnGroupSlot5() override { return 0; }
  int32_t OnGroupInvitation(const WText& /*room*/, const WText& /*inviter*/, const WText& /*value*/) override { return 0; }
  int32_t OnGroupSlot7() override { return 0; }
  int32_t OnGroupSlot8() override { return 0; }
  int32_t OnGroupDisplayNameChanged(const WText& /*room*/, const WText& /*by*/, const WText& /*name*/) override { return 0; }
  int32_t OnGroupList(int32_t /*done*/, const std::vector<XmppGroupInfo>& /*list*/, int32_t /*value*/) override { return 0; }
  int32_t OnPublicRoomList(const WText& /*reqId*/, int32_t /*result*/, const std::vector<XmppGroupInfo>& /*rooms*/, const WText& /*token*/) override { return 0; }
  int32_t OnMemberList(int32_t /*result*/, const XmppGroupInfo& /*group*/) override { return 0; }
  int32_t OnMakeGroup(const WText& /*reqId*/, const XmppGroupInfo& /*group*/) override { return 0; }
  int32_t OnInviteBuddies(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnRemoveBuddies(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t OnMUCIQHandled(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t NotifyGroupInfoUpdated(const WText& /*room*/, const XmppGroupInfo& /*group*/) override { return 0; }
  int32_t OnRequestAnswered(const WText& /*iqId*/, int32_t /*value*/) override { return 0; }
  int32_t OnQuitFromGroup(const WText& /*reqId*/, int32_t /*result*/) override { return 0; }
  int32_t NotifyMUCError(const WText& /*room*/, int32_t /*code*/, const WText& /*text*/) override { return 0; }
};

class NullXmppPersonalGroupMgrSink : public tqn_xmpp::IXmppPersonalGroupMgrSink {
 public:
  int32_t OnPersonalGroupResponse(const PersonalGroupResponse_s& /*response*/) override { return 0; }
  int32_t NotifyPersonalGroupInfo(int32_t /*action*/, const PersonalGroupInfo_s& /*info*/) override { return 0; }
};

}  // namespace xenlink_test
