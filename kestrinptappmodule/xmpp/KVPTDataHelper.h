// The application's model of the social chat: the roster as the social XMPP client delivers
// it, the buddy items the user interface lists, the chat sessions and contact requests, and a
// front to the login rules (restricted e-mail domains, feature-control switches) and to user
// settings of the policy store. One instance, made by the application and rebuilt by it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

class ITQNBuddyItem;
class CTQNBuddyItem;
class CTQNIMMessage;
class CTQNIMSession;
class CKVIMSubscription;
class IKVIMSubscription;
namespace tqn_xmpp {
struct XmppBuddy;
struct XmppMessageData;
}  // namespace tqn_xmpp

// A presence as the helper applies it: 0 best .. 5 offline, the resource's client kind.
struct SocialPresence {
  int32_t presence = 5;
  int32_t capability = 0;
  int32_t reserved = -1;
};

// A roster entry of the social client (a copy: the client's records live for one call only).
struct SocialRosterBuddy {
  Jvt::CStringW jid;
  Jvt::CStringW name;
  Jvt::CStringW friendlyName;
  int32_t subscription = 0;  // 0 none, 1 and 9 requested, above 3 subscribed
  std::map<Jvt::CStringW, int32_t> resources;  // resource -> presence

  static SocialRosterBuddy FromXmpp(const tqn_xmpp::XmppBuddy& buddy);
  // The resource's presence; true when the resource is new. An empty resource (the bare JID's
  // presence) is neither recorded nor new.
  bool SetResourcePresence(const Jvt::CStringW& resource, int32_t presence);
  // The lowest presence over the resources, 5 without any.
  int32_t BestPresence() const;
};

// The buddy list as the user interface reads it.
class ITQNPTBuddyHelper {
 public:
  virtual int32_t GetBuddyCount() = 0;                                              // 0
  virtual ITQNBuddyItem* GetBuddyAt(int32_t index) = 0;                             // 1
  virtual int32_t GetBuddyIndex(ITQNBuddyItem* item) = 0;                           // 2
  virtual ITQNBuddyItem* GetBuddyByJid(const Jvt::CStringW& jid,
                                       const Jvt::CStringW& resource) = 0;          // 3
  virtual int32_t SearchBuddies(const Jvt::CStringW& text,
                                std::vector<ITQNBuddyItem*>* out) = 0;              // 4
  virtual ITQNBuddyItem* GetMyself() = 0;                                           // 5
  virtual int32_t GetTotalUnreadCount() = 0;                                        // 6

 protected:
  ~ITQNPTBuddyHelper() = default;
};

// User settings of the policy store as the user interface reads and writes them; GetSettingN
// answers slot N's policy value (0 when unset), SetSettingN stores the user's value.
class IKVPTSettingHelper {
 public:
  virtual int32_t GetSetting0() = 0;              // 0
  virtual int32_t GetSetting1() = 0;              // 1
  virtual int32_t GetSetting2() = 0;              // 2
  virtual int32_t GetSetting3() = 0;              // 3
  virtual int32_t GetSetting4() = 0;              // 4
  virtual int32_t GetSetting5() = 0;              // 5
  virtual int32_t GetSetting6() = 0;              // 6
  virtual int32_t GetSetting7() = 0;              // 7
  virtual int32_t GetSetting8() = 0;              // 8
  virtual int32_t GetSetting9() = 0;              // 9
  virtual bool SetSetting10(bool value) = 0;      // 10
  virtual int32_t GetSetting11() = 0;             // 11
  virtual bool SetSetting12(bool value) = 0;      // 12
  virtual int32_t GetSetting13() = 0;             // 13
  virtual bool SetSetting14(bool value) = 0;      // 14
  virtual int32_t GetSetting15() = 0;             // 15
  virtual bool SetSetting16(bool value) = 0;      // 16
  virtual int32_t GetSetting17() = 0;             // 17
  // 18: the stored setting says "confirm video privacy"; this answers its negation.
  virtual int32_t NeverConfirmVideoPrivacyWhenJoinMeeting(bool* isMandatory) = 0;
  virtual bool SetNeverConfirmVideoPrivacyWhenJoinMeeting(bool neverConfirm) = 0;  // 19
  virtual bool SetSetting20(bool value) = 0;      // 20
  virtual int32_t GetSetting21() = 0;             // 21
  virtual int32_t GetSetting22() = 0;             // 22
  virtual int32_t GetSetting23() = 0;             // 23
  virtual int32_t GetSetting24() = 0;             // 24
  virtual int32_t GetSetting25() = 0;             // 25
  virtual int32_t GetSetting26() = 0;             // 26
  virtual int32_t GetSetting27() = 0;             // 27: a number, 15 when unset
  virtual Jvt::CStringW GetRestrictedDomainText() = 0;  // 28

