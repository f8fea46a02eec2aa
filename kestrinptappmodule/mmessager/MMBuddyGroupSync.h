// One group's changes from a group-buddy update of the contact service.
#pragma once

#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct BuddyGroupChange_s {
  Jvt::CStringW localIdText;
  std::vector<GroupBuddyInfo_s> added;      // action 0 or 1
  std::vector<GroupBuddyInfo_s> removed;    // action 2
  std::vector<GroupBuddyInfo_s> refreshed;  // action 3
};

}  // namespace ns_orva_messager
