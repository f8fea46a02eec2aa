// A recording double of the conference-instance manager, for the application object's suites
// (the real manager has suites of its own).
#pragma once

#include <string>
#include <vector>

class CTQNConfInstanceMgr;

CTQNConfInstanceMgr* NewConfInstanceMgrDouble(std::vector<std::string>* log);
