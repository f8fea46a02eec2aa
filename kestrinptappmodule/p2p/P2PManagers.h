// The ping-list manager and the P2P helper thread as the application object uses them (the
// conference subsystem builds them; until then the manager factory gives doubles).
#pragma once

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class IOrvaPingListSink;
class IQPP2PLogger;

class COrvaPingListManager {
 public:
  virtual ~COrvaPingListManager() = default;
  virtual void NotifyAfterInit(IOrvaPingListSink* sink) = 0;
  virtual void Stop() = 0;
};

class CQPP2PHelperThread {
 public:
  virtual ~CQPP2PHelperThread() = default;
  virtual void Start(KV_webservice::IKVWebServiceAPI* webService, COrvaPingListManager* pingList,
                     IQPP2PLogger* logger, int launchedByWeb) = 0;
  virtual void Stop() = 0;
};
