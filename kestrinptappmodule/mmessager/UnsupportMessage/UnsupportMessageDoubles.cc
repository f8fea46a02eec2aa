/*
 * Hands out the recording double under the manager's interface type, so its class stays private to
 * this source.
 */
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgr.h"

namespace {

class UnsupportDouble final : public ns_orva_messager::UnsupportMessageMgrImpl,
                              kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(UnsupportDouble, "UnsupportMessageMgrImpl")
  KV_DOUBLE_OP(void, Setup, (void*, void*, void*))
};

}  // namespace

ns_orva_messager::UnsupportMessageMgrImpl* NewUnsupportMessageMgrDouble(
    std::vector<std::string>* log) {
  // Null when memory runs out. Otherwise the caller owns the object and can delete it through the
  // virtual destructor.
  return new (std::nothrow) UnsupportDouble(log);
}
