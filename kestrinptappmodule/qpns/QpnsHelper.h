// What the push-notification manager asks of the application object.
#pragma once

#include <cstdint>

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_qpns {

class IQpnsHelper {
 public:
  virtual int QpnsText0() = 0;  // 0
  virtual int QpnsText1() = 0;  // 1
  virtual int QpnsEmptyText() = 0;  // 2
  virtual KV_webservice::IKVWebServiceAPI* GetWebServiceAPI() = 0;  // 3
  virtual int QpnsNotifyURL() = 0;  // 4
  virtual int QpnsAccountOp41() = 0;  // 5

 protected:
  ~IQpnsHelper() = default;
};

}  // namespace ns_qpns
