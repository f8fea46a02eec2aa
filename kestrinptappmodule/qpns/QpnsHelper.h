// What the push-notification manager asks of the application object.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_qpns {

class IQpnsHelper {
 public:
  virtual Jvt::CStringW QpnsText0() = 0;  // 0
  virtual Jvt::CStringW QpnsText1() = 0;  // 1
  // 2: the resource text of this client.
  virtual Jvt::CStringW QpnsEmptyText() = 0;  // 2
  virtual KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() = 0;  // 3
  virtual Jvt::CStringW QpnsNotifyURL() = 0;  // 4
  // 5: the signed-in account's e-mail.
  virtual Jvt::CStringW QpnsAccountOp41() = 0;  // 5

 protected:
  ~IQpnsHelper() = default;
};

}  // namespace ns_qpns
