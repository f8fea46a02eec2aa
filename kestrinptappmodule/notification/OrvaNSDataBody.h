// The body of a call-action message (invitation, acceptance, decline, cancellation): one line
// of ";"-terminated fields behind two empty ones. The text has no escaping: writers replace ";"
// in the texts users type before they store them here.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class COrvaNSDataBody {
 public:
  COrvaNSDataBody();
  ~COrvaNSDataBody();
  COrvaNSDataBody(const COrvaNSDataBody&) = default;
  COrvaNSDataBody& operator=(const COrvaNSDataBody&) = default;

  // Fills the record from a body text; 1 when the field count is 8, 9 or 11 and more (the two
  // leading empty fields counted). A failed parse keeps what it read.
  int32_t ParseFromBodyString(const Jvt::CStringA& text);
  // Replaces *out by the record's body text; always 1.
  int32_t FlatternToBodyString(Jvt::CStringA* out) const;

  int64_t meetingNumber = 0;        // 2
  int64_t typeCode = 6;             // 3
  int32_t command = 0;              // 4: 0 invitation, 2 acceptance, 3 decline, 4 cancellation
  Jvt::CStringW senderId;           // 5
  Jvt::CStringW senderDeviceId;     // 6
  Jvt::CStringW senderName;         // 7
  Jvt::CStringW invitationText;     // 8
  int64_t scheduleOption = 0;       // 9: 0x4000 screen sharing, 0x8000 phone call
  int32_t isPhoneCall = 0;          // 10
  int32_t callId = -1;              // 11
  Jvt::CStringW groupName;          // 12
  uint32_t groupMemberCount = 0;    // 13: written only when not zero
  Jvt::CStringW groupId;            // 14
};
