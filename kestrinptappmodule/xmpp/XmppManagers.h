// The data helper, the social XMPP manager and the IM reconnect policy as the application object
// uses them, and the messenger's XMPP wrapper's name. The XMPP subsystem builds them; until then
// the manager factory gives recording doubles of the first three and no wrapper.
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

// The messenger's XMPP wrapper (mmessager/MMXmppWrapper.h), reached through the messenger.
namespace ns_orva_messager { class COrvaMMXmppWrapper; }
