// The record of one buddy invitation a meeting instance asks its manager to send: the
// application object's invitee record, which the manager hands on unchanged to the notification
// manager.
#pragma once

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"

struct BuddyInvitationRecord : InviteBuddyInfo {
  using InviteBuddyInfo::InviteBuddyInfo;
};
