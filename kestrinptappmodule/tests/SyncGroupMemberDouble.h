// The application suites' group-member synchronizer: the real class whose binding and
// unbinding are only recorded, so the application's sequences can be checked line by line.
#pragma once

#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"

class SyncGroupMemberDouble final : public ns_orva_messager::SyncGroupMemberImpl, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(SyncGroupMemberDouble, "SyncGroupMemberImpl")
  KV_DOUBLE_OP(void, Start, (ns_orva_messager::ISyncGroupMemberMUC*, ns_orva_messager::IOrvaGroupContainer*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, Reset, ())
};

inline ns_orva_messager::SyncGroupMemberImpl* NewSyncGroupMemberDouble(std::vector<std::string>* log) {
  return new (std::nothrow) SyncGroupMemberDouble(log);
}
