#include "kestrinptappmodule/qpns/QpnsDoubles.h"

#include <new>

#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"

namespace {

class QpnsMgrDouble final : public ns_qpns::QpnsMgrImpl, kvptapp_double::Recorder {
 public:
  KV_DOUBLE_CTOR(QpnsMgrDouble, "QpnsMgrImpl")
  KV_DOUBLE_OP(void, Attach, (ns_qpns::IQpnsHelper*))
  KV_DOUBLE_OP(int32_t, SignOff, ())
  int32_t PeriodicStep() override { return 1; }
  KV_DOUBLE_OP(void, NotifyRefreshTokenResult, (const Jvt::CStringW&, int32_t))
};

}  // namespace

ns_qpns::QpnsMgrImpl* NewQpnsMgrDouble(std::vector<std::string>* log) {
  return new (std::nothrow) QpnsMgrDouble(log);
}
