// The small listeners the messenger registers on its members. Each holds the user-interface
// sink the messenger hands it (null while the host has none) and calls it only while one is
// held: the messenger hands on a withdrawn sink as null, so no listener outlives the host's sink.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/sync/SyncInterfaces.h"

namespace ns_orva_messager {

class COrvaMessenger;
class IOrvaMessengerUI;

// Told by the starred-session store when its list changed: stars the favourites not starred
// yet and makes sure my-notes session exists, then tells the user interface.
class StarSessionEventListener final : public ns_orva_syncer::PSSyncableService::EventListener {
 public:
  explicit StarSessionEventListener(COrvaMessenger* messenger);
  ~StarSessionEventListener() override;
  StarSessionEventListener(const StarSessionEventListener&) = delete;
  StarSessionEventListener& operator=(const StarSessionEventListener&) = delete;

  // Kind 14 only; 1 (the answer is not used).
  int32_t OnPrivateStoreDataUpdated(int32_t kind) override;

  void SetUI(IOrvaMessengerUI* ui) { m_pUI = ui; }
  IOrvaMessengerUI* ui() const { return m_pUI; }

 private:
  COrvaMessenger* m_pMessenger = nullptr;
  IOrvaMessengerUI* m_pUI = nullptr;
};

}  // namespace ns_orva_messager
