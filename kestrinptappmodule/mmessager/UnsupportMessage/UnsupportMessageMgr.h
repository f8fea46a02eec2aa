// The manager of messages of kinds this client does not show, as the application object uses
// it. The chat-sessions subsystem builds it; until then the manager factory gives a recording
// double.
#pragma once

namespace ns_orva_messager {

class COrvaMessenger;

class UnsupportMessageMgrImpl {
 public:
  virtual ~UnsupportMessageMgrImpl() = default;
  // Context: the messenger utility's user value, a messenger component, the messenger's data.
  virtual void Setup(void* userValue, void* component, void* messengerData) = 0;
};

}  // namespace ns_orva_messager
