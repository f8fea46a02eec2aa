#include "kestrinptappmodule/syncgroupmember/SyncGroupMemberDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"

namespace {

class SyncGroupMemberDouble final : public ns_orva_messager::SyncGroupMemberImpl,
                                    kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(SyncGroupMemberDouble, "SyncGroupMemberImpl")
  KV_DOUBLE_OP(void, Start, (void*, void*))
  KV_DOUBLE_OP(void, Stop, ())
  KV_DOUBLE_OP(void, Reset, ())
};

}  // namespace

ns_orva_messager::SyncGroupMemberImpl* NewSyncGroupMemberDouble(std::vector<std::string>* log) {
  // Gives null when allocation fails; otherwise the caller owns the object.
  return new (std::nothrow) SyncGroupMemberDouble(log);
}
