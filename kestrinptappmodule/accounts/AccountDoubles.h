// Recording doubles of the accounts subsystem's classes, until that subsystem builds them.
#pragma once

#include <string>
#include <vector>

class COrvaAccountManager;
class CFBAuthHelper;

COrvaAccountManager* NewAccountManagerDouble(std::vector<std::string>* log);
CFBAuthHelper* NewFBAuthHelperDouble(std::vector<std::string>* log);
