// An XMPP client for the tests of the messenger's history users: it decorates history stanzas
// as the XMPP client stand-in does (it asks one) and records every stanza handed to its stanza
// processing instead of taking it the road of a received message; every other operation
// answers its type's empty value.
#pragma once

#include <memory>
#include <vector>

#include "outside/xenlink/xmpp_client.h"

// In the client's namespace so the operations read its types as its header writes them.
namespace tqn_xmpp::testing {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Stands in for the client interface with two working operations and fixed answers for the rest. A
// stanza given to ProcessStanza ends in a public vector that the test reads, and the code it
// returns comes from a public field the test may set beforehand. DecorateHistory keeps no state
// here: it passes its arguments to a second client that this object owns from construction to
// destruction. The remaining overrides touch neither the record nor that inner client. The owning
// pointer makes the class non-copyable, so share it by reference or pointer.
class RecordingXmppClient final : public tqn_xmpp::ITQNXmppClient {
 public:
  // The deleter is passed along with the object because a plain function pointer has no usable
  // default; without it the unique_ptr would not compile.
  RecordingXmppClient() : real_(tqn_xmpp::CreateXmppClient(), tqn_xmpp::DestroyXmppClient) {}

  // The stanza is recorded before the answer is given, so a call that answers an error code still
  // counts. With processAnswer set to 5, one call returns 5 and leaves processed one entry longer.
  int32_t ProcessStanza(const tqn_xmpp::NText& stanza) override {
    processed.push_back(stanza);
    return processAnswer;
  }
  // Calls made here leave no trace in processed, which holds what reached ProcessStanza and
  // nothing else.
  tqn_xmpp::NText DecorateHistory(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                  const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                  const tqn_xmpp::NText& id) override {
    // All five arguments share one type, so a swapped pair would still compile; keep them in the
    // interface's order. The call needs a non-null real_.
    return real_->DecorateHistory(stanza, isLast, value, type, id);
  }

  // Entries stand in call order, and a stanza handed over twice appears twice. Nothing in the
  // class empties the vector, so a test with several phases clears it itself or compares against
  // an earlier size.
  std::vector<tqn_xmpp::NText> processed;
  // Read at each ProcessStanza call, so a change applies from the next call on and stays until it
  // is set again.
  int32_t processAnswer = 0;

