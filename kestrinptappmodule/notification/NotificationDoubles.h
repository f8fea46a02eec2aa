// Recording doubles of the notification managers, until their subsystem builds them.
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class COrvaNotificationMgr;
}  // namespace ns_orva_messager

ns_orva_messager::COrvaNotificationMgr* NewNotificationMgrDouble(std::vector<std::string>* log);
