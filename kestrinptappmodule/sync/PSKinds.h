// The fixed catalogue of the private-storage kinds: for each kind (5 to 18) its key in private
// storage (the one MakePSSyncKey gives), whether its service keeps a list of items or one item,
// and which part of the module creates that service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kestrinptappmodule/sync/PSSyncItem.h"

namespace ns_orva_syncer {

// A list service (PrivateStoreSyncService) or a one-item service (SingleItemPSSyncService).
enum class PSServiceForm { List, Single };
// Who creates and deletes the kind's service.
enum class PSKindOwner { NotificationSettings, Messenger };

struct PSKind_s {
  int32_t kind = 0;
  PSServiceForm form = PSServiceForm::List;
  PSKindOwner owner = PSKindOwner::NotificationSettings;
};

// The fourteen kinds, in kind order.
inline constexpr PSKind_s kPSKinds[] = {
    {5, PSServiceForm::List, PSKindOwner::NotificationSettings},
    {6, PSServiceForm::List, PSKindOwner::NotificationSettings},
    {7, PSServiceForm::List, PSKindOwner::NotificationSettings},
    {8, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {9, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {10, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {11, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {12, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {13, PSServiceForm::List, PSKindOwner::Messenger},
    {14, PSServiceForm::List, PSKindOwner::Messenger},
    {15, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {16, PSServiceForm::Single, PSKindOwner::NotificationSettings},
    {17, PSServiceForm::List, PSKindOwner::NotificationSettings},
    {18, PSServiceForm::Single, PSKindOwner::NotificationSettings},
};

// The catalogue entry of a kind; false for a number that is no private-storage kind.
bool FindPSKind(int32_t kind, PSKind_s* out);

// The pair of names a kind's sync state is stored under: "mm_ps_" and "com.orva.us.ps.", each
// followed by the key's element.
std::pair<Jvt::CStringW, Jvt::CStringW> PSStateNames(const PSSyncKey_s& key);

}  // namespace ns_orva_syncer
