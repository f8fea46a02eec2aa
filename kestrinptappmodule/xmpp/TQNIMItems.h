// The social chat's model items: a buddy, a chat message, a chat session and a contact request.
// The data helper owns them; the user interface holds only the I-interfaces. Each Delete
// destroys the object and, when bit 0 of its flags is set, frees its memory.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_string.h"

class ITQNIMMessage {
 public:
  virtual int32_t IsUnread() = 0;                              // 0
  virtual Jvt::CStringW GetFrom() = 0;                         // 1
  virtual Jvt::CStringW GetTo() = 0;                           // 2
  virtual Jvt::CStringW GetBody() = 0;                         // 3
  virtual void GetTime(int64_t* out) = 0;                      // 4
  virtual int32_t IsNotified() = 0;                            // 5
  virtual void SetUnread(int32_t unread) = 0;                  // 6
  virtual void SetFrom(const Jvt::CStringW& from) = 0;         // 7
  virtual void SetTo(const Jvt::CStringW& to) = 0;             // 8
  virtual void SetBody(const Jvt::CStringW& body) = 0;         // 9
  virtual void SetTime(int64_t time) = 0;                      // 10
  virtual void SetNotified(int32_t notified) = 0;              // 11
  virtual int32_t IsOffline() = 0;                             // 12
  virtual void SetOffline(int32_t offline) = 0;                // 13
  virtual Jvt::CStringW GetTimeText() = 0;                     // 14
  virtual void SetTimeText(const Jvt::CStringW& text) = 0;     // 15
  virtual void Delete(uint32_t flags) = 0;                     // 16

 protected:
  ~ITQNIMMessage() = default;
};

class ITQNIMSession {
 public:
  virtual Jvt::CStringW GetJid() = 0;                                       // 0
  virtual int32_t GetMessageCount() = 0;                                    // 1
  // 2: the message at the index (below the count; else null), marked read.
  virtual ITQNIMMessage* GetMessageAt(int32_t index) = 0;
  virtual int32_t GetUnreadCount() = 0;                                     // 3
  virtual int32_t GetUnreadMessages(std::vector<ITQNIMMessage*>* out) = 0;  // 4
  virtual int32_t MarkAllRead() = 0;                                        // 5
  virtual void Delete(uint32_t flags) = 0;                                  // 6

 protected:
  ~ITQNIMSession() = default;
};

class IKVIMSubscription {
 public:
  virtual Jvt::CStringW GetJid() = 0;    // 0
  virtual Jvt::CStringW GetText() = 0;   // 1
  virtual int32_t GetState() = 0;        // 2
  virtual void Delete(uint32_t flags) = 0;  // 3

 protected:
  ~IKVIMSubscription() = default;
};

class CTQNBuddyItem : public ITQNBuddyItem {
 public:
  CTQNBuddyItem() = default;
  virtual ~CTQNBuddyItem() = default;

  Jvt::CStringW GetJID() override { return jid; }
  Jvt::CStringW GetDisplayName() override { return screenName.IsEmpty() ? jid : screenName; }
  Jvt::CStringW GetPicture() override;
  int32_t GetPresence() override { return presence; }
  Jvt::CStringW GetResource() override { return resource; }
  int32_t GetCapability() override { return capability; }
  Jvt::CStringW GetFriendlyName() override { return friendlyName; }
  int32_t IsListed() override { return listed; }
  int32_t HasNoResource() override { return hasResource ? 0 : 1; }
  int32_t IsOnline() override { return presence >= 0 && presence <= 4 ? 1 : 0; }
  int32_t IsAvailableListed() override { return presence == 0 && listed ? 1 : 0; }
  Jvt::CStringW GetSmallPicAddress() override { return smallPicAddress; }
  Jvt::CStringW GetVCardFile() override { return vCardFile; }
  Jvt::CStringW GetProfileAddress() override;
  Jvt::CStringW GetUserId() override { return userId; }
  int32_t IsSubscriptionRequested() override {
    return subscriptionState == 1 || subscriptionState == 9 ? 1 : 0;
  }
  int32_t IsSubscribed() override { return subscriptionState > 3 ? 1 : 0; }
  int32_t IsSubscriptionNone() override { return subscriptionState == 0 ? 1 : 0; }
  void Delete(uint32_t flags) override;

