/*
 * Keeps one persisted flag behind a function-local static: the first query loads it from the
 * settings, later ones answer from memory, and setting it updates memory before the store.
 */
#include "kestrinptappmodule/confinstance/ConfElevator.h"

#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"
#include "outside/jvt/main_store.h"

namespace {

constexpr wchar_t kElevatorBrokenKey[] = L"dbrecord.key.elevator.broken";

struct ElevatorFlag {
  int32_t loaded = 0;
  int32_t value = 0;
};

ElevatorFlag& Flag() {
  static ElevatorFlag flag;
  return flag;
}

}  // namespace

int32_t IsElevatorBroken() {
  ElevatorFlag& f = Flag();
  if (f.loaded == 0) {
    if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
      int32_t stored = 0;
      if (props->GetIntValue(kElevatorBrokenKey, &stored, pso_hooks::kOrvaChatSection) == 1)
        f.value = stored;
    }
    // Set even when the settings are absent or hold no value, so 0 is then cached and not looked
    // up again.
    f.loaded = 1;
  }
  return f.value;
}

void SetElevatorBroken() {
  ElevatorFlag& f = Flag();
  f.value = 1;
  f.loaded = 1;
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetIntValue(kElevatorBrokenKey, 1, pso_hooks::kOrvaChatSection);
  }
}

void ResetElevatorBrokenForTesting() { Flag() = ElevatorFlag{}; }
