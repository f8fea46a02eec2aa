// tqn_xmpp records: constructors and the presence tests of the body parts.
#include "outside/xenlink/xmpp_records.h"

namespace tqn_xmpp {

// Fields not named here keep their in-class defaults, so resource, the device texts and capability
// start empty.
XmppLoginInfo::XmppLoginInfo(const WText& server_, int32_t port_, const WText& myJid_,
                             const WText& token_, int64_t clientFeatures_)
    : server(server_), port(port_), myJid(myJid_), token(token_), clientFeatures(clientFeatures_) {}

bool MessageBodyExtPart::IsComplete() const {
  switch (kind) {
    case 20:
      // The emptiness test must come first, as it guards items[0]. Later items go unchecked, and
      // n28 and n60 belong to the part itself.
      return !items.empty() && !items[0].text1.IsEmpty() && !items[0].text2.IsEmpty() &&
             !items[0].text3.IsEmpty() && !n28.IsEmpty() && !n60.IsEmpty();
    case 21:
      return !key124.IsEmpty() && !key156.IsEmpty();
    case 22:
      return !n252.IsEmpty() && !n284.IsEmpty();
    case 23:
      return !tail[0].IsEmpty() && !n28.IsEmpty() && !n60.IsEmpty();
    default:
      return false;
  }
}

WText MessageBodyData::GetKind0Text() const { return bodyKind == 0 ? common[7] : WText(); }

// Part A needs only a nonzero kind, but part B must be complete: kind 22 with an empty n284 gives
// false.
bool MessageBodyData::HasTypedPart() const {
  return (bodyKind == 0 && partA.kind != 0) || (bodyKind == 1 && partB.IsComplete());
}

// Looks at the kind alone: part B of kind 20 without items is true here yet false in HasTypedPart.
bool MessageBodyData::IsType5Or20Or23() const {
  return (bodyKind == 0 && partA.kind == 5) ||
         (bodyKind == 1 && (partB.kind == 20 || partB.kind == 23));
}

bool MessageBodyData::IsType9() const { return bodyKind == 0 && partA.kind == 9; }

bool FileNotifyParam::IsValid() const { return kind != -1 && !text2.IsEmpty(); }

bool RevokeMessageInfo::IsValid() const { return !messageId.IsEmpty() && !messageTime.IsEmpty(); }

bool EditMessageInfo::IsValid() const { return !messageId.IsEmpty() && !messageTime.IsEmpty(); }

// A time of 0, the initial value, counts as not set.
bool AtMessageInfo::IsValid() const {
  return !messageId.IsEmpty() && !sessionId.IsEmpty() && time != 0 && !mentions.empty();
}

}  // namespace tqn_xmpp
