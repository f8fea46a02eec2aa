// Recording doubles of the calendars subsystem's classes that are not built yet.
#pragma once

#include <string>
#include <vector>

class CQMPTMeetingMgr;

CQMPTMeetingMgr* NewMeetingMgrDouble(std::vector<std::string>* log);