  Jvt::CStringW jid;
  Jvt::CStringW screenName;
  Jvt::CStringW avatarPath;
  int32_t presence = 5;
  int32_t capability = 0;
  int32_t reserved = -1;
  Jvt::CStringW resource;
  Jvt::CStringW friendlyName;
  int32_t hasResource = 0;
  int32_t listed = 0;
  Jvt::CStringW smallPicAddress;
  Jvt::CStringW vCardFile;
  Jvt::CStringW profileAddress;
  Jvt::CStringW userId;
  int32_t subscriptionState = 0;  // 0 none, 1 and 9 requested, above 3 subscribed
};

class CTQNIMMessage final : public ITQNIMMessage {
 public:
  CTQNIMMessage();
  ~CTQNIMMessage() = default;

  int32_t IsUnread() override { return unread; }
  Jvt::CStringW GetFrom() override { return from; }
  Jvt::CStringW GetTo() override { return to; }
  Jvt::CStringW GetBody() override { return body; }
  void GetTime(int64_t* out) override {
    if (out != nullptr) *out = time;
  }
  int32_t IsNotified() override { return notified; }
  void SetUnread(int32_t value) override;
  void SetFrom(const Jvt::CStringW& v) override { from = v; }
  void SetTo(const Jvt::CStringW& v) override { to = v; }
  void SetBody(const Jvt::CStringW& v) override { body = v; }
  void SetTime(int64_t v) override { time = v; }
  void SetNotified(int32_t v) override { notified = v; }
  int32_t IsOffline() override { return offline; }
  void SetOffline(int32_t v) override { offline = v; }
  Jvt::CStringW GetTimeText() override { return timeText; }
  void SetTimeText(const Jvt::CStringW& v) override { timeText = v; }
  void Delete(uint32_t flags) override;

  Jvt::CStringW from;
  Jvt::CStringW to;
  Jvt::CStringW body;
  int64_t time = 0;
  int32_t unread = 1;
  int32_t notified = 0;
  int32_t offline = 0;
  Jvt::CStringW timeText;
};

class CTQNIMSession final : public ITQNIMSession {
 public:
  CTQNIMSession() = default;
  ~CTQNIMSession();
  CTQNIMSession(const CTQNIMSession&) = delete;
  CTQNIMSession& operator=(const CTQNIMSession&) = delete;

  Jvt::CStringW GetJid() override { return jid; }
  int32_t GetMessageCount() override { return static_cast<int32_t>(messages.size()); }
  ITQNIMMessage* GetMessageAt(int32_t index) override;
  int32_t GetUnreadCount() override;
  int32_t GetUnreadMessages(std::vector<ITQNIMMessage*>* out) override;
  int32_t MarkAllRead() override;
  void Delete(uint32_t flags) override;

  Jvt::CStringW jid;
  std::vector<CTQNIMMessage*> messages;  // owned
};

class CKVIMSubscription final : public IKVIMSubscription {
 public:
  CKVIMSubscription() = default;
  ~CKVIMSubscription() = default;

  Jvt::CStringW GetJid() override { return jid; }
  Jvt::CStringW GetText() override { return text; }
  int32_t GetState() override { return state; }
  void Delete(uint32_t flags) override;

  Jvt::CStringW jid;
  Jvt::CStringW text;
  int32_t state = 0;
};

// The social network's public addresses: the profile prefix and the picture prefix are settings
// (section "SocialLogin" of the application's settings file); the user id is percent-encoded.
Jvt::CStringW SocialProfileAddress(const Jvt::CStringW& userId);
Jvt::CStringW SocialSmallPictureAddress(const Jvt::CStringW& userId);
// True when the file exists and is not empty.
bool SocialFileHasContent(const Jvt::CStringW& path);
