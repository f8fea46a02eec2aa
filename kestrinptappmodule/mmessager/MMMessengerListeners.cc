// The messenger's listeners on its members.
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace ns_orva_messager {

StarSessionEventListener::StarSessionEventListener(COrvaMessenger* messenger) : m_pMessenger(messenger) {}

StarSessionEventListener::~StarSessionEventListener() = default;

int32_t StarSessionEventListener::OnPrivateStoreDataUpdated(int32_t kind) {
  if (kind != ns_orva_syncer::StarSession) return 1;
  if (m_pMessenger != nullptr) {
    m_pMessenger->StarFavoriteBuddies();
    m_pMessenger->GenerateMyNoteSession();
  }
  if (m_pUI != nullptr) m_pUI->Indicate_StarSessionsChanged();
  return 1;
}

}  // namespace ns_orva_messager
