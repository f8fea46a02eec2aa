// Who sent a received action, as the messenger's sender rules need it: the bare JID of the
// record's sender and the resource on its address (which the server vouches for), the record's
// own field (which the sender writes) only when the address carries none.
#pragma once

#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

struct ActionSender {
  Jvt::CStringW bareJid;
  Jvt::CStringW resource;
  bool isMe = false;            // my own JID (letter case aside)
  bool fromMyResource = false;  // my own JID and this device's resource
  // My own JID on a named resource that is not this device's.
  bool fromAnotherResource() const { return isMe && !resource.IsEmpty() && !fromMyResource; }
};

inline ActionSender SenderOf(const tqn_xmpp::XmppMessageData& record, const Jvt::CStringW& myJid,
                             const Jvt::CStringW& myResource) {
  ActionSender s;
  s.bareJid = COrvaMMXmppWrapper::BareJid(record.from);
  const int slash = record.from.Find(L'/');
  s.resource = slash >= 0 ? record.from.Mid(slash + 1) : Jvt::CStringW(record.resource);
  const Jvt::CStringW myBare = COrvaMMXmppWrapper::BareJid(myJid);
  s.isMe = !myBare.IsEmpty() && s.bareJid.CompareNoCase(myBare.GetString()) == 0;
  s.fromMyResource = s.isMe && s.resource == myResource;
  return s;
}

}  // namespace ns_orva_messager
