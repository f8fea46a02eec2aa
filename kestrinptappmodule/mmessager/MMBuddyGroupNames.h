// A roster group name taken apart, and the process-wide local ids of buddy groups that the
// database did not number.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

// A roster group name: name "##" type "##" server group id, where the name may itself hold "##".
struct BuddyGroupNameInfo_s {
  Jvt::CStringW name;
  int32_t type = 0;             // 0 when the raw name carries none
  Jvt::CStringW serverGroupId;  // empty when the raw name carries none
};

// The fixed names of the local groups: confirmed and pending contacts, starred contacts and the
// contacts whose requests are accepted without asking.
inline constexpr wchar_t kFriendsGroupName[] = L"Friends";
inline constexpr wchar_t kFavoritesGroupName[] = L"Favorites";
inline constexpr wchar_t kAutoAcceptGroupName[] = L"AutoAccept";

// Takes a raw name apart (no cache).
BuddyGroupNameInfo_s SplitBuddyGroupName(const Jvt::CStringW& rawName);

// The next local id for a group the database did not store: 0x40000001 first, never reset.
int32_t NextUnstoredBuddyGroupLocalId();

}  // namespace ns_orva_messager
