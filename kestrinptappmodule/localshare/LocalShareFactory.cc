#include <new>

#include "kestrinptappmodule/localshare/LocalShareManagers.h"

namespace localshare_service {

namespace {

// The application object's way to the one service of the process.
class ServiceFactory final : public CLocalShareServiceFactory {
 public:
  CLocalShareService* InitService(IOrvaLocalShareServiceHelper* helper,
                                  IWebReqRunnerProvider* runner) override {
    return CLocalShareService::InitService(helper, runner);
  }
};

}  // namespace

CLocalShareServiceFactory* NewLocalShareServiceFactory() {
  return new (std::nothrow) ServiceFactory();
}

}  // namespace localshare_service
