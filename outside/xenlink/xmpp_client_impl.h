// The client object behind tqn_xmpp::ITQNXmppClient (internal).
//
// Calls come from the caller's thread; events reach the sinks only inside Tick. Operations the
// client does not serve answer kXmppFailed, getters of managers it does not offer null.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "outside/xenlink/xmpp_client.h"

struct _xmpp_conn_t;
struct _xmpp_stanza_t;

namespace outside::xenlink {

// The group-chat service's own namespace: room lists, room versions, options and the public
// room search all travel under it.
inline constexpr const char* kMucListNs = "orva:muclist";

class Connection;
class IMMgr;
class BuddyListMgr;
class PresenceMgr;

// A wide text as UTF-8.
std::string Utf8(const tqn_xmpp::WText& w);
// A text for an XML attribute value or character data (the five predefined entities).
std::string XmlEscape(const std::string& s);

// A stanza as XML text.
std::string StanzaText(_xmpp_stanza_t* stanza);
// An attribute of a stanza, empty when absent.
std::string StanzaAttr(_xmpp_stanza_t* stanza, const char* name);
// This session's device for our server: id, name and push token (escaped; the token travels
// only inside TLS and is never logged).
std::string DeviceElement(const tqn_xmpp::XmppLoginInfo& login);
// The bare part of a JID.
std::string BareJid(const std::string& jid);

// True when the text is exactly one well-formed element (bounded as a stanza).
bool IsOneElement(std::string_view xml);

// A vCard's picture kept as a file for the sinks: the PHOTO's BINVAL written below this user's
// avatar folder under a name made of the JID's bytes, its extension from the TYPE ("jpg" unless
// "png" or "gif"). False (nothing written) without a picture, for one that does not decode or
// is larger than 1 MiB, or when the file cannot be written.
struct VCardPicture {
  tqn_xmpp::WText path;
  tqn_xmpp::WText extension;
  tqn_xmpp::WText fullName;  // FN, empty when none
};
bool SaveVCardPicture(_xmpp_stanza_t* vcard, const std::string& bareJid, VCardPicture* out);

// The history form of a stanza; empty when the stanza is not one element or a value is not
// what it must be ("true"/"false", decimal texts).
tqn_xmpp::NText DecorateHistoryStanza(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast,
                                      const tqn_xmpp::NText& value, const tqn_xmpp::NText& type,
                                      const tqn_xmpp::NText& id);

class XmppClient final : public tqn_xmpp::ITQNXmppClient {
 public:
  XmppClient();
  ~XmppClient() override;
  XmppClient(const XmppClient&) = delete;
  XmppClient& operator=(const XmppClient&) = delete;

  // Queues an event for the next Tick (any thread).
  void Post(std::function<void()> event);

