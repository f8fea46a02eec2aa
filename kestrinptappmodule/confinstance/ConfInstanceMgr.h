// The conference-instance manager as the application object uses it (the conference subsystem
// builds it; until then the manager factory gives a double). Stopping, unhooking and removing
// are safe without a start.
#pragma once

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

class ITQNConfInstanceMgrSink;
class COrvaPingListManager;
namespace ns_orva_messager {
class MetricsCacheBroker;
}  // namespace ns_orva_messager

class CTQNConfInstanceMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNConfInstanceMgr() = default;
  virtual void Init(ITQNConfInstanceMgrSink* sink, COrvaPingListManager* pingList,
                    ns_orva_messager::MetricsCacheBroker* metrics) = 0;
  // The room device id, computed once and cached.
  virtual Jvt::CStringW GetRoomDeviceId() = 0;
  // Looks for a meeting process left from before and re-attaches to it.
  virtual void RunReconnectJob() = 0;
  // The sink the web-service module gets for the meeting side (may be null).
  virtual void* GetMeetingSideSink() = 0;
  // Ends the manager's work; the meeting processes are left running.
  virtual void Stop() = 0;
};
