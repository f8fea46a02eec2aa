// The push-notification manager as the application object uses it (`m_qpnsMgr`). The push
// client's subsystem builds it; until then the manager factory gives a recording double.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_qpns {

class IQpnsHelper;

class QpnsMgrImpl {
 public:
  virtual ~QpnsMgrImpl() = default;
  // Connects the push connection with the application object's helper.
  virtual void Attach(IQpnsHelper* helper) = 0;
  virtual int32_t SignOff() = 0;  // place 2
  // Signs on or off when its state asks for it and answers that result, else non-zero.
  virtual int32_t PeriodicStep() = 0;
  // Restarts the push connection after a successful chat-token refresh.
  virtual void NotifyRefreshTokenResult(const Jvt::CStringW& requestId, int32_t result) = 0;
};

}  // namespace ns_qpns
