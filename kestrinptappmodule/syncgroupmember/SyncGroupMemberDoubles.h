// A recording double of the group-member sync, until it is built.
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class SyncGroupMemberImpl;
}  // namespace ns_orva_messager

ns_orva_messager::SyncGroupMemberImpl* NewSyncGroupMemberDouble(std::vector<std::string>* log);
