#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"

namespace ns_orva_messager {

bool BuddyGroupStartupLess(const IOrvaBuddyGroup* a, const IOrvaBuddyGroup* b) {
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  const bool aZero = a->IsTypeZero();
  const bool bZero = b->IsTypeZero();
  if (aZero || bZero) return aZero && !bZero;
  return a->GetName().CompareNoCase(b->GetName().GetString()) < 0;
}

}  // namespace ns_orva_messager
