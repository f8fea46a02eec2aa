// Points the module-wide messenger accessors (PTApp_GetMessenger, PTApp_GetMessagerUtil) at a
// test's objects for the life of the helper; off again afterwards. Suites that use it link
// parlane_core, where the accessors live.
#pragma once

namespace ns_orva_messager {
class COrvaMessenger;
class IOrvaMessagerUtil;
}  // namespace ns_orva_messager

namespace ns_orva_messager::testing {

class ScopedPTAppMessenger {
 public:
  // Null stands for "no messenger" / "no utility", as after shutdown.
  explicit ScopedPTAppMessenger(COrvaMessenger* messenger, IOrvaMessagerUtil* util = nullptr);
  ~ScopedPTAppMessenger();
  ScopedPTAppMessenger(const ScopedPTAppMessenger&) = delete;
  ScopedPTAppMessenger& operator=(const ScopedPTAppMessenger&) = delete;
};

}  // namespace ns_orva_messager::testing
