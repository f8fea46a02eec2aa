// The chat client of a user signed in with a social account (login type 0 or 2): one XMPP
// client of its own, independent of the messenger's, whose roster, presence, subscription and
// message events keep the data helper's model current and reach the user interface's codes.
// Lost connections are retried through the reconnect policy; buddy pictures are refreshed
// through the avatar cache. UI thread only: the client calls the sinks inside its Tick.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/xmpp/IMReconnectPolicy.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"
#include "outside/xenlink/xmpp_client.h"

class ITQNBuddyItem;
class CTQNBuddyItem;
class ITQNIMSession;
class ITQNIMMessage;
class IKVIMSubscription;

// The user interface's chat API (the application's place 47).
class ITQNIMHelper {
 public:
  virtual int32_t IsIMHelperAvailable() = 0;                                         // 0
  virtual int32_t SendIMMessage(const Jvt::CStringW& to, const Jvt::CStringW& text,
                                int32_t storeCopy) = 0;                              // 1
  virtual int32_t SendIMMessageToBuddy(ITQNBuddyItem* buddy, const Jvt::CStringW& text,
                                       int32_t storeCopy) = 0;                       // 2
  virtual int32_t ReservedOperation3() = 0;                                          // 3
  virtual int32_t SetMyPresence(int32_t presence) = 0;                               // 4
  virtual int32_t GetSignOnState() = 0;                                              // 5
  virtual ITQNIMSession* GetIMSession(const Jvt::CStringW& jid) = 0;                 // 6
  virtual Jvt::CStringW GetMyJid() = 0;                                              // 7
  virtual ITQNIMMessage* CreateIMMessage(const Jvt::CStringW& jid) = 0;              // 8
  virtual int32_t IsSigningOn() = 0;                                                 // 9
  virtual int32_t IsNetworkDisconnected() = 0;                                       // 10
  virtual int32_t SendInputState(const Jvt::CStringW& session, int32_t state) = 0;   // 11
  virtual int32_t IsRosterReady() = 0;                                               // 12
  virtual int32_t RequestSubscription(const Jvt::CStringW& jid) = 0;                 // 13
  virtual int32_t CancelSubscription(const Jvt::CStringW& jid) = 0;                  // 14
  virtual int32_t AnswerSubscription(const Jvt::CStringW& jid, int32_t accept) = 0;  // 15
  virtual int32_t RemoveBuddy(const Jvt::CStringW& jid) = 0;                         // 16
  virtual int32_t GetSubscriptionRequests(std::vector<IKVIMSubscription*>* out) = 0;  // 17
  virtual int32_t UpdateBuddy(const Jvt::CStringW& jid) = 0;                         // 18
  virtual int32_t ReservedOperation19() = 0;                                         // 19
  virtual int32_t ReservedOperation20() = 0;                                         // 20

 protected:
  ~ITQNIMHelper() = default;
};

// Under the Google login: the client's presence on the helper's scale (0 best .. 5 offline).
int32_t NormaliseGooglePresence(int32_t presence);
// The client library's presence (0 unavailable, 1 available, 2 away, 3 busy, 4 extended away)
// on the helper's scale.
int32_t SocialPresenceOfClient(int32_t clientPresence);

