// The local-share service and room detection as the application object uses them (the
// local-share subsystem builds them; until then the manager factory gives doubles).
#pragma once

namespace localshare_service {
class IOrvaLocalShareServiceHelper;
}  // namespace localshare_service
namespace detect_qr {
class IDetectRoomObserver;
}  // namespace detect_qr
class IWebReqRunnerProvider;

namespace localshare_service {

// One per process once started.
class CLocalShareService {
 public:
  virtual ~CLocalShareService() = default;
  virtual void Stop() = 0;
};

// Starts the service; null when it cannot start.
class CLocalShareServiceFactory {
 public:
  virtual ~CLocalShareServiceFactory() = default;
  virtual CLocalShareService* InitService(IOrvaLocalShareServiceHelper* helper,
                                          IWebReqRunnerProvider* runner) = 0;
};

}  // namespace localshare_service

namespace detect_qr {

class CDetectRoomHelper {
 public:
  virtual ~CDetectRoomHelper() = default;
  virtual void SetHelpers(localshare_service::IOrvaLocalShareServiceHelper* helper,
                          IWebReqRunnerProvider* runner) = 0;
  virtual void AddObserver(IDetectRoomObserver* observer) = 0;
  virtual void RemoveObserver(IDetectRoomObserver* observer) = 0;
  virtual void Stop() = 0;
};

}  // namespace detect_qr
