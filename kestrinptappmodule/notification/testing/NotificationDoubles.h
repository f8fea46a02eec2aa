// The recording double of the notification manager, for the application object's suites (the
// real manager is tested through its own factory).
#pragma once

#include <string>
#include <vector>

namespace ns_orva_messager {
class COrvaNotificationMgr;
}  // namespace ns_orva_messager

ns_orva_messager::COrvaNotificationMgr* NewNotificationMgrDouble(std::vector<std::string>* log);
