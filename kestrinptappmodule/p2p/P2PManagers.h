// The ping-list manager and the P2P helper thread as the application object uses them. The
// conference subsystem builds them; until then the manager factory gives recording doubles.
// Stopping either is safe without a start.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/p2p/PingListProvider.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class IOrvaPingListSink;
class IQPP2PLogger;

class COrvaPingListManager : public IOrvaPingListProvider {
 public:
  virtual ~COrvaPingListManager() = default;
  virtual void NotifyAfterInit(IOrvaPingListSink* sink) = 0;
  virtual void Stop() = 0;
  virtual Jvt::CStringW GetPendingRequestId() = 0;
  virtual void SetPendingRequestId(const Jvt::CStringW& requestId) = 0;
  virtual int32_t GetFailureCount() = 0;
  virtual void GetList(std::vector<Jvt::CStringW>* out) = 0;
  // An empty text counts one failure, otherwise the text is split at ";".
  virtual void TakeList(const Jvt::CStringW& text) = 0;
  virtual void IdleStep() = 0;
};

class CQPP2PHelperThread {
 public:
  virtual ~CQPP2PHelperThread() = default;
  virtual void Start(KV_webservice::IKVWebServiceAPI* webService, COrvaPingListManager* pingList,
                     IQPP2PLogger* logger, int launchedByWeb) = 0;
  virtual void Stop() = 0;
  // Read under its lock: a result flag, a state, three address texts and a short value.
  virtual int32_t GetResultFlag() = 0;
  virtual int32_t GetState() = 0;
  virtual Jvt::CStringW GetAddress(int32_t which) = 0;  // 0 public, 1 local, 2 external
  virtual uint16_t GetPort() = 0;
  // Hands each queued probe result to its sink.
  virtual void IdleStep() = 0;
};