  // clang-format off
  int32_t Tick() override { return {}; }
  int32_t Close() override { return {}; }
  int32_t Reserved3() override { return {}; }
  // Value-initialising a pointer gives nullptr, so code under test that asks for a manager must
  // cope with null.
  ITQNXmppBuddyListMgr* GetBuddyListMgr() override { return {}; }
  ITQNXmppPresenceMgr* GetPresenceMgr() override { return {}; }
  ITQNXmppIMMgr* GetIMMgr() override { return {}; }
  int32_t Reserved7() override { return {}; }
  int32_t Reserved8() override { return {}; }
  // The sink is dropped although the answer is 0, so no callback reaches it through this object.
  // The other sink setters do the same.
  int32_t SetClientSink(ITQNXmppClientSink* sink) override { return {}; }
  int32_t SetBuddyListMgrSink(ITQNXmppBuddyListMgrSink* sink) override { return {}; }
  int32_t SetPresenceMgrSink(ITQNXmppPresenceMgrSink* sink) override { return {}; }
  int32_t SetIMMgrSink(ITQNXmppIMMgrSink* sink) override { return {}; }
  ITQNGroupChatMgr* GetGroupChatMgr() override { return {}; }
  int32_t SetGroupChatMgrSink(ITQNGroupChatMgrSink* sink) override { return {}; }
  int32_t GetBoundText(WText* out) override { return {}; }
  int32_t Reserved16() override { return {}; }
  int32_t Reserved17() override { return {}; }
  int32_t Reserved18() override { return {}; }
  // Nothing is connected and fallback is not written, so the 0 returned says nothing about a
  // session.
  int32_t Connect(const XmppLoginInfo& login, int32_t* fallback) override { return {}; }
  int32_t PushDeviceData(const XmppLoginInfo& login) override { return {}; }
  int32_t SignOff(int32_t value) override { return {}; }
  // The caller's state variable keeps the value it had before the call; initialise it before
  // reading it.
  int32_t GetConnectionState(int32_t* state) override { return {}; }
  int32_t FetchBlackList(WText* outId) override { return {}; }
  int32_t BlackListOp(const WText& jid, int32_t add, WText* outId) override { return {}; }
  int32_t FetchBlockAll(WText* outId) override { return {}; }
  int32_t SetBlockAll(int32_t action, WText* outId) override { return {}; }
  int32_t MarkMessage(const NText& data, WText* outId) override { return {}; }
  // outId stays as the caller passed it, here and in the other operations that take one. Code that
  // matches later results by this id sees its own initial text, and two requests in a row are not
  // given distinct ids.
  int32_t FetchHistory(const NText& query, WText* outId) override { return {}; }
  int32_t FetchLastOpenedSessions(WText* outId) override { return {}; }
  int32_t StoreLastOpenedSessions(const std::vector<WText>& list, WText* outId) override { return {}; }
  int32_t Reserved31() override { return {}; }
  int32_t FetchSavedSessions(WText* outId) override { return {}; }
  int32_t StoreSavedSessions(const std::vector<WText>& list, WText* outId) override { return {}; }
  int32_t SearchPublicRooms(const WText& key, int32_t pageSize, const WText& token, WText* outId) override { return {}; }
  int32_t Reserved35() override { return {}; }
  int32_t FetchBlockedUsers(WText* outId) override { return {}; }
  int32_t BlockUsers(const std::vector<WText>& jids, WText* outId) override { return {}; }
  int32_t UnblockUsers(const std::vector<WText>& jids, WText* outId) override { return {}; }
  int32_t SetSignature(const WText& signature, int32_t word, WText* outId) override { return {}; }
  // The request is neither read nor freed, so its ownership does not change here.
  int32_t PSBatchStore(BatchPSStoreRequest* req, WText* outId) override { return {}; }
  int32_t PSStore(PSStoreRequest* req, WText* outId) override { return {}; }
  int32_t PSBatchFetch(BatchPSFetchRequest* req, WText* outId) override { return {}; }
  int32_t PSFetch(PSFetchRequest* req, WText* outId) override { return {}; }
  int32_t RenewXMSSecret(const NText& text) override { return {}; }
  int32_t AckMessage(const WText& session, const WText& serverTime, int32_t zero) override { return {}; }
  int32_t SyncBuddyGroupVersions(const std::vector<BuddyGroupVersion>& list, int32_t value, WText* outId) override { return {}; }
  int32_t ContinueBuddyGroupSync(const WText& session, WText* outId) override { return {}; }
  int32_t FetchBuddyGroupVersions(WText* outId) override { return {}; }
  int32_t FetchBuddyGroups(int32_t flag, const std::vector<WText>& ids, WText* outId) override { return {}; }
  int32_t FetchOnlineBuddies(WText* outId) override { return {}; }
  int32_t SetReadPosition(const WText& session, const std::vector<int64_t>& times, WText* outId) override { return {}; }
  int32_t ResetUnread(const WText& session, const std::vector<WText>& items, int32_t prevCount, WText* outId) override { return {}; }
  int32_t RequestTempPresence(const std::vector<WText>& jids, WText* outId) override { return {}; }
  int32_t RequestTempPresenceV2(const std::vector<WText>& jids, WText* outId) override { return {}; }
  int32_t Reserved55() override { return {}; }
  int32_t Reserved56() override { return {}; }
  int32_t Reserved57() override { return {}; }
  int32_t Reserved58() override { return {}; }
  int32_t QueryAvailableAlerts(WText* outId) override { return {}; }
  int32_t AddAvailableAlert(const WText& jid, const WText& expiry, WText* outId) override { return {}; }
  int32_t RemoveAvailableAlert(const WText& jid, WText* outId) override { return {}; }
  int32_t Reserved62() override { return {}; }
  int32_t Reserved63() override { return {}; }
  int32_t Reserved64() override { return {}; }
  int32_t Reserved65() override { return {}; }
  int32_t Reserved66() override { return {}; }
  int32_t ClearDeviceToken(const WText& deviceId, const WText& text) override { return {}; }
  int32_t GetMyDevices(int32_t value) override { return {}; }
  int32_t SignDeviceOut(WText* outId, const WText& deviceId, const WText& resource) override { return {}; }
  int32_t Reserved70() override { return {}; }
  // Takes a stanza as ProcessStanza does but does not record it, so a test cannot see this call in
  // processed.
  int32_t PassValue(const NText& stanza) override { return {}; }
  int32_t SetAppActive(int32_t active) override { return {}; }
  int32_t FetchMessageEraseTime() override { return {}; }
  IXmppPersonalGroupMgr* GetPersonalGroupMgr() override { return {}; }
  int32_t SetPersonalGroupMgrSink(IXmppPersonalGroupMgrSink* sink) override { return {}; }
  ITQNGroupChatAdmin* GetGroupChatAdmin() override { return {}; }
  int32_t SetConnectOption(int32_t option) override { return {}; }
  // clang-format on

 private:
  // Holds the deleter beside the object, so the client goes back through DestroyXmppClient and not
  // through delete. A unique_ptr skips its deleter when it holds null.
  std::unique_ptr<tqn_xmpp::ITQNXmppClient, void (*)(tqn_xmpp::ITQNXmppClient*)> real_;
};
#pragma GCC diagnostic pop

}  // namespace tqn_xmpp::testing

namespace ns_orva_messager::testing {
using tqn_xmpp::testing::RecordingXmppClient;
}  // namespace ns_orva_messager::testing