class CTQNPTXmppMgr : public ITQNIMHelper,
                      public tqn_xmpp::ITQNXmppClientSink,
                      public tqn_xmpp::ITQNXmppBuddyListMgrSink,
                      public tqn_xmpp::ITQNXmppPresenceMgrSink,
                      public tqn_xmpp::ITQNXmppIMMgrSink,
                      public Jvt::IKVIdleHandler {
 public:
  // With the library's client.
  CTQNPTXmppMgr();
  // With the given client (owned; null: none). The application's tests install their client.
  explicit CTQNPTXmppMgr(tqn_xmpp::ITQNXmppClient* client);
  virtual ~CTQNPTXmppMgr();
  CTQNPTXmppMgr(const CTQNPTXmppMgr&) = delete;
  CTQNPTXmppMgr& operator=(const CTQNPTXmppMgr&) = delete;

  // ---- the application's operations
  // The reconnect policy of the chat connection (the application's place 139 asks it).
  virtual COrvaIMReconnectPolicy* GetReconnectPolicy() { return &m_reconnectPolicy; }
  // Closes the connection at shutdown and forgets the pending picture downloads.
  virtual void Stop();
  // A text to a social buddy that the chat keeps: SendIMAndStore's result as 1 or 0.
  virtual int32_t SendTextMessage(const Jvt::CStringW& jid, const Jvt::CStringW& text);
  // SendIMMessage (jid, text, flag).
  virtual int32_t Send(const Jvt::CStringW& jid, const Jvt::CStringW& text, int32_t flag);
  // Refreshes one buddy's picture (forced: re-applies the one it has first); now in seconds.
  virtual bool FetchBuddyAvatar(CTQNBuddyItem* item, bool force, int64_t now);
  // The round-robin picture check (at most once a minute unless forced); 0 without a helper.
  virtual int32_t CheckAvatarCache(bool force);
  // Sends the message and keeps an outgoing copy whatever the send answered; true when sent.
  bool SendIMAndStore(const Jvt::CStringW& to, const Jvt::CStringW& text);
  // Signs the client on for the account of the social login (type 0 or 2): its chat JID or
  // e-mail and its access token; false when something is missing or the client refused.
  virtual bool SignOnIM(int32_t loginType, const Jvt::CStringW& jid, const Jvt::CStringW& token);
  // Asks the user interface to reconnect (code 21).
  void ReconnectIM();
  // Where the client connects, and the CA file it checks the server with (empty: the system's).
  void SetServer(const Jvt::CStringW& server, int32_t port, const std::string& caFile);
  // A finished picture download of the web service: the JID it was for (removed), else empty.
  Jvt::CStringW TakeAvatarDownload(const Jvt::CStringW& requestId);

  // ---- ITQNIMHelper
  int32_t IsIMHelperAvailable() override { return 1; }
  int32_t SendIMMessage(const Jvt::CStringW& to, const Jvt::CStringW& text,
                        int32_t storeCopy) override;
  int32_t SendIMMessageToBuddy(ITQNBuddyItem* buddy, const Jvt::CStringW& text,
                               int32_t storeCopy) override;
  int32_t ReservedOperation3() override { return 0; }
  int32_t SetMyPresence(int32_t presence) override;
  int32_t GetSignOnState() override;
  ITQNIMSession* GetIMSession(const Jvt::CStringW& jid) override;
  Jvt::CStringW GetMyJid() override;
  ITQNIMMessage* CreateIMMessage(const Jvt::CStringW& jid) override;
  int32_t IsSigningOn() override { return m_signingOn; }
  int32_t IsNetworkDisconnected() override { return m_networkDisconnected; }
  int32_t SendInputState(const Jvt::CStringW& session, int32_t state) override;
  int32_t IsRosterReady() override { return m_rosterReady; }
  int32_t RequestSubscription(const Jvt::CStringW& jid) override;
  int32_t CancelSubscription(const Jvt::CStringW& jid) override;
  int32_t AnswerSubscription(const Jvt::CStringW& jid, int32_t accept) override;
  int32_t RemoveBuddy(const Jvt::CStringW& jid) override;
  int32_t GetSubscriptionRequests(std::vector<IKVIMSubscription*>* out) override;
  int32_t UpdateBuddy(const Jvt::CStringW& jid) override;
  int32_t ReservedOperation19() override { return 0; }
  int32_t ReservedOperation20() override { return 0; }

  // ---- the client's events by meaning (the sinks below call these)
  int32_t OnSignOn(int32_t result);
  int32_t OnSignOff(int32_t result);
  int32_t OnBuddyRemoved(const tqn_xmpp::WText& jid);
  int32_t OnFriendlyNameChanged(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& name) override;
  int32_t OnSubscriptionDeniedBy(const tqn_xmpp::WText& jid);
  int32_t OnBuddyAvatarReady(const tqn_xmpp::WText& jid, int32_t ignored,
                             const tqn_xmpp::WText& path, const tqn_xmpp::WText& extension,
                             const tqn_xmpp::WText& name) override;
  int32_t OnMyUserInfoReady(int32_t result, const tqn_xmpp::WText& path,
                            const tqn_xmpp::WText& name) override;

  // ---- client sink
  int32_t OnSignOn(Jvt::Time serverTime, uint32_t options, const tqn_xmpp::NText& xmsSecret,
                   const std::vector<tqn_xmpp::WText>& kickedResources) override;
  int32_t OnClientSlot1() override { return OnSignOff(0); }
  int32_t OnLocalStateChange(int32_t state) override;
  int32_t OnNetworkDisconnected(int32_t code, uint32_t flags) override;
  int32_t OnSSLVerifyCertFail(const tqn_xmpp::NText&) override { return 0; }
  int32_t OnClientValues5(int32_t a, int32_t b) override;
  int32_t OnClientValues6(int32_t a, int32_t b, int32_t c, int32_t d,
                          const tqn_xmpp::WText& e) override;
  int32_t OnVCardChanged(const tqn_xmpp::WText&, const tqn_xmpp::NText&) override { return 0; }
  int32_t NotifyFetchBlackListSuccess(const std::vector<tqn_xmpp::WText>&) override { return 0; }
  int32_t NotifyFetchBlockAllSuccess(int32_t) override { return 0; }
  int32_t NotifyBlackListOPResponse(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t NotifyFetchSavedSessionSuccess(const std::vector<tqn_xmpp::WText>&) override { return 0; }
  int32_t NotifyFetchLastOpenedSessionSuccess(const std::vector<tqn_xmpp::WText>&) override {
    return 0;
  }
  int32_t OnSetSignature(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnMarkMessage(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnMarkMessagePush(const tqn_xmpp::NText&) override { return 0; }
  int32_t OnFetchHistoryMessage(const tqn_xmpp::WText&, int32_t, const tqn_xmpp::NText&) override {
    return 0;
  }
  int32_t OnLastHistoryMessageReceived(const tqn_xmpp::WText&) override { return 0; }
  int32_t OnFetchBlockedUsers(const tqn_xmpp::WText&, int32_t,
                              const std::vector<tqn_xmpp::WText>&) override {
    return 0;
  }
  int32_t OnDoBlockUsers(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnBlockUserServerPush(const std::vector<tqn_xmpp::WText>&, int32_t) override { return 0; }
  int32_t OnReadCountAck(const tqn_xmpp::ReadCountAck&) override { return 0; }
  int32_t OnRenewXMSSecret(const tqn_xmpp::NText&, int64_t) override { return 0; }
  int32_t OnPrivateStoreFetchResponse(const tqn_xmpp::WText&, const tqn_xmpp::NText&) override {
    return 0;
  }
  int32_t OnPrivateStoreResult(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnPrivateStorePush(const tqn_xmpp::PrivateStorePush&) override { return 0; }
  int32_t OnHistoryEraseTime(const tqn_xmpp::WText&, int32_t, const tqn_xmpp::NText&) override {
    return 0;
  }
  int32_t OnQueryAvailableAlertResult(const tqn_xmpp::WText&, int32_t, int32_t) override {
    return 0;
  }
  int32_t OnAvailableAlertAdded(const tqn_xmpp::WText&, const tqn_xmpp::AvailableAlert&,
                                int32_t) override {
    return 0;
  }
  int32_t OnAvailableAlertRemoved(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t) override {
    return 0;
  }
  int32_t NotifyMyVcardUpdated() override { return 0; }
  int32_t OnClusterSwitched(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnClientSlot32() override { return 0; }
  int32_t OnClientSlot33() override { return 0; }
  int32_t OnClientSlot34() override { return 0; }
  int32_t OnClientSlot35() override { return 0; }

  // ---- buddy-list sink
  int32_t OnRosterReady() override;
  int32_t OnBuddySlot1() override;  // a group added: logged
  int32_t OnBuddySlot2() override;  // a group removed: logged
  int32_t OnBuddySlot3() override;  // a group removed: logged
  int32_t OnBuddySlot4() override;  // a screen name mapped: logged
  int32_t OnBuddyAdded(const tqn_xmpp::XmppBuddy& buddy) override;
  int32_t OnBuddySlot6() override { return 0; }
  int32_t OnSubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnUnsubscriptionRequest(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnSubscriptionAccepted(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnUnsubscribed(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnSubscriptionNotice(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t) override {
    return 2;
  }
  int32_t OnSubscriptionDenied(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json,
                               int64_t zero, const tqn_xmpp::WText& text) override;
  int32_t OnBuddySlot14(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& json) override;
  int32_t OnBuddySlot15(const tqn_xmpp::WText&, const tqn_xmpp::WText&, int32_t) override {
    return 2;
  }
  int32_t OnBuddySlot16(const tqn_xmpp::WText&) override { return 0; }
  int32_t OnBuddyUpdated(const tqn_xmpp::XmppBuddy& buddy) override;
  int32_t OnBuddyGroupList(const std::vector<tqn_xmpp::BuddyGroupVersion>&) override { return 0; }
  int32_t OnOrvaBuddyGroups(const std::vector<tqn_xmpp::XmppBuddyGroup>&, int32_t,
                            const tqn_xmpp::WText&, int32_t) override {
    return 0;
  }
  int32_t OnOrvaBuddyGroupUpdated(int32_t, const tqn_xmpp::WText&,
                                  const std::vector<tqn_xmpp::XmppBuddyGroupMember>&,
                                  const tqn_xmpp::WText&, int32_t) override {
    return 0;
  }
  int32_t OnFriendRemoved(const tqn_xmpp::WText& jid, int32_t) override { return OnBuddyRemoved(jid); }
  int32_t OnMobileBuddyUnregister(const tqn_xmpp::WText&, const tqn_xmpp::WText&) override {
    return 0;
  }
  int32_t OnUnregDeviceRes(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnGetDevicesDone(int32_t, int32_t, const std::vector<tqn_xmpp::XmppDevice>&) override {
    return 0;
  }
  int32_t OnKickoffDeviceDone(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnBuddySlot26() override { return 0; }
  int32_t NotifyBuddyVcardUpdated(const tqn_xmpp::WText&) override { return 0; }

  // ---- presence sink
  int32_t OnPresenceChange(const tqn_xmpp::WText& jid, const tqn_xmpp::WText& resource,
                           int32_t presence, const tqn_xmpp::XmppPresenceItem& item) override;
  int32_t OnPresenceSlot1() override { return 0; }
  int32_t OnPresenceSlot2() override { return 0; }
  int32_t OnOrvaOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>&) override { return 2; }
  int32_t OnTempPresenceResult(const tqn_xmpp::WText&, int32_t) override { return 0; }
  int32_t OnGetContactsPresence(const tqn_xmpp::WText&,
                                const std::vector<tqn_xmpp::XmppPresenceItem>&) override {
    return 0;
  }
  int32_t On_TPV2_GetContactsPresenceV2(const tqn_xmpp::WText&,
                                        const std::vector<tqn_xmpp::XmppPresenceItem>&) override {
    return 0;
  }
  int32_t OnTempPresenceV2Result(const tqn_xmpp::WText&, int32_t, int32_t) override { return 0; }

  // ---- IM sink
  int32_t OnIMReceived(const tqn_xmpp::XmppMessageData& msg) override;
  int32_t OnBPIMAbandoned(const tqn_xmpp::XmppMessageData&) override { return 0; }
  int32_t OnIMAbandoned(const tqn_xmpp::XmppMessageData&) override { return 0; }
  int32_t OnIMSlot3() override { return 0; }
  int32_t OnInputStateChange(const tqn_xmpp::WText& session, const tqn_xmpp::IMManagerNotice_s* state) override;
  int32_t OnIMSlot5() override { return 0; }
  int32_t OnIMSlot6() override { return 0; }
  int32_t OnMessageSent(const tqn_xmpp::WText&, const tqn_xmpp::WText&, const tqn_xmpp::WText&,
                        int32_t) override {
    return 0;
  }
  int32_t OnInitSessionAckTimes(const tqn_xmpp::NText&) override { return 0; }
  int32_t OnIMValue9(const tqn_xmpp::NText&) override { return 0; }
  int32_t OnRoomListVersionPush(const tqn_xmpp::WText&) override { return 0; }
  int32_t OnFetchGroupListVersion(const tqn_xmpp::WText&, const tqn_xmpp::WText&) override {
    return 0;
  }
  int32_t OnReadPosition(const tqn_xmpp::WText&, int64_t) override { return 0; }
  int32_t OnSessionResetUnreadCount(const tqn_xmpp::WText&) override { return 0; }

  // ---- Jvt::IKVIdleHandler
  int OnIdle() override;

  tqn_xmpp::ITQNXmppClient* GetClient() const { return m_client; }
  const std::map<Jvt::CStringW, Jvt::CStringW>& PendingAvatarDownloads() const {
    return m_avatarDownloads;
  }
  int32_t AvatarCursor() const { return m_avatarCursor; }

 private:
  void AttachSinks();

  tqn_xmpp::ITQNXmppClient* m_client = nullptr;
  std::map<Jvt::CStringW, Jvt::CStringW> m_avatarDownloads;  // request id -> JID
  int64_t m_lastAvatarCheck = 0;
  int32_t m_signingOn = 0;
  int32_t m_networkDisconnected = 0;
  int32_t m_rosterReady = 0;
  int64_t m_reserved64 = 0;
  int32_t m_reserved[6] = {0, 0, 0, 0, 0, 0};
  int32_t m_avatarCursor = -1;
  COrvaIMReconnectPolicy m_reconnectPolicy;
  int32_t m_serverPort = 5222;
  int32_t m_settings[4] = {1, 0, 0, 0};
  Jvt::CStringW m_server;
  std::string m_caFile;
  Jvt::CStringW m_signOnJid;  // the JID of the last sign-on
};
