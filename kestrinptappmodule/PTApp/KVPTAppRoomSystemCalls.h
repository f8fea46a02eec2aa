// The two steps of a room-system call that follow the call state: the invitation feedback to
// the meeting once the call-out started, and the call's result (which also ends the call's
// bookkeeping). The room-system calls fill them; until then the application object hands both
// to this interface, whose default only logs them.
#pragma once

#include <cstdint>

class IKVPTRoomSystemCalls {
 public:
  virtual ~IKVPTRoomSystemCalls() = default;
  // The feedback of the current call to the meeting: 0, or the call status when no meeting is
  // in progress.
  virtual int SendRoomSystemSentInviteFeedback() = 0;
  // The current call's result: 1 the device answered, 0 it failed or could not be placed.
  virtual void OnCallRoomSystemResult(int32_t success) = 0;
};

// The logging default (one per process, never deleted).
IKVPTRoomSystemCalls* DefaultRoomSystemCalls();
