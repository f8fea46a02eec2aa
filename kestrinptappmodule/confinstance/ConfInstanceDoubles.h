// A recording double of the conference-instance manager, until the conference subsystem
// builds it.
#pragma once

#include <string>
#include <vector>

class CTQNConfInstanceMgr;

CTQNConfInstanceMgr* NewConfInstanceMgrDouble(std::vector<std::string>* log);
