// The XMPP client stand-in's interface, scripted in process for the messenger's wrapper: every
// operation of the client and its five managers is recorded with its arguments, answers what
// the test scripted (0 by default) and hands out request ids in order; events reach the
// wrapper's sinks only inside Tick, as with the real client. Install it with
// ScriptedXmppClient::Install, which makes the wrapper's client factory answer it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager::testing {

class ScriptedXmppClient final : public tqn_xmpp::ITQNXmppClient {
 public:
  ScriptedXmppClient();
  ~ScriptedXmppClient() override;

  // Makes the wrapper's next client a new scripted client; `made` receives it (the wrapper
  // owns and destroys it). Answers the previous factory.
  static XmppClientFactory Install(ScriptedXmppClient** made);

  // Every operation in call order: its name (managers' with "Buddy.", "Presence.", "IM.",
  // "Group.", "PersonalGroup.") and its arguments joined by "|".
  std::vector<std::string> calls;
  // Scripted results by operation name; an operation not named answers 0.
  std::map<std::string, int32_t> results;
  // Request ids handed out in order to accepted operations; "id1", "id2", ... once they run out.
  std::deque<Jvt::CStringW> ids;
  // Set: a refused operation still names its request (the next of `ids`), as a client that
  // refuses after making the request does.
  bool namesRefused = false;
  int32_t connectOutFlag = 0;   // what Connect writes back
  int32_t connectionState = 0;  // what GetConnectionState writes back
  tqn_xmpp::WText boundText;    // what GetBoundText writes back
  std::vector<tqn_xmpp::XmppBuddy> roster;  // what the buddy-list manager's GetRoster writes back
  std::vector<tqn_xmpp::WText> rosterGroups;  // and its list of groups
  tqn_xmpp::XmppLoginInfo lastLogin;
  tqn_xmpp::XmppLoginInfo lastPushed;
  bool* destroyed = nullptr;  // set true by the destructor

  tqn_xmpp::ITQNXmppClientSink* clientSink = nullptr;
  tqn_xmpp::ITQNXmppBuddyListMgrSink* buddySink = nullptr;
  tqn_xmpp::ITQNXmppPresenceMgrSink* presenceSink = nullptr;
  tqn_xmpp::ITQNXmppIMMgrSink* imSink = nullptr;
  tqn_xmpp::ITQNGroupChatMgrSink* groupSink = nullptr;
  tqn_xmpp::IXmppPersonalGroupMgrSink* personalGroupSink = nullptr;

