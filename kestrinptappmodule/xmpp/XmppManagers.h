// The social chat as the application object uses it: the buddy item interface, the data helper
// (KVPTDataHelper.h), the social XMPP manager (TQNPTXmppMgr.h, with its reconnect policy
// IMReconnectPolicy.h), and the messenger's XMPP wrapper's name.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"
#include "kestrinptappmodule/xmpp/KVPTDataHelper.h"

// A buddy of the social roster as the user interface reads it (the helper owns the items).
class ITQNBuddyItem {
 public:
  virtual Jvt::CStringW GetJID() = 0;                      // 0
  // The name when set, else the JID.
  virtual Jvt::CStringW GetDisplayName() = 0;              // 1
  // The avatar path when set, else the vCard picture file when it exists and is not empty.
  virtual Jvt::CStringW GetPicture() = 0;                  // 2
  virtual int32_t GetPresence() = 0;                       // 3: 0 best .. 5 offline
  virtual Jvt::CStringW GetResource() = 0;                 // 4
  virtual int32_t GetCapability() = 0;                     // 5
  virtual Jvt::CStringW GetFriendlyName() = 0;             // 6
  virtual int32_t IsListed() = 0;                          // 7
  virtual int32_t HasNoResource() = 0;                     // 8
  virtual int32_t IsOnline() = 0;                          // 9: presence 0 to 4
  virtual int32_t IsAvailableListed() = 0;                 // 10
  virtual Jvt::CStringW GetSmallPicAddress() = 0;          // 11
  virtual Jvt::CStringW GetVCardFile() = 0;                // 12
  virtual Jvt::CStringW GetProfileAddress() = 0;           // 13
  virtual Jvt::CStringW GetUserId() = 0;                   // 14
  virtual int32_t IsSubscriptionRequested() = 0;           // 15: state 1 or 9
  virtual int32_t IsSubscribed() = 0;                      // 16: state above 3
  virtual int32_t IsSubscriptionNone() = 0;                // 17: state 0
  // 18: destroys the item; bit 0 of the flags also frees its memory.
  virtual void Delete(uint32_t flags) = 0;

 protected:
  ~ITQNBuddyItem() = default;
};

class CTQNBuddyItem;

// The messenger's XMPP wrapper (mmessager/MMXmppWrapper.h), reached through the messenger.
namespace ns_orva_messager { class COrvaMMXmppWrapper; }

#include "kestrinptappmodule/xmpp/TQNPTXmppMgr.h"
