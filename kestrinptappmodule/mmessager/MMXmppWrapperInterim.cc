// The sink slots whose handling comes with the messenger's roster and presence: until then an
// event is not used (2) and reaches nobody.
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

namespace ns_orva_messager {

int32_t COrvaMMXmppWrapper::OnPrivateStorePush(const tqn_xmpp::PrivateStorePush&) { return 2; }
int32_t COrvaMMXmppWrapper::OnHistoryEraseTime(const tqn_xmpp::WText&, int32_t, const tqn_xmpp::NText&) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyMyVcardUpdated() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot32() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot33() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot34() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot35() { return 2; }
int32_t COrvaMMXmppWrapper::OnRosterReady() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot1() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot2() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot3() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot4() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddyAdded(const tqn_xmpp::XmppBuddy&) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot6() { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot7() { return 2; }
int32_t COrvaMMXmppWrapper::OnSubscriptionRequest(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnUnsubscriptionRequest(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnSubscriptionAccepted(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnUnsubscribed(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnSubscriptionNotice(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnSubscriptionDenied(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int64_t,
                                                 const tqn_xmpp::WText&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnBuddySlot14(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot15(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot16(const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddyUpdated(const tqn_xmpp::XmppBuddy&) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddyGroupList(const std::vector<tqn_xmpp::BuddyGroupVersion>&) { return 2; }
int32_t COrvaMMXmppWrapper::OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>&, int32_t,
                                              const tqn_xmpp::WText&, int32_t) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnOrvaBuddyGroupUpdated(int32_t, const tqn_xmpp::WText&,
                                                    const std::vector<tqn_xmpp::XmppBuddyGroupMember>&,
                                                    const tqn_xmpp::WText&, int32_t) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnFriendRemoved(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnMobileBuddyUnregister(const tqn_xmpp::WText&, const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnUnregDeviceRes(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnBuddySlot26() { return 2; }
int32_t COrvaMMXmppWrapper::NotifyBuddyVcardUpdated(const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnPresenceChange(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t,
                                             const tqn_xmpp::XmppPresenceItem&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnPresenceSlot1() { return 2; }
int32_t COrvaMMXmppWrapper::OnPresenceSlot2() { return 2; }
int32_t COrvaMMXmppWrapper::OnPresenceSlot3() { return 2; }
int32_t COrvaMMXmppWrapper::OnPresenceSlot4() { return 2; }
int32_t COrvaMMXmppWrapper::OnOrvaOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>&) { return 2; }
int32_t COrvaMMXmppWrapper::OnTempPresenceResult(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnGetContactsPresence(const tqn_xmpp::WText&,
                                                  const std::vector<tqn_xmpp::XmppPresenceItem>&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::On_TPV2_GetContactsPresenceV2(const tqn_xmpp::WText&,
                                                          const std::vector<tqn_xmpp::XmppPresenceItem>&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnTempPresenceV2Result(const tqn_xmpp::WText&, int32_t, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnPublicRoomList(const tqn_xmpp::WText&, int32_t,
                                             const std::vector<tqn_xmpp::XmppGroupInfo>&, const tqn_xmpp::WText&) {
  return 2;
}
// The message-context road is the message actions' (it converts with the context conversion);
// until then a business-partner message reaches nobody.
int32_t COrvaMMXmppWrapper::InternalHanldeMessageContext(const tqn_xmpp::XmppMessageData&, const Jvt::CStringW&) {
  return 0;
}
int32_t COrvaMMXmppWrapper::OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s&) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyPersonalGroupInfo(int32_t, const tqn_xmpp::PersonalGroupInfo_s&) { return 2; }

}  // namespace ns_orva_messager
