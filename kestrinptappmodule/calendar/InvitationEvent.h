// Meeting invitations that reach the room as an instant message or through the notification
// manager become one flat record for the user interface, posted with an event code through the
// application object's IInvitationEventHandler (UI thread only).
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IInvitationItem;
}  // namespace KV_webservice

// The block the notification sink's first operation may pass with an invitation (the group
// it came through): two texts and a number.
struct InvitationExtraBlock {
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  int32_t number = 0;
};

// One invitation as the user interface receives it (the record is the poster's and lives for
// the call; the receiver copies what it keeps). Construction leaves every text empty, every
// number 0 and the list empty.
struct InvitationEventInfo {
  Jvt::CStringW invitationText1;  // the invitation text
  Jvt::CStringW invitationText2;  // the raw body
  Jvt::CStringW invitationText3;  // the action's first extra text (the meeting's id)
  Jvt::CStringW invitationText4;  // its second extra text
  Jvt::CStringW invitationText5;  // its third extra text
  int64_t invitationValue1 = 0;   // the schedule option
  int64_t invitationValue2 = 0;   // the meeting number
  int64_t invitationValue3 = 0;   // the type code
  Jvt::CStringW senderId;         // the sender's chat address
  Jvt::CStringW callerText;       // the caller's second text
  Jvt::CStringW senderName;       // the sender's display name
  Jvt::CStringW copiedText1;      // invitationText1 again when invitationFlag is set
  int32_t invitationFlag = 0;     // the phone-call mark
  InvitationExtraBlock extraBlock;
  std::vector<Jvt::CStringW> extraEntries;  // always empty
  int64_t receivedTime = 0;       // Jvt::Time's value when the record was made
};

// The event codes of UI sink operation 15.
inline constexpr int32_t kInvitationEventInvite = 9;
inline constexpr int32_t kInvitationEventAccept = 10;
inline constexpr int32_t kInvitationEventDecline = 11;
inline constexpr int32_t kInvitationEventCancel = 12;

// The invitation object (the caller's; read during the call only), the sender's chat address,
// a second text of the caller, the sender's display name and the group it came through (or
// null). By the invitation's kind: 1 posts code 9 and answers 1 (also a kind 1 without its
// meeting id and number, which is not posted); 2 posts code 10, 3 and 5 code 11, each answering
// 0; 4 posts code 12 and answers 2; kinds 2 to 5 carry no caller texts and no block. 0 without
// an object or without the handler.
int32_t PostInvitationEvent(KV_webservice::IInvitationItem* invitation,
                            const Jvt::CStringW& senderId, const Jvt::CStringW& callerText,
                            const Jvt::CStringW& senderName, const GroupRecord* extra);

// An instant message that may hold an invitation: the module reads it into an invitation
// object, which is posted as above with the sender's address and display name. 0 without the
// handler, without the module, or when the message holds no usable invitation; else what
// PostInvitationEvent answers.
int32_t PostInvitationFromIM(const Jvt::CStringW& message, const Jvt::CStringW& senderId,
                             const Jvt::CStringW& senderName);