 protected:
  ~IKVPTSettingHelper() = default;
};

class CKVPTDataHelper : public ITQNPTBuddyHelper,
                        public IKVPTSettingHelper,
                        public Jvt::IKVIdleHandler {
 public:
  CKVPTDataHelper();
  virtual ~CKVPTDataHelper();
  CKVPTDataHelper(const CKVPTDataHelper&) = delete;
  CKVPTDataHelper& operator=(const CKVPTDataHelper&) = delete;

  // ---- ITQNPTBuddyHelper
  int32_t GetBuddyCount() override;
  ITQNBuddyItem* GetBuddyAt(int32_t index) override;
  int32_t GetBuddyIndex(ITQNBuddyItem* item) override;
  ITQNBuddyItem* GetBuddyByJid(const Jvt::CStringW& jid, const Jvt::CStringW& resource) override;
  int32_t SearchBuddies(const Jvt::CStringW& text, std::vector<ITQNBuddyItem*>* out) override;
  ITQNBuddyItem* GetMyself() override;
  int32_t GetTotalUnreadCount() override;

  // ---- IKVPTSettingHelper
  int32_t GetSetting0() override { return -1; }
  int32_t GetSetting1() override;
  int32_t GetSetting2() override;
  int32_t GetSetting3() override;
  int32_t GetSetting4() override;
  int32_t GetSetting5() override;
  int32_t GetSetting6() override;
  int32_t GetSetting7() override;
  int32_t GetSetting8() override;
  int32_t GetSetting9() override;
  bool SetSetting10(bool value) override;
  int32_t GetSetting11() override;
  bool SetSetting12(bool value) override;
  int32_t GetSetting13() override;
  bool SetSetting14(bool value) override;
  int32_t GetSetting15() override;
  bool SetSetting16(bool value) override;
  int32_t GetSetting17() override;
  int32_t NeverConfirmVideoPrivacyWhenJoinMeeting(bool* isMandatory) override;
  bool SetNeverConfirmVideoPrivacyWhenJoinMeeting(bool neverConfirm) override;
  bool SetSetting20(bool value) override;
  int32_t GetSetting21() override;
  int32_t GetSetting22() override { return 1; }
  int32_t GetSetting23() override { return 1; }
  int32_t GetSetting24() override;
  int32_t GetSetting25() override;
  int32_t GetSetting26() override;
  int32_t GetSetting27() override;
  Jvt::CStringW GetRestrictedDomainText() override { return m_restrictedLoginDomain; }

  // ---- Jvt::IKVIdleHandler: nothing to do on idle.
  int OnIdle() override { return 0; }

  // ---- roster
  virtual void SetXmppBuddylist(const std::vector<tqn_xmpp::XmppBuddy>& list);
  // The items made for the new buddy.
  virtual std::vector<CTQNBuddyItem*> AddXmppBuddy(const tqn_xmpp::XmppBuddy& buddy);
  void CreateTQNBuddyItemFromXmppBuddy(SocialRosterBuddy* buddy, std::vector<CTQNBuddyItem*>* out);
  void CreateTQNBuddyItemlist();
  // Counts a re-sort request of the buddy list; the list keeps its order.
  virtual void SortTQNBuddyItemList();
  SocialRosterBuddy* FindRosterBuddy(const Jvt::CStringW& jid);
  // Forgets a roster entry (its items stay until RemoveBuddyItems).
  void RemoveXmppBuddy(const Jvt::CStringW& jid);
  void ClearBuddyItems(bool deleteOwnItem);
  void ClearSessions();
  void SetMyJid(const Jvt::CStringW& jid);
  void RemoveBuddyItems(const SocialRosterBuddy& buddy);
  void RemoveRequestedItems(const Jvt::CStringW& jid);
  void SetBuddyFriendlyName(const SocialRosterBuddy& buddy, const Jvt::CStringW& name);
  void SetBuddyAvatar(const SocialRosterBuddy& buddy, const Jvt::CStringW& path);
  // A changed roster entry from the client.
  void RefreshBuddy(const tqn_xmpp::XmppBuddy& buddy);
  void SetSubscriptionState(const Jvt::CStringW& jid, int32_t state);

  // ---- presence
  void QueuePresence(const Jvt::CStringW& jid, const Jvt::CStringW& resource,
                     const SocialPresence& record);
  void FlushPendingPresences();
  void ApplyPresence(SocialRosterBuddy* buddy, const Jvt::CStringW& resource, SocialPresence record);

  // ---- sessions and messages
  CTQNIMMessage* StoreIMMessage(const tqn_xmpp::XmppMessageData& record, int32_t notified,
                                bool outgoing);
  CTQNIMMessage* CreateIMMessage(const Jvt::CStringW& jid);
  CTQNIMSession* GetIMSession(const Jvt::CStringW& jid);

  // ---- contact requests
  CKVIMSubscription* AddSubscriptionRequest(const Jvt::CStringW& jid);
  CKVIMSubscription* FindSubscriptionRequest(const Jvt::CStringW& jid);
  void DropSubscriptionRequest(const Jvt::CStringW& jid);
  int32_t GetSubscriptionRequests(std::vector<IKVIMSubscription*>* out);

  // ---- the web login's listed contacts (a copy) and marking their items
  virtual void SetListedContacts(const std::vector<Jvt::CStringW>* contacts);
  virtual void MarkListedContacts();

  // ---- login rules
  virtual void QFCUpdated(const Jvt::CStringW& flags);
  virtual void SetRestrictedLoginDomain(const Jvt::CStringW& list);
  virtual bool CanLoginWith(const Jvt::CStringW& email);
  virtual int32_t IsGoogleLoginDisabled();
  virtual int32_t IsFacebookLoginDisabled();
  virtual bool CheckLoginTypeAllowed(const Jvt::CStringW& loginType, int32_t* error);

  // ---- my own item
  virtual Jvt::CStringW GetMyJID();
  virtual Jvt::CStringW GetMyDisplayName();
  virtual void SetMyAvatarPath(const Jvt::CStringW& path);
  virtual void SetMyScreenName(const Jvt::CStringW& name);

  const std::vector<std::unique_ptr<SocialRosterBuddy>>& RosterBuddies() const {
    return m_vecXmppBuddy;
  }
  const std::vector<CTQNIMSession*>& Sessions() const { return m_sessions; }

  std::vector<std::unique_ptr<SocialRosterBuddy>> m_vecXmppBuddy;
  std::vector<CTQNBuddyItem*> m_vecTQNBuddyItem;  // owned
  std::vector<CTQNIMSession*> m_sessions;         // owned
  std::vector<CKVIMSubscription*> m_subscriptions;  // owned
  CTQNBuddyItem* m_ownItem = nullptr;
  Jvt::CStringW m_myUserId;
  int32_t m_reserved = 0;
  int64_t m_firstSortRequest = 0;
  int32_t m_countSortRequests = 1;
  int32_t m_sortRequests = 0;
  int32_t m_avatarCounter = 0;  // presence-driven avatar fetches in the current minute
  std::vector<Jvt::CStringW> m_listedContacts;
  struct PendingPresence {
    Jvt::CStringW jid;
    Jvt::CStringW resource;
    SocialPresence record;
  };
  std::vector<PendingPresence> m_pendingPresences;
  int32_t m_googleLoginDisabled = 0;
  int32_t m_googleLoginDisabledSaved = 0;
  int32_t m_facebookLoginDisabled = 0;
  int32_t m_facebookLoginDisabledSaved = 0;
  Jvt::CStringW m_restrictedLoginDomain;
  std::set<Jvt::CStringW> m_allowedDomains;

 private:
  void ApplySocialPictureFields(CTQNBuddyItem* item);
  CTQNIMSession* FindOrCreateSession(const Jvt::CStringW& jid);
  bool IsListedJid(const Jvt::CStringW& jid) const;
};

// The JID without its resource ("user@host/res" gives "user@host").
Jvt::CStringW SocialBareJid(const Jvt::CStringW& jid);
// The social user id in a JID: the text between the first "-" and the first "@" (empty when
// either is missing).
Jvt::CStringW SocialUserIdFromJid(const Jvt::CStringW& jid);
// The social roster's subscription value of a client roster record.
int32_t SocialSubscriptionState(const Jvt::CStringW& subscription, const Jvt::CStringW& ask);
