// Event interfaces of the messenger data: contact events the messenger reports, what a message
// tells its session, the XMS adaptor's listener manager, and the outdated-history store.
// Every slot in its table place.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaMessage;
class IOrvaFile;
struct XMSAdaptorEvent_s;

// Contact events; the messenger's distributor passes each on to every registered listener.
class IMSGEventListener {
 public:
  // op 1: became friends; any other value: the friendship ended.
  virtual void OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) = 0;  // 0
  virtual void OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) = 0;  // 1
  virtual void OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) = 0;  // 2
  virtual void IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC) = 0;  // 3
  // type 1: presence requested; 2: vCard requested.
  virtual void IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) = 0;  // 4

 protected:
  ~IMSGEventListener() = default;
};

// What a message tells the session that holds it.
class IOrvaMessageEventListener {
 public:
  virtual void OnMessageSetAsReaded(IOrvaMessage* message) = 0;  // 0
  virtual void OnMessageFileUpdated(IOrvaFile* file) = 0;  // 1
  virtual Jvt::CStringW GetListenerSessionID() = 0;  // 2

 protected:
  ~IOrvaMessageEventListener() = default;
};

class EventListener {
 public:
  virtual ~EventListener() = default;  // 0
  virtual void OnEvent(const XMSAdaptorEvent_s& event) = 0;  // 1
};

// Listeners by request type; an event goes to the listeners of its type.
class EventListenerMgr {
 public:
  virtual ~EventListenerMgr() = default;  // 0
  virtual void NotifyEvent(const XMSAdaptorEvent_s& event) = 0;  // 1
  virtual void AddListener(int32_t type, EventListener* listener) = 0;  // 2
  virtual void RemoveListener(int32_t type, EventListener* listener) = 0;  // 3
};

class IOutdatedHistoryData {
 public:
  virtual ~IOutdatedHistoryData() = default;  // 0
  // History older than this (server time, ms) is erased; 0 for none.
  virtual int64_t GetEraseTime() = 0;  // 1
};

}  // namespace ns_orva_messager
