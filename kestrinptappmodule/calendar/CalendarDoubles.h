// Recording doubles of the calendars subsystem's classes, until that subsystem builds them.
#pragma once

#include <string>
#include <vector>

class CQMPTMeetingMgr;
class QMPhoneNumberHelper;
class COrvaABContactsHelper;

CQMPTMeetingMgr* NewMeetingMgrDouble(std::vector<std::string>* log);
QMPhoneNumberHelper* NewPhoneNumberHelperDouble(std::vector<std::string>* log);
COrvaABContactsHelper* NewABContactsHelperDouble(std::vector<std::string>* log);