  // Set: the client has no IM and no group-chat manager (their getters answer null).
  bool withoutManagers = false;
  // Sees every record handed to the IM or the group-chat manager's send, resend or edit send,
  // before it answers.
  std::function<void(const tqn_xmpp::XmppMessageData& msg, bool group)> onSend;
  // Message ids the managers' send and resend write into the record, in order, as a client
  // assigns them; once they run out the record keeps its id.
  std::deque<Jvt::CStringW> messageIds;
  // Writes the next of messageIds into the record, shows it to onSend and records the call.
  int32_t RecSend(const std::string& name, tqn_xmpp::XmppMessageData* msg, bool group);
  // Runs fn inside the next Tick.
  void Post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }
  // How many recorded calls are of the operation.
  int Count(const std::string& name) const;
  // The arguments of the last call of the operation ("" when none).
  std::string LastArgs(const std::string& name) const;

  int32_t Rec(const std::string& name, const std::string& args);
  void FillId(int32_t result, tqn_xmpp::WText* out);
  // Records the call and, when it is accepted, hands out the next request id.
  int32_t RecId(const std::string& name, const std::string& args, tqn_xmpp::WText* out);

  int32_t Tick() override;
  int32_t Close() override;
  int32_t Reserved3() override;
  tqn_xmpp::ITQNXmppBuddyListMgr* GetBuddyListMgr() override;
  tqn_xmpp::ITQNXmppPresenceMgr* GetPresenceMgr() override;
  tqn_xmpp::ITQNXmppIMMgr* GetIMMgr() override;
  int32_t Reserved7() override;
  int32_t Reserved8() override;
  int32_t SetClientSink(tqn_xmpp::ITQNXmppClientSink* sink) override;
  int32_t SetBuddyListMgrSink(tqn_xmpp::ITQNXmppBuddyListMgrSink* sink) override;
  int32_t SetPresenceMgrSink(tqn_xmpp::ITQNXmppPresenceMgrSink* sink) override;
  int32_t SetIMMgrSink(tqn_xmpp::ITQNXmppIMMgrSink* sink) override;
  tqn_xmpp::ITQNGroupChatMgr* GetGroupChatMgr() override;
  int32_t SetGroupChatMgrSink(tqn_xmpp::ITQNGroupChatMgrSink* sink) override;
  int32_t GetBoundText(tqn_xmpp::WText* out) override;
  int32_t Reserved16() override;
  int32_t Reserved17() override;
  int32_t Reserved18() override;
  int32_t Connect(const tqn_xmpp::XmppLoginInfo& login, int32_t* fallback) override;
  int32_t PushDeviceData(const tqn_xmpp::XmppLoginInfo& login) override;
  int32_t SignOff(int32_t value) override;
  int32_t GetConnectionState(int32_t* state) override;
  int32_t FetchBlackList(tqn_xmpp::WText* outId) override;
  int32_t BlackListOp(const tqn_xmpp::WText& jid, int32_t add, tqn_xmpp::WText* outId) override;
  int32_t FetchBlockAll(tqn_xmpp::WText* outId) override;
  int32_t SetBlockAll(int32_t action, tqn_xmpp::WText* outId) override;
  int32_t MarkMessage(const tqn_xmpp::NText& data, tqn_xmpp::WText* outId) override;
  int32_t FetchHistory(const tqn_xmpp::NText& query, tqn_xmpp::WText* outId) override;
  int32_t FetchLastOpenedSessions(tqn_xmpp::WText* outId) override;
  int32_t StoreLastOpenedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) override;
  int32_t Reserved31() override;
  int32_t FetchSavedSessions(tqn_xmpp::WText* outId) override;
  int32_t StoreSavedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) override;
  int32_t SearchPublicRooms(const tqn_xmpp::WText& key, int32_t pageSize, const tqn_xmpp::WText& token,
                            tqn_xmpp::WText* outId) override;
  int32_t Reserved35() override;
  int32_t FetchBlockedUsers(tqn_xmpp::WText* outId) override;
  int32_t BlockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t UnblockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t SetSignature(const tqn_xmpp::WText& signature, int32_t word, tqn_xmpp::WText* outId) override;
  int32_t PSBatchStore(tqn_xmpp::BatchPSStoreRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSStore(tqn_xmpp::PSStoreRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSBatchFetch(tqn_xmpp::BatchPSFetchRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSFetch(tqn_xmpp::PSFetchRequest* req, tqn_xmpp::WText* outId) override;
  int32_t RenewXMSSecret(const tqn_xmpp::NText& text) override;
  int32_t AckMessage(const tqn_xmpp::WText& session, const tqn_xmpp::WText& serverTime, int32_t zero) override;
  int32_t SyncBuddyGroupVersions(const std::vector<tqn_xmpp::BuddyGroupVersion>& list, int32_t value,
                                 tqn_xmpp::WText* outId) override;
  int32_t ContinueBuddyGroupSync(const tqn_xmpp::WText& session, tqn_xmpp::WText* outId) override;
  int32_t FetchBuddyGroupVersions(tqn_xmpp::WText* outId) override;
  int32_t FetchBuddyGroups(int32_t flag, const std::vector<tqn_xmpp::WText>& ids, tqn_xmpp::WText* outId) override;
  int32_t FetchOnlineBuddies(tqn_xmpp::WText* outId) override;
  int32_t SetReadPosition(const tqn_xmpp::WText& session, const std::vector<int64_t>& times,
                          tqn_xmpp::WText* outId) override;
  int32_t ResetUnread(const tqn_xmpp::WText& session, const std::vector<tqn_xmpp::WText>& items, int32_t prevCount,
                      tqn_xmpp::WText* outId) override;
  int32_t RequestTempPresence(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t RequestTempPresenceV2(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t Reserved55() override;
  int32_t Reserved56() override;
  int32_t Reserved57() override;
  int32_t Reserved58() override;
  int32_t QueryAvailableAlerts(tqn_xmpp::WText* outId) override;
  int32_t AddAvailableAlert(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& expiry, tqn_xmpp::WText* outId) override;
  int32_t RemoveAvailableAlert(const tqn_xmpp::WText& jid, tqn_xmpp::WText* outId) override;
  int32_t Reserved62() override;
  int32_t Reserved63() override;
  int32_t Reserved64() override;
  int32_t Reserved65() override;
  int32_t Reserved66() override;
  int32_t ClearDeviceToken(const tqn_xmpp::WText& deviceId, const tqn_xmpp::WText& text) override;
  int32_t GetMyDevices(int32_t value) override;
  int32_t SignDeviceOut(tqn_xmpp::WText* outId, const tqn_xmpp::WText& deviceId,
                        const tqn_xmpp::WText& resource) override;
  int32_t Reserved70() override;
  int32_t PassValue(const tqn_xmpp::NText& stanza) override;
  int32_t ProcessStanza(const tqn_xmpp::NText& stanza) override;
  tqn_xmpp::NText DecorateHistory(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                  const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                  const tqn_xmpp::NText& id) override;
  int32_t SetAppActive(int32_t active) override;
  int32_t FetchMessageEraseTime() override;
  tqn_xmpp::IXmppPersonalGroupMgr* GetPersonalGroupMgr() override;
  int32_t SetPersonalGroupMgrSink(tqn_xmpp::IXmppPersonalGroupMgrSink* sink) override;
  tqn_xmpp::ITQNGroupChatAdmin* GetGroupChatAdmin() override;
  int32_t SetConnectOption(int32_t option) override;

 private:
  class ScriptedBuddyListMgr final : public tqn_xmpp::ITQNXmppBuddyListMgr {
   public:
    explicit ScriptedBuddyListMgr(ScriptedXmppClient* owner) : owner_(owner) {}
    int32_t GetRoster(std::vector<tqn_xmpp::WText>* groups, std::vector<tqn_xmpp::XmppBuddy>* buddies,
                      tqn_xmpp::WText* text) override;
    int32_t Reserved1() override;
    int32_t Reserved2() override;
    int32_t Reserved3() override;
    int32_t Subscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, tqn_xmpp::WText* outId) override;
    int32_t RemoveRosterItem(const tqn_xmpp::WText& jid, int32_t flag, tqn_xmpp::WText* outId) override;
    int32_t AnswerSubscription(const tqn_xmpp::WText& jid, int32_t accept, const tqn_xmpp::WText& json) override;
    int32_t AllocToGroups(const tqn_xmpp::WText& jid, const std::set<tqn_xmpp::WText>& groups,
                          const tqn_xmpp::WText& text) override;
    int32_t Unsubscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
    int32_t RemoveBuddy(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
    int32_t UpdateItem(const tqn_xmpp::RosterItemRequest& item, tqn_xmpp::WText* outId) override;

   private:
    ScriptedXmppClient* owner_;
  };
  class ScriptedPresenceMgr final : public tqn_xmpp::ITQNXmppPresenceMgr {
   public:
    explicit ScriptedPresenceMgr(ScriptedXmppClient* owner) : owner_(owner) {}
    int32_t SetMyPresence(const tqn_xmpp::PresenceRecord& presence) override;
    int32_t RequestProfile(const tqn_xmpp::WText& jid) override;

   private:
    ScriptedXmppClient* owner_;
  };
  class ScriptedIMMgr final : public tqn_xmpp::ITQNXmppIMMgr {
   public:
    explicit ScriptedIMMgr(ScriptedXmppClient* owner) : owner_(owner) {}
    int32_t Reserved0() override;
    int32_t Send(tqn_xmpp::XmppMessageData* msg) override;
    int32_t Reserved2() override;
    int32_t Resend(tqn_xmpp::XmppMessageData* msg) override;
    int32_t Reserved4() override;
    int32_t SendEdit(tqn_xmpp::XmppMessageData* msg) override;
    int32_t SendInputState(const tqn_xmpp::WText& session, int32_t state) override;

   private:
    ScriptedXmppClient* owner_;
  };
  class ScriptedGroupChatMgr final : public tqn_xmpp::ITQNGroupChatMgr {
   public:
    explicit ScriptedGroupChatMgr(ScriptedXmppClient* owner) : owner_(owner) {}
    int32_t MakeGroup(const tqn_xmpp::XmppGroupInfo& group, tqn_xmpp::WText* outId) override;
    int32_t Reserved1() override;
    int32_t Reserved2() override;
    int32_t Send(tqn_xmpp::XmppMessageData* msg) override;
    int32_t Reserved4() override;
    int32_t Resend(tqn_xmpp::XmppMessageData* msg) override;
    int32_t Invite(const tqn_xmpp::WText& room, const std::vector<tqn_xmpp::WText>& jids,
                   tqn_xmpp::WText* outId) override;
    int32_t SendEdit(tqn_xmpp::XmppMessageData* msg) override;
    int32_t Reserved8() override;
    int32_t Reserved9() override;
    int32_t Reserved10() override;
    int32_t Reserved11() override;
    int32_t Reserved12() override;
    int32_t RequestGroupList(const tqn_xmpp::WText& a, const tqn_xmpp::WText& b) override;
    int32_t RequestMemberList(const tqn_xmpp::WText& room, int32_t v1, int32_t v2, tqn_xmpp::WText* outId) override;
    int32_t FetchListVersion(const tqn_xmpp::WText& hash, tqn_xmpp::WText* outId) override;

   private:
    ScriptedXmppClient* owner_;
  };
  class ScriptedPersonalGroupMgr final : public tqn_xmpp::IXmppPersonalGroupMgr {
   public:
    explicit ScriptedPersonalGroupMgr(ScriptedXmppClient* owner) : owner_(owner) {}
    int32_t Create(const tqn_xmpp::WText& owner, const tqn_xmpp::PersonalGroupInfo_s& g,
                   tqn_xmpp::WText* outId) override;
    int32_t Delete(const tqn_xmpp::WText& groupId, tqn_xmpp::WText* outId) override;
    int32_t Rename(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override;
    int32_t AddBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override;
    int32_t RemoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override;
    int32_t MoveBuddies(const tqn_xmpp::PersonalGroupInfo_s& g, tqn_xmpp::WText* outId) override;

   private:
    ScriptedXmppClient* owner_;
  };
  int nextId_ = 0;
  std::deque<std::function<void()>> posted_;
  ScriptedBuddyListMgr buddyListMgr_{this};
  ScriptedPresenceMgr presenceMgr_{this};
  ScriptedIMMgr imMgr_{this};
  ScriptedGroupChatMgr groupChatMgr_{this};
};

}  // namespace ns_orva_messager::testing
