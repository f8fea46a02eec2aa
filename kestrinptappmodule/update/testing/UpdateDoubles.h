// Recording doubles of the update subsystem's classes and of the job helpers, for the
// application object's suites (the real classes have suites of their own).
#pragma once

#include <string>
#include <vector>

class CTQNAutoUpdataMgr;
class COrvaForceUpdateHelper;
class COutlookPluginDownloadHelper;
class CLyncPluginDownloadHelper;
class COrvaRoomsEventLogsMgr;
class COrvaJobHelper;

CTQNAutoUpdataMgr* NewAutoUpdateMgrDouble(std::vector<std::string>* log);
COrvaForceUpdateHelper* NewForceUpdateHelperDouble(std::vector<std::string>* log);
COutlookPluginDownloadHelper* NewOutlookPluginHelperDouble(std::vector<std::string>* log);
CLyncPluginDownloadHelper* NewLyncPluginHelperDouble(std::vector<std::string>* log);
COrvaRoomsEventLogsMgr* NewRoomEventLogsMgrDouble(std::vector<std::string>* log);
COrvaJobHelper* NewJobHelperDouble(std::vector<std::string>* log);
