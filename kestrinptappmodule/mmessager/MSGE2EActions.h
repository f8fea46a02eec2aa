// The version-1 actions by which the devices of a chat session hand session keys to each other:
// the working form of one action, its codes and the rules that make it valid. The action travels
// as part A of a message body (`E2EActionInfo`, whose fields MSGE2EV2Records.h names) beside the
// body's eight address strings.
#pragma once

#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

enum E2EActionCode {
  E2EAction_InitSession = 1,
  E2EAction_KeyRequest = 2,
  E2EAction_KeyResponse = 3,
  E2EAction_Cancel = 4,
  E2EAction_EncryptedMessage = 5,
  E2EAction_AckMessage = 6,
  E2EAction_AckDHConfig = 7,
  E2EAction_IntroduceNewKey = 8,
  E2EAction_Invitation = 9,
};

// Reasons a refusal carries in `error`.
enum E2EActionError {
  E2EError_ExchangeFailed = 3,
  E2EError_NoSession = 4,
  E2EError_UnknownSession = 5,
  E2EError_KeyNotValid = 6,
};

// An invitation's `extraValue`.
constexpr int kE2EInvitationExtraValue = 360;

// A JID, resource and client id.
struct E2ETriple {
  Jvt::CStringW jid;
  Jvt::CStringW resource;
  Jvt::CStringW clientID;
};

struct E2EActionStanza {
  E2EActionInfo info;
  Jvt::CStringW fromJID;
  Jvt::CStringW fromResource;
  Jvt::CStringW fromClientID;
  Jvt::CStringW toJID;
  Jvt::CStringW toResource;
  Jvt::CStringW toClientID;
  // As the receiver knows it: the group JID, or the sender's own JID in a one-to-one chat.
  Jvt::CStringW session;
  // The key's thread id.
  Jvt::CStringW conversation;
  E2ETriple senderTriple;
  int protocol = 0;  // 0 for version 1

  // The body's part A and address; the sender triple stays empty, the protocol is the body kind.
  static E2EActionStanza FromBody(const tqn_xmpp::MessageBodyData& body);
  // Part A and the address into a body whose kind is the protocol.
  void ToBody(tqn_xmpp::MessageBodyData& body) const;
  tqn_xmpp::MessageBodyData ToBody() const;
};

// The common rules and those of the stanza's action code (codes outside 1-9 are invalid).
int IsValidE2EAction(const E2EActionStanza& stanza);

}  // namespace ns_orva_messager
