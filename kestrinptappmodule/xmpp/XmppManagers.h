// The data helper, the social XMPP manager, the IM reconnect policy and the messenger's XMPP
// wrapper as the application object uses them. The XMPP subsystem builds them; until then the
// manager factory gives recording doubles.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

// A buddy of the social roster.
class ITQNBuddyItem {
 public:
  virtual Jvt::CStringW GetJID() = 0;
  // The name when set, else the JID.
  virtual Jvt::CStringW GetDisplayName() = 0;
  // The picture URL when set, else the local picture file when it exists, else empty.
  virtual Jvt::CStringW GetPicture() = 0;

 protected:
  ~ITQNBuddyItem() = default;
};

class CKVPTDataHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~CKVPTDataHelper() = default;
  // True when no restricted domain is configured; otherwise the e-mail's domain must be one.
  virtual bool CanLoginWith(const Jvt::CStringW& email) = 0;
  virtual Jvt::CStringW GetRestrictedDomainText() = 0;
  // Splits the text at "&", keeps entries longer than 2 characters, prefixes "@", lower-cases.
  virtual void SetRestrictedLoginDomain(const Jvt::CStringW& text) = 0;
  virtual int32_t IsGoogleLoginDisabled() = 0;
  virtual int32_t IsFacebookLoginDisabled() = 0;
  // Whether a web start is allowed for the login type; when not, the reason's error number.
  virtual bool CanDoWebStartForLoginType(const Jvt::CStringW& loginType, int32_t* error) = 0;
  virtual void QFCUpdated(const Jvt::CStringW& flags) = 0;
  // The social-roster buddy of a JID, or null.
  virtual ITQNBuddyItem* FindBuddy(const Jvt::CStringW& jid) = 0;
  // The user's own JID and display name (may be absent: empty).
  virtual Jvt::CStringW GetMyJID() = 0;
  virtual Jvt::CStringW GetMyDisplayName() = 0;
  virtual Jvt::CStringW GetOwnProfileEntryName() = 0;  // place 5, the entry's place 1
  virtual int32_t GetSecondInterfaceValue27() = 0;
  // The user's own profile: avatar path and screen name.
  virtual void SetMyAvatarPath(const Jvt::CStringW& path) = 0;
  virtual void SetMyScreenName(const Jvt::CStringW& name) = 0;
  // The setting helper's boolean setting 26 (false until the data helper answers it).
  virtual bool GetBoolSetting26() { return false; }
  // The contacts a sign-in answer lists (null: none); the helper marks their buddy items.
  virtual void SetLoginContacts(const std::vector<Jvt::CStringW>* contacts) { (void)contacts; }
};

class CTQNPTXmppMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNPTXmppMgr() = default;
  // The reconnect policy of the chat connection (null while there is none).
  virtual class COrvaIMReconnectPolicy* GetReconnectPolicy() { return nullptr; }
  // Stops the XMPP layer at shutdown.
  virtual void Stop() = 0;
  virtual int32_t SendTextMessage(const Jvt::CStringW& jid, const Jvt::CStringW& text) = 0;
  virtual int32_t Send(const Jvt::CStringW& jid, const Jvt::CStringW& text, int32_t flag) = 0;
};

class COrvaIMReconnectPolicy {
 public:
  virtual ~COrvaIMReconnectPolicy() = default;
  virtual int32_t CanDoAutoReconnect() = 0;
};

namespace tqn_xmpp { struct PersonalGroupInfo_s; class ITQNXmppClient; class ITQNGroupChatAdmin; }
namespace ns_orva_messager { struct BuddyGroupInfo_s; struct GroupData; struct GroupMemberInfo_s; }

// The messenger's XMPP wrapper, reached through the messenger.
class COrvaMMXmppWrapper {
 public:
  virtual ~COrvaMMXmppWrapper() = default;
  virtual void NotifyAppActive(int32_t value) = 0;
  // Whether the network is gone (state 0).
  virtual void NotifyNetworkDown(bool down) = 0;
  // Starts the re-login helper when the wrapper holds one.
  virtual void StartReloginHelper() = 0;
  virtual void RefreshPushRegistration() = 0;
  virtual void ReceivedMessageNotification() = 0;
  virtual int32_t IsXmppConnected() = 0;
  virtual void RenewXmsSecret() = 0;  // place 44

