// The sink slots whose handling comes with the messenger's roster, presence, read state and
// private storage: until then an event is not used (2) and reaches nobody, and a
// private-storage request that cannot be sent is deleted without its completion.
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

namespace ns_orva_messager {

int32_t COrvaMMXmppWrapper::NotifyFetchBlackListSuccess(const std::vector<tqn_xmpp::WText>&) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyFetchBlockAllSuccess(int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyBlackListOPResponse(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyFetchSavedSessionSuccess(const std::vector<tqn_xmpp::WText>&) { return 2; }
int32_t COrvaMMXmppWrapper::NotifyFetchLastOpenedSessionSuccess(const std::vector<tqn_xmpp::WText>&) { return 2; }
int32_t COrvaMMXmppWrapper::OnSetSignature(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnMarkMessage(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnMarkMessagePush(const tqn_xmpp::NText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnFetchHistoryMessage(const tqn_xmpp::WText&, int32_t, const tqn_xmpp::NText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnLastHistoryMessageReceived(const tqn_xmpp::WText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnFetchBlockedUsers(const tqn_xmpp::WText&, int32_t, const std::vector<tqn_xmpp::WText>&) {
  return 2;
}
int32_t COrvaMMXmppWrapper::OnDoBlockUsers(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnBlockUserServerPush(const std::vector<tqn_xmpp::WText>&) { return 2; }
int32_t COrvaMMXmppWrapper::OnReadCountAck(const tqn_xmpp::ReadCountAck&) { return 2; }
int32_t COrvaMMXmppWrapper::OnRenewXMSSecret(const tqn_xmpp::NText&, int64_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnPrivateStoreFetchResponse(const tqn_xmpp::WText&, const tqn_xmpp::NText&) { return 2; }
int32_t COrvaMMXmppWrapper::OnPrivateStoreResult(const tqn_xmpp::WText&, int32_t) { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot32() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot33() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot34() { return 2; }
int32_t COrvaMMXmppWrapper::OnClientSlot35() { return 2; }
// The message-context road is the message actions' (it converts with the context conversion);
// until then a business-partner message reaches nobody.
int32_t COrvaMMXmppWrapper::InternalHanldeMessageContext(const tqn_xmpp::XmppMessageData&, const Jvt::CStringW&) {
  return 0;
}
void COrvaMMXmppWrapper::RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) { delete req; }
void COrvaMMXmppWrapper::RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) { delete req; }
void COrvaMMXmppWrapper::RunStore(tqn_xmpp::PSStoreRequest* req) { delete req; }
void COrvaMMXmppWrapper::RunFetch(tqn_xmpp::PSFetchRequest* req) { delete req; }

}  // namespace ns_orva_messager
