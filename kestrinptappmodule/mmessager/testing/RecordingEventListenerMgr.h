// A listener manager for the message-service history adaptor that records every registration
// and removal ("add 1", "remove 3": the request type) in call order, also into whatever the
// test shares with other doubles, and passes everything on to a real manager, so that events
// still reach the listeners registered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"

namespace ns_orva_messager::testing {

class RecordingEventListenerMgr final : public EventListenerMgr {
 public:
  void NotifyEvent(const XMSAdaptorEvent_s& event) override { real_.NotifyEvent(event); }
  void AddListener(int32_t type, EventListener* listener) override {
    Record("add " + std::to_string(type));
    listeners.push_back(listener);
    real_.AddListener(type, listener);
  }
  void RemoveListener(int32_t type, EventListener* listener) override {
    Record("remove " + std::to_string(type));
    real_.RemoveListener(type, listener);
  }

  std::vector<std::string> calls;
  std::vector<EventListener*> listeners;  // what each registration gave, in order
  // Where each entry also goes (a journal the test shares with other doubles); may be empty.
  std::function<void(const std::string&)> alsoTo;

 private:
  void Record(const std::string& entry) {
    calls.push_back(entry);
    if (alsoTo) alsoTo(entry);
  }

  EventListenerMgrImp real_;
};

}  // namespace ns_orva_messager::testing
