// Recording doubles of the telephone subsystem's classes, until that subsystem builds them.
#pragma once

#include <string>
#include <vector>

namespace ns_phone {
class OrvaAssistantAppMgr;
class CallHistoryMgrImp;
}  // namespace ns_phone

ns_phone::OrvaAssistantAppMgr* NewAssistantAppMgrDouble(std::vector<std::string>* log);
ns_phone::CallHistoryMgrImp* NewCallHistoryMgrDouble(std::vector<std::string>* log);