  int32_t Tick() override;
  int32_t Close() override;
  int32_t Reserved3() override { return tqn_xmpp::kXmppFailed; }
  tqn_xmpp::ITQNXmppBuddyListMgr* GetBuddyListMgr() override;
  tqn_xmpp::ITQNXmppPresenceMgr* GetPresenceMgr() override;
  tqn_xmpp::ITQNXmppIMMgr* GetIMMgr() override;
  int32_t Reserved7() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved8() override { return tqn_xmpp::kXmppFailed; }
  int32_t SetClientSink(tqn_xmpp::ITQNXmppClientSink* sink) override {
    clientSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  int32_t SetBuddyListMgrSink(tqn_xmpp::ITQNXmppBuddyListMgrSink* sink) override {
    buddyListMgrSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  int32_t SetPresenceMgrSink(tqn_xmpp::ITQNXmppPresenceMgrSink* sink) override {
    presenceMgrSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  int32_t SetIMMgrSink(tqn_xmpp::ITQNXmppIMMgrSink* sink) override {
    iMMgrSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  tqn_xmpp::ITQNGroupChatMgr* GetGroupChatMgr() override;
  int32_t SetGroupChatMgrSink(tqn_xmpp::ITQNGroupChatMgrSink* sink) override {
    groupChatMgrSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  int32_t GetBoundText(tqn_xmpp::WText* out) override;
  int32_t Reserved16() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved17() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved18() override { return tqn_xmpp::kXmppFailed; }
  int32_t Connect(const tqn_xmpp::XmppLoginInfo& login, int32_t* fallback) override;
  int32_t PushDeviceData(const tqn_xmpp::XmppLoginInfo& login) override;
  int32_t SignOff(int32_t value) override;
  int32_t GetConnectionState(int32_t* state) override;
  int32_t FetchBlackList(tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t BlackListOp(const tqn_xmpp::WText& /*jid*/, int32_t /*add*/, tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t FetchBlockAll(tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t SetBlockAll(int32_t /*action*/, tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t MarkMessage(const tqn_xmpp::NText& /*data*/, tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t FetchHistory(const tqn_xmpp::NText& query, tqn_xmpp::WText* outId) override;
  // The deletion form of the history road: an iq-set whose empty result ends it.
  int32_t DeleteHistory(const std::string& with, const std::string& before, const std::string& messageId,
                        tqn_xmpp::WText* outId);
  int32_t FetchLastOpenedSessions(tqn_xmpp::WText* outId) override { return SessionsIq("opened", nullptr, outId); }
  int32_t StoreLastOpenedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) override { return SessionsIq("opened", &list, outId); }
  int32_t Reserved31() override { return tqn_xmpp::kXmppFailed; }
  int32_t FetchSavedSessions(tqn_xmpp::WText* outId) override { return SessionsIq("saved", nullptr, outId); }
  int32_t StoreSavedSessions(const std::vector<tqn_xmpp::WText>& list, tqn_xmpp::WText* outId) override { return SessionsIq("saved", &list, outId); }
  int32_t SearchPublicRooms(const tqn_xmpp::WText& key, int32_t pageSize, const tqn_xmpp::WText& token, tqn_xmpp::WText* outId) override;
  int32_t Reserved35() override { return tqn_xmpp::kXmppFailed; }
  int32_t FetchBlockedUsers(tqn_xmpp::WText* outId) override;
  int32_t BlockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t UnblockUsers(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t SetSignature(const tqn_xmpp::WText& signature, int32_t word, tqn_xmpp::WText* outId) override;
  int32_t PSBatchStore(tqn_xmpp::BatchPSStoreRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSStore(tqn_xmpp::PSStoreRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSBatchFetch(tqn_xmpp::BatchPSFetchRequest* req, tqn_xmpp::WText* outId) override;
  int32_t PSFetch(tqn_xmpp::PSFetchRequest* req, tqn_xmpp::WText* outId) override;
  int32_t RenewXMSSecret(const tqn_xmpp::NText& /*text*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t AckMessage(const tqn_xmpp::WText& session, const tqn_xmpp::WText& serverTime, int32_t zero) override;
  int32_t SyncBuddyGroupVersions(const std::vector<tqn_xmpp::BuddyGroupVersion>& list, int32_t value, tqn_xmpp::WText* outId) override;
  int32_t ContinueBuddyGroupSync(const tqn_xmpp::WText& session, tqn_xmpp::WText* outId) override;
  int32_t FetchBuddyGroupVersions(tqn_xmpp::WText* outId) override;
  int32_t FetchBuddyGroups(int32_t flag, const std::vector<tqn_xmpp::WText>& ids, tqn_xmpp::WText* outId) override;
  int32_t FetchOnlineBuddies(tqn_xmpp::WText* outId) override;
  int32_t SetReadPosition(const tqn_xmpp::WText& session, const std::vector<int64_t>& times, tqn_xmpp::WText* outId) override;
  int32_t ResetUnread(const tqn_xmpp::WText& session, const std::vector<tqn_xmpp::WText>& items, int32_t prevCount, tqn_xmpp::WText* outId) override;
  int32_t RequestTempPresence(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t RequestTempPresenceV2(const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId) override;
  int32_t Reserved55() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved56() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved57() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved58() override { return tqn_xmpp::kXmppFailed; }
  int32_t QueryAvailableAlerts(tqn_xmpp::WText* /*outId*/) override { return tqn_xmpp::kXmppFailed; }
  int32_t AddAvailableAlert(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& expiry, tqn_xmpp::WText* outId) override;
  int32_t RemoveAvailableAlert(const tqn_xmpp::WText& jid, tqn_xmpp::WText* outId) override;
  int32_t Reserved62() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved63() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved64() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved65() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved66() override { return tqn_xmpp::kXmppFailed; }
  int32_t ClearDeviceToken(const tqn_xmpp::WText& deviceId, const tqn_xmpp::WText& text) override;
  int32_t GetMyDevices(int32_t value) override;
  int32_t SignDeviceOut(tqn_xmpp::WText* outId, const tqn_xmpp::WText& deviceId, const tqn_xmpp::WText& resource) override;
  int32_t Reserved70() override { return tqn_xmpp::kXmppFailed; }
  int32_t PassValue(const tqn_xmpp::NText& stanza) override { return ProcessStanza(stanza); }
  int32_t ProcessStanza(const tqn_xmpp::NText& stanza) override;
  tqn_xmpp::NText DecorateHistory(const tqn_xmpp::NText& stanza, const tqn_xmpp::NText& isLast, const tqn_xmpp::NText& value, const tqn_xmpp::NText& type, const tqn_xmpp::NText& id) override;
  int32_t SetAppActive(int32_t active) override;
  int32_t FetchMessageEraseTime() override;
  tqn_xmpp::IXmppPersonalGroupMgr* GetPersonalGroupMgr() override;
  int32_t SetPersonalGroupMgrSink(tqn_xmpp::IXmppPersonalGroupMgrSink* sink) override {
    personalGroupMgrSink_ = sink;
    return tqn_xmpp::kXmppOk;
  }
  tqn_xmpp::ITQNGroupChatAdmin* GetGroupChatAdmin() override;
  int32_t SetConnectOption(int32_t option) override {
    connectOption_ = option;
    return tqn_xmpp::kXmppOk;
  }

  // The time limit of connect, TLS set-up and sign-on (a setting; 30 s by default).
  void SetConnectLimitMs(uint32_t ms) { connectLimitMs_ = ms; }
  // A test switch, off by default: answers to read-position and unread-reset requests reach no
  // sink (the caller sees its request unacknowledged).
  void SetWithholdReadAcks(bool on) { withholdReadAcks_.store(on); }

  // ---- the roads over the connection (client_roads.cc)

  // The XMPP thread: a stanza of the signed-on connection of generation gen.
  void OnStanza(uint64_t gen, _xmpp_conn_t* conn, _xmpp_stanza_t* stanza);
  // Queues raw XML for the server; kXmppOk when queued, kXmppFailed without a signed-on
  // connection.
  int32_t SendRaw(std::string xml);
  // Queues an IQ whose answer (result or error, the XMPP thread) goes to onAnswer.
  int32_t SendIq(const std::string& id, std::string xml,
                 std::function<void(_xmpp_stanza_t* answer)> onAnswer);
  // The same for a request to another entity (a room): its answer is taken from that bare JID.
  int32_t SendIqTo(const std::string& peer, const std::string& id, std::string xml,
                   std::function<void(_xmpp_stanza_t* answer)> onAnswer);
  // A fresh request or message id.
  std::string NewId();
  // Runs fn in the next Tick when the connection of generation gen is still the live one.
  bool ProcessHistoryElement(uint64_t gen, _xmpp_stanza_t* st);
  void PostRecord(uint64_t gen, std::string xml, const char* what,
                  std::function<void(tqn_xmpp::XmppMessageData&)> complete);
  void PostLive(uint64_t gen, std::function<void()> fn);
  uint64_t generation() const { return generation_; }
  const std::string& myBareJid() const { return myBare_; }
  const std::string& myCapability() const { return myCapability_; }
  tqn_xmpp::ITQNXmppClientSink* clientSink() const { return clientSink_; }
  tqn_xmpp::ITQNXmppIMMgrSink* imSink() const { return iMMgrSink_; }
  tqn_xmpp::ITQNXmppBuddyListMgrSink* buddySink() const { return buddyListMgrSink_; }
  tqn_xmpp::IXmppPersonalGroupMgrSink* personalGroupSink() const { return personalGroupMgrSink_; }
  tqn_xmpp::ITQNGroupChatMgrSink* groupSink() const { return groupChatMgrSink_; }
  // The group-chat service's domain ("conference." and my domain).
  std::string mucDomain() const { return "conference." + myDomain_; }
  // My nick in every room: my bare JID.
  const std::string& myNick() const { return myBare_; }
  std::string myFullJid() const { return myBare_ + "/" + myResource_; }

  // The roster as the last answer and pushes left it (caller's thread).
  struct Roster {
    bool ready = false;
    std::vector<tqn_xmpp::XmppBuddy> buddies;
  };
  Roster& roster() { return roster_; }
  // The XMPP thread, once the session is signed on.
  void OnSignedOn(uint64_t gen);
  const std::string& myDomain() const { return myDomain_; }

 private:
  void EndConnection();
  void OnMessage(uint64_t gen, _xmpp_stanza_t* stanza, bool carbon, bool sent);
  void OnPresence(uint64_t gen, _xmpp_stanza_t* stanza);
  void OnRosterPush(uint64_t gen, _xmpp_conn_t* conn, _xmpp_stanza_t* stanza);
  void OnBlockPush(uint64_t gen, _xmpp_conn_t* conn, _xmpp_stanza_t* stanza);
  int32_t SendBlockSet(const char* op, const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId);
  // True when the message was a read-position or unread-reset push (taken or dropped).
  bool OnReadPush(uint64_t gen, _xmpp_stanza_t* stanza);
  int32_t SendReadIq(const std::string& body, tqn_xmpp::WText* outId);
  // Asks the server for my read positions once signed on; the answer goes to IM sink place 8.
  void AskReadPositions(uint64_t gen);
  // Group chat (group_chat.cc): room presences keep who is who; true when the stanza was
  // taken or dropped there.
  bool OnRoomPresence(uint64_t gen, _xmpp_stanza_t* stanza);
  bool OnRoomMessage(uint64_t gen, _xmpp_stanza_t* stanza);
  // Saved ("saved") and last-opened ("opened") sessions: a fetch without a list, a store with.
  int32_t SessionsIq(const char* kind, const std::vector<tqn_xmpp::WText>* list, tqn_xmpp::WText* outId);
  int32_t SendTempPresence(int32_t version, const std::vector<tqn_xmpp::WText>& jids, tqn_xmpp::WText* outId);
  // Availability alerts: "add" with an expiry, "remove" without.
  int32_t SendAlert(const char* action, const std::string& jid, const std::string& expiry, tqn_xmpp::WText* outId);
  // True when the message was an availability-alert push (taken or dropped).
  bool OnAlertPush(uint64_t gen, _xmpp_stanza_t* stanza);
  // True when the message was a personal-group push (taken or dropped).
  bool OnPersonalGroupPush(uint64_t gen, _xmpp_stanza_t* stanza);
  // True when the message was a private-storage push (taken or dropped).
  bool OnStoragePush(uint64_t gen, _xmpp_stanza_t* stanza);
  // True when the message was a buddy-group push (taken or dropped).
  bool OnBuddyGroupPush(uint64_t gen, _xmpp_stanza_t* stanza);
  // True when the message was a vCard-change push (taken or dropped).
  bool OnVCardPush(uint64_t gen, _xmpp_stanza_t* stanza);
  // A buddy-group page request (fetch, sync or page); its answer reaches buddy-list sink slot 19.
  int32_t SendBuddyGroupPage(const std::string& body, tqn_xmpp::WText* outId);
 public:
  // Asks for a vCard (mine of my account); the answer reaches client sink slot 7.
  int32_t RequestVCard(const std::string& bareJid);
 private:
  int32_t SendPsIqs(std::vector<std::string> iqs, std::vector<std::string> ids, bool fetch,
                    tqn_xmpp::WText* outId);

  std::mutex mu_;
  std::unique_ptr<Connection> conn_;
  std::atomic<int32_t> state_{0};
  uint64_t generation_ = 0;  // events of an ended connection are dropped (caller's thread)
  std::atomic<uint64_t> liveGeneration_{0};
  int32_t connectOption_ = 0;
  uint32_t connectLimitMs_ = 30000;
  std::atomic<bool> withholdReadAcks_{false};
  std::unique_ptr<IMMgr> im_;
  std::unique_ptr<BuddyListMgr> buddies_;
  std::unique_ptr<PresenceMgr> presence_;
  Roster roster_;
  std::string myBare_, myDomain_, myResource_;
  std::string myCapability_;
  // The full JID the server bound to the signed-on session, empty otherwise (caller's thread:
  // set with the sign-on's event in Tick, cleared with the connection's end).
  std::string boundJid_;
  std::atomic<uint64_t> nextId_{0};
  // The client's random tag (16 hex digits) that ends each id NewId makes.
  std::string idTag_;
  // Requests waiting for their answer: touched only on the XMPP thread (and by Connect while no
  // connection thread runs).
  std::map<std::string, std::function<void(_xmpp_stanza_t*)>> pendingIq_;
  // The bare JID a request to another entity went to, by request id (the XMPP thread).
  std::map<std::string, std::string> pendingPeer_;
  // Rooms I am in: occupant nick -> real full JID, from the room's presences (the XMPP thread).
  std::map<std::string, std::map<std::string, std::string>> occupants_;
  // Made at the first GetGroupChatMgr; deleted through its own class (group_chat.cc).
  std::unique_ptr<tqn_xmpp::ITQNGroupChatMgr, void (*)(tqn_xmpp::ITQNGroupChatMgr*)> groupChat_{nullptr, nullptr};
  std::unique_ptr<tqn_xmpp::ITQNGroupChatAdmin, void (*)(tqn_xmpp::ITQNGroupChatAdmin*)> groupAdmin_{nullptr, nullptr};
  // Events of stanzas that came before the sign-on answer (stored messages after my presence):
  // held until OnSignOn is queued. The XMPP thread only.
  bool signedOnSeen_ = false;
  std::vector<std::function<void()>> early_;
  std::deque<std::function<void()>> events_;
  tqn_xmpp::ITQNXmppClientSink* clientSink_ = nullptr;
  tqn_xmpp::ITQNXmppBuddyListMgrSink* buddyListMgrSink_ = nullptr;
  tqn_xmpp::ITQNXmppPresenceMgrSink* presenceMgrSink_ = nullptr;
  tqn_xmpp::ITQNXmppIMMgrSink* iMMgrSink_ = nullptr;
  tqn_xmpp::ITQNGroupChatMgrSink* groupChatMgrSink_ = nullptr;
  tqn_xmpp::IXmppPersonalGroupMgrSink* personalGroupMgrSink_ = nullptr;
};

// The IM manager: sending and typing state through the client's connection.
class IMMgr final : public tqn_xmpp::ITQNXmppIMMgr {
 public:
  explicit IMMgr(XmppClient* client) : c_(client) {}
  int32_t Reserved0() override { return tqn_xmpp::kXmppFailed; }
  int32_t Send(tqn_xmpp::XmppMessageData* msg) override;
  int32_t Reserved2() override { return tqn_xmpp::kXmppFailed; }
  int32_t Resend(tqn_xmpp::XmppMessageData* msg) override;
  int32_t Reserved4() override { return tqn_xmpp::kXmppFailed; }
  int32_t SendEdit(tqn_xmpp::XmppMessageData* msg) override;
  int32_t SendInputState(const tqn_xmpp::WText& session, int32_t state) override;

 private:
  int32_t SendRecord(tqn_xmpp::XmppMessageData* msg, bool keepId);
  XmppClient* c_;
};

// The buddy-list manager: roster and subscriptions (RFC 6121); request texts carry the
// caller's JSON unchanged as the presence status.
class BuddyListMgr final : public tqn_xmpp::ITQNXmppBuddyListMgr {
 public:
  explicit BuddyListMgr(XmppClient* client) : c_(client) {}
  int32_t GetRoster(std::vector<tqn_xmpp::WText>* groups, std::vector<tqn_xmpp::XmppBuddy>* buddies,
                    tqn_xmpp::WText* text) override;
  int32_t Reserved1() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved2() override { return tqn_xmpp::kXmppFailed; }
  int32_t Reserved3() override { return tqn_xmpp::kXmppFailed; }
  int32_t Subscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json, tqn_xmpp::WText* outId) override;
  int32_t RemoveRosterItem(const tqn_xmpp::WText& jid, int32_t flag, tqn_xmpp::WText* outId) override;
  int32_t AnswerSubscription(const tqn_xmpp::WText& jid, int32_t accept, const tqn_xmpp::WText& json) override;
  int32_t AllocToGroups(const tqn_xmpp::WText& jid, const std::set<tqn_xmpp::WText>& groups,
                        const tqn_xmpp::WText& text) override;
  int32_t Unsubscribe(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t RemoveBuddy(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t UpdateItem(const tqn_xmpp::RosterItemRequest& item, tqn_xmpp::WText* outId) override;

 private:
  int32_t RosterSet(const std::string& itemXml, tqn_xmpp::WText* outId);
  XmppClient* c_;
};

class PresenceMgr final : public tqn_xmpp::ITQNXmppPresenceMgr {
 public:
  explicit PresenceMgr(XmppClient* client) : c_(client) {}
  int32_t SetMyPresence(const tqn_xmpp::PresenceRecord& presence) override;
  int32_t RequestProfile(const tqn_xmpp::WText& jid) override;

 private:
  XmppClient* c_;
};

// The presence stanza of a presence record: 0 and 1 available, 2 away, 3 busy, 4 extended away,
// anything else (5: offline) unavailable.
// My presence; an available one carries the capability text when there is one.
std::string PresenceStanza(const tqn_xmpp::PresenceRecord& p, const std::string& capability);
// The presence a buddy's unavailable presence is reported with.
inline constexpr int32_t kUnavailablePresence = -1;

}  // namespace outside::xenlink