  // The personal-group service's six requests: 1 when the request went out, its id in outReqId.
  // Create may write the new group's id into the info. Delete refuses an empty group id; add,
  // remove and move refuse an empty buddy list. A wrapper without the service refuses them all.
  virtual int32_t CreatePersonalGroup(const Jvt::CStringW& owner, tqn_xmpp::PersonalGroupInfo_s& info,
                                      Jvt::CStringW& outReqId) { (void)owner; (void)info; (void)outReqId; return 0; }
  virtual int32_t DeletePersonalGroup(const Jvt::CStringW& groupId, Jvt::CStringW& outReqId) {
    (void)groupId; (void)outReqId; return 0;
  }
  virtual int32_t RenamePersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) {
    (void)info; (void)outReqId; return 0;
  }
  virtual int32_t AddBuddiesToPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) {
    (void)info; (void)outReqId; return 0;
  }
  virtual int32_t RemoveBuddiesFromPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info,
                                                 Jvt::CStringW& outReqId) { (void)info; (void)outReqId; return 0; }
  virtual int32_t MoveBuddiesOfPersonalGroup(const tqn_xmpp::PersonalGroupInfo_s& info, Jvt::CStringW& outReqId) {
    (void)info; (void)outReqId; return 0;
  }
  // The XMPP client's domain ("" before sign-on).
  virtual Jvt::CStringW GetXmppDomain() { return {}; }
  // Asks the contact service for one buddy group again (its version, server id and type text).
  virtual int32_t SyncBuddyGroupInfo(const ns_orva_messager::BuddyGroupInfo_s& info) { (void)info; return 0; }
  // My devices and signing one out: 1 when the request went out, its id in outReqId; both fail
  // while XMPP is not connected.
  virtual int32_t GetDevices(Jvt::CStringW& outReqId) { (void)outReqId; return 0; }
  virtual int32_t KickoffDevice(const Jvt::CStringW& resource, const Jvt::CStringW& deviceId,
                                Jvt::CStringW& outReqId) { (void)resource; (void)deviceId; (void)outReqId; return 0; }
  // Group chats: 1 when the request went out. MakeGroup sends under the caller's request id and
  // may write the new group's id; ListGroupUsers answers 1 at once, sending nothing, for an empty
  // group id; FetchGroupListVersion sends the stored version along and sends nothing while XMPP
  // is not good.
  virtual int32_t MakeGroup(const ns_orva_messager::GroupData& request, const Jvt::CStringW& myJid,
                            Jvt::CStringW& outGroupId, const Jvt::CStringW& requestId) {
    (void)request; (void)myJid; (void)outGroupId; (void)requestId; return 0;
  }
  virtual int32_t ListGroupUsers(const Jvt::CStringW& groupId, const Jvt::CStringW& version,
                                 const Jvt::CStringW& chunkOrFull, Jvt::CStringW& outReqId) {
    (void)groupId; (void)version; (void)chunkOrFull; (void)outReqId; return 0;
  }
  virtual int32_t InviteBuddies(const Jvt::CStringW& groupId,
                                const std::vector<ns_orva_messager::GroupMemberInfo_s>& members,
                                Jvt::CStringW& outReqId) {
    (void)groupId; (void)members; (void)outReqId; return 0;
  }
  virtual int32_t RequestGroupList() { return 0; }
  // The outside XMPP client (null without one) and its group-chat administration (rename,
  // options, destroy, admins, remove, quit); a wrapper that holds a client answers both.
  virtual tqn_xmpp::ITQNXmppClient* GetXmppClient() { return nullptr; }
  virtual tqn_xmpp::ITQNGroupChatAdmin* GetGroupChatAdmin() { return nullptr; }
  virtual int32_t FetchGroupListVersion(Jvt::CStringW& outReqId, const Jvt::CStringW& storedVersion) {
    (void)outReqId; (void)storedVersion; return 0;
  }
};
